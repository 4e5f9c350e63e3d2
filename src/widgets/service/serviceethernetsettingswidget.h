#pragma once

#include "widgets/service/networksettingspage.h"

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
class ServiceEthernetSettingsWidget : public NetworkSettingsPage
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

protected:
    // The first address of the static setting that cannot be written,
    // named with its field; empty when every one can, or the setting is not
    // a static one.
    QString saveRefusal() const override;
    void modeReached(quint8 mode) override;
    void applyCell(quint8 table, const TableCell &cell, const QByteArray &value) override;
    void readFinished() override;
    void saveDone() override;

private slots:
    void on_cbEthernetIPType_currentIndexChanged(int index);
    void on_cbInterface_currentIndexChanged(int index);
    void on_cbInterface_activated(int index);

private:
    bool isOnEthernet() const;
    bool isStaticAddress() const;
    void updateStaticBox();
    // The interface cell's value to write.
    QByteArray interfaceBytes() const;
    void doSaveSettings();
    void readInterfaceSettings();
    void applyInterface(const QByteArray &value);

    Ui::ServiceEthernetSettingsWidget *ui;
    // The interface cell as read, when it named an interface this page does
    // not offer: written back unchanged until the user chooses one.
    QByteArray keptInterface;
    bool interfaceKept = false;
};
