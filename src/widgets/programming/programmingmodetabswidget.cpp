#include "widgets/programming/programmingmodetabswidget.h"

ProgrammingModeTabsWidget::ProgrammingModeTabsWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , PlaceholderCalls("ProgrammingModeTabsWidget")
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ProgrammingModeTabsWidget"));
}

ProgrammingModeTabsWidget::~ProgrammingModeTabsWidget() = default;

void ProgrammingModeTabsWidget::frCommandAnswerHandler(quint8, quint8, QByteArray)
{
}
