#include "support/programmingpage.h"

#include "dialogs/scripteddialogs.h"

#include "protocol/frtexts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QtTest>

#include <memory>

namespace {

const QString MODE_WAIT = QStringLiteral("Setting fr to programming mode");
const QString BUSY = QStringLiteral("warning|Внимание|Выполняется операция с ККТ. Дождитесь ее окончания");
const QString CUT = QStringLiteral("warning|Внимание|Операция прервана: ");
const QString UNKNOWN_NOTE = QStringLiteral(
    "Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, прежде чем "
    "повторять операцию.");
const QString DATE_NOT_CONFIRMED = QStringLiteral(
    "Сохранение даты не подтверждено ККТ: эти данные остаются измененными, \"Записать\" отправит их снова.");
const QString ZONE_NOT_READ =
    QStringLiteral("warning|Внимание|Часовой пояс ККТ не получен: %1. Поле часового пояса оставлено пустым.");
const QString READ_FAILED =
    QStringLiteral("warning|Внимание|При чтении таблицы произошла ошибка. Не удалось прочитать 1 ячеек\n");
const QString SECTIONS_WRITE_FAILED =
    QStringLiteral("warning|Внимание|При записи таблицы произошла ошибка. Не удалось записать ячейки:\n");
const QString SECTION_2_CELLS = QStringLiteral("отдел 2, наименование\nотдел 2, фискальный номер");
const QString INN = QStringLiteral("500100732259");
constexpr quint8 REFUSAL = 0x93;

// The tabs, by the name a test row gives them.
const QList<QPair<QString, QString>> TABS{{"common", "tabProgrammingCommonEditor"},
                                          {"cashiers", "tabCashmansBox"},
                                          {"sections", "tabSectionsEditor"},
                                          {"discounts", "tabDiscountAdd"}};

QString tabPage(const QString &tab)
{
    for (const auto &t : TABS) {
        if (t.first == tab)
            return t.second;
    }
    return QString();
}

} // namespace

class TestProgrammingModeTabs : public QObject
{
    Q_OBJECT

private:
    // The work on a cell that each idle pass of a table run waits out, where
    // a row waits its passes out.
    static constexpr int CellWorkMs = 500;

    std::unique_ptr<ProgrammingPageFixture> fx;

    QList<bool> enabledEditors() const
    {
        return {fx->common()->isEnabled(), fx->cashiers()->isEnabled(), fx->sections()->isEnabled(),
                fx->discounts()->isEnabled()};
    }

    ProgrammingEditorWidget *editorOf(const QString &tab) const
    {
        if (tab == QLatin1String("common"))
            return fx->common();
        if (tab == QLatin1String("cashiers"))
            return fx->cashiers();
        if (tab == QLatin1String("sections"))
            return fx->sections();
        return fx->discounts();
    }

    TableEditorWidget *tableOf(const QString &tab) const
    {
        return qobject_cast<TableEditorWidget *>(editorOf(tab));
    }

    QComboBox *zoneBox() const { return fx->common()->findChild<QComboBox *>("cbTimezones"); }

    // The page shown, so that its lists can be clicked.
    void showPage() const
    {
        fx->page->resize(900, 600);
        fx->page->show();
    }

    void pickRow(const char *list, int row, int column) const
    {
        auto *view = fx->child<QTableView>(list);
        const QModelIndex index = view->model()->index(row - 1, column);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }

    // After a read: one change on the tab, the date or entry 2.
    void edit(const QString &tab) const
    {
        if (tab == QLatin1String("common")) {
            fx->common()->findChild<QDateTimeEdit *>("dateTimeEdit")->setDate(QDate(2031, 5, 17));
        } else if (tab == QLatin1String("cashiers")) {
            pickRow("tvCashmanList", 2, 2);
            fx->child<QLineEdit>("leCachmanName")->setText(QStringLiteral("Петрова"));
            fx->child<QLineEdit>("leCashmanPassword")->setText(QStringLiteral("1234"));
            fx->child<QLineEdit>("leCashmanInn")->setText(INN);
            fx->child<QPushButton>("pbCashmanSave")->click();
        } else if (tab == QLatin1String("sections")) {
            pickRow("tvSections", 2, 1);
            fx->child<QLineEdit>("leSectionName")->setText(QStringLiteral("Хлеб"));
            fx->child<QSpinBox>("sbFiscalNumber")->setValue(5);
            fx->child<QPushButton>("pbSectionApply")->click();
        } else {
            pickRow("tvDiscounts", 2, 1);
            fx->child<QLineEdit>("leDiskountName")->setText(QStringLiteral("Доставка"));
            fx->child<QComboBox>("cbDiscountType")->setCurrentIndex(1);
            fx->child<QPushButton>("pbDiscountSave")->click();
        }
    }

    // A change of the tab is still to be written.
    bool edited(const QString &tab) const
    {
        if (tab == QLatin1String("common"))
            return fx->common()->isDateChanged();
        return !tableOf(tab)->editedEntries().isEmpty();
    }

    // The read went through: every cell, or the zone the register holds (7).
    bool readDone(const QString &tab) const
    {
        if (tab == QLatin1String("common"))
            return zoneBox()->currentData().toInt() == 7;
        return tableOf(tab)->cellsNotRead().isEmpty();
    }

    // The editor's first command of a read or a write.
    static quint8 stepCode(const QString &tab, bool write)
    {
        if (tab == QLatin1String("common"))
            return write ? 0x64 : 0xD2;
        return write ? 0x50 : 0x46;
    }

    // The add-task frames the register received since its frame log was
    // cleared whose command begins with prefix.
    int sent(const QByteArray &prefix) const
    {
        int count = 0;
        const QList<EmuFrameRecord> frames = fx->device()->receivedFrames();
        for (const EmuFrameRecord &frame : frames) {
            if (frame.isAddTask() && frame.command.startsWith(prefix))
                ++count;
        }
        return count;
    }

    static bool hasRepeats(const QStringList &commands)
    {
        return QSet<QString>(commands.cbegin(), commands.cend()).size() != commands.size();
    }

    // The tab of a test row's name shown as the user shows it: a click on
    // the tab bar.
    void clickTab(const QString &tab) const
    {
        auto *tabs = fx->child<QTabWidget>("tabWidget");
        const int index = tabs->indexOf(fx->child<QWidget>(qPrintable(tabPage(tab))));
        QTabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    // What the user would change of an input, by key or mouse.
    static void userChange(QWidget *input)
    {
        if (auto *edit = qobject_cast<QLineEdit *>(input))
            QTest::keyClicks(edit, QStringLiteral("7"));
        else if (auto *box = qobject_cast<QComboBox *>(input))
            QTest::keyClick(box, Qt::Key_Down);
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(input))
            QTest::keyClick(spin, Qt::Key_Up);
        else if (auto *button = qobject_cast<QAbstractButton *>(input))
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // What an input shows, as text.
    static QString inputValue(QWidget *input)
    {
        if (auto *edit = qobject_cast<QLineEdit *>(input))
            return edit->text();
        if (auto *box = qobject_cast<QComboBox *>(input))
            return QString::number(box->currentIndex());
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(input))
            return spin->text();
        return QString();
    }

    // The writes a save of the tab sends after edit() (the common tab's zone
    // set to UTC+9 as well).
    static QStringList savedCommands(const QString &tab)
    {
        if (tab == QLatin1String("common"))
            return {"64 17 05 31", "d1 00 09"};
        if (tab == QLatin1String("cashiers"))
            return {"50 03 00 02 01 12 34", "50 03 00 02 02 " + cp866Hex("Петрова"),
                    "50 03 00 02 03 " + hexText(INN.toLatin1())};
        if (tab == QLatin1String("sections"))
            return {"50 07 00 02 01 " + cp866Hex("Хлеб"), "50 07 00 02 02 05"};
        return {"50 0e 00 02 01 " + cp866Hex("Доставка"), "50 0e 00 02 02 01"};
    }

    // The writes of the page's editors the register received: the cells
    // (each once) and the date, time and zone sets.
    QStringList writesReceived() const
    {
        QStringList out;
        for (const QString &c : fx->link->pageCommands()) {
            if (c.startsWith("64 ") || c.startsWith("4b ") || c.startsWith("d1 "))
                out << c;
        }
        for (const QString &c : fx->link->cellCommands()) {
            if (c.startsWith("50 "))
                out << c;
        }
        return out;
    }

    // The tables the register was asked to read (their numbers, each once),
    // and "zone" for a time-zone read.
    QStringList readsReceived() const
    {
        QStringList out;
        for (const QString &c : fx->link->pageCommands()) {
            if (c.startsWith("d2") && !out.contains("zone"))
                out << "zone";
        }
        for (const QString &c : fx->link->cellCommands()) {
            const QString table = c.mid(3, 2);
            if (c.startsWith("46 ") && !out.contains(table))
                out << table;
        }
        return out;
    }

    static QString tableHex(const QString &tab)
    {
        if (tab == QLatin1String("cashiers"))
            return "03";
        if (tab == QLatin1String("sections"))
            return "07";
        if (tab == QLatin1String("discounts"))
            return "0e";
        return "zone";
    }

    // The first table cell read after the log was cleared: "46 <table>".
    QString firstTableRead() const
    {
        const QList<EmuFrameRecord> frames = fx->device()->receivedFrames();
        for (const EmuFrameRecord &f : frames) {
            if (f.isAddTask() && f.commandCode() == 0x46)
                return QString::fromLatin1(f.command.left(2).toHex(' '));
        }
        return QString();
    }

private slots:
    void init()
    {
        fx = std::make_unique<ProgrammingPageFixture>();
        QVERIFY(fx->isValid());
    }

    void cleanup()
    {
        fx.reset();
    }

    void form()
    {
        auto *tabs = fx->child<QTabWidget>("tabWidget");
        QCOMPARE(fx->page->windowTitle(), QString("Form"));
        QCOMPARE(tabs->count(), 4);
        const QList<QPair<QString, QString>> pages{{"Общие", "tabProgrammingCommonEditor"},
                                                   {"Кассиры", "tabCashmansBox"},
                                                   {"Отделы", "tabSectionsEditor"},
                                                   {"Скидки/Наценки", "tabDiscountAdd"}};
        for (int i = 0; i < pages.size(); ++i) {
            QCOMPARE(tabs->tabText(i), pages.at(i).first);
            QCOMPARE(tabs->widget(i)->objectName(), pages.at(i).second);
        }
        QCOMPARE(tabs->currentWidget()->objectName(), QString("tabProgrammingCommonEditor"));
        QCOMPARE(fx->child<QPushButton>("pbRefresh")->text(), QString("Обновить"));
        QCOMPARE(fx->child<QPushButton>("pbSend")->text(), QString("Записать"));
        // The discounts editor is usable from the start, the others after a read.
        QCOMPARE(enabledEditors(), (QList<bool>{false, false, false, true}));
        QCOMPARE(fx->page->pendingAction(), 0);
    }

    // "Обновить" on each tab: programming mode, then that tab's read; every
    // editor usable afterwards.
    void refreshReadsTheCurrentTab_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("firstRead");
        QTest::addColumn<QString>("editorWait");
        QTest::newRow("cashiers") << "tabCashmansBox" << "46 03" << "Load cashmans from KKT...";
        QTest::newRow("sections") << "tabSectionsEditor" << "46 07" << "Load sections from KKT...";
        QTest::newRow("discounts") << "tabDiscountAdd" << "46 0e" << "Загрузка справочника...";
        QTest::newRow("common") << "tabProgrammingCommonEditor" << "" << "Ожидание состояния ККТ";
    }
    void refreshReadsTheCurrentTab()
    {
        QFETCH(QString, tab);
        QFETCH(QString, firstRead);
        QFETCH(QString, editorWait);
        fx->showTab(qPrintable(tab));
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        QVERIFY(fx->press("pbRefresh"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(fx->device()->state().mode, quint8(4));
        QCOMPARE(firstTableRead(), firstRead);
        QCOMPARE(fx->window->calls.mid(0, 3), (QStringList{"show:" + MODE_WAIT, "hide", "show:" + editorWait}));
        QCOMPARE(enabledEditors(), (QList<bool>{true, true, true, true}));
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(fx->page->pendingAction(), 1);
    }

    // "Записать" before any "Обновить" runs the save of the current tab,
    // although its editor is still greyed out.
    void sendSavesTheCurrentTab_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("cashiers") << "tabCashmansBox" << "warning|Warning|No changed cashmans for sending to KKT";
        QTest::newRow("sections") << "tabSectionsEditor" << "warning|Warning|No changed sections for sending to KKT";
        QTest::newRow("discounts") << "tabDiscountAdd"
                                   << "warning|Внимание|Нет отредактированных записей для отправки в ККТ";
        QTest::newRow("common") << "tabProgrammingCommonEditor"
                                << "warning|Внимание|Нет измененных данных для отправки ККТ";
    }
    void sendSavesTheCurrentTab()
    {
        QFETCH(QString, tab);
        QFETCH(QString, dialog);
        fx->showTab(qPrintable(tab));
        ScriptedDialogs script;
        QVERIFY(fx->press("pbSend"));
        QTRY_COMPARE(dialogLines(script), QStringList{dialog});
        QCOMPARE(fx->device()->state().mode, quint8(4));
        QCOMPARE(enabledEditors(), (QList<bool>{false, false, false, true}));
        QCOMPARE(fx->page->pendingAction(), 2);
    }

    // The device refuses programming mode: its error, then the page's
    // warning; the editors stay greyed out.
    void modeRefused()
    {
        fx->device()->setCommandError(0x56, 0x8C);
        fx->showTab("tabSectionsEditor");
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        QVERIFY(fx->press("pbRefresh"));
        QCOMPARE(dialogLines(script),
                 (QStringList{"warning|Внимание|При смене режима произошла ошибка. Неверный пароль",
                              "warning|Warning|Error setting programming mode."}));
        QCOMPARE(fx->cellCommands(0x46, 7), QStringList());
        QCOMPARE(enabledEditors(), (QList<bool>{false, false, false, true}));
        QVERIFY(!fx->window->shown);
    }

    // One operation at a time: while the page brings the register into
    // programming mode, or its editor reads or writes, either button is
    // refused with the standard word; nothing more goes to the register (no
    // mode change clears the buffer under the editor, nothing is read or
    // written twice) and the running operation ends as it would have.
    void pressWhileBusy_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("button");
        for (const auto &tab : TABS) {
            for (const char *held : {"mode change", "read", "write"}) {
                for (const char *button : {"pbRefresh", "pbSend"})
                    QTest::addRow("%s, %s, %s pressed", qPrintable(tab.first), held, button)
                        << tab.first << QString(held) << QString(button);
            }
        }
    }
    void pressWhileBusy()
    {
        QFETCH(QString, tab);
        QFETCH(QString, held);
        QFETCH(QString, button);
        showPage();
        fx->showTab(qPrintable(tabPage(tab)));
        fx->device()->updateState([](EmuState &s) { s.timeZoneOffset = 7; });
        const bool write = held == QLatin1String("write");
        if (write) {
            QVERIFY(fx->press("pbRefresh"));
            edit(tab);
            QVERIFY(edited(tab));
        }
        const quint8 code = held == QLatin1String("mode change") ? 0x3F : stepCode(tab, write);
        fx->device()->clearFrameLog();
        // The held step takes its time: it is still under way when the
        // device has its command, and what the page queued behind it waits.
        fx->device()->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(code), 300));
        ScriptedDialogs script;
        fx->child<QPushButton>(write ? "pbSend" : "pbRefresh")->click();
        QTRY_VERIFY_WITH_TIMEOUT(fx->link->receivedCommands(code) >= 1, 15000);
        QCOMPARE(fx->page->isModeChangeActive(), held == QLatin1String("mode change"));
        QCOMPARE(editorOf(tab)->isBusy(), held != QLatin1String("mode change"));
        const int clears = fx->link->receivedClears();
        const int queued = fx->link->controller()->queuedTaskCount();

        fx->child<QPushButton>(qPrintable(button))->click();
        QCOMPARE(dialogLines(script), QStringList{BUSY});
        QCOMPARE(fx->link->controller()->queuedTaskCount(), queued);
        QVERIFY(fx->page->isOperationActive());

        QTRY_VERIFY_WITH_TIMEOUT(!fx->page->isOperationActive(), 30000);
        QVERIFY(fx->waitIdle());
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(script), QStringList{BUSY});
        QCOMPARE(fx->link->receivedClears(), clears);
        QVERIFY2(!hasRepeats(fx->link->pageCommands()), qPrintable(fx->link->pageCommands().join("; ")));
        if (write)
            QVERIFY(!edited(tab));
        else
            QVERIFY(readDone(tab));
        QCOMPARE(fx->device()->state().mode, quint8(4));
    }


    // "Прервать" on the overlay while a step of the page runs (a step of the
    // mode change, the date and time editor's read or set, a table editor's
    // cell): the operation ends at once with the word that the user stopped
    // it (for a set or a cell's write, that its outcome is not known, and
    // what stays to be written), nothing of it is left in the queue, and the
    // register's late answer changes nothing: the next press works and
    // brings no other word.
    void abortGivesTheOperationUp_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("held"); // the slow command, as a prefix
        QTest::addColumn<QString>("word");
        const QString user = QStringLiteral("warning|Внимание|Операция прервана пользователем.");
        const QString unknown = QLatin1Char(' ') + UNKNOWN_NOTE;
        const QString notConfirmed = QStringLiteral("\nЗапись этих ячеек не подтверждена ККТ:\n");
        QTest::newRow("the mode change's state read") << "common" << "pbRefresh" << QByteArray("3f") << user;
        QTest::newRow("the zone read") << "common" << "pbRefresh" << QByteArray("d2") << user;
        QTest::newRow("the date set") << "common" << "pbSend" << QByteArray("64")
                                      << user + unknown + QLatin1Char('\n') + DATE_NOT_CONFIRMED;
        // A table run: its cells still queued leave the queue with it; of a
        // write, the cells not confirmed are named.
        QTest::newRow("a section's read") << "sections" << "pbRefresh" << QByteArray("46 07 00 02 01") << user;
        QTest::newRow("a section's write") << "sections" << "pbSend" << QByteArray("50 07 00 02 01")
                                           << user + unknown + notConfirmed + SECTION_2_CELLS;
        QTest::newRow("a cashier's write")
            << "cashiers" << "pbSend" << QByteArray("50 03 00 02 02")
            << user + unknown + notConfirmed + QStringLiteral("кассир 2, имя\nкассир 2, ИНН");
        QTest::newRow("a discount's read") << "discounts" << "pbRefresh" << QByteArray("46 0e 00 02 01") << user;
    }
    void abortGivesTheOperationUp()
    {
        QFETCH(QString, tab);
        QFETCH(QString, button);
        QFETCH(QByteArray, held);
        QFETCH(QString, word);
        const bool save = button == QLatin1String("pbSend");
        const QByteArray prefix = QByteArray::fromHex(held);
        showPage();
        fx->showTab(qPrintable(tabPage(tab)));
        fx->link->controller()->setPollInterval(100);
        fx->device()->updateState([](EmuState &s) { s.timeZoneOffset = 7; });
        if (save) {
            QVERIFY(fx->press("pbRefresh"));
            edit(tab);
        }
        // A table cell is waited for while the register runs it.
        if (TableEditorWidget *table = tableOf(tab))
            table->setCellWorkLimit(10000);
        fx->device()->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::prefix(prefix), 1500));
        fx->device()->clearFrameLog();
        fx->window->statuses.clear();
        ScriptedDialogs script;
        fx->child<QPushButton>(qPrintable(button))->click();
        QTRY_VERIFY_WITH_TIMEOUT(sent(prefix) == 1, 15000);
        QVERIFY(fx->window->shown);
        // The overlay says that the register runs it.
        QTRY_VERIFY(!fx->window->statuses.isEmpty()
                    && fx->window->statuses.last().startsWith(QStringLiteral("ККТ выполняет команду: ")));

        fx->link->root()->abortWait();
        QTRY_COMPARE(dialogLines(script), QStringList{word});
        QVERIFY(!fx->page->isOperationActive());
        QVERIFY(!fx->page->isModeChangeActive());
        QVERIFY(!editorOf(tab)->isBusy());
        QVERIFY(!editorOf(tab)->isOperationActive());
        QVERIFY(!fx->window->shown);
        QCOMPARE(fx->link->controller()->queuedTaskCount(), 0);
        if (held == "3f")
            QCOMPARE(fx->link->receivedCommands(0xD2), 0);
        else if (held == "d2")
            QCOMPARE(zoneBox()->currentIndex(), -1);
        else if (!save)
            QVERIFY(!readDone(tab));
        QCOMPARE(edited(tab), save);

        ScriptedDialogs next;
        QVERIFY(fx->press(qPrintable(button)));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(next), QStringList());
        QCOMPARE(dialogLines(script), QStringList{word});
        if (save && tab == QLatin1String("common"))
            QCOMPARE(fx->device()->state().deviceDateTime().date(), QDate(2031, 5, 17));
        else if (!save)
            QVERIFY(readDone(tab));
        QVERIFY(!edited(tab));
    }

    // A table editor's read and write on each kind of register: one slow
    // on a cell (three silence limits), one that answers only when asked
    // (the product's own poll and silence limit), one that takes six
    // silence limits saying it runs the cell, one stuck running it past the
    // cell's work limit, and one that goes mute once the cell is out. A
    // register that works is waited for: the run succeeds, no clear goes
    // out under the cell and nothing is sent twice. One that does not ends
    // the run with the cell named, the page free and the next press working.
    void tableRunOnEachRegister_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("word"); // the first line of the word; none for a success
        const QString readFailed =
            QStringLiteral("warning|Внимание|При чтении таблицы произошла ошибка. Не удалось прочитать %1 ячеек");
        const QString notConfirmed = QStringLiteral("warning|Внимание|Запись этих ячеек не подтверждена ККТ:");
        for (const char *kind : {"slow", "long, says running"}) {
            QTest::addRow("read, %s", kind) << "read" << kind << QString();
            QTest::addRow("write, %s", kind) << "write" << kind << QString();
        }
        QTest::newRow("write, on request") << "write" << "on request" << QString();
        QTest::newRow("read, stuck running") << "read" << "stuck running" << readFailed.arg(1);
        QTest::newRow("write, stuck running") << "write" << "stuck running" << notConfirmed;
        // Mute from the cell of section 2 on: it and every cell after it.
        QTest::newRow("read, silent") << "read" << "silent" << readFailed.arg(30);
        QTest::newRow("write, silent") << "write" << "silent" << notConfirmed;
    }
    void tableRunOnEachRegister()
    {
        QFETCH(QString, op);
        QFETCH(QString, kind);
        QFETCH(QString, word);
        constexpr int silenceMs = 500;
        const bool write = op == QLatin1String("write");
        const bool onRequest = kind == QLatin1String("on request");
        FrEmulator *device = fx->device();
        FrCommandsController *controller = fx->link->controller();
        SectionsEditorWidget *editor = fx->sections();
        showPage();
        fx->showTab("tabSectionsEditor");
        controller->setPollInterval(100);
        controller->setSilenceLimit(silenceMs);
        if (write) {
            QVERIFY(fx->press("pbRefresh"));
            edit("sections");
        }
        // The stuck one is given up at a short work limit (each of the
        // exchange's idle passes waits it out).
        editor->setCellWorkLimit(kind == QLatin1String("stuck running") ? 300 : 10 * silenceMs);
        const EmuFaultTarget target = write ? EmuFaultTarget::cellWrite(7, 2, 1) : EmuFaultTarget::cellRead(7, 2, 1);
        const QByteArray prefix = QByteArray::fromHex(write ? "50 07 00 02 01" : "46 07 00 02 01");
        // The silent one mutes while it runs the cell.
        if (kind == QLatin1String("slow") || kind == QLatin1String("silent"))
            device->addAimedFault(EmuAimedFault::slow(target, 3 * silenceMs));
        else if (kind == QLatin1String("long, says running"))
            device->addAimedFault(EmuAimedFault::slow(target, 6 * silenceMs));
        else if (kind == QLatin1String("stuck running"))
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target, 1, EmuFaults::Always));
        if (onRequest) {
            // The cell's result comes with the queue's result request only.
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::OnRequest, target));
            controller->setPollInterval(FrCommandsController::DefaultPollIntervalMs);
            controller->setSilenceLimit(FrCommandsController::DefaultSilenceLimitMs);
        }
        device->clearFrameLog();
        ScriptedDialogs script;
        fx->child<QPushButton>(write ? "pbSend" : "pbRefresh")->click();
        QTRY_VERIFY_WITH_TIMEOUT(sent(prefix) == 1, 15000);
        // The mode change's clear is behind; none goes out under the cell.
        const int clears = fx->link->receivedClears();
        QVERIFY(fx->window->shown);
        if (kind == QLatin1String("silent"))
            device->setMuted(true);
        QTRY_VERIFY_WITH_TIMEOUT(!fx->page->isOperationActive(), 30000);
        QTRY_VERIFY(!fx->window->shown);
        QVERIFY(fx->isIdle());
        QVERIFY(!editor->isOperationActive());
        if (word.isEmpty()) {
            QCOMPARE(dialogLines(script), QStringList());
            QCOMPARE(fx->link->receivedClears(), clears);
            const QStringList cells = fx->cellCommands(write ? 0x50 : 0x46, 7);
            QVERIFY2(!hasRepeats(cells), qPrintable(cells.join(QLatin1Char(','))));
            QCOMPARE(cells.size(), write ? 2 : 32);
            QCOMPARE(edited("sections"), false);
            QVERIFY(readDone("sections"));
            if (write)
                QCOMPARE(hexText(fx->cell(7, 2, 1)), cp866Hex("Хлеб"));
            return;
        }
        QCOMPARE(script.records().size(), 1);
        const QString said = dialogLines(script).first();
        QVERIFY2(said.startsWith(word), qPrintable(said));
        // A write that went out and was never answered may have been made.
        if (write)
            QVERIFY2(said.contains(QStringLiteral("отдел 2, наименование")) && said.endsWith(UNKNOWN_NOTE),
                     qPrintable(said));
        QCOMPARE(edited("sections"), write);

        // The register answers again: the page is free for the next press.
        device->setMuted(false);
        device->clearAimedFaults();
        script.clear();
        QVERIFY(fx->press(write ? "pbSend" : "pbRefresh"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(script), QStringList());
        QVERIFY(write ? !edited("sections") : readDone("sections"));
    }

    // Another page holds the register: its save runs a slow date set. The
    // user shows every tab of this page and presses both buttons on each:
    // every press is refused with the word that names the page that holds
    // it, nothing is queued and no clear goes out (showing a tab reads
    // nothing); the other page's save ends as it would have, and a press
    // afterwards works.
    void anotherPageHoldsTheRegister()
    {
        showPage();
        fx->link->controller()->setPollInterval(100);
        QTabWidget otherTabs;
        auto *other = new ProgrammingModeTabsWidget;
        otherTabs.addTab(other, QStringLiteral("Другая страница"));
        other->setStateReadDelay(20);
        other->findChild<QDateTimeEdit *>("dateTimeEdit")->setDate(QDate(2031, 5, 17));
        fx->device()->updateState([](EmuState &s) { s.timeZoneOffset = 7; });
        fx->device()->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0x64), 1500));
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        other->findChild<QPushButton *>("pbSend")->click();
        QTRY_VERIFY_WITH_TIMEOUT(fx->link->receivedCommands(0x64) == 1, 15000);
        const int clears = fx->link->receivedClears();
        const int frames = fx->device()->receivedFrames().size();
        const int queued = fx->link->controller()->queuedTaskCount();

        QStringList refusals;
        for (const auto &tab : TABS) {
            clickTab(tab.first);
            for (const char *button : {"pbRefresh", "pbSend"}) {
                fx->child<QPushButton>(button)->click();
                refusals << "warning|Внимание|Выполняется операция с ККТ на вкладке «Другая страница». Дождитесь "
                            "ее окончания или прервите ее";
            }
        }
        QCOMPARE(dialogLines(script), refusals);
        QVERIFY(fx->isIdle());
        QCOMPARE(fx->link->controller()->queuedTaskCount(), queued);
        QVERIFY(other->isOperationActive());

        QTRY_VERIFY_WITH_TIMEOUT(!other->isOperationActive(), 15000);
        QCOMPARE(fx->device()->state().deviceDateTime().date(), QDate(2031, 5, 17));
        QCOMPARE(fx->link->receivedClears(), clears);
        // Nothing but the result requests of the set since.
        const QList<EmuFrameRecord> since = fx->device()->receivedFrames().mid(frames);
        for (const EmuFrameRecord &f : since)
            QVERIFY2(!f.isAddTask(), qPrintable(QString::fromLatin1(f.command.toHex(' '))));
        QCOMPARE(dialogLines(script), refusals);

        clickTab("common");
        QVERIFY(fx->press("pbRefresh"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(script), refusals);
        QVERIFY(readDone("common"));
    }

    // An operation works on the tab it was pressed on: the user shows
    // another tab while the mode change runs, and the pressed tab is read or
    // written all the same; the other tab's unsent edit (the date a day
    // ahead) is not written, and stays marked for its own "Записать".
    void pressedTabIsTheTarget_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("\"Записать\" on sections, \"Общие\" shown") << "pbSend" << "sections" << "common";
        QTest::newRow("\"Обновить\" on sections, \"Общие\" shown") << "pbRefresh" << "sections" << "common";
        QTest::newRow("\"Записать\" on \"Общие\", sections shown") << "pbSend" << "common" << "sections";
        QTest::newRow("\"Обновить\" on discounts, cashiers shown") << "pbRefresh" << "discounts" << "cashiers";
    }
    void pressedTabIsTheTarget()
    {
        QFETCH(QString, button);
        QFETCH(QString, pressed);
        QFETCH(QString, shown);
        const bool save = button == QLatin1String("pbSend");
        showPage();
        fx->link->controller()->setPollInterval(200);
        for (const QString &tab : {pressed, shown}) {
            fx->showTab(qPrintable(tabPage(tab)));
            QVERIFY(fx->press("pbRefresh"));
        }
        // Unsent edits: the shown tab's, and the pressed tab's for a save.
        edit(shown);
        if (save)
            edit(pressed);
        const EmuState before = fx->device()->state();
        fx->showTab(qPrintable(tabPage(pressed)));
        fx->device()->clearFrameLog();
        fx->device()->setResultDelay(300);
        ScriptedDialogs script;
        fx->child<QPushButton>(qPrintable(button))->click();
        QTRY_VERIFY(fx->page->isModeChangeActive() && fx->link->receivedCommands(0x3F) >= 1);
        clickTab(shown);
        QCOMPARE(fx->child<QTabWidget>("tabWidget")->currentWidget()->objectName(), tabPage(shown));
        fx->device()->setResultDelay(0);
        QVERIFY(fx->waitIdle());
        QTRY_VERIFY(!fx->window->shown);

        QCOMPARE(dialogLines(script), QStringList());
        if (save) {
            QStringList wanted = savedCommands(pressed);
            if (pressed == QLatin1String("common"))
                wanted = QStringList{"64 17 05 31"};
            QCOMPARE(writesReceived(), wanted);
            QVERIFY(!edited(pressed));
        } else {
            QCOMPARE(readsReceived(), QStringList{tableHex(pressed)});
            QVERIFY(readDone(pressed));
        }
        // The shown tab's edit was not sent: still to be written.
        QVERIFY(edited(shown));
        if (shown == QLatin1String("common"))
            QCOMPARE(fx->device()->state().deviceDateTime().date(), before.deviceDateTime().date());
    }

    // Sweep: nothing that an operation sends can be changed while it runs.
    // For every read and write of every tab, the user shows another tab, or
    // changes an input the write sends (by key or mouse), once during the
    // mode change and once after the operation's first answer: the inputs
    // are locked, what goes out is what was pressed, and once the operation
    // is over every input is free again.
    void nothingItSendsChangesWhileItRuns_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("input");
        const QList<QPair<QString, QStringList>> inputs{
            {"common", {"dateTimeEdit", "cbTimezones"}},
            {"cashiers", {"leCachmanName", "leCashmanPassword", "leCashmanInn", "pbCashmanSave"}},
            {"sections", {"leSectionName", "sbFiscalNumber", "pbSectionApply"}},
            {"discounts", {"leDiskountName", "cbDiscountType", "pbDiscountSave"}}};
        for (const auto &tab : inputs) {
            QTest::addRow("%s read, tab", qPrintable(tab.first)) << tab.first << "pbRefresh" << "tab";
            QTest::addRow("%s write, tab", qPrintable(tab.first)) << tab.first << "pbSend" << "tab";
            for (const QString &input : tab.second)
                QTest::addRow("%s write, %s", qPrintable(tab.first), qPrintable(input))
                    << tab.first << "pbSend" << input;
        }
    }
    void nothingItSendsChangesWhileItRuns()
    {
        QFETCH(QString, tab);
        QFETCH(QString, button);
        QFETCH(QString, input);
        const bool save = button == QLatin1String("pbSend");
        const bool common = tab == QLatin1String("common");
        showPage();
        fx->link->controller()->setPollInterval(200);
        fx->device()->updateState([](EmuState &s) { s.timeZoneOffset = 7; });
        fx->showTab(qPrintable(tabPage(tab)));
        QVERIFY(fx->press("pbRefresh"));
        if (save) {
            edit(tab);
            if (common)
                zoneBox()->setCurrentIndex(7);
        }
        QWidget *changed = input == QLatin1String("tab") ? nullptr : fx->child<QWidget>(qPrintable(input));
        if (input != QLatin1String("tab"))
            QVERIFY(changed && changed->isEnabled());
        const QString shownBefore = changed ? inputValue(changed) : QString();
        const QString other = tab == QLatin1String("common") ? QStringLiteral("sections") : QStringLiteral("common");
        // The first command of the editor's step, and the one after its first answer.
        const quint8 first = common ? (save ? 0x64 : 0x3F) : (save ? 0x50 : 0x46);
        const quint8 second = common ? (save ? 0xD1 : 0xD2) : first;
        const int secondCount = common ? 1 : 2;
        // Slow where the user changes the input: the mode change's first
        // state read, and the step after the operation's first answer (of a
        // table, its first cell, which the cells behind it wait for).
        const EmuFaultTarget secondStep =
            common ? EmuFaultTarget::command(second)
                   : EmuFaultTarget::prefix(QByteArray(1, char(first)) + QByteArray::fromHex(tableHex(tab).toLatin1()));
        fx->device()->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0x3F), 500));
        fx->device()->addAimedFault(EmuAimedFault::slow(secondStep, 500));
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        fx->child<QPushButton>(qPrintable(button))->click();

        // During the mode change, then after the step's first answer.
        for (int moment = 0; moment < 2; ++moment) {
            if (moment == 0)
                QTRY_VERIFY_WITH_TIMEOUT(fx->page->isModeChangeActive() && fx->link->receivedCommands(0x3F) >= 1,
                                         15000);
            else
                QTRY_VERIFY_WITH_TIMEOUT(fx->link->receivedCommands(second) >= secondCount
                                             && (common || fx->link->receivedCommands(first) >= 2),
                                         15000);
            QVERIFY2(fx->page->isOperationActive(), moment == 0 ? "during the mode change" : "after the first answer");
            if (changed) {
                QVERIFY(!changed->isEnabled());
                userChange(changed);
                QCOMPARE(inputValue(changed), shownBefore);
            } else {
                clickTab(moment == 0 ? other : tab);
            }
        }
        QVERIFY(fx->waitIdle());
        QTRY_VERIFY(!fx->window->shown);

        QCOMPARE(dialogLines(script), QStringList());
        if (save) {
            QCOMPARE(writesReceived(), savedCommands(tab));
            QVERIFY(!edited(tab));
        } else {
            QCOMPARE(readsReceived(), QStringList{tableHex(tab)});
            QVERIFY(readDone(tab));
        }
        // Free again once it is over.
        if (changed) {
            QVERIFY(changed->isEnabled());
            QCOMPARE(inputValue(changed), shownBefore);
        }
        for (ProgrammingEditorWidget *editor : {editorOf("common"), editorOf("cashiers"), editorOf("sections"),
                                                editorOf("discounts")}) {
            for (QWidget *w : editor->operationInputs())
                QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        }
    }


    // Sweep: every step of the page ends by its limit on a register that
    // takes the step's commands and keeps saying that it runs them, with a
    // word, the page free. The mode change gives a step its work limit, and
    // so does the date and time editor (2 min, 1 s here); a table read or
    // write gives up after TableCellExchange::IdlePassLimit passes with no
    // answer, each waiting out the work the register may do on the cell
    // (500 ms here).
    void everyStepEndsByItsLimit_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("held"); // the commands never finished, as a prefix
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("word");    // the first line of the word
        const int passes = TableCellExchange::IdlePassLimit * CellWorkMs;
        // A step of the mode change never finished: the change's own limit.
        const QString overworked = CUT + "ККТ не завершила команду за 1 с.";
        QTest::newRow("mode change") << "sections" << "pbSend" << QByteArray("3f") << 1000 << overworked;
        QTest::newRow("mode change: entering programming mode")
            << "sections" << "pbRefresh" << QByteArray("56") << 1000 << overworked;
        // The register in the registration mode.
        QTest::newRow("mode change: leaving the register's mode")
            << "sections" << "pbRefresh" << QByteArray("48") << 1000 << overworked;
        QTest::newRow("date/time read") << "common" << "pbRefresh" << QByteArray("d2") << 1000 << overworked;
        QTest::newRow("date/time write") << "common" << "pbSend" << QByteArray("64") << 1000
                                         << overworked + QLatin1Char(' ') + UNKNOWN_NOTE;
        const QList<QPair<QString, QByteArray>> tables{{"cashiers", "03"}, {"sections", "07"}, {"discounts", "0e"}};
        const QMap<QString, int> cells{{"cashiers", 51}, {"sections", 32}, {"discounts", 32}};
        for (const auto &t : tables) {
            QTest::addRow("%s read", qPrintable(t.first))
                << t.first << "pbRefresh" << QByteArray("46 " + t.second) << passes
                << QStringLiteral("warning|Внимание|При чтении таблицы произошла ошибка. Не удалось прочитать %1 ячеек")
                       .arg(cells.value(t.first));
            QTest::addRow("%s write", qPrintable(t.first))
                << t.first << "pbSend" << QByteArray("50 " + t.second) << passes
                << QStringLiteral("warning|Внимание|Запись этих ячеек не подтверждена ККТ:");
        }
    }
    void everyStepEndsByItsLimit()
    {
        QFETCH(QString, tab);
        QFETCH(QString, button);
        QFETCH(QByteArray, held);
        QFETCH(int, limitMs);
        QFETCH(QString, word);
        const bool save = button == QLatin1String("pbSend");
        showPage();
        fx->link->controller()->setPollInterval(200);
        fx->common()->setStepWorkLimit(1000);
        // The table passes' limit above counts with this work.
        for (TableEditorWidget *editor : fx->tableEditors())
            editor->setCellWorkLimit(CellWorkMs);
        fx->showTab(qPrintable(tabPage(tab)));
        if (save) {
            QVERIFY(fx->press("pbRefresh"));
            edit(tab);
        }
        const bool modeChange = held == "3f" || held == "48" || held == "56";
        if (modeChange)
            fx->page->setModeWorkLimit(limitMs);
        if (held == "48")
            fx->device()->updateState([](EmuState &s) { s.mode = 1; });
        fx->device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult,
                                                      EmuFaultTarget::prefix(QByteArray::fromHex(held)), 1,
                                                      EmuFaults::Always));
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        QElapsedTimer sincePressed;
        sincePressed.start();
        fx->child<QPushButton>(qPrintable(button))->click();
        QTRY_VERIFY_WITH_TIMEOUT(fx->link->receivedCommands(quint8(QByteArray::fromHex(held.left(2)).at(0))) >= 1,
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!fx->page->isOperationActive(), limitMs + 20000);
        const qint64 took = sincePressed.elapsed();
        QTRY_COMPARE(script.records().size(), 1);
        QVERIFY2(dialogLines(script).first().startsWith(word), qPrintable(dialogLines(script).first()));
        QVERIFY(!fx->window->shown);
        // Not before its limit (a coarse timer may fire 5 % early).
        QVERIFY2(took >= limitMs * 95 / 100, qPrintable(QString::number(took)));
        QVERIFY(fx->isIdle());
        // The register answers again: the page is free for the next press.
        fx->device()->clearAimedFaults();
        fx->common()->setStepWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        fx->page->setModeWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        script.clear();
        QVERIFY(fx->press(edited(tab) ? "pbSend" : "pbRefresh"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(script), QStringList());
    }

    // A read or a write of the common and the sections tab ends each way a
    // step can end: its answer; the register's refusal; the register going
    // away; a clear of the buffer; "Очистить буфер"; the register running it
    // without end (the common editor's work limit, the exchange's passes).
    // Another page's press meanwhile is refused with the word that names
    // this page, clears nothing, and the step ends with its answer. Each
    // time the page has said how, its overlay is gone, the operation is
    // over, and the next press works: a write cut short is written again by
    // "Записать".
    void stepEnds_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("dialogs");
        const QString refused = frErrorText(REFUSAL);
        const QString unknown = QLatin1Char(' ') + UNKNOWN_NOTE;
        const QString linkLost = CUT + "потеряна связь с ККТ.";
        const QString cleared = CUT + "очищен буфер заданий ККТ.";
        const QString dateCut = QLatin1Char('\n') + DATE_NOT_CONFIRMED;
        const QString cellsCut = QStringLiteral("\nЗапись этих ячеек не подтверждена ККТ:\n") + SECTION_2_CELLS;
        // The other page's press, refused: this page holds the register.
        const QString otherRefused = QStringLiteral(
            "warning|Внимание|Выполняется операция с ККТ на вкладке «Form». Дождитесь ее окончания или прервите ее");
        const QString overworked = CUT + "ККТ не завершила команду за 1 с.";
        struct Row
        {
            const char *tab;
            const char *op;
            const char *end;
            QStringList dialogs;
        };
        const QList<Row> rows{
            // The mode change's state read: a read, the standard word.
            {"common", "mode change", "link", {linkLost}},
            {"common", "mode change", "clear", {cleared}},
            {"common", "mode change", "forced stop", {cleared}},
            {"common", "read", "answer", {}},
            {"common", "read", "refusal", {ZONE_NOT_READ.arg(refused)}},
            {"common", "read", "link", {linkLost}},
            {"common", "read", "clear", {cleared}},
            {"common", "read", "other page", {otherRefused}},
            {"common", "read", "forced stop", {cleared}},
            {"common", "read", "stuck running", {overworked}},
            {"common", "write", "answer", {}},
            // Refused, the date stays to be written: the register's words for its code.
            {"common", "write", "refusal",
             {"warning|Внимание|Ошибка при сохранении: даты (" + refused
              + ")\nЭти данные остаются измененными, \"Записать\" отправит их снова."}},
            {"common", "write", "link", {linkLost + unknown + dateCut}},
            {"common", "write", "clear", {cleared + unknown + dateCut}},
            {"common", "write", "other page", {otherRefused}},
            {"common", "write", "forced stop", {cleared + unknown + dateCut}},
            {"common", "write", "stuck running", {overworked + unknown + dateCut}},
            {"sections", "read", "answer", {}},
            {"sections", "read", "refusal", {READ_FAILED + "отдел 1, наименование: " + refused}},
            {"sections", "read", "link", {linkLost}},
            // The cells the clear dropped are read again by the next pass.
            {"sections", "read", "clear", {}},
            {"sections", "read", "other page", {otherRefused}},
            {"sections", "read", "forced stop", {"warning|Внимание|Чтение таблицы отменено. Буффер остановлен"}},
            {"sections", "read", "stuck running", {READ_FAILED + "отдел 1, наименование: нет ответа ККТ"}},
            {"sections", "write", "answer", {}},
            {"sections", "write", "refusal", {SECTIONS_WRITE_FAILED + "отдел 2, наименование: " + refused}},
            {"sections", "write", "link", {linkLost + unknown + cellsCut}},
            {"sections", "write", "clear", {}},
            {"sections", "write", "other page", {otherRefused}},
            {"sections", "write", "forced stop",
             {"warning|Внимание|Запись таблицы отменена. Буффер остановлен\n" + SECTION_2_CELLS + "\n"
              + UNKNOWN_NOTE}},
            // Gone out and never answered: not confirmed, never "not written".
            {"sections", "write", "stuck running",
             {"warning|Внимание|Запись этих ячеек не подтверждена ККТ:\nотдел 2, наименование\n" + UNKNOWN_NOTE}},
        };
        for (const bool poll : {false, true}) {
            for (const Row &row : rows)
                QTest::addRow("%s %s, %s%s", row.tab, row.op, row.end, poll ? ", on request" : "")
                    << QString(row.tab) << QString(row.op) << QString(row.end) << row.dialogs;
        }
    }
    void stepEnds()
    {
        QFETCH(QString, tab);
        QFETCH(QString, op);
        QFETCH(QString, end);
        QFETCH(QStringList, dialogs);
        const bool poll = QByteArray(QTest::currentDataTag()).endsWith("on request");
        const bool write = op == QLatin1String("write");
        const bool common = tab == QLatin1String("common");
        const bool modeChange = op == QLatin1String("mode change");
        // A clear of the buffer by hand.
        const bool cleared = end == QLatin1String("clear");
        const bool stuck = end == QLatin1String("stuck running");
        FrEmulator *device = fx->device();
        const quint16 port = device->tcpPort();
        showPage();
        fx->showTab(qPrintable(tabPage(tab)));
        device->updateState([](EmuState &s) { s.timeZoneOffset = 7; });
        // Short, so that a pass waiting for a lost result does not wait long.
        fx->link->controller()->setPollInterval(50);
        if (write) {
            QVERIFY(fx->press("pbRefresh"));
            edit(tab);
            QVERIFY(edited(tab));
        }
        const quint8 code = modeChange ? 0x3F : stepCode(tab, write);
        EmuFaultTarget target = EmuFaultTarget::command(code);
        if (!common)
            target = write ? EmuFaultTarget::cellWrite(7, 2, 1) : EmuFaultTarget::cellRead(7, 1, 1);
        const bool held = end != QLatin1String("answer") && end != QLatin1String("refusal");
        if (end == QLatin1String("refusal"))
            device->addAimedFault(EmuAimedFault::error(target, REFUSAL));
        if (held) {
            // A table run that lost its cell to a clear gets it the next pass.
            const int times = !common && cleared ? 1 : int(EmuFaults::Always);
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target, 1, times));
        }
        // The limits a stuck row waits out, short: the date and time
        // editor's, and the work on a cell that each idle pass of a table
        // run waits for.
        const int cellWorkLimit = fx->sections()->cellWorkLimit();
        if (stuck) {
            fx->common()->setStepWorkLimit(1000);
            fx->sections()->setCellWorkLimit(300);
        }
        device->setPushResults(!poll);
        device->clearFrameLog();
        std::unique_ptr<ProgrammingModeTabsWidget> other;
        if (end == QLatin1String("other page")) {
            other = std::make_unique<ProgrammingModeTabsWidget>();
            other->setStateReadDelay(20);
        }
        ScriptedDialogs script;

        fx->child<QPushButton>(write ? "pbSend" : "pbRefresh")->click();
        if (held && !stuck) {
            QTRY_VERIFY_WITH_TIMEOUT(fx->link->receivedCommands(code) >= 1, 15000);
            QVERIFY(modeChange ? fx->page->isModeChangeActive() : editorOf(tab)->isBusy());
            if (other) {
                const int clears = fx->link->receivedClears();
                other->findChild<QPushButton *>("pbSend")->click();
                QVERIFY(!other->isOperationActive() && !other->isModeChangeActive());
                QCOMPARE(fx->link->receivedClears(), clears);
                // The step held so far ends with its answer.
                device->clearAimedFaults();
                device->releaseLostResults();
            } else {
                fx->link->cutStep(end);
            }
        }
        // A read of the table on request takes a while.
        QTRY_VERIFY_WITH_TIMEOUT(!fx->page->isOperationActive(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 30000);
        QVERIFY(!editorOf(tab)->isBusy());
        QTRY_VERIFY(!fx->window->shown);
        QVERIFY(!fx->page->isModeChangeActive());
        const bool done = end == QLatin1String("answer") || (!common && cleared) || other;
        if (modeChange) {
            // The editor did not run.
            QCOMPARE(zoneBox()->currentIndex(), 0);
        } else if (write) {
            // Kept for the next save but when written (a refused item too).
            const bool kept = !done;
            QCOMPARE(edited(tab), kept);
        } else {
            QCOMPARE(readDone(tab), done);
            // The common editor shows no zone it did not get.
            if (common && !done)
                QCOMPARE(zoneBox()->currentIndex(), -1);
        }

        // Free for the next press.
        if (other)
            QTRY_VERIFY(!other->isOperationActive());
        if (end == QLatin1String("link"))
            QVERIFY(fx->link->reopenLink(port));
        device->clearAimedFaults();
        device->setPushResults(true);
        fx->common()->setStepWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        fx->sections()->setCellWorkLimit(cellWorkLimit);
        const bool again = edited(tab);
        device->clearFrameLog();
        ScriptedDialogs next;
        QVERIFY(fx->press(again ? "pbSend" : "pbRefresh"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(next), QStringList());
        if (again) {
            QVERIFY(!edited(tab));
            if (common)
                QVERIFY(fx->link->pageCommands().contains("64 17 05 31"));
        } else {
            QVERIFY(readDone(tab));
        }
        QCOMPARE(script.records().size(), dialogs.size());
    }
};

QTEST_MAIN(TestProgrammingModeTabs)
#include "tst_programmingmodetabswidget.moc"
