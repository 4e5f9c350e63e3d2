/*
 * Edits the serial-port parameters of the stored link settings through an embedded
 * RS232SettingsWidget. loadSettings copies the stored parameters into it, and saveSettings writes
 * them back and reports a failed store in a warning box. Of the command answers, it reacts only to
 * the leave-mode command and reports its result in a box.
 */
#include "widgets/common/frrs232settingswidget.h"

#include "ui_frrs232settingswidget.h"

#include "dialogs/dialogservice.h"
#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frportsettings.h"
#include "protocol/frtexts.h"

FrRs232SettingsWidget::FrRs232SettingsWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(std::make_unique<Ui::FrRs232SettingsWidget>())
{
    ui->setupUi(this);
}

FrRs232SettingsWidget::~FrRs232SettingsWidget() = default;

RS232SettingsWidget *FrRs232SettingsWidget::portSettingsWidget() const
{
    return ui->wgtPortSettings;
}

void FrRs232SettingsWidget::loadSettings()
{
    // A new FrPortSettings reads the stored values at each load.
    const FrPortSettings settings;
    ui->wgtPortSettings->setSettings(settings.portSettings());
}

bool FrRs232SettingsWidget::saveSettings(bool showMessage)
{
    FrPortSettings settings;
    settings.setPortSettings(ui->wgtPortSettings->settings());
    // On failure the warning is always shown and false is returned, whatever showMessage says.
    if (!settings.save()) {
        DialogService::warning(this, tr("Warning"), tr("Port settings are not saved: %1").arg(settings.saveError()));
        return false;
    }
    if (showMessage)
        DialogService::information(this, tr("Info"), tr("Port settings saved"));
    return true;
}

void FrRs232SettingsWidget::frCommandAnswerHandler(quint8 cmdCode, quint8, QByteArray ba)
{
    // Answers to every other command are ignored here.
    if (cmdCode != FrCommandCode::ModeExit)
        return;
    const ResultCodeAnswer answer(ba, 3);
    // A result code of 0 means the register left the mode. Any other code is shown with its text
    // from frErrorText.
    if (answer.code() != 0)
        DialogService::warning(this, tr("Warning"),
                               tr("KKT set to SELECT MODE error %1").arg(frErrorText(answer.code())));
    else
        DialogService::information(this, tr("Information"), tr("KKT set to SELECT MODE"));
}
