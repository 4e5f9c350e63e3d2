#include "widgets/service/serviceethernetsettingswidget.h"

#include "ui_serviceethernetsettingswidget.h"

#include "dialogs/dialogservice.h"
#include "widgets/service/networkaddress.h"

#include "bcd/bcdutils.h"
#include "protocol/frcommandcodes.h"

#include <QDebug>

namespace {

// The fields of table 2, row 1, beside the interface.
constexpr int FIELD_MAC = 87;
constexpr int FIELD_IP = 88;
constexpr int FIELD_MASK = 89;
constexpr int FIELD_GATEWAY = 90;
constexpr int FIELD_PORT = 91;
constexpr int FIELD_ADDRESS_TYPE = 107;
constexpr int PORT_DIGITS = 2;

const QString ETHERNET = QStringLiteral("eth0");
const QString MODEM = QStringLiteral("gsm");

const QString WAIT_READ = QStringLiteral("Чтение настроек сети");
const QString WAIT_SAVE = QStringLiteral("Сохранение настроек...");
const QString WAIT_APPLY = QStringLiteral("Применение настроек");

const QString INFO_TITLE = QStringLiteral("Инфо");
const QString SAVED = QStringLiteral("Настройки сохранены");
const QString BAD_ADDRESS =
    QStringLiteral("Неверное значение поля \"%1\": \"%2\". Настройки не записаны");

// The fields of the static setting as the warning names them.
const QString NAME_IP = QStringLiteral("IP");
const QString NAME_MASK = QStringLiteral("Маска");
const QString NAME_GATEWAY = QStringLiteral("Шлюз");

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

void ServiceEthernetSettingsWidget::on_cbInterface_currentIndexChanged(int)
{
    const bool ethernet = isOnEthernet();
    updateStaticBox();
    ui->wgtModemSettings->setVisible(!ethernet);
    if (!ethernet)
        ui->cbEthernetIPType->setCurrentIndex(0);
    ui->cbEthernetIPType->setEnabled(ethernet);
}

void ServiceEthernetSettingsWidget::on_cbInterface_activated(int)
{
    // The user chose an interface: it is written, not the one kept from the read.
    if (interfaceKept)
        qDebug() << "NETWORK_INTERFACE_CHOSEN" << ui->cbInterface->currentData().toString();
    interfaceKept = false;
    keptInterface.clear();
}

QByteArray ServiceEthernetSettingsWidget::interfaceBytes() const
{
    if (interfaceKept)
        return keptInterface;
    return encoder->fromUnicode(ui->cbInterface->currentData().toString());
}

QString ServiceEthernetSettingsWidget::saveRefusal() const
{
    if (!isOnEthernet() || !isStaticAddress())
        return QString();
    using namespace NetworkAddress;
    const auto *box = ui->wgEthernetStaticAdressBox;
    QString refusal;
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
        if (mode == FrMode::Select) {
            step = Idle;
            DialogService::information(this, INFO_TITLE, SAVED);
        }
        break;
    case ReadModeRequested:
        if (mode == FrMode::Programming) {
            step = InterfaceReading;
            showWait(WAIT_READ);
            reads.start({networkCell(InterfaceField)});
        }
        break;
    case SaveRequested:
        if (mode == FrMode::Programming)
            doSaveSettings();
        break;
    default:
        break;
    }
}

void ServiceEthernetSettingsWidget::applyInterface(const QByteArray &value)
{
    const QString name = decoder->toUnicode(value);
    int index = ui->cbInterface->findData(name);
    interfaceKept = index < 0;
    keptInterface = interfaceKept ? value : QByteArray();
    if (interfaceKept) {
        // Shown as Ethernet, written back as it was read.
        qDebug() << "NETWORK_INTERFACE_NOT_OFFERED" << value.toHex(' ');
        index = 0;
    }
    ui->cbInterface->setCurrentIndex(index);
}

void ServiceEthernetSettingsWidget::readInterfaceSettings()
{
    step = SettingsReading;
    QList<Cell> cells;
    if (isOnEthernet()) {
        for (const int field : {FIELD_IP, FIELD_MASK, FIELD_GATEWAY, FIELD_ADDRESS_TYPE, FIELD_MAC})
            cells << networkCell(field);
    } else {
        for (const int row : {ApnRow, UserRow, PasswordRow})
            cells << modemCell(row);
    }
    cells << networkCell(FIELD_PORT);
    reads.start(cells);
}

void ServiceEthernetSettingsWidget::applyCell(quint8 table, const TableCell &cell, const QByteArray &value)
{
    auto *address = ui->wgEthernetStaticAdressBox;
    auto *modem = ui->wgtModemSettings;
    if (table == ModemTable) {
        const QString text = decoder->toUnicode(value);
        if (cell.x() == ApnRow)
            modem->setApn(text);
        else if (cell.x() == UserRow)
            modem->setUserName(text);
        else if (cell.x() == PasswordRow)
            modem->setPassword(text);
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
            ui->sbPort->setValue(int(qMin<quint64>(BcdUtils::fromBcd(value), 65535)));
        break;
    case FIELD_ADDRESS_TYPE:
        if (!value.isEmpty())
            ui->cbEthernetIPType->setCurrentIndex(ui->cbEthernetIPType->findData(value.at(0) == 1));
        break;
    default:
        break;
    }
}

void ServiceEthernetSettingsWidget::readFinished()
{
    if (step != InterfaceReading && step != SettingsReading)
        return;
    if (reads.failures().isEmpty() && step == InterfaceReading) {
        readInterfaceSettings();
        return;
    }
    step = SettingsReading;
    readOver();
}

void ServiceEthernetSettingsWidget::doSaveSettings()
{
    showWait(WAIT_SAVE);
    const bool ethernet = isOnEthernet();
    const auto *address = ui->wgEthernetStaticAdressBox;
    const auto *modem = ui->wgtModemSettings;
    QList<Cell> cells;
    cells << networkCell(InterfaceField, interfaceBytes());
    cells << networkCell(FIELD_PORT, BcdUtils::toBcd(quint64(ui->sbPort->value()), PORT_DIGITS));
    if (!ethernet) {
        // An empty user name or password goes as one zero byte.
        const auto orZeroByte = [](const QByteArray &bytes) { return bytes.isEmpty() ? QByteArray(1, '\0') : bytes; };
        cells << modemCell(ApnRow, encoder->fromUnicode(modem->apn()));
        cells << modemCell(UserRow, orZeroByte(encoder->fromUnicode(modem->userName())));
        cells << modemCell(PasswordRow, orZeroByte(encoder->fromUnicode(modem->password())));
    } else {
        cells << networkCell(FIELD_ADDRESS_TYPE, QByteArray(1, isStaticAddress() ? '\0' : '\1'));
        if (isStaticAddress()) {
            cells << networkCell(FIELD_IP, NetworkAddress::ipToBytes(address->ip()));
            cells << networkCell(FIELD_GATEWAY, NetworkAddress::ipToBytes(address->gateway()));
            cells << networkCell(FIELD_MASK, NetworkAddress::ipToBytes(address->mask()));
        }
    }
    saves.start(cells);
}

void ServiceEthernetSettingsWidget::saveDone()
{
    showWait(WAIT_APPLY);
    step = SelectModeRequested;
    requestMode(FrMode::Select);
}
