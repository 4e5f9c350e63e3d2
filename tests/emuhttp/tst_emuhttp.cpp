/*
 * Tests the emulator's firmware HTTP server: the image it builds, and its answers to GET with and
 * without a Range header, HEAD, other methods and other paths. It also covers the server's
 * one-shot faults and the emulator program started with an HTTP port. Each test gets a fresh
 * listening server. Each request goes over a new socket, and the answer is read until the server
 * closes the connection.
 */
#include "emulator/emuhttp.h"
#include "emulator/fremulator.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

namespace {

// One request on a connection of its own; the whole answer until the server
// closes. The event loop runs meanwhile: the server may live in this thread.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    // Each wait gives up after 5000 ms. An empty result means no connection was made; "<not
    // closed>" means the server kept the connection open.
    QTcpSocket socket;
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!LumiraTest::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return QByteArray();
    socket.write(request);
    if (!LumiraTest::waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000))
        return QByteArray("<not closed>");
    // Bytes that arrive together with the close may not have passed through readyRead, so they are
    // collected here.
    answer += socket.readAll();
    return answer;
}

QByteArray get(const QByteArray &path, const QByteArray &range = QByteArray(), const QByteArray &method = "GET")
{
    // The blank line after the headers ends the request; a Range header is added only when a range
    // is given.
    QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!range.isEmpty())
        r += "Range: " + range + "\r\n";
    return r + "\r\n";
}

QByteArray headerOf(const QByteArray &answer, const QByteArray &name)
{
    // Only the header block before the blank line is searched, split at line feeds. The name
    // matches without regard to case, and trimmed drops the trailing carriage return. A missing
    // header gives an empty array.
    const QList<QByteArray> lines = answer.left(answer.indexOf("\r\n\r\n")).split('\n');
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return QByteArray();
}

QByteArray bodyOf(const QByteArray &answer)
{
    const int end = answer.indexOf("\r\n\r\n");
    // An answer without a blank line has no body.
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

} // namespace

class TestEmuHttp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EmuFirmwareServer> server;

private slots:
    void init()
    {
        server = std::make_unique<EmuFirmwareServer>();
        // listen must succeed before each test; cleanup destroys the server afterwards.
        QVERIFY(server->listen());
    }

    void cleanup() { server.reset(); }

    void image()
    {
        const QByteArray image = EmuFirmwareServer::firmwareImage(EmuState::defaults());
        // The default image is 332001 bytes and is built identically each time. Its last four
        // bytes hold the zlib CRC-32 of all bytes before them, low byte first.
        QCOMPARE(image.size(), 332001);
        QVERIFY(image.startsWith("LMRF"));
        QVERIFY(image.contains("3.0.8 build 5829"));
        QVERIFY(image == EmuFirmwareServer::firmwareImage(EmuState::defaults()));
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(image.constData()), uInt(image.size() - 4));
        QCOMPARE(quint32(quint8(image.at(image.size() - 4))) | quint32(quint8(image.at(image.size() - 3))) << 8
                     | quint32(quint8(image.at(image.size() - 2))) << 16
                     | quint32(quint8(image.at(image.size() - 1))) << 24,
                 quint32(crc));
        EmuState other = EmuState::defaults();
        // Changing only the build number must change the image.
        other.softwareBuild = 5830;
        QVERIFY(EmuFirmwareServer::firmwareImage(other) != image);
        QVERIFY(server->image() == image);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<int>("from"); // the body is the image from here...
        QTest::addColumn<int>("size"); // ...this long; -1: not the image

        QTest::newRow("whole image") << get("/zalmet") << QByteArray("200 OK") << QByteArray() << 0 << 1000;
        QTest::newRow("first block") << get("/zalmet", "bytes=0-262144") << QByteArray("206 Partial Content")
                                     << QByteArray("bytes 0-999/1000") << 0 << 1000;
        QTest::newRow("inside") << get("/zalmet", "bytes=10-19") << QByteArray("206 Partial Content")
                                << QByteArray("bytes 10-19/1000") << 10 << 10;
        QTest::newRow("to the end") << get("/zalmet", "bytes=990-") << QByteArray("206 Partial Content")
                                    << QByteArray("bytes 990-999/1000") << 990 << 10;
        QTest::newRow("past the end") << get("/zalmet", "bytes=1000-2000")
                                      << QByteArray("416 Requested Range Not Satisfiable") << QByteArray("bytes */1000")
                                      << 0 << -1;
        QTest::newRow("query ignored") << get("/zalmet?x=1", "bytes=0-1") << QByteArray("206 Partial Content")
                                       << QByteArray("bytes 0-1/1000") << 0 << 2;
        QTest::newRow("other path") << get("/firmware") << QByteArray("404 Not Found") << QByteArray() << 0 << -1;
        // HEAD reports the full length but sends no body, checked as image.mid(0, 0).
        QTest::newRow("HEAD") << get("/zalmet", QByteArray(), "HEAD") << QByteArray("200 OK") << QByteArray() << 0 << 0;
        QTest::newRow("POST") << get("/zalmet", QByteArray(), "POST") << QByteArray("405 Method Not Allowed")
                              << QByteArray() << 0 << -1;
    }

    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(int, from);
        QFETCH(int, size);

        // Byte i holds i*7 truncated to 8 bits, so a wrong offset shows up in the comparison.
        QByteArray image(1000, Qt::Uninitialized);
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7);
        server->setImage(image);
        const QByteArray answer = exchange(server->port(), request);
        QCOMPARE(answer.left(answer.indexOf('\r')), "HTTP/1.1 " + status);
        QCOMPARE(headerOf(answer, "Content-Range"), contentRange);
        // Content-Length must equal the body actually sent, except for HEAD, where it gives the
        // image size of 1000.
        QCOMPARE(headerOf(answer, "Content-Length").toInt(), request.startsWith("HEAD") ? 1000 : bodyOf(answer).size());
        if (size >= 0)
            QVERIFY(bodyOf(answer) == image.mid(from, size));
    }

    void faults()
    {
        server->setImage(QByteArray(400, 'x'));
        // setNotFound(1) fails only the next request with 404; the one after succeeds.
        server->setNotFound(1);
        QVERIFY(exchange(server->port(), get("/zalmet")).startsWith("HTTP/1.1 404"));
        QVERIFY(exchange(server->port(), get("/zalmet")).startsWith("HTTP/1.1 200"));

        // The cut answer still announces 400 bytes but closes after 200, and only one answer is
        // cut. requestedRanges logs each request's Range value in order, empty when none was sent.
        server->setCloseMidBody(1);
        const QByteArray cut = exchange(server->port(), get("/zalmet", "bytes=0-399"));
        QCOMPARE(headerOf(cut, "Content-Length"), QByteArray("400"));
        QCOMPARE(bodyOf(cut).size(), 200);
        QCOMPARE(bodyOf(exchange(server->port(), get("/zalmet", "bytes=0-399"))).size(), 400);
        QCOMPARE(server->requestedRanges(),
                 (QList<QByteArray>{QByteArray(), QByteArray(), "bytes=0-399", "bytes=0-399"}));
    }

    // The program serves the image when asked, lists the server in register
    // 0x31 and writes the image as a reference file.
    void program()
    {
        QTemporaryDir dir;
        const QString reference = dir.filePath("etalon.bin");
        QProcess program;
        // With --http-port 0 the port is taken from the program's output. Output is read until it
        // holds two lines or 5 s pass with nothing new.
        program.start(QStringLiteral(FR_EMULATOR_PATH),
                      {"--link", "tcp", "--quiet", "--http-port", "0", "--write-firmware", reference});
        QVERIFY(program.waitForStarted());
        QByteArray out;
        while (out.count('\n') < 2 && program.waitForReadyRead(5000))
            out += program.readAllStandardOutput();
        const QList<QByteArray> lines = out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith("TCP 127.0.0.1:"));
        QVERIFY(lines.at(1).startsWith("HTTP 127.0.0.1:"));
        const quint16 port = lines.at(1).mid(15).toUShort();

        QFile file(reference);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = EmuFirmwareServer::firmwareImage(EmuState::defaults());
        QVERIFY(file.readAll() == expected);
        QVERIFY(bodyOf(exchange(port, get("/zalmet"))) == expected);

        program.terminate();
        QVERIFY(program.waitForFinished(5000));
        QCOMPARE(program.exitCode(), 0);
    }
};

int main(int argc, char *argv[])
{
    // A QCoreApplication is created before the tests because the sockets and server run on its
    // event loop.
    QCoreApplication app(argc, argv);
    // The emulator's debug and info logging is silenced for the run.
    QLoggingCategory::setFilterRules(QStringLiteral("fremulator.debug=false\nfremulator.info=false"));
    TestEmuHttp test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_emuhttp.moc"
