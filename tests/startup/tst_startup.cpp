#include "support/childrun.h"
#include "support/devicestream.h"
#include "support/messagecapture.h"
#include "support/nginxfixture.h"
#include "support/pathswapper.h"
#include "support/testfiles.h"
#include "support/zipentry.h"
#include "korvoroot.h"
#include "logger/logvalue.h"
#include "korvosettings.h"
#include "singleinstanceguard.h"
#include "dialogs/autoanswerdialogs.h"
#include "emulator/fremulator.h"
#include "emulator/fremulatorrunner.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "updatesmanager/updatefilecheck.h"
#include "updatesmanager/updateinfo.h"
#include "updatesmanager/updateshelper.h"
#include "updatesmanager/updatessettings.h"
#include "widgets/common/waitmessagewidget.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>


#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace TestFiles;

const int PROCESS_TIMEOUT_MS = 20000;

// What "checksumm" holds in a hand-off case.
enum class Digest { OfTheFile, OfOtherBytes, NotStored, Malformed };

// The program installed in a folder of its own: the executable with its
// translations next to it, and the user's folders (configuration, data,
// runtime) beside them. Each installation is its own program for the
// single-instance guard, since the guard is keyed by the executable's path.
class Installation
{
public:
    Installation()
    {
        const QString root = dir.path();
        for (const char *folder : {"bin/translations", "config", "data", "cache", "tmp", "run"})
            QDir().mkpath(root + '/' + folder);
        QFile(root + "/run").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        ok = dir.isValid() && QFile::copy(QStringLiteral(FRLUMIRA_PATH), program());
        const QDir translations(QStringLiteral(LUMIRA_TRANSLATIONS_DIR));
        const QStringList qmFiles = translations.entryList({"*.qm"}, QDir::Files);
        ok = ok && !qmFiles.isEmpty();
        for (const QString &file : qmFiles)
            ok = ok && QFile::copy(translations.filePath(file), binDir() + "/translations/" + file);
    }

    bool isValid() const { return ok; }
    QString path(const QString &relative) const { return dir.path() + '/' + relative; }
    QString binDir() const { return path("bin"); }
    QString program() const { return binDir() + "/frlumira"; }
    QString configDir() const { return path("config"); }
    QString dataDir() const { return path("data"); }
    QString cacheDir() const { return path("cache"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", configDir());
        env.insert("XDG_DATA_HOME", dataDir());
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("TMPDIR", path("tmp"));
        env.insert("LC_ALL", "C.UTF-8");
        env.insert(AutoAnswerDialogs::ENVIRONMENT_SWITCH, "1");
        // The update panel at start asks nothing of another machine.
        env.insert(UpdatesSettings::SERVER_VARIABLE, "http://127.0.0.1:9");
        // A sanitizer build's program reports as the tests do.
        for (const char *variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(variable))
                env.insert(QString::fromLatin1(variable), qEnvironmentVariable(variable));
        }
        return env;
    }

    // The settings objects of this process read and write the installation's
    // user settings, where the program finds them.
    void useItsSettings() const
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir());
    }

    // Every log file below folder, in name order, joined.
    static QString logsIn(const QString &folder)
    {
        QStringList files;
        QDirIterator it(folder, {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        QString text;
        for (const QString &name : qAsConst(files)) {
            QFile file(name);
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    QString log() const { return logsIn(binDir() + "/logs"); }

    // The size of every file below folder.
    static qint64 bytesIn(const QString &folder)
    {
        qint64 total = 0;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
        return total;
    }

private:
    QTemporaryDir dir;
    bool ok = false;
};

// A process that runs a step of its own in the child, after the fork and
// before the program starts there (to become an ordinary user, say).
class SetUpProcess : public QProcess
{
public:
    std::function<void()> setup;

protected:
    void setupChildProcess() override
    {
        if (setup)
            setup();
    }
};

// What the child of a run does before the program starts: becomes the user
// (its group of the same number, no others), after the steps given, run as
// root. A step that fails ends the child (status 127).
std::function<void()> asUser(uid_t uid, const std::vector<std::function<QString()>> &first = {})
{
    return [uid, first] {
        for (const auto &step : first) {
            if (!step().isEmpty())
                ::_exit(127);
        }
        const gid_t gid = gid_t(uid);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(127);
    };
}

// A mount namespace of the child's own, its mounts private to it.
QString privateMounts()
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("no mount namespace of its own");
    return QString();
}

// The system's folder of the users' runtime folders (/run/user), in the
// child's own mount namespace, is the test's folder: runs that take it see
// one another's.
std::function<QString()> runtimeFoldersIn(const QString &folder)
{
    return [folder] {
        if (::mount(QFile::encodeName(folder).constData(), "/run/user", nullptr, MS_BIND, nullptr) != 0)
            return QStringLiteral("the runtime folders cannot be bound");
        return QString();
    };
}

// One run of the installed program.
class Run
{
public:
    explicit Run(const Installation &installation, const QStringList &switches = QStringList(),
                 const std::function<void()> &inChild = {})
    {
        process.setup = inChild;
        process.setProgram(installation.program());
        process.setWorkingDirectory(installation.binDir());
        QProcessEnvironment env = installation.environment();
        for (const QString &variable : switches)
            env.insert(variable.section('=', 0, 0), variable.section('=', 1));
        process.setProcessEnvironment(env);
        process.start();
    }
    ~Run()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool finished(int timeoutMs = PROCESS_TIMEOUT_MS) { return process.waitForFinished(timeoutMs); }
    QString errors() { return stderrText += QString::fromUtf8(process.readAllStandardError()); }

    SetUpProcess process;

private:
    QString stderrText;
};

int countOf(const QString &text, const QString &part)
{
    return text.count(part);
}

// The time stamp of the first log entry that holds the text; invalid when
// there is none.
QTime entryTime(const QString &log, const QString &text)
{
    const int at = log.indexOf(text);
    if (at < 0)
        return QTime();
    const int head = log.lastIndexOf(QRegularExpression(QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] ")), at);
    return head < 0 ? QTime() : QTime::fromString(log.mid(head + 1, 12), QStringLiteral("hh:mm:ss.zzz"));
}

// Programs built with a sanitizer take longer to end: the leak check runs
// at exit.
constexpr int slowdown()
{
#if defined(__SANITIZE_ADDRESS__)
    return 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 5;
#else
    return 1;
#endif
#else
    return 1;
#endif
}

// How long a start may take on a loaded machine, until its lock is held.
constexpr int startTimeoutMs()
{
    return 60000 * slowdown();
}

// Waits until the run's program holds its single-instance lock, as its log
// says: true then; false when the program ended first or took longer than
// a start may.
bool waitUntilLocked(const QString &logFolder, Run &run)
{
    LumiraTest::waitFor(
        [&] {
            return run.process.state() == QProcess::NotRunning
                || Installation::logsIn(logFolder).contains("SINGLE_INSTANCE_LOCKED");
        },
        startTimeoutMs());
    return Installation::logsIn(logFolder).contains("SINGLE_INSTANCE_LOCKED");
}

// A main window that records what the root asks of its wait overlay.
class RecordingWindow : public QWidget, public WaitMessageHost
{
public:
    explicit RecordingWindow(QStringList *calls)
        : calls(calls)
    {
    }
    void showWaitMessage(const QString &text) override { calls->append("show:" + text); }
    void hideWaitMessage() override { calls->append("hide"); }

private:
    QStringList *calls;
};

} // namespace

Q_DECLARE_METATYPE(DeviceStream::Pattern)

class TestStartup : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> settingsDir;
    std::unique_ptr<MessageCapture> capture;

    void useOwnSettings()
    {
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, settingsDir->path());
    }

private slots:
    void initTestCase()
    {
        settingsDir = std::make_unique<QTemporaryDir>();
        QVERIFY(settingsDir->isValid());
        useOwnSettings();
        AbstractSettingsClass::setApplicationName(KorvoRoot::APPLICATION_NAME);
        AbstractSettingsClass::setScope(QSettings::UserScope);
        capture = std::make_unique<MessageCapture>();
    }

    void init()
    {
        useOwnSettings();
        MessageCapture::clear();
    }

    void cleanup() { KorvoRoot::setMainWindowFactory(nullptr); }

    // ---- the program ------------------------------------------------------

    // A first instance runs until it is asked to stop; a second one started
    // meanwhile tells the user (in the language of the settings) and ends
    // with -1 without building its window.
    void secondInstanceIsRefused_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << QString() << "Warning" << "The application is already running!";
        QTest::newRow("russian") << "ru_RU" << "Предупреждение" << "Приложение уже запущено!";
    }
    void secondInstanceIsRefused()
    {
        QFETCH(QString, locale);
        QFETCH(QString, title);
        QFETCH(QString, text);
        Installation installation;
        QVERIFY(installation.isValid());
        if (!locale.isEmpty()) {
            installation.useItsSettings();
            KorvoSettings().setLocale(locale);
        }

        // The second starts once the first holds the lock, however long the
        // first takes to get there on a loaded machine.
        Run first(installation);
        QVERIFY2(waitUntilLocked(installation.binDir() + "/logs", first), qPrintable(first.errors()));

        Run second(installation);
        QVERIFY2(second.finished(startTimeoutMs()), qPrintable(second.errors()));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 255);
        QVERIFY2(second.errors().contains(QString("DIALOG Information \"%1\": %2").arg(title, text)),
                 qPrintable(second.errors()));
        QCOMPARE(first.process.state(), QProcess::Running);

        first.process.terminate();
        QVERIFY(first.finished(startTimeoutMs()));
        QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process.exitCode(), 0);
        const QString log = installation.log();
        // The second instance never opened the log: it said why it ended on
        // standard error.
        QCOMPARE(countOf(log, "Start logging"), 1);
        QCOMPARE(countOf(log, "SINGLE_INSTANCE_RUNNING"), 0);
        QVERIFY2(second.errors().contains("SINGLE_INSTANCE_RUNNING"), qPrintable(second.errors()));
        // Only the first instance ran an event loop.
        QCOMPARE(countOf(log, "EVENT_LOOP_FINISHED"), 1);
        QVERIFY(!first.errors().contains("DIALOG"));
    }

    void secondStartLeavesTheLogsAlone_data()
    {
        QTest::addColumn<int>("delayMs");
        for (const int delayMs : {0, 50, 100, 150, 200})
            QTest::addRow("%d ms apart", delayMs) << delayMs;
    }

    // Two starts a moment apart (a double click) with a log three days old,
    // which the housekeeping at start zips: only the instance that runs
    // opens the log and cleans up, so the log or its archive stays.
    void secondStartLeavesTheLogsAlone()
    {
        QFETCH(int, delayMs);
        Installation installation;
        QVERIFY(installation.isValid());
        const QString logs = installation.binDir() + "/logs";
        QVERIFY(QDir().mkpath(logs));
        const QString name = QDate::currentDate().addDays(-3).toString("yyyy-MM-dd") + "_FrLumira.log";
        // Large enough that the zipping of two instances would overlap.
        QByteArray content;
        for (int i = 0; content.size() < 32 * 1024 * 1024; ++i)
            content += "[10:00:00.000] INFO IN:        patol31.cpp  line " + QByteArray::number(qint64(i) * 7919) + '\n';
        {
            QFile file(logs + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), qint64(content.size()));
        }

        Run one(installation);
        QVERIFY(one.process.waitForStarted());
        // The user's double click.
        if (delayMs > 0)
            QTest::qWait(delayMs);
        Run other(installation);
        QVERIFY(other.process.waitForStarted());
        // One of them ends at once, as the second instance.
        QTRY_VERIFY_WITH_TIMEOUT(one.process.state() == QProcess::NotRunning
                                     || other.process.state() == QProcess::NotRunning,
                                 startTimeoutMs());
        Run &second = one.process.state() == QProcess::NotRunning ? one : other;
        Run &first = &second == &one ? other : one;
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 255);
        QVERIFY2(waitUntilLocked(logs, first), qPrintable(first.errors()));
        first.process.terminate();
        QVERIFY(first.finished(startTimeoutMs()));
        QCOMPARE(first.process.exitCode(), 0);

        const QString path = logs + '/' + name;
        QByteArray kept;
        QFile log(path);
        if (log.open(QIODevice::ReadOnly))
            kept = log.readAll();
        else
            kept = LumiraTest::zipEntry(path + ".zip", name);
        QVERIFY2(kept == content, qPrintable(QStringLiteral("the log is %1, its archive %2")
                                                 .arg(QFileInfo::exists(path) ? "changed" : "gone")
                                                 .arg(QFileInfo::exists(path + ".zip") ? "without it" : "gone")));
        QCOMPARE(countOf(installation.log(), "Start logging"), 1);
    }

    // A request to stop (SIGTERM) ends the event loop like leaving through the
    // menu: exit code 0, the controller stopped, the stop record written last.
    void startAndStopRecords()
    {
        Installation installation;
        QVERIFY(installation.isValid());
        Run run(installation);
        QTRY_VERIFY_WITH_TIMEOUT(installation.log().contains("SINGLE_INSTANCE_LOCKED"), PROCESS_TIMEOUT_MS);
        run.process.terminate();
        QVERIFY(run.finished());
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);

        const QString log = installation.log();
        QCOMPARE(countOf(log, "Start logging"), 1);
        QCOMPARE(countOf(log, "Stop logging"), 1);
        const int start = log.indexOf("Start logging");
        const int loopEnd = log.indexOf("EVENT_LOOP_FINISHED CODE= 0");
        QVERIFY(start >= 0 && loopEnd > start);
        QVERIFY(log.indexOf("Stop logging") > loopEnd);
        QVERIFY(log.trimmed().endsWith("Stop logging"));
        QVERIFY(log.contains("APP_VERSION= \"1.0.21\""));
    }

    // The application settings and the link settings come from the user's
    // configuration folder.
    void settingsFromTheUsersFolder()
    {
        Installation installation;
        QVERIFY(installation.isValid());
        installation.useItsSettings();
        FrPortSettings link;
        link.setTcpUse(true);
        link.setTcpAddress("192.0.2.17");
        link.setTcpPort(5577);
        KorvoSettings().setLocale("ru_RU");

        Run run(installation);
        QTRY_VERIFY_WITH_TIMEOUT(installation.log().contains("SINGLE_INSTANCE_LOCKED"), PROCESS_TIMEOUT_MS);
        run.process.terminate();
        QVERIFY(run.finished());
        QCOMPARE(run.process.exitCode(), 0);

        const QString log = installation.log();
        const QString settingsFile = installation.configDir() + "/Veltrano/FrLumira.conf";
        QVERIFY2(log.contains("SETTINGS_FILE= \"" + settingsFile + "\" LOCALE= \"ru_RU\""), qPrintable(log));
        QVERIFY(log.contains("LINK_SETTINGS TCP ADDRESS= \"192.0.2.17\" PORT= 5577"));
        // The translation loaded: the logger's stop record is in Russian.
        QVERIFY(log.contains("Конец записи журнала"));
        QVERIFY(!log.contains("Stop logging"));
    }

    // A settings file with values whose stored bytes claim more than they
    // hold (a damaged or hand-edited file): the program starts all the
    // same, the locale it reads at start is logged as not read and taken as
    // its default, and the file's other values are read.
    void settingsValueThatCannotBeRead()
    {
        Installation installation;
        QVERIFY(installation.isValid());
        QVERIFY(QDir().mkpath(installation.configDir() + "/Veltrano"));
        QVERIFY(writeFile(installation.configDir() + "/Veltrano/FrLumira.conf",
                          "[General]\nx=@Variant(\\0\\0\\0\\xb\\x10\\0%)\n"
                          "[KORVO]\nlocale=@Variant(\\0\\0\\0\\t\\x10\\0%)\n"
                          "[FRPORTSETTINGS]\ntcpUse=true\ntcpAddress=192.0.2.17\ntcpPost=5577\n"));

        Run run(installation);
        QVERIFY2(waitUntilLocked(installation.binDir() + "/logs", run), qPrintable(run.errors()));
        run.process.terminate();
        QVERIFY2(run.finished(startTimeoutMs()), qPrintable(run.errors()));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);
        const QString log = installation.log();
        QVERIFY2(log.contains("SETTINGS_VALUE_NOT_READ KORVO/locale "), qPrintable(log));
        QVERIFY2(log.contains("LINK_SETTINGS TCP ADDRESS= \"192.0.2.17\" PORT= 5577"), qPrintable(log));
        QVERIFY(log.contains("EVENT_LOOP_FINISHED"));
    }

    // A link setting of many megabytes (a damaged or tampered settings
    // file): every entry that names it shows a bounded prefix and its
    // length, and the program still ends at once when asked to.
    void hugeSettingValue()
    {
        constexpr int AddressChars = 64 * 1024 * 1024;
        Installation installation;
        QVERIFY(installation.isValid());
        installation.useItsSettings();
        {
            FrPortSettings link;
            link.setTcpUse(true);
            link.setTcpAddress(QString(AddressChars, QLatin1Char('a')));
            link.setTcpPort(5555);
        }

        Run run(installation, {"FRLUMIRA_AUTOCONNECT=1"});
        // Asked to stop once the link has been tried, however long the start
        // takes with so large a file on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(installation.log().contains("TCP_ADDRESS="), startTimeoutMs());
        QElapsedTimer clock;
        clock.start();
        run.process.terminate();
        QVERIFY(run.process.waitForFinished(PROCESS_TIMEOUT_MS));
        const qint64 took = clock.elapsed();
        QCOMPARE(run.process.exitCode(), 0);
        QVERIFY2(took < 2000 * slowdown(), qPrintable(QStringLiteral("the program ended %1 ms after SIGTERM").arg(took)));

        const qint64 logSize = Installation::bytesIn(installation.binDir() + "/logs");
        QVERIFY2(logSize < 1024 * 1024, qPrintable(QStringLiteral("%1 bytes of log").arg(logSize)));
        const QString log = installation.log();
        const QString shown = QString(LogValue::MaxChars, QLatin1Char('a')) + "...";
        QVERIFY2(log.contains(QStringLiteral("LINK_SETTINGS TCP ADDRESS= \"%1\" LENGTH= %2 PORT= 5555")
                                  .arg(shown)
                                  .arg(AddressChars)),
                 qPrintable(log.left(4000)));
        QVERIFY(log.contains(QStringLiteral("TCP_ADDRESS= %1 LENGTH= %2").arg(shown).arg(AddressChars)));
        QVERIFY(log.contains(QStringLiteral("PEER= %1 LENGTH= %2:5555").arg(shown).arg(AddressChars)));
    }

    // The settings folder and file at start as another local user might
    // have prepared them. A settings file that is a symbolic link is neither
    // read nor given a mode, and the log and a box at the start say so; a
    // settings folder open to all is made owner-only; another user's settings
    // folder is refused and left as it is, and the start says so too. The
    // program starts and ends as usual each time.
    void settingsFolderAndFileAtStart_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("entry");
        QTest::newRow("settings file a link to a file elsewhere")
            << "file link" << "SETTINGS_FILE_REFUSED %1 is a symbolic link - it is neither read nor written";
        QTest::newRow("settings folder open to all")
            << "folder open" << "SETTINGS_FOLDER_CLOSED %2 was writable by other users (mode 0777)";
        QTest::newRow("settings folder of another user")
            << "folder foreign" << "SETTINGS_FOLDER_REFUSED %2 belongs to another user";
    }
    void settingsFolderAndFileAtStart()
    {
        QFETCH(QString, layout);
        QFETCH(QString, entry);
        if (layout == "folder foreign" && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        Installation installation;
        QVERIFY(installation.isValid());
        const QString folder = installation.configDir() + "/Veltrano";
        const QString file = folder + "/FrLumira.conf";
        // The link settings someone else would have the program use.
        const QByteArray theirs = "[FRPORTSETTINGS]\ntcpUse=true\ntcpAddress=192.0.2.99\ntcpPost=5599\n";
        const QString kept = layout == "file link" ? installation.path("elsewhere.conf") : file;
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(kept, theirs));
        QVERIFY(::chmod(QFile::encodeName(kept).constData(), 0644) == 0);
        if (layout == "file link") {
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
            QVERIFY(QFile::link(kept, file));
        } else if (layout == "folder open") {
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        } else {
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            QVERIFY(giveToOtherUser(file));
            QVERIFY(giveToOtherUser(folder));
        }
        const int folderMode = modeOf(folder);

        Run run(installation);
        QVERIFY2(waitUntilLocked(installation.binDir() + "/logs", run), qPrintable(run.errors()));
        run.process.terminate();
        QVERIFY(run.finished(startTimeoutMs()));
        QCOMPARE(run.process.exitCode(), 0);
        const QString log = installation.log();
        QVERIFY2(log.contains(QString(entry).replace("%1", file).replace("%2", folder)), qPrintable(log));
        QCOMPARE(readFile(kept), theirs);
        if (layout == "folder open") {
            QCOMPARE(modeOf(folder), 0700);
            QCOMPARE(modeOf(file), 0600);
            QVERIFY2(log.contains("LINK_SETTINGS TCP ADDRESS= \"192.0.2.99\" PORT= 5599"), qPrintable(log));
        } else {
            QCOMPARE(modeOf(kept), 0644);
            QCOMPARE(modeOf(folder), folderMode);
            QVERIFY2(!log.contains("192.0.2.99"), qPrintable(log));
        }
        QCOMPARE(QFileInfo(file).isSymLink(), layout == "file link");
        // A store that is not used is said at the start, not only at a save.
        const QString errors = run.errors();
        if (layout == "folder open") {
            QVERIFY2(!errors.contains("DIALOG"), qPrintable(errors));
        } else {
            const QString why = layout == "file link" ? QString("файл настроек %1 является символической ссылкой").arg(file)
                                                      : QString("папка файла настроек %1 принадлежит другому пользователю")
                                                            .arg(file);
            QVERIFY2(errors.contains(QString("DIALOG Warning \"Внимание\": Настройки не читаются и не сохраняются: %1.")
                                         .arg(why)),
                     qPrintable(errors));
        }
    }

    // Without a runtime folder, lock files that no instance of the user's
    // holds do not stop the start: one of another user in the shared
    // temporary folder (the toolkit's runtime folder there taken by that
    // user), an empty one, and one of another user naming a live process,
    // each where the program keeps its lock and where it kept it before.
    void lockFilesOfOthersDoNotStopTheStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another user's lock file in the shared temporary folder") << "shared";
        QTest::newRow("an empty lock file") << "empty";
        QTest::newRow("another user's lock file naming a live process") << "foreign live";
    }
    void lockFilesOfOthersDoNotStopTheStart()
    {
        QFETCH(QString, kind);
        if (kind != "empty" && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        Installation installation;
        QVERIFY(installation.isValid());
        const QString tmp = installation.path("tmp");
        // Shared, as /tmp is.
        QVERIFY(::chmod(QFile::encodeName(tmp).constData(), 01777) == 0);
        const QString name = SingleInstanceGuard::lockFileName(KorvoRoot::APPLICATION_NAME,
                                                               QFileInfo(installation.program()).canonicalFilePath());
        const passwd *user = ::getpwuid(::geteuid());
        QVERIFY(user);
        const QString toolkitRuntime = tmp + "/runtime-" + QString::fromLocal8Bit(user->pw_name);
        const QString lockFolder = installation.cacheDir() + "/Veltrano/FrLumira";
        QVERIFY(QDir().mkpath(toolkitRuntime));
        QVERIFY(::chmod(QFile::encodeName(toolkitRuntime).constData(), 0700) == 0);
        QStringList planted;
        if (kind == "shared") {
            QVERIFY(giveToOtherUser(toolkitRuntime));
            planted << tmp + '/' + name;
        } else {
            QVERIFY(QDir().mkpath(lockFolder));
            planted << toolkitRuntime + '/' + name << lockFolder + '/' + name;
        }
        // As the lock file of a live process (this one) would read.
        const QByteArray content = kind == "foreign live"
            ? QByteArray::number(QCoreApplication::applicationPid()) + '\n' + QCoreApplication::applicationName().toUtf8()
                + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
            : QByteArray();
        for (const QString &path : qAsConst(planted)) {
            QVERIFY(writeFile(path, content));
            if (kind != "empty")
                QVERIFY(giveToOtherUser(path));
        }

        Run run(installation, {"XDG_RUNTIME_DIR="});
        QVERIFY2(waitUntilLocked(installation.binDir() + "/logs", run), qPrintable(run.errors()));
        QCOMPARE(run.process.state(), QProcess::Running);
        run.process.terminate();
        QVERIFY(run.finished(startTimeoutMs()));
        QCOMPARE(run.process.exitCode(), 0);
        const QString log = installation.log();
        QVERIFY2(log.contains(QStringLiteral("SINGLE_INSTANCE_LOCKED \"%1/%2\"").arg(lockFolder, name)), qPrintable(log));
        QCOMPARE(modeOf(lockFolder), 0700);
        // What lies in the shared temporary folder is left alone.
        if (kind == "shared")
            QCOMPARE(readFile(tmp + '/' + name), content);
    }

    // ---- as an ordinary user (CI runs as root, which opens any file) ------

    // Started by an ordinary user among what another user left in its
    // folders while they were open: the toolkit's organisation-wide files are
    // never opened (FIFOs there hung every start), and what stood at the
    // settings file's and today's log's names is neither read nor written:
    // it is set aside, and the start names it in one box.
    void startAmongPlantedFiles_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("FIFOs at the organisation's and the machine-wide files") << "organisation";
        QTest::newRow("another user's settings file") << "settings";
        QTest::newRow("another user's log file") << "log";
    }
    void startAmongPlantedFiles()
    {
        QFETCH(QString, planted);
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        Installation installation;
        QVERIFY(installation.isValid());
        const QString settingsFile = installation.configDir() + "/Veltrano/FrLumira.conf";
        const QString logs = installation.binDir() + "/logs";
        const QString logFile = logs + '/' + QDate::currentDate().toString("yyyy-MM-dd") + "_FrLumira.log";
        const QString xdg = installation.path("xdg");
        const QByteArray theirs = "[FRPORTSETTINGS]\ntcpUse=true\ntcpAddress=192.0.2.99\ntcpPost=5599\n";
        QVERIFY(QDir().mkpath(installation.configDir() + "/Veltrano") && QDir().mkpath(logs)
                && QDir().mkpath(xdg + "/Veltrano"));
        QString plantedPath;
        if (planted == "organisation") {
            for (const QString &path : {installation.configDir() + "/Veltrano.conf", xdg + "/Veltrano.conf",
                                        xdg + "/Veltrano/FrLumira.conf"})
                QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0666) == 0);
        } else {
            plantedPath = planted == "settings" ? settingsFile : logFile;
            QVERIFY(writeFile(plantedPath, theirs));
            QVERIFY(::chmod(QFile::encodeName(plantedPath).constData(), 0666) == 0);
        }
        QVERIFY(TestUsers::giveTree(installation.path(""), user));
        QVERIFY(::chmod(QFile::encodeName(installation.path("run")).constData(), 0700) == 0);
        if (!plantedPath.isEmpty())
            QVERIFY(TestUsers::give(plantedPath, TestUsers::neighbour()));

        Run run(installation, {"XDG_CONFIG_DIRS=" + xdg}, asUser(user));
        QVERIFY2(waitUntilLocked(logs, run), qPrintable(run.errors()));
        run.process.terminate();
        QVERIFY(run.finished(startTimeoutMs()));
        QCOMPARE(run.process.exitCode(), 0);
        const QString log = installation.log();
        const QString errors = run.errors();
        QVERIFY2(!log.contains("192.0.2.99"), qPrintable(log));
        if (planted == "organisation") {
            QVERIFY2(!errors.contains("DIALOG"), qPrintable(errors));
            return;
        }
        const QString told = "DIALOG Warning \"Внимание\": В папках программы оказались файлы, которые она не создавала. "
                             "Они не прочитаны и отложены под другими именами:\\n"
            + plantedPath + " — файл другого пользователя (uid " + QString::number(TestUsers::neighbour())
            + "); переименован в " + QFileInfo(plantedPath).fileName() + ".set-aside-";
        QVERIFY2(errors.contains(told), qPrintable(errors));
        QCOMPARE(countOf(errors, "DIALOG"), 1);
        const QStringList aside = QDir(QFileInfo(plantedPath).absolutePath())
                                      .entryList({QFileInfo(plantedPath).fileName() + ".set-aside-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(QFileInfo(plantedPath).absolutePath() + '/' + aside.first()), theirs);
        struct stat st {};
        if (::lstat(QFile::encodeName(plantedPath).constData(), &st) == 0)
            QCOMPARE(st.st_uid, user);
    }

    // A settings file the user cannot read (its mode taken away, as an
    // input or output error would do): the start says so in Russian, in
    // one box, and not only that the link settings are missing; the file
    // is neither read nor written over.
    void unreadableSettingsFileIsSaid()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        Installation installation;
        QVERIFY(installation.isValid());
        const QString file = installation.configDir() + "/Veltrano/FrLumira.conf";
        const QByteArray content = "[FRPORTSETTINGS]\ntcpUse=true\ntcpAddress=192.0.2.17\ntcpPost=5577\n";
        QVERIFY(QDir().mkpath(installation.configDir() + "/Veltrano"));
        QVERIFY(writeFile(file, content));
        QVERIFY(TestUsers::giveTree(installation.path(""), user));
        QVERIFY(::chmod(QFile::encodeName(installation.configDir() + "/Veltrano").constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0200) == 0);
        QVERIFY(::chmod(QFile::encodeName(installation.path("run")).constData(), 0700) == 0);

        Run run(installation, {}, asUser(user));
        QVERIFY2(waitUntilLocked(installation.binDir() + "/logs", run), qPrintable(run.errors()));
        run.process.terminate();
        QVERIFY(run.finished(startTimeoutMs()));
        QCOMPARE(run.process.exitCode(), 0);
        const QString errors = run.errors();
        QVERIFY2(errors.contains(QString("DIALOG Warning \"Внимание\": Настройки не читаются и не сохраняются: "
                                         "файл настроек %1 не удаётся прочитать: нет прав доступа.")
                                     .arg(file)),
                 qPrintable(errors));
        QCOMPARE(countOf(errors, "DIALOG"), 1);
        QVERIFY(installation.log().contains("SETTINGS_FILE_NOT_READ"));
        QCOMPARE(modeOf(file), 0200);
        QCOMPARE(readFile(file), content);
    }

    // Where no place can hold the single-instance lock (no file system there
    // locks files, as a home on NFS without its lock manager), the start
    // asks whether to go on; the headless answer is no, and the program
    // ends with -1 without its window.
    void startWhereNoLockCanBeTakenAsks()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        Installation installation;
        QVERIFY(installation.isValid());
        QVERIFY(TestUsers::giveTree(installation.path(""), user));
        QVERIFY(::chmod(QFile::encodeName(installation.path("run")).constData(), 0700) == 0);
        Run run(installation, {}, asUser(user, {&ChildRun::refuseFileLocks}));
        QVERIFY2(run.finished(startTimeoutMs()), qPrintable(run.errors()));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 255);
        // The user has no runtime folder: the system made none.
        const QString places = QStringList{installation.cacheDir() + "/Veltrano/FrLumira",
                                           installation.path("tmp") + "/frlumira-" + QString::number(user)}
                                   .join(", ");
        const QString errors = run.errors();
        QVERIFY2(errors.contains("DIALOG Question \"Подтверждение\": Не удалось проверить, не запущена ли программа "
                                 "уже: ни в одной из папок (" + places + ") не удалось взять блокировку"),
                 qPrintable(errors));
        const QString log = installation.log();
        QVERIFY2(log.contains("SINGLE_INSTANCE_LOCK_ERROR"), qPrintable(log));
        QVERIFY(log.contains("its file system does not lock files"));
        QVERIFY(log.contains("START_CANCELLED"));
        QVERIFY(!log.contains("EVENT_LOOP_FINISHED"));
    }

    // Two starts of one installation by one user whose environments name
    // other runtime folders (the desktop session beside a start through
    // su -, ssh or cron): the second is refused as any second start is, and
    // the first keeps running with its link.
    void oneInstanceWhateverTheEnvironment_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("the session's runtime folder, then none named") << "session" << "";
        QTest::newRow("none named, then the session's") << "" << "session";
        QTest::newRow("two runtime folders of the user's own") << "run" << "run2";
    }
    void oneInstanceWhateverTheEnvironment()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        if (!QFileInfo("/run/user").isDir())
            QSKIP("the system has no folder of runtime folders to stand in for");
        const uid_t user = TestUsers::user();
        Installation installation;
        QVERIFY(installation.isValid());
        const QString runtimeFolders = installation.path("runuser");
        const QString own = "/run/user/" + QString::number(user);
        QVERIFY(QDir().mkpath(runtimeFolders + '/' + QString::number(user)) && QDir().mkpath(installation.path("run2")));
        QVERIFY(TestUsers::giveTree(installation.path(""), user));
        QVERIFY(TestUsers::give(runtimeFolders, 0));
        for (const QString &folder : {runtimeFolders + '/' + QString::number(user), installation.path("run"),
                                      installation.path("run2")})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        const auto variable = [&](const QString &kind) {
            return "XDG_RUNTIME_DIR=" + (kind == "session" ? own : kind.isEmpty() ? QString() : installation.path(kind));
        };

        Run one(installation, {variable(first)}, asUser(user, {&privateMounts, runtimeFoldersIn(runtimeFolders)}));
        QVERIFY2(waitUntilLocked(installation.binDir() + "/logs", one), qPrintable(one.errors()));
        Run two(installation, {variable(second)}, asUser(user, {&privateMounts, runtimeFoldersIn(runtimeFolders)}));
        QVERIFY2(two.finished(startTimeoutMs()), qPrintable(two.errors()));
        QCOMPARE(two.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(two.process.exitCode(), 255);
        QVERIFY2(two.errors().contains("DIALOG Information \"Warning\": The application is already running!"),
                 qPrintable(two.errors()));
        QCOMPARE(one.process.state(), QProcess::Running);
        one.process.terminate();
        QVERIFY(one.finished(startTimeoutMs()));
        QCOMPARE(one.process.exitCode(), 0);
        const QString log = installation.log();
        QVERIFY2(log.contains("SINGLE_INSTANCE_LOCKED \"" + own + '/'), qPrintable(log));
        QCOMPARE(countOf(log, "EVENT_LOOP_FINISHED"), 1);
    }

    // An installation whose log folder was opened to every account (sticky
    // or not): two accounts run the program at once, and each keeps a day
    // log of its own there, named by it, while the other's stays as it is.
    void everyAccountKeepsALog_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("sticky") << 01777;
        QTest::newRow("open to all") << 0777;
    }
    void everyAccountKeepsALog()
    {
        QFETCH(int, mode);
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t first = TestUsers::user();
        const uid_t second = TestUsers::neighbour();
        Installation installation;
        QVERIFY(installation.isValid());
        const QString logs = installation.binDir() + "/logs";
        const QString home = installation.path("second");
        for (const char *folder : {"config", "data", "cache", "tmp"})
            QVERIFY(QDir().mkpath(home + '/' + folder));
        QVERIFY(QDir().mkpath(logs));
        QVERIFY(TestUsers::giveTree(installation.path(""), first));
        QVERIFY(TestUsers::giveTree(home, second));
        QVERIFY(TestUsers::give(installation.binDir(), 0) && TestUsers::give(logs, 0));
        QVERIFY(::chmod(QFile::encodeName(installation.path("")).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(installation.path("run")).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(logs).constData(), mode_t(mode)) == 0);
        const QStringList secondsFolders = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                            "XDG_DATA_HOME=" + home + "/data", "XDG_CACHE_HOME=" + home + "/cache",
                                            "TMPDIR=" + home + "/tmp", "XDG_RUNTIME_DIR="};
        const QString date = QDate::currentDate().toString("yyyy-MM-dd");
        const auto logOf = [&](uid_t account) { return QStringLiteral("%1/%2_%3_FrLumira.log").arg(logs, date).arg(account); };

        Run one(installation, {}, asUser(first));
        QVERIFY2(waitUntilLocked(logs, one), qPrintable(one.errors()));
        Run two(installation, secondsFolders, asUser(second));
        LumiraTest::waitFor([&] { return two.process.state() == QProcess::NotRunning
                                         || readFile(logOf(second)).contains("SINGLE_INSTANCE_LOCKED"); },
                            startTimeoutMs());
        QVERIFY2(readFile(logOf(second)).contains("SINGLE_INSTANCE_LOCKED"), qPrintable(two.errors()));
        for (Run *run : {&one, &two}) {
            QCOMPARE(run->process.state(), QProcess::Running);
            run->process.terminate();
            QVERIFY(run->finished(startTimeoutMs()));
            QCOMPARE(run->process.exitCode(), 0);
            QVERIFY2(!run->errors().contains("Cannot open the log file"), qPrintable(run->errors()));
            QVERIFY2(!run->errors().contains("DIALOG"), qPrintable(run->errors()));
        }
        QCOMPARE(QDir(logs).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList({QFileInfo(logOf(first)).fileName(), QFileInfo(logOf(second)).fileName()}));
        const QByteArray firstLog = readFile(logOf(first));
        const QByteArray secondLog = readFile(logOf(second));
        for (const QByteArray &log : {firstLog, secondLog}) {
            QCOMPARE(log.count("Start logging"), 1);
            QCOMPARE(log.count("Stop logging"), 1);
            QVERIFY(!log.contains("SET_ASIDE"));
        }
        QVERIFY(secondLog.contains(QFile::encodeName(home + "/config/Veltrano/FrLumira.conf")));
        QVERIFY(!firstLog.contains(QFile::encodeName(home)));
    }

    // Another user's lock file at the lock's name in the folder the lock is
    // kept in (0644: the user cannot even open it): the first instance
    // replaces it and holds the lock, and a second one is refused.
    void secondInstanceBesideAnotherUsersLockFile()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        Installation installation;
        QVERIFY(installation.isValid());
        const QString program = QFileInfo(installation.program()).canonicalFilePath();
        const ChildRun::Result named = ChildRun().asUser(user).run(
            [&] { return SingleInstanceGuard::lockFileName(KorvoRoot::APPLICATION_NAME, program); });
        QVERIFY2(named.skipped.isEmpty() && named.report.endsWith(".lock"), qPrintable(named.skipped + named.report));
        // The user has no runtime folder: the lock is kept in the cache folder.
        const QString lockFolder = installation.cacheDir() + "/Veltrano/FrLumira";
        const QString lockFile = lockFolder + '/' + named.report;
        QVERIFY(QDir().mkpath(lockFolder));
        QVERIFY(writeFile(lockFile, "4242\nFrLumira\n"));
        QVERIFY(::chmod(QFile::encodeName(lockFile).constData(), 0644) == 0);
        QVERIFY(TestUsers::giveTree(installation.path(""), user));
        for (const QString &folder : {installation.cacheDir() + "/Veltrano", lockFolder})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        QVERIFY(TestUsers::give(lockFile, TestUsers::neighbour()));

        Run first(installation, {}, asUser(user));
        QVERIFY2(waitUntilLocked(installation.binDir() + "/logs", first), qPrintable(first.errors()));
        Run second(installation, {}, asUser(user));
        QVERIFY2(second.finished(startTimeoutMs()), qPrintable(second.errors()));
        QCOMPARE(second.process.exitCode(), 255);
        QVERIFY2(second.errors().contains("DIALOG Information \"Warning\": The application is already running!"),
                 qPrintable(second.errors()));
        QCOMPARE(first.process.state(), QProcess::Running);
        first.process.terminate();
        QVERIFY(first.finished(startTimeoutMs()));
        QCOMPARE(first.process.exitCode(), 0);
        const QString log = installation.log();
        QVERIFY2(log.contains(QStringLiteral("SINGLE_INSTANCE_LOCKED \"%1\"").arg(lockFile)), qPrintable(log));
        QVERIFY(log.contains("was no lock of an instance"));
    }

    // Without /proc (a chroot without it) the start says so in a box, and
    // the program runs with its settings as ever.
    void startWithoutProc()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        if (slowdown() > 1)
            QSKIP("a program built with a sanitizer reads /proc as it starts");
        const uid_t user = TestUsers::user();
        Installation installation;
        QVERIFY(installation.isValid());
        installation.useItsSettings();
        {
            FrPortSettings link;
            link.setTcpUse(true);
            link.setTcpAddress("192.0.2.17");
            link.setTcpPort(5577);
        }
        QVERIFY(TestUsers::giveTree(installation.path(""), user));
        QVERIFY(::chmod(QFile::encodeName(installation.path("run")).constData(), 0700) == 0);
        Run run(installation, {}, asUser(user, {&privateMounts, &ChildRun::hideProc}));
        QVERIFY2(waitUntilLocked(installation.binDir() + "/logs", run), qPrintable(run.errors()));
        run.process.terminate();
        QVERIFY(run.finished(startTimeoutMs()));
        QCOMPARE(run.process.exitCode(), 0);
        QVERIFY2(run.errors().contains("DIALOG Warning \"Внимание\": Файловая система /proc не подключена."),
                 qPrintable(run.errors()));
        const QString log = installation.log();
        QVERIFY2(log.contains("LINK_SETTINGS TCP ADDRESS= \"192.0.2.17\" PORT= 5577"), qPrintable(log));
        QVERIFY(log.contains("NO_PROC"));
    }

    // Logs go next to the executable; where that folder cannot be made they
    // go to the user's data folder.
    void logFolderFallback()
    {
        Installation installation;
        QVERIFY(installation.isValid());
        QFile blocker(installation.binDir() + "/logs");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        Run run(installation);
        const QString fallback = installation.dataDir() + "/Veltrano/FrLumira/logs";
        QTRY_VERIFY_WITH_TIMEOUT(Installation::logsIn(fallback).contains("SINGLE_INSTANCE_LOCKED"),
                                 PROCESS_TIMEOUT_MS);
        run.process.terminate();
        QVERIFY(run.finished());
        QCOMPARE(run.process.exitCode(), 0);
        const QString log = Installation::logsIn(fallback);
        QVERIFY(log.contains("cannot be created or written"));
        QVERIFY(log.contains("Stop logging"));
    }

    // A log folder that is a symbolic link is not followed: the logs go to
    // the user's data folder, and the folder it points to stays empty.
    void logFolderSymlinkIsNotFollowed()
    {
        Installation installation;
        QVERIFY(installation.isValid());
        const QString target = installation.path("elsewhere");
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(target, installation.binDir() + "/logs"));

        Run run(installation);
        const QString fallback = installation.dataDir() + "/Veltrano/FrLumira/logs";
        QTRY_VERIFY_WITH_TIMEOUT(Installation::logsIn(fallback).contains("SINGLE_INSTANCE_LOCKED"),
                                 PROCESS_TIMEOUT_MS);
        run.process.terminate();
        QVERIFY(run.finished());
        QCOMPARE(run.process.exitCode(), 0);
        const QString log = Installation::logsIn(fallback);
        QVERIFY2(log.contains("is a symbolic link, logging to"), qPrintable(log));
        QVERIFY(log.contains("Stop logging"));
        QVERIFY(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    // A log folder of ours that everyone may enter is made owner-only.
    void openLogFolderIsTightened()
    {
        Installation installation;
        QVERIFY(installation.isValid());
        const QString logs = installation.binDir() + "/logs";
        QVERIFY(QDir().mkpath(logs));
        QVERIFY(::chmod(QFile::encodeName(logs).constData(), 0777) == 0);

        Run run(installation);
        QTRY_VERIFY_WITH_TIMEOUT(installation.log().contains("SINGLE_INSTANCE_LOCKED"), PROCESS_TIMEOUT_MS);
        run.process.terminate();
        QVERIFY(run.finished());
        QCOMPARE(run.process.exitCode(), 0);
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(logs).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QVERIFY2(installation.log().contains("it is owner-only now"), qPrintable(installation.log()));
    }

    void exitsWhileTheDeviceStreams_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<DeviceStream::Pattern>("pattern");
        for (const DeviceStream::Pattern pattern : DeviceStream::allPatterns())
            QTest::addRow("tcp, %s", DeviceStream::name(pattern)) << true << pattern;
        QTest::addRow("serial, %s", DeviceStream::name(DeviceStream::Pattern::EndlessFE))
            << false << DeviceStream::Pattern::EndlessFE;
        QTest::addRow("serial, %s", DeviceStream::name(DeviceStream::Pattern::LongestFrames))
            << false << DeviceStream::Pattern::LongestFrames;
    }

    // The program connected to a device that sends without pause ends within
    // a second of being asked to (SIGTERM), with its stop record, and its log
    // stays small however much the device sent.
    void exitsWhileTheDeviceStreams()
    {
        QFETCH(bool, tcp);
        QFETCH(DeviceStream::Pattern, pattern);
        Installation installation;
        QVERIFY(installation.isValid());
        installation.useItsSettings();
        DeviceStream::LinkDevice linkDevice;
        QVERIFY(linkDevice.open(tcp, pattern));
        DeviceStream::Writer *device = &linkDevice.writer();

        Run run(installation, {"FRLUMIRA_AUTOCONNECT=1"});
        if (tcp)
            QTRY_VERIFY_WITH_TIMEOUT(linkDevice.hasClient(), PROCESS_TIMEOUT_MS);
        // Well past what the device's end and the system buffer hold: the
        // program reads.
        const qint64 start = device->written();
        QTRY_VERIFY_WITH_TIMEOUT(device->written() - start >= 8 * 1024 * 1024, PROCESS_TIMEOUT_MS);

        QElapsedTimer clock;
        clock.start();
        run.process.terminate();
        const bool ended = run.process.waitForFinished(PROCESS_TIMEOUT_MS);
        const qint64 took = clock.elapsed();
        QVERIFY(ended);
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);
        QVERIFY2(took < 1000 * slowdown(),
                 qPrintable(QStringLiteral("the program ended %1 ms after SIGTERM").arg(took)));

        // From the request to the stop record, by the log's own clock.
        const QString log = installation.log();
        QVERIFY(log.trimmed().endsWith("Stop logging"));
        const QTime asked = entryTime(log, "TERMINATION_REQUESTED");
        const QTime stopped = entryTime(log, "Stop logging");
        QVERIFY(asked.isValid() && stopped.isValid());
        const int stopMs = (asked.msecsTo(stopped) + 86400000) % 86400000;
        QVERIFY2(stopMs < 1000, qPrintable(QStringLiteral("the stop took %1 ms").arg(stopMs)));
        const qint64 logSize = Installation::bytesIn(installation.binDir() + "/logs");
        QVERIFY2(logSize < 300 * 1024,
                 qPrintable(QStringLiteral("%1 bytes of log for %2 bytes of the device")
                                .arg(logSize)
                                .arg(device->written())));
    }

    // ---- the root object in this process ------------------------------------

    void rootAroundTheRunningApplication()
    {
        QVERIFY(!KorvoRoot::instance());
        {
            KorvoRoot root(*qApp);
            QCOMPARE(KorvoRoot::instance(), &root);
            QVERIFY(root.controller());
            QVERIFY(root.sessionManager());
            QVERIFY(!root.mainWindow());
            {
                // The first root wins.
                KorvoRoot other(*qApp);
                QCOMPARE(KorvoRoot::instance(), &root);
            }
            QCOMPARE(KorvoRoot::instance(), &root);
            // No window yet: the overlay requests do nothing.
            root.showWaitMessage("Ожидание");
            root.hideWaitMessage();
            QVERIFY(root.init());
        }
        QVERIFY(!KorvoRoot::instance());
    }

    // exec builds the window through the factory, forwards the overlay to it
    // while the loop runs, and returns the loop's code with the window gone.
    void execUsesTheWindowFactory()
    {
        KorvoRoot root(*qApp);
        QStringList calls;
        QPointer<QWidget> built;
        SessionManager *passed = nullptr;
        KorvoRoot::setMainWindowFactory([&](SessionManager *sessionManager) {
            passed = sessionManager;
            auto window = std::make_unique<RecordingWindow>(&calls);
            built = window.get();
            return std::unique_ptr<QWidget>(std::move(window));
        });
        bool knownDuringLoop = false;
        bool visibleDuringLoop = false;
        QTimer::singleShot(0, [&] {
            knownDuringLoop = root.mainWindow() && root.mainWindow() == built;
            visibleDuringLoop = built && built->isVisible();
            root.showWaitMessage("Смена режима");
            root.hideWaitMessage();
            QCoreApplication::exit(KorvoRoot::UpdateExitCode);
        });
        QCOMPARE(root.exec(), KorvoRoot::UpdateExitCode);
        QCOMPARE(passed, root.sessionManager());
        QVERIFY(knownDuringLoop);
        QVERIFY(visibleDuringLoop);
        QVERIFY(built.isNull());
        QVERIFY(!root.mainWindow());
        root.showWaitMessage("after");
        QCOMPARE(calls, QStringList({"show:Смена режима", "hide"}));
    }

    // Without a factory the window is a plain one with the wait overlay: its
    // status line and its "Прервать", which reaches whoever waits.
    void defaultWindowShowsTheOverlay()
    {
        KorvoRoot root(*qApp);
        QSignalSpy aborts(&root, &KorvoRoot::waitAbortRequested);
        QStringList texts;
        int hiddenCount = -1;
        QTimer::singleShot(0, [&] {
            root.showWaitMessage("Подключение");
            root.setWaitStatus("ККТ молчит 4 с");
            QTimer::singleShot(0, [&] {
                const auto overlays = root.mainWindow()->findChildren<WaitMessageWidget *>();
                for (const WaitMessageWidget *overlay : overlays) {
                    texts << overlay->text() << overlay->status();
                    overlay->findChild<QPushButton *>("pbAbort")->click();
                }
                root.hideWaitMessage();
                QTimer::singleShot(0, [&] {
                    hiddenCount = root.mainWindow()->findChildren<WaitMessageWidget *>().size();
                    QCoreApplication::exit(0);
                });
            });
        });
        QCOMPARE(root.exec(), 0);
        QCOMPARE(texts, QStringList({"Подключение", "ККТ молчит 4 с"}));
        QCOMPARE(aborts.count(), 1);
        QCOMPARE(hiddenCount, 0);
    }

    void updateRecordTypeIsRegistered()
    {
        qRegisterMetaType<UpdateInfo>("UpdateInfo");
        QVERIFY(QMetaType::type("UpdateInfo") != QMetaType::UnknownType);
        QVariant value = QVariant::fromValue(UpdateInfo());
        QVERIFY(value.canConvert<UpdateInfo>());
    }

    // ---- the update hand-off -----------------------------------------------

    // An update downloaded and verified through the update panel and the
    // updates dialog ends the program with -44 and is started after it; the
    // hand-off's own entries reach the log, before its stop record.
    void handOffAfterTheDialog()
    {
        Installation installation;
        QVERIFY(installation.isValid());
        installation.useItsSettings();
        FrEmulatorRunner device;
        QVERIFY(device->listenTcp(0));
        {
            FrPortSettings link;
            link.setTcpUse(true);
            link.setTcpAddress("127.0.0.1");
            link.setTcpPort(device->tcpPort());
        }

        const QByteArray update = "#!/bin/sh\npwd > started.txt.part && mv started.txt.part started.txt\n";
        NginxFixture server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QJsonObject entry{
            {"version", "1.0.22"},
            {"minimumVersion", "any"},
            {"build", "2017-09-01T10:00:00"},
            {"resourceType", "full"},
            {"description", "Версия 1.0.22"},
            {"changelog", server.url("/logs/changelog.html")},
            {"file", server.url("/files/frlumira-update.run")},
            {"sha1", QString::fromLatin1(QCryptographicHash::hash(update, QCryptographicHash::Sha1).toHex())},
            {"fileSize", update.size()},
        };
        QVERIFY(server.writeFile("srv/tovik/updates/tovik-update-info.json",
                                 QJsonDocument(QJsonObject{{UpdatesHelper::platformKey(), QJsonArray{entry}}}).toJson()));
        QVERIFY(server.writeFile("files/frlumira-update.run", update));
        QVERIFY(server.writeFile("logs/changelog.html", "<html><body>Исправления</body></html>"));

        Run run(installation,
                {"FRLUMIRA_AUTOCONNECT=1", "FRLUMIRA_SCREENSHOT=" + installation.path("updates.png"),
                 "FRLUMIRA_SCREENSHOT_DIALOG=UpdatesDialog",
                 "FRLUMIRA_SCREENSHOT_CLICKS=?UpdatesCheckDialog/pbUpdate; UpdatesCheckDialog/pbUpdate; "
                 "?pbDownloadAndUpdate; pbDownloadAndUpdate",
                 QStringLiteral("%1=%2").arg(UpdatesSettings::SERVER_VARIABLE, server.url("/srv"))});
        QVERIFY2(run.process.waitForFinished(120000), qPrintable(run.errors() + installation.log().right(4000)));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), KorvoRoot::UpdateExitCode & 0xff);
        const QString marker = installation.cacheDir() + "/tovik/updates/started.txt";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), PROCESS_TIMEOUT_MS);

        const QString log = installation.log();
        const int started = log.indexOf("UPDATE_STARTED");
        QVERIFY2(log.contains("START_UPDATE \"" + installation.cacheDir() + "/tovik/updates/frlumira-update.run\""),
                 qPrintable(log.right(3000)));
        QVERIFY(started > log.indexOf("EVENT_LOOP_FINISHED CODE= -44"));
        QCOMPARE(countOf(log, "Stop logging"), 1);
        QVERIFY(log.indexOf("Stop logging") > started);
        QVERIFY(log.trimmed().endsWith("Stop logging"));
    }

    // The stub update writes its working folder into started.txt. A file is
    // started only when it exists and its SHA-1 is still the stored one.
    void updateHandOff_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("digest");
        QTest::addColumn<bool>("changedAfterDownload");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("good file") << "update.sh" << int(Digest::OfTheFile) << false << QString();
        QTest::newRow("good file, digest in capitals")
            << "update.sh" << int(Digest::OfTheFile) << false << QString();
        QTest::newRow("name with a space and quotes")
            << "up \"date\".sh" << int(Digest::OfTheFile) << false << QString();
        QTest::newRow("file changed after download")
            << "update.sh" << int(Digest::OfTheFile) << true << "UPDATE_FILE_REFUSED";
        QTest::newRow("digest of other bytes")
            << "update.sh" << int(Digest::OfOtherBytes) << false << "UPDATE_FILE_REFUSED";
        QTest::newRow("no digest stored") << "update.sh" << int(Digest::NotStored) << false << "UPDATE_FILE_REFUSED";
        QTest::newRow("digest not hexadecimal")
            << "update.sh" << int(Digest::Malformed) << false << "UPDATE_FILE_REFUSED";
        QTest::newRow("a link to the file") << "link.sh" << int(Digest::OfTheFile) << false << "UPDATE_FILE_REFUSED";
        QTest::newRow("missing file") << "absent.sh" << int(Digest::OfTheFile) << false << "UPDATE_FILE_NOT_FOUND";
        QTest::newRow("folder") << "." << int(Digest::OfTheFile) << false << "UPDATE_FILE_NOT_FOUND";
        QTest::newRow("nothing stored") << QString() << int(Digest::OfTheFile) << false << "UPDATE_FILE_NOT_FOUND";
    }
    void updateHandOff()
    {
        QFETCH(QString, stored);
        QFETCH(int, digest);
        QFETCH(bool, changedAfterDownload);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + "/updates";
        QVERIFY(QDir().mkpath(folder));
        // The private copies go with the test's folder.
        QVERIFY(QDir().mkpath(dir.path() + "/tmp"));
        const QByteArray tmpBefore = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(dir.path() + "/tmp"));
        const auto restoreTmp = qScopeGuard([tmpBefore] { qputenv("TMPDIR", tmpBefore); });
        const QByteArray script = "#!/bin/sh\npwd > started.txt.part && mv started.txt.part started.txt\n";
        for (const QString &name : {QString("update.sh"), QString("up \"date\".sh")}) {
            QFile file(folder + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script);
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QVERIFY(QFile::link(folder + "/update.sh", folder + "/link.sh"));
        QString hex;
        switch (Digest(digest)) {
        case Digest::OfTheFile:
            hex = QCryptographicHash::hash(script, QCryptographicHash::Sha1).toHex();
            if (QByteArray(QTest::currentDataTag()).contains("capitals"))
                hex = hex.toUpper();
            break;
        case Digest::OfOtherBytes:
            hex = QCryptographicHash::hash("other", QCryptographicHash::Sha1).toHex();
            break;
        case Digest::NotStored:
            break;
        case Digest::Malformed:
            hex = QString(40, QLatin1Char('z'));
            break;
        }
        if (changedAfterDownload) {
            QFile file(folder + '/' + stored);
            QVERIFY(file.open(QIODevice::Append));
            file.write("echo changed\n");
        }
        const QString path = stored.isEmpty() ? QString() : folder + '/' + stored;
        UpdatesSettings().setFilename(path);
        UpdatesSettings().setChecksumm(hex);
        QCOMPARE(UpdatesSettings().filename(), path);

        const bool started = refusal.isEmpty();
        QCOMPARE(KorvoRoot::startDownloadedUpdate(), started);
        const QStringList log = MessageCapture::texts().filter("START_UPDATE");
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(QString("START_UPDATE \"%1\"").arg(path)), qPrintable(log.first()));
        const QString marker = folder + "/started.txt";
        if (started) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
            QFile file(marker);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromLocal8Bit(file.readAll()).trimmed(), QDir(folder).canonicalPath());
        } else {
            QVERIFY2(!MessageCapture::texts().filter(refusal).isEmpty(),
                     qPrintable(MessageCapture::texts().join('\n')));
            QVERIFY(MessageCapture::texts().filter("UPDATE_STARTED").isEmpty());
            QVERIFY(!QFile::exists(marker));
        }
    }

    // The update file swapped, over and over, with another program while the
    // hand-off checks and starts it: whatever is started is the program
    // whose SHA-1 was checked. Each program appends its name to starts.log.
    void handOffOfASwappedFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + "/updates";
        QVERIFY(QDir().mkpath(folder + "/tmp"));
        const QByteArray tmpBefore = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(folder + "/tmp"));
        const auto restoreTmp = qScopeGuard([tmpBefore] { qputenv("TMPDIR", tmpBefore); });
        const auto script = [](const QByteArray &name) {
            return "#!/bin/sh\necho " + name + " >> starts.log\n";
        };
        for (const QByteArray &name : {QByteArray("checked"), QByteArray("other")}) {
            QFile file(folder + '/' + QString::fromLatin1(name) + ".sh");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script(name));
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        UpdatesSettings().setFilename(folder + "/checked.sh");
        UpdatesSettings().setChecksumm(QCryptographicHash::hash(script("checked"), QCryptographicHash::Sha1).toHex());
        const auto startsLog = [&folder] {
            QFile file(folder + "/starts.log");
            return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                                  : QStringList();
        };

        PathSwapper swapper(folder + "/checked.sh", folder + "/other.sh");
        QVERIFY(swapper.start());
        int started = 0;
        int attempts = 0;
        QDeadlineTimer deadline(30000);
        while (started < 60 && attempts < 400 && !deadline.hasExpired()
               && !startsLog().contains("other")) {
            ++attempts;
            started += KorvoRoot::startDownloadedUpdate() ? 1 : 0;
        }
        swapper.stop();
        QVERIFY(started > 0);
        QTRY_VERIFY_WITH_TIMEOUT(startsLog().size() >= started, 20000);
        QStringList expected;
        for (int i = 0; i < started; ++i)
            expected << "checked";
        QCOMPARE(startsLog(), expected);
        // The others were refused for their digest.
        QCOMPARE(MessageCapture::texts().filter("UPDATE_FILE_REFUSED").size(), attempts - started);
    }

    // ---- the hand-off's private copies -------------------------------------

    // The copies earlier hand-offs left in the temporary folder are removed
    // at the next start; a folder that is not as a hand-off leaves it, or
    // whose program may still run, stays as it is, and nothing is followed.
    void leftCopiesAreRemoved_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a hand-off's copy") << "copy" << true;
        QTest::newRow("a hand-off's folder without its file") << "empty" << true;
        QTest::newRow("made just now, by the hand-off under way") << "young" << false;
        QTest::newRow("its program still running") << "running" << false;
        QTest::newRow("a symbolic link of that name to a folder elsewhere") << "link" << false;
        QTest::newRow("open to others (0755)") << "open" << false;
        QTest::newRow("a second file in it") << "extra" << false;
        QTest::newRow("its file a symbolic link to a file elsewhere") << "fileLink" << false;
        QTest::newRow("its file with a hard link elsewhere") << "hardLink" << false;
        QTest::newRow("a folder in place of its file") << "subfolder" << false;
        QTest::newRow("another user's folder") << "foreign" << false;
        QTest::newRow("a name a hand-off does not make") << "name" << false;
    }
    void leftCopiesAreRemoved()
    {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        if (kind == "foreign" && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString temp = dir.path() + "/tmp";
        const QString elsewhere = dir.path() + "/elsewhere";
        QVERIFY(QDir().mkpath(temp) && QDir().mkpath(elsewhere));
        const QByteArray tmpBefore = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        const auto restoreTmp = qScopeGuard([tmpBefore] { qputenv("TMPDIR", tmpBefore); });

        // The update: it says it runs, then waits until it is told to stop.
        const QString up = dir.path() + "/up";
        const QString stop = dir.path() + "/stop";
        const QByteArray script = "#!/bin/sh\ntouch \"$1\"\nwhile [ ! -e \"$2\" ]; do sleep 0.05; done\n";
        const QString update = dir.path() + "/update.sh";
        {
            QFile file(update);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script);
        }
        const QString outsideFile = elsewhere + "/kept.txt";
        {
            QFile file(outsideFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not ours to remove");
        }
        QString reason;
        const QString copy = UpdateFileCheck::privateCopy(
            update, QCryptographicHash::hash(script, QCryptographicHash::Sha1).toHex(), &reason);
        QVERIFY2(!copy.isEmpty(), qPrintable(reason));
        QString folder = QFileInfo(copy).absolutePath();
        QVERIFY(QFileInfo(folder).fileName().startsWith("frlumira-update-"));
        const QByteArray native = QFile::encodeName(folder);

        QProcess running;
        const auto stopRunning = qScopeGuard([&] {
            QFile(stop).open(QIODevice::WriteOnly);
            running.waitForFinished(10000);
        });
        if (kind == "empty") {
            QVERIFY(QFile::remove(copy));
        } else if (kind == "running") {
            running.start(copy, {up, stop});
            QVERIFY(running.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(up), PROCESS_TIMEOUT_MS);
        } else if (kind == "link") {
            // The folder moved elsewhere, a link in its place.
            const QString moved = elsewhere + "/moved";
            QVERIFY(QDir().rename(folder, moved));
            QVERIFY(QFile::link(moved, folder));
            folder = moved;
        } else if (kind == "open") {
            QVERIFY(::chmod(native.constData(), 0755) == 0);
        } else if (kind == "extra") {
            QFile file(folder + "/notes.txt");
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == "fileLink") {
            QVERIFY(QFile::remove(copy));
            QVERIFY(QFile::link(outsideFile, copy));
        } else if (kind == "hardLink") {
            QVERIFY(::link(QFile::encodeName(copy).constData(), QFile::encodeName(elsewhere + "/second").constData()) == 0);
        } else if (kind == "subfolder") {
            QVERIFY(QFile::remove(copy));
            QVERIFY(QDir().mkpath(copy));
        } else if (kind == "foreign") {
            QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
        } else if (kind == "name") {
            const QString renamed = temp + "/frlumira-update-1";
            QVERIFY(QDir().rename(folder, renamed));
            folder = renamed;
        }
        // Made long ago, but the one of the hand-off under way.
        if (kind != "young") {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
        }
        const QStringList tempBefore = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

        QCOMPARE(UpdateFileCheck::removeLeftCopies(), removed ? 1 : 0);
        // One line for the whole clean-up.
        const QStringList log = MessageCapture::texts().filter("UPDATE_COPIES_CLEANED");
        QCOMPARE(log.size(), kind == "name" ? 0 : 1);
        const QString why = kind == "young" ? "made just now" : kind == "running" ? "in use" : "not a hand-off's copy";
        if (removed) {
            QVERIFY(!QFileInfo::exists(folder));
            QCOMPARE(log.first(), QString("UPDATE_COPIES_CLEANED %1: 1 removed, 0 kept, 0 not removed; 1 entries looked at")
                                      .arg(temp));
        } else {
            QVERIFY(QFileInfo(folder).isDir());
            QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), tempBefore);
            if (kind != "name")
                QCOMPARE(log.first(), QString("UPDATE_COPIES_CLEANED %1: 0 removed, 1 kept (1 %2), 0 not removed; "
                                              "1 entries looked at")
                                          .arg(temp, why));
        }
        // Nothing elsewhere was touched.
        QCOMPARE(QFileInfo(outsideFile).size(), qint64(18));
        if (kind == "link" || kind == "subfolder" || kind == "fileLink")
            QVERIFY(QFileInfo::exists(kind == "link" ? folder + "/update.sh" : copy));

        if (kind == "running") {
            // Once it ended, it goes with the next start.
            QVERIFY(QFile(stop).open(QIODevice::WriteOnly));
            QVERIFY(running.waitForFinished(PROCESS_TIMEOUT_MS));
            QCOMPARE(UpdateFileCheck::removeLeftCopies(), 1);
            QVERIFY(!QFileInfo::exists(folder));
        }
    }

    // A temporary folder filled with names of copies (FIFOs another user
    // made there): the clean-up reads no more than its first 65536 entries,
    // looks into no more than 32 of a copy's name, waits on none, and logs
    // one line for all of it.
    void leftCopiesAreLookedAtBoundedly()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString temp = dir.path() + "/tmp";
        QVERIFY(QDir().mkpath(temp));
        const int planted = 70000;
        const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int i = 0; i < planted; ++i) {
            QByteArray name = QFile::encodeName(temp) + "/frlumira-update-";
            for (int n = i, k = 0; k < 6; ++k, n /= 62)
                name += letters[n % 62];
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        }
        const QByteArray tmpBefore = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        const auto restoreTmp = qScopeGuard([tmpBefore] { qputenv("TMPDIR", tmpBefore); });

        QCOMPARE(UpdateFileCheck::removeLeftCopies(), 0);
        const QStringList log = MessageCapture::texts().filter("UPDATE_COPIES");
        QCOMPARE(log, QStringList{QString("UPDATE_COPIES_CLEANED %1: 0 removed, 32 kept (32 not a hand-off's copy), "
                                          "0 not removed; 65536 entries looked at, no more than 65536 entries and 32 "
                                          "folders of a copy's name are")
                                      .arg(temp)});
        QCOMPARE(QDir(temp).entryList(QDir::Files | QDir::System).size(), planted);
    }

    // As an ordinary user, in a temporary folder open to all without its
    // sticky bit (another user could rename folders there): no copy is made
    // for a hand-off, and none is removed; in a folder without /proc to tell
    // which copies still run, every copy is kept.
    void copiesOnlyWhereNobodyElseCanRenameThem_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("temporary folder open to all, not sticky") << "open";
        QTest::newRow("no /proc") << "no proc";
    }
    void copiesOnlyWhereNobodyElseCanRenameThem()
    {
        QFETCH(QString, layout);
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString temp = dir.path() + "/tmp";
        const QString copyFolder = temp + "/frlumira-update-AbC123";
        QVERIFY(QDir().mkpath(copyFolder));
        QVERIFY(writeFile(copyFolder + "/update.run", "#!/bin/sh\nexit 0\n"));
        const QByteArray script = "#!/bin/sh\nexit 0\n";
        QVERIFY(writeFile(dir.path() + "/update.sh", script));
        QVERIFY(TestUsers::giveTree(dir.path(), user));
        QVERIFY(::chmod(QFile::encodeName(copyFolder).constData(), 0700) == 0);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(copyFolder).constData(), times, 0) == 0);
        if (layout == "open") {
            QVERIFY(TestUsers::give(temp, 0));
            QVERIFY(::chmod(QFile::encodeName(temp).constData(), 0777) == 0);
        }
        ChildRun child;
        if (layout == "no proc")
            child.privateMounts().asRootFirst(&ChildRun::hideProc);
        child.asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            qputenv("TMPDIR", QFile::encodeName(temp));
            MessageCapture::clear();
            checks.equal(UpdateFileCheck::removeLeftCopies(), 0, "copies removed");
            checks.that(QFileInfo::exists(copyFolder + "/update.run"), "the copy is kept");
            const QStringList log = MessageCapture::texts().filter("UPDATE_COPIES");
            if (layout == "open") {
                checks.equal(log, QStringList{QString("UPDATE_COPIES_NOT_CLEANED %1 is neither the user's own nor sticky "
                                                      "(mode 0777, owner 0)").arg(temp)},
                             "the log");
                QString reason;
                const QString copy = UpdateFileCheck::privateCopy(
                    dir.path() + "/update.sh", QCryptographicHash::hash(script, QCryptographicHash::Sha1).toHex(), &reason);
                checks.equal(copy, QString(), "the hand-off's copy");
                checks.equal(reason, QString("the temporary folder %1 is neither the user's own nor sticky (mode 0777, "
                                             "owner 0)").arg(temp), "why");
                checks.equal(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"frlumira-update-AbC123"},
                             "the temporary folder");
            } else {
                checks.equal(log, QStringList{QString("UPDATE_COPIES_CLEANED %1: 0 removed, 1 kept (1 maybe in use (no "
                                                      "/proc)), 0 not removed; 1 entries looked at").arg(temp)},
                             "the log");
            }
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // A hand-off's copy on a full temporary folder: no copy, nothing left
    // behind, and why is said (nothing is started).
    void handOffCopyOnAFullDisk()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString temp = dir.path() + "/tmp";
        const QByteArray script = "#!/bin/sh\nexit 0\n" + QByteArray(200 * 1024, '#');
        QVERIFY(writeFile(dir.path() + "/update.sh", script));
        QVERIFY(QDir().mkpath(temp));
        QVERIFY(TestUsers::giveTree(dir.path(), user));
        ChildRun child;
        child.privateMounts()
            .asRootFirst([&] { return ChildRun::mountTmpfs(temp, 128 * 1024); })
            .asRootFirst([&] { return TestUsers::give(temp, user) ? QString() : QStringLiteral("not given"); })
            .asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            qputenv("TMPDIR", QFile::encodeName(temp));
            QString reason;
            const QString copy = UpdateFileCheck::privateCopy(
                dir.path() + "/update.sh", QCryptographicHash::hash(script, QCryptographicHash::Sha1).toHex(), &reason);
            checks.equal(copy, QString(), "the copy");
            checks.equal(reason, QString("the file cannot be copied: No space left on device"), "why");
            checks.that(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(),
                        "nothing is left in the temporary folder");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // The program removes them as it starts.
    void startRemovesLeftCopies()
    {
        Installation installation;
        QVERIFY(installation.isValid());
        const QString temp = installation.path("tmp");
        const QByteArray tmpBefore = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        const auto restoreTmp = qScopeGuard([tmpBefore] { qputenv("TMPDIR", tmpBefore); });
        const QByteArray script = "#!/bin/sh\nexit 0\n";
        const QString update = installation.path("update.sh");
        {
            QFile file(update);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script);
        }
        QStringList folders;
        for (int i = 0; i < 3; ++i) {
            const QString copy = UpdateFileCheck::privateCopy(
                update, QCryptographicHash::hash(script, QCryptographicHash::Sha1).toHex());
            QVERIFY(!copy.isEmpty());
            folders << QFileInfo(copy).absolutePath();
            const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(folders.last()).constData(), times, 0) == 0);
        }

        Run run(installation);
        QTRY_VERIFY_WITH_TIMEOUT(installation.log().contains("SINGLE_INSTANCE_LOCKED"), PROCESS_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(installation.log().contains("UPDATE_COPIES_CLEANED " + temp + ": 3 removed, 0 kept"),
                                 PROCESS_TIMEOUT_MS);
        run.process.terminate();
        QVERIFY(run.finished());
        QCOMPARE(run.process.exitCode(), 0);
        for (const QString &folder : qAsConst(folders))
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
