# Shared by the scripts in this folder: package installation and the build.
# shellcheck shell=bash

LUMIRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LUMIRA_BUILD=${LUMIRA_BUILD:-$LUMIRA_ROOT/build}

lumira_install_packages() {
    local wanted missing=()
    wanted=$(grep -vE '^\s*(#|$)' "$LUMIRA_ROOT/scripts/packages.txt")
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

lumira_build() {
    cmake -S "$LUMIRA_ROOT" -B "$LUMIRA_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$LUMIRA_BUILD" --parallel "$(nproc)"
}

# True when a graphical display is there to show the control centre on.
lumira_have_display() {
    [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]
}

# Starts the device emulator on 127.0.0.1 with a free TCP port, its frame log
# in the file $1. Sets LUMIRA_EMU_PID and LUMIRA_EMU_PORT. Stop it with
# lumira_stop_emulator.
lumira_start_emulator() {
    local log=$1 out line
    out=$(mktemp "${TMPDIR:-/tmp}/fr-emulator.XXXXXX")
    "$LUMIRA_BUILD/bin/fr-emulator" --link tcp --port 0 >"$out" 2>"$log" &
    LUMIRA_EMU_PID=$!
    LUMIRA_EMU_PORT=""
    for _ in $(seq 1 100); do
        line=$(grep -m1 -E '^TCP 127\.0\.0\.1:[0-9]+$' "$out" || true)
        if [ -n "$line" ]; then
            LUMIRA_EMU_PORT=${line##*:}
            break
        fi
        kill -0 "$LUMIRA_EMU_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$out"
    if [ -z "$LUMIRA_EMU_PORT" ]; then
        echo "The device emulator did not start (see $log)." >&2
        lumira_stop_emulator
        return 1
    fi
}

lumira_stop_emulator() {
    if [ -n "${LUMIRA_EMU_PID:-}" ]; then
        kill "$LUMIRA_EMU_PID" 2>/dev/null || true
        wait "$LUMIRA_EMU_PID" 2>/dev/null || true
        LUMIRA_EMU_PID=""
    fi
}

# Writes the link settings of the control centre into the settings folder $1
# (used as XDG_CONFIG_HOME): TCP to 127.0.0.1 and the port $2. The interface
# language is Russian unless one was chosen there before (the machine's own
# locale may be C). The other settings kept there stay as they are.
lumira_write_link_settings() {
    local dir=$1/Veltrano port=$2 file
    file=$dir/FrLumira.conf
    mkdir -p "$dir"
    chmod 700 "$1" "$dir"
    touch "$file"
    chmod 600 "$file"
    # Drop the link group, then append it anew.
    awk '/^\[/ { skip = ($0 == "[FRPORTSETTINGS]") } !skip' "$file" >"$file.new"
    {
        echo "[FRPORTSETTINGS]"
        echo "tcpUse=true"
        echo "tcpAddress=127.0.0.1"
        echo "tcpPost=$port"
    } >>"$file.new"
    mv "$file.new" "$file"
    if ! grep -q '^locale=' "$file"; then
        if grep -q '^\[KORVO\]$' "$file"; then
            sed -i 's/^\[KORVO\]$/[KORVO]\nlocale=ru_RU/' "$file"
        else
            printf '[KORVO]\nlocale=ru_RU\n' >>"$file"
        fi
    fi
}
