/*
 * Sets up the reports page on the command-waiting base, registers its name with PlaceholderCalls,
 * and ignores every device answer.
 */
#include "widgets/reportmodewidget.h"

ReportModeWidget::ReportModeWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , PlaceholderCalls("ReportModeWidget")
{
    // An objectName already set stays; only an unnamed page gets the class name.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ReportModeWidget"));
}

ReportModeWidget::~ReportModeWidget() = default;

void ReportModeWidget::frCommandAnswerHandler(quint8, quint8, QByteArray)
{
}
