#include "support/messagecapture.h"
#include "support/pagetesting.h"
#include "support/modechangetesting.h"
#include "support/scriptedlink.h"
#include "support/secondhost.h"
#include "widgets/common/waitcommandwidget.h"

#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "protocol/frtexts.h"

#include "emulator/fremulator.h"
#include "emulator/fremulatorrunner.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QLoggingCategory>
#include <QMutex>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const QString ATTENTION = QStringLiteral("warning|Внимание|");
const QString BUSY = QStringLiteral("Выполняется операция с ККТ. Дождитесь ее окончания");
const QString CUT_BY_LINK = QStringLiteral("Операция прервана: потеряна связь с ККТ.");
const QString CUT_BY_CLEAR = QStringLiteral("Операция прервана: очищен буфер заданий ККТ.");
const QString CUT_BY_TIMEOUT = QStringLiteral("Операция прервана: ККТ не ответила за 1 с.");
const QString CUT_BY_RESULT_LOST = QStringLiteral("Операция прервана: ККТ не сообщила результат команды.");
const QString CUT_BY_WORK = QStringLiteral("Операция прервана: ККТ не завершила команду за 1 с.");
const QString CUT_BY_USER = QStringLiteral("Операция прервана пользователем.");
const QString CUT_BY_TID_IN_USE =
    QStringLiteral("Операция прервана: ККТ не приняла команду: задание с этим номером уже есть в ККТ.");
const QString CUT_BY_ANOTHER_KIND = QStringLiteral("Операция прервана: ККТ ответила на команду ответом другой команды.");
const QString OUTCOME_UNKNOWN = QStringLiteral(
    " Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, "
    "прежде чем повторять операцию.");

using CutBy = WaitCommandWidget::CutBy;

const QString MODE_ERROR_TITLE = QStringLiteral("Внимание");

struct Call
{
    quint8 cmd;
    quint8 tid;
    QByteArray ba;
};

// A device page as small as it gets: it records what its base tells it.
class ProbePage : public WaitCommandWidget
{
public:
    ProbePage()
    {
        // Quick enough for tests; the order of the steps stays the same.
        setStateReadDelay(20);
        setModeRestartInterval(1000);
    }

    QList<ModeResult> modeResults;
    QList<Call> answers;
    QList<Call> errors;
    // The mark of each answer and error, in their order.
    QList<quint32> marks;
    int forceStops = 0;

    QList<CutStep> cuts;

    using WaitCommandWidget::addOperationInputs;
    using WaitCommandWidget::waitCount;
    using WaitCommandWidget::beginOperation;
    using WaitCommandWidget::inputWantsEnabled;
    using WaitCommandWidget::setInputEnabled;
    using WaitCommandWidget::cancelSteps;
    using WaitCommandWidget::endOperation;
    using WaitCommandWidget::refusedWhileBusy;
    using WaitCommandWidget::showWait;
    using WaitCommandWidget::hideWait;

    const DeviceText *textDecoder() const { return decoder; }
    const DeviceText *textEncoder() const { return encoder; }
    int waitCount() const { return waitTids.size(); }
    QMap<quint8, quint8> pageWaits() const { return waitTids; }

protected:
    void frCommandAnswerHandler(quint8 cmd, quint8 tid, QByteArray ba) override
    {
        answers.append({cmd, tid, ba});
        marks.append(answeredMark());
    }
    void frCommandErrorHandler(quint8 cmd, quint8 tid, QByteArray ba) override
    {
        errors.append({cmd, tid, ba});
        marks.append(answeredMark());
    }
    void frModeChanged(quint8 mode, bool error, quint8 code) override
    {
        WaitCommandWidget::frModeChanged(mode, error, code);
        modeResults.append({mode, error, code});
    }
    void forceStopped() override { ++forceStops; }

public:
    void frStepCutForTest(const CutStep &step) { frStepCut(step); }

protected:
    void frStepCut(const CutStep &step) override
    {
        cuts.append(step);
        WaitCommandWidget::frStepCut(step);
    }
};

} // namespace

class TestWaitCommandWidget : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> settingsDir;
    std::unique_ptr<KorvoRoot> root;
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<ProbePage> page;
    std::unique_ptr<FrEmulatorRunner> device;

    FrCommandsController *controller() const { return root->controller(); }

    // The emulator on a TCP port, the link settings pointing at it.
    void prepareDevice(quint8 mode, quint8 subMode = 0) { prepareEmulatedRegister(device, mode, subMode); }
    void connectDevice(quint8 mode, quint8 subMode = 0) { connectEmulatedRegister(device, *root, mode, subMode); }

    // The device commands the emulator received, as hex codes.
    QString deviceCommands() const { return receivedCommands(*device); }
    int deviceClears() const { return receivedClears(*device); }

    // The procedure has ended for good: the restart time passes without a
    // frame to the device.
    void verifyNoRestart(ScriptedLink *link = nullptr)
    {
        verifyNoFramesFor(page->modeRestartInterval(), device.get(), link);
        QVERIFY(!page->isModeChangeActive());
    }

private:
    std::unique_ptr<MessageCapture> capture;

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules("fremulator.debug=false");
        capture = std::make_unique<MessageCapture>("PAGETEST_VERBOSE");
        settingsDir = std::make_unique<QTemporaryDir>();
        QVERIFY(settingsDir->isValid());
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, settingsDir->path());
        AbstractSettingsClass::setApplicationName(KorvoRoot::APPLICATION_NAME);
        AbstractSettingsClass::setScope(QSettings::UserScope);
    }

    void init()
    {
        QFile::remove(FrPortSettings().fileName());
        root = std::make_unique<KorvoRoot>(*qApp);
        QCOMPARE(KorvoRoot::instance(), root.get());
        window = std::make_unique<RecordingWindow>();
        root->setMainWindow(window.get());
        page = std::make_unique<ProbePage>();
        MessageCapture::clear();
    }

    void cleanup()
    {
        page.reset();
        root.reset();
        window.reset();
        device.reset();
    }

    void defaults()
    {
        QCOMPARE(WaitCommandWidget::DefaultModeRestartIntervalMs, 5000);
        QCOMPARE(WaitCommandWidget::DefaultStateReadDelayMs, 1000);
        ProbePage fresh;
        fresh.setModeRestartInterval(WaitCommandWidget::DefaultModeRestartIntervalMs);
        QCOMPARE(fresh.commandsController(), controller());
        QCOMPARE(fresh.rootObject(), root.get());
        QVERIFY(!fresh.isModeChangeActive());
    }

    void deviceTextCodec()
    {
        const QByteArray cp866 = hex("8f e0 a8 a2 a5 e2 20 8a 8a 92");
        QCOMPARE(page->textDecoder()->toUnicode(cp866), QString("Привет ККТ"));
        QCOMPARE(page->textEncoder()->fromUnicode(QString("Привет ККТ")), cp866);
        // Every page encodes with the one code page the input checks use.
        QCOMPARE(page->textEncoder(), &DeviceText::codePage());
        QCOMPARE(page->textDecoder(), &DeviceText::codePage());
        QCOMPARE(page->textEncoder()->missingCharacters(QString("«Привет» ККТ")), QStringList({"«", "»"}));
    }

    // ---- the mode change through the page (its own cases: tst_modechange) ----

    void forcedStopDuringTheChange()
    {
        connectDevice(2);
        (*device)->setResultDelay(5000);
        page->requestMode(4);
        QTRY_COMPARE(deviceCommands(), QString("3f"));
        controller()->forceStopAll();
        QCOMPARE(page->forceStops, 1);
        QCOMPARE(page->modeResults, (QList<ModeResult>{{4, true, 255}}));
        QCOMPARE(MessageCapture::count("FR_MODE_CHANGE_RESULT"), 1);
        verifyNoRestart();
        QCOMPARE(page->modeResults.size(), 1);
    }

    void forcedStopWhileIdle()
    {
        controller()->forceStopAll();
        QCOMPARE(page->forceStops, 1);
        QVERIFY(page->modeResults.isEmpty());
    }

    // The change's ends reach the page: the mode reached through
    // frModeChanged; the overlay hidden when the user declines the link, and
    // before the box of a device failure.
    void modeChangeEndsReachThePage_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("mode reached") << "reached";
        QTest::newRow("link declined") << "declined";
        QTest::newRow("device failure") << "failure";
    }
    void modeChangeEndsReachThePage()
    {
        QFETCH(QString, end);
        ScriptedDialogs dialogs;
        std::unique_ptr<ScriptedLink> link;
        if (end == "declined") {
            useTcpLink("192.0.2.5", 5555);
            dialogs.answer(QMessageBox::No);
        } else {
            link = std::make_unique<ScriptedLink>(controller());
            page->showWait("Ждем");
        }
        page->requestMode(1);
        if (end == "declined") {
            QCOMPARE(window->calls, QStringList{"hide"});
            QCOMPARE(dialogs.records().size(), 1);
            QVERIFY(page->modeResults.isEmpty());
            return;
        }
        QTRY_COMPARE(link->codes(), QString("3f"));
        link->result(stateAnswer(end == "reached" ? 1 : 0));
        if (end == "reached") {
            QCOMPARE(page->modeResults, (QList<ModeResult>{{1, false, 0}}));
            QCOMPARE(window->calls, QStringList{"show:Ждем"});
            return;
        }
        link->result(hex("55 8c 00"));
        QCOMPARE(page->modeResults, (QList<ModeResult>{{1, true, 0x8C}}));
        QCOMPARE(window->calls, QStringList({"show:Ждем", "hide"}));
        QCOMPARE(dialogs.records().size(), 1);
        QCOMPARE(dialogs.lastRecord().title, MODE_ERROR_TITLE);
    }

    // ---- answers the emulator does not give ---------------------------------

    // A result of the form "U", non-zero code, data is a failure of the
    // device: it reaches the error handler.
    void pageResultForms_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("failure");
        QTest::newRow("U 00 00") << hex("55 00 00") << false;
        QTest::newRow("U 00 with data") << hex("55 00 12 34") << false;
        QTest::newRow("U code 00") << hex("55 7a 00") << true;
        QTest::newRow("U code") << hex("55 66") << true;
        QTest::newRow("U code with data") << hex("55 8c 01 02") << true;
        QTest::newRow("U alone") << hex("55") << false;
        QTest::newRow("state") << stateAnswer(1) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void pageResultForms()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, failure);
        page->addWaitTid(17, 0x91);
        emit controller()->assyncAnswer(17, payload);
        QCOMPARE(page->answers.size(), failure ? 0 : 1);
        QCOMPARE(page->errors.size(), failure ? 1 : 0);
        const Call call = failure ? page->errors.first() : page->answers.first();
        QCOMPARE(call.cmd, quint8(0x91));
        QCOMPARE(call.tid, quint8(17));
        QCOMPARE(call.ba, payload);
        QCOMPARE(page->waitCount(), 0);
    }

    void pageErrorsReachTheErrorHandler()
    {
        page->addWaitTid(CommandSendInfo(0x45, 21));
        emit controller()->assyncError(21, hex("55 00 00"));
        QCOMPARE(page->errors.size(), 1);
        QCOMPARE(page->errors.first().cmd, quint8(0x45));
        QCOMPARE(page->errors.first().tid, quint8(21));
        QVERIFY(page->answers.isEmpty());
    }

    void resultsForOtherIdentifiersAreIgnored()
    {
        page->addWaitTid(5, 0x10);
        emit controller()->assyncAnswer(6, hex("55 00 00"));
        emit controller()->assyncError(7, hex("55 01 00"));
        QVERIFY(page->answers.isEmpty());
        QVERIFY(page->errors.isEmpty());
        QCOMPARE(page->waitCount(), 1);
    }

    void duplicateIdentifierKeepsTheNewerCommand()
    {
        page->addWaitTid(9, 0x11);
        page->addWaitTid(9, 0x22);
        QCOMPARE(page->waitCount(), 1);
        QCOMPARE(MessageCapture::count("WARNING WAIT TID ALREADY EXISTS 9"), 1);
        emit controller()->assyncAnswer(9, hex("55 00 00"));
        emit controller()->assyncAnswer(9, hex("55 00 00"));
        QCOMPARE(page->answers.size(), 1);
        QCOMPARE(page->answers.first().cmd, quint8(0x22));
    }

    // The handlers go with the last wait and come back with the next one:
    // every result reaches the page once.
    void handlersFollowTheWaits()
    {
        for (int round = 1; round <= 3; ++round) {
            page->addWaitTid(3, 0x10);
            page->addWaitTid(4, 0x10);
            emit controller()->assyncAnswer(3, hex("55 00 00"));
            emit controller()->assyncError(4, hex("55 01 00"));
            QCOMPARE(page->answers.size(), round);
            QCOMPARE(page->errors.size(), round);
        }
    }

    // Two pages wait at once: each takes only its own results.
    void eachPageTakesItsOwnResults()
    {
        ProbePage other;
        page->addWaitTid(30, 0x10);
        other.addWaitTid(31, 0x20);
        emit controller()->assyncAnswer(31, hex("55 00 00"));
        emit controller()->assyncAnswer(30, hex("55 00 00"));
        QCOMPARE(page->answers.size(), 1);
        QCOMPARE(page->answers.first().tid, quint8(30));
        QCOMPARE(other.answers.size(), 1);
        QCOMPARE(other.answers.first().tid, quint8(31));
    }

    // A clear of the device's task buffer drops the page's waits for the
    // tasks that went with it; waits for later tasks stay.
    void clearedBufferDropsThePagesWaits()
    {
        ScriptedLink link(controller());
        const CommandSendInfo version = controller()->sendGetFrVersionCommand();
        const CommandSendInfo money = controller()->sendGetFrMoneyCommand();
        page->addWaitTid(version);
        page->addWaitTid(money);
        controller()->sendClearBufferCommand();
        QCOMPARE(page->waitCount(), 0);
        QCOMPARE(MessageCapture::count("WAIT_TIDS_DROPPED_WITH_BUFFER"), 1);
        emit controller()->assyncAnswer(version.tid(), hex("55 00 00"));
        emit controller()->assyncError(money.tid(), hex("55 01 00"));
        QVERIFY(page->answers.isEmpty());
        QVERIFY(page->errors.isEmpty());

        const CommandSendInfo after = controller()->sendGetFrVersionCommand();
        page->addWaitTid(after);
        link.result(hex("55 00 01 02 03"));
        QCOMPARE(page->answers.size(), 1);
        QCOMPARE(page->answers.first().tid, after.tid());
    }

    // Another page clears the buffer while this one leaves a mode: its wait
    // for the leave command goes with the buffer and it reads the state anew.
    void clearedBufferDropsTheModeWaits()
    {
        ScriptedLink link(controller());
        page->requestMode(2);
        QTRY_COMPARE(link.codes(), QString("3f"));
        link.result(stateAnswer(4));
        QCOMPARE(link.codes(), QString("3f 48"));

        controller()->sendClearBufferCommand();
        QTRY_COMPARE(link.codes(), QString("3f 48 3f"));
        link.result(stateAnswer(2));
        QCOMPARE(page->modeResults, (QList<ModeResult>{{2, false, 0}}));
    }

    // A state re-read that is due when the procedure ends or starts again
    // does nothing.
    void pendingReReadIsDropped_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("forced stop") << false;
        QTest::newRow("restart") << true;
    }
    void pendingReReadIsDropped()
    {
        QFETCH(bool, restart);
        ScriptedLink link(controller());
        page->setModeRestartInterval(10000);
        page->setStateReadDelay(300);
        page->requestMode(4);
        QTRY_COMPARE(link.codes(), QString("3f"));
        link.result(stateAnswer(2));
        QCOMPARE(link.codes(), QString("3f 48"));
        link.result(hex("55 00 00"));

        if (restart) {
            page->requestMode(4);
            QTRY_COMPARE(link.codes(), QString("3f 48 3f"));
        } else {
            controller()->forceStopAll();
            QCOMPARE(page->modeResults, (QList<ModeResult>{{4, true, 255}}));
        }
        QTest::qWait(600);
        QCOMPARE(link.codes(), QString(restart ? "3f 48 3f" : "3f 48"));
        if (restart) {
            link.result(stateAnswer(4));
            QCOMPARE(page->modeResults, (QList<ModeResult>{{4, false, 0}}));
        }
    }

    // ---- the page's operation ---------------------------------------------------

    // While an operation runs a press is refused with a word, the page's own
    // or the standard one; ending it hides the overlay the page showed, and
    // only that.
    void oneOperationAtATime()
    {
        ScriptedDialogs dialogs;
        QVERIFY(!page->refusedWhileBusy());
        page->beginOperation("FIRST");
        page->showWait("Ждем");
        QVERIFY(page->isOperationActive());
        QCOMPARE(page->operationName(), QString("FIRST"));
        QVERIFY(page->refusedWhileBusy());
        QVERIFY(page->refusedWhileBusy("Идет отправка реквизитов. Дождитесь ее окончания"));
        QCOMPARE(dialogLines(dialogs), QStringList({ATTENTION + BUSY,
                                                    ATTENTION + "Идет отправка реквизитов. Дождитесь ее окончания"}));
        page->endOperation();
        QVERIFY(!page->isOperationActive());
        QCOMPARE(window->calls, QStringList({"show:Ждем", "hide"}));
        page->endOperation();
        QVERIFY(!page->refusedWhileBusy());
        QCOMPARE(dialogs.records().size(), 2);

        // An overlay hidden before the end is not hidden again.
        page->beginOperation("SECOND");
        page->showWait("Ждем");
        page->hideWait();
        page->endOperation();
        QCOMPARE(window->calls, QStringList({"show:Ждем", "hide", "show:Ждем", "hide"}));
    }

    // The inputs an operation sends are locked while it runs, whichever way
    // it ends: typed keys and a click on another tab change nothing. Each
    // gets back the state the page wants for it, also when the page changed
    // its mind meanwhile; one that goes away meanwhile is forgotten.
    void inputsLockedDuringAnOperation_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("ended by the page") << false;
        QTest::newRow("cut by a lost link") << true;
    }

    void inputsLockedDuringAnOperation()
    {
        QFETCH(bool, cut);
        ScriptedDialogs dialogs;
        auto *sum = new QLineEdit("10.00", page.get());
        auto *tabs = new QTabWidget(page.get());
        tabs->addTab(new QWidget, "Отделы");
        tabs->addTab(new QWidget, "Общие");
        auto *wanted = new QLineEdit(page.get());
        auto *unwanted = new QLineEdit(page.get());
        auto *gone = new QLineEdit(page.get());
        wanted->setEnabled(false);
        page->addOperationInputs({sum, tabs->tabBar(), wanted, unwanted, gone, sum});
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));

        page->beginOperation("LOCKED");
        for (QWidget *input : {static_cast<QWidget *>(sum), static_cast<QWidget *>(tabs->tabBar()),
                               static_cast<QWidget *>(wanted), static_cast<QWidget *>(unwanted)})
            QVERIFY2(!input->isEnabled(), qPrintable(input->metaObject()->className()));
        QTest::keyClicks(sum, "99");
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        QCOMPARE(sum->text(), QString("10.00"));
        QCOMPARE(tabs->currentIndex(), 0);
        page->setInputEnabled(wanted, true);
        page->setInputEnabled(unwanted, false);
        QVERIFY(!wanted->isEnabled());
        QVERIFY(page->inputWantsEnabled(wanted));
        QVERIFY(!page->inputWantsEnabled(unwanted));
        delete gone;

        if (cut) {
            WaitCommandWidget::CutStep step;
            step.by = CutBy::LinkLoss;
            page->frStepCutForTest(step);
            QCOMPARE(dialogs.records().size(), 1);
        } else {
            page->endOperation();
        }
        QVERIFY(!page->isOperationActive());
        QVERIFY(sum->isEnabled());
        QVERIFY(tabs->tabBar()->isEnabled());
        QVERIFY(wanted->isEnabled());
        QVERIFY(!unwanted->isEnabled());
        QTest::keyClicks(sum, "9");
        QCOMPARE(sum->text(), QString("10.009"));

        // Outside an operation the page's wish is applied at once.
        page->setInputEnabled(unwanted, true);
        QVERIFY(unwanted->isEnabled());
    }

    // A step of an operation ends without its result: the register goes
    // away, a clear of the buffer (another page's mode change, or a clear
    // after an error), the forced stop, or its result time-out. The page is
    // told once, is free, its overlay gone, with the word that says why and,
    // for a command the register may have run, that its outcome is not
    // known; the queue goes on with the next task. A write still queued
    // behind another page's task has not run.
    void pageStepEnds_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("poll");     // the register gives results only on request
        QTest::addColumn<bool>("behind");   // queued behind another page's stuck read
        QTest::addColumn<int>("by");
        QTest::addColumn<QString>("word");
        const int close = 0x4A;
        const int money = 0x4D;
        QTest::newRow("check close, the register goes away")
            << close << "link" << false << false << int(CutBy::LinkLoss) << CUT_BY_LINK + OUTCOME_UNKNOWN;
        QTest::newRow("check close, on request, the register goes away")
            << close << "link" << true << false << int(CutBy::LinkLoss) << CUT_BY_LINK + OUTCOME_UNKNOWN;
        QTest::newRow("check close, a clear")
            << close << "clear" << true << false << int(CutBy::BufferClear) << CUT_BY_CLEAR + OUTCOME_UNKNOWN;
        QTest::newRow("check close, forced stop")
            << close << "forced stop" << true << false << int(CutBy::ForcedStop) << CUT_BY_CLEAR + OUTCOME_UNKNOWN;
        QTest::newRow("check close, the register goes silent")
            << close << "silent" << false << false << int(CutBy::Timeout) << CUT_BY_TIMEOUT + OUTCOME_UNKNOWN;
        QTest::newRow("check close, on request, the register goes silent")
            << close << "silent" << true << false << int(CutBy::Timeout) << CUT_BY_TIMEOUT + OUTCOME_UNKNOWN;
        QTest::newRow("check close, on request, running past its limit")
            << close << "overwork" << true << false << int(CutBy::WorkLimit) << CUT_BY_WORK + OUTCOME_UNKNOWN;
        // "No such task" to the result request: the register took it and no
        // longer knows it.
        QTest::newRow("check close, on request, the register forgets it")
            << close << "forget" << true << false << int(CutBy::ResultLost) << CUT_BY_RESULT_LOST + OUTCOME_UNKNOWN;
        QTest::newRow("money counters, on request, the register forgets it")
            << money << "forget" << true << false << int(CutBy::ResultLost) << CUT_BY_RESULT_LOST;
        QTest::newRow("money counters, the register goes away")
            << money << "link" << false << false << int(CutBy::LinkLoss) << CUT_BY_LINK;
        QTest::newRow("money counters, forced stop")
            << money << "forced stop" << false << false << int(CutBy::ForcedStop) << CUT_BY_CLEAR;
        QTest::newRow("money counters, the register goes silent")
            << money << "silent" << true << false << int(CutBy::Timeout) << CUT_BY_TIMEOUT;
        QTest::newRow("money counters, on request, running past its limit")
            << money << "overwork" << true << false << int(CutBy::WorkLimit) << CUT_BY_WORK;
        QTest::newRow("check close not sent yet, a clear")
            << close << "clear" << false << true << int(CutBy::BufferClear) << CUT_BY_CLEAR;
        QTest::newRow("check close not sent yet, the register goes silent")
            << close << "silent" << false << true << int(CutBy::Timeout) << CUT_BY_TIMEOUT;
    }
    void pageStepEnds()
    {
        QFETCH(int, command);
        QFETCH(QString, end);
        QFETCH(bool, poll);
        QFETCH(bool, behind);
        QFETCH(int, by);
        QFETCH(QString, word);
        connectDevice(0);
        (*device)->setPushResults(!poll);
        // A result request soon after each task; the pushing register needs none.
        controller()->setPollInterval(poll ? 50 : FrCommandsController::DefaultPollIntervalMs);
        ProbePage other;
        const quint8 stuck = behind ? 0x4D : quint8(command);
        const EmuAimedFault::Kind kind =
            end == "forget" ? EmuAimedFault::Kind::ForgottenAfterRun : EmuAimedFault::Kind::LostResult;
        (*device)->addAimedFault(EmuAimedFault::of(kind, EmuFaultTarget::command(stuck)));
        if (behind) {
            other.addWaitTid(controller()->sendFrCommand(stuck, QByteArray()));
            QTRY_COMPARE(deviceCommands(), QString("4d"));
        }
        ScriptedDialogs dialogs;
        page->setStepWorkLimit(end == "overwork" ? 300 : 60000);
        controller()->setSilenceLimit(end == "silent" ? 300 : 60000);
        page->beginOperation("STEP");
        page->showWait("Ждем");
        const CommandSendInfo sent = controller()->sendFrCommand(quint8(command), QByteArray());
        page->addTimedWaitTid(sent);
        if (!behind)
            QTRY_COMPARE(deviceCommands(), QString::number(command, 16));

        if (end == "link")
            (*device)->closeLinks();
        else if (end == "clear")
            controller()->sendClearBufferCommand();
        else if (end == "forced stop")
            controller()->forceStopAll();
        else if (end == "silent")
            (*device)->setMuted(true);
        QTRY_COMPARE_WITH_TIMEOUT(page->cuts.size(), 1, 5000);
        const WaitCommandWidget::CutStep cut = page->cuts.first();
        QCOMPARE(int(cut.by), by);
        QCOMPARE(int(cut.cmdCode), command);
        QCOMPARE(cut.tid, sent.tid());
        QVERIFY(!cut.modeChange);
        QCOMPARE(cut.outcomeUnknown, word.endsWith(OUTCOME_UNKNOWN));
        QCOMPARE(dialogLines(dialogs), QStringList(ATTENTION + word));
        QVERIFY(!page->isOperationActive());
        QCOMPARE(page->waitCount(), 0);
        QVERIFY(!window->shown);
        QVERIFY(page->answers.isEmpty() && page->errors.isEmpty());

        if (end != "link") {
            // The queue goes on: the next read is answered (the stuck read of
            // the other page, if any, given up first).
            if (!other.pageWaits().isEmpty())
                controller()->dropTask(other.pageWaits().firstKey());
            (*device)->setMuted(false);
            (*device)->clearAimedFaults();
            page->addWaitTid(controller()->sendGetFrStateCommand(false), 0x3F);
            QTRY_COMPARE_WITH_TIMEOUT(page->answers.size(), 1, 10000);
        }
        // Told once: no time-out follows another end.
        QTest::qWait(400);
        QCOMPARE(page->cuts.size(), 1);
        QCOMPARE(dialogs.records().size(), 1);
    }

    // A step that ends in the queue without a result of its command: the
    // register refused to take it (its identifier held by a task a second
    // host gave it) or gave an answer of another command's kind. The
    // operation ends with that word; a refused command never ran, one
    // answered by another kind may have. So for the page's steps and the
    // mode change's.
    void stepEndsWithoutItsResult_data()
    {
        QTest::addColumn<int>("command"); // 0: the mode change's step
        QTest::addColumn<QString>("end");  // "in use" or "another kind"
        QTest::addColumn<int>("by");
        QTest::addColumn<QString>("word");
        QTest::newRow("check close, its identifier in use")
            << 0x4A << "in use" << int(CutBy::Refused) << CUT_BY_TID_IN_USE;
        QTest::newRow("check close, a state answer")
            << 0x4A << "another kind" << int(CutBy::AnswerOfAnotherKind) << CUT_BY_ANOTHER_KIND + OUTCOME_UNKNOWN;
        QTest::newRow("money counters, a result code")
            << 0x4D << "another kind" << int(CutBy::AnswerOfAnotherKind) << CUT_BY_ANOTHER_KIND;
        QTest::newRow("the mode change's leave, its identifier in use")
            << 0 << "in use" << int(CutBy::Refused) << CUT_BY_TID_IN_USE;
        QTest::newRow("the mode change's leave, a state answer")
            << 0 << "another kind" << int(CutBy::AnswerOfAnotherKind) << CUT_BY_ANOTHER_KIND + OUTCOME_UNKNOWN;
    }
    void stepEndsWithoutItsResult()
    {
        QFETCH(int, command);
        QFETCH(QString, end);
        QFETCH(int, by);
        QFETCH(QString, word);
        connectDevice(command == 0 ? 2 : 0);
        SecondHost second(device->emulator());
        QVERIFY(second.isOpen());
        ScriptedDialogs dialogs;
        // The identifier the next task gets.
        page->addWaitTid(controller()->sendGetFrStateCommand(false), 0x3F);
        QTRY_COMPARE(page->answers.size(), 1);
        QTRY_COMPARE(controller()->queuedTaskCount(), 0);
        const quint8 next = quint8(page->answers.first().tid % 222 + 1);
        if (end == "in use" && command != 0) {
            // Ours acknowledged and gone first: theirs is then the one task.
            QTRY_COMPARE((*device)->taskCount(), 0);
            second.addTask(next, hex("3f"));
            QTRY_VERIFY(!second.replies().isEmpty());
            QCOMPARE((*device)->taskCount(), 1);
        } else if (end == "in use") {
            // The mode change clears the buffer first; theirs comes while
            // its state read runs, under the leave's identifier.
            (*device)->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0x3F), 600));
        } else if (command == 0x4A || command == 0) {
            (*device)->setCommandAnswer(hex(command == 0 ? "48" : "4a"), stateAnswer(1));
        } else {
            (*device)->setCommandAnswer(hex("4d"), hex("55 00 00"));
        }
        page->beginOperation("STEP");
        page->showWait("Ждем");
        if (command == 0) {
            (*device)->clearFrameLog();
            page->requestMode(4);
            if (end == "in use") {
                QTRY_COMPARE(deviceCommands(), QString("3f"));
                second.addTask(quint8(next % 222 + 1), hex("3f"));
                QTRY_VERIFY(!second.replies().isEmpty());
            }
        } else {
            const CommandSendInfo sent = controller()->sendFrCommand(quint8(command), QByteArray());
            QCOMPARE(sent.tid(), next);
            page->addTimedWaitTid(sent);
        }
        QTRY_COMPARE_WITH_TIMEOUT(page->cuts.size(), 1, 5000);
        const WaitCommandWidget::CutStep cut = page->cuts.first();
        QCOMPARE(int(cut.by), by);
        QCOMPARE(cut.modeChange, command == 0);
        QCOMPARE(int(cut.cmdCode), command != 0 ? command : 0x48);
        QCOMPARE(cut.outcomeUnknown, word.endsWith(OUTCOME_UNKNOWN));
        QCOMPARE(dialogLines(dialogs), QStringList(ATTENTION + word));
        QVERIFY(!page->isOperationActive());
        QCOMPARE(page->waitCount(), 0);
        QVERIFY(!window->shown);
        QCOMPARE(page->answers.size(), 1);
        QVERIFY(page->errors.isEmpty());
        QVERIFY(page->modeResults.isEmpty());
        // The other host's task is its own still; the queue goes on.
        if (end == "in use")
            QCOMPARE((*device)->taskCount(), 1);
        (*device)->setCommandAnswer(hex(command == 0 ? "48" : command == 0x4A ? "4a" : "4d"), QByteArray(), 0);
        page->addWaitTid(controller()->sendGetFrStateCommand(false), 0x3F);
        QTRY_COMPARE(page->answers.size(), 2);
        QCOMPARE(page->cuts.size(), 1);
    }

    // A wait is the page's one record of a task and leaves with it, however
    // the task ends: one whose result goes to the state listeners only, one
    // another owner gives up. What the page keeps with a wait (its mark)
    // comes back with its answer, its error and its cut.
    void waitLeavesWithItsTask()
    {
        ScriptedLink link(controller());
        const quint8 stateOnly = controller()->sendGetFrStateCommand(true);
        page->addWaitTid(stateOnly, 0x3F, 5);
        link.result(stateAnswer(0));
        QCOMPARE(page->waitCount(), 0);
        QVERIFY(page->answers.isEmpty());

        const CommandSendInfo version = controller()->sendGetFrVersionCommand();
        page->addWaitTid(version, 6);
        QVERIFY(controller()->dropTask(version.tid()));
        QCOMPARE(page->waitCount(), 0);

        const CommandSendInfo money = controller()->sendGetFrMoneyCommand();
        page->addWaitTid(money, 7);
        const CommandSendInfo cycle = controller()->sendGetFrCycleMoneyCommand();
        page->addWaitTid(cycle, 8);
        QCOMPARE(page->waitCount(7), 1);
        link.result(hex("4d 00 00 00 00 15 00 00"));
        QTRY_COMPARE(link.last().tid, cycle.tid());
        link.fail(hex("55 66 00"));
        QCOMPARE(page->marks, (QList<quint32>{7, 8}));

        ScriptedDialogs dialogs;
        page->beginOperation("MARKED");
        page->addWaitTid(controller()->sendGetFrMoneyCommand(), 9);
        controller()->sendClearBufferCommand();
        QCOMPARE(page->cuts.size(), 1);
        QCOMPARE(page->cuts.first().mark, quint32(9));
        QVERIFY(!page->isOperationActive());
    }

    // A step whose task never went out (no link) is cut without the outcome
    // unknown, whatever command it is: nothing reached the register.
    void unsentStepHasNoOutcomeUnknown_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("word");
        QTest::newRow("a clear") << "clear" << CUT_BY_CLEAR;
        QTest::newRow("forced stop") << "forced stop" << CUT_BY_CLEAR;
        QTest::newRow("nothing heard") << "silent" << CUT_BY_TIMEOUT;
    }
    void unsentStepHasNoOutcomeUnknown()
    {
        QFETCH(QString, end);
        QFETCH(QString, word);
        QVERIFY(!controller()->isConnected());
        ScriptedDialogs dialogs;
        controller()->setSilenceLimit(end == "silent" ? 300 : 60000);
        page->beginOperation("CLOSE");
        const CommandSendInfo close = controller()->sendFrCommand(0x4A, hex("00 01 00 00 00 00 11 00"));
        page->addTimedWaitTid(close);
        QVERIFY(!controller()->isInFlight(close.tid()));
        if (end == "clear")
            controller()->sendClearBufferCommand();
        else if (end == "forced stop")
            controller()->forceStopAll();
        QTRY_COMPARE_WITH_TIMEOUT(page->cuts.size(), 1, 5000);
        QVERIFY(!page->cuts.first().outcomeUnknown);
        QCOMPARE(dialogLines(dialogs), QStringList(ATTENTION + word));
        QVERIFY(!page->isOperationActive());
    }

    // The first step to end ends the operation: the page's other steps are
    // given up with it and never reach the register, and one word is said.
    void cutStepGivesUpTheRest()
    {
        connectDevice(0);
        (*device)->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(0x4A)));
        ScriptedDialogs dialogs;
        page->setStepWorkLimit(300);
        page->beginOperation("TWO STEPS");
        page->addTimedWaitTid(controller()->sendFrCommand(0x4A, QByteArray()));
        page->addTimedWaitTid(controller()->sendFrCommand(0x92, QByteArray()));
        QTRY_COMPARE_WITH_TIMEOUT(page->cuts.size(), 1, 5000);
        QCOMPARE(int(page->cuts.first().cmdCode), 0x4A);
        QCOMPARE(dialogLines(dialogs), QStringList(ATTENTION + CUT_BY_WORK + OUTCOME_UNKNOWN));
        QCOMPARE(controller()->queuedTaskCount(), 0);
        QTest::qWait(500);
        QCOMPARE(deviceCommands(), QString("4a"));
        QCOMPARE(page->cuts.size(), 1);
        QVERIFY(!page->isOperationActive());
    }

    // During an operation the mode change's own steps end the same ways,
    // also between its steps: the page is told (no frModeChanged), free, with
    // the word, and the change does not start again.
    void modeChangeStepEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("betweenSteps"); // while the state's re-read is due
        QTest::addColumn<int>("by");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("word");
        QTest::newRow("state read, the register goes away") << "link" << false << int(CutBy::LinkLoss) << 0x3F << CUT_BY_LINK;
        QTest::newRow("state read, forced stop") << "forced stop" << false << int(CutBy::ForcedStop) << 0x3F << CUT_BY_CLEAR;
        QTest::newRow("leave, the register goes away")
            << "link" << false << int(CutBy::LinkLoss) << 0x48 << CUT_BY_LINK + OUTCOME_UNKNOWN;
        QTest::newRow("leave, forced stop")
            << "forced stop" << false << int(CutBy::ForcedStop) << 0x48 << CUT_BY_CLEAR + OUTCOME_UNKNOWN;
        QTest::newRow("re-read due, the register goes away") << "link" << true << int(CutBy::LinkLoss) << 0 << CUT_BY_LINK;
        QTest::newRow("re-read due, forced stop") << "forced stop" << true << int(CutBy::ForcedStop) << 0 << CUT_BY_CLEAR;
    }
    void modeChangeStepEnds()
    {
        QFETCH(QString, end);
        QFETCH(bool, betweenSteps);
        QFETCH(int, by);
        QFETCH(int, step);
        QFETCH(QString, word);
        connectDevice(2);
        ProbePage other;
        ScriptedDialogs dialogs;
        if (betweenSteps)
            page->setStateReadDelay(60000);
        else
            (*device)->addAimedFault(
                EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(quint8(step))));
        page->beginOperation("MODE");
        page->showWait("Ждем");
        page->requestMode(4);
        QTRY_COMPARE(deviceCommands(), QString(betweenSteps || step == 0x48 ? "3f 48" : "3f"));
        if (betweenSteps)
            QTRY_COMPARE(controller()->queuedTaskCount(), 0);

        if (end == "link")
            (*device)->closeLinks();
        else if (end == "other page")
            other.requestMode(0);
        else
            controller()->forceStopAll();
        QTRY_COMPARE_WITH_TIMEOUT(page->cuts.size(), 1, 5000);
        QCOMPARE(int(page->cuts.first().by), by);
        QCOMPARE(int(page->cuts.first().cmdCode), step);
        QVERIFY(page->cuts.first().modeChange);
        // A leave the register had may have changed its mode.
        QCOMPARE(page->cuts.first().outcomeUnknown, step == 0x48);
        QCOMPARE(dialogLines(dialogs), QStringList(ATTENTION + word));
        QVERIFY(page->modeResults.isEmpty());
        QVERIFY(!page->isOperationActive());
        QVERIFY(!window->shown);
        verifyNoRestart();
        QCOMPARE(page->cuts.size(), 1);
        QVERIFY(page->modeResults.isEmpty());
        if (end == "other page")
            QTRY_COMPARE(other.modeResults.size(), 1);
    }

    // ---- the register's silence, not its work --------------------------------

    // A register that works on a step for several times the silence limit,
    // saying that it runs it, is waited for: the page step or the mode
    // change's step gets its answer, nothing is cleared under it, nothing is
    // sent twice; pushing its results or giving them only on request.
    void slowRegisterIsWaitedFor_data()
    {
        QTest::addColumn<bool>("modeChange");
        QTest::addColumn<bool>("poll");
        QTest::newRow("page step, results pushed") << false << false;
        QTest::newRow("page step, results on request") << false << true;
        QTest::newRow("mode change's leave, results pushed") << true << false;
        QTest::newRow("mode change's leave, results on request") << true << true;
    }
    void slowRegisterIsWaitedFor()
    {
        QFETCH(bool, modeChange);
        QFETCH(bool, poll);
        // Fifteen result requests: a loaded machine may hold a reply back
        // for several.
        constexpr int silenceMs = 1500;
        connectDevice(2);
        (*device)->setPushResults(!poll);
        controller()->setPollInterval(100);
        controller()->setSilenceLimit(silenceMs);
        const quint8 slow = modeChange ? 0x48 : 0x4D;
        (*device)->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(slow), 4 * silenceMs));
        ScriptedDialogs dialogs;
        page->setStepWorkLimit(60000);
        page->setModeWorkLimit(60000);
        page->beginOperation("SLOW");
        page->showWait("Ждем");
        if (modeChange) {
            page->requestMode(0);
            QTRY_COMPARE_WITH_TIMEOUT(page->modeResults.size(), 1, 30000);
            QCOMPARE(page->modeResults.first(), (ModeResult{0, false, 0}));
            QCOMPARE(deviceCommands(), QString("3f 48 3f"));
            QCOMPARE(deviceClears(), 1);
        } else {
            page->addTimedWaitTid(controller()->sendFrCommand(slow, QByteArray()));
            QTRY_COMPARE_WITH_TIMEOUT(page->answers.size(), 1, 30000);
            QCOMPARE(deviceCommands(), QString("4d"));
            QCOMPARE(deviceClears(), 0);
        }
        QVERIFY(page->cuts.isEmpty());
        QVERIFY(dialogs.records().isEmpty());
        QCOMPARE(MessageCapture::count("NO_BUFFER_ANSWER"), 0);
    }

    // "Прервать" on the overlay gives the operation up at once: its tasks
    // leave the queue, the register's buffer is cleared for the one in
    // flight only, the word says that the user stopped it and, for a
    // command that may have run, that its outcome is not known; the answer
    // that comes later is ignored.
    void abortGivesTheOperationUp_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("clears");
        QTest::addColumn<QString>("word");
        QTest::newRow("a check close the register runs") << "close" << 1 << CUT_BY_USER + OUTCOME_UNKNOWN;
        QTest::newRow("a read the register runs") << "read" << 1 << CUT_BY_USER;
        QTest::newRow("the mode change's leave") << "leave" << 2 << CUT_BY_USER + OUTCOME_UNKNOWN;
        QTest::newRow("a step that waits for the link") << "unsent" << 0 << CUT_BY_USER;
    }
    void abortGivesTheOperationUp()
    {
        QFETCH(QString, step);
        QFETCH(int, clears);
        QFETCH(QString, word);
        ScriptedDialogs dialogs;
        if (step != "unsent") {
            connectDevice(2);
            controller()->setPollInterval(100);
            const quint8 code = step == "close" ? 0x4A : step == "read" ? 0x4D : 0x48;
            (*device)->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(code), 1500));
        }
        page->beginOperation("ABORT");
        page->showWait("Ждем");
        if (step == "leave") {
            page->requestMode(4);
            QTRY_COMPARE(deviceCommands(), QString("3f 48"));
        } else {
            page->addTimedWaitTid(controller()->sendFrCommand(step == "close" ? 0x4A : 0x4D, QByteArray()));
            if (step != "unsent")
                QTRY_COMPARE(deviceCommands(), QString(step == "close" ? "4a" : "4d"));
        }
        QTest::qWait(300);
        root->abortWait();
        QCOMPARE(page->cuts.size(), 1);
        QCOMPARE(page->cuts.first().by, CutBy::User);
        QVERIFY(!page->isOperationActive());
        QVERIFY(!window->shown);
        QCOMPARE(controller()->queuedTaskCount(), 0);
        QCOMPARE(dialogLines(dialogs), QStringList(ATTENTION + word));
        if (step != "unsent") {
            QTRY_COMPARE(deviceClears(), clears);
            // The register's late answer (had it kept the task) is ignored.
            QTest::qWait(1800);
            QVERIFY(page->answers.isEmpty() && page->errors.isEmpty());
            QVERIFY(page->modeResults.isEmpty());
            QCOMPARE(deviceClears(), clears);
        }
        QCOMPARE(page->cuts.size(), 1);
        // Nothing of another page is given up.
        root->abortWait();
        QCOMPARE(page->cuts.size(), 1);
    }

    // While a step waits the overlay says what the register does: working,
    // and for how long, while it answers; silent, and for how long, once a
    // result request went unanswered.
    void overlayShowsWhatTheRegisterDoes()
    {
        connectDevice(0);
        controller()->setPollInterval(100);
        controller()->setSilenceLimit(60000);
        (*device)->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0x4D), 60000));
        page->beginOperation("STATUS");
        page->addTimedWaitTid(controller()->sendFrCommand(0x4D, QByteArray()));
        // The overlay goes up by itself while the operation waits.
        QVERIFY(window->shown);
        // Counted from the clock: a loaded machine may show a later second
        // first.
        const auto shows = [this](const char *pattern) {
            return window->statuses.indexOf(QRegularExpression(QString::fromUtf8(pattern))) >= 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shows("^ККТ выполняет команду: [1-9][0-9]* с$"), 5000);
        (*device)->setMuted(true);
        QTRY_VERIFY_WITH_TIMEOUT(shows("^ККТ не отвечает: [2-9][0-9]* с$"), 6000);
        page->cancelSteps();
        page->endOperation();
        QVERIFY(!window->shown);
        const int statuses = window->statuses.size();
        QTest::qWait(1200);
        QCOMPARE(window->statuses.size(), statuses);
    }

    // One operation holds the register: another page's press is refused with
    // the word that names the page that holds it, and its mode change without
    // a press waits for the operation's end instead of clearing the buffer
    // under it; then it runs.
    void registerHeldByOneOperation()
    {
        connectDevice(0);
        controller()->setPollInterval(100);
        (*device)->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0x4A), 1000));
        QTabWidget tabs;
        auto *cash = new ProbePage;
        auto *registration = new ProbePage;
        tabs.addTab(cash, "Выплата/Внесение");
        tabs.addTab(registration, "Регистрация ККТ");
        QCOMPARE(cash->pageTitle(), QString("Выплата/Внесение"));
        ScriptedDialogs dialogs;
        cash->beginOperation("CASH IN");
        cash->addTimedWaitTid(controller()->sendFrCommand(0x4A, QByteArray()));
        QTRY_COMPARE(deviceCommands(), QString("4a"));

        QVERIFY(registration->refusedWhileBusy());
        QCOMPARE(dialogLines(dialogs),
                 QStringList(ATTENTION + "Выполняется операция с ККТ на вкладке «Выплата/Внесение». "
                                         "Дождитесь ее окончания или прервите ее"));
        registration->requestMode(0);
        QVERIFY(!registration->isModeChangeActive());
        QTRY_COMPARE_WITH_TIMEOUT(cash->answers.size() + cash->errors.size(), 1, 5000);
        QCOMPARE(deviceClears(), 0);
        QVERIFY(cash->cuts.isEmpty());
        QVERIFY(registration->modeResults.isEmpty());
        cash->endOperation();
        QTRY_COMPARE_WITH_TIMEOUT(registration->modeResults.size(), 1, 5000);
        QCOMPARE(registration->modeResults.first(), (ModeResult{0, false, 0}));
        QCOMPARE(deviceClears(), 1);
        QVERIFY(!registration->refusedWhileBusy());
    }

    // No link and the user does not open one: the operation ends with the
    // question as its only word.
    void noLinkEndsTheOperation()
    {
        useTcpLink("192.0.2.5", 5555);
        ScriptedDialogs dialogs;
        dialogs.answer(QMessageBox::No);
        page->beginOperation("NO LINK");
        page->showWait("Ждем");
        page->requestMode(1);
        QCOMPARE(page->cuts.size(), 1);
        QCOMPARE(page->cuts.first().by, CutBy::NoLink);
        QVERIFY(page->cuts.first().modeChange);
        QCOMPARE(WaitCommandWidget::cutStepText(page->cuts.first()), QString());
        QCOMPARE(dialogs.records().size(), 1);
        QCOMPARE(dialogs.lastRecord().kind, DialogKind::Question);
        QVERIFY(!page->isOperationActive());
        QCOMPARE(window->calls, QStringList({"show:Ждем", "hide"}));
    }

    // The page's own mode change clears the buffer under its own waits: that
    // is no cut, and the operation goes on.
    void ownModeChangeIsNoCut()
    {
        connectDevice(0);
        (*device)->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(0x4D)));
        page->beginOperation("OWN");
        page->addTimedWaitTid(controller()->sendGetFrMoneyCommand(), 60000);
        QTRY_COMPARE(deviceCommands(), QString("4d"));
        page->requestMode(4);
        QTRY_COMPARE_WITH_TIMEOUT(page->modeResults.size(), 1, 10000);
        QCOMPARE(page->modeResults.first(), (ModeResult{4, false, 0}));
        QVERIFY(page->cuts.isEmpty());
        QVERIFY(page->isOperationActive());
        QCOMPARE(page->waitCount(), 0);
    }

    // A page that gives up its mode change while the register does not
    // finish the change's state read takes that read out of the queue too:
    // the register's other work goes on, and the change does not start again.
    void cancelledModeChangeLeavesTheQueue()
    {
        connectDevice(2);
        (*device)->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(0x3F)));
        ScriptedDialogs dialogs;
        page->beginOperation("MODE");
        page->requestMode(4);
        QTRY_COMPARE(deviceCommands(), QString("3f"));
        const int clears = deviceClears();

        page->cancelSteps();
        QVERIFY(!page->isModeChangeActive());
        QCOMPARE(controller()->queuedTaskCount(), 0);
        QTRY_VERIFY(deviceClears() > clears);
        QSignalSpy answers(controller(), &FrCommandsController::assyncAnswer);
        controller()->sendGetFrVersionCommand();
        QTRY_COMPARE(answers.count(), 1);
        verifyNoRestart();
        QVERIFY(page->cuts.isEmpty());
        QVERIFY(page->modeResults.isEmpty());
        QVERIFY(dialogs.records().isEmpty());
    }
};

QTEST_MAIN(TestWaitCommandWidget)
#include "tst_waitcommandwidget.moc"
