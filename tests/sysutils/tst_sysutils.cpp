/*
 * Tests the system helpers of SysUtils, some in child processes of this same binary. main hands
 * control to runChild when started with CHILD_SWITCH and an event; the crash and signal tests
 * start such a child, then check its exit code, its standard error and the log it left. Tests that
 * start system programs work through shell stubs on a PATH of the test's own, and each one logs
 * its call to a shared file. Tests that read /proc, /sys or the zone files point SysUtils at a
 * fake system root. init clears the stub log, the recorded clock sets and the root before each
 * test.
 */
#include "sys/sysutils.h"

#include "logger/loggermanager.h"
#include "support/messagecapture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <cfenv>
#include <cfloat>
#include <climits>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const char *const CHILD_SWITCH = "--sysutils-child";
// The log folder of a child that meets a fault.
const char *const CHILD_LOGS_VARIABLE = "SYSUTILS_CHILD_LOGS";
// A file a child that released its log opens before the fault: it gets the
// log file's old descriptor.
const char *const AFTER_LOG_FILE = "after-log";

// The depth at which recurse would stop. It stays at LONG_MAX, so the stack overflows long before
// the limit is reached. Being volatile, it is read afresh at each level.
volatile long recursionLimit = LONG_MAX;

// Fills the stack until it overflows.
int recurse(long depth)
{
    // Each level holds a kilobyte of stack. frame[0] is added after the inner call returns, so
    // every level's frame must stay alive and the stack grows with depth.
    volatile char frame[1024];
    frame[0] = char(depth & 0x7f);
    if (depth < recursionLimit)
        return recurse(depth + 1) + frame[0];
    return frame[0];
}

// Meets a real fault of the kind named: the processor or the kernel raises
// the signal, nothing sends it.
void fault(const QByteArray &kind)
{
    // One page is the length of each mapping below.
    const long page = ::sysconf(_SC_PAGESIZE);
    if (kind == "segv") {
        // An anonymous page with no access rights, so the write raises SIGSEGV. If mmap fails,
        // fault returns quietly and the child ends with 99.
        void *guard = ::mmap(nullptr, size_t(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (guard != MAP_FAILED)
            *static_cast<volatile int *>(guard) = 1;
    } else if (kind == "stack") {
        // The sum is printed, so the recursion must run.
        std::printf("%d\n", recurse(0));
    } else if (kind == "bus") {
        // A mapped page beyond the end of an empty file.
        const QByteArray path = qgetenv(CHILD_LOGS_VARIABLE) + "/empty";
        // O_TRUNC leaves the file empty. A shared mapping of one page then has no bytes behind it,
        // and reading it raises SIGBUS.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        void *mapped = fd < 0 ? MAP_FAILED : ::mmap(nullptr, size_t(page), PROT_READ, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED)
            std::printf("%d\n", *static_cast<volatile int *>(mapped));
    } else if (kind == "ill") {
        // The test expects SIGILL from this trap.
        __builtin_trap();
    } else if (kind == "fpe") {
        // Unmasks the floating-point overflow trap. DBL_MAX squared then raises SIGFPE instead of
        // giving infinity.
        feenableexcept(FE_OVERFLOW);
        volatile double big = DBL_MAX;
        volatile double product = big * big;
        std::printf("%f\n", double(product));
    }
}

// The child process of the crash-handler tests: installs the handlers and
// then meets the event named.
int runChild(int argc, char *argv[], const QByteArray &event)
{
    // Only "fault:" events set up file logging. The fatal line must reach the log, and the parent
    // reads that log from the folder in CHILD_LOGS_VARIABLE.
    if (event.startsWith("fault:")) {
        // Logging runs as in the program, so that the last line reaches the log.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("FrLumira"));
        LoggerManager::setOutputFlags(LoggerManager::OutputFile);
        LoggerManager::initLog(qEnvironmentVariable(CHILD_LOGS_VARIABLE), 10, 0);
        // This line is written before the handlers are installed. For an unreleased log, the
        // parent expects it to be followed only by the fatal line.
        qWarning("CHILD_READY");
        SysUtils::installCrashHandlers();
        // mid(6) drops the six characters of "fault:", so "fault:segv+released" gives
        // "segv+released".
        QByteArray kind = event.mid(6);
        if (kind.endsWith("+released")) {
            // Drops the nine characters of "+released" to leave the fault's kind.
            kind.chop(9);
            LoggerManager::releaseLog();
            const QByteArray path = qgetenv(CHILD_LOGS_VARIABLE) + '/' + AFTER_LOG_FILE;
            // The file opened right after the release takes the log's old descriptor. If it cannot
            // be opened, 98 tells this apart from 99, where the fault did not end the process.
            if (::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600) < 0)
                return 98;
        }
        fault(kind);
        // Reached only if fault() did not end the process.
        return 99;
    }
    // Other events need only the handlers, without logging. The parent expects nothing on standard
    // error for them.
    SysUtils::installCrashHandlers();
    if (event == "sigterm") {
        std::raise(SIGTERM);
    } else if (event == "terminate") {
        std::terminate();
    } else if (event == "out-of-memory") {
        // Half the address space cannot be allocated, so operator new throws. The table expects
        // exit code 3 from the handlers.
        void *p = ::operator new(std::size_t(-1) / 2);
        std::printf("%p\n", p);
    } else if (event.startsWith("signal:")) {
        // The number after "signal:" goes straight to exitOnSignal, so "signal:77" tests a signal
        // the table does not list.
        SysUtils::exitOnSignal(event.mid(7).toInt());
    }
    return 99; // the event did not end the process
}

// Creates the parent folders, writes the whole of bytes, and sets permissions only when some are
// given. An empty set leaves the bits the file was created with.
bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return permissions == QFile::Permissions() || QFile::setPermissions(path, permissions);
}

// Empty on any failure, so a missing stub log reads as no calls.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Owner read, write and execute: enough for the stubs to run.
const QFile::Permissions EXECUTABLE = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

// The test object. Its temporary folder holds the stubs, the stub log and the screenshots for the
// whole run.
class TestSysUtils : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // PATH as it was before initTestCase, restored in cleanupTestCase.
    QByteArray savedPath;
    // Each UTC time SysUtils would have set the clock to, in order, through the setter installed
    // in initTestCase.
    QList<QDateTime> clockSets;

    QString stubs() const { return dir.path() + QStringLiteral("/stubs"); }
    QString stubLog() const { return dir.path() + QStringLiteral("/stub.log"); }
    QString root() const { return dir.path() + QStringLiteral("/root"); }

    // One entry per stub run, as "name arguments". SkipEmptyParts drops the blank after the last
    // newline, and a missing log gives an empty list.
    QStringList stubCalls() const
    {
        return QString::fromUtf8(readFile(stubLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    // Runs once, before every test.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Every system program the helpers start is a stub that writes its
        // name and arguments; PATH holds nothing else, so no real one runs.
        for (const char *name : {"systemctl", "xset", "cancel"}) {
            // Each stub is a shell script that appends its own name and its arguments to the file
            // named by SYSUTILS_STUB_LOG.
            QVERIFY(writeFile(stubs() + QLatin1Char('/') + name,
                              QByteArray("#!/bin/sh\necho \"") + name + " $*\" >> \"$SYSUTILS_STUB_LOG\"\n",
                              EXECUTABLE));
        }
        savedPath = qgetenv("PATH");
        // PATH is replaced rather than extended, so any tool without a stub counts as not found.
        qputenv("PATH", stubs().toLocal8Bit());
        qputenv("SYSUTILS_STUB_LOG", stubLog().toLocal8Bit());
        // The machine's clock is never touched.
        SysUtils::setClockSetter([this](const QDateTime &utc) {
            clockSets << utc;
            return true;
        });
    }

    void cleanupTestCase()
    {
        qputenv("PATH", savedPath);
        SysUtils::setSystemRoot(QString());
    }

    // The stub log is removed rather than emptied, so stubCalls starts from an empty list.
    void init()
    {
        QFile::remove(stubLog());
        clockSets.clear();
        SysUtils::setSystemRoot(QString());
    }

    // Expected exit codes per signal. The unknown signal 99 gets the same code as SIGHUP.
    void exitCodes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("code");
        QTest::newRow("SIGINT") << SIGINT << 0;
        QTest::newRow("SIGTERM") << SIGTERM << 0;
        QTest::newRow("SIGILL") << SIGILL << 6;
        QTest::newRow("SIGFPE") << SIGFPE << 7;
        QTest::newRow("SIGSEGV") << SIGSEGV << 5;
        QTest::newRow("SIGABRT") << SIGABRT << 8;
        QTest::newRow("SIGHUP") << SIGHUP << 9;
        QTest::newRow("unknown") << 99 << 9;
    }

    void exitCodes()
    {
        QFETCH(int, signal);
        QFETCH(int, code);
        QCOMPARE(SysUtils::exitCodeForSignal(signal), code);
    }

    // The handlers in a process of their own.
    void crashHandlers_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("code");
        QTest::newRow("SIGTERM") << "sigterm" << 0;
        QTest::newRow("terminate") << "terminate" << 4;
        QTest::newRow("out of memory") << "out-of-memory" << 3;
        QTest::newRow("exitOnSignal SIGABRT") << QString("signal:%1").arg(SIGABRT) << 8;
        QTest::newRow("exitOnSignal SIGSEGV") << QString("signal:%1").arg(SIGSEGV) << 5;
        QTest::newRow("exitOnSignal unlisted") << "signal:77" << 9;
    }

    // Starts this binary as a child, with the switch and the event. The child must end normally
    // with the row's code and print nothing on standard error.
    void crashHandlers()
    {
        QFETCH(QString, event);
        QFETCH(int, code);
#if defined(__SANITIZE_ADDRESS__)
#define LUMIRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMIRA_ASAN 1
#endif
#endif
#ifdef LUMIRA_ASAN
        // Under AddressSanitizer the huge allocation never reaches the program's handler, so that
        // row cannot be checked.
        if (event == QLatin1String("out-of-memory"))
            QSKIP("AddressSanitizer reports an allocation this large itself: operator new does not throw");
#endif
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(CHILD_SWITCH), event});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), code);
        QVERIFY(child.readAllStandardError().isEmpty());
    }

    // A fault the program does not handle ends it with one line, on standard
    // error and in the log, and the exit code 2.
    void fatalSignals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("signal");
        QTest::newRow("invalid memory access") << "segv" << "SIGSEGV";
        QTest::newRow("stack overflow") << "stack" << "SIGSEGV";
        QTest::newRow("bus error") << "bus" << "SIGBUS";
        QTest::newRow("illegal instruction") << "ill" << "SIGILL";
        QTest::newRow("arithmetic fault") << "fpe" << "SIGFPE";
        // The line goes to standard error only, not to what the log's
        // descriptor has become.
        QTest::newRow("after the log was released") << "segv+released" << "SIGSEGV";
    }

    // Each child writes its log into a fresh folder, named to it through CHILD_LOGS_VARIABLE.
    void fatalSignals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, signal);
        QTemporaryDir logs;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(CHILD_LOGS_VARIABLE), logs.path());
        // A sanitizer build would report the fault itself, before the
        // program's own handler: in the child it leaves these signals alone.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Appends to any options already set, joined with ":" as the sanitizer expects.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           asan + (asan.isEmpty() ? "" : ":")
                               + "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(CHILD_SWITCH), "fault:" + kind});
        QVERIFY(child.waitForFinished(30000));
        // The exact and only text expected on standard error, for example "FATAL_SIGNAL SIGBUS:
        // the program ends with exit code 2" followed by a newline.
        const QByteArray line = "FATAL_SIGNAL " + signal.toLatin1() + ": the program ends with exit code 2\n";
        QCOMPARE(child.readAllStandardError(), line);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 2);

        // The logger writes one file, whose name ends in _FrLumira.log, into the child's folder.
        const QStringList files = QDir(logs.path()).entryList({QStringLiteral("*_FrLumira.log")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QByteArray log = readFile(logs.filePath(files.constFirst()));
        if (kind.endsWith("+released")) {
            // After the release the log ends with its own closing line. The file that took the old
            // descriptor stays empty, so the fatal line went to standard error only.
            QVERIFY2(log.endsWith("Stop logging\n"), log.right(300).constData());
            QCOMPARE(readFile(logs.filePath(AFTER_LOG_FILE)), QByteArray());
        } else {
            // Nothing may come between the ready line and the fatal line.
            QVERIFY2(log.endsWith("CHILD_READY\n" + line), log.right(300).constData());
        }
    }

    // What each operation starts, through the stubs.
    void commands_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("calls");
        // A reboot first asks systemctl plainly, then with --force once the force-reboot delay has
        // passed.
        QTest::newRow("reboot, then forced") << "reboot" << QStringList{"systemctl reboot", "systemctl --force reboot"};
        QTest::newRow("power off") << "shutdown" << QStringList{"systemctl poweroff"};
        QTest::newRow("monitor on") << "monitorOn" << QStringList{"xset dpms force on"};
        QTest::newRow("monitor off") << "monitorOff" << QStringList{"xset dpms force off"};
        QTest::newRow("print queue") << "cleanPrintSpooler" << QStringList{"cancel -a"};
    }

    void commands()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, calls);
        // Shortens the force delay to 50 ms so the second reboot call comes well within the wait.
        // It is set back to the default at the end of the test.
        SysUtils::setForceRebootDelay(50);
        if (operation == "reboot")
            SysUtils::reboot();
        else if (operation == "shutdown")
            SysUtils::shutdown();
        else if (operation == "monitorOn")
            SysUtils::monitorOn();
        else if (operation == "monitorOff")
            SysUtils::monitorOff();
        else
            SysUtils::cleanPrintSpooler();
        // Retries until the stub log matches or 15 s pass, since each stub is a separate process.
        QTRY_COMPARE_WITH_TIMEOUT(stubCalls(), calls, 15000);
        SysUtils::setForceRebootDelay(SysUtils::FORCE_REBOOT_DELAY_MS);
    }

    // Without the program the reboot falls back at once, and says so.
    void rebootWithoutProgram()
    {
        // Points PATH at a folder that was never created, so systemctl cannot be found.
        qputenv("PATH", (dir.path() + QStringLiteral("/empty")).toLocal8Bit());
        SysUtils::setForceRebootDelay(50);
        MessageCapture capture;
        SysUtils::reboot();
        // The test expects two FORCE_REBOOTING warnings and one START_REBOOTING, one TOOL_MISSING
        // entry naming systemctl, and no PROGRAM_NOT_STARTED.
        QTRY_COMPARE(capture.count(QtWarningMsg, "FORCE_REBOOTING"), 2);
        QCOMPARE(capture.count(QtWarningMsg, "START_REBOOTING"), 1);
        QCOMPARE(capture.texts(QtWarningMsg).filter("TOOL_MISSING"),
                 QStringList{"TOOL_MISSING systemctl: not found on the program search path, "
                             "the machine is not restarted"});
        QCOMPARE(capture.count("PROGRAM_NOT_STARTED"), 0);
        // PATH is restored before the stub log is checked. The empty log shows no stub ran.
        qputenv("PATH", stubs().toLocal8Bit());
        SysUtils::setForceRebootDelay(SysUtils::FORCE_REBOOT_DELAY_MS);
        QVERIFY(stubCalls().isEmpty());
    }

    // A system tool that is not installed is named once, with what the
    // helper then does not do.
    void missingTool_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("entry");
        QTest::newRow("power off") << "shutdown"
                                   << "TOOL_MISSING systemctl: not found on the program search path, "
                                      "the machine is not powered off";
        QTest::newRow("monitor on") << "monitorOn"
                                    << "TOOL_MISSING xset: not found on the program search path, "
                                       "the monitor is not switched on";
        QTest::newRow("monitor off") << "monitorOff"
                                     << "TOOL_MISSING xset: not found on the program search path, "
                                        "the monitor is not switched off";
        QTest::newRow("print queue") << "cleanPrintSpooler"
                                     << "TOOL_MISSING cancel: not found on the program search path, "
                                        "the print queue is not emptied";
    }

    void missingTool()
    {
        QFETCH(QString, operation);
        QFETCH(QString, entry);
        qputenv("PATH", (dir.path() + QStringLiteral("/empty")).toLocal8Bit());
        MessageCapture capture;
        if (operation == "shutdown")
            SysUtils::shutdown();
        else if (operation == "monitorOn")
            SysUtils::monitorOn();
        else if (operation == "monitorOff")
            SysUtils::monitorOff();
        else
            SysUtils::cleanPrintSpooler();
        qputenv("PATH", stubs().toLocal8Bit());
        // Exactly one message is expected for the whole call, and it is a warning.
        QCOMPARE(capture.texts(), QStringList{entry});
        QCOMPARE(capture.messages().constFirst().type, QtWarningMsg);
    }

    void setSystemTime_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<bool>("isUtc");
        QTest::addColumn<QDateTime>("set"); // invalid: nothing set

        const QDateTime utc(QDate(2026, 3, 1), QTime(12, 30, 15, 750), Qt::UTC);
        // The milliseconds are dropped: 12:30:15.750 UTC is set as 12:30:15.
        QTest::newRow("UTC") << utc << true << QDateTime(QDate(2026, 3, 1), QTime(12, 30, 15), Qt::UTC);
        // 01:00 at +03:00 on 1 March is 22:00 UTC on 28 February, so the conversion crosses the
        // date.
        QTest::newRow("UTC+3, converted")
            << QDateTime(QDate(2026, 3, 1), QTime(1, 0, 0), Qt::OffsetFromUTC, 3 * 3600) << false
            << QDateTime(QDate(2026, 2, 28), QTime(22, 0, 0), Qt::UTC);
        // Moscow is at +03:00 all year, so 09:00 there on 1 July is 06:00 UTC.
        QTest::newRow("Moscow, converted")
            << QDateTime(QDate(2026, 7, 1), QTime(9, 0, 0), QTimeZone("Europe/Moscow")) << false
            << QDateTime(QDate(2026, 7, 1), QTime(6, 0, 0), Qt::UTC);
        QTest::newRow("invalid") << QDateTime() << false << QDateTime();
    }

    // A valid time sets the clock exactly once, in UTC, and logs one warning. An invalid one
    // returns false, sets nothing and says nothing.
    void setSystemTime()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(bool, isUtc);
        QFETCH(QDateTime, set);
        MessageCapture capture;
        QCOMPARE(SysUtils::setSystemTime(dateTime, isUtc), set.isValid());
        if (!set.isValid()) {
            QVERIFY(clockSets.isEmpty());
            QVERIFY(capture.messages().isEmpty());
            return;
        }
        QCOMPARE(clockSets, QList<QDateTime>{set});
        QCOMPARE(clockSets.constFirst().timeSpec(), Qt::UTC);
        const QStringList warnings = capture.texts(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        // The warning starts with the given time, then that time in UTC, both in ISO form. It has
        // four space-separated words in all.
        QVERIFY(warnings.constFirst().startsWith(dateTime.toString(Qt::ISODate) + QLatin1Char(' ')
                                                 + (isUtc ? dateTime : dateTime.toUTC()).toString(Qt::ISODate)));
        QCOMPARE(warnings.constFirst().split(QLatin1Char(' ')).size(), 4);
    }

    void dateTimeWithOffset_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("suffix");
        const QDate day(2026, 1, 15);
        const QTime time(10, 20, 30, 400);
        QTest::newRow("Kolkata") << QDateTime(day, time, QTimeZone("Asia/Kolkata")) << " +05:30";
        QTest::newRow("UTC") << QDateTime(day, time, Qt::UTC) << " +00:00";
        QTest::newRow("Moscow") << QDateTime(day, time, QTimeZone("Europe/Moscow")) << " +03:00";
        // St John's is at -03:30 in January, on standard time.
        QTest::newRow("St John's") << QDateTime(day, time, QTimeZone("America/St_Johns")) << " -03:30";
        QTest::newRow("offset -5") << QDateTime(day, time, Qt::OffsetFromUTC, -5 * 3600) << " -05:00";
    }

    // The text is the system locale's short form of the same time with the milliseconds dropped,
    // then a space and the offset as ±HH:MM.
    void dateTimeWithOffset()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, suffix);
        const QString text = SysUtils::dateTimeWithOffset(dateTime);
        QVERIFY2(text.endsWith(suffix), qPrintable(text));
        QCOMPARE(text.left(text.size() - suffix.size()),
                 QLocale::system().toString(QDateTime(dateTime.date(), QTime(10, 20, 30), Qt::OffsetFromUTC,
                                                      dateTime.offsetFromUtc()),
                                            QLocale::ShortFormat));
    }

    void chooseTimeZone_data()
    {
        QTest::addColumn<int>("hours");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("-5") << -5 << true << QByteArray("UTC-05:00");
        QTest::newRow("0") << 0 << true << QByteArray("UTC+00:00");
        QTest::newRow("3") << 3 << true << QByteArray("UTC+03:00");
        QTest::newRow("12") << 12 << true << QByteArray("UTC+12:00");
        QTest::newRow("15: no zone") << 15 << false << QByteArray();
    }

    // chosen starts as "stale" to show it is always overwritten: with the zone's id when one is
    // found, and emptied when none is.
    void chooseTimeZone()
    {
        QFETCH(int, hours);
        QFETCH(bool, found);
        QFETCH(QByteArray, id);
        MessageCapture capture;
        QByteArray chosen = "stale";
        QCOMPARE(SysUtils::chooseTimeZone(hours, QLocale::Russia, chosen), found);
        QCOMPARE(chosen, id);
        // Only a missing zone logs the critical INVALID_OFFCET entry with the hours.
        QCOMPARE(capture.count(QtCriticalMsg, QStringLiteral("INVALID_OFFCET %1").arg(hours)), found ? 0 : 1);
    }

    // The zone is installed through a stub timedatectl (alone on PATH) or,
    // where none runs, through the zone link of a system root of the test's
    // own: the machine's zone is never touched.
    void changeTimeZone_data()
    {
        QTest::addColumn<QString>("tool");  // "" none, "runs", "not running", "refuses", "ignores"
        QTest::addColumn<bool>("link");     // a zone link (and /etc/timezone) to start from
        QTest::addColumn<int>("hours");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("critical"); // the start of the critical entry, if any
        QTest::addColumn<QString>("zone");     // the zone in force afterwards
        QTest::addColumn<QStringList>("calls");

        // Each successful change through timedatectl reads the zone, sets it, then reads it back.
        const QString show = "timedatectl show --property=Timezone --value";
        auto set = [](const QString &zone) { return "timedatectl --no-ask-password set-timezone " + zone; };
        // Etc/GMT names carry the opposite sign: UTC+3 is Etc/GMT-3 and UTC-5 is Etc/GMT+5.
        QTest::newRow("UTC+3 through timedatectl")
            << "runs" << false << 3 << true << "" << "Etc/GMT-3" << QStringList{show, set("Etc/GMT-3"), show};
        QTest::newRow("UTC-5 through timedatectl")
            << "runs" << false << -5 << true << "" << "Etc/GMT+5" << QStringList{show, set("Etc/GMT+5"), show};
        QTest::newRow("UTC through timedatectl")
            << "runs" << false << 0 << true << "" << "Etc/GMT" << QStringList{show, set("Etc/GMT"), show};
        QTest::newRow("UTC+14 through timedatectl")
            << "runs" << false << 14 << true << "" << "Etc/GMT-14" << QStringList{show, set("Etc/GMT-14"), show};
        // +14 is accepted, but +15 and -13 are refused before any tool runs. The zone link keeps
        // Europe/Moscow.
        QTest::newRow("no zone for UTC+15")
            << "runs" << true << 15 << false << "INVALID_OFFCET 15" << "Europe/Moscow" << QStringList{};
        QTest::newRow("no zone for UTC-13")
            << "runs" << true << -13 << false << "INVALID_OFFCET -13" << "Europe/Moscow" << QStringList{};
        QTest::newRow("no right to change it")
            << "refuses" << false << 3 << false << "TIMEZONE SAVING ERROR" << "Europe/Moscow"
            << QStringList{show, set("Etc/GMT-3")};
        // The "ignores" stub accepts the set but never stores it, so the read-back still gives
        // Europe/Moscow and the change counts as failed.
        QTest::newRow("another zone read back")
            << "ignores" << false << 5 << false << "TIMEZONE SAVING ERROR" << "Europe/Moscow"
            << QStringList{show, set("Etc/GMT-5"), show};
        // With show failing and no zone link to fall back on, nothing is known to change from.
        QTest::newRow("no zone to read")
            << "not running" << false << 3 << false << "TIMEZONE LOADING ERROR" << "" << QStringList{show};
        QTest::newRow("UTC+3 through the zone link") << "" << true << 3 << true << "" << "Etc/GMT-3" << QStringList{};
        QTest::newRow("UTC-5 through the zone link") << "" << true << -5 << true << "" << "Etc/GMT+5" << QStringList{};
        // When timedatectl is present but cannot read the zone, the zone link is used instead,
        // after one show call.
        QTest::newRow("the zone link where timedatectl does not run")
            << "not running" << true << 3 << true << "" << "Etc/GMT-3" << QStringList{show};
        // UTC+7 becomes Etc/GMT-7, which has no file under the fake zoneinfo, so the link is left
        // on Europe/Moscow.
        QTest::newRow("no zone file to link to")
            << "" << true << 7 << false << "TIMEZONE SAVING ERROR" << "Europe/Moscow" << QStringList{};
        QTest::newRow("no zone link") << "" << false << 3 << false << "TIMEZONE LOADING ERROR" << "" << QStringList{};
    }

    // Builds a fake system root with four zone files and, for some rows, a zone link and
    // /etc/timezone. An optional timedatectl stub keeps its zone in a file, and the test then
    // checks the result, the stub calls, at most one critical entry and the zone left in force.
    void changeTimeZone()
    {
        QFETCH(QString, tool);
        QFETCH(bool, link);
        QFETCH(int, hours);
        QFETCH(bool, ok);
        QFETCH(QString, critical);
        QFETCH(QString, zone);
        QFETCH(QStringList, calls);

        QTemporaryDir fake;
        SysUtils::setSystemRoot(fake.path());
        const QString zoneinfo = fake.path() + "/usr/share/zoneinfo/";
        // The zone files only need to exist as targets for the link, so their content is a short
        // placeholder.
        for (const char *name : {"Europe/Moscow", "Etc/GMT-3", "Etc/GMT+5", "Etc/GMT"})
            QVERIFY(writeFile(zoneinfo + name, "TZif2"));
        const QString localtime = fake.path() + "/etc/localtime";
        QVERIFY(QDir().mkpath(fake.path() + "/etc"));
        if (link) {
            QVERIFY(QFile::link(zoneinfo + "Europe/Moscow", localtime));
            QVERIFY(writeFile(fake.path() + "/etc/timezone", "Europe/Moscow\n"));
        }

        const QString stubZone = fake.path() + "/stub-zone";
        const QString timedatectl = stubs() + "/timedatectl";
        if (!tool.isEmpty()) {
            // Shell built-ins only: nothing else is on PATH.
            QVERIFY(writeFile(stubZone, "Europe/Moscow\n"));
            QByteArray script = "#!/bin/sh\necho \"timedatectl $*\" >> \"$SYSUTILS_STUB_LOG\"\n"
                                "if [ \"$1\" = show ]; then\n";
            // For "show" the stub either fails the way a system without systemd does, or prints
            // the zone kept in stubZone.
            script += tool == "not running"
                ? "  echo 'System has not been booted with systemd as init system (PID 1).' >&2; exit 1\n"
                : "  read -r zone < '" + stubZone.toLocal8Bit() + "'; echo \"$zone\"; exit 0\n";
            script += "fi\n";
            if (tool == "refuses")
                script += "echo 'Failed to set time zone: Access denied' >&2; exit 1\n";
            else if (tool == "runs")
                script += "echo \"$3\" > '" + stubZone.toLocal8Bit() + "'\n";
            QVERIFY(writeFile(timedatectl, script, EXECUTABLE));
        }

        MessageCapture capture;
        QVERIFY(!SysUtils::systemRoot().isEmpty());
        const bool result = SysUtils::changeTimeZone(hours, QLocale::Russia);
        // The stub is removed and the root is reset before the checks, so a failing check leaves
        // neither behind for later tests.
        QFile::remove(timedatectl);
        SysUtils::setSystemRoot(QString());

        QCOMPARE(result, ok);
        QCOMPARE(stubCalls(), calls);
        const QStringList criticals = capture.texts(QtCriticalMsg);
        QCOMPARE(criticals.size(), critical.isEmpty() ? 0 : 1);
        if (!critical.isEmpty())
            QVERIFY2(criticals.constFirst().startsWith(critical), qPrintable(criticals.constFirst()));

        const bool throughTool = tool == "runs" || tool == "refuses" || tool == "ignores";
        const QString linked = QFileInfo(localtime).symLinkTarget();
        if (throughTool) {
            // Through the tool, the stub's file holds the zone in force and the zone link stays as
            // the test made it.
            QCOMPARE(QString::fromUtf8(readFile(stubZone)).trimmed(), zone);
            QCOMPARE(linked, link ? zoneinfo + "Europe/Moscow" : QString());
        } else {
            // Through the link, localtime points at the new zone file and /etc/timezone holds its
            // name plus a newline. /etc may hold only those two entries, so no temporary file is
            // left behind.
            QCOMPARE(linked, zone.isEmpty() ? QString() : zoneinfo + zone);
            QCOMPARE(QString::fromUtf8(readFile(fake.path() + "/etc/timezone")), zone.isEmpty() ? "" : zone + "\n");
            QCOMPARE(QDir(fake.path() + "/etc").entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                          | QDir::NoDotAndDotDot),
                     link ? QStringList({"localtime", "timezone"}) : QStringList());
        }
    }

    void uptimeAndBootTime()
    {
        bool ok = false;
        // The first field of /proc/uptime is the kernel's seconds since boot. It serves as the
        // reference, within two seconds.
        const double kernel = readFile("/proc/uptime").split(' ').value(0).toDouble(&ok);
        QVERIFY(ok);
        const qint64 uptime = SysUtils::uptime();
        QVERIFY(qAbs(uptime - qint64(kernel)) <= 2);
        const QDateTime boot = SysUtils::bootTime();
        QCOMPARE(boot.timeSpec(), Qt::UTC);
        // The boot time is in UTC and lies about uptime seconds before now.
        QVERIFY(qAbs(boot.secsTo(QDateTime::currentDateTimeUtc()) - uptime) <= 2);
    }

    void screenshotPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("saved");
        // ".png" is added unless the path already ends in lower-case ".png". That is why "a.PNG"
        // becomes "a.PNG.png".
        QTest::newRow("no suffix") << "shots/a" << "shots/a.png";
        QTest::newRow("suffix") << "a.png" << "a.png";
        QTest::newRow(".png inside") << "a.png.bak" << "a.png.bak";
        QTest::newRow("upper case") << "a.PNG" << "a.PNG.png";
    }

    void screenshotPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, saved);
        QCOMPARE(SysUtils::screenshotPath(path), saved);
    }

    void screenshot()
    {
        // The headless screen pictures the windows it shows: one covers it.
        class Filled : public QRasterWindow
        {
        protected:
            void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan); }
        } window;
        // The window reaches 40 pixels past the screen on each side, so every pixel of the screen
        // shows it.
        window.setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(-40, -40, 40, 40));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The folders shots/deep do not exist yet, so screenshot must make them.
        const QString base = dir.path() + QStringLiteral("/shots/deep/a");
        QVERIFY(SysUtils::screenshot(base));
        const QImage image(base + QStringLiteral(".png"), "PNG");
        QVERIFY(!image.isNull());
        // The picture has the screen's size and the window's colour at its centre.
        QCOMPARE(image.size(), QGuiApplication::primaryScreen()->size());
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::darkCyan));
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        const qint64 gib = qint64(1) << 30;
        // A unit is used only above its threshold. Exactly 5 GiB stays "5120 MB" and one byte more
        // gives "5 GB"; exactly 1024 stays "1024 bytes" and 1025 gives "1 KB".
        QTest::newRow("3 GiB") << 3 * gib << "3072 MB";
        QTest::newRow("5 GiB") << 5 * gib << "5120 MB";
        QTest::newRow("5 GiB + 1") << 5 * gib + 1 << "5 GB";
        QTest::newRow("931 GiB") << 931 * gib << "931 GB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1024 KB";
        QTest::newRow("1 MiB + 1") << qint64(1048577) << "1 MB";
        QTest::newRow("1025") << qint64(1025) << "1 KB";
        QTest::newRow("1024") << qint64(1024) << "1024 bytes";
        QTest::newRow("0") << qint64(0) << "0 bytes";
        // Negative counts are shown as bytes, unchanged.
        QTest::newRow("-1") << qint64(-1) << "-1 bytes";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(SysUtils::sizeText(bytes), text);
    }

    void disks()
    {
        qint64 freeBytes = 0;
        qint64 totalBytes = 0;
        QVERIFY(SysUtils::diskSpace(dir.path(), &freeBytes, &totalBytes));
        QVERIFY(freeBytes > 0 && freeBytes <= totalBytes);
        // A missing path returns false and sets both outputs to -1.
        QVERIFY(!SysUtils::diskSpace(dir.path() + "/missing", &freeBytes, &totalBytes));
        QCOMPARE(freeBytes, qint64(-1));
        QCOMPARE(totalBytes, qint64(-1));

        // The lines are joined by "; ", each a path, two spaces, then free/total in sizeText form.
        // The missing path is left out, while the temporary folder has exactly one line.
        const QString info = SysUtils::drivesInfo({dir.path(), dir.path() + "/missing"});
        const QStringList lines = info.split(QStringLiteral("; "));
        const QRegularExpression form(QStringLiteral("^.+  -?\\d+ (GB|MB|KB|bytes)/-?\\d+ (GB|MB|KB|bytes)$"));
        for (const QString &line : lines)
            QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(lines.filter(QRegularExpression("^" + QRegularExpression::escape(dir.path()) + "  ")).size(), 1);
        QVERIFY(!info.contains("/missing"));
        QVERIFY(lines.size() >= 2); // a mounted file system and the path

        // volumeInfo is true for the writable temporary folder and false for a missing path. The
        // loop below checks the first read-only mount that is a folder; if there is none, the test
        // passes with a note.
        QVERIFY(SysUtils::volumeInfo(dir.path()));
        QVERIFY(!SysUtils::volumeInfo(dir.path() + "/missing"));
        const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
        for (const QStorageInfo &v : volumes) {
            if (v.isValid() && v.isReadOnly() && QFileInfo(v.rootPath()).isDir()) {
                QVERIFY2(!SysUtils::volumeInfo(v.rootPath()), qPrintable(v.rootPath()));
                return;
            }
        }
        qInfo() << "no read-only file system mounted here";
    }

    // The read-outs of /sys and /proc, from a system root of the test's own.
    void temperature_data()
    {
        QTest::addColumn<QStringList>("files"); // "path=content"
        QTest::addColumn<long>("degrees");
        QTest::addColumn<bool>("found");
        // Zones are taken in numeric order, so zone2 (45500) wins over zone10. Millidegrees become
        // whole degrees: 45500 gives 45.
        QTest::newRow("thermal zones in numeric order")
            << QStringList{"sys/class/thermal/thermal_zone10/temp=80000", "sys/class/thermal/thermal_zone2/temp=45500"}
            << 45L << true;
        // A zone whose value does not parse is skipped. 51999 gives 51, so the fraction is cut,
        // not rounded.
        QTest::newRow("an unreadable zone is skipped")
            << QStringList{"sys/class/thermal/thermal_zone0/temp=n/a", "sys/class/thermal/thermal_zone1/temp=51999"}
            << 51L << true;
        QTest::newRow("hardware monitor when no zone")
            << QStringList{"sys/class/hwmon/hwmon0/temp1_input=38000"} << 38L << true;
        // With no sensor, false is returned and the value is set to 0.
        QTest::newRow("no sensor") << QStringList{} << 0L << false;
    }

    void temperature()
    {
        QFETCH(QStringList, files);
        QFETCH(long, degrees);
        QFETCH(bool, found);
        QTemporaryDir fake;
        // Each entry splits at its first "=", so a value such as "n/a" keeps its slash.
        for (const QString &f : qAsConst(files))
            QVERIFY(writeFile(fake.path() + '/' + f.section('=', 0, 0), f.section('=', 1).toLatin1()));
        SysUtils::setSystemRoot(fake.path());
        long value = -1;
        QCOMPARE(GetCpuTemperature(&value), found);
        QCOMPARE(value, degrees);
        QCOMPARE(SysUtils::cpuTemperature(), degrees);
        // A null output pointer is refused even when a sensor exists.
        QVERIFY(!GetCpuTemperature(nullptr));
    }

    void memory()
    {
        QTemporaryDir fake;
        QVERIFY(writeFile(fake.path() + "/proc/meminfo",
                          "MemTotal:       16318436 kB\nMemFree:         1234567 kB\nMemAvailable:   9876543 kB\n"));
        SysUtils::setSystemRoot(fake.path());
        // Values come in kB and are multiplied by 1024. The available figure is MemAvailable, not
        // MemFree.
        QCOMPARE(SysUtils::totalPhysicalMemory(), quint64(16318436) * 1024);
        QCOMPARE(SysUtils::availablePhysicalMemory(), quint64(9876543) * 1024);

        // Without /proc/meminfo the kernel's sysinfo answers.
        QTemporaryDir empty;
        // An empty root has no /proc/meminfo, so the figures come from the running machine and can
        // only be checked for sense.
        SysUtils::setSystemRoot(empty.path());
        const quint64 total = SysUtils::totalPhysicalMemory();
        const quint64 available = SysUtils::availablePhysicalMemory();
        QVERIFY(total > 0);
        QVERIFY(available > 0 && available <= total);
    }

    void network()
    {
        QTemporaryDir fake;
        QVERIFY(writeFile(fake.path() + "/proc/net/dev",
                          "Inter-|   Receive                                                |  Transmit\n"
                          " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
                          "    lo: 5000000    100    0    0    0     0          0         0  5000000    100    0    0    0     0       0          0\n"
                          "  eth0: 6000000000 2000   0    0    0     0          0         0  7000000000 1000   0    0    0     0       0          0\n"
                          " wlan0:    1000      10    0    0    0     0          0         0     2000     20    0    0    0     0       0          0\n"
                          "  lo2:      300      3    0    0    0     0          0         0      400      4    0    0    0     0       0          0\n"));
        // Type 1 keeps eth0 counted. wlan0 has no type file, so it is counted too, being neither
        // named lo nor typed loopback.
        QVERIFY(writeFile(fake.path() + "/sys/class/net/eth0/type", "1\n"));
        QVERIFY(writeFile(fake.path() + "/sys/class/net/lo2/type", "772\n"));
        SysUtils::setSystemRoot(fake.path());
        quint64 received = 0;
        quint64 sent = 0;
        QVERIFY(SysUtils::networkTraffic(&received, &sent));
        // lo by its name (no type file), lo2 by its loopback type: both left out.
        QCOMPARE(received, quint64(6000000000) + 1000);
        QCOMPARE(sent, quint64(7000000000) + 2000);

        QTemporaryDir empty;
        SysUtils::setSystemRoot(empty.path());
        // Without /proc/net/dev under the root there is nothing to read, and the call returns
        // false.
        QVERIFY(!SysUtils::networkTraffic(&received, &sent));
    }
};

int main(int argc, char *argv[])
{
    // The crash tests start this same binary as "binary --sysutils-child event". The child returns
    // before any GUI application exists, and fault events make their own QCoreApplication.
    if (argc == 3 && qstrcmp(argv[1], CHILD_SWITCH) == 0)
        return runChild(argc, argv, argv[2]);
    // The screenshot test needs a screen, so the tests run under a GUI application.
    QGuiApplication app(argc, argv);
    TestSysUtils test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sysutils.moc"
