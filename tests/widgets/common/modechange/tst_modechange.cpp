#include "support/messagecapture.h"
#include "support/pagetesting.h"
#include "support/ptypair.h"
#include "support/modechangetesting.h"
#include "support/scriptedlink.h"
#include "support/testsettingsfolder.h"
#include "widgets/common/modechange.h"

#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "protocol/frtexts.h"

#include "emulator/fremulator.h"
#include "emulator/fremulatorrunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString CUT_BY_TIMEOUT = QStringLiteral("Операция прервана: ККТ не ответила за 1 с.");
const QString CUT_BY_WORK = QStringLiteral("Операция прервана: ККТ не завершила команду за 1 с.");
const QString OUTCOME_UNKNOWN = QStringLiteral(
    " Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, "
    "прежде чем повторять операцию.");

using CutBy = ModeChange::CutBy;

const QString NO_LINK_TITLE = QStringLiteral("Внмиание");
const QString MODE_ERROR_TITLE = QStringLiteral("Внимание");
const QString MODE_ERROR_PREFIX = QStringLiteral("При смене режима произошла ошибка. ");
const QString NO_LINK_CONFIGURED = QStringLiteral(
    "В настоящее время соединение с ККТ не установлено. Вначеле необходимо настроить параметры "
    "связи с ККТ в сервисном режиме");

} // namespace

// The mode change on its own, against the cash-register emulator over TCP
// and against a link the test plays itself: what it sends, how it ends
// (finished, or during an operation a cut step), its limits and its offer of
// the link.
class TestModeChange : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSettingsFolder> settings;
    std::unique_ptr<KorvoRoot> root;
    std::unique_ptr<RecordingWindow> window;
    // The page that owns the change, and the parent of its boxes.
    std::unique_ptr<QWidget> page;
    ModeChange *change = nullptr;
    std::unique_ptr<FrEmulatorRunner> device;
    std::unique_ptr<MessageCapture> capture;

    // What the change said.
    QList<ModeResult> results;
    QList<ModeChange::CutStep> cuts;
    int declines = 0;

    FrCommandsController *controller() const { return root->controller(); }

    // The emulator on a TCP port, the link settings pointing at it.
    void prepareDevice(quint8 mode, quint8 subMode = 0) { prepareEmulatedRegister(device, mode, subMode); }
    void connectDevice(quint8 mode, quint8 subMode = 0) { connectEmulatedRegister(device, *root, mode, subMode); }

    // The device commands the emulator received, as hex codes.
    QString deviceCommands() const { return receivedCommands(*device); }
    int deviceClears() const { return receivedClears(*device); }

    // The change has ended for good: the restart time passes without a
    // frame to the device.
    void verifyNoRestart(ScriptedLink *link = nullptr)
    {
        verifyNoFramesFor(change->restartInterval(), device.get(), link);
        QVERIFY(!change->isActive());
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules("fremulator.debug=false");
        capture = std::make_unique<MessageCapture>("PAGETEST_VERBOSE");
        settings = std::make_unique<TestSettingsFolder>();
        QVERIFY(settings->isValid());
    }

    void init()
    {
        QFile::remove(FrPortSettings().fileName());
        root = std::make_unique<KorvoRoot>(*qApp);
        window = std::make_unique<RecordingWindow>();
        root->setMainWindow(window.get());
        page = std::make_unique<QWidget>();
        change = new ModeChange(page.get());
        // Quick enough for tests; the order of the steps stays the same.
        change->setStateReadDelay(20);
        change->setRestartInterval(1000);
        results.clear();
        cuts.clear();
        declines = 0;
        connect(change, &ModeChange::finished, this,
                [this](quint8 mode, bool error, quint8 code) { results.append({mode, error, code}); });
        connect(change, &ModeChange::stepCut, this, [this](const ModeChange::CutStep &step) { cuts.append(step); });
        connect(change, &ModeChange::linkDeclined, this, [this] { ++declines; });
        MessageCapture::clear();
    }

    void cleanup()
    {
        page.reset();
        change = nullptr;
        root.reset();
        window.reset();
        device.reset();
    }

    void defaults()
    {
        ModeChange fresh(page.get());
        QCOMPARE(fresh.restartInterval(), WaitCommandWidget::DefaultModeRestartIntervalMs);
        QCOMPARE(fresh.stateReadDelay(), WaitCommandWidget::DefaultStateReadDelayMs);
        QCOMPARE(fresh.workLimit(), WaitCommandWidget::DeviceWorkLimitMs);
        QVERIFY(!fresh.isActive());
    }

    void modeChange_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("subMode");
        QTest::addColumn<int>("requested");
        QTest::addColumn<QString>("commands");
        QTest::newRow("already in the mode") << 4 << 0 << 4 << "3f";
        QTest::newRow("select with a sub-mode is select") << 0 << 1 << 0 << "3f";
        QTest::newRow("a sub-mode of select is left first") << 0 << 1 << 1 << "3f 48 3f 56 3f";
        QTest::newRow("leave, then enter") << 2 << 0 << 4 << "3f 48 3f 56 3f";
        QTest::newRow("enter only") << 0 << 0 << 1 << "3f 56 3f";
        QTest::newRow("leave to select") << 3 << 0 << 0 << "3f 48 3f";
    }
    void modeChange()
    {
        QFETCH(int, mode);
        QFETCH(int, subMode);
        QFETCH(int, requested);
        QFETCH(QString, commands);
        connectDevice(quint8(mode), quint8(subMode));
        ScriptedDialogs dialogs;

        change->start(quint8(requested));
        QVERIFY(change->isActive());
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results.first(), (ModeResult{quint8(requested), false, 0}));
        QCOMPARE(deviceCommands(), commands);
        QCOMPARE((*device)->receivedFrames().first().transportCode(), quint8(0xC4));
        QCOMPARE(int((*device)->state().mode), requested);
        QVERIFY(dialogs.records().isEmpty());
        // The overlay is the page's.
        QVERIFY(window->calls.isEmpty());
        QCOMPARE(MessageCapture::count("REQUEST_MODE"), 1);
        verifyNoRestart();
        QCOMPARE(results.size(), 1);
    }

    // A device error ends the change with the device's text; the procedure
    // does not start again.
    void deviceError_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("requested");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("failingCommand");
        QTest::addColumn<bool>("twoBytes");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password") << 0 << 1 << "31" << 0 << false << 0x8C << "Неверный пароль";
        QTest::newRow("leave refused") << 2 << 4 << "30" << 0x48 << false << 0x66
                                       << "Команда не реализуется в данном режиме ККТ";
        QTest::newRow("state refused, two bytes") << 0 << 1 << "30" << 0x3F << true << 0x7A
                                                  << "Данная модель ККТ не может выполнить команду";
    }
    void deviceError()
    {
        QFETCH(int, mode);
        QFETCH(int, requested);
        QFETCH(QString, password);
        QFETCH(int, failingCommand);
        QFETCH(bool, twoBytes);
        QFETCH(int, code);
        QFETCH(QString, text);
        FrPortSettings().setConnectionPassword(password);
        connectDevice(quint8(mode));
        if (failingCommand != 0) {
            (*device)->setCommandError(quint8(failingCommand), quint8(code),
                                       twoBytes ? EmuCommandFault::Form::TwoBytes
                                                : EmuCommandFault::Form::ThreeBytes);
        }
        ScriptedDialogs dialogs;

        change->start(quint8(requested));
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results.first(), (ModeResult{quint8(requested), true, quint8(code)}));
        QCOMPARE(dialogs.records().size(), 1);
        QCOMPARE(dialogs.lastRecord().kind, DialogKind::Warning);
        QCOMPARE(dialogs.lastRecord().title, MODE_ERROR_TITLE);
        QCOMPARE(dialogs.lastRecord().text, MODE_ERROR_PREFIX + text);
        QCOMPARE(int((*device)->state().mode), mode);
        verifyNoRestart();
        QCOMPARE(results.size(), 1);
        QCOMPARE(dialogs.records().size(), 1);
    }

    // A register slower than the restart interval: the change never starts
    // again while a step of it is under way (a restart's clear would drop
    // that step), so it gets through, one clear and each step once.
    void slowRegisterGetsThroughTheModeChange_data()
    {
        QTest::addColumn<int>("delayMs"); // the page restarts after 400 ms
        QTest::newRow("1.5 times the restart interval a task") << 600;
        QTest::newRow("2.5 times the restart interval a task") << 1000;
    }
    void slowRegisterGetsThroughTheModeChange()
    {
        QFETCH(int, delayMs);
        connectDevice(0);
        change->setRestartInterval(400);
        (*device)->setResultDelay(delayMs);
        change->start(1);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 4 * delayMs + 5000);
        QCOMPARE(results.first(), (ModeResult{1, false, 0}));
        QCOMPARE(int((*device)->state().mode), 1);
        QCOMPARE(deviceCommands(), QString("3f 56 3f"));
        QCOMPARE(deviceClears(), 1);
        QCOMPARE(MessageCapture::count("WAIT_STATE_TIMEOUT"), 0);
        QVERIFY(MessageCapture::count("MODE_STEP_UNDER_WAY") >= 1);
        verifyNoRestart();
    }

    // A change ends within its limits: a state read, a leave or an enter the
    // register keeps running without a result (its work limit), or a clear
    // the register never answers (its silence limit; the change starts
    // again meanwhile, and its restarts are no word). During an operation:
    // the standard word, the page free, and for a leave or an enter that
    // the register had, the outcome not known; outside one: frModeChanged
    // with an error, as a forced stop. The step is given up, so the queue
    // answers the next task.
    void modeChangeEndsWithinItsLimit_data()
    {
        QTest::addColumn<int>("lost");        // the step whose result is lost; 0: the clear's reply
        QTest::addColumn<bool>("operation");
        for (const bool operation : {true, false}) {
            const char *where = operation ? "during an operation" : "outside an operation";
            QTest::addRow("state read lost, %s", where) << 0x3F << operation;
            QTest::addRow("leave lost, %s", where) << 0x48 << operation;
            QTest::addRow("enter lost, %s", where) << 0x56 << operation;
            QTest::addRow("clear never answered, %s", where) << 0 << operation;
        }
    }
    void modeChangeEndsWithinItsLimit()
    {
        QFETCH(int, lost);
        QFETCH(bool, operation);
        // The limit that ends the change: the silence limit for the clear,
        // the work limit for a step (its silence limit far above it, so that
        // a loaded machine's late reply is no silence).
        const int limitMs = lost == 0 ? 800 : 400;
        const int silenceMs = lost == 0 ? limitMs : 2000;
        std::unique_ptr<ScriptedLink> scripted;
        if (lost == 0) {
            scripted = std::make_unique<ScriptedLink>(controller(), false);
        } else {
            connectDevice(lost == 0x56 ? 0 : 2);
            (*device)->addAimedFault(
                EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(quint8(lost))));
        }
        change->setWorkLimit(limitMs);
        controller()->setSilenceLimit(silenceMs);
        // The register says that it runs the step more often than it would
        // have to be silent.
        controller()->setPollInterval(100);
        change->setRestartInterval(300);
        ScriptedDialogs dialogs;
        change->setInOperation(operation);
        QElapsedTimer clock;
        clock.start();
        change->start(lost == 0x56 ? 1 : 4);
        if (operation)
            QTRY_COMPARE_WITH_TIMEOUT(cuts.size(), 1, limitMs + 10000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, limitMs + 10000);
        // A coarse timer may fire a little early.
        QVERIFY(clock.elapsed() >= limitMs * 9 / 10);
        QVERIFY(!change->isActive());
        if (operation) {
            const ModeChange::CutStep cut = cuts.first();
            QCOMPARE(cut.by, lost == 0 ? CutBy::Timeout : CutBy::WorkLimit);
            QVERIFY(cut.modeChange);
            QCOMPARE(int(cut.cmdCode), lost);
            const bool modeCommand = lost == 0x48 || lost == 0x56;
            QCOMPARE(cut.outcomeUnknown, modeCommand);
            QCOMPARE(cut.timeoutMs, limitMs);
            // The word the page shows for it.
            QCOMPARE(WaitCommandWidget::cutStepText(cut),
                     (lost == 0 ? CUT_BY_TIMEOUT : CUT_BY_WORK) + (modeCommand ? OUTCOME_UNKNOWN : QString()));
            QVERIFY(results.isEmpty());
            QVERIFY(dialogs.records().isEmpty());
        } else {
            QCOMPARE(results.first(), (ModeResult{quint8(lost == 0x56 ? 1 : 4), true, 255}));
            QVERIFY(cuts.isEmpty());
            QVERIFY(dialogs.records().isEmpty());
        }
        QCOMPARE(controller()->queuedTaskCount(), 0);
        if (lost == 0) {
            // No progress, however often it started again.
            QVERIFY(scripted->clears >= 2);
            QVERIFY(scripted->tasks.isEmpty());
            verifyNoRestart(scripted.get());
            return;
        }
        // The step under way was never dropped by a restart: the change's
        // clear, then the one that gave the step up.
        QTRY_COMPARE(deviceClears(), 2);
        QCOMPARE(MessageCapture::count("WAIT_STATE_TIMEOUT"), 0);
        QCOMPARE(deviceCommands().split(' ').count(QString::number(lost, 16)), 1);
        verifyNoRestart();
        (*device)->clearAimedFaults();
        QSignalSpy answers(controller(), &FrCommandsController::assyncAnswer);
        controller()->sendGetFrStateCommand(false);
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 5000);
        QCOMPARE(cuts.size(), operation ? 1 : 0);
        QCOMPARE(results.size(), operation ? 0 : 1);
    }

    void linkDownAndTheUserDeclines_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("answerNo");
        const QString tcpQuestion = QStringLiteral(
            "В настоящее время соединение с ККТ не установлено. Установить связь с 192.0.2.5:5555?");
        const QString serialQuestion = QStringLiteral(
            "В настоящее время соединение с ККТ не установлено. Установить по порту /dev/ttyS7?");
        QTest::newRow("tcp, No") << true << tcpQuestion << true;
        QTest::newRow("tcp, box closed") << true << tcpQuestion << false;
        QTest::newRow("serial, No") << false << serialQuestion << true;
    }
    void linkDownAndTheUserDeclines()
    {
        QFETCH(bool, tcp);
        QFETCH(QString, question);
        QFETCH(bool, answerNo);
        if (tcp)
            useTcpLink("192.0.2.5", 5555);
        else
            useSerialLink("/dev/ttyS7");
        ScriptedDialogs dialogs;
        if (answerNo)
            dialogs.answer(QMessageBox::No);
        QSignalSpy sent(controller(), &FrCommandsController::needSendCommand);
        QSignalSpy showSettings(root.get(), &KorvoRoot::needShowFrRs232Settings);

        change->start(1);
        QCOMPARE(dialogs.records().size(), 1);
        QCOMPARE(dialogs.lastRecord().kind, DialogKind::Question);
        QCOMPARE(dialogs.lastRecord().title, NO_LINK_TITLE);
        QCOMPARE(dialogs.lastRecord().text, question);
        QCOMPARE(dialogs.lastRecord().buttons, QMessageBox::Yes | QMessageBox::No);
        // The page hides its overlay.
        QCOMPARE(declines, 1);
        QVERIFY(results.isEmpty());
        QVERIFY(!change->isActive());
        QCOMPARE(sent.count(), 0);
        QCOMPARE(showSettings.count(), 0);
        QCOMPARE(controller()->threadCount(), 0);

        // Idle: neither another page's clear nor a forced stop wakes it.
        emit controller()->clearBufferComplete();
        QCOMPARE(sent.count(), 0);
        controller()->forceStopAll();
        QVERIFY(results.isEmpty());
    }

    void linkDownAndTheUserConnects()
    {
        prepareDevice(0);
        change->setRestartInterval(500);
        ScriptedDialogs dialogs;
        dialogs.answer(QMessageBox::Yes);
        change->start(1);
        QCOMPARE(dialogs.records().size(), 1);
        QCOMPARE(dialogs.lastRecord().kind, DialogKind::Question);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
        QCOMPARE(results.first(), (ModeResult{1, false, 0}));
        QVERIFY(controller()->isConnected());
        QCOMPARE(int((*device)->state().mode), 1);
        QCOMPARE(dialogs.records().size(), 1);
        QVERIFY(window->calls.isEmpty());
    }

    // The user agrees to open the link, and it does not open (nobody listens
    // on the port, the serial port is missing, the serial port opens and the
    // register on it never answers): the main window says why
    // (linkFailed), and the change ends at once as one whose link the user
    // declined. During an operation its step is cut with cause NoLink, so
    // the page adds no word of its own; outside one the page stays idle. No
    // restart asks again.
    void linkAcceptedButNotOpened_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("operation");
        for (const bool operation : {true, false}) {
            const char *where = operation ? "during an operation" : "outside an operation";
            QTest::addRow("nobody listens on the TCP port, %s", where) << "tcp" << operation;
            QTest::addRow("the serial port is missing, %s", where) << "missing port" << operation;
            QTest::addRow("nothing answers on the serial port, %s", where) << "silent port" << operation;
        }
    }
    void linkAcceptedButNotOpened()
    {
        QFETCH(QString, link);
        QFETCH(bool, operation);
        QTemporaryDir dir;
        PtyPair silent;
        if (link == "silent port") {
            QVERIFY(silent.open([](const QByteArray &) {}));
            useSerialLink(silent.slavePath());
            controller()->setLinkProbeLimit(300);
        } else if (link == "tcp") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            useTcpLink("127.0.0.1", port);
        } else {
            useSerialLink(dir.path() + "/no-such-port");
        }
        change->setRestartInterval(300);
        ScriptedDialogs dialogs;
        dialogs.answer(QMessageBox::Yes);
        QSignalSpy failed(controller(), &FrCommandsController::linkFailed);
        change->setInOperation(operation);

        change->start(1);
        QCOMPARE(dialogs.records().size(), 1);
        QCOMPARE(dialogs.lastRecord().kind, DialogKind::Question);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        if (link == "silent port")
            QCOMPARE(failed.at(0).at(1).toString(),
                     FrCommandsController::silentPortText(silent.slavePath(), FrPortSettings().baudRate()));
        QTRY_VERIFY(!change->isActive());
        QVERIFY(!controller()->isConnected());
        if (operation) {
            QCOMPARE(cuts.size(), 1);
            QCOMPARE(cuts.first().by, CutBy::NoLink);
            // The main window has said why: the page adds no word.
            QCOMPARE(WaitCommandWidget::cutStepText(cuts.first()), QString());
        } else {
            QVERIFY(cuts.isEmpty());
        }
        // Nothing follows: no word, no restart, no question again.
        QTest::qWait(change->restartInterval() + 300);
        QCOMPARE(dialogs.records().size(), 1);
        QVERIFY(results.isEmpty());
        QCOMPARE(cuts.size(), operation ? 1 : 0);
        QVERIFY(!change->isActive());
    }

    void noLinkConfigured_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("serial without a port") << false;
        QTest::newRow("tcp without an address") << true;
    }
    void noLinkConfigured()
    {
        QFETCH(bool, tcp);
        if (tcp)
            useTcpLink(QString(), 5555);
        else
            useSerialLink(QString());
        ScriptedDialogs dialogs;
        QSignalSpy showSettings(root.get(), &KorvoRoot::needShowFrRs232Settings);
        QSignalSpy sent(controller(), &FrCommandsController::needSendCommand);

        change->start(4);
        QCOMPARE(dialogs.records().size(), 1);
        QCOMPARE(dialogs.lastRecord().kind, DialogKind::Warning);
        QCOMPARE(dialogs.lastRecord().title, NO_LINK_TITLE);
        QCOMPARE(dialogs.lastRecord().text, NO_LINK_CONFIGURED);
        QCOMPARE(declines, 1);
        QCOMPARE(showSettings.count(), 1);
        QVERIFY(results.isEmpty());
        QVERIFY(!change->isActive());
        QCOMPARE(sent.count(), 0);
    }

    // The link went away during a change: the restart asks, the user
    // declines, and the page is idle for good.
    // A link lost during the change while its worker keeps trying to open
    // it again: the change waits for the link no longer than its silence
    // and the link's own limit, then ends, outside an operation as an error.
    void lostLinkBeingReopenedEndsTheChange()
    {
        connectDevice(0);
        controller()->setSilenceLimit(300);
        controller()->setLinkProbeLimit(300);
        change->setRestartInterval(100);
        (*device)->setResultDelay(10000);
        change->start(1);
        QTRY_COMPARE(deviceCommands(), QString("3f"));
        // Nobody listens any more: the worker tries again in the background.
        device.reset();
        QTRY_VERIFY(!controller()->isConnected());
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 5000);
        QCOMPARE(results.first(), (ModeResult{1, true, 255}));
        QVERIFY(!change->isActive());
    }

    // A restart that finds no link ends the change: the user is asked for
    // the link only when the change starts.
    void restartWithoutLinkNeverAsksAgain()
    {
        connectDevice(0);
        change->setRestartInterval(300);
        (*device)->setResultDelay(10000);
        change->start(1);
        QTRY_COMPARE(deviceCommands(), QString("3f"));
        // The restart may come while the link closes.
        ScriptedDialogs dialogs;
        dialogs.answer(QMessageBox::No);
        root->stopController();
        QTRY_VERIFY(!controller()->isConnected());

        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results.first(), (ModeResult{1, true, 255}));
        QVERIFY(!change->isActive());

        QSignalSpy sent(controller(), &FrCommandsController::needSendCommand);
        QTest::qWait(700);
        QVERIFY(dialogs.records().isEmpty());
        emit controller()->clearBufferComplete();
        QCOMPARE(sent.count(), 0);
        controller()->forceStopAll();
        QCOMPARE(results.size(), 1);
    }

    // Failure results and errors of the mode commands, and answers to the
    // state request that are no state.
    void modeFailures_data()
    {
        QTest::addColumn<QByteArray>("stateAnswer");
        QTest::addColumn<bool>("asError");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("boxText");
        const QByteArray select = stateAnswer(0);
        QTest::newRow("set mode fails by result") << select << false << hex("55 8c 00") << 0x8C
                                                  << MODE_ERROR_PREFIX + "Неверный пароль";
        QTest::newRow("state request fails by result") << QByteArray() << false << hex("55 66 00") << 0x66
                                                       << MODE_ERROR_PREFIX + "Команда не реализуется в данном режиме ККТ";
        QTest::newRow("one-byte error") << QByteArray() << true << hex("55") << 255 << QString();
        QTest::newRow("empty error") << QByteArray() << true << QByteArray() << 255 << QString();
        QTest::newRow("error of another form") << QByteArray() << true << hex("44 05 00") << 5 << QString();
        QTest::newRow("error with code 0") << select << true << hex("55 00 00") << 0 << QString();
        QTest::newRow("no state: U 00 00") << QByteArray() << false << hex("55 00 00") << 255 << QString();
        QTest::newRow("no state: short D") << QByteArray() << false << hex("44 01 02 03") << 255 << QString();
        QTest::newRow("no state: empty") << QByteArray() << false << QByteArray() << 255 << QString();
    }
    void modeFailures()
    {
        QFETCH(QByteArray, stateAnswer);
        QFETCH(bool, asError);
        QFETCH(QByteArray, payload);
        QFETCH(int, code);
        QFETCH(QString, boxText);
        ScriptedLink link(controller());
        ScriptedDialogs dialogs;
        change->setRestartInterval(300);
        change->start(1);
        QTRY_COMPARE(link.countOf(0x3F), 1);
        if (!stateAnswer.isEmpty()) {
            link.result(stateAnswer);
            QCOMPARE(link.last().code(), quint8(0x56));
        }
        if (asError)
            link.fail(payload);
        else
            link.result(payload);

        QCOMPARE(results, (QList<ModeResult>{{1, true, quint8(code)}}));
        if (boxText.isEmpty()) {
            QVERIFY(dialogs.records().isEmpty());
        } else {
            QCOMPARE(dialogs.records().size(), 1);
            QCOMPARE(dialogs.lastRecord().title, MODE_ERROR_TITLE);
            QCOMPARE(dialogs.lastRecord().text, boxText);
        }
        verifyNoRestart(&link);
    }

    // A leave or an enter that the register acknowledges but does not carry
    // out gets the change no nearer: the second such step ends it, with a
    // word that names the mode it could not reach; outside an operation as
    // an error.
    void modeChangeWithoutEffectEnds_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("operation");
        QTest::newRow("leave, during an operation") << 0x48 << true;
        QTest::newRow("enter, during an operation") << 0x56 << true;
        QTest::newRow("leave, outside an operation") << 0x48 << false;
    }
    void modeChangeWithoutEffectEnds()
    {
        QFETCH(int, command);
        QFETCH(bool, operation);
        connectDevice(command == 0x48 ? 2 : 0);
        (*device)->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::NoEffect,
                                                   EmuFaultTarget::command(quint8(command)), 1, EmuFaults::Always));
        ScriptedDialogs dialogs;
        change->setInOperation(operation);
        const quint8 wanted = command == 0x48 ? 4 : 1;
        change->start(wanted);
        if (operation)
            QTRY_COMPARE_WITH_TIMEOUT(cuts.size(), 1, 10000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
        const QString code = QString::number(command, 16);
        QCOMPARE(deviceCommands(), QStringList({"3f", code, "3f", code, "3f"}).join(' '));
        QVERIFY(!change->isActive());
        if (operation) {
            QCOMPARE(cuts.first().by, CutBy::ModeNotReached);
            QCOMPARE(cuts.first().mode, wanted);
            QCOMPARE(WaitCommandWidget::cutStepText(cuts.first()),
                     QStringLiteral("Операция прервана: ККТ не перешла в режим «%1».").arg(frModeName(wanted)));
            QVERIFY(dialogs.records().isEmpty());
        } else {
            QCOMPARE(results.first(), (ModeResult{wanted, true, 255}));
        }
        verifyNoRestart();
    }

    // A negative connection password cannot be sent: the change fails at
    // once instead of waiting for its restart.
    void unsendablePasswordEndsTheChange()
    {
        FrPortSettings().setConnectionPassword("-5");
        ScriptedLink link(controller());
        change->start(1);
        QTRY_COMPARE(link.codes(), QString("3f"));
        link.result(stateAnswer(0));
        QCOMPARE(results, (QList<ModeResult>{{1, true, 255}}));
        QCOMPARE(link.codes(), QString("3f"));
    }
};

QTEST_MAIN(TestModeChange)
#include "tst_modechange.moc"
