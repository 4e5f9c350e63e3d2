#pragma once

#include "widgets/common/placeholdercalls.h"
#include "widgets/common/waitcommandwidget.h"

// The OFD access page of the service mode. Its work is not built yet: the page is empty and its
// operations only note that they were called.
class ServiceModeCommonWidget : public WaitCommandWidget, public PlaceholderCalls
{
    Q_OBJECT

public:
    explicit ServiceModeCommonWidget(QWidget *parent = nullptr);
    ~ServiceModeCommonWidget() override;

    // Reads the OFD server settings and the software version. Not built yet: only noted.
    void refresh();
    // Writes the OFD server settings. Not built yet: only noted.
    void save();

protected:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
};
