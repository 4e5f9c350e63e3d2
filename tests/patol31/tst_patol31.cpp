#include "support/messagecapture.h"
#include "support/ptypair.h"
#include "protocol/lograte.h"
#include "protocol/patol31.h"

#include "logger/bytearraydump.h"

#include <QAtomicInt>
#include <QBuffer>
#include <QElapsedTimer>
#include <QThread>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The codec's log: debug messages of the "default" category.
QStringList defaultDebugTexts()
{
    return MessageCapture::texts(QtDebugMsg, QStringLiteral("default"));
}

QString defaultDebugLog()
{
    return defaultDebugTexts().join(QLatin1Char('\n'));
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// The bytes the codec reads, in a QBuffer; what it writes lands at the end.
class BufferLink
{
public:
    explicit BufferLink(const QByteArray &incoming = QByteArray())
        : m_buffer(new QBuffer)
    {
        m_buffer->setData(incoming);
        m_buffer->open(QIODevice::ReadWrite);
    }
    QIODevice *device() const { return m_buffer.get(); }
    QByteArray written() const { return m_buffer->data(); }

private:
    std::unique_ptr<QBuffer> m_buffer;
};

// A buffer that counts the write calls it gets.
class CountingBuffer : public QBuffer
{
public:
    int writes = 0;

protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        ++writes;
        return QBuffer::writeData(data, len);
    }
};

// A buffer on a machine that stalls: when a read has come to one of the
// given positions, the next look at what the buffer holds takes longer than
// a turn.
class StallingBuffer : public QBuffer
{
public:
    static constexpr int StallMs = 2 * PAtol31::TurnIntervalMs + 5;

    explicit StallingBuffer(QList<qint64> stallsAt)
        : m_stallsAt(std::move(stallsAt))
    {
    }

    qint64 bytesAvailable() const override
    {
        if (!m_stallsAt.isEmpty() && pos() >= m_stallsAt.constFirst()) {
            m_stallsAt.removeFirst();
            QThread::msleep(StallMs);
        }
        return QBuffer::bytesAvailable();
    }

private:
    mutable QList<qint64> m_stallsAt;
};

// The device's end of a live link: a file descriptor the test writes the
// device's bytes to and reads the host's frames from.
class LiveLink
{
public:
    virtual ~LiveLink()
    {
        if (m_ownsFarEnd && m_farEnd >= 0)
            ::close(m_farEnd);
    }
    virtual QIODevice *device() = 0;
    bool isReady() const { return m_farEnd >= 0 && m_ready; }

    void deviceWrites(const QByteArray &bytes) const
    {
        int done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_farEnd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += int(n);
            else
                ::poll(nullptr, 0, 1);
        }
    }

    // What the host wrote, waiting up to timeoutMs for `count` bytes.
    QByteArray hostWrote(int count, int timeoutMs = 2000)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        while (bytes.size() < count && clock.elapsed() < timeoutMs) {
            flushHost();
            pollfd fd{m_farEnd, POLLIN, 0};
            if (::poll(&fd, 1, 10) > 0 && (fd.revents & POLLIN)) {
                char chunk[256];
                const ssize_t n = ::read(m_farEnd, chunk, sizeof chunk);
                if (n > 0)
                    bytes.append(chunk, int(n));
            }
        }
        return bytes;
    }

protected:
    virtual void flushHost() {}
    int m_farEnd = -1;
    bool m_ownsFarEnd = true;
    bool m_ready = false;
};

// A pseudo-terminal: the codec reads and writes the slave through a real
// QSerialPort, the test plays the device on the master.
class PtyLink : public LiveLink
{
public:
    PtyLink()
    {
        m_ownsFarEnd = false;
        if (!m_pty.open())
            return;
        m_farEnd = m_pty.master();
        m_port.setPortName(m_pty.slavePath());
        m_ready = m_port.open(QIODevice::ReadWrite);
    }
    QIODevice *device() override { return &m_port; }
    QSerialPort &port() { return m_port; }

private:
    PtyPair m_pty;
    QSerialPort m_port;
};

// A TCP connection on the loopback; the test keeps the accepted socket's
// descriptor as the device's end.
class TcpLink : public LiveLink
{
public:
    TcpLink()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return;
        m_socket.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        if (!m_socket.waitForConnected(5000) || !m_server.waitForNewConnection(5000))
            return;
        m_farEnd = m_server.descriptor;
        m_ready = m_farEnd >= 0;
    }
    QIODevice *device() override { return &m_socket; }

protected:
    void flushHost() override { m_socket.waitForBytesWritten(0); }

private:
    class Server : public QTcpServer
    {
    public:
        int descriptor = -1;

    protected:
        void incomingConnection(qintptr socketDescriptor) override { descriptor = int(socketDescriptor); }
    };
    Server m_server;
    QTcpSocket m_socket;
};

std::unique_ptr<LiveLink> makeLiveLink(const QString &kind)
{
    if (kind == QLatin1String("serial port"))
        return std::make_unique<PtyLink>();
    return std::make_unique<TcpLink>();
}

// Writes chunks to a live link from a thread of its own, each after a pause,
// while the test thread sits in the codec's read.
class DelayedWriter
{
public:
    DelayedWriter(const LiveLink &link, std::vector<std::pair<int, QByteArray>> chunks)
        : m_thread([&link, chunks = std::move(chunks)] {
            for (const auto &chunk : chunks) {
                std::this_thread::sleep_for(std::chrono::milliseconds(chunk.first));
                link.deviceWrites(chunk.second);
            }
        })
    {
    }
    ~DelayedWriter() { m_thread.join(); }

private:
    std::thread m_thread;
};

void addFrameExamples()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("clear buffer") << 2 << hex("c4") << hex("fe 01 00 02 c4 db");
    QTest::newRow("escaped data") << 3 << hex("fd fe 10") << hex("fe 03 00 03 fd ed fd ee 10 e0");
    QTest::newRow("empty payload") << 5 << QByteArray() << hex("fe 00 00 05 59");
    QTest::newRow("check byte FE") << 1 << hex("c2 98") << hex("fe 02 00 01 c2 98 fd ee");
    QTest::newRow("check byte FD") << 1 << hex("09") << hex("fe 01 00 01 09 fd ed");
    QTest::newRow("add task") << 2 << hex("c1 02 02 00 00 3f") << hex("fe 06 00 02 c1 02 02 00 00 3f 35");
    QTest::newRow("request result") << 3 << hex("c3 02") << hex("fe 02 00 03 c3 02 64");
    QTest::newRow("acknowledge") << 4 << hex("c2 02") << hex("fe 02 00 04 c2 02 73");
    QTest::newRow("device's own frame") << int(PAtol31::AsyncFrameId) << hex("a6 02 44")
                                        << hex("fe 03 00 f0 a6 02 44 a7");
}

QByteArray patternPayload(int size)
{
    QByteArray payload(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        payload[i] = char((i * 7 + 0xF8) & 0xFF); // runs over FD and FE often
    return payload;
}

} // namespace

class TestPAtol31 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_capture = std::make_unique<MessageCapture>(); }
    void cleanupTestCase() { m_capture.reset(); }
    void init() { MessageCapture::clear(); }

    void sendWritesFrame_data() { addFrameExamples(); }
    void sendWritesFrame();
    void sendStuffsIdentifier();
    void sendLengthBytes_data();
    void sendLengthBytes();
    void sendLogsFrame();
    void sendIsOneWrite_data() { addFrameExamples(); }
    void sendIsOneWrite();

    void readDecodesFrame_data() { addFrameExamples(); }
    void readDecodesFrame();
    void readDecodes_data();
    void readDecodes();
    void roundTrip_data();
    void roundTrip();
    void readRejects_data();
    void readRejects();
    void readSkipsStrayBytes();
    void readGoesOnAfterFailure_data();
    void readGoesOnAfterFailure();
    void liveReadGoesOnAfterFailure_data();
    void liveReadGoesOnAfterFailure();

    void isValidFrameId_data();
    void isValidFrameId();
    void closedOrGoneDevice();

    void liveSend_data();
    void liveSend();
    void liveFrameSplitAcrossWrites_data();
    void liveFrameSplitAcrossWrites();
    void liveGapEndsRead_data();
    void liveGapEndsRead();
    void liveIdleLineEndsRead_data();
    void liveIdleLineEndsRead();
    void liveStartByteTimeout_data();
    void liveStartByteTimeout();
    void serialWaitLetsQueuedSendWrite();

    void rejectedFramesAtABoundedRate();
    void summariesAtMostOnceAWindow();
    void rejectedDumpIsBounded_data();
    void rejectedDumpIsBounded();
    void huntGivesUpOnEndlessNoise();
    void readLimitsFollowTheCodecsClock_data();
    void readLimitsFollowTheCodecsClock();
    void liveLongReadGivesEventsATurn_data();
    void liveLongReadGivesEventsATurn();
    void liveReadEndsOnStopRequest_data();
    void liveReadEndsOnStopRequest();

private:
    static void addLiveKinds();
    std::unique_ptr<MessageCapture> m_capture;
};

void TestPAtol31::sendWritesFrame()
{
    QFETCH(int, id);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);

    BufferLink link;
    PAtol31(link.device()).sendCommand(quint8(id), payload);
    QCOMPARE(link.written().toHex(' '), frame.toHex(' '));
}

void TestPAtol31::sendStuffsIdentifier()
{
    BufferLink link;
    PAtol31(link.device()).sendCommand(0xFD, QByteArray());
    QCOMPARE(link.written().toHex(' '), QByteArray("fe 00 00 fd ed 54"));
}

void TestPAtol31::sendLengthBytes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("lengthBytes");

    QTest::newRow("127") << 127 << hex("7f 00");
    QTest::newRow("128") << 128 << hex("00 01");
    QTest::newRow("200") << 200 << hex("48 01");
    QTest::newRow("longest receivable") << PAtol31::MaxPayloadSize << hex("7f 7e");
    // The sender does not check the length.
    QTest::newRow("16 KiB") << 16384 << hex("00 80");
}

void TestPAtol31::sendLengthBytes()
{
    QFETCH(int, size);
    QFETCH(QByteArray, lengthBytes);

    BufferLink link;
    PAtol31(link.device()).sendCommand(1, QByteArray(size, 'A'));
    QCOMPARE(link.written().mid(1, 2).toHex(' '), lengthBytes.toHex(' '));
    QCOMPARE(link.written().size(), 3 + 1 + size + 1);
}

void TestPAtol31::sendLogsFrame()
{
    BufferLink link;
    PAtol31(link.device()).sendCommand(2, hex("c4"));
    QCOMPARE(defaultDebugTexts().size(), 1);
    QCOMPARE(defaultDebugTexts().first(),
             QStringLiteral(" >>------------------------------------------------  ")
                 + ByteArrayDump(hex("fe 01 00 02 c4 db"), "UTF-8").toText());
}

// The line gets a frame at once, not byte by byte.
void TestPAtol31::sendIsOneWrite()
{
    QFETCH(int, id);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);

    CountingBuffer line;
    line.open(QIODevice::ReadWrite);
    PAtol31(&line).sendCommand(quint8(id), payload);
    QCOMPARE(line.writes, 1);
    QCOMPARE(line.data().toHex(' '), frame.toHex(' '));
}

void TestPAtol31::readDecodesFrame()
{
    QFETCH(int, id);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);

    BufferLink link(frame);
    quint8 readId = 0;
    QByteArray data("stale");
    QVERIFY(PAtol31(link.device()).readData(readId, data));
    QCOMPARE(int(readId), id);
    QCOMPARE(data.toHex(' '), payload.toHex(' '));
    QVERIFY(defaultDebugTexts().isEmpty());
}

void TestPAtol31::readDecodes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("payload");

    // LEN says two bytes: FD ED decodes to FD, the second ED stays.
    QTest::newRow("length decides") << hex("fe 02 00 07 fd ed ed 39") << 7 << hex("fd ed");
    // Check bytes computed over identifier and data before stuffing.
    QTest::newRow("unstuffed check byte") << hex("fe 03 00 03 fd ed fd ee 10 ba") << 3 << hex("fd fe 10");
    QTest::newRow("unstuffed check byte FE") << hex("fe 02 00 01 fd ee 20 fd ee") << 1 << hex("fe 20");
    QTest::newRow("check bytes ED and EE stand alone")
        << hex("fe 01 00 01 09 fd ed") << 1 << hex("09");
}

void TestPAtol31::readDecodes()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, id);
    QFETCH(QByteArray, payload);

    BufferLink link(frame);
    quint8 readId = 0;
    QByteArray data;
    QVERIFY(PAtol31(link.device()).readData(readId, data));
    QCOMPARE(int(readId), id);
    QCOMPARE(data.toHex(' '), payload.toHex(' '));
}

void TestPAtol31::roundTrip_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("payload");

    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    QTest::newRow("every byte value") << 0x10 << everyByte;
    QTest::newRow("only escapes") << 0xDF << hex("fd fe fd fe fe fd");
    QTest::newRow("1 KiB") << 0x80 << patternPayload(1024);
    QTest::newRow("longest receivable") << 0x01 << patternPayload(PAtol31::MaxPayloadSize);
}

void TestPAtol31::roundTrip()
{
    QFETCH(int, id);
    QFETCH(QByteArray, payload);

    BufferLink sent;
    PAtol31(sent.device()).sendCommand(quint8(id), payload);
    BufferLink received(sent.written());
    quint8 readId = 0;
    QByteArray data;
    QVERIFY(PAtol31(received.device()).readData(readId, data));
    QCOMPARE(int(readId), id);
    QCOMPARE(data, payload);
}

void TestPAtol31::readRejects_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("logged"); // texts the log must hold; none: nothing logged

    QTest::newRow("identifier E5") << hex("fe 00 00 e5 00") << QStringList{"ERROR: LEN= 0 ID= 229"};
    QTest::newRow("identifier F1") << hex("fe 01 00 f1 00 00") << QStringList{"ERROR: LEN= 1 ID= 241"};
    QTest::newRow("identifier FE") << hex("fe 00 00 fe") << QStringList{"ERROR: LEN= 0 ID= 254"};
    QTest::newRow("high length 7F") << hex("fe 00 7f 01 00") << QStringList{"ERROR: LEN= 0 ID= 1"};
    QTest::newRow("low length 80") << hex("fe 80 00 01 00") << QStringList{"ERROR: LEN= 128 ID= 1"};
    QTest::newRow("bad check byte") << hex("fe 01 00 02 c4 dc") << QStringList{"CRC_ERROR"};
    QTest::newRow("check byte of neither form")
        << hex("fe 03 00 03 fd ed fd ee 10 11") << QStringList{"CRC_ERROR"};
    QTest::newRow("bad escape") << hex("fe 02 00 07 fd 41 00 00")
                                << QStringList{"FRAME_ABANDONED", "ERROR: LEN= 2 ID= 7"};
    QTest::newRow("start byte in body") << hex("fe 02 00 07 c2 fe 00 00")
                                        << QStringList{"FRAME_ABANDONED", "ERROR: LEN= 2 ID= 7"};
    // Escapes that never end cannot belong to a one-byte payload.
    QTest::newRow("endless escapes") << hex("fe 01 00 07 fd fd fd fd fd fd fd fd")
                                     << QStringList{"FRAME_ABANDONED", "ERROR: LEN= 1 ID= 7"};
    QTest::newRow("empty line") << QByteArray() << QStringList();
    QTest::newRow("no start byte") << hex("00 11 22 fd ed") << QStringList();
    QTest::newRow("header cut") << hex("fe 02") << QStringList();
    QTest::newRow("body cut") << hex("fe 02 00 07 c2") << QStringList();
    QTest::newRow("check byte missing") << hex("fe 01 00 02 c4") << QStringList();
}

void TestPAtol31::readRejects()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, logged);

    BufferLink link(input);
    quint8 id = 0;
    QByteArray data("stale");
    QVERIFY(!PAtol31(link.device()).readData(id, data));
    QVERIFY(data.isEmpty());
    if (logged.isEmpty())
        QVERIFY2(defaultDebugTexts().isEmpty(), qPrintable(defaultDebugLog()));
    for (const QString &text : qAsConst(logged))
        QVERIFY2(defaultDebugLog().contains(text), qPrintable(defaultDebugLog()));
}

void TestPAtol31::readSkipsStrayBytes()
{
    BufferLink link(hex("00 ff fd 41 ed 7f") + hex("fe 01 00 02 c4 db"));
    quint8 id = 0;
    QByteArray data;
    QVERIFY(PAtol31(link.device()).readData(id, data));
    QCOMPARE(int(id), 2);
    QCOMPARE(data, hex("c4"));
}

namespace {

// Frames that follow each other on the line: a read ends where its frame
// ends, and the next read goes on from there.
void addFramesInARow(const QString &kind = QString())
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("failures"); // reads that fail before the good frame

    const QByteArray good = hex("fe 02 00 10 41 42 cd");
    const std::pair<const char *, QByteArray> cases[] = {
        {"two frames in one write", hex("fe 01 00 02 c4 db") + good},
        {"bad escape", hex("fe 02 00 07 fd 41 00 00") + good},
        {"bad check byte", hex("fe 01 00 02 c4 dc") + good},
        {"rejected header", hex("fe 01 00 e5 00 00") + good},
        // The start byte that breaks into a body goes with the failed frame,
        // so the frame it began is lost as well.
        {"start byte breaks a body", hex("fe 05 00 07 c2") + hex("fe 01 00 02 c4 db") + good},
        // The frame is rejected at a byte well before the end its length
        // gives; the bytes after that byte are the next frame's.
        {"bad escape right before a frame", hex("fe 05 00 07 fd 41") + good},
        {"start byte right before a frame", hex("fe 05 00 07 c2 fe") + good},
    };
    for (const auto &c : cases) {
        const int failures = QByteArray(c.first) == "two frames in one write" ? 0 : 1;
        if (kind.isEmpty())
            QTest::newRow(c.first) << kind << c.second << failures;
        else
            QTest::addRow("%s, %s", qPrintable(kind), c.first) << kind << c.second << failures;
    }
}

// Reads the frames of addFramesInARow from device; waitMs: how long the
// first read waits for its start byte.
void readFramesInARow(QIODevice *device, int failures, int waitMs = PAtol31::StartByteTimeoutMs)
{
    quint8 id = 0;
    QByteArray data;
    PAtol31 first(device);
    first.setStartByteTimeout(waitMs);
    if (failures == 0) {
        QVERIFY(first.readData(id, data));
        QCOMPARE(int(id), 2);
    } else {
        QVERIFY(!first.readData(id, data));
    }
    QVERIFY(PAtol31(device).readData(id, data));
    QCOMPARE(int(id), 0x10);
    QCOMPARE(data, QByteArray("AB"));
    QVERIFY(!PAtol31(device).readData(id, data));
}

} // namespace

void TestPAtol31::readGoesOnAfterFailure_data()
{
    addFramesInARow();
}

void TestPAtol31::readGoesOnAfterFailure()
{
    QFETCH(QByteArray, input);
    QFETCH(int, failures);

    BufferLink link(input);
    readFramesInARow(link.device(), failures);
}

void TestPAtol31::liveReadGoesOnAfterFailure_data()
{
    addFramesInARow(QStringLiteral("serial port"));
    addFramesInARow(QStringLiteral("tcp socket"));
}

// A read takes what the line has at once, yet never the bytes after its
// frame: they are the next read's.
void TestPAtol31::liveReadGoesOnAfterFailure()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, input);
    QFETCH(int, failures);
    const auto link = makeLiveLink(kind);
    QVERIFY(link->isReady());

    link->deviceWrites(input);
    // The bytes may come late on a loaded machine.
    readFramesInARow(link->device(), failures, 5000);
}

void TestPAtol31::isValidFrameId_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("valid");

    const std::pair<int, bool> cases[] = {{0x00, true}, {0x01, true}, {0xDE, true}, {0xDF, true},
                                          {0xE0, false}, {0xE5, false}, {0xEF, false}, {0xF0, true},
                                          {0xF1, false}, {0xFD, false}, {0xFE, false}, {0xFF, false}};
    for (const auto &c : cases)
        QTest::addRow("%02X", c.first) << c.first << c.second;
}

void TestPAtol31::isValidFrameId()
{
    QFETCH(int, id);
    QFETCH(bool, valid);
    QCOMPARE(PAtol31::isValidFrameId(quint8(id)), valid);
}

void TestPAtol31::closedOrGoneDevice()
{
    quint8 id = 0;
    QByteArray data;

    QBuffer closed;
    closed.setData(hex("fe 01 00 02 c4 db"));
    PAtol31 onClosed(&closed);
    QVERIFY(!onClosed.readData(id, data));
    QVERIFY(!onClosed.waitForData(0));
    onClosed.sendCommand(2, hex("c4"));
    QCOMPARE(closed.data(), hex("fe 01 00 02 c4 db"));

    auto *gone = new QBuffer;
    gone->open(QIODevice::ReadWrite);
    PAtol31 onGone{QPointer<QIODevice>(gone)};
    delete gone;
    onGone.sendCommand(2, hex("c4"));
    QVERIFY(!onGone.readData(id, data));
    QVERIFY(!onGone.waitForData(10));
    QVERIFY(data.isEmpty());
}

void TestPAtol31::addLiveKinds()
{
    QTest::newRow("serial port") << QStringLiteral("serial port");
    QTest::newRow("tcp socket") << QStringLiteral("tcp socket");
}

void TestPAtol31::liveSend_data()
{
    QTest::addColumn<QString>("kind");
    addLiveKinds();
}

void TestPAtol31::liveSend()
{
    QFETCH(QString, kind);
    const auto link = makeLiveLink(kind);
    QVERIFY(link->isReady());

    const QByteArray frame = hex("fe 03 00 03 fd ed fd ee 10 e0");
    PAtol31(link->device()).sendCommand(3, hex("fd fe 10"));
    QCOMPARE(link->hostWrote(frame.size()).toHex(' '), frame.toHex(' '));
}

void TestPAtol31::liveFrameSplitAcrossWrites_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("splitAt");

    const std::pair<const char *, int> splits[] = {
        {"after start byte", 1}, {"inside header", 2}, {"before identifier", 3},
        {"inside escape", 5}, {"before check byte", 9}, {"inside check byte", 10}};
    for (const char *kind : {"serial port", "tcp socket"})
        for (const auto &split : splits)
            QTest::addRow("%s, %s", kind, split.first) << QString::fromLatin1(kind) << split.second;
}

void TestPAtol31::liveFrameSplitAcrossWrites()
{
    QFETCH(QString, kind);
    QFETCH(int, splitAt);
    const auto link = makeLiveLink(kind);
    QVERIFY(link->isReady());

    // Escapes in the data and an escaped check byte (FE).
    const QByteArray frame = hex("fe 03 00 03 fd ed fd ee 2a fd ee");

    quint8 readId = 0;
    QByteArray data;
    {
        DelayedWriter writer(*link, {{0, frame.left(splitAt)}, {60, frame.mid(splitAt)}});
        // The pause between the two writes is well inside the byte wait; the
        // wait is widened so that a loaded machine cannot stretch the pause past it.
        PAtol31 codec(link->device());
        codec.setStartByteTimeout(1000);
        codec.setByteTimeout(1000);
        QVERIFY(codec.readData(readId, data));
    }
    QCOMPARE(int(readId), 3);
    QCOMPARE(data, hex("fd fe 2a"));
}

void TestPAtol31::liveGapEndsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("splitAt");
    QTest::addColumn<int>("byteTimeout"); // 0: the link's own

    for (const char *kind : {"serial port", "tcp socket"}) {
        QTest::addRow("%s, inside header", kind) << QString::fromLatin1(kind) << 2 << 0;
        QTest::addRow("%s, inside body", kind) << QString::fromLatin1(kind) << 5 << 0;
        QTest::addRow("%s, shortened wait", kind) << QString::fromLatin1(kind) << 5 << 20;
    }
}

void TestPAtol31::liveGapEndsRead()
{
    QFETCH(QString, kind);
    QFETCH(int, splitAt);
    QFETCH(int, byteTimeout);
    const auto link = makeLiveLink(kind);
    QVERIFY(link->isReady());

    const QByteArray frame = hex("fe 02 00 10 41 42 cd");
    // Longer than the wait for a further byte, so the frame breaks off.
    const int gap = byteTimeout > 0 ? 120 : 2 * PAtol31::ByteTimeoutMs;

    quint8 id = 0;
    QByteArray data;
    QElapsedTimer clock;
    {
        DelayedWriter writer(*link, {{0, frame.left(splitAt)}, {gap, frame.mid(splitAt)}});
        PAtol31 codec(link->device());
        if (byteTimeout > 0)
            codec.setByteTimeout(byteTimeout);
        clock.start();
        QVERIFY(!codec.readData(id, data));
        QVERIFY(clock.elapsed() < gap);
    }
    QVERIFY(data.isEmpty());
    QVERIFY2(defaultDebugTexts().isEmpty(), qPrintable(defaultDebugLog()));

    // The rest of the broken frame is skipped, the next frame is read.
    link->deviceWrites(frame);
    QVERIFY(PAtol31(link->device()).readData(id, data));
    QCOMPARE(data, QByteArray("AB"));
}

void TestPAtol31::liveIdleLineEndsRead_data()
{
    QTest::addColumn<QString>("kind");
    addLiveKinds();
}

void TestPAtol31::liveIdleLineEndsRead()
{
    QFETCH(QString, kind);
    const auto link = makeLiveLink(kind);
    QVERIFY(link->isReady());

    quint8 id = 0;
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!PAtol31(link->device()).readData(id, data));
    const qint64 elapsed = clock.elapsed();
    // Gives up after the start-byte wait, well before a further-byte wait.
    QVERIFY2(elapsed >= PAtol31::StartByteTimeoutMs - 1, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < PAtol31::ByteTimeoutMs, qPrintable(QString::number(elapsed)));
}

void TestPAtol31::liveStartByteTimeout_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("startByteTimeout"); // 0: the link's own
    QTest::addColumn<bool>("read");

    for (const char *kind : {"serial port", "tcp socket"}) {
        QTest::addRow("%s, link's own wait", kind) << QString::fromLatin1(kind) << 0 << false;
        QTest::addRow("%s, longer wait", kind) << QString::fromLatin1(kind) << 1000 << true;
    }
}

void TestPAtol31::liveStartByteTimeout()
{
    QFETCH(QString, kind);
    QFETCH(int, startByteTimeout);
    QFETCH(bool, read);
    const auto link = makeLiveLink(kind);
    QVERIFY(link->isReady());

    quint8 id = 0;
    QByteArray data;
    DelayedWriter writer(*link, {{100, hex("fe 02 00 10 41 42 cd")}});
    PAtol31 codec(link->device());
    if (startByteTimeout > 0)
        codec.setStartByteTimeout(startByteTimeout);
    QCOMPARE(codec.readData(id, data), read);
}

void TestPAtol31::serialWaitLetsQueuedSendWrite()
{
    PtyLink link;
    QVERIFY(link.isReady());

    const QByteArray incoming = hex("fe 02 00 10 41 42 cd");
    link.deviceWrites(incoming.left(4));
    // Runs from the codec's wait for the next byte, as a queued send would.
    QTimer::singleShot(30, &link.port(), [&link, &incoming] {
        PAtol31(&link.port()).sendCommand(2, hex("c4"));
        link.deviceWrites(incoming.mid(4));
    });

    quint8 id = 0;
    QByteArray data;
    QVERIFY(PAtol31(&link.port()).readData(id, data));
    QCOMPARE(int(id), 0x10);
    QCOMPARE(data, QByteArray("AB"));
    QCOMPARE(link.hostWrote(6).toHex(' '), QByteArray("fe 01 00 02 c4 db"));
}

// A device that sends rejected frames without end: of a window's frames the
// first ones are logged, the rest counted in one summary entry.
void TestPAtol31::rejectedFramesAtABoundedRate()
{
    constexpr int Frames = 300;
    QByteArray line;
    for (int i = 0; i < Frames; ++i) {
        switch (i % 4) {
        case 0: line += hex("fe fe fe fe"); break;          // header refused
        case 1: line += hex("fe 01 00 02 c4 dc"); break;    // bad check byte
        case 2: line += hex("fe 02 00 07 fd 41"); break;    // bad escape
        default: line += hex("fe 01 00 07 fd fd fd fd"); break; // endless escapes
        }
    }
    BufferLink link(line);
    int failures = 0;
    {
        LogRateLimit limit("REJECTED_FRAMES_NOT_LOGGED");
        for (int i = 0; i < Frames; ++i) {
            PAtol31 codec(link.device());
            codec.setRejectLog(&limit);
            quint8 id = 0;
            QByteArray data;
            failures += codec.readData(id, data) ? 0 : 1;
        }
        QCOMPARE(limit.heldBack(), Frames - LogRateLimit::DefaultMaxEntries);
    }
    QCOMPARE(failures, Frames);
    const QStringList texts = defaultDebugTexts();
    // One or two entries for each frame let through, and one summary.
    const int entries = texts.filter(QRegularExpression("^(ERROR: LEN=|CRC_ERROR|FRAME_ABANDONED)")).size();
    QVERIFY2(entries >= LogRateLimit::DefaultMaxEntries && entries <= 2 * LogRateLimit::DefaultMaxEntries,
             qPrintable(defaultDebugLog()));
    QCOMPARE(texts.filter("REJECTED_FRAMES_NOT_LOGGED").size(), 1);
    QVERIFY2(texts.filter("REJECTED_FRAMES_NOT_LOGGED").first().contains(
                 QStringLiteral("COUNT= %1").arg(Frames - LogRateLimit::DefaultMaxEntries)),
             qPrintable(defaultDebugLog()));
}

// A read loop that ends again and again (bursts with pauses between them)
// flushes the limit each time: the summary is written at most once a
// window, and what a later flush holds back is written once due.
void TestPAtol31::summariesAtMostOnceAWindow()
{
    constexpr int WindowMs = 300;
    constexpr int Bursts = 20;
    const auto summaries = [] { return defaultDebugTexts().filter("REJECTED_FRAMES_NOT_LOGGED"); };
    QObject owner;
    LogRateLimit limit("REJECTED_FRAMES_NOT_LOGGED", 1, WindowMs);
    QElapsedTimer clock;
    clock.start();
    int logged = 0;
    for (int burst = 0; burst < Bursts; ++burst) {
        for (int i = 0; i < 3; ++i)
            logged += limit.admit() ? 1 : 0;
        limit.flushSoon(&owner);
    }
    const qint64 burstsMs = clock.elapsed();
    QVERIFY2(burstsMs < WindowMs, "the bursts took longer than a window");
    QCOMPARE(logged, 1);
    QCOMPARE(summaries().size(), 1);
    QVERIFY2(summaries().first().startsWith("REJECTED_FRAMES_NOT_LOGGED COUNT= 2 "), qPrintable(summaries().first()));
    // The rest, once a window has passed since that summary.
    QTRY_COMPARE(summaries().size(), 2);
    QVERIFY(clock.elapsed() >= WindowMs);
    QVERIFY2(summaries().last().startsWith(QStringLiteral("REJECTED_FRAMES_NOT_LOGGED COUNT= %1 ")
                                               .arg(3 * Bursts - 1 - 2)),
             qPrintable(summaries().last()));
    QCOMPARE(limit.heldBack(), 0);
}

void TestPAtol31::rejectedDumpIsBounded_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("size"); // of the bytes the entry is about

    // The longest frame, of FD ED pairs (payload FD bytes), with a bad check byte.
    const QByteArray pairs = QByteArray("\xfd\xed", 2).repeated(PAtol31::MaxPayloadSize);
    QTest::newRow("longest frame, bad check byte")
        << hex("fe 7f 7e 01") + pairs + hex("00") << "CRC_ERROR" << 1 + 2 * PAtol31::MaxPayloadSize;
    QTest::newRow("longest frame, start byte at the end")
        << hex("fe 7f 7e 01") + pairs + hex("fe") << "FRAME_ABANDONED" << 2 * PAtol31::MaxPayloadSize;
    QTest::newRow("endless FD") << hex("fe 7f 7e 01") + QByteArray(3 * PAtol31::MaxPayloadSize, char(0xfd))
                                << "FRAME_ABANDONED" << PAtol31::MaxPayloadSize + 2;
}

// A dump of a rejected frame shows its first bytes only (it may carry a
// password, and it may be 32 KB long), and says how long it was.
void TestPAtol31::rejectedDumpIsBounded()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, key);
    QFETCH(int, size);
    BufferLink link(input);
    quint8 id = 0;
    QByteArray data;
    QVERIFY(!PAtol31(link.device()).readData(id, data));
    const QStringList entries = defaultDebugTexts().filter(key);
    QCOMPARE(entries.size(), 1);
    const QString entry = entries.first();
    QVERIFY2(entry.size() < 1000, qPrintable(entry.left(1000)));
    QVERIFY2(entry.contains(QStringLiteral("= %1").arg(size)), qPrintable(entry));
    QVERIFY2(entry.contains(QStringLiteral("%1 more bytes not shown").arg(size - PAtol31::RejectedDumpBytes)),
             qPrintable(entry));
    // Past the transport header nothing is shown as it was.
    QVERIFY2(!entry.contains("fd ed fd"), qPrintable(entry));
}

// Bytes outside any frame, without end: the hunt for a start byte gives up
// after a turn's time, so that its caller can see to its events; the frame
// after the noise is found by the reads that follow.
void TestPAtol31::huntGivesUpOnEndlessNoise()
{
    // Far more than a turn's time of reading (a few ns a byte at best).
    const QByteArray noise(16 * 1024 * 1024, char(0x00));
    BufferLink link(noise + hex("fe 01 00 02 c4 db"));
    quint8 id = 0;
    QByteArray data;
    QVERIFY(!PAtol31(link.device()).readData(id, data));
    const qint64 consumed = link.device()->pos();
    QVERIFY(consumed > 0);
    QVERIFY2(consumed < noise.size(), qPrintable(QString::number(consumed)));
    QVERIFY2(defaultDebugTexts().isEmpty(), qPrintable(defaultDebugLog()));
    // (Read on from near the end of the noise.)
    link.device()->seek(noise.size() - 100);
    bool read = false;
    while (!read && !link.device()->atEnd())
        read = PAtol31(link.device()).readData(id, data);
    QVERIFY(read);
    QCOMPARE(data, hex("c4"));
}

void TestPAtol31::readLimitsFollowTheCodecsClock_data()
{
    QTest::addColumn<bool>("systemClock");
    QTest::newRow("system clock") << true;
    QTest::newRow("clock standing still") << false;
}

// The hunt's give-up and the turns are timed on the codec's clock: on the
// system's a machine that stalls ends the hunt and gives the thread's
// events their turns; on a clock that stands still the read of a buffer
// comes out the same however the machine stalls.
void TestPAtol31::readLimitsFollowTheCodecsClock()
{
    QFETCH(bool, systemClock);
    const QByteArray noise(1000, char(0x00));
    const QByteArray payload(PAtol31::MaxPayloadSize, char(0xfd));
    QBuffer framed;
    framed.open(QIODevice::ReadWrite);
    PAtol31(&framed).sendCommand(5, payload);
    // At the start of the hunt, and in the frame's body.
    StallingBuffer line({0, noise.size() + 8});
    line.setData(noise + framed.data());
    QVERIFY(line.open(QIODevice::ReadOnly));

    bool ran = false;
    QObject context;
    QMetaObject::invokeMethod(&context, [&ran] { ran = true; }, Qt::QueuedConnection);
    int reads = 0;
    bool read = false;
    quint8 id = 0;
    QByteArray data;
    do {
        PAtol31 codec(&line);
        if (!systemClock)
            codec.setClock([] { return qint64(0); });
        read = codec.readData(id, data);
        ++reads;
    } while (!read && !line.atEnd());
    QVERIFY(read);
    QCOMPARE(int(id), 5);
    QVERIFY(data == payload);
    QVERIFY(line.atEnd());
    // The first hunt gave up after the stall of its first look, or went on
    // through the noise to the frame.
    QCOMPARE(reads > 1, systemClock);
    QCOMPARE(ran, systemClock);
}

void TestPAtol31::liveLongReadGivesEventsATurn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("pauseMs"); // between the chunks the device writes
    for (const char *kind : {"serial port", "tcp socket"}) {
        // The bytes always there: the read itself gives the turns.
        QTest::addRow("%s, streaming", kind) << QString::fromLatin1(kind) << 1;
        // Every wait for the next bytes a long one, though within the frame's.
        QTest::addRow("%s, trickling", kind) << QString::fromLatin1(kind) << 60;
    }
}

// A frame whose reading takes longer than a turn: calls queued to the
// thread run while it is read (a send of the command queue, say), and the
// frame is read whole.
void TestPAtol31::liveLongReadGivesEventsATurn()
{
    QFETCH(QString, kind);
    QFETCH(int, pauseMs);
    const auto link = makeLiveLink(kind);
    QVERIFY(link->isReady());

    // The longest frame, FD ED pairs, in chunks.
    const QByteArray payload(PAtol31::MaxPayloadSize, char(0xfd));
    QBuffer framed;
    framed.open(QIODevice::ReadWrite);
    PAtol31(&framed).sendCommand(5, payload);
    const QByteArray frame = framed.data();
    MessageCapture::clear();
    std::vector<std::pair<int, QByteArray>> chunks;
    const int chunkSize = pauseMs > 1 ? frame.size() / 4 + 1 : 512;
    for (int at = 0; at < frame.size(); at += chunkSize)
        chunks.emplace_back(at == 0 ? 0 : pauseMs, frame.mid(at, chunkSize));

    QElapsedTimer clock;
    qint64 ranAt = -1;
    quint8 id = 0;
    QByteArray data;
    bool read = false;
    {
        DelayedWriter writer(*link, chunks);
        QObject context;
        QMetaObject::invokeMethod(&context, [&] { ranAt = clock.elapsed(); }, Qt::QueuedConnection);
        PAtol31 codec(link->device());
        // The device's bytes may come late on a loaded machine.
        codec.setStartByteTimeout(5000);
        codec.setByteTimeout(1000);
        clock.start();
        read = codec.readData(id, data);
        const qint64 readTook = clock.elapsed();
        QVERIFY2(ranAt >= 0, qPrintable(QStringLiteral("the read took %1 ms").arg(readTook)));
        QVERIFY(ranAt <= readTook);
    }
    QVERIFY(read);
    QCOMPARE(int(id), 5);
    QCOMPARE(data.size(), payload.size());
    QVERIFY(data == payload);
}

void TestPAtol31::liveReadEndsOnStopRequest_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("inFrame"); // a frame begun, or only noise
    for (const char *kind : {"serial port", "tcp socket"}) {
        QTest::addRow("%s, inside a frame", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s, noise", kind) << QString::fromLatin1(kind) << false;
    }
}

// A read in a thread that is asked to stop ends soon, frame or not, while
// the device goes on sending.
void TestPAtol31::liveReadEndsOnStopRequest()
{
    QFETCH(QString, kind);
    QFETCH(bool, inFrame);

    QAtomicInt reading(0);
    QAtomicInt chunksWritten(0);
    QAtomicInt reads(0);
    QAtomicInt stopSeen(0);
    std::atomic<bool> deviceOn(true);
    std::unique_ptr<QThread> thread(QThread::create([&] {
        const auto link = makeLiveLink(kind);
        if (!link->isReady()) {
            reading = -1;
            return;
        }
        std::thread device([&] {
            if (inFrame)
                link->deviceWrites(hex("fe 7f 7e 01"));
            // FD ED pairs never end the frame early; zeros are noise.
            const QByteArray chunk = inFrame ? QByteArray("\xfd\xed", 2).repeated(64) : QByteArray(128, '\0');
            while (deviceOn) {
                link->deviceWrites(chunk);
                chunksWritten.fetchAndAddRelaxed(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        reading = 1;
        // Reads as a link worker does, until the thread is to stop.
        while (!PAtol31::stopRequested()) {
            quint8 id = 0;
            QByteArray data;
            PAtol31 codec(link->device());
            // The device's first bytes may come late on a loaded machine.
            codec.setStartByteTimeout(5000);
            codec.readData(id, data);
            reads.fetchAndAddRelaxed(1);
        }
        stopSeen = 1;
        deviceOn = false;
        device.join();
    }));
    thread->start();
    QTRY_VERIFY(reading.loadAcquire() != 0);
    QVERIFY2(reading.loadAcquire() == 1, "the live link could not be opened");
    // Some bytes read, far fewer than a frame has.
    QTRY_VERIFY(chunksWritten.loadAcquire() >= 20);
    QElapsedTimer clock;
    clock.start();
    thread->requestInterruption();
    QVERIFY(thread->wait(10000));
    QVERIFY(stopSeen.loadAcquire() == 1);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // Inside a frame the one read ran until the stop.
    if (inFrame)
        QCOMPARE(reads.loadAcquire(), 1);
}

QTEST_GUILESS_MAIN(TestPAtol31)
#include "tst_patol31.moc"
