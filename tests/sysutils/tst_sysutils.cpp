#include "sys/sysutils.h"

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

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

namespace {

const char *const CHILD_SWITCH = "--sysutils-child";

// The child process of the crash-handler tests: installs the handlers and
// then meets the event named.
int runChild(const QByteArray &event)
{
    SysUtils::installCrashHandlers();
    if (event == "sigterm") {
        std::raise(SIGTERM);
    } else if (event == "terminate") {
        std::terminate();
    } else if (event == "out-of-memory") {
        void *p = ::operator new(std::size_t(-1) / 2);
        std::printf("%p\n", p);
    } else if (event.startsWith("signal:")) {
        SysUtils::exitOnSignal(event.mid(7).toInt());
    }
    return 99; // the event did not end the process
}

bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return permissions == QFile::Permissions() || QFile::setPermissions(path, permissions);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QFile::Permissions EXECUTABLE = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

class TestSysUtils : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QByteArray savedPath;
    QList<QDateTime> clockSets;

    QString stubs() const { return dir.path() + QStringLiteral("/stubs"); }
    QString stubLog() const { return dir.path() + QStringLiteral("/stub.log"); }
    QString root() const { return dir.path() + QStringLiteral("/root"); }

    QStringList stubCalls() const
    {
        return QString::fromUtf8(readFile(stubLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Every system program the helpers start is a stub that writes its
        // name and arguments; PATH holds nothing else, so no real one runs.
        for (const char *name : {"systemctl", "xset", "cancel"}) {
            QVERIFY(writeFile(stubs() + QLatin1Char('/') + name,
                              QByteArray("#!/bin/sh\necho \"") + name + " $*\" >> \"$SYSUTILS_STUB_LOG\"\n",
                              EXECUTABLE));
        }
        savedPath = qgetenv("PATH");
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

    void init()
    {
        QFile::remove(stubLog());
        clockSets.clear();
        SysUtils::setSystemRoot(QString());
    }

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

    // What each operation starts, through the stubs.
    void commands_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("calls");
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
        QTRY_COMPARE_WITH_TIMEOUT(stubCalls(), calls, 15000);
        SysUtils::setForceRebootDelay(SysUtils::FORCE_REBOOT_DELAY_MS);
    }

    // Without the program the reboot falls back at once, and says so.
    void rebootWithoutProgram()
    {
        qputenv("PATH", (dir.path() + QStringLiteral("/empty")).toLocal8Bit());
        SysUtils::setForceRebootDelay(50);
        MessageCapture capture;
        SysUtils::reboot();
        QTRY_COMPARE(capture.count(QtWarningMsg, "FORCE_REBOOTING"), 2);
        QCOMPARE(capture.count(QtWarningMsg, "START_REBOOTING"), 1);
        QVERIFY(capture.count(QtWarningMsg, "PROGRAM_NOT_STARTED systemctl") >= 1);
        qputenv("PATH", stubs().toLocal8Bit());
        SysUtils::setForceRebootDelay(SysUtils::FORCE_REBOOT_DELAY_MS);
        QVERIFY(stubCalls().isEmpty());
    }

    void setSystemTime_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<bool>("isUtc");
        QTest::addColumn<QDateTime>("set"); // invalid: nothing set

        const QDateTime utc(QDate(2026, 3, 1), QTime(12, 30, 15, 750), Qt::UTC);
        QTest::newRow("UTC") << utc << true << QDateTime(QDate(2026, 3, 1), QTime(12, 30, 15), Qt::UTC);
        QTest::newRow("UTC+3, converted")
            << QDateTime(QDate(2026, 3, 1), QTime(1, 0, 0), Qt::OffsetFromUTC, 3 * 3600) << false
            << QDateTime(QDate(2026, 2, 28), QTime(22, 0, 0), Qt::UTC);
        QTest::newRow("Moscow, converted")
            << QDateTime(QDate(2026, 7, 1), QTime(9, 0, 0), QTimeZone("Europe/Moscow")) << false
            << QDateTime(QDate(2026, 7, 1), QTime(6, 0, 0), Qt::UTC);
        QTest::newRow("invalid") << QDateTime() << false << QDateTime();
    }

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
        QTest::newRow("St John's") << QDateTime(day, time, QTimeZone("America/St_Johns")) << " -03:30";
        QTest::newRow("offset -5") << QDateTime(day, time, Qt::OffsetFromUTC, -5 * 3600) << " -05:00";
    }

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

    void chooseTimeZone()
    {
        QFETCH(int, hours);
        QFETCH(bool, found);
        QFETCH(QByteArray, id);
        MessageCapture capture;
        QByteArray chosen = "stale";
        QCOMPARE(SysUtils::chooseTimeZone(hours, QLocale::Russia, chosen), found);
        QCOMPARE(chosen, id);
        QCOMPARE(capture.count(QtCriticalMsg, QStringLiteral("INVALID_OFFCET %1").arg(hours)), found ? 0 : 1);
    }

    void uptimeAndBootTime()
    {
        bool ok = false;
        const double kernel = readFile("/proc/uptime").split(' ').value(0).toDouble(&ok);
        QVERIFY(ok);
        const qint64 uptime = SysUtils::uptime();
        QVERIFY(qAbs(uptime - qint64(kernel)) <= 2);
        const QDateTime boot = SysUtils::bootTime();
        QCOMPARE(boot.timeSpec(), Qt::UTC);
        QVERIFY(qAbs(boot.secsTo(QDateTime::currentDateTimeUtc()) - uptime) <= 2);
    }

    void screenshotPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("saved");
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
        window.setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(-40, -40, 40, 40));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString base = dir.path() + QStringLiteral("/shots/deep/a");
        QVERIFY(SysUtils::screenshot(base));
        const QImage image(base + QStringLiteral(".png"), "PNG");
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QGuiApplication::primaryScreen()->size());
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::darkCyan));
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        const qint64 gib = qint64(1) << 30;
        QTest::newRow("3 GiB") << 3 * gib << "3072 MB";
        QTest::newRow("5 GiB") << 5 * gib << "5120 MB";
        QTest::newRow("5 GiB + 1") << 5 * gib + 1 << "5 GB";
        QTest::newRow("931 GiB") << 931 * gib << "931 GB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1024 KB";
        QTest::newRow("1 MiB + 1") << qint64(1048577) << "1 MB";
        QTest::newRow("1025") << qint64(1025) << "1 KB";
        QTest::newRow("1024") << qint64(1024) << "1024 bytes";
        QTest::newRow("0") << qint64(0) << "0 bytes";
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
        QVERIFY(!SysUtils::diskSpace(dir.path() + "/missing", &freeBytes, &totalBytes));
        QCOMPARE(freeBytes, qint64(-1));
        QCOMPARE(totalBytes, qint64(-1));

        const QString info = SysUtils::drivesInfo({dir.path(), dir.path() + "/missing"});
        const QStringList lines = info.split(QStringLiteral("; "));
        const QRegularExpression form(QStringLiteral("^.+  -?\\d+ (GB|MB|KB|bytes)/-?\\d+ (GB|MB|KB|bytes)$"));
        for (const QString &line : lines)
            QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(lines.filter(QRegularExpression("^" + QRegularExpression::escape(dir.path()) + "  ")).size(), 1);
        QVERIFY(!info.contains("/missing"));
        QVERIFY(lines.size() >= 2); // a mounted file system and the path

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
        QTest::newRow("thermal zones in numeric order")
            << QStringList{"sys/class/thermal/thermal_zone10/temp=80000", "sys/class/thermal/thermal_zone2/temp=45500"}
            << 45L << true;
        QTest::newRow("an unreadable zone is skipped")
            << QStringList{"sys/class/thermal/thermal_zone0/temp=n/a", "sys/class/thermal/thermal_zone1/temp=51999"}
            << 51L << true;
        QTest::newRow("hardware monitor when no zone")
            << QStringList{"sys/class/hwmon/hwmon0/temp1_input=38000"} << 38L << true;
        QTest::newRow("no sensor") << QStringList{} << 0L << false;
    }

    void temperature()
    {
        QFETCH(QStringList, files);
        QFETCH(long, degrees);
        QFETCH(bool, found);
        QTemporaryDir fake;
        for (const QString &f : qAsConst(files))
            QVERIFY(writeFile(fake.path() + '/' + f.section('=', 0, 0), f.section('=', 1).toLatin1()));
        SysUtils::setSystemRoot(fake.path());
        long value = -1;
        QCOMPARE(GetCpuTemperature(&value), found);
        QCOMPARE(value, degrees);
        QCOMPARE(SysUtils::cpuTemperature(), degrees);
        QVERIFY(!GetCpuTemperature(nullptr));
    }

    void memory()
    {
        QTemporaryDir fake;
        QVERIFY(writeFile(fake.path() + "/proc/meminfo",
                          "MemTotal:       16318436 kB\nMemFree:         1234567 kB\nMemAvailable:   9876543 kB\n"));
        SysUtils::setSystemRoot(fake.path());
        QCOMPARE(SysUtils::totalPhysicalMemory(), quint64(16318436) * 1024);
        QCOMPARE(SysUtils::availablePhysicalMemory(), quint64(9876543) * 1024);

        // Without /proc/meminfo the kernel's sysinfo answers.
        QTemporaryDir empty;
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
        QVERIFY(!SysUtils::networkTraffic(&received, &sent));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], CHILD_SWITCH) == 0)
        return runChild(argv[2]);
    QGuiApplication app(argc, argv);
    TestSysUtils test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sysutils.moc"
