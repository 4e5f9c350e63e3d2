/*
 * Turns one JSON entry of the update-info document into an UpdateInfo and decides whether it
 * applies to the running program. fromJson fills the fields, isValid checks that none is missing,
 * and checkVersion parses both version texts with parseVersion and orders them with
 * compareVersions. An entry is offered only when it is valid and strictly newer than the running
 * version; an incremental entry also requires the running version to be at least its
 * minimumVersion.
 */
#include "updatesmanager/updateinfo.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

const QString UpdateInfo::KEY_VERSION = QStringLiteral("version");
const QString UpdateInfo::KEY_MINIMUM_VERSION = QStringLiteral("minimumVersion");
const QString UpdateInfo::KEY_BUILD = QStringLiteral("build");
const QString UpdateInfo::KEY_RESOURCE_TYPE = QStringLiteral("resourceType");
const QString UpdateInfo::KEY_DESCRIPTION = QStringLiteral("description");
const QString UpdateInfo::KEY_CHANGELOG = QStringLiteral("changelog");
const QString UpdateInfo::KEY_FILE = QStringLiteral("file");
const QString UpdateInfo::KEY_SHA1 = QStringLiteral("sha1");
const QString UpdateInfo::KEY_FILE_SIZE = QStringLiteral("fileSize");
const QString UpdateInfo::ANY_VERSION = QStringLiteral("any");

namespace {

const QString TYPE_FULL = QStringLiteral("full");
const QString TYPE_INCREMENTAL = QStringLiteral("incremental");

// The JSON number truncated toward zero; outside the 32-bit range the most
// negative value, which no valid entry has.
qint32 toInt32(const QJsonValue &value)
{
    // A missing or non-numeric value reads as 0, which isValid later rejects because the size must
    // be positive.
    const double number = value.toDouble(0.0);
    const double truncated = std::trunc(number);
    // NaN and infinities fail isfinite; 1e10, for example, is past the qint32 maximum and maps to
    // the most negative value.
    if (!std::isfinite(truncated) || truncated > double(std::numeric_limits<qint32>::max())
        || truncated < double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(truncated);
}

bool toDecimal(const QString &text, int &out)
{
    bool ok = false;
    out = text.toInt(&ok, 10);
    return ok;
}

} // namespace

bool parseVersion(const QString &text, VersionNumber &out)
{
    const QStringList parts = text.simplified().split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return false;
    if (!toDecimal(parts.at(0), out.major) || !toDecimal(parts.at(1), out.minor))
        return false;

    const QString last = parts.at(2).toLower();
    out.suffix.clear();
    // "22rc1" has no "a" and no "b", so "rc" is found at 2. That makes the suffix "rc1" and the
    // number "22". The order matters: "a" is looked for first wherever it occurs in the part.
    int at = last.indexOf(QLatin1Char('a'));
    if (at < 0)
        at = last.indexOf(QLatin1Char('b'));
    if (at < 0)
        at = last.indexOf(QLatin1String("rc"));
    QString number = last;
    if (at >= 0) {
        out.suffix = last.mid(at);
        number = last.left(at);
    }
    // A suffix search that leaves no digits, or stray text such as "22x", makes this fail.
    return toDecimal(number, out.build);
}

int compareVersions(const VersionNumber &a, const VersionNumber &b)
{
    // Compared in order of significance: the first pair that differs decides, so 2.0.0 is newer
    // than 1.9.99.
    const int numbers[][2] = {{a.major, b.major}, {a.minor, b.minor}, {a.build, b.build}};
    for (const auto &pair : numbers) {
        if (pair[0] != pair[1])
            return pair[0] > pair[1] ? 1 : -1;
    }
    if (a.suffix == b.suffix)
        return 0;
    // A release is newer than any pre-release of the same numbers.
    if (a.suffix.isEmpty())
        return 1;
    if (b.suffix.isEmpty())
        return -1;
    // Plain text order, character by character: "rc10" sorts before "rc2" because '1' < '2'.
    return a.suffix > b.suffix ? 1 : -1;
}

UpdateInfo::UpdateInfo(const QJsonObject &entry)
{
    fromJson(entry);
}

void UpdateInfo::fromJson(const QJsonObject &entry)
{
    // Both version fields are lower-cased so that suffixes compare as parseVersion expects, and so
    // that "Any" matches ANY_VERSION.
    m_version = entry.value(KEY_VERSION).toString().toLower();
    m_minimumVersion = entry.value(KEY_MINIMUM_VERSION).toString().toLower();
    // A missing or non-ISO text gives an invalid QDateTime, which makes isValid false.
    m_build = QDateTime::fromString(entry.value(KEY_BUILD).toString(), Qt::ISODate);
    const QString type = entry.value(KEY_RESOURCE_TYPE).toString().toLower();
    if (type == TYPE_FULL)
        m_type = Full;
    else if (type == TYPE_INCREMENTAL)
        m_type = Incremental;
    else
        m_type = Invalid;
    m_description = entry.value(KEY_DESCRIPTION).toString();
    m_changelog = entry.value(KEY_CHANGELOG).toString();
    m_file = entry.value(KEY_FILE).toString();
    m_sha1 = QByteArray::fromHex(entry.value(KEY_SHA1).toString().toLatin1());
    // A value out of range, or not a number, becomes zero or negative here, which also fails
    // isValid.
    m_fileSize = toInt32(entry.value(KEY_FILE_SIZE));
}

bool UpdateInfo::isValid() const
{
    return !m_version.isEmpty() && !m_minimumVersion.isEmpty() && m_build.isValid()
        && m_type != Invalid && !m_changelog.isEmpty() && !m_file.isEmpty() && !m_sha1.isEmpty()
        && m_fileSize > 0;
}

bool UpdateInfo::checkVersion(const QString &appVersion, const QDateTime &appBuildDate) const
{
    if (!isValid() || appVersion.isEmpty())
        return false;
    if (appBuildDate.isNull() || !appBuildDate.isValid())
        return false;

    VersionNumber running;
    VersionNumber offered;
    if (!parseVersion(appVersion, running) || !parseVersion(m_version, offered))
        return false;
    // For example, a running 1.0.22 against an offered 1.0.22rc1 gives 1, since a release is
    // newer, and so the entry is refused.
    const int order = compareVersions(running, offered);
    if (order > 0)
        return false;
    qDebug() << "COMPARE VERSION" << appBuildDate << m_build;
    // The same version is no update, whatever the build dates are.
    if (order == 0)
        return false;
    if (m_type == Full)
        return true;
    // Only reached for incremental entries, because Full returned above.
    if (m_minimumVersion == ANY_VERSION)
        return true;
    VersionNumber minimum;
    if (!parseVersion(m_minimumVersion, minimum))
        return false;
    return compareVersions(running, minimum) >= 0;
}

QString UpdateInfo::typeName() const
{
    switch (m_type) {
    case Full:
        return tr("Full");
    case Incremental:
        return tr("Incremental");
    case Invalid:
        break;
    }
    // Reached both for Invalid and for any value outside the enum.
    return tr("Invalid");
}
