#pragma once

#include "widgets/common/waitcommandwidget.h"

#include <QString>

namespace Ui {
class ReportModeWidget;
}

// The reports page: every button brings the device into the mode its report
// needs, sends that one command and tells the user how it went. The report
// itself is printed by the device; the page reads only the error code of a
// failed answer. One report at a time: a press while one runs, or while
// another page's operation holds the register, is refused. While the
// register works on the report the overlay says what it does. A report the
// register goes silent about, one it works on past its work limit, or one
// cut short by a lost link, a clear of the buffer, the forced stop or the
// user's "Прервать", ends with the word that says so (the register may have
// printed it).
//
// A report prints what was pressed for: the numbers and the tag of the
// inputs are taken at the press, before the button's question or comment,
// and kept until the report ends, and the inputs are locked meanwhile; the
// report holds the page from its press, its question included.
class ReportModeWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    // How long the register may work on a report while it says that it runs
    // it: every command of the page prints (a report, a shift's opening or
    // closing, the archive's close), and a long print takes its time.
    static constexpr int ReportWorkLimitMs = WaitCommandWidget::PrintingWorkLimitMs;

    explicit ReportModeWidget(QWidget *parent = nullptr);
    ~ReportModeWidget() override;

    // 0 idle, an odd request value while the mode is pursued, the matching
    // sent value once the command is out.
    int pendingReportState() const { return reportState; }

protected:
    void frModeChanged(quint8 mode, bool error, quint8 code) override;
    void frStepCut(const CutStep &step) override;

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
    // A button's report: refused while one runs; then the inputs taken and
    // the operation begun, what the button asks the user (declined: the
    // operation ends), and the request is remembered, the overlay shown and
    // the mode asked for.
    void press(int request);
    // Sends the command of the pending request; false when the request has
    // no command in this mode.
    bool sendPendingCommand(quint8 mode);
    void fillRegTags();

    // The values of the inputs that feed the reports, as they were at the press.
    struct ReportInputs
    {
        int fdByNumber = 0;
        int fdNumberForTicket = 0;
        int regNumberReport = 0;
        int regTag = 0;
        int regTagRepNum = 0;
        int fdByNumberTlv = 0;
    };
    ReportInputs currentInputs() const;

    Ui::ReportModeWidget *ui;
    int reportState = 0;
    QString openCycleComment;
    ReportInputs pressedInputs;
};
