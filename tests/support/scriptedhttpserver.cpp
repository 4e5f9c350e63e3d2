/*
 * Answers each HTTP request on a loopback socket as the next scripted Reply says. onConnection
 * registers every new socket in m_pending with an empty buffer. onReadable gathers bytes until the
 * headers end, parses them into a Request, takes the next reply and records it. It then removes
 * the socket from m_pending and calls answer. answer writes the fixed replies at once and hands
 * endless bodies to flood and slow ones to drip, which keep writing from the event loop after
 * answer returns; m_flooded totals the body bytes the endless replies wrote.
 */
#include "support/scriptedhttpserver.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// The blank line after the request headers; onReadable parses nothing before it arrives.
const QByteArray HEADER_END = "\r\n\r\n";
// An endless body is written in pieces of this size, while less than
// FLOOD_QUEUE_BYTES wait in the socket.
constexpr int FLOOD_PIECE_BYTES = 256 * 1024;
// topUp writes while less than this waits, so from an empty queue it writes four 256 KiB pieces
// (0, 256, 512 and 768 KiB queued before each) and stops at 1 MiB.
constexpr qint64 FLOOD_QUEUE_BYTES = 1024 * 1024;
// Interval between the single bytes of Trickle; DRIP_MS is the one for Drip and SlowHeaders.
constexpr int TRICKLE_MS = 100;
constexpr int DRIP_MS = 1000;
// Kept as text so it goes into a header as is; answer parses it back with toLongLong for the
// HugeLength Content-Range.
const QByteArray HUGE_LENGTH = "1000000000000";

// Any status not listed falls to the 500 line.
QByteArray statusLine(int status)
{
    switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 206: return "HTTP/1.1 206 Partial Content\r\n";
    case 302: return "HTTP/1.1 302 Found\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 416: return "HTTP/1.1 416 Requested Range Not Satisfiable\r\n";
    default: return "HTTP/1.1 500 Internal Server Error\r\n";
    }
}

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A complete reply closed after its body; a contentLength of zero or more replaces body.size(), so
// Drip can announce a body it sends later.
QByteArray response(int status, const Headers &headers, const QByteArray &body, qint64 contentLength = -1)
{
    QByteArray out = statusLine(status);
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(contentLength < 0 ? body.size() : contentLength) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out + body;
}

// The status line and headers of an endless or a short chunked reply.
QByteArray unusualHead(int status, Headers headers, qint64 length, ScriptedHttpServer::Reply reply)
{
    using S = ScriptedHttpServer;
    // Chunked replies carry both Transfer-Encoding and the caller's Content-Length; EndlessUnsized
    // and Trickle get no length header at all.
    if (reply == S::EndlessChunked || reply == S::ShortChunked) {
        headers << qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked"));
        headers << qMakePair(QByteArray("Content-Length"), QByteArray::number(length));
    }
    if (reply == S::HugeLength)
        headers << qMakePair(QByteArray("Content-Length"), HUGE_LENGTH);
    QByteArray out = statusLine(status);
    for (const auto &h : qAsConst(headers))
        out += h.first + ": " + h.second + "\r\n";
    // Ends with the blank line; callers append the body or stream it.
    return out + "Connection: close\r\n\r\n";
}

// The replies whose body flood sends, ranged or not.
bool isEndless(ScriptedHttpServer::Reply reply)
{
    using S = ScriptedHttpServer;
    return reply == S::EndlessChunked || reply == S::EndlessUnsized || reply == S::HugeLength || reply == S::Trickle;
}

// The first half of body as chunks, ended as a chunked body ends.
QByteArray halfInChunks(const QByteArray &body)
{
    // A 26-byte body gives half 13, sent as "d\r\n", 13 bytes, "\r\n0\r\n\r\n"; an odd size rounds
    // the half down.
    const QByteArray half = body.left(body.size() / 2);
    return QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n0\r\n\r\n";
}

} // namespace

ScriptedHttpServer::ScriptedHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onConnection);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    m_server.close();
}

bool ScriptedHttpServer::listen()
{
    // Port 0 lets the system pick a free port, which port() reads afterwards.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString ScriptedHttpServer::url(const QString &path) const
{
    // Path is appended as given, so it should start with "/".
    return QStringLiteral("http://%1%2").arg(address(), path);
}

QByteArray ScriptedHttpServer::redirectLocation(const QByteArray &path)
{
    return "http://127.0.0.1:9/moved" + path;
}

QString ScriptedHttpServer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void ScriptedHttpServer::script(Reply reply, int times)
{
    // Appends, so steps run in the order scripted; times of zero or less adds nothing.
    for (int i = 0; i < times; ++i)
        m_script << reply;
}

QList<QByteArray> ScriptedHttpServer::ranges() const
{
    QList<QByteArray> out;
    // A request without Range gives an empty entry, keeping the list aligned with requests().
    for (const Request &r : m_requests)
        out << r.header("Range");
    return out;
}

ScriptedHttpServer::Reply ScriptedHttpServer::nextReply()
{
    // Scripted steps are used up first; every later request gets m_default.
    return m_script.isEmpty() ? m_default : m_script.takeFirst();
}

void ScriptedHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Parenting keeps the socket alive until its disconnection schedules deleteLater.
        socket->setParent(this);
        m_pending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::onReadable(QTcpSocket *socket)
{
    // An answered socket is no longer pending, so any bytes it sends later stop here.
    if (!m_pending.contains(socket))
        return;
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf(HEADER_END);
    if (end < 0)
        return;
    // Each line keeps its '\r', removed by trimmed(); bytes after the blank line are dropped with
    // the buffer.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.clear();
    Request request;
    // "GET /zalmet HTTP/1.1" gives method GET and path /zalmet; a missing part stays empty.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        // A line without a name before its colon is skipped; a repeated header keeps its last
        // value.
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    request.reply = nextReply();
    m_requests << request;
    // Answered only once: a stalled connection's later bytes are ignored.
    m_pending.remove(socket);
    answer(socket, request);
    // The count already includes this request.
    emit requestReceived(m_requests.size());
}

void ScriptedHttpServer::answer(QTcpSocket *socket, const Request &request)
{
    const qint64 size = m_body.size();
    if (request.reply == NotFound) {
        // The error and redirect replies ignore any Range.
        socket->write(response(404, {{"Content-Type", "text/html"}}, "<html>Not Found</html>"));
        socket->disconnectFromHost();
        return;
    }
    if (request.reply == Redirect) {
        socket->write(response(302, {{"Content-Type", "text/html"}, {"Location", redirectLocation(request.path)}},
                               "<html><body>302 Found</body></html>"));
        socket->disconnectFromHost();
        return;
    }
    if (request.reply == SlowHeaders) {
        // Head is empty because the whole response, headers included, is what drips.
        drip(socket, QByteArray(),
             response(200, {{"Content-Type", "application/octet-stream"}, {"ETag", "\"1\""}}, m_body));
        return;
    }
    if (request.reply == ServerError) {
        socket->write(response(500, {{"Content-Type", "text/html"}}, "<html>Error</html>"));
        socket->disconnectFromHost();
        return;
    }

    // Only one range with a numeric start matches; forms such as "bytes=-500" or lists fail and
    // are served as unranged.
    static const QRegularExpression rangeForm(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const QRegularExpressionMatch m = rangeForm.match(QString::fromLatin1(request.header("Range")));
    const bool ranged = m.hasMatch() && request.reply != IgnoreRange && !m_rangesIgnored;
    // The file's ETag; a server that ignores If-Range serves another file's
    // bytes after it changed.
    const QByteArray etag = request.reply == ChangedFile ? "\"2\"" : "\"1\"";
    const QList<QPair<QByteArray, QByteArray>> type = {{"Content-Type", "application/octet-stream"}, {"ETag", etag}};
    // Unranged endless replies announce the whole body size where unusualHead adds a length.
    if (!ranged && isEndless(request.reply)) {
        flood(socket, unusualHead(200, type, size, request.reply), request.reply);
        return;
    }
    if (!ranged && request.reply == ShortChunked) {
        socket->write(unusualHead(200, type, size, request.reply) + halfInChunks(m_body));
        socket->disconnectFromHost();
        return;
    }
    if (!ranged && request.reply == Drip) {
        drip(socket, response(200, type, QByteArray(), size), m_body);
        return;
    }
    if (!ranged) {
        const QByteArray whole = response(200, type, m_body);
        if (request.reply == CloseMidBody || request.reply == Stall) {
            // Everything but the last half of the body: a 10-byte body sends its headers and first
            // 5 bytes, an 11-byte one its first 6.
            socket->write(whole.left(whole.size() - m_body.size() / 2));
            // Pushes the bytes out now; for Stall nothing more is written and the connection stays
            // open.
            socket->flush();
            if (request.reply == CloseMidBody)
                socket->disconnectFromHost();
            return;
        }
        socket->write(whole);
        socket->disconnectFromHost();
        return;
    }

    qint64 start = m.captured(1).toLongLong();
    // An open or too large end is held to the body: on 10 bytes, "bytes=5-" and "bytes=5-99" both
    // give 5 to 9.
    qint64 last = m.captured(2).isEmpty() ? size - 1 : qMin(m.captured(2).toLongLong(), size - 1);
    // A start at or past the end gets 416; with an empty body every ranged request does.
    if (start >= size) {
        socket->write(response(416, {{"Content-Range", "bytes */" + QByteArray::number(size)}}, QByteArray()));
        socket->disconnectFromHost();
        return;
    }
    qint64 total = size;
    if (request.reply == WrongStart)
        start = qMin(start + 1, last);
    if (request.reply == WrongTotal)
        total = size + 1;
    const QByteArray part = m_body.mid(int(start), int(last - start + 1));
    if (request.reply == HugeLength) {
        // Start 100 gives "bytes 100-1000000000099/1000000000100"; unusualHead adds the huge
        // Content-Length itself, so the length passed is 0.
        const qint64 huge = HUGE_LENGTH.toLongLong();
        const QByteArray hugeRange = "bytes " + QByteArray::number(start) + '-' + QByteArray::number(start + huge - 1)
            + '/' + QByteArray::number(start + huge);
        flood(socket, unusualHead(206, {type.at(0), type.at(1), {"Content-Range", hugeRange}}, 0, request.reply),
              request.reply);
        return;
    }
    const QList<QPair<QByteArray, QByteArray>> headers = {
        type.at(0),
        type.at(1),
        {"Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(last) + '/'
                              + QByteArray::number(total)}};
    if (isEndless(request.reply)) {
        // Ranged endless replies announce the range length, e.g. 6 for bytes 4 to 9.
        flood(socket, unusualHead(206, headers, last - start + 1, request.reply), request.reply);
        return;
    }
    if (request.reply == ShortChunked) {
        socket->write(unusualHead(206, headers, part.size(), request.reply) + halfInChunks(part));
        socket->disconnectFromHost();
        return;
    }
    if (request.reply == Drip) {
        drip(socket, response(206, headers, QByteArray(), part.size()), part);
        return;
    }
    if (request.reply == CloseMidBody || request.reply == Stall) {
        const QByteArray whole = response(206, headers, part);
        socket->write(whole.left(whole.size() - part.size() / 2));
        socket->flush();
        if (request.reply == CloseMidBody)
            socket->disconnectFromHost();
        return;
    }
    socket->write(response(206, headers, part));
    socket->disconnectFromHost();
}

void ScriptedHttpServer::flood(QTcpSocket *socket, const QByteArray &head, Reply reply)
{
    socket->write(head);
    // Lets topUp stop once the socket has been deleted.
    const QPointer<QTcpSocket> guarded(socket);
    if (reply == Trickle) {
        auto *timer = new QTimer(socket);
        // The timer is the socket's child, so it stops when the socket goes; each byte adds one to
        // m_flooded.
        connect(timer, &QTimer::timeout, socket, [this, socket] {
            socket->write(QByteArray(1, char(0xFE)));
            ++m_flooded;
        });
        timer->start(TRICKLE_MS);
        return;
    }
    const bool chunked = reply == EndlessChunked;
    const QByteArray piece(FLOOD_PIECE_BYTES, char(0xFE));
    // Chunk framing carries the piece size in hex; m_flooded counts only the piece, never the
    // framing.
    const QByteArray chunk = QByteArray::number(FLOOD_PIECE_BYTES, 16) + "\r\n" + piece + "\r\n";
    auto topUp = [this, guarded, chunked, piece, chunk] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
            return;
        // bytesWritten fires as the client drains the queue, and each call refills it up to
        // FLOOD_QUEUE_BYTES.
        while (guarded->bytesToWrite() < FLOOD_QUEUE_BYTES) {
            guarded->write(chunked ? chunk : piece);
            m_flooded += piece.size();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, topUp);
    // The first fill, since no bytesWritten has come yet.
    topUp();
}

void ScriptedHttpServer::drip(QTcpSocket *socket, const QByteArray &head, const QByteArray &body)
{
    socket->write(head);
    auto *timer = new QTimer(socket);
    // Shared so every run of the copied lambda advances the same position.
    auto sent = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent] {
        // One tick after the last byte the timer stops and the connection closes: a 3-byte body
        // goes out at 1, 2 and 3 s and closes at 4 s.
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid((*sent)++, 1));
    });
    timer->start(DRIP_MS);
}
