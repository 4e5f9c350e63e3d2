#include "widgets/service/servicemodecommonwidget.h"

#include "ui_servicemodecommonwidget.h"

#include "dialogs/dialogservice.h"
#include "widgets/service/ofdserversettingswidget.h"

#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frtexts.h"

#include <QDebug>

ServiceModeCommonWidget::ServiceModeCommonWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(new Ui::ServiceModeCommonWidget)
{
    ui->setupUi(this);
    setEnabled(false);
    setStepWorkLimit(DeviceWorkLimitMs);
}

ServiceModeCommonWidget::~ServiceModeCommonWidget()
{
    delete ui;
}

OfdServerSettingsWidget *ServiceModeCommonWidget::ofdSettings() const
{
    return ui->wgtOfdSettings;
}

void ServiceModeCommonWidget::refresh()
{
    FrCommandsController *controller = commandsController();
    if (!controller || !controller->isConnected()) {
        DialogService::warning(this, tr("Warning"), tr("Fr not connected"));
        return;
    }
    setEnabled(true);
    // Refused while the editor's operation runs: nothing is asked for then.
    if (!ui->wgtOfdSettings->startRead())
        return;
    // Queued behind the buffer clear of the mode change and before its first
    // command: the version is asked for in whatever mode the register is in.
    // Not the page's operation: a version that never comes is given up
    // (the queue moves on) and the box stays as it was.
    addTimedWaitTid(controller->sendGetFrVersionCommand());
}

void ServiceModeCommonWidget::save()
{
    ui->wgtOfdSettings->startSave();
}

void ServiceModeCommonWidget::frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    Q_UNUSED(tid)
    if (cmdCode != FrCommandCode::GetVersion)
        return;
    showVersion(ba);
}

void ServiceModeCommonWidget::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    Q_UNUSED(tid)
    if (cmdCode != FrCommandCode::GetVersion)
        return;
    // The register refused the request: its answer carries the code.
    if (ba.size() >= 2 && ba.at(0) == FrAnswer::LetterU) {
        showVersion(ba);
        return;
    }
    qDebug() << "SOFTWARE_VERSION_NOT_RECEIVED" << ba.toHex(' ');
}

void ServiceModeCommonWidget::showVersion(const QByteArray &answer)
{
    const FrVersionAnswer version(answer);
    if (version.error() != 0) {
        // The register's words for its code.
        ui->leVersion->setText(tr("Version get error: %1").arg(frErrorText(quint8(version.error()))));
        return;
    }
    ui->leVersion->setText(QStringLiteral("%1.%2.%3").arg(version.major()).arg(version.minor()).arg(version.build()));
}
