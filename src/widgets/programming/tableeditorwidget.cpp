#include "widgets/programming/tableeditorwidget.h"

#include "dialogs/dialogservice.h"
#include "widgets/common/readbackcells.h"
#include "korvoroot.h"

#include "protocol/franswers.h"
#include "protocol/frcommandscontroller.h"

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>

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
    connect(&saveExchange, &TableCellExchange::cellWritten, this, &TableEditorWidget::cellWasWritten);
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

void TableEditorWidget::beginRun(const char *name, const QString &waitText)
{
    // The page holds the register for the press; the run is the editor's own
    // operation within it, so that its overlay, its status line and
    // "Прервать" are the run's while its cells wait.
    if (!isOperationActive())
        beginOperation(QString::fromLatin1(name) + QStringLiteral("_TABLE_")
                       + QString::number(readExchange.table()));
    showWait(waitText);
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
    beginRun("READ", t.loadWait);
    clearWaitTids();
    editedIndexes.clear();
    reloadEditDescriptionLabel();
    resetEntries(rowCount);
    readBytes.clear();
    typedCells.clear();
    QList<TableCell> cells;
    for (int row = 1; row <= rowCount; ++row) {
        for (const int field : fieldNumbers)
            cells.append(TableCell(row, field));
    }
    readExchange.read(cells);
    reloadList();
}

void TableEditorWidget::endLoad()
{
    // The entry shown, picked before or during the load, as it was read.
    showPanel();
}

void TableEditorWidget::cellWasRead(const TableCell &cell, const QByteArray &value)
{
    readBytes.insert(keyOf(cell), value);
    applyCellValue(cell, value);
}

void TableEditorWidget::cellWasWritten(const TableCell &cell)
{
    const int index = cell.x() - 1;
    // The register holds what went out; an entry applied again meanwhile
    // keeps its typed values for the next save.
    if (appliedWhileSaving.contains(index) || !savingBytes.contains(keyOf(cell)))
        return;
    readBytes.insert(keyOf(cell), savingBytes.value(keyOf(cell)));
    typedCells.removeAll(cell);
}

QList<TableCell> TableEditorWidget::cellsNotRead() const
{
    QList<TableCell> cells;
    for (int row = 1; row <= rowCount; ++row) {
        for (const int field : fieldNumbers) {
            const TableCell cell(row, field);
            if (!readBytes.contains(keyOf(cell)))
                cells.append(cell);
        }
    }
    return cells;
}

void TableEditorWidget::showPanel()
{
    fillingPanel = true;
    updateEditor();
    fillingPanel = false;
    panelTyped.clear();
}

void TableEditorWidget::noteTyped(int field)
{
    // The editor's own filling is nobody's typing.
    if (!fillingPanel)
        panelTyped.insert(field);
}

QString TableEditorWidget::typedTextRefusal(int index, int field, const QLineEdit *input, int bytes) const
{
    if (index < 0 || !isPanelTyped(field))
        return QString();
    return ReadBackCells::textRefusal(input, bytes, cellName(TableCell(index + 1, field)));
}

void TableEditorWidget::watchPanelInput(int field, QLineEdit *input)
{
    connect(input, &QLineEdit::textChanged, this, [this, field] { noteTyped(field); });
}

void TableEditorWidget::watchPanelInput(int field, QSpinBox *input)
{
    connect(input, QOverload<int>::of(&QSpinBox::valueChanged), this, [this, field] { noteTyped(field); });
}

void TableEditorWidget::watchPanelInput(int field, QComboBox *input)
{
    connect(input, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, field] { noteTyped(field); });
}

bool TableEditorWidget::isCellKept(int index, int field) const
{
    const TableCell cell(index + 1, field);
    return !isPanelTyped(field) && !typedCells.contains(cell) && !readBytes.contains(keyOf(cell));
}

bool TableEditorWidget::cellBytesRead(int index, int field, QByteArray *value) const
{
    const auto it = readBytes.constFind(keyOf(TableCell(index + 1, field)));
    if (it == readBytes.cend())
        return false;
    if (value)
        *value = it.value();
    return true;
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
    beginRun("WRITE", t.saveWait);
    savingIndexes = editedIndexes;
    appliedWhileSaving.clear();
    notWritten.clear();
    savingBytes.clear();
    QList<QPair<TableCell, QByteArray>> cells;
    for (const int index : qAsConst(savingIndexes)) {
        for (const int field : fieldNumbers) {
            const TableCell cell(index + 1, field);
            QByteArray bytes;
            if (typedCells.contains(cell)) {
                bytes = cellValue(index, field);
            } else if (!cellBytesRead(index, field, &bytes)) {
                // A cell not read holds a placeholder: the register keeps its own.
                notWritten.append(cell);
                continue;
            }
            // Left alone, a cell goes back as it was read.
            savingBytes.insert(keyOf(cell), bytes);
            cells.append({cell, bytes});
        }
    }
    if (!notWritten.isEmpty())
        qWarning() << "TABLE_CELLS_NOT_READ_KEPT TABLE=" << int(saveExchange.table()) << notWritten;
    saveExchange.write(cells);
}

void TableEditorWidget::markEdited(int index, const QList<int> &typedFields)
{
    for (const int field : typedFields) {
        const TableCell cell(index + 1, field);
        if (!typedCells.contains(cell))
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
    reloadList();
    endLoad();
    const QList<TableCellExchange::Failure> failures = readExchange.failures();
    // Free before the report.
    if (!isBusy()) {
        endOperation();
        emit idle();
    }
    if (!failures.isEmpty()) {
        DialogService::warning(this, WARNING_TITLE,
                               READ_FAILED.arg(failures.size()) + QLatin1Char('\n')
                                   + TableCellExchange::describe(
                                       failures, [this](const TableCell &c) { return cellNameOf(c); }));
    }
}

QString TableEditorWidget::saveFailureWord(const QList<TableCellExchange::Failure> &failures) const
{
    QList<TableCellExchange::Failure> failed;
    QList<TableCell> unconfirmed;
    for (const TableCellExchange::Failure &f : failures) {
        if (f.outcomeUnknown)
            unconfirmed.append(f.cell);
        else
            failed.append(f);
    }
    QStringList lines;
    if (!failed.isEmpty())
        lines << texts().writeFailText + QLatin1Char('\n')
                     + TableCellExchange::describe(failed, [this](const TableCell &c) { return cellNameOf(c); });
    // Gone out and dropped unanswered: the register may hold them, whatever
    // a resend was answered.
    if (!unconfirmed.isEmpty())
        lines << TableCellExchange::notConfirmedText() << cellLines(unconfirmed) << outcomeUnknownText();
    return lines.join(QLatin1Char('\n'));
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
    savingBytes.clear();
    reloadEditDescriptionLabel();
    reloadList();
    QStringList words;
    const QString failureWord = saveFailureWord(failures);
    if (!failureWord.isEmpty())
        words << failureWord;
    if (!notWritten.isEmpty()) {
        const QList<TableCell> kept = notWritten;
        notWritten.clear();
        words << NOT_READ_KEPT + QLatin1Char('\n') + cellLines(kept);
    }
    // Free before the report, unless a load or save waits for this one.
    const bool more = after != After::Nothing;
    if (more) {
        hideWait();
    } else {
        endOperation();
        emit idle();
    }
    for (const QString &word : qAsConst(words))
        DialogService::warning(this, WARNING_TITLE, word);
    if (more) {
        runAfterSave();
        if (!isBusy()) {
            endOperation();
            emit idle();
        }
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
        // cell that was not answered. A write that was out may have been
        // made: only an answer of the register settles it now.
        qDebug() << "TABLE_CELL_DROPPED_BY_CLEAR TABLE=" << int(readExchange.table()) << "TID=" << int(step.tid)
                 << "OUTCOME_UNKNOWN=" << step.outcomeUnknown;
        if (step.outcomeUnknown)
            saveExchange.noteDroppedInFlight(step.tid);
        return;
    }
    if (step.by == CutBy::ResultLost && (readExchange.isAwaiting(step.tid) || saveExchange.isAwaiting(step.tid))) {
        // The register forgot a cell's task: the run sends the cell again,
        // and a write that may have been made stays unconfirmed unless an
        // answer settles it.
        qDebug() << "TABLE_CELL_RESULT_LOST TABLE=" << int(readExchange.table()) << "TID=" << int(step.tid);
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
        QList<TableCell> left = saveExchange.unconfirmedCells();
        left.append(saveExchange.cancel());
        savingIndexes.clear();
        savingBytes.clear();
        appliedWhileSaving.clear();
        notWritten.clear();
        // The entries stay edited: the next save writes them again.
        QString text = stopped ? WRITE_CANCELLED : cutStepText(step) + QLatin1Char('\n') + TableCellExchange::notConfirmedText();
        if (!left.isEmpty())
            text += QLatin1Char('\n') + cellLines(left);
        if (stopped && step.outcomeUnknown)
            text += QLatin1Char('\n') + outcomeUnknownText();
        words << text;
        reloadEditDescriptionLabel();
        reloadList();
    }
    // Their tasks are gone with the link or the buffer, or, on "Прервать",
    // were taken out of the queue by the base.
    clearWaitTids();
    endOperation();
    emit idle();
    for (const QString &word : qAsConst(words))
        DialogService::warning(this, WARNING_TITLE, word);
}
