#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP server of the tests' own, for peers that misbehave on purpose
// (a real server, nginx, is NginxFixture). It listens on 127.0.0.1, serves one
// body at every path and answers each request as the next step of its script
// says, then as its default reply (Serve unless set). It closes every
// connection after its answer, and records every request.
//
//     ScriptedHttpServer server;
//     server.setBody(image);
//     server.script(ScriptedHttpServer::IgnoreRange);       // the first request
//     server.script(ScriptedHttpServer::CloseMidBody, 2);   // the next two
//     QVERIFY(server.listen());
//     loader.download(server.url(), ...);
//
// Lives in the thread that made it; that thread's event loop serves.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    enum Reply {
        Serve,        // 206 for "Range: bytes=a-b" (the end held to the body), 200 with
                      // the whole body without a range, 416 for a start past the end
        IgnoreRange,  // 200 with the whole body, whatever the range
        WrongStart,   // 206 whose Content-Range and bytes start one byte after the asked start
        WrongTotal,   // 206 with the right bytes, the total one byte more than the body
        CloseMidBody, // Serve's headers and half its body, then the connection is closed
                      // (ranged or not)
        Stall,        // Serve's headers and half its body, then nothing; the connection stays
                      // (ranged or not)
        ChangedFile,  // Serve, but with the ETag of another file ("2" instead of "1"), If-Range
                      // or not
        ShortChunked, // Serve's headers, Content-Length too, but chunked, and the chunks end
                      // properly after half the body (ranged or not): a reply that ends
                      // without an error, shorter than it announced
        NotFound,     // 404
        ServerError,  // 500
        // Bodies that never end, sent as fast as the client takes them until
        // it closes the connection (bytes 0xFE after Serve's headers):
        EndlessChunked, // Serve's status and headers, Content-Length too, but chunked
        EndlessUnsized, // Serve's status and headers without Content-Length
        HugeLength,     // Serve's status with a Content-Length (and range) of 10^12 bytes
        Trickle,        // Serve's headers without Content-Length, then one byte every 100 ms
        // A body that comes whole, but slowly:
        Drip,     // Serve's status and headers, Content-Length too, then the body one byte a
                  // second (ranged or not)
        Redirect, // 302 with "Location: " redirectLocation() and a small HTML body
        // An answer whose headers come slowly:
        SlowHeaders, // Serve's 200 with the whole body, status line and headers included,
                     // one byte a second
    };
    Q_ENUM(Reply)

    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        Reply reply = Serve;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port><path>".
    QString url(const QString &path = QStringLiteral("/zalmet")) const;
    // "127.0.0.1:<port>".
    QString address() const;

    void setBody(const QByteArray &body) { m_body = body; }
    QByteArray body() const { return m_body; }
    // The next `times` requests get reply, after the steps scripted before.
    void script(Reply reply, int times = 1);
    void setDefaultReply(Reply reply) { m_default = reply; }
    // Every request is answered as one without Range (200, the whole body).
    void setRangesIgnored(bool ignored) { m_rangesIgnored = ignored; }
    // Where Redirect sends the client: "http://127.0.0.1:9/moved" and the path asked for.
    static QByteArray redirectLocation(const QByteArray &path);
    int pendingSteps() const { return m_script.size(); }

    QList<Request> requests() const { return m_requests; }
    int requestCount() const { return m_requests.size(); }
    // The Range headers of the requests, in order.
    QList<QByteArray> ranges() const;
    // The body bytes the endless replies have sent.
    qint64 floodedBytes() const { return m_flooded; }

signals:
    void requestReceived(int count);

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    Reply nextReply();
    // Sends head, then the endless body of reply, until the client closes.
    void flood(QTcpSocket *socket, const QByteArray &head, Reply reply);
    // Sends head, then body one byte a second.
    void drip(QTcpSocket *socket, const QByteArray &head, const QByteArray &body);

    QTcpServer m_server;
    QByteArray m_body;
    QList<Reply> m_script;
    Reply m_default = Serve;
    QList<Request> m_requests;
    QMap<QTcpSocket *, QByteArray> m_pending;
    qint64 m_flooded = 0;
    bool m_rangesIgnored = false;
};
