#pragma once

#include "widgets/common/waitcommandwidget.h"

#include <QString>

namespace Ui {
class ReportModeWidget;
}

// The reports page: every button brings the device into the mode its report
// needs, sends that one command and tells the user how it went. The report
// itself is printed by the device; the page reads only the error code of a
// failed answer.
class ReportModeWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    explicit ReportModeWidget(QWidget *parent = nullptr);
    ~ReportModeWidget() override;

    // 0 idle, an odd request value while the mode is pursued, the matching
    // sent value once the command is out.
    int pendingReportState() const { return reportState; }

protected:
    void frModeChanged(quint8 mode, bool error, quint8 code) override;

private slots:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;

    void on_pbCurrentCalculationReport_clicked();
    void on_pbOpenCycleReport_clicked();
    void on_pbCloseCycleReport_clicked();
    void on_pbXReportFull_clicked();
    void on_pbXReportShort_clicked();
    void on_pbCloseFnArchive_clicked();
    void on_pbFdByNumberReport_clicked();
    void on_pbFdByNumberTLVReport_clicked();
    void on_pbTicketByFdNumber_clicked();
    void on_pbRegReport_clicked();
    void on_pbNoTicketReport_clicked();
    void on_pbReg2Report_clicked();
    void on_pbRegTagReport_clicked();
    void on_pbRegTagReport2_clicked();
    void on_pushButton_clicked();

private:
    // Remembers the request, shows the overlay and asks for the mode.
    void startRequest(int request, const QString &waitText, quint8 mode);
    // Sends the command of the pending request; false when the request has
    // no command in this mode.
    bool sendPendingCommand(quint8 mode);
    void fillRegTags();

    Ui::ReportModeWidget *ui;
    int reportState = 0;
    QString openCycleComment;
};
