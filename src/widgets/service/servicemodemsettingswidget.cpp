#include "widgets/service/servicemodemsettingswidget.h"

Servicemodemsettingswidget::Servicemodemsettingswidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , PlaceholderCalls("Servicemodemsettingswidget")
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Servicemodemsettingswidget"));
}

Servicemodemsettingswidget::~Servicemodemsettingswidget() = default;

void Servicemodemsettingswidget::readSettings()
{
    recordPlaceholderCall("readSettings");
}

void Servicemodemsettingswidget::saveSettings()
{
    recordPlaceholderCall("saveSettings");
}

void Servicemodemsettingswidget::frCommandAnswerHandler(quint8, quint8, QByteArray)
{
}
