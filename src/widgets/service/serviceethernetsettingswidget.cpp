#include "widgets/service/serviceethernetsettingswidget.h"

#include "ui_serviceethernetsettingswidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"
#include "widgets/service/networkaddress.h"

#include "protocol/frcommandcodes.h"

#include <QDebug>

namespace {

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
const QString READ_CANCELLED = QStringLiteral("Чтение таблицы отменено. Буффер остановлен");
const QString SAVE_CANCELLED = QStringLiteral("Запись таблицы отменена. Буффер остановлен");
const QString NOT_READ = QStringLiteral(
    "Настройки сети не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь окончания чтения: "
    "записываются только прочитанные настройки");
const QString BAD_ADDRESS =
    QStringLiteral("Неверное значение поля \"%1\": \"%2\". Настройки не записаны");

// The fields of the static setting as the warning names them.
const QString FIELD_IP = QStringLiteral("IP");
const QString FIELD_MASK = QStringLiteral("Маска");
const QString FIELD_GATEWAY = QStringLiteral("Шлюз");

void showWait(const QString &text)
{
    if (KorvoRoot *root = KorvoRoot::instance())
        root->showWaitMessage(text);
}

void hideWait()
{
    if (KorvoRoot *root = KorvoRoot::instance())
        root->hideWaitMessage();
}

} // namespace

ServiceEthernetSettingsWidget::ServiceEthernetSettingsWidget(QWidget *parent)
    : WaitCommandWidget(parent)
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

QString ServiceEthernetSettingsWidget::addressRefusal() const
{
    using namespace NetworkAddress;
    const auto *box = ui->wgEthernetStaticAdressBox;
    if (!isHostAddress(box->ip()))
        return BAD_ADDRESS.arg(FIELD_IP, box->ip());
    if (!isNetworkMask(box->mask()))
        return BAD_ADDRESS.arg(FIELD_MASK, box->mask());
    // No gateway is a setting of its own: written as 0.0.0.0.
    if (!box->gateway().trimmed().isEmpty() && !isHostAddress(box->gateway()))
        return BAD_ADDRESS.arg(FIELD_GATEWAY, box->gateway());
    return QString();
}

// ---- read and write -------------------------------------------------------------

void ServiceEthernetSettingsWidget::readSettings()
{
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
    step = SaveRequested;
    showWait(WAIT_PROGRAMMING);
    requestMode(FrMode::Programming);
}

void ServiceEthernetSettingsWidget::doSaveSettings()
{
}

void ServiceEthernetSettingsWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    hideWait();
}

void ServiceEthernetSettingsWidget::frCommandAnswerHandler(quint8, quint8, QByteArray)
{
}

void ServiceEthernetSettingsWidget::forceStopped()
{
}
