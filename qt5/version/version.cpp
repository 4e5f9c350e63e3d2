#include "version/version.h"

// Generated into the build folder on every build: LUMIRA_APP_VERSION,
// LUMIRA_BUILD_DATE and LUMIRA_BUILD_TIME.
#include "buildstamp.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

QString buildDateToIso(const QString &buildDate, const QString &buildTime)
{
    static const QRegularExpression blanks(QStringLiteral(" +"));
    const QString text =
        QStringLiteral("%1 %2").arg(buildDate, buildTime).replace(blanks, QStringLiteral(" "));
    const QDateTime dateTime =
        QLocale(QStringLiteral("en")).toDateTime(text, QStringLiteral("MMM d yyyy hh:mm:ss"));
    if (!dateTime.isValid())
        return QString();
    return dateTime.toString(Qt::ISODate);
}

const QString APP_VERSION = QStringLiteral(LUMIRA_APP_VERSION);

const QString BUILD_DATE =
    buildDateToIso(QStringLiteral(LUMIRA_BUILD_DATE), QStringLiteral(LUMIRA_BUILD_TIME));
