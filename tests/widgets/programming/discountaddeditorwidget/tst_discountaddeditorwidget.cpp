/*
 * Tests for the discount and markup editor on the programming page. Each test opens a fresh page
 * in init and closes it in cleanup, so no emulator state carries over. A test seeds emulator table
 * 14 and loads its 16 entries of two fields each (name, type). It then edits entries through the
 * panel and sends them, optionally with an aimed fault. It checks the read and write frames, the
 * dialogs, the cells left in the emulator, and which entries stay marked as edited.
 */
#include "support/programmingpage.h"
#include "support/userentry.h"

#include "dialogs/scripteddialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// The first overlay text of each load or save, always followed by a hide before the operation's
// own overlay.
const QString MODE_WAIT = QStringLiteral("Setting fr to programming mode");
const QString LOAD_WAIT = QStringLiteral("Загрузка справочника...");
const QString SAVE_WAIT = QStringLiteral("Запись справочника");
// Appended to a NOT_CONFIRMED line when the write's result was lost, so the device may or may not
// hold the value.
const QString UNKNOWN_NOTE = QStringLiteral(
    "\nВыполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, прежде чем "
    "повторять операцию.");
// Prefix of a write refusal; each failed cell follows as "запись N, field: reason".
const QString WRITE_FAILED =
    QStringLiteral("warning|Внимание|При записи таблицы произошла ошибка. Не удалось записать ячейки:\n");
const QString NOT_CONFIRMED = QStringLiteral("warning|Внимание|Запись этих ячеек не подтверждена ККТ:\n");
// %1 is the count of cells the load could not read; the tests here lose one.
const QString READ_FAILED =
    QStringLiteral("warning|Внимание|При чтении таблицы произошла ошибка. Не удалось прочитать %1 ячеек\n");

} // namespace

// Lets EmuAimedFault::Kind be a QTest data column and be read back with QFETCH in writes().
Q_DECLARE_METATYPE(EmuAimedFault::Kind)

class TestDiscountAddEditor : public QObject, public EditorTest<DiscountAddEditorWidget>
{
    Q_OBJECT

private:
    // Rows come back as "entry|name|type", with the entry numbered from 1 as shown in the table.
    QStringList listRows() const { return EditorTest::listRows("tvDiscounts"); }

    void load() { loadTable("tabDiscountAdd", "tvDiscounts"); }

    // row is the 1-based entry number and type the combo index (0 "Скидка", 1 "Надбавка").
    // editedEntries() reports zero-based indices, so apply(4, ...) shows up as {3}.
    void apply(int row, const QString &name, int type)
    {
        // Picking the name column opens the panel; the visibility check stops a test from typing
        // into a hidden panel.
        pickRow("tvDiscounts", row, 1);
        QVERIFY(field<QLineEdit>("leDiskountName")->isVisible());
        field<QLineEdit>("leDiskountName")->setText(name);
        field<QComboBox>("cbDiscountType")->setCurrentIndex(type);
        field<QPushButton>("pbDiscountSave")->click();
    }

private slots:
    void init()
    {
        // The fixed size keeps widget visibility and text cutting the same from run to run.
        QVERIFY(openPage(900, 700));
    }

    void cleanup()
    {
        closePage();
    }

    // The tab's editor is usable from the start, and shows only the hint.
    void startsEmpty()
    {
        // No load has run, so the table is hidden and only the refresh hint is shown.
        fx->showTab("tabDiscountAdd");
        QVERIFY(editor()->isEnabled());
        QCOMPARE(field<QLabel>("lbNoDiscountConfigured")->text(),
                 QString("Для загрузки справочника нажмите кнопку \"Обновить\""));
        QVERIFY(!field<QTableView>("tvDiscounts")->isVisible());
        auto *types = field<QComboBox>("cbDiscountType");
        QCOMPARE(types->count(), 2);
        QCOMPARE(types->itemText(0), QString("Скидка"));
        QCOMPARE(types->itemText(1), QString("Надбавка"));
    }

    void readsTheTable()
    {
        // Two bytes, 01 00, which match neither combo item; the list must show them raw rather
        // than pick an item.
        fx->device()->updateState([](EmuState &s) { s.tables[EmuCell{14, 3, 2}] = QByteArray::fromHex("0100"); });
        // Cleared so cellCommands() sees only this load's frames.
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        load();
        QStringList reads;
        // Reads go row by row, name then type, 32 in all. Row 10, field 2 is expected as "46 0e 00
        // 0a 02".
        for (int row = 1; row <= 16; ++row) {
            for (int f = 1; f <= 2; ++f)
                reads << QStringLiteral("46 0e 00 %1 0%2").arg(row, 2, 16, QLatin1Char('0')).arg(f);
        }
        QCOMPARE(fx->cellCommands(0x46, 14), reads);
        QStringList rows{"1|Скидка постоянного покупателя|Скидка", "2|Надбавка за доставку|Наценка",
                         "3||Значение ККТ: 01 00"}; // two bytes: neither type, listed as read
        for (int row = 4; row <= 16; ++row)
            rows << QStringLiteral("%1||Скидка").arg(row);
        QCOMPARE(listRows(), rows);
        auto *model = qobject_cast<QStandardItemModel *>(field<QTableView>("tvDiscounts")->model());
        // Model row 2, column 1 is entry 3's type, the raw value, tinted translucent red.
        QCOMPARE(model->item(2, 1)->background().color(), QColor(255, 0, 0, 30));
        QCOMPARE(dialogLines(script), QStringList());
        // Mode change, then the load overlay, and no dialog: an unmatched type is not a read
        // error.
        QCOMPARE(fx->window->calls, (QStringList{"show:" + MODE_WAIT, "hide", "show:" + LOAD_WAIT, "hide"}));
        // The markup shows as "Надбавка" in the editor.
        apply(2, QStringLiteral("Надбавка за доставку"), 1);
        QCOMPARE(field<QComboBox>("cbDiscountType")->currentText(), QString("Надбавка"));
    }

    // A name as long as the device keeps it is shown whole, read or applied.
    void longNamesShownWhole()
    {
        // 32 characters, the longest name inputsAsEntered accepts; it goes to entry 9, list index
        // 8.
        const QString longest = QStringLiteral("Скидка постоянного покупателя №1"); // 32 characters
        fx->device()->updateState([&](EmuState &s) { s.tables[EmuCell{14, 9, 1}] = EmuText::encode(longest); });
        load();
        QCOMPARE(listRows().at(8), "9|" + longest + "|Скидка");
        // Neither the loaded 32-character name nor the applied 31-character one may be shown cut.
        QCOMPARE(cutTexts("tvDiscounts", 1), QStringList());
        apply(3, QStringLiteral("Надбавка за срочную доставку №2"), 1);
        QCOMPARE(cutTexts("tvDiscounts", 1), QStringList());
    }

    void writes_data()
    {
        // Each item is "row|name|type", fed to apply() in order.
        QTest::addColumn<QStringList>("applies"); // "row|name|type"
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("faultRow");
        QTest::addColumn<int>("faultField");
        QTest::addColumn<EmuAimedFault::Kind>("kind");
        QTest::addColumn<QStringList>("dialogs");
        // Zero-based indices of entries still marked after the send; an entry with a failed cell
        // stays marked.
        QTest::addColumn<QList<int>>("stillEdited");
        using K = EmuAimedFault::Kind;
        QTest::newRow("a markup") << QStringList{"3|Упаковка|1"}
                                  << QStringList{"50 0e 00 03 01 " + cp866Hex("Упаковка"), "50 0e 00 03 02 01"}
                                  << 0 << 0 << K::Error << QStringList() << QList<int>();
        // An empty name goes out as the single byte 00, not as an empty field.
        QTest::newRow("empty name as one zero byte")
            << QStringList{"1||0"} << QStringList{"50 0e 00 01 01 00", "50 0e 00 01 02 00"} << 0 << 0 << K::Error
            << QStringList() << QList<int>();
        const QString longName = QStringLiteral("Скидка постоянного покупателя");
        // The name has 29 characters against the 24 set in writes(). The device refuses only the
        // name, the type write still follows, and entry 4 (index 3) stays marked.
        QTest::newRow("name longer than this register keeps")
            << QStringList{"4|" + longName + "|0"}
            << QStringList{"50 0e 00 04 01 " + cp866Hex(longName), "50 0e 00 04 02 00"} << 0 << 0 << K::Error
            << QStringList{WRITE_FAILED + "запись 4, наименование: Неверная длина"} << QList<int>{3};
        // The fault hits entry 6's type only. Entry 5 and entry 6's name are written, and entry 6
        // (index 5) stays marked.
        QTest::newRow("type refused by the device")
            << QStringList{"5|Праздничная|0", "6|Ночная|1"}
            << QStringList{"50 0e 00 05 01 " + cp866Hex("Праздничная"), "50 0e 00 05 02 00",
                           "50 0e 00 06 01 " + cp866Hex("Ночная"), "50 0e 00 06 02 01"}
            << 6 << 2 << K::Error << QStringList{WRITE_FAILED + "запись 6, тип: Неверный номер поля"}
            << QList<int>{5};
        // With the result of entry 5's name always lost, the user is told it is unconfirmed, not
        // failed. The entry stays marked as index 4.
        QTest::newRow("result always lost: given up after three passes")
            << QStringList{"5|Праздничная|0"}
            << QStringList{"50 0e 00 05 01 " + cp866Hex("Праздничная"), "50 0e 00 05 02 00"}
            << 5 << 1 << K::LostResult << QStringList{NOT_CONFIRMED + "запись 5, наименование" + UNKNOWN_NOTE}
            << QList<int>{4};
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

        // This register keeps names of 24 bytes: a longer one, which the
        // editor's input takes, is the register's to refuse.
        fx->device()->updateState([](EmuState &s) { s.fieldWidths[qMakePair(quint8(14), quint8(1))] = 24; });
        load();
        // Snapshot taken after the load. A cell the dialog names as failed must still hold this
        // value after the send.
        const EmuState before = fx->device()->state();
        for (const QString &a : applies) {
            const QStringList p = a.split('|');
            apply(p.at(0).toInt(), p.at(1), p.at(2).toInt());
        }
        // Every data row edits distinct entries, so the label counts exactly applies.size().
        QCOMPARE(field<QLabel>("lvEditDescription")->text(),
                 QStringLiteral(" - отредактировано и не отправлено записей: %1").arg(applies.size()));
        QCOMPARE(sendEdits(14, faultRow, faultField, kind, EmuFaults::Always), dialogs);
        // Only a prefix is compared: a lost result can make the editor send the same cells again
        // after these.
        QCOMPARE(fx->cellCommands(0x50, 14).mid(0, commands.size()), commands);
        // Expected cell contents are derived from the dialog text. A cell named there must be
        // unchanged, and any other must hold what was applied.
        const QString failedText = dialogs.join(QString());
        for (const QString &a : applies) {
            const QStringList p = a.split('|');
            const int row = p.at(0).toInt();
            const QByteArray name = EmuText::encode(p.at(1));
            // The type cell gets one byte, the combo index itself: "Надбавка" writes 01.
            const QByteArray type(1, char(p.at(2).toInt()));
            const bool nameFailed = failedText.contains(QStringLiteral("запись %1, наименование").arg(row));
            const bool typeFailed = failedText.contains(QStringLiteral("запись %1, тип").arg(row));
            QCOMPARE(hexText(fx->cell(14, quint16(row), 1)),
                     hexText(nameFailed ? before.tables.value(EmuCell{14, quint16(row), 1}) : name));
            QCOMPARE(hexText(fx->cell(14, quint16(row), 2)),
                     hexText(typeFailed ? before.tables.value(EmuCell{14, quint16(row), 2}) : type));
        }
        QCOMPARE(editor()->editedEntries(), stillEdited);
        // The save's overlay follows the mode change, with no load overlay between.
        QCOMPARE(fx->window->calls, (QStringList{"show:" + MODE_WAIT, "hide", "show:" + SAVE_WAIT, "hide"}));
    }

    // A name typed or pasted is what the register gets, or the apply is
    // refused with a word: in the register's code page, within the cell's
    // 32 bytes.
    void inputsAsEntered_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("dialog"); // empty: applied and written
        // 32 characters; appending "0" gives the 33-byte case.
        const QString name32 = QStringLiteral("Скидка постоянного покупателя №1");
        const struct {
            const char *name;
            QString text;
            QString dialog;
        } rows[] = {
            {"guillemets and a dash", "Скидка «Пенсионная» — 5%",
             "warning|Внимание|запись 4, наименование: в кодовой странице ККТ (CP866) нет символов «, », —. "
             "Замените их."},
            {"32 bytes", name32, ""},
            {"33 bytes", name32 + "0",
             "warning|Внимание|запись 4, наименование: ККТ принимает не больше 32 байт, введено 33."},
        };
        // Each text is tried both typed and pasted, giving six rows that expect the same outcome.
        for (const auto &row : rows) {
            for (const UserEntry::How how : {UserEntry::How::Typed, UserEntry::How::Pasted})
                QTest::addRow("%s, %s", row.name, UserEntry::name(how)) << row.text << int(how) << row.dialog;
        }
    }
    void inputsAsEntered()
    {
        QFETCH(QString, text);
        QFETCH(int, how);
        QFETCH(QString, dialog);
        load();
        // Entry 4, which editedEntries() reports as index 3.
        pickRow("tvDiscounts", 4, 1);
        UserEntry::enter(field<QLineEdit>("leDiskountName"), text, UserEntry::How(how));
        // Created after the input so that only dialogs raised by the apply are captured.
        ScriptedDialogs script;
        field<QPushButton>("pbDiscountSave")->click();
        QCOMPARE(dialogLines(script), dialog.isEmpty() ? QStringList() : QStringList{dialog});
        // A refused apply marks nothing; an accepted one marks entry 4.
        QCOMPARE(editor()->editedEntries(), dialog.isEmpty() ? QList<int>{3} : QList<int>());
        if (!dialog.isEmpty())
            return;
        QCOMPARE(sendEdits(14, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList());
        // The first write of the send is entry 4's name, carrying the text exactly as entered.
        QCOMPARE(fx->cellCommands(0x50, 14).value(0), "50 0e 00 04 01 " + cp866Hex(text));
        QCOMPARE(hexText(fx->cell(14, 4, 1)), cp866Hex(text));
    }

    // An entry picked while the table still loads: its panel waits for the
    // load (nothing can be applied meanwhile), then shows what the register
    // holds; applied then, the edit is what the register gets.
    void applyWaitsForTheLoad()
    {
        // The load is held back on entry 2's name cell, so the panel is picked before its value
        // arrives.
        startLoadWithLateCell("tabDiscountAdd", "tvDiscounts", 14, 2, 1);
        ScriptedDialogs script;
        // The click lands on a disabled save button, so nothing is marked and the later values
        // come from the device.
        apply(2, QStringLiteral("Доставка"), 0);
        QCOMPARE(editor()->editedEntries(), QList<int>());
        QVERIFY(!field<QPushButton>("pbDiscountSave")->isEnabled());
        QVERIFY(!field<QLineEdit>("leDiskountName")->isEnabled());
        QVERIFY(fx->waitIdle());
        QCOMPARE(field<QLineEdit>("leDiskountName")->text(), QString("Надбавка за доставку"));
        QCOMPARE(field<QComboBox>("cbDiscountType")->currentIndex(), 1);
        QCOMPARE(listRows().at(1), QString("2|Надбавка за доставку|Наценка"));

        // Once loaded, the same apply marks index 1, and the list switches to the new type after
        // the send.
        apply(2, QStringLiteral("Доставка"), 0);
        QCOMPARE(editor()->editedEntries(), QList<int>{1});
        QVERIFY(fx->press("pbSend"));
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(hexText(fx->cell(14, 2, 1)), cp866Hex("Доставка"));
        QCOMPARE(hexText(fx->cell(14, 2, 2)), QString("00"));
        QCOMPARE(listRows().at(1), QString("2|Доставка|Скидка"));
    }

    // A load that did not bring discount 2's name: the panel shows it empty,
    // the user changes only the type; the save writes the type, the register
    // keeps its name, and the user is told which cell was left so.
    void unreadCellKept_data()
    {
        // Supplies the stopped and loadDialogs columns for a load that loses entry 2's name.
        lostCellRows(QStringLiteral("запись 2, наименование"));
    }
    void unreadCellKept()
    {
        QFETCH(bool, stopped);
        QFETCH(QStringList, loadDialogs);
        QCOMPARE(loadLosingCell("tabDiscountAdd", 14, 2, 1, stopped), loadDialogs);
        QCOMPARE(listRows().at(1), QString("2||Наценка"));
        // The name field is left as the empty value the load filled in, not a user edit, so only
        // the type goes out.
        apply(2, QString(), 0);
        QCOMPARE(listRows().at(1), QString("2||Скидка"));
        QCOMPARE(sendEdits(14, 0, 0, EmuAimedFault::Kind::Error, 1),
                 QStringList{notReadKept() + "запись 2, наименование"});
        QCOMPARE(fx->cellCommands(0x50, 14), QStringList{"50 0e 00 02 02 00"});
        // The name kept its device value, and the dialog says so through notReadKept().
        QCOMPARE(hexText(fx->cell(14, 2, 1)), cp866Hex("Надбавка за доставку"));
        QCOMPARE(hexText(fx->cell(14, 2, 2)), QString("00"));
        // A cell kept because it was never read does not keep the entry marked.
        QCOMPARE(editor()->editedEntries(), QList<int>());

        // Typed, the name is written.
        apply(2, QStringLiteral("Доставка"), 0);
        QCOMPARE(sendEdits(14, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList());
        QCOMPARE(fx->cellCommands(0x50, 14), (QStringList{"50 0e 00 02 01 " + cp866Hex("Доставка"), "50 0e 00 02 02 00"}));
        QCOMPARE(hexText(fx->cell(14, 2, 1)), cp866Hex("Доставка"));
    }


    // A type the two items do not hold (here two bytes, which the register
    // takes for this cell) is shown as the register holds it, in the list as
    // in the panel's combo; left alone it goes back as the bytes read; a
    // type chosen is written, and listed as chosen.
    void typeOutOfTheItemsShownAsRead_data()
    {
        QTest::addColumn<int>("chosen"); // -1: left alone
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("written");
        QTest::newRow("left alone") << -1 << "Значение ККТ: 00 01" << "00 01";
        // Index 2 is the extra combo item holding the raw value; choosing it back sends the bytes
        // as read.
        QTest::newRow("\"Надбавка\" chosen, then the register's again") << 2 << "Значение ККТ: 00 01" << "00 01";
        // (This register keeps the type in two bytes: a chosen one is only listed here.)
        QTest::newRow("\"Надбавка\" chosen") << 1 << "Наценка" << QString();
        QTest::newRow("\"Скидка\" chosen") << 0 << "Скидка" << QString();
    }
    void typeOutOfTheItemsShownAsRead()
    {
        QFETCH(int, chosen);
        QFETCH(QString, listed);
        QFETCH(QString, written);
        fx->device()->updateState([](EmuState &s) {
            s.tables[EmuCell{14, 3, 2}] = QByteArray::fromHex("0001");
            // The type cell is two bytes wide here, so 00 01 is a value the device takes.
            s.fieldWidths[qMakePair(quint8(14), quint8(2))] = 2;
        });
        load();
        QCOMPARE(listRows().at(2), QString("3||Значение ККТ: 00 01"));
        QCOMPARE(cutTexts("tvDiscounts", 2), QStringList());
        pickRow("tvDiscounts", 3, 1);
        auto *types = field<QComboBox>("cbDiscountType");
        QCOMPARE(types->currentText(), QString("Значение ККТ: 00 01"));
        field<QLineEdit>("leDiskountName")->setText(QStringLiteral("Упаковка"));
        if (chosen >= 0) {
            // Selecting another item first makes the final choice a change even when it is already
            // current. For chosen 2 the steps are 1 then 2, and for chosen 0 they are 1 then 0.
            types->setCurrentIndex(chosen == 1 ? 0 : 1);
            types->setCurrentIndex(chosen);
        }
        field<QPushButton>("pbDiscountSave")->click();
        QCOMPARE(listRows().at(2), "3|Упаковка|" + listed);
        if (written.isEmpty())
            return;
        QCOMPARE(sendEdits(14, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList());
        // Left alone or chosen back, the type is written as the bytes read, "00 01".
        QCOMPARE(fx->cellCommands(0x50, 14), (QStringList{"50 0e 00 03 01 " + cp866Hex("Упаковка"), "50 0e 00 03 02 " + written}));
        QCOMPARE(hexText(fx->cell(14, 3, 2)), written);
        QCOMPARE(listRows().at(2), "3|Упаковка|" + listed);
        // Picked again, the entry shows the two items only.
        pickRow("tvDiscounts", 2, 1);
        QCOMPARE(types->count(), 2);
    }

    // A value the user set counts as typed whatever it equals: discount 2's
    // name was not read (the field shows it empty); the user types a name
    // and takes it back. The empty name is the user's: it is written.
    void nameSetEmptyIsTyped()
    {
        // The load is not stopped, so one unread cell is reported with its reason.
        QCOMPARE(loadLosingCell("tabDiscountAdd", 14, 2, 1, false),
                 QStringList{READ_FAILED.arg(1) + "запись 2, наименование: нет ответа ККТ"});
        pickRow("tvDiscounts", 2, 1);
        auto *name = field<QLineEdit>("leDiskountName");
        QCOMPARE(name->text(), QString());
        name->setText(QStringLiteral("Доставка"));
        // Typing then clearing counts as an edit, so the empty name is written as 00 next to the
        // type read earlier.
        name->clear();
        field<QPushButton>("pbDiscountSave")->click();
        QCOMPARE(sendEdits(14, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList());
        QCOMPARE(fx->cellCommands(0x50, 14), (QStringList{"50 0e 00 02 01 00", "50 0e 00 02 02 01"}));
        QCOMPARE(hexText(fx->cell(14, 2, 1)), QString());
    }

    void saveWithoutEdits()
    {
        // No load and no edits: the send warns instead of writing.
        fx->showTab("tabDiscountAdd");
        ScriptedDialogs script;
        QVERIFY(fx->press("pbSend"));
        QCOMPARE(dialogLines(script),
                 QStringList{"warning|Внимание|Нет отредактированных записей для отправки в ККТ"});
    }

    void loadAsksBeforeDroppingEdits()
    {
        load();
        apply(2, QStringLiteral("Доставка"), 1);
        apply(3, QStringLiteral("Упаковка"), 1);
        ScriptedDialogs script;
        // The Yes answer is queued before the press, so the confirmation returns at once.
        script.answer(QMessageBox::Yes);
        QVERIFY(fx->press("pbRefresh"));
        QCOMPARE(dialogLines(script),
                 QStringList{"question|Подтверждение|У вас имеется несохраненных 2 скдки/наценки. Все данные будут "
                             "потеряны. Продолжить?"});
        // Confirmed, both edits are dropped and entry 2 shows the device's values again.
        QCOMPARE(editor()->editedEntries(), QList<int>());
        QCOMPARE(listRows().at(1), QString("2|Надбавка за доставку|Наценка"));
    }
};

// Builds a standalone test executable running these slots.
QTEST_MAIN(TestDiscountAddEditor)
#include "tst_discountaddeditorwidget.moc"
