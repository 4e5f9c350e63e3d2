#include "developerswitches.h"

#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>

namespace {
const char AUTOCONNECT_VARIABLE[] = "FRLUMIRA_AUTOCONNECT";
const char SCREENSHOT_VARIABLE[] = "FRLUMIRA_SCREENSHOT";
const char SCREENSHOT_TAB_VARIABLE[] = "FRLUMIRA_SCREENSHOT_TAB";
} // namespace

void DeveloperSwitches::install(QMainWindow *window)
{
    const bool autoConnect = qEnvironmentVariableIntValue(AUTOCONNECT_VARIABLE) == 1;
    const QString screenshotFile = qEnvironmentVariable(SCREENSHOT_VARIABLE);
    if (!autoConnect && screenshotFile.isEmpty())
        return;
    new DeveloperSwitches(window, autoConnect, screenshotFile,
                          qEnvironmentVariable(SCREENSHOT_TAB_VARIABLE));
}

DeveloperSwitches::DeveloperSwitches(QMainWindow *window, bool autoConnect,
                                     const QString &screenshotFile, const QString &screenshotTab)
    : QObject(window)
    , window(window)
    , autoConnect(autoConnect)
    , screenshotFile(screenshotFile)
    , screenshotTab(screenshotTab)
{
    qInfo().noquote() << "DEVELOPER_SWITCHES" << AUTOCONNECT_VARIABLE << autoConnect
                      << SCREENSHOT_VARIABLE << screenshotFile;
    FrCommandsController *controller = KorvoRoot::instance()->controller();
    connect(controller, &FrCommandsController::connectState, this,
            &DeveloperSwitches::linkStateChanged);
    connect(controller, &FrCommandsController::frStateReceivedGlobal, this,
            &DeveloperSwitches::deviceStateShown);
    if (autoConnect)
        QTimer::singleShot(0, this, &DeveloperSwitches::connectAtStart);
    if (!screenshotFile.isEmpty()) {
        // Without a window manager (a virtual X server) nothing maximises the
        // window: it is made as large as the screen for the picture.
        QTimer::singleShot(0, this, [this] {
            if (this->window && this->window->screen())
                this->window->setGeometry(this->window->screen()->availableGeometry());
            showScreenshotTab();
        });
        screenshotTimeout.setSingleShot(true);
        connect(&screenshotTimeout, &QTimer::timeout, this, [this] { takeScreenshot(false); });
        screenshotTimeout.start(ScreenshotTimeoutMs);
    }
}

void DeveloperSwitches::connectAtStart()
{
    if (QAction *connecting = window ? window->findChild<QAction *>(QStringLiteral("actionConnecting")) : nullptr)
        connecting->trigger();
}

void DeveloperSwitches::linkStateChanged(bool connected)
{
    if (connected && autoConnect)
        KorvoRoot::instance()->controller()->sendGetFrStateCommand(true);
}

void DeveloperSwitches::deviceStateShown()
{
    if (stateShown || screenshotFile.isEmpty())
        return;
    stateShown = true;
    // The window shows the state in the same delivery; let it paint first.
    QTimer::singleShot(ScreenshotSettleMs, this, [this] { takeScreenshot(true); });
}

void DeveloperSwitches::takeScreenshot(bool complete)
{
    screenshotTimeout.stop();
    if (!window)
        return;
    QDir().mkpath(QFileInfo(screenshotFile).absolutePath());
    const bool saved = window->grab().save(screenshotFile, "PNG");
    if (!saved)
        qWarning().noquote() << "SCREENSHOT_NOT_SAVED" << screenshotFile;
    else if (!complete)
        qWarning().noquote() << "SCREENSHOT_WITHOUT_DEVICE_STATE" << screenshotFile;
    else
        qInfo().noquote() << "SCREENSHOT_SAVED" << screenshotFile;
    QCoreApplication::exit(saved && complete ? 0 : ScreenshotFailedExitCode);
}

void DeveloperSwitches::showScreenshotTab()
{
    if (screenshotTab.isEmpty() || !window)
        return;
    QWidget *target = window->findChild<QWidget *>(screenshotTab);
    if (!target) {
        qWarning().noquote() << "SCREENSHOT_TAB_NOT_FOUND" << screenshotTab;
        return;
    }
    // From the widget outwards: each tab widget on the way shows the page
    // that holds it.
    for (QWidget *page = target; page && page != window; page = page->parentWidget()) {
        QWidget *stack = page->parentWidget();
        auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        const int index = tabs ? tabs->indexOf(page) : -1;
        if (index >= 0)
            tabs->setCurrentIndex(index);
    }
    qInfo().noquote() << "SCREENSHOT_TAB" << screenshotTab;
}
