/*
 * Drives the main window from environment variables: an automatic connect at start, and a scripted
 * screenshot run that makes the window screen-sized, shows a chosen tab, waits for the device
 * state, runs the given steps one at a time and saves a PNG before ending the program. install()
 * reads the switches and creates the object, as the window's child, only when one is set. The
 * first device-state signal starts the run; a 100 ms timer then calls nextStepWhenQuiet, which
 * runs each step only after the command queue has been idle for quietMs, and posts each to the
 * event loop. findPath resolves slash-joined object names, first in the open dialog of the named
 * class, then in the window. A single-shot timeout, lengthened per step, forces the picture with a
 * failure exit code if the run stalls.
 */
#include "developerswitches.h"

#include "dialogs/autoanswerdialogs.h"
#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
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
const char SCREENSHOT_CLICKS_VARIABLE[] = "FRLUMIRA_SCREENSHOT_CLICKS";
const char SCREENSHOT_FILE_VARIABLE[] = "FRLUMIRA_SCREENSHOT_FILE";
const char SCREENSHOT_DIALOG_VARIABLE[] = "FRLUMIRA_SCREENSHOT_DIALOG";
const char SCREENSHOT_HIDE_VARIABLE[] = "FRLUMIRA_SCREENSHOT_HIDE";
// Marks a step that waits for a widget's state instead of acting on it.
const QLatin1Char WAIT_STEP_MARK('?');
// Stands in the log for a step's value that must not be shown.
const QLatin1String HIDDEN_VALUE("********");
constexpr int QUIET_CHECK_MS = 100;

// The object path of a step: "<path>", "<path>=<value>", "?<path>" or "?<path>=<text>".
QString stepPath(const QString &step)
{
    const int from = step.startsWith(WAIT_STEP_MARK) ? 1 : 0;
    const int assign = step.indexOf(QLatin1Char('='));
    // Everything before the first '=', without the wait mark and trimmed: '?dlg/lbl=Done' gives
    // 'dlg/lbl'. A value that itself holds '=' stays whole, since only the first '=' splits.
    return (assign < 0 ? step.mid(from) : step.mid(from, assign - from)).trimmed();
}

// A step as the log shows it: its value only when its field is found and
// shows what is typed into it, so that no password reaches the log.
QString loggedStep(const QString &step, const QObject *target)
{
    const int assign = step.indexOf(QLatin1Char('='));
    if (assign < 0)
        return step;
    const auto *edit = qobject_cast<const QLineEdit *>(target);
    // A value is shown for a found object that is not a line edit, and for a line edit in Normal
    // echo; an unfound target, or a line edit in any other echo mode, gets the mask: 'edPass=x' is
    // logged as 'edPass=********'.
    if (target && (!edit || edit->echoMode() == QLineEdit::Normal))
        return step;
    return step.left(assign + 1) + HIDDEN_VALUE;
}

// Process-wide setting copied once by each constructor into quietMs, so a change affects only
// switches installed later.
int &quietTime()
{
    static int ms = DeveloperSwitches::ScreenshotQuietMs;
    return ms;
}
} // namespace

void DeveloperSwitches::setScreenshotQuietTime(int ms)
{
    quietTime() = ms;
}

int DeveloperSwitches::screenshotQuietTime()
{
    return quietTime();
}

void DeveloperSwitches::install(QMainWindow *window)
{
    // Autoconnect only for the exact value 1; without it and without a screenshot file no object
    // is made.
    const bool autoConnect = qEnvironmentVariableIntValue(AUTOCONNECT_VARIABLE) == 1;
    const QString screenshotFile = qEnvironmentVariable(SCREENSHOT_VARIABLE);
    if (!autoConnect && screenshotFile.isEmpty())
        return;
    // Owned by the window through QObject parenting; the constructor is private, so install is the
    // only way in.
    new DeveloperSwitches(window, autoConnect, screenshotFile,
                          qEnvironmentVariable(SCREENSHOT_TAB_VARIABLE),
                          qEnvironmentVariable(SCREENSHOT_CLICKS_VARIABLE),
                          qEnvironmentVariable(SCREENSHOT_DIALOG_VARIABLE));
}

DeveloperSwitches::DeveloperSwitches(QMainWindow *window, bool autoConnect,
                                     const QString &screenshotFile, const QString &screenshotTab,
                                     const QString &screenshotSteps, const QString &screenshotDialog)
    : QObject(window)
    , window(window)
    , autoConnect(autoConnect)
    , screenshotFile(screenshotFile)
    , screenshotTab(screenshotTab)
    , screenshotDialog(screenshotDialog)
    , screenshotHidden(qEnvironmentVariable(SCREENSHOT_HIDE_VARIABLE).split(QLatin1Char(','), Qt::SkipEmptyParts))
    , quietMs(quietTime())
{
    // Steps count only in a screenshot run. Empty and blank parts between ';' are dropped and each
    // step is trimmed: ' a ;; b ' gives 'a' and 'b'.
    if (!screenshotFile.isEmpty()) {
        for (const QString &step : screenshotSteps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!step.trimmed().isEmpty())
                steps.append(step.trimmed());
        }
    }
    qInfo().noquote() << "DEVELOPER_SWITCHES" << AUTOCONNECT_VARIABLE << autoConnect
                      << SCREENSHOT_VARIABLE << screenshotFile;
    FrCommandsController *controller = KorvoRoot::instance()->controller();
    // These signals drive the run: a link coming up asks for the device state, and the state
    // arriving starts the steps or the picture.
    connect(controller, &FrCommandsController::connectState, this,
            &DeveloperSwitches::linkStateChanged);
    connect(controller, &FrCommandsController::frStateReceivedGlobal, this,
            &DeveloperSwitches::deviceStateShown);
    // Deferred to the event loop, so the action fires only after the constructor and the window's
    // setup have returned.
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
        // The limit grows with the steps: three steps give 60000 + 3 × 30000 = 150000 ms before
        // the picture is forced with the failure exit code.
        screenshotTimeout.start(ScreenshotTimeoutMs + int(steps.size()) * ScreenshotStepTimeoutMs);
        quietCheck.setInterval(QUIET_CHECK_MS);
        connect(&quietCheck, &QTimer::timeout, this, &DeveloperSwitches::nextStepWhenQuiet);
        // Each command sent restarts the quiet clock, so a step waits until the device traffic it
        // caused has settled.
        connect(controller, &FrCommandsController::needSendCommand, this, [this] { sinceActivity.restart(); });
    }
}

DeveloperSwitches::~DeveloperSwitches() = default;

void DeveloperSwitches::connectAtStart()
{
    // Triggers the window's connect action, found by object name; nothing happens if the window is
    // gone or has no such action.
    if (QAction *connecting = window ? window->findChild<QAction *>(QStringLiteral("actionConnecting")) : nullptr)
        connecting->trigger();
}

void DeveloperSwitches::linkStateChanged(bool connected)
{
    // Only in an autoconnect run, each time the link comes up.
    if (connected && autoConnect)
        KorvoRoot::instance()->controller()->sendGetFrStateCommand(true);
}

void DeveloperSwitches::deviceStateShown()
{
    // Only the first state report counts; later ones, and runs without a screenshot file, are
    // ignored.
    if (stateShown || screenshotFile.isEmpty())
        return;
    stateShown = true;
    if (!steps.isEmpty()) {
        QStringList logged;
        for (const QString &step : qAsConst(steps))
            logged << loggedStep(step, findPath(stepPath(step)));
        qInfo().noquote() << "SCREENSHOT_STEPS" << logged.join(QLatin1Char(';'));
        // Dialogs that the steps open are answered as agreeing until the picture; a dialog of the
        // class set below is left open instead.
        agreeingDialogs = std::make_unique<AutoAnswerDialogs>(
            stderr, AutoAnswerDialogs::Manner::Agreeing, qEnvironmentVariable(SCREENSHOT_FILE_VARIABLE));
        agreeingDialogs->setOpenDialogClass(screenshotDialog);
        // The quiet clock starts now, and quietCheck then calls nextStepWhenQuiet every
        // QUIET_CHECK_MS.
        sinceActivity.start();
        quietCheck.start();
        return;
    }
    // The window shows the state in the same delivery; let it paint first.
    QTimer::singleShot(ScreenshotSettleMs, this, [this] { takeScreenshot(true); });
}

void DeveloperSwitches::nextStepWhenQuiet()
{
    // A wait step holds the steps until its text shows, quiet or not.
    if (!steps.isEmpty() && steps.constFirst().startsWith(WAIT_STEP_MARK)) {
        // A wait step is checked on every tick regardless of quiet; once met it is dropped and the
        // quiet clock restarted, so the next step still waits the full quietMs.
        if (!waitStepMet(steps.constFirst()))
            return;
        const QString step = steps.takeFirst();
        qInfo().noquote() << "SCREENSHOT_STEP" << loggedStep(step, findPath(stepPath(step)));
        sinceActivity.restart();
        return;
    }
    FrCommandsController *controller = KorvoRoot::instance()->controller();
    // Queued tasks count as activity, so quiet means nothing queued and nothing sent for quietMs:
    // with 2500 ms, a command sent at 1000 ms pushes the next step to at least 3500 ms.
    if (controller->queuedTaskCount() > 0)
        sinceActivity.restart();
    if (sinceActivity.elapsed() < quietMs)
        return;
    // After the last step, once quiet: checking stops, dialog answering ends and the picture is
    // taken as complete.
    if (steps.isEmpty()) {
        quietCheck.stop();
        agreeingDialogs.reset();
        takeScreenshot(true);
        return;
    }
    // Taken out before it runs, so a step that fails is not tried again on the next tick.
    const QString step = steps.takeFirst();
    sinceActivity.restart();
    // Run from the event loop, not from this timer's slot: a step that opens a
    // dialog spins the dialog's loop, in which this timer must go on firing.
    QTimer::singleShot(0, this, [this, step] {
        // A step whose target is missing or of an unhandled kind ends the run with a picture
        // marked incomplete.
        if (!runStep(step)) {
            quietCheck.stop();
            agreeingDialogs.reset();
            takeScreenshot(false);
        }
    });
}

QWidget *DeveloperSwitches::openDialog() const
{
    if (screenshotDialog.isEmpty())
        return nullptr;
    QWidget *modal = QApplication::activeModalWidget();
    // Only the current modal widget is considered, and it must inherit the named class;
    // QObject::inherits matches the class itself or any base.
    return modal && modal->inherits(screenshotDialog.toLatin1().constData()) ? modal : nullptr;
}

bool DeveloperSwitches::waitStepMet(const QString &step) const
{
    const int assign = step.indexOf(QLatin1Char('='));
    // Without '=' the wait is for a widget that is visible and enabled; an action or a missing
    // object never satisfies it.
    if (assign < 0) {
        const auto *widget = qobject_cast<QWidget *>(findPath(stepPath(step)));
        return widget && widget->isVisible() && widget->isEnabled();
    }
    QObject *target = findPath(stepPath(step));
    const QString wanted = step.mid(assign + 1);
    // The text must match exactly; any other kind of object never matches, so such a wait holds
    // until the timeout.
    if (auto *label = qobject_cast<QLabel *>(target))
        return label->text() == wanted;
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        return edit->text() == wanted;
    if (auto *button = qobject_cast<QAbstractButton *>(target))
        return button->text() == wanted;
    return false;
}

QObject *DeveloperSwitches::findPath(const QString &path) const
{
    // The dialog is searched first, for widgets only; a path that resolves there wins, otherwise
    // the main window is searched.
    if (QWidget *dialog = openDialog()) {
        QObject *scope = dialog;
        for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            scope = scope ? scope->findChild<QWidget *>(name) : nullptr;
        // An empty path leaves scope at the dialog itself, which does not count as found.
        if (scope && scope != dialog)
            return scope;
    }
    QObject *scope = window;
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QObject *found = scope ? scope->findChild<QWidget *>(name) : nullptr;
        // In the window a widget of a name is preferred over an action of the same name.
        if (!found && scope)
            found = scope->findChild<QAction *>(name);
        scope = found;
    }
    // An empty path gives null rather than the window.
    return scope == window ? nullptr : scope;
}

bool DeveloperSwitches::runStep(const QString &step)
{
    const int assign = step.indexOf(QLatin1Char('='));
    const QString value = assign < 0 ? QString() : step.mid(assign + 1);
    QObject *target = findPath(stepPath(step));
    // NOT_FOUND is added to the log line when the path resolves to nothing.
    qInfo().noquote() << "SCREENSHOT_STEP" << loggedStep(step, target) << (target ? "" : "NOT_FOUND");
    if (!target)
        return false;
    // Without a value only buttons and actions can act; any other target fails the step.
    if (assign < 0) {
        if (auto *button = qobject_cast<QAbstractButton *>(target)) {
            button->click();
            return true;
        }
        if (auto *action = qobject_cast<QAction *>(target)) {
            action->trigger();
            return true;
        }
        return false;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(target)) {
        edit->setText(value);
    } else if (auto *spin = qobject_cast<QSpinBox *>(target)) {
        spin->setValue(value.toInt());
    } else if (auto *doubleSpin = qobject_cast<QDoubleSpinBox *>(target)) {
        // C locale, so '1.5' is read with a dot whatever the system locale.
        doubleSpin->setValue(QLocale::c().toDouble(value));
    } else if (auto *check = qobject_cast<QCheckBox *>(target)) {
        // Only 'true' and '1' check the box; any other value unchecks it.
        check->setChecked(value == QLatin1String("true") || value == QLatin1String("1"));
    } else if (auto *tabs = qobject_cast<QTabWidget *>(target)) {
        // A tab by its page's object name, else by index.
        QWidget *tab = tabs->findChild<QWidget *>(value);
        int index = tab ? tabs->indexOf(tab) : -1;
        bool isNumber = false;
        if (index < 0)
            index = value.toInt(&isNumber);
        // By the page's object name first, then by index; an index outside 0 to count minus one
        // fails: with three tabs '2' selects the last and '3' fails.
        if (index < 0 || index >= tabs->count() || (!tab && !isNumber))
            return false;
        tabs->setCurrentIndex(index);
    } else if (auto *combo = qobject_cast<QComboBox *>(target)) {
        // Text first, then item data compared with the value as an integer, then the value as an
        // index: with items 'A' and 'B' and no data, 'B' picks 1 and '1' also picks 1.
        int index = combo->findText(value);
        if (index < 0)
            index = combo->findData(value.toInt());
        if (index < 0) {
            bool isNumber = false;
            index = value.toInt(&isNumber);
            if (!isNumber)
                index = -1;
        }
        if (index < 0 || index >= combo->count())
            return false;
        combo->setCurrentIndex(index);
    } else {
        return false;
    }
    return true;
}

void DeveloperSwitches::takeScreenshot(bool complete)
{
    // Stopped so the timeout cannot take a second picture after this one.
    screenshotTimeout.stop();
    if (!window)
        return;
    // The file's folder is created first, so a path into a new folder still saves.
    QDir().mkpath(QFileInfo(screenshotFile).absolutePath());
    // The widgets are hidden for good, since the program exits right after.
    for (const QString &path : qAsConst(screenshotHidden)) {
        if (auto *widget = qobject_cast<QWidget *>(findPath(path.trimmed())))
            widget->hide();
    }
    // The open dialog of the named class is pictured in place of the window.
    QWidget *pictured = openDialog() ? openDialog() : window.data();
    const bool saved = pictured->grab().save(screenshotFile, "PNG");
    if (!saved)
        qWarning().noquote() << "SCREENSHOT_NOT_SAVED" << screenshotFile;
    else if (!complete)
        qWarning().noquote() << "SCREENSHOT_WITHOUT_DEVICE_STATE" << screenshotFile;
    else
        qInfo().noquote() << "SCREENSHOT_SAVED" << screenshotFile;
    // Exit code 0 only for a saved picture of a complete run; a failed save, a timeout or a failed
    // step gives ScreenshotFailedExitCode.
    QCoreApplication::exit(saved && complete ? 0 : ScreenshotFailedExitCode);
}

void DeveloperSwitches::showScreenshotTab()
{
    if (screenshotTab.isEmpty() || !window)
        return;
    // Searched in the whole window by object name; the first match is taken.
    QWidget *target = window->findChild<QWidget *>(screenshotTab);
    if (!target) {
        qWarning().noquote() << "SCREENSHOT_TAB_NOT_FOUND" << screenshotTab;
        return;
    }
    // From the widget outwards: each tab widget on the way shows the page
    // that holds it.
    for (QWidget *page = target; page && page != window; page = page->parentWidget()) {
        QWidget *stack = page->parentWidget();
        // A tab page's parent is the tab widget's inner stack, whose parent is the QTabWidget, so
        // two steps up are needed; indexOf gives -1 for a widget that is not a page, and it is
        // skipped.
        auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        const int index = tabs ? tabs->indexOf(page) : -1;
        if (index >= 0)
            tabs->setCurrentIndex(index);
    }
    qInfo().noquote() << "SCREENSHOT_TAB" << screenshotTab;
}
