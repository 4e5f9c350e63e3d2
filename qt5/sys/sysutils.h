#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>

// Static operating-system helpers of the foundation library: the clock, time
// zones, power, the screen, the print queue and read-outs of the hardware.
// Only prepareSerialPort is used by the program itself; the rest is offered.
//
// On this platform: uptime from the kernel's boot clock; the time zone
// through timedatectl, or the zone link /etc/localtime where timedatectl does
// not run; reboot and power-off through systemctl; the monitor through xset;
// screenshots through the toolkit's screen; the print queue through "cancel
// -a"; temperature, memory and network counters from /sys and /proc; disks
// through the toolkit's storage information. /etc, /usr/share/zoneinfo, /proc
// and /sys are read and written below systemRoot(), which tests point
// elsewhere. A system tool that is not installed is logged as TOOL_MISSING
// with what the helper then does not do. Every message goes to the log
// category "default".
class SysUtils
{
public:
    SysUtils() = delete;

    // A program started for power or screen control must have started within this.
    static constexpr int PROCESS_START_TIMEOUT_MS = 5000;
    // A reboot that has not happened by then is forced.
    static constexpr int FORCE_REBOOT_DELAY_MS = 300000;
    // timedatectl must have answered within this.
    static constexpr int TIME_ZONE_TOOL_TIMEOUT_MS = 10000;
    // Exit codes of the crash handlers.
    static constexpr int EXIT_CODE_UNHANDLED_FAULT = 2;
    static constexpr int EXIT_CODE_OUT_OF_MEMORY = 3;
    static constexpr int EXIT_CODE_TERMINATE = 4;

    // Called by the serial link with the configured port name right before it
    // opens the port. Nothing needs preparing on this platform: the port is
    // opened with the settings the link applies itself. Always true.
    static bool prepareSerialPort(const QString &portName);

    // ---- clock and time zones ----

    // Whole seconds since the system started (suspended time included).
    static qint64 uptime();
    // The moment the system started, in UTC.
    static QDateTime bootTime();
    // Sets the system clock to dateTime (taken as UTC when isUtc, else
    // converted to UTC), through the clock setter. An invalid dateTime does
    // nothing. Logs a warning with dateTime, the target and the current UTC
    // and local times. True when the setter succeeded.
    static bool setSystemTime(const QDateTime &dateTime, bool isUtc);
    // What sets the clock (a UTC date-time, whole seconds); null restores the
    // system's own, which needs the right to set the clock. Tests install
    // their own so that the machine's clock is never changed.
    using ClockSetter = std::function<bool(const QDateTime &utc)>;
    static void setClockSetter(const ClockSetter &setter);
    // dateTime without its milliseconds in the system locale's short format,
    // then " +hh:mm" or " -hh:mm", its offset from UTC.
    static QString dateTimeWithOffset(const QDateTime &dateTime);
    // The identifier "UTC+hh:00" / "UTC-hh:00" for a whole-hour offset when the
    // toolkit knows it for that offset; false and an empty timeZoneId
    // otherwise. country is not used.
    static bool chooseTimeZone(qint32 offsetHours, QLocale::Country country, QByteArray &timeZoneId);
    // Installs the system's fixed zone of a whole-hour offset, without
    // daylight time ("Etc/GMT-3" for UTC+03:00, "Etc/GMT+5" for UTC-05:00,
    // "Etc/GMT" for UTC; offsets -12 to +14 have one): reads the zone in
    // force, installs the new one (timedatectl, or the zone link and
    // /etc/timezone where timedatectl does not run) and reads it back. True
    // when the zone read back has the offset asked for. False, with a critical entry, for an
    // offset no zone has ("INVALID_OFFCET"), when the zone in force cannot be
    // read ("TIMEZONE LOADING ERROR"), and when the new one cannot be
    // installed (a process without the right to change it) or is not the one
    // read back ("TIMEZONE SAVING ERROR"). Waits for timedatectl at most
    // TIME_ZONE_TOOL_TIMEOUT_MS a run. country is not used.
    static bool changeTimeZone(qint32 offsetHours, QLocale::Country country);

    // ---- processes, power and the screen ----

    // A fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) ends the process with 2
    // after one line naming the signal on standard error and in the log file
    // (LoggerManager::mainFileDescriptor); the handler runs on a stack of its
    // own, so a stack overflow of the calling thread is caught as well (on
    // other threads only when their stack has room left). Out of memory ends
    // the process with 3, std::terminate with 4, SIGTERM through
    // exitOnSignal; those write nothing.
    static void installCrashHandlers();
    // The signal handler: ends the process at once with exitCodeForSignal.
    // Does only what a signal handler may do.
    static void exitOnSignal(int signal);
    // SIGINT and SIGTERM 0, SIGILL 6, SIGFPE 7, SIGSEGV 5, SIGABRT 8, any other 9.
    static int exitCodeForSignal(int signal);

    // "systemctl reboot"; when it does not start within 5 s, "systemctl
    // --force reboot" at once. Either way, a reboot that has not happened
    // after forceRebootDelay() is forced (the calling thread's event loop
    // must run for that).
    static void reboot();
    // "systemctl poweroff"; when it does not start within 5 s, "systemctl
    // --force poweroff".
    static void shutdown();
    // "xset dpms force on" / "xset dpms force off".
    static void monitorOn();
    static void monitorOff();
    // Saves a picture of the primary screen as a PNG file: ".png" is appended
    // when the path does not contain it, and a missing folder is created.
    // False without a screen (no GUI application) or when saving failed.
    static bool screenshot(const QString &path);
    // The path screenshot() saves to.
    static QString screenshotPath(const QString &path);
    // Cancels every job of the print queue ("cancel -a").
    static void cleanPrintSpooler();

    static int forceRebootDelay();
    static void setForceRebootDelay(int ms);

    // ---- hardware read-outs ----

    // Degrees Celsius of the first thermal sensor, 0 when there is none.
    static long cpuTemperature();
    // Bytes of physical memory, total and available to new programs.
    static quint64 totalPhysicalMemory();
    static quint64 availablePhysicalMemory();
    // Free bytes available to the caller and total bytes of the path's file
    // system; false, with both set to -1, when the path has none.
    static bool diskSpace(const QString &path, qint64 *freeBytes, qint64 *totalBytes);
    // "path  free/total" for every mounted file system and then every given
    // path, joined with "; " (sizes as sizeText).
    static QString drivesInfo(const QStringList &paths);
    // A size in whole units, rounded down: above 5 GiB "N GB", above 1 MiB
    // "N MB", above 1 KiB "N KB", else "N bytes".
    static QString sizeText(qint64 bytes);
    // Whether dir exists on a writable file system (true when that cannot be told).
    static bool volumeInfo(const QString &dir);
    // Bytes received and sent over every interface but loopback; false when
    // the counters cannot be read.
    static bool networkTraffic(quint64 *received, quint64 *sent);

    // The folder below which /etc, /usr/share/zoneinfo, /proc and /sys are
    // used ("" for the real ones).
    static QString systemRoot();
    static void setSystemRoot(const QString &root);
};

// The first thermal sensor's reading in whole degrees Celsius into
// *temperature (0 when there is none). False when nothing could be read or
// temperature is null.
bool GetCpuTemperature(long *temperature);
