#pragma once

#include "updatesmanager/updateinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class QJsonObject;

// Turns the bytes of an update-info document into UpdateInfo entries, stores
// the last fetched document in the updates folder (UpdatesFolder), reads it
// back and keeps the entries offered to the running program. Every failure
// leaves one user-readable text in errorString(). One object per use and
// thread; storing and reading the file are serialised process-wide.
//
// The document is a JSON object whose key for this build's operating system
// (platformKey(): "Q_OS_WIN32" on Windows, "Q_OS_LINUX" on Linux) holds the
// array of entries; other keys are ignored.
class UpdatesHelper : public QObject
{
    Q_OBJECT

public:
    explicit UpdatesHelper(QObject *parent = nullptr);
    ~UpdatesHelper() override;

    // Parses a document; on success the held list is replaced by its valid
    // entries. A document that fails before its entries leaves the list alone.
    bool parseUpdateInfo(const QByteArray &data);
    // Parses, then stores the same bytes as the document file (owner-only,
    // replaced whole: a failed write leaves the former file).
    bool saveUpdateInfo(const QByteArray &data);
    // Reads the stored document and parses it.
    bool loadUpdateInfo();
    // The held entries that are updates for the running program, in document
    // order; "You have the last program version" when there is none.
    QList<UpdateInfo> availableUpdates(const QString &appVersion, const QDateTime &appBuildDate);
    // Reads the stored document and keeps only what it offers; true when that
    // is not nothing.
    bool loadAvailableUpdates(const QString &appVersion, const QDateTime &appBuildDate);
    // Appends the entry when it is valid; returns its validity.
    bool addUpdateInfo(const QJsonObject &entry);

    QList<UpdateInfo> updates() const { return m_updates; }
    int count() const { return m_updates.size(); }
    QString errorString() const { return m_errorString; }

    // The key of this build's operating system in the document.
    static QString platformKey();

private:
    QString m_errorString;
    QList<UpdateInfo> m_updates;
};
