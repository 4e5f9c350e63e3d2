#pragma once

#include "widgets/common/placeholdercalls.h"
#include "widgets/common/waitcommandwidget.h"

// The cash-mode page. Its work is not built yet: the page is empty and its operations only note
// that they were called.
class CashModeWidget : public WaitCommandWidget, public PlaceholderCalls
{
    Q_OBJECT

public:
    explicit CashModeWidget(QWidget *parent = nullptr);
    ~CashModeWidget() override;

protected:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
};
