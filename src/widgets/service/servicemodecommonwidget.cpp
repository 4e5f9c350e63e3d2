#include "widgets/service/servicemodecommonwidget.h"

ServiceModeCommonWidget::ServiceModeCommonWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , PlaceholderCalls("ServiceModeCommonWidget")
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ServiceModeCommonWidget"));
}

ServiceModeCommonWidget::~ServiceModeCommonWidget() = default;

void ServiceModeCommonWidget::refresh()
{
    recordPlaceholderCall("refresh");
}

void ServiceModeCommonWidget::save()
{
    recordPlaceholderCall("save");
}

void ServiceModeCommonWidget::frCommandAnswerHandler(quint8, quint8, QByteArray)
{
}
