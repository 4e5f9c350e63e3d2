#include "widgets/service/testfirmvaredialog.h"

#include "ui_testfirmvaredialog.h"

#include "widgets/service/testfirmwarewidget.h"

TestFirmvareDialog::TestFirmvareDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TestFirmvareDialog>())
{
    ui->setupUi(this);
    // The test is named by the dialog's title where another page is refused.
    ui->wgtTest->setPageTitle(windowTitle());
}

TestFirmvareDialog::~TestFirmvareDialog() = default;

TestFirmwareWidget *TestFirmvareDialog::testWidget() const
{
    return ui->wgtTest;
}

void TestFirmvareDialog::on_pbDoTest_clicked()
{
    ui->wgtTest->doTest();
}
