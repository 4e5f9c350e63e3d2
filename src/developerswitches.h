#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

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

    // Attaches the switches set in the environment to the window (as its
    // child); none when no switch is set.
    static void install(QMainWindow *window);

private:
    DeveloperSwitches(QMainWindow *window, bool autoConnect, const QString &screenshotFile,
                      const QString &screenshotTab);

    void connectAtStart();
    void linkStateChanged(bool connected);
    void deviceStateShown();
    void takeScreenshot(bool complete);
    void showScreenshotTab();

    QPointer<QMainWindow> window;
    bool autoConnect = false;
    QString screenshotFile;
    QString screenshotTab;
    bool stateShown = false;
    QTimer screenshotTimeout;
};
