/*
 * Tests DialogService, the layer every dialog call goes through, with and without a
 * ScriptedDialogs responder. With none installed, real boxes and dialogs open and a timer closes
 * them. With one installed, each call is recorded as a DialogRecord and takes the next queued
 * answer of any kind; with nothing queued it gets what a cancel would give. Further tests cover
 * range clamping, mismatched answers, a reading time during which the event loop runs, answers
 * held until a condition holds, boxes opened while another is read, and nested responders
 * restoring the outer one.
 */
#include "dialogs/dialogservice.h"
#include "dialogs/scripteddialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

// Registering DialogKind and the Ask function type lets QTest data columns carry them.
Q_DECLARE_METATYPE(DialogKind)

using Ask = std::function<QMessageBox::StandardButton(QWidget *, const QString &, const QString &,
                                                      QMessageBox::StandardButtons,
                                                      QMessageBox::StandardButton)>;
Q_DECLARE_METATYPE(Ask)

namespace {

// A small dialog of the program's kind: OK accepts only with a name typed.
class NameDialog : public QDialog
{
public:
    // OK accepts only when the name field holds text. A click on an empty field leaves the dialog
    // open with its result unchanged, which customDialogRunByAction relies on.
    NameDialog()
    {
        setWindowTitle("Добавление товара");
        auto *layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        edit->setObjectName("leName");
        ok = new QPushButton("Ок", this);
        layout->addWidget(edit);
        layout->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, [this] {
            if (!edit->text().isEmpty())
                accept();
        });
    }
    // Public so a scripted action can type into the field and click OK.
    QLineEdit *edit = nullptr;
    QPushButton *ok = nullptr;
};

// A dialog that refuses to be accepted.
class RefusingDialog : public QDialog
{
public:
    // Accepting does nothing, so exec comes back Rejected even when the script accepts.
    void accept() override {}
};

// Closes the next modal window the real dialog layer opens.
void closeNextModal(const std::function<void(QWidget *)> &close)
{
    // The check runs on a later event-loop pass, after the caller has entered exec. If no modal
    // widget is up yet it reschedules itself, waiting as many passes as the window takes to
    // appear.
    QTimer::singleShot(0, [close] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            closeNextModal(close);
            return;
        }
        close(modal);
    });
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void realDialogsWithoutResponder()
    {
        // With no responder, DialogService opens a real box; the timer reads its title and text,
        // then clicks OK.
        QVERIFY(!DialogService::responder());
        QString title;
        QString text;
        closeNextModal([&](QWidget *modal) {
            title = modal->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                text = box->text();
                box->button(QMessageBox::Ok)->click();
            } else {
                modal->close();
            }
        });
        QCOMPARE(DialogService::warning(nullptr, "Внимание", "Нет связи"), QMessageBox::Ok);
        QCOMPARE(title, QString("Внимание"));
        QCOMPARE(text, QString("Нет связи"));

        NameDialog dialog;
        // Accepting the shown dialog is what makes exec return Accepted.
        closeNextModal([](QWidget *modal) {
            if (auto *shown = qobject_cast<QDialog *>(modal))
                shown->accept();
            else
                modal->close();
        });
        QCOMPARE(DialogService::exec(&dialog), int(QDialog::Accepted));
    }

    void messageBoxesRecordedAndAnswered_data()
    {
        QTest::addColumn<Ask>("ask");
        QTest::addColumn<DialogKind>("kind");
        // All four box functions share one signature, so each row pairs a function with the kind
        // its record must carry.
        QTest::newRow("information") << Ask(&DialogService::information) << DialogKind::Information;
        QTest::newRow("warning") << Ask(&DialogService::warning) << DialogKind::Warning;
        QTest::newRow("critical") << Ask(&DialogService::critical) << DialogKind::Critical;
        QTest::newRow("question") << Ask(&DialogService::question) << DialogKind::Question;
    }

    void messageBoxesRecordedAndAnswered()
    {
        QFETCH(Ask, ask);
        QFETCH(DialogKind, kind);
        ScriptedDialogs script;
        // One queued answer: once taken, pendingAnswers falls from 1 to 0, and the record is
        // marked scripted and matched to the box kind.
        script.answer(QMessageBox::Retry);
        const QMessageBox::StandardButton button =
            ask(nullptr, "Подтверждение", "Повторить?", QMessageBox::Retry | QMessageBox::Cancel,
                QMessageBox::Cancel);
        QCOMPARE(button, QMessageBox::Retry);
        QCOMPARE(script.records().size(), 1);
        const DialogRecord record = script.lastRecord();
        QCOMPARE(record.kind, kind);
        QCOMPARE(record.title, QString("Подтверждение"));
        QCOMPARE(record.text, QString("Повторить?"));
        QCOMPARE(record.buttons, QMessageBox::Retry | QMessageBox::Cancel);
        QCOMPARE(record.defaultButton, QMessageBox::Cancel);
        QCOMPARE(record.answer.button, QMessageBox::Retry);
        QVERIFY(record.scripted);
        QVERIFY(record.matched);
        QCOMPARE(script.pendingAnswers(), 0);
    }

    void defaultButtonsOfTheLayer()
    {
        ScriptedDialogs script;
        // With no buttons given, warning offers Ok and question Yes|No; information asked with
        // NoButton still records Ok.
        DialogService::warning(nullptr, "Внимание", "a");
        DialogService::question(nullptr, "Внмиание", "b");
        DialogService::information(nullptr, "Инфо", "c", QMessageBox::NoButton);
        QCOMPARE(script.records().at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(script.records().at(1).buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(script.records().at(2).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void unscriptedBoxGetsEscapeButton_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("answer");
        // With nothing queued, a box is answered as Escape would answer it. Yes|No gives No even
        // when Yes is the default. Cancel wins when offered, a lone Ok gives Ok, and Retry|Ignore
        // gives Ignore.
        QTest::newRow("ok") << int(QMessageBox::Ok) << int(QMessageBox::NoButton)
                            << int(QMessageBox::Ok);
        QTest::newRow("yes no") << int(QMessageBox::Yes | QMessageBox::No)
                                << int(QMessageBox::NoButton) << int(QMessageBox::No);
        QTest::newRow("yes no, yes default") << int(QMessageBox::Yes | QMessageBox::No)
                                             << int(QMessageBox::Yes) << int(QMessageBox::No);
        QTest::newRow("yes no cancel") << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
                                       << int(QMessageBox::NoButton) << int(QMessageBox::Cancel);
        QTest::newRow("retry ignore") << int(QMessageBox::Retry | QMessageBox::Ignore)
                                      << int(QMessageBox::NoButton) << int(QMessageBox::Ignore);
    }

    void unscriptedBoxGetsEscapeButton()
    {
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, answer);
        ScriptedDialogs script;
        const auto button = DialogService::question(nullptr, "Q", "?",
                                                    QMessageBox::StandardButtons(buttons),
                                                    QMessageBox::StandardButton(defaultButton));
        QCOMPARE(int(button), answer);
        QVERIFY(!script.lastRecord().scripted);
        QCOMPARE(int(script.lastRecord().answer.button), answer);
    }

    void acceptAndRejectOnBoxes()
    {
        ScriptedDialogs script;
        // accept presses the default button, or Yes when none is given. The first question returns
        // Yes and the second, whose default is No, returns No; reject gives No.
        script.accept().accept().reject();
        QCOMPARE(DialogService::question(nullptr, "Q", "?"), QMessageBox::Yes);
        QCOMPARE(DialogService::question(nullptr, "Q", "?", QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::No),
                 QMessageBox::No);
        QCOMPARE(DialogService::question(nullptr, "Q", "?"), QMessageBox::No);
    }

    void textInput()
    {
        ScriptedDialogs script;
        // answerText supplies text with ok true, and reject returns an empty string with ok false.
        // accept keeps the initial value, here "30", with ok true.
        script.answerText("Иванов").reject().accept();
        bool ok = false;
        QCOMPARE(DialogService::getText(nullptr, "Кассир", "Имя", QLineEdit::Normal, "старое", &ok),
                 QString("Иванов"));
        QVERIFY(ok);
        QCOMPARE(DialogService::getText(nullptr, "Кассир", "Имя", QLineEdit::Normal, "старое", &ok),
                 QString());
        QVERIFY(!ok);
        QCOMPARE(DialogService::getText(nullptr, "Пароль", "Пароль", QLineEdit::Password, "30", &ok),
                 QString("30"));
        QVERIFY(ok);
        const DialogRecord record = script.lastRecord();
        QCOMPARE(record.kind, DialogKind::TextInput);
        QCOMPARE(record.text, QString("Пароль"));
        QCOMPARE(record.echoMode, QLineEdit::Password);
        QCOMPARE(record.initialValue.toString(), QString("30"));
    }

    void intInput()
    {
        ScriptedDialogs script;
        // answerInt(100) against a maximum of 16 comes back as 16. The reject returns the initial
        // value 3 with ok false.
        script.answerInt(7).answerInt(100).reject();
        bool ok = false;
        QCOMPARE(DialogService::getInt(nullptr, "Секция", "Номер", 1, 1, 16, 1, &ok), 7);
        QVERIFY(ok);
        // Held to the range, as the spin box would.
        QCOMPARE(DialogService::getInt(nullptr, "Секция", "Номер", 1, 1, 16, 1, &ok), 16);
        QCOMPARE(DialogService::getInt(nullptr, "Секция", "Номер", 3, 1, 16, 1, &ok), 3);
        QVERIFY(!ok);
        QCOMPARE(script.lastRecord().minimum, 1);
        QCOMPARE(script.lastRecord().maximum, 16);
    }

    void itemInput()
    {
        ScriptedDialogs script;
        script.answerItem("TCP");
        bool ok = false;
        const QStringList items = {"RS-232", "TCP"};
        QCOMPARE(DialogService::getItem(nullptr, "Связь", "Канал", items, 0, false, &ok), QString("TCP"));
        QVERIFY(ok);
        // Unscripted: cancelled, the initial item comes back.
        QCOMPARE(DialogService::getItem(nullptr, "Связь", "Канал", items, 0, false, &ok),
                 QString("RS-232"));
        QVERIFY(!ok);
        // The record keeps the offered items and the editable flag alongside the unscripted mark.
        QCOMPARE(script.lastRecord().items, items);
        QVERIFY(!script.lastRecord().editable);
        QVERIFY(!script.lastRecord().scripted);
    }

    void fileDialogs()
    {
        ScriptedDialogs script;
        // The save dialog has nothing queued, so it returns an empty path and records an
        // unaccepted answer. The record's text field holds the start directory and its filter
        // holds the filter string.
        script.answerFile("/data/reference.bin");
        QCOMPARE(DialogService::getOpenFileName(nullptr, "Файл прошивки", "/data", "*.bin"),
                 QString("/data/reference.bin"));
        QCOMPARE(DialogService::getSaveFileName(nullptr, "Экспорт", "/data", "*.sts"), QString());
        QCOMPARE(script.records().at(0).kind, DialogKind::OpenFile);
        QCOMPARE(script.records().at(0).title, QString("Файл прошивки"));
        QCOMPARE(script.records().at(0).text, QString("/data"));
        QCOMPARE(script.records().at(0).filter, QString("*.bin"));
        QVERIFY(script.records().at(0).answer.accepted);
        QCOMPARE(script.records().at(1).kind, DialogKind::SaveFile);
        QVERIFY(!script.records().at(1).answer.accepted);
    }

    void customDialogRunByAction()
    {
        ScriptedDialogs script;
        // The action receives the executing dialog and returns its result code. The first click is
        // refused because the field is empty, so the action types a name and clicks again, which
        // emits accepted once.
        script.answerWith([](QDialog *dialog) {
            auto *shown = static_cast<NameDialog *>(dialog);
            shown->ok->click();  // refused: no name yet
            if (shown->result() == QDialog::Accepted)
                return int(QDialog::Accepted);
            shown->edit->setText("Кабель");
            shown->ok->click();
            return shown->result();
        });
        NameDialog dialog;
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QCOMPARE(DialogService::exec(&dialog), int(QDialog::Accepted));
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(dialog.edit->text(), QString("Кабель"));
        const DialogRecord record = script.lastRecord();
        QCOMPARE(record.kind, DialogKind::Custom);
        QCOMPARE(record.title, QString("Добавление товара"));
        // NameDialog has no Q_OBJECT, so its meta-object class name is that of QDialog.
        QCOMPARE(record.dialogClass, QString("QDialog"));
        QVERIFY(record.answer.accepted);
    }

    void customDialogAcceptRejectAndDefault()
    {
        ScriptedDialogs script;
        // Two answers are queued for four execs: the first two take accept and reject and emit the
        // matching signal, and the third, unscripted, comes back Rejected.
        script.accept().reject();
        {
            QDialog dialog;
            QSignalSpy accepted(&dialog, &QDialog::accepted);
            QCOMPARE(DialogService::exec(&dialog), int(QDialog::Accepted));
            QCOMPARE(accepted.count(), 1);
        }
        {
            QDialog dialog;
            QSignalSpy rejected(&dialog, &QDialog::rejected);
            QCOMPARE(DialogService::exec(&dialog), int(QDialog::Rejected));
            QCOMPARE(rejected.count(), 1);
        }
        {
            QDialog dialog;
            QCOMPARE(DialogService::exec(&dialog), int(QDialog::Rejected));
            QVERIFY(!script.lastRecord().scripted);
        }
        {
            // A dialog whose checks refuse the acceptance stays unaccepted.
            script.accept();
            RefusingDialog dialog;
            QCOMPARE(DialogService::exec(&dialog), int(QDialog::Rejected));
            QVERIFY(!script.lastRecord().answer.accepted);
        }
        // A null dialog gives Rejected.
        QCOMPARE(DialogService::exec(nullptr), int(QDialog::Rejected));
    }

    void mismatchedAnswerIsConsumedAndFlagged()
    {
        ScriptedDialogs script;
        // The question meets a queued text answer. The layer logs SCRIPTED_DIALOG_MISMATCH,
        // consumes that answer, falls back to No and marks the record unmatched, so the queue does
        // not stall.
        script.answerText("x").answer(QMessageBox::Yes);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SCRIPTED_DIALOG_MISMATCH"));
        QCOMPARE(DialogService::question(nullptr, "Q", "?"), QMessageBox::No);
        QVERIFY(!script.lastRecord().matched);
        // The next dialog takes the next answer.
        QCOMPARE(DialogService::question(nullptr, "Q", "?"), QMessageBox::Yes);
        QVERIFY(script.lastRecord().matched);
    }

    void answersTakenInOrderAcrossKinds()
    {
        ScriptedDialogs script;
        // Answers of different kinds share one queue and are taken in queued order; records keep
        // the order in which dialogs were asked, and clear empties them.
        script.answer(QMessageBox::Yes).answerInt(5).answerFile("/tmp/a.sts");
        QCOMPARE(script.pendingAnswers(), 3);
        QCOMPARE(DialogService::question(nullptr, "1", "?"), QMessageBox::Yes);
        QCOMPARE(DialogService::getInt(nullptr, "2", "n"), 5);
        QCOMPARE(DialogService::getOpenFileName(nullptr, "3"), QString("/tmp/a.sts"));
        QCOMPARE(script.pendingAnswers(), 0);
        QStringList titles;
        for (const DialogRecord &record : script.records())
            titles.append(record.title);
        QCOMPARE(titles, QStringList({"1", "2", "3"}));
        script.clear();
        QVERIFY(script.records().isEmpty());
    }

    // A box is answered as a user reads one: the event loop runs first, so
    // that what was posted before it opened and the timers due while it is
    // read come in; a custom dialog's action runs at the end of that time.
    void answeredAfterTheEventLoopRan()
    {
        ScriptedDialogs script;
        QCOMPARE(script.readingTime(), ScriptedDialogs::defaultReadingTime());
        // With 300 ms of reading time, the 0 ms and 50 ms timers fire before the answer but the 60
        // s timer does not. The custom dialog's action likewise runs after its 50 ms timer.
        script.setReadingTime(300);
        QStringList seen;
        QTimer::singleShot(0, [&] { seen << "posted"; });
        QTimer::singleShot(50, [&] { seen << "timer"; });
        QTimer late;
        late.setSingleShot(true);
        connect(&late, &QTimer::timeout, [&] { seen << "late"; });
        late.start(60000);
        script.answer(QMessageBox::Yes);
        QCOMPARE(DialogService::question(nullptr, "Q", "?"), QMessageBox::Yes);
        QCOMPARE(seen, QStringList({"posted", "timer"}));

        seen.clear();
        script.answerWith([&](QDialog *dialog) {
            seen << "action";
            return dialog->result();
        });
        QTimer::singleShot(50, [&] { seen << "timer"; });
        NameDialog dialog;
        DialogService::exec(&dialog);
        QCOMPARE(seen, QStringList({"timer", "action"}));
    }

    // Answered at once, the event loop not run; a test program may make it
    // every responder's reading time.
    void readAtOnce()
    {
        // setDefaultReadingTime returns the previous default. A responder takes the default when
        // it is constructed, so restoring the default at once leaves this one at ReadAtOnce.
        const int before = ScriptedDialogs::setDefaultReadingTime(ScriptedDialogs::ReadAtOnce);
        ScriptedDialogs script;
        ScriptedDialogs::setDefaultReadingTime(before);
        QCOMPARE(ScriptedDialogs::defaultReadingTime(), before);
        QCOMPARE(script.readingTime(), int(ScriptedDialogs::ReadAtOnce));
        bool posted = false;
        QTimer::singleShot(0, [&] { posted = true; });
        DialogService::information(nullptr, "I", "");
        // The box was answered without running the event loop, so the zero timer has not fired
        // yet. QTRY_VERIFY then runs the loop until it does.
        QVERIFY(!posted);
        QTRY_VERIFY(posted);
    }

    // The box stays open until what its answer waits for has happened, the
    // reading time being over; past its limit it is answered all the same.
    void readUntilHoldsTheBox()
    {
        ScriptedDialogs script;
        // Reading time is zero, yet readUntil holds the dialog until the 300 ms timer sets
        // happened, so the action sees it true.
        script.setReadingTime(0);
        bool happened = false;
        QTimer::singleShot(300, [&] { happened = true; });
        bool happenedAtAnswer = false;
        script.answerWith([&](QDialog *dialog) {
            happenedAtAnswer = happened;
            return dialog->result();
        }).readUntil([&] { return happened; });
        NameDialog dialog;
        DialogService::exec(&dialog);
        QVERIFY(happenedAtAnswer);

        // The condition never holds, so after its 100 ms limit a warning is logged and the box is
        // answered Ok anyway.
        script.answer(QMessageBox::Ok).readUntil([] { return false; }, 100);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SCRIPTED_DIALOG: what .* did not happen"));
        QCOMPARE(DialogService::information(nullptr, "I", ""), QMessageBox::Ok);
    }

    // A box opened while another is read takes the next answer and is
    // answered first; the records keep the order in which they were asked.
    void boxOpenedWhileAnotherIsRead()
    {
        ScriptedDialogs script;
        // The outer question is read for 100 ms. At 10 ms the timer opens an inner warning, which
        // takes the second answer and is answered while the outer box waits. The outer record
        // already exists by then.
        script.setReadingTime(100);
        script.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
        QMessageBox::StandardButton inner = QMessageBox::NoButton;
        bool outerRecordedFirst = false;
        QTimer::singleShot(10, [&] {
            outerRecordedFirst = script.records().size() == 1 && script.records().first().title == "outer";
            inner = DialogService::warning(nullptr, "inner", "");
        });
        QCOMPARE(DialogService::question(nullptr, "outer", "?"), QMessageBox::Yes);
        QCOMPARE(inner, QMessageBox::Ok);
        QVERIFY(outerRecordedFirst);
        QCOMPARE(script.records().size(), 2);
        QCOMPARE(script.records().at(0).title, QString("outer"));
        QCOMPARE(script.records().at(0).answer.button, QMessageBox::Yes);
        QCOMPARE(script.records().at(1).title, QString("inner"));
        QCOMPARE(script.records().at(1).answer.button, QMessageBox::Ok);
    }

    void nestedScriptsRestoreTheOuterOne()
    {
        {
            // Each responder installs itself on construction and restores the previous one on
            // destruction. So the innermost is active, and once both are gone none is.
            ScriptedDialogs outer;
            {
                ScriptedDialogs inner;
                QCOMPARE(DialogService::responder(), &inner);
                DialogService::warning(nullptr, "inner", "");
                QCOMPARE(inner.records().size(), 1);
            }
            QCOMPARE(DialogService::responder(), &outer);
            DialogService::warning(nullptr, "outer", "");
            QCOMPARE(outer.records().size(), 1);
            QCOMPARE(outer.lastRecord().title, QString("outer"));
        }
        QVERIFY(!DialogService::responder());
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
