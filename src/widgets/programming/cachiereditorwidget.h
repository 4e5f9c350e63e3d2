#pragma once

#include "records/cashman.h"
#include "widgets/programming/tableeditorwidget.h"

#include <QModelIndex>
#include <QPointer>
#include <QStandardItemModel>

namespace Ui {
class CachierEditorWidget;
}

// The cashier table of the device (table 3, rows 1 to 17; 16 is the
// administrator and 17 the system administrator): password, name and INN of
// every cashier. The user picks a cashier in the list, changes it in the
// editor row and applies it; the programming page then writes the edited
// cashiers.
class CachierEditorWidget : public TableEditorWidget
{
    Q_OBJECT

public:
    static constexpr quint8 Table = 3;
    static constexpr int Rows = 17;

    explicit CachierEditorWidget(QWidget *parent = nullptr);
    ~CachierEditorWidget() override;

    // Reads the whole table; the device is in mode 4.
    void loadCashmans();
    // Writes the edited cashiers; the device is in mode 4.
    void sendCashmans();

    QList<Cashman> cashmanList() const { return cashmans; }
    int currentCashman() const { return currentIndex; }

private slots:
    void on_tvCashmanList_clicked(QModelIndex index);
    void on_pbCashmanSave_clicked();
    void on_pbTestReload_clicked();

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
    QByteArray fieldBytes(const Cashman &c, int field) const;
    // The cashier as the panel's inputs give it.
    Cashman panelEntry() const;
    int indexOfName(const QString &name) const;
    int indexOfNumber(int number) const;
    int maxNumber() const;
    bool validateCashman();

    Ui::CachierEditorWidget *ui;
    QList<Cashman> cashmans;
    int currentIndex = -1;
    QPointer<QStandardItemModel> model;
};
