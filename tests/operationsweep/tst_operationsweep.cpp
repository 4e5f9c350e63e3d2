/*
 * Drives every mode-changing operation of the main window's pages, plus a standalone firmware test
 * widget, against an emulated register over a fixture link, one data row per operation. Each row
 * shows the operation's page and waits for it to settle. It then runs the optional preparation and
 * the press once, and notes the first task identifier that run used. Next it sends enough
 * device-type reads that the identifier counter comes round, so the next press's mode-change state
 * read gets that identifier, and has the emulator ignore that read. The row passes when that read
 * carried the noted identifier, one warning box gave the operation's word, the overlay is gone and
 * a fresh state read succeeds.
 */
#include "support/eventwaits.h"
#include "support/linkfixture.h"
#include "support/pagetesting.h"

#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"
#include "mainwindow.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/registerhold.h"
#include "widgets/common/testconnectionbutton.h"
#include "widgets/common/waitcommandwidget.h"
#include "widgets/fiscal/cashmodewidget.h"
#include "widgets/fiscal/registrationwidget.h"
#include "widgets/fiscal/reportmodewidget.h"
#include "widgets/programming/programmingmodetabswidget.h"
#include "widgets/service/servicefrstatewidget.h"
#include "widgets/service/servicemodemsettingswidget.h"
#include "widgets/service/testfirmwarewidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// Every operation of every page that changes the register's mode, run once
// and then, after 250 other tasks or more, again with the state read of its
// mode change going unheard: the identifier of that read is one the page's
// run before had used for a task of its own, dropped or answered. Each ends
// with the page's own word for a silent register, lets the register go and
// hides its overlay; the register then answers as before.
//
// The run before starts with the reads of the cash page's counters still
// queued on the cash rows (the counters read slow): the press's mode change
// drops them.

namespace {

// How long the register may say nothing about a task; the word says it.
constexpr int SILENCE_MS = 1000;
// Upper bound for every QTRY wait in the test, well above SILENCE_MS.
constexpr int WAIT_MS = 20000;
// Tasks of no page that pass between the two runs, at the least.
constexpr int OTHER_TASKS = 250;
// Identifiers run 1 to 222 and start again.
constexpr int TIDS = 222;

// The text expected in the single warning box of each cut run; Operation::word defaults to it and
// no row in operations() sets another.
const QString SILENT = QStringLiteral("Операция прервана: ККТ не ответила за 1 с.");

// The boxes that tell, not those that ask before the operation runs.
QStringList words(const ScriptedDialogs &dialogs)
{
    // Lines come in dialogLines order, each shaped kind|title|text, as the comparison at the end
    // of the test shows.
    QStringList lines;
    for (const QString &line : dialogLines(dialogs)) {
        if (!line.startsWith(QLatin1String("question|")) && !line.startsWith(QLatin1String("text|")))
            lines << line;
    }
    return lines;
}

// Answers every box as a user who confirms it: Yes, Ok, a text input's
// initial value.
class ConfirmingDialogs : public ScriptedDialogs
{
public:
    DialogAnswer respond(const DialogRequest &request, QDialog *dialog) override
    {
        // accept() is called only when no scripted answer is pending; the base class then answers
        // the request either way.
        if (pendingAnswers() == 0)
            accept();
        return ScriptedDialogs::respond(request, dialog);
    }
};

} // namespace

// One fixture, main window and optional firmware widget per data row, made in init and torn down
// in cleanup with the fixture last.
class TestOperationSweep : public QObject
{
    Q_OBJECT

public:
    // One operation: how its page is brought up, what it needs done first
    // (slots of the page, each run to its end), and its press. before: the
    // tasks its press sends ahead of its mode change's state read, states
    // the state reads among them.
    struct Operation
    {
        // Both the data row's tag and the key the test function finds the operation by; find_if
        // takes the first match, so a duplicate name would make the later row run the earlier
        // operation.
        QString name;
        // Brings the page up; on cash rows it also fills the inputs the presses read.
        std::function<void(TestOperationSweep *)> show;
        std::function<void(TestOperationSweep *)> press;
        // Optional; runs after the page has settled and before the first press only, each of its
        // steps waiting for idle on its own.
        std::function<void(TestOperationSweep *)> prepare;
        // Marks the cash rows, whose counter reads are slowed in the first run so they are still
        // queued when the press comes.
        bool cash = false;
        // Subtracted in the identifier count at the filler step, so the mode change's state read,
        // not one of these earlier tasks, lands on the target identifier.
        int before = 0;
        // The ignored read is state read number states + 1, and stateTids at index states is the
        // one compared with the target.
        int states = 0;
        QString word = SILENT;
    };

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void modeStepCutAfterIdentifiersComeRound_data();
    void modeStepCutAfterIdentifiersComeRound();

private:
    // Looks anywhere under the window by object name; Qt's findChild gives nullptr when nothing
    // matches.
    template<class T = QWidget>
    T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    template<class T = QWidget>
    static T *childOf(const QObject *parent, const char *name)
    {
        return parent->findChild<T *>(QLatin1String(name));
    }
    void mainTab(const char *name) const;
    void serviceTab(const char *name) const;
    static void invoke(QObject *page, const char *slot);
    // The button's press, whether the page has it enabled now or not.
    static void press(QObject *page, const char *button);

    // Found by type alone: the first CashModeWidget under the window.
    CashModeWidget *cash() const { return window->findChild<CashModeWidget *>(); }
    RegistrationWidget *registration() const { return child<RegistrationWidget>("wgtFnReg"); }
    ProgrammingModeTabsWidget *programming() const
    {
        return child<ProgrammingModeTabsWidget>("wgtProgrammingModeTabs");
    }
    void showCash(const char *tab) const;
    void showProgramming(const char *tab) const;
    void fillCashInputs() const;
    void fillRegistrationForm() const;
    void prepareFirmwareTest();

    QList<WaitCommandWidget *> pages() const;
    // No page runs an operation or a mode change, the register is free and
    // nothing is queued.
    bool idle() const;
    static const QList<Operation> &operations();

    // Made fresh in init and destroyed last in cleanup, after the window that was built on its
    // session manager.
    std::unique_ptr<LinkFixture> fixture;
    std::unique_ptr<MainWindow> window;
    // Made only by prepareFirmwareTest; it is not a child of the window, so pages() adds it
    // explicitly.
    std::unique_ptr<TestFirmwareWidget> firmware;
    // Shared by every row; holds the firmware rows' reference and download files.
    QTemporaryDir files;
};

void TestOperationSweep::mainTab(const char *name) const
{
    child<QTabWidget>("mainTabs")->setCurrentWidget(child(name));
}

void TestOperationSweep::serviceTab(const char *name) const
{
    // The service tabs live inside the service main tab, so that is made current first.
    mainTab("tabServiceMod");
    child<QTabWidget>("serviceModTabs")->setCurrentWidget(child(name));
}

void TestOperationSweep::invoke(QObject *page, const char *slot)
{
    // Calls the slot by name through the meta-object; an unknown or non-invokable name fails the
    // row with the slot as message, and since QVERIFY only returns from this helper, callers check
    // QTest::currentTestFailed.
    QVERIFY2(QMetaObject::invokeMethod(page, slot), slot);
}

void TestOperationSweep::press(QObject *page, const char *button)
{
    auto *b = childOf<QPushButton>(page, button);
    QVERIFY2(b, button);
    // Emits clicked directly instead of calling click(), which does nothing on a disabled button;
    // slots connected to clicked run either way.
    emit b->clicked(false);
}

void TestOperationSweep::showCash(const char *tab) const
{
    mainTab("tabCashMode");
    // The cash page's own tab widget, looked up under the page rather than the window.
    auto *tabs = childOf<QTabWidget>(cash(), "mainTabWidget");
    tabs->setCurrentWidget(childOf(cash(), tab));
}

void TestOperationSweep::showProgramming(const char *tab) const
{
    mainTab("tabProgrammingMode");
    auto *tabs = childOf<QTabWidget>(programming(), "tabWidget");
    tabs->setCurrentWidget(childOf(programming(), tab));
}

void TestOperationSweep::fillCashInputs() const
{
    for (const char *name : {"sbInOutSumm", "sbCorrectionCheckSumm", "sbCheckPaySumm", "sbPositionSumm"})
        childOf<QDoubleSpinBox>(cash(), name)->setValue(10);
    childOf<QLineEdit>(cash(), "lePosProductName")->setText(QStringLiteral("Товар"));
}

void TestOperationSweep::fillRegistrationForm() const
{
    RegistrationWidget *page = registration();
    const QList<QPair<const char *, QString>> texts = {
        {"leFnsWebSite", "www.nalog.gov.ru"}, {"leSenderEmail", "kassa@example.ru"},
        {"leRegNumber", "0000000001027045"}, {"leUserName", "Shop"},
        {"leUserInn", "0012345673"},         {"leBoxNumber", QString()},
        {"leAddress", "Street 1"},           {"lePlace", "Hall"},
    };
    for (const auto &t : texts)
        childOf<QLineEdit>(page, t.first)->setText(t.second);
    childOf<QComboBox>(page, "cbOfdName")->setCurrentIndex(3);
    // All boxes are cleared first, so only the traditional mode ends up checked whatever the page
    // had set before.
    for (QCheckBox *box : page->findChildren<QCheckBox *>())
        box->setChecked(false);
    childOf<QCheckBox>(page, "cbFiscalTraditional")->setChecked(true);
    auto *tabs = childOf<QTabWidget>(page, "tabWidget");
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(2);
    tabs->setCurrentIndex(0);
    // The two mode slots are called directly so the page responds to the checkbox states just set.
    QMetaObject::invokeMethod(page, "on_cbSeparateMode_clicked");
    QMetaObject::invokeMethod(page, "on_cbAutomatMode_clicked");
}

void TestOperationSweep::prepareFirmwareTest()
{
    // Once per row at most; cleanup resets firmware, so each row that needs it builds a new widget
    // and reference file.
    if (firmware)
        return;
    const QString reference = files.filePath(QStringLiteral("reference.bin"));
    QFile file(reference);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("image");
    file.close();
    firmware = std::make_unique<TestFirmwareWidget>();
    // Set here because the test body's loop over pages() ran before this widget existed.
    firmware->setStateReadDelay(20);
    childOf<QLineEdit>(firmware.get(), "leFileName")->setText(reference);
    childOf<QLineEdit>(firmware.get(), "leSavePath")->setText(files.filePath(QStringLiteral("downloaded.bin")));
}

QList<WaitCommandWidget *> TestOperationSweep::pages() const
{
    QList<WaitCommandWidget *> all = window->findChildren<WaitCommandWidget *>();
    // Appended by hand since it does not live under the window.
    if (firmware)
        all.append(firmware.get());
    return all;
}

bool TestOperationSweep::idle() const
{
    for (const WaitCommandWidget *page : pages()) {
        if (page->isOperationActive() || page->isModeChangeActive())
            return false;
    }
    // The register hold and the controller's queue must be empty too: a page can be quiet while
    // its tasks still wait in the queue.
    return !fixture->controller()->registerHold()->isHeld() && fixture->controller()->queuedTaskCount() == 0;
}

const QList<TestOperationSweep::Operation> &TestOperationSweep::operations()
{
    using T = TestOperationSweep;
    // Built once on first call and shared by the data function and every row; the lambdas capture
    // only values and get the test object as t when run.
    static const QList<Operation> list = [] {
        QList<Operation> out;
        // The cash page: every press that changes the mode.
        const QList<QPair<const char *, const char *>> cashPresses = {
            {"Внесение", "pbIntroduction"},
            {"Выплата", "pbEncashment"},
            {"Открыть чек", "pbCheckOpen"},
            {"Отмена чека", "pbCancelCheck"},
            {"Отмена позиции", "pbPosCancel"},
            {"Открыть смену", "pbCycleOpen"},
            {"Закрыть смену", "pbCloseCycle"},
            {"Чек коррекции", "pbCorrectionCheck"},
            {"Отправить реквизиты", "pbSendMainRekv"},
            {"Оплата", "pbRegCheckPayment"},
            {"Закрыть чек", "pbCloseCheck"},
        };
        for (const auto &p : cashPresses) {
            // Copied into a QByteArray the press lambda owns, then passed as constData when the
            // row runs.
            const QByteArray button = p.second;
            Operation op;
            op.name = QStringLiteral("cash: %1").arg(QString::fromUtf8(p.first));
            op.show = [](T *t) {
                t->showCash("tabInOutMoney");
                t->fillCashInputs();
            };
            op.press = [button](T *t) { press(t->cash(), button.constData()); };
            op.cash = true;
            out << op;
        }
        {
            // A position needs the check's requisites sent first.
            Operation op;
            op.name = QStringLiteral("cash: Регистрация позиции");
            op.show = [](T *t) {
                t->showCash("tabInOutMoney");
                t->fillCashInputs();
            };
            op.prepare = [](T *t) {
                press(t->cash(), "pbCheckOpen");
                QTRY_VERIFY_WITH_TIMEOUT(t->idle(), WAIT_MS);
                press(t->cash(), "pbSendMainRekv");
                QTRY_VERIFY_WITH_TIMEOUT(t->idle(), WAIT_MS);
            };
            op.press = [](T *t) { press(t->cash(), "pbRegPosition"); };
            op.cash = true;
            out << op;
        }
        // The reports page: every report.
        const QList<QPair<const char *, const char *>> reports = {
            {"текущие расчеты", "pbCurrentCalculationReport"},
            {"открытие смены", "pbOpenCycleReport"},
            {"закрытие смены", "pbCloseCycleReport"},
            {"X-отчет полный", "pbXReportFull"},
            {"X-отчет краткий", "pbXReportShort"},
            {"закрытие архива ФН", "pbCloseFnArchive"},
            {"документ по номеру", "pbFdByNumberReport"},
            {"документ по номеру TLV", "pbFdByNumberTLVReport"},
            {"квитанция по номеру", "pbTicketByFdNumber"},
            {"отчет о регистрации", "pbRegReport"},
            {"неотправленные документы", "pbNoTicketReport"},
            {"отчет о регистрации 2", "pbReg2Report"},
            {"реквизит регистрации", "pbRegTagReport"},
            {"реквизит регистрации 2", "pbRegTagReport2"},
        };
        for (const auto &r : reports) {
            // Report slots are called by their auto-connected name, e.g. pbXReportFull gives
            // on_pbXReportFull_clicked, whether the button is enabled or not.
            const QByteArray slot = QByteArray("on_") + r.second + "_clicked";
            Operation op;
            op.name = QStringLiteral("reports: %1").arg(QString::fromUtf8(r.first));
            // The report page is the main tab whose object name is tab.
            op.show = [](T *t) { t->mainTab("tab"); };
            op.press = [slot](T *t) { invoke(t->child<ReportModeWidget>("wgtReportMode"), slot.constData()); };
            out << op;
        }
        // The registration page.
        {
            // One Operation is reused: later rows keep the show set here and replace name and
            // press before being appended.
            Operation op;
            op.name = QStringLiteral("registration: Обновить");
            op.show = [](T *t) { t->mainTab("tabFn"); };
            op.press = [](T *t) { invoke(t->registration(), "on_pbRefresh_clicked"); };
            out << op;
            op.name = QStringLiteral("registration: заводской номер");
            op.press = [](T *t) {
                // The number is set inside the press, so the second press starts from the same
                // text as the first.
                childOf<QLineEdit>(t->registration(), "leFactoryNumber")->setText(QStringLiteral("12045678"));
                invoke(t->registration(), "on_pbSetFactoryNumber_clicked");
            };
            out << op;
            op.name = QStringLiteral("registration: регистрация");
            op.press = [](T *t) {
                // The form is filled inside the press, so both presses see the same form.
                t->fillRegistrationForm();
                invoke(t->registration(), "on_pbDoRegistration_clicked");
            };
            out << op;
            op.name = QStringLiteral("registration: предварительная печать");
            op.press = [](T *t) {
                t->fillRegistrationForm();
                invoke(t->registration(), "on_pbPreviewPrint_clicked");
            };
            out << op;
        }
        // The programming page: a read and a write on each editor.
        for (const char *tab : {"tabProgrammingCommonEditor", "tabCashmansBox", "tabSectionsEditor", "tabDiscountAdd"}) {
            Operation op;
            op.name = QStringLiteral("programming: %1 read").arg(QLatin1String(tab));
            op.show = [tab](T *t) { t->showProgramming(tab); };
            op.press = [](T *t) { invoke(t->programming(), "on_pbRefresh_clicked"); };
            out << op;
            op.name = QStringLiteral("programming: %1 write").arg(QLatin1String(tab));
            op.press = [](T *t) { invoke(t->programming(), "on_pbSend_clicked"); };
            out << op;
        }
        // The service pages.
        {
            Operation op;
            op.name = QStringLiteral("service: проверка связи");
            op.show = [](T *t) { t->serviceTab("tabFrRs232Settings"); };
            op.press = [](T *t) {
                // Goes through click(), so this button must be enabled at the press.
                childOf<QPushButton>(t->child("wgtTestConnectionButton"), "pushButton")->click();
            };
            out << op;
        }
        for (const char *tab : {"tabServiceModeCommon", "tabServiceNetwork"}) {
            Operation op;
            op.name = QStringLiteral("service: %1 read").arg(QLatin1String(tab));
            op.show = [tab](T *t) { t->serviceTab(tab); };
            op.press = [](T *t) { t->child<QPushButton>("pbServiceModeReload")->click(); };
            // The OFD tab reads the software version first.
            op.before = QLatin1String(tab) == QLatin1String("tabServiceModeCommon") ? 1 : 0;
            out << op;
            // Reset so the save row does not inherit the read row's count; the read row was
            // appended before prepare was set, so it has none.
            op.before = 0;
            // Only what was read is written.
            op.name = QStringLiteral("service: %1 save").arg(QLatin1String(tab));
            op.prepare = [](T *t) {
                t->child<QPushButton>("pbServiceModeReload")->click();
                QTRY_VERIFY_WITH_TIMEOUT(t->idle(), WAIT_MS);
            };
            op.press = [](T *t) { t->child<QPushButton>("pbServiceModSave")->click(); };
            out << op;
        }
        {
            Operation op;
            op.name = QStringLiteral("service: modem read");
            op.show = [](T *t) { t->serviceTab("tabServiceNetwork"); };
            // The modem widget's read and save are called directly, not through a button.
            op.press = [](T *t) { t->child<Servicemodemsettingswidget>("wgtServiceUsbModem")->readSettings(); };
            out << op;
            op.name = QStringLiteral("service: modem save");
            op.prepare = [](T *t) {
                t->child<Servicemodemsettingswidget>("wgtServiceUsbModem")->readSettings();
                QTRY_VERIFY_WITH_TIMEOUT(t->idle(), WAIT_MS);
            };
            op.press = [](T *t) { t->child<Servicemodemsettingswidget>("wgtServiceUsbModem")->saveSettings(); };
            out << op;
        }
        {
            // The chain reads the state itself before its mode change.
            Operation op;
            op.name = QStringLiteral("service: состояние");
            op.show = [](T *t) { t->serviceTab("tabServiceFrState"); };
            op.press = [](T *t) { t->child<QPushButton>("pbGetState")->click(); };
            // The chain's own state read comes before its mode change, so the mode change's read
            // is the second state read, and before counts the first.
            op.before = 1;
            op.states = 1;
            out << op;
        }
        {
            Operation op;
            op.name = QStringLiteral("service: тест прошивки");
            op.show = [](T *t) { t->prepareFirmwareTest(); };
            // The run before ends at the address list, refused: no download.
            op.prepare = [](T *t) { t->fixture->device()->setCommandError(0x91, 0x01); };
            // doTest is called directly on the standalone widget.
            op.press = [](T *t) { t->firmware->doTest(); };
            out << op;
        }
        return out;
    }();
    return list;
}

void TestOperationSweep::initTestCase()
{
    QVERIFY(files.isValid());
}

void TestOperationSweep::init()
{
    fixture = std::make_unique<LinkFixture>();
    // An invalid fixture fails the row before any window is built.
    QVERIFY(fixture->isValid());
    window = std::make_unique<MainWindow>(fixture->root()->sessionManager());
}

void TestOperationSweep::cleanup()
{
    // Teardown order: firmware widget, then the window is detached from the root and destroyed,
    // and the fixture whose root and session manager it used goes last.
    firmware.reset();
    if (fixture && fixture->root())
        fixture->root()->setMainWindow(nullptr);
    window.reset();
    fixture.reset();
}

void TestOperationSweep::modeStepCutAfterIdentifiersComeRound_data()
{
    QTest::addColumn<QString>("operation");
    // One row per operation, tagged with its name and carrying the name as its only datum.
    for (const Operation &op : operations())
        QTest::newRow(qPrintable(op.name)) << op.name;
}

void TestOperationSweep::modeStepCutAfterIdentifiersComeRound()
{
    QFETCH(QString, operation);
    const auto found = std::find_if(operations().cbegin(), operations().cend(),
                                    [&operation](const Operation &op) { return op.name == operation; });
    QVERIFY(found != operations().cend());
    const Operation &op = *found;

    QVERIFY(fixture->useTcp() != 0);
    fixture->root()->setMainWindow(window.get());
    FrEmulator *device = fixture->device();
    FrCommandsController *controller = fixture->controller();
    // The register starts with a shift that has been open for an hour by its own clock.
    device->updateState([](EmuState &s) {
        s.shiftOpen = true;
        s.shiftOpenedAt = s.deviceDateTime().addSecs(-3600);
    });
    // Covers the pages found now; the firmware widget appears later and sets its own delay.
    for (WaitCommandWidget *page : pages())
        page->setStateReadDelay(20);
    QVERIFY(fixture->connectLink());
    // Waits for the link's first clear and for start-up traffic to finish before the row touches
    // anything.
    QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedClears() >= 1 && idle(), WAIT_MS);
    controller->setPollInterval(100);
    // From here a task the register leaves unanswered for SILENCE_MS ends the operation, which is
    // what the ignored state read sets off.
    controller->setSilenceLimit(SILENCE_MS);
    // One script for both runs; it confirms every box and records it, and words() reads the
    // record.
    ConfirmingDialogs script;

    // The run before. On the cash rows the counters' reads are still
    // queued when it is pressed.
    if (op.cash)
        device->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0x4D), 2000));
    // Cleared before show, so the log's first task is this run's earliest, counter reads included.
    device->clearFrameLog();
    op.show(this);
    // A failed QVERIFY inside show, prepare or press returns only from that lambda, so the row
    // stops here by asking QtTest.
    if (QTest::currentTestFailed())
        return;
    if (op.cash) {
        QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedCommands(0x4D) == 1, WAIT_MS);
        // Exactly two tasks queued behind the slow read is the starting state the header comment
        // describes.
        QVERIFY(controller->queuedTaskCount() == 2);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
    }
    if (op.prepare)
        op.prepare(this);
    if (QTest::currentTestFailed())
        return;
    op.press(this);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
    // The first identifier the pages used in it.
    int target = 0;
    // The first add-task frame gives this run's first identifier, whether its task was later
    // dropped or answered.
    for (const EmuFrameRecord &frame : device->receivedFrames()) {
        if (frame.isAddTask()) {
            target = frame.tid;
            break;
        }
    }
    QVERIFY(target > 0);
    // The slow fault is removed before the filler tasks, so they go out at normal speed.
    device->clearAimedFaults();

    // Other tasks, as many as bring the next state read of the press to
    // that identifier.
    const int first = controller->sendGetFrDeviceTypeCommand().tid();
    // Identifiers run 1 to 222, so this picks others so the next task after the fillers and before
    // tasks gets target; e.g. target 5, first 100, before 0: (4 - 99 - 0 - 250 + 444) % 222 = 99,
    // others 349, fillers take 100 to 222, a full round of 1 to 222, then 1 to 4, so the state
    // read gets 5.
    const int others = OTHER_TASKS + ((target - 1) - (first - 1) - op.before - OTHER_TASKS + 2 * TIDS) % TIDS;
    for (int sent = 1; sent < others; ++sent) {
        controller->sendGetFrDeviceTypeCommand();
        // Draining every 20 sends keeps at most 20 fillers queued at once.
        if (sent % 20 == 0)
            QTRY_COMPARE_WITH_TIMEOUT(controller->queuedTaskCount(), 0, WAIT_MS);
    }
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);

    // The run whose mode change's state read goes unheard.
    script.clear();
    device->clearFrameLog();
    // The emulator ignores state read number states + 1, the mode change's own.
    device->addAimedFault(
        EmuAimedFault::of(EmuAimedFault::Kind::IgnoredFrame, EmuFaultTarget::command(0x3F), op.states + 1, 1000));
    op.press(this);
    if (QTest::currentTestFailed())
        return;
    // Waits until the press's own state reads and the mode change's one have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedCommands(0x3F) > op.states, WAIT_MS);
    QList<int> stateTids;
    for (const EmuFrameRecord &frame : device->receivedFrames()) {
        if (frame.isAddTask() && frame.commandCode() == 0x3F)
            stateTids << frame.tid;
    }
    // value() gives 0 for a missing index, so too few state reads fail the comparison instead of
    // reading past the list.
    QCOMPARE(stateTids.value(op.states), target);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
    // Exactly one telling box, with the operation's word, after the cut run settles.
    QCOMPARE(words(script), QStringList{QStringLiteral("warning|Внимание|") + op.word});
    // The wait overlay is hidden.
    QVERIFY(!window->waitMessage());

    // The register is free and answers.
    device->clearAimedFaults();
    // With faults cleared, a fresh state read must be accepted (a nonzero result) and finish,
    // showing the register was let go.
    const quint8 after = controller->sendGetFrStateCommand(false);
    QVERIFY(after != 0);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
    // No further box appeared once the register answered again.
    QCOMPARE(words(script), QStringList{QStringLiteral("warning|Внимание|") + op.word});
}

QTEST_MAIN(TestOperationSweep)
#include "tst_operationsweep.moc"
