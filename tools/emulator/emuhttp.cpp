/*
 * Serves a generated or file-supplied firmware image over HTTP on the loopback address, honouring
 * single byte ranges, with switches that answer 404 or cut the body short a set number of times.
 * onReadable reads each connection until the blank line that ends the request head; answer then
 * replies once and the connection is closed. answer, the setters and the request log share state
 * under m_mutex. EmuHttpOptions adds the command-line options, fixes the image before any request
 * can arrive, writes it out if asked, listens, and records the bound address in the emulator's
 * state.
 */
#include "emuhttp.h"

#include "emulog.h"
#include "fremulator.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTcpSocket>

#include <cstdio>
#include <zlib.h>

const QByteArray EmuFirmwareServer::IMAGE_PATH = "/zalmet";

namespace {

const QByteArray HEADER_END = "\r\n\r\n";
constexpr int MAX_REQUEST_HEAD = 16384;
// With the 60-byte header and the 4-byte CRC the image is 60 + 331937 + 4 = 332001 bytes.
constexpr int IMAGE_CODE_SIZE = 331937; // header + code + CRC: 332001 bytes
constexpr int IMAGE_HEADER_SIZE = 60;

// Every reply closes the connection. Content-Length is always the full length, even where HEAD
// sends no body or a cut reply sends only half of it.
QByteArray head(const QByteArray &status, const QList<QByteArray> &headers, qint64 length)
{
    QByteArray out = "HTTP/1.1 " + status + "\r\nServer: fr-emulator\r\n";
    for (const QByteArray &h : headers)
        out += h + "\r\n";
    out += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    return out;
}

QByteArray page(const QByteArray &status)
{
    const QByteArray body = "<html><body>" + status + "</body></html>\n";
    return head(status, {"Content-Type: text/html"}, body.size()) + body;
}

QCommandLineOption portOption()
{
    return QCommandLineOption(QStringLiteral("http-port"),
                              QStringLiteral("Serve the firmware image at /zalmet on 127.0.0.1:N and list that\n"
                                             "address in register 0x31; 0 picks a free port; off serves none (default)."),
                              QStringLiteral("N|off"), QStringLiteral("off"));
}

QCommandLineOption firmwareOption()
{
    return QCommandLineOption(QStringLiteral("firmware"),
                              QStringLiteral("Serve the bytes of this file as the firmware image."),
                              QStringLiteral("file"));
}

QCommandLineOption writeFirmwareOption()
{
    return QCommandLineOption(QStringLiteral("write-firmware"),
                              QStringLiteral("Write the firmware image served to this file (a reference for the test)."),
                              QStringLiteral("file"));
}

} // namespace

EmuFirmwareServer::EmuFirmwareServer(QObject *parent)
    : QObject(parent)
    , m_image(firmwareImage(EmuState::defaults()))
{
    connect(&m_server, &QTcpServer::newConnection, this, &EmuFirmwareServer::onConnection);
}

EmuFirmwareServer::~EmuFirmwareServer() = default;

bool EmuFirmwareServer::listen(quint16 port)
{
    // Listens on loopback only; port 0 lets the system pick one, which port() then reports.
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        qCWarning(lcEmulator).noquote() << "HTTP_LISTEN_FAILED" << port << m_server.errorString();
        return false;
    }
    qCInfo(lcEmulator).noquote() << "HTTP_LISTENING" << address();
    return true;
}

void EmuFirmwareServer::close()
{
    m_server.close();
}

quint16 EmuFirmwareServer::port() const
{
    return m_server.serverPort();
}

QString EmuFirmwareServer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QByteArray EmuFirmwareServer::image() const
{
    QMutexLocker lock(&m_mutex);
    return m_image;
}

void EmuFirmwareServer::setImage(const QByteArray &image)
{
    QMutexLocker lock(&m_mutex);
    m_image = image;
}

QByteArray EmuFirmwareServer::firmwareImage(const EmuState &state)
{
    // Header layout: 4 magic bytes, the device name cut or zero-padded to 24 bytes, then the
    // version text cut or zero-padded to 32 bytes, ending at byte 60.
    QByteArray header = "LMRF";
    header += EmuText::encode(state.deviceName).leftJustified(24, '\0', true);
    header += QStringLiteral("%1.%2.%3 build %4")
                  .arg(state.softwareMajor).arg(state.softwareMinor).arg(state.softwareSubMinor)
                  .arg(state.softwareBuild).toLatin1().leftJustified(IMAGE_HEADER_SIZE - 28, '\0', true);

    QByteArray image = header;
    image.reserve(IMAGE_HEADER_SIZE + IMAGE_CODE_SIZE + 4);
    // The version seeds a linear congruential generator whose top byte fills the code, so the same
    // version always yields the same image; version 1.2.3 build 4 seeds 0x01020304.
    quint32 x = quint32(state.softwareMajor) << 24 | quint32(state.softwareMinor) << 16
              | quint32(state.softwareSubMinor) << 8 | state.softwareBuild;
    for (int i = 0; i < IMAGE_CODE_SIZE; ++i) {
        x = x * 1664525u + 1013904223u;
        image += char(x >> 24);
    }
    // zlib's CRC-32 over the header and code, appended lowest byte first.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(image.constData()), uInt(image.size()));
    for (int shift = 0; shift < 32; shift += 8)
        image += char((crc >> shift) & 0xFF);
    return image;
}

// A negative count answers 404 to every request, a positive one to that many requests, and zero to
// none; setCloseMidBody counts the same way.
void EmuFirmwareServer::setNotFound(int times)
{
    QMutexLocker lock(&m_mutex);
    m_notFound = times;
}

void EmuFirmwareServer::setCloseMidBody(int times)
{
    QMutexLocker lock(&m_mutex);
    m_closeMidBody = times;
}

QList<QByteArray> EmuFirmwareServer::requestedRanges() const
{
    QMutexLocker lock(&m_mutex);
    return m_ranges;
}

int EmuFirmwareServer::requestCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_ranges.size();
}

void EmuFirmwareServer::clearRequestLog()
{
    QMutexLocker lock(&m_mutex);
    m_ranges.clear();
}

void EmuFirmwareServer::onConnection()
{
    // Sockets are children of the server, so any still open go with it; each gets an empty buffer
    // that marks it as not yet answered.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void EmuFirmwareServer::onReadable(QTcpSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    // The request may come in pieces; only the head up to the blank line is used, and any body is
    // ignored.
    it.value() += socket->readAll();
    const QByteArray buffer = it.value();
    const int end = buffer.indexOf(HEADER_END);
    if (end < 0) {
        // A head that passes 16384 bytes without a blank line gets 431 and is dropped.
        if (buffer.size() > MAX_REQUEST_HEAD) {
            m_buffers.erase(it);
            socket->write(page("431 Request Header Fields Too Large"));
            socket->disconnectFromHost();
        }
        return;
    }
    // Erasing the buffer first makes any later readyRead on this socket return at once, so each
    // connection is answered only once.
    m_buffers.erase(it);

    // Lines are split on LF and trimmed, which also drops the CR; the Range name matches in any
    // case, and the last Range header wins.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    QByteArray range;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.toLower().startsWith("range:"))
            range = line.mid(6).trimmed();
    }
    bool closeMidBody = false;
    const QByteArray reply = answer(request.value(0), request.value(1), range, closeMidBody);
    qCDebug(lcEmulator).noquote() << "HTTP" << request.value(0) << request.value(1) << range << "->"
                                  << reply.left(reply.indexOf('\r'));
    if (closeMidBody) {
        // Cuts off half the body: a full GET of 332001 bytes sends the head and 166001 body bytes
        // while Content-Length still promises all of them. A HEAD has no body and goes out whole.
        const int body = reply.size() - (reply.indexOf(HEADER_END) + HEADER_END.size());
        socket->write(reply.left(reply.size() - body / 2));
    } else {
        socket->write(reply);
    }
    socket->disconnectFromHost();
}

QByteArray EmuFirmwareServer::answer(const QByteArray &method, const QByteArray &path, const QByteArray &range,
                                     bool &closeMidBody)
{
    QMutexLocker lock(&m_mutex);
    if (method != "GET" && method != "HEAD")
        return page("405 Method Not Allowed");
    // The query string is dropped, so IMAGE_PATH followed by ?x=1 is served too.
    const QByteArray target = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
    if (target != IMAGE_PATH)
        return page("404 Not Found");
    // Only requests for the image path are logged, with an empty entry when there is no Range
    // header; requests answered by the 404 fault below still count.
    m_ranges << range;
    if (m_notFound != 0) {
        if (m_notFound > 0)
            --m_notFound;
        return page("404 Not Found");
    }
    if (m_closeMidBody != 0) {
        if (m_closeMidBody > 0)
            --m_closeMidBody;
        closeMidBody = true;
    }

    const bool withBody = method == "GET";
    const qint64 size = m_image.size();
    const QList<QByteArray> type = {"Content-Type: application/octet-stream", "Accept-Ranges: bytes"};
    // Only one range of the form bytes=N- or bytes=N-M is honoured; suffix ranges, lists and
    // anything else get the whole image with 200.
    static const QRegularExpression rangeForm(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const QRegularExpressionMatch m = rangeForm.match(QString::fromLatin1(range));
    if (!m.hasMatch())
        return head("200 OK", type, size) + (withBody ? m_image : QByteArray());

    bool ok = false;
    const qint64 start = m.captured(1).toLongLong(&ok);
    if (!ok || start >= size) {
        const QByteArray body = "<html><body>416 Requested Range Not Satisfiable</body></html>\n";
        return head("416 Requested Range Not Satisfiable",
                    {"Content-Type: text/html", "Content-Range: bytes */" + QByteArray::number(size)}, body.size())
            + (withBody ? body : QByteArray());
    }
    qint64 last = size - 1;
    // The end is clamped to the last byte: with 332001 bytes, bytes=100-999999 yields
    // 100-332000/332001.
    if (!m.captured(2).isEmpty())
        last = qMin(last, m.captured(2).toLongLong());
    // An end before the start, as in bytes=200-100, is ignored and the whole image is sent.
    if (last < start)
        return head("200 OK", type, size) + (withBody ? m_image : QByteArray());
    const QByteArray part = m_image.mid(int(start), int(last - start + 1));
    return head("206 Partial Content",
                type + QList<QByteArray>{"Content-Range: bytes " + QByteArray::number(start) + '-'
                                         + QByteArray::number(last) + '/' + QByteArray::number(size)},
                part.size())
        + (withBody ? part : QByteArray());
}

namespace EmuHttpOptions {

void add(QCommandLineParser &parser)
{
    parser.addOptions({portOption(), firmwareOption(), writeFirmwareOption()});
}

bool start(const QCommandLineParser &parser, FrEmulator &emulator, EmuFirmwareServer &server, QString &error)
{
    const QCommandLineOption portOpt = portOption();
    const QCommandLineOption firmwareOpt = firmwareOption();
    const QCommandLineOption writeOpt = writeFirmwareOption();

    // The image is set before the port check, so --firmware and --write-firmware take effect even
    // when nothing is served.
    server.setImage(EmuFirmwareServer::firmwareImage(emulator.state()));
    if (parser.isSet(firmwareOpt)) {
        QFile file(parser.value(firmwareOpt));
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read --firmware %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
        // A file's bytes are served as they stand, with no check of their header or CRC.
        server.setImage(file.readAll());
    }
    if (parser.isSet(writeOpt)) {
        QFile file(parser.value(writeOpt));
        const QByteArray image = server.image();
        // Writes what the server now holds, so with --firmware it copies that file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(image) != image.size()) {
            error = QStringLiteral("cannot write --write-firmware %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
    }

    const QString portText = parser.value(portOpt);
    // off, in any case, is the default.
    if (portText.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    // 0 is accepted and lets listen pick a free port.
    const uint port = portText.toUInt(&ok);
    if (!ok || port > 65535) {
        error = QStringLiteral("bad --http-port");
        return false;
    }
    if (!server.listen(quint16(port))) {
        error = QStringLiteral("cannot serve HTTP on 127.0.0.1:%1").arg(port);
        return false;
    }
    // Read after listen, so for port 0 it holds the port actually bound; it becomes the emulator's
    // network address and is printed on standard output.
    const QByteArray address = server.address().toLatin1();
    emulator.updateState([&](EmuState &s) { s.networkAddresses = address; });
    std::printf("HTTP %s\n", address.constData());
    return true;
}

} // namespace EmuHttpOptions
