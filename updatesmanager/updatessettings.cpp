/*
 * Reads and writes the update settings under GROUP through AbstractSettingsClass value() and
 * setValue(). An unset filename or digest reads back as an empty string. server() is resolved in
 * order: the environment variable, then the stored key, then DEFAULT_SERVER. updateInfoUrl()
 * builds on that result.
 */
#include "updatesmanager/updatessettings.h"

const QString UpdatesSettings::GROUP = QStringLiteral("UPDATES");
const QString UpdatesSettings::KEY_FILENAME = QStringLiteral("filename");
const QString UpdatesSettings::KEY_CHECKSUMM = QStringLiteral("checksumm");
const QString UpdatesSettings::KEY_SERVER = QStringLiteral("server");
const QString UpdatesSettings::DEFAULT_SERVER = QStringLiteral("http://update.veltrano.ru");
const QString UpdatesSettings::DOCUMENT_PATH = QStringLiteral("/tovik/updates/tovik-update-info.json");
const char UpdatesSettings::SERVER_VARIABLE[] = "FRLUMIRA_UPDATE_SERVER";

UpdatesSettings::UpdatesSettings()
    : AbstractSettingsClass(AbstractSettingsClass::applicationName(), AbstractSettingsClass::scope())
{
}

UpdatesSettings::~UpdatesSettings() = default;

QString UpdatesSettings::filename() const
{
    return value(GROUP, KEY_FILENAME, QString()).toString();
}

void UpdatesSettings::setFilename(const QString &fileName)
{
    setValue(GROUP, KEY_FILENAME, fileName);
}

QString UpdatesSettings::checksumm() const
{
    return value(GROUP, KEY_CHECKSUMM, QString()).toString();
}

void UpdatesSettings::setChecksumm(const QString &hexDigest)
{
    setValue(GROUP, KEY_CHECKSUMM, hexDigest);
}

QUrl UpdatesSettings::server() const
{
    const QString fromEnvironment = qEnvironmentVariable(SERVER_VARIABLE);
    // A variable that is set but empty counts as unset, so the stored or default server is used.
    if (!fromEnvironment.isEmpty())
        return QUrl(fromEnvironment, QUrl::TolerantMode);
    // TolerantMode accepts a hand-edited value with minor mistakes rather than giving up on it.
    return QUrl(value(GROUP, KEY_SERVER, DEFAULT_SERVER).toString(), QUrl::TolerantMode);
}

void UpdatesSettings::setServer(const QUrl &server)
{
    setValue(GROUP, KEY_SERVER, server.toString());
}

QUrl UpdatesSettings::updateInfoUrl() const
{
    QUrl url = server();
    QString path = url.path();
    // Trailing slashes are trimmed so that only one slash joins the server path to DOCUMENT_PATH.
    // For example, a server path "/mirror//" becomes "/mirror", and a server with no path yields
    // DOCUMENT_PATH alone.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // This replaces only the path; the scheme, host, port and any query of server() are kept.
    url.setPath(path + DOCUMENT_PATH);
    return url;
}
