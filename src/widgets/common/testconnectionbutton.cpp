#include "widgets/common/testconnectionbutton.h"

#include "ui_testconnectionbutton.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"
#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frcommandscontroller.h"

TestConnectionButton::TestConnectionButton(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(std::make_unique<Ui::TestConnectionButton>())
{
    ui->setupUi(this);
}

TestConnectionButton::~TestConnectionButton() = default;

QPushButton *TestConnectionButton::button() const
{
    return ui->pushButton;
}

void TestConnectionButton::on_pushButton_clicked()
{
    testing = true;
    requestMode(FrMode::Select);
}

void TestConnectionButton::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    rootObject()->hideWaitMessage();
    if (mode != FrMode::Select)
        return;
    testing = false;
    addWaitTid(commandsController()->sendGetFrDeviceTypeCommand());
}

void TestConnectionButton::frCommandAnswerHandler(quint8 cmdCode, quint8, QByteArray ba)
{
    if (cmdCode != FrCommandCode::GetDeviceType)
        return;
    rootObject()->hideWaitMessage();
    const FrTypeAnswer answer(ba);
    const QString name = decoder->toUnicode(answer.name());
    DialogService::information(nullptr, QStringLiteral("Результат"),
                               QStringLiteral("Найдено устройство: %1").arg(name));
}
