#pragma once

#include "widgets/common/tablecellexchange.h"
#include "widgets/programming/programmingeditorwidget.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

// The common course of the table editors of the programming page (cashiers,
// sections, discounts): a load reads every cell of the table into the
// editor's list, the user applies changes to entries, which marks them
// edited, and a save writes the cells of the edited entries. Cells are read
// and written through a TableCellExchange each.
//
// A save writes only what was read or typed: of an edited entry, the cells
// the last load brought and those the user changed in the panel. A cell the
// load did not bring (its read failed, or the load was stopped) keeps the
// register's value, and the user is told which cells were left so. An input
// the user did not touch is no change, also where the panel cannot show the
// placeholder of a cell not read (a spin box raising 0 to its minimum).
//
// A load asked for while a save runs waits until the save is over, and a
// save writes the values its entries had when it started: a load never makes
// a save write the placeholders of a fresh list. A save clears the edited
// mark of an entry only when every cell of it was written and the entry was
// not applied again meanwhile. Cells that failed are reported by name.
//
// A run ends with idle, then its word: its answers (cells that failed are
// named), a lost link or "Очистить буфер" (the cells not confirmed are named,
// and a write that had gone out is said to be of unknown outcome), or no
// answer after the exchange's passes (the same for a write). A clear of the
// buffer by another page does not end it: the cells it dropped are sent
// again by the next pass.
//
// While a load runs the editor panel (its inputs and its apply button) is
// disabled: an entry applied then would be reverted by the answers still to
// come, or keep placeholders of cells not read yet. Once the load is over the
// panel shows its entry (picked before or during the load) as it was read.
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

    int readSettleInterval() const { return readExchange.settleInterval(); }
    void setReadSettleInterval(int ms) { readExchange.setSettleInterval(ms); }
    int writeSettleInterval() const { return saveExchange.settleInterval(); }
    void setWriteSettleInterval(int ms) { saveExchange.setSettleInterval(ms); }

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
    // the buffer is recovered from by the run's next pass.
    void frStepCut(const CutStep &step) override;

    // Reads the whole table (asks first when edits would be lost).
    void loadTable();
    // Writes the cells of every edited entry.
    void saveTable();
    // An entry was applied in the editor: it is edited from now on, and the
    // fields the user changed in the panel are written with its values.
    void markEdited(int index);
    // Fills the panel (updateEditor) and takes what it shows as unchanged.
    void showPanel();
    // The user changed the field's input since the panel was last filled.
    bool isPanelChanged(int field) const;

    virtual Texts texts() const = 0;
    // The list holds rows placeholder entries, numbered 1 to rows.
    virtual void resetEntries(int rows) = 0;
    // A cell read from the device goes into its entry.
    virtual void applyCellValue(const TableCell &cell, const QByteArray &value) = 0;
    // The bytes to write for a field of the entry at index.
    virtual QByteArray cellValue(int index, int field) const = 0;
    // The bytes the panel's input of a field would give its entry now.
    virtual QByteArray panelValue(int field) const = 0;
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
    void hideWait();
    void setEditorInputsEnabled(bool enabled);
    // The load is over (done, failed or stopped): the panel can be used again.
    void endLoad();
    void cellWasRead(const TableCell &cell, const QByteArray &value);
    QString cellNameOf(const TableCell &cell) const { return cellName(cell); }
    QString cellLines(const QList<TableCell> &cells) const;

    const int rowCount;
    const QList<int> fieldNumbers;
    After after = After::Nothing;
    QList<int> savingIndexes;
    QSet<int> appliedWhileSaving;
    // Of the last load: the cells it brought, and those the user changed since.
    QList<TableCell> readCells;
    QList<TableCell> typedCells;
    // The panel's bytes of each field as it was last filled.
    QMap<int, QByteArray> panelShown;
    // The cells of the save under way left as the register holds them.
    QList<TableCell> notWritten;
};
