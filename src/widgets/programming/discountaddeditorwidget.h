#pragma once

#include "records/discountinfo.h"
#include "widgets/programming/tableeditorwidget.h"

#include <QModelIndex>
#include <QPointer>
#include <QStandardItemModel>

namespace Ui {
class DiscountAddEditorWidget;
}

// The device's directory of discounts and markups (table 14, rows 1 to 16):
// the name and the type of every entry.
class DiscountAddEditorWidget : public TableEditorWidget
{
    Q_OBJECT

public:
    static constexpr quint8 Table = 14;
    static constexpr int Rows = 16;

    explicit DiscountAddEditorWidget(QWidget *parent = nullptr);
    ~DiscountAddEditorWidget() override;

    // Reads the whole table; the device is in mode 4.
    void loadDiscounts();
    // Writes the edited entries; the device is in mode 4.
    void save();

    QList<DiscountInfo> discountList() const { return discounts; }

private slots:
    void on_tvDiscounts_clicked(QModelIndex index);
    void on_pbDiscountSave_clicked();

protected:
    Texts texts() const override;
    void resetEntries(int rows) override;
    void applyCellValue(const TableCell &cell, const QByteArray &value) override;
    QByteArray cellValue(int index, int field) const override;
    QString cellName(const TableCell &cell) const override;
    void reloadList() override;
    void reloadEditDescriptionLabel() override;
    void updateEditor() override;
    QList<QWidget *> editorInputs() const override;

private:
    QByteArray fieldBytes(const DiscountInfo &d, int field) const;
    // The type of the entry at index as the register holds it ("Значение ККТ:
    // 00 01") when neither item is that and the user has not chosen one;
    // empty otherwise. The list and the panel show it alike.
    QString typeAsRead(int index) const;
    // The entry as the panel's inputs give it.
    DiscountInfo panelEntry() const;

    Ui::DiscountAddEditorWidget *ui;
    int currentIndex = -1;
    QList<DiscountInfo> discounts;
    QPointer<QStandardItemModel> model;
};
