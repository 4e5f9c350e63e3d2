/*
 * Runs the connection test. The press begins an operation, shows the overlay and asks for mode
 * Select. When the mode change ends in Select, the device-type request goes out as a timed wait.
 * Its answer or error ends the operation and shows a box, and a cut step ends it through the base
 * class's words. The base class calls the overridden virtuals with the mode result, the cut steps
 * and the answers.
 */
#include "widgets/common/testconnectionbutton.h"

#include "ui_testconnectionbutton.h"

#include "dialogs/dialogservice.h"
#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frtexts.h"

#include <QDebug>

namespace {

const QString RESULT_TITLE = QStringLiteral("Результат");
const QString FOUND_TEXT = QStringLiteral("Найдено устройство: %1");
const QString ERROR_TITLE = QStringLiteral("Внимание");
const QString TEST_WAIT = QStringLiteral("Проверка соединения с ККТ");

} // namespace

TestConnectionButton::TestConnectionButton(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(std::make_unique<Ui::TestConnectionButton>())
{
    ui->setupUi(this);
    // Sets the limit that timed waits use when no time is given, so the type request is given up
    // after DeviceWorkLimitMs of work.
    setStepWorkLimit(DeviceWorkLimitMs);
}

TestConnectionButton::~TestConnectionButton() = default;

QPushButton *TestConnectionButton::button() const
{
    return ui->pushButton;
}

void TestConnectionButton::on_pushButton_clicked()
{
    // A refusal shows its own warning; the test does not start.
    if (refusedWhileBusy())
        return;
    testing = true;
    beginOperation(QStringLiteral("CONNECTION_TEST"));
    showWait(TEST_WAIT);
    requestMode(FrMode::Select);
}

void TestConnectionButton::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    // Any mode other than Select ends the test here, and no type request goes out.
    if (mode != FrMode::Select) {
        endOperation();
        return;
    }
    testing = false;
    // The overlay stays up for the device type: the base showed the box of
    // a refused change with it hidden, so it goes up again.
    showWait(TEST_WAIT);
    // Its answer reaches frCommandAnswerHandler; silence or overwork reaches frStepCut through the
    // base class.
    addTimedWaitTid(commandsController()->sendGetFrDeviceTypeCommand());
}

void TestConnectionButton::frStepCut(const CutStep &step)
{
    testing = false;
    // The base class ends the operation and shows the cut's text.
    WaitCommandWidget::frStepCut(step);
}

void TestConnectionButton::frCommandAnswerHandler(quint8 cmdCode, quint8, QByteArray ba)
{
    // Other answers are ignored and leave the operation running.
    if (cmdCode != FrCommandCode::GetDeviceType)
        return;
    // Ended before the box, so the overlay is down and the register free while the modal box is
    // up.
    endOperation();
    const FrTypeAnswer answer(ba);
    // The name bytes are in the device's code page.
    const QString name = decoder->toUnicode(answer.name());
    DialogService::information(nullptr, RESULT_TITLE, FOUND_TEXT.arg(name));
}

void TestConnectionButton::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    endOperation();
    // The result code from the error bytes becomes the register's error text.
    const quint8 code = ResultCodeAnswer(ba, 3).code();
    qDebug() << "CONNECTION_TEST_ERROR CMD=" << int(cmdCode) << "TID=" << int(tid) << "CODE=" << int(code);
    DialogService::warning(this, ERROR_TITLE, frErrorText(code));
}
