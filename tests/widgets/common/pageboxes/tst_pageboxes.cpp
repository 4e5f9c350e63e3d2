/*
 * Drives fiscal-register pages against an emulated register reached through a link fixture, with a
 * scripted dialog object that answers each box the pages open. Both test slots are data-driven:
 * each data row stores a Row function that takes the test object, sets up a page, arms the
 * script's answer and its readUntil callback, presses a button and then checks the outcome. The
 * callback runs while a box is held open, so it can start a refresh, queue a read or press another
 * button at exactly that moment. Checks read the emulator's frame log, which is deduplicated by
 * task identifier, together with the dialog records. init builds the fixture, window, pages and
 * script afresh for every row, and cleanup destroys them in the reverse order.
 */
#include "support/linkfixture.h"
#include "support/pagetesting.h"

#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"
#include "shellresources.h"
#include "widgets/fiscal/cashmodewidget.h"
#include "widgets/fiscal/registrationwidget.h"
#include "widgets/fiscal/reportmodewidget.h"
#include "widgets/service/servicefrstatewidget.h"
#include "widgets/service/testfirmwarewidget.h"

#include "emulator/emustate.h"
#include "emulator/fremulator.h"
#include "protocol/frcommandscontroller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// A box that a page shows between a press and the end of its operation,
// held open as a user reading it holds it while the register answers or a
// timer fires: what the page sends is what was pressed, and while the box is
// open the page holds its operation and the register's other work goes on.

namespace {

// Upper bound in milliseconds for waits on dialog lines and idle pages; rows that expect a refused
// press give readUntil a shorter 5000.
constexpr int WAIT_MS = 20000;

QByteArray cp866(const QString &text)
{
    // Text that the pages send is compared in CP866 bytes, both in the requisite parameters and in
    // the hex of the page commands.
    return QTextCodec::codecForName("CP866")->fromUnicode(text);
}

// busyWordShown matches this exact text, so any change to the page's wording must be made here
// too.
const QString BUSY = QStringLiteral("Выполняется операция с ККТ. Дождитесь ее окончания");
// Compared with entries of dialogLines, so these keep its kind|title|text form;
// READ_BACK_INCOMPLETE is matched with startsWith, so more text may follow it.
const QString REGISTRATION_DONE = QStringLiteral("info|Инфо|Регистрация ККТ выполнена");
const QString CHECK_OPENED = QStringLiteral("info|Инфо|Чек успешно открыт");
const QString SHIFT_OPENED = QStringLiteral("info|Инфо|Смена успешно открыта");
const QString READ_BACK_INCOMPLETE =
    QStringLiteral("warning|Внимание|Не удалось прочитать реквизиты последней регистрации: 1117");

// The registration of the emulator's register, as a re-registration sends it.
const QString DEFAULT_INN = QStringLiteral("0012345673");
const QString DEFAULT_REG_NUMBER = QStringLiteral("0000000001027045");
// Not what the register holds (ООО "Ромашка" and its address).
const QString TYPED_NAME = QStringLiteral("Магазин у дома");
// registrationSendsThePressedForm checks these as the texts of tags 1048 and 1009, and also as the
// field contents after the press.
const QString TYPED_ADDRESS = QStringLiteral("Улица 2");

} // namespace

// Declared early because Row names the class before its definition.
class TestPageBoxes;
// What a row does: sets up, presses and answers its box, and checks.
using Row = std::function<void(TestPageBoxes *)>;
// Lets a Row be stored in a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(Row)

class TestPageBoxes : public QObject
{
    Q_OBJECT

private:
    // Owns the emulator and the controller that every helper reaches; cleanup resets it only after
    // the pages and the script.
    std::unique_ptr<LinkFixture> link;
    // Set as the root's main window in init, and unset again before the link is reset.
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<RegistrationWidget> registration;
    std::unique_ptr<CashModeWidget> cash;
    std::unique_ptr<ReportModeWidget> reports;
    std::unique_ptr<ServiceFrStateWidget> statePage;
    // Answers the boxes the pages open; it is created last in init and reset first in cleanup.
    std::unique_ptr<ScriptedDialogs> script;

    FrEmulator *device() const { return link->device(); }
    FrCommandsController *controller() const { return link->controller(); }

    template<typename T>
    static T *child(QWidget *page, const char *name)
    {
        // Looks the widget up by objectName; when nothing is found it logs NO_CHILD with the name,
        // so a renamed widget shows up in the test output.
        T *widget = page->findChild<T *>(QLatin1String(name));
        if (!widget)
            qWarning() << "NO_CHILD" << name;
        return widget;
    }
    // QAbstractButton::click emits clicked at once, so slots connected directly run before it
    // returns.
    static void click(QWidget *page, const char *name) { child<QPushButton>(page, name)->click(); }

    // The add-task frames of the device, one per task.
    QList<QByteArray> tasks() const
    {
        QList<QByteArray> out;
        QList<int> tids;
        // Frames are taken in log order, so the commands come out in the order the tasks were
        // added.
        for (const EmuFrameRecord &frame : device()->receivedFrames()) {
            // A frame sent again with a tid already seen is the same task and counts once; only
            // the first command for each tid is kept.
            if (frame.isAddTask() && !tids.contains(frame.tid)) {
                tids << frame.tid;
                out << frame.command;
            }
        }
        return out;
    }
    int count(quint8 code) const
    {
        int n = 0;
        // Matches the first byte of each task's command; with tasks E8…, E8… and A4…, count(0xE8)
        // gives 2.
        for (const QByteArray &command : tasks())
            n += quint8(command.at(0)) == code ? 1 : 0;
        return n;
    }
    // The parameters of the set-requisite commands the device received.
    QList<QByteArray> requisitesSent() const
    {
        QList<QByteArray> out;
        for (const QByteArray &command : tasks()) {
            // The command byte is stripped, so each entry has the same layout as the form's
            // requisite data from registrationForm.
            if (quint8(command.at(0)) == 0xE8)
                out << command.mid(1);
        }
        return out;
    }
    QByteArray sentText(quint16 tag) const
    {
        for (const QByteArray &param : requisitesSent()) {
            // The tag is little-endian in bytes 3 and 4 of the parameters; bytes F1 03 there give
            // 0x03F1 = 1009. The text starts at byte 7, and the first matching requisite wins.
            if ((quint8(param.at(3)) | quint8(param.at(4)) << 8) == tag)
                return param.mid(7);
        }
        // An empty array means that no requisite carried the tag.
        return QByteArray();
    }
    // Both sides must be empty: a task still queued in the controller, or one the device is still
    // running, can still bring an answer.
    bool queueIdle() const { return controller()->queuedTaskCount() == 0 && device()->taskCount() == 0; }

    // ---- the registration page ----

    void setText(const char *name, const QString &value) const
    {
        child<QLineEdit>(registration.get(), name)->setText(value);
    }
    QString text(const char *name) const { return child<QLineEdit>(registration.get(), name)->text(); }
    bool registrationIdle() const
    {
        const int action = registration->pendingAction();
        // A pending state request still counts as idle, so the periodic state reads do not keep
        // the page from ever being idle.
        return (action == RegistrationWidget::Idle || action == RegistrationWidget::StateRequest)
            && !registration->isModeChangeActive() && queueIdle();
    }
    // The link up, the register read back, the form filled for its
    // re-registration with a name and an address of the user's own; the
    // device's frame log cleared.
    void readyToRegister()
    {
        QVERIFY(link->connectLink());
        registration->refresh();
        // Waits until the refresh has actually sent a 0xA4 task; otherwise registrationIdle could
        // hold before the refresh has queued anything.
        QVERIFY(LumiraTest::waitFor([this] { return count(0xA4) >= 1; }, 10000));
        QVERIFY(LumiraTest::waitFor([this] { return registrationIdle(); }, WAIT_MS));
        setText("leFnsWebSite", "www.nalog.gov.ru");
        setText("leSenderEmail", "kassa@example.ru");
        setText("leRegNumber", DEFAULT_REG_NUMBER);
        setText("leUserName", TYPED_NAME);
        setText("leUserInn", DEFAULT_INN);
        setText("leBoxNumber", QString());
        setText("leAddress", TYPED_ADDRESS);
        setText("lePlace", "Hall");
        child<QComboBox>(registration.get(), "cbOfdName")->setCurrentIndex(3);
        // Every box is cleared and then exactly one is checked, so the state left by the refresh
        // does not leak into the form.
        for (QCheckBox *box : registration->findChildren<QCheckBox *>())
            box->setChecked(false);
        child<QCheckBox>(registration.get(), "cbFiscalTraditional")->setChecked(true);
        auto *tabs = child<QTabWidget>(registration.get(), "tabWidget");
        // Shows tabs 1 and 2 and then returns to 0, so whatever the page does when a tab is shown
        // has run before the form is read.
        tabs->setCurrentIndex(1);
        tabs->setCurrentIndex(2);
        tabs->setCurrentIndex(0);
        // setChecked does not emit clicked, so the page's click slots are invoked by name to make
        // the dependent controls follow the boxes.
        QMetaObject::invokeMethod(registration.get(), "on_cbSeparateMode_clicked");
        QMetaObject::invokeMethod(registration.get(), "on_cbAutomatMode_clicked");
        child<QComboBox>(registration.get(), "cbRegReasonCode")->setCurrentIndex(4);
        // From here on the frame log holds only what the press sends, which tasks, count and
        // requisitesSent rely on.
        device()->clearFrameLog();
    }
    QList<QByteArray> registrationForm() const
    {
        QList<QByteArray> form;
        for (const RekvItem &item : registration->registrationRequisites())
            form << item.data();
        return form;
    }
    // "Выполнить регистрацию" pressed: what goes out is the form of the
    // press, with the user's name and address, and the form still shows them.
    void registrationSendsThePressedForm(const std::function<void()> &beforePress = {})
    {
        // Runs before the form is captured, so a refresh started here overlaps the press rather
        // than coming after it.
        if (beforePress)
            beforePress();
        // The expected sending is the form as it stands at the press, not after any refresh that
        // completes while the box is open.
        const QList<QByteArray> pressed = registrationForm();
        click(registration.get(), "pbDoRegistration");
        QTRY_VERIFY_WITH_TIMEOUT(dialogLines(*script).contains(REGISTRATION_DONE), WAIT_MS);
        QVERIFY(LumiraTest::waitFor([this] { return registrationIdle(); }, WAIT_MS));
        // The whole list is compared in order, so an extra, missing or reordered requisite fails
        // the check, as does one taken from the register instead of the form.
        QCOMPARE(requisitesSent(), pressed);
        QCOMPARE(sentText(1048), cp866(TYPED_NAME));
        QCOMPARE(sentText(1009), cp866(TYPED_ADDRESS));
        QCOMPARE(text("leUserName"), TYPED_NAME);
        QCOMPARE(text("leAddress"), TYPED_ADDRESS);
        QVERIFY(!registration->isOperationActive());
    }

    // ---- the cash page ----

    void openShift(bool checkOpen = false)
    {
        device()->updateState([checkOpen](EmuState &s) {
            s.shiftOpen = true;
            // The shift is placed one hour before the device's own time, so it counts as open but
            // not newly opened.
            s.shiftOpenedAt = s.deviceDateTime().addSecs(-3600);
            if (checkOpen) {
                s.mode = 1;
                s.checkOpen = true;
                s.checkKind = 1;
            }
        });
    }
    // The cash-in tab shown (its first visit reads the counters) with 5.00
    // to bring in; the device's frame log cleared.
    void cashInReady()
    {
        // Showing the tab triggers the counter read of its first visit; the wait lets that read
        // finish before the sum is set.
        child<QTabWidget>(cash.get(), "mainTabWidget")->setCurrentWidget(child<QWidget>(cash.get(), "tabInOutMoney"));
        QVERIFY(LumiraTest::waitFor([this] { return cashIdle(); }, WAIT_MS));
        child<QDoubleSpinBox>(cash.get(), "sbInOutSumm")->setValue(5);
        device()->clearFrameLog();
    }
    bool cashIdle() const
    {
        // currentOperationValue must be 0 as well as the queue being empty; a running mode change
        // or requisite set also keeps the page busy.
        return cash->currentOperationValue() == 0 && !cash->isModeChangeActive() && !cash->isRekvSetActive()
            && queueIdle();
    }

    // A timer presses another button of the page while the box is open (a
    // press that was queued, as an automatic start would come): refused
    // with the busy word, the page being held.
    void pressMeanwhile(QWidget *page, const char *button, bool *pressed)
    {
        // readUntil calls its callback repeatedly, and this flag makes sure only one press is
        // queued.
        if (*pressed)
            return;
        *pressed = true;
        // Deferred to the event loop so that the click lands while the box is still being read;
        // with page as the context object, the call is skipped if the page is already gone.
        QTimer::singleShot(0, page, [page, button] { click(page, button); });
    }
    bool busyWordShown() const
    {
        for (const DialogRecord &record : script->records()) {
            if (record.text == BUSY)
                return true;
        }
        return false;
    }

    // A read another party queued while a box is open, as a read that
    // waited for the register would be: answered, not dropped by a clear
    // after the box.
    struct QueuedRead
    {
        // The identifier the controller gave the read; the two slots below compare every answer
        // and every clear against it.
        quint8 tid = 0;
        bool queued = false;
        bool answered = false;
        bool dropped = false;
    };
    void queueRead(QueuedRead *read, QObject *scope)
    {
        // Guarded because the readUntil callback may be called more than once.
        if (read->queued)
            return;
        read->queued = true;
        read->tid = controller()->sendGetFrVersionCommand().tid();
        // scope is the connection context, so both connections end when the caller's local scope
        // object is destroyed, before the stack QueuedRead they write to disappears.
        connect(controller(), &FrCommandsController::assyncAnswer, scope, [read](uchar tid, const QByteArray &) {
            if (tid == read->tid)
                read->answered = true;
        });
        connect(controller(), &FrCommandsController::sendBufferCleared, scope,
                [read](const QList<quint8> &dropped) {
                    if (dropped.contains(read->tid))
                        read->dropped = true;
                });
    }
    // The page's command refused; while the user reads the word a read is
    // queued, and the register, slow, answers it after the word is closed.
    void errorWordWhileARead(WaitCommandWidget *page, const char *button, quint8 command)
    {
        errorWordWhileARead(page, [page, button] { click(page, button); }, command);
    }
    void errorWordWhileARead(WaitCommandWidget *page, const std::function<void()> &press, quint8 command)
    {
        // The fault aims at the command the page sends, so the page shows its warning instead of
        // going on.
        device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::command(command), 0x66));
        // Clearing the log after arming the fault leaves only what this press sends.
        device()->clearFrameLog();
        QObject scope;
        QueuedRead read;
        script->accept().readUntil([&] {
            // The delay is set only once the word is open, so the read queued here is answered
            // late, after the word has been closed.
            device()->setResultDelay(300);
            queueRead(&read, &scope);
            // Returns true on its first call, so the word stays open only as long as that one
            // call.
            return true;
        });
        press();
        // read.queued confirms that the box really opened and that the callback ran.
        QTRY_VERIFY_WITH_TIMEOUT(read.queued, WAIT_MS);
        QCOMPARE(script->records().value(0).kind, DialogKind::Warning);
        // Waits for either outcome so that a dropped read fails with the message below instead of
        // a plain timeout.
        QTRY_VERIFY_WITH_TIMEOUT(read.answered || read.dropped, WAIT_MS);
        QVERIFY2(!read.dropped, "the read queued while the word was open was dropped");
        QVERIFY(read.answered);
        // The page must also have released its operation once the error word is closed.
        QVERIFY(!page->isOperationActive());
    }

private slots:
    void initTestCase() { initShellResources(); }

    void init()
    {
        link = std::make_unique<LinkFixture>();
        QVERIFY(link->isValid());
        // The rows need the link over TCP; useTcp returning 0 fails the setup here.
        QVERIFY(link->useTcp() != 0);
        window = std::make_unique<RecordingWindow>();
        link->root()->setMainWindow(window.get());
        registration = std::make_unique<RegistrationWidget>();
        cash = std::make_unique<CashModeWidget>();
        reports = std::make_unique<ReportModeWidget>();
        statePage = std::make_unique<ServiceFrStateWidget>();
        // Every page gets the same shortened state-read delay, keeping its periodic reads frequent
        // during a row.
        for (WaitCommandWidget *page : std::initializer_list<WaitCommandWidget *>{
                 registration.get(), cash.get(), reports.get(), statePage.get()})
            page->setStateReadDelay(20);
        script = std::make_unique<ScriptedDialogs>();
    }

    void cleanup()
    {
        // Dialogs and pages go before the link they use; the main window is unset before the root
        // goes with the link, and the window is destroyed last.
        script.reset();
        statePage.reset();
        reports.reset();
        cash.reset();
        registration.reset();
        link->root()->setMainWindow(nullptr);
        link.reset();
        window.reset();
    }

    // The register answers while the box is open: the refresh's reads under
    // the activation question (the form of the press goes out), and a read
    // queued while a page's error word is read (the clear after the error
    // goes out before the word, so the read is not dropped).
    void theRegisterAnswersWhileABoxIsOpen_data()
    {
        QTest::addColumn<Row>("row");
        QTest::newRow("registration: the activation question, pressed during the refresh's mode change")
            << Row([](TestPageBoxes *t) {
                   t->readyToRegister();
                   // A short result delay makes the refresh's reads come back while the question
                   // is still open.
                   t->device()->setResultDelay(40);
                   int answersWhileOpen = 0;
                   bool open = false;
                   QObject scope;
                   connect(t->controller(), &FrCommandsController::assyncAnswer, &scope,
                           [&] { answersWhileOpen += open ? 1 : 0; });
                   t->script->answer(QMessageBox::Yes).readUntil([&] {
                       open = true;
                       // The question is held open until the refresh is no longer the page's
                       // operation.
                       return t->registration->operationName() != "REFRESH";
                   }, WAIT_MS);
                   // The refresh starts just before the press, so the press lands in its mode
                   // change.
                   t->registrationSendsThePressedForm([t] { t->registration->refresh(); });
                   QVERIFY(answersWhileOpen > 0);
               });
        QTest::newRow("cash: a cash-in refused") << Row([](TestPageBoxes *t) {
            QVERIFY(t->link->connectLink());
            t->cashInReady();
            t->errorWordWhileARead(t->cash.get(), "pbIntroduction", 0x49);
        });
        QTest::newRow("reports: a report refused") << Row([](TestPageBoxes *t) {
            QVERIFY(t->link->connectLink());
            t->errorWordWhileARead(t->reports.get(), "pbXReportFull", 0x67);
        });
        QTest::newRow("registration: the preview's activation refused") << Row([](TestPageBoxes *t) {
            t->readyToRegister();
            t->errorWordWhileARead(t->registration.get(), "pbPreviewPrint", 0xA6);
        });
        QTest::newRow("device state: the select mode refused") << Row([](TestPageBoxes *t) {
            QVERIFY(t->link->connectLink());
            t->errorWordWhileARead(t->statePage.get(), "pbSetSelectMode", 0x48);
        });
        QTest::newRow("firmware test: the address list refused") << Row([](TestPageBoxes *t) {
            QVERIFY(t->link->connectLink());
            // A five-byte reference file in a temporary directory, with the download path in the
            // same directory, so the page has files to work with and the row leaves nothing
            // behind.
            QTemporaryDir files;
            QVERIFY(files.isValid());
            QFile reference(files.filePath("reference.bin"));
            QVERIFY(reference.open(QIODevice::WriteOnly) && reference.write("image") == 5);
            reference.close();
            TestFirmwareWidget page;
            page.setStateReadDelay(20);
            child<QLineEdit>(&page, "leFileName")->setText(reference.fileName());
            child<QLineEdit>(&page, "leSavePath")->setText(files.filePath("downloaded.bin"));
            // The page is local to the row, and doTest is called directly because its press has no
            // button in this row.
            t->errorWordWhileARead(&page, [&page] { page.doTest(); }, 0x91);
        });
    }
    void theRegisterAnswersWhileABoxIsOpen()
    {
        QFETCH(Row, row);
        // Runs the row's function on this test object; the row holds the whole scenario.
        row(this);
    }

    // A timer fires while the box is open: the tab shown again (the page's
    // refresh, as the main window starts it), the read-back's limit, a press
    // queued meanwhile. The page holds its operation from the press, its
    // box included, and sends what was pressed.
    void aTimerFiresWhileABoxIsOpen_data()
    {
        QTest::addColumn<Row>("row");
        QTest::newRow("registration: the activation question, the tab shown meanwhile")
            << Row([](TestPageBoxes *t) {
                   t->readyToRegister();
                   bool shown = false;
                   t->script->answer(QMessageBox::Yes).readUntil([&] {
                       // Only the first call starts a refresh, just as one showing of the tab
                       // would.
                       if (!shown) {
                           shown = true;
                           t->registration->refresh();
                       }
                       return t->registration->operationName() != "REFRESH";
                   }, WAIT_MS);
                   t->registrationSendsThePressedForm();
                   // No 0xE9 task may go out, even though a refresh ran while the question was
                   // open.
                   QCOMPARE(t->count(0xE9), 0);
               });
        QTest::newRow("registration: the activation question, the read-back's limit running out")
            << Row([](TestPageBoxes *t) {
                   t->readyToRegister();
                   // A 300 ms work limit, together with a lost result for the tag 1117 read, lets
                   // the read-back run out while the question is open.
                   t->registration->setDeviceWorkLimit(300);
                   t->device()->addAimedFault(
                       EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::tagRead(1117)));
                   t->device()->setResultDelay(20);
                   t->script->answer(QMessageBox::Yes).readUntil([t] {
                       return t->registration->operationName() != "REFRESH";
                   }, WAIT_MS);
                   // The second box, the warning about the read-back, is simply accepted.
                   t->script->accept();
                   t->registrationSendsThePressedForm([t] {
                       t->registration->refresh();
                       QTRY_VERIFY_WITH_TIMEOUT(
                           t->registration->pendingAction() == RegistrationWidget::TagsOutstanding, WAIT_MS);
                   });
                   // value(1) is the second dialog line, the warning that follows the question.
                   QVERIFY(dialogLines(*t->script).value(1).startsWith(READ_BACK_INCOMPLETE));
               });
        QTest::newRow("registration: the refresh's question on edits, the tab shown again")
            << Row([](TestPageBoxes *t) {
                   t->readyToRegister();
                   // Typed by the user: the refresh asks first.
                   QMetaObject::invokeMethod(t->registration.get(), "formEditedByUser");
                   int refreshes = 0;
                   bool locked = false;
                   t->script->answer(QMessageBox::No).readUntil([&] {
                       if (refreshes == 0) {
                           ++refreshes;
                           // Records whether the form is locked while the question is open, then
                           // starts a second refresh at that moment.
                           locked = !child<QLineEdit>(t->registration.get(), "leUserName")->isEnabled();
                           t->registration->refresh();
                       }
                       return true;
                   });
                   t->registration->refresh();
                   QVERIFY(locked);
                   QVERIFY(LumiraTest::waitFor([t] { return t->registrationIdle(); }, WAIT_MS));
                   // One refresh, the form as the user left it.
                   QCOMPARE(t->count(0xA4), 1);
                   QCOMPARE(t->text("leUserName"), TYPED_NAME);
               });
        QTest::newRow("registration: the activation question, a preview pressed meanwhile")
            << Row([](TestPageBoxes *t) {
                   t->readyToRegister();
                   bool pressed = false;
                   t->script->answer(QMessageBox::Yes).readUntil([&] {
                       t->pressMeanwhile(t->registration.get(), "pbPreviewPrint", &pressed);
                       // The question stays open until the preview press has been refused with the
                       // busy word.
                       return t->busyWordShown();
                   }, 5000);
                   t->script->accept();
                   t->registrationSendsThePressedForm();
                   QVERIFY(t->busyWordShown());
                   // Exactly one 0xA6 task went out, so the refused preview added none of its own.
                   QCOMPARE(t->count(0xA6), 1);
               });
        QTest::newRow("cash: the shift's comment, a cash-in pressed meanwhile") << Row([](TestPageBoxes *t) {
            QVERIFY(t->link->connectLink());
            t->cashInReady();
            bool pressed = false;
            // Answers the shift-open comment box with a text; the busy word that follows is
            // accepted.
            t->script->answerText("Утро").readUntil([&] {
                t->pressMeanwhile(t->cash.get(), "pbIntroduction", &pressed);
                return t->busyWordShown();
            }, 5000);
            t->script->accept();
            click(t->cash.get(), "pbCycleOpen");
            QTRY_VERIFY_WITH_TIMEOUT(dialogLines(*t->script).contains(SHIFT_OPENED), WAIT_MS);
            QVERIFY(LumiraTest::waitFor([t] { return t->cashIdle(); }, WAIT_MS));
            QVERIFY(t->busyWordShown());
            // The cash-in press was refused and sent nothing, while the shift opening sent exactly
            // one 0x9A task.
            QCOMPARE(t->count(0x49), 0);
            QCOMPARE(t->count(0x9A), 1);
            // The first page command ends with the comment as spaced hex of its CP866 bytes.
            QVERIFY(t->link->pageCommands().value(0).endsWith(QString::fromLatin1(cp866("Утро").toHex(' '))));
        });
        QTest::newRow("cash: the cancel of the open check offered, a cash-in pressed meanwhile")
            << Row([](TestPageBoxes *t) {
                   // The shift and an open check are set before connecting, so the page finds them
                   // on its first read.
                   t->openShift(true);
                   QVERIFY(t->link->connectLink());
                   t->cashInReady();
                   bool pressed = false;
                   // Declines the offered cancel; the busy word is accepted afterwards.
                   t->script->answer(QMessageBox::No).readUntil([&] {
                       t->pressMeanwhile(t->cash.get(), "pbIntroduction", &pressed);
                       return t->busyWordShown();
                   }, 5000);
                   t->script->accept();
                   click(t->cash.get(), "pbCheckOpen");
                   // Exactly two records are expected: the cancel question and the busy word.
                   QTRY_COMPARE_WITH_TIMEOUT(t->script->records().size(), 2, WAIT_MS);
                   QVERIFY(LumiraTest::waitFor([t] { return t->cashIdle(); }, WAIT_MS));
                   QVERIFY(!t->cash->isOperationActive());
                   QVERIFY(t->busyWordShown());
                   QCOMPARE(t->count(0x49), 0);
                   // Neither the refused cash-in nor the declined cancel may send a 0x49 or a 0x59
                   // task.
                   QCOMPARE(t->count(0x59), 0);
               });
        // Each button opens a box before its report; only pbOpenCycleReport's box asks for a
        // comment text, and the other two are answered No.
        for (const char *button : {"pbOpenCycleReport", "pbCloseFnArchive", "pushButton"}) {
            QTest::newRow(qPrintable(QString("reports: %1's box, another report pressed meanwhile").arg(button)))
                << Row([button](TestPageBoxes *t) {
                       QVERIFY(t->link->connectLink());
                       t->device()->clearFrameLog();
                       bool pressed = false;
                       bool locked = false;
                       const bool comment = QByteArray(button) == "pbOpenCycleReport";
                       if (comment)
                           t->script->answerText("Утро");
                       else
                           t->script->answer(QMessageBox::No);
                       t->script->readUntil([&] {
                           // A disabled sbFdByNumber during the box shows that the reports page is
                           // held while it is open.
                           locked = !child<QWidget>(t->reports.get(), "sbFdByNumber")->isEnabled();
                           t->pressMeanwhile(t->reports.get(), "pbXReportFull", &pressed);
                           return t->busyWordShown();
                       }, 5000);
                       t->script->accept();
                       click(t->reports.get(), button);
                       QVERIFY(locked);
                       QVERIFY(t->busyWordShown());
                       QVERIFY(LumiraTest::waitFor(
                           [t] { return !t->reports->isOperationActive() && t->queueIdle(); }, WAIT_MS));
                       QCOMPARE(t->count(0x67), 0);
                       // Only the comment box leads to a 0x9A task; the declined boxes send
                       // nothing.
                       QCOMPARE(t->count(0x9A), comment ? 1 : 0);
                   });
        }
    }
    void aTimerFiresWhileABoxIsOpen()
    {
        QFETCH(Row, row);
        // Same dispatch as the other test slot: the fetched row runs on this test object.
        row(this);
    }
};

// The moc include is needed because a Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestPageBoxes)
#include "tst_pageboxes.moc"
