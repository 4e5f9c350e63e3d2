/*
 * Maps seven check boxes to bits 0 to 6 of a flags byte, in the order boxes() gives them. The
 * constructor ticks the box of each set bit, and agentFlags() reads the ticks back. OK accepts.
 */
#include "widgets/fiscal/agentkindselectdialog.h"

#include "ui_agentkindselectdialog.h"

AgentKindSelectDialog::AgentKindSelectDialog(quint8 flags, bool exclusive, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::AgentKindSelectDialog>())
{
    ui->setupUi(this);
    const QList<QCheckBox *> all = boxes();
    // Exclusivity is set before the boxes are ticked, so in exclusive mode each later tick clears
    // the earlier one.
    for (QCheckBox *box : all)
        box->setAutoExclusive(exclusive);
    // The loop stops at the box count, so bit 7 of flags is never read.
    for (int bit = 0; bit < all.size(); ++bit) {
        if (flags & (1u << bit))
            all.at(bit)->setChecked(true);
    }
}

AgentKindSelectDialog::~AgentKindSelectDialog() = default;

quint8 AgentKindSelectDialog::agentFlags() const
{
    quint8 flags = 0;
    const QList<QCheckBox *> all = boxes();
    for (int bit = 0; bit < all.size(); ++bit) {
        if (all.at(bit)->isChecked())
            flags |= quint8(1u << bit);
    }
    return flags;
}

void AgentKindSelectDialog::on_obOk_clicked()
{
    accept();
}

QList<QCheckBox *> AgentKindSelectDialog::boxes() const
{
    return {ui->cbAgentBankPay,  ui->cbAgentBankPaySub,   ui->cbAgentPay,  ui->cbAgentPaySub,
            ui->cbAgentPoverenn, ui->cbAgentComissionare, ui->cbAgentAgent};
}
