#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TestFirmvareDialog;
}

// The firmware test dialog. The test page it is to host is not built yet: the
// dialog shows an empty page and its close button.
class TestFirmvareDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TestFirmvareDialog(QWidget *parent = nullptr);
    ~TestFirmvareDialog() override;

private:
    std::unique_ptr<Ui::TestFirmvareDialog> ui;
};
