#pragma once

#include "widgets/placeholdercalls.h"
#include "widgets/waitcommandwidget.h"

// The reports page. Its work is not built yet: the page is empty and its operations only note that
// they were called.
class ReportModeWidget : public WaitCommandWidget, public PlaceholderCalls
{
    Q_OBJECT

public:
    explicit ReportModeWidget(QWidget *parent = nullptr);
    ~ReportModeWidget() override;

protected:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
};
