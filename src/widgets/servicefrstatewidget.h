#pragma once

#include "widgets/placeholdercalls.h"
#include "widgets/waitcommandwidget.h"

// The device state page of the service mode. Its work is not built yet: the page is empty and its
// operations only note that they were called.
class ServiceFrStateWidget : public WaitCommandWidget, public PlaceholderCalls
{
    Q_OBJECT

public:
    explicit ServiceFrStateWidget(QWidget *parent = nullptr);
    ~ServiceFrStateWidget() override;

protected:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
};
