#include "widgets/fiscal/cashmodewidget.h"

CashModeWidget::CashModeWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , PlaceholderCalls("CashModeWidget")
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CashModeWidget"));
}

CashModeWidget::~CashModeWidget() = default;

void CashModeWidget::frCommandAnswerHandler(quint8, quint8, QByteArray)
{
}
