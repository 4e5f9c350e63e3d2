#pragma once

#include "widgets/common/placeholdercalls.h"
#include "widgets/common/waitcommandwidget.h"

// The USB modem settings page. Its work is not built yet: the page is empty and its operations
// only note that they were called.
class Servicemodemsettingswidget : public WaitCommandWidget, public PlaceholderCalls
{
    Q_OBJECT

public:
    explicit Servicemodemsettingswidget(QWidget *parent = nullptr);
    ~Servicemodemsettingswidget() override;

    // Reads the modem settings from the cash register. Not built yet: only noted.
    void readSettings();
    // Writes the modem settings. Not built yet: only noted.
    void saveSettings();

protected:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
};
