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

# The generator for a new build folder $1: Ninja, which finds a build with
# nothing changed up to date in a few seconds (the moc steps are skipped when
# their inputs are unchanged). A folder configured before keeps its own.
lumira_generator_args() {
    [ -f "$1/CMakeCache.txt" ] || echo "-G Ninja"
}

lumira_build() {
    # shellcheck disable=SC2046
    cmake -S "$LUMIRA_ROOT" -B "$LUMIRA_BUILD" $(lumira_generator_args "$LUMIRA_BUILD") \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$LUMIRA_BUILD" --parallel "$(nproc)"
}

# How many tests run side by side: twice the processors, as a test spends
# most of its time waiting for the register's timers, not computing.
lumira_test_jobs() {
    echo $(($(nproc) * 2))
}

# True when a graphical display is there to show the control centre on.
lumira_have_display() {
    [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]
}

# Starts the device emulator on 127.0.0.1 with a free TCP port, its frame log
# in the file $1. It serves its firmware image over HTTP on another free port
# (listed in its address register) and writes that image, the reference of
# the firmware test, to firmware/etalon.bin beside the log. Sets
# LUMIRA_EMU_PID, LUMIRA_EMU_PORT and LUMIRA_EMU_FIRMWARE. Stop it with
# lumira_stop_emulator.
lumira_start_emulator() {
    local log=$1 out line
    out=$(mktemp "${TMPDIR:-/tmp}/fr-emulator.XXXXXX")
    LUMIRA_EMU_FIRMWARE=$(dirname "$log")/firmware/etalon.bin
    mkdir -p "$(dirname "$LUMIRA_EMU_FIRMWARE")"
    "$LUMIRA_BUILD/bin/fr-emulator" --link tcp --port 0 --http-port 0 \
        --write-firmware "$LUMIRA_EMU_FIRMWARE" >"$out" 2>"$log" &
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

# Replaces the group [$2] of the control centre's settings in the settings
# folder $1 (used as XDG_CONFIG_HOME) by the lines that follow ("key=value").
# The other settings kept there stay as they are.
lumira_write_settings_group() {
    local base=$1 dir=$1/Veltrano group=$2 file line
    shift 2
    file=$dir/FrLumira.conf
    mkdir -p "$dir"
    chmod 700 "$base" "$dir"
    touch "$file"
    chmod 600 "$file"
    awk -v header="[$group]" '/^\[/ { skip = ($0 == header) } !skip' "$file" >"$file.new"
    {
        echo "[$group]"
        for line in "$@"; do echo "$line"; done
    } >>"$file.new"
    mv "$file.new" "$file"
}

# Writes the link settings of the control centre into the settings folder $1
# (used as XDG_CONFIG_HOME): TCP to 127.0.0.1 and the port $2. The interface
# language is Russian unless one was chosen there before (the machine's own
# locale may be C). The other settings kept there stay as they are.
lumira_write_link_settings() {
    local file=$1/Veltrano/FrLumira.conf
    lumira_write_settings_group "$1" FRPORTSETTINGS tcpUse=true tcpAddress=127.0.0.1 "tcpPost=$2"
    if ! grep -q '^locale=' "$file"; then
        if grep -q '^\[KORVO\]$' "$file"; then
            sed -i 's/^\[KORVO\]$/[KORVO]\nlocale=ru_RU/' "$file"
        else
            printf '[KORVO]\nlocale=ru_RU\n' >>"$file"
        fi
    fi
}

# Serves the demo's update-info document, its change log and a stand-in
# update file from 127.0.0.1 with nginx (one process in the foreground, its
# configuration, logs and files in the folder $1) on a free port, and points
# the control centre's update settings in the settings folder $2 at it. Sets
# LUMIRA_UPDATES_PID and LUMIRA_UPDATES_URL ("http://127.0.0.1:<port>").
# Stop it with lumira_stop_update_server.
lumira_start_update_server() {
    local dir=$1 config=$2 demo=$LUMIRA_ROOT/scripts/demo-updates port base sha1 size build
    local nginx=/usr/sbin/nginx
    LUMIRA_UPDATES_PID=""
    LUMIRA_UPDATES_URL=""
    [ -x "$nginx" ] || nginx=$(command -v nginx || true)
    if [ -z "$nginx" ]; then
        echo "nginx is not installed: the demo offers no update." >&2
        return 1
    fi
    rm -rf "$dir"
    mkdir -p "$dir/root/tovik/updates" "$dir/temp"
    cp "$demo/changelog-1.0.22.html" "$demo/frlumira-1.0.22-demo.run" "$dir/root/tovik/updates/"
    sha1=$(sha1sum "$dir/root/tovik/updates/frlumira-1.0.22-demo.run" | cut -d' ' -f1)
    size=$(stat -c %s "$dir/root/tovik/updates/frlumira-1.0.22-demo.run")
    build=$(date '+%Y-%m-%dT%H:%M:%S')
    for _ in $(seq 1 20); do
        port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
        base=http://127.0.0.1:$port
        sed -e "s|@BASE@|$base|g" -e "s|@SHA1@|$sha1|g" -e "s|@SIZE@|$size|g" -e "s|@BUILD@|$build|g" \
            "$demo/tovik-update-info.json.in" >"$dir/root/tovik/updates/tovik-update-info.json"
        cat >"$dir/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid "$dir/nginx.pid";
error_log "$dir/error.log" info;
events { worker_connections 64; }
http {
    access_log "$dir/access.log";
    client_body_temp_path "$dir/temp/body";
    proxy_temp_path "$dir/temp/proxy";
    fastcgi_temp_path "$dir/temp/fastcgi";
    uwsgi_temp_path "$dir/temp/uwsgi";
    scgi_temp_path "$dir/temp/scgi";
    types { text/html html; application/json json; application/octet-stream run; }
    default_type application/octet-stream;
    gzip on;
    gzip_types application/json text/html;
    gzip_min_length 0;
    server {
        listen 127.0.0.1:$port;
        root "$dir/root";
    }
}
EOF
        "$nginx" -p "$dir" -c "$dir/nginx.conf" >>"$dir/nginx.out" 2>&1 &
        LUMIRA_UPDATES_PID=$!
        for _ in $(seq 1 50); do
            if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
                LUMIRA_UPDATES_URL=$base
                lumira_write_settings_group "$config" UPDATES "server=$base"
                return 0
            fi
            kill -0 "$LUMIRA_UPDATES_PID" 2>/dev/null || break
            sleep 0.1
        done
        lumira_stop_update_server
    done
    echo "The demo's update server did not start (see $dir/error.log)." >&2
    return 1
}

lumira_stop_update_server() {
    if [ -n "${LUMIRA_UPDATES_PID:-}" ]; then
        kill "$LUMIRA_UPDATES_PID" 2>/dev/null || true
        wait "$LUMIRA_UPDATES_PID" 2>/dev/null || true
        LUMIRA_UPDATES_PID=""
    fi
}
