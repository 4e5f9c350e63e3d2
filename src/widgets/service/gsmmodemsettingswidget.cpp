/*
 * Passes the three texts unchanged between callers and the line edits of the generated form: the
 * access point in leAon, the user name in leUsername and the password in lePwd. The Input
 * accessors return those same edits, not copies.
 */
#include "widgets/service/gsmmodemsettingswidget.h"

#include "ui_gsmmodemsettingswidget.h"

GsmModemSettingsWidget::GsmModemSettingsWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::GsmModemSettingsWidget>())
{
    // Builds the line edits that every other method reads, so none of them may run before this.
    ui->setupUi(this);
}

GsmModemSettingsWidget::~GsmModemSettingsWidget() = default;

QString GsmModemSettingsWidget::apn() const
{
    return ui->leAon->text();
}

QString GsmModemSettingsWidget::userName() const
{
    return ui->leUsername->text();
}

QString GsmModemSettingsWidget::password() const
{
    return ui->lePwd->text();
}

void GsmModemSettingsWidget::setApn(const QString &apn)
{
    ui->leAon->setText(apn);
}

void GsmModemSettingsWidget::setUserName(const QString &userName)
{
    ui->leUsername->setText(userName);
}

void GsmModemSettingsWidget::setPassword(const QString &password)
{
    ui->lePwd->setText(password);
}

QLineEdit *GsmModemSettingsWidget::apnInput() const
{
    return ui->leAon;
}

QLineEdit *GsmModemSettingsWidget::userNameInput() const
{
    return ui->leUsername;
}

QLineEdit *GsmModemSettingsWidget::passwordInput() const
{
    return ui->lePwd;
}
