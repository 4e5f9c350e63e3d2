// What the cash-mode page's presses send, checked before anything goes out:
// every text in the register's code page and within its field's bytes, every
// number within its command's range. The inputs take whatever is typed or
// pasted; a press that would send something else than what the form shows
// is refused with a word naming the field.

#include "widgets/fiscal/cashmodewidget.h"

#include "ui_cashmodewidget.h"

#include "widgets/common/deviceinputcheck.h"
#include "widgets/fiscal/agentinformationdialog.h"
#include "widgets/fiscal/cashmodetexts.h"

#include "dialogs/dialogservice.h"
#include "protocol/frcommandcodes.h"
#include "providers/providerpaymentdetails.h"
#include "providers/providersloader.h"

#include <QDate>
#include <QDebug>

using namespace CashModeTexts;

namespace {

// The inputs as a refusal names them: the captions of the form.
const QString FIELD_ADDITIONAL_CHECK_REKV = QStringLiteral("Доп. реквизит чека");
const QString FIELD_USER_REKV_NAME = QStringLiteral("Доп. реквизит пользователя, наименование");
const QString FIELD_USER_REKV_VALUE = QStringLiteral("Доп. реквизит пользователя, значение");
const QString FIELD_PRODUCT_NAME = QStringLiteral("Наименование товара");
const QString FIELD_PRODUCT_CODE = QStringLiteral("Код товарной номенклатуры");
const QString FIELD_UNIT = QStringLiteral("Единица измерения");
const QString FIELD_POSITION_REKV = QStringLiteral("Доп. реквизит");
const QString FIELD_TAX = QStringLiteral("Налог");
const QString FIELD_SECTION = QStringLiteral("Секция");
const QString FIELD_SUPPLIER = QStringLiteral("Поставщик");
const QString FIELD_SUPPLIER_PHONE = QStringLiteral("Телефон поставщика");
const QString FIELD_SUPPLIER_DETAILS = QStringLiteral("Платежные реквизиты поставщика");
const QString FIELD_CORRECTION_REASON = QStringLiteral("Основание для коррекции");
const QString FIELD_CORRECTION_DOC_NUMBER = QStringLiteral("Номер документа основания для коррекции");

} // namespace

void CashModeWidget::limitNumberInputs()
{
    // A quantity of 0 is no position; a tax number or a section past the
    // register's is none of its own; a document date before 1970 has no
    // count of seconds.
    ui->sbPositionProductCount->setMinimum(0.001);
    ui->sbFiscalNumber->setMaximum(FrCommandRange::HighestTaxNumber);
    ui->sbCorrectionFiscalNumber->setMaximum(FrCommandRange::HighestTaxNumber);
    ui->sbSection->setMaximum(FrCommandRange::HighestSection);
    ui->sbCorrectionSection->setMaximum(FrCommandRange::HighestSection);
    ui->dtCorrectionReason->setDateRange(QDate(FrCommandRange::FirstDocumentYear, 1, 1), QDate(2106, 2, 6));
}

bool CashModeWidget::refusedByCheck(const DeviceInputCheck &check)
{
    if (check.passed())
        return false;
    qDebug() << "CASH_PRESS_REFUSED_INPUT";
    DialogService::warning(this, WARNING_TITLE, check.word());
    return true;
}

bool CashModeWidget::checkRekvInputs()
{
    // Only what the set sends: a text left empty does not go.
    DeviceInputCheck check;
    check.text(ui->cbPhoneOrEmail->currentText(), ui->lePhoneOrEmail->text())
        .text(FIELD_ADDITIONAL_CHECK_REKV, ui->leAddBsoRekv->text());
    if (!ui->leAddRekvName->text().isEmpty() && !ui->leAddRekvValue->text().isEmpty())
        check.text(FIELD_USER_REKV_NAME, ui->leAddRekvName->text())
            .text(FIELD_USER_REKV_VALUE, ui->leAddRekvValue->text());
    return !refusedByCheck(check);
}

bool CashModeWidget::checkPositionInputs(bool cancel)
{
    // The command carries the name and the code in fields of their own width.
    DeviceInputCheck check;
    check.text(FIELD_PRODUCT_NAME, positionName(), FrCommandRange::PositionNameBytes)
        .text(FIELD_PRODUCT_CODE, ui->leBarcode->text(), FrCommandRange::PositionCodeBytes)
        .number(FIELD_TAX, ui->sbFiscalNumber->value(), 0, FrCommandRange::HighestTaxNumber)
        .number(FIELD_SECTION, ui->sbSection->value(), 0, FrCommandRange::HighestSection);
    if (!cancel) {
        // The requisites the position carries (a cancel carries none).
        check.text(FIELD_UNIT, ui->lePositionEdinica->text())
            .text(FIELD_POSITION_REKV, ui->lePositionAdditionRekv->text());
        if (agentFlags != 0) {
            for (const AgentInformationDialog::Field &field : AgentInformationDialog::sentFields(agentFlags, agentInfo))
                check.text(field.caption, field.text);
            check.text(FIELD_SUPPLIER, ui->cbPosProviderName->currentText())
                .text(FIELD_SUPPLIER_PHONE, ui->lePosProviderPhone->text());
            if (!providerData.payDetails().isEmpty())
                check.text(FIELD_SUPPLIER_DETAILS,
                           ProviderPaymentDetails::checkText(ProvidersLoader::getProvider(providerData.providerId()),
                                                             providerData.payDetails()));
        }
    }
    return !refusedByCheck(check);
}

bool CashModeWidget::checkCorrectionInputs()
{
    // The basis goes out only with both its texts.
    const QString reason = ui->leCorrectionReasonName->text();
    const QString number = ui->leCorrectionReasonDocNumber->text();
    if (reason.isEmpty() || number.isEmpty())
        return true;
    DeviceInputCheck check;
    check.text(FIELD_CORRECTION_REASON, reason).text(FIELD_CORRECTION_DOC_NUMBER, number);
    return !refusedByCheck(check);
}

bool CashModeWidget::checkShiftComment(const QString &comment)
{
    DeviceInputCheck check;
    check.text(SHIFT_COMMENT_FIELD, comment);
    return !refusedByCheck(check);
}
