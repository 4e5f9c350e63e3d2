#include "widgets/programming/tableeditorwidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "protocol/franswers.h"
#include "protocol/frcommandscontroller.h"

#include <QDebug>
#include <QStringList>

namespace {

const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString READ_FAILED =
    QStringLiteral("При чтении таблицы произошла ошибка. Не удалось прочитать %1 ячеек");
const QString READ_CANCELLED = QStringLiteral("Чтение таблицы отменено. Буффер остановлен");
const QString WRITE_CANCELLED = QStringLiteral("Запись таблицы отменена. Буффер остановлен");
const QString NOT_READ_KEPT =
    QStringLiteral("Ячейки, не прочитанные из ККТ, не записаны: в ККТ остались их прежние значения:");
const QString WRITE_NOT_CONFIRMED = QStringLiteral("Запись этих ячеек не подтверждена ККТ:");

// A write given up (no answer): the register may have written it.
bool anyNotAnswered(const QList<TableCellExchange::Failure> &failures)
{
    for (const TableCellExchange::Failure &f : failures) {
        if (f.code == FrAnswer::NoValidAnswer)
            return true;
    }
    return false;
}

} // namespace

TableEditorWidget::TableEditorWidget(quint8 table, int rows, const QList<int> &fields, QWidget *parent)
    : ProgrammingEditorWidget(parent)
    , readExchange(this, TableCellExchange::Direction::Read, table, this)
    , saveExchange(this, TableCellExchange::Direction::Write, table, this)
    , rowCount(rows)
    , fieldNumbers(fields)
{
    connect(&readExchange, &TableCellExchange::cellRead, this, &TableEditorWidget::cellWasRead);
    connect(&readExchange, &TableCellExchange::finished, this, &TableEditorWidget::readFinished);
    connect(&saveExchange, &TableCellExchange::finished, this, &TableEditorWidget::saveFinished);
    if (FrCommandsController *controller = commandsController()) {
        connect(controller, &FrCommandsController::connectState, this, [this](bool connected) {
            // A run between its passes has no task to lose: it ends here.
            // One with tasks queued ends as they are dropped (frStepCut).
            if (!connected && isBusy() && waitTids.isEmpty()) {
                CutStep step;
                step.by = CutBy::LinkLoss;
                stopRun(step);
            }
        });
    }
}

bool TableEditorWidget::isBusy() const
{
    return readExchange.isRunning() || saveExchange.isRunning();
}

void TableEditorWidget::hideWait()
{
    if (KorvoRoot *root = rootObject())
        root->hideWaitMessage();
}

void TableEditorWidget::loadTable()
{
    if (saveExchange.isRunning()) {
        // The save goes on with the values it started with; the list is
        // read once it is over.
        qDebug() << "LOAD_WAITS_FOR_SAVE TABLE=" << int(readExchange.table());
        after = After::Load;
        return;
    }
    const Texts t = texts();
    if (!editedIndexes.isEmpty()
        && DialogService::question(this, t.confirmTitle, t.confirmText.arg(editedIndexes.size()))
               != QMessageBox::Yes)
        return;
    if (KorvoRoot *root = rootObject())
        root->showWaitMessage(t.loadWait);
    clearWaitTids();
    editedIndexes.clear();
    reloadEditDescriptionLabel();
    resetEntries(rowCount);
    readCells.clear();
    typedCells.clear();
    QList<TableCell> cells;
    for (int row = 1; row <= rowCount; ++row) {
        for (const int field : fieldNumbers)
            cells.append(TableCell(row, field));
    }
    setEditorInputsEnabled(false);
    readExchange.read(cells);
    reloadList();
}

void TableEditorWidget::setEditorInputsEnabled(bool enabled)
{
    for (QWidget *input : editorInputs())
        input->setEnabled(enabled);
}

void TableEditorWidget::endLoad()
{
    setEditorInputsEnabled(true);
    // The entry shown, picked before or during the load, as it was read.
    showPanel();
}

void TableEditorWidget::cellWasRead(const TableCell &cell, const QByteArray &value)
{
    if (!readCells.contains(cell))
        readCells.append(cell);
    applyCellValue(cell, value);
}

QList<TableCell> TableEditorWidget::cellsNotRead() const
{
    QList<TableCell> cells;
    for (int row = 1; row <= rowCount; ++row) {
        for (const int field : fieldNumbers) {
            const TableCell cell(row, field);
            if (!readCells.contains(cell))
                cells.append(cell);
        }
    }
    return cells;
}

void TableEditorWidget::showPanel()
{
    updateEditor();
    panelShown.clear();
    for (const int field : fieldNumbers)
        panelShown.insert(field, panelValue(field));
}

bool TableEditorWidget::isPanelChanged(int field) const
{
    return panelValue(field) != panelShown.value(field);
}

void TableEditorWidget::saveTable()
{
    if (saveExchange.isRunning()) {
        qDebug() << "SAVE_WAITS_FOR_SAVE TABLE=" << int(saveExchange.table());
        after = After::Save;
        return;
    }
    const Texts t = texts();
    if (editedIndexes.isEmpty()) {
        DialogService::warning(this, t.nothingTitle, t.nothingText);
        return;
    }
    if (KorvoRoot *root = rootObject())
        root->showWaitMessage(t.saveWait);
    savingIndexes = editedIndexes;
    appliedWhileSaving.clear();
    notWritten.clear();
    QList<QPair<TableCell, QByteArray>> cells;
    for (const int index : qAsConst(savingIndexes)) {
        for (const int field : fieldNumbers) {
            const TableCell cell(index + 1, field);
            // A cell not read holds a placeholder: the register keeps its own.
            if (readCells.contains(cell) || typedCells.contains(cell))
                cells.append({cell, cellValue(index, field)});
            else
                notWritten.append(cell);
        }
    }
    if (!notWritten.isEmpty())
        qWarning() << "TABLE_CELLS_NOT_READ_KEPT TABLE=" << int(saveExchange.table()) << notWritten;
    saveExchange.write(cells);
}

void TableEditorWidget::markEdited(int index)
{
    for (const int field : fieldNumbers) {
        const TableCell cell(index + 1, field);
        if (isPanelChanged(field) && !typedCells.contains(cell))
            typedCells.append(cell);
    }
    if (saveExchange.isRunning() && savingIndexes.contains(index))
        appliedWhileSaving.insert(index);
    if (!editedIndexes.contains(index)) {
        editedIndexes.append(index);
        reloadEditDescriptionLabel();
    }
}

void TableEditorWidget::frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (!readExchange.takeAnswer(cmdCode, tid, ba) && !saveExchange.takeAnswer(cmdCode, tid, ba))
        qDebug() << "TABLE_ANSWER_IGNORED CMD=" << int(cmdCode) << "TID=" << int(tid);
}

void TableEditorWidget::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (!readExchange.takeError(cmdCode, tid, ba) && !saveExchange.takeError(cmdCode, tid, ba))
        qDebug() << "TABLE_ERROR_IGNORED CMD=" << int(cmdCode) << "TID=" << int(tid);
}

void TableEditorWidget::readFinished()
{
    hideWait();
    reloadList();
    endLoad();
    const QList<TableCellExchange::Failure> failures = readExchange.failures();
    // Free before the report.
    if (!isBusy())
        emit idle();
    if (!failures.isEmpty()) {
        DialogService::warning(this, WARNING_TITLE,
                               READ_FAILED.arg(failures.size()) + QLatin1Char('\n')
                                   + TableCellExchange::describe(
                                       failures, [this](const TableCell &c) { return cellNameOf(c); }));
    }
}

void TableEditorWidget::saveFinished()
{
    const QList<TableCellExchange::Failure> failures = saveExchange.failures();
    QSet<int> failedIndexes;
    for (const auto &f : failures)
        failedIndexes.insert(f.cell.x() - 1);
    for (const int index : qAsConst(savingIndexes)) {
        if (!failedIndexes.contains(index) && !appliedWhileSaving.contains(index))
            editedIndexes.removeAll(index);
    }
    savingIndexes.clear();
    appliedWhileSaving.clear();
    hideWait();
    reloadEditDescriptionLabel();
    reloadList();
    QStringList words;
    if (!failures.isEmpty()) {
        QString text = texts().writeFailText + QLatin1Char('\n')
                       + TableCellExchange::describe(failures,
                                                     [this](const TableCell &c) { return cellNameOf(c); });
        // A cell given up may have been written all the same.
        if (anyNotAnswered(failures))
            text += QLatin1Char('\n') + outcomeUnknownText();
        words << text;
    }
    if (!notWritten.isEmpty()) {
        const QList<TableCell> kept = notWritten;
        notWritten.clear();
        words << NOT_READ_KEPT + QLatin1Char('\n') + cellLines(kept);
    }
    // Free before the report, unless a load or save waits for this one.
    const bool more = after != After::Nothing;
    if (!more)
        emit idle();
    for (const QString &word : qAsConst(words))
        DialogService::warning(this, WARNING_TITLE, word);
    if (more) {
        runAfterSave();
        if (!isBusy())
            emit idle();
    }
}

void TableEditorWidget::runAfterSave()
{
    const After next = after;
    after = After::Nothing;
    if (next == After::Load)
        loadTable();
    else if (next == After::Save)
        saveTable();
}

QString TableEditorWidget::cellLines(const QList<TableCell> &cells) const
{
    return TableCellExchange::describeCells(cells, [this](const TableCell &c) { return cellNameOf(c); });
}

void TableEditorWidget::forceStopped()
{
    after = After::Nothing;
    if (!isBusy())
        return;
    CutStep step;
    step.by = CutBy::ForcedStop;
    step.outcomeUnknown = saveExchange.isRunning() && awaitsRunningCommand();
    stopRun(step);
}

void TableEditorWidget::frStepCut(const CutStep &step)
{
    if (!isBusy())
        return;
    if (step.by == CutBy::BufferClear) {
        // A clear of another page: the run's next pass sends the cells whose
        // tasks went with it again (a write the same bytes), as after any
        // cell that was not answered.
        qDebug() << "TABLE_CELL_DROPPED_BY_CLEAR TABLE=" << int(readExchange.table()) << "TID=" << int(step.tid)
                 << "OUTCOME_UNKNOWN=" << step.outcomeUnknown;
        return;
    }
    // The first cut of a lost link is the cell that had gone out.
    stopRun(step);
}

void TableEditorWidget::stopRun(const CutStep &step)
{
    after = After::Nothing;
    const bool stopped = step.by == CutBy::ForcedStop;
    qDebug() << "TABLE_RUN_CUT TABLE=" << int(readExchange.table()) << "BY=" << int(step.by)
             << "OUTCOME_UNKNOWN=" << step.outcomeUnknown;
    QStringList words;
    if (readExchange.isRunning()) {
        readExchange.cancel();
        // The list shows what the load brought before it was cut.
        reloadList();
        endLoad();
        words << (stopped ? READ_CANCELLED : cutStepText(step));
    }
    if (saveExchange.isRunning()) {
        const QList<TableCell> left = saveExchange.cancel();
        savingIndexes.clear();
        appliedWhileSaving.clear();
        notWritten.clear();
        // The entries stay edited: the next save writes them again.
        QString text = stopped ? WRITE_CANCELLED : cutStepText(step) + QLatin1Char('\n') + WRITE_NOT_CONFIRMED;
        if (!left.isEmpty())
            text += QLatin1Char('\n') + cellLines(left);
        if (stopped && step.outcomeUnknown)
            text += QLatin1Char('\n') + outcomeUnknownText();
        words << text;
        reloadEditDescriptionLabel();
        reloadList();
    }
    // Their tasks are gone with the link or the buffer.
    clearWaitTids();
    hideWait();
    emit idle();
    for (const QString &word : qAsConst(words))
        DialogService::warning(this, WARNING_TITLE, word);
}
