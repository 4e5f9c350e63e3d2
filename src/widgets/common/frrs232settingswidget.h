#pragma once

#include "widgets/common/waitcommandwidget.h"

#include <memory>

class RS232SettingsWidget;

namespace Ui {
class FrRs232SettingsWidget;
}

// The serial-port part of the connection tab: an RS232SettingsWidget loaded
// from and saved to the link settings. Saving does not reopen the link; an
// open link keeps its parameters until it is opened again.
class FrRs232SettingsWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    explicit FrRs232SettingsWidget(QWidget *parent = nullptr);
    ~FrRs232SettingsWidget() override;

    // Shows the stored serial-port parameters.
    void loadSettings();
    // Stores the parameters shown; with showMessage, says so in a box. A
    // store that does not take them is said in a box whatever showMessage
    // says; false then.
    bool saveSettings(bool showMessage);

    RS232SettingsWidget *portSettingsWidget() const;

signals:
    void needTestConnection();
    void needClearFrBuffer();

protected:
    // The answer to the leave-mode command (0x48): a box with its outcome.
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;

private:
    std::unique_ptr<Ui::FrRs232SettingsWidget> ui;
};
