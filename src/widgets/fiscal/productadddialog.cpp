/*
 * Collects a new product and closes only once the name is present and both texts pass the device
 * input check; product() builds the item from the fields as they stand.
 */
#include "widgets/fiscal/productadddialog.h"

#include "ui_productadddialog.h"

#include "dialogs/dialogservice.h"
#include "protocol/frcommandcodes.h"
#include "widgets/common/deviceinputcheck.h"

namespace {

const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString NO_NAME = QStringLiteral("Введине наименование товара");
// The fields as a refusal names them.
const QString FIELD_NAME = QStringLiteral("Наименование товара");
const QString FIELD_UNIT = QStringLiteral("Единица измерения");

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
    // The spin box's double becomes a fixed-point number at the product price scale.
    return ProductItem(ui->leName->text(), FixNumber(ProductItem::PRICE_SCALE, ui->dbPrice->value()),
                       ui->leEdinica->text());
}

void ProductAddDialog::on_pushButton_clicked()
{
    if (ui->leName->text().isEmpty()) {
        DialogService::warning(this, WARNING_TITLE, NO_NAME);
        return;
    }
    // The product goes to the register as a position's name and unit: as
    // typed, or not kept.
    DeviceInputCheck check;
    // The name is held to the register's byte limit for a position name; the unit is checked
    // without a length.
    check.text(FIELD_NAME, ui->leName->text(), FrCommandRange::PositionNameBytes)
        .text(FIELD_UNIT, ui->leEdinica->text());
    // A failed check keeps the dialog open and shows the check's own word, naming the field.
    if (!check.passed()) {
        DialogService::warning(this, WARNING_TITLE, check.word());
        return;
    }
    accept();
}
