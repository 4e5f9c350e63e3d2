#pragma once

#include "records/productitem.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class KorvoSettings;
class QStandardItemModel;

namespace Ui {
class ProductListDialog;
}

// The product directory: lists the products kept in the application settings,
// adds new ones ("Добавить", through ProductAddDialog), removes the selected
// one ("Удалить", no question asked) and picks one ("Ок", refused with a
// warning while no row is selected). Read selectedProduct() after an accepted
// run.
//
// The dialog keeps no copy of the directory: every operation reads it afresh
// and a change writes the whole list back. While nothing has ever been stored
// the six sample products are offered; they can be picked but are no entries
// of the directory: the first product added replaces them, and they cannot be
// removed. A directory the user emptied stays empty and says so. A change
// the settings store does not take (its file read-only, say) is said.
class ProductListDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProductListDialog(QWidget *parent = nullptr);
    ~ProductListDialog() override;

    // A copy of the product of the selected row, read afresh; a default
    // product when no row is selected or the row is no longer in the list.
    ProductItem selectedProduct() const;

    // Column widths of the list; the unit column is widened to what its
    // header needs, and the list (with the dialog) to its columns.
    static constexpr int NAME_WIDTH = 400;
    static constexpr int PRICE_WIDTH = 80;
    static constexpr int UNIT_WIDTH = 50;

public slots:
    // Fills the list from the stored directory and selects its first row.
    void reloadList();

private slots:
    void on_pbAdd_clicked();
    void on_pbRemove_clicked();
    void on_pbSelect_clicked();

private:
    // The row of the first selected cell, or -1.
    int selectedRow() const;
    // Has the store take the changed directory; one that does not take it
    // is said in a warning.
    void saveOrSay(KorvoSettings &settings);

    std::unique_ptr<Ui::ProductListDialog> ui;
    QPointer<QStandardItemModel> m_model;
};
