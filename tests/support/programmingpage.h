#pragma once

#include "support/eventwaits.h"
#include "support/linkfixture.h"
#include "support/pagetesting.h"

#include "widgets/programming/cachiereditorwidget.h"
#include "widgets/programming/discountaddeditorwidget.h"
#include "widgets/programming/programmingcommoneditorwidget.h"
#include "widgets/programming/programmingmodetabswidget.h"
#include "widgets/programming/sectionseditorwidget.h"

#include "protocol/frcommandscontroller.h"

#include "emulator/emufaults.h"
#include "emulator/emustate.h"

#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <memory>

// The programming page of one test against the emulator over TCP, the link
// up, every editor giving a cell up after cellWorkLimitMs of work and sending
// a dropped one again after 300 ms, the queue
// asking for results every 300 ms and giving a task up after 1500 ms of the
// register's silence (the page's own timers are kept but for the re-read of
// the mode change).
class ProgrammingPageFixture
{
public:
    explicit ProgrammingPageFixture(int cellWorkLimitMs = 1000)
    {
        link = std::make_unique<LinkFixture>();
        if (!link->isValid() || link->useTcp() == 0)
            return;
        window = std::make_unique<RecordingWindow>();
        link->root()->setMainWindow(window.get());
        page = std::make_unique<ProgrammingModeTabsWidget>();
        page->setStateReadDelay(20);
        for (TableEditorWidget *editor : tableEditors()) {
            editor->setCellWorkLimit(cellWorkLimitMs);
            editor->setSettleInterval(300);
            editor->setStateReadDelay(20);
        }
        link->controller()->setPollInterval(300);
        link->controller()->setSilenceLimit(1500);
        m_valid = link->connectLink();
    }

    ~ProgrammingPageFixture()
    {
        page.reset();
        if (link && link->root())
            link->root()->setMainWindow(nullptr);
        link.reset();
        window.reset();
    }

    bool isValid() const { return m_valid; }
    FrEmulator *device() const { return link->device(); }

    template<typename T>
    T *child(const char *name) const
    {
        return page->findChild<T *>(QLatin1String(name));
    }

    CachierEditorWidget *cashiers() const { return child<CachierEditorWidget>("wgtCashmanEditor"); }
    SectionsEditorWidget *sections() const { return child<SectionsEditorWidget>("wgtSectionsEditor"); }
    DiscountAddEditorWidget *discounts() const { return child<DiscountAddEditorWidget>("wgtDiscountAddEditor"); }
    ProgrammingCommonEditorWidget *common() const
    {
        return child<ProgrammingCommonEditorWidget>("wgtProgrammingCommonEditor");
    }
    QList<TableEditorWidget *> tableEditors() const { return {cashiers(), sections(), discounts()}; }

    // Makes the tab of this page object current.
    void showTab(const char *tabPage) const
    {
        auto *tabs = child<QTabWidget>("tabWidget");
        tabs->setCurrentWidget(child<QWidget>(tabPage));
    }

    // Nothing runs: no mode change, no editor busy, the page waits for none.
    bool isIdle() const
    {
        if (page->isModeChangeActive() || page->isOperationActive())
            return false;
        for (TableEditorWidget *editor : tableEditors()) {
            if (editor->isBusy())
                return false;
        }
        return true;
    }

    // Presses "Обновить" or "Записать" and waits until everything is over.
    bool press(const char *button, int timeoutMs = 30000) const
    {
        child<QPushButton>(button)->click();
        return waitIdle(timeoutMs);
    }

    bool waitIdle(int timeoutMs = 30000) const
    {
        // The mode change starts from the buffer clear's reply.
        return LumiraTest::waitFor([this] { return isIdle(); }, timeoutMs);
    }

    // The cell commands (code, table, row, field, value) of one table the
    // device received since its frame log was cleared, as hexadecimal text.
    QStringList cellCommands(quint8 code, quint8 table) const
    {
        QStringList out;
        const QList<EmuFrameRecord> frames = link->device()->receivedFrames();
        for (const EmuFrameRecord &frame : frames) {
            if (frame.isAddTask() && frame.commandCode() == code && frame.command.size() > 1
                && quint8(frame.command.at(1)) == table)
                out << QString::fromLatin1(frame.command.toHex(' '));
        }
        return out;
    }

    QByteArray cell(quint8 table, quint16 row, quint8 field) const
    {
        return link->device()->state().tables.value(EmuCell{table, row, field});
    }

    std::unique_ptr<LinkFixture> link;
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<ProgrammingModeTabsWidget> page;

private:
    bool m_valid = false;
};

inline QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// The warning of a save that left cells not read as the register holds
// them; the cells follow, one a line.
inline QString notReadKept()
{
    return QStringLiteral(
        "warning|Внимание|Ячейки, не прочитанные из ККТ, не записаны: в ККТ остались их прежние значения:\n");
}

inline QString cp866Hex(const QString &text)
{
    return hexText(EmuText::encode(text));
}

// The base of an editor's test class, beside QObject: the programming page
// against the emulator, the editor of type Editor on it, and what the user
// does in the editor's list.
template<typename Editor>
class EditorTest
{
protected:
    static constexpr int PollMs = 600;
    static constexpr int LostCellWorkMs = 300;

    std::unique_ptr<ProgrammingPageFixture> fx;

    Editor *editor() const { return fx->page->template findChild<Editor *>(); }

    template<typename T>
    T *field(const char *name) const
    {
        return editor()->template findChild<T *>(QLatin1String(name));
    }

    // The page shown at this size, the link up. False when it cannot be made.
    // A pass that lost a cell waits for the controller's result request:
    // that comes after PollMs here.
    bool openPage(int width, int height)
    {
        fx = std::make_unique<ProgrammingPageFixture>();
        if (!fx->isValid())
            return false;
        fx->link->controller()->setPollInterval(PollMs);
        fx->page->resize(width, height);
        fx->page->show();
        return true;
    }

    void closePage() { fx.reset(); }

    // "Обновить" on the editor's tab; the list is shown afterwards.
    void loadTable(const char *tabPage, const char *list)
    {
        fx->showTab(tabPage);
        QVERIFY(fx->press("pbRefresh"));
        QVERIFY(field<QTableView>(list)->isVisible());
    }

    // "Обновить" on the editor's tab, the read of one cell answered only in
    // the load's second pass: returns while the load still runs, its list
    // (of placeholders) shown.
    void startLoadWithLateCell(const char *tabPage, const char *list, quint8 table, int row, int cellField)
    {
        aimFault(EmuAimedFault::Kind::LostResult, EmuFaultTarget::cellRead(table, quint16(row), quint8(cellField)),
                 1);
        fx->showTab(tabPage);
        fx->child<QPushButton>("pbRefresh")->click();
        QTRY_VERIFY(editor()->isLoading());
        QVERIFY(field<QTableView>(list)->isVisible());
    }

    // The rows of a test of loadLosingCell: the cell's read given up (the
    // load's warning names the cell), or the load stopped.
    static void lostCellRows(const QString &cellName)
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QStringList>("loadDialogs");
        QTest::newRow("its read given up")
            << false
            << QStringList{"warning|Внимание|При чтении таблицы произошла ошибка. Не удалось прочитать 1 ячеек\n"
                           + cellName + ": нет ответа ККТ"};
        QTest::newRow("the load stopped by \"Очистить буфер\"")
            << true << QStringList{"warning|Внимание|Чтение таблицы отменено. Буффер остановлен"};
    }

    // A cell the register keeps running is given up soon: each idle pass of
    // a load waits out the work the register may do on it (LostCellWorkMs).
    void giveUpLostCellsSoon() const { editor()->setCellWorkLimit(LostCellWorkMs); }

    // "Обновить" on the editor's tab with every result of one cell's read
    // lost: the load gives the cell up (giveUpLostCellsSoon), or, when
    // stopped, "Очистить буфер" stops it once every other cell has come. The
    // fault is gone afterwards, the editor's limit as it was; the dialogs of
    // the load, as lines.
    QStringList loadLosingCell(const char *tabPage, quint8 table, int row, int cellField, bool stopped)
    {
        const TableCell lost(row, cellField);
        const int workLimit = editor()->cellWorkLimit();
        if (!stopped)
            giveUpLostCellsSoon();
        aimFault(EmuAimedFault::Kind::LostResult, EmuFaultTarget::cellRead(table, quint16(row), quint8(cellField)),
                 EmuFaults::Always);
        fx->showTab(tabPage);
        ScriptedDialogs script;
        fx->child<QPushButton>("pbRefresh")->click();
        if (stopped) {
            if (!LumiraTest::waitFor([&] { return editor()->isLoading() && editor()->cellsNotRead() == QList<TableCell>{lost}; },
                                     30000))
                return {QStringLiteral("<the load did not bring the other cells>")};
            fx->link->controller()->forceStopAll();
        }
        if (!fx->waitIdle())
            return {QStringLiteral("<the load did not end>")};
        fx->device()->clearAimedFaults();
        editor()->setCellWorkLimit(workLimit);
        return dialogLines(script);
    }

    // Clicks the entry of row (1-based) in a column of the list, as the user
    // picks it.
    void pickRow(const char *list, int row, int column) const
    {
        auto *view = field<QTableView>(list);
        const QModelIndex index = view->model()->index(row - 1, column);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }

    // The list's first three columns, "1|name|type" a row.
    QStringList listRows(const char *list) const
    {
        QStringList rows;
        auto *model = qobject_cast<QStandardItemModel *>(field<QTableView>(list)->model());
        for (int r = 0; r < model->rowCount(); ++r)
            rows << model->item(r, 0)->text() + QLatin1Char('|') + model->item(r, 1)->text() + QLatin1Char('|')
                        + model->item(r, 2)->text();
        return rows;
    }

    // The texts of a list column that its width cuts.
    QStringList cutTexts(const char *list, int column) const
    {
        QStringList cut;
        auto *view = field<QTableView>(list);
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QModelIndex index = view->model()->index(r, column);
            if (view->sizeHintForIndex(index).width() > view->columnWidth(column))
                cut << index.data().toString();
        }
        return cut;
    }

    // A fault aimed at one cell command (see aimedFault).
    void aimFault(EmuAimedFault::Kind kind, const EmuFaultTarget &target, int times) const
    {
        fx->device()->addAimedFault(aimedFault(kind, target, times));
    }

    // "Записать" with the write of one cell of the table faulty as kind says
    // (faultRow 0: every cell written as usual; a result always lost given
    // up soon, giveUpLostCellsSoon), from an empty frame log and no overlay
    // shown yet: the dialogs it brought, as lines.
    QStringList sendEdits(quint8 table, int faultRow, int faultField, EmuAimedFault::Kind kind, int times) const
    {
        const int workLimit = editor()->cellWorkLimit();
        if (faultRow != 0) {
            aimFault(kind, EmuFaultTarget::cellWrite(table, quint16(faultRow), quint8(faultField)), times);
            if (kind == EmuAimedFault::Kind::LostResult && times == EmuFaults::Always)
                giveUpLostCellsSoon();
        }
        fx->device()->clearFrameLog();
        fx->window->calls.clear();
        ScriptedDialogs script;
        const bool pressed = fx->press("pbSend");
        editor()->setCellWorkLimit(workLimit);
        if (!pressed)
            return {QStringLiteral("<\"Записать\" cannot be pressed>")};
        return dialogLines(script);
    }
};
