/*
 * Runs the program from start to exit around one root object. start builds the root, which creates
 * the application, takes the single-instance lock and opens the log. init then sets the codecs,
 * translations and the start's warning boxes, and exec shows the main window from the current
 * factory and runs the event loop. After the loop the window is cut off from the controller and
 * the link is closed before the window goes. The root is destroyed before start runs any
 * downloaded update, and after UpdateExitCode the log stays open until then.
 */
#include "korvoroot.h"

#include "dialogs/dialogservice.h"
#include "filenotices.h"
#include "korvosettings.h"
#include "singleinstanceguard.h"
#include "terminationsignalwatcher.h"
#include "widgets/common/waitoverlay.h"

#include "logger/loggermanager.h"
#include "logger/logvalue.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "settings/abstractsettingsclass.h"
#include "updatesmanager/updatefilecheck.h"
#include "updatesmanager/updatesdialog.h"
#include "updatesmanager/updatessettings.h"
#include "version/version.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QProcess>
#include <QTextCodec>

const QString KorvoRoot::APPLICATION_NAME = QStringLiteral("FrLumira");
const QString KorvoRoot::ORGANIZATION_NAME = QStringLiteral("Veltrano");
const QString KorvoRoot::ORGANIZATION_DOMAIN = QStringLiteral("veltrano.ru");
const QString KorvoRoot::CONFIRM_TITLE = QStringLiteral("Подтверждение");
const QString KorvoRoot::WARNING_TITLE = QStringLiteral("Внимание");
const QString KorvoRoot::INSTANCE_UNKNOWN_TEXT =
    QStringLiteral("Не удалось проверить, не запущена ли программа уже: ни в одной из папок (%1) не удалось "
                   "взять блокировку, подробности в журнале. Если программа уже запущена, две программы будут "
                   "мешать друг другу работать с ККТ. Продолжить?");
const QString KorvoRoot::LEAVE_WHILE_BUSY_TEXT =
    QStringLiteral("Выполняется операция с ККТ на вкладке «%1». Выйти из программы, не дожидаясь ее "
                   "окончания? Выполнила ли ККТ команду, будет проверено по состоянию ККТ при первом нажатии "
                   "кнопки после следующего запуска программы.");
const QString KorvoRoot::NO_PROC_TEXT =
    QStringLiteral("Файловая система /proc не подключена. Без неё программа не видит, работают ли ещё копии "
                   "обновлений, оставшиеся от прошлых запусков (они не удаляются), и не показывает сведения о "
                   "памяти и сетевых интерфейсах компьютера.");
const QString KorvoRoot::STORE_UNUSED_TEXT = QStringLiteral("Настройки не читаются и не сохраняются: %1.");

namespace {

// Relative to the executable's folder; startLogging appends it.
const QString LOG_FOLDER = QStringLiteral("logs");
// Turns on debug output of the default category; only the instance that opened the log sets it.
const QString LOG_FILTER_RULES = QStringLiteral("default.debug=true");

// The window of a program built without its main window: empty, with the
// wait overlay, whose "Прервать" goes to the root.
class PlainMainWindow : public QMainWindow, public WaitMessageHost
{
public:
    // The abort handler looks up the root at the moment of the press, so a press with no root does
    // nothing.
    PlainMainWindow()
        : waitOverlay(this)
    {
        setWindowTitle(KorvoRoot::APPLICATION_NAME);
        waitOverlay.setAbortHandler([] {
            if (KorvoRoot *root = KorvoRoot::instance())
                root->abortWait();
        });
    }

    void showWaitMessage(const QString &text) override { waitOverlay.show(text); }
    void hideWaitMessage() override { waitOverlay.hide(); }
    void setWaitStatus(const QString &text) override { waitOverlay.setStatus(text); }

private:
    WaitOverlay waitOverlay;
};

// The fallback factory; it ignores the session manager.
std::unique_ptr<QWidget> plainMainWindow(SessionManager *)
{
    return std::make_unique<PlainMainWindow>();
}

// A function-local static, so the factory is in place at first use whatever the order of static
// initialisation; setMainWindowFactory writes through the reference returned here.
KorvoRoot::MainWindowFactory &factory()
{
    static KorvoRoot::MainWindowFactory current = plainMainWindow;
    return current;
}

} // namespace

int KorvoRoot::start(int &argc, char **argv)
{
    // Set before the root exists, because the constructor reads the application name back from the
    // settings class.
    AbstractSettingsClass::setApplicationName(APPLICATION_NAME);
    AbstractSettingsClass::setScope(QSettings::UserScope);

    // Stays -1 when init fails: another instance runs, or the lock could not be checked and the
    // user declined to go on.
    int result = AlreadyRunningExitCode;
    bool logKept = false;
    {
        auto root = std::make_unique<KorvoRoot>(argc, argv);
        if (root->init())
            result = root->exec();
        // Read inside the block, because the root is destroyed at its end.
        logKept = root->m_logKeptForHandOff;
    }
    // The single-instance guard is gone: an update may start the program anew.
    if (result == UpdateExitCode)
        startDownloadedUpdate();
    // Released only after the hand-off, so the hand-off's entries are written to the log the root
    // opened.
    if (logKept)
        LoggerManager::releaseLog();
    return result;
}

// Shared by both public constructors. Only the registered root installs the hand-off check, so a
// second root built while one exists changes nothing process-wide.
KorvoRoot::KorvoRoot()
    : QObject(nullptr)
    , RootSingleton<KorvoRoot>(this)
    , m_sessionManager(std::make_unique<SessionManager>())
    , m_controller(std::make_unique<FrCommandsController>())
{
    // A downloaded update ends the program as "Выход" does.
    if (instance() == this)
        UpdatesDialog::setHandOffCheck([this](QWidget *parent) { return mayLeave(parent); });
}

KorvoRoot::KorvoRoot(int &argc, char **argv)
    : KorvoRoot()
{
    // The root owns the application object, and the destructor resets it last.
    m_ownApplication = std::make_unique<QApplication>(argc, argv);

    // A termination signal ends the loop with code 0, never UpdateExitCode, so no update is handed
    // off. When an operation holds the register, leaving is emitted first so that the operation
    // gives itself up.
    m_terminationWatcher = std::make_unique<TerminationSignalWatcher>();
    connect(m_terminationWatcher.get(), &TerminationSignalWatcher::terminationRequested, this,
            [this](int signalNumber) {
                qInfo() << "TERMINATION_REQUESTED SIGNAL=" << signalNumber << "- leaving the event loop";
                if (m_controller && m_controller->registerHold()->isHeld())
                    emit leaving();
                QCoreApplication::exit(0);
            });

    QCoreApplication::setApplicationName(AbstractSettingsClass::applicationName());
    QCoreApplication::setOrganizationDomain(ORGANIZATION_DOMAIN);
    QCoreApplication::setOrganizationName(ORGANIZATION_NAME);
    QCoreApplication::setApplicationVersion(APP_VERSION);

    // Keyed by the application's name and its executable's path, and asked
    // before the log is opened: a second instance neither writes the first
    // one's log nor cleans up the log folder along with it. Its own entries
    // go to standard error.
    m_instanceGuard = std::make_unique<SingleInstanceGuard>();
    // AnotherRunning skips the log and makes init show a box and fail. LockError still opens the
    // log, and init asks whether to go on.
    const SingleInstanceGuard::Outcome outcome = m_instanceGuard->tryLock();
    m_anotherInstanceRuns = outcome == SingleInstanceGuard::Outcome::AnotherRunning;
    m_instanceUnknown = outcome == SingleInstanceGuard::Outcome::LockError;
    if (!m_anotherInstanceRuns) {
        startLogging();
        QLoggingCategory::setFilterRules(LOG_FILTER_RULES);
    }
    // Comes after startLogging, so the first instance's outcome lands in its log.
    m_instanceGuard->logOutcome();
}

KorvoRoot::KorvoRoot(QApplication &application)
    : KorvoRoot()
{
    // The application only needs to exist; the root keeps no reference to it.
    Q_UNUSED(application)
}

KorvoRoot::~KorvoRoot()
{
    // Mirrors the constructor: only the registered root clears the hand-off check.
    if (instance() == this)
        UpdatesDialog::setHandOffCheck(nullptr);
    // The controller is stopped explicitly and destroyed before the session manager and the
    // application.
    if (m_controller) {
        m_controller->stop();
        m_controller.reset();
    }
    m_terminationWatcher.reset();
    m_fileNotices.reset();
    m_instanceGuard.reset();
    m_sessionManager.reset();
    // exec clears m_logStarted, so this runs only for a root whose event loop did not finish
    // through exec.
    if (m_logStarted) {
        // A root whose event loop never ran (a second instance).
        LoggerManager::releaseLog();
        m_logStarted = false;
    }
    // The translators, before the application object goes.
    const QObjectList translators = children();
    qDeleteAll(translators);
    m_ownApplication.reset();
}

void KorvoRoot::startLogging()
{
    LoggerManager::setOutputFlags(LoggerManager::OutputFile);
    // For an executable in /opt/app this gives /opt/app/logs/ with forward slashes.
    const QString folder = QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()
                                                      + QDir::separator() + LOG_FOLDER
                                                      + QDir::separator());
    LoggerManager::initLog(folder, LogRetentionDays, true, 0);
    m_logStarted = true;
}

bool KorvoRoot::init()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("System"));
    // Ends with the codec for the locale set to UTF-8.
    KorvoSettings().installTranslations(this);

    if (m_anotherInstanceRuns) {
        // The box shows before any window exists, and quit has no loop to leave yet; the false
        // return is what stops start.
        DialogService::information(nullptr, tr("Warning"), tr("The application is already running!"));
        QCoreApplication::quit();
        return false;
    }
    if (m_instanceUnknown) {
        const QString places = m_instanceGuard->placesTried().join(QStringLiteral(", "));
        // Any answer but Yes stops the start, and that includes closing the box.
        if (DialogService::question(nullptr, CONFIRM_TITLE, INSTANCE_UNKNOWN_TEXT.arg(places))
            != QMessageBox::Yes) {
            qWarning() << "START_CANCELLED" << "- the user did not go on without the single-instance lock";
            QCoreApplication::quit();
            return false;
        }
        qWarning() << "START_WITHOUT_INSTANCE_LOCK" << "- the user chose to go on";
    }
    // Only a start that goes on logs its settings, shows the file boxes and removes left copies.
    logSettings();
    sayFileProblems();
    // The private copies earlier hand-offs started are not needed any more.
    UpdateFileCheck::removeLeftCopies();
    return true;
}

void KorvoRoot::sayFileProblems()
{
    // This path exists whenever /proc is mounted, so its absence stands for no /proc.
    if (!QFileInfo::exists(QStringLiteral("/proc/self/fd"))) {
        qWarning() << "NO_PROC" << "- copies of earlier updates are kept, memory and network are not shown";
        DialogService::warning(nullptr, WARNING_TITLE, NO_PROC_TEXT);
    }
    // An empty problem means the settings store is in use.
    const QString storeProblem = KorvoSettings().storeProblem();
    if (!storeProblem.isEmpty())
        DialogService::warning(nullptr, WARNING_TITLE, STORE_UNUSED_TEXT.arg(storeProblem));
    // What was set aside so far (the settings, the log), and from now on
    // what is set aside or not saved while the program runs.
    m_fileNotices = std::make_unique<FileNotices>();
    // FileNotices is built after the boxes above, so its boxes come after them. showPending tells
    // at once what was set aside before the hooks were in place.
    m_fileNotices->showPending();
}

void KorvoRoot::logSettings() const
{
    const KorvoSettings settings;
    qDebug() << "SETTINGS_FILE=" << settings.fileName() << "LOCALE=" << LogValue(settings.locale())
             << "APP_VERSION=" << QCoreApplication::applicationVersion();
    const FrPortSettings link;
    // Only the link in use is logged: the TCP address and port, or the serial port and baud rate.
    if (link.tcpUse())
        qDebug() << "LINK_SETTINGS TCP ADDRESS=" << LogValue(link.tcpAddress()) << "PORT=" << link.tcpPort();
    else
        qDebug() << "LINK_SETTINGS RS232 PORT=" << LogValue(link.portName()) << "BAUDRATE=" << link.baudRate();
}

int KorvoRoot::exec()
{
    // The factory may return null, and the plain window then stands in, so exec always has a
    // window.
    std::unique_ptr<QWidget> built = mainWindowFactory()(m_sessionManager.get());
    if (!built) {
        qWarning() << "MAIN_WINDOW_NOT_BUILT" << "- a plain window instead";
        built = plainMainWindow(m_sessionManager.get());
    }
    // The window may delete itself when closed: it is held through a guard.
    const QPointer<QWidget> window = built.release();
    // From here on the wait overlay reaches this window.
    setMainWindow(window);

    window->showMaximized();
    const int code = QApplication::exec();
    qInfo() << "EVENT_LOOP_FINISHED CODE=" << code;

    // Order matters here. The window stops hearing the controller's signals before the link is
    // closed, so closing it ends no page's operation with a box. Then the overlay target is
    // cleared.
    detachFromController(window);
    stopController();
    setMainWindow(nullptr);
    // After UpdateExitCode the log stays open and start releases it after the hand-off. In both
    // cases m_logStarted is cleared, so the destructor does not release the log a second time.
    if (m_logStarted) {
        // The hand-off's own entries (the start of the update, a refused
        // file) belong in the log too.
        if (code == UpdateExitCode)
            m_logKeptForHandOff = true;
        else
            LoggerManager::releaseLog();
        m_logStarted = false;
    }
    // data() is null when the window deleted itself, and deleting null does nothing.
    delete window.data();
    return code;
}

FrCommandsController *KorvoRoot::controller() const
{
    return m_controller.get();
}

void KorvoRoot::startController()
{
    if (m_controller)
        m_controller->start();
}

void KorvoRoot::stopController()
{
    if (m_controller)
        m_controller->stop();
}

void KorvoRoot::detachFromController(QObject *window)
{
    // Does nothing without a controller or a window.
    if (!m_controller || !window)
        return;
    QObject::disconnect(m_controller.get(), nullptr, window, nullptr);
    // findChildren searches recursively, so nested widgets are covered. The logged count adds one
    // for the window itself: a window with 40 children logs 41.
    const QList<QObject *> objects = window->findChildren<QObject *>();
    for (QObject *object : objects)
        QObject::disconnect(m_controller.get(), nullptr, object, nullptr);
    qDebug() << "WINDOW_DETACHED_FROM_CONTROLLER OBJECTS=" << objects.size() + 1;
}

void KorvoRoot::showWaitMessage(const QString &text)
{
    // m_mainWindow becomes null when the window is destroyed, which keeps the raw host pointer
    // from being used after that.
    if (m_mainWindow && m_waitMessageHost)
        m_waitMessageHost->showWaitMessage(text);
}

void KorvoRoot::hideWaitMessage()
{
    if (m_mainWindow && m_waitMessageHost)
        m_waitMessageHost->hideWaitMessage();
}

void KorvoRoot::setWaitStatus(const QString &text)
{
    if (m_mainWindow && m_waitMessageHost)
        m_waitMessageHost->setWaitStatus(text);
}

void KorvoRoot::abortWait()
{
    qDebug() << "WAIT_ABORT_REQUESTED";
    emit waitAbortRequested();
}

bool KorvoRoot::mayLeave(QWidget *parent)
{
    // With no controller, or no operation holding the register, the program may end without a
    // question.
    const RegisterHold *hold = m_controller ? m_controller->registerHold() : nullptr;
    if (!hold || !hold->isHeld())
        return true;
    const QString title = hold->holderTitle();
    // Any answer but Yes keeps the program running.
    if (DialogService::question(parent, CONFIRM_TITLE, LEAVE_WHILE_BUSY_TEXT.arg(title)) != QMessageBox::Yes) {
        qInfo().noquote() << "LEAVE_DECLINED OPERATION_PAGE=" << LogValue(title);
        return false;
    }
    qWarning().noquote() << "LEAVE_WHILE_BUSY OPERATION_PAGE=" << LogValue(title)
                         << "- the operation is given up, what is pending is kept";
    // Emitted only after Yes and before returning true, so the pages give up before the program
    // ends.
    emit leaving();
    return true;
}

QWidget *KorvoRoot::mainWindow() const
{
    return m_mainWindow.data();
}

void KorvoRoot::setMainWindow(QWidget *window)
{
    m_mainWindow = window;
    // Null for a window that does not implement WaitMessageHost; the overlay calls then do
    // nothing.
    m_waitMessageHost = dynamic_cast<WaitMessageHost *>(window);
}

SessionManager *KorvoRoot::sessionManager() const
{
    return m_sessionManager.get();
}

void KorvoRoot::setMainWindowFactory(const MainWindowFactory &newFactory)
{
    // An empty function restores the plain window, so exec always has a factory to call.
    factory() = newFactory ? newFactory : MainWindowFactory(plainMainWindow);
}

KorvoRoot::MainWindowFactory KorvoRoot::mainWindowFactory()
{
    return factory();
}

bool KorvoRoot::startDownloadedUpdate()
{
    const UpdatesSettings settings;
    const QString fileName = settings.filename();
    // The path as the log shows it; it comes from the settings store.
    const QString command = LogValue(fileName).toText(true);
    const QFileInfo file(fileName);
    const QString folder = file.absolutePath();
    qDebug().noquote() << "START_UPDATE" << command << "FILE=" << LogValue(file.fileName())
                       << "FOLDER=" << LogValue(folder);

    // The path comes from the settings store: only a file that exists is run,
    // as one program without a shell or arguments.
    if (fileName.isEmpty() || !file.isFile()) {
        qWarning().noquote() << "UPDATE_FILE_NOT_FOUND" << command << "- nothing started";
        return false;
    }
    // The file may have changed since it was downloaded and verified: what is
    // started is a private copy of it whose digest is the one stored with it.
    QString reason;
    // An empty result means the file was refused, and reason, which says why, is logged.
    const QString copy = UpdateFileCheck::privateCopy(file.absoluteFilePath(), settings.checksumm(), &reason);
    if (copy.isEmpty()) {
        qWarning().noquote() << "UPDATE_FILE_REFUSED" << command << reason << "- nothing started";
        return false;
    }
    // Started detached, with no arguments and the update's folder as working directory, so it
    // outlives this process; its pid is logged.
    QProcess process;
    process.setProgram(copy);
    process.setArguments({});
    process.setWorkingDirectory(folder);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        qWarning().noquote() << "UPDATE_START_FAILED" << command << process.errorString();
        return false;
    }
    qInfo().noquote() << "UPDATE_STARTED" << command << "COPY=" << copy << "PID=" << pid;
    return true;
}
