#pragma once

#include "widgets/service/networksettingspage.h"

#include <QByteArray>

namespace Ui {
class Servicemodemsettingswidget;
}

// The service-mode page of the register's USB modem: the access point name,
// user name and password (table 17, rows 1 to 3) and whether the modem is the
// register's network interface (table 2, row 1, field 111, "modem"). Reads
// and writes run in the programming mode, where the page leaves the register.
// The main window builds it but does not offer its tab. While a read or a
// save runs the boxes and the check box are locked; a cell the user left
// alone since its read goes back as it was read, one the user set with what
// the form holds, whatever it equals.
class Servicemodemsettingswidget : public NetworkSettingsPage
{
    Q_OBJECT

public:
    enum Step { Idle = 0, ReadRequested = 1, SaveRequested = 2 };

    explicit Servicemodemsettingswidget(QWidget *parent = nullptr);
    ~Servicemodemsettingswidget() override;

    void readSettings();
    // Refused with a message until a read has brought every cell.
    void saveSettings();

protected:
    void modeReached(quint8 mode) override;
    // A text typed longer than its cell holds.
    QString saveRefusal() const override;
    void applyCell(quint8 table, const TableCell &cell, const QByteArray &value) override;
    void readFinished() override;

private:
    // The interface cell's value to write: "modem" while the box is ticked,
    // else the interface read (the wired one when the modem was read).
    QByteArray interfaceBytes() const;
    void doSaveSettings();

    Ui::Servicemodemsettingswidget *ui;
    // The interface cell as read.
    QByteArray readInterface;
};
