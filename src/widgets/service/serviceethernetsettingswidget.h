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
//
// A read brings the interface and the cells of that interface. An interface
// the page does not offer is shown as an item of its own, with the port only.
// Choosing another interface reads its cells before they can be written: the
// page writes no cell it has not read. Such a read that fails (a cell
// refused, the link lost) leaves the cells read before it as good as they
// were: the interface read first is written when chosen again. While a read or a save runs, its
// inputs (the interface, the port, the address type, the addresses and the
// access point's boxes) are locked; another choice made all the same is
// refused with the standard word and the box shows the interface the
// operation serves. A cell the user left alone since its read goes back as
// it was read; one the user set goes with what the form holds, whatever it
// equals. A port or an address type the form's inputs cannot hold is shown
// as the register holds it (a port out of the box's range widens it, a type
// that is neither gets an item of its own, which leaves the addresses out).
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
        // The cells of an interface the user chose are to be read.
        ChoiceReadRequested = 6,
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
    // The cells of the chosen interface were read.
    bool isFormRead() const override;
    // The first address of the static setting that cannot be written,
    // named with its field; empty when every one can, or the setting is not
    // a static one.
    QString saveRefusal() const override;
    void modeReached(quint8 mode) override;
    // The return to the select mode after a complete write is told apart:
    // the settings are saved.
    void modeFailed() override;
    void applyCell(quint8 table, const TableCell &cell, const QByteArray &value) override;
    void readFinished() override;
    void saveDone() override;
    void frStepCut(const CutStep &cut) override;

private slots:
    void on_cbEthernetIPType_currentIndexChanged(int index);
    void on_cbInterface_currentIndexChanged(int index);
    void on_cbInterface_activated(int index);

private:
    // The cells of the page by what they serve; a set of them is an or of these.
    enum CellGroup {
        InterfaceCell = 1,
        PortCell = 2,
        EthernetCells = 4,
        ModemCells = 8,
    };

    bool isOnEthernet() const;
    bool isOnModem() const;
    bool isStaticAddress() const;
    void updateStaticBox();
    // The cells the chosen interface writes.
    int neededGroups() const;
    // The cells of these groups (but the interface), in the order they are read.
    static QList<Cell> groupCells(int groups);
    // The user chose an interface: its cells are read unless they were.
    void interfaceChosen();
    // The interface cell's value to write.
    QByteArray interfaceBytes() const;
    void doSaveSettings();
    // Reads the cells of the chosen interface that were not read yet.
    void readInterfaceSettings();
    void applyInterface(const QByteArray &value);
    // Drops the item of an interface not offered, if there is one.
    void removeOwnInterface();
    // Chooses the address type read; a value that is neither type gets an
    // item of its own, named with the bytes read.
    void showAddressType(const QByteArray &value);
    // The address type cell's value to write.
    QByteArray addressTypeBytes() const;

    Ui::ServiceEthernetSettingsWidget *ui;
    // The groups read since the last "Обновить", and those the read under
    // way brings.
    int readGroups = 0;
    int readingGroups = 0;
    // The item added for an interface the page does not offer; -1 when none.
    int ownInterfaceIndex = -1;
    // The interface cell as read and the item that stands for it: written
    // back unchanged while that item is chosen (an interface not offered, or
    // an offered one with zero bytes after its name), until the user picks
    // the offered item.
    QByteArray keptInterface;
    int keptIndex = -1;
    // The item added for an address type that is neither of the two, and
    // the bytes it stands for; -1 when none.
    int ownTypeIndex = -1;
    QByteArray ownType;
    // The address type of the Ethernet setting while another interface is
    // chosen, which shows "Динамический"; -1 when none.
    int ethernetTypeIndex = -1;
    bool wasOnEthernet = false;
    // The interface item shown, as the last change the page took left it.
    int shownInterface = 0;
    // The page itself changes the interface box (a read shows its value).
    bool settingInterface = false;
};
