#pragma once

#include "korvoroot.h"
#include "protocol/franswers.h"
#include "widgets/common/waitoverlay.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class ConnectStatusWidget;
class UpdatesCheckDialog;
class QLabel;
class QTimer;
class SessionManager;
class WaitMessageWidget;

namespace Ui {
class MainWindow;
}

// The program's one top-level window, "Центр управления ЛУМИРА". Its tabs
// hold every device page; its status bar shows the link indicator and the
// device mode; its menus open and close the link, run the firmware test and
// show the about box; the service tab's "Обновить" and "Записать" reload and
// save the settings of the service page that is shown. No link is opened at
// start. GUI thread only; the root object must exist while it lives.
class MainWindow : public QMainWindow, public WaitMessageHost
{
    Q_OBJECT

public:
    // The hardware-test display advances once a tick.
    static constexpr int HardwareTestTickMs = 1000;

    explicit MainWindow(SessionManager *sessionManager, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The main window of the program, as the root builds it at start
    // (KorvoRoot::setMainWindowFactory), with the developer switches the
    // environment sets (DeveloperSwitches).
    static std::unique_ptr<QWidget> build(SessionManager *sessionManager);

    // The wait overlay over the window (through the root for the pages);
    // its "Прервать" goes to the root (KorvoRoot::abortWait).
    void showWaitMessage(const QString &text) override;
    void hideWaitMessage() override;
    void setWaitStatus(const QString &text) override;
    // The overlay shown; null when none.
    WaitMessageWidget *waitMessage() const;

    // The tick of the hardware-test display; tests shorten it.
    void setHardwareTestInterval(int ms) { m_hardwareTestInterval = ms; }

    // Replaces the update-check panel shown so far, if any, by a new one over
    // the window; with autoHide it goes by itself when nothing is found.
    void showCheckUpdatesDialog(bool autoHide);
    // The update-check panel shown; null when none.
    UpdatesCheckDialog *checkUpdatesDialog() const;

public slots:
    // Removes the update-check panel (later).
    void hideCheckUpdatesDialog();

protected:
    void changeEvent(QEvent *event) override;
    // While an operation runs the window closes only when the user says so
    // (KorvoRoot::mayLeave).
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_actionExit_triggered();
    void on_pbStartTest_clicked();
    void testRamFinished();
    void testFlashFinished();
    void on_cbWlanIPType_currentIndexChanged(int index);
    void on_serviceModTabs_currentChanged(int index);
    void on_actSettingsExport_triggered();
    void on_actSettingsImport_triggered();
    void on_pbServiceModSave_clicked();
    void on_pbServiceModeReload_clicked();
    void frTestConnectionHandler();
    void frClearBufferHandler();
    void frStateGlobalReceiveHandler(FrStateCommandAnswer state);
    void frConnectionPasswordErrorHandler();
    void on_actionConnecting_triggered();
    void on_actionDisconnecting_triggered();
    void connectStatHandlere(bool connected);
    // The indicator and the device mode as the link stands; connected first
    // of all the window's receivers of the link state.
    void showLinkState(bool connected);
    // The link did not open (menu "Установить", or a page that offered it):
    // a box says which link and why.
    void linkFailedHandler(const QString &link, const QString &reason);
    // "Прервать" on an overlay: the connect in course, if its overlay is
    // the one shown, is given up.
    void waitAbortHandler();
    void on_mainTabs_currentChanged(int index);
    void needShowFrRs232SettingsHandler();
    void on_actFirmwareTest_triggered();
    void on_actAbout_triggered();
    void on_actCheckUpdate_triggered();

private:
    void connectControllerSignals();
    void updateWindowTitle();
    void disconnectDevice();
    // The connect's overlay goes, if it is still the one shown; the connect
    // is over.
    void endConnecting();
    void loadConnectionSettings();
    void saveConnectionSettings();
    // Starts a new tick timer of the hardware-test display.
    void startTestTimer(void (MainWindow::*tick)());
    void stopTestTimer();
    // One tick of a phase of the hardware-test display; true at its end.
    bool advanceTestPhase(const QString &tickText);

    std::unique_ptr<Ui::MainWindow> ui;
    SessionManager *sessionManager;
    ConnectStatusWidget *connectStatus = nullptr;
    QLabel *frStateLabel = nullptr;
    WaitOverlay waitOverlay;
    // The overlay of "Установить" while the link it opens is not up yet and
    // has not failed; null otherwise.
    QPointer<WaitMessageWidget> m_connectOverlay;
    QPointer<QTimer> testTimer;
    int m_hardwareTestInterval = HardwareTestTickMs;
    QPointer<UpdatesCheckDialog> m_checkUpdatesDialog;
};
