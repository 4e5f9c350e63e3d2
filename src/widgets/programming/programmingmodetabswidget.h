#pragma once

#include "widgets/common/placeholdercalls.h"
#include "widgets/common/waitcommandwidget.h"

// The programming-mode page. Its work is not built yet: the page is empty and its operations only
// note that they were called.
class ProgrammingModeTabsWidget : public WaitCommandWidget, public PlaceholderCalls
{
    Q_OBJECT

public:
    explicit ProgrammingModeTabsWidget(QWidget *parent = nullptr);
    ~ProgrammingModeTabsWidget() override;

protected:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
};
