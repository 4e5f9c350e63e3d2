#pragma once

#include "widgets/common/readbackcells.h"
#include "widgets/common/tablecellsequence.h"
#include "widgets/common/waitcommandwidget.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The common course of the service pages of the register's network settings
// (table 2, row 1) and of its modem's access point (table 17, rows 1 to 3):
// the cells are read and written in the programming mode through one cell
// sequence each. This base brings the register into the programming mode,
// passes the register's answers on to the sequences, refuses a save until a
// read has brought every cell, shows the cells the register refused to give
// as empty ones, and reports failed or unconfirmed cells by their numbers.
// The page keeps its own steps and its own texts.
//
// A read or a save is the page's operation, from the press through the mode
// change to the last cell's answer (and what the page does after it): while
// it runs, a read, a save or another choice of the page is refused with the
// standard word and the operation goes on unchanged. Its steps end so:
// - a clear of the task buffer that drops cells the run awaits (another
//   page's mode change, a clear after an error): the run sends them again
//   once it has been quiet long enough, as after a lost answer; but a write
//   that had gone out to the register ends the save, its outcome not known;
// - the run's own clear before it sends cells again cuts nothing;
// - the forced stop ("Очистить буфер"): "Чтение таблицы отменено. Буффер
//   остановлен" or "Запись таблицы отменена. Буффер остановлен", or the
//   standard word with the outcome not known when a write had gone out;
// - a lost link, or a clear during the mode change: the standard word;
// - cells that never answer: the run gives them up after its idle passes
//   (the page's time-out) and names them; for a write, its outcome is not
//   known.
// A save cut short names the cells whose writes were not confirmed, and so
// does a save whose write had gone out when it was dropped and was not
// answered since (a refused resend does not settle it): "Запись этих ячеек
// не подтверждена ККТ:", the cells, and that the outcome is not known.
//
// What a save writes: a cell the user left alone since its read goes back as
// read, one the user set (its input's change signal, watchInput) as the form
// holds it, whatever it equals. The page locks the inputs its read and save
// serve (addOperationInputs) from the press to the end of the operation.
class NetworkSettingsPage : public WaitCommandWidget
{
    Q_OBJECT

public:
    // Table 2, row 1: the network settings.
    static constexpr quint8 NetworkTable = 2;
    static constexpr int NetworkRow = 1;
    static constexpr int InterfaceField = 111;
    // Table 17, rows 1 to 3, field 1: the modem's access point.
    static constexpr quint8 ModemTable = 17;
    static constexpr int ModemField = 1;
    static constexpr int ApnRow = 1;
    static constexpr int UserRow = 2;
    static constexpr int PasswordRow = 3;
    // The most bytes a cell of the modem's access point holds.
    static constexpr int ModemTextBytes = 64;

    using Cell = TableCellSequence::Cell;

    // The page's own texts.
    struct Texts
    {
        // A save refused before a complete read.
        QString notRead;
        // %1: the failed cells with their reasons, one a line.
        QString readFailed;
        // %1: the numbers of the cells that failed; the reasons follow.
        QString notSaved;
        // %1: the numbers of the cells a dropped save did not confirm.
        QString saveDropped;
        // The log line of a save refused before a complete read.
        const char *notReadLog = "";
        // The page's name in the log names of its operations ("NETWORK":
        // NETWORK_READ, NETWORK_SAVE).
        const char *logName = "";
    };

    int currentStep() const { return step; }
    // The last read anew brought every cell of the page, and none has been
    // read anew since.
    bool isReadComplete() const { return readComplete; }
    // How long the register may work on one cell of the reads and writes
    // while it says that it runs it (TableCellExchange::DefaultWorkLimitMs).
    void setCellWorkLimit(int ms);
    // The pause before cells dropped by another clear go out again (1500 ms).
    int settleInterval() const { return reads.settleInterval(); }
    void setSettleInterval(int ms);

    static Cell networkCell(int field, const QByteArray &value = QByteArray());
    static Cell modemCell(int row, const QByteArray &value = QByteArray());
    // A cell by the number the messages give it: the field of a table-2 cell,
    // the row of a table-17 cell.
    static int cellNumber(quint8 table, const TableCell &cell);

protected:
    NetworkSettingsPage(const Texts &texts, QWidget *parent);

    // Refused with the standard word while an operation runs (false);
    // otherwise starts the read operation (named after the page, with
    // suffix) and brings the register into the programming mode with the
    // page at readStep. A read anew makes a save wait for its end; a read of
    // further cells (anew false) leaves what the reads before it brought as
    // good as it was, whatever becomes of it (isFormRead says which cells
    // the form needs).
    bool requestRead(int readStep, const char *suffix = "READ", bool anew = true);
    // Refused with the standard word while an operation runs, with a message
    // until a read has brought every cell, and while saveRefusal() has one;
    // otherwise as requestRead, the save operation with the page at saveStep.
    void requestSave(int saveStep);
    // The read is over, and so is the operation: a complete one makes a save
    // possible; otherwise the cells the register refused to give are shown
    // empty and the user is told which failed.
    void readOver();
    // A save operation runs (from its press to its end).
    bool isSaving() const { return saveOperation; }
    // Ends the operation cut short by step: the runs and the waits given
    // up, the page idle, and the word said (none for NoLink).
    void endCut(const CutStep &cut);

    // The cells the form would write now were all read; a page whose form
    // writes other cells by what the user chose says so.
    virtual bool isFormRead() const { return true; }
    // Refuses a save with the page's message unless the last read brought
    // every cell and the form's cells were read; true when refused.
    bool refusedAsNotRead();
    // Why the form cannot be written now; empty when it can.
    virtual QString saveRefusal() const { return QString(); }
    // The register is in the mode the page asked for.
    virtual void modeReached(quint8 mode) = 0;
    // The register could not be brought into the mode the page asked for;
    // the register's own error, if any, was shown already.
    virtual void modeFailed();
    // A read cell and its value; an empty value clears its box.
    virtual void applyCell(quint8 table, const TableCell &cell, const QByteArray &value) = 0;
    // The form's cell as a save writes it: with the bytes read unless the
    // user set its input since (watchInput), whatever it ends with; else
    // with the form's bytes.
    Cell asWritten(const Cell &form) const;
    // The user's changes of input set the cell (see ReadBackCells).
    template <class Input>
    void watchInput(quint8 table, const TableCell &cell, Input *input)
    {
        readBack.watch(this, table, cell, input);
    }
    // The user set the cell's input since it was last read.
    bool isTyped(const Cell &cell) const { return readBack.isTyped(cell.table, cell.cell); }
    // The refusal of the modem's access point, its user and password as
    // typed (ReadBackCells::textRefusal, with " Настройки не записаны");
    // empty when each fits or was left alone since its read.
    QString modemTextRefusal(const QLineEdit *apn, const QLineEdit *user, const QLineEdit *password) const;
    // While it lives the page fills its inputs itself: no change of theirs
    // is the user's.
    ReadBackCells::Filling filling() { return ReadBackCells::Filling(readBack); }
    // The read's sequence has finished.
    virtual void readFinished() = 0;
    // Every cell of the save was written; the default ends the operation.
    virtual void saveDone();

    void frModeChanged(quint8 mode, bool error, quint8 code) final;
    void forceStopped() final;
    void frStepCut(const CutStep &cut) override;

    // The page's own step; 0 is idle.
    int step = 0;
    TableCellSequence reads;
    TableCellSequence saves;

protected slots:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) final;
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) final;

private:
    void enterProgramming();
    void saveFinished();

    const Texts texts;
    bool readComplete = false;
    bool saveOperation = false;
    // The cells read, and those the user set since. A save writes only
    // cells whose read it requires, so an entry is never older than the read
    // that made the save possible.
    ReadBackCells readBack;
};
