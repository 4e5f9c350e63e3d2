// The device command set driven without a user interface: the real command
// queue with its real link workers, over TCP on 127.0.0.1 and over a
// pseudo-terminal, against the emulated cash register running in a thread of
// its own. What the queue reports is checked against what the device saw in
// its frame log.

#include "support/messagecapture.h"
#include "protocol/franswers.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"

#include "bcd/bcdutils.h"
#include "logger/bytearraydump.h"
#include "settings/abstractsettingsclass.h"

#include "emulator/fremulator.h"
#include "emulator/fremulatorrunner.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

enum class Link { Tcp, Serial };
// How the device delivers results: on its own under 0xF0, or only when asked.
enum class Route { Push, Poll };

// Generous: the machine may be busy with other test runs.
constexpr int WaitMs = 30000;
// A Qt timer may fire a little early; lower bounds on the device's clock
// allow for that.
constexpr int earliest(int ms)
{
    return ms * 9 / 10;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QString cp866(const QByteArray &bytes)
{
    return QTextCodec::codecForName("IBM 866")->toUnicode(bytes);
}

// ---------------------------------------------------------------- log ---

// The emulator's frame log switched on for one test, off again after it.
class EmulatorLogOn
{
public:
    EmulatorLogOn() { QLoggingCategory::setFilterRules(QStringLiteral("fremulator.debug=true")); }
    ~EmulatorLogOn() { QLoggingCategory::setFilterRules(QStringLiteral("fremulator.debug=false")); }
};

// The bytes of every hex dump in a log message, one array per dump: runs of
// lines that start with two-digit hex groups, as the byte-array dump writes
// them (the text column after the groups is left out).
QList<QByteArray> dumpedBytes(const QString &message)
{
    static const QRegularExpression group(QStringLiteral("^([0-9a-fA-F]{2}) +"));
    QList<QByteArray> dumps;
    QByteArray current;
    for (const QString &rawLine : message.split(QLatin1Char('\n'))) {
        QString line = rawLine.trimmed() + QLatin1Char(' ');
        QByteArray bytes;
        for (int n = 0; n < 16; ++n) {
            const QRegularExpressionMatch m = group.match(line);
            if (!m.hasMatch())
                break;
            bytes.append(QByteArray::fromHex(m.captured(1).toLatin1()));
            line = line.mid(m.capturedLength());
        }
        if (bytes.isEmpty()) {
            if (!current.isEmpty())
                dumps.append(current);
            current.clear();
        } else {
            current.append(bytes);
        }
    }
    if (!current.isEmpty())
        dumps.append(current);
    return dumps;
}

// Every three-byte run of a secret, as bytes.
QList<QByteArray> secretRuns(const QByteArray &secret)
{
    QList<QByteArray> runs;
    for (int i = 0; i + 3 <= secret.size(); ++i)
        runs.append(secret.mid(i, 3));
    return runs;
}

// The forms a run of bytes could take in a log text: spaced and packed hex in
// either case, and the escapes a debug stream writes for a byte array.
QStringList textForms(const QByteArray &run)
{
    QString escaped;
    for (const char c : run)
        escaped += QStringLiteral("\\x%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
    return {QString::fromLatin1(run.toHex(' ')), QString::fromLatin1(run.toHex()), escaped};
}

// No message shows the secret, nor any three-byte run of its bytes, in any
// form: as text, as hex, or inside a hex dump.
void verifyNoSecret(const QStringList &log, const QStringList &secretTexts, const QList<QByteArray> &secrets)
{
    QStringList texts = secretTexts;
    QList<QByteArray> runs;
    for (const QByteArray &secret : secrets)
        runs += secretRuns(secret);
    for (const QByteArray &run : qAsConst(runs))
        texts += textForms(run);
    for (const QString &message : log) {
        for (const QString &text : qAsConst(texts))
            QVERIFY2(!message.contains(text, Qt::CaseInsensitive), qPrintable(message));
        for (const QByteArray &dump : dumpedBytes(message)) {
            for (const QByteArray &run : qAsConst(runs))
                QVERIFY2(!dump.contains(run), qPrintable(message));
        }
    }
}

// ------------------------------------------------------- frame log ---

bool isReceived(const EmuFrameRecord &r)
{
    return r.direction == EmuFrameRecord::Direction::Received;
}

QList<EmuFrameRecord> receivedOf(const QList<EmuFrameRecord> &log, quint8 transport, int tid = -1)
{
    QList<EmuFrameRecord> out;
    for (const EmuFrameRecord &r : log) {
        if (isReceived(r) && r.transportCode() == transport && (tid < 0 || r.tid == tid))
            out.append(r);
    }
    return out;
}

int indexOfReceived(const QList<EmuFrameRecord> &log, quint8 transport, int tid)
{
    for (int i = 0; i < log.size(); ++i) {
        if (isReceived(log.at(i)) && log.at(i).transportCode() == transport && log.at(i).tid == tid)
            return i;
    }
    return -1;
}

// A task's result as the queue reported it, or as the device delivered it.
struct TaskResult
{
    quint8 tid = 0;
    bool error = false;
    QByteArray bytes;
    // Device side only: where the delivering frame stands in the frame log.
    int logIndex = -1;
};

// The results the device delivered, in order: pushed under 0xF0 (A6 result,
// A7 error) or sent as replies to result requests (A3 result, A4 error).
QList<TaskResult> deliveredResults(const QList<EmuFrameRecord> &log)
{
    QList<TaskResult> out;
    QHash<quint8, quint8> requestTids; // frame identifier of a result request -> TID
    for (int i = 0; i < log.size(); ++i) {
        const EmuFrameRecord &r = log.at(i);
        if (r.payload.isEmpty())
            continue;
        const quint8 status = r.transportCode();
        if (isReceived(r)) {
            if (status == 0xC3 && r.tid >= 0)
                requestTids.insert(r.frameId, quint8(r.tid));
            continue;
        }
        if (r.frameId == CommandAnswer::AsyncFrameId && (status == 0xA6 || status == 0xA7) && r.tid >= 0)
            out.append({quint8(r.tid), status == 0xA7, r.payload.mid(2), i});
        else if ((status == 0xA3 || status == 0xA4) && requestTids.contains(r.frameId))
            out.append({requestTids.take(r.frameId), status == 0xA4, r.payload.mid(1), i});
    }
    return out;
}

// One entry per task: a task asked for its result more than once (a result
// request resent before the reply came) has its result delivered each time,
// in a run of its own TID. The run's last delivery stands for the task, and
// every delivery of a run must carry the same bytes.
QList<TaskResult> resultsPerTask(const QList<TaskResult> &delivered, bool *consistent)
{
    QList<TaskResult> out;
    *consistent = true;
    for (const TaskResult &r : delivered) {
        if (!out.isEmpty() && out.last().tid == r.tid) {
            *consistent = *consistent && out.last().bytes == r.bytes && out.last().error == r.error;
            out.last().logIndex = r.logIndex;
        } else {
            out.append(r);
        }
    }
    return out;
}

// ------------------------------------------------------------ rig ---

// The emulated cash register in its thread and the command queue in this
// one, linked as the link settings say, with everything the queue reports
// recorded in order.
class Rig : public QObject
{
public:
    Rig()
    {
        connect(&ctl, &FrCommandsController::assyncAnswer, this,
                [this](uchar tid, QByteArray ba) { results.append({tid, false, ba}); });
        connect(&ctl, &FrCommandsController::assyncError, this,
                [this](uchar tid, QByteArray ba) { results.append({tid, true, ba}); });
        connect(&ctl, &FrCommandsController::connectState, this, [this](bool up) { states.append(up); });
        connect(&ctl, &FrCommandsController::connectionPasswordError, this, [this] { ++passwordErrors; });
        connect(&ctl, &FrCommandsController::clearBufferComplete, this, [this] { ++buffersCleared; });
        connect(&ctl, &FrCommandsController::needForceStopAll, this, [this] { ++forceStops; });
        connect(&ctl, &FrCommandsController::frStateReceivedGlobal, this,
                [this](FrStateCommandAnswer a) { globalStates.append(a); });
        connect(&ctl, &FrCommandsController::frStateReceived, this,
                [this](FrStateCommandAnswer a) { autoStates.append(a); });
    }

    ~Rig() override { ctl.stop(); }

    FrEmulator *device() const { return runner.emulator(); }

    // Opens the device's end of the link, points the link settings at it,
    // starts the queue and waits for the link. Over the serial link the
    // worker has the queue ask for the device type at every open; that
    // exchange is awaited and kept in openingAnswer and openingLog, and the
    // frame log starts empty afterwards.
    bool open(Link kind, Route route = Route::Push)
    {
        link = kind;
        device()->setPushResults(route == Route::Push);
        FrPortSettings settings;
        if (link == Link::Tcp) {
            if (!device()->listenTcp(0))
                return false;
            settings.setTcpUse(true);
            settings.setTcpAddress(QStringLiteral("127.0.0.1"));
            settings.setTcpPort(device()->tcpPort());
        } else {
            if (!device()->openPty())
                return false;
            settings.setTcpUse(false);
            settings.setPortName(device()->ptyPath());
        }
        ctl.start();
        if (!LumiraTest::waitFor([this] { return ctl.isConnected(); }, WaitMs))
            return false;
        if (link == Link::Serial) {
            if (!LumiraTest::waitFor([this] { return !results.isEmpty(); }, WaitMs))
                return false;
            openingAnswer = results.takeFirst();
        }
        // The acknowledgement of that exchange has reached the device.
        if (!LumiraTest::waitFor([this] { return device()->taskCount() == 0; }, WaitMs))
            return false;
        openingLog = device()->frameLog();
        device()->clearFrameLog();
        return true;
    }

    // Brings the device's end back after closeLinks() (the same TCP port
    // when it is still free, a new pseudo-terminal), points the settings at
    // it and restarts the queue's link.
    bool restore()
    {
        FrPortSettings settings;
        if (link == Link::Tcp) {
            const quint16 port = quint16(settings.tcpPort());
            if (!device()->listenTcp(port) && !device()->listenTcp(0))
                return false;
            settings.setTcpPort(device()->tcpPort());
        } else {
            if (!device()->openPty())
                return false;
            settings.setPortName(device()->ptyPath());
        }
        ctl.stop();
        ctl.start();
        return LumiraTest::waitFor([this] { return ctl.isConnected(); }, WaitMs);
    }

    QList<TaskResult> resultsOf(quint8 tid) const
    {
        QList<TaskResult> out;
        for (const TaskResult &r : results) {
            if (r.tid == tid)
                out.append(r);
        }
        return out;
    }
    bool hasResult(quint8 tid) const { return !resultsOf(tid).isEmpty(); }
    TaskResult resultOf(quint8 tid) const { return resultsOf(tid).value(0); }

    FrEmulatorRunner runner;
    FrCommandsController ctl;
    Link link = Link::Tcp;

    QList<TaskResult> results;
    QList<bool> states;
    int passwordErrors = 0;
    int buffersCleared = 0;
    int forceStops = 0;
    QList<FrStateCommandAnswer> globalStates;
    QList<FrStateCommandAnswer> autoStates;
    TaskResult openingAnswer;
    QList<EmuFrameRecord> openingLog;
};

const char *linkName(Link link)
{
    return link == Link::Tcp ? "tcp" : "serial";
}

const char *routeName(Route route)
{
    return route == Route::Push ? "push" : "poll";
}

} // namespace

Q_DECLARE_METATYPE(Link)
Q_DECLARE_METATYPE(Route)
Q_DECLARE_METATYPE(EmuCommandFault::Form)

// Waits for the result of a task and copies it into a new variable.
#define WAIT_RESULT(var, rig, tid)                                              \
    QTRY_VERIFY_WITH_TIMEOUT((rig).hasResult(tid), WaitMs);                     \
    const TaskResult var = (rig).resultOf(tid)

class TestLinkEnd2End : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> settingsDir;

    static void linkRows()
    {
        QTest::addColumn<Link>("link");
        for (const Link link : {Link::Tcp, Link::Serial})
            QTest::newRow(linkName(link)) << link;
    }

    static void linkRouteRows()
    {
        QTest::addColumn<Link>("link");
        QTest::addColumn<Route>("route");
        for (const Link link : {Link::Tcp, Link::Serial})
            for (const Route route : {Route::Push, Route::Poll})
                QTest::addRow("%s, %s", linkName(link), routeName(route)) << link << route;
    }

private:
    std::unique_ptr<MessageCapture> capture;

private slots:
    void initTestCase()
    {
        capture = std::make_unique<MessageCapture>("E2E_VERBOSE");
        QLoggingCategory::setFilterRules(QStringLiteral("fremulator.debug=false"));
    }

    void init()
    {
        settingsDir = std::make_unique<QTemporaryDir>();
        QVERIFY(settingsDir->isValid());
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, settingsDir->path() + "/user");
            QSettings::setPath(format, QSettings::SystemScope, settingsDir->path() + "/system");
        }
        AbstractSettingsClass::setApplicationName(QStringLiteral("FrLumira"));
        AbstractSettingsClass::setScope(QSettings::UserScope);
    }

    void cleanup() { settingsDir.reset(); }

    // ------------------------------------------------------------------

    void connectsAndNamesTheDevice_data() { linkRows(); }

    // The link comes up, and the device-type request brings the emulator's
    // name. The serial worker asks for the type by itself at each open.
    void connectsAndNamesTheDevice()
    {
        QFETCH(Link, link);
        Rig rig;
        QVERIFY(rig.open(link));
        QCOMPARE(rig.states.value(0), true);
        QVERIFY(rig.ctl.isConnected());
        const EmuState device = rig.device()->state();

        if (link == Link::Serial) {
            const QList<EmuFrameRecord> tasks = receivedOf(rig.openingLog, 0xC1);
            QCOMPARE(tasks.size(), 1);
            QCOMPARE(tasks.first().command, hex("a5"));
            QCOMPARE(cp866(FrTypeAnswer(rig.openingAnswer.bytes).name()), device.deviceName);
        }

        const CommandSendInfo info = rig.ctl.sendGetFrDeviceTypeCommand();
        QCOMPARE(info.commandCode(), quint8(0xA5));
        WAIT_RESULT(result, rig, info.tid());
        QVERIFY(!result.error);
        const FrTypeAnswer type(result.bytes);
        QCOMPARE(type.errorCode(), quint8(0));
        QCOMPARE(cp866(type.name()), device.deviceName);
        QCOMPARE(type.protocol(), device.protocol);
        QCOMPARE(type.model(), device.model);
    }

    void readsTheState_data()
    {
        QTest::addColumn<Link>("link");
        QTest::addColumn<bool>("autoAnswer");
        for (const Link link : {Link::Tcp, Link::Serial}) {
            QTest::addRow("%s, page waits", linkName(link)) << link << false;
            QTest::addRow("%s, answered automatically", linkName(link)) << link << true;
        }
    }

    // The state answer as the device keeps it. A page that waits for the
    // TID gets it through assyncAnswer; an automatic request only through
    // frStateReceived; the main window's signal gets both.
    void readsTheState()
    {
        QFETCH(Link, link);
        QFETCH(bool, autoAnswer);
        Rig rig;
        QVERIFY(rig.open(link));
        rig.device()->updateState([](EmuState &s) {
            s.mode = 2;
            s.shiftOpen = true;
            s.cashier = 7;
            s.factoryNumber = 10203040;
        });

        const quint8 tid = rig.ctl.sendGetFrStateCommand(autoAnswer);
        QTRY_COMPARE_WITH_TIMEOUT(rig.globalStates.size(), 1, WaitMs);
        FrState state = rig.globalStates.first().frState();
        if (autoAnswer) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.autoStates.size(), 1, WaitMs);
            QCOMPARE(rig.autoStates.first().tid(), tid);
        } else {
            WAIT_RESULT(result, rig, tid);
            QVERIFY(!result.error);
            state = FrState(result.bytes);
            QVERIFY(rig.autoStates.isEmpty());
        }
        QCOMPARE(state.factoryNumber(), quint32(10203040));
        QCOMPARE(state.mode(), quint8(2));
        QCOMPARE(state.cashier(), 7);
        QVERIFY(state.isShiftOpen());
        QVERIFY(state.isFiscalized());
        QVERIFY(state.dateTime().isValid());
        // Let the acknowledgement go out; nothing more is reported.
        QTRY_COMPARE_WITH_TIMEOUT(rig.device()->taskCount(), 0, WaitMs);
        QCOMPARE(rig.results.size(), autoAnswer ? 0 : 1);
    }

    void changesMode_data()
    {
        QTest::addColumn<Link>("link");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        for (const Link link : {Link::Tcp, Link::Serial}) {
            QTest::addRow("%s, right password", linkName(link)) << link << QString("30") << true;
            QTest::addRow("%s, wrong password", linkName(link)) << link << QString("31") << false;
        }
    }

    // Leaving the programming mode, then entering it with the connection
    // password of the link settings. A wrong password is the device's error
    // "U" 8C 00: the queue reports it, raises connectionPasswordError and
    // clears the device's buffer, and goes on working afterwards.
    void changesMode()
    {
        QFETCH(Link, link);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        Rig rig;
        rig.device()->updateState([](EmuState &s) { s.mode = 4; });
        QVERIFY(rig.open(link));

        const quint8 exitTid = rig.ctl.sendModeExitCommand();
        WAIT_RESULT(exit, rig, exitTid);
        QVERIFY(!exit.error);
        QCOMPARE(ResultCodeAnswer(exit.bytes, 3).code(), quint8(0));
        QCOMPARE(rig.device()->state().mode, quint8(0));

        FrPortSettings().setConnectionPassword(password);
        const quint8 enterTid = rig.ctl.sendSetModeCommand(4);
        WAIT_RESULT(enter, rig, enterTid);
        const QList<EmuFrameRecord> sent = receivedOf(rig.device()->frameLog(), 0xC1, enterTid);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().command, hex("56 04") + BcdUtils::toBcd(password.toULongLong(), 8));

        if (accepted) {
            QVERIFY(!enter.error);
            QCOMPARE(ResultCodeAnswer(enter.bytes, 3).code(), quint8(0));
            QCOMPARE(rig.device()->state().mode, quint8(4));
            QCOMPARE(rig.passwordErrors, 0);
            return;
        }
        QVERIFY(enter.error);
        QCOMPARE(enter.bytes, hex("55 8c 00"));
        QCOMPARE(rig.passwordErrors, 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.buffersCleared, 1, WaitMs);
        QCOMPARE(rig.device()->state().mode, quint8(0));
        QCOMPARE(rig.device()->taskCount(), 0);
        // The refused task was dropped with the buffer, not acknowledged.
        QVERIFY(receivedOf(rig.device()->frameLog(), 0xC2, enterTid).isEmpty());

        FrPortSettings().setConnectionPassword(QStringLiteral("30"));
        const quint8 againTid = rig.ctl.sendSetModeCommand(4);
        WAIT_RESULT(again, rig, againTid);
        QVERIFY(!again.error);
        QCOMPARE(rig.device()->state().mode, quint8(4));
        QCOMPARE(rig.passwordErrors, 1);
    }

    void resendsAfterDroppedReply_data()
    {
        QTest::addColumn<Link>("link");
        QTest::addColumn<Route>("route");
        QTest::addColumn<bool>("ownTimers");
        for (const Link link : {Link::Tcp, Link::Serial}) {
            QTest::addRow("%s, polled", linkName(link)) << link << Route::Poll << (link == Link::Tcp);
            // A pushed result would end the task before any resend: the
            // task runs longer than the resend interval here.
            QTest::addRow("%s, pushed late", linkName(link)) << link << Route::Push << false;
        }
    }

    // The device takes a task but its reply is lost. With the protocol's
    // own timers the queue sends the same frame again after 2000 ms (the
    // other rows halve both timers); the device recognises it, and the
    // cash-in runs once.
    void resendsAfterDroppedReply()
    {
        QFETCH(Link, link);
        QFETCH(Route, route);
        QFETCH(bool, ownTimers);
        Rig rig;
        QCOMPARE(rig.ctl.resendInterval(), FrCommandsController::DefaultResendIntervalMs);
        QCOMPARE(rig.ctl.pollInterval(), FrCommandsController::DefaultPollIntervalMs);
        if (!ownTimers) {
            rig.ctl.setResendInterval(FrCommandsController::DefaultResendIntervalMs / 2);
            rig.ctl.setPollInterval(FrCommandsController::DefaultPollIntervalMs / 2);
        }
        const int resendMs = rig.ctl.resendInterval();
        rig.device()->updateState([](EmuState &s) {
            s.mode = 1;
            s.shiftOpen = true;
        });
        QVERIFY(rig.open(link, route));
        const EmuState before = rig.device()->state();
        if (route == Route::Push)
            rig.device()->setResultDelay(2 * resendMs);
        rig.device()->setDroppedAddReplies(1);

        const quint8 tid = rig.ctl.sendIntroductionCommand(FixNumber(100, qint64(12345)));
        WAIT_RESULT(result, rig, tid);
        QVERIFY(!result.error);
        QCOMPARE(ResultCodeAnswer(result.bytes, 3).code(), quint8(0));

        const QList<EmuFrameRecord> log = rig.device()->frameLog();
        const QList<EmuFrameRecord> sent = receivedOf(log, 0xC1, tid);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).frameId, sent.at(0).frameId);
        QCOMPARE(sent.at(1).payload.toHex(' '), sent.at(0).payload.toHex(' '));
        const qint64 gap = sent.at(1).timestampMs - sent.at(0).timestampMs;
        QVERIFY2(gap >= earliest(resendMs), qPrintable(QStringLiteral("resent after %1 ms").arg(gap)));

        const EmuState after = rig.device()->state();
        QCOMPARE(after.cashInDrawer, before.cashInDrawer + 12345);
        QCOMPARE(after.lastFdNumber, before.lastFdNumber + 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.device()->taskCount(), 0, WaitMs);
        QCOMPARE(rig.resultsOf(tid).size(), 1);
    }

    void deliversResultsByPushAndPolling_data() { linkRouteRows(); }

    // The same commands give the same answers whether the device pushes
    // its results or the queue asks for them; the frame log shows which way
    // they came.
    void deliversResultsByPushAndPolling()
    {
        QFETCH(Link, link);
        QFETCH(Route, route);
        Rig rig;
        if (route == Route::Poll)
            rig.ctl.setPollInterval(100);
        QVERIFY(rig.open(link, route));
        const EmuState device = rig.device()->state();

        const QList<quint8> tids = {
            rig.ctl.sendGetFrStateCommand(false),
            rig.ctl.sendGetFrDeviceTypeCommand().tid(),
            rig.ctl.sendFrGetTimezoneOffset().tid(),
            rig.ctl.sendGetFrMoneyCommand().tid(),
        };
        QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), tids.size(), WaitMs);
        for (int i = 0; i < tids.size(); ++i) {
            QCOMPARE(rig.results.at(i).tid, tids.at(i));
            QVERIFY(!rig.results.at(i).error);
        }
        QCOMPARE(FrState(rig.results.at(0).bytes).factoryNumber(), device.factoryNumber);
        QCOMPARE(cp866(FrTypeAnswer(rig.results.at(1).bytes).name()), device.deviceName);
        const FrTimezoneAnswer zone(rig.results.at(2).bytes);
        QCOMPARE(zone.code(), quint8(0));
        QCOMPARE(zone.offset(), device.timeZoneOffset);
        QCOMPARE(rig.results.at(3).bytes, QByteArray("M") + BcdUtils::toBcd(quint64(device.cashInDrawer), 14));

        QTRY_COMPARE_WITH_TIMEOUT(rig.device()->taskCount(), 0, WaitMs);
        const QList<EmuFrameRecord> log = rig.device()->frameLog();
        bool consistent = false;
        const QList<TaskResult> delivered = resultsPerTask(deliveredResults(log), &consistent);
        QVERIFY(consistent);
        QCOMPARE(delivered.size(), tids.size());
        int pushed = 0;
        for (int i = 0; i < delivered.size(); ++i) {
            QCOMPARE(delivered.at(i).tid, tids.at(i));
            QCOMPARE(delivered.at(i).bytes.toHex(' '), rig.results.at(i).bytes.toHex(' '));
            pushed += log.at(delivered.at(i).logIndex).frameId == CommandAnswer::AsyncFrameId ? 1 : 0;
        }
        if (route == Route::Push) {
            QCOMPARE(pushed, tids.size());
            QVERIFY(receivedOf(log, 0xC3).isEmpty());
            QCOMPARE(rig.globalStates.size(), 1);
        } else {
            QCOMPARE(pushed, 0);
            for (const quint8 tid : tids)
                QVERIFY(!receivedOf(log, 0xC3, tid).isEmpty());
        }
        for (const quint8 tid : tids)
            QCOMPARE(receivedOf(log, 0xC2, tid).size(), 1);
    }

    void reportsTaskErrors_data()
    {
        QTest::addColumn<Link>("link");
        QTest::addColumn<Route>("route");
        QTest::addColumn<EmuCommandFault::Form>("form");
        QTest::addColumn<QByteArray>("answer");
        for (const Link link : {Link::Tcp, Link::Serial}) {
            for (const Route route : {Route::Push, Route::Poll}) {
                QTest::addRow("%s, %s, three bytes", linkName(link), routeName(route))
                    << link << route << EmuCommandFault::Form::ThreeBytes << hex("55 88 00");
                QTest::addRow("%s, %s, two bytes", linkName(link), routeName(route))
                    << link << route << EmuCommandFault::Form::TwoBytes << hex("55 88");
            }
        }
    }

    // A command the device refuses ends as assyncError with the device's
    // error answer, in either form; the task is acknowledged and the queue
    // moves on.
    void reportsTaskErrors()
    {
        QFETCH(Link, link);
        QFETCH(Route, route);
        QFETCH(EmuCommandFault::Form, form);
        QFETCH(QByteArray, answer);
        Rig rig;
        if (route == Route::Poll)
            rig.ctl.setPollInterval(100);
        QVERIFY(rig.open(link, route));
        rig.device()->setCommandError(0x4D, 0x88, form, 1);

        const CommandSendInfo failing = rig.ctl.sendGetFrMoneyCommand();
        const CommandSendInfo next = rig.ctl.sendGetFrMoneyCommand();
        WAIT_RESULT(error, rig, failing.tid());
        QVERIFY(error.error);
        QCOMPARE(error.bytes.toHex(' '), answer.toHex(' '));
        WAIT_RESULT(money, rig, next.tid());
        QVERIFY(!money.error);
        QVERIFY(money.bytes.startsWith('M'));

        QTRY_COMPARE_WITH_TIMEOUT(rig.device()->taskCount(), 0, WaitMs);
        const QList<EmuFrameRecord> log = rig.device()->frameLog();
        QCOMPARE(receivedOf(log, 0xC2, failing.tid()).size(), 1);
        QCOMPARE(rig.resultsOf(failing.tid()).size(), 1);
        QCOMPARE(rig.passwordErrors, 0);
    }

    void clearsTheBuffer_data()
    {
        QTest::addColumn<Link>("link");
        QTest::addColumn<bool>("force");
        for (const Link link : {Link::Tcp, Link::Serial}) {
            QTest::addRow("%s, clear buffer", linkName(link)) << link << false;
            QTest::addRow("%s, force stop all", linkName(link)) << link << true;
        }
    }

    // A busy queue cleared: the tasks are dropped on both sides without a
    // result or an acknowledgement. forceStopAll tells the pages first and
    // sends two clear-buffer requests; one clearBufferComplete follows.
    void clearsTheBuffer()
    {
        QFETCH(Link, link);
        QFETCH(bool, force);
        Rig rig;
        QVERIFY(rig.open(link));
        // The head task runs for as long as the test lasts.
        rig.device()->setResultDelay(600000);

        const quint8 head = rig.ctl.sendGetFrStateCommand(false);
        const quint8 waiting = rig.ctl.sendModeExitCommand();
        const quint8 last = rig.ctl.sendGetFrDeviceTypeCommand().tid();
        // The device has taken the head and told the queue so.
        QTRY_VERIFY_WITH_TIMEOUT(!receivedOf(rig.device()->frameLog(), 0xC1, head).isEmpty(), WaitMs);
        const quint8 headFrame = receivedOf(rig.device()->frameLog(), 0xC1, head).first().frameId;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const EmuFrameRecord &r : rig.device()->sentFrames())
                    if (r.frameId == headFrame && r.payload == hex("a2"))
                        return true;
                return false;
            }(),
            WaitMs);

        if (force)
            rig.ctl.forceStopAll();
        else
            rig.ctl.sendClearBufferCommand();
        QTRY_COMPARE_WITH_TIMEOUT(rig.buffersCleared, 1, WaitMs);
        QCOMPARE(rig.forceStops, force ? 1 : 0);
        QCOMPARE(rig.device()->taskCount(), 0);

        // The queue works on.
        rig.device()->setResultDelay(0);
        const quint8 after = rig.ctl.sendGetFrStateCommand(false);
        WAIT_RESULT(result, rig, after);
        QVERIFY(!result.error);
        QTRY_COMPARE_WITH_TIMEOUT(rig.device()->taskCount(), 0, WaitMs);

        const QList<EmuFrameRecord> log = rig.device()->frameLog();
        QCOMPARE(receivedOf(log, 0xC4).size(), force ? 2 : 1);
        QCOMPARE(rig.buffersCleared, 1);
        QVERIFY(receivedOf(log, 0xC2, head).isEmpty());
        QVERIFY(receivedOf(log, 0xC1, waiting).isEmpty());
        QVERIFY(receivedOf(log, 0xC1, last).isEmpty());
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.results.first().tid, after);
    }

    void wrapsIdentifiers_data() { linkRouteRows(); }

    // More commands in a row than there are identifiers: the TIDs and frame
    // identifiers start again at 1 after 222, and every answer reaches the
    // task it belongs to, exactly as the device gave it.
    void wrapsIdentifiers()
    {
        QFETCH(Link, link);
        QFETCH(Route, route);
        constexpr int Count = 230;
        Rig rig;
        if (route == Route::Poll)
            rig.ctl.setPollInterval(5);
        QVERIFY(rig.open(link, route));
        const EmuState device = rig.device()->state();

        // Commands whose answers differ in form, so that an answer handed to
        // the wrong task shows.
        struct Command
        {
            std::function<quint8(FrCommandsController &)> send;
            std::function<bool(const QByteArray &)> fits;
        };
        const QList<Command> commands = {
            {[](FrCommandsController &c) { return c.sendGetFrStateCommand(false); },
             [&](const QByteArray &a) { return FrState(a).factoryNumber() == device.factoryNumber; }},
            {[](FrCommandsController &c) { return c.sendGetFrDeviceTypeCommand().tid(); },
             [&](const QByteArray &a) { return cp866(FrTypeAnswer(a).name()) == device.deviceName; }},
            {[](FrCommandsController &c) { return c.sendFrGetTimezoneOffset().tid(); },
             [&](const QByteArray &a) { return FrTimezoneAnswer(a).offset() == device.timeZoneOffset; }},
            {[](FrCommandsController &c) { return c.sendGetFrMoneyCommand().tid(); },
             [](const QByteArray &a) { return a.startsWith('M'); }},
            {[](FrCommandsController &c) { return c.sendRegisterReadCommand(0x31).tid(); },
             [](const QByteArray &a) {
                 return FrAddressListAnswer(a).addresses() == QStringList{QStringLiteral("127.0.0.1")};
             }},
            {[](FrCommandsController &c) { return c.sendFnReadCommand(0x31).tid(); },
             [&](const QByteArray &a) { return a == QByteArray("U") + '\0' + device.fnNumber; }},
        };

        QList<quint8> tids;
        for (int i = 0; i < Count; ++i)
            tids.append(commands.at(i % commands.size()).send(rig.ctl));
        QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), Count, 10 * WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.device()->taskCount(), 0, WaitMs);

        QVERIFY(tids.contains(222));
        QVERIFY(tids.contains(1));
        for (int i = 0; i < Count; ++i)
            QCOMPARE(tids.at(i), quint8((tids.first() - 1 + i) % 222 + 1));

        const QList<EmuFrameRecord> log = rig.device()->frameLog();
        bool consistent = false;
        const QList<TaskResult> delivered = resultsPerTask(deliveredResults(log), &consistent);
        QVERIFY(consistent);
        QCOMPARE(delivered.size(), Count);
        for (int i = 0; i < Count; ++i) {
            const TaskResult &got = rig.results.at(i);
            QCOMPARE(got.tid, tids.at(i));
            QVERIFY(!got.error);
            QCOMPARE(delivered.at(i).tid, got.tid);
            QCOMPARE(delivered.at(i).bytes.toHex(' '), got.bytes.toHex(' '));
            QVERIFY2(commands.at(i % commands.size()).fits(got.bytes),
                     qPrintable(QStringLiteral("answer %1 to TID %2: %3")
                                    .arg(i)
                                    .arg(got.tid)
                                    .arg(QString::fromLatin1(got.bytes.toHex(' ')))));
        }

        // Every frame identifier the host used is valid, and they wrapped.
        int wraps = 0;
        int previous = 0;
        for (const EmuFrameRecord &r : log) {
            if (!isReceived(r))
                continue;
            QVERIFY2(r.frameId >= 1 && r.frameId <= 222, qPrintable(QString::number(r.frameId)));
            wraps += r.frameId < previous ? 1 : 0;
            previous = r.frameId;
        }
        QVERIFY(wraps >= 2);
        // One acknowledgement per task, never one for a task twice.
        QCOMPARE(receivedOf(log, 0xC2).size(), Count);
    }

    void nestedLoopInHandlerKeepsNextCommand_data() { linkRouteRows(); }

    // A page's answer handler that opens a modal box: a nested event loop
    // runs for longer than both timers while the next command waits, and a
    // third one is queued from inside the handler. Nothing is resent or
    // polled meanwhile, and the waiting commands get their results after.
    void nestedLoopInHandlerKeepsNextCommand()
    {
        QFETCH(Link, link);
        QFETCH(Route, route);
        // Longer than the resend interval and the poll interval (both
        // shortened here).
        constexpr int ResendMs = FrCommandsController::DefaultResendIntervalMs / 2;
        constexpr int NestedLoopMs = ResendMs * 13 / 10;
        Rig rig;
        rig.ctl.setResendInterval(ResendMs);
        if (route == Route::Poll)
            rig.ctl.setPollInterval(500);
        QVERIFY(rig.open(link, route));

        const quint8 first = rig.ctl.sendGetFrStateCommand(false);
        const quint8 second = rig.ctl.sendGetFrDeviceTypeCommand().tid();
        quint8 third = 0;
        QObject handlerScope;
        connect(&rig.ctl, &FrCommandsController::assyncAnswer, &handlerScope, [&](uchar tid, QByteArray) {
            if (tid != first || third != 0)
                return;
            third = rig.ctl.sendFrGetTimezoneOffset().tid();
            QEventLoop loop;
            QTimer::singleShot(NestedLoopMs, &loop, &QEventLoop::quit);
            loop.exec();
        });

        QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 3, WaitMs);
        QCOMPARE(rig.results.at(0).tid, first);
        QCOMPARE(rig.results.at(1).tid, second);
        QCOMPARE(rig.results.at(2).tid, third);
        for (const TaskResult &r : qAsConst(rig.results))
            QVERIFY(!r.error);
        QCOMPARE(cp866(FrTypeAnswer(rig.results.at(1).bytes).name()), rig.device()->state().deviceName);
        QTRY_COMPARE_WITH_TIMEOUT(rig.device()->taskCount(), 0, WaitMs);

        // From the result the queue took until its acknowledgement the host
        // wrote nothing: no resend, no result request, no next task.
        const QList<EmuFrameRecord> log = rig.device()->frameLog();
        bool consistent = false;
        const QList<TaskResult> delivered = resultsPerTask(deliveredResults(log), &consistent);
        QVERIFY(consistent);
        QCOMPARE(delivered.size(), 3);
        QCOMPARE(delivered.first().tid, first);
        const int resultAt = delivered.first().logIndex;
        const int ackAt = indexOfReceived(log, 0xC2, first);
        QVERIFY(ackAt > resultAt);
        for (int i = resultAt + 1; i < ackAt; ++i)
            QVERIFY2(!isReceived(log.at(i)), qPrintable(QString::fromLatin1(log.at(i).payload.toHex(' '))));
        // The last delivery stands for the task: had the queue gone on
        // polling or resending while the handler ran, a later one would.
        const qint64 held = log.at(ackAt).timestampMs - log.at(resultAt).timestampMs;
        const QList<EmuFrameRecord> afterFirstResult = log.mid(deliveredResults(log).first().logIndex);
        const int askedAgain =
            receivedOf(afterFirstResult, 0xC3, first).size() + receivedOf(afterFirstResult, 0xC1, first).size();
        QVERIFY2(held >= earliest(NestedLoopMs),
                 qPrintable(QStringLiteral("acknowledged %1 ms after the result; %2 frames about the task "
                                           "after its first result")
                                .arg(held)
                                .arg(askedAgain)));
        QCOMPARE(receivedOf(log, 0xC1, first).size(), 1);
        QVERIFY(indexOfReceived(log, 0xC1, second) > ackAt);
    }

    void survivesLinkLoss_data() { linkRows(); }

    // The device's end goes away (TCP connection dropped, pseudo-terminal
    // closed): the queue reports the link down. A command queued meanwhile
    // waits; once the device is back and the link restarted, it gets its
    // result and new commands work.
    void survivesLinkLoss()
    {
        QFETCH(Link, link);
        Rig rig;
        rig.ctl.setResendInterval(250);
        rig.ctl.setPollInterval(250);
        QVERIFY(rig.open(link));
        const quint8 before = rig.ctl.sendGetFrStateCommand(false);
        WAIT_RESULT(first, rig, before);
        QVERIFY(!first.error);
        QTRY_COMPARE_WITH_TIMEOUT(rig.device()->taskCount(), 0, WaitMs);

        rig.device()->closeLinks();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.ctl.isConnected(), WaitMs);
        QCOMPARE(rig.states.last(), false);

        const CommandSendInfo pending = rig.ctl.sendGetFrDeviceTypeCommand();
        QVERIFY(rig.restore());
        QCOMPARE(rig.states.last(), true);
        WAIT_RESULT(type, rig, pending.tid());
        QVERIFY(!type.error);
        QCOMPARE(cp866(FrTypeAnswer(type.bytes).name()), rig.device()->state().deviceName);

        const quint8 after = rig.ctl.sendFrGetTimezoneOffset().tid();
        WAIT_RESULT(zone, rig, after);
        QVERIFY(!zone.error);
        QCOMPARE(FrTimezoneAnswer(zone.bytes).offset(), rig.device()->state().timeZoneOffset);
        QVERIFY(rig.ctl.isConnected());
    }

    // A task counts as sent only once its link worker has written its
    // frame. The link goes while this thread is busy: the worker has dropped
    // it, the queue has not heard yet and hands the worker a task, which it
    // skips. When the loss arrives, the task is named as one that never went
    // out, so no page says that its outcome is not known; a task the worker
    // had written before the loss is named as sent.
    void onlyAWrittenTaskCountsAsSent_data()
    {
        QTest::addColumn<Link>("link");
        QTest::addColumn<bool>("written");
        for (const Link link : {Link::Tcp, Link::Serial}) {
            QTest::addRow("%s, handed to the worker after it lost the link", linkName(link)) << link << false;
            QTest::addRow("%s, written before the loss", linkName(link)) << link << true;
        }
    }
    void onlyAWrittenTaskCountsAsSent()
    {
        QFETCH(Link, link);
        QFETCH(bool, written);
        Rig rig;
        QVERIFY(rig.open(link));
        QList<bool> firstWasSent;
        QList<QList<quint8>> dropped;
        connect(&rig.ctl, &FrCommandsController::sendBufferCleared, &rig,
                [&](QList<quint8> tids, FrCommandsController::DropCause cause, bool sent) {
                    QCOMPARE(cause, FrCommandsController::DropCause::LinkLoss);
                    dropped << tids;
                    firstWasSent << sent;
                });
        quint8 tid = 0;
        if (written) {
            // Held by the register until the link has gone.
            rig.device()->setResultDelay(60000);
            tid = rig.ctl.sendCheckCancelCommand();
            QTRY_VERIFY_WITH_TIMEOUT(rig.ctl.isInFlight(tid) && rig.device()->taskCount() == 1, WaitMs);
        }
        MessageCapture::clear();
        rig.device()->closeLinks();
        // Unless the task was written before: this thread stays busy (no
        // event of its own runs) until the worker has dropped the link, and
        // again until it has had the task.
        const QString lost = link == Link::Tcp ? QStringLiteral("TCP_CONNECTION_LOST") : QStringLiteral("SERIAL_PORT_LOST");
        const auto waitInWorker = [](const QString &mark) {
            QDeadlineTimer deadline(WaitMs);
            while (!MessageCapture::contains(mark) && !deadline.hasExpired())
                QThread::msleep(2);
            return MessageCapture::contains(mark);
        };
        // A task written before the loss needs no such wait: the loss may
        // arrive whenever the worker sees it.
        if (!written) {
            QVERIFY(waitInWorker(lost));
            QVERIFY(rig.ctl.isConnected());
            tid = rig.ctl.sendCheckCancelCommand();
            QVERIFY(waitInWorker(QStringLiteral("SEND_SKIPPED")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!rig.ctl.isConnected(), WaitMs);
        QCOMPARE(dropped, QList<QList<quint8>>{{tid}});
        QCOMPARE(firstWasSent, QList<bool>{written});
        rig.device()->setResultDelay(0);
    }

    void noPasswordInTheLog_data() { linkRouteRows(); }

    // The mode password and a cashier password cross the real link in both
    // directions; no log message of any thread (codec, link worker, queue,
    // device) shows them, in any form.
    void noPasswordInTheLog()
    {
        QFETCH(Link, link);
        QFETCH(Route, route);
        // The dump reader finds a run of bytes across the dump's line breaks.
        const QByteArray probe = hex("00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee 98 87 99 86");
        QCOMPARE(dumpedBytes(ByteArrayDump(probe, "UTF-8").toText()).value(0).toHex(' '), probe.toHex(' '));

        // Digits whose packed bytes are neither dates nor times nor text.
        const quint64 modePassword = 98879986;
        const QByteArray cashierPassword = BcdUtils::toBcd(89968897, 8);
        const QByteArray modeBytes = BcdUtils::toBcd(modePassword, 8);
        FrPortSettings().setConnectionPassword(QString::number(modePassword));

        QStringList log;
        {
            EmulatorLogOn deviceLog;
            MessageCapture::clear();
            Rig rig;
            if (route == Route::Poll)
                rig.ctl.setPollInterval(50);
            rig.device()->updateState([&](EmuState &s) { s.connectionPassword = quint32(modePassword); });
            const bool opened = rig.open(link, route);
            quint8 mode = 0;
            quint8 write = 0;
            quint8 read = 0;
            if (opened) {
                mode = rig.ctl.sendSetModeCommand(4);
                write = rig.ctl.sendFrSaveTableCell(3, 5, 1, cashierPassword);
                read = rig.ctl.sendFrReadTableCell(3, 5, 1);
                const bool done = LumiraTest::waitFor(
                    [&] { return rig.results.size() == 3 && rig.device()->taskCount() == 0; }, WaitMs);
                Q_UNUSED(done) // the checks below tell what is missing

            }
            const QList<TaskResult> results = rig.results;
            const QList<EmuFrameRecord> frames = rig.device()->frameLog();
            rig.ctl.stop();
            log = MessageCapture::texts();

            QVERIFY(opened);
            QCOMPARE(results.size(), 3);
            QCOMPARE(results.at(0).tid, mode);
            QCOMPARE(results.at(1).tid, write);
            QCOMPARE(results.at(2).tid, read);
            for (const TaskResult &r : results)
                QVERIFY(!r.error);
            // The passwords did travel, unchanged.
            QCOMPARE(receivedOf(frames, 0xC1, mode).first().command, hex("56 04") + modeBytes);
            QCOMPARE(receivedOf(frames, 0xC1, write).first().command, hex("50 03 00 05 01") + cashierPassword);
            const DataAnswer readBack(results.at(2).bytes);
            QCOMPARE(readBack.code(), quint8(0));
            QVERIFY(readBack.data() == cashierPassword);
        }

        const QString all = log.join(QLatin1Char('\n'));
        // The frames were logged, masked.
        QVERIFY(all.contains(QLatin1String(" >>------------------------------------------------ ")));
        QVERIFY(all.contains(QLatin1String("<< ANSWER_RECEIVED________________ID=")));
        QVERIFY(all.contains(QLatin1String("2a 2a 2a 2a")));
        QVERIFY(all.contains(QLatin1String("RX ")));

        verifyNoSecret(log, {QString::number(modePassword), QStringLiteral("89968897")},
                       {modeBytes, cashierPassword});
    }

    void neverAnsweredClearAfterWrap_data() { linkRows(); }

    // A buffer clear sent while the link was down is never answered. Once
    // the frame identifiers have wrapped, the result of a cashier password's
    // read comes under the clear's identifier: it reaches its task, raises
    // no "clear complete", and the log does not show the password.
    void neverAnsweredClearAfterWrap()
    {
        QFETCH(Link, link);
        const QByteArray cashierPassword = BcdUtils::toBcd(89968897, 8);
        const auto before = [](quint8 id) { return quint8(id == 1 ? 222 : id - 1); };
        QStringList log;
        {
            EmulatorLogOn deviceLog;
            Rig rig;
            // Results come on request only; one request a second at most,
            // so that the one under the clear's identifier is answered.
            rig.ctl.setPollInterval(1000);
            quint8 clearId = 0;
            connect(&rig.ctl, &FrCommandsController::needSendCommand, &rig, [&clearId](uchar id, QByteArray data) {
                if (clearId == 0 && data == hex("c4"))
                    clearId = id;
            });
            rig.ctl.sendClearBufferCommand();
            QVERIFY(clearId != 0);
            rig.device()->updateState([](EmuState &s) { s.mode = 4; });
            QVERIFY(rig.open(link, Route::Poll));
            const quint8 write = rig.ctl.sendFrSaveTableCell(3, 5, 1, cashierPassword);
            WAIT_RESULT(written, rig, write);
            QVERIFY(!written.error);
            QTRY_COMPARE_WITH_TIMEOUT(rig.device()->taskCount(), 0, WaitMs);

            // Identifiers stepped through (result requests for no task, each
            // answered B3) up to two before the clear's.
            MessageCapture::clear();
            quint8 id = 0;
            do {
                id = rig.ctl.sendReq(0x77);
            } while (id != before(before(clearId)));
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const EmuFrameRecord &r : rig.device()->sentFrames())
                        if (r.frameId == id)
                            return true;
                    return false;
                }(),
                WaitMs);
            rig.device()->clearFrameLog();

            const quint8 read = rig.ctl.sendFrReadTableCell(3, 5, 1);
            WAIT_RESULT(readBack, rig, read);
            QTRY_COMPARE_WITH_TIMEOUT(rig.device()->taskCount(), 0, WaitMs);
            const QList<EmuFrameRecord> frames = rig.device()->frameLog();
            rig.ctl.stop();
            log = MessageCapture::texts();

            // The result came under the clear's identifier, and went to the read.
            const QList<EmuFrameRecord> requests = receivedOf(frames, 0xC3, read);
            QVERIFY(!requests.isEmpty());
            QCOMPARE(requests.first().frameId, clearId);
            QVERIFY(!readBack.error);
            QCOMPARE(DataAnswer(readBack.bytes).data().toHex(' '), cashierPassword.toHex(' '));
            QCOMPARE(rig.buffersCleared, 0);
        }
        QCOMPARE(log.filter("CLEAR_BUFFER_NOT_ANSWERED").size(), 1);
        QVERIFY(!log.filter("ANSWER_RECEIVED").isEmpty());
        verifyNoSecret(log, {QStringLiteral("89968897")}, {cashierPassword});
    }
};

QTEST_GUILESS_MAIN(TestLinkEnd2End)
#include "tst_linkend2end.moc"
