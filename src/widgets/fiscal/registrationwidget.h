#pragma once

#include "widgets/common/placeholdercalls.h"
#include "widgets/common/waitcommandwidget.h"

// The registration page. Its work is not built yet: the page is empty and its operations only note
// that they were called.
class RegistrationWidget : public WaitCommandWidget, public PlaceholderCalls
{
    Q_OBJECT

public:
    explicit RegistrationWidget(QWidget *parent = nullptr);
    ~RegistrationWidget() override;

    // Reads the registration back from the cash register. Not built yet: only noted.
    void refresh();

protected:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
};
