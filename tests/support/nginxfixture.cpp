/*
 * Runs nginx as a child process for tests. The constructor makes the "root" and "temp" folders
 * inside the temporary folder. start() probes free ports, and for each one startOnce writes a
 * configuration from configText, launches nginx and waits until the pid file holds the child's
 * pid; stop() terminates nginx and kills it if it lingers. accesses() parses the access log in the
 * tab-separated "fixture" format that configText declares, so the field order in both places must
 * match.
 */
#include "support/nginxfixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTextStream>
#include <QThread>

namespace {

// START_TIMEOUT_MS bounds both the process start and the wait for the pid file, so one try can
// take up to about 30 s, and five tries several times that.
constexpr int START_TRIES = 5;
constexpr int START_TIMEOUT_MS = 15000;
constexpr int STOP_TIMEOUT_MS = 5000;
const QLatin1Char FIELD_SEPARATOR('\t');

// A path in the configuration, quoted.
QString quoted(const QString &path)
{
    QString escaped = path;
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled again: a"b becomes "a\"b".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// A port that was free a moment ago.
quint16 freePort()
{
    // The probe closes when it goes out of scope, so the port is free only until someone else
    // binds it. 0 on failure, which start() counts as a failed try.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// nginx writes "-" for an empty field, and a quote or a backslash of a
// header as \xNN.
QString field(const QStringList &fields, int index)
{
    QString value = fields.value(index);
    if (value == QLatin1String("-"))
        return QString();
    // Only these two escapes are decoded; any other \xNN stays as written, so "\x22a\x22" becomes
    // "a" in quotes.
    value.replace(QLatin1String("\\x22"), QLatin1String("\"")).replace(QLatin1String("\\x5C"), QLatin1String("\\"));
    return value;
}

} // namespace

NginxFixture::NginxFixture()
{
    // With the channels merged, the readAll() in startOnce collects nginx's stdout and stderr
    // together for the error message.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    if (m_dir.isValid()) {
        QDir dir(m_dir.path());
        dir.mkpath(QStringLiteral("root"));
        dir.mkpath(QStringLiteral("temp"));
    }
}

NginxFixture::~NginxFixture()
{
    stop();
}

QString NginxFixture::program()
{
    const QString fixed = QStringLiteral("/usr/sbin/nginx");
    if (QFileInfo(fixed).isExecutable())
        return fixed;
    return QStandardPaths::findExecutable(QStringLiteral("nginx"));
}

void NginxFixture::setRoot(const QString &folder)
{
    m_root = folder;
}

void NginxFixture::setHttpConfig(const QString &lines)
{
    m_httpConfig = lines;
}

void NginxFixture::setServerConfig(const QString &lines)
{
    m_serverConfig = lines;
}

QString NginxFixture::rootPath() const
{
    return m_root.isEmpty() ? path(QStringLiteral("root")) : m_root;
}

QString NginxFixture::path(const QString &name) const
{
    return m_dir.path() + QLatin1Char('/') + name;
}

bool NginxFixture::writeFile(const QString &relativePath, const QByteArray &bytes)
{
    const QString target = rootPath() + QLatin1Char('/') + relativePath;
    // Makes every missing parent folder of the target; a short write also counts as failure.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    QFile file(target);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QUrl NginxFixture::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QString NginxFixture::url(const QString &path) const
{
    return baseUrl().toString() + path;
}

QString NginxFixture::configText(quint16 port) const
{
    QString text;
    QTextStream out(&text);
    const QString temp = path(QStringLiteral("temp"));
    // With daemon and master_process off, nginx stays the single process that QProcess started, so
    // its pid is the one in the pid file and terminate() reaches it. The log_format fields are
    // joined by real tab characters, in the order accesses() reads them as indices 0 to 9.
    out << "daemon off;\n"
        << "master_process off;\n"
        << "worker_processes 1;\n"
        << "pid " << quoted(path(QStringLiteral("nginx.pid"))) << ";\n"
        << "error_log " << quoted(path(QStringLiteral("error.log"))) << " info;\n"
        << "events { worker_connections 256; }\n"
        << "http {\n"
        << "    log_format fixture '$status\t$request_method\t$request_uri\t$http_range\t"
           "$http_accept_encoding\t$http_referer\t$sent_http_content_encoding\t$body_bytes_sent\t"
           "$http_if_range\t$sent_http_etag';\n"
        << "    access_log " << quoted(path(QStringLiteral("access.log"))) << " fixture;\n"
        << "    client_body_temp_path " << quoted(temp + QStringLiteral("/body")) << ";\n"
        << "    proxy_temp_path " << quoted(temp + QStringLiteral("/proxy")) << ";\n"
        << "    fastcgi_temp_path " << quoted(temp + QStringLiteral("/fastcgi")) << ";\n"
        << "    uwsgi_temp_path " << quoted(temp + QStringLiteral("/uwsgi")) << ";\n"
        << "    scgi_temp_path " << quoted(temp + QStringLiteral("/scgi")) << ";\n"
        << "    types {\n"
        << "        text/html html htm;\n"
        << "        text/plain txt log;\n"
        << "        application/json json;\n"
        << "        application/xml xml;\n"
        << "        application/octet-stream bin exe zip;\n"
        << "    }\n"
        << "    default_type application/octet-stream;\n"
        << "    keepalive_timeout 10;\n"
        << "    gzip on;\n"
        << "    gzip_min_length 1;\n"
        << "    gzip_types text/plain application/json application/xml application/octet-stream;\n"
        << m_httpConfig << "\n"
        << "    server {\n"
        << "        listen 127.0.0.1:" << port << ";\n"
        << "        server_name localhost;\n"
        << "        root " << quoted(rootPath()) << ";\n"
        << m_serverConfig << "\n"
        << "    }\n"
        << "}\n";
    return text;
}

bool NginxFixture::start()
{
    // Ends any running instance first. On failure m_port keeps its old value, and m_error holds
    // the last try's error.
    stop();
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (program().isEmpty()) {
        m_error = QStringLiteral("nginx is not installed (Debian package nginx-light)");
        return false;
    }
    // The port may be taken between the probe and nginx's bind: try another.
    for (int i = 0; i < START_TRIES; ++i) {
        const quint16 port = freePort();
        if (port != 0 && startOnce(port)) {
            m_port = port;
            return true;
        }
    }
    return false;
}

bool NginxFixture::startOnce(quint16 port)
{
    const QString pidFile = path(QStringLiteral("nginx.pid"));
    // A stale pid file from an earlier run must not be taken as proof that this run listens.
    QFile::remove(pidFile);
    QFile config(path(QStringLiteral("nginx.conf")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = config.errorString();
        return false;
    }
    config.write(configText(port).toUtf8());
    config.close();

    // -e applies the error log before the configuration is read, -p sets the prefix to the
    // temporary folder, and -c names the written configuration.
    m_process.start(program(), {QStringLiteral("-e"), path(QStringLiteral("error.log")), QStringLiteral("-p"),
                                m_dir.path(), QStringLiteral("-c"), config.fileName()});
    if (!m_process.waitForStarted(START_TIMEOUT_MS)) {
        m_error = m_process.errorString();
        return false;
    }
    // nginx writes its pid file once its socket listens.
    const QDeadlineTimer deadline(START_TIMEOUT_MS);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("nginx ended: %1 %2").arg(QString::fromLocal8Bit(m_process.readAll()), errorLog());
            return false;
        }
        QFile pid(pidFile);
        // An empty or half-written file parses as 0 and never matches the child's pid, so the loop
        // keeps waiting.
        if (pid.open(QIODevice::ReadOnly) && pid.readAll().trimmed().toLongLong() == m_process.processId())
            return true;
        // Acts as a 20 ms sleep that returns early if nginx exits; the next pass then reports the
        // exit with its output.
        m_process.waitForFinished(20);
    }
    m_error = QStringLiteral("nginx did not start listening: %1").arg(errorLog());
    // Ends the process that never listened, so the next try can start m_process again.
    stop();
    return false;
}

void NginxFixture::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate() asks nginx to quit; if it has not ended after STOP_TIMEOUT_MS, kill() forces it,
    // with the same wait again.
    if (!m_process.waitForFinished(STOP_TIMEOUT_MS)) {
        m_process.kill();
        m_process.waitForFinished(STOP_TIMEOUT_MS);
    }
}

bool NginxFixture::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QList<NginxFixture::Access> NginxFixture::accesses() const
{
    QList<Access> out;
    QFile file(path(QStringLiteral("access.log")));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The final newline leaves an empty last element, which the loop skips.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QStringList f = QString::fromUtf8(line).split(FIELD_SEPARATOR);
        Access a;
        // value() gives an empty string for a missing index, so a short line yields 0 for status
        // and bodyBytes and empty text fields.
        a.status = f.value(0).toInt();
        a.method = field(f, 1);
        a.uri = field(f, 2);
        a.range = field(f, 3);
        a.acceptEncoding = field(f, 4);
        a.referer = field(f, 5);
        a.contentEncoding = field(f, 6);
        a.bodyBytes = f.value(7).toLongLong();
        a.ifRange = field(f, 8);
        a.etag = field(f, 9);
        out << a;
    }
    return out;
}

QString NginxFixture::errorLog() const
{
    QFile file(path(QStringLiteral("error.log")));
    // Empty when the log does not exist yet or cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
