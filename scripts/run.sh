#!/usr/bin/env bash
# Installs what is needed, builds, and starts the control centre against the
# bundled device emulator. The control centre keeps its settings for this demo
# in build/demo/config, apart from the user's own; the emulator's frame log is
# build/demo/emulator.log. An update server on 127.0.0.1 (nginx, its files in
# build/demo/updates-server) offers a newer version with its change log, which
# the update panel shows at start. Both stop when the control centre exits.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if ! lumira_have_display; then
    echo "There is no display to show the control centre on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "Run it under a virtual X server instead:  xvfb-run -a scripts/run.sh" >&2
    exit 2
fi

lumira_install_packages
lumira_build

demo=$LUMIRA_BUILD/demo
mkdir -p "$demo"
lumira_start_emulator "$demo/emulator.log"
trap 'lumira_stop_emulator; lumira_stop_update_server' EXIT
lumira_write_link_settings "$demo/config" "$LUMIRA_EMU_PORT"
if lumira_start_update_server "$demo/updates-server" "$demo/config"; then
    echo "Update server on $LUMIRA_UPDATES_URL: it offers version 1.0.22 (\"Обновление\" / \"Проверка наличия обновления\")."
fi

echo "Device emulator on 127.0.0.1:$LUMIRA_EMU_PORT. Connect with \"Соединение\" / \"Установить\"."
echo "Its firmware image for \"Файл\" / \"Тест прошивки\": $LUMIRA_EMU_FIRMWARE"
status=0
XDG_CONFIG_HOME=$demo/config "$LUMIRA_BUILD/bin/frlumira" "$@" || status=$?
exit "$status"
