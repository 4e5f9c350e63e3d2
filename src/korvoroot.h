#pragma once

#include "updatesmanager/updatessettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class FileNotices;
class FrCommandsController;
class QApplication;
class SessionManager;
class SingleInstanceGuard;
class TerminationSignalWatcher;

// The process-wide instance of T, the first T built. Every part of the program
// reaches the root object through RootSingleton<KorvoRoot>::instance().
template <class T>
class RootSingleton
{
public:
    static T *instance() { return s_instance; }

protected:
    // Registers self when no instance is registered yet: the first one wins.
    explicit RootSingleton(T *self)
        : m_self(self)
    {
        if (!s_instance)
            s_instance = self;
    }
    // The registered instance unregisters itself, so that nothing reaches a
    // deleted root.
    virtual ~RootSingleton()
    {
        if (s_instance == m_self)
            s_instance = nullptr;
    }

    RootSingleton(const RootSingleton &) = delete;
    RootSingleton &operator=(const RootSingleton &) = delete;

private:
    static inline T *s_instance = nullptr;
    T *m_self;
};

// What the root needs of the main window: the wait overlay. The main window
// implements it (MainWindow : public QMainWindow, public WaitMessageHost).
class WaitMessageHost
{
public:
    virtual ~WaitMessageHost() = default;
    // Removes the overlay shown so far, if any, and shows one with the text.
    virtual void showWaitMessage(const QString &text) = 0;
    // Removes the overlay, if one is shown.
    virtual void hideWaitMessage() = 0;
    // The overlay's status line: what the register does and for how long.
    virtual void setWaitStatus(const QString &text) { Q_UNUSED(text) }
};

// The program's one root object. It owns the device command queue, knows the
// main window while the event loop runs, opens and closes the device link and
// forwards the wait overlay to the main window. GUI thread only.
//
// The program runs through KorvoRoot::start. Tests and tools that have an
// application object already build the root around it (the second
// constructor); such a root sets nothing process-wide besides the singleton.
class KorvoRoot : public QObject, public RootSingleton<KorvoRoot>
{
    Q_OBJECT

public:
    // Builds the main window; the window may implement WaitMessageHost.
    using MainWindowFactory = std::function<std::unique_ptr<QWidget>(SessionManager *sessionManager)>;

    // The exit code that hands a downloaded update over at exit.
    static constexpr int UpdateExitCode = UpdatesSettings::HandOffExitCode;
    // The exit code of a second instance.
    static constexpr int AlreadyRunningExitCode = -1;
    // Days the log files are kept.
    static constexpr uint LogRetentionDays = 10;

    // Runs the whole program and returns the process exit code: the settings'
    // application name and scope, then the root, its initialisation and its
    // event loop, and the update hand-off when the loop ended with
    // UpdateExitCode (the log then runs until the hand-off is done).
    static int start(int &argc, char **argv);

    // The program's root: the session manager, the controller, the application
    // object, the application's identity, the single-instance guard and,
    // unless another instance runs, the log.
    KorvoRoot(int &argc, char **argv);
    // A root around an application object that exists already (tests, tools):
    // the session manager and the controller only. It neither owns the
    // application nor sets its identity, starts no log and guards no instance.
    explicit KorvoRoot(QApplication &application);
    ~KorvoRoot() override;

    // Text codecs and translations; false when another instance runs (the
    // user has been told), or when it could not be checked and the user chose
    // not to go on. Then the start says what keeps the program from its
    // files: no /proc, a settings store that is not used, entries set aside
    // (and, while it runs, FileNotices tells the rest). The instance that
    // runs removes the private copies of earlier update hand-offs
    // (UpdateFileCheck::removeLeftCopies).
    bool init();
    // Builds and shows the main window, runs the event loop and returns its
    // exit code; the controller is stopped and the log released before the
    // window is destroyed. After UpdateExitCode the log is left running for
    // the hand-off, which start() runs once the root is gone.
    int exec();

    // The single command queue; null only after the destructor ran.
    FrCommandsController *controller() const;
    // Opens the device link as the link settings say.
    void startController();
    // Closes the device link and waits until its thread has gone.
    void stopController();
    // Takes window and every object in it off the controller's signals: a
    // window on its way out hears nothing more of the device, so the link it
    // closes then ends no page's operation with a box.
    void detachFromController(QObject *window);

    // Forwarded to the main window while it exists; nothing otherwise.
    void showWaitMessage(const QString &text);
    void hideWaitMessage();
    void setWaitStatus(const QString &text);
    // The user gave up waiting ("Прервать" on the overlay): says so to
    // whoever waits (waitAbortRequested).
    void abortWait();

    // Asked before the program ends at the user's wish ("Выход", the main
    // window closed, the update hand-off): true at once while no operation
    // holds the register; while one runs, the user is asked
    // (LEAVE_WHILE_BUSY_TEXT under CONFIRM_TITLE, naming its page), and on
    // "Да" every page gives its operation up without a word (leaving),
    // keeping what is left pending for the next start. parent: the box's.
    bool mayLeave(QWidget *parent);

    // The main window while the event loop runs; null otherwise.
    QWidget *mainWindow() const;
    // The window the wait overlay goes to (null: none); exec sets it for the
    // time of the event loop. Tests set one of their own. A window that
    // implements WaitMessageHost shows the overlay.
    void setMainWindow(QWidget *window);
    SessionManager *sessionManager() const;

    // The builder of the main window used by exec. The default builds a plain
    // window with the wait overlay.
    static void setMainWindowFactory(const MainWindowFactory &factory);
    static MainWindowFactory mainWindowFactory();

    // The update hand-off: starts the update file named by the update
    // settings as a detached process in its own folder. Only an existing
    // regular file (not a link) whose SHA-1 is still the stored "checksumm"
    // is started, and what starts is a private copy made from the bytes
    // checked (UpdateFileCheck::privateCopy); true when it was.
    static bool startDownloadedUpdate();

    // The application's name, organisation and its domain.
    static const QString APPLICATION_NAME;
    static const QString ORGANIZATION_NAME;
    static const QString ORGANIZATION_DOMAIN;

signals:
    // A device page found no link to offer: the main window shows the
    // connection settings.
    void needShowFrRs232Settings();
    // The user pressed "Прервать" on the wait overlay: the operation that
    // waits gives itself up.
    void waitAbortRequested();
    // The program ends with an operation still running (mayLeave, a
    // termination signal): the operation gives itself up (CutBy::Exit) and
    // keeps what is pending.
    void leaving();

public:
    // The start's boxes of what keeps the program from its files.
    static const QString CONFIRM_TITLE;
    static const QString WARNING_TITLE;
    // "%1": the folders tried.
    static const QString INSTANCE_UNKNOWN_TEXT;
    static const QString NO_PROC_TEXT;
    // "%1": why.
    static const QString STORE_UNUSED_TEXT;
    // The question of mayLeave; "%1": the title of the page whose operation
    // runs.
    static const QString LEAVE_WHILE_BUSY_TEXT;

private:
    KorvoRoot();
    void startLogging();
    void logSettings() const;
    // The boxes of the start about the program's files.
    void sayFileProblems();

    // Declared in the order of destruction's reverse: the application goes
    // last, after the controller and the session manager.
    std::unique_ptr<QApplication> m_ownApplication;
    QPointer<QWidget> m_mainWindow;
    WaitMessageHost *m_waitMessageHost = nullptr;
    std::unique_ptr<SessionManager> m_sessionManager;
    std::unique_ptr<FrCommandsController> m_controller;
    std::unique_ptr<SingleInstanceGuard> m_instanceGuard;
    std::unique_ptr<TerminationSignalWatcher> m_terminationWatcher;
    // Found when the root was built, before the log would have been opened.
    bool m_anotherInstanceRuns = false;
    // No place could hold the single-instance lock.
    bool m_instanceUnknown = false;
    std::unique_ptr<FileNotices> m_fileNotices;
    bool m_logStarted = false;
    // The log was left running for the update hand-off.
    bool m_logKeptForHandOff = false;
};
