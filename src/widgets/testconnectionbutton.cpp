/*
 * Runs a connection test from one button. A click raises the testing flag and asks the device for
 * mode 0. When the mode change reports mode 0, the flag drops and a device-type request is sent,
 * its tid added to the waited-for list. The answer carrying the matching command code is then
 * decoded and shown in an information box.
 */
#include "widgets/testconnectionbutton.h"

#include "ui_testconnectionbutton.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"
#include "protocol/franswers.h"
#include "protocol/frcommandscontroller.h"

namespace {
constexpr quint8 CMD_DEVICE_TYPE = 0xA5;
constexpr quint8 MODE_SELECT = 0;
} // namespace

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
    requestMode(MODE_SELECT);
}

void TestConnectionButton::frModeChanged(quint8 mode, bool error, quint8 code)
{
    // The base handler runs first so its handling of the mode change is not skipped. The wait
    // message is hidden even when the reported mode is not the one asked for.
    WaitCommandWidget::frModeChanged(mode, error, code);
    rootObject()->hideWaitMessage();
    if (mode != MODE_SELECT)
        return;
    testing = false;
    addWaitTid(commandsController()->sendGetFrDeviceTypeCommand());
}

void TestConnectionButton::frCommandAnswerHandler(quint8 cmdCode, quint8, QByteArray ba)
{
    // Answers with any other command code return without touching the wait message or showing
    // anything.
    if (cmdCode != CMD_DEVICE_TYPE)
        return;
    rootObject()->hideWaitMessage();
    const FrTypeAnswer answer(ba);
    const QString name = decoder->toUnicode(answer.name());
    DialogService::information(nullptr, QStringLiteral("Результат"),
                               QStringLiteral("Найдено устройство: %1").arg(name));
}
