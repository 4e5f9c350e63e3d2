/*
 * Edits the device's directory of discounts and markups by overriding the TableEditorWidget hooks.
 * resetEntries builds one entry per row, applyCellValue fills the entries from read cells, and
 * cellValue with fieldBytes turns an entry back into the bytes to write. A click in the list
 * selects an entry into the panel, and the save button copies only the inputs the user touched
 * back into that entry and marks those fields edited. Then reloadList and updateEditor redraw from
 * the shared discounts, currentIndex and the base's editedIndexes.
 */
#include "widgets/programming/discountaddeditorwidget.h"

#include "ui_discountaddeditorwidget.h"

#include "dialogs/dialogservice.h"
#include "widgets/common/readbackcells.h"

#include <QDebug>
#include <QHeaderView>

namespace {

// Table 14 fields.
constexpr int FIELD_NAME = 1;
constexpr int FIELD_TYPE = 2;
// The most bytes a discount's name holds.
constexpr int NAME_BYTES = 32;

const QString EDITED_ICON = QStringLiteral(":/small/resource/%1");
const QString EDITED_ICON_NAME = QStringLiteral("Edit-not-validated-icon.png");
const QColor MISSING_NAME(255, 0, 0, 30);

const QString TYPE_DISCOUNT = QStringLiteral("Скидка");
const QString TYPE_MARKUP_ITEM = QStringLiteral("Надбавка");
const QString TYPE_MARKUP = QStringLiteral("Наценка");
// The type as the register holds it, when it is neither of the two: its bytes.
const QString TYPE_AS_READ = QStringLiteral("Значение ККТ: %1");
const QString NO_BYTES = QStringLiteral("пусто");
// The combo's items: the two types, then the one of a value read out of them.
constexpr int TYPE_ITEMS = 2;
// The as-read item is only ever appended after the two type items, so it always sits at combo
// index 2.
constexpr int TYPE_AS_READ_ITEM = 2;

// A type cell the combo's two items give back as it is: one byte, 0 or 1.
bool isTypeByte(const QByteArray &value)
{
    // Only 0x00 or 0x01 counts as a type byte. A single 0x02, an empty value or two bytes such as
    // 00 01 do not, and these are shown as the register holds them.
    return value.size() == 1 && (value.at(0) == 0 || value.at(0) == 1);
}

const QString CONFIRM_TITLE = QStringLiteral("Подтверждение");
const QString CONFIRM_TEXT =
    QStringLiteral("У вас имеется несохраненных %1 скдки/наценки. Все данные будут потеряны. Продолжить?");
const QString WAIT_LOAD = QStringLiteral("Загрузка справочника...");
const QString WAIT_SAVE = QStringLiteral("Запись справочника");
const QString NOTHING_TITLE = QStringLiteral("Внимание");
const QString NOTHING_TEXT = QStringLiteral("Нет отредактированных записей для отправки в ККТ");
const QString WRITE_FAILED =
    QStringLiteral("При записи таблицы произошла ошибка. Не удалось записать ячейки:");
const QString EDITED_COUNT = QStringLiteral(" - отредактировано и не отправлено записей: %1");

} // namespace

// Fields 1 and 2 are this table's name and type cells. The list stays hidden until reloadList
// decides whether there is anything to show.
DiscountAddEditorWidget::DiscountAddEditorWidget(QWidget *parent)
    : TableEditorWidget(Table, Rows, {FIELD_NAME, FIELD_TYPE}, parent)
    , ui(new Ui::DiscountAddEditorWidget)
    , model(new QStandardItemModel(this))
{
    ui->setupUi(this);
    ui->tvDiscounts->setModel(model);
    ui->tvDiscounts->verticalHeader()->hide();
    ui->tvDiscounts->hide();
    // Item order matters: panelEntry reads combo index 1 as Markup and any other index as
    // Discount.
    ui->cbDiscountType->addItem(TYPE_DISCOUNT);
    ui->cbDiscountType->addItem(TYPE_MARKUP_ITEM);
    // Ties each input to its field; the save slot later asks isPanelTyped per field.
    watchPanelInput(FIELD_NAME, ui->leDiskountName);
    watchPanelInput(FIELD_TYPE, ui->cbDiscountType);
    showPanel();
    reloadEditDescriptionLabel();
}

DiscountAddEditorWidget::~DiscountAddEditorWidget()
{
    delete ui;
}

TableEditorWidget::Texts DiscountAddEditorWidget::texts() const
{
    // The order of the strings is the order of the Texts fields the base class uses for its
    // dialogs.
    return Texts{CONFIRM_TITLE, CONFIRM_TEXT, WAIT_LOAD, WAIT_SAVE, NOTHING_TITLE, NOTHING_TEXT, WRITE_FAILED};
}

void DiscountAddEditorWidget::loadDiscounts()
{
    loadTable();
}

void DiscountAddEditorWidget::save()
{
    saveTable();
}

void DiscountAddEditorWidget::resetEntries(int rows)
{
    // One entry for each 1-based row, so entry k belongs to row k+1.
    discounts.clear();
    for (int row = 1; row <= rows; ++row)
        discounts.append(DiscountInfo(row));
}

void DiscountAddEditorWidget::applyCellValue(const TableCell &cell, const QByteArray &value)
{
    // Cells carry 1-based rows: row 1 fills entry 0. A cell outside the entries resetEntries
    // created is dropped.
    const int index = cell.x() - 1;
    if (index < 0 || index >= discounts.size())
        return;
    if (cell.y() == FIELD_NAME)
        discounts[index].setName(decoder->toUnicode(value));
    else if (cell.y() == FIELD_TYPE)
        discounts[index].setType(value.size() == 1 && value.at(0) != 0 ? DiscountInfo::Markup
                                                                       : DiscountInfo::Discount);
}

QByteArray DiscountAddEditorWidget::cellValue(int index, int field) const
{
    return fieldBytes(discounts.at(index), field);
}

DiscountInfo DiscountAddEditorWidget::panelEntry() const
{
    DiscountInfo d;
    d.setName(ui->leDiskountName->text());
    d.setType(ui->cbDiscountType->currentIndex() == 1 ? DiscountInfo::Markup : DiscountInfo::Discount);
    return d;
}

QByteArray DiscountAddEditorWidget::fieldBytes(const DiscountInfo &d, int field) const
{
    // The type is written as a single byte holding the enum's value.
    if (field == FIELD_TYPE)
        return QByteArray(1, char(d.type()));
    // No length cut here; the 32-byte limit is enforced when the panel is applied, through
    // typedTextRefusal.
    const QByteArray name = encoder->fromUnicode(d.name());
    // An empty name goes to the device as one zero byte.
    return name.isEmpty() ? QByteArray(1, '\0') : name;
}

QString DiscountAddEditorWidget::cellName(const TableCell &cell) const
{
    // Builds the label used in messages about a cell, e.g. row 3's type gives "запись 3, тип";
    // unknown fields fall back to the field number.
    const QString entry = QStringLiteral("запись %1, ").arg(cell.x());
    if (cell.y() == FIELD_NAME)
        return entry + QStringLiteral("наименование");
    if (cell.y() == FIELD_TYPE)
        return entry + QStringLiteral("тип");
    return entry + QStringLiteral("поле %1").arg(cell.y());
}

void DiscountAddEditorWidget::on_tvDiscounts_clicked(QModelIndex index)
{
    // The selection is dropped first, so an invalid click leaves no entry selected.
    currentIndex = -1;
    if (index.isValid()) {
        currentIndex = index.row();
        showPanel();
    }
}

void DiscountAddEditorWidget::on_pbDiscountSave_clicked()
{
    ui->pbDiscountSave->setFocus(Qt::OtherFocusReason);
    // One read goes back as read; one typed must be in the code page and fit.
    const QString refused = typedTextRefusal(currentIndex, FIELD_NAME, ui->leDiskountName, NAME_BYTES);
    if (!refused.isEmpty()) {
        DialogService::warning(this, NOTHING_TITLE, refused);
        return;
    }
    // With nothing selected (-1), nothing is applied, but the list and panel are still redrawn.
    if (currentIndex >= 0 && currentIndex < discounts.size()) {
        DiscountInfo &d = discounts[currentIndex];
        const DiscountInfo typed = panelEntry();
        // An input the user left alone keeps the entry's value; the type as
        // read, chosen again, is the register's own.
        QList<int> typedFields;
        if (isPanelTyped(FIELD_NAME)) {
            d.setName(typed.name());
            typedFields << FIELD_NAME;
        }
        // Choosing the as-read item (index 2) writes nothing, and the entry keeps the type it was
        // read with.
        if (isPanelTyped(FIELD_TYPE) && ui->cbDiscountType->currentIndex() < TYPE_ITEMS) {
            d.setType(typed.type());
            typedFields << FIELD_TYPE;
        }
        // The number is always taken from the spin box and is never added to the typed fields.
        d.setNumber(ui->sbNumber->value());
        // typedFields may be empty when the user touched neither input.
        markEdited(currentIndex, typedFields);
    }
    reloadList();
    showPanel();
}

QString DiscountAddEditorWidget::typeAsRead(int index) const
{
    // Applied with a type chosen, the entry's type is the user's.
    QByteArray read;
    // Returns nothing when the user chose a type, the type bytes were not read, or they are 0 or
    // 1. Read bytes 00 01 give "Значение ККТ: 00 01", and an empty read gives the "пусто" text.
    if (isCellTyped(index, FIELD_TYPE) || !cellBytesRead(index, FIELD_TYPE, &read) || isTypeByte(read))
        return QString();
    return TYPE_AS_READ.arg(read.isEmpty() ? NO_BYTES : QString::fromLatin1(read.toHex(' ')));
}

QList<QWidget *> DiscountAddEditorWidget::editorInputs() const
{
    return {ui->sbNumber, ui->leDiskountName, ui->cbDiscountType, ui->pbDiscountSave};
}

void DiscountAddEditorWidget::updateEditor()
{
    const bool shown = currentIndex >= 0;
    for (QWidget *w : {static_cast<QWidget *>(ui->pbDiscountSave), static_cast<QWidget *>(ui->leDiskountName),
                       static_cast<QWidget *>(ui->cbDiscountType), static_cast<QWidget *>(ui->sbNumber),
                       static_cast<QWidget *>(ui->lbNumber), static_cast<QWidget *>(ui->lbName)})
        w->setVisible(shown);
    // Removes an as-read item left by a previously shown entry, so only the two types remain
    // before choosing.
    while (ui->cbDiscountType->count() > TYPE_ITEMS)
        ui->cbDiscountType->removeItem(ui->cbDiscountType->count() - 1);
    if (currentIndex >= 0 && currentIndex < discounts.size()) {
        const DiscountInfo &d = discounts.at(currentIndex);
        ui->sbNumber->setValue(d.number());
        ReadBackCells::showText(ui->leDiskountName, d.name());
        const QString asRead = typeAsRead(currentIndex);
        if (!asRead.isEmpty()) {
            // Neither item is what the register holds: the field says it.
            ui->cbDiscountType->addItem(asRead);
            ui->cbDiscountType->setCurrentIndex(TYPE_AS_READ_ITEM);
        } else {
            // The type's enum value is used directly as the combo index.
            ui->cbDiscountType->setCurrentIndex(int(d.type()));
        }
    } else {
        ui->sbNumber->setValue(0);
        ReadBackCells::showText(ui->leDiskountName, QString());
        // Index -1 leaves the combo showing nothing.
        ui->cbDiscountType->setCurrentIndex(-1);
    }
}

void DiscountAddEditorWidget::reloadList()
{
    // The model is held through a QPointer, so this returns if the model has already been deleted.
    if (!model)
        return;
    // clear() also removes the header labels, which is why they are set again after the rows.
    model->clear();
    for (int k = 0; k < discounts.size(); ++k) {
        const DiscountInfo &d = discounts.at(k);
        auto *position = new QStandardItem;
        position->setData(k + 1, Qt::DisplayRole);
        // Rows the base has marked edited get the not-yet-sent icon.
        if (editedIndexes.contains(k))
            position->setIcon(QIcon(EDITED_ICON.arg(EDITED_ICON_NAME)));
        auto *name = new QStandardItem(d.name());
        if (d.name().isEmpty())
            name->setBackground(MISSING_NAME);
        // A type neither item holds is listed as the panel shows it.
        const QString asRead = typeAsRead(k);
        // The list labels a nonzero type with TYPE_MARKUP, unless typeAsRead has raw bytes to
        // show.
        const QString type = !asRead.isEmpty() ? asRead : d.type() != 0 ? TYPE_MARKUP : TYPE_DISCOUNT;
        model->appendRow({position, name, new QStandardItem(type)});
    }
    model->setHorizontalHeaderLabels({QString(), QStringLiteral("Наименование"), QStringLiteral("Тип")});
    ui->tvDiscounts->setColumnWidth(0, 32);
    // At least 200, wide enough for the longest name.
    ui->tvDiscounts->resizeColumnToContents(1);
    ui->tvDiscounts->setColumnWidth(1, qMax(200, ui->tvDiscounts->columnWidth(1)));
    // At least 80, wide enough for a type shown as the register holds it.
    ui->tvDiscounts->resizeColumnToContents(2);
    ui->tvDiscounts->setColumnWidth(2, qMax(80, ui->tvDiscounts->columnWidth(2)));
    // With no entries, the "nothing configured" label takes the table's place.
    ui->lbNoDiscountConfigured->setVisible(discounts.isEmpty());
    ui->tvDiscounts->setVisible(!discounts.isEmpty());
}

void DiscountAddEditorWidget::reloadEditDescriptionLabel()
{
    const bool edited = !editedIndexes.isEmpty();
    ui->lvEditDescriptionIcon->setVisible(edited);
    ui->lvEditDescription->setVisible(edited);
    // The text is set even when hidden; with no edits it reads a count of 0.
    ui->lvEditDescription->setText(EDITED_COUNT.arg(editedIndexes.size()));
}
