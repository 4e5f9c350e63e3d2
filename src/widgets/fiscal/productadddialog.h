#pragma once

#include "records/productitem.h"

#include <QDialog>

#include <memory>

namespace Ui {
class ProductAddDialog;
}

// Entry of a new product of the product directory: name, price (0 to
// 15000.00) and unit. "Ок" refuses an empty name with a warning and keeps the
// dialog open; the unit may stay empty and the price 0. Read product() after
// an accepted run.
class ProductAddDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProductAddDialog(QWidget *parent = nullptr);
    ~ProductAddDialog() override;

    // The name and unit as typed, the price at scale 100.
    ProductItem product() const;

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::ProductAddDialog> ui;
};
