/*
 * Parses the compiler's date and time text with a fixed English locale and returns it as ISO 8601.
 */
#include "version/version.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

QString buildDateToIso(const QString &buildDate, const QString &buildTime)
{
    // Collapses runs of blanks, so "Aug  8 2017" fits the "MMM d" format.
    static const QRegularExpression blanks(QStringLiteral(" +"));
    const QString text =
        QStringLiteral("%1 %2").arg(buildDate, buildTime).replace(blanks, QStringLiteral(" "));
    const QDateTime dateTime =
        QLocale(QStringLiteral("en")).toDateTime(text, QStringLiteral("MMM d yyyy hh:mm:ss"));
    if (!dateTime.isValid())
        return QString();
    return dateTime.toString(Qt::ISODate);
}
