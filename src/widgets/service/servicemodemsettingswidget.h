#pragma once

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
    bool isReadComplete() const { return readComplete; }

protected:
    void frModeChanged(quint8 mode, bool error, quint8 code) override;

protected slots:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;

private:
    // The interface cell's value to write.
    QByteArray interfaceBytes() const;
    void doSaveSettings();

    Ui::Servicemodemsettingswidget *ui;
    int step = Idle;
    bool readComplete = false;
    // The interface cell as read.
    QByteArray readInterface;
};
