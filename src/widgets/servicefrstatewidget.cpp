/*
 * Sets up the service-mode device state page on a WaitCommandWidget base, passes the class name to
 * PlaceholderCalls, and replaces only an empty object name.
 */
#include "widgets/servicefrstatewidget.h"

ServiceFrStateWidget::ServiceFrStateWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , PlaceholderCalls("ServiceFrStateWidget")
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ServiceFrStateWidget"));
}

ServiceFrStateWidget::~ServiceFrStateWidget() = default;

void ServiceFrStateWidget::frCommandAnswerHandler(quint8, quint8, QByteArray)
{
}
