/*
 * Wraps a form of four line edits for a static address. The getters and setters pass texts
 * straight to and from the boxes. The MAC box can only be set, and it is not among the inputs
 * handed out for watching and locking.
 */
#include "widgets/service/staticaddresssettingswidget.h"

#include "ui_staticaddresssettingswidget.h"

#include <QEvent>

StaticAddressSettingsWidget::StaticAddressSettingsWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::StaticAddressSettingsWidget>())
{
    ui->setupUi(this);
}

StaticAddressSettingsWidget::~StaticAddressSettingsWidget() = default;

QString StaticAddressSettingsWidget::ip() const
{
    return ui->leIp->text();
}

QString StaticAddressSettingsWidget::gateway() const
{
    return ui->leGateway->text();
}

QString StaticAddressSettingsWidget::mask() const
{
    return ui->leMask->text();
}

void StaticAddressSettingsWidget::setIp(const QString &ip)
{
    ui->leIp->setText(ip);
}

void StaticAddressSettingsWidget::setGateway(const QString &gateway)
{
    ui->leGateway->setText(gateway);
}

void StaticAddressSettingsWidget::setMask(const QString &mask)
{
    ui->leMask->setText(mask);
}

void StaticAddressSettingsWidget::setMac(const QString &mac)
{
    ui->leMac->setText(mac);
}

// The returned boxes belong to the form and live as long as this widget.
QLineEdit *StaticAddressSettingsWidget::ipInput() const
{
    return ui->leIp;
}

QLineEdit *StaticAddressSettingsWidget::gatewayInput() const
{
    return ui->leGateway;
}

QLineEdit *StaticAddressSettingsWidget::maskInput() const
{
    return ui->leMask;
}

// The base handler runs first. A language change then re-applies the form's translated texts.
void StaticAddressSettingsWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
