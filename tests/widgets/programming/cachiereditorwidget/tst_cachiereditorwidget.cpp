/*
 * Drives the cashier editor widget against an emulated register whose cashier table is table 3,
 * with one row per cashier and three fields: password, name and INN. Each test opens a fresh page
 * in init and closes it in cleanup, then goes through the helpers: load reads the table, pick
 * selects a cashier and checks that the editor row appears, and apply fills the row and presses
 * save. Expected dialogs are gathered with ScriptedDialogs and log lines with MessageCapture.
 * Device frames are checked through fx->cellCommands, using 0x46 for reads and 0x50 for writes,
 * and device contents through fx->cell. Data-driven tests pair each input with the commands,
 * dialogs and still-edited rows it must produce, and aimed faults make chosen cell reads or writes
 * fail or lose their result.
 */
#include "support/messagecapture.h"
#include "support/programmingpage.h"
#include "support/userentry.h"

#include "bcd/bcdutils.h"
#include "dialogs/scripteddialogs.h"

#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// Texts the progress window is shown with, in order: each test compares fx->window->calls with
// "show:" plus one of these, followed by "hide".
const QString MODE_WAIT = QStringLiteral("Setting fr to programming mode");
const QString LOAD_WAIT = QStringLiteral("Load cashmans from KKT...");
const QString SAVE_WAIT = QStringLiteral("Sending cashmans to KKT");
// Appended after a cell name in a NOT_CONFIRMED dialog. It starts with a newline, which writes()
// relies on to tell an unconfirmed cell from a refused one.
const QString UNKNOWN_NOTE = QStringLiteral(
    "\nВыполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, прежде чем "
    "повторять операцию.");
// Dialog lines take the form "kind|title|text"; a failed save adds one "кассир N, field: reason"
// entry after this prefix.
const QString WRITE_FAILED = QStringLiteral("warning|Внимание|При сохранении кассиров произошла ошибка\n");
// %1 is the count of cells the load could not read, for example READ_FAILED.arg(1) when a single
// name cell fails.
const QString READ_FAILED =
    QStringLiteral("warning|Внимание|При чтении таблицы произошла ошибка. Не удалось прочитать %1 ячеек\n");
const QString INN = QStringLiteral("500100732259");
// Followed by the cells whose writes went out but got no answer; each is listed without a reason
// and ends with UNKNOWN_NOTE.
const QString NOT_CONFIRMED = QStringLiteral("warning|Внимание|Запись этих ячеек не подтверждена ККТ:\n");

// Formats a row as the two lowercase hex digits used in the expected frames: row 10 gives "0a" and
// row 17 gives "11".
QString rowHex(int row)
{
    return QStringLiteral("%1").arg(row, 2, 16, QLatin1Char('0'));
}

} // namespace

// Needed so EmuAimedFault::Kind can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(EmuAimedFault::Kind)

class TestCachierEditor : public QObject, public EditorTest<CachierEditorWidget>
{
    Q_OBJECT

private:
    // Reads the cashier table through the cashier tab and its list view; tests call it before
    // picking or applying anything.
    void load() { loadTable("tabCashmansBox", "tvCashmanList"); }

    // The row is the cashier number, and column 2 is the name column. A failing QVERIFY here
    // returns only from pick: the caller goes on, but the test is already marked failed.
    void pick(int row)
    {
        pickRow("tvCashmanList", row, 2);
        QVERIFY(field<QLineEdit>("leCachmanName")->isVisible());
    }

    // Sets the three fields with setText rather than simulated typing, then presses save. The row
    // is 1-based, while editedEntries reports it 0-based, so apply(2, ...) leads to {1}.
    void apply(int row, const QString &name, const QString &password, const QString &inn)
    {
        pick(row);
        field<QLineEdit>("leCachmanName")->setText(name);
        field<QLineEdit>("leCashmanPassword")->setText(password);
        field<QLineEdit>("leCashmanInn")->setText(inn);
        field<QPushButton>("pbCashmanSave")->click();
    }

private slots:
    // init and cleanup run around every test function and every data row, so no row sees the edits
    // or faults of another.
    void init()
    {
        QVERIFY(openPage(1000, 700));
    }

    void cleanup()
    {
        closePage();
    }

    // Before any load, the editor is disabled and only the "no cashiers" label shows. The cell
    // work limit equals the 1000 given to openPage, far below the class default of 120000.
    void startsEmpty()
    {
        fx->showTab("tabCashmansBox");
        QVERIFY(!editor()->isEnabled());
        QVERIFY(field<QLabel>("lbNoCashmans")->isVisible());
        QVERIFY(!field<QTableView>("tvCashmanList")->isVisible());
        QVERIFY(!field<QPushButton>("pbTestReload")->isVisible());
        QVERIFY(!field<QLineEdit>("leCachmanName")->isVisible());
        QCOMPARE(field<QLineEdit>("leCashmanPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(editor()->cellWorkLimit(), 1000);
        QCOMPARE(TableCellExchange::DefaultWorkLimitMs, 120000);
    }

    void readsTheTable()
    {
        // Clears earlier frames so that cellCommands sees only the frames of this load.
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        load();
        QStringList reads;
        // Expects one read per cell, row by row and field by field: 17 × 3 = 51 commands, for
        // example "46 03 00 0a 02" for row 10's name. "0%2" holds only because f stays at or below
        // 3.
        for (int row = 1; row <= 17; ++row) {
            for (int f = 1; f <= 3; ++f)
                reads << QStringLiteral("46 03 00 %1 0%2").arg(rowHex(row)).arg(f);
        }
        QCOMPARE(fx->cellCommands(0x46, 3), reads);
        const QList<Cashman> list = editor()->cashmanList();
        // Cashier 2 (index 1) has an empty name, and its password still reads as "0".
        QCOMPARE(list.size(), 17);
        QCOMPARE(list.at(0).name(), QString("Кассир 1"));
        QCOMPARE(list.at(0).password(), QString("1"));
        QCOMPARE(list.at(1).name(), QString());
        QCOMPARE(list.at(1).password(), QString("0"));
        QCOMPARE(list.at(15).name(), QString("Администратор"));
        QCOMPARE(list.at(15).password(), QString("29"));
        QCOMPARE(list.at(16).name(), QString("Системный администратор"));
        QCOMPARE(list.at(16).password(), QString("30"));
        // The model's column 1 shows the 1-based number ("16" at index 15), column 2 the name and
        // column 3 the INN.
        auto *model = qobject_cast<QStandardItemModel *>(field<QTableView>("tvCashmanList")->model());
        QCOMPARE(model->rowCount(), 17);
        QCOMPARE(model->item(15, 1)->text(), QString("16"));
        QCOMPARE(model->item(15, 2)->text(), QString("Администратор"));
        QCOMPARE(model->horizontalHeaderItem(1)->text(), QString("Number"));
        QCOMPARE(model->horizontalHeaderItem(3)->text(), QString("ИНН"));
        // A cashier without a name is tinted.
        QCOMPARE(model->item(1, 2)->background().color(), QColor(255, 0, 0, 30));
        QCOMPARE(model->item(0, 2)->background().style(), Qt::NoBrush);
        // A clean load shows no dialog, and opens and closes the mode window and then the load
        // window, each exactly once.
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(fx->window->calls, (QStringList{"show:" + MODE_WAIT, "hide", "show:" + LOAD_WAIT, "hide"}));
    }

    // Each entry in applies is "row|name|password|inn". faultRow and faultField name the cell
    // whose write is faulted, with 0, 0 matching no written cell. stillEdited lists the 0-based
    // rows left edited after the send.
    void writes_data()
    {
        QTest::addColumn<QStringList>("applies");  // "row|name|password|inn"
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("faultRow");
        QTest::addColumn<int>("faultField");
        QTest::addColumn<EmuAimedFault::Kind>("kind");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QList<int>>("stillEdited");
        using K = EmuAimedFault::Kind;
        const QString inn = INN;
        const QString innHex = hexText(inn.toLatin1());
        // Writes go out per cashier in field order: password, then name, then INN. The password is
        // BCD over two bytes, so "1234" becomes "12 34".
        QTest::newRow("password, name and INN")
            << QStringList{"2|Иванова|1234|" + inn}
            << QStringList{"50 03 00 02 01 12 34", "50 03 00 02 02 " + cp866Hex("Иванова"), "50 03 00 02 03 " + innHex}
            << 0 << 0 << K::Error << QStringList() << QList<int>();
        // Cashiers are written in the order applied, 5 before 3. "7" is padded to "00 07", and
        // "0042" keeps its zeros as "00 42".
        QTest::newRow("short password, two cashiers in the order applied")
            << QStringList{"5|Петров|7|" + inn, "3|Сидоров|0042|" + inn}
            << QStringList{"50 03 00 05 01 00 07", "50 03 00 05 02 " + cp866Hex("Петров"),
                           "50 03 00 05 03 " + innHex, "50 03 00 03 01 00 42",
                           "50 03 00 03 02 " + cp866Hex("Сидоров"), "50 03 00 03 03 " + innHex}
            << 0 << 0 << K::Error << QStringList() << QList<int>();
        const QString longName = QStringLiteral("Константинопольская");
        // Nineteen letters are 19 bytes, over the 16 that writes() gives this field. Only the name
        // is refused: the password and INN land, and cashier 3 (index 2) stays edited.
        QTest::newRow("name longer than this register keeps")
            << QStringList{"3|" + longName + "|55|" + inn}
            << QStringList{"50 03 00 03 01 00 55", "50 03 00 03 02 " + cp866Hex(longName), "50 03 00 03 03 " + innHex}
            << 0 << 0 << K::Error << QStringList{WRITE_FAILED + "кассир 3, имя: Неверная длина"} << QList<int>{2};
        // Aimed at cashier 2's INN (field 3). The password and name are written, the INN cell
        // keeps its old bytes, and cashier 2 stays edited.
        QTest::newRow("INN refused")
            << QStringList{"2|Иванова|1234|" + inn}
            << QStringList{"50 03 00 02 01 12 34", "50 03 00 02 02 " + cp866Hex("Иванова"), "50 03 00 02 03 " + innHex}
            << 2 << 3 << K::Error << QStringList{WRITE_FAILED + "кассир 2, ИНН: Неверный номер поля"} << QList<int>{1};
        // Gone out and never answered: not confirmed, never "not written".
        QTest::newRow("password's result always lost")
            << QStringList{"4|Орлова|4321|" + inn}
            << QStringList{"50 03 00 04 01 43 21", "50 03 00 04 02 " + cp866Hex("Орлова"), "50 03 00 04 03 " + innHex}
            << 4 << 1 << K::LostResult << QStringList{NOT_CONFIRMED + "кассир 4, пароль" + UNKNOWN_NOTE}
            << QList<int>{3};
    }
    void writes()
    {
        QFETCH(QStringList, applies);
        QFETCH(QStringList, commands);
        QFETCH(int, faultRow);
        QFETCH(int, faultField);
        QFETCH(EmuAimedFault::Kind, kind);
        QFETCH(QStringList, dialogs);
        QFETCH(QList<int>, stillEdited);

        // This register keeps names of 16 bytes: a longer one, which the
        // editor's input takes, is the register's to refuse.
        fx->device()->updateState([](EmuState &s) { s.fieldWidths[qMakePair(quint8(3), quint8(2))] = 16; });
        load();
        // A snapshot taken after the load, used as the expected content of every cell that a
        // dialog names as failed.
        const EmuState before = fx->device()->state();
        for (const QString &a : applies) {
            const QStringList p = a.split('|');
            apply(p.at(0).toInt(), p.at(1), p.at(2), p.at(3));
        }
        // The label counts applied cashiers: two applies give ": 2".
        QCOMPARE(field<QLabel>("lvEditDescription")->text(),
                 QStringLiteral(" - edited and not sent to KKT cashmans: %1").arg(applies.size()));
        // sendEdits aims the fault at table 3 for every attempt and returns the dialog lines the
        // send produced.
        QCOMPARE(sendEdits(3, faultRow, faultField, kind, EmuFaults::Always), dialogs);
        // Only the leading frames are compared; any 0x50 frames after them are not checked.
        QCOMPARE(fx->cellCommands(0x50, 3).mid(0, commands.size()), commands);
        // The device's table: what was accepted, and nothing else.
        const QString failedLine = dialogs.join(QString());
        for (const QString &a : applies) {
            const QStringList p = a.split('|');
            const int row = p.at(0).toInt();
            // The bytes each field should hold if its write succeeded: the password as BCD, the
            // name in the emulator's text encoding, and the INN as Latin-1 digits.
            const QList<QPair<QString, QByteArray>> cells{
                {"пароль", BcdUtils::toBcd(p.at(2).toULongLong(), 4)},
                {"имя", EmuText::encode(p.at(1))},
                {"ИНН", p.at(3).toLatin1()}};
            for (int f = 1; f <= 3; ++f) {
                const QString name = QStringLiteral("кассир %1, %2").arg(row).arg(cells.at(f - 1).first);
                // ':' matches the WRITE_FAILED form "кассир 3, имя: reason". '\n' matches the
                // NOT_CONFIRMED form, where UNKNOWN_NOTE follows the name directly, as in "кассир
                // 4, пароль\n…".
                const bool failed = failedLine.contains(name + ':') || failedLine.contains(name + '\n');
                const EmuCell at{3, quint16(row), quint8(f)};
                QCOMPARE(hexText(fx->cell(3, quint16(row), quint8(f))),
                         hexText(failed ? before.tables.value(at) : cells.at(f - 1).second));
            }
        }
        // Rows with a failed or unconfirmed cell stay edited; fully written rows are cleared.
        QCOMPARE(editor()->editedEntries(), stillEdited);
        // A save shows the mode window, then the save window, each hidden again.
        QCOMPARE(fx->window->calls, (QStringList{"show:" + MODE_WAIT, "hide", "show:" + SAVE_WAIT, "hide"}));
    }

    // Apply checks; a password is one to four digits, nothing else.
    void applyChecks_data()
    {
        // An empty dialog column means the apply is accepted.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("inn");
        QTest::addColumn<QString>("dialog");
        const QString digits = "warning|Warning|Cashman password must be 1 to 4 digits";
        const QString empty = "warning|Warning|Cashman password can't be empty";
        QTest::newRow("accepted") << "Иванова" << "1234" << INN << "";
        QTest::newRow("one digit") << "Иванова" << "5" << INN << "";
        QTest::newRow("empty name") << "" << "1234" << INN << "warning|Warning|Casahman fio can't be empty";
        QTest::newRow("empty password") << "Иванова" << "" << INN << empty;
        // "0" and "0000" get the empty-password message, not the digits one, whereas "-12", "+12"
        // and "1 2" get the digits message.
        QTest::newRow("password 0") << "Иванова" << "0" << INN << empty;
        QTest::newRow("password 0000") << "Иванова" << "0000" << INN << empty;
        QTest::newRow("negative password") << "Иванова" << "-12" << INN << digits;
        // The input takes every digit: five are refused, not cut to four.
        QTest::newRow("five digits") << "Иванова" << "12345" << INN << digits;
        QTest::newRow("not a number") << "Иванова" << "12a" << INN << digits;
        QTest::newRow("plus sign") << "Иванова" << "+12" << INN << digits;
        QTest::newRow("blank inside") << "Иванова" << "1 2" << INN << digits;
        QTest::newRow("INN of 11") << "Иванова" << "1234" << "50010073225" << "warning|Внимание|Введен некорретный ИНН кассира";
        // This name already belongs to cashier 16, so applying it to cashier 2 is refused as a
        // duplicate.
        QTest::newRow("name of another cashier")
            << "Администратор" << "1234" << INN << "warning|Warning|Cashman with name 'Администратор' already exists";
    }
    void applyChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, inn);
        QFETCH(QString, dialog);
        load();
        // Created after load, so only dialogs raised by the apply are captured.
        ScriptedDialogs script;
        apply(2, name, password, inn);
        QCOMPARE(dialogLines(script), dialog.isEmpty() ? QStringList() : QStringList{dialog});
        // Accepted means cashier 2 (index 1) is edited; refused means nothing is.
        QCOMPARE(editor()->editedEntries(), dialog.isEmpty() ? QList<int>{1} : QList<int>());
        // After a refusal, send must report that there is nothing to send and put out no 0x50
        // frame.
        if (!dialog.isEmpty()) {
            // Nothing to write.
            fx->device()->clearFrameLog();
            ScriptedDialogs again;
            QVERIFY(fx->press("pbSend"));
            QCOMPARE(dialogLines(again), QStringList{"warning|Warning|No changed cashmans for sending to KKT"});
            QCOMPARE(fx->cellCommands(0x50, 3), QStringList());
        }
    }

    // What the user types or pastes into one field of the editor row is
    // what the register gets, or the apply is refused with a word: the
    // name in the register's code page and within its 24 bytes, the
    // password one to four digits, the INN twelve digits (blanks around
    // them dropped). The other fields hold values that fit.
    void inputsAsEntered_data()
    {
        // Holds the field's object name and the entry method joined by '|'; inputsAsEntered splits
        // them again.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("dialog");  // empty: applied
        QTest::addColumn<QString>("written"); // the field's cell, hexadecimal
        // Each letter is one CP866 byte, so this name is exactly 24 bytes and one more letter
        // makes 25.
        const QString name24 = QString(24, QChar(0x0416));  // 24 × "Ж"
        const QString digits = "warning|Warning|Cashman password must be 1 to 4 digits";
        const QString badInn = "warning|Внимание|Введен некорретный ИНН кассира";
        // One case, later added once as typed and once as pasted. written is empty wherever the
        // dialog refuses.
        struct Row
        {
            const char *name;
            const char *input;
            QString text;
            QString dialog;
            QString written;
        };
        const Row rows[] = {
            {"name with guillemets", "leCachmanName", "Кассир «старший»",
             "warning|Warning|кассир 2, имя: в кодовой странице ККТ (CP866) нет символов «, ». Замените их.", ""},
            {"name with a Ukrainian і", "leCachmanName", QString::fromUtf8("Кассир і"),
             "warning|Warning|кассир 2, имя: в кодовой странице ККТ (CP866) нет символов і. Замените их.", ""},
            {"name of 24 bytes", "leCachmanName", name24, "", cp866Hex(name24)},
            {"name of 25 bytes", "leCachmanName", name24 + "Ж",
             "warning|Warning|кассир 2, имя: ККТ принимает не больше 24 байт, введено 25.", ""},
            {"password of four digits", "leCashmanPassword", "9999", "", "99 99"},
            {"password of one digit", "leCashmanPassword", "1", "", "00 01"},
            {"password of five digits", "leCashmanPassword", "12345", digits, ""},
            {"password of six digits", "leCashmanPassword", "123456", digits, ""},
            {"password with blanks around", "leCashmanPassword", " 4321 ", "", "43 21"},
            {"INN with a leading blank", "leCashmanInn", " " + INN, "", hexText(INN.toLatin1())},
            {"INN of 13 digits", "leCashmanInn", INN + "9", badInn, ""},
            {"INN of 11 digits", "leCashmanInn", INN.left(11), badInn, ""},
            {"INN with a letter", "leCashmanInn", INN.left(11) + "Z", badInn, ""},
        };
        for (const Row &row : rows) {
            // Doubles every row, so a name "X, typed" and a name "X, pasted" are added for each
            // case.
            for (const UserEntry::How how : {UserEntry::How::Typed, UserEntry::How::Pasted})
                QTest::addRow("%s, %s", row.name, UserEntry::name(how))
                    << QString::fromLatin1(row.input) + "|" + UserEntry::name(how) << row.text << row.dialog
                    << row.written;
        }
    }
    void inputsAsEntered()
    {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(QString, dialog);
        QFETCH(QString, written);
        const QString name = input.section('|', 0, 0);
        // Only a method name ending in "typed" counts as typing; anything else is treated as
        // pasting.
        const UserEntry::How how = input.endsWith("typed") ? UserEntry::How::Typed : UserEntry::How::Pasted;
        load();
        pick(2);
        // The other two fields get values that pass, so the entered field alone decides the
        // outcome.
        field<QLineEdit>("leCachmanName")->setText(QStringLiteral("Иванова"));
        field<QLineEdit>("leCashmanPassword")->setText(QStringLiteral("1234"));
        field<QLineEdit>("leCashmanInn")->setText(INN);
        UserEntry::enter(field<QLineEdit>(name.toLatin1().constData()), text, how);
        ScriptedDialogs script;
        field<QPushButton>("pbCashmanSave")->click();
        QCOMPARE(dialogLines(script), dialog.isEmpty() ? QStringList() : QStringList{dialog});
        QCOMPARE(editor()->editedEntries(), dialog.isEmpty() ? QList<int>{1} : QList<int>());
        if (!dialog.isEmpty())
            return;
        // No fault is aimed (0, 0), and times is 1.
        QCOMPARE(sendEdits(3, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList());
        // Maps the field to its cell: 1 for the password, 2 for the name, 3 for the INN.
        const int cellField = name == "leCashmanPassword" ? 1 : name == "leCachmanName" ? 2 : 3;
        QCOMPARE(hexText(fx->cell(3, 2, quint8(cellField))), written);
    }

    void readFaults_data()
    {
        QTest::addColumn<EmuAimedFault::Kind>("kind");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("dialogs");
        using K = EmuAimedFault::Kind;
        // Every read of cashier 16's name fails, so one cell is reported unread and the name stays
        // empty.
        QTest::newRow("name refused") << K::Error << int(EmuFaults::Always)
                                      << QStringList{READ_FAILED.arg(1) + "кассир 16, имя: Неверный номер поля"};
        // A single lost result is recovered: the load ends with the name read and no dialog.
        QTest::newRow("result lost once") << K::LostResult << 1 << QStringList();
        QTest::newRow("result always lost") << K::LostResult << int(EmuFaults::Always)
                                            << QStringList{READ_FAILED.arg(1) + "кассир 16, имя: нет ответа ККТ"};
    }
    void readFaults()
    {
        QFETCH(EmuAimedFault::Kind, kind);
        QFETCH(int, times);
        QFETCH(QStringList, dialogs);
        // Targets cashier 16's name: table 3, row 16, field 2.
        const EmuFaultTarget target = EmuFaultTarget::cellRead(3, 16, 2);
        aimFault(kind, target, times);
        // Shortens the wait for unanswered cells, but only when every attempt loses its result.
        if (kind == EmuAimedFault::Kind::LostResult && times == EmuFaults::Always)
            giveUpLostCellsSoon();
        ScriptedDialogs script;
        load();
        QCOMPARE(dialogLines(script), dialogs);
        const QList<Cashman> list = editor()->cashmanList();
        // Only the faulted name is lost; cashier 16's password and cashier 17's name still load.
        QCOMPARE(list.at(15).name(), dialogs.isEmpty() ? QString("Администратор") : QString());
        QCOMPARE(list.at(15).password(), QString("29"));
        QCOMPARE(list.at(16).name(), QString("Системный администратор"));
    }

    // A cashier picked while the table still loads: the editor row waits for
    // the load (nothing can be applied meanwhile), then shows what the
    // register holds; applied then, the edit is what the register gets.
    void applyWaitsForTheLoad()
    {
        startLoadWithLateCell("tabCashmansBox", "tvCashmanList", 3, 1, 2);
        ScriptedDialogs script;
        // Applied while the load is running: the save button is disabled, so the click does
        // nothing and no row becomes edited.
        apply(1, QStringLiteral("Иванова"), QStringLiteral("1234"), INN);
        QCOMPARE(editor()->editedEntries(), QList<int>());
        QVERIFY(!field<QPushButton>("pbCashmanSave")->isEnabled());
        QVERIFY(!field<QLineEdit>("leCachmanName")->isEnabled());
        QVERIFY(fx->waitIdle());
        // Once the load finishes, the row shows the register's values in place of the text set
        // earlier.
        QCOMPARE(field<QLineEdit>("leCachmanName")->text(), QString("Кассир 1"));
        QCOMPARE(field<QLineEdit>("leCashmanPassword")->text(), QString("1"));
        QCOMPARE(editor()->cashmanList().at(0).name(), QString("Кассир 1"));

        // The same apply after the load is accepted, and a send writes all three cells of cashier
        // 1.
        apply(1, QStringLiteral("Иванова"), QStringLiteral("1234"), INN);
        QCOMPARE(editor()->editedEntries(), QList<int>{0});
        QVERIFY(fx->press("pbSend"));
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(hexText(fx->cell(3, 1, 1)), QString("12 34"));
        QCOMPARE(hexText(fx->cell(3, 1, 2)), cp866Hex("Иванова"));
        QCOMPARE(hexText(fx->cell(3, 1, 3)), hexText(INN.toLatin1()));
    }

    // Cashier 1's INN was not brought by the load: the editor row shows it
    // empty. Left alone, it is neither checked nor written: the save writes
    // the password and the name (as read, the name as typed), the register
    // keeps its INN and the user is told so. Typed, the INN is checked and
    // written.
    void unreadCellTyped_data()
    {
        // stopped picks how the INN read is lost: true means the buffer was stopped, false means
        // the read was given up after no answer.
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QStringList>("loadDialogs");
        QTest::addColumn<bool>("typeInn");
        for (const bool typeInn : {false, true}) {
            const char *how = typeInn ? "INN typed" : "INN left alone";
            QTest::addRow("its read given up, %s", how)
                << false
                << QStringList{"warning|Внимание|При чтении таблицы произошла ошибка. Не удалось прочитать 1 ячеек\n"
                               "кассир 1, ИНН: нет ответа ККТ"}
                << typeInn;
            QTest::addRow("the load stopped by \"Очистить буфер\", %s", how)
                << true << QStringList{"warning|Внимание|Чтение таблицы отменено. Буффер остановлен"} << typeInn;
        }
    }
    void unreadCellTyped()
    {
        QFETCH(bool, stopped);
        QFETCH(QStringList, loadDialogs);
        QFETCH(bool, typeInn);
        // The register holds a known INN for cashier 1, so the test can see that a save left alone
        // kept it.
        fx->device()->updateState([](EmuState &s) { s.tables[EmuCell{3, 1, 3}] = INN.toLatin1(); });
        // Loads while losing cell (3, 1, 3) and returns the dialogs that load raised.
        QCOMPARE(loadLosingCell("tabCashmansBox", 3, 1, 3, stopped), loadDialogs);
        ScriptedDialogs script;
        pick(1);
        QCOMPARE(field<QLineEdit>("leCashmanInn")->text(), QString());
        const QString name = QStringLiteral("Кассирова");
        field<QLineEdit>("leCachmanName")->setText(name);
        const QString typed = QStringLiteral("770708389312");
        if (typeInn) {
            // Checked as typed.
            field<QLineEdit>("leCashmanInn")->setText(QStringLiteral("77070838931"));
            field<QPushButton>("pbCashmanSave")->click();
            QCOMPARE(dialogLines(script), QStringList{"warning|Внимание|Введен некорретный ИНН кассира"});
            QCOMPARE(editor()->editedEntries(), QList<int>());
            // Drops the refusal dialog, so the next save is checked on its own.
            script.clear();
            field<QLineEdit>("leCashmanInn")->setText(typed);
        }
        field<QPushButton>("pbCashmanSave")->click();
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(editor()->editedEntries(), QList<int>{0});

        // Cashier 1's password "1" is written back as read ("00 01"), followed by the new name.
        const QStringList written{"50 03 00 01 01 00 01", "50 03 00 01 02 " + cp866Hex(name)};
        if (typeInn) {
            QCOMPARE(sendEdits(3, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList());
            QCOMPARE(fx->cellCommands(0x50, 3), written + QStringList{"50 03 00 01 03 " + hexText(typed.toLatin1())});
            QCOMPARE(hexText(fx->cell(3, 1, 3)), hexText(typed.toLatin1()));
        } else {
            // Left alone, the INN gets no frame, and the dialog says the register kept that unread
            // cell.
            QCOMPARE(sendEdits(3, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList{notReadKept() + "кассир 1, ИНН"});
            QCOMPARE(fx->cellCommands(0x50, 3), written);
            QCOMPARE(hexText(fx->cell(3, 1, 3)), hexText(INN.toLatin1()));
        }
        QCOMPARE(hexText(fx->cell(3, 1, 2)), cp866Hex(name));
        QCOMPARE(editor()->editedEntries(), QList<int>());
    }

    // A password as the register keeps it (up to eight digits, in as many
    // bytes as it likes) is shown as its number; left alone it goes back as
    // the bytes read, typed it must be one to four digits.
    void longPasswordWrittenBackAsRead_data()
    {
        // held is the raw password cell placed in the register; shown is how the editor displays
        // it.
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed"); // empty: left alone
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("written");
        const QByteArray six = QByteArray::fromHex("123456");
        // Three BCD bytes are shown as "123456" and, when untouched, written back byte for byte.
        QTest::newRow("six digits, left alone") << six << "123456" << "" << "" << "12 34 56";
        QTest::newRow("six digits typed again as they are")
            << six << "123456" << "123456" << "warning|Warning|Cashman password must be 1 to 4 digits" << "";
        QTest::newRow("six digits, typed anew") << six << "123456" << "4321" << "" << "43 21";
        // Four bytes with leading zeros are shown as "1234" but keep all four bytes on write.
        QTest::newRow("four bytes, left alone")
            << QByteArray::fromHex("00001234") << "1234" << "" << "" << "00 00 12 34";
    }
    void longPasswordWrittenBackAsRead()
    {
        QFETCH(QByteArray, held);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, dialog);
        QFETCH(QString, written);
        fx->device()->updateState([&](EmuState &s) { s.tables[EmuCell{3, 1, 1}] = held; });
        load();
        pick(1);
        QCOMPARE(field<QLineEdit>("leCashmanPassword")->text(), shown);
        ScriptedDialogs script;
        field<QLineEdit>("leCachmanName")->setText(QStringLiteral("Кассирова"));
        field<QLineEdit>("leCashmanInn")->setText(INN);
        if (!typed.isEmpty()) {
            // Typed over, as the user does: the field emptied first.
            field<QLineEdit>("leCashmanPassword")->clear();
            field<QLineEdit>("leCashmanPassword")->setText(typed);
        }
        field<QPushButton>("pbCashmanSave")->click();
        QCOMPARE(dialogLines(script), dialog.isEmpty() ? QStringList() : QStringList{dialog});
        // An empty written means the apply was refused and nothing is edited.
        if (written.isEmpty()) {
            QCOMPARE(editor()->editedEntries(), QList<int>());
            return;
        }
        QCOMPARE(sendEdits(3, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList());
        // The password cell is the first write, so the first 0x50 frame carries its bytes.
        QCOMPARE(fx->cellCommands(0x50, 3).first(), "50 03 00 01 01 " + written);
        QCOMPARE(hexText(fx->cell(3, 1, 1)), written);
    }

    // The cells a read pass missed are named in its warning, with the
    // identifier each was last asked under; those queued behind the lost
    // one were never sent.
    void noAnswerWarningNamesTheCells()
    {
        // One lost result on cashier 16's name. The load still ends with the name read, yet one
        // warning lists the five cells that were waiting when the loss was noticed: 16,2 and 16,3,
        // then all of row 17.
        aimFault(EmuAimedFault::Kind::LostResult, EmuFaultTarget::cellRead(3, 16, 2), 1);
        MessageCapture capture;
        load();
        QCOMPARE(editor()->cashmanList().at(15).name(), QString("Администратор"));
        // Exactly one warning line may carry NO_ANSWER_FOR_TIDS.
        const QStringList lines = MessageCapture::texts(QtWarningMsg).filter("NO_ANSWER_FOR_TIDS");
        QCOMPARE(lines.size(), 1);
        QString cells;
        // Builds "tid=<hex>, cell(r,f)" entries joined by "; ", in the order the cells were
        // queued.
        for (const char *cell : {"16,2", "16,3", "17,1", "17,2", "17,3"})
            cells += QStringLiteral("%1tid=[0-9a-f]+, cell\\(%2\\)").arg(QLatin1String(cells.isEmpty() ? "" : "; "), QLatin1String(cell));
        // Anchored at both ends, so the count of 5 and the cell list must match the whole line.
        const QRegularExpression line("^WARNING\\._______ NO_ANSWER_FOR_TIDS COUNT= 5 CELLS= " + cells + "$");
        QVERIFY2(line.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }

    // No password reaches the log, read or written.
    void passwordsStayOutOfTheLog()
    {
        // Cashier 2 holds password 8997 as BCD, so the load reads a known secret.
        fx->device()->updateState([](EmuState &s) { s.tables[EmuCell{3, 2, 1}] = BcdUtils::toBcd(8997, 4); });
        MessageCapture capture;
        load();
        QCOMPARE(editor()->cashmanList().at(1).password(), QString("8997"));
        apply(3, QStringLiteral("Иванова"), QStringLiteral("7968"), INN);
        QVERIFY(fx->press("pbSend"));
        // Confirms that the written password reached the register before the log is searched.
        QCOMPARE(hexText(fx->cell(3, 3, 1)), QString("79 68"));
        const QStringList texts = MessageCapture::texts();
        // Ensures that the checks below actually ran over some captured lines.
        QVERIFY(!texts.isEmpty());
        for (const QString &text : texts) {
            for (const char *secret : {"8997", "7968"})
                QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(text));
            // The spaced hex forms are searched only in lines mentioning CELL_ or PWD; the decimal
            // forms are searched in every line.
            if (text.contains(QLatin1String("CELL_")) || text.contains(QLatin1String("PWD"))) {
                for (const char *secret : {"89 97", "79 68"})
                    QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(text));
            }
        }
    }
};

QTEST_MAIN(TestCachierEditor)
#include "tst_cachiereditorwidget.moc"
