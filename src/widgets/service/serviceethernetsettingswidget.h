#pragma once

#include "widgets/common/placeholdercalls.h"
#include "widgets/common/waitcommandwidget.h"

// The network settings page. Its work is not built yet: the page is empty and its operations only
// note that they were called.
class ServiceEthernetSettingsWidget : public WaitCommandWidget, public PlaceholderCalls
{
    Q_OBJECT

public:
    explicit ServiceEthernetSettingsWidget(QWidget *parent = nullptr);
    ~ServiceEthernetSettingsWidget() override;

    // Reads the network settings from the cash register. Not built yet: only noted.
    void readSettings();
    // Writes the network settings. Not built yet: only noted.
    void saveSettings();

protected:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
};
