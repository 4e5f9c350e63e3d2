#include "widgets/fiscal/agentinformationdialog.h"

#include "ui_agentinformationdialog.h"

#include <initializer_list>

AgentInformationDialog::AgentInformationDialog(quint8 flags, const AgentInfo &info,
                                               QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::AgentInformationDialog>())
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

    const bool transferOperator = flags & AgentInfo::TRANSFER_OPERATOR_KINDS;
    const std::initializer_list<QWidget *> transferOperatorRows = {
        ui->lbPayOperatorName,    ui->lePayOperatorName,   ui->lbPayOperatorPhone,
        ui->lePayOperatorPhone,   ui->lbPayOperatorAddress, ui->lePayOperatorAddress,
        ui->lbPayOperatorInn,     ui->lePayOperatorInn,    ui->lbPayAgentOperation,
        ui->lePayAgentOperation,
    };
    for (QWidget *widget : transferOperatorRows)
        widget->setVisible(transferOperator);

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
    info.setPayOperatorInn(ui->lePayOperatorInn->text().trimmed());
    info.setPayAgentOperation(ui->lePayAgentOperation->text());
    info.setPayAgentPhone(ui->lePayAgentPhone->text());
    info.setPayReceiverPhone(ui->lePayReceiverPhone->text());
    return info;
}

void AgentInformationDialog::on_pushButton_2_clicked()
{
    accept();
}
