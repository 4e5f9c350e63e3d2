/*
 * Drives two agent dialogs through their forms: the kind dialog, which ticks agent kinds as bits
 * of a mask, and the data dialog, whose seven rows are shown according to that mask. Helpers find
 * widgets by object name, read the ticked boxes back as bits and the shown rows as a string of 1
 * and 0, and turn AgentInfo into a list through its variant map. Accepting goes through
 * DialogService::exec with a scripted answer that clicks Ок, so the tests also see which dialog
 * class and title were recorded.
 */
#include "dialogs/scripteddialogs.h"
#include "support/pagetesting.h"
#include "support/userentry.h"
#include "widgets/fiscal/agentinformationdialog.h"
#include "widgets/fiscal/agentkindselectdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// The boxes of the kind dialog in bit order.
const QStringList KIND_BOXES = {"cbAgentBankPay",  "cbAgentBankPaySub",   "cbAgentPay",
                                "cbAgentPaySub",   "cbAgentPoverenn",     "cbAgentComissionare",
                                "cbAgentAgent"};
// Box captions, in the same bit order as KIND_BOXES.
const QStringList KIND_TEXTS = {"Банковский платежный агент", "Банковский платежный субагент",
                                "Платежный агент",            "Платежный субагент",
                                "Поверенный",                 "Комиссионер",
                                "Агент"};

// The rows of the data dialog in form order: line edit name without "le".
const QStringList DATA_ROWS = {"PayOperatorName",    "PayOperatorPhone", "PayOperatorAddress",
                               "PayOperatorInn",     "PayAgentOperation", "PayAgentPhone",
                               "PayReceiverPhone"};

// The box for a bit from 0 to 6, found by its object name.
QCheckBox *box(QDialog &dialog, int bit)
{
    return dialog.findChild<QCheckBox *>(KIND_BOXES.at(bit));
}

// A click on the box's indicator, at its left end.
void clickBox(QCheckBox *box)
{
    // The point is half the height in from the left and the top, for example (10, 10) on a box 20
    // pixels high, so the click position does not depend on the caption's width.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier,
                      QPoint(box->height() / 2, box->height() / 2));
}

QPushButton *button(QDialog &dialog, const QString &name)
{
    return dialog.findChild<QPushButton *>(name);
}

// The ticked boxes as bits, in the form.
quint8 ticked(QDialog &dialog)
{
    // Bit n is set when the box at index n is ticked: boxes 0, 1 and 5 give 0x01 | 0x02 | 0x20 =
    // 0x23. Only seven boxes exist, so bit 7 always stays 0.
    quint8 flags = 0;
    for (int bit = 0; bit < KIND_BOXES.size(); ++bit) {
        if (box(dialog, bit)->isChecked())
            flags |= quint8(1 << bit);
    }
    return flags;
}

// The rows shown, one letter each in DATA_ROWS order: the first letter of
// the field after "Pay" ("O" operator, "A" agent, "R" receiver) and a digit.
QString shownRows(QDialog &dialog)
{
    // Builds one '1' or '0' per row, for example "0000011" when only the agent and receiver phones
    // are shown.
    QString shown;
    for (const QString &row : DATA_ROWS) {
        auto *label = dialog.findChild<QLabel *>("lb" + row);
        auto *edit = dialog.findChild<QLineEdit *>("le" + row);
        // isVisibleTo works before the dialog is shown as well, so the same string can be checked
        // before and after show; a label and field that disagree return a message that fails the
        // comparison.
        if (label->isVisibleTo(&dialog) != edit->isVisibleTo(&dialog))
            return "label and field differ for " + row;
        shown += edit->isVisibleTo(&dialog) ? "1" : "0";
    }
    return shown;
}

AgentInfo fullInfo()
{
    AgentInfo info;
    // In the register's code page: "Ок" takes it as it is.
    info.setPayOperatorName("ООО \"Перевод-Пример\"");
    info.setPayOperatorPhone("+70000000101");
    info.setPayOperatorAddress("Тридевятое царство, ул. Сказочная, д. 1");
    // A 10-digit INN, which storedFields places at index 3.
    info.setPayOperatorInn("0012345673");
    info.setPayAgentOperation("Перевод средств");
    info.setPayAgentPhone("+70000000202");
    info.setPayReceiverPhone("+70000000303");
    return info;
}

QStringList storedFields(const AgentInfo &info)
{
    // Map keys are the row names with a lower-case first letter, so "PayOperatorInn" reads the key
    // "payOperatorInn"; a missing key gives an empty string.
    const QVariantMap map = info.toVariantMap();
    QStringList result;
    for (const QString &row : DATA_ROWS) {
        QString key = row;
        key[0] = key.at(0).toLower();
        result << map.value(key).toString();
    }
    return result;
}

} // namespace

class TestAgentDialogs : public QObject
{
    Q_OBJECT

private slots:
    void kindForm()
    {
        // Flags 0 and not exclusive, so no box is ticked and only the form is checked.
        AgentKindSelectDialog dialog(0, false);
        QCOMPARE(dialog.objectName(), QString("AgentKindSelectDialog"));
        QCOMPARE(dialog.windowTitle(), QString("Выбор признака агента"));
        QCOMPARE(dialog.size(), QSize(265, 236));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Each caption is checked, and each box must lie lower than the one before, so the boxes
        // run top to bottom in bit order.
        for (int bit = 0; bit < KIND_BOXES.size(); ++bit) {
            QVERIFY2(box(dialog, bit), qPrintable(KIND_BOXES.at(bit)));
            QCOMPARE(box(dialog, bit)->text(), KIND_TEXTS.at(bit));
            if (bit > 0)
                QVERIFY(box(dialog, bit)->y() > box(dialog, bit - 1)->y());
        }
        QCOMPARE(button(dialog, "pushButton")->text(), QString("Отмена"));
        QCOMPARE(button(dialog, "obOk")->text(), QString("Ок"));
    }

    // flags given, exclusive, boxes the user clicks (bits, in order) -> the
    // boxes ticked at start and the mask returned.
    void kindChoice_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("exclusive");
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("result");
        QTest::newRow("nothing") << 0 << true << QList<int>() << 0 << 0;
        QTest::newRow("single kept") << 0x04 << true << QList<int>() << 0x04 << 0x04;
        // With exclusive set, several given bits shrink to the highest: 0x23 has bits 0, 1 and 5,
        // so only 0x20 stays ticked.
        QTest::newRow("several: highest stays") << 0x23 << true << QList<int>() << 0x20 << 0x20;
        QTest::newRow("all: the agent stays") << 0x7F << true << QList<int>() << 0x40 << 0x40;
        // Clicking bit 3 while bit 0 is ticked moves the tick, so 0x01 becomes 0x08.
        QTest::newRow("another unticks the first") << 0x01 << true << QList<int>({3}) << 0x01
                                                   << 0x08;
        // Clicking the only ticked box leaves it ticked.
        QTest::newRow("ticked cannot be unticked") << 0x10 << true << QList<int>({4}) << 0x10
                                                   << 0x10;
        QTest::newRow("first pick") << 0 << true << QList<int>({6}) << 0 << 0x40;
        QTest::newRow("several picks, last counts") << 0 << true << QList<int>({0, 2, 5}) << 0
                                                    << 0x20;
        QTest::newRow("free: combination kept") << 0x23 << false << QList<int>() << 0x23 << 0x23;
        // Without exclusive, each click toggles its box: removing bit 0 from 0x23 gives 0x22, and
        // adding bit 6 gives 0x62.
        QTest::newRow("free: untick and tick") << 0x23 << false << QList<int>({0, 6}) << 0x23
                                               << 0x62;
        QTest::newRow("free: all") << 0 << false << QList<int>({0, 1, 2, 3, 4, 5, 6}) << 0
                                   << 0x7F;
        // Bit 7 has no box, so 0x80 ticks nothing and returns 0.
        QTest::newRow("bit 7 ignored") << 0x80 << false << QList<int>() << 0 << 0;
    }

    void kindChoice()
    {
        QFETCH(int, flags);
        QFETCH(bool, exclusive);
        QFETCH(QList<int>, clicks);
        QFETCH(int, start);
        QFETCH(int, result);
        AgentKindSelectDialog dialog(quint8(flags), exclusive);
        // The boxes as constructed, before any click.
        QCOMPARE(int(ticked(dialog)), start);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (int bit : clicks)
            clickBox(box(dialog, bit));

        ScriptedDialogs script;
        // The scripted answer clicks Ок on the dialog it is given and returns that dialog's
        // result, which exec must pass back.
        script.answerWith([](QDialog *d) {
            QTest::mouseClick(d->findChild<QPushButton *>("obOk"), Qt::LeftButton);
            return d->result();
        });
        QCOMPARE(DialogService::exec(&dialog), int(QDialog::Accepted));
        // The script recorded the dialog's class and title on the way through exec.
        QCOMPARE(script.lastRecord().dialogClass, QString("AgentKindSelectDialog"));
        QCOMPARE(script.lastRecord().title, QString("Выбор признака агента"));
        QCOMPARE(int(dialog.agentFlags()), result);
    }

    // How the user leaves without "Ок": each rejects.
    void leavingWithoutOk_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close button") << "close";
    }

    void leavingWithoutOk()
    {
        QFETCH(QString, how);
        // Shows the dialog, leaves it in the way named by how, and returns its result; how is
        // captured by reference from QFETCH.
        const auto leave = [&](QDialog &dialog) {
            dialog.show();
            if (how == "cancel")
                QTest::mouseClick(button(dialog, "pushButton"), Qt::LeftButton);
            else if (how == "escape")
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.close();
            return dialog.result();
        };
        AgentKindSelectDialog kind(0x04, true);
        // The choice is changed before leaving, so the reject is checked on an edited form.
        clickBox(box(kind, 5));
        QCOMPARE(leave(kind), int(QDialog::Rejected));
        QVERIFY(kind.isHidden());

        AgentInformationDialog data(0x7F, fullInfo());
        // A field is likewise edited before leaving.
        data.findChild<QLineEdit *>("lePayAgentPhone")->setText("changed");
        QCOMPARE(leave(data), int(QDialog::Rejected));
        QVERIFY(data.isHidden());
    }

    void dataForm()
    {
        // All seven bits are set, so every row is shown.
        AgentInformationDialog dialog(0x7F, AgentInfo());
        QCOMPARE(dialog.objectName(), QString("AgentInformationDialog"));
        QCOMPARE(dialog.windowTitle(), QString("Данные агента"));
        QCOMPARE(dialog.size(), QSize(535, 282));
        const QStringList labels = {"Наименование оператора перевода", "Телефон оператора перевода",
                                    "Адрес оператора перевода", "ИНН оператора перевода",
                                    "Операция платежного агента", "Телефон платежного агента",
                                    "Телефон оператора по приему платежей"};
        for (int i = 0; i < DATA_ROWS.size(); ++i) {
            QCOMPARE(dialog.findChild<QLabel *>("lb" + DATA_ROWS.at(i))->text(), labels.at(i));
            const QLineEdit *edit = dialog.findChild<QLineEdit *>("le" + DATA_ROWS.at(i));
            // No field restricts input by mask or validator.
            QVERIFY(edit->inputMask().isEmpty() && !edit->validator());
        }
        QCOMPARE(button(dialog, "pushButton")->text(), QString("Отмена"));
        QCOMPARE(button(dialog, "pushButton_2")->text(), QString("Ок"));

        // Down the seven fields, then "Ок", then "Отмена".
        QWidget *widget = dialog.findChild<QLineEdit *>("lePayOperatorName");
        QStringList order;
        // Nine steps cover the seven line edits and the two buttons, skipping widgets that take no
        // focus, such as labels.
        for (int i = 0; i < 9; ++i) {
            order << widget->objectName();
            widget = widget->nextInFocusChain();
            while (widget->focusPolicy() == Qt::NoFocus)
                widget = widget->nextInFocusChain();
        }
        QCOMPARE(order, QStringList({"lePayOperatorName", "lePayOperatorPhone",
                                     "lePayOperatorAddress", "lePayOperatorInn",
                                     "lePayAgentOperation", "lePayAgentPhone",
                                     "lePayReceiverPhone", "pushButton_2", "pushButton"}));
    }

    // Rows shown in DATA_ROWS order: five transfer-operator rows, the agent
    // phone, the receiver phone.
    void rowsShownForKinds_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("shown");
        // Bits 0 and 1 show the five operator rows plus the agent phone; bits 2 to 6 show the
        // agent and receiver phones. The agent phone row is shown in every case, even with no kind
        // or with bit 7 alone.
        QTest::newRow("no kind") << 0x00 << "0000010";
        QTest::newRow("bank payment agent") << 0x01 << "1111110";
        QTest::newRow("bank payment subagent") << 0x02 << "1111110";
        QTest::newRow("payment agent") << 0x04 << "0000011";
        QTest::newRow("payment subagent") << 0x08 << "0000011";
        QTest::newRow("attorney") << 0x10 << "0000011";
        QTest::newRow("commission agent") << 0x20 << "0000011";
        QTest::newRow("agent") << 0x40 << "0000011";
        QTest::newRow("both groups") << 0x05 << "1111111";
        QTest::newRow("all") << 0x7F << "1111111";
        QTest::newRow("bit 7 alone") << 0x80 << "0000010";
    }

    void rowsShownForKinds()
    {
        QFETCH(int, flags);
        QFETCH(QString, shown);
        // The rows are checked before show and again after it, so they must already be set at
        // construction.
        AgentInformationDialog dialog(quint8(flags), fullInfo());
        QCOMPARE(shownRows(dialog), shown);
        dialog.show();
        QCOMPARE(shownRows(dialog), shown);
    }

    // Whatever rows are shown, every field comes back as it stands in its
    // line edit, hidden ones included; the INN is shown as it was stored,
    // without padding, and comes back without the spaces around it.
    void dataReturned_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("inn");
        QTest::addColumn<QString>("innBack");
        // Index 3 of storedFields is the INN, which innBack replaces in the expected list.
        QTest::newRow("10-digit INN") << 0x01 << "0012345673" << "0012345673";
        QTest::newRow("12-digit INN") << 0x01 << "001234567890" << "001234567890";
        QTest::newRow("longer INN as stored") << 0x02 << "00123456789012" << "00123456789012";
        QTest::newRow("empty INN stays empty") << 0x01 << "" << "";
        QTest::newRow("spaces around the INN") << 0x01 << " 0012345673  " << "0012345673";
        // Bit 6 alone hides the INN row, yet the INN still comes back.
        QTest::newRow("INN of a hidden row") << 0x40 << "0012345673" << "0012345673";
        QTest::newRow("no kind") << 0x00 << "0012345673" << "0012345673";
    }

    void dataReturned()
    {
        QFETCH(int, flags);
        QFETCH(QString, inn);
        QFETCH(QString, innBack);
        AgentInfo info = fullInfo();
        info.setPayOperatorInn(inn);
        AgentInformationDialog dialog(quint8(flags), info);
        // The line edit shows the INN trimmed, so " 0012345673  " appears as "0012345673".
        QCOMPARE(dialog.findChild<QLineEdit *>("lePayOperatorInn")->text(), inn.trimmed());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        ScriptedDialogs script;
        script.answerWith([](QDialog *d) {
            QTest::mouseClick(d->findChild<QPushButton *>("pushButton_2"), Qt::LeftButton);
            return d->result();
        });
        QCOMPARE(DialogService::exec(&dialog), int(QDialog::Accepted));
        QCOMPARE(script.lastRecord().dialogClass, QString("AgentInformationDialog"));

        // Every other field must come back exactly as fullInfo set it.
        QStringList expected = storedFields(fullInfo());
        expected[3] = innBack;
        QCOMPARE(storedFields(dialog.agentInfo()), expected);
    }

    // "Ок" takes the data only when every text a position sends with it is
    // in the register's code page; else a warning names the row and the
    // characters, and the dialog stays open with the text as entered. A row
    // the kinds do not send is not checked.
    void okChecksTheSentTexts_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("how");
        QTest::addColumn<QStringList>("dialogs");
        // %1 is the row's label and %2 the characters outside the code page, joined with ", ".
        const QString missing =
            QStringLiteral("warning|Внимание|%1: в кодовой странице ККТ (CP866) нет символов %2. Замените их.");
        // Every case runs twice, typed and pasted, with the entry method appended to the row name.
        for (const UserEntry::How how : {UserEntry::How::Typed, UserEntry::How::Pasted}) {
            const auto add = [how](const QString &name, int flags, const QString &row,
                                   const QString &value) -> QTestData & {
                return QTest::newRow(qPrintable(name + ", " + UserEntry::name(how)))
                       << flags << row << value << int(how);
            };
            add("operator name with quotes", 0x01, "lePayOperatorName", "ООО «Перевод»")
                << QStringList(missing.arg("Наименование оператора перевода", "«, »"));
            add("operator name with a number sign", 0x01, "lePayOperatorName", "ООО Перевод №1") << QStringList();
            add("operator address with a dash", 0x02, "lePayOperatorAddress", "Москва — центр")
                << QStringList(missing.arg("Адрес оператора перевода", "—"));
            add("operation with an accent", 0x01, "lePayAgentOperation", "Перевод café")
                << QStringList(missing.arg("Операция платежного агента", "é"));
            // With no kind, the agent phone row is still shown and checked.
            add("agent phone with quotes, no kind", 0x00, "lePayAgentPhone", "+7 «900»")
                << QStringList(missing.arg("Телефон платежного агента", "«, »"));
            add("receiver phone with a dash", 0x04, "lePayReceiverPhone", "+7 900 000—00—00")
                << QStringList(missing.arg("Телефон оператора по приему платежей", "—"));
            // An attorney's position carries no receiver phone.
            add("receiver phone with a dash, not sent", 0x10, "lePayReceiverPhone", "+7 900 000—00—00")
                << QStringList();
            // Flags 0x04 do not show the operator rows, so the name is not checked.
            add("operator name with a dash, not sent", 0x04, "lePayOperatorName", "ООО — Перевод") << QStringList();
        }
    }
    void okChecksTheSentTexts()
    {
        QFETCH(int, flags);
        QFETCH(QString, row);
        QFETCH(QString, value);
        QFETCH(int, how);
        QFETCH(QStringList, dialogs);
        AgentInformationDialog dialog(quint8(flags), fullInfo());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *edit = dialog.findChild<QLineEdit *>(row);
        // UserEntry enters the text in the way named by how, and the edit must hold it unchanged
        // before Ок.
        UserEntry::enter(edit, value, UserEntry::How(how));
        QCOMPARE(edit->text(), value);
        ScriptedDialogs script;
        QTest::mouseClick(button(dialog, "pushButton_2"), Qt::LeftButton);
        // Each dialog raised while Ок is handled is listed as one line; an empty list means the
        // data was accepted.
        QCOMPARE(dialogLines(script), dialogs);
        QCOMPARE(dialog.isVisible(), !dialogs.isEmpty());
        // After a warning, the result stays Rejected, the dialog stays visible and the text is
        // left as entered.
        QCOMPARE(dialog.result(), int(dialogs.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(edit->text(), value);
    }

    void typedDataReturned()
    {
        AgentInformationDialog dialog(0x01, AgentInfo());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QStringList typed = {"Оператор", "+70000000001", "Адрес", "001234567890",
                                   "Операция", "+70000000002", "+70000000003"};
        for (int i = 0; i < DATA_ROWS.size(); ++i) {
            auto *edit = dialog.findChild<QLineEdit *>("le" + DATA_ROWS.at(i));
            // Selecting all first makes insert replace the field's text, as typing over a
            // selection would.
            edit->selectAll();
            edit->insert(typed.at(i));
        }
        QTest::mouseClick(button(dialog, "pushButton_2"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Flags 0x01 hide the receiver phone row, yet its inserted text comes back with the rest.
        QCOMPARE(storedFields(dialog.agentInfo()), typed);
    }
};

QTEST_MAIN(TestAgentDialogs)
#include "tst_agentdialogs.moc"
