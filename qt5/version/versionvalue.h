#pragma once

#include <QDateTime>
#include <QString>

// A release number: major.minor.build with an optional lower-case suffix right
// after the build ("1.0.21", "1.2.3rc1"); the suffix is empty for a release.
// An invalid version has all numbers -1 and sorts below every valid one.
// Ordering: major, minor, build, then a release above any suffix and suffixes
// compared as text.
class VersionValue
{
public:
    VersionValue() = default;
    VersionValue(int majorVersion, int minorVersion, int buildVersion,
                 const QString &suffix = QString());

    // Text that is not "major.minor.build[suffix]" gives an invalid version.
    static VersionValue fromString(const QString &text);

    int majorVersion() const { return m_major; }
    int minorVersion() const { return m_minor; }
    int buildVersion() const { return m_build; }
    QString suffix() const { return m_suffix; }
    bool isValid() const { return m_major >= 0 && m_minor >= 0 && m_build >= 0; }
    bool isRelease() const { return m_suffix.isEmpty(); }

    // "%1.%2.%3%4"; an empty string for an invalid version.
    QString toString() const;

    // Negative, zero or positive as this version is below, equal to or above other.
    int compare(const VersionValue &other) const;

    bool operator==(const VersionValue &other) const { return compare(other) == 0; }
    bool operator!=(const VersionValue &other) const { return compare(other) != 0; }
    bool operator<(const VersionValue &other) const { return compare(other) < 0; }
    bool operator>(const VersionValue &other) const { return compare(other) > 0; }
    bool operator<=(const VersionValue &other) const { return compare(other) <= 0; }
    bool operator>=(const VersionValue &other) const { return compare(other) >= 0; }

private:
    int m_major = -1;
    int m_minor = -1;
    int m_build = -1;
    QString m_suffix;
};

// A version with the date and time of its build, compared after the version.
class DatedVersionValue : public VersionValue
{
public:
    DatedVersionValue() = default;
    DatedVersionValue(const VersionValue &version, const QDateTime &buildDate);

    VersionValue version() const { return *this; }
    QDateTime buildDate() const { return m_buildDate; }

    int compare(const DatedVersionValue &other) const;

    bool operator==(const DatedVersionValue &other) const { return compare(other) == 0; }
    bool operator!=(const DatedVersionValue &other) const { return compare(other) != 0; }
    bool operator<(const DatedVersionValue &other) const { return compare(other) < 0; }
    bool operator>(const DatedVersionValue &other) const { return compare(other) > 0; }
    bool operator<=(const DatedVersionValue &other) const { return compare(other) <= 0; }
    bool operator>=(const DatedVersionValue &other) const { return compare(other) >= 0; }

private:
    QDateTime m_buildDate;
};
