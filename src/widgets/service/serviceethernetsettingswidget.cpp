#include "widgets/service/serviceethernetsettingswidget.h"

#include "ui_serviceethernetsettingswidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"
#include "widgets/service/networkaddress.h"

#include "bcd/bcdutils.h"
#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"

#include <QDebug>

namespace {

// Table 2, row 1: the network settings; table 17, rows 1 to 3, field 1: the
// modem's access point.
constexpr quint8 NETWORK_TABLE = 2;
constexpr int NETWORK_ROW = 1;
constexpr int FIELD_MAC = 87;
constexpr int FIELD_IP = 88;
constexpr int FIELD_MASK = 89;
constexpr int FIELD_GATEWAY = 90;
constexpr int FIELD_PORT = 91;
constexpr int FIELD_ADDRESS_TYPE = 107;
constexpr int FIELD_INTERFACE = 111;
constexpr quint8 MODEM_TABLE = 17;
constexpr int MODEM_FIELD = 1;
constexpr int ROW_APN = 1;
constexpr int ROW_USER = 2;
constexpr int ROW_PASSWORD = 3;
constexpr int PORT_DIGITS = 2;

const QString ETHERNET = QStringLiteral("eth0");
const QString MODEM = QStringLiteral("gsm");

const QString WAIT_PROGRAMMING = QStringLiteral("Перевод ККТ в режим программирования");
const QString WAIT_READ = QStringLiteral("Чтение настроек сети");
const QString WAIT_SAVE = QStringLiteral("Сохранение настроек...");
const QString WAIT_APPLY = QStringLiteral("Применение настроек");

const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString INFO_TITLE = QStringLiteral("Инфо");
const QString MODE_FAILED = QStringLiteral("Не удалось перевести ККТ в режим программирования");
const QString SAVED = QStringLiteral("Настройки сохранены");
const QString NOT_SAVED_CELLS =
    QStringLiteral("При сохранении настроек произошла ошибка. Не удалось сохранить следующие колонки: %1");
const QString READ_FAILED = QStringLiteral("Не удалось прочитать настройки сети:\n%1");
const QString SAVE_DROPPED = QStringLiteral("Запись настроек сети прервана. Не подтверждена запись:\n%1");
const QString READ_CANCELLED = QStringLiteral("Чтение таблицы отменено. Буффер остановлен");
const QString SAVE_CANCELLED = QStringLiteral("Запись таблицы отменена. Буффер остановлен");
const QString NOT_READ = QStringLiteral(
    "Настройки сети не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь окончания чтения: "
    "записываются только прочитанные настройки");
const QString BAD_ADDRESS =
    QStringLiteral("Неверное значение поля \"%1\": \"%2\". Настройки не записаны");

// The fields of the static setting as the warning names them.
const QString NAME_IP = QStringLiteral("IP");
const QString NAME_MASK = QStringLiteral("Маска");
const QString NAME_GATEWAY = QStringLiteral("Шлюз");

using Cell = TableCellSequence::Cell;

Cell networkCell(int field, const QByteArray &value = QByteArray())
{
    return Cell{NETWORK_TABLE, TableCell(NETWORK_ROW, field), value};
}

Cell modemCell(int row, const QByteArray &value = QByteArray())
{
    return Cell{MODEM_TABLE, TableCell(row, MODEM_FIELD), value};
}

// A cell by the number the messages give it: the field of a table-2 cell,
// the row of a table-17 cell.
int cellNumber(quint8 table, const TableCell &cell)
{
    return table == MODEM_TABLE ? cell.x() : cell.y();
}

// The failed cells by number, "107, 88", and one line per cell with the reason.
QString failedNumbers(const QList<TableCellSequence::Failure> &failures)
{
    QStringList numbers;
    for (const TableCellSequence::Failure &f : failures)
        numbers << QString::number(cellNumber(f.table, f.failure.cell));
    return numbers.join(QStringLiteral(", "));
}

QString failureLines(const QList<TableCellSequence::Failure> &failures)
{
    QStringList lines;
    for (const TableCellSequence::Failure &f : failures) {
        const quint8 table = f.table;
        lines << TableCellExchange::describe({f.failure}, [table](const TableCell &cell) {
            return QString::number(cellNumber(table, cell));
        });
    }
    return lines.join(QLatin1Char('\n'));
}

QString cellLines(const QList<Cell> &cells)
{
    QStringList lines;
    for (const Cell &c : cells)
        lines << QString::number(cellNumber(c.table, c.cell));
    return lines.join(QStringLiteral(", "));
}

} // namespace

ServiceEthernetSettingsWidget::ServiceEthernetSettingsWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(new Ui::ServiceEthernetSettingsWidget)
    , readCells(this, TableCellExchange::Direction::Read)
    , saveCells(this, TableCellExchange::Direction::Write)
{
    connect(&readCells, &TableCellSequence::cellRead, this, &ServiceEthernetSettingsWidget::applyCell);
    connect(&readCells, &TableCellSequence::finished, this, &ServiceEthernetSettingsWidget::readFinished);
    connect(&saveCells, &TableCellSequence::finished, this, &ServiceEthernetSettingsWidget::saveFinished);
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

void ServiceEthernetSettingsWidget::setSettleInterval(int ms)
{
    readCells.setSettleInterval(ms);
    saveCells.setSettleInterval(ms);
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

QString ServiceEthernetSettingsWidget::addressRefusal() const
{
    using namespace NetworkAddress;
    const auto *box = ui->wgEthernetStaticAdressBox;
    if (!isHostAddress(box->ip()))
        return BAD_ADDRESS.arg(NAME_IP, box->ip());
    if (!isNetworkMask(box->mask()))
        return BAD_ADDRESS.arg(NAME_MASK, box->mask());
    // No gateway is a setting of its own: written as 0.0.0.0.
    if (!box->gateway().trimmed().isEmpty() && !isHostAddress(box->gateway()))
        return BAD_ADDRESS.arg(NAME_GATEWAY, box->gateway());
    return QString();
}

// ---- read and write -------------------------------------------------------------

void ServiceEthernetSettingsWidget::readSettings()
{
    dropRunningSave();
    readCells.cancel();
    step = ReadModeRequested;
    readComplete = false;
    showWait(WAIT_PROGRAMMING);
    requestMode(FrMode::Programming);
}

void ServiceEthernetSettingsWidget::saveSettings()
{
    if (!readComplete) {
        qDebug() << "NETWORK_SAVE_REFUSED_NOT_READ";
        DialogService::warning(this, WARNING_TITLE, NOT_READ);
        return;
    }
    if (isOnEthernet() && isStaticAddress()) {
        const QString refusal = addressRefusal();
        if (!refusal.isEmpty()) {
            qDebug() << "NETWORK_SAVE_REFUSED_BAD_ADDRESS";
            DialogService::warning(this, WARNING_TITLE, refusal);
            return;
        }
    }
    dropRunningSave();
    step = SaveRequested;
    showWait(WAIT_PROGRAMMING);
    requestMode(FrMode::Programming);
}

void ServiceEthernetSettingsWidget::dropRunningSave()
{
    if (!saveCells.isRunning())
        return;
    const QList<Cell> left = saveCells.cancel();
    hideWait();
    if (!left.isEmpty())
        DialogService::warning(this, WARNING_TITLE, SAVE_DROPPED.arg(cellLines(left)));
}

void ServiceEthernetSettingsWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    hideWait();
    if (error) {
        DialogService::warning(this, WARNING_TITLE, MODE_FAILED);
        return;
    }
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
            readCells.start({networkCell(FIELD_INTERFACE)});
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
        for (const int row : {ROW_APN, ROW_USER, ROW_PASSWORD})
            cells << modemCell(row);
    }
    cells << networkCell(FIELD_PORT);
    readCells.start(cells);
}

void ServiceEthernetSettingsWidget::applyCell(quint8 table, const TableCell &cell, const QByteArray &value)
{
    auto *address = ui->wgEthernetStaticAdressBox;
    auto *modem = ui->wgtModemSettings;
    if (table == MODEM_TABLE) {
        const QString text = decoder->toUnicode(value);
        if (cell.x() == ROW_APN)
            modem->setApn(text);
        else if (cell.x() == ROW_USER)
            modem->setUserName(text);
        else if (cell.x() == ROW_PASSWORD)
            modem->setPassword(text);
        return;
    }
    switch (cell.y()) {
    case FIELD_INTERFACE:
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
    const QList<TableCellSequence::Failure> failures = readCells.failures();
    if (failures.isEmpty() && step == InterfaceReading) {
        readInterfaceSettings();
        return;
    }
    hideWait();
    if (failures.isEmpty()) {
        readComplete = true;
        return;
    }
    // A value the register refused to give is shown as an empty one.
    for (const TableCellSequence::Failure &f : failures) {
        if (f.failure.code != FrAnswer::NoValidAnswer && cellNumber(f.table, f.failure.cell) != FIELD_INTERFACE)
            applyCell(f.table, f.failure.cell, QByteArray());
    }
    step = SettingsReading;
    DialogService::warning(this, WARNING_TITLE, READ_FAILED.arg(failureLines(failures)));
}

void ServiceEthernetSettingsWidget::doSaveSettings()
{
    showWait(WAIT_SAVE);
    const bool ethernet = isOnEthernet();
    const auto *address = ui->wgEthernetStaticAdressBox;
    const auto *modem = ui->wgtModemSettings;
    QList<Cell> cells;
    cells << networkCell(FIELD_INTERFACE, interfaceBytes());
    cells << networkCell(FIELD_PORT, BcdUtils::toBcd(quint64(ui->sbPort->value()), PORT_DIGITS));
    if (!ethernet) {
        // An empty user name or password goes as one zero byte.
        const auto orZeroByte = [](const QByteArray &bytes) { return bytes.isEmpty() ? QByteArray(1, '\0') : bytes; };
        cells << modemCell(ROW_APN, encoder->fromUnicode(modem->apn()));
        cells << modemCell(ROW_USER, orZeroByte(encoder->fromUnicode(modem->userName())));
        cells << modemCell(ROW_PASSWORD, orZeroByte(encoder->fromUnicode(modem->password())));
    } else {
        cells << networkCell(FIELD_ADDRESS_TYPE, QByteArray(1, isStaticAddress() ? '\0' : '\1'));
        if (isStaticAddress()) {
            cells << networkCell(FIELD_IP, NetworkAddress::ipToBytes(address->ip()));
            cells << networkCell(FIELD_GATEWAY, NetworkAddress::ipToBytes(address->gateway()));
            cells << networkCell(FIELD_MASK, NetworkAddress::ipToBytes(address->mask()));
        }
    }
    saveCells.start(cells);
}

void ServiceEthernetSettingsWidget::saveFinished()
{
    hideWait();
    const QList<TableCellSequence::Failure> failures = saveCells.failures();
    if (!failures.isEmpty()) {
        DialogService::warning(this, WARNING_TITLE,
                               NOT_SAVED_CELLS.arg(failedNumbers(failures)) + QLatin1Char('\n')
                                   + failureLines(failures));
        return;
    }
    showWait(WAIT_APPLY);
    step = SelectModeRequested;
    requestMode(FrMode::Select);
}

void ServiceEthernetSettingsWidget::frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (!readCells.takeAnswer(cmdCode, tid, ba))
        saveCells.takeAnswer(cmdCode, tid, ba);
}

void ServiceEthernetSettingsWidget::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (!readCells.takeError(cmdCode, tid, ba))
        saveCells.takeError(cmdCode, tid, ba);
}

void ServiceEthernetSettingsWidget::forceStopped()
{
    if (readCells.isRunning()) {
        readCells.cancel();
        hideWait();
        DialogService::warning(this, WARNING_TITLE, READ_CANCELLED);
    }
    if (saveCells.isRunning()) {
        saveCells.cancel();
        hideWait();
        DialogService::warning(this, WARNING_TITLE, SAVE_CANCELLED);
    }
}
