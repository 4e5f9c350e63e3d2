/*
 * Tests a guard that lets one process per user and installation hold a lock file, and reports any
 * other process as another instance running. The cases cover the lock file's name, locking between
 * guards in one process and against a helper program, stale and foreign files at the lock's name,
 * and the choice of folder between runtime, cache and temporary places. Tests that need a second
 * account, root or private mounts run the guard inside ChildRun as the test user. There each
 * result is gathered by ChildChecks and returned as text, which the parent checks through
 * result.ok() and result.report. Each test gets a fresh temporary folder, and the guard's users'
 * runtime root points inside it.
 */
#include "support/childrun.h"
#include "support/pathswapper.h"
#include "support/testfiles.h"
#include "singleinstanceguard.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace TestFiles;

// Every guard here is built from these two values; the lockFileName test shows that changing
// either gives another lock file, so the two never share a lock.
const QString APP = QStringLiteral("FrLumira");
const QString EXE = QStringLiteral("/opt/frlumira/bin/frlumira");

// Uses lstat, so a symbolic link at the path is reported as the link itself; the S_ISREG checks
// depend on this to see whether a link still stands at the lock's name.
struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// XDG_RUNTIME_DIR as it was, given back when the object goes.
class RuntimeFolderVariable
{
public:
    // Keeps both the value and whether the variable was set, because an empty value and an unset
    // variable differ; the destructor puts back whichever of the two it found.
    RuntimeFolderVariable()
        : m_saved(qgetenv("XDG_RUNTIME_DIR"))
        , m_set(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
    }
    ~RuntimeFolderVariable()
    {
        if (m_set)
            qputenv("XDG_RUNTIME_DIR", m_saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    QByteArray m_saved;
    bool m_set;
};

// The helper process of this test, on the lock of APP and EXE in a folder.
class Helper
{
public:
    // Starts the helper at once with this test's APP and EXE, so it takes the same lock as the
    // guards built in the test; mode is "probe" or "hold".
    explicit Helper(const QString &folder, const QString &mode)
    {
        process.setProgram(QStringLiteral(SINGLEINSTANCE_HELPER));
        process.setArguments({APP, EXE, folder, mode});
        process.start();
    }
    // A helper still running, such as a hold the test never finished, is killed here. Its lock is
    // then released before cleanup deletes the folder.
    ~Helper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // The first line the helper printed.
    QString firstLine()
    {
        // Waits in steps of up to 10 seconds until a whole line is buffered. If a step passes with
        // no data, an empty string comes back and the caller's QCOMPARE fails rather than hanging.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return QString();
        }
        return QString::fromLatin1(process.readLine()).trimmed();
    }
    // Closing the write channel gives a hold helper the end of its standard input, which lets it
    // exit 0. The result is true only for a normal exit within 10 seconds; *exitCode is left
    // untouched if it times out.
    bool finish(int *exitCode)
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            return false;
        *exitCode = process.exitCode();
        return process.exitStatus() == QProcess::NormalExit;
    }
    // Public so a test can kill the process itself and so simulate an owner that dies while
    // holding the lock.
    QProcess process;
};

} // namespace

// Each private slot is one test; init and cleanup run around every one of them.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init can make a new folder for each test and cleanup can delete it,
    // along with any lock files left there.
    std::unique_ptr<QTemporaryDir> tmp;

    QString folder() const { return tmp->path(); }
    // Not created by init; a user's runtime folder is runtimeRoot()/<uid>, and it exists only in
    // tests that make it.
    QString runtimeRoot() const { return tmp->path() + "/runuser"; }

private slots:
    void init()
    {
        // A fresh folder per test keeps a lock file left by one test from making the next one see
        // an instance running.
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        // The users' runtime folders of this test: none unless a test makes
        // one.
        SingleInstanceGuard::setUserRuntimeRoot(runtimeRoot());
    }

    void cleanup() { tmp.reset(); }

    // The pattern requires the application name, a dash, 16 lowercase hex digits and ".lock". A
    // slash in the application name must not survive into the name, so the name can never reach
    // into a subfolder.
    void lockFileName()
    {
        const QString name = SingleInstanceGuard::lockFileName(APP, EXE);
        QVERIFY(QRegularExpression("^FrLumira-[0-9a-f]{16}\\.lock$").match(name).hasMatch());
        QCOMPARE(SingleInstanceGuard::lockFileName(APP, EXE), name);
        QVERIFY(SingleInstanceGuard::lockFileName(APP, "/opt/other/frlumira") != name);
        QVERIFY(SingleInstanceGuard::lockFileName("Other", EXE) != name);
        QCOMPARE(SingleInstanceGuard::lockFileName("a/b", EXE).indexOf('/'), -1);
    }

    // The lock excludes a second guard in the same process, and asking twice does not make a guard
    // conflict with itself.
    void twoGuardsInOneProcess()
    {
        auto first = std::make_unique<SingleInstanceGuard>(APP, EXE, folder());
        QVERIFY(!first->isAnotherInstanceRunning());
        QVERIFY(first->isLocked());
        // Asking again keeps the lock.
        QVERIFY(!first->isAnotherInstanceRunning());
        QVERIFY(QFile::exists(first->lockFilePath()));

        SingleInstanceGuard second(APP, EXE, folder());
        QVERIFY(second.isAnotherInstanceRunning());
        QVERIFY(!second.isLocked());

        // Destroying the first guard must release its lock: the second guard, which lost before,
        // takes it on its next ask.
        first.reset();
        QVERIFY(!second.isAnotherInstanceRunning());
        QVERIFY(second.isLocked());
    }

    // Same application, other executable path: a different lock file in the same folder, so both
    // guards lock.
    void otherExecutableIsIndependent()
    {
        SingleInstanceGuard first(APP, EXE, folder());
        QVERIFY(!first.isAnotherInstanceRunning());
        SingleInstanceGuard other(APP, "/home/user/frlumira-copy/frlumira", folder());
        QVERIFY(!other.isAnotherInstanceRunning());
    }

    // The probe runs in its own process and prints RUNNING with exit code 1 because this process
    // holds the lock; finish only waits, since a probe never reads its input.
    void secondProcessSeesTheFirst()
    {
        SingleInstanceGuard guard(APP, EXE, folder());
        QVERIFY(!guard.isAnotherInstanceRunning());
        Helper helper(folder(), "probe");
        QCOMPARE(helper.firstLine(), QString("RUNNING"));
        int code = 0;
        QVERIFY(helper.finish(&code));
        QCOMPARE(code, 1);
    }

    // A hold helper prints LOCKED once it has the lock and then blocks on its input. After finish
    // ends it, the lock is free, so a holder's exit is enough to release it.
    void firstProcessEndsThenTheLockIsFree()
    {
        Helper helper(folder(), "hold");
        QCOMPARE(helper.firstLine(), QString("LOCKED"));
        {
            // Scoped so that this guard, which lost and holds nothing, is gone before the helper
            // ends.
            SingleInstanceGuard guard(APP, EXE, folder());
            QVERIFY(guard.isAnotherInstanceRunning());
        }
        int code = -1;
        QVERIFY(helper.finish(&code));
        QCOMPARE(code, 0);
        SingleInstanceGuard guard(APP, EXE, folder());
        QVERIFY(!guard.isAnotherInstanceRunning());
        QVERIFY(guard.isLocked());
    }

    void lockOfDeadOwnerIsTakenOver()
    {
        QString path;
        {
            Helper helper(folder(), "hold");
            QCOMPARE(helper.firstLine(), QString("LOCKED"));
            // A kill gives the helper no chance to clean up, so the lock file is still on disk.
            // The guard must take the lock anyway: what counts is whether a live process holds it,
            // not whether the file exists.
            helper.process.kill();
            QVERIFY(helper.process.waitForFinished(10000));
        }
        SingleInstanceGuard guard(APP, EXE, folder());
        QVERIFY(QFile::exists(guard.lockFilePath()));
        QVERIFY(!guard.isAnotherInstanceRunning());
        QVERIFY(guard.isLocked());
    }

    // The held lock file's modification time is set three days back. The guard still reports
    // another instance, so the file's age is never taken as a sign that the lock is stale.
    void oldLockOfLiveOwnerStillHolds()
    {
        Helper helper(folder(), "hold");
        QCOMPARE(helper.firstLine(), QString("LOCKED"));
        const QString path = folder() + '/' + SingleInstanceGuard::lockFileName(APP, EXE);
        QFile lockFile(path);
        // ReadWrite without Truncate leaves the helper's file and its contents as they were; only
        // the time changes.
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                     QFileDevice::FileModificationTime));
        lockFile.close();
        SingleInstanceGuard guard(APP, EXE, folder());
        QVERIFY(guard.isAnotherInstanceRunning());
    }

    void unusableFolderDoesNotBlockTheProgram()
    {
        // A folder that does not exist: the program must not be blocked, so the guard answers "no
        // other instance" and holds nothing.
        SingleInstanceGuard guard(APP, EXE, folder() + "/missing/folder");
        // Set before the call: the warning then becomes required, and the test fails if it is not
        // printed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SINGLE_INSTANCE_LOCK_ERROR"));
        QVERIFY(!guard.isAnotherInstanceRunning());
        QVERIFY(!guard.isLocked());
    }

    // A file at the lock's name that no live process holds, or that is not
    // the user's own, is no instance running: the guard takes the lock,
    // with a file of its own, and what a link or a second name of the file
    // points to stays as it was.
    void lockFilesNoInstanceHolds_data()
    {
        // Each kind puts a different thing at the lock's name before a guard is built; in each
        // case the guard must end up holding a fresh file of its own there.
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty file") << "empty";
        QTest::newRow("empty file of another user") << "foreign";
        QTest::newRow("file of another user naming a live process") << "foreign live";
        QTest::newRow("file naming a live process") << "live";
        QTest::newRow("symbolic link to a file elsewhere") << "link";
        QTest::newRow("file with a second name elsewhere") << "second name";
    }
    void lockFilesNoInstanceHolds()
    {
        QFETCH(QString, kind);
        // The rows named "foreign" need root to change a file's owner, so they are skipped for
        // other users.
        if (kind.startsWith("foreign") && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        const QString path = folder() + '/' + SingleInstanceGuard::lockFileName(APP, EXE);
        const QString elsewhere = folder() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        const QString other = elsewhere + "/kept.txt";
        const QByteArray kept("not a lock\n");
        // What a lock file of this process's would hold.
        const QByteArray live = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
            + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
        // For "link" the lock's name becomes a symbolic link to other; for "second name" it
        // becomes a hard link, so both names share one file with a link count of 2.
        if (kind == "link" || kind == "second name") {
            QVERIFY(writeFile(other, kept));
            QVERIFY(kind == "link" ? QFile::link(other, path)
                                   : ::link(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        } else {
            // The "live" kinds write this process's pid, application name and host name, yet the
            // guard still takes the lock: what a file says counts for nothing unless a process
            // holds a lock on it.
            QVERIFY(writeFile(path, kind.endsWith("live") ? live : QByteArray()));
            if (kind.startsWith("foreign"))
                QVERIFY(giveToOtherUser(path));
        }

        SingleInstanceGuard guard(APP, EXE, folder());
        QVERIFY(!guard.isAnotherInstanceRunning());
        QVERIFY(guard.isLocked());
        // Because statOf does not follow links, a link left in place would fail S_ISREG. A link
        // count of 1, this user's id and mode 0600 show that the guard made a file of its own.
        const struct stat st = statOf(path);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(int(st.st_nlink), 1);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file type bits.
        QCOMPARE(int(st.st_mode & 07777), 0600);
        // The file the link or second name pointed to keeps its bytes and goes back to one name,
        // so the guard removed only the name at the lock's path.
        if (kind == "link" || kind == "second name") {
            QCOMPARE(readFile(other), kept);
            QCOMPARE(int(statOf(other).st_nlink), 1);
        }
        // And it is held: a second process sees it.
        Helper helper(folder(), "probe");
        // A probe in another process reports RUNNING, which shows the replacement file is really
        // locked and not just created.
        QCOMPARE(helper.firstLine(), QString("RUNNING"));
    }

    // The lock lies in the user's runtime folder, found from the user's id,
    // only when that is the user's own and private; else in the
    // application's folder in the user's cache folder, made owner-only.
    // What XDG_RUNTIME_DIR names moves it nowhere.
    void defaultLockFolder_data()
    {
        // runtime is the state of runtimeRoot()/<uid>; variable is what XDG_RUNTIME_DIR names;
        // used is whether the lock must go to that runtime folder.
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("used");
        QTest::newRow("private runtime folder") << "private" << "unset" << true;
        QTest::newRow("private runtime folder, the variable naming it") << "private" << "same" << true;
        QTest::newRow("private runtime folder, the variable naming another") << "private" << "elsewhere" << true;
        QTest::newRow("no runtime folder") << "missing" << "unset" << false;
        QTest::newRow("no runtime folder, the variable naming a private folder") << "missing" << "elsewhere" << false;
        QTest::newRow("no runtime folder, the variable a relative path") << "missing" << "relative" << false;
        QTest::newRow("runtime folder open to others") << "open" << "unset" << false;
        QTest::newRow("runtime folder of another user") << "foreign" << "unset" << false;
        QTest::newRow("runtime folder not a folder") << "file" << "unset" << false;
    }
    void defaultLockFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, variable);
        QFETCH(bool, used);
        if (runtime == "foreign" && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        // Puts XDG_RUNTIME_DIR back when the test ends, since this test sets or clears it in this
        // process.
        const RuntimeFolderVariable restore;
        const QString runtimeFolder = runtimeRoot() + '/' + QString::number(::geteuid());
        // A private folder the variable may name instead of the runtime folder; the last check
        // requires the guard to leave it empty.
        const QString elsewhere = folder() + "/run";
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0700) == 0);
        // For "file", a plain file stands where the runtime folder would be, so the path exists
        // but cannot hold a lock.
        if (runtime == "file") {
            QVERIFY(QDir().mkpath(runtimeRoot()));
            QVERIFY(writeFile(runtimeFolder, QByteArray()));
        } else if (runtime != "missing") {
            QVERIFY(QDir().mkpath(runtimeFolder));
            // Mode 0755 is the "open" row, 0700 every other; "foreign" also hands the folder to
            // another user.
            QVERIFY(::chmod(QFile::encodeName(runtimeFolder).constData(), runtime == "open" ? 0755 : 0700) == 0);
            if (runtime == "foreign")
                QVERIFY(giveToOtherUser(runtimeFolder));
        }
        // "same" names the runtime folder itself, "elsewhere" names the private folder above, and
        // "relative" sets the bare name "run", which is not an absolute path.
        if (variable == "unset")
            qunsetenv("XDG_RUNTIME_DIR");
        else if (variable == "relative")
            qputenv("XDG_RUNTIME_DIR", "run");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(variable == "same" ? runtimeFolder : elsewhere));
        const QString cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // The cache folder is removed before and after, so the later existence check can only see
        // a folder this guard made.
        QDir(cacheFolder).removeRecursively();
        const auto removeCacheFolder = qScopeGuard([cacheFolder] { QDir(cacheFolder).removeRecursively(); });
        // For example, the row "runtime folder open to others" expects the cache folder: the guard
        // must create it with mode 0700, and the runtime folder is not used.
        const QString expected = used ? runtimeFolder : cacheFolder;
        QCOMPARE(SingleInstanceGuard::defaultLockFolder(), expected);

        SingleInstanceGuard guard(APP, EXE);
        QVERIFY(!guard.isAnotherInstanceRunning());
        QVERIFY(guard.isLocked());
        QCOMPARE(guard.lockFilePath(), expected + '/' + SingleInstanceGuard::lockFileName(APP, EXE));
        QVERIFY(QFileInfo::exists(guard.lockFilePath()));
        QCOMPARE(int(statOf(expected).st_mode & 07777), 0700);
        // The cache folder exists exactly when the runtime folder was not used, so a guard that
        // uses the runtime folder creates nothing in the cache folder.
        QCOMPARE(QFileInfo::exists(cacheFolder), !used);
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    // As an ordinary user: two starts of one installation whose
    // environments name other runtime, cache or temporary folders (the
    // desktop session beside a start through su -, ssh or cron) keep their
    // lock in the one runtime folder of the user's id, and the second finds
    // the first. Once the first is gone the second takes it there.
    void oneLockPlaceWhateverTheEnvironment_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("the session's runtime folder, then none named") << "session" << "bare";
        QTest::newRow("none named, then the session's") << "bare" << "session";
        QTest::newRow("two runtime folders of the user's own") << "own runtime A" << "own runtime B";
        QTest::newRow("other cache and temporary folders") << "session" << "other folders";
    }
    void oneLockPlaceWhateverTheEnvironment()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        // Each test that needs an ordinary user is skipped, with the reason TestUsers gives, when
        // no such user is available.
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        const QString base = folder();
        // The one runtime folder the lock must use, found from the user's id and not from any
        // variable.
        const QString run = runtimeRoot() + '/' + QString::number(user);
        for (const QString &path : {run, base + "/runA", base + "/runB", base + "/cache1", base + "/cache2",
                                    base + "/tmp1", base + "/tmp2"})
            QVERIFY(QDir().mkpath(path));
        // The whole tree is given to the test user first; the three runtime-like folders are then
        // made 0700 so each would count as private to that user.
        QVERIFY(TestUsers::giveTree(base, user));
        for (const QString &path : {run, base + "/runA", base + "/runB"})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0700) == 0);
        // Each call starts from the same base: XDG_RUNTIME_DIR unset, cache1 and tmp1. It then
        // applies one kind, and "bare" keeps the base. It is called before building the guard that
        // should see it.
        const auto environment = [&](const QString &kind) {
            qunsetenv("XDG_RUNTIME_DIR");
            qputenv("XDG_CACHE_HOME", QFile::encodeName(base + "/cache1"));
            qputenv("TMPDIR", QFile::encodeName(base + "/tmp1"));
            if (kind == "session")
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
            else if (kind == "own runtime A")
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base + "/runA"));
            else if (kind == "own runtime B")
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base + "/runB"));
            if (kind == "other folders") {
                qputenv("XDG_CACHE_HOME", QFile::encodeName(base + "/cache2"));
                qputenv("TMPDIR", QFile::encodeName(base + "/tmp2"));
            }
        };
        const QString expected = run + '/';
        ChildRun child;
        child.asUser(user);
        // The body's checks go to ChildChecks; its report is returned as text and checked by the
        // parent through result.
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            environment(first);
            auto one = std::make_unique<SingleInstanceGuard>(APP, EXE);
            checks.equal(int(one->tryLock()), int(SingleInstanceGuard::Outcome::Locked), "the first start");
            checks.that(one->lockFilePath().startsWith(expected), "the first lock is in " + one->lockFilePath());
            environment(second);
            SingleInstanceGuard two(APP, EXE);
            checks.equal(int(two.tryLock()), int(SingleInstanceGuard::Outcome::AnotherRunning), "the second start");
            // Ending the first guard releases the lock. The third guard, still in the second
            // start's environment, takes the lock in the same runtime folder.
            one.reset();
            SingleInstanceGuard three(APP, EXE);
            checks.equal(int(three.tryLock()), int(SingleInstanceGuard::Outcome::Locked), "a start after the first ended");
            checks.that(three.lockFilePath().startsWith(expected), "the lock is in " + three.lockFilePath());
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
        // Whatever the variables named, no guard left anything in runA, runB, cache1 or cache2. In
        // the row "own runtime A" then "own runtime B", for example, both locks went to run.
        for (const QString &path : {base + "/runA", base + "/runB", base + "/cache1", base + "/cache2"})
            QVERIFY2(QDir(path).isEmpty(), qPrintable(path));
    }

    // As an ordinary user: an instance that took its lock in a later place
    // (its cache or temporary folder, started before the runtime folder was
    // there; or in the runtime folder a start of an earlier version named)
    // is found by a start whose lock goes to the runtime folder, which then
    // gives its own lock up. Another account's lock in a folder of that
    // account's, at the name of a place of the user's, stops nothing.
    void lockHeldInAnotherPlaceIsFound_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("running");
        QTest::newRow("in the cache folder") << "cache" << true;
        QTest::newRow("in the temporary folder") << "temp" << true;
        QTest::newRow("in the runtime folder the variable names") << "variable" << true;
        QTest::newRow("by another account, in a folder of its own") << "neighbour" << false;
    }
    void lockHeldInAnotherPlaceIsFound()
    {
        QFETCH(QString, held);
        QFETCH(bool, running);
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        const QString base = folder();
        const QString run = runtimeRoot() + '/' + QString::number(user);
        const QString tempBase = base + "/tmp";
        // The user's place in the temporary folder, named from the lowercased application name and
        // the user's id; the same pattern reappears later as temp.
        const QString ownTemp = tempBase + '/' + QCoreApplication::applicationName().toLower() + '-' + QString::number(user);
        QVERIFY(QDir().mkpath(runtimeRoot()) && QDir().mkpath(base + "/cache") && QDir().mkpath(tempBase)
                && QDir().mkpath(base + "/xdg") && QDir().mkpath(base + "/blocked"));
        // A plain file where the cache folder would be. In the "temp" row, with XDG_CACHE_HOME
        // naming it, the cache place cannot be made, and the first guard falls back to the
        // temporary folder.
        QVERIFY(writeFile(base + "/blocked/cache", "a file where the cache folder would be"));
        QVERIFY(TestUsers::giveTree(base, user));
        // Mode 01777 with the sticky bit, as a shared temporary folder usually has, so the user
        // can create its own folder there.
        QVERIFY(::chmod(QFile::encodeName(tempBase).constData(), 01777) == 0);
        QVERIFY(::chmod(QFile::encodeName(base + "/xdg").constData(), 0700) == 0);
        QString name;
        if (held == "neighbour") {
            // What the user's own lock would be called, held by another
            // account in a folder of its own at the user's place's name.
            const ChildRun::Result named = ChildRun().asUser(user).run([] { return SingleInstanceGuard::lockFileName(APP, EXE); });
            QVERIFY2(named.skipped.isEmpty(), qPrintable(named.skipped));
            name = named.report;
            QVERIFY(QDir().mkpath(ownTemp));
            QVERIFY(::chmod(QFile::encodeName(ownTemp).constData(), 0700) == 0);
            QVERIFY(writeFile(ownTemp + '/' + name, "4242\nFrLumira\n"));
            QVERIFY(TestUsers::giveTree(ownTemp, TestUsers::neighbour()));
        }
        QFile neighbourLock(ownTemp + '/' + name);
        if (held == "neighbour") {
            QVERIFY(neighbourLock.open(QIODevice::ReadOnly));
            // This process holds an exclusive lock on the other account's file while the child
            // runs. The second start must still lock in its own place, and the file's bytes must
            // stay unchanged.
            QVERIFY(::flock(neighbourLock.handle(), LOCK_EX | LOCK_NB) == 0);
        }
        ChildRun child;
        child.asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            qputenv("XDG_CACHE_HOME", QFile::encodeName(held == "temp" ? base + "/blocked/cache" : base + "/cache"));
            qputenv("TMPDIR", QFile::encodeName(tempBase));
            if (held == "variable")
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base + "/xdg"));
            else
                qunsetenv("XDG_RUNTIME_DIR");
            // The first: one place of its own, as it found it.
            std::unique_ptr<SingleInstanceGuard> first;
            // With no runtime folder yet, the default guard locks in the cache or temporary place.
            // The "variable" row instead locks in the folder XDG_RUNTIME_DIR names, and the
            // "neighbour" row has no first guard.
            if (held == "variable")
                first = std::make_unique<SingleInstanceGuard>(APP, EXE, base + "/xdg");
            else if (held != "neighbour")
                first = std::make_unique<SingleInstanceGuard>(APP, EXE);
            if (first) {
                checks.equal(int(first->tryLock()), int(SingleInstanceGuard::Outcome::Locked), "the first start");
                checks.that(!first->lockFilePath().startsWith(run), "the first lock is in " + first->lockFilePath());
            }
            // The runtime folder is made: the user logs in.
            checks.that(::mkdir(QFile::encodeName(run).constData(), 0700) == 0 || errno == EEXIST,
                        "the runtime folder is made");
            // The second start has a usable cache folder again, so in the "temp" row the first
            // start's lock is not in the place this start would pick first.
            qputenv("XDG_CACHE_HOME", QFile::encodeName(base + "/cache"));
            SingleInstanceGuard second(APP, EXE);
            // For the running rows the second start reports another instance, holds nothing and
            // leaves run empty, having removed what it made there; in the "neighbour" row it locks
            // in run.
            checks.equal(int(second.tryLock()),
                         int(running ? SingleInstanceGuard::Outcome::AnotherRunning : SingleInstanceGuard::Outcome::Locked),
                         "the second start");
            checks.equal(second.isLocked(), !running, "the second holds a lock");
            checks.equal(QDir(run).isEmpty(), running, "nothing of the second's is left in the runtime folder");
            // lockFilePath then names where the other instance's lock was found, which here is the
            // first start's path.
            if (first)
                checks.equal(second.lockFilePath(), running ? first->lockFilePath() : second.lockFilePath(),
                             "the lock found");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
        if (held == "neighbour")
            QCOMPARE(readFile(ownTemp + '/' + name), QByteArray("4242\nFrLumira\n"));
    }

    // The application's folder in the cache folder, open to others: it is
    // made owner-only, and a lock file another user left there is no
    // instance running.
    void openCacheFolderIsClosed()
    {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        const RuntimeFolderVariable restore;
        qunsetenv("XDG_RUNTIME_DIR");
        const QString cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QDir(cacheFolder).removeRecursively();
        const auto removeCacheFolder = qScopeGuard([cacheFolder] { QDir(cacheFolder).removeRecursively(); });
        QVERIFY(QDir().mkpath(cacheFolder));
        // A world-open cache folder with a lock file owned by another user: the guard takes that
        // path, makes the folder 0700 and replaces the file with one owned by this user.
        QVERIFY(::chmod(QFile::encodeName(cacheFolder).constData(), 0777) == 0);
        const QString path = cacheFolder + '/' + SingleInstanceGuard::lockFileName(APP, EXE);
        QVERIFY(writeFile(path, QByteArray()));
        QVERIFY(giveToOtherUser(path));

        SingleInstanceGuard guard(APP, EXE);
        QVERIFY(!guard.isAnotherInstanceRunning());
        QCOMPARE(guard.lockFilePath(), path);
        QCOMPARE(int(statOf(cacheFolder).st_mode & 07777), 0700);
        QCOMPARE(statOf(path).st_uid, ::geteuid());
    }

    // The application's folder in the cache folder swapped, over and over,
    // with a symbolic link to another folder while guards take and leave
    // the lock: nothing is ever made, locked or removed in the folder the
    // link points to.
    void lockFolderSwappedForALink()
    {
        const RuntimeFolderVariable restore;
        qunsetenv("XDG_RUNTIME_DIR");
        const QString cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QDir(cacheFolder).removeRecursively();
        const auto removeCacheFolder = qScopeGuard([cacheFolder] { QDir(cacheFolder).removeRecursively(); });
        QVERIFY(QDir().mkpath(cacheFolder));
        const QString target = folder() + "/elsewhere";
        QVERIFY(QDir().mkpath(target));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        // A symbolic link beside the cache folder. PathSwapper exchanges the two names while
        // guards run, so at any moment the cache folder's name may lead to target.
        const QString link = cacheFolder + "-link";
        QVERIFY(QFile::link(target, link));
        const auto removeLink = qScopeGuard([link] { QFile::remove(link); });
        // Lists every entry in target, hidden and system ones included; an entry there means
        // something was made through the link.
        const auto outside = [&] {
            return QDir(target).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        };

        PathSwapper swapper(cacheFolder, link);
        QVERIFY(swapper.start());
        int locked = 0;
        int rounds = 0;
        QDeadlineTimer deadline(10000);
        // Bounded by 300 rounds and a 10-second deadline, and stopped early once target gains an
        // entry. Each round builds a guard, tries the lock and destroys the guard again.
        for (; rounds < 300 && !deadline.hasExpired() && outside().isEmpty(); ++rounds) {
            SingleInstanceGuard guard(APP, EXE);
            if (guard.tryLock() == SingleInstanceGuard::Outcome::Locked)
                ++locked;
        }
        swapper.stop();
        QVERIFY2(outside().isEmpty(), qPrintable(QStringLiteral("after %1 rounds and %2 swaps: %3")
                                                     .arg(rounds)
                                                     .arg(swapper.exchanges())
                                                     .arg(outside().join(' '))));
        // At least one round must have locked; otherwise the test would pass without ever taking
        // the lock.
        QVERIFY(locked > 0);
        QCOMPARE(int(statOf(target).st_mode & 07777), 0755);
        // After the swapping stops, the cache folder's name must be a real folder with mode 0700,
        // while target keeps mode 0755.
        QVERIFY(!QFileInfo(cacheFolder).isSymLink());
        QCOMPARE(int(statOf(cacheFolder).st_mode & 07777), 0700);
    }

    // As an ordinary user (CI runs as root, which opens any file): what
    // stands at the lock's name, or on the way to it, and keeps the lock
    // from being taken in a place moves it to the next place that holds it,
    // and a second guard finds it held there. Another user's file in a
    // folder of the user's own is simply replaced.
    void lockMovesToAPlaceThatHoldsIt_data()
    {
        // layout is what blocks or lies on the way to a place, and place is where the lock must
        // end up: "run", "cache" or "temp".
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("place");
        QTest::newRow("another user's lock file in the runtime folder") << "foreign in runtime" << "run";
        QTest::newRow("a FIFO at the lock's name in the runtime folder") << "fifo in runtime" << "run";
        QTest::newRow("a folder at the lock's name in the runtime folder") << "folder in runtime" << "cache";
        QTest::newRow("another user's lock file in the cache folder") << "foreign in cache" << "cache";
        QTest::newRow("a link on the way to the cache folder") << "cache link" << "temp";
        QTest::newRow("a folder at the lock's name in the cache folder") << "folder in cache" << "temp";
    }
    void lockMovesToAPlaceThatHoldsIt()
    {
        QFETCH(QString, layout);
        QFETCH(QString, place);
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        const QString base = folder();
        // The name is the user's own: asked as that user.
        const ChildRun::Result named = ChildRun().asUser(user).run([] { return SingleInstanceGuard::lockFileName(APP, EXE); });
        if (!named.skipped.isEmpty())
            QSKIP(qPrintable(named.skipped));
        const QString name = named.report;
        QVERIFY(name.endsWith(".lock"));
        const QString run = runtimeRoot() + '/' + QString::number(user);
        // The cache place is the application's folder under XDG_CACHE_HOME; the temporary place is
        // the lowercased name and the user's id under TMPDIR.
        const QString cache = base + "/cache/" + QCoreApplication::applicationName();
        const QString temp = base + "/tmp/" + QCoreApplication::applicationName().toLower() + '-' + QString::number(user);
        const bool inRuntime = layout.endsWith("runtime");
        if (inRuntime)
            QVERIFY(QDir().mkpath(run));
        QVERIFY(QDir().mkpath(base + "/cache"));
        QVERIFY(QDir().mkpath(base + "/tmp"));
        QVERIFY(QDir().mkpath(base + "/elsewhere"));
        // A foreign lock file with mode 0644, a FIFO, or a folder with content at the lock's name;
        // the remaining layout makes the cache place a link to elsewhere.
        if (layout.startsWith("foreign")) {
            const QString path = (inRuntime ? run : cache) + '/' + name;
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(writeFile(path, "4242\nFrLumira\n"));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        } else if (layout.startsWith("fifo")) {
            QVERIFY(::mkfifo(QFile::encodeName(run + '/' + name).constData(), 0666) == 0);
        } else if (layout.startsWith("folder")) {
            QVERIFY(QDir().mkpath((inRuntime ? run : cache) + '/' + name + "/inside"));
        } else {
            QVERIFY(QFile::link(base + "/elsewhere", cache));
        }
        QVERIFY(TestUsers::giveTree(base, user));
        // Done after giveTree, so only these two entries belong to the other account and
        // everything else belongs to the user.
        if (layout.startsWith("foreign") || layout.startsWith("fifo"))
            QVERIFY(TestUsers::give((inRuntime ? run : cache) + '/' + name, TestUsers::neighbour()));
        if (inRuntime)
            QVERIFY(::chmod(QFile::encodeName(run).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(base + "/tmp").constData(), 01777) == 0);
        // For example, "foreign in runtime" expects run, because another user's file in the user's
        // own folder is replaced; "folder in runtime" moves to the cache place, and "cache link"
        // to the temporary one.
        const QString expected = (place == "run" ? run : place == "cache" ? cache : temp) + '/' + name;

        ChildRun child;
        child.asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            if (inRuntime)
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
            else
                qunsetenv("XDG_RUNTIME_DIR");
            qputenv("XDG_CACHE_HOME", QFile::encodeName(base + "/cache"));
            qputenv("TMPDIR", QFile::encodeName(base + "/tmp"));
            SingleInstanceGuard first(APP, EXE);
            checks.equal(int(first.tryLock()), int(SingleInstanceGuard::Outcome::Locked), "the first guard");
            checks.equal(first.lockFilePath(), expected, "where the lock is kept");
            struct stat st {};
            checks.that(::lstat(QFile::encodeName(expected).constData(), &st) == 0 && S_ISREG(st.st_mode)
                            && st.st_uid == user && (st.st_mode & 07777) == 0600,
                        "the lock file is the user's own");
            SingleInstanceGuard second(APP, EXE);
            checks.equal(int(second.tryLock()), int(SingleInstanceGuard::Outcome::AnotherRunning), "the second guard");
            // The link at the cache place must not have been followed: nothing may appear in the
            // folder it points to.
            checks.that(QDir(base + "/elsewhere").isEmpty(), "nothing is made where the link points");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // The runtime folder on a full disk: the lock is taken all the same (its
    // file holds no byte it needs), and a second guard finds it held.
    void lockOnAFullDisk()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        const QString run = runtimeRoot() + '/' + QString::number(user);
        QVERIFY(QDir().mkpath(run));
        QVERIFY(TestUsers::giveTree(folder(), user));
        ChildRun child;
        // In private mounts, a small tmpfs is mounted on the runtime folder as root. Its root is
        // then given to the user with mode 0700; on failure the lambda returns a reason instead of
        // an empty string.
        child.privateMounts()
            .asRootFirst([&] { return ChildRun::mountTmpfs(run, 16 * 1024); })
            .asRootFirst([&] {
                return TestUsers::give(run, user) && ::chmod(QFile::encodeName(run).constData(), 0700) == 0
                    ? QString() : QStringLiteral("the runtime folder cannot be given to the user");
            })
            .asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
            // fillUp returns an empty string once the file system is full. The first guard must
            // lock all the same and stay in the runtime folder, and the second must find that lock
            // held.
            checks.that(ChildRun::fillUp(run).isEmpty(), "the disk is filled");
            SingleInstanceGuard first(APP, EXE);
            checks.equal(int(first.tryLock()), int(SingleInstanceGuard::Outcome::Locked), "the first guard");
            checks.that(first.lockFilePath().startsWith(run + '/'), "the lock is in the runtime folder");
            SingleInstanceGuard second(APP, EXE);
            checks.equal(int(second.tryLock()), int(SingleInstanceGuard::Outcome::AnotherRunning), "the second guard");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // Where no place can hold the lock (no file system here locks files),
    // it is not known whether another instance runs: the guard says so and
    // names the places it tried, for the user to be asked.
    void noPlaceHoldsTheLock()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        const QString base = folder();
        const QString run = runtimeRoot() + '/' + QString::number(user);
        QVERIFY(QDir().mkpath(run) && QDir().mkpath(base + "/cache") && QDir().mkpath(base + "/tmp"));
        QVERIFY(TestUsers::giveTree(base, user));
        QVERIFY(::chmod(QFile::encodeName(run).constData(), 0700) == 0);
        ChildRun child;
        // As root, file locking is refused before the switch to the user, so no place can take a
        // lock.
        child.asRootFirst(&ChildRun::refuseFileLocks).asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            qunsetenv("XDG_RUNTIME_DIR");
            qputenv("XDG_CACHE_HOME", QFile::encodeName(base + "/cache"));
            qputenv("TMPDIR", QFile::encodeName(base + "/tmp"));
            SingleInstanceGuard guard(APP, EXE);
            checks.equal(int(guard.tryLock()), int(SingleInstanceGuard::Outcome::LockError), "the outcome");
            // The places come in the order the guard tries them: the runtime folder found from the
            // user's id (though XDG_RUNTIME_DIR is unset), the cache place, then
            // temporaryLockFolder().
            checks.equal(guard.placesTried(),
                         QStringList{run, base + "/cache/" + QCoreApplication::applicationName(),
                                     SingleInstanceGuard::temporaryLockFolder()},
                         "the places tried");
            checks.that(!guard.isLocked(), "nothing is held");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    void defaultGuardUsesThisProgram()
    {
        // A guard built with no arguments takes this program's application name and executable
        // path, and puts its lock in defaultLockFolder().
        SingleInstanceGuard guard;
        QCOMPARE(guard.lockFilePath(),
                 QDir(SingleInstanceGuard::defaultLockFolder())
                     .absoluteFilePath(SingleInstanceGuard::lockFileName(
                         QCoreApplication::applicationName(),
                         QCoreApplication::applicationFilePath())));
    }
};

// Runs the tests under a QCoreApplication, with no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
