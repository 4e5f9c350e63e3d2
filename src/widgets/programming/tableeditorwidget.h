#pragma once

#include "widgets/common/tablecellexchange.h"
#include "widgets/programming/programmingeditorwidget.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class QComboBox;
class QLineEdit;
class QSpinBox;

// The common course of the table editors of the programming page (cashiers,
// sections, discounts): a load reads every cell of the table into the
// editor's list, the user applies changes to entries, which marks them
// edited, and a save writes the cells of the edited entries. Cells are read
// and written through a TableCellExchange each.
//
// A save writes only what was read or typed: of an edited entry, a cell the
// user set in the panel goes out with the value typed, a cell the last load
// brought and the user left alone goes back with the very bytes read (also
// where the panel cannot hold them as they are), and a cell neither read nor
// typed is not written: the register keeps its value, and the user is told
// which cells were left so. A value counts as typed when the user changed its
// input (the input's change signal while the panel is not being filled by
// the editor), whatever value it ends with. The panel's checks pass by a
// cell that is neither read nor typed: nothing of it is written.
//
// A save writes the values its entries had when it started: a load never
// makes a save write the placeholders of a fresh list. A save clears the
// edited mark of an entry only when every cell of it was written and the
// entry was not applied again meanwhile. Cells that failed are reported by
// name; a write that may have been made although no answer confirmed it (its
// frame was out when a clear dropped it, or when it was given up) is never
// reported as not written: its cells are named as not confirmed, with the
// outcome-unknown sentence, and the entry stays edited.
//
// A run is the editor's operation within the programming page's: from its
// start to its end the overlay shows the editor's wait text with the
// register's status, and "Прервать" gives the run up at once (its queued
// cells leave the queue, "Операция прервана пользователем.", for a write the
// cells not confirmed).
//
// A run ends with idle, then its word: its answers (cells that failed are
// named), a lost link, "Очистить буфер" or "Прервать" (the cells not
// confirmed are named, and a write that had gone out is said to be of
// unknown outcome), or no answer after the exchange's passes (the same for a
// write): a run is given up after TableCellExchange::IdlePassLimit passes in
// a row without an answer, each pass ending when the register has gone
// silent about a cell or has worked on one past cellWorkLimit(). A clear of
// the buffer by another page does not end it: the cells it dropped are sent
// again by the next pass.
//
// The programming page locks the panel (operationInputs) while its operation
// runs, a load included: an entry applied then would be reverted by the
// answers still to come, or keep placeholders of cells not read yet. Once
// the load is over the panel shows its entry (picked before or during the
// load) as it was read.
class TableEditorWidget : public ProgrammingEditorWidget
{
    Q_OBJECT

public:
    // The editor's own texts.
    struct Texts
    {
        QString confirmTitle;
        QString confirmText;   // %1: the number of edited entries
        QString loadWait;
        QString saveWait;
        QString nothingTitle;
        QString nothingText;
        QString writeFailText; // followed by the failed cells, one a line
    };

    TableEditorWidget(quint8 table, int rows, const QList<int> &fields, QWidget *parent = nullptr);

    bool isBusy() const override;
    QList<QWidget *> operationInputs() const override { return editorInputs(); }

    // How long the register may work on one cell of a load or a save while
    // it says that it runs it (TableCellExchange::DefaultWorkLimitMs).
    int cellWorkLimit() const { return readExchange.workLimit(); }
    void setCellWorkLimit(int ms)
    {
        readExchange.setWorkLimit(ms);
        saveExchange.setWorkLimit(ms);
    }
    // The pause before cells dropped by another clear go out again
    // (TableCellExchange::DefaultSettleIntervalMs).
    int settleInterval() const { return readExchange.settleInterval(); }
    void setSettleInterval(int ms)
    {
        readExchange.setSettleInterval(ms);
        saveExchange.setSettleInterval(ms);
    }

    bool isLoading() const { return readExchange.isRunning(); }
    bool isSaving() const { return saveExchange.isRunning(); }
    // List indexes applied and not yet written, in the order of first apply.
    QList<int> editedEntries() const { return editedIndexes; }
    // The cells of the table the last load has not brought (yet), by row and field.
    QList<TableCell> cellsNotRead() const;

protected slots:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;

protected:
    // "Очистить буфер" ends a run under way with the editor's word.
    void forceStopped() override;
    // A lost link ends a run under way with the standard word; a clear of
    // the buffer is recovered from by the run's next pass (a write it
    // dropped while out stays unconfirmed unless an answer settles it).
    void frStepCut(const CutStep &step) override;

    // Reads the whole table (asks first when edits would be lost).
    void loadTable();
    // Writes the cells of every edited entry.
    void saveTable();
    // An entry was applied in the editor: it is edited from now on, and the
    // fields the user typed are written with its values.
    void markEdited(int index, const QList<int> &typedFields);
    // Fills the panel (updateEditor); what it shows is typed by no one.
    void showPanel();
    // The user changed the field's input since the panel was last filled.
    bool isPanelTyped(int field) const { return panelTyped.contains(field); }
    // The refusal of the text of field that the user typed into input for
    // the entry at index (ReadBackCells::textRefusal, named by cellName);
    // empty when it fits the cell's bytes, when it was not typed since the
    // panel was filled (it goes back as read), or when no entry is chosen.
    QString typedTextRefusal(int index, int field, const QLineEdit *input, int bytes) const;
    // The panel's input of field: the user's changes mark it typed.
    void watchPanelInput(int field, QLineEdit *input);
    void watchPanelInput(int field, QSpinBox *input);
    void watchPanelInput(int field, QComboBox *input);
    // The field of the entry at index holds nothing a save would write: the
    // last load did not bring it, and the user has set it neither now in the
    // panel nor in an earlier apply. The panel's checks pass it by.
    bool isCellKept(int index, int field) const;
    // The bytes the last load (or a write since) left for the cell of the
    // entry at index; false when there are none.
    bool cellBytesRead(int index, int field, QByteArray *value = nullptr) const;
    // The user set the field of the entry at index in an apply since the
    // last load (a save writes the entry's value for it).
    bool isCellTyped(int index, int field) const { return typedCells.contains(TableCell(index + 1, field)); }

    virtual Texts texts() const = 0;
    // The list holds rows placeholder entries, numbered 1 to rows.
    virtual void resetEntries(int rows) = 0;
    // A cell read from the device goes into its entry.
    virtual void applyCellValue(const TableCell &cell, const QByteArray &value) = 0;
    // The bytes to write for a field of the entry at index, as typed.
    virtual QByteArray cellValue(int index, int field) const = 0;
    // How the user knows the cell: "отдел 2, наименование".
    virtual QString cellName(const TableCell &cell) const = 0;
    virtual void reloadList() = 0;
    virtual void reloadEditDescriptionLabel() = 0;
    // Fills the editor panel from the entry picked (or empties it); called
    // through showPanel.
    virtual void updateEditor() = 0;
    // The panel's inputs and its apply button.
    virtual QList<QWidget *> editorInputs() const = 0;

    QList<int> editedIndexes;
    TableCellExchange readExchange;
    TableCellExchange saveExchange;

private:
    enum class After { Nothing, Load, Save };

    void readFinished();
    void saveFinished();
    // Ends the run under way without its answers, as step says, with idle
    // and then its word; edited entries stay edited.
    void stopRun(const CutStep &step);
    void runAfterSave();
    // Starts the editor's operation (named after name and the table) unless
    // one runs, and shows waitText on the overlay.
    void beginRun(const char *name, const QString &waitText);
    // The load is over (done, failed or stopped): the panel shows its entry.
    void endLoad();
    void cellWasRead(const TableCell &cell, const QByteArray &value);
    void cellWasWritten(const TableCell &cell);
    void noteTyped(int field);
    // The word of a save whose cells failed or were not confirmed; empty
    // when every cell was written.
    QString saveFailureWord(const QList<TableCellExchange::Failure> &failures) const;
    static quint32 keyOf(const TableCell &cell) { return quint32(cell.x()) << 8 | quint32(cell.y() & 0xFF); }
    QString cellNameOf(const TableCell &cell) const { return cellName(cell); }
    QString cellLines(const QList<TableCell> &cells) const;

    const int rowCount;
    const QList<int> fieldNumbers;
    After after = After::Nothing;
    QList<int> savingIndexes;
    QSet<int> appliedWhileSaving;
    // Of the last load: the cells it brought with their bytes (a cell
    // written since: the bytes written), and the cells the user set since.
    QMap<quint32, QByteArray> readBytes;
    QList<TableCell> typedCells;
    // The bytes each cell of the save under way goes out with.
    QMap<quint32, QByteArray> savingBytes;
    // The panel's fields the user changed since it was last filled.
    QSet<int> panelTyped;
    bool fillingPanel = false;
    // The cells of the save under way left as the register holds them.
    QList<TableCell> notWritten;
};
