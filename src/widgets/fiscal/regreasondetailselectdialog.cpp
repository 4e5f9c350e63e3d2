/*
 * Lets the user tick reasons from regReasonDetails() and turns the ticks back into one bit mask.
 * The constructor builds one two-column row per reason. Each row's check item keeps the reason's
 * mask under MaskRole and starts ticked when that mask shares a bit with the mask passed in.
 * reasonMask() ORs the masks of the ticked rows, and the OK slot accepts only when that result is
 * not 0.
 */
#include "widgets/fiscal/regreasondetailselectdialog.h"

#include "ui_regreasondetailselectdialog.h"

#include "dialogs/dialogservice.h"
#include "records/regreasondetail.h"

#include <QHeaderView>
#include <QStandardItemModel>

namespace {

const QString TITLE_ATTENTION = QStringLiteral("Внимание");
const QString NOTHING_CHOSEN = QStringLiteral("Необходимо выбрать хотя бы один код причины перерегистрации");
const QString HEADER_DESCRIPTION = QStringLiteral("Описание");

constexpr int CHECK_COLUMN_WIDTH = 32;

} // namespace

RegReasonDetailSelectDialog::RegReasonDetailSelectDialog(quint32 mask, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::RegReasonDetailSelectDialog)
    , model(new QStandardItemModel(this))
{
    ui->setupUi(this);
    ui->tableView->setModel(model);
    ui->tableView->verticalHeader()->hide();

    const QList<RegReasonDetail> reasons = regReasonDetails();
    for (const RegReasonDetail &reason : reasons) {
        auto *check = new QStandardItem;
        check->setCheckable(true);
        check->setEditable(false);
        // A partial overlap is enough: with mask 0x6, a reason whose mask is 0x4 starts ticked.
        check->setCheckState((mask & reason.mask()) != 0 ? Qt::Checked : Qt::Unchecked);
        // The mask rides on the item, so reasonMask() maps rows back to bits without looking at
        // regReasonDetails() again.
        check->setData(reason.mask(), MaskRole);
        auto *text = new QStandardItem(reason.text());
        text->setEditable(false);
        model->appendRow({check, text});
    }
    model->setHorizontalHeaderLabels({QString(), HEADER_DESCRIPTION});
    // The style's smallest section may be wider than the check column.
    QHeaderView *header = ui->tableView->horizontalHeader();
    // Lowering the minimum first lets the 32-pixel width below take effect, and qMin leaves an
    // already smaller style minimum alone.
    header->setMinimumSectionSize(qMin(header->minimumSectionSize(), CHECK_COLUMN_WIDTH));
    ui->tableView->setColumnWidth(0, CHECK_COLUMN_WIDTH);
    header->setStretchLastSection(true);
}

RegReasonDetailSelectDialog::~RegReasonDetailSelectDialog()
{
    delete ui;
}

quint32 RegReasonDetailSelectDialog::reasonMask() const
{
    quint32 mask = 0;
    // model is a QPointer, so it reads as null once the model object is gone, and the result is
    // then 0.
    if (!model)
        return mask;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QStandardItem *check = model->item(row, 0);
        // Anything other than Unchecked counts. With rows 0x1 and 0x4 ticked the result is 0x5.
        if (check && check->checkState() != Qt::Unchecked)
            mask |= check->data(MaskRole).toUInt();
    }
    return mask;
}

void RegReasonDetailSelectDialog::on_pbOk_clicked()
{
    // The mask is computed at the click. An empty choice warns and leaves the dialog open.
    if (reasonMask() == 0) {
        DialogService::warning(this, TITLE_ATTENTION, NOTHING_CHOSEN);
        return;
    }
    accept();
}
