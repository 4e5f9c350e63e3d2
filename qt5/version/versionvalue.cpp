/*
 * Parses, prints and orders release numbers. The constructor turns any negative number into the
 * default invalid value, and DatedVersionValue reuses the base ordering, with the build date
 * deciding ties.
 */
#include "version/versionvalue.h"

#include <QRegularExpression>

namespace {

template <typename T>
int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

VersionValue::VersionValue(int majorVersion, int minorVersion, int buildVersion,
                           const QString &suffix)
    : m_major(majorVersion)
    , m_minor(minorVersion)
    , m_build(buildVersion)
    , m_suffix(suffix.toLower())
{
    // Any negative number discards the whole value, suffix included, so all invalid versions are
    // identical.
    if (!isValid())
        *this = VersionValue();
}

VersionValue VersionValue::fromString(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(
            QStringLiteral("([0-9]+)\\.([0-9]+)\\.([0-9]+)([a-z][a-z0-9]*)?")),
        QRegularExpression::CaseInsensitiveOption);
    // Surrounding blanks are ignored, and the suffix matches in either case before being
    // lower-cased.
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return VersionValue();
    bool ok[3] = {};
    const int majorVersion = match.captured(1).toInt(&ok[0]);
    const int minorVersion = match.captured(2).toInt(&ok[1]);
    const int buildVersion = match.captured(3).toInt(&ok[2]);
    // Digits too long for int, such as "99999999999.0.0", match the pattern but fail toInt and
    // give an invalid version.
    if (!ok[0] || !ok[1] || !ok[2])
        return VersionValue();
    return VersionValue(majorVersion, minorVersion, buildVersion, match.captured(4));
}

QString VersionValue::toString() const
{
    if (!isValid())
        return QString();
    return QStringLiteral("%1.%2.%3%4").arg(m_major).arg(m_minor).arg(m_build).arg(m_suffix);
}

int VersionValue::compare(const VersionValue &other) const
{
    if (const int c = threeWay(m_major, other.m_major))
        return c;
    if (const int c = threeWay(m_minor, other.m_minor))
        return c;
    if (const int c = threeWay(m_build, other.m_build))
        return c;
    // A release is above every pre-release of the same number.
    if (m_suffix.isEmpty() != other.m_suffix.isEmpty())
        return m_suffix.isEmpty() ? 1 : -1;
    // Suffixes compare as text, so "rc10" sorts below "rc2".
    return threeWay(m_suffix, other.m_suffix);
}

DatedVersionValue::DatedVersionValue(const VersionValue &version, const QDateTime &buildDate)
    : VersionValue(version)
    , m_buildDate(buildDate)
{
}

int DatedVersionValue::compare(const DatedVersionValue &other) const
{
    if (const int c = VersionValue::compare(other))
        return c;
    // The build dates are compared only when the versions are equal.
    return threeWay(m_buildDate, other.m_buildDate);
}
