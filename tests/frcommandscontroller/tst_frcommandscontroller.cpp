#include "support/messagecapture.h"
#include "support/ptypair.h"
#include "support/testsettingsfolder.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "protocol/logmask.h"
#include "protocol/patol31.h"

#include <QBuffer>
#include <QEventLoop>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

// A send operation as a table row calls it: the TID or the CommandSendInfo
// value it returned.
using Send = std::function<quint32(FrCommandsController &)>;
Q_DECLARE_METATYPE(Send)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// The bytes the codec puts on the wire for a frame.
QByteArray wireBytes(quint8 id, const QByteArray &payload)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    PAtol31(&buffer).sendCommand(id, payload);
    return buffer.data();
}

struct Frame
{
    quint8 id = 0;
    QByteArray data;
};

// The controller with everything it emits recorded, in one event list that
// keeps the order of frames written and results reported. Unless the test
// opens a real link, the probe's link is up from the start.
class Probe : public QObject
{
public:
    explicit Probe(int resendMs = 10000, int pollMs = 10000, bool linkUp = true)
    {
        ctl.setResendInterval(resendMs);
        ctl.setPollInterval(pollMs);
        connect(&ctl, &FrCommandsController::needSendCommand, this, [this](uchar id, QByteArray data) {
            frames.append({id, data});
            events << QStringLiteral("send %1: %2").arg(id).arg(hexText(data));
            // As a link worker that has the link: the frame is written.
            if (writes)
                lastWritten = id;
        });
        connect(&ctl, &FrCommandsController::assyncAnswer, this, [this](uchar tid, QByteArray ba) {
            answers.append({tid, ba});
            events << QStringLiteral("answer %1: %2").arg(tid).arg(hexText(ba));
        });
        connect(&ctl, &FrCommandsController::assyncError, this, [this](uchar tid, QByteArray ba) {
            errors.append({tid, ba});
            events << QStringLiteral("error %1: %2").arg(tid).arg(hexText(ba));
        });
        connect(&ctl, &FrCommandsController::resultLost, this,
                [this](quint8 tid, FrCommandsController::ResultLoss) {
                    events << QStringLiteral("lost %1").arg(tid);
                });
        connect(&ctl, &FrCommandsController::clearBufferComplete, this,
                [this] { events << QStringLiteral("clearBufferComplete"); });
        connect(&ctl, &FrCommandsController::needForceStopAll, this,
                [this] { events << QStringLiteral("needForceStopAll"); });
        connect(&ctl, &FrCommandsController::connectionPasswordError, this,
                [this] { events << QStringLiteral("connectionPasswordError"); });
        if (linkUp)
            setLink(true);
    }

    // The link worker reports the link state; a loss with the last frame
    // it wrote.
    void setLink(bool up) { setLink(up, lastWritten); }
    void setLink(bool up, int lastWrittenFrame)
    {
        const bool invoked = QMetaObject::invokeMethod(&ctl, "connectStateHandler", Qt::DirectConnection,
                                                       Q_ARG(bool, up), Q_ARG(int, lastWrittenFrame));
        QVERIFY(invoked);
    }

    // A frame from the link worker, as its queued call delivers it.
    void deliver(quint8 id, const QByteArray &ba)
    {
        const bool invoked = QMetaObject::invokeMethod(&ctl, "answerReceiveHandler", Qt::DirectConnection,
                                                       Q_ARG(uchar, id), Q_ARG(QByteArray, ba));
        QVERIFY(invoked);
    }

    const Frame &last() const { return frames.last(); }

    // Frames written whose payload starts with the transport byte.
    QList<Frame> framesOf(quint8 transport) const
    {
        QList<Frame> out;
        for (const Frame &f : frames) {
            if (!f.data.isEmpty() && quint8(f.data.at(0)) == transport)
                out.append(f);
        }
        return out;
    }

    FrCommandsController ctl;
    // Every frame handed to the worker is written at once (and the last one
    // is named with a loss); false: none is.
    bool writes = true;
    int lastWritten = PAtol31::NoFrame;
    QList<Frame> frames;
    QList<Frame> answers; // tid in id
    QList<Frame> errors;
    QStringList events;
};

// Plays the cash register: takes every task, answers every result request
// with A3 and "U" 00 followed by the TID, and answers the other requests too.
// Replies arrive later, as the worker's queued calls would.
class FakeDevice : public QObject
{
public:
    explicit FakeDevice(Probe &probe)
        : m_probe(probe)
    {
        connect(&probe.ctl, &FrCommandsController::needSendCommand, this, [this](uchar id, QByteArray data) {
            const quint8 transport = quint8(data.at(0));
            QByteArray reply = hex("a1");
            if (transport == 0xC3)
                reply = hex("a3 55 00") + data.mid(1, 1);
            QTimer::singleShot(0, this, [this, id, reply] { m_probe.deliver(id, reply); });
        });
    }

private:
    Probe &m_probe;
};

quint32 tidOf(quint8 tid)
{
    return tid;
}

quint32 csiOf(CommandSendInfo info)
{
    return info.value();
}

FixNumber money(qint64 raw)
{
    return FixNumber(100, raw);
}

FixNumber quantity(qint64 raw)
{
    return FixNumber(1000, raw);
}

void setPassword(const QString &password)
{
    FrPortSettings().setConnectionPassword(password);
}

// What a TCP peer of the controller has received so far.
class TcpPeer : public QObject
{
public:
    explicit TcpPeer(QTcpSocket *socket)
        : socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { received.append(this->socket->readAll()); });
    }
    QTcpSocket *socket;
    QByteArray received;
};

void useTcpLink(quint16 port)
{
    FrPortSettings settings;
    settings.setTcpUse(true);
    settings.setTcpAddress("127.0.0.1");
    settings.setTcpPort(port);
}

void useSerialLink(const QString &portName)
{
    FrPortSettings settings;
    settings.setTcpUse(false);
    settings.setPortName(portName);
}

} // namespace

class TestFrCommandsController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSettingsFolder> tmp;

private slots:
    void initTestCase()
    {
        tmp = std::make_unique<TestSettingsFolder>();
        QVERIFY(tmp->isValid());
    }

    void init() { setPassword(FrPortSettings::DEFAULT_CONNECTION_PASSWORD); }

    void defaultTimers()
    {
        FrCommandsController ctl;
        QCOMPARE(ctl.resendInterval(), 2000);
        QCOMPARE(ctl.pollInterval(), 3000);
        QVERIFY(!ctl.isConnected());
    }

    void connectStateIsStoredAndForwarded()
    {
        Probe p(10000, 10000, false);
        QSignalSpy spy(&p.ctl, &FrCommandsController::connectState);
        QVERIFY(QMetaObject::invokeMethod(&p.ctl, "connectStateHandler", Qt::DirectConnection, Q_ARG(bool, true)));
        QVERIFY(p.ctl.isConnected());
        QVERIFY(QMetaObject::invokeMethod(&p.ctl, "connectStateHandler", Qt::DirectConnection, Q_ARG(bool, false)));
        QVERIFY(!p.ctl.isConnected());
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }

    void firstTaskTakesTidAndFrameIdTwo()
    {
        Probe p;
        QCOMPARE(p.ctl.sendGetFrStateCommand(false), quint8(2));
        QCOMPARE(p.frames.size(), 1);
        QCOMPARE(p.last().id, quint8(2));
        QCOMPARE(p.last().data, hex("c1 02 02 00 00 3f"));
    }

    // The whole exchange of one state request as it stands on the wire.
    void completeExchange()
    {
        Probe p(10000, 300);
        const QByteArray state = hex("44 01 02 24 03 05 10 00 00 0b 00 00 12 34 00 00 00 01");
        p.ctl.sendGetFrStateCommand(false);
        QCOMPARE(wireBytes(p.last().id, p.last().data), hex("fe 06 00 02 c1 02 02 00 00 3f 35"));

        p.deliver(2, hex("a1"));
        QCOMPARE(p.frames.size(), 1);
        QTRY_COMPARE(p.frames.size(), 2);
        QCOMPARE(wireBytes(p.last().id, p.last().data), hex("fe 02 00 03 c3 02 64"));

        p.events.clear();
        p.deliver(3, hex("a3") + state);
        QCOMPARE(p.events, QStringList({QStringLiteral("answer 2: ") + hexText(state),
                                        QStringLiteral("send 4: c2 02")}));
        QCOMPARE(wireBytes(p.last().id, p.last().data), hex("fe 02 00 04 c2 02 73"));

        // Idle now: no resend, no poll.
        QTest::qWait(150);
        QCOMPARE(p.frames.size(), 3);
    }

    void identifiersWrapAfter222()
    {
        Probe p;
        for (int expected = 2; expected <= 222; ++expected)
            QCOMPARE(p.ctl.sendReq(9), quint8(expected));
        QCOMPARE(p.ctl.sendReq(9), quint8(1));
        QCOMPARE(p.ctl.sendReq(9), quint8(2));

        Probe q;
        for (int expected = 2; expected <= 222; ++expected)
            QCOMPARE(q.ctl.sendFrCommand(0x11, QByteArray()).tid(), quint8(expected));
        QCOMPARE(q.ctl.sendFrCommand(0x11, QByteArray()).tid(), quint8(1));
        QCOMPARE(q.ctl.sendModeExitCommand(), quint8(2));
    }

    void commandSendInfoCarriesCodeAndTid()
    {
        Probe p;
        for (int i = 0; i < 5; ++i)
            p.ctl.sendModeExitCommand();
        const CommandSendInfo info = p.ctl.sendGetFrVersionCommand();
        QCOMPARE(info.value(), quint16(0x9D07));
        QCOMPARE(info.commandCode(), quint8(0x9D));
        QCOMPARE(info.tid(), quint8(7));
        QVERIFY(CommandSendInfo().isNull());
    }

    void backToBackCommandsWaitForTheAcknowledgement()
    {
        Probe p;
        const quint8 first = p.ctl.sendModeExitCommand();
        const quint8 second = p.ctl.sendCheckCancelCommand();
        QCOMPARE(p.frames.size(), 1);
        p.deliver(p.frames.at(0).id, hex("a1"));
        QCOMPARE(p.frames.size(), 1);

        p.events.clear();
        p.deliver(0xF0, hex("a6") + QByteArray(1, char(first)) + hex("55 00 00"));
        QCOMPARE(p.events, QStringList({QStringLiteral("answer %1: 55 00 00").arg(first),
                                        QStringLiteral("send 4: c2 %1").arg(first, 2, 16, QLatin1Char('0')),
                                        QStringLiteral("send 3: c1 02 %1 00 00 59").arg(second, 2, 16, QLatin1Char('0'))}));
    }

    void resendRepeatsFrameAndBytes()
    {
        Probe p(30, 30);
        p.ctl.sendCheckOpenCommand(1);
        QTRY_VERIFY(p.frames.size() >= 3);
        for (const Frame &f : qAsConst(p.frames)) {
            QCOMPARE(f.id, p.frames.at(0).id);
            QCOMPARE(f.data, p.frames.at(0).data);
        }

        // Taken: no more resends, result requests under new identifiers.
        p.deliver(p.frames.at(0).id, hex("a1"));
        p.frames.clear();
        QTRY_VERIFY(p.frames.size() >= 3);
        QSet<quint8> ids;
        for (const Frame &f : qAsConst(p.frames)) {
            QCOMPARE(f.data, hex("c3 02"));
            ids.insert(f.id);
        }
        QCOMPARE(ids.size(), p.frames.size());
        QVERIFY(!ids.contains(2));

        // The last result request's reply ends the task, and the
        // acknowledgement takes a new identifier as well.
        const quint8 lastReq = p.last().id;
        p.deliver(lastReq, hex("a3 55 00 00"));
        QCOMPARE(p.answers.size(), 1);
        QCOMPARE(p.last().data, hex("c2 02"));
        QVERIFY(!ids.contains(p.last().id));
    }

    void asyncFrameForAnotherTidIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("result A6") << hex("a6");
        QTest::newRow("error A7") << hex("a7");
    }

    void asyncFrameForAnotherTidIsIgnored()
    {
        QFETCH(QByteArray, status);
        Probe p;
        p.ctl.sendModeExitCommand();
        const quint8 second = p.ctl.sendModeExitCommand();
        p.events.clear();
        const QString warning = status == hex("a6") ? "ASYNC_ANSWER_FOR_NON_FIRST_ITEM" : "ASYNC_ERROR_FOR_NON_FIRST_ITEM";
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        p.deliver(0xF0, status + QByteArray(1, char(second)) + hex("55 00 00"));
        QVERIFY(p.events.isEmpty());
        QCOMPARE(p.frames.size(), 1);
    }

    void shortAsyncFramesAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("A6 alone") << hex("a6");
        QTest::newRow("A7 alone") << hex("a7");
        QTest::newRow("other status") << hex("a3 02 55 00 00");
    }

    void shortAsyncFramesAreIgnored()
    {
        QFETCH(QByteArray, data);
        Probe p;
        p.ctl.sendModeExitCommand();
        p.events.clear();
        p.deliver(0xF0, data);
        QVERIFY(p.events.isEmpty());
    }

    void resultRequestReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("A3 alone: empty answer") << hex("a3") << "answer 2: ";
        QTest::newRow("A3 with answer") << hex("a3 55 00 00") << "answer 2: 55 00 00";
        QTest::newRow("other status: error") << hex("a4 55 8c") << "error 2: 55 8c";
        QTest::newRow("A1: pending") << hex("a1") << "";
        QTest::newRow("A2: running") << hex("a2") << "";
        QTest::newRow("empty: nothing") << QByteArray() << "";
    }

    void resultRequestReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        Probe p(10000, 20);
        // A command of no known answer form: every answer is its own.
        p.ctl.sendFrCommand(0x11, QByteArray());
        p.deliver(2, hex("a1"));
        QTRY_VERIFY(p.frames.size() >= 2);
        const quint8 req = p.last().id;
        p.events.clear();
        p.deliver(req, reply);
        if (expected.isEmpty()) {
            QVERIFY(p.events.isEmpty());
            // Still polled.
            QTRY_VERIFY(p.frames.size() >= 3);
            QCOMPARE(p.last().data, hex("c3 02"));
        } else {
            QCOMPARE(p.events.size(), 2);
            QCOMPARE(p.events.at(0), expected);
            QCOMPARE(p.last().data, hex("c2 02"));
        }
    }

    // A register that took a task and no longer knows it (switched off and
    // on, its buffer cleared by another host) answers a result request "no
    // such task": the task's result is lost, not refused. No error is
    // reported and nothing acknowledged; the task leaves the queue and the
    // next one goes out. A later B3 for it is nobody's.
    void noSuchTaskLosesTheResult()
    {
        Probe p(10000, 20);
        p.ctl.sendIntroductionCommand(money(1000));
        p.ctl.sendGetFrStateCommand(false);
        p.deliver(2, hex("a1"));
        QTRY_VERIFY(p.frames.size() >= 2);
        const quint8 req = p.last().id;
        p.events.clear();
        p.deliver(req, hex("b3"));
        QCOMPARE(p.events.size(), 2);
        QCOMPARE(p.events.at(0), QString("lost 2"));
        QVERIFY2(p.events.at(1).endsWith("c1 02 03 00 00 3f"), qPrintable(p.events.at(1)));
        QVERIFY(p.errors.isEmpty());
        QVERIFY(p.framesOf(0xC2).isEmpty());
        QCOMPARE(p.ctl.queuedTaskCount(), 1);
        p.events.clear();
        p.deliver(req, hex("b3"));
        QVERIFY(p.events.isEmpty());
    }

    // The register's word about the task in flight: the reply to its frame
    // and each first reply to a result request start its silence anew; its
    // work counts from its first frame; a reply repeated to one request is
    // no word.
    void theRegistersWordEndsItsSilence()
    {
        Probe p(10000, 10000);
        QList<FrTaskWord> words;
        connect(&p.ctl, &FrCommandsController::taskWord, &p.ctl,
                [&words](quint8, FrTaskWord word) { words.append(word); });
        const quint8 first = p.ctl.sendModeExitCommand();
        const quint8 second = p.ctl.sendGetFrStateCommand(false);
        QCOMPARE(p.ctl.wordOf(first), FrTaskWord::None);
        QTRY_VERIFY(p.ctl.silenceOf(first) >= 60);
        QVERIFY(p.ctl.workOf(first) >= 60);
        QCOMPARE(p.ctl.workOf(second), 0);
        p.deliver(p.frames.first().id, hex("a1"));
        QCOMPARE(p.ctl.wordOf(first), FrTaskWord::Taken);
        QVERIFY(p.ctl.silenceOf(first) < 60);
        QVERIFY(p.ctl.silenceOf(second) < 60);
        QVERIFY(p.ctl.workOf(first) >= 60);

        QVERIFY(QMetaObject::invokeMethod(&p.ctl, "doSendReq", Qt::DirectConnection));
        const quint8 asked = p.last().id;
        QTRY_VERIFY(p.ctl.silenceOf(first) >= 60);
        p.deliver(asked, hex("a2"));
        QCOMPARE(p.ctl.wordOf(first), FrTaskWord::Running);
        QVERIFY(p.ctl.silenceOf(first) < 60);
        QTRY_VERIFY(p.ctl.silenceOf(first) >= 60);
        p.deliver(asked, hex("a2"));
        QVERIFY2(p.ctl.silenceOf(first) >= 60, "a repeated reply is no word");

        p.deliver(asked, hex("a3 55 00 00"));
        QCOMPARE(words, (QList<FrTaskWord>{FrTaskWord::Taken, FrTaskWord::Running, FrTaskWord::Finished}));
        QCOMPARE(p.ctl.silenceOf(first), qint64(-1));
        QCOMPARE(p.ctl.workOf(first), qint64(-1));
    }

    // The register's reply to the add-task frame is looked at: a refusal
    // (its buffer full, the identifier in use by another host's task, a
    // request it does not take) ends the task at once, never run: it is
    // neither polled nor acknowledged (the register holds no task of ours
    // under it), and the next task goes out.
    void refusedTaskEndsUnsent_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("buffer full") << hex("b1");
        QTest::newRow("identifier in use") << hex("b2");
        QTest::newRow("bad request") << hex("b4");
    }
    void refusedTaskEndsUnsent()
    {
        QFETCH(QByteArray, reply);
        Probe p(10000, 20);
        QSignalSpy refused(&p.ctl, &FrCommandsController::taskRefused);
        QSignalSpy left(&p.ctl, &FrCommandsController::taskLeft);
        const quint8 close = p.ctl.sendCheckCloseCommand(money(1100));
        const quint8 next = p.ctl.sendGetFrStateCommand(false);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TASK_REFUSED"));
        p.deliver(p.last().id, reply);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).value<quint8>(), close);
        QCOMPARE(refused.at(0).at(1).value<quint8>(), quint8(reply.at(0)));
        QCOMPARE(left.count(), 1);
        QCOMPARE(left.at(0).at(0).value<quint8>(), close);
        QVERIFY(p.answers.isEmpty() && p.errors.isEmpty());
        QVERIFY(p.ctl.queuedCommand(close).isEmpty());
        QCOMPARE(p.ctl.wordOf(close), FrTaskWord::None);
        QVERIFY(p.framesOf(0xC2).isEmpty());
        // The next task is in flight at once, and only it is polled.
        QCOMPARE(quint8(p.last().data.at(2)), next);
        p.deliver(p.last().id, hex("a1"));
        QTRY_VERIFY(!p.framesOf(0xC3).isEmpty());
        for (const Frame &f : p.framesOf(0xC3))
            QCOMPARE(f.data, hex("c3") + QByteArray(1, char(next)));
    }

    // The register's word is counted once. A register that repeats its reply
    // to the add-task frame (every second, say) says nothing new: no second
    // word, no timer started again, so the result requests go out at the
    // poll and the ready result is fetched. A status it never gives is no
    // word either, and neither is a frame under the identifier of a task
    // not handed to the link yet.
    void repeatedTakenReplyIsNoWord()
    {
        Probe p(10000, 60);
        QList<FrTaskWord> words;
        connect(&p.ctl, &FrCommandsController::taskWord, &p.ctl,
                [&words](quint8, FrTaskWord word) { words.append(word); });
        const quint8 tid = p.ctl.sendIntroductionCommand(money(1000));
        const quint8 addId = p.last().id;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("BUFFER_SET_COMMAND_ANSWER_UNKNOWN"));
        p.deliver(addId, hex("c9"));
        QCOMPARE(p.ctl.wordOf(tid), FrTaskWord::None);
        p.deliver(addId, hex("a1"));
        QCOMPARE(p.ctl.wordOf(tid), FrTaskWord::Taken);
        QTRY_VERIFY(p.ctl.silenceOf(tid) >= 20);
        // Repeated every 15 ms, faster than the poll.
        QTimer repeat;
        connect(&repeat, &QTimer::timeout, &p, [&] { p.deliver(addId, hex("a1")); });
        repeat.start(15);
        QTRY_VERIFY2(p.framesOf(0xC3).size() >= 3, "result requests at the poll");
        repeat.stop();
        QCOMPARE(words, QList<FrTaskWord>{FrTaskWord::Taken});
        p.deliver(p.framesOf(0xC3).last().id, hex("a3 55 00 00"));
        QCOMPARE(p.answers.size(), 1);

        // Queued while the link is down: a frame under its identifier is
        // about no task the register was given.
        Probe q(10000, 60, false);
        const quint8 waiting = q.ctl.sendGetFrStateCommand(false);
        QVERIFY(q.frames.isEmpty());
        // Its frame identifier is the first one issued, 2.
        q.deliver(2, hex("a1"));
        QCOMPARE(q.ctl.wordOf(waiting), FrTaskWord::None);
        q.setLink(true);
        QCOMPARE(q.frames.size(), 1);
        q.deliver(q.last().id, hex("a1"));
        QCOMPARE(q.ctl.wordOf(waiting), FrTaskWord::Taken);
    }

    // A reply to any result request of the task in flight is matched, one a
    // poll late included; a reply repeated to one request is no word.
    void lateReplyToAnEarlierRequestIsMatched()
    {
        Probe p(10000, 30);
        const quint8 tid = p.ctl.sendGetFrMoneyCommand().tid();
        p.deliver(p.last().id, hex("a1"));
        QTRY_VERIFY(p.framesOf(0xC3).size() >= 3);
        const QList<Frame> requests = p.framesOf(0xC3);
        p.deliver(requests.at(1).id, hex("a2"));
        QCOMPARE(p.ctl.wordOf(tid), FrTaskWord::Running);
        QTRY_VERIFY(p.ctl.silenceOf(tid) >= 20);
        p.deliver(requests.at(1).id, hex("a2"));
        QVERIFY2(p.ctl.silenceOf(tid) >= 20, "a repeated reply is no word");
        p.deliver(requests.at(0).id, hex("a3 4d 00 00 00 00 15 00 00"));
        QCOMPARE(p.answers.size(), 1);
        QCOMPARE(p.answers.at(0).id, tid);
        QCOMPARE(p.last().data, hex("c2") + QByteArray(1, char(tid)));
    }

    // A result that is not of the form its command gives is no result of
    // it (another host's task answered under the same identifier): said as
    // such, neither reported nor acknowledged, and the queue moves on.
    // Pushed or given on request alike.
    void answerOfAnotherKindIsNoResult_data()
    {
        QTest::addColumn<bool>("pushed");
        QTest::newRow("pushed") << true;
        QTest::newRow("on request") << false;
    }
    void answerOfAnotherKindIsNoResult()
    {
        QFETCH(bool, pushed);
        Probe p(10000, 20);
        QSignalSpy other(&p.ctl, &FrCommandsController::answerOfAnotherKind);
        QSignalSpy left(&p.ctl, &FrCommandsController::taskLeft);
        QSignalSpy states(&p.ctl, &FrCommandsController::frStateReceivedGlobal);
        const QByteArray state = hex("44 01 02 24 03 05 10 00 00 0b 00 00 12 34 00 00 00 01");
        const quint8 close = p.ctl.sendCheckCloseCommand(money(1100));
        const quint8 next = p.ctl.sendGetFrStateCommand(false);
        p.deliver(p.last().id, hex("a1"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ANSWER_OF_ANOTHER_KIND"));
        if (pushed) {
            p.deliver(0xF0, hex("a6") + QByteArray(1, char(close)) + state);
        } else {
            QTRY_VERIFY(!p.framesOf(0xC3).isEmpty());
            p.deliver(p.framesOf(0xC3).last().id, hex("a3") + state);
        }
        QCOMPARE(other.count(), 1);
        QCOMPARE(other.at(0).at(0).value<quint8>(), close);
        QCOMPARE(other.at(0).at(1).toByteArray(), state);
        QCOMPARE(left.count(), 1);
        QVERIFY(p.answers.isEmpty());
        QCOMPARE(states.count(), 0);
        QVERIFY(p.framesOf(0xC2).isEmpty());
        QCOMPARE(quint8(p.last().data.at(2)), next);

        // The state request's own answer is its result.
        p.deliver(p.last().id, hex("a1"));
        p.deliver(0xF0, hex("a6") + QByteArray(1, char(next)) + state);
        QCOMPARE(p.answers.size(), 1);
        QCOMPARE(p.answers.at(0).id, next);
        QCOMPARE(states.count(), 1);
    }

    void forceStopAllClearsTwice()
    {
        Probe p;
        p.ctl.sendModeExitCommand();
        p.ctl.sendCheckCancelCommand();
        p.deliver(2, hex("a1"));
        // A page that reacts by queuing a command loses it to the clear.
        connect(&p.ctl, &FrCommandsController::needForceStopAll, &p, [&p] { p.ctl.sendCloseCycleCommand(); });
        p.frames.clear();
        p.events.clear();
        p.ctl.forceStopAll();
        QCOMPARE(p.events.value(0), QStringLiteral("needForceStopAll"));
        QCOMPARE(p.frames.size(), 2);
        QCOMPARE(p.frames.at(0).data, hex("c4"));
        QCOMPARE(p.frames.at(1).data, hex("c4"));
        QVERIFY(p.framesOf(0xC2).isEmpty());

        p.events.clear();
        p.deliver(p.frames.at(0).id, hex("a1"));
        QVERIFY(p.events.isEmpty());
        p.deliver(p.frames.at(1).id, hex("a1"));
        QCOMPARE(p.events, QStringList{QStringLiteral("clearBufferComplete")});
        // Answered: the identifier is not awaited any more.
        p.deliver(p.frames.at(1).id, hex("a1"));
        QCOMPARE(p.events.size(), 1);

        // Nothing left to send or poll.
        p.ctl.setResendInterval(20);
        QTest::qWait(100);
        QCOMPARE(p.frames.size(), 2);
    }

    // A clear names the tasks it dropped, after its request went out; a task
    // queued by a handler of that signal is sent after the clear.
    void clearNamesTheDroppedTasks()
    {
        Probe p;
        QList<QList<quint8>> cleared;
        quint8 queuedInHandler = 0;
        connect(&p.ctl, &FrCommandsController::sendBufferCleared, &p,
                [&](QList<quint8> tids, FrCommandsController::DropCause cause) {
            QCOMPARE(cause, FrCommandsController::DropCause::BufferClear);
            cleared.append(tids);
            if (cleared.size() == 1)
                queuedInHandler = p.ctl.sendGetFrStateCommand(false);
        });
        const quint8 first = p.ctl.sendModeExitCommand();
        const quint8 second = p.ctl.sendCheckCancelCommand();
        p.deliver(p.last().id, hex("a1"));
        p.frames.clear();
        p.ctl.sendClearBufferCommand();
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(cleared.at(0), (QList<quint8>{first, second}));
        QCOMPARE(p.frames.size(), 2);
        QCOMPARE(p.frames.at(0).data, hex("c4"));
        QCOMPARE(quint8(p.frames.at(1).data.at(2)), queuedInHandler);

        p.ctl.forceStopAll();
        QCOMPARE(cleared.size(), 3);
        QCOMPARE(cleared.at(1), QList<quint8>{queuedInHandler});
        QVERIFY(cleared.at(2).isEmpty());
    }

    // A task its page gives up leaves the queue without a result or an
    // error: one still waiting goes without a frame; for the one in flight
    // the device's buffer is cleared (the register drops it too) and the next
    // task goes out once the caller has returned to the event loop (it may
    // give up more first). A late result of it is not reported.
    void givenUpTaskLeavesTheQueue()
    {
        Probe p;
        QSignalSpy cleared(&p.ctl, &FrCommandsController::sendBufferCleared);
        const quint8 close = p.ctl.sendCheckCloseCommand(money(1100));
        const quint8 counters = p.ctl.sendGetFrMoneyCommand().tid();
        const quint8 version = p.ctl.sendGetFrVersionCommand().tid();
        p.deliver(p.last().id, hex("a1"));
        QVERIFY(p.ctl.isInFlight(close));
        QVERIFY(!p.ctl.isInFlight(counters));
        QCOMPARE(p.ctl.queuedCommand(counters), hex("4d"));
        QCOMPARE(p.ctl.queuedCommand(close).left(1), hex("4a"));
        QVERIFY(p.ctl.queuedCommand(0x77).isEmpty());

        p.frames.clear();
        p.events.clear();
        QVERIFY(p.ctl.dropTask(counters));
        QVERIFY(p.frames.isEmpty());
        QCOMPARE(p.ctl.queuedTaskCount(), 2);
        QVERIFY(p.ctl.isInFlight(close));

        QVERIFY(p.ctl.dropTask(close));
        QCOMPARE(p.frames.size(), 1);
        QCOMPARE(p.frames.at(0).data, hex("c4"));
        QTRY_COMPARE(p.frames.size(), 2);
        QCOMPARE(quint8(p.frames.at(1).data.at(2)), version);
        QTest::qWait(20);
        QCOMPARE(p.frames.size(), 2);
        QVERIFY(p.ctl.isInFlight(version));
        QVERIFY(!p.ctl.dropTask(close));
        QVERIFY(p.ctl.queuedCommand(close).isEmpty());

        QByteArray late = hex("a6");
        late.append(char(close));
        late.append(hex("55 00 00"));
        p.deliver(0xF0, late);
        QVERIFY(p.answers.isEmpty());
        QVERIFY(p.framesOf(0xC2).isEmpty());
        QCOMPARE(cleared.count(), 0);
        QVERIFY(p.events.filter("answer").isEmpty());
    }

    // No link, no task: a task queued while the link is down is neither
    // written nor counted as sent, whatever the resend timer says; it goes
    // out once the link is up. Cleared or given up before that, it is named
    // as one that never went out, so no page says its outcome is not known.
    void noTaskWithoutALink_data()
    {
        QTest::addColumn<QString>("then"); // "link up", "clear", "clear at the link's coming"
        QTest::newRow("sent once the link is up") << "link up";
        QTest::newRow("cleared before the link is up") << "clear";
        QTest::newRow("cleared as the link comes up") << "clear at the link's coming";
    }
    void noTaskWithoutALink()
    {
        QFETCH(QString, then);
        Probe p(20, 20, false);
        QList<bool> firstWasSent;
        connect(&p.ctl, &FrCommandsController::sendBufferCleared, &p,
                [&](QList<quint8>, FrCommandsController::DropCause, bool sent) { firstWasSent << sent; });
        const quint8 close = p.ctl.sendCheckCloseCommand(money(1100));
        QTest::qWait(100);
        QVERIFY(p.frames.isEmpty());
        QVERIFY(!p.ctl.isInFlight(close));
        QCOMPARE(p.ctl.queuedTaskCount(), 1);

        if (then == "clear") {
            p.ctl.sendClearBufferCommand();
            QCOMPARE(firstWasSent, QList<bool>{false});
            QCOMPARE(p.framesOf(0xC1).size(), 0);
            return;
        }
        if (then == "clear at the link's coming") {
            // As the main window does when the link comes up.
            connect(&p.ctl, &FrCommandsController::connectState, &p, [&p](bool up) {
                if (up)
                    p.ctl.sendClearBufferCommand();
            });
        }
        p.setLink(true);
        if (then == "link up") {
            QCOMPARE(p.framesOf(0xC1).size(), 1);
            QCOMPARE(quint8(p.framesOf(0xC1).first().data.at(2)), close);
            QVERIFY(p.ctl.isInFlight(close));
            QVERIFY(firstWasSent.isEmpty());
        } else {
            QCOMPARE(firstWasSent, QList<bool>{false});
            QTest::qWait(100);
            QCOMPARE(p.framesOf(0xC1).size(), 0);
        }
    }

    // A task handed to the link worker counts as sent while the link is up
    // (the worker writes it, and so may the register run it); once the link
    // is down, only if the loss the worker reports names as the last frame
    // it wrote the task's frame or one handed after it: a frame it skipped
    // for want of a link is named as one that never went out, at the loss
    // and by the pages that look at the loss. A frame handed before the
    // task's, or one never handed, changes nothing; nor does a loss that
    // names the frame of a task that has gone.
    void onlyAWrittenTaskIsInFlight_data()
    {
        QTest::addColumn<QString>("lastWritten"); // "none", "its frame", "an earlier frame", "a later frame", "another frame"
        QTest::addColumn<QString>("end");         // "loss", "clear"
        QTest::addColumn<bool>("inFlightAtTheEnd");
        QTest::addColumn<bool>("firstWasSent");
        QTest::newRow("none written, the link lost") << "none" << "loss" << false << false;
        QTest::newRow("a clear over the link") << "none" << "clear" << true << true;
        QTest::newRow("an earlier frame written last, the link lost") << "an earlier frame" << "loss" << false << false;
        QTest::newRow("a frame never handed, the link lost") << "another frame" << "loss" << false << false;
        QTest::newRow("written, the link lost") << "its frame" << "loss" << true << true;
        QTest::newRow("a later frame written last, the link lost") << "a later frame" << "loss" << true << true;
        QTest::newRow("written, a clear") << "its frame" << "clear" << true << true;
    }
    void onlyAWrittenTaskIsInFlight()
    {
        QFETCH(QString, lastWritten);
        QFETCH(QString, end);
        QFETCH(bool, inFlightAtTheEnd);
        QFETCH(bool, firstWasSent);
        Probe p(10000, 20);
        p.writes = false;
        QList<bool> sentFlags;
        connect(&p.ctl, &FrCommandsController::sendBufferCleared, &p,
                [&](QList<quint8>, FrCommandsController::DropCause, bool sent) { sentFlags << sent; });
        // A clear of the empty queue goes out first: a frame handed before the task's.
        p.ctl.sendClearBufferCommand();
        const quint8 earlier = p.last().id;
        const quint8 cancel = p.ctl.sendCheckCancelCommand();
        QCOMPARE(p.frames.size(), 2);
        const quint8 its = p.last().id;
        // Handed over the link that is up.
        QVERIFY(p.ctl.isInFlight(cancel));
        int named = PAtol31::NoFrame;
        if (lastWritten == "its frame") {
            named = its;
        } else if (lastWritten == "an earlier frame") {
            named = earlier;
        } else if (lastWritten == "another frame") {
            named = quint8(its + 1);
        } else if (lastWritten == "a later frame") {
            // Taken: a result request follows at the poll.
            p.deliver(its, hex("a1"));
            QTRY_VERIFY(!p.framesOf(0xC3).isEmpty());
            named = p.framesOf(0xC3).last().id;
        }
        QList<bool> inFlightAtTheLoss;
        connect(&p.ctl, &FrCommandsController::connectState, &p,
                [&](bool up) { if (!up) inFlightAtTheLoss << p.ctl.isInFlight(cancel); });
        if (end == "loss") {
            p.setLink(false, named);
            QCOMPARE(inFlightAtTheLoss, QList<bool>{inFlightAtTheEnd});
        } else {
            QCOMPARE(p.ctl.isInFlight(cancel), inFlightAtTheEnd);
            p.ctl.sendClearBufferCommand();
        }
        QCOMPARE(sentFlags.mid(1), QList<bool>{firstWasSent});
        QVERIFY(!p.ctl.isInFlight(cancel));
        // A loss that names the dropped task's frame (the worker wrote none
        // since) does not make the next task one written.
        if (end == "loss")
            p.setLink(true);
        p.ctl.sendGetFrStateCommand(false);
        QVERIFY(p.last().id != its);
        sentFlags.clear();
        p.setLink(false, its);
        QCOMPARE(sentFlags, QList<bool>{false});
    }

    // Nothing queued before a loss of the link goes out after it, even when
    // a box opened at the loss (a nested event loop) lets a page give up the
    // task in flight, or lets the link come back, before the queue has been
    // dropped. Only a task that had gone out is named as sent.
    void nothingQueuedBeforeALossGoesAfterIt_data()
    {
        QTest::addColumn<bool>("giveUpTheHead");
        QTest::addColumn<bool>("linkBack");
        QTest::addColumn<bool>("firstWasSent");
        QTest::newRow("the box only") << false << false << true;
        QTest::newRow("a page gives up the task in flight in the box") << true << false << false;
        QTest::newRow("the link comes back in the box") << false << true << true;
        QTest::newRow("both") << true << true << false;
    }
    void nothingQueuedBeforeALossGoesAfterIt()
    {
        QFETCH(bool, giveUpTheHead);
        QFETCH(bool, linkBack);
        QFETCH(bool, firstWasSent);
        Probe p(20, 20);
        const quint8 close = p.ctl.sendCheckCloseCommand(money(1100));
        const quint8 counters = p.ctl.sendGetFrMoneyCommand().tid();
        p.deliver(p.last().id, hex("a1"));
        QVERIFY(p.ctl.isInFlight(close));
        QList<quint8> dropped;
        QList<bool> sentFlags;
        connect(&p.ctl, &FrCommandsController::sendBufferCleared, &p,
                [&](QList<quint8> tids, FrCommandsController::DropCause cause, bool sent) {
                    QCOMPARE(cause, FrCommandsController::DropCause::LinkLoss);
                    dropped = tids;
                    sentFlags << sent;
                });
        bool inBox = false;
        connect(&p.ctl, &FrCommandsController::connectState, &p, [&](bool up) {
            if (up || inBox)
                return;
            inBox = true;
            if (giveUpTheHead)
                QVERIFY(p.ctl.dropTask(close));
            if (linkBack)
                p.setLink(true);
            QEventLoop modal;
            QTimer::singleShot(100, &modal, &QEventLoop::quit);
            modal.exec();
            inBox = false;
        });
        p.frames.clear();
        p.setLink(false);
        for (const Frame &f : qAsConst(p.frames)) {
            const bool isTask = f.data.size() > 2 && quint8(f.data.at(0)) == 0xC1;
            QVERIFY2(!isTask, qPrintable(hexText(f.data)));
            QVERIFY2(!(f.data.size() == 2 && quint8(f.data.at(0)) == 0xC3), qPrintable(hexText(f.data)));
        }
        QCOMPARE(p.ctl.queuedTaskCount(), 0);
        QCOMPARE(dropped, giveUpTheHead ? QList<quint8>{counters} : (QList<quint8>{close, counters}));
        QCOMPARE(sentFlags, QList<bool>{firstWasSent});
        // A task queued now waits for the link, or goes out on the link back.
        p.frames.clear();
        const quint8 state = p.ctl.sendGetFrStateCommand(false);
        QCOMPARE(p.framesOf(0xC1).size(), linkBack ? 1 : 0);
        if (!linkBack)
            p.setLink(true);
        QCOMPARE(p.framesOf(0xC1).size(), 1);
        QCOMPARE(quint8(p.framesOf(0xC1).first().data.at(2)), state);
    }

    void frameIdZeroIsNeverTheClearReply()
    {
        Probe p;
        QSignalSpy spy(&p.ctl, &FrCommandsController::clearBufferComplete);
        p.deliver(0, hex("a1"));
        QCOMPARE(spy.count(), 0);
        p.ctl.sendClearBufferCommand();
        p.deliver(0, hex("a1"));
        QCOMPARE(spy.count(), 0);
        p.deliver(p.last().id, hex("a1"));
        QCOMPARE(spy.count(), 1);
        p.deliver(0, hex("a1"));
        QCOMPARE(spy.count(), 1);
    }

    // How a pending clear ends: only its own reply completes it; a lost
    // link, a newer clear and the reuse of its identifier retire it, and a
    // frame under the retired identifier is handled by the rules that remain.
    void pendingClearIsRetired_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("completes");
        QTest::newRow("its reply") << "nothing" << true;
        QTest::newRow("link down") << "link down" << false;
        QTest::newRow("link up") << "link up" << true;
        QTest::newRow("superseded") << "another clear" << false;
        QTest::newRow("identifier reused") << "identifier wrap" << false;
    }

    void pendingClearIsRetired()
    {
        QFETCH(QString, after);
        QFETCH(bool, completes);
        Probe p;
        p.ctl.sendClearBufferCommand();
        const quint8 clearId = p.last().id;
        if (after == "link down" || after == "link up") {
            const bool up = after == "link up";
            QVERIFY(QMetaObject::invokeMethod(&p.ctl, "connectStateHandler", Qt::DirectConnection, Q_ARG(bool, up)));
        } else if (after == "another clear") {
            p.ctl.sendClearBufferCommand();
            QVERIFY(p.last().id != clearId);
        } else if (after == "identifier wrap") {
            // Every other identifier once, then the clear's own again.
            for (int i = 1; i < 222; ++i)
                QVERIFY(p.ctl.sendReq(0x77) != clearId);
            QCOMPARE(p.ctl.sendReq(0x77), clearId);
        }
        p.events.clear();
        p.deliver(clearId, hex("a5"));
        QCOMPARE(p.events, completes ? QStringList{"clearBufferComplete"} : QStringList());
        p.deliver(clearId, hex("a5"));
        QCOMPARE(p.events.count("clearBufferComplete"), completes ? 1 : 0);
    }

    // A clear the device never answered, then so many frames that the
    // identifiers wrap: a password cell's result comes under the clear's old
    // identifier. It reaches its task, and the log does not show it.
    void neverAnsweredClearAfterWrap()
    {
        const QByteArray cashierPassword = hex("97 53 86 42");
        const auto before = [](quint8 id) { return quint8(id == 1 ? 222 : id - 1); };
        // One result request a second: the reply comes to the first.
        Probe p(10000, 1000);
        MessageCapture capture;
        p.ctl.sendClearBufferCommand();
        const quint8 clearId = p.last().id;
        // Up to two identifiers before the clear's: the read's add task goes
        // under the next one, its result request under the clear's.
        while (p.ctl.sendReq(0x77) != before(before(clearId))) {
        }
        p.events.clear();
        const quint8 read = p.ctl.sendFrReadTableCell(3, 5, 1);
        QCOMPARE(p.last().id, before(clearId));
        p.deliver(p.last().id, hex("a1"));
        // (The identifiers were stepped through with result requests too;
        // the read's comes after them.)
        QTRY_COMPARE(p.last().data, hex("c3") + QByteArray(1, char(read)));
        QCOMPARE(p.last().id, clearId);
        p.deliver(clearId, hex("a3 55 00") + cashierPassword);

        QCOMPARE(p.answers.size(), 1);
        QCOMPARE(p.answers.first().id, read);
        QCOMPARE(p.answers.first().data, hex("55 00") + cashierPassword);
        QVERIFY2(!p.events.contains("clearBufferComplete"), qPrintable(p.events.join('\n')));
        const QString log = capture.joined();
        QVERIFY2(log.contains("CLEAR_BUFFER_NOT_ANSWERED"), qPrintable(log));
        QVERIFY2(!log.contains("97 53") && !log.contains("86 42"), qPrintable(log));
    }

    // A frame under the identifier of a clear is logged by what it is: a
    // buffer clear's reply is about no task, so only its transport header
    // is shown, whatever follows.
    void clearReplyIsLoggedMasked()
    {
        Probe p;
        MessageCapture capture;
        p.ctl.sendClearBufferCommand();
        p.deliver(p.last().id, hex("a3 55 00 97 53 86 42"));
        QCOMPARE(p.events.filter("clear"), QStringList{"clearBufferComplete"});
        const QString log = capture.joined();
        QVERIFY2(log.contains("ANSWER_RECEIVED"), qPrintable(log));
        QVERIFY2(log.contains("a3 55 2a 2a 2a 2a 2a"), qPrintable(log));
        QVERIFY2(!log.contains("97 53"), qPrintable(log));
    }

    // A device that sends frames about nothing without end: the first ones
    // are logged, then one summary with the count, and the dump of a long
    // one shows its first bytes only. A frame the queue waits for is logged
    // whatever came before.
    void unmatchedFramesAreLoggedAtABoundedRate()
    {
        constexpr int Count = 500;
        MessageCapture capture;
        {
            Probe p;
            for (int i = 0; i < Count; ++i)
                p.deliver(0x30, QByteArray(PAtol31::MaxPayloadSize, char(0xFD)));
            p.ctl.sendClearBufferCommand();
            p.deliver(p.last().id, hex("a5"));
            QCOMPARE(p.events.filter("clear"), QStringList{"clearBufferComplete"});
        }
        const QStringList received = capture.texts().filter("ANSWER_RECEIVED");
        QCOMPARE(received.size(), LogRateLimit::DefaultMaxEntries + 1);
        for (const QString &entry : received)
            QVERIFY2(entry.size() < 1000, qPrintable(entry.left(2000)));
        QVERIFY(received.first().contains(
            QStringLiteral("%1 more bytes not shown").arg(PAtol31::MaxPayloadSize - 16)));
        // The rest is counted when the queue goes.
        const QStringList summary = capture.texts().filter("UNMATCHED_FRAMES_NOT_LOGGED");
        QCOMPARE(summary.size(), 1);
        QVERIFY2(summary.first().contains(QStringLiteral("COUNT= %1").arg(Count - LogRateLimit::DefaultMaxEntries)),
                 qPrintable(summary.first()));
    }

    // A state result goes to the state signals whether the device pushes it
    // or gives it on a result request.
    void stateRequestResults_data()
    {
        QTest::addColumn<bool>("autoAnswer");
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<int>("stateReceived");
        QTest::addColumn<int>("answers");
        QTest::newRow("automatic answering, pushed") << true << true << 1 << 0;
        QTest::newRow("waited for by a page, pushed") << false << true << 0 << 1;
        QTest::newRow("automatic answering, on request") << true << false << 1 << 0;
        QTest::newRow("waited for by a page, on request") << false << false << 0 << 1;
    }

    void stateRequestResults()
    {
        QFETCH(bool, autoAnswer);
        QFETCH(bool, pushed);
        QFETCH(int, stateReceived);
        QFETCH(int, answers);
        Probe p(10000, 20);
        QSignalSpy global(&p.ctl, &FrCommandsController::frStateReceivedGlobal);
        QSignalSpy local(&p.ctl, &FrCommandsController::frStateReceived);
        const quint8 tid = p.ctl.sendGetFrStateCommand(autoAnswer);
        p.deliver(2, hex("a1"));
        const QByteArray state = hex("44 01 02 24 03 05 10 00 00 0b 00 00 12 34 00 00 00 01");
        quint8 id = 0xF0;
        if (pushed) {
            p.deliver(id, hex("a6") + QByteArray(1, char(tid)) + state);
        } else {
            QTRY_VERIFY(!p.framesOf(0xC3).isEmpty());
            id = p.last().id;
            p.deliver(id, hex("a3") + state);
        }
        QCOMPARE(global.count(), 1);
        QCOMPARE(local.count(), stateReceived);
        QCOMPARE(p.answers.size(), answers);
        if (answers == 1)
            QCOMPARE(p.answers.first().data, state);
        const auto received = global.at(0).at(0).value<FrStateCommandAnswer>();
        QCOMPARE(received.id(), id);
        if (pushed)
            QCOMPARE(received.tid(), tid);
        QCOMPARE(received.data(), state);
        QCOMPARE(received.frState().modeByte(), 1);
        QCOMPARE(received.frState().factoryNumber(), quint32(1234));
        QCOMPARE(p.last().data, hex("c2") + QByteArray(1, char(tid)));
    }

    // A state request answered through a result request leaves nothing
    // behind that could divert a later task's result once the TIDs wrap.
    void finishedStateTidDoesNotDivertALaterTask()
    {
        Probe p(10000, 20);
        QSignalSpy global(&p.ctl, &FrCommandsController::frStateReceivedGlobal);
        QSignalSpy local(&p.ctl, &FrCommandsController::frStateReceived);
        QCOMPARE(p.ctl.sendGetFrStateCommand(true), quint8(2));
        p.deliver(2, hex("a1"));
        QTRY_VERIFY(p.frames.size() >= 2);
        p.deliver(p.last().id, hex("a3 44 01"));
        QCOMPARE(global.count(), 1);
        QCOMPARE(local.count(), 1);
        QCOMPARE(p.answers.size(), 0);

        quint8 tid = 0;
        do {
            tid = p.ctl.sendModeExitCommand();
        } while (tid != 1);
        p.ctl.sendClearBufferCommand();
        const quint8 reused = p.ctl.sendModeExitCommand();
        QCOMPARE(reused, quint8(2));
        p.deliver(p.last().id, hex("a1"));
        p.deliver(0xF0, hex("a6 02 55 00 00"));
        QCOMPARE(global.count(), 1);
        QCOMPARE(local.count(), 1);
        QCOMPARE(p.answers.size(), 1);
        QCOMPARE(p.answers.last().id, quint8(2));
        QCOMPARE(p.answers.last().data, hex("55 00 00"));
    }

    // The identifier of a finished task's result request, issued again to a
    // later add-task frame, is that frame's identifier only.
    void finishedRequestIdDoesNotMatchALaterTask()
    {
        Probe p(10000, 20);
        p.ctl.sendModeExitCommand();
        p.deliver(2, hex("a1"));
        QTRY_VERIFY(p.frames.size() >= 2);
        const quint8 req = p.last().id;
        p.deliver(req, hex("a3 55 00 00"));
        QCOMPARE(p.answers.size(), 1);

        while (p.ctl.sendReq(99) != quint8(req - 1)) {
        }
        const quint8 tid = p.ctl.sendCheckCancelCommand();
        QCOMPARE(p.last().id, req);
        p.events.clear();
        p.deliver(req, hex("a3 55 00 00"));
        QVERIFY(p.events.isEmpty());
        QTRY_VERIFY(!p.framesOf(0xC3).isEmpty() && p.framesOf(0xC3).last().data == hex("c3") + QByteArray(1, char(tid)));
        QCOMPARE(p.answers.size(), 1);
    }

    void passwordErrorResetsTheQueue()
    {
        Probe p;
        const quint8 tid = p.ctl.sendSetModeCommand(1);
        p.ctl.sendGetFrStateCommand(false);
        p.deliver(2, hex("a1"));
        p.frames.clear();
        p.events.clear();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("INCORRECT PWD"));
        p.deliver(0xF0, hex("a7") + QByteArray(1, char(tid)) + hex("55 8c 00"));
        QCOMPARE(p.events.value(0), QStringLiteral("error %1: 55 8c 00").arg(tid));
        QCOMPARE(p.events.value(1), QStringLiteral("connectionPasswordError"));
        QCOMPARE(p.frames.size(), 1);
        QCOMPARE(p.frames.at(0).data, hex("c4"));
        // The queued state request went with the reset.
        p.ctl.setResendInterval(20);
        QTest::qWait(100);
        QCOMPARE(p.frames.size(), 1);
    }

    void asyncErrorIsReportedAndAcknowledged()
    {
        Probe p;
        const quint8 tid = p.ctl.sendCheckCancelCommand();
        p.events.clear();
        p.deliver(0xF0, hex("a7") + QByteArray(1, char(tid)) + hex("55 66 00"));
        QCOMPARE(p.events, QStringList({QStringLiteral("error %1: 55 66 00").arg(tid),
                                        QStringLiteral("send 3: c2 %1").arg(tid, 2, 16, QLatin1Char('0'))}));
    }

    void resultBeforeTheAddTaskReply()
    {
        Probe p;
        const quint8 tid = p.ctl.sendCheckCancelCommand();
        p.deliver(0xF0, hex("a6") + QByteArray(1, char(tid)) + hex("55 00 00"));
        const int frames = p.frames.size();
        p.events.clear();
        p.deliver(2, hex("a1"));
        QVERIFY(p.events.isEmpty());
        QCOMPARE(p.frames.size(), frames);
    }

    // A page whose answer handler queues its next command and then opens a
    // modal message box (a nested event loop) must find that command sent
    // once the handler returns, and its own answer reported once.
    void handlerWithNestedLoopKeepsTheNextTask_data()
    {
        QTest::addColumn<bool>("clearFirst");
        QTest::addColumn<bool>("queueAfterBox");
        QTest::newRow("queues the next command") << false << false;
        QTest::newRow("clears the buffer, then queues") << true << false;
        QTest::newRow("clears the buffer, queues after the box") << true << true;
    }

    void handlerWithNestedLoopKeepsTheNextTask()
    {
        QFETCH(bool, clearFirst);
        QFETCH(bool, queueAfterBox);
        Probe p(20, 20);
        FakeDevice device(p);
        quint8 next = 0;
        bool inHandler = false;
        connect(&p.ctl, &FrCommandsController::assyncAnswer, &p, [&](uchar tid, QByteArray) {
            if (tid != 2 || inHandler)
                return;
            inHandler = true;
            if (clearFirst)
                p.ctl.sendClearBufferCommand();
            if (!queueAfterBox)
                next = p.ctl.sendCheckCancelCommand();
            QEventLoop modal;
            QTimer::singleShot(200, &modal, &QEventLoop::quit);
            modal.exec();
            if (queueAfterBox)
                next = p.ctl.sendCheckCancelCommand();
            inHandler = false;
        });
        QCOMPARE(p.ctl.sendModeExitCommand(), quint8(2));
        QTRY_VERIFY(next != 0);
        QTRY_VERIFY(std::any_of(p.answers.cbegin(), p.answers.cend(), [&](const Frame &a) { return a.id == next; }));
        QCOMPARE(std::count_if(p.answers.cbegin(), p.answers.cend(), [](const Frame &a) { return a.id == 2; }), 1);
        const QByteArray ackOfFirst = hex("c2 02");
        const int acks = std::count_if(p.frames.cbegin(), p.frames.cend(), [&](const Frame &f) { return f.data == ackOfFirst; });
        QCOMPARE(acks, clearFirst ? 0 : 1);
    }

    void negativeNumbersAreRefused_data()
    {
        QTest::addColumn<Send>("send");
        QTest::addColumn<QString>("password");
        const QString pwd = FrPortSettings::DEFAULT_CONNECTION_PASSWORD;
        QTest::newRow("close sum") << Send([](FrCommandsController &c) { return tidOf(c.sendCheckCloseCommand(money(-1))); }) << pwd;
        QTest::newRow("close pay type") << Send([](FrCommandsController &c) { return tidOf(c.sendCheckCloseCommand(money(100), -1)); }) << pwd;
        QTest::newRow("payment sum") << Send([](FrCommandsController &c) { return tidOf(c.sendCheckPaymentCommand(money(-100), 1)); }) << pwd;
        QTest::newRow("payment type") << Send([](FrCommandsController &c) { return tidOf(c.sendCheckPaymentCommand(money(100), -2)); }) << pwd;
        QTest::newRow("cash in") << Send([](FrCommandsController &c) { return tidOf(c.sendIntroductionCommand(money(-5))); }) << pwd;
        QTest::newRow("cash out") << Send([](FrCommandsController &c) { return tidOf(c.sendEncashmentCommand(money(-5))); }) << pwd;
        QTest::newRow("report type") << Send([](FrCommandsController &c) { return tidOf(c.sendReportWithoutGashCommand(-1)); }) << pwd;
        QTest::newRow("document number") << Send([](FrCommandsController &c) { return csiOf(c.sendFdByNumberReportCommand(-1)); }) << pwd;
        QTest::newRow("document number TLV") << Send([](FrCommandsController &c) { return csiOf(c.sendFdByNumberTLVReportCommand(-12)); }) << pwd;
        QTest::newRow("time zone") << Send([](FrCommandsController &c) { return csiOf(c.sendFrTimezoneOffset(-3)); }) << pwd;
        QTest::newRow("factory number") << Send([](FrCommandsController &c) { return tidOf(c.sendSetFactoryNumberCommand("-5")); }) << pwd;
        QTest::newRow("year before 2000") << Send([](FrCommandsController &c) { return csiOf(c.sendFrSetDateCommand(QDate(1999, 12, 31))); }) << pwd;
        QTest::newRow("position sum") << Send([](FrCommandsController &c) {
            return csiOf(c.sendRegPostionCommand("a", money(-1), quantity(1000), 0, money(0), 0, 0, 1, "", false));
        }) << pwd;
        QTest::newRow("position count") << Send([](FrCommandsController &c) {
            return csiOf(c.sendRegPostionCommand("a", money(1), quantity(-1000), 0, money(0), 0, 0, 1, "", false));
        }) << pwd;
        QTest::newRow("position discount") << Send([](FrCommandsController &c) {
            return csiOf(c.sendRegPostionCommand("a", money(1), quantity(1000), 0, money(-10), 0, 0, 1, "", true));
        }) << pwd;
    }

    void negativeNumbersAreRefused()
    {
        QFETCH(Send, send);
        QFETCH(QString, password);
        setPassword(password);
        Probe p;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NEGATIVE_VALUE_REFUSED"));
        QCOMPARE(send(p.ctl), quint32(0));
        QVERIFY(p.frames.isEmpty());
        // Nothing was taken: the next command still gets the first identifiers.
        QCOMPARE(p.ctl.sendModeExitCommand(), quint8(2));
        QCOMPARE(p.last().id, quint8(2));
    }

    // A number the command's packed-BCD field is too short for would go out
    // as another value (17.12.2126 as 64 17 12 01 26): refused as a negative
    // one is.
    void numbersBeyondTheCommandAreRefused_data()
    {
        QTest::addColumn<Send>("send");
        QTest::newRow("year 2100") << Send([](FrCommandsController &c) { return csiOf(c.sendFrSetDateCommand(QDate(2100, 1, 1))); });
        QTest::newRow("year 2126") << Send([](FrCommandsController &c) { return csiOf(c.sendFrSetDateCommand(QDate(2126, 12, 17))); });
        QTest::newRow("time zone 100") << Send([](FrCommandsController &c) { return csiOf(c.sendFrTimezoneOffset(100)); });
    }

    void numbersBeyondTheCommandAreRefused()
    {
        QFETCH(Send, send);
        Probe p;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("VALUE_BEYOND_COMMAND_REFUSED"));
        QCOMPARE(send(p.ctl), quint32(0));
        QVERIFY(p.frames.isEmpty());
        QCOMPARE(p.ctl.sendModeExitCommand(), quint8(2));
    }

    void invalidModePasswordIsNotSent_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("letters") << "abc";
        QTest::newRow("digits then letters") << "30abc";
        QTest::newRow("blank inside") << "3 0";
        QTest::newRow("blank before") << " 30";
        QTest::newRow("empty") << "";
        QTest::newRow("nine digits") << "123456789";
        QTest::newRow("negative") << "-30";
        QTest::newRow("plus sign") << "+30";
        QTest::newRow("other digits") << QString::fromUtf8("\u0663\u0660");
    }

    // A stored mode password the command cannot carry (eight packed-BCD
    // digits) is neither sent as zero nor with more bytes than the command
    // has: the command is not queued, the failure is logged without the
    // value, and the main window hears of a password error.
    void invalidModePasswordIsNotSent()
    {
        QFETCH(QString, password);
        setPassword(password);
        Probe p;
        MessageCapture capture;
        QCOMPARE(p.ctl.sendSetModeCommand(1), quint8(0));
        QVERIFY(p.frames.isEmpty());
        QCOMPARE(p.events, QStringList{"connectionPasswordError"});
        const QStringList warnings = capture.texts(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().startsWith("CONNECTION_PASSWORD_INVALID"));
        if (password.size() > 1)
            QVERIFY2(!warnings.first().contains(password.trimmed()), qPrintable(warnings.first()));
        // Nothing was taken: the next command still gets the first identifiers.
        QCOMPARE(p.ctl.sendModeExitCommand(), quint8(2));
        QCOMPARE(p.last().id, quint8(2));
    }

    void invalidDateAndTimeAreRefused()
    {
        Probe p;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("INVALID_DATE_REFUSED"));
        QVERIFY(p.ctl.sendFrSetDateCommand(QDate()).isNull());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("INVALID_TIME_REFUSED"));
        QVERIFY(p.ctl.sendFrSetTimeCommand(QTime(25, 0)).isNull());
        QVERIFY(p.frames.isEmpty());
    }

    // Every send operation: the command after C1 02 TID 00 00 and what it
    // returns, for a fresh queue (TID 2).
    void commandPayloads_data()
    {
        QTest::addColumn<Send>("send");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("csi");
        const QString pwd = FrPortSettings::DEFAULT_CONNECTION_PASSWORD;
        auto row = [&](const char *name, Send send, const char *command, bool csi, const QString &password = QString()) {
            QTest::newRow(name) << send << (password.isNull() ? pwd : password) << hex(command) << csi;
        };
        using C = FrCommandsController;

        row("state, waited for", [](C &c) { return tidOf(c.sendGetFrStateCommand(false)); }, "3f", false);
        row("state, automatic", [](C &c) { return tidOf(c.sendGetFrStateCommand(true)); }, "3f", false);
        row("state, default", [](C &c) { return tidOf(c.sendGetFrStateCommand()); }, "3f", false);
        row("any command", [](C &c) { return csiOf(c.sendFrCommand(0x11, hex("01 02"))); }, "11 01 02", true);
        row("any command, no data", [](C &c) { return csiOf(c.sendFrCommand(0x12, QByteArray())); }, "12", true);
        row("money", [](C &c) { return csiOf(c.sendGetFrMoneyCommand()); }, "4d", true);
        row("shift money", [](C &c) { return csiOf(c.sendGetFrCycleMoneyCommand()); }, "58", true);
        row("version", [](C &c) { return csiOf(c.sendGetFrVersionCommand()); }, "9d 01", true);
        row("device type", [](C &c) { return csiOf(c.sendGetFrDeviceTypeCommand()); }, "a5", true);
        row("print last check", [](C &c) { return csiOf(c.sendPrintLastCheckCommand()); }, "95", true);
        row("mode, default password", [](C &c) { return tidOf(c.sendSetModeCommand(1)); }, "56 01 00 00 00 30", false);
        row("mode, eight digits", [](C &c) { return tidOf(c.sendSetModeCommand(4)); }, "56 04 12 34 56 78", false, "12345678");
        row("mode, one digit", [](C &c) { return tidOf(c.sendSetModeCommand(2)); }, "56 02 00 00 00 07", false, "7");
        row("mode, eight zeros", [](C &c) { return tidOf(c.sendSetModeCommand(2)); }, "56 02 00 00 00 00", false, "00000000");
        row("mode exit", [](C &c) { return tidOf(c.sendModeExitCommand()); }, "48", false);
        row("read cell", [](C &c) { return tidOf(c.sendFrReadTableCell(3, 1, 2)); }, "46 03 00 01 02", false);
        row("write cell", [](C &c) { return tidOf(c.sendFrSaveTableCell(2, 1, 111, "ab", true)); }, "50 02 00 01 6f 61 62", false);
        row("write empty cell, zero byte", [](C &c) { return tidOf(c.sendFrSaveTableCell(17, 2, 1, QByteArray(), true)); }, "50 11 00 02 01 00", false);
        row("write empty cell, no byte", [](C &c) { return tidOf(c.sendFrSaveTableCell(17, 2, 1, QByteArray(), false)); }, "50 11 00 02 01", false);
        row("write cell, short form", [](C &c) { return tidOf(c.sendFrSaveTableCell(4, 2, 3, "x")); }, "50 04 00 02 03 78", false);
        row("write empty cell, short form", [](C &c) { return tidOf(c.sendFrSaveTableCell(4, 2, 3, QByteArray())); }, "50 04 00 02 03", false);
        row("date", [](C &c) { return csiOf(c.sendFrSetDateCommand(QDate(2024, 3, 5))); }, "64 05 03 24", true);
        row("date, end of 2099", [](C &c) { return csiOf(c.sendFrSetDateCommand(QDate(2099, 12, 31))); }, "64 31 12 99", true);
        row("time", [](C &c) { return csiOf(c.sendFrSetTimeCommand(QTime(10, 0, 0))); }, "4b 10 00 00", true);
        row("time, midnight", [](C &c) { return csiOf(c.sendFrSetTimeCommand(QTime(0, 0, 0))); }, "4b 00 00 00", true);
        row("time, late", [](C &c) { return csiOf(c.sendFrSetTimeCommand(QTime(23, 59, 58))); }, "4b 23 59 58", true);
        row("time zone", [](C &c) { return csiOf(c.sendFrTimezoneOffset(3)); }, "d1 00 03", true);
        row("time zone 11", [](C &c) { return csiOf(c.sendFrTimezoneOffset(11)); }, "d1 00 11", true);
        row("time zone query", [](C &c) { return csiOf(c.sendFrGetTimezoneOffset()); }, "d2", true);
        row("requisite", [](C &c) { return tidOf(c.sendFrSetRekvCommand(FrCommandsController::makeTlv(1021, "ab", false))); },
            "e8 00 01 00 fd 03 02 00 61 62", false);
        row("activation", [](C &c) { return tidOf(c.sendFrActivationCommand(1)); }, "a6 01", false);
        row("check open", [](C &c) { return tidOf(c.sendCheckOpenCommand(2)); }, "92 00 02", false);
        row("check close, default pay type", [](C &c) { return tidOf(c.sendCheckCloseCommand(money(1234))); },
            "4a 00 01 00 00 00 12 34", false);
        row("check close, pay type", [](C &c) { return tidOf(c.sendCheckCloseCommand(money(1234), 4)); },
            "4a 00 04 00 00 00 12 34", false);
        row("check close, eleven digits grow", [](C &c) { return tidOf(c.sendCheckCloseCommand(money(12345678901LL), 1)); },
            "4a 00 01 01 23 45 67 89 01", false);
        row("check close, zero", [](C &c) { return tidOf(c.sendCheckCloseCommand(money(0))); },
            "4a 00 01 00 00 00 00 00", false);
        row("check cancel", [](C &c) { return tidOf(c.sendCheckCancelCommand()); }, "59", false);
        row("open shift", [](C &c) { return tidOf(c.sendOpenCycleCommand("txt")); }, "9a 00 74 78 74", false);
        row("open shift, no text", [](C &c) { return tidOf(c.sendOpenCycleCommand(QByteArray())); }, "9a 00", false);
        row("close shift", [](C &c) { return tidOf(c.sendCloseCycleCommand()); }, "5a", false);
        row("shift report", [](C &c) { return csiOf(c.sendCommonGashCommand()); }, "77", true);
        row("registration report", [](C &c) { return csiOf(c.sendRegistrationReportCommand()); }, "a8", true);
        row("build registration report", [](C &c) { return csiOf(c.sendBuildRegReportCommand(5)); }, "dc 00 00 00 05", true);
        row("build registration report, big", [](C &c) { return csiOf(c.sendBuildRegReportCommand(0x01020304)); }, "dc 01 02 03 04", true);
        row("read tag", [](C &c) { return csiOf(c.sendReadTagCommand(1021)); }, "e9 fd 03 00", true);
        row("report without reset", [](C &c) { return tidOf(c.sendReportWithoutGashCommand(1)); }, "67 01", false);
        row("report without reset, 2", [](C &c) { return tidOf(c.sendReportWithoutGashCommand(2)); }, "67 02", false);

        const QByteArray name(64, 'n');
        const QByteArray pos = "00" + name.toHex() + "000000001234" + "0000001000" + "05" + "02" + "000000000050" + "03" + "07"
            + QByteArray("4600").toHex() + QByteArray(12, '\0').toHex() + "00";
        const QByteArray position = QByteArray("e6") + pos;
        const QByteArray cancelled = QByteArray("e7") + pos;
        row("position", [](C &c) {
            return csiOf(c.sendRegPostionCommand(QByteArray(64, 'n'), money(1234), quantity(1000), 2, money(50), 5, 3, 7, "4600", false));
        }, position.constData(), true);
        row("position, cancel", [](C &c) {
            return csiOf(c.sendRegPostionCommand(QByteArray(64, 'n'), money(1234), quantity(1000), 2, money(50), 5, 3, 7, "4600", true));
        }, cancelled.constData(), true);
        row("position, long name and barcode cut", [](C &c) {
            return csiOf(c.sendRegPostionCommand(QByteArray(64, 'n') + QByteArray(6, 'x'), money(1234), quantity(1000), 2,
                                                 money(50), 5, 3, 7, QByteArray("4600") + QByteArray(12, '\0') + "9999", false));
        }, position.constData(), true);
        const QByteArray shortName = QByteArray("e6 00") + QByteArray("ab").toHex() + QByteArray(62, '\0').toHex()
            + "00 00 00 00 00 01" + "00 00 00 00 00" + "00 00" + "00 00 00 00 00 00" + "00 00" + QByteArray(16, '\0').toHex() + "00";
        row("position, short name padded, empty barcode", [](C &c) {
            return csiOf(c.sendRegPostionCommand("ab", money(1), quantity(0), 0, money(0), 0, 0, 0, QByteArray(), false));
        }, shortName.constData(), true);
        const QByteArray bigSum = QByteArray("e6 00") + name.toHex() + "01 23 45 67 89 01 23" + "00 00 00 10 00" + "00 00"
            + "00 00 00 00 00 00" + "00 00" + QByteArray(16, '\0').toHex() + "00";
        row("position, thirteen-digit sum grows", [](C &c) {
            return csiOf(c.sendRegPostionCommand(QByteArray(64, 'n'), money(1234567890123LL), quantity(1000), 0, money(0), 0, 0, 0,
                                                 QByteArray(), false));
        }, bigSum.constData(), true);

        row("payment", [](C &c) { return tidOf(c.sendCheckPaymentCommand(money(1234), 2)); }, "99 00 02 00 00 00 12 34", false);
        row("cash in", [](C &c) { return tidOf(c.sendIntroductionCommand(money(10000))); }, "49 00 00 00 01 00 00", false);
        row("cash out", [](C &c) { return tidOf(c.sendEncashmentCommand(money(550))); }, "4f 00 00 00 00 05 50", false);
        row("close archive", [](C &c) { return csiOf(c.sendFnCloseArchiveCommand()); }, "a7", true);
        row("document report 0", [](C &c) { return csiOf(c.sendFdByNumberReportCommand(0)); }, "ab 00 00", true);
        row("document report 12345", [](C &c) { return csiOf(c.sendFdByNumberReportCommand(12345)); }, "ab 01 23 45", true);
        row("document report 10000000", [](C &c) { return csiOf(c.sendFdByNumberReportCommand(10000000)); }, "ab 10 00 00 00", true);
        row("document TLV report", [](C &c) { return csiOf(c.sendFdByNumberTLVReportCommand(12345)); }, "b6 01 23 45", true);
        row("document TLV report 7", [](C &c) { return csiOf(c.sendFdByNumberTLVReportCommand(7)); }, "b6 00 07", true);
        row("FN status", [](C &c) { return csiOf(c.sendFnReadCommand(0x30)); }, "a4 30", true);
        row("FN validity", [](C &c) { return csiOf(c.sendFnReadCommand(0x32)); }, "a4 32", true);
        row("FN version", [](C &c) { return csiOf(c.sendFnReadCommand(0x33)); }, "a4 33", true);
        row("FN read, empty data", [](C &c) { return csiOf(c.sendFnReadCommand(0x42, QByteArray())); }, "a4 42", true);
        row("FN OFD ticket", [](C &c) { return csiOf(c.sendFnReadCommand(0x41, uint32ToBytes(10000000, LittleEndianOrder))); },
            "a4 41 80 96 98 00", true);
        row("FN registration by number", [](C &c) { return csiOf(c.sendFnReadCommand(0x43, uint32ToBytes(5, LittleEndianOrder))); },
            "a4 43 05 00 00 00", true);
        row("FN registration tag", [](C &c) { return csiOf(c.sendFnReadCommand(0x44, hex("05 0d 04"))); }, "a4 44 05 0d 04", true);
        row("register", [](C &c) { return csiOf(c.sendRegisterReadCommand(0x31)); }, "91 31", true);
        row("register with data", [](C &c) { return csiOf(c.sendRegisterReadCommand(0x31, hex("01 02"))); }, "91 31 01 02", true);
        row("factory number", [](C &c) { return tidOf(c.sendSetFactoryNumberCommand("123")); }, "61 01 23", false);
        row("factory number, eight digits", [](C &c) { return tidOf(c.sendSetFactoryNumberCommand("12345678")); }, "61 12 34 56 78", false);
        row("factory number, empty", [](C &c) { return tidOf(c.sendSetFactoryNumberCommand("")); }, "61 00 00", false);
        row("factory number, not a number", [](C &c) { return tidOf(c.sendSetFactoryNumberCommand("12a")); }, "61 00 00", false);
    }

    void commandPayloads()
    {
        QFETCH(Send, send);
        QFETCH(QString, password);
        QFETCH(QByteArray, command);
        QFETCH(bool, csi);
        setPassword(password);
        Probe p;
        const quint32 result = send(p.ctl);
        QCOMPARE(p.frames.size(), 1);
        QCOMPARE(p.last().id, quint8(2));
        QCOMPARE(hexText(p.last().data), hexText(hex("c1 02 02 00 00") + command));
        const quint32 expected = csi ? (quint32(quint8(command.at(0))) << 8 | 2) : 2;
        QCOMPARE(result, expected);
    }

    void positionParametersAre103Bytes()
    {
        Probe p;
        p.ctl.sendRegPostionCommand(QByteArray(70, 'n'), money(1234), quantity(1000), 0, money(0), 0, 1, 1, "123", false);
        QCOMPARE(p.last().data.size(), 5 + 1 + 103);
        QCOMPARE(p.last().data.mid(6 + 1 + 64 + 6, 5), hex("00 00 00 10 00"));
    }

    void logMask_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("mode password") << hex("c1 02 05 00 00 56 01 98 76 54 32") << hex("c1 02 05 00 00 56 01 2a 2a 2a 2a");
        QTest::newRow("mode, long password") << hex("c1 02 05 00 00 56 01 01 98 76 54 32") << hex("c1 02 05 00 00 56 01 2a 2a 2a 2a 2a");
        QTest::newRow("cashier password") << hex("c1 02 05 00 00 50 03 00 07 01 97 53") << hex("c1 02 05 00 00 50 03 00 07 01 2a 2a");
        QTest::newRow("cashier name") << hex("c1 02 05 00 00 50 03 00 07 02 41 42") << hex("c1 02 05 00 00 50 03 00 07 02 41 42");
        QTest::newRow("modem password") << hex("c1 02 05 00 00 50 11 00 03 01 73 65") << hex("c1 02 05 00 00 50 11 00 03 01 2a 2a");
        QTest::newRow("modem user") << hex("c1 02 05 00 00 50 11 00 02 01 73 65") << hex("c1 02 05 00 00 50 11 00 02 01 73 65");
        QTest::newRow("other table") << hex("c1 02 05 00 00 50 02 00 03 01 73 65") << hex("c1 02 05 00 00 50 02 00 03 01 73 65");
        QTest::newRow("read of a password cell") << hex("c1 02 05 00 00 46 03 00 01 01") << hex("c1 02 05 00 00 46 03 00 01 01");
        QTest::newRow("other command") << hex("c1 02 05 00 00 4a 00 01 12 34") << hex("c1 02 05 00 00 4a 00 01 12 34");
        QTest::newRow("acknowledge") << hex("c2 56") << hex("c2 56");
        QTest::newRow("clear") << hex("c4") << hex("c4");
        QTest::newRow("truncated") << hex("c1 02 05") << hex("c1 02 05");
    }

    void logMask()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, shown);
        QCOMPARE(hexText(LogMask::hostPayload(payload)), hexText(shown));
    }

    void logMaskOfAnswers()
    {
        const QByteArray cashierRead = hex("c1 02 05 00 00 46 03 00 01 01");
        const QByteArray modemRead = hex("c1 02 05 00 00 46 11 00 03 01");
        const QByteArray nameRead = hex("c1 02 05 00 00 46 03 00 01 02");
        QVERIFY(LogMask::answerCarriesSecret(cashierRead));
        QVERIFY(LogMask::answerCarriesSecret(modemRead));
        QVERIFY(!LogMask::answerCarriesSecret(nameRead));
        QCOMPARE(LogMask::deviceAnswer(hex("55 00 97 53"), cashierRead), hex("55 00 2a 2a"));
        QCOMPARE(LogMask::deviceAnswer(hex("55 00 97 53"), nameRead), hex("55 00 97 53"));
        QCOMPARE(LogMask::deviceFrame(hex("a3 55 00 97 53"), cashierRead), hex("a3 55 00 2a 2a"));
        QCOMPARE(LogMask::deviceFrame(hex("a6 05 55 00 73 65"), modemRead), hex("a6 05 55 00 2a 2a"));
        QCOMPARE(LogMask::deviceFrame(hex("a1"), modemRead), hex("a1"));
        QCOMPARE(LogMask::unattributedFrame(hex("a6 05 55 00 73")), hex("a6 05 2a 2a 2a"));
    }

    // Passwords go to the device unchanged but never reach the log.
    void noPasswordInTheLog()
    {
        setPassword("98765432");
        const QByteArray cashierPassword = hex("97 53");
        const QByteArray modemPassword = "s3cr3t";
        QByteArray rejected = wireBytes(0xF0, hex("a6 09 55 00") + modemPassword);
        rejected[5] = char(0x08);
        QBuffer wire;
        wire.open(QIODevice::ReadWrite);
        MessageCapture capture;
        {
            Probe p(10000, 20);
            connect(&p.ctl, &FrCommandsController::needSendCommand, &p,
                    [&wire](uchar id, QByteArray data) { PAtol31(&wire).sendCommand(id, data); });

            // Mode change: taken, then its result on its own.
            const quint8 mode = p.ctl.sendSetModeCommand(4);
            p.deliver(p.last().id, hex("a1"));
            p.deliver(0xF0, hex("a6") + QByteArray(1, char(mode)) + hex("55 00 00"));

            // Cashier password written, then read back through a result request.
            const quint8 write = p.ctl.sendFrSaveTableCell(3, 1, 1, cashierPassword, false);
            p.deliver(p.last().id, hex("a1"));
            p.deliver(0xF0, hex("a6") + QByteArray(1, char(write)) + hex("55 00 00"));
            p.ctl.sendFrReadTableCell(3, 1, 1);
            p.deliver(p.last().id, hex("a1"));
            QTRY_COMPARE(p.last().data.at(0), char(0xC3));
            p.deliver(p.last().id, hex("a3 55 00") + cashierPassword);

            // Modem password written and read back on its own; a late
            // duplicate of the answer matches no task any more.
            const quint8 modemWrite = p.ctl.sendFrSaveTableCell(17, 3, 1, modemPassword, true);
            p.deliver(p.last().id, hex("a1"));
            p.deliver(0xF0, hex("a6") + QByteArray(1, char(modemWrite)) + hex("55 00 00"));
            const quint8 modemRead = p.ctl.sendFrReadTableCell(17, 3, 1);
            const quint8 modemReadFrame = p.last().id;
            p.deliver(0xF0, hex("a6") + QByteArray(1, char(modemRead)) + hex("55 00") + modemPassword);
            p.deliver(modemReadFrame, hex("a1"));
            p.deliver(0xF0, hex("a6") + QByteArray(1, char(modemRead)) + hex("55 00") + modemPassword);

            QCOMPARE(p.errors.size(), 0);
            QCOMPARE(p.answers.size(), 5);
            QCOMPARE(p.answers.at(2).data, hex("55 00") + cashierPassword);
            QCOMPARE(p.answers.at(4).data, hex("55 00") + modemPassword);
        }

        // A rejected frame carrying a password (its TID altered on the way).
        QBuffer incoming;
        incoming.setData(rejected);
        incoming.open(QIODevice::ReadOnly);
        quint8 id = 0;
        QByteArray data;
        QVERIFY(!PAtol31(&incoming).readData(id, data));

        // The wire carries the passwords as they are.
        QVERIFY(wire.data().contains(hex("98 76 54 32")));
        QVERIFY(wire.data().contains(cashierPassword));
        QVERIFY(wire.data().contains(modemPassword));

        const QString log = capture.joined();
        QVERIFY(log.contains("CRC_ERROR"));
        QVERIFY(log.contains(">>---"));
        QVERIFY(log.contains("ANSWER_RECEIVED"));
        QVERIFY(log.contains("2a 2a 2a 2a"));
        for (const char *secret : {"98 76", "76 54", "54 32", "97 53", "73 33 63 72", "s3cr3t", "cr3"}) {
            const QStringList leaks = MessageCapture::texts().filter(QLatin1String(secret));
            QVERIFY2(leaks.isEmpty(), qPrintable(secret + QStringLiteral(" in: ") + leaks.join('\n')));
        }
    }

    // The controller with a real TCP link: frames reach the peer as the
    // codec puts them on the wire, and the peer's frames are results.
    void tcpLinkCarriesTheExchange()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        useTcpLink(server.serverPort());
        Probe p(10000, 10000, false);
        QSignalSpy state(&p.ctl, &FrCommandsController::connectState);
        p.ctl.start();
        QTRY_VERIFY(server.hasPendingConnections());
        TcpPeer peer(server.nextPendingConnection());
        QTRY_VERIFY(p.ctl.isConnected());
        QCOMPARE(state.value(0).value(0).toBool(), true);

        const quint8 tid = p.ctl.sendGetFrStateCommand(false);
        QTRY_COMPARE(peer.received, hex("fe 06 00 02 c1 02 02 00 00 3f 35"));
        peer.received.clear();
        peer.socket->write(wireBytes(2, hex("a1")) + wireBytes(0xF0, hex("a6 02 44 01")));
        QTRY_COMPARE(p.answers.size(), 1);
        QCOMPARE(p.answers.at(0).id, tid);
        QCOMPARE(p.answers.at(0).data, hex("44 01"));
        QTRY_COMPARE(peer.received, wireBytes(3, hex("c2 02")));

        p.ctl.stop();
        QCOMPARE(p.ctl.threadCount(), 0);
        QVERIFY(!p.ctl.isConnected());
    }

    // The link goes down with a check close in flight and a read behind it:
    // both leave the queue, named like the tasks of a clear after the link
    // state. Once the link is back nothing of them goes out (a close whose
    // page has said it may or may not have run is never sent again), while a
    // task queued during the loss goes out as before.
    void lostLinkDropsTheQueue()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        useTcpLink(server.serverPort());
        Probe p(50, 50, false);
        QStringList order;
        connect(&p.ctl, &FrCommandsController::connectState, &p,
                [&order](bool up) { order << (up ? "link up" : "link down"); });
        connect(&p.ctl, &FrCommandsController::sendBufferCleared, &p,
                [&order](QList<quint8> tids, FrCommandsController::DropCause cause) {
                    QStringList names;
                    for (const quint8 tid : tids)
                        names << QString::number(tid);
                    const bool lost = cause == FrCommandsController::DropCause::LinkLoss;
                    order << (lost ? "dropped with the link " : "cleared ") + names.join(' ');
                });
        p.ctl.start();
        QTRY_VERIFY(server.hasPendingConnections());
        auto first = std::make_unique<TcpPeer>(server.nextPendingConnection());
        QTRY_VERIFY(p.ctl.isConnected());

        const quint8 close = p.ctl.sendCheckCloseCommand(money(1100));
        const QByteArray closeTask = p.last().data;
        const quint8 counters = p.ctl.sendGetFrMoneyCommand().tid();
        QTRY_VERIFY(!first->received.isEmpty());
        first->socket->abort();
        QTRY_VERIFY(!p.ctl.isConnected());
        QCOMPARE(order, QStringList({"link up", "link down",
                                     QStringLiteral("dropped with the link %1 %2").arg(close).arg(counters)}));
        QCOMPARE(p.ctl.queuedTaskCount(), 0);

        const quint8 state = p.ctl.sendGetFrStateCommand(false);
        p.ctl.start();
        QTRY_VERIFY(server.hasPendingConnections());
        TcpPeer second(server.nextPendingConnection());
        QTRY_VERIFY(p.ctl.isConnected());
        const int sinceBack = p.frames.size();
        QTRY_VERIFY(std::any_of(p.frames.cbegin() + sinceBack, p.frames.cend(), [state](const Frame &f) {
            return f.data.size() > 2 && quint8(f.data.at(0)) == 0xC1 && quint8(f.data.at(2)) == state;
        }));
        // Several resend and poll intervals.
        QTest::qWait(300);
        for (int i = sinceBack; i < p.frames.size(); ++i) {
            const QByteArray &data = p.frames.at(i).data;
            QVERIFY2(data != closeTask, qPrintable(hexText(data)));
            QVERIFY2(!(data.size() == 2 && quint8(data.at(1)) == close), qPrintable(hexText(data)));
        }
        p.ctl.stop();
    }

    // Starting again while a link runs replaces it: one link, one copy of
    // every frame.
    void startWhileRunningStopsTheRunningLink()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        useTcpLink(server.serverPort());
        Probe p(10000, 10000, false);
        p.ctl.start();
        QTRY_VERIFY(server.hasPendingConnections());
        TcpPeer first(server.nextPendingConnection());
        QTRY_VERIFY(p.ctl.isConnected());

        p.ctl.start();
        QCOMPARE(p.ctl.threadCount(), 1);
        QTRY_VERIFY(server.hasPendingConnections());
        TcpPeer second(server.nextPendingConnection());
        QTRY_COMPARE(first.socket->state(), QAbstractSocket::UnconnectedState);
        QTRY_VERIFY(p.ctl.isConnected());

        p.ctl.sendModeExitCommand();
        QTRY_COMPARE(second.received, wireBytes(2, hex("c1 02 02 00 00 48")));
        QVERIFY(first.received.isEmpty());
        p.ctl.stop();
        QCOMPARE(p.ctl.threadCount(), 0);
    }

    // Once the serial port opens, the worker has the queue ask the device
    // for its type; the link is up at the first frame read.
    void serialLinkAsksForTheDeviceType()
    {
        PtyPair device;
        QByteArray received;
        QVERIFY(device.open([&received](const QByteArray &bytes) { received += bytes; }));
        useSerialLink(device.slavePath());
        Probe p(10000, 10000, false);
        p.ctl.start();
        QTRY_VERIFY(received.size() >= 10);
        QCOMPARE(received, wireBytes(2, hex("c1 02 02 00 00 a5")));
        QVERIFY(!p.ctl.isConnected());

        received.clear();
        device.write(wireBytes(2, hex("a1")) + wireBytes(0xF0, hex("a6 02 00 01 02")));
        QTRY_COMPARE(p.answers.size(), 1);
        QVERIFY(p.ctl.isConnected());
        QCOMPARE(p.answers.at(0).id, quint8(2));
        QCOMPARE(p.answers.at(0).data, hex("00 01 02"));
        QTRY_COMPARE(received, wireBytes(3, hex("c2 02")));
        p.ctl.stop();
        QCOMPARE(p.ctl.threadCount(), 0);
    }

    // A task queued before a serial port opens waits for the link; the
    // device-type request the worker asks for goes out first (the device's
    // answer to it is what brings a serial link up), the waiting task once
    // the link is up.
    void serialProbeGoesAheadOfWaitingTasks()
    {
        PtyPair device;
        QByteArray received;
        QVERIFY(device.open([&received](const QByteArray &bytes) { received += bytes; }));
        useSerialLink(device.slavePath());
        Probe p(10000, 10000, false);
        const quint8 state = p.ctl.sendGetFrStateCommand(false);
        QVERIFY(p.frames.isEmpty());
        p.ctl.start();
        QTRY_VERIFY(received.size() >= 10);
        QCOMPARE(received, wireBytes(3, hex("c1 02 03 00 00 a5")));
        QVERIFY(!p.ctl.isInFlight(state));

        received.clear();
        device.write(wireBytes(3, hex("a1")) + wireBytes(0xF0, hex("a6 03 00 01 02")));
        QTRY_VERIFY(received.contains(wireBytes(2, hex("c1 02 02 00 00 3f"))));
        QVERIFY(p.ctl.isConnected());
        QVERIFY(received.startsWith(wireBytes(4, hex("c2 03"))));
        QVERIFY(p.ctl.isInFlight(state));
        p.ctl.stop();
    }

    // A link that does not open says why, once for each start: the peer or
    // the port, and the cause in words for the user.
    void linkFailureSaysWhy_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("nobody listens on the TCP port") << true;
        QTest::newRow("the serial port is missing") << false;
    }
    void linkFailureSaysWhy()
    {
        QFETCH(bool, tcp);
        QTemporaryDir dir;
        QString link;
        QString reason;
        if (tcp) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            useTcpLink(port);
            link = QStringLiteral("127.0.0.1:%1").arg(port);
            reason = QStringLiteral("соединение отвергнуто (ККТ выключена или не слушает этот порт)");
        } else {
            link = dir.path() + "/no-such-port";
            useSerialLink(link);
            reason = QStringLiteral("порт не найден");
        }
        Probe p(10000, 10000, false);
        QSignalSpy failed(&p.ctl, &FrCommandsController::linkFailed);
        QSignalSpy state(&p.ctl, &FrCommandsController::connectState);
        p.ctl.start();
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), link);
        QCOMPARE(failed.at(0).at(1).toString(), reason);
        QTRY_VERIFY(!state.isEmpty());
        QVERIFY(!p.ctl.isConnected());
        p.ctl.stop();
        p.ctl.start();
        QTRY_COMPARE(failed.count(), 2);
        p.ctl.stop();
    }

    // A serial port that opened and brings no answer to the device-type
    // request within the probe limit is given up: the probe leaves the
    // queue, nothing more goes out, and the failure names the port and its
    // speed, once. A probe answered in time brings the link up, and a link
    // stopped first says nothing later.
    void unansweredLinkProbe_data()
    {
        QTest::addColumn<QString>("course"); // "silent", "answered", "stopped"
        QTest::newRow("the register stays silent") << "silent";
        QTest::newRow("the register answers in time") << "answered";
        QTest::newRow("the link is stopped first") << "stopped";
    }
    void unansweredLinkProbe()
    {
        QFETCH(QString, course);
        {
            FrPortSettings settings;
            settings.setTcpUse(false);
            settings.setPortName("/dev/ttyUSB3");
            settings.setBaudRate(57600);
        }
        Probe p(20, 20, false);
        p.ctl.setLinkProbeLimit(300);
        QCOMPARE(FrCommandsController().linkProbeLimit(), 10000);
        QSignalSpy failed(&p.ctl, &FrCommandsController::linkFailed);
        // Queued before the port opened: it waits for the link.
        const quint8 state = p.ctl.sendGetFrStateCommand(false);
        // The worker has opened the port.
        QVERIFY(QMetaObject::invokeMethod(&p.ctl, "sendLinkProbe", Qt::DirectConnection));
        const quint8 probe = quint8(p.last().data.at(2));
        QCOMPARE(p.last().data, QByteArray(hex("c1 02")) + char(probe) + hex("00 00 a5"));
        if (course == "answered") {
            p.deliver(p.last().id, hex("a1"));
            p.setLink(true);
            p.deliver(0xF0, QByteArray(hex("a6")) + char(probe) + hex("00 01 02"));
        } else if (course == "stopped") {
            p.ctl.stop();
            QCOMPARE(p.ctl.queuedTaskCount(), 1);
        }
        // Resent meanwhile, while the register may yet answer.
        if (course == "silent")
            QTRY_VERIFY(p.framesOf(0xC1).size() > 2);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), course == "silent" ? 1 : 0, 5000);
        if (course == "silent") {
            QCOMPARE(failed.at(0).at(0).toString(), QString("/dev/ttyUSB3"));
            QCOMPARE(failed.at(0).at(1).toString(),
                     QString("ККТ не отвечает по порту /dev/ttyUSB3 на скорости 57600 бод. Проверьте, что ККТ "
                             "включена, подключена к этому порту и настроена на эту скорость."));
            QCOMPARE(failed.at(0).at(1).toString(), FrCommandsController::silentPortText("/dev/ttyUSB3", 57600));
            QVERIFY(!p.ctl.isConnected());
            QCOMPARE(p.ctl.queuedTaskCount(), 1);
            QVERIFY(p.ctl.queuedCommand(probe).isEmpty());
            QVERIFY(!p.ctl.isInFlight(state));
        }
        const int written = p.frames.size();
        // Several resend intervals, and past the limit for a probe that
        // was answered or stopped.
        QTest::qWait(400);
        QCOMPARE(failed.count(), course == "silent" ? 1 : 0);
        if (course == "answered") {
            QVERIFY(p.ctl.isConnected());
            QVERIFY(p.ctl.isInFlight(state));
        } else {
            QCOMPARE(p.frames.size(), written);
        }
    }

    // Over a real port whose register never answers: the link worker is
    // stopped, nothing reaches the port after the failure, and a new start
    // tries the port anew.
    void silentSerialPortIsGivenUp()
    {
        PtyPair device;
        QByteArray received;
        QVERIFY(device.open([&received](const QByteArray &bytes) { received += bytes; }));
        useSerialLink(device.slavePath());
        FrPortSettings().setBaudRate(115200);
        Probe p(50, 50, false);
        p.ctl.setLinkProbeLimit(300);
        QSignalSpy failed(&p.ctl, &FrCommandsController::linkFailed);
        QSignalSpy state(&p.ctl, &FrCommandsController::connectState);
        p.ctl.start();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        QCOMPARE(failed.at(0).at(0).toString(), device.slavePath());
        QCOMPARE(failed.at(0).at(1).toString(), FrCommandsController::silentPortText(device.slavePath(), 115200));
        QCOMPARE(p.ctl.threadCount(), 0);
        QVERIFY(!p.ctl.isConnected());
        QVERIFY(received.startsWith(wireBytes(2, hex("c1 02 02 00 00 a5"))));
        QVERIFY(std::none_of(state.cbegin(), state.cend(), [](const QList<QVariant> &s) { return s.at(0).toBool(); }));
        const int sizeAtFailure = received.size();
        QTest::qWait(300);
        QCOMPARE(received.size(), sizeAtFailure);
        QCOMPARE(p.ctl.queuedTaskCount(), 0);

        received.clear();
        p.ctl.start();
        QTRY_VERIFY(received.size() >= 10);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 5000);
        p.ctl.stop();
    }

    void missingSerialPortIsReportedDown()
    {
        QTemporaryDir dir;
        useSerialLink(dir.path() + "/no-such-port");
        Probe p(10000, 10000, false);
        QSignalSpy state(&p.ctl, &FrCommandsController::connectState);
        p.ctl.start();
        QTRY_VERIFY(!state.isEmpty());
        QCOMPARE(state.at(0).at(0).toBool(), false);
        QVERIFY(!p.ctl.isConnected());
        p.ctl.stop();
        QCOMPARE(p.ctl.threadCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFrCommandsController)
#include "tst_frcommandscontroller.moc"
