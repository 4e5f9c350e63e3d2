/*
 * Puts the seven agent texts of an AgentInfo into line edits and shows or hides their rows by the
 * agent-kind flags given at construction. agentInfo() builds a fresh AgentInfo from whatever the
 * edits hold, hidden rows included. sentFields picks the texts a position sends for a set of
 * flags. The OK slot runs each of those texts, taken from the edits, through DeviceInputCheck, and
 * accepts only when all pass; otherwise it warns and the dialog stays open.
 */
#include "widgets/fiscal/agentinformationdialog.h"

#include "ui_agentinformationdialog.h"

#include "widgets/common/deviceinputcheck.h"

#include "dialogs/dialogservice.h"

#include <initializer_list>

namespace {

// Title of the warning shown when a sent text fails the check.
const QString WARNING_TITLE = QStringLiteral("Внимание");
// The captions of the rows.
const QString OPERATOR_NAME = QStringLiteral("Наименование оператора перевода");
const QString OPERATOR_PHONE = QStringLiteral("Телефон оператора перевода");
const QString OPERATOR_ADDRESS = QStringLiteral("Адрес оператора перевода");
const QString OPERATOR_INN = QStringLiteral("ИНН оператора перевода");
const QString AGENT_OPERATION = QStringLiteral("Операция платежного агента");
const QString AGENT_PHONE = QStringLiteral("Телефон платежного агента");
const QString RECEIVER_PHONE = QStringLiteral("Телефон оператора по приему платежей");

} // namespace

AgentInformationDialog::AgentInformationDialog(quint8 flags, const AgentInfo &info,
                                               QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::AgentInformationDialog>())
    , m_flags(flags)
{
    ui->setupUi(this);

    ui->lePayOperatorName->setText(info.payOperatorName());
    ui->lePayOperatorPhone->setText(info.payOperatorPhone());
    ui->lePayOperatorAddress->setText(info.payOperatorAddress());
    // As it was typed: no padding for the cursor to land in.
    ui->lePayOperatorInn->setText(info.payOperatorInnAsEntered().trimmed());
    ui->lePayAgentOperation->setText(info.payAgentOperation());
    ui->lePayAgentPhone->setText(info.payAgentPhone());
    ui->lePayReceiverPhone->setText(info.payReceiverPhone());

    // Any bit of the mask is enough to show all the transfer-operator rows.
    const bool transferOperator = flags & AgentInfo::TRANSFER_OPERATOR_KINDS;
    const std::initializer_list<QWidget *> transferOperatorRows = {
        ui->lbPayOperatorName,    ui->lePayOperatorName,   ui->lbPayOperatorPhone,
        ui->lePayOperatorPhone,   ui->lbPayOperatorAddress, ui->lePayOperatorAddress,
        ui->lbPayOperatorInn,     ui->lePayOperatorInn,    ui->lbPayAgentOperation,
        ui->lePayAgentOperation,
    };
    // Only visibility changes, so hidden edits keep the text set above and agentInfo() still
    // returns it.
    for (QWidget *widget : transferOperatorRows)
        widget->setVisible(transferOperator);

    // The receiver phone row follows RECEIVING_OPERATOR_KINDS.
    const bool receivingOperator = flags & AgentInfo::RECEIVING_OPERATOR_KINDS;
    ui->lbPayReceiverPhone->setVisible(receivingOperator);
    ui->lePayReceiverPhone->setVisible(receivingOperator);
}

AgentInformationDialog::~AgentInformationDialog() = default;

AgentInfo AgentInformationDialog::agentInfo() const
{
    AgentInfo info;
    info.setPayOperatorName(ui->lePayOperatorName->text());
    info.setPayOperatorPhone(ui->lePayOperatorPhone->text());
    info.setPayOperatorAddress(ui->lePayOperatorAddress->text());
    // Spaces typed around the INN are not stored.
    info.setPayOperatorInn(ui->lePayOperatorInn->text().trimmed());
    info.setPayAgentOperation(ui->lePayAgentOperation->text());
    info.setPayAgentPhone(ui->lePayAgentPhone->text());
    info.setPayReceiverPhone(ui->lePayReceiverPhone->text());
    return info;
}

QList<AgentInformationDialog::Field> AgentInformationDialog::sentFields(quint8 flags, const AgentInfo &info)
{
    // The agent phone comes first and is listed for any flags, zero included.
    QList<Field> fields{{AGENT_PHONE, info.payAgentPhone()}};
    if (flags & AgentInfo::TRANSFER_OPERATOR_KINDS) {
        fields << Field{OPERATOR_NAME, info.payOperatorName()} << Field{OPERATOR_PHONE, info.payOperatorPhone()}
               << Field{OPERATOR_ADDRESS, info.payOperatorAddress()} << Field{OPERATOR_INN, info.payOperatorInn()}
               << Field{AGENT_OPERATION, info.payAgentOperation()};
    }
    // The receiver phone is added when flags hit RECEIVER_PHONE_KINDS.
    if (flags & AgentInfo::RECEIVER_PHONE_KINDS)
        fields << Field{RECEIVER_PHONE, info.payReceiverPhone()};
    return fields;
}

void AgentInformationDialog::on_pushButton_2_clicked()
{
    DeviceInputCheck check;
    // Checks the current edits, not the info passed to the constructor, and only the fields that
    // m_flags sends.
    for (const Field &field : sentFields(m_flags, agentInfo()))
        check.text(field.caption, field.text);
    if (!check.passed()) {
        // Returning without accept() leaves the dialog open for correction.
        DialogService::warning(this, WARNING_TITLE, check.word());
        return;
    }
    accept();
}
