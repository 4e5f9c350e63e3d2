#include "widgets/service/serviceethernetsettingswidget.h"

#include "ui_serviceethernetsettingswidget.h"

#include "dialogs/dialogservice.h"
#include "widgets/common/readbackcells.h"
#include "widgets/service/networkaddress.h"

#include "bcd/bcdutils.h"
#include "protocol/byteorder.h"
#include "protocol/frcommandcodes.h"

#include <QDebug>
#include <QScopedValueRollback>

namespace {

// The fields of table 2, row 1, beside the interface.
constexpr int FIELD_MAC = 87;
constexpr int FIELD_IP = 88;
constexpr int FIELD_MASK = 89;
constexpr int FIELD_GATEWAY = 90;
constexpr int FIELD_PORT = 91;
constexpr int FIELD_ADDRESS_TYPE = 107;
constexpr int PORT_DIGITS = 2;
// The ports the form writes: the register's own listening port, never 0.
constexpr int PORT_LOWEST = FrCommandRange::LowestTcpPort;
constexpr int PORT_HIGHEST = FrCommandRange::HighestTcpPort;

const QString ETHERNET = QStringLiteral("eth0");
const QString MODEM = QStringLiteral("gsm");

const QString WAIT_READ = QStringLiteral("Чтение настроек сети");
const QString WAIT_SAVE = QStringLiteral("Сохранение настроек...");
const QString WAIT_APPLY = QStringLiteral("Применение настроек");

const QString INFO_TITLE = QStringLiteral("Инфо");
const QString SAVED = QStringLiteral("Настройки сохранены");
const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString SAVED_NOT_SELECT_MODE = QStringLiteral(
    "Настройки сохранены, но ККТ осталась в режиме программирования: не удалось перевести ККТ в режим выбора");
// The item of an interface cell that names none.
const QString INTERFACE_NOT_SET = QStringLiteral("не настроено");
const QString BAD_ADDRESS =
    QStringLiteral("Неверное значение поля \"%1\": \"%2\". Настройки не записаны");

// The fields of the static setting as the warning names them.
const QString NAME_IP = QStringLiteral("IP");
const QString NAME_MASK = QStringLiteral("Маска");
const QString NAME_GATEWAY = QStringLiteral("Шлюз");
const QString NAME_PORT = QStringLiteral("Порт");
// An address type that is neither: the bytes read.
const QString TYPE_AS_READ = QStringLiteral("Значение ККТ: %1");

NetworkSettingsPage::Texts pageTexts()
{
    NetworkSettingsPage::Texts texts;
    texts.notRead = QStringLiteral(
        "Настройки сети не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь окончания чтения: "
        "записываются только прочитанные настройки");
    texts.readFailed = QStringLiteral("Не удалось прочитать настройки сети:\n%1");
    texts.notSaved =
        QStringLiteral("При сохранении настроек произошла ошибка. Не удалось сохранить следующие колонки: %1");
    texts.saveDropped = QStringLiteral("Запись настроек сети прервана. Не подтверждена запись:\n%1");
    texts.notReadLog = "NETWORK_SAVE_REFUSED_NOT_READ";
    texts.logName = "NETWORK";
    return texts;
}

} // namespace

ServiceEthernetSettingsWidget::ServiceEthernetSettingsWidget(QWidget *parent)
    : NetworkSettingsPage(pageTexts(), parent)
    , ui(new Ui::ServiceEthernetSettingsWidget)
{
    ui->setupUi(this);
    // The slots are connected already: adding the first items sets the boxes up.
    ui->cbInterface->addItem(QStringLiteral("eth0"), ETHERNET);
    ui->cbInterface->addItem(QStringLiteral("modem"), MODEM);
    ui->cbEthernetIPType->addItem(QStringLiteral("Динамический"), true);
    ui->cbEthernetIPType->addItem(QStringLiteral("Статический"), false);
    auto *address = ui->wgEthernetStaticAdressBox;
    auto *modem = ui->wgtModemSettings;
    // What a read or a save serves is locked while it runs.
    addOperationInputs({ui->cbInterface, ui->sbPort, ui->cbEthernetIPType, address, modem});
    watchInput(NetworkTable, networkCell(FIELD_PORT).cell, ui->sbPort);
    watchInput(NetworkTable, networkCell(FIELD_ADDRESS_TYPE).cell, ui->cbEthernetIPType);
    watchInput(NetworkTable, networkCell(FIELD_IP).cell, address->ipInput());
    watchInput(NetworkTable, networkCell(FIELD_MASK).cell, address->maskInput());
    watchInput(NetworkTable, networkCell(FIELD_GATEWAY).cell, address->gatewayInput());
    watchInput(ModemTable, modemCell(ApnRow).cell, modem->apnInput());
    watchInput(ModemTable, modemCell(UserRow).cell, modem->userNameInput());
    watchInput(ModemTable, modemCell(PasswordRow).cell, modem->passwordInput());
}

ServiceEthernetSettingsWidget::~ServiceEthernetSettingsWidget()
{
    delete ui;
}

// ---- the form -----------------------------------------------------------------

bool ServiceEthernetSettingsWidget::isOnEthernet() const
{
    return ui->cbInterface->currentData().toString() == ETHERNET;
}

bool ServiceEthernetSettingsWidget::isOnModem() const
{
    return ui->cbInterface->currentData().toString() == MODEM;
}

bool ServiceEthernetSettingsWidget::isStaticAddress() const
{
    const QVariant data = ui->cbEthernetIPType->currentData();
    return data.isValid() && !data.toBool();
}

void ServiceEthernetSettingsWidget::updateStaticBox()
{
    ui->wgEthernetStaticAdressBox->setVisible(isOnEthernet() && isStaticAddress());
}

void ServiceEthernetSettingsWidget::on_cbEthernetIPType_currentIndexChanged(int)
{
    updateStaticBox();
}

void ServiceEthernetSettingsWidget::on_cbInterface_currentIndexChanged(int index)
{
    // The user's choice while an operation runs is refused: the box shows
    // again the interface the operation reads or writes.
    if (!settingInterface && isOperationActive() && index != shownInterface) {
        qDebug() << "NETWORK_INTERFACE_CHOICE_REFUSED" << index;
        {
            const QScopedValueRollback<bool> own(settingInterface, true);
            ui->cbInterface->setCurrentIndex(shownInterface);
        }
        refusedWhileBusy();
        return;
    }
    shownInterface = ui->cbInterface->currentIndex();
    const bool ethernet = isOnEthernet();
    // The address type follows the interface: the page's doing, not the user's.
    const auto own = filling();
    // Another interface shows "Динамический"; back on Ethernet the address
    // type is the one it had.
    if (wasOnEthernet && !ethernet)
        ethernetTypeIndex = ui->cbEthernetIPType->currentIndex();
    if (!ethernet)
        ui->cbEthernetIPType->setCurrentIndex(0);
    else if (!wasOnEthernet && ethernetTypeIndex >= 0)
        ui->cbEthernetIPType->setCurrentIndex(ethernetTypeIndex);
    wasOnEthernet = ethernet;
    updateStaticBox();
    ui->wgtModemSettings->setVisible(isOnModem());
    setInputEnabled(ui->cbEthernetIPType, ethernet);
    interfaceChosen();
}

void ServiceEthernetSettingsWidget::on_cbInterface_activated(int index)
{
    // A choice refused while an operation ran.
    if (index != ui->cbInterface->currentIndex())
        return;
    // The user picked the offered item that stood for the bytes read: it is
    // written as offered.
    if (index == keptIndex && index != ownInterfaceIndex) {
        qDebug() << "NETWORK_INTERFACE_CHOSEN" << ui->cbInterface->currentData().toString();
        keptIndex = -1;
    }
}

int ServiceEthernetSettingsWidget::neededGroups() const
{
    int groups = InterfaceCell | PortCell;
    if (isOnEthernet())
        groups |= EthernetCells;
    else if (isOnModem())
        groups |= ModemCells;
    return groups;
}

bool ServiceEthernetSettingsWidget::isFormRead() const
{
    return (readGroups & neededGroups()) == neededGroups();
}

QList<NetworkSettingsPage::Cell> ServiceEthernetSettingsWidget::groupCells(int groups)
{
    QList<Cell> cells;
    if (groups & EthernetCells) {
        for (const int field : {FIELD_IP, FIELD_MASK, FIELD_GATEWAY, FIELD_ADDRESS_TYPE, FIELD_MAC})
            cells << networkCell(field);
    }
    if (groups & ModemCells) {
        for (const int row : {ApnRow, UserRow, PasswordRow})
            cells << modemCell(row);
    }
    if (groups & PortCell)
        cells << networkCell(FIELD_PORT);
    return cells;
}

void ServiceEthernetSettingsWidget::interfaceChosen()
{
    // Before the interface was read its box is the read's to set; while an
    // operation runs the box is its own (a read sets it, the user's choice
    // is refused).
    if (!(readGroups & InterfaceCell) || isOperationActive())
        return;
    const int missing = neededGroups() & ~readGroups;
    // A read already under way for an earlier choice goes on.
    if (missing == 0)
        return;
    qDebug() << "NETWORK_INTERFACE_CHOSEN_READ" << ui->cbInterface->currentData().toString() << "GROUPS=" << missing;
    // The cells read before stay good whatever becomes of this read.
    requestRead(ChoiceReadRequested, "INTERFACE_READ", false);
}

QByteArray ServiceEthernetSettingsWidget::interfaceBytes() const
{
    if (keptIndex >= 0 && ui->cbInterface->currentIndex() == keptIndex)
        return keptInterface;
    return encoder->fromUnicode(ui->cbInterface->currentData().toString());
}

QString ServiceEthernetSettingsWidget::saveRefusal() const
{
    QString refusal;
    // A port the box shows as the register holds it is the user's only when typed.
    const int port = ui->sbPort->value();
    if (isTyped(networkCell(FIELD_PORT)) && (port < PORT_LOWEST || port > PORT_HIGHEST))
        refusal = BAD_ADDRESS.arg(NAME_PORT, QString::number(port));
    if (!refusal.isEmpty()) {
        qDebug() << "NETWORK_SAVE_REFUSED_BAD_PORT";
        return refusal;
    }
    if (isOnModem()) {
        const auto *modem = ui->wgtModemSettings;
        refusal = modemTextRefusal(modem->apnInput(), modem->userNameInput(), modem->passwordInput());
        if (!refusal.isEmpty())
            return refusal;
    }
    if (!isOnEthernet() || !isStaticAddress())
        return refusal;
    using namespace NetworkAddress;
    const auto *box = ui->wgEthernetStaticAdressBox;
    if (!isHostAddress(box->ip()))
        refusal = BAD_ADDRESS.arg(NAME_IP, box->ip());
    else if (!isNetworkMask(box->mask()))
        refusal = BAD_ADDRESS.arg(NAME_MASK, box->mask());
    // No gateway is a setting of its own: written as 0.0.0.0.
    else if (!box->gateway().trimmed().isEmpty() && !isHostAddress(box->gateway()))
        refusal = BAD_ADDRESS.arg(NAME_GATEWAY, box->gateway());
    if (!refusal.isEmpty())
        qDebug() << "NETWORK_SAVE_REFUSED_BAD_ADDRESS";
    return refusal;
}

// ---- read and write -------------------------------------------------------------

void ServiceEthernetSettingsWidget::readSettings()
{
    if (refusedWhileBusy())
        return;
    readGroups = 0;
    requestRead(ReadModeRequested);
}

void ServiceEthernetSettingsWidget::saveSettings()
{
    requestSave(SaveRequested);
}

void ServiceEthernetSettingsWidget::modeReached(quint8 mode)
{
    switch (step) {
    case SelectModeRequested:
        step = Idle;
        endOperation();
        if (mode == FrMode::Select)
            DialogService::information(this, INFO_TITLE, SAVED);
        break;
    case ReadModeRequested:
        if (mode == FrMode::Programming) {
            step = InterfaceReading;
            showWait(WAIT_READ);
            readingGroups = InterfaceCell;
            reads.start({networkCell(InterfaceField)});
        }
        break;
    case ChoiceReadRequested:
        // The cells of the interface chosen now: the choice may have changed
        // while the mode was reached.
        if (mode == FrMode::Programming) {
            showWait(WAIT_READ);
            readInterfaceSettings();
        }
        break;
    case SaveRequested:
        if (mode == FrMode::Programming)
            doSaveSettings();
        break;
    default:
        endOperation();
        break;
    }
}

void ServiceEthernetSettingsWidget::removeOwnInterface()
{
    if (ownInterfaceIndex < 0)
        return;
    const int index = ownInterfaceIndex;
    ownInterfaceIndex = -1;
    const QScopedValueRollback<bool> own(settingInterface, true);
    ui->cbInterface->removeItem(index);
}

void ServiceEthernetSettingsWidget::applyInterface(const QByteArray &value)
{
    const QString name = decoder->toUnicode(value);
    // Zero bytes after the name fill the cell.
    QString shown = name;
    while (shown.endsWith(QChar(0)))
        shown.chop(1);
    removeOwnInterface();
    const QScopedValueRollback<bool> own(settingInterface, true);
    keptIndex = -1;
    int index = ui->cbInterface->findData(shown);
    if (index < 0) {
        qDebug() << "NETWORK_INTERFACE_NOT_OFFERED" << value.toHex(' ');
        ui->cbInterface->addItem(shown.isEmpty() ? INTERFACE_NOT_SET : shown, name);
        index = ownInterfaceIndex = ui->cbInterface->count() - 1;
    }
    // Written back as it was read while its item is chosen.
    if (index == ownInterfaceIndex || shown != name) {
        keptInterface = value;
        keptIndex = index;
    }
    ui->cbInterface->setCurrentIndex(index);
}

void ServiceEthernetSettingsWidget::readInterfaceSettings()
{
    step = SettingsReading;
    readingGroups = neededGroups() & ~readGroups;
    reads.start(groupCells(readingGroups));
}

void ServiceEthernetSettingsWidget::applyCell(quint8 table, const TableCell &cell, const QByteArray &value)
{
    auto *address = ui->wgEthernetStaticAdressBox;
    auto *modem = ui->wgtModemSettings;
    if (table == ModemTable) {
        const QString text = decoder->toUnicode(value);
        if (cell.x() == ApnRow)
            ReadBackCells::showText(modem->apnInput(), text);
        else if (cell.x() == UserRow)
            ReadBackCells::showText(modem->userNameInput(), text);
        else if (cell.x() == PasswordRow)
            ReadBackCells::showText(modem->passwordInput(), text);
        return;
    }
    switch (cell.y()) {
    case InterfaceField:
        // Only the interface's own read sets the box: an interface that
        // failed keeps the box as it is.
        if (step == InterfaceReading)
            applyInterface(value);
        break;
    case FIELD_MAC:
        if (value.size() == 6)
            address->setMac(NetworkAddress::macText(value));
        break;
    case FIELD_IP:
        address->setIp(NetworkAddress::bytesToIp(value));
        break;
    case FIELD_MASK:
        address->setMask(NetworkAddress::bytesToIp(value));
        break;
    case FIELD_GATEWAY:
        address->setGateway(NetworkAddress::bytesToIp(value));
        break;
    case FIELD_PORT:
        if (!value.isEmpty())
            ReadBackCells::showNumber(ui->sbPort, PORT_LOWEST, PORT_HIGHEST, BcdUtils::fromBcd(value));
        break;
    case FIELD_ADDRESS_TYPE:
        showAddressType(value);
        break;
    default:
        break;
    }
}

void ServiceEthernetSettingsWidget::showAddressType(const QByteArray &value)
{
    // A type the register refused to give leaves the box as it is.
    if (value.isEmpty())
        return;
    QComboBox *box = ui->cbEthernetIPType;
    if (ownTypeIndex >= 0) {
        box->removeItem(ownTypeIndex);
        ownTypeIndex = -1;
    }
    // 1 is a dynamic address, 0 a static one, in a cell of any width.
    quint64 type = 0;
    int index = -1;
    if (bytesToNumber(value, &type) && type <= 1) {
        index = box->findData(type == 1);
    } else {
        qDebug() << "NETWORK_ADDRESS_TYPE_NOT_OFFERED" << value.toHex(' ');
        ownType = value;
        box->addItem(TYPE_AS_READ.arg(QString::fromLatin1(value.toHex(' '))));
        index = ownTypeIndex = box->count() - 1;
    }
    // On another interface the box shows "Динамический"; the type read is
    // the one Ethernet has when chosen.
    if (isOnEthernet())
        box->setCurrentIndex(index);
    else
        ethernetTypeIndex = index;
}

QByteArray ServiceEthernetSettingsWidget::addressTypeBytes() const
{
    if (ownTypeIndex >= 0 && ui->cbEthernetIPType->currentIndex() == ownTypeIndex)
        return ownType;
    return QByteArray(1, isStaticAddress() ? '\0' : '\1');
}

void ServiceEthernetSettingsWidget::readFinished()
{
    if (step != InterfaceReading && step != SettingsReading)
        return;
    const bool complete = reads.failures().isEmpty();
    if (complete)
        readGroups |= readingGroups;
    if (complete && step == InterfaceReading) {
        readInterfaceSettings();
        return;
    }
    step = SettingsReading;
    readOver();
}

void ServiceEthernetSettingsWidget::doSaveSettings()
{
    // The form's cells must have been read.
    if (!isReadComplete() || !isFormRead()) {
        step = Idle;
        endOperation();
        refusedAsNotRead();
        return;
    }
    showWait(WAIT_SAVE);
    const bool ethernet = isOnEthernet();
    const auto *address = ui->wgEthernetStaticAdressBox;
    const auto *modem = ui->wgtModemSettings;
    QList<Cell> cells;
    cells << networkCell(InterfaceField, interfaceBytes());
    // A cell the user left alone since its read is written back as read.
    cells << asWritten(networkCell(FIELD_PORT, BcdUtils::toBcd(quint64(ui->sbPort->value()), PORT_DIGITS)));
    if (isOnModem()) {
        // An empty user name or password goes as one zero byte.
        const auto orZeroByte = [](const QByteArray &bytes) { return bytes.isEmpty() ? QByteArray(1, '\0') : bytes; };
        cells << asWritten(modemCell(ApnRow, encoder->fromUnicode(modem->apn())));
        cells << asWritten(modemCell(UserRow, orZeroByte(encoder->fromUnicode(modem->userName()))));
        cells << asWritten(modemCell(PasswordRow, orZeroByte(encoder->fromUnicode(modem->password()))));
    } else if (ethernet) {
        cells << asWritten(networkCell(FIELD_ADDRESS_TYPE, addressTypeBytes()));
        if (isStaticAddress()) {
            cells << asWritten(networkCell(FIELD_IP, NetworkAddress::ipToBytes(address->ip())));
            cells << asWritten(networkCell(FIELD_GATEWAY, NetworkAddress::ipToBytes(address->gateway())));
            cells << asWritten(networkCell(FIELD_MASK, NetworkAddress::ipToBytes(address->mask())));
        }
    }
    saves.start(cells);
}

void ServiceEthernetSettingsWidget::modeFailed()
{
    if (step != SelectModeRequested) {
        NetworkSettingsPage::modeFailed();
        return;
    }
    step = Idle;
    qDebug() << "NETWORK_SAVED_SELECT_MODE_REFUSED";
    DialogService::warning(this, WARNING_TITLE, SAVED_NOT_SELECT_MODE);
}

void ServiceEthernetSettingsWidget::frStepCut(const CutStep &cut)
{
    // The return to the select mode after a complete write: the settings
    // are saved, the mode is not known.
    if (!isOperationActive() || step != SelectModeRequested) {
        NetworkSettingsPage::frStepCut(cut);
        return;
    }
    cancelSteps();
    step = Idle;
    endOperation();
    qDebug() << "NETWORK_SAVED_SELECT_MODE_CUT";
    const QString text = cutStepText(cut);
    DialogService::warning(this, WARNING_TITLE,
                           text.isEmpty() ? SAVED_NOT_SELECT_MODE : text + QLatin1Char('\n') + SAVED_NOT_SELECT_MODE);
}

void ServiceEthernetSettingsWidget::saveDone()
{
    showWait(WAIT_APPLY);
    step = SelectModeRequested;
    requestMode(FrMode::Select);
}
