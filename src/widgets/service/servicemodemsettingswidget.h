#pragma once

#include "widgets/common/tablecellsequence.h"
#include "widgets/common/waitcommandwidget.h"

#include <QByteArray>

namespace Ui {
class Servicemodemsettingswidget;
}

// The service-mode page of the register's USB modem: the access point name,
// user name and password (table 17, rows 1 to 3) and whether the modem is the
// register's network interface (table 2, row 1, field 111, "modem"). Reads
// and writes run in the programming mode, where the page leaves the register.
// The main window builds it but does not offer its tab.
class Servicemodemsettingswidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    enum Step { Idle = 0, ReadRequested = 1, SaveRequested = 2 };

    explicit Servicemodemsettingswidget(QWidget *parent = nullptr);
    ~Servicemodemsettingswidget() override;

    void readSettings();
    // Refused with a message until a read has brought every cell.
    void saveSettings();

    int currentStep() const { return step; }
    // The last read brought every cell, and none has been read since.
    bool isReadComplete() const { return readComplete; }
    // The settle time of the cell reads and writes (1500 ms).
    void setSettleInterval(int ms);

protected:
    void frModeChanged(quint8 mode, bool error, quint8 code) override;
    void forceStopped() override;

protected slots:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;

private:
    // The interface cell's value to write: "modem" while the box is ticked,
    // else the interface read (the wired one when the modem was read).
    QByteArray interfaceBytes() const;
    void doSaveSettings();
    void applyCell(quint8 table, const TableCell &cell, const QByteArray &value);
    void readFinished();
    void saveFinished();
    void dropRunningSave();

    Ui::Servicemodemsettingswidget *ui;
    TableCellSequence readCells;
    TableCellSequence saveCells;
    int step = Idle;
    bool readComplete = false;
    // The interface cell as read.
    QByteArray readInterface;
};
