#include "widgets/service/serviceethernetsettingswidget.h"

ServiceEthernetSettingsWidget::ServiceEthernetSettingsWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , PlaceholderCalls("ServiceEthernetSettingsWidget")
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ServiceEthernetSettingsWidget"));
}

ServiceEthernetSettingsWidget::~ServiceEthernetSettingsWidget() = default;

void ServiceEthernetSettingsWidget::readSettings()
{
    recordPlaceholderCall("readSettings");
}

void ServiceEthernetSettingsWidget::saveSettings()
{
    recordPlaceholderCall("saveSettings");
}

void ServiceEthernetSettingsWidget::frCommandAnswerHandler(quint8, quint8, QByteArray)
{
}
