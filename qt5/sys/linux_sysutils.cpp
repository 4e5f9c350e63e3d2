// The helpers of SysUtils that talk to this platform: the kernel's clocks,
// signals, /proc and /sys, and the system's programs.
#include "sys/sysutils.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

// The kernel's type of a loopback interface (ARPHRD_LOOPBACK).
constexpr int LOOPBACK_TYPE = 772;

QMutex seamMutex;
SysUtils::ClockSetter clockSetter;
QString systemRootPath;
QAtomicInt forceRebootDelayMs(SysUtils::FORCE_REBOOT_DELAY_MS);

const QString SYSTEMCTL = QStringLiteral("systemctl");

bool setRealtimeClock(const QDateTime &utc)
{
    timespec ts {};
    ts.tv_sec = time_t(utc.toSecsSinceEpoch());
    ts.tv_nsec = 0;
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

QByteArray readSystemFile(const QString &path)
{
    QFile file(SysUtils::systemRoot() + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program started and waited for until it runs (at most 5 s), with the
// system's environment and the application's folder as working folder. It
// deletes itself when it ends.
bool startProgram(const QString &program, const QStringList &arguments)
{
    auto *process = new QProcess;
    process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process->setWorkingDirectory(QCoreApplication::applicationDirPath());
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     &QObject::deleteLater);
    process->start(program, arguments, QIODevice::ReadWrite);
    if (process->waitForStarted(SysUtils::PROCESS_START_TIMEOUT_MS))
        return true;
    qWarning().noquote() << "PROGRAM_NOT_STARTED" << program << arguments.join(QLatin1Char(' '))
                         << process->errorString();
    process->deleteLater();
    return false;
}

void startDetached(const QString &program, const QStringList &arguments)
{
    if (!QProcess::startDetached(program, arguments, QCoreApplication::applicationDirPath()))
        qWarning().noquote() << "PROGRAM_NOT_STARTED" << program << arguments.join(QLatin1Char(' '));
}

void forceReboot()
{
    qWarning().noquote() << "FORCE_REBOOTING";
    QCoreApplication::processEvents();
    startDetached(SYSTEMCTL, {QStringLiteral("--force"), QStringLiteral("reboot")});
}

void outOfMemory()
{
    // Nothing that could allocate again: no destructors, no stream flushing.
    std::_Exit(SysUtils::EXIT_CODE_OUT_OF_MEMORY);
}

void terminated()
{
    std::exit(SysUtils::EXIT_CODE_TERMINATE);
}

void onSignal(int signal)
{
    SysUtils::exitOnSignal(signal);
}

} // namespace

// ---- clock ---------------------------------------------------------------------

qint64 SysUtils::uptime()
{
    timespec ts {};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return 0;
    return qint64(ts.tv_sec);
}

bool SysUtils::setSystemTime(const QDateTime &dateTime, bool isUtc)
{
    if (!dateTime.isValid())
        return false;
    const QDateTime target = isUtc ? dateTime : dateTime.toUTC();
    qWarning().noquote() << dateTime.toString(Qt::ISODate) << target.toString(Qt::ISODate)
                         << QDateTime::currentDateTimeUtc().toString(Qt::ISODate)
                         << QDateTime::currentDateTime().toString(Qt::ISODate);
    ClockSetter setter;
    {
        QMutexLocker lock(&seamMutex);
        setter = clockSetter;
    }
    const QDateTime whole = QDateTime(target.date(), QTime(target.time().hour(), target.time().minute(),
                                                           target.time().second()), Qt::UTC);
    const bool ok = setter ? setter(whole) : setRealtimeClock(whole);
    if (!ok)
        qWarning().noquote() << "SYSTEM_TIME_NOT_SET" << whole.toString(Qt::ISODate);
    return ok;
}

void SysUtils::setClockSetter(const ClockSetter &setter)
{
    QMutexLocker lock(&seamMutex);
    clockSetter = setter;
}

// ---- crash handlers --------------------------------------------------------

void SysUtils::installCrashHandlers()
{
    std::set_new_handler(outOfMemory);
    std::set_terminate(terminated);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
}

void SysUtils::exitOnSignal(int signal)
{
    // _exit is async-signal-safe; exit() and logging are not.
    _exit(exitCodeForSignal(signal));
}

// ---- power and the screen ----------------------------------------------------

void SysUtils::reboot()
{
    qWarning().noquote() << "START_REBOOTING";
    if (!startProgram(SYSTEMCTL, {QStringLiteral("reboot")}))
        forceReboot();
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        forceReboot();
        timer->deleteLater();
    });
    timer->start(forceRebootDelay());
}

void SysUtils::shutdown()
{
    if (!startProgram(SYSTEMCTL, {QStringLiteral("poweroff")}))
        startDetached(SYSTEMCTL, {QStringLiteral("--force"), QStringLiteral("poweroff")});
}

void SysUtils::monitorOn()
{
    startDetached(QStringLiteral("xset"), {QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("on")});
}

void SysUtils::monitorOff()
{
    startDetached(QStringLiteral("xset"), {QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("off")});
}

void SysUtils::cleanPrintSpooler()
{
    startDetached(QStringLiteral("cancel"), {QStringLiteral("-a")});
}

int SysUtils::forceRebootDelay()
{
    return forceRebootDelayMs.loadRelaxed();
}

void SysUtils::setForceRebootDelay(int ms)
{
    forceRebootDelayMs.storeRelaxed(ms);
}

// ---- hardware ------------------------------------------------------------------

QString SysUtils::systemRoot()
{
    QMutexLocker lock(&seamMutex);
    return systemRootPath;
}

void SysUtils::setSystemRoot(const QString &root)
{
    QMutexLocker lock(&seamMutex);
    systemRootPath = root;
}

bool GetCpuTemperature(long *temperature)
{
    if (!temperature)
        return false;
    *temperature = 0;
    // Thermal zones in their numeric order, then the hardware monitors.
    const QStringList groups = {QStringLiteral("/sys/class/thermal"), QStringLiteral("/sys/class/hwmon")};
    for (const QString &group : groups) {
        const bool thermal = group.endsWith(QLatin1String("thermal"));
        QDir dir(SysUtils::systemRoot() + group);
        QStringList entries = dir.entryList({thermal ? QStringLiteral("thermal_zone*") : QStringLiteral("hwmon*")},
                                            QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
        std::sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) {
            static const QRegularExpression digits(QStringLiteral("(\\d+)$"));
            return digits.match(a).captured(1).toInt() < digits.match(b).captured(1).toInt();
        });
        for (const QString &entry : qAsConst(entries)) {
            const QString file = group + QLatin1Char('/') + entry + (thermal ? QStringLiteral("/temp")
                                                                            : QStringLiteral("/temp1_input"));
            bool ok = false;
            const long milli = readSystemFile(file).trimmed().toLong(&ok);
            if (ok) {
                *temperature = milli / 1000;
                return true;
            }
        }
    }
    qWarning().noquote() << "NO_TEMPERATURE_SENSOR";
    return false;
}

long SysUtils::cpuTemperature()
{
    long value = 0;
    return GetCpuTemperature(&value) ? value : 0;
}

namespace {

// A "Name:   N kB" line of /proc/meminfo in bytes, -1 when missing.
qint64 meminfoValue(const QByteArray &meminfo, const QByteArray &name)
{
    const QList<QByteArray> lines = meminfo.split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith(name + ':'))
            continue;
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        bool ok = false;
        const qint64 value = parts.value(0).toLongLong(&ok);
        if (!ok)
            return -1;
        return parts.value(1) == "kB" ? value * 1024 : value;
    }
    return -1;
}

} // namespace

quint64 SysUtils::totalPhysicalMemory()
{
    const qint64 fromProc = meminfoValue(readSystemFile(QStringLiteral("/proc/meminfo")), "MemTotal");
    if (fromProc >= 0)
        return quint64(fromProc);
    struct sysinfo info {};
    return sysinfo(&info) == 0 ? quint64(info.totalram) * info.mem_unit : 0;
}

quint64 SysUtils::availablePhysicalMemory()
{
    const qint64 fromProc = meminfoValue(readSystemFile(QStringLiteral("/proc/meminfo")), "MemAvailable");
    if (fromProc >= 0)
        return quint64(fromProc);
    struct sysinfo info {};
    return sysinfo(&info) == 0 ? (quint64(info.freeram) + info.bufferram) * info.mem_unit : 0;
}

bool SysUtils::networkTraffic(quint64 *received, quint64 *sent)
{
    const QByteArray table = readSystemFile(QStringLiteral("/proc/net/dev"));
    if (table.isEmpty())
        return false;
    quint64 in = 0;
    quint64 out = 0;
    const QList<QByteArray> lines = table.split('\n');
    // Two heading lines, then "name: rx-bytes packets errs drop fifo frame
    // compressed multicast tx-bytes ...".
    for (int i = 2; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon < 0)
            continue;
        const QString name = QString::fromLatin1(lines.at(i).left(colon).trimmed());
        const QList<QByteArray> fields = lines.at(i).mid(colon + 1).simplified().split(' ');
        if (fields.size() < 9)
            continue;
        bool typeOk = false;
        const int type = readSystemFile(QStringLiteral("/sys/class/net/%1/type").arg(name)).trimmed().toInt(&typeOk);
        if (typeOk ? type == LOOPBACK_TYPE : name == QLatin1String("lo"))
            continue;
        in += fields.at(0).toULongLong();
        out += fields.at(8).toULongLong();
    }
    if (received)
        *received = in;
    if (sent)
        *sent = out;
    return true;
}
