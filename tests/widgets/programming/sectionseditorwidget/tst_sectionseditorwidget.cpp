#include "support/programmingpage.h"
#include "support/userentry.h"

#include "dialogs/scripteddialogs.h"
#include "widgets/common/testconnectionbutton.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

const QString LOAD_WAIT = QStringLiteral("Load sections from KKT...");
const QString SAVE_WAIT = QStringLiteral("Sending sections to KKT");
const QString MODE_WAIT = QStringLiteral("Setting fr to programming mode");
const QString UNKNOWN_NOTE = QStringLiteral(
    "\nВыполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, прежде чем "
    "повторять операцию.");
const QString WRITE_FAILED =
    QStringLiteral("warning|Внимание|При записи таблицы произошла ошибка. Не удалось записать ячейки:\n");
const QString READ_FAILED =
    QStringLiteral("warning|Внимание|При чтении таблицы произошла ошибка. Не удалось прочитать %1 ячеек\n");
const QString NOT_CONFIRMED = QStringLiteral("warning|Внимание|Запись этих ячеек не подтверждена ККТ:\n");

// The reads of the whole table, in the order they are sent.
QStringList tableReads()
{
    QStringList reads;
    for (int row = 1; row <= 16; ++row) {
        for (int f = 1; f <= 2; ++f)
            reads << QStringLiteral("46 07 00 %1 %2").arg(row, 2, 16, QLatin1Char('0')).arg(f, 2, 10, QLatin1Char('0'));
    }
    return reads;
}

// "row:name:fiscal number" -> the section's cells as the device gets them.
QStringList writeCommands(int row, const QString &name, int fiscal)
{
    const QString r = QStringLiteral("%1").arg(row, 2, 16, QLatin1Char('0'));
    QString nameCommand = QStringLiteral("50 07 00 %1 01").arg(r);
    if (!name.isEmpty())
        nameCommand += QLatin1Char(' ') + cp866Hex(name);
    return {nameCommand, QStringLiteral("50 07 00 %1 02 %2").arg(r).arg(fiscal, 2, 10, QLatin1Char('0'))};
}

} // namespace

Q_DECLARE_METATYPE(EmuAimedFault::Kind)

class TestSectionsEditor : public QObject, public EditorTest<SectionsEditorWidget>
{
    Q_OBJECT

private:
    QStringList listRows() const { return EditorTest::listRows("tvSections"); }

    void load() { loadTable("tabSectionsEditor", "tvSections"); }

    // Picks the section of row (1-based) in the list and applies name and fiscal number.
    void apply(int row, const QString &name, int fiscal)
    {
        pickRow("tvSections", row, 1);
        QCOMPARE(field<QLineEdit>("leSectionName")->isVisible(), true);
        field<QLineEdit>("leSectionName")->setText(name);
        field<QSpinBox>("sbFiscalNumber")->setValue(fiscal);
        field<QPushButton>("pbSectionApply")->click();
    }

private slots:
    void init()
    {
        QVERIFY(openPage(900, 600));
    }

    void cleanup()
    {
        closePage();
    }

    void startsEmpty()
    {
        QVERIFY(!editor()->isEnabled());
        QCOMPARE(field<QLabel>("lbNoSections")->text(), QString("No sections loaded from KKT. Press refresh"));
        fx->showTab("tabSectionsEditor");
        QVERIFY(field<QLabel>("lbNoSections")->isVisible());
        QVERIFY(!field<QTableView>("tvSections")->isVisible());
        QVERIFY(!field<QLineEdit>("leSectionName")->isVisible());
        QVERIFY(!field<QLabel>("lvEditDescription")->isVisible());
    }

    // "Обновить": programming mode, every cell read in order, the list filled.
    void readsTheTable()
    {
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        load();
        QCOMPARE(fx->cellCommands(0x46, 7), tableReads());
        QCOMPARE(fx->device()->state().mode, quint8(4));
        QStringList rows{"1|Отдел 1|1", "2|Отдел 2|1", "3|Отдел 3|1"};
        for (int row = 4; row <= 16; ++row)
            rows << QStringLiteral("%1||1").arg(row);
        QCOMPARE(listRows(), rows);
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(fx->window->calls, (QStringList{"show:" + MODE_WAIT, "hide", "show:" + LOAD_WAIT, "hide"}));
        QVERIFY(editor()->isEnabled());
    }

    // A register that gives results only on request: every result comes with
    // the controller's result request, twice the editor's settle after the
    // one before; the table is still read whole, each cell once.
    void readsFromARegisterThatAnswersOnRequest()
    {
        fx->device()->setPushResults(false);
        editor()->setSettleInterval(100);
        fx->link->controller()->setPollInterval(200);
        QCOMPARE(editor()->cellWorkLimit(), 1000);
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        load();
        QCOMPARE(fx->cellCommands(0x46, 7), tableReads());
        QCOMPARE(fx->link->receivedClears(), 1); // the mode change's
        QCOMPARE(listRows().mid(0, 4), (QStringList{"1|Отдел 1|1", "2|Отдел 2|1", "3|Отдел 3|1", "4||1"}));
        QCOMPARE(dialogLines(script), QStringList());
    }

    // A name as long as the device keeps it is shown whole, read or applied.
    void longNamesShownWhole()
    {
        const QString longest = QStringLiteral("Бакалея и молочные товар"); // 24 characters
        fx->device()->updateState([&](EmuState &s) { s.tables[EmuCell{7, 14, 1}] = EmuText::encode(longest); });
        load();
        QCOMPARE(listRows().at(13), "14|" + longest + "|1");
        QCOMPARE(cutTexts("tvSections", 1), QStringList());
        apply(2, QStringLiteral("Хлебобулочные изделия №2"), 2);
        QCOMPARE(cutTexts("tvSections", 1), QStringList());
    }

    // The name input takes any length; the cell holds 24 bytes. A longer
    // name a register keeps (one of a wider cell) is shown whole; left
    // alone it goes back as read; changed by the user, the apply is refused
    // with a word naming the cell's limit, and a name that fits is applied.
    void nameLongerThanTheCell_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("left alone, the number set") << false;
        QTest::newRow("typed longer, then one that fits") << true;
    }
    void nameLongerThanTheCell()
    {
        QFETCH(bool, typed);
        const QString held = QStringLiteral("Бакалея, молочные и мясные товары"); // 33 characters
        fx->device()->updateState([&](EmuState &s) {
            s.tables[EmuCell{7, 2, 1}] = EmuText::encode(held);
            s.fieldWidths[qMakePair(quint8(7), quint8(1))] = 40;
        });
        load();
        QCOMPARE(listRows().at(1), "2|" + held + "|1");
        pickRow("tvSections", 2, 1);
        auto *name = field<QLineEdit>("leSectionName");
        QCOMPARE(name->text(), held);
        ScriptedDialogs script;
        QString written = held;
        if (typed) {
            // One character changed.
            name->setText(held.left(held.size() - 1) + QStringLiteral("!"));
            field<QPushButton>("pbSectionApply")->click();
            QCOMPARE(dialogLines(script),
                     QStringList{"warning|Warning|отдел 2, наименование: ККТ принимает не больше 24 байт, "
                                 "введено 33."});
            QCOMPARE(editor()->editedEntries(), QList<int>());
            written = QStringLiteral("Бакалея и молочные товар");
            name->setText(written);
            QCOMPARE(name->text(), written);
        }
        field<QSpinBox>("sbFiscalNumber")->setValue(2);
        field<QPushButton>("pbSectionApply")->click();
        QCOMPARE(editor()->editedEntries(), QList<int>{1});
        // No entry limits what its name input takes.
        pickRow("tvSections", 3, 1);
        QCOMPARE(name->maxLength(), 32767);
        QCOMPARE(sendEdits(7, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList());
        QCOMPARE(fx->cellCommands(0x50, 7), writeCommands(2, written, 2));
        QCOMPARE(fx->cell(7, 2, 1), EmuText::encode(written));
    }

    // A name typed or pasted is what the register gets, or the apply is
    // refused with a word: in the register's code page, within the cell's
    // 24 bytes. The fiscal number's box holds 1 to 6.
    void inputsAsEntered_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("fiscal");
        QTest::addColumn<QString>("dialog"); // empty: applied and written
        const QString name24 = QStringLiteral("Хлебобулочные изделия №2");
        const struct {
            const char *name;
            QString text;
            int fiscal;
            QString dialog;
        } rows[] = {
            {"guillemets", "Мясо «Фермер»", 1,
             "warning|Warning|отдел 2, наименование: в кодовой странице ККТ (CP866) нет символов «, ». Замените "
             "их."},
            {"a dash and a Latin é", QString::fromUtf8("Кафе — é"), 1,
             "warning|Warning|отдел 2, наименование: в кодовой странице ККТ (CP866) нет символов —, é. Замените "
             "их."},
            {"24 bytes, the lowest fiscal number", name24, 1, ""},
            {"25 bytes", name24 + "!", 1,
             "warning|Warning|отдел 2, наименование: ККТ принимает не больше 24 байт, введено 25."},
            {"the highest fiscal number", "Мясо", 6, ""},
        };
        for (const auto &row : rows) {
            for (const UserEntry::How how : {UserEntry::How::Typed, UserEntry::How::Pasted})
                QTest::addRow("%s, %s", row.name, UserEntry::name(how)) << row.text << int(how) << row.fiscal
                                                                       << row.dialog;
        }
    }
    void inputsAsEntered()
    {
        QFETCH(QString, text);
        QFETCH(int, how);
        QFETCH(int, fiscal);
        QFETCH(QString, dialog);
        load();
        pickRow("tvSections", 2, 1);
        auto *box = field<QSpinBox>("sbFiscalNumber");
        QCOMPARE(box->minimum(), 1);
        QCOMPARE(box->maximum(), 6);
        UserEntry::enter(field<QLineEdit>("leSectionName"), text, UserEntry::How(how));
        box->setValue(fiscal);
        ScriptedDialogs script;
        field<QPushButton>("pbSectionApply")->click();
        QCOMPARE(dialogLines(script), dialog.isEmpty() ? QStringList() : QStringList{dialog});
        QCOMPARE(editor()->editedEntries(), dialog.isEmpty() ? QList<int>{1} : QList<int>());
        if (!dialog.isEmpty())
            return;
        QCOMPARE(sendEdits(7, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList());
        QCOMPARE(fx->cellCommands(0x50, 7), writeCommands(2, text, fiscal));
        QCOMPARE(hexText(fx->cell(7, 2, 1)), cp866Hex(text));
    }

    // Faults aimed at one cell of a read: only that cell is reported.
    void readFaults_data()
    {
        QTest::addColumn<EmuAimedFault::Kind>("kind");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("row5");
        using K = EmuAimedFault::Kind;
        QTest::newRow("refused") << K::Error << int(EmuFaults::Always)
                                 << QStringList{READ_FAILED.arg(1) + "отдел 5, фискальный номер: Неверный номер поля"}
                                 << "5||0";
        QTest::newRow("result lost once") << K::LostResult << 1 << QStringList() << "5||1";
        QTest::newRow("result always lost") << K::LostResult << int(EmuFaults::Always)
                                            << QStringList{READ_FAILED.arg(1) + "отдел 5, фискальный номер: нет ответа ККТ"}
                                            << "5||0";
    }
    void readFaults()
    {
        QFETCH(EmuAimedFault::Kind, kind);
        QFETCH(int, times);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, row5);
        const EmuFaultTarget target = EmuFaultTarget::cellRead(7, 5, 2);
        aimFault(kind, target, times);
        if (kind == EmuAimedFault::Kind::LostResult && times == EmuFaults::Always)
            giveUpLostCellsSoon();
        ScriptedDialogs script;
        load();
        QCOMPARE(dialogLines(script), dialogs);
        const QStringList rows = listRows();
        QCOMPARE(rows.at(4), row5);
        QCOMPARE(rows.at(0), QString("1|Отдел 1|1"));
        QCOMPARE(rows.at(5), QString("6||1"));
        QVERIFY(!fx->window->shown);
    }

    // "Записать": the cells of the applied sections, in the order of first
    // apply; refusals and faults at one cell reported for that cell only.
    void writes_data()
    {
        QTest::addColumn<QStringList>("applies");    // "row|name|fiscal"
        QTest::addColumn<int>("faultRow");           // 0: none
        QTest::addColumn<int>("faultField");
        QTest::addColumn<EmuAimedFault::Kind>("kind");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QStringList>("failedCells"); // "row:field" the device kept
        QTest::addColumn<QList<int>>("stillEdited");
        using K = EmuAimedFault::Kind;
        const int always = EmuFaults::Always;
        QTest::newRow("one section") << QStringList{"2|Хлеб|5"} << 0 << 0 << K::Error << 1 << QStringList()
                                     << QStringList() << QList<int>();
        QTest::newRow("two, in the order applied")
            << QStringList{"4|Молоко|6", "1|Бакалея|2"} << 0 << 0 << K::Error << 1 << QStringList()
            << QStringList() << QList<int>();
        QTest::newRow("name longer than this register's field")
            << QStringList{"3|Бакалея и молочные|2"} << 0 << 0 << K::Error << 1
            << QStringList{WRITE_FAILED + "отдел 3, наименование: Неверная длина"} << QStringList{"3:1"}
            << QList<int>{2};
        QTest::newRow("one cell refused")
            << QStringList{"2|Хлеб|5", "6|Рыба|3"} << 2 << 2 << K::Error << always
            << QStringList{WRITE_FAILED + "отдел 2, фискальный номер: Неверный номер поля"} << QStringList{"2:2"}
            << QList<int>{1};
        QTest::newRow("result lost once") << QStringList{"2|Хлеб|5", "6|Рыба|3"} << 2 << 1 << K::LostResult << 1
                                          << QStringList() << QStringList() << QList<int>();
        // A write that went out and was never answered may have been made:
        // not confirmed, never "not written".
        QTest::newRow("result always lost: given up after three passes")
            << QStringList{"2|Хлеб|5", "6|Рыба|3"} << 2 << 1 << K::LostResult << always
            << QStringList{NOT_CONFIRMED + "отдел 2, наименование" + UNKNOWN_NOTE} << QStringList{"2:1"}
            << QList<int>{1};
        QTest::newRow("task always forgotten")
            << QStringList{"6|Рыба|3"} << 6 << 2 << K::ForgottenTask << always
            << QStringList{NOT_CONFIRMED + "отдел 6, фискальный номер" + UNKNOWN_NOTE} << QStringList{"6:2"}
            << QList<int>{5};
    }
    void writes()
    {
        QFETCH(QStringList, applies);
        QFETCH(int, faultRow);
        QFETCH(int, faultField);
        QFETCH(EmuAimedFault::Kind, kind);
        QFETCH(int, times);
        QFETCH(QStringList, dialogs);
        QFETCH(QStringList, failedCells);
        QFETCH(QList<int>, stillEdited);

        // This register keeps names of 16 bytes: a longer one, which the
        // editor's input takes, is the register's to refuse.
        fx->device()->updateState([](EmuState &s) { s.fieldWidths[qMakePair(quint8(7), quint8(1))] = 16; });
        load();
        const EmuState before = fx->device()->state();
        QStringList expected;
        for (const QString &a : applies) {
            const QStringList p = a.split('|');
            apply(p.at(0).toInt(), p.at(1), p.at(2).toInt());
            expected << writeCommands(p.at(0).toInt(), p.at(1), p.at(2).toInt());
        }
        QCOMPARE(field<QLabel>("lvEditDescription")->text(),
                 QStringLiteral(" - edited and not sent to KKT sections: %1").arg(applies.size()));
        QCOMPARE(sendEdits(7, faultRow, faultField, kind, times), dialogs);
        // The first pass sends every cell once, in order.
        QCOMPARE(fx->cellCommands(0x50, 7).mid(0, expected.size()), expected);
        for (const QString &a : applies) {
            const QStringList p = a.split('|');
            const int row = p.at(0).toInt();
            for (int f = 1; f <= 2; ++f) {
                const QByteArray want = f == 1 ? EmuText::encode(p.at(1)) : QByteArray(1, char(p.at(2).toInt()));
                const bool failed = failedCells.contains(QStringLiteral("%1:%2").arg(row).arg(f));
                const EmuCell at{7, quint16(row), quint8(f)};
                QCOMPARE(hexText(fx->cell(7, quint16(row), quint8(f))),
                         hexText(failed ? before.tables.value(at) : want));
            }
        }
        QCOMPARE(editor()->editedEntries(), stillEdited);
        QCOMPARE(fx->window->calls, (QStringList{"show:" + MODE_WAIT, "hide", "show:" + SAVE_WAIT, "hide"}));
    }

    void applyChecks_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("empty name") << 2 << "" << "warning|Warning|Section name can't be empty";
        QTest::newRow("name of another section")
            << 2 << "Отдел 1" << "warning|Warning|Section with name 'Отдел 1' already exists";
        QTest::newRow("its own name again") << 2 << "Отдел 2" << "";
    }
    void applyChecks()
    {
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(QString, dialog);
        load();
        ScriptedDialogs script;
        apply(row, name, 3);
        QCOMPARE(dialogLines(script), dialog.isEmpty() ? QStringList() : QStringList{dialog});
        QCOMPARE(editor()->editedEntries(), dialog.isEmpty() ? QList<int>{row - 1} : QList<int>());
    }

    // "Обновить" pressed while a save is still under way is refused: the
    // save goes on with the values the user saved, never the placeholders of
    // a fresh list, and nothing is read.
    void refreshDuringSaveRefused()
    {
        load();
        apply(2, QStringLiteral("Хлеб"), 5);
        apply(3, QStringLiteral("Рыба"), 4);
        // Row 2's fiscal number needs a second pass.
        fx->device()->addAimedFault(
            EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::cellWrite(7, 2, 2), 1, 1));
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        fx->child<QPushButton>("pbSend")->click();
        QTRY_VERIFY(editor()->isSaving());
        fx->child<QPushButton>("pbRefresh")->click();
        QVERIFY(fx->waitIdle());

        QCOMPARE(dialogLines(script),
                 QStringList{"warning|Внимание|Выполняется операция с ККТ. Дождитесь ее окончания"});
        QCOMPARE(hexText(fx->cell(7, 2, 1)), cp866Hex("Хлеб"));
        QCOMPARE(hexText(fx->cell(7, 2, 2)), QString("05"));
        QCOMPARE(hexText(fx->cell(7, 3, 1)), cp866Hex("Рыба"));
        QCOMPARE(hexText(fx->cell(7, 3, 2)), QString("04"));
        const QStringList writes = fx->cellCommands(0x50, 7);
        for (const QString &w : writes)
            QVERIFY2(!w.startsWith("50 07 00 02 01") || w == "50 07 00 02 01 " + cp866Hex("Хлеб"), qPrintable(w));
        QCOMPARE(fx->cellCommands(0x46, 7), QStringList());
        QCOMPARE(listRows().mid(1, 2), (QStringList{"2|Хлеб|5", "3|Рыба|4"}));
        QCOMPARE(editor()->editedEntries(), QList<int>());
    }

    // A section picked before a load: once the load is over its panel shows
    // what the register holds now, so that applying it writes back no value
    // of the read before.
    void panelShowsTheEntryAsLoaded()
    {
        load();
        pickRow("tvSections", 2, 1);
        QCOMPARE(field<QLineEdit>("leSectionName")->text(), QString("Отдел 2"));
        fx->device()->updateState([](EmuState &s) {
            s.tables[EmuCell{7, 2, 1}] = EmuText::encode(QStringLiteral("Хлеб"));
            s.tables[EmuCell{7, 2, 2}] = QByteArray(1, 4);
        });
        ScriptedDialogs script;
        load();
        QCOMPARE(listRows().at(1), QString("2|Хлеб|4"));
        QCOMPARE(field<QLineEdit>("leSectionName")->text(), QString("Хлеб"));
        QCOMPARE(field<QSpinBox>("sbFiscalNumber")->value(), 4);
        QCOMPARE(dialogLines(script), QStringList());
    }

    // A section picked while the table still loads: its panel waits for the
    // load (nothing can be applied meanwhile), then shows what the register
    // holds; applied then, the edit is what the register gets.
    void applyWaitsForTheLoad()
    {
        startLoadWithLateCell("tabSectionsEditor", "tvSections", 7, 2, 1);
        ScriptedDialogs script;
        apply(2, QStringLiteral("Хлеб"), 5);
        QCOMPARE(editor()->editedEntries(), QList<int>());
        QVERIFY(!field<QPushButton>("pbSectionApply")->isEnabled());
        QVERIFY(!field<QLineEdit>("leSectionName")->isEnabled());
        QVERIFY(fx->waitIdle());
        QCOMPARE(field<QLineEdit>("leSectionName")->text(), QString("Отдел 2"));
        QCOMPARE(field<QSpinBox>("sbFiscalNumber")->value(), 1);
        QCOMPARE(listRows().at(1), QString("2|Отдел 2|1"));

        apply(2, QStringLiteral("Хлеб"), 5);
        QCOMPARE(editor()->editedEntries(), QList<int>{1});
        QVERIFY(fx->press("pbSend"));
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(hexText(fx->cell(7, 2, 1)), cp866Hex("Хлеб"));
        QCOMPARE(hexText(fx->cell(7, 2, 2)), QString("05"));
        QCOMPARE(listRows().at(1), QString("2|Хлеб|5"));
    }

    // Section 2 is counted under fiscal number 3 and the load did not bring
    // it: the spin box shows the placeholder 0 as the list does; the user
    // renames the section and leaves the number. The save writes the name,
    // the register keeps 3, and the user is told which cell was left so.
    void unreadCellKept_data()
    {
        lostCellRows(QStringLiteral("отдел 2, фискальный номер"));
    }
    void unreadCellKept()
    {
        QFETCH(bool, stopped);
        QFETCH(QStringList, loadDialogs);
        fx->device()->updateState([](EmuState &s) { s.tables[EmuCell{7, 2, 2}] = QByteArray(1, 3); });
        QCOMPARE(loadLosingCell("tabSectionsEditor", 7, 2, 2, stopped), loadDialogs);
        QCOMPARE(listRows().at(1), QString("2|Отдел 2|0"));
        pickRow("tvSections", 2, 1);
        // The box shows what the list shows, not its lowest value.
        QCOMPARE(field<QSpinBox>("sbFiscalNumber")->value(), 0);
        apply(2, QStringLiteral("Хлеб"), 0);
        QCOMPARE(listRows().at(1), QString("2|Хлеб|0"));
        QCOMPARE(sendEdits(7, 0, 0, EmuAimedFault::Kind::Error, 1),
                 QStringList{notReadKept() + "отдел 2, фискальный номер"});
        QCOMPARE(fx->cellCommands(0x50, 7), QStringList{writeCommands(2, QStringLiteral("Хлеб"), 0).first()});
        QCOMPARE(hexText(fx->cell(7, 2, 1)), cp866Hex("Хлеб"));
        QCOMPARE(hexText(fx->cell(7, 2, 2)), QString("03"));
        QCOMPARE(editor()->editedEntries(), QList<int>());

        // Typed, the number is written.
        apply(2, QStringLiteral("Хлеб"), 4);
        QCOMPARE(sendEdits(7, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList());
        QCOMPARE(fx->cellCommands(0x50, 7), writeCommands(2, QStringLiteral("Хлеб"), 4));
        QCOMPARE(hexText(fx->cell(7, 2, 2)), QString("04"));
    }


    // A number read that the box's range does not hold is shown as it is;
    // left alone it goes back as the bytes read, and a number the user sets
    // is written whatever it equals (here the 1 the box used to show over
    // the register's 0).
    void numberOutOfRangeShownAsRead_data()
    {
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QList<int>>("typed"); // the values set one after the other
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("written");
        QTest::newRow("two bytes, left alone: written back as read")
            << QByteArray::fromHex("0003") << 2 << 3 << QList<int>() << QStringList() << "00 03";
        QTest::newRow("0, set to 1")
            << QByteArray::fromHex("00") << 0 << 0 << QList<int>{3, 1} << QStringList() << "01";
        QTest::newRow("0, set back to 0 after 2: refused, then 1")
            << QByteArray::fromHex("00") << 0 << 0 << QList<int>{2, 0}
            << QStringList{"warning|Warning|Section fiscal number must be from 1 to 6"} << "01";
    }
    void numberOutOfRangeShownAsRead()
    {
        QFETCH(QByteArray, held);
        QFETCH(int, width);
        QFETCH(int, shown);
        QFETCH(QList<int>, typed);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, written);
        fx->device()->updateState([&](EmuState &s) {
            s.tables[EmuCell{7, 2, 2}] = held;
            if (width > 0)
                s.fieldWidths[qMakePair(quint8(7), quint8(2))] = width;
        });
        load();
        pickRow("tvSections", 2, 1);
        auto *number = field<QSpinBox>("sbFiscalNumber");
        QCOMPARE(number->value(), shown);
        ScriptedDialogs script;
        field<QLineEdit>("leSectionName")->setText(QStringLiteral("Хлеб"));
        for (const int value : typed)
            number->setValue(value);
        field<QPushButton>("pbSectionApply")->click();
        if (!dialogs.isEmpty()) {
            QCOMPARE(dialogLines(script), dialogs);
            QCOMPARE(editor()->editedEntries(), QList<int>());
            number->setValue(1);
            field<QPushButton>("pbSectionApply")->click();
        }
        QCOMPARE(editor()->editedEntries(), QList<int>{1});
        QCOMPARE(sendEdits(7, 0, 0, EmuAimedFault::Kind::Error, 1), QStringList());
        QCOMPARE(fx->cellCommands(0x50, 7),
                 (QStringList{"50 07 00 02 01 " + cp866Hex("Хлеб"), "50 07 00 02 02 " + written}));
        QCOMPARE(hexText(fx->cell(7, 2, 2)), written);
    }

    // Section 2 renamed "Хлеб" on a register that gives its results only
    // when asked; while the name's write is out, "Проверка соединения" of
    // another page is pressed. The write holds the register: the press is
    // refused with the word that names the page, nothing of the other page
    // goes out (no mode change clears the buffer under the write), and the
    // write completes as if nothing had been pressed.
    void anotherPagesPressRefusedWhileWriting()
    {
        load();
        fx->page->setPageTitle(QStringLiteral("Программирование"));
        apply(2, QStringLiteral("Хлеб"), 1);
        fx->device()->setPushResults(false);
        TestConnectionButton other;
        other.setStateReadDelay(20);
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        fx->child<QPushButton>("pbSend")->click();
        QTRY_VERIFY_WITH_TIMEOUT(fx->link->receivedCommands(0x50) >= 1, 15000);
        QVERIFY(editor()->isSaving());
        const int clears = fx->link->receivedClears();
        other.button()->click();
        QVERIFY(!other.isOperationActive());
        QVERIFY(fx->waitIdle());
        QCOMPARE(dialogLines(script),
                 QStringList{"warning|Внимание|Выполняется операция с ККТ на вкладке «Программирование». "
                             "Дождитесь ее окончания или прервите ее"});
        QCOMPARE(fx->device()->state().mode, quint8(4));
        QCOMPARE(fx->link->receivedClears(), clears);
        QCOMPARE(fx->cellCommands(0x50, 7), writeCommands(2, QStringLiteral("Хлеб"), 1));
        QCOMPARE(hexText(fx->cell(7, 2, 1)), cp866Hex("Хлеб"));
        QCOMPARE(hexText(fx->cell(7, 2, 2)), QString("01"));
        QCOMPARE(editor()->editedEntries(), QList<int>());
    }

    // Edits pending: a load asks first; No keeps them.
    void loadAsksBeforeDroppingEdits()
    {
        load();
        apply(2, QStringLiteral("Хлеб"), 5);
        ScriptedDialogs script;
        script.answer(QMessageBox::No);
        fx->device()->clearFrameLog();
        QVERIFY(fx->press("pbRefresh"));
        QCOMPARE(dialogLines(script),
                 QStringList{"question|Confirm|You have not saved 1 sections. All changes to be lost. Continue?"});
        QCOMPARE(fx->cellCommands(0x46, 7), QStringList());
        QCOMPARE(editor()->editedEntries(), QList<int>{1});
    }

    void saveWithoutEdits()
    {
        load();
        ScriptedDialogs script;
        fx->device()->clearFrameLog();
        QVERIFY(fx->press("pbSend"));
        QCOMPARE(dialogLines(script), QStringList{"warning|Warning|No changed sections for sending to KKT"});
        QCOMPARE(fx->cellCommands(0x50, 7), QStringList());
    }

    // The buffer cleared on the state page stops a running load.
    void forcedStopDuringLoad()
    {
        fx->showTab("tabSectionsEditor");
        fx->device()->addAimedFault(
            EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::cellRead(7, 1, 1), 1, 1));
        ScriptedDialogs script;
        fx->child<QPushButton>("pbRefresh")->click();
        QTRY_VERIFY(editor()->isLoading());
        fx->link->controller()->forceStopAll();
        QVERIFY(!editor()->isBusy());
        QCOMPARE(dialogLines(script), QStringList{"warning|Внимание|Чтение таблицы отменено. Буффер остановлен"});
        QVERIFY(!fx->window->shown);
    }
};

QTEST_MAIN(TestSectionsEditor)
#include "tst_sectionseditorwidget.moc"
