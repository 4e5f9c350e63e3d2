#!/usr/bin/env bash
# Builds, then under a virtual X server starts the device emulator and the
# control centre, connects to the emulator at start and, once the device mode
# is shown, saves a picture of the main window in
# build/screenshots/mainwindow.png, then one more run for each page below with
# its tab shown (build/screenshots/<picture>.png), and one of the firmware test
# dialog after a successful comparison (firmwaretest.png). A demo update server
# on 127.0.0.1 offers a newer version: updatepanel.png is the update panel that
# found it, updatesdialog.png the updates dialog listing it with its change log.
# The USB modem page, whose tab the main window does not offer, is pictured by
# its test (usbmodem.png).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -z "${LUMIRA_UNDER_XVFB:-}" ]; then
    lumira_install_packages
    lumira_build
    LUMIRA_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "${BASH_SOURCE[0]}" "$@"
fi

shots=$LUMIRA_BUILD/screenshots
mkdir -p "$shots"
lumira_start_emulator "$shots/emulator.log"
trap 'lumira_stop_emulator; lumira_stop_update_server' EXIT
lumira_write_link_settings "$shots/config" "$LUMIRA_EMU_PORT"
# A demo update server offers a newer version; the update panel it makes the
# main window show at start is hidden in every picture but its own.
lumira_start_update_server "$shots/updates-server" "$shots/config"

# take_picture <picture name> [<object name of the tab to show> [<steps before the picture>
#              [<class of the dialog to picture>]]]
# The update panel is hidden unless SHOW_UPDATE_PANEL=1.
take_picture() {
    local picture=$shots/$1.png status=0 hide=UpdatesCheckDialog
    if [ "${SHOW_UPDATE_PANEL:-}" = 1 ]; then hide=""; fi
    rm -f "$picture"
    XDG_CONFIG_HOME=$shots/config XDG_CACHE_HOME=$shots/cache FRLUMIRA_AUTOCONNECT=1 \
        FRLUMIRA_SCREENSHOT=$picture FRLUMIRA_SCREENSHOT_HIDE=$hide FRLUMIRA_SCREENSHOT_DIALOG=${4:-} \
        FRLUMIRA_SCREENSHOT_TAB=${2:-} FRLUMIRA_SCREENSHOT_CLICKS=${3:-} \
        timeout 180 "$LUMIRA_BUILD/bin/frlumira" || status=$?
    if [ "$status" -ne 0 ] || [ ! -s "$picture" ]; then
        echo "No picture of a connected main window for $1 (exit code $status)." >&2
        exit 1
    fi
    echo "Saved $picture"
}

# The firmware test against the emulator's image, as a user runs it: the
# dialog from the menu, its reference file chosen, the test run to its end.
take_firmware_test_picture() {
    local picture=$shots/firmwaretest.png status=0 dialogs=$shots/firmwaretest.dialogs
    rm -f "$picture" "$(dirname "$LUMIRA_EMU_FIRMWARE")/zalmet_device.bin"
    XDG_CONFIG_HOME=$shots/config XDG_CACHE_HOME=$shots/cache FRLUMIRA_AUTOCONNECT=1 \
        FRLUMIRA_SCREENSHOT=$picture FRLUMIRA_SCREENSHOT_HIDE=UpdatesCheckDialog \
        FRLUMIRA_SCREENSHOT_DIALOG=TestFirmvareDialog FRLUMIRA_SCREENSHOT_FILE=$LUMIRA_EMU_FIRMWARE \
        FRLUMIRA_SCREENSHOT_CLICKS="actFirmwareTest; pbSelectFile; pbDoTest; ?wgtTest/lbStatus=Проверка завершена" \
        timeout 180 "$LUMIRA_BUILD/bin/frlumira" 2>"$dialogs" || status=$?
    if [ "$status" -ne 0 ] || [ ! -s "$picture" ] \
        || ! grep -q 'DIALOG Information "Результат проверки": Эталонная и скачанная прошивки идентичны' "$dialogs"; then
        echo "No picture of a successful firmware test (exit code $status, see $dialogs)." >&2
        exit 1
    fi
    echo "Saved $picture"
}

# The USB modem page after a read, from its test against an emulator of its own.
take_modem_picture() {
    local picture=$shots/usbmodem.png status=0
    rm -f "$picture"
    LUMIRA_PAGE_PICTURES=$shots timeout 180 "$LUMIRA_BUILD/bin/test_servicemodemsettingswidget" \
        pictureAfterRead >"$shots/usbmodem.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || [ ! -s "$picture" ]; then
        echo "No picture of the USB modem page (exit code $status, see $shots/usbmodem.log)." >&2
        exit 1
    fi
    echo "Saved $picture"
}

take_picture mainwindow
take_picture reports tab
take_picture state wgtServiceState
take_picture programming-common tabProgrammingCommonEditor "wgtProgrammingModeTabs/pbRefresh"
take_picture programming-cashiers tabCashmansBox "wgtProgrammingModeTabs/pbRefresh"
take_picture programming-sections tabSectionsEditor "wgtProgrammingModeTabs/pbRefresh"
take_picture programming-discounts tabDiscountAdd "wgtProgrammingModeTabs/pbRefresh"
take_picture ofd tabServiceModeCommon "pbServiceModeReload"
take_picture network tabEthernet "pbServiceModeReload"
take_picture network-static tabEthernet "pbServiceModeReload; wgtServiceEthernetSettings/cbEthernetIPType=Статический"
take_modem_picture
take_firmware_test_picture
# The registration page once it has read the emulator's registration back.
take_picture registration wgtFnReg "wgtFnReg/pbRefresh; ?wgtFnReg/leRegNumber=0000000001027045"
# The update panel once it found the demo's update, then the updates dialog it
# opens, listing the update with its change log.
SHOW_UPDATE_PANEL=1 take_picture updatepanel "" "?UpdatesCheckDialog/pbUpdate"
take_picture updatesdialog "" "?UpdatesCheckDialog/pbUpdate; UpdatesCheckDialog/pbUpdate; ?pbDownloadAndUpdate" \
    UpdatesDialog
# The cash page after a sale of two positions: the second position's data,
# then the money counters the sale changed.
cash_sale="tabCashMode/widget/cbFiscalSystem=Общая;tabCashMode/widget/pbCycleOpen;tabCashMode/widget/pbCheckOpen"
cash_sale+=";tabCashMode/widget/pbSendMainRekv;tabCashMode/widget/mainTabWidget=tabRegPosition"
cash_sale+=";tabCashMode/widget/lePosProductName=Хлеб ржаной;tabCashMode/widget/sbPositionSumm=45.50"
cash_sale+=";tabCashMode/widget/sbPositionProductCount=2;tabCashMode/widget/lePositionEdinica=шт."
cash_sale+=";tabCashMode/widget/pbRegPosition;tabCashMode/widget/lePosProductName=Молоко 3,2%"
cash_sale+=";tabCashMode/widget/sbPositionSumm=89.90;tabCashMode/widget/sbPositionProductCount=1"
cash_sale+=";tabCashMode/widget/pbRegPosition;tabCashMode/widget/pbCloseCheck"
take_picture cash-sale tab_3 "$cash_sale"
take_picture cash-counters tabInOutMoney "$cash_sale;tabCashMode/widget/mainTabWidget=tabInOutMoney"
