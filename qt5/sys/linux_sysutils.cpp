// The helpers of SysUtils that talk to this platform: the kernel's clocks,
// signals, /proc and /sys, and the system's programs.
#include "sys/sysutils.h"

#include "logger/loggermanager.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

// The kernel's type of a loopback interface (ARPHRD_LOOPBACK).
constexpr int LOOPBACK_TYPE = 772;

// Guards clockSetter and systemRootPath; each read and write of them in this file takes it.
QMutex seamMutex;
// When empty, setSystemTime sets the kernel's real-time clock itself.
SysUtils::ClockSetter clockSetter;
// Prefixed to the /proc, /sys, /etc and zoneinfo paths these helpers use; left empty, the paths
// are used as written.
QString systemRootPath;
// Atomic so the delay can be read and set without seamMutex; relaxed order suffices because it
// orders nothing else.
QAtomicInt forceRebootDelayMs(SysUtils::FORCE_REBOOT_DELAY_MS);

const QString SYSTEMCTL = QStringLiteral("systemctl");
const QString XSET = QStringLiteral("xset");
const QString CANCEL = QStringLiteral("cancel");
const QString TIMEDATECTL = QStringLiteral("timedatectl");

// What precedes a zone's name in the path of its zone file.
const QString ZONEINFO_MARK = QStringLiteral("/zoneinfo/");
// The whole-hour offsets the system has a fixed zone for.
constexpr qint32 WESTMOST_ZONE_HOURS = -12;
constexpr qint32 EASTMOST_ZONE_HOURS = 14;

// The signals of a fault the program cannot go on after.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// The fault handler's own stack: after a stack overflow the thread's has no room.
constexpr std::size_t FAULT_STACK_SIZE = 64 * 1024;
// Static, so it exists before any fault; installCrashHandlers registers it with sigaltstack.
alignas(16) char faultStack[FAULT_STACK_SIZE];

// Sub-second parts are zeroed. Without the right to change CLOCK_REALTIME, clock_settime fails and
// false is returned.
bool setRealtimeClock(const QDateTime &utc)
{
    timespec ts {};
    ts.tv_sec = time_t(utc.toSecsSinceEpoch());
    ts.tv_nsec = 0;
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

// A file that cannot be opened reads as empty, so callers cannot tell a missing file from an empty
// one.
QByteArray readSystemFile(const QString &path)
{
    QFile file(SysUtils::systemRoot() + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class Start { Started, Missing, Failed };

bool isInstalled(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The one entry of a helper whose tool is not installed.
void reportMissing(const QString &program, const QString &notDone)
{
    qWarning().noquote() << QStringLiteral("TOOL_MISSING %1: not found on the program search path, %2")
                                .arg(program, notDone);
}

// A program started and waited for until it runs (at most 5 s), with the
// system's environment and the application's folder as working folder. It
// deletes itself when it ends. One that is not installed is not started and
// not reported: the caller says what is then not done.
Start startProgram(const QString &program, const QStringList &arguments)
{
    // findExecutable searches the program search path, so a missing tool returns before any
    // QProcess is made.
    if (!isInstalled(program))
        return Start::Missing;
    auto *process = new QProcess;
    process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process->setWorkingDirectory(QCoreApplication::applicationDirPath());
    // The process owns itself: no caller keeps the pointer, and deleteLater on finished frees it
    // once it ends.
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     &QObject::deleteLater);
    process->start(program, arguments, QIODevice::ReadWrite);
    // Waits only until the program has started; its exit code is never read.
    if (process->waitForStarted(SysUtils::PROCESS_START_TIMEOUT_MS))
        return Start::Started;
    qWarning().noquote() << "PROGRAM_NOT_STARTED" << program << arguments.join(QLatin1Char(' '))
                         << process->errorString();
    // Deleted here without waiting for finished.
    process->deleteLater();
    return Start::Failed;
}

// A program started on its own, not waited for; like startProgram, one that
// is not installed is not reported here.
Start startDetached(const QString &program, const QStringList &arguments)
{
    if (!isInstalled(program))
        return Start::Missing;
    // Returns once the program is launched; its end and exit code are never seen.
    if (QProcess::startDetached(program, arguments, QCoreApplication::applicationDirPath()))
        return Start::Started;
    qWarning().noquote() << "PROGRAM_NOT_STARTED" << program << arguments.join(QLatin1Char(' '));
    return Start::Failed;
}

void startDetachedOrReport(const QString &program, const QStringList &arguments, const QString &notDone)
{
    // Only Missing is reported here, because startDetached has already logged Failed.
    if (startDetached(program, arguments) == Start::Missing)
        reportMissing(program, notDone);
}

void forceReboot()
{
    qWarning().noquote() << "FORCE_REBOOTING";
    QCoreApplication::processEvents();
    // Its result is ignored; nothing else is tried after it.
    startDetached(SYSTEMCTL, {QStringLiteral("--force"), QStringLiteral("reboot")});
}

// Installed as the new-handler: if it returned, operator new would retry the allocation, so it
// ends the process instead.
void outOfMemory()
{
    // Nothing that could allocate again: no destructors, no stream flushing.
    std::_Exit(SysUtils::EXIT_CODE_OUT_OF_MEMORY);
}

// std::exit runs static destructors and atexit handlers, unlike the out-of-memory and fault paths.
void terminated()
{
    std::exit(SysUtils::EXIT_CODE_TERMINATE);
}

// The SIGTERM handler, a plain function as sigaction needs.
void onSignal(int signal)
{
    SysUtils::exitOnSignal(signal);
}

// ---- the fault handler: async-signal-safe calls only ----

const char *faultSignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    default:
        return "SIGNAL";
    }
}

// Copies until size - 1 bytes are used, always keeping the last byte free; onFault puts its
// newline there without a bounds check.
void appendText(char *line, std::size_t size, std::size_t *length, const char *text)
{
    while (*text && *length + 1 < size)
        line[(*length)++] = *text++;
}

// Digits come out lowest first and are written back in reverse. 0u - unsigned(number) gives the
// magnitude even for the most negative int, where negating the int itself would overflow. Example:
// -42 stores '2','4', writes '-', then '4','2'.
void appendNumber(char *line, std::size_t size, std::size_t *length, int number)
{
    char digits[12];
    std::size_t count = 0;
    unsigned value = number < 0 ? 0u - unsigned(number) : unsigned(number);
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof digits);
    if (number < 0 && *length + 1 < size)
        line[(*length)++] = '-';
    while (count > 0 && *length + 1 < size)
        line[(*length)++] = digits[--count];
}

// A short write continues with the rest and an interrupted one is retried; any other error or a
// zero-byte write gives up silently, because nothing can be reported from here.
void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= std::size_t(written);
    }
}

// Builds its line in a stack buffer with hand-made formatting, so no allocation or stdio runs in
// the handler. At most 95 characters of text plus the newline fit in the 96 bytes.
void onFault(int signal)
{
    char line[96];
    std::size_t length = 0;
    appendText(line, sizeof line, &length, "FATAL_SIGNAL ");
    appendText(line, sizeof line, &length, faultSignalName(signal));
    appendText(line, sizeof line, &length, ": the program ends with exit code ");
    appendNumber(line, sizeof line, &length, SysUtils::EXIT_CODE_UNHANDLED_FAULT);
    line[length++] = '\n';
    writeAll(STDERR_FILENO, line, length);
    // The log descriptor gets the same line unless it is standard error itself; a negative
    // descriptor is skipped.
    const int log = LoggerManager::mainFileDescriptor();
    if (log >= 0 && log != STDERR_FILENO)
        writeAll(log, line, length);
    _exit(SysUtils::EXIT_CODE_UNHANDLED_FAULT);
}

} // namespace

// ---- clock ---------------------------------------------------------------------

qint64 SysUtils::uptime()
{
    timespec ts {};
    // CLOCK_BOOTTIME keeps counting through suspend. The result is in whole seconds, and a failed
    // read gives 0.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return 0;
    return qint64(ts.tv_sec);
}

bool SysUtils::setSystemTime(const QDateTime &dateTime, bool isUtc)
{
    if (!dateTime.isValid())
        return false;
    // A local time is converted to UTC first; a UTC one is used as it is.
    const QDateTime target = isUtc ? dateTime : dateTime.toUTC();
    qWarning().noquote() << dateTime.toString(Qt::ISODate) << target.toString(Qt::ISODate)
                         << QDateTime::currentDateTimeUtc().toString(Qt::ISODate)
                         << QDateTime::currentDateTime().toString(Qt::ISODate);
    // The setter is copied under the lock and called outside it, so a setter that calls
    // setClockSetter does not deadlock on the non-recursive mutex.
    ClockSetter setter;
    {
        QMutexLocker lock(&seamMutex);
        setter = clockSetter;
    }
    // Milliseconds are dropped: 12:30:45.900 becomes 12:30:45.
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

// ---- time zone ----------------------------------------------------------------

namespace {

// Maps a whole-hour offset to a fixed zone: 3 gives Etc/GMT-3, -5 gives Etc/GMT+5, 0 gives
// Etc/GMT, and anything outside -12..14 gives an empty name, which changeTimeZone refuses.
QString fixedZoneName(qint32 offsetHours)
{
    if (offsetHours < WESTMOST_ZONE_HOURS || offsetHours > EASTMOST_ZONE_HOURS)
        return QString();
    if (offsetHours == 0)
        return QStringLiteral("Etc/GMT");
    // The zone names count the other way round: Etc/GMT-3 is three hours ahead.
    return QStringLiteral("Etc/GMT%1%2")
        .arg(offsetHours > 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(qAbs(offsetHours));
}

// Where the system keeps its zone.
class ZoneStore
{
public:
    virtual ~ZoneStore() = default;
    // The name of the zone in force ("Europe/Moscow"), or false and why not.
    virtual bool read(QString *zone, QString *error) = 0;
    // Sets the zone by its name, such as Etc/GMT-3; it gives false with *error set when it cannot.
    virtual bool install(const QString &zone, QString *error) = 0;
};

// Through timedatectl, which asks for no password: a process without the
// right to change the zone is refused.
class TimedatectlZone : public ZoneStore
{
public:
    bool read(QString *zone, QString *error) override
    {
        QByteArray out;
        // Asks for the bare value of the Timezone property, a name followed by a newline.
        if (!run({QStringLiteral("show"), QStringLiteral("--property=Timezone"), QStringLiteral("--value")}, &out,
                 error))
            return false;
        *zone = QString::fromUtf8(out).trimmed();
        if (zone->isEmpty())
            *error = QStringLiteral("timedatectl names no zone");
        return !zone->isEmpty();
    }

    // The output is discarded; only success and the error text matter.
    bool install(const QString &zone, QString *error) override
    {
        QByteArray out;
        return run({QStringLiteral("--no-ask-password"), QStringLiteral("set-timezone"), zone}, &out, error);
    }

private:
    // Runs timedatectl to its end within the start and answer timeouts. On a non-zero exit, *error
    // quotes the arguments, the exit code and standard error.
    static bool run(const QStringList &arguments, QByteArray *out, QString *error)
    {
        if (!isInstalled(TIMEDATECTL)) {
            *error = QStringLiteral("timedatectl is not installed");
            return false;
        }
        QProcess process;
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start(TIMEDATECTL, arguments, QIODevice::ReadOnly);
        if (!process.waitForStarted(SysUtils::PROCESS_START_TIMEOUT_MS)) {
            *error = QStringLiteral("timedatectl does not start: %1").arg(process.errorString());
            return false;
        }
        if (!process.waitForFinished(SysUtils::TIME_ZONE_TOOL_TIMEOUT_MS)) {
            // A tool that hangs is killed and reaped before returning, so the QProcess is not
            // destroyed while the tool still runs.
            process.kill();
            process.waitForFinished();
            *error = QStringLiteral("timedatectl gave no answer within %1 ms").arg(SysUtils::TIME_ZONE_TOOL_TIMEOUT_MS);
            return false;
        }
        *out = process.readAllStandardOutput();
        // A crash counts as failure even if its exit code reads 0.
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        *error = QStringLiteral("timedatectl %1 ended with %2: %3")
                     .arg(arguments.join(QLatin1Char(' ')))
                     .arg(process.exitCode())
                     .arg(said);
        return false;
    }
};

// The zone link /etc/localtime into the zone files, and the zone's name in
// /etc/timezone where the system keeps that file.
class ZoneLink : public ZoneStore
{
public:
    // When /etc/localtime is a link, the zone is the part of its target after /zoneinfo/, so
    // /usr/share/zoneinfo/Etc/GMT-3 gives Etc/GMT-3. A plain file, or none at all, falls back to
    // the name in /etc/timezone.
    bool read(QString *zone, QString *error) override
    {
        const QString link = localtime();
        const QFileInfo info(link);
        if (info.isSymLink()) {
            const QString target = info.symLinkTarget();
            const int at = target.indexOf(ZONEINFO_MARK);
            if (at >= 0) {
                *zone = target.mid(at + ZONEINFO_MARK.size());
                return true;
            }
            *error = QStringLiteral("%1 links to %2, not to a zone file").arg(link, target);
            return false;
        }
        QFile named(timezoneFile());
        if (named.open(QIODevice::ReadOnly)) {
            *zone = QString::fromUtf8(named.readAll()).trimmed();
            if (!zone->isEmpty())
                return true;
        }
        *error = QStringLiteral("%1 is no zone link and %2 names no zone").arg(link, timezoneFile());
        return false;
    }

    bool install(const QString &zone, QString *error) override
    {
        // The target lies under the same system root as the link and must be an existing file.
        const QString target = SysUtils::systemRoot() + QStringLiteral("/usr/share/zoneinfo/") + zone;
        if (!QFileInfo(target).isFile()) {
            *error = QStringLiteral("there is no zone file %1").arg(target);
            return false;
        }
        // A new link beside the old one replaces it in one step.
        const QString link = localtime();
        // The temporary name carries the process id, so two processes do not share it; any
        // leftover of it is removed first, because symlink refuses an existing name.
        const QByteArray fresh = QFile::encodeName(
            QStringLiteral("%1.%2.new").arg(link).arg(QCoreApplication::applicationPid()));
        ::unlink(fresh.constData());
        // If either call fails, errno is reported, the temporary link is removed and the old link
        // stays as it was.
        if (::symlink(QFile::encodeName(target).constData(), fresh.constData()) != 0
            || ::rename(fresh.constData(), QFile::encodeName(link).constData()) != 0) {
            *error = QStringLiteral("%1 cannot be made a link to %2: %3")
                         .arg(link, target, QString::fromLocal8Bit(std::strerror(errno)));
            ::unlink(fresh.constData());
            return false;
        }
        // /etc/timezone is rewritten only where it already exists. A failed write is logged but
        // does not fail the install, because the link already holds the zone.
        if (QFileInfo::exists(timezoneFile())) {
            QSaveFile named(timezoneFile());
            if (!named.open(QIODevice::WriteOnly) || named.write(zone.toUtf8() + '\n') < 0 || !named.commit())
                qWarning().noquote() << "TIMEZONE_NAME_NOT_WRITTEN" << timezoneFile() << named.errorString();
        }
        return true;
    }

private:
    static QString localtime() { return SysUtils::systemRoot() + QStringLiteral("/etc/localtime"); }
    static QString timezoneFile() { return SysUtils::systemRoot() + QStringLiteral("/etc/timezone"); }
};

} // namespace

// The country is ignored; the zone depends only on the offset.
bool SysUtils::changeTimeZone(qint32 offsetHours, QLocale::Country country)
{
    Q_UNUSED(country)
    const QString zone = fixedZoneName(offsetHours);
    if (zone.isEmpty()) {
        qCritical().noquote().nospace() << "INVALID_OFFCET " << offsetHours;
        return false;
    }

    TimedatectlZone tool;
    ZoneLink link;
    ZoneStore *store = &tool;
    QString current;
    QString error;
    // timedatectl is preferred. When it cannot even read the zone, the zone link is used for
    // reading and for installing.
    if (!tool.read(&current, &error)) {
        qDebug().noquote() << "TIMEZONE" << error << "- the zone link is used";
        store = &link;
        if (!link.read(&current, &error)) {
            qCritical().noquote() << "TIMEZONE LOADING ERROR" << error;
            return false;
        }
    }
    qDebug().noquote() << "TIMEZONE" << current << "->" << zone;

    QString installed;
    // The zone is read back from the same store after installing, so a store that accepts one name
    // but keeps another is caught.
    if (!store->install(zone, &error) || !store->read(&installed, &error)) {
        qCritical().noquote() << "TIMEZONE SAVING ERROR" << error;
        return false;
    }
    const QTimeZone readBack(installed.toUtf8());
    // The installed zone must be known to QTimeZone and be offsetHours ahead of UTC at this
    // moment; for 3 hours that is 10800 seconds.
    if (!readBack.isValid() || readBack.offsetFromUtc(QDateTime::currentDateTimeUtc()) != offsetHours * 3600) {
        qCritical().noquote() << "TIMEZONE SAVING ERROR" << QStringLiteral("the zone in force is %1, not %2")
                                                                .arg(installed, zone);
        return false;
    }
    return true;
}

// ---- crash handlers --------------------------------------------------------

void SysUtils::installCrashHandlers()
{
    // Running out of memory ends the process with its own exit code instead of throwing
    // std::bad_alloc, and std::terminate exits instead of aborting.
    std::set_new_handler(outOfMemory);
    std::set_terminate(terminated);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // SIGTERM goes to exitOnSignal; no other signal uses onSignal.
    sigaction(SIGTERM, &action, nullptr);

    stack_t stack {};
    stack.ss_sp = faultStack;
    stack.ss_size = sizeof faultStack;
    stack.ss_flags = 0;
    // sigaltstack covers only the calling thread, so a fault in another thread runs the handler on
    // that thread's stack. A failure here is logged, and the handlers are installed anyway.
    if (sigaltstack(&stack, nullptr) != 0)
        qWarning().noquote() << "FAULT_STACK_NOT_SET" << QString::fromLocal8Bit(std::strerror(errno));
    struct sigaction fault {};
    fault.sa_handler = onFault;
    sigemptyset(&fault.sa_mask);
    for (const int signal : FAULT_SIGNALS)
        sigaddset(&fault.sa_mask, signal);
    // A fault inside the handler ends the process the system's way.
    fault.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int signal : FAULT_SIGNALS)
        sigaction(signal, &fault, nullptr);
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
    // An ordinary reboot is asked of systemctl; when it is missing or does not start, a forced
    // reboot is tried at once.
    const Start started = startProgram(SYSTEMCTL, {QStringLiteral("reboot")});
    if (started == Start::Missing)
        reportMissing(SYSTEMCTL, QStringLiteral("the machine is not restarted"));
    if (started != Start::Started)
        forceReboot();
    // Whatever happened above, this timer forces a reboot after forceRebootDelay() ms if the
    // process is still running by then. The timer fires only while an event loop runs.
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
    // A missing systemctl is only reported; one that fails to start is followed by a detached
    // forced poweroff.
    const Start started = startProgram(SYSTEMCTL, {QStringLiteral("poweroff")});
    if (started == Start::Missing)
        reportMissing(SYSTEMCTL, QStringLiteral("the machine is not powered off"));
    else if (started == Start::Failed)
        startDetached(SYSTEMCTL, {QStringLiteral("--force"), QStringLiteral("poweroff")});
}

void SysUtils::monitorOn()
{
    startDetachedOrReport(XSET, {QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("on")},
                          QStringLiteral("the monitor is not switched on"));
}

void SysUtils::monitorOff()
{
    startDetachedOrReport(XSET, {QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("off")},
                          QStringLiteral("the monitor is not switched off"));
}

void SysUtils::cleanPrintSpooler()
{
    startDetachedOrReport(CANCEL, {QStringLiteral("-a")}, QStringLiteral("the print queue is not emptied"));
}

int SysUtils::forceRebootDelay()
{
    return forceRebootDelayMs.loadRelaxed();
}

// reboot() reads the delay when it starts its timer, so a change applies only to later reboots.
void SysUtils::setForceRebootDelay(int ms)
{
    forceRebootDelayMs.storeRelaxed(ms);
}

// ---- hardware ------------------------------------------------------------------

QString SysUtils::systemRoot()
{
    // The path is copied out under the lock, so a concurrent setSystemRoot cannot change it
    // mid-read.
    QMutexLocker lock(&seamMutex);
    return systemRootPath;
}

void SysUtils::setSystemRoot(const QString &root)
{
    QMutexLocker lock(&seamMutex);
    systemRootPath = root;
}

// Gives whole degrees from the first sensor that reads as a number: thermal zones first, then
// hwmon temp1_input. sysfs gives millidegrees, so 45678 becomes 45, and the division truncates
// toward zero.
bool GetCpuTemperature(long *temperature)
{
    // A null pointer is refused; otherwise *temperature stays 0 unless a sensor is found.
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
        // Sorted by the trailing number, so thermal_zone10 comes after thermal_zone2 rather than
        // before it as in name order; a name without a trailing number counts as 0.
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

// 0 stands both for no sensor and for a reading of 0.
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
        // The colon in the match keeps MemTotal from matching a longer name that begins with it.
        // Example: "MemTotal:   16318436 kB" gives 16318436 × 1024, and a value without kB is
        // taken as it stands.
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

// Falls back to sysinfo, scaled by mem_unit, when /proc/meminfo has no MemTotal; gives 0 when both
// fail.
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
    // The fallback counts free plus buffer RAM, in units of mem_unit.
    return sysinfo(&info) == 0 ? (quint64(info.freeram) + info.bufferram) * info.mem_unit : 0;
}

// Sums the received and sent bytes over every interface that is not loopback; either pointer may
// be null. It gives false only when /proc/net/dev reads as empty.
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
        // Lines with fewer than nine fields lack the sent-bytes column at index 8 and are skipped.
        // Example: "eth0: 1500 10 0 0 0 0 0 0 900 ..." adds 1500 received and 900 sent.
        if (fields.size() < 9)
            continue;
        bool typeOk = false;
        // The interface's sysfs type decides whether it is loopback; when that file is unreadable,
        // the name lo decides.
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
