#include "widgets/fiscal/registrationwidget.h"

RegistrationWidget::RegistrationWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , PlaceholderCalls("RegistrationWidget")
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("RegistrationWidget"));
}

RegistrationWidget::~RegistrationWidget() = default;

void RegistrationWidget::refresh()
{
    recordPlaceholderCall("refresh");
}

void RegistrationWidget::frCommandAnswerHandler(quint8, quint8, QByteArray)
{
}
