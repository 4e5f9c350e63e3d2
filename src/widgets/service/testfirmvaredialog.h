#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TestFirmvareDialog;
}

class TestFirmwareWidget;

// The firmware test dialog: the test page, "Закрыть" and "Выполнить
// проверку", which starts a test. The main window builds it anew for every
// test and destroys it when it closes.
class TestFirmvareDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TestFirmvareDialog(QWidget *parent = nullptr);
    ~TestFirmvareDialog() override;

    TestFirmwareWidget *testWidget() const;

private slots:
    void on_pbDoTest_clicked();

private:
    std::unique_ptr<Ui::TestFirmvareDialog> ui;
};
