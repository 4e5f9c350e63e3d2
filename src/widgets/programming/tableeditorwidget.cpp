#include "widgets/programming/tableeditorwidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include <QDebug>

namespace {

const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString READ_FAILED =
    QStringLiteral("При чтении таблицы произошла ошибка. Не удалось прочитать %1 ячеек");
const QString READ_CANCELLED = QStringLiteral("Чтение таблицы отменено. Буффер остановлен");
const QString WRITE_CANCELLED = QStringLiteral("Запись таблицы отменена. Буффер остановлен");
const QString NOT_READ_KEPT =
    QStringLiteral("Ячейки, не прочитанные из ККТ, не записаны: в ККТ остались их прежние значения:");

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
    if (!failures.isEmpty()) {
        DialogService::warning(this, WARNING_TITLE,
                               READ_FAILED.arg(failures.size()) + QLatin1Char('\n')
                                   + TableCellExchange::describe(
                                       failures, [this](const TableCell &c) { return cellNameOf(c); }));
    }
    if (!isBusy())
        emit idle();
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
    if (!failures.isEmpty()) {
        DialogService::warning(this, WARNING_TITLE,
                               texts().writeFailText + QLatin1Char('\n')
                                   + TableCellExchange::describe(
                                       failures, [this](const TableCell &c) { return cellNameOf(c); }));
    }
    if (!notWritten.isEmpty()) {
        const QList<TableCell> kept = notWritten;
        notWritten.clear();
        DialogService::warning(this, WARNING_TITLE, NOT_READ_KEPT + QLatin1Char('\n') + cellLines(kept));
    }
    runAfterSave();
    if (!isBusy())
        emit idle();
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
    const bool wasBusy = isBusy();
    if (readExchange.isRunning()) {
        readExchange.cancel();
        // The list shows what the load brought before it was stopped.
        reloadList();
        endLoad();
        hideWait();
        DialogService::warning(this, WARNING_TITLE, READ_CANCELLED);
    }
    if (saveExchange.isRunning()) {
        const QList<TableCell> left = saveExchange.cancel();
        savingIndexes.clear();
        appliedWhileSaving.clear();
        notWritten.clear();
        hideWait();
        QString text = WRITE_CANCELLED;
        if (!left.isEmpty())
            text += QLatin1Char('\n') + cellLines(left);
        DialogService::warning(this, WARNING_TITLE, text);
    }
    if (wasBusy)
        emit idle();
}
