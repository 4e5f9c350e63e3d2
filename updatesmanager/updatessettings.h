#pragma once

#include "settings/abstractsettingsclass.h"

#include <QString>
#include <QUrl>

// The update settings, group "UPDATES": the update server, and the update file
// that the updates dialog downloaded and verified before it asked the shell to
// start it at exit, with its digest. Keeps no state: make one as a local for
// each operation.
class UpdatesSettings : public AbstractSettingsClass
{
public:
    UpdatesSettings();
    ~UpdatesSettings() override;

    // The full path of the downloaded update file; empty when none is stored.
    QString filename() const;
    void setFilename(const QString &fileName);
    // The SHA-1 of that file, 40 lower-case hexadecimal digits; empty when none.
    QString checksumm() const;
    void setChecksumm(const QString &hexDigest);

    // The update server, scheme, host and port (DEFAULT_SERVER unless set).
    // The environment variable SERVER_VARIABLE, when set, is used instead
    // (tests and scripted runs point it at 127.0.0.1).
    QUrl server() const;
    void setServer(const QUrl &server);
    // The update-info document on the server: server() and DOCUMENT_PATH.
    QUrl updateInfoUrl() const;

    // The exit code with which the updates dialog ends the event loops to have
    // the shell start the stored file.
    static constexpr int HandOffExitCode = -44;

    static const QString GROUP;
    static const QString KEY_FILENAME;
    static const QString KEY_CHECKSUMM;
    static const QString KEY_SERVER;
    static const QString DEFAULT_SERVER;
    static const QString DOCUMENT_PATH;
    static const char SERVER_VARIABLE[];
};
