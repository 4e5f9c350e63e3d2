/*
 * Shows the product directory kept in the settings store and changes it by writing the whole
 * stored list back. Opening, adding and removing each end in reloadList(), which rebuilds the
 * rows, the column widths and the first-row selection. selectedProduct() and removal map the
 * selected row onto a list read afresh, so the row index is the only link between the table and
 * the store.
 */
#include "widgets/fiscal/productlistdialog.h"

#include "ui_productlistdialog.h"

#include "dialogs/dialogservice.h"
#include "korvosettings.h"
#include "widgets/fiscal/productadddialog.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStandardItemModel>

namespace {

const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString NOTHING_SELECTED = QStringLiteral("Необходимо выбрать продукт из списка");
const QString NOT_SAVED = QStringLiteral("Справочник товаров не сохранён: %1");

const QString HEADER_NAME = QStringLiteral("Наименование");
const QString HEADER_PRICE = QStringLiteral("Цена");
const QString HEADER_UNIT = QStringLiteral("Единица измерения");

} // namespace

ProductListDialog::ProductListDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ProductListDialog>())
    , m_model(new QStandardItemModel(this))
{
    ui->setupUi(this);
    ui->tableView->setModel(m_model);
    ui->tableView->verticalHeader()->hide();
    reloadList();
}

ProductListDialog::~ProductListDialog() = default;

void ProductListDialog::reloadList()
{
    if (!m_model)
        return;
    // clear() drops the header labels along with the rows, so they are set again after the rows
    // are filled.
    m_model->clear();

    const KorvoSettings settings;
    const QList<ProductItem> items = settings.productItems();
    // An empty list hides the table and shows the empty-directory label in its place.
    ui->lbNoItems->setVisible(items.isEmpty());
    ui->tableView->setVisible(!items.isEmpty());
    // Only entries of the directory can be removed, not the samples.
    ui->pbRemove->setEnabled(settings.hasStoredProductItems() && !items.isEmpty());

    for (const ProductItem &item : items) {
        m_model->appendRow({new QStandardItem(item.name()),
                            new QStandardItem(item.price().toString()),
                            new QStandardItem(item.unit())});
    }
    m_model->setHorizontalHeaderLabels({HEADER_NAME, HEADER_PRICE, HEADER_UNIT});
    QTableView *table = ui->tableView;
    table->setColumnWidth(0, NAME_WIDTH);
    table->setColumnWidth(1, PRICE_WIDTH);
    // At least as wide as its header needs.
    table->setColumnWidth(2, qMax(UNIT_WIDTH, table->horizontalHeader()->sectionSizeHint(2)));
    // The list is wide enough for its columns, the scroll bar of a long list
    // beside them: the dialog grows rather than hide the unit column.
    table->setMinimumWidth(table->horizontalHeader()->length() + 2 * table->frameWidth()
                           + table->verticalScrollBar()->sizeHint().width());
    // The first product is taken by "Ок" unless another one is chosen.
    if (!items.isEmpty())
        table->selectRow(0);
}

ProductItem ProductListDialog::selectedProduct() const
{
    const int row = selectedRow();
    // Read again rather than taken from the model; the index counts into productItems(), which
    // includes the samples while nothing is stored.
    const QList<ProductItem> items = KorvoSettings().productItems();
    if (row < 0 || row >= items.size())
        return ProductItem();
    return items.at(row);
}

void ProductListDialog::on_pbAdd_clicked()
{
    ProductAddDialog dialog(this);
    if (DialogService::exec(&dialog) != QDialog::Accepted)
        return;
    {
        KorvoSettings settings;
        // The samples are not carried over into the directory.
        QList<ProductItem> items = settings.storedProductItems();
        items.append(dialog.product());
        settings.setProductItems(items);
        saveOrSay(settings);
    }
    reloadList();
}

void ProductListDialog::on_pbRemove_clicked()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    {
        KorvoSettings settings;
        QList<ProductItem> items = settings.storedProductItems();
        // A row past the stored list (a sample row, when the remove button is disabled anyway)
        // leaves everything as it is, with no reload.
        if (row >= items.size())
            return;
        // Rows and stored entries share one order, so the row index is the entry's index.
        items.removeAt(row);
        settings.setProductItems(items);
        saveOrSay(settings);
    }
    reloadList();
}

void ProductListDialog::saveOrSay(KorvoSettings &settings)
{
    if (!settings.save())
        DialogService::warning(this, WARNING_TITLE, NOT_SAVED.arg(settings.saveError()));
}

void ProductListDialog::on_pbSelect_clicked()
{
    // reloadList() selects row 0, so this warning only comes with an empty list or a selection the
    // user cleared.
    if (selectedRow() < 0) {
        DialogService::warning(this, WARNING_TITLE, NOTHING_SELECTED);
        return;
    }
    accept();
}

int ProductListDialog::selectedRow() const
{
    const QItemSelectionModel *selection = ui->tableView->selectionModel();
    if (!selection)
        return -1;
    const QModelIndexList selected = selection->selectedIndexes();
    // The first selected index gives the row; -1 when there is no selection model or nothing is
    // selected.
    return selected.isEmpty() ? -1 : selected.first().row();
}
