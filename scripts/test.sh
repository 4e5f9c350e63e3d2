#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test headless.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumira_install_packages
lumira_build
cd "$LUMIRA_BUILD"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "${LUMIRA_TEST_JOBS:-$(lumira_test_jobs)}"
