// The helpers of SysUtils that need only the toolkit.
#include "sys/sysutils.h"

#include "fileutils/fileutils.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QStorageInfo>
#include <QTimeZone>

#include <csignal>

namespace {

constexpr qint64 KIB = 1024;
constexpr qint64 MIB = 1024 * KIB;
constexpr qint64 GIB = 1024 * MIB;
constexpr qint64 GB_THRESHOLD = 5 * GIB;
const QString PNG_SUFFIX = QStringLiteral(".png");

} // namespace

bool SysUtils::prepareSerialPort(const QString &portName)
{
    Q_UNUSED(portName)
    return true;
}

QDateTime SysUtils::bootTime()
{
    // Counts back uptime() whole seconds from the current UTC time, so the result is in UTC.
    return QDateTime::currentDateTimeUtc().addSecs(-uptime());
}

QString SysUtils::dateTimeWithOffset(const QDateTime &dateTime)
{
    // The round trip through RFC 2822 text keeps the date, the time to the second and the offset,
    // so milliseconds are dropped.
    const QDateTime whole = QDateTime::fromString(dateTime.toString(Qt::RFC2822Date), Qt::RFC2822Date);
    const int offset = whole.offsetFromUtc();
    const QChar sign = offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    // Worked example: an offset of -19800 s gives the sign '-', 19800/3600 = 5 and (19800/60)%60 =
    // 30, so " -05:30".
    const int seconds = qAbs(offset);
    return QLocale::system().toString(whole, QLocale::ShortFormat)
        + QStringLiteral(" %1%2:%3")
              .arg(sign)
              .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
              .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'));
}

bool SysUtils::chooseTimeZone(qint32 offsetHours, QLocale::Country country, QByteArray &timeZoneId)
{
    Q_UNUSED(country)
    timeZoneId.clear();
    // Lists the ids whose offset matches offsetHours in seconds (3 gives 10800); an empty list
    // means the offset is unknown.
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds(offsetHours * 3600);
    const QSet<QByteArray> known(ids.cbegin(), ids.cend());
    if (known.isEmpty()) {
        qCritical().noquote().nospace() << "INVALID_OFFCET " << offsetHours;
        return false;
    }
    // Sign plus two-digit hours: 3 gives "UTC+03:00", -5 gives "UTC-05:00", 0 gives "UTC+00:00".
    const QString candidate = QStringLiteral("UTC%1%2:00")
                                  .arg(offsetHours < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                  .arg(qAbs(offsetHours), 2, 10, QLatin1Char('0'));
    qDebug().noquote() << candidate << candidate.toLocal8Bit();
    // The candidate is accepted only when the toolkit lists it for that offset.
    if (!known.contains(candidate.toLocal8Bit()))
        return false;
    timeZoneId = candidate.toLocal8Bit();
    return true;
}

int SysUtils::exitCodeForSignal(int signal)
{
    switch (signal) {
    // An interrupt or a termination request ends the process with 0; every unlisted signal gives
    // 9.
    case SIGINT:
    case SIGTERM:
        return 0;
    case SIGILL:
        return 6;
    case SIGFPE:
        return 7;
    case SIGSEGV:
        return 5;
    case SIGABRT:
        return 8;
    default:
        return 9;
    }
}

QString SysUtils::screenshotPath(const QString &path)
{
    // Looks for ".png" anywhere in the path: "shot" becomes "shot.png", and "shot.png" stays as it
    // is.
    return path.contains(PNG_SUFFIX) ? path : path + PNG_SUFFIX;
}

bool SysUtils::screenshot(const QString &path)
{
    const QString target = QDir::toNativeSeparators(screenshotPath(path));
    const QString folder = QFileInfo(target).absolutePath();
    // A missing folder is created before the file is written.
    if (!QFileInfo::exists(folder))
        FileUtils::makePath(folder, FileUtils::DIR_PERMISSIONS);
    qWarning().noquote() << "SCREENSHOT" << target;
    // primaryScreen() is asked only when the application object is a QGuiApplication; otherwise
    // there is no screen.
    QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    if (!screen) {
        qWarning().noquote() << "SCREENSHOT_FAILED no screen";
        return false;
    }
    const QRect area = screen->geometry();
    const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (picture.isNull()) {
        qWarning().noquote() << "SCREENSHOT_FAILED nothing to picture on the screen";
        return false;
    }
    if (!picture.save(target, "PNG")) {
        qWarning().noquote() << "SCREENSHOT_FAILED" << target;
        return false;
    }
    return true;
}

bool SysUtils::diskSpace(const QString &path, qint64 *freeBytes, qint64 *totalBytes)
{
    // Both outputs are set to -1 before any check, so every false return leaves them at -1; either
    // pointer may be null.
    if (freeBytes)
        *freeBytes = -1;
    if (totalBytes)
        *totalBytes = -1;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const QStorageInfo info(path);
    if (!info.isValid() || !info.isReady())
        return false;
    if (freeBytes)
        *freeBytes = info.bytesAvailable();
    if (totalBytes)
        *totalBytes = info.bytesTotal();
    return true;
}

QString SysUtils::sizeText(qint64 bytes)
{
    // The thresholds are strict and the division rounds down: 6 GiB gives "6 GB", 3 GiB gives
    // "3072 MB", and 1024 gives "1024 bytes".
    if (bytes > GB_THRESHOLD)
        return QStringLiteral("%1 GB").arg(bytes / GIB);
    if (bytes > MIB)
        return QStringLiteral("%1 MB").arg(bytes / MIB);
    if (bytes > KIB)
        return QStringLiteral("%1 KB").arg(bytes / KIB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString SysUtils::drivesInfo(const QStringList &paths)
{
    QStringList all;
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &volume : volumes) {
        if (volume.isValid() && volume.isReady())
            all << volume.rootPath();
    }
    // Volume roots come first and the given paths after them; duplicates stay, and paths that
    // diskSpace() rejects are left out.
    all << paths;
    QStringList lines;
    for (const QString &path : qAsConst(all)) {
        qint64 freeBytes = -1;
        qint64 totalBytes = -1;
        if (diskSpace(path, &freeBytes, &totalBytes))
            lines << QDir::toNativeSeparators(path) + QStringLiteral("  ") + sizeText(freeBytes)
                         + QLatin1Char('/') + sizeText(totalBytes);
    }
    return lines.join(QStringLiteral("; "));
}

bool SysUtils::volumeInfo(const QString &dir)
{
    if (!QFileInfo(dir).isDir())
        return false;
    const QStorageInfo info(dir);
    // Storage information that cannot be obtained counts as writable; only a known read-only
    // volume gives false.
    if (!info.isValid())
        return true;
    return !info.isReadOnly();
}
