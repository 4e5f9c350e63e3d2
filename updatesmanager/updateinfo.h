#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QMetaType>
#include <QString>

class QJsonObject;

// A version text in parsed form: "1.0.22rc1" is 1, 0, 22 and the suffix "rc1".
// The suffix is lower case and empty for a release.
struct VersionNumber
{
    int major = 0;
    int minor = 0;
    int build = 0;
    QString suffix;
};

// Parses "major.minor.build[suffix]", the suffix starting at the first "a",
// else the first "b", else the first "rc" of the third part. False when the
// text is no such version; out is then partly filled.
bool parseVersion(const QString &text, VersionNumber &out);

// -1, 0 or 1: the numbers decide, then a release is newer than any suffix, then
// the suffixes compare as texts (a1 < b1 < rc1, and rc10 < rc2).
int compareVersions(const VersionNumber &a, const VersionNumber &b);

// One entry of the update-info document: one program version that can be
// downloaded, with its change log and file. A plain value, copied into lists,
// the update list model and queued signals (registered as "UpdateInfo").
class UpdateInfo
{
    Q_DECLARE_TR_FUNCTIONS(UpdateInfo)

public:
    enum ResourceType {
        Invalid = 0,
        // A complete installer: the only kind that is downloaded and started.
        Full = 1,
        Incremental = 2,
    };

    UpdateInfo() = default;
    // Fills the record from one entry object of the document; missing keys
    // and values of another JSON type leave their field empty.
    explicit UpdateInfo(const QJsonObject &entry);

    // Complete: every field but the description set, the size positive.
    bool isValid() const;
    // True when this entry is an update for the running program of that
    // version and build date.
    bool checkVersion(const QString &appVersion, const QDateTime &appBuildDate) const;

    // "Full", "Incremental" or "Invalid", translated.
    QString typeName() const;

    QString version() const { return m_version; }
    void setVersion(const QString &version) { m_version = version; }
    QString minimumVersion() const { return m_minimumVersion; }
    void setMinimumVersion(const QString &version) { m_minimumVersion = version; }
    QDateTime build() const { return m_build; }
    void setBuild(const QDateTime &build) { m_build = build; }
    ResourceType type() const { return m_type; }
    void setType(ResourceType type) { m_type = type; }
    QString description() const { return m_description; }
    void setDescription(const QString &description) { m_description = description; }
    QString changelog() const { return m_changelog; }
    void setChangelog(const QString &url) { m_changelog = url; }
    QString file() const { return m_file; }
    void setFile(const QString &url) { m_file = url; }
    // The SHA-1 digest of the update file as raw bytes (20 when well formed).
    QByteArray sha1() const { return m_sha1; }
    void setSha1(const QByteArray &digest) { m_sha1 = digest; }
    qint32 fileSize() const { return m_fileSize; }
    void setFileSize(qint32 size) { m_fileSize = size; }

    // The JSON keys of an entry.
    static const QString KEY_VERSION;
    static const QString KEY_MINIMUM_VERSION;
    static const QString KEY_BUILD;
    static const QString KEY_RESOURCE_TYPE;
    static const QString KEY_DESCRIPTION;
    static const QString KEY_CHANGELOG;
    static const QString KEY_FILE;
    static const QString KEY_SHA1;
    static const QString KEY_FILE_SIZE;
    // minimumVersion of an incremental entry that applies to every version.
    static const QString ANY_VERSION;

private:
    void fromJson(const QJsonObject &entry);

    QString m_version;
    QString m_minimumVersion;
    QDateTime m_build;
    ResourceType m_type = Invalid;
    QString m_description;
    QString m_changelog;
    QString m_file;
    QByteArray m_sha1;
    qint32 m_fileSize = 0;
};

Q_DECLARE_METATYPE(UpdateInfo)
