#pragma once

#include "widgets/common/tablecellsequence.h"
#include "widgets/common/waitcommandwidget.h"

#include <QByteArray>
#include <QString>

namespace Ui {
class ServiceEthernetSettingsWidget;
}

// The service-mode page of the register's network settings (table 2, row 1,
// and the modem's access point in table 17, rows 1 to 3): the interface, the
// TCP port and either the Ethernet address (dynamic or static: IP, mask,
// gateway, the MAC shown) or the modem's access point, user name and
// password. Reads and writes run in the programming mode; a complete write
// returns the register to the select mode and says "Настройки сохранены".
// The main window's "Обновить" calls readSettings and its "Записать"
// saveSettings.
class ServiceEthernetSettingsWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    // Where the page is.
    enum Step {
        Idle = 0,
        ReadModeRequested = 1,
        InterfaceReading = 2,
        SettingsReading = 3,
        SaveRequested = 4,
        SelectModeRequested = 5,
    };

    explicit ServiceEthernetSettingsWidget(QWidget *parent = nullptr);
    ~ServiceEthernetSettingsWidget() override;

    // Reads the interface, then the cells of that interface.
    void readSettings();
    // Writes the cells of the chosen interface. Refused with a message until
    // a read has brought every cell, and when an address of a static
    // Ethernet setting is not valid.
    void saveSettings();

    int currentStep() const { return step; }
    // The last read brought every cell of the page, and none has been read since.
    bool isReadComplete() const { return readComplete; }
    // The settle time of the cell reads and writes (1500 ms).
    void setSettleInterval(int ms);

protected:
    void frModeChanged(quint8 mode, bool error, quint8 code) override;
    void forceStopped() override;

protected slots:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;

private slots:
    void on_cbEthernetIPType_currentIndexChanged(int index);
    void on_cbInterface_currentIndexChanged(int index);
    void on_cbInterface_activated(int index);

private:
    bool isOnEthernet() const;
    bool isStaticAddress() const;
    void updateStaticBox();
    // The refusal of the first address of the static setting that cannot be
    // written, naming its field; empty when every one can.
    QString addressRefusal() const;
    // The interface cell's value to write.
    QByteArray interfaceBytes() const;
    void doSaveSettings();
    void readInterfaceSettings();
    void applyCell(quint8 table, const TableCell &cell, const QByteArray &value);
    void applyInterface(const QByteArray &value);
    void readFinished();
    void saveFinished();
    // A write still under way is given up, and the user told which cells it
    // did not confirm.
    void dropRunningSave();

    Ui::ServiceEthernetSettingsWidget *ui;
    TableCellSequence readCells;
    TableCellSequence saveCells;
    int step = Idle;
    bool readComplete = false;
    // The interface cell as read, when it named an interface this page does
    // not offer: written back unchanged until the user chooses one.
    QByteArray keptInterface;
    bool interfaceKept = false;
};
