#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// A real web server for tests: nginx on 127.0.0.1 with a free port, started
// as the current user in the foreground (no daemon, one process), with its
// configuration, pid file, logs and temporary folders in a temporary folder of
// its own. It serves a folder (by default a "root" folder of its own) with
// byte ranges and gzip on (text, JSON, XML and octet streams).
//
//     NginxFixture nginx;
//     nginx.writeFile("updates/info.json", bytes);
//     QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
//     const QString url = nginx.url("/updates/info.json");
//
// Extra configuration lines may be added before start: setHttpConfig inside
// "http { }" before the server (a map, say), setServerConfig inside the
// server (a location, say). Every request is written to the access log, read
// back through accesses(). stop() or the destructor ends nginx.
class NginxFixture
{
public:
    // One line of the access log.
    struct Access
    {
        int status = 0;
        QString method;
        QString uri;
        QString range;          // the request's Range header, empty when none
        QString acceptEncoding; // the request's Accept-Encoding header
        QString referer;
        QString contentEncoding; // of the answer: "gzip" or empty
        qint64 bodyBytes = 0;
        QString ifRange; // the request's If-Range header
        QString etag;    // the answer's ETag
    };

    NginxFixture();
    ~NginxFixture();
    NginxFixture(const NginxFixture &) = delete;
    NginxFixture &operator=(const NginxFixture &) = delete;

    // The nginx program, empty when it is not installed.
    static QString program();

    // Before start: the folder served (default: rootPath()), and extra lines.
    void setRoot(const QString &folder);
    void setHttpConfig(const QString &lines);
    void setServerConfig(const QString &lines);

    // Starts nginx and waits until it listens. False with errorString() set
    // when it could not be started.
    bool start();
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    // The folder served, and a file under it written (folders made).
    QString rootPath() const;
    bool writeFile(const QString &relativePath, const QByteArray &bytes);

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>".
    QUrl baseUrl() const;
    // The base URL and path ("/a/b.bin").
    QString url(const QString &path) const;

    QList<Access> accesses() const;
    QString errorLog() const;

private:
    bool startOnce(quint16 port);
    QString configText(quint16 port) const;
    QString path(const QString &name) const;

    QTemporaryDir m_dir;
    QString m_root;
    QString m_httpConfig;
    QString m_serverConfig;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
