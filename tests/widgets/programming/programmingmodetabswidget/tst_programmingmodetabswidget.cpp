#include "support/programmingpage.h"

#include "dialogs/scripteddialogs.h"

#include "protocol/frtexts.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QSpinBox>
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

    static bool hasRepeats(const QStringList &commands)
    {
        return QSet<QString>(commands.cbegin(), commands.cend()).size() != commands.size();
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
        // Every result takes its time: the step is still under way when the
        // device has its command.
        fx->device()->setResultDelay(300);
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

        fx->device()->setResultDelay(0);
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

    // A read or a write of the common and the sections tab ends each way a
    // step can end: its answer; the register's refusal; the register going
    // away; a clear of the buffer; "Очистить буфер"; no result in time (the
    // common editor's timer, the exchange's passes). Each time the page has
    // said how, its overlay is gone, the operation is over, and the next
    // press works: a write cut short is written again by "Записать".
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
        // The other page's save, after its mode change: nothing to write.
        const QString otherSave = QStringLiteral("warning|Внимание|Нет измененных данных для отправки ККТ");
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
            {"common", "read", "other page", {cleared, otherSave}},
            {"common", "read", "forced stop", {cleared}},
            {"common", "read", "timeout", {ZONE_NOT_READ.arg("нет ответа ККТ")}},
            {"common", "write", "answer", {}},
            {"common", "write", "refusal", {"warning|Внимание|Ошибка при сохранении: даты(147)"}},
            {"common", "write", "link", {linkLost + unknown + dateCut}},
            {"common", "write", "clear", {cleared + unknown + dateCut}},
            {"common", "write", "other page", {cleared + unknown + dateCut, otherSave}},
            {"common", "write", "forced stop", {cleared + unknown + dateCut}},
            {"common", "write", "timeout", {CUT + "ККТ не ответила за 2 с." + unknown + dateCut}},
            {"sections", "read", "answer", {}},
            {"sections", "read", "refusal", {READ_FAILED + "отдел 1, наименование: " + refused}},
            {"sections", "read", "link", {linkLost}},
            // The cells the clear dropped are read again by the next pass.
            {"sections", "read", "clear", {}},
            {"sections", "read", "other page", {otherSave}},
            {"sections", "read", "forced stop", {"warning|Внимание|Чтение таблицы отменено. Буффер остановлен"}},
            {"sections", "read", "timeout", {READ_FAILED + "отдел 1, наименование: нет ответа ККТ"}},
            {"sections", "write", "answer", {}},
            {"sections", "write", "refusal", {SECTIONS_WRITE_FAILED + "отдел 2, наименование: " + refused}},
            {"sections", "write", "link", {linkLost + unknown + cellsCut}},
            {"sections", "write", "clear", {}},
            {"sections", "write", "other page", {otherSave}},
            {"sections", "write", "forced stop",
             {"warning|Внимание|Запись таблицы отменена. Буффер остановлен\n" + SECTION_2_CELLS + "\n"
              + UNKNOWN_NOTE}},
            {"sections", "write", "timeout",
             {SECTIONS_WRITE_FAILED + "отдел 2, наименование: нет ответа ККТ\n" + UNKNOWN_NOTE}},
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
        // A clear of the buffer by hand, or by another page's mode change.
        const bool cleared = end == QLatin1String("clear") || end == QLatin1String("other page");
        FrEmulator *device = fx->device();
        const quint16 port = device->tcpPort();
        showPage();
        fx->showTab(qPrintable(tabPage(tab)));
        device->updateState([](EmuState &s) { s.timeZoneOffset = 7; });
        fx->link->controller()->setPollInterval(poll ? 200 : 600);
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
        if (end == QLatin1String("timeout"))
            fx->common()->setResultTimeout(2000);
        device->setPushResults(!poll);
        device->clearFrameLog();
        std::unique_ptr<ProgrammingModeTabsWidget> other;
        if (end == QLatin1String("other page")) {
            other = std::make_unique<ProgrammingModeTabsWidget>();
            other->setStateReadDelay(20);
        }
        ScriptedDialogs script;

        fx->child<QPushButton>(write ? "pbSend" : "pbRefresh")->click();
        if (held && end != QLatin1String("timeout")) {
            QTRY_VERIFY_WITH_TIMEOUT(fx->link->receivedCommands(code) >= 1, 15000);
            QVERIFY(modeChange ? fx->page->isModeChangeActive() : editorOf(tab)->isBusy());
            if (other)
                other->findChild<QPushButton *>("pbSend")->click();
            else
                fx->link->cutStep(end);
        }
        // A read of the table on request takes a while.
        QTRY_VERIFY_WITH_TIMEOUT(!fx->page->isOperationActive(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 30000);
        QVERIFY(!editorOf(tab)->isBusy());
        QTRY_VERIFY(!fx->window->shown);
        QVERIFY(!fx->page->isModeChangeActive());
        const bool done = end == QLatin1String("answer") || (!common && cleared);
        if (modeChange) {
            // The editor did not run.
            QCOMPARE(zoneBox()->currentIndex(), 0);
        } else if (write) {
            // Kept for the next save but when written, or refused by the common editor.
            const bool kept = !done && !(common && end == QLatin1String("refusal"));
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
        fx->common()->setResultTimeout(ProgrammingCommonEditorWidget::DefaultResultTimeoutMs);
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
