#pragma once

#include "widgets/common/requisitesetsender.h"
#include "widgets/common/waitcommandwidget.h"
#include "widgets/fiscal/checkcommission.h"
#include "widgets/fiscal/outcomesettle.h"

#include "fixnumber/fixnumber.h"
#include "protocol/franswers.h"
#include "protocol/fropencheck.h"
#include "protocol/tlvrecord.h"
#include "providers/provider.h"
#include "records/agentinfo.h"
#include "records/positionproviderdata.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class DeviceInputCheck;

namespace Ui {
class CashModeWidget;
}

// The cash-mode page, where the cashier works with the register in its
// registration mode: shifts, checks with positions, payments and requisites,
// commission positions, correction checks, cash in and cash out, the money
// counters and the reprint of the last check.
//
// A state machine on currentOperation: a button sets a request value, shows
// the wait overlay and asks for the device mode; once the mode is reached the
// page sends the command and sets the matching in-flight value; the answer
// or error handler finishes the operation or chains the next step. Requisite
// sets (of the check, a position, the commission position, a correction) go
// through the shared RequisiteSetSender, one set at a time.
//
// One operation at a time: from a button's press to the last answer of
// everything it leads to (the commission position before a close or a
// payment, the requisites after a position, the steps of a correction) every
// device button is refused, with the requisite sender's own word while a set
// runs. An operation ends with its answer, a refusal, or a cut: a step the
// lost link, a clear of the task buffer, the forced stop, the register's
// silence, its work past the step's limit or the user's "Прервать" ends says
// so (a set in the sender's words, any other step in the page base's, with,
// for a command the register may have run, that its outcome is not known),
// the step's task leaves the queue, and the page is free again. Every
// command has its work limit (workLimit: longer for one after which the
// register prints); a requisite set is the requisite sender's. While a
// command waits the overlay says what the register does (that it prints, for
// a command after which it prints). The money counters and the reprint of
// the last check need no mode: without a link they are refused at once. The
// counters read without a press (the first visit of their tab, the drawer
// after cash in or out) are no operation: they wait until the register is
// free, lock nothing and show no overlay.
//
// What an operation sends is what was pressed: the inputs that feed the
// operations are locked from the press to the operation's end (the page
// base's input lock), so the values read as the steps go out, the check at
// the press included, are the pressed ones.
//
// The commission belongs to the open check (CheckCommission): a position the
// register registered adds its commission, a cancellation it confirmed takes
// its position's commission off, a check closed or cancelled (or a new check
// or shift, or a register that reports no open check) leaves none. A close
// or a payment first registers what is owed as one position "Комиссия" with
// its requisite 1212, sends a 1212 still missing, or cancels a commission
// line too many. What the check owes is kept in the settings with the
// check it belongs to: after the program starts again the same check on the
// same register owes it still (another check or register drops it, and a
// record that does not read stops the close); so do the check's requisites
// sent, which the first position waits for.
//
// A repeat is never blind (OutcomeSettle). A command whose result went
// missing after it went out (the link lost, a clear, its limit, "Прервать",
// a register that no longer knows the task, the program left), whose
// outcome is therefore not known, is settled by the next press of any device
// button but the reads (the counters, the last check printed) and the
// check's cancel (the way out of a check, which goes out unless what is
// pending is no step of the check): that press only reads the register (its
// state, and the cash in the drawer for cash in and out), says that the
// press was not sent and why, then in one word what the register did, by
// the figure the command must move, or that it cannot be told, and sends
// nothing of its own; the next press goes out as usual. Cash in and out read
// the drawer right before they go out, so that they can be told. What is
// pending is kept in the settings: the first press after the program starts
// again settles it (on another register nothing is told). A printer code
// (0x67-0x69) for a command that makes a document is settled at once by the
// same reads: the document made and only its print missing (for a check,
// "Печать последнего чека" prints it), or not made (the same button again
// once the printer is put right); no word offers the check's cancel then.
// A position that ran keeps the requisites chosen for it, which go out
// before the check gets another line, a payment or its close while it is
// still the check's last line (so do the requisites of a position whose set
// was cut short). A requisite the register refuses is not sent again: the
// word names the line, the register's word and "Отмена чека". What cannot be
// told of the open check (a line of 0.00 among it), a position that can no
// longer get its requisites (until that very line is cancelled), or a
// correction check left open stops the close and the payment with a word
// that names it and the way out ("Отмена чека").
class CashModeWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    // The values of currentOperation: 1 to 13 wait for the device mode, 14 to
    // 32 are commands or requisite sets in flight, 33 and 34 say what follows
    // the commission position (afterCommissionAction).
    enum CashOperation {
        Idle = 0,
        CashInRequest = 1,
        CashOutRequest = 2,
        PaymentRequest = 3,
        CheckOpenRequest = 4,
        CheckCancelRequest = 5,
        CheckCloseRequest = 6,
        PositionRequest = 7,
        PositionCancelRequest = 8,
        CommissionPositionRequest = 9,
        ShiftOpenRequest = 10,
        ShiftCloseRequest = 11,
        CorrectionCheckRequest = 12,
        CheckRekvsRequest = 13,
        ShiftOpenSent = 14,
        ShiftCloseSent = 15,
        CheckOpenSent = 16,
        CheckCloseSent = 17,
        CheckCancelSent = 18,
        PositionSent = 19,
        PositionCancelSent = 20,
        CommissionPositionSent = 21,
        PositionRekvsSending = 22,
        CheckRekvsSending = 23,
        CommissionRekvSending = 24,
        PaymentSent = 25,
        CashInSent = 26,
        CashOutSent = 27,
        PrintLastCheckSent = 28,
        CorrectionPositionSent = 29,
        CorrectionRekvsSending = 30,
        CorrectionCloseSent = 31,
        CorrectionOpenSent = 32,
        CloseAfterCommission = 33,
        PaymentAfterCommission = 34,
        // A commission line cancelled (0xE7), and the position or its
        // cancellation that follows the commission line's missing 1212.
        CommissionCancelSent = 35,
        PositionAfterCommission = 36,
        PositionCancelAfterCommission = 37,
        // The reads that settle a command cut short, and the cash in the
        // drawer read before cash in or out.
        SettleRead = 38,
        CashInCounted = 39,
        CashOutCounted = 40,
    };
    Q_ENUM(CashOperation)

    explicit CashModeWidget(QWidget *parent = nullptr);
    ~CashModeWidget() override;

    int currentOperationValue() const { return currentOperation; }
    // The commission the check owes and is not yet registered as a
    // position (negative: a commission line too many on the check).
    FixNumber pendingCommission() const { return FixNumber(100, checkCommission.pending()); }
    // The commission position is registered; its requisite 1212 is not yet
    // confirmed by the register.
    bool commissionRekvPending() const { return checkCommission.rekvOutstanding(); }
    // What the check holds of commission cannot be told: a close or payment
    // is refused.
    bool commissionUndetermined() const
    {
        return checkCommission.isUndetermined() || outcome.checkBlock() == OutcomeSettle::Block::CommissionUnknown;
    }
    // A command cut short waits to be settled by the next press.
    bool outcomePending() const { return outcome.hasPending(); }
    // The close and the payment of the open check are refused.
    bool checkBlocked() const { return outcome.checkBlock() != OutcomeSettle::Block::None; }
    // A position's requisites go out before the check's next line, payment
    // or close.
    bool positionRekvsOutstanding() const { return outcome.hasOutstandingRequisites(); }
    bool checkRekvsSent() const { return mainRekvsSent; }
    quint8 positionAgentFlags() const { return agentFlags; }
    // The requisite set under way, or none.
    bool isRekvSetActive() const { return rekvSender.isActive(); }

    // How long the register may work on one requisite of a set while it says
    // that it runs it (RequisiteSetSender::DefaultWorkLimitMs).
    int rekvWorkLimit() const { return rekvSender.workLimit(); }
    void setRekvWorkLimit(int ms) { rekvSender.setWorkLimit(ms); }

    // How long the register may work on a command while it keeps saying that
    // it runs it (the page base's work limit; a register silent about it is
    // given up after the queue's silence limit whatever this is):
    // printingWorkLimit() for a command after which the register prints (the
    // close of a check, a payment, a shift's opening or closing, cash in and
    // out, the reprint of the last check), deviceWorkLimit() for one that
    // prints nothing (opening or cancelling a check, a position, the money
    // counters).
    int printingWorkLimit() const { return m_printingWorkLimit; }
    void setPrintingWorkLimit(int ms) { m_printingWorkLimit = ms; }
    int deviceWorkLimit() const { return m_deviceWorkLimit; }
    void setDeviceWorkLimit(int ms) { m_deviceWorkLimit = ms; }
    int workLimit(quint8 cmdCode) const;

protected:
    void frModeChanged(quint8 mode, bool error, quint8 code) override;
    void frStepCut(const CutStep &step) override;

private slots:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;

    void on_cbPhoneOrEmail_currentIndexChanged(int index);
    void on_cbDiscountSummType_currentIndexChanged(int index);
    void on_pbChangeAgentKind_clicked();
    void on_pbPositionAgentInfo_clicked();
    void on_cbPosCommissionKind_currentIndexChanged(int index);
    void on_cbPosProviderName_currentIndexChanged(int index);
    void on_mainTabWidget_currentChanged(int index);
    void doKktFullMoneyRequest();
    void doKktMoneyRequest();
    void doKktCycleMoneyRequest();
    void kktMoneyRequestHandlel(QByteArray ba);
    void kktCycleMoneyRequestHandlel(QByteArray ba);
    void on_pbResetAgentKind_clicked();
    void on_pbProductList_clicked();

    // The requisite sender's reports on the set under way.
    void rekvSetSending(bool resend);
    void rekvSetResending(int attempt);
    void rekvSetCompleted();
    void rekvSetFailed(quint16 tag, QByteArray answer);
    void rekvSetExhausted(QList<quint16> outstandingTags);
    void rekvSetAbandoned(RequisiteSetSender::AbandonReason reason);

    // The register's state read by the page's own mode change, after its
    // clear of the task buffer: what it says of the open check and shift.
    void modeBufferCleared();
    void stateSeen(const FrStateCommandAnswer &state);

private:
    // The requisite sets, in the order of their in-flight values.
    enum class RekvSet { None, Check, Position, Commission, Correction };
    // Which presses settle a command cut short first.
    enum class SettleFirst { Always, UnlessCheckStep, Never };
    // Why the settle's reads go out: a press found a command pending, or
    // the register answered a printer code for a command that makes a
    // document.
    enum class SettleCause { Press, PrinterFault };

    // The form has no supplier combo of this name; kept, and not a slot, so
    // that nothing looks for its widget.
    void on_cbCashProvider_currentIndexChanged(int index);

    // The device operations of the page's buttons. Not slots: the constructor
    // connects each to its button through the one refusal while an operation
    // runs (refusedWhileOperationRuns).
    void on_pbCheckOpen_clicked();
    void on_pbCloseCycle_clicked();
    void on_pbCancelCheck_clicked();
    void on_pbSendMainRekv_clicked();
    void on_pbCloseCheck_clicked();
    void on_pbRegPosition_clicked();
    void on_pbCycleOpen_clicked();
    void on_pbRegCheckPayment_clicked();
    void on_pbCorrectionCheck_clicked();
    void on_pbIntroduction_clicked();
    void on_pbEncashment_clicked();
    void on_pbKKTMoneyRequest_clicked();
    void on_pbPosCancel_clicked();
    void on_pbPrintLastCheck_clicked();

    void fillComboBoxes();
    void restoreCheckRekvs();
    // What is pending, what the open check owes and whether its requisites
    // were sent, kept in the settings.
    void storeRecord() const;
    // A state the page read: what it says of the open check.
    void checkStateRead(const QByteArray &stateAnswer);
    // The requisites of the open check sent, or a new check.
    void setCheckRekvsSent(bool sent);

    // A requisite set is under way and has not been reported to the user.
    bool rekvSetRunning() const;
    // While an operation runs a press is refused: true, after telling the
    // user (that a requisite set runs, when one does).
    bool refusedWhileOperationRuns();
    // Begins the operation name.
    void beginCashOperation(const QString &name);
    // A press (when) finds a command cut short still to be settled: the
    // settle runs instead of the press, or, without a link, the press is
    // refused. False when the press goes on.
    bool settledFirst(SettleFirst when);
    // The reads of a settle or of a baseline, each awaited.
    void sendReads(const QList<OutcomeSettle::Read> &reads);
    // The settle's reads go out now, within the operation (begun when none
    // runs).
    void startSettle(SettleCause cause);
    // A read of the settle answered or failed; the last one settles.
    void settleReadDone();
    void finishSettle();
    // What a settle found changes what the page knows of the check.
    void applySettled(const OutcomeSettle::Outcome &settled);
    // The word after a settle; warning: not told.
    QString settleWord(const OutcomeSettle::Outcome &settled, bool &warning) const;
    // The word after the reads that follow a printer code.
    QString printerFaultWord(const OutcomeSettle::Outcome &settled) const;
    // The step under way, which went out, has no result: it is pending
    // (false: it changes nothing that is settled).
    bool noteCut();
    // The commission line of the step under way, as the register gets it.
    CheckCommission::Line commissionLine() const;
    // The step under way makes a document: a printer code leaves whether it
    // was made to the register's figures.
    bool stepMakesDocument() const;
    // The close or payment of a blocked check is refused, with its word.
    bool refusedForTheCheck();
    QString blockText() const;
    // A position's requisites outstanding go out before the request under
    // way (true), or the check is blocked (true, refused). False: none.
    bool lineRekvsFirst();
    // The cash in or out once the drawer was read.
    void sendCashOperation();
    // The user gives a position's requisites up after their resends: the
    // position is cancelled (its own set), or the check's close is refused
    // (a set sent before another request).
    void cancelPositionWithoutRekvs();
    void leavePositionWithoutRekvs();
    // The operation is over: idle, nothing of it awaited any more, the
    // overlay gone.
    void endCashOperation();
    // Something of the commission is to go out before a close or a
    // payment, or is to be settled first.
    bool commissionWorkAhead() const;
    // The mode is reached for a close, a payment or the commission: the next
    // commission step goes out, or, with none left, what follows it.
    void runCommissionSteps();
    // The step of the commission plan, which is not None.
    void sendCommissionStep(CheckCommission::Step step);
    // The commission is done: the close, the payment, or the position that
    // waited for the commission line's 1212.
    void continueAfterCommission();
    // The position the form describes, with the commission it brings.
    CheckCommission::Line positionLine() const;
    qint64 positionCommission() const;
    // Sets the request, shows the wait text and asks for the mode; the
    // request begins an operation unless it is a step of the one running.
    void startRequest(CashOperation request, const QString &waitText, quint8 mode);
    // A money counter read, part of the operation running or one of its own;
    // nothing without a link.
    void sendMoneyRead(const QString &waitText, CommandSendInfo (FrCommandsController::*send)());
    // The counters read without a press (the first visit of their tab, the
    // drawer after cash in or out): once the register is free, no operation,
    // nothing locked, no overlay; nothing without a link. A read cut short
    // or refused says nothing, and the next visit of the tab reads again.
    void readCountersAutomatically(bool withShiftTotals);
    // The wait of an automatic read carries this mark: its answer, error or
    // cut is told apart by it (answeredMark, CutStep::mark).
    static constexpr quint32 AutomaticReadMark = 1;
    void sendAutomaticRead(CommandSendInfo info);
    // The operation waits for something but its automatic reads.
    bool operationWaitsLeft() const;
    // An automatic read is awaited.
    bool automaticReadsUnderWay() const;
    // What the register does for the step under way (currentOperation), as
    // the overlay says it; empty when the step shows its own text.
    QString stepWaitText() const;
    void requestPayment();
    void requestCancelCheck();
    void requestCloseCheck();
    void requestPositionCancel();
    void requestCommissionPosition();
    void updateButtons();
    // Sends the command of the pending request once the mode is reached.
    void sendRequestedCommand(quint8 mode);
    // Waits for the result of a command the page sent, within its step's time.
    void waitForResult(quint8 tid, quint8 cmdCode);
    void waitForResult(CommandSendInfo info);
    void sendPosition(bool cancel);
    void sendCommissionPosition(bool cancel);
    void sendCorrectionPosition();
    void showInfo(const QString &text);

    // Requisite sets.
    QList<RekvItem> positionRekvItems();
    void sendCheckMainRekvs(bool resend);
    void sendPositionRekvs(bool resend);
    void sendCorrectionRekvs(bool resend);
    void sendCommissionPositionRekvs(bool resend);
    void startRekvSet(RekvSet set, const QList<RekvItem> &items);
    // A position or correction set still incomplete after its resends: asks
    // question; Yes sends the set anew (resend), No gives it up and undoes
    // what it belongs to (undo).
    void askToResend(const QString &question, void (CashModeWidget::*resend)(bool), void (CashModeWidget::*undo)());
    CashOperation rekvSetOperation(RekvSet set) const;

    RekvItem makeTaxSystemRekv();
    RekvItem makeBuyerContactRekv();
    RekvItem makeAdditionalCheckRekv();
    RekvItem makeAdditionalUserRekv();
    RekvItem makePaymentMethodRekv();
    RekvItem makePaymentSubjectRekv();
    RekvItem makeAgentSignRekv();
    RekvItem makeAgentDataRekv();
    RekvItem makeSupplierDataRekv();
    RekvItem makeSupplierInnRekv();
    RekvItem makeUnitRekv();
    RekvItem makeProviderParamsRekv();
    RekvItem makeSubjectAdditionalRekv();
    RekvItem makeCorrectionTaxSystemRekv();
    RekvItem makeCorrectionTypeRekv();
    RekvItem makeCorrectionBasisRekv();
    QByteArray text(const QString &value) const;
    RekvItem textRekv(quint16 tag, const QString &value) const;

    // Agent, supplier and product data of the positions.
    void updateAgentKindText();
    void updateAgentInfoText();
    void saveProviderData();
    void loadProviderData();
    // The INNs the position will carry are empty or pass their check digits;
    // otherwise the user is told which field is wrong.
    bool checkPositionInns();
    // What a press sends is in the register's code page and fits its field,
    // and its numbers lie in their command's range; otherwise the user is
    // told which field does not fit, and false (nothing goes out). The check
    // set ("Отправить реквизиты"); a position or its cancel with the
    // requisites the position carries; a correction check; a shift comment.
    bool checkRekvInputs();
    bool checkPositionInputs(bool cancel);
    bool checkCorrectionInputs();
    bool checkShiftComment(const QString &comment);
    bool refusedByCheck(const DeviceInputCheck &check);
    // The spin boxes hold what their commands carry, and no more.
    void limitNumberInputs();
    QString positionName() const;
    void fillProviders();
    void restoreAgentData();

    Ui::CashModeWidget *ui;
    RequisiteSetSender rekvSender;
    RekvSet rekvSet = RekvSet::None;
    int currentOperation = Idle;
    int afterCommissionAction = CloseAfterCommission;
    quint8 agentFlags = 1;
    AgentInfo agentInfo;
    PositionProviderData providerData;
    QMap<qint64, Provider> providers;
    QString shiftComment;
    // The commission of the open check.
    CheckCommission checkCommission;
    // The line of the position step under way with its requisites, and the
    // amount of the commission step under way.
    CheckCommission::Line stepLine;
    QList<RekvItem> stepRekvs;
    qint64 commissionStepAmount = 0;
    // What the register did with a command cut short, and what stops the
    // check.
    OutcomeSettle outcome;
    // The text of the device button last pressed, as the words name it.
    QString pressedButton;
    // Why the settle under way reads the register, and the printer code.
    SettleCause settleCause = SettleCause::Press;
    quint8 settleFault = 0;
    // The request that a position's outstanding requisites go before.
    int afterLineRekvs = Idle;
    // The running mode change has cleared the buffer: the states it reads
    // are the register's.
    bool modeClearDone = false;
    bool firstMoneyVisit = true;
    bool mainRekvsSent = false;
    // The check whose requisites were sent; one restored from the settings
    // is checked against the next state.
    CheckCommission::CheckId rekvsCheck;
    bool rekvsCheckToVerify = false;
    int m_printingWorkLimit = PrintingWorkLimitMs;
    int m_deviceWorkLimit = DeviceWorkLimitMs;
};
