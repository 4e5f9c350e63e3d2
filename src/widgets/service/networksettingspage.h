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
// as empty ones, reports failed or unconfirmed cells by their numbers and
// reports a stop of the task buffer. The page keeps its own steps and its
// own texts.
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
    };

    int currentStep() const { return step; }
    // The last read brought every cell of the page, and none has been read since.
    bool isReadComplete() const { return readComplete; }
    // The settle time of the cell reads and writes (1500 ms).
    void setSettleInterval(int ms);

    static Cell networkCell(int field, const QByteArray &value = QByteArray());
    static Cell modemCell(int row, const QByteArray &value = QByteArray());
    // A cell by the number the messages give it: the field of a table-2 cell,
    // the row of a table-17 cell.
    static int cellNumber(quint8 table, const TableCell &cell);

protected:
    NetworkSettingsPage(const Texts &texts, QWidget *parent);

    // A save under way is given up and the user told, a read under way is
    // dropped, and the register is brought into the programming mode with
    // the page at readStep.
    void requestRead(int readStep);
    // Refused with a message until a read has brought every cell, and while
    // saveRefusal() has one; otherwise as requestRead, the page at saveStep.
    void requestSave(int saveStep);
    // The read is over: a complete one makes a save possible; otherwise the
    // cells the register refused to give are shown empty and the user is
    // told which failed.
    void readOver();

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
    // The state of a cell's input (text, value, chosen item) for asWritten;
    // taken right after the cell's read was shown and again at the save.
    virtual QVariant inputState(quint8 table, const TableCell &cell) const;
    // The form's cell as a save writes it: with the bytes read while its
    // input is as the read left it (a value the form could not show so is
    // not replaced by what the input holds), else with the form's bytes.
    Cell asWritten(const Cell &form) const;
    // The read's sequence has finished.
    virtual void readFinished() = 0;
    // Every cell of the save was written.
    virtual void saveDone() {}

    void frModeChanged(quint8 mode, bool error, quint8 code) final;
    void forceStopped() final;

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
    // A save still under way is given up, and the user told which cells it
    // did not confirm.
    void dropRunningSave();

    const Texts texts;
    bool readComplete = false;
    // The cells read, each with its input's state once shown. A save writes
    // only cells whose read it requires, so an entry is never older than the
    // read that made the save possible.
    ReadBackCells readBack;
};
