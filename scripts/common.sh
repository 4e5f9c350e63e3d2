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
