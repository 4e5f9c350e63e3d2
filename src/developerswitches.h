#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <memory>

class AutoAnswerDialogs;
class QMainWindow;

// Switches for developers and scripts, read from the environment when the
// main window is built:
//
//   FRLUMIRA_AUTOCONNECT=1       connects at start, as "Соединение" /
//                                "Установить" does, and asks the device for its
//                                state once the link is up, so that the status
//                                bar shows the device mode.
//   FRLUMIRA_SCREENSHOT=<file>   makes the window as large as its screen and,
//                                once the device mode is shown, saves a picture
//                                of the main window as <file> (PNG) and ends
//                                the program with exit code 0. When no mode is
//                                shown within ScreenshotTimeoutMs the picture is
//                                saved all the same and the exit code is 3.
//   FRLUMIRA_SCREENSHOT_TAB=<object name>
//                                with FRLUMIRA_SCREENSHOT: the tabs that hold
//                                the widget of this object name (a tab page or
//                                any widget on one) are made current before the
//                                picture, at every tab level.
//   FRLUMIRA_SCREENSHOT_CLICKS=<step>[;<step>...]
//                                with FRLUMIRA_SCREENSHOT: once the device mode
//                                is shown, the steps run one after another
//                                before the picture. A step "<path>" clicks the
//                                button or triggers the action of that object
//                                name; "<path>=<value>" sets a line edit's text,
//                                a spin box's value, a check box (true/false),
//                                a combo box's item (by text, else by item
//                                data, else by index) or a tab widget's tab (by
//                                its page's object name, else by index). A path is object names
//                                joined by "/", each looked up inside the one
//                                before ("wgtServiceCommon/pbRefresh"); while a
//                                dialog of FRLUMIRA_SCREENSHOT_DIALOG is open the
//                                names are looked up in it first. A step
//                                "?<path>=<text>" waits until that label, line
//                                edit or button shows the text; "?<path>" waits
//                                until that widget is shown and enabled. Each
//                                click waits until the command queue has been
//                                empty and quiet for ScreenshotQuietMs. While
//                                the steps run every dialog is answered as by a
//                                user who agrees (Yes, OK, inputs as offered,
//                                file dialogs with FRLUMIRA_SCREENSHOT_FILE)
//                                and written to standard error. The log shows
//                                a step's value only when its field is found
//                                and is no password field.
//   FRLUMIRA_SCREENSHOT_FILE=<path>
//                                the file that file dialogs get during the steps.
//   FRLUMIRA_SCREENSHOT_HIDE=<path>[,<path>...]
//                                with FRLUMIRA_SCREENSHOT: these widgets of the
//                                main window are hidden right before the picture
//                                (the update panel, say).
//   FRLUMIRA_SCREENSHOT_DIALOG=<class name>
//                                a dialog of this class that a step opens (one
//                                of the program's own, "TestFirmvareDialog"
//                                say) is not answered but shown and stays open:
//                                the steps after act in it and the picture is
//                                of it.
//
// Without these variables nothing happens.
class DeveloperSwitches : public QObject
{
    Q_OBJECT

public:
    static constexpr int ScreenshotTimeoutMs = 60000;
    // Lets the window paint the last change before it is pictured.
    static constexpr int ScreenshotSettleMs = 500;
    static constexpr int ScreenshotFailedExitCode = 3;
    // A step of FRLUMIRA_SCREENSHOT_CLICKS waits this long with nothing
    // queued or sent (longer than the table pages' settle times).
    static constexpr int ScreenshotQuietMs = 2500;
    // Each step lengthens the screenshot's time limit by this.
    static constexpr int ScreenshotStepTimeoutMs = 30000;

    // Attaches the switches set in the environment to the window (as its
    // child); none when no switch is set.
    static void install(QMainWindow *window);
    // The quiet time of the switches installed from now on (tests shorten
    // it); ScreenshotQuietMs unless set.
    static void setScreenshotQuietTime(int ms);
    static int screenshotQuietTime();

private:
    DeveloperSwitches(QMainWindow *window, bool autoConnect, const QString &screenshotFile,
                      const QString &screenshotTab, const QString &screenshotSteps,
                      const QString &screenshotDialog);
    ~DeveloperSwitches() override;

    void connectAtStart();
    void linkStateChanged(bool connected);
    void deviceStateShown();
    void takeScreenshot(bool complete);
    void showScreenshotTab();
    // Runs the next step once the queue is quiet; the picture after the last.
    void nextStepWhenQuiet();
    bool runStep(const QString &step);
    // A "?<path>=<text>" step: whether the widget shows the text yet.
    bool waitStepMet(const QString &step) const;
    // The open dialog of FRLUMIRA_SCREENSHOT_DIALOG, else null.
    QWidget *openDialog() const;
    QObject *findPath(const QString &path) const;

    QPointer<QMainWindow> window;
    bool autoConnect = false;
    QString screenshotFile;
    QString screenshotTab;
    QString screenshotDialog;
    QStringList screenshotHidden;
    int quietMs = ScreenshotQuietMs;
    bool stateShown = false;
    QTimer screenshotTimeout;
    QStringList steps;
    QTimer quietCheck;
    QElapsedTimer sinceActivity;
    std::unique_ptr<AutoAnswerDialogs> agreeingDialogs;
};
