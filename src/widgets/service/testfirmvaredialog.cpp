#include "widgets/service/testfirmvaredialog.h"

#include "ui_testfirmvaredialog.h"

TestFirmvareDialog::TestFirmvareDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TestFirmvareDialog>())
{
    ui->setupUi(this);
}

TestFirmvareDialog::~TestFirmvareDialog() = default;
