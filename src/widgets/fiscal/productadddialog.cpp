#include "widgets/fiscal/productadddialog.h"

#include "ui_productadddialog.h"

#include "dialogs/dialogservice.h"

namespace {

const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString NO_NAME = QStringLiteral("Введине наименование товара");

} // namespace

ProductAddDialog::ProductAddDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ProductAddDialog>())
{
    ui->setupUi(this);
}

ProductAddDialog::~ProductAddDialog() = default;

ProductItem ProductAddDialog::product() const
{
    return ProductItem(ui->leName->text(), FixNumber(ProductItem::PRICE_SCALE, ui->dbPrice->value()),
                       ui->leEdinica->text());
}

void ProductAddDialog::on_pushButton_clicked()
{
    if (ui->leName->text().isEmpty()) {
        DialogService::warning(this, WARNING_TITLE, NO_NAME);
        return;
    }
    accept();
}
