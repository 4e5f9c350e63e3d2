#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, warnings as errors) in a build folder of its own, build-asan, and
# runs every test headless with leak detection on. Any sanitizer report, of
# a test or of a program a test starts, fails the run; the reports are
# printed at the end. Leaks inside the system's Qt plugins are suppressed
# (scripts/sanitize-leaks.supp says which and why).
#
#   LUMIRA_ASAN_BUILD  the build folder (default: build-asan)
#   LUMIRA_JOBS        parallel build jobs (default: the processors)
#   LUMIRA_TEST_JOBS   parallel tests (default: lumira_test_jobs)
#   extra arguments    go to ctest (-R name, say)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build=${LUMIRA_ASAN_BUILD:-$LUMIRA_ROOT/build-asan}
jobs=${LUMIRA_JOBS:-$(nproc)}
test_jobs=${LUMIRA_TEST_JOBS:-$(lumira_test_jobs)}
reports=$build/sanitizer-reports

lumira_install_packages

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -Werror"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

started=$(date +%s)
# shellcheck disable=SC2046
cmake -S "$LUMIRA_ROOT" -B "$build" $(lumira_generator_args "$build") -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DLUMIRA_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$jobs"
built=$(date +%s)

rm -rf "$reports"
mkdir -p "$reports"
# Reports go to files (log_path), so that those of programs the tests start
# are found as well; a test that hits one fails by its exit code too. The
# stacks of allocations are unwound by frame pointers (the default): the
# full unwinding of every allocation took most of the suite's processor time.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1:log_path=$reports/report"
export LSAN_OPTIONS="suppressions=$LUMIRA_ROOT/scripts/sanitize-leaks.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/report"

status=0
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$test_jobs" "$@") || status=$?
tested=$(date +%s)

echo "Sanitizer build: $((built - started)) s, tests: $((tested - built)) s."
shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
    echo "Sanitizer reports (${#found[@]}):" >&2
    for f in "${found[@]}"; do
        echo "==== $f" >&2
        cat "$f" >&2
    done
    exit 1
fi
exit "$status"
