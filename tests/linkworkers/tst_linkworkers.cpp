#include "support/messagecapture.h"
#include "support/ptypair.h"
#include "support/testsettingsfolder.h"
#include "protocol/frportsettings.h"
#include "protocol/hostrs232worker.h"
#include "protocol/hosttcpworker.h"
#include "protocol/patol31.h"
#include "worker/abstractworkerthread.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QSerialPort>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <memory>
#include <unistd.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// ---------------------------------------------------------------- log ---

// ----------------------------------------------------- worker signals ---

// What a worker reported, in the order it reached the test's thread.
struct Event
{
    enum Kind { DeviceTypeRequest, ConnectState, Answer };
    explicit Event(Kind kind, bool up = false, quint8 id = 0, const QByteArray &data = QByteArray())
        : kind(kind), up(up), id(id), data(data)
    {
    }
    Kind kind;
    bool up;
    quint8 id;
    QByteArray data;
    // When it arrived, in ms on the recorder's clock.
    qint64 at = 0;
};

class Recorder : public QObject
{
    Q_OBJECT

public:
    Recorder() { clock.start(); }

    QList<Event> events;
    // With every loss of the link, the last frame the worker said it wrote
    // to it, by identifier.
    QList<int> lastWrittenAtLoss;

    int count(Event::Kind kind) const
    {
        int n = 0;
        for (const Event &event : events)
            n += event.kind == kind ? 1 : 0;
        return n;
    }
    // Link states in order: "+" up, "-" down.
    QString states() const
    {
        QString out;
        for (const Event &event : events)
            if (event.kind == Event::ConnectState)
                out += event.up ? '+' : '-';
        return out;
    }
    // The kinds in order: "D" device-type request, "+"/"-" link state, "A" answer.
    QString sequence() const
    {
        QString out;
        for (const Event &event : events) {
            if (event.kind == Event::DeviceTypeRequest)
                out += 'D';
            else if (event.kind == Event::ConnectState)
                out += event.up ? '+' : '-';
            else
                out += 'A';
        }
        return out;
    }
    QList<QPair<int, QByteArray>> answers() const
    {
        QList<QPair<int, QByteArray>> out;
        for (const Event &event : events)
            if (event.kind == Event::Answer)
                out.append({event.id, event.data});
        return out;
    }

public slots:
    void onDeviceTypeRequest() { record(Event(Event::DeviceTypeRequest)); }
    void onConnectState(bool up, int lastWrittenFrame)
    {
        if (!up)
            lastWrittenAtLoss.append(lastWrittenFrame);
        record(Event(Event::ConnectState, up));
    }
    void onAnswer(uchar id, QByteArray data) { record(Event(Event::Answer, false, id, data)); }

private:
    void record(Event event)
    {
        event.at = clock.elapsed();
        events.append(event);
    }

    QElapsedTimer clock;
};

// Stands in for the command queue: its requests reach the worker queued.
class QueueStub : public QObject
{
    Q_OBJECT

signals:
    void needSendCommand(uchar id, QByteArray dat);
    void needRestartHostWorker();
};

// ------------------------------------------------------- fake devices ---

// The cash register's end of the link, driven from the test's thread.
class FakeDevice
{
public:
    virtual ~FakeDevice() = default;
    virtual void write(const QByteArray &bytes) = 0;
    // Every byte the worker wrote so far.
    virtual QByteArray received() const = 0;
    virtual void clearReceived() = 0;
};

class TcpDevice : public QObject, public FakeDevice
{
    Q_OBJECT

public:
    TcpDevice()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *next = server.nextPendingConnection()) {
                client = next;
                connect(next, &QTcpSocket::readyRead, this, [this, next] { buffer += next->readAll(); });
            }
        });
    }
    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }
    bool hasClient() const { return client && client->state() == QAbstractSocket::ConnectedState; }
    // The device goes away: its end of the connection is closed.
    void dropClient()
    {
        if (client)
            client->abort();
    }

    void write(const QByteArray &bytes) override
    {
        QVERIFY(client);
        client->write(bytes);
        client->flush();
    }
    QByteArray received() const override { return buffer; }
    void clearReceived() override { buffer.clear(); }

private:
    QTcpServer server;
    QPointer<QTcpSocket> client;
    QByteArray buffer;
};

// A pseudo-terminal: the worker opens its slave side as a serial port, the
// test reads and writes the master side. A second descriptor of the slave
// is held open so that closing the port does not hang the terminal up.
class PtyDevice : public QObject, public FakeDevice
{
    Q_OBJECT

public:
    // The worker opens the terminal through a link of the test's own: once
    // hung up, the terminal's number may go to another program's terminal,
    // which a retry must not open.
    bool open()
    {
        return folder.isValid() && pty.open([this](const QByteArray &bytes) { buffer += bytes; })
               && QFile::link(pty.slavePath(), path());
    }
    QString path() const { return folder.filePath(QStringLiteral("device")); }

    // The terminal goes away, as an unplugged adapter would.
    void hangUp()
    {
        QFile::remove(path());
        pty.close();
    }

    void write(const QByteArray &bytes) override
    {
        QVERIFY2(pty.write(bytes), qPrintable(qt_error_string(errno)));
    }
    QByteArray received() const override { return buffer; }
    void clearReceived() override { buffer.clear(); }

private:
    QTemporaryDir folder;
    PtyPair pty;
    QByteArray buffer;
};

// A listening socket whose backlog is full: the system drops further
// connection requests, so a connection attempt neither succeeds nor fails.
class SilentListener
{
public:
    ~SilentListener()
    {
        for (int fd : {filler, listener})
            if (fd >= 0)
                ::close(fd);
    }

    bool open()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(listener, 0) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return false;
        port = ntohs(address.sin_port);
        // Takes the only place in the backlog.
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        return filler >= 0 && ::connect(filler, reinterpret_cast<sockaddr *>(&address), size) == 0;
    }

    int port = 0;

private:
    int listener = -1;
    int filler = -1;
};

// --------------------------------------------------------------- rig ---

// One worker in a real worker thread, wired as the command queue wires it.
class LinkRig
{
public:
    ~LinkRig() { stop(); }

    void start(HostRs232Worker *worker)
    {
        QObject::connect(worker, &HostRs232Worker::needDeviceTypeRequest, &recorder,
                         &Recorder::onDeviceTypeRequest, Qt::QueuedConnection);
        QObject::connect(worker, &HostRs232Worker::connectState, &recorder, &Recorder::onConnectState,
                         Qt::QueuedConnection);
        QObject::connect(worker, &HostRs232Worker::answerReceived, &recorder, &Recorder::onAnswer,
                         Qt::QueuedConnection);
        QObject::connect(&queue, &QueueStub::needSendCommand, worker, &HostRs232Worker::sendCommand,
                         Qt::QueuedConnection);
        QObject::connect(&queue, &QueueStub::needRestartHostWorker, worker, &HostRs232Worker::restart,
                         Qt::QueuedConnection);
        run(worker);
    }

    void start(HostTcpWorker *worker)
    {
        QObject::connect(worker, &HostTcpWorker::connectState, &recorder, &Recorder::onConnectState,
                         Qt::QueuedConnection);
        QObject::connect(worker, &HostTcpWorker::answerReceived, &recorder, &Recorder::onAnswer,
                         Qt::QueuedConnection);
        QObject::connect(&queue, &QueueStub::needSendCommand, worker, &HostTcpWorker::sendCommand,
                         Qt::QueuedConnection);
        QObject::connect(&queue, &QueueStub::needRestartHostWorker, worker, &AbstractWorker::restart,
                         Qt::QueuedConnection);
        run(worker);
    }

    // Quits the thread, waits for it and delivers what the worker reported
    // while it stopped.
    void stop()
    {
        if (!thread)
            return;
        thread->quit();
        QVERIFY(thread->wait(10000));
        thread.reset();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    Recorder recorder;
    QueueStub queue;
    // The running worker; it lives in the rig's thread.
    QPointer<AbstractWorker> worker;
    // The device of a link opened for the test; it goes after the worker.
    std::unique_ptr<FakeDevice> device;

private:
    void run(AbstractWorker *worker)
    {
        this->worker = worker;
        thread = std::make_unique<AbstractWorkerThread>(worker);
        thread->start();
    }

    std::unique_ptr<AbstractWorkerThread> thread;
};

using Chunks = QList<QByteArray>;
using Answers = QList<QPair<int, QByteArray>>;

} // namespace

Q_DECLARE_METATYPE(Chunks)
Q_DECLARE_METATYPE(Answers)

class TestLinkWorkers : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSettingsFolder> tmp;

    // The serial link to a fresh pseudo-terminal, up to the device-type
    // request of its open.
    void openSerial(LinkRig &rig, PtyDevice &device)
    {
        QVERIFY(device.open());
        FrPortSettings().setPortName(device.path());
        rig.start(new HostRs232Worker);
        QTRY_COMPARE(rig.recorder.count(Event::DeviceTypeRequest), 1);
    }

    // The TCP link to a fake device, up to connectState(true).
    void openTcp(LinkRig &rig, TcpDevice &device)
    {
        QVERIFY(device.listen());
        FrPortSettings settings;
        settings.setTcpAddress("127.0.0.1");
        settings.setTcpPort(device.port());
        rig.start(new HostTcpWorker);
        QTRY_COMPARE(rig.recorder.states(), QString("+"));
        QTRY_VERIFY(device.hasClient());
    }

    // Opens the link named by the test's "link" column; the rig keeps the
    // device.
    FakeDevice *openLink(LinkRig &rig)
    {
        QFETCH(QString, link);
        if (link == "tcp") {
            auto *device = new TcpDevice;
            rig.device.reset(device);
            openTcp(rig, *device);
        } else {
            auto *device = new PtyDevice;
            rig.device.reset(device);
            openSerial(rig, *device);
        }
        return QTest::currentTestFailed() ? nullptr : rig.device.get();
    }

    static QString missingPortPath(const TestSettingsFolder &dir) { return dir.path() + "/ttyMISSING0"; }

private:
    std::unique_ptr<MessageCapture> capture;

private slots:
    void initTestCase() { capture = std::make_unique<MessageCapture>("LINKTEST_VERBOSE"); }

    void init()
    {
        tmp = std::make_unique<TestSettingsFolder>();
        QVERIFY(tmp->isValid());
        MessageCapture::clear();
    }

    void cleanup() { tmp.reset(); }

    // ------------------------------------------------- both links ---

    void outgoingFrames_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("wire");

        struct Row
        {
            const char *name;
            int id;
            QByteArray payload;
            QByteArray wire;
        };
        const Row rows[] = {
            {"clear buffer", 2, hex("C4"), hex("FE0100 02 C4 DB")},
            {"add task", 2, hex("C1 02 02 00 00 3F"), hex("FE0600 02 C1020200003F 35")},
            {"result request", 3, hex("C3 02"), hex("FE0200 03 C302 64")},
            {"escaped data", 3, hex("FD FE 10"), hex("FE0300 03 FDED FDEE 10 E0")},
            {"escaped check byte", 1, hex("C2 98"), hex("FE0200 01 C298 FDEE")},
            {"empty payload", 5, QByteArray(), hex("FE0000 05 59")},
        };
        for (const char *link : {"tcp", "serial"})
            for (const Row &row : rows)
                QTest::addRow("%s: %s", link, row.name) << link << row.id << row.payload << row.wire;
    }

    // A frame the queue asks for reaches the device byte for byte.
    void outgoingFrames()
    {
        QFETCH(int, id);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, wire);

        LinkRig rig;
        FakeDevice *device = openLink(rig);
        QVERIFY(device);
        emit rig.queue.needSendCommand(uchar(id), payload);
        QTRY_COMPARE(device->received().toHex(' '), wire.toHex(' '));
        QTest::qWait(50);
        QCOMPARE(device->received().toHex(' '), wire.toHex(' '));
    }

    // The worker reports the loss of the link with the last frame it wrote
    // to it, by its identifier; a frame it is asked for after the device
    // went away is not written and never named.
    void theLossNamesTheLastFrameWritten_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("serial") << "serial";
    }
    void theLossNamesTheLastFrameWritten()
    {
        QFETCH(QString, link);
        LinkRig rig;
        FakeDevice *device = openLink(rig);
        QVERIFY(device);
        emit rig.queue.needSendCommand(5, hex("C1 02 05 00 00 3F"));
        emit rig.queue.needSendCommand(7, hex("C3 05"));
        // Both frames on the line: 11 and 7 bytes.
        QTRY_VERIFY(device->received().size() >= 18);

        if (link == "tcp")
            static_cast<TcpDevice *>(device)->dropClient();
        else
            static_cast<PtyDevice *>(device)->hangUp();
        QTRY_VERIFY(rig.recorder.states().endsWith('-'));
        QCOMPARE(rig.recorder.lastWrittenAtLoss, QList<int>{7});
        emit rig.queue.needSendCommand(6, hex("C4"));
        QTRY_VERIFY(MessageCapture::contains("SEND_SKIPPED"));
        rig.stop();
        QCOMPARE(rig.recorder.lastWrittenAtLoss, QList<int>{7});
    }

    void incomingFrames_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<Answers>("answers");

        const QByteArray taskTaken = hex("FE0100 02 C4 DB");
        const QByteArray asyncResult = hex("FE0500 F0 A6025500 00 B3");
        const QByteArray addTask = hex("FE0600 02 C1020200003F 35");
        struct Row
        {
            const char *name;
            Chunks chunks;
            Answers answers;
        };
        const Row rows[] = {
            {"one frame", {taskTaken}, {{2, hex("C4")}}},
            {"asynchronous result", {asyncResult}, {{0xF0, hex("A6025500 00")}}},
            {"escaped data", {hex("FE0300 03 FDED FDEE 10 E0")}, {{3, hex("FD FE 10")}}},
            {"escaped check byte", {hex("FE0200 01 C298 FDEE")}, {{1, hex("C2 98")}}},
            {"empty payload", {hex("FE0000 05 59")}, {{5, QByteArray()}}},
            {"two frames in one write", {taskTaken + asyncResult},
             {{2, hex("C4")}, {0xF0, hex("A6025500 00")}}},
            {"frame split in its body", {addTask.left(6), addTask.mid(6)},
             {{2, hex("C1020200003F")}}},
            {"frame split in its header", {addTask.left(2), addTask.mid(2)},
             {{2, hex("C1020200003F")}}},
            {"noise before the frame", {hex("00 11 22") + taskTaken}, {{2, hex("C4")}}},
            {"bad check byte, then a good frame", {hex("FE0100 02 C4 DC") + taskTaken},
             {{2, hex("C4")}}},
        };
        for (const char *link : {"tcp", "serial"})
            for (const Row &row : rows)
                QTest::addRow("%s: %s", link, row.name) << link << row.chunks << row.answers;
    }

    // Frames from the device, however the line cuts them, arrive whole and
    // in order; broken ones are dropped and the next one is read.
    void incomingFrames()
    {
        QFETCH(Chunks, chunks);
        QFETCH(Answers, answers);

        LinkRig rig;
        FakeDevice *device = openLink(rig);
        QVERIFY(device);
        for (int i = 0; i < chunks.size(); ++i) {
            if (i > 0)
                QTest::qWait(50);
            device->write(chunks.at(i));
        }
        QTRY_COMPARE(rig.recorder.answers(), answers);
        QTest::qWait(50);
        QCOMPARE(rig.recorder.answers(), answers);
    }

    void readBufferIsBounded_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("serial") << "serial";
    }

    // The port or socket holds a bounded part of what the device sent and
    // the worker has not read yet: a device that sends faster than the
    // link reads waits for room instead of filling the program's memory.
    void readBufferIsBounded()
    {
        LinkRig rig;
        QVERIFY(openLink(rig));
        qint64 size = -1;
        // Asked in the worker's thread, where its port or socket lives.
        AbstractWorker *worker = rig.worker;
        QVERIFY(worker);
        QMetaObject::invokeMethod(
            worker,
            [worker, &size] {
                if (auto *socket = worker->findChild<QAbstractSocket *>())
                    size = socket->readBufferSize();
                else if (auto *port = worker->findChild<QSerialPort *>())
                    size = port->readBufferSize();
            },
            Qt::BlockingQueuedConnection);
        QCOMPARE(size, qint64(PAtol31::ReadBufferBytes));
    }

    void frameThatNeverEnds_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("serial") << "serial";
    }

    // A device that sends the longest frame one byte every 150 ms: every
    // byte comes before the wait for it ends, so the read goes on and on,
    // and the waits that it cuts into turns end again and again. After the
    // first second the log grows by a few hundred bytes a second at most.
    void frameThatNeverEnds()
    {
        constexpr int ByteIntervalMs = 150;
        constexpr int FirstSecondMs = 1000;
        constexpr int MeasuredMs = 2000;
        constexpr qint64 MostBytesASecond = 500;

        LinkRig rig;
        FakeDevice *device = openLink(rig);
        QVERIFY(device);
        MessageCapture::clear();
        device->write(hex("FE 7F 7E 02"));
        QElapsedTimer clock;
        clock.start();
        qint64 loggedBefore = -1;
        qint64 measureFrom = 0;
        while (clock.elapsed() < FirstSecondMs + MeasuredMs) {
            // The device's pace.
            QTest::qWait(ByteIntervalMs);
            device->write(hex("00"));
            if (loggedBefore < 0 && clock.elapsed() >= FirstSecondMs) {
                loggedBefore = MessageCapture::logBytes();
                measureFrom = clock.elapsed();
            }
        }
        const qint64 logged = MessageCapture::logBytes() - loggedBefore;
        const qint64 measured = clock.elapsed() - measureFrom;
        QVERIFY2(logged * 1000 <= MostBytesASecond * measured,
                 qPrintable(QStringLiteral("%1 bytes of log in %2 ms:\n%3")
                                .arg(logged)
                                .arg(measured)
                                .arg(MessageCapture::texts().mid(0, 20).join('\n'))));
        // The frame was never cut off: no frame came, and none was rejected.
        QCOMPARE(rig.recorder.count(Event::Answer), 0);
        QVERIFY2(!MessageCapture::contains("ERROR: LEN="), qPrintable(MessageCapture::joined().left(2000)));
    }

    // ------------------------------------------------------- TCP ---


    void socketErrorsSummedUpWhenTheConnectionEnds_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("the device goes away") << false;
        QTest::newRow("the link is restarted") << true;
    }

    // The socket errors of a frame that trickles in, held back after the
    // first, are counted in one entry when that connection ends, whichever
    // way it ends: not left for a later connection or the worker's end.
    void socketErrorsSummedUpWhenTheConnectionEnds()
    {
        QFETCH(bool, restart);
        constexpr int ByteIntervalMs = 150;
        LinkRig rig;
        auto *device = new TcpDevice;
        rig.device.reset(device);
        openTcp(rig, *device);
        MessageCapture::clear();
        device->write(hex("FE 7F 7E 02"));
        // The device's pace, until the first error is logged and some more
        // came after it.
        int bytesAfterTheFirst = 0;
        while (bytesAfterTheFirst < 2) {
            QTest::qWait(ByteIntervalMs);
            device->write(hex("00"));
            if (MessageCapture::contains("TCP_SOCKET_ERROR PEER="))
                ++bytesAfterTheFirst;
        }
        QCOMPARE(MessageCapture::count("TCP_SOCKET_ERROR PEER="), 1);
        QVERIFY(!MessageCapture::contains("TCP_SOCKET_ERRORS_NOT_LOGGED"));
        if (restart)
            emit rig.queue.needRestartHostWorker();
        else
            device->dropClient();
        QTRY_VERIFY2(MessageCapture::contains("TCP_SOCKET_ERRORS_NOT_LOGGED COUNT="),
                     qPrintable(MessageCapture::texts().mid(0, 20).join('\n')));
    }
    void tcpConnectionReportsUp()
    {
        TcpDevice device;
        LinkRig rig;
        openTcp(rig, device);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(rig.recorder.sequence(), QString("+"));
    }

    void tcpConnectFailure_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("errorText");

        // A port that was just free again: nothing listens there.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const int refusedPort = closed.serverPort();
        closed.close();
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", quint16(refusedPort));
        QVERIFY(!probe.waitForConnected(5000));

        QTest::newRow("refused") << "127.0.0.1" << refusedPort << probe.errorString();
        QTest::newRow("no address") << "" << 4000 << "not set";
        QTest::newRow("no port") << "127.0.0.1" << 0 << "not set";
        // No lookup is started for it: one of a huge name takes long, and
        // the program's end waits for it.
        QTest::newRow("address longer than a host name")
            << QString(HostTcpWorker::MaxAddressChars + 1, QLatin1Char('a')) << 4000 << "longer than a host name";
    }

    // A connection that cannot be made is reported down and logged with
    // its cause.
    void tcpConnectFailure()
    {
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(QString, errorText);

        FrPortSettings settings;
        settings.setTcpAddress(address);
        settings.setTcpPort(port);
        LinkRig rig;
        rig.start(new HostTcpWorker);
        QTRY_COMPARE(rig.recorder.states(), QString("-"));
        QTRY_COMPARE(MessageCapture::count(QtWarningMsg, "TCP_CONNECT_FAILED"), 1);
        QCOMPARE(MessageCapture::count(QtWarningMsg, errorText), 1);

        // Nothing further happens, and stopping reports nothing more.
        QTest::qWait(100);
        emit rig.queue.needSendCommand(2, hex("C4"));
        rig.stop();
        QCOMPARE(rig.recorder.sequence(), QString("-"));
    }

    // A connection attempt that gets no answer is given up after the
    // connection time-out and reported down.
    void tcpConnectTimeout()
    {
        SilentListener silent;
        QVERIFY(silent.open());
        FrPortSettings settings;
        settings.setTcpAddress("127.0.0.1");
        settings.setTcpPort(silent.port);

        auto *worker = new HostTcpWorker;
        QCOMPARE(worker->connectTimeout(), 10000);
        worker->setConnectTimeout(300);
        LinkRig rig;
        rig.start(worker);
        QTest::qWait(150);
        QCOMPARE(rig.recorder.sequence(), QString());
        QTRY_COMPARE(rig.recorder.states(), QString("-"));
        QCOMPARE(MessageCapture::count(QtWarningMsg, "no connection within 300 ms"), 1);
        rig.stop();
        QCOMPARE(rig.recorder.sequence(), QString("-"));
    }

    // A link the device drops is reported down and logged; frames to send
    // are then dropped quietly.
    void tcpConnectionLost()
    {
        TcpDevice device;
        LinkRig rig;
        openTcp(rig, device);
        QVERIFY(!QTest::currentTestFailed());

        device.dropClient();
        QTRY_COMPARE(rig.recorder.states(), QString("+-"));
        QTRY_COMPARE(MessageCapture::count(QtWarningMsg, "TCP_CONNECTION_LOST PEER= 127.0.0.1:"), 1);
        const QStringList warnings = MessageCapture::texts(QtWarningMsg);
        QVERIFY2(warnings.filter("TCP_CONNECTION_LOST").constFirst().contains("closed", Qt::CaseInsensitive),
                 qPrintable(warnings.join('\n')));

        emit rig.queue.needSendCommand(2, hex("C4"));
        QTest::qWait(100);
        rig.stop();
        QCOMPARE(rig.recorder.sequence(), QString("+-"));
    }

    void tcpStopReportsDown()
    {
        TcpDevice device;
        LinkRig rig;
        openTcp(rig, device);
        QVERIFY(!QTest::currentTestFailed());
        rig.stop();
        QCOMPARE(rig.recorder.sequence(), QString("+-"));
        QTRY_VERIFY(!device.hasClient());
    }

    // A restart drops the link and makes it anew.
    void tcpRestartReconnects()
    {
        TcpDevice device;
        LinkRig rig;
        openTcp(rig, device);
        QVERIFY(!QTest::currentTestFailed());
        emit rig.queue.needRestartHostWorker();
        QTRY_COMPARE(rig.recorder.states(), QString("+-+"));
        QTRY_VERIFY(device.hasClient());
        emit rig.queue.needSendCommand(2, hex("C4"));
        QTRY_COMPARE(device.received(), hex("FE0100 02 C4 DB"));
    }

    // ---------------------------------------------------- serial ---

    // A missing port is reported down with the port's error in the log,
    // and tried again after the retry interval.
    void serialMissingPortIsRetried()
    {
        const QString path = missingPortPath(*tmp);
        QSerialPort reference(path);
        QVERIFY(!reference.open(QIODevice::ReadWrite));
        const QString errorText = reference.errorString();

        FrPortSettings().setPortName(path);
        auto *worker = new HostRs232Worker;
        QCOMPARE(worker->retryInterval(), 15000);
        const int interval = 400;
        worker->setRetryInterval(interval);
        LinkRig rig;
        rig.start(worker);

        QTRY_COMPARE(rig.recorder.states(), QString("-"));
        QTRY_COMPARE(MessageCapture::count(QtCriticalMsg, errorText), 1);
        QCOMPARE(MessageCapture::count(QtCriticalMsg, path), 1);

        QTRY_COMPARE(rig.recorder.states(), QString("--"));
        QCOMPARE(MessageCapture::count(QtCriticalMsg, errorText), 2);
        const qint64 pause = rig.recorder.events.at(1).at - rig.recorder.events.at(0).at;
        QVERIFY2(pause >= interval * 9 / 10, qPrintable(QString::number(pause)));
        QCOMPARE(rig.recorder.count(Event::DeviceTypeRequest), 0);
    }

    // A port that appears while the worker waits is opened at the next try.
    void serialPortOpensAtRetry()
    {
        FrPortSettings().setPortName(missingPortPath(*tmp));
        PtyDevice device;
        auto *worker = new HostRs232Worker;
        worker->setRetryInterval(300);
        LinkRig rig;
        rig.start(worker);
        QTRY_COMPARE(rig.recorder.states(), QString("-"));

        QVERIFY(device.open());
        FrPortSettings().setPortName(device.path());
        QTRY_COMPARE(rig.recorder.count(Event::DeviceTypeRequest), 1);
        device.write(hex("FE0100 02 C4 DB"));
        QTRY_COMPARE(rig.recorder.sequence(), QString("-D+A"));
    }

    // After the open the device is asked for its type once; the link counts
    // as up at the first frame, before that frame is handed on, and only
    // once.
    void serialLinkUpAtFirstFrame()
    {
        PtyDevice device;
        LinkRig rig;
        openSerial(rig, device);
        QVERIFY(!QTest::currentTestFailed());
        QTest::qWait(100);
        QCOMPARE(rig.recorder.sequence(), QString("D"));

        device.write(hex("FE0100 02 C4 DB"));
        QTRY_COMPARE(rig.recorder.sequence(), QString("D+A"));
        device.write(hex("FE0500 F0 A6025500 00 B3"));
        QTRY_COMPARE(rig.recorder.sequence(), QString("D+AA"));

        // Stopping a serial worker reports nothing.
        rig.stop();
        QCOMPARE(rig.recorder.sequence(), QString("D+AA"));
    }

    // A restart closes the port and opens it again; frames go both ways
    // afterwards as before.
    void serialReopen()
    {
        PtyDevice device;
        LinkRig rig;
        openSerial(rig, device);
        QVERIFY(!QTest::currentTestFailed());
        device.write(hex("FE0100 02 C4 DB"));
        QTRY_COMPARE(rig.recorder.sequence(), QString("D+A"));

        emit rig.queue.needRestartHostWorker();
        QTRY_COMPARE(rig.recorder.sequence(), QString("D+AD"));
        QTRY_COMPARE(MessageCapture::count(QtDebugMsg, "IS_OPEN= true"), 2);

        emit rig.queue.needSendCommand(2, hex("C1 02 02 00 00 3F"));
        QTRY_COMPARE(device.received(), hex("FE0600 02 C1020200003F 35"));
        device.write(hex("FE0200 01 C298 FDEE"));
        QTRY_COMPARE(rig.recorder.sequence(), QString("D+AD+A"));
        QCOMPARE(rig.recorder.answers().constLast(), qMakePair(1, hex("C2 98")));
    }

    // A frame the queue sends while the worker is reading arrives whole.
    void serialWriteDuringRead()
    {
        PtyDevice device;
        LinkRig rig;
        openSerial(rig, device);
        QVERIFY(!QTest::currentTestFailed());
        const QByteArray addTask = hex("FE0600 02 C1020200003F 35");
        device.write(addTask.left(5));
        QTest::qWait(30);
        emit rig.queue.needSendCommand(3, hex("C3 02"));
        QTest::qWait(30);
        device.write(addTask.mid(5));
        QTRY_COMPARE(rig.recorder.answers(), Answers({{2, hex("C1020200003F")}}));
        QTRY_COMPARE(device.received(), hex("FE0200 03 C302 64"));
    }

    // A port that goes away while open is reported down, logged, and tried
    // again after the retry interval.
    // A hung-up terminal reads as empty without an error of its own, so
    // what the port then reports is whatever the thread's last failed call
    // left behind: "would block" after the event loop drained its wake-up,
    // which must not pass for a port that is merely idle.
    void serialPortLost_data()
    {
        QTest::addColumn<bool>("staleWouldBlock");
        QTest::newRow("idle port") << false;
        QTest::newRow("the thread's last call would have blocked") << true;
    }
    void serialPortLost()
    {
        QFETCH(bool, staleWouldBlock);
        // Outlives the worker's thread, which may wait on it.
        QSemaphore hungUp;
        auto *worker = new HostRs232Worker;
        worker->setRetryInterval(300);
        PtyDevice device;
        QVERIFY(device.open());
        FrPortSettings().setPortName(device.path());
        LinkRig rig;
        rig.start(worker);
        QTRY_COMPARE(rig.recorder.count(Event::DeviceTypeRequest), 1);
        device.write(hex("FE0100 02 C4 DB"));
        QTRY_COMPARE(rig.recorder.sequence(), QString("D+A"));

        if (staleWouldBlock) {
            // The worker's thread waits while the line goes, then returns
            // to its event loop with EAGAIN as its last error.
            QMetaObject::invokeMethod(worker, [&hungUp] {
                hungUp.acquire();
                errno = EAGAIN;
            });
            device.hangUp();
            hungUp.release();
        } else {
            device.hangUp();
        }
        QTRY_COMPARE(rig.recorder.sequence(), QString("D+A-"));
        QCOMPARE(MessageCapture::count(QtCriticalMsg, "SERIAL_PORT_LOST"), 1);
        // The terminal is gone for good: the next try fails.
        QTRY_COMPARE(rig.recorder.sequence(), QString("D+A--"));
        QCOMPARE(MessageCapture::count(QtCriticalMsg, "SERIAL_PORT_OPEN_ERROR"), 1);
    }
};

QTEST_GUILESS_MAIN(TestLinkWorkers)
#include "tst_linkworkers.moc"
