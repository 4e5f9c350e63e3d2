// The requisite sets of the cash-mode page: what each set holds, built from
// the form, and what the page does as the set goes out, completes or fails.

#include "widgets/fiscal/cashmodewidget.h"

#include "ui_cashmodewidget.h"

#include "widgets/fiscal/cashmodetexts.h"

#include "dialogs/dialogservice.h"
#include "korvosettings.h"

#include "protocol/byteorder.h"
#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frtexts.h"
#include "providers/providerpaymentdetails.h"
#include "providers/providersloader.h"
#include "records/inntext.h"

#include <QDateTime>
#include <QDebug>
#include <QTimeZone>

#include <utility>

using namespace CashModeTexts;

namespace {

// Settlement subject of the commission position: "Агентское вознаграждение".
constexpr quint8 AGENT_FEE_SUBJECT = 11;

QByteArray nested(quint16 tag, const QByteArray &value)
{
    return FrCommandsController::makeTlv(tag, value, true);
}

QByteArray oneByte(int value)
{
    return QByteArray(1, char(value & 0xFF));
}

} // namespace

QByteArray CashModeWidget::text(const QString &value) const
{
    return encoder->fromUnicode(value);
}

RekvItem CashModeWidget::textRekv(quint16 tag, const QString &value) const
{
    return RekvItem::fromValue(tag, text(value));
}

// ---- the check set ------------------------------------------------------------------

RekvItem CashModeWidget::makeTaxSystemRekv()
{
    // No item selected (no history): 0, and an empty text is remembered.
    KorvoSettings().addRekvHistory(1055, ui->cbFiscalSystem->currentData().toString());
    return RekvItem::fromValue(1055, oneByte(ui->cbFiscalSystem->currentData().toInt()));
}

RekvItem CashModeWidget::makeBuyerContactRekv()
{
    return textRekv(1008, ui->lePhoneOrEmail->text());
}

RekvItem CashModeWidget::makeAdditionalCheckRekv()
{
    return textRekv(1192, ui->leAddBsoRekv->text());
}

RekvItem CashModeWidget::makeAdditionalUserRekv()
{
    return RekvItem::fromValue(1084, nested(1085, text(ui->leAddRekvName->text()))
                                         + nested(1086, text(ui->leAddRekvValue->text())));
}

void CashModeWidget::sendCheckMainRekvs(bool resend)
{
    Q_UNUSED(resend)
    QList<RekvItem> items{makeTaxSystemRekv()};
    const QString contact = ui->lePhoneOrEmail->text();
    const QString additional = ui->leAddBsoRekv->text();
    const QString name = ui->leAddRekvName->text();
    const QString value = ui->leAddRekvValue->text();
    {
        KorvoSettings settings;
        settings.addRekvHistory(1008, contact);
        settings.addRekvHistory(1192, additional);
        settings.addRekvHistory(1085, name);
        settings.addRekvHistory(1086, value);
    }
    if (!contact.isEmpty())
        items << makeBuyerContactRekv();
    if (!additional.isEmpty())
        items << makeAdditionalCheckRekv();
    if (!name.isEmpty() && !value.isEmpty())
        items << makeAdditionalUserRekv();
    startRekvSet(RekvSet::Check, items);
}

// ---- the position set -------------------------------------------------------------

RekvItem CashModeWidget::makePaymentMethodRekv()
{
    return RekvItem::fromValue(1214, oneByte(ui->cbSposobRascheta->currentData().toInt()));
}

RekvItem CashModeWidget::makePaymentSubjectRekv()
{
    return RekvItem::fromValue(1212, oneByte(ui->cbPredmetRascheta->currentData().toInt()));
}

RekvItem CashModeWidget::makeAgentSignRekv()
{
    return RekvItem::fromValue(1222, oneByte(agentFlags));
}

RekvItem CashModeWidget::makeAgentDataRekv()
{
    QByteArray value = nested(1073, text(agentInfo.payAgentPhone()));
    if (agentFlags & AgentInfo::TRANSFER_OPERATOR_KINDS) {
        value += nested(1026, text(agentInfo.payOperatorName()));
        value += nested(1075, text(agentInfo.payOperatorPhone()));
        value += nested(1005, text(agentInfo.payOperatorAddress()));
        value += nested(1016, text(agentInfo.payOperatorInn()));
        value += nested(1044, text(agentInfo.payAgentOperation()));
    }
    if (agentFlags & AgentInfo::RECEIVER_PHONE_KINDS)
        value += nested(1074, text(agentInfo.payReceiverPhone()));
    return RekvItem::fromValue(1223, value);
}

RekvItem CashModeWidget::makeSupplierDataRekv()
{
    return RekvItem::fromValue(1224, nested(1225, text(ui->cbPosProviderName->currentText()))
                                         + nested(1171, text(ui->lePosProviderPhone->text())));
}

RekvItem CashModeWidget::makeSupplierInnRekv()
{
    return textRekv(1226, InnText::toDevice(ui->lePosProviderInn->text()));
}

RekvItem CashModeWidget::makeUnitRekv()
{
    return textRekv(1197, ui->lePositionEdinica->text());
}

RekvItem CashModeWidget::makeProviderParamsRekv()
{
    return ProviderPaymentDetails::rekv(ProvidersLoader::getProvider(providerData.providerId()),
                                        providerData.payDetails());
}

RekvItem CashModeWidget::makeSubjectAdditionalRekv()
{
    return textRekv(1191, ui->lePositionAdditionRekv->text());
}

QList<RekvItem> CashModeWidget::positionRekvItems()
{
    QList<RekvItem> items{makePaymentMethodRekv(), makePaymentSubjectRekv()};
    if (agentFlags != 0)
        items << makeAgentSignRekv() << makeAgentDataRekv() << makeSupplierDataRekv() << makeSupplierInnRekv();
    const QString unit = ui->lePositionEdinica->text();
    KorvoSettings().addRekvHistory(1197, unit);
    if (!unit.isEmpty())
        items << makeUnitRekv();
    if (agentFlags != 0 && !providerData.payDetails().isEmpty())
        items << makeProviderParamsRekv();
    if (!ui->lePositionAdditionRekv->text().isEmpty())
        items << makeSubjectAdditionalRekv();
    return items;
}

void CashModeWidget::sendPositionRekvs(bool resend)
{
    Q_UNUSED(resend)
    // What was chosen for the position when it went out, not what the form
    // may show by now.
    startRekvSet(RekvSet::Position, outcome.outstandingRequisites().items);
}

void CashModeWidget::sendCommissionPositionRekvs(bool resend)
{
    Q_UNUSED(resend)
    startRekvSet(RekvSet::Commission, {RekvItem::fromValue(1212, oneByte(AGENT_FEE_SUBJECT))});
}

// ---- the correction set ---------------------------------------------------------------

RekvItem CashModeWidget::makeCorrectionTaxSystemRekv()
{
    KorvoSettings().addRekvHistory(1055, ui->cbCorrectionCheckFiscalSystem->currentData().toString());
    return RekvItem::fromValue(1055, oneByte(ui->cbCorrectionCheckFiscalSystem->currentData().toInt()));
}

RekvItem CashModeWidget::makeCorrectionTypeRekv()
{
    return RekvItem::fromValue(1173, oneByte(ui->cbCorrectionType->currentData().toInt()));
}

RekvItem CashModeWidget::makeCorrectionBasisRekv()
{
    // The document's date at 00:00 UTC, seconds since 1970, lowest byte first.
    const QDateTime midnight(ui->dtCorrectionReason->date(), QTime(0, 0), Qt::UTC);
    const QByteArray date = uint32ToBytes(quint32(midnight.toSecsSinceEpoch()), LittleEndianOrder);
    return RekvItem::fromValue(1174, nested(1177, text(ui->leCorrectionReasonName->text()))
                                         + nested(1178, date)
                                         + nested(1179, text(ui->leCorrectionReasonDocNumber->text())));
}

void CashModeWidget::sendCorrectionRekvs(bool resend)
{
    Q_UNUSED(resend)
    QList<RekvItem> items{makeCorrectionTaxSystemRekv(), makeCorrectionTypeRekv()};
    if (!ui->leCorrectionReasonName->text().isEmpty() && !ui->leCorrectionReasonDocNumber->text().isEmpty())
        items << makeCorrectionBasisRekv();
    startRekvSet(RekvSet::Correction, items);
}

// ---- a set under way ---------------------------------------------------------------------

CashModeWidget::CashOperation CashModeWidget::rekvSetOperation(RekvSet set) const
{
    switch (set) {
    case RekvSet::Check: return CheckRekvsSending;
    case RekvSet::Position: return PositionRekvsSending;
    case RekvSet::Commission: return CommissionRekvSending;
    case RekvSet::Correction: return CorrectionRekvsSending;
    case RekvSet::None: break;
    }
    return Idle;
}

void CashModeWidget::startRekvSet(RekvSet set, const QList<RekvItem> &items)
{
    rekvSet = set;
    rekvSender.start(items);
}

void CashModeWidget::rekvSetSending(bool resend)
{
    const char *key = "SEND_CHECK_MAIN_REKVS";
    QString waitText = WAIT_CHECK_REKVS;
    switch (rekvSet) {
    case RekvSet::Position:
        key = "SEND_POSITION_REKVS";
        waitText = WAIT_POSITION_REKVS;
        break;
    case RekvSet::Correction:
        key = "SEND_CORRECTION_REKVS";
        waitText = WAIT_CORRECTION_REKVS;
        break;
    case RekvSet::Commission:
        // No wait text of its own.
        key = "SEND_COMMISSION_POSITION_REKVS";
        waitText.clear();
        break;
    case RekvSet::Check:
    case RekvSet::None:
        break;
    }
    qDebug() << key << (resend ? "true" : "false");
    currentOperation = rekvSetOperation(rekvSet);
    if (!waitText.isEmpty())
        showWait(waitText);
}

void CashModeWidget::rekvSetResending(int attempt)
{
    qDebug() << "SEND_REKV_REPEAT" << attempt - 1;
    // A requisite whose result never comes would hold the new sending back.
    rekvSender.giveUpTasks();
    hideWait();
    showWait(WAIT_REKVS_ATTEMPT.arg(attempt));
}

void CashModeWidget::rekvSetCompleted()
{
    const RekvSet set = rekvSet;
    rekvSet = RekvSet::None;
    hideWait();

    switch (set) {
    case RekvSet::Position:
        outcome.requisitesTaken();
        ui->pbSendMainRekv->setEnabled(false);
        if (afterLineRekvs != Idle) {
            // They went before the request pressed, which goes on now.
            currentOperation = std::exchange(afterLineRekvs, int(Idle));
            sendRequestedCommand(FrMode::Registration);
            break;
        }
        endCashOperation();
        showInfo(POSITION_REGISTERED);
        break;
    case RekvSet::Commission:
        checkCommission.commissionRekvConfirmed();
        // A close or a payment may have more to do (a line too many
        // cancelled, say); a position goes on.
        if (afterCommissionAction == CloseAfterCommission || afterCommissionAction == PaymentAfterCommission)
            runCommissionSteps();
        else
            continueAfterCommission();
        break;
    case RekvSet::Correction: {
        qDebug() << "ALL_CORRECTION_REKVS_SENT";
        currentOperation = CorrectionCloseSent;
        FrCommandsController *controller = commandsController();
        if (controller)
            waitForResult(controller->sendCheckCloseCommand(FixNumber(100),
                                                         ui->cbCheckCorrectionPayType->currentData().toInt()),
                       FrCommandCode::CheckClose);
        break;
    }
    case RekvSet::Check:
    case RekvSet::None:
        setCheckRekvsSent(true);
        endCashOperation();
        showInfo(REKVS_SENT);
        break;
    }
}

void CashModeWidget::rekvSetFailed(quint16 tag, QByteArray answer)
{
    // The set has ended: nothing it was to lead to (the close or payment
    // after a commission, the close of a correction) follows. The register
    // refuses the same requisite again: a position left without it, or a
    // correction check, is the check's end, and the word says the way on.
    // The commission line's requisite is sent again before the check's next
    // line or close.
    const RekvSet set = rekvSet;
    rekvSet = RekvSet::None;
    hideWait();
    const bool deviceAnswer = answer.size() >= 2 && answer.at(0) == FrAnswer::LetterU;
    const quint8 code = deviceAnswer ? quint8(answer.at(1)) : FrAnswer::NoValidAnswer;
    const QString refusal = frErrorText(code);
    qDebug() << "REKV_SET_FAILED_SHOWN TAG=" << tag << "CODE=" << int(code) << "SET=" << int(set);
    QString word = REKVS_NOT_SENT + refusal;
    switch (set) {
    case RekvSet::Position: {
        const QString line = decoder->toUnicode(outcome.outstandingRequisites().line.name);
        outcome.requisitesGivenUp();
        word = LINE_REKV_REFUSED.arg(tag).arg(line, refusal);
        break;
    }
    case RekvSet::Commission:
        // Its requisite goes out again before the check's next line or
        // close, as one whose acknowledgement was lost.
        word = COMMISSION_REKV_REFUSED.arg(tag).arg(COMMISSION_POSITION, refusal);
        break;
    case RekvSet::Correction:
        word = CORRECTION_REKV_REFUSED.arg(tag).arg(refusal);
        break;
    case RekvSet::Check:
    case RekvSet::None:
        break;
    }
    endCashOperation();
    DialogService::warning(this, ERROR_TITLE, word);
}

void CashModeWidget::rekvSetExhausted(QList<quint16> outstandingTags)
{
    // The set's tasks leave the queue: the page and the queue are free while
    // the user is asked, and after the warning.
    rekvSender.giveUpTasks();
    hideWait();
    const QString tags = RequisiteSetSender::tagsText(outstandingTags);
    switch (rekvSet) {
    case RekvSet::Position:
        // No: the position just registered is cancelled; one registered
        // earlier stays without them, and its check is not closed.
        askToResend(POSITION_REKVS_QUESTION.arg(tags), &CashModeWidget::sendPositionRekvs,
                    afterLineRekvs == Idle ? &CashModeWidget::cancelPositionWithoutRekvs
                                           : &CashModeWidget::leavePositionWithoutRekvs);
        break;
    case RekvSet::Correction:
        askToResend(CORRECTION_REKVS_QUESTION.arg(tags), &CashModeWidget::sendCorrectionRekvs,
                    &CashModeWidget::requestCancelCheck);
        break;
    case RekvSet::Check:
    case RekvSet::Commission:
    case RekvSet::None:
        // The set and the operation are over with the warning: what the
        // register did not confirm is sent again by the next press (the
        // check's requisites by "Отправить реквизиты", the commission's 1212
        // by the next close or payment).
        rekvSender.abandon();
        rekvSet = RekvSet::None;
        endCashOperation();
        DialogService::warning(this, WARNING_TITLE, REKVS_WARNING.arg(tags));
        break;
    }
}

void CashModeWidget::askToResend(const QString &question, void (CashModeWidget::*resend)(bool),
                                 void (CashModeWidget::*undo)())
{
    const bool again = DialogService::question(this, WARNING_TITLE, question) == QMessageBox::Yes;
    // The answer counts only for the set it was asked about: one cut short
    // meanwhile (the link lost, say) has had its word.
    if (rekvSender.state() != RequisiteSetSender::State::Suspended) {
        qDebug() << "CASH_REKV_ANSWER_FOR_ENDED_SET";
        return;
    }
    if (again) {
        (this->*resend)(false);
        return;
    }
    rekvSender.abandon();
    rekvSet = RekvSet::None;
    (this->*undo)();
}

void CashModeWidget::cancelPositionWithoutRekvs()
{
    outcome.requisitesGivenUp();
    requestPositionCancel();
}

void CashModeWidget::leavePositionWithoutRekvs()
{
    outcome.requisitesGivenUp();
    endCashOperation();
    DialogService::warning(this, WARNING_TITLE, blockText());
}

void CashModeWidget::rekvSetAbandoned(RequisiteSetSender::AbandonReason reason)
{
    const CashOperation running = rekvSetOperation(rekvSet);
    rekvSet = RekvSet::None;
    afterLineRekvs = Idle;
    qDebug() << "CASH_REKV_SET_ABANDONED" << reason << "STATE=" << currentOperation;
    if (currentOperation == running) {
        hideWait();
        endCashOperation();
    }
    DialogService::warning(this, WARNING_TITLE,
                           reason == RequisiteSetSender::AbandonReason::LinkLost ? REKVS_CUT_BY_LINK
                                                                                 : REKVS_CUT_BY_CLEAR);
}
