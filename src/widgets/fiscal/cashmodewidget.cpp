/*
 * Runs a fiscal register's cash operations from one page: shifts, checks and their positions,
 * payments, commission lines, correction checks, cash in and out, and the money counters. A press
 * goes through startRequest, which stores the request in currentOperation and asks for a register
 * mode; frModeChanged then calls sendRequestedCommand, which sends the command and moves
 * currentOperation to a matching "Sent" state. frCommandAnswerHandler and frCommandErrorHandler
 * read each reply against that state, and either finish, chain the next step or end the operation.
 * A command cut short is noted in outcome and settled on a later press from fresh reads, while
 * checkCommission tracks what the open check owes. storeRecord writes both to the settings on
 * every change, so they survive a restart.
 */
#include "widgets/fiscal/cashmodewidget.h"

#include "ui_cashmodewidget.h"

#include "widgets/fiscal/cashmodetexts.h"

#include "dialogs/dialogservice.h"
#include "korvosettings.h"

#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frmoneyanswers.h"
#include "protocol/frtexts.h"

#include <QDateTime>
#include <QDebug>

#include <utility>

using namespace CashModeTexts;

namespace {

// Index of the sum kind in cbDiscountSummType: DISCOUNT_SUM_TYPES lists it first, so index 0 caps
// the discount at MONEY_LIMIT and any other index caps it at PERCENT_LIMIT.
constexpr int SUM_DISCOUNT_INDEX = 0;
// COMMISSION_KINDS lists "%" first, so index 0 caps the commission at PERCENT_LIMIT.
constexpr int PERCENT_COMMISSION_INDEX = 0;
// Both limits become spin box maxima: money up to 1000000, a percentage up to 100.
constexpr double MONEY_LIMIT = 1000000;
constexpr double PERCENT_LIMIT = 100;
// The position registered on the correction check, and the commission position.
constexpr int CORRECTION_TYPE_BY_PRESCRIPTION = 1;
// The "руб" item of COMMISSION_KINDS: positionCommission takes the value as money at this index
// and as a percentage at any other.
constexpr int COMMISSION_IN_ROUBLES_INDEX = 1;
// The page's record of what is pending in the settings.
const QString PENDING_OWNER = QStringLiteral("cash");
// Its parts that hold the commission the open check owes, and the check
// whose requisites were sent.
const QString COMMISSION_RECORD = QStringLiteral("commission");
// The keys are parts of the one map stored under PENDING_OWNER, next to what outcome.record() puts
// there.
const QString CHECK_REQUISITES_RECORD = QStringLiteral("checkRequisitesSent");

// Commands after which the register prints: a document (the report of a
// shift's opening or closing, the slip of a cash in or out, the last check
// again) or the check at its close or payment. The others print nothing.
bool printsOnRegister(quint8 cmdCode)
{
    // workLimit gives these commands the printing time limit and every other command the device
    // limit.
    switch (cmdCode) {
    case FrCommandCode::OpenCycle:
    case FrCommandCode::CloseCycle:
    case FrCommandCode::CheckClose:
    case FrCommandCode::CheckPayment:
    case FrCommandCode::Introduction:
    case FrCommandCode::Encashment:
    case FrCommandCode::PrintLastCheck:
        return true;
    default:
        return false;
    }
}

// Check, correction and close kinds.
struct ComboItem
{
    // The shown text, stored as UTF-8 and converted by fill.
    const char *text;
    // Kept as the item's data; dataOf reads it back, and it is the value sent to the register, not
    // the index.
    int data;
};

// Each tax system's data is a distinct bit, from 1 up to 32; restoreCheckRekvs finds the saved one
// by this data.
const ComboItem TAX_SYSTEMS[] = {
    {"Общая", 1}, {"Упрощенная доход", 2}, {"Упрощенная доход минус расход", 4},
    {"Единый налог на вмененный доход", 8}, {"Единый с/х налог", 16}, {"Патентная система", 32},
};
// The data is the byte sendCheckOpenCommand gets, and noteCut and the open's confirmation record
// it too.
const ComboItem CHECK_TYPES[] = {
    {"Чек продажи(приход)", 1}, {"Чек возврата продажи", 2}, {"Чек покупки(расход)", 4},
    {"Чек возврата покупки", 5},
};
// Numbered 1 to 7; index 3 selects the item with data 4.
const ComboItem PAYMENT_METHODS[] = {
    {"Предоплата 100%", 1}, {"Предоплата", 2}, {"Аванс", 3}, {"Полный расчет", 4},
    {"Частичный расчет и кредит", 5}, {"Передача в кредит", 6}, {"Оплата кредита", 7},
};
const ComboItem PAYMENT_SUBJECTS[] = {
    {"Товар", 1}, {"Подакцизный товар", 2}, {"Работа", 3}, {"Услуга", 4},
    {"Ставка азартной игрый", 5}, {"Выигрыш азартной игры", 6}, {"Лотерейный билет", 7},
    {"Выигрыш лотереи", 8}, {"Предоставление РИД", 9}, {"Платеж или выплата", 10},
    {"Агентское вознаграждение", 11}, {"Составной предмет расчета", 12}, {"Иной предмет расчета", 13},
};
// Shared by the payment, correction and close combo boxes, which then send the same numbers.
const ComboItem PAY_TYPES[] = {
    {"Наличные", 1}, {"Карта, электронные деньги", 2}, {"Предоплата, аванс", 3},
    {"Постоплата, кредит", 4}, {"Встречным предоставлением", 5},
};
// Sent as the discount kind byte of sendPosition.
const ComboItem DISCOUNT_TYPES[] = {{"Скидка", 0}, {"Наценка", 1}};
// Index and data differ here: index 0 (the sum) sends 1 and index 1 sends 0. The limit slot goes
// by the index and the command goes by the data.
const ComboItem DISCOUNT_SUM_TYPES[] = {{"Суммовая", 1}, {"Процентная", 0}};
// Sent as the check kind when the correction check is opened.
const ComboItem CORRECTION_CHECK_TYPES[] = {{"Коррекция прихода", 7}, {"Коррекция расхода", 9}};
// Data 1 equals CORRECTION_TYPE_BY_PRESCRIPTION, which makes the reason name and document number
// required.
const ComboItem CORRECTION_TYPES[] = {{"Самостоятельная операция", 0}, {"Операция по предписанию", 1}};
// Items without data: restoreCheckRekvs selects index 1 when the saved contact holds '@'.
const char *const CONTACT_KINDS[] = {"Телефон покупателя", "Email покупателя"};
const char *const COMMISSION_KINDS[] = {"%", "руб"};
// Both lists start on "Полный расчет" and "Услуга".
constexpr int DEFAULT_PAYMENT_METHOD_INDEX = 3;
constexpr int DEFAULT_PAYMENT_SUBJECT_INDEX = 3;

// Adds the items in array order with their data; N is deduced from the array, so nothing can
// overrun it.
template<size_t N>
void fill(QComboBox *combo, const ComboItem (&items)[N])
{
    for (const ComboItem &item : items)
        combo->addItem(QString::fromUtf8(item.text), item.data);
}

// Text-only items: dataOf on such a combo box reads an invalid QVariant, which gives 0.
template<size_t N>
void fill(QComboBox *combo, const char *const (&texts)[N])
{
    for (const char *text : texts)
        combo->addItem(QString::fromUtf8(text));
}

// With no item selected, currentData() is invalid and this returns 0.
int dataOf(const QComboBox *combo)
{
    return combo->currentData().toInt();
}

// Keeps only the low 8 bits: a value of 300 is sent as 44.
quint8 byteOf(const QSpinBox *spin)
{
    return quint8(spin->value() & 0xFF);
}

// Every money value here is a FixNumber with 100 as its first argument; quantities use 1000.
FixNumber money(double value)
{
    return FixNumber(100, value);
}

// The operation a request begins, as the log names it.
const char *requestName(int request)
{
    // The operation's name for beginCashOperation and the log; a request not listed gets the
    // generic name.
    switch (request) {
    case CashModeWidget::CashInRequest: return "CASH_IN";
    case CashModeWidget::CashOutRequest: return "CASH_OUT";
    case CashModeWidget::PaymentRequest: return "PAYMENT";
    case CashModeWidget::CheckOpenRequest: return "OPEN_CHECK";
    case CashModeWidget::CheckCancelRequest: return "CANCEL_CHECK";
    case CashModeWidget::CheckCloseRequest: return "CLOSE_CHECK";
    case CashModeWidget::PositionRequest: return "REGISTER_POSITION";
    case CashModeWidget::PositionCancelRequest: return "CANCEL_POSITION";
    case CashModeWidget::CommissionPositionRequest: return "COMMISSION_POSITION";
    case CashModeWidget::ShiftOpenRequest: return "OPEN_SHIFT";
    case CashModeWidget::ShiftCloseRequest: return "CLOSE_SHIFT";
    case CashModeWidget::CorrectionCheckRequest: return "CORRECTION_CHECK";
    case CashModeWidget::CheckRekvsRequest: return "CHECK_REQUISITES";
    default: return "CASH_REQUEST";
    }
}

} // namespace

// The base is built first, so commandsController() and encoder are ready when rekvSender and
// checkCommission are initialised.
CashModeWidget::CashModeWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(new Ui::CashModeWidget)
    , rekvSender(commandsController())
    , checkCommission(encoder->fromUnicode(COMMISSION_POSITION))
{
    ui->setupUi(this);
    limitNumberInputs();
    ui->mainTabWidget->setCurrentIndex(0);
    ui->pbProductList->setVisible(true);
    // It is enabled only by a check opened from this page.
    ui->pbSendMainRekv->setEnabled(false);

    // Every input whose value an operation sends, and the buttons of the
    // dialogs that fill some of them in: locked from a press to the end of
    // its operation, so that what goes out is what was pressed (and checked
    // at the press). The tabs only show the inputs; they stay free.
    addOperationInputs({
        // The check: its kind, requisites and close.
        ui->cbCheckType, ui->cbFiscalSystem, ui->cbPhoneOrEmail, ui->lePhoneOrEmail, ui->leAddBsoRekv,
        ui->leAddRekvName, ui->leAddRekvValue, ui->sbCloseCheckSumm, ui->cbCloseCheckPayType,
        // The position: agent and supplier, then its own data.
        ui->pbResetAgentKind, ui->pbChangeAgentKind, ui->pbPositionAgentInfo, ui->cbPosProviderName,
        ui->lePosProviderPhone, ui->lePosProviderInn, ui->wgPosProviderParams, ui->lePosProductName,
        ui->pbProductList, ui->sbPositionSumm, ui->sbPositionProductCount, ui->sbPosCommission,
        ui->cbPosCommissionKind, ui->lePositionEdinica, ui->sbFiscalNumber, ui->sbSection, ui->cbDiscountType,
        ui->sbDiscauntSumm, ui->cbDiscountSummType, ui->leBarcode, ui->cbSposobRascheta, ui->cbPredmetRascheta,
        ui->lePositionAdditionRekv,
        // The payment.
        ui->cbCheckPayType, ui->sbCheckPaySumm,
        // The correction check.
        ui->sbCorrectionCheckSumm, ui->cbCheckCorrectionPayType, ui->cbCorrectionCheckFiscalSystem,
        ui->sbCorrectionFiscalNumber, ui->sbCorrectionSection, ui->cbCorrectionCheckType, ui->cbCorrectionType,
        ui->leCorrectionReasonName, ui->dtCorrectionReason, ui->leCorrectionReasonDocNumber,
        // Cash in and out.
        ui->sbInOutSumm,
    });

    // The requisite sender reports each stage of a set to the page's slots.
    connect(&rekvSender, &RequisiteSetSender::sending, this, &CashModeWidget::rekvSetSending);
    connect(&rekvSender, &RequisiteSetSender::resending, this, &CashModeWidget::rekvSetResending);
    connect(&rekvSender, &RequisiteSetSender::completed, this, &CashModeWidget::rekvSetCompleted);
    connect(&rekvSender, &RequisiteSetSender::failed, this, &CashModeWidget::rekvSetFailed);
    connect(&rekvSender, &RequisiteSetSender::exhausted, this, &CashModeWidget::rekvSetExhausted);
    connect(&rekvSender, &RequisiteSetSender::abandoned, this, &CashModeWidget::rekvSetAbandoned);
    // Without a controller no clear or state notice arrives, so modeClearDone stays false and
    // stateSeen passes everything by.
    if (FrCommandsController *controller = commandsController()) {
        // After the base's own handlers: the base sends its state request on
        // the clear's reply, and the state reaches the page before the base.
        connect(controller, &FrCommandsController::clearBufferComplete, this, &CashModeWidget::modeBufferCleared);
        connect(controller, &FrCommandsController::frStateReceivedGlobal, this, &CashModeWidget::stateSeen);
    }

    // The buttons' operations, each behind the one refusal while an operation
    // runs, and behind the settle of a command cut short for those that may
    // change the register (the check's cancel, the way out of a check, goes
    // out past a step of the check).
    using Operation = void (CashModeWidget::*)();
    // One button with the member it runs and when a pending outcome is settled before it.
    struct Press
    {
        QAbstractButton *button;
        Operation run;
        SettleFirst settle;
    };
    const Press presses[] = {
        {ui->pbCheckOpen, &CashModeWidget::on_pbCheckOpen_clicked, SettleFirst::Always},
        {ui->pbCloseCycle, &CashModeWidget::on_pbCloseCycle_clicked, SettleFirst::Always},
        {ui->pbCancelCheck, &CashModeWidget::on_pbCancelCheck_clicked, SettleFirst::UnlessCheckStep},
        {ui->pbSendMainRekv, &CashModeWidget::on_pbSendMainRekv_clicked, SettleFirst::Always},
        {ui->pbCloseCheck, &CashModeWidget::on_pbCloseCheck_clicked, SettleFirst::Always},
        {ui->pbRegPosition, &CashModeWidget::on_pbRegPosition_clicked, SettleFirst::Always},
        {ui->pbCycleOpen, &CashModeWidget::on_pbCycleOpen_clicked, SettleFirst::Always},
        {ui->pbRegCheckPayment, &CashModeWidget::on_pbRegCheckPayment_clicked, SettleFirst::Always},
        {ui->pbCorrectionCheck, &CashModeWidget::on_pbCorrectionCheck_clicked, SettleFirst::Always},
        {ui->pbIntroduction, &CashModeWidget::on_pbIntroduction_clicked, SettleFirst::Always},
        {ui->pbEncashment, &CashModeWidget::on_pbEncashment_clicked, SettleFirst::Always},
        {ui->pbKKTMoneyRequest, &CashModeWidget::on_pbKKTMoneyRequest_clicked, SettleFirst::Never},
        {ui->pbPosCancel, &CashModeWidget::on_pbPosCancel_clicked, SettleFirst::Always},
        {ui->pbPrintLastCheck, &CashModeWidget::on_pbPrintLastCheck_clicked, SettleFirst::Never},
    };
    // Each click is refused while another operation runs. The button text is kept without its '&'
    // mnemonic for the settle words. When settledFirst starts a settle instead, the press is not
    // run, and the user presses again once the settle is done.
    for (const Press &press : presses) {
        connect(press.button, &QAbstractButton::clicked, this,
                [this, button = press.button, run = press.run, settle = press.settle] {
                    if (refusedWhileOperationRuns())
                        return;
                    pressedButton = button->text().remove(QLatin1Char('&'));
                    if (!settledFirst(settle))
                        (this->*run)();
                });
    }

    // What was pending when the program last ended is pending still, and
    // the open check owes what it owed.
    const QVariantMap record = KorvoSettings().pendingOutcome(PENDING_OWNER);
    outcome.restore(record);
    checkCommission.restore(record.value(COMMISSION_RECORD).toMap());
    // The check's requisites sent hold for that check only: the next state
    // tells whether it is still open.
    rekvsCheck = CheckCommission::CheckId::fromRecord(record.value(CHECK_REQUISITES_RECORD));
    mainRekvsSent = rekvsCheck.known;
    rekvsCheckToVerify = rekvsCheck.known;
    // From here on, any change in outcome or checkCommission rewrites the whole stored record
    // through storeRecord.
    outcome.setRecordObserver([this](const QVariantMap &) { storeRecord(); });
    checkCommission.setRecordObserver([this](const QVariantMap &) { storeRecord(); });

    fillComboBoxes();
    fillProviders();
    restoreAgentData();
    // The unit field starts with the text kept in the requisite history under 1197.
    ui->lePositionEdinica->setText(KorvoSettings().rekvHistory(1197));
    // Enables only the operation button of the tab shown.
    updateButtons();
}

CashModeWidget::~CashModeWidget()
{
    delete ui;
}

// Builds one map from the pending outcome and adds the commission only when it has content. The
// requisite check is added only while sent and known, so setCheckRekvsSent(false) drops it from
// the stored record.
void CashModeWidget::storeRecord() const
{
    QVariantMap record = outcome.record();
    const QVariantMap commission = checkCommission.record();
    if (!commission.isEmpty())
        record.insert(COMMISSION_RECORD, commission);
    if (mainRekvsSent && rekvsCheck.known)
        record.insert(CHECK_REQUISITES_RECORD, rekvsCheck.record());
    KorvoSettings::storePendingOutcome(PENDING_OWNER, record);
}

// Every state answer updates the commission. The restored requisite flag is checked once, on the
// first answer FrOpenCheck accepts: it stands if the check there is the one stored, and otherwise
// it is cleared and stored again.
void CashModeWidget::checkStateRead(const QByteArray &stateAnswer)
{
    checkCommission.stateReported(stateAnswer);
    if (!rekvsCheckToVerify || !FrOpenCheck(stateAnswer).isValid())
        return;
    rekvsCheckToVerify = false;
    if (CheckCommission::CheckId::of(stateAnswer) == rekvsCheck)
        return;
    qWarning() << "CHECK_REQUISITES_OF_ANOTHER_CHECK_DROPPED";
    setCheckRekvsSent(false);
}

// Ties the sent flag to checkCommission's current check; clearing it also clears that id, and the
// record is written at once.
void CashModeWidget::setCheckRekvsSent(bool sent)
{
    mainRekvsSent = sent;
    rekvsCheck = sent ? checkCommission.check() : CheckCommission::CheckId();
    storeRecord();
}

// cbFiscalSystem and cbPhoneOrEmail are filled before restoreCheckRekvs, so its findData and its
// index 1 have items to match.
void CashModeWidget::fillComboBoxes()
{
    // The slots are connected already: the first item of each combo box runs
    // its slot (the discount and commission limits, the supplier panel).
    fill(ui->cbFiscalSystem, TAX_SYSTEMS);
    fill(ui->cbCorrectionCheckFiscalSystem, TAX_SYSTEMS);
    fill(ui->cbPhoneOrEmail, CONTACT_KINDS);
    fill(ui->cbDiscountType, DISCOUNT_TYPES);
    fill(ui->cbDiscountSummType, DISCOUNT_SUM_TYPES);
    restoreCheckRekvs();
    fill(ui->cbCheckType, CHECK_TYPES);
    fill(ui->cbSposobRascheta, PAYMENT_METHODS);
    ui->cbSposobRascheta->setCurrentIndex(DEFAULT_PAYMENT_METHOD_INDEX);
    fill(ui->cbPredmetRascheta, PAYMENT_SUBJECTS);
    ui->cbPredmetRascheta->setCurrentIndex(DEFAULT_PAYMENT_SUBJECT_INDEX);
    fill(ui->cbPosCommissionKind, COMMISSION_KINDS);
    fill(ui->cbCheckPayType, PAY_TYPES);
    fill(ui->cbCheckCorrectionPayType, PAY_TYPES);
    fill(ui->cbCloseCheckPayType, PAY_TYPES);
    fill(ui->cbCorrectionCheckType, CORRECTION_CHECK_TYPES);
    fill(ui->cbCorrectionType, CORRECTION_TYPES);
    ui->dtCorrectionReason->setDateTime(QDateTime::currentDateTime());
}

// Fills the check's requisite fields from the values kept in the settings history under their
// numbers.
void CashModeWidget::restoreCheckRekvs()
{
    const KorvoSettings settings;
    // No item is selected when the saved tax system matches none.
    ui->cbFiscalSystem->setCurrentIndex(ui->cbFiscalSystem->findData(settings.rekvHistory(1055).toInt()));
    const QString contact = settings.rekvHistory(1008);
    ui->lePhoneOrEmail->setText(contact);
    // A contact with '@' is taken as an email and selects the second kind; any other contact keeps
    // the first.
    if (contact.contains(QLatin1Char('@')))
        ui->cbPhoneOrEmail->setCurrentIndex(1);
    ui->leAddRekvName->setText(settings.rekvHistory(1085));
    ui->leAddRekvValue->setText(settings.rekvHistory(1086));
    ui->leAddBsoRekv->setText(settings.rekvHistory(1192));
}

// ---- form slots ------------------------------------------------------------------

void CashModeWidget::on_cbPhoneOrEmail_currentIndexChanged(int index)
{
    Q_UNUSED(index)
}

void CashModeWidget::on_cbCashProvider_currentIndexChanged(int index)
{
    Q_UNUSED(index)
}

// Goes by the index, not by the item's data: e.g. index 0 (the sum, data 1) gives a maximum of
// 1000000.
void CashModeWidget::on_cbDiscountSummType_currentIndexChanged(int index)
{
    ui->sbDiscauntSumm->setMaximum(index == SUM_DISCOUNT_INDEX ? MONEY_LIMIT : PERCENT_LIMIT);
}

// At index 0 ("%") the maximum is 100; at "руб" it is 1000000.
void CashModeWidget::on_cbPosCommissionKind_currentIndexChanged(int index)
{
    ui->sbPosCommission->setMaximum(index == PERCENT_COMMISSION_INDEX ? PERCENT_LIMIT : MONEY_LIMIT);
}

// Refreshes the buttons on every tab change, and reads the counters on the first visit of the cash
// tab.
void CashModeWidget::on_mainTabWidget_currentChanged(int index)
{
    Q_UNUSED(index)
    updateButtons();
    FrCommandsController *controller = commandsController();
    // An operation or a requisite set under way keeps the first reading for
    // a later visit.
    if (ui->mainTabWidget->currentWidget() == ui->tabInOutMoney && firstMoneyVisit && controller
        && controller->isConnected() && !isOperationActive() && !rekvSender.isActive()) {
        // Cleared only when the read is started; a read skipped, refused or cut sets the flag
        // back.
        firstMoneyVisit = false;
        // true also reads the shift totals, not only the cash in the drawer.
        readCountersAutomatically(true);
    }
}

// Each operation button is enabled only on its own tab; the buttons not named here are not
// touched.
void CashModeWidget::updateButtons()
{
    const QWidget *tab = ui->mainTabWidget->currentWidget();
    ui->pbRegPosition->setEnabled(tab == ui->tabRegPosition);
    ui->pbRegCheckPayment->setEnabled(tab == ui->tabPayment);
    ui->pbIntroduction->setEnabled(tab == ui->tabInOutMoney);
    ui->pbEncashment->setEnabled(tab == ui->tabInOutMoney);
    ui->pbCorrectionCheck->setEnabled(tab == ui->tabCorrectionCheck);
}

// ---- buttons ------------------------------------------------------------------------

bool CashModeWidget::rekvSetRunning() const
{
    return rekvSender.isActive();
}

// The base refusal gets a reason text only while a requisite set runs; in any other case the empty
// string is passed.
bool CashModeWidget::refusedWhileOperationRuns()
{
    return refusedWhileBusy(rekvSetRunning() ? REKV_SET_RUNNING : QString());
}

// Every operation of this page starts here, so a pending automatic read reopens the first visit.
void CashModeWidget::beginCashOperation(const QString &name)
{
    // The operation's mode change clears what an automatic read still
    // awaits: the next visit of the tab reads again.
    if (automaticReadsUnderWay())
        firstMoneyVisit = true;
    beginOperation(name);
}

// Resets the page's step and the request waiting for line requisites, then drops queued steps
// before the base ends the operation.
void CashModeWidget::endCashOperation()
{
    currentOperation = Idle;
    afterLineRekvs = Idle;
    // A counter still queued is read no more.
    cancelSteps();
    endOperation();
}

// True while checkCommission has a step to take: refuse, send its requisite, or cancel or register
// the line.
bool CashModeWidget::commissionWorkAhead() const
{
    return checkCommission.nextStep() != CheckCommission::Step::None;
}

// Starts an operation only when none is active, so a request chained inside one (after commission,
// after line requisites, the cancel offered on an error) stays in it. The register's answer to the
// mode request reaches frModeChanged, which sends the command.
void CashModeWidget::startRequest(CashOperation request, const QString &waitText, quint8 mode)
{
    if (!isOperationActive())
        beginCashOperation(QString::fromLatin1(requestName(request)));
    currentOperation = request;
    // What the register shows counts from this mode change.
    modeClearDone = false;
    outcome.forgetPicture();
    qDebug() << "CASH_REQUEST" << request << "MODE" << int(mode);
    showWait(waitText);
    requestMode(mode);
}

void CashModeWidget::on_pbIntroduction_clicked()
{
    startRequest(CashInRequest, WAIT_CASH_MODE, FrMode::Registration);
}

void CashModeWidget::on_pbEncashment_clicked()
{
    startRequest(CashOutRequest, WAIT_CASH_MODE, FrMode::Registration);
}

void CashModeWidget::requestPayment()
{
    startRequest(PaymentRequest, WAIT_CASH_MODE, FrMode::Registration);
}

// The close fields go back to the first pay type and zero. The requisite flag is cleared at the
// press, before the register has answered.
void CashModeWidget::on_pbCheckOpen_clicked()
{
    ui->cbCloseCheckPayType->setCurrentIndex(0);
    ui->sbCloseCheckSumm->setValue(0);
    startRequest(CheckOpenRequest, WAIT_CASH_MODE, FrMode::Registration);
    ui->pbSendMainRekv->setEnabled(true);
    setCheckRekvsSent(false);
}

void CashModeWidget::on_pbCancelCheck_clicked()
{
    requestCancelCheck();
}

void CashModeWidget::requestCancelCheck()
{
    startRequest(CheckCancelRequest, WAIT_CASH_MODE, FrMode::Registration);
}

void CashModeWidget::requestCloseCheck()
{
    startRequest(CheckCloseRequest, WAIT_CASH_MODE, FrMode::Registration);
}

// Provider data is saved even when the press is then refused. Requisites sent come first, then the
// INN and input checks.
void CashModeWidget::on_pbRegPosition_clicked()
{
    saveProviderData();
    if (!mainRekvsSent) {
        DialogService::warning(this, WARNING_TITLE, REKVS_BEFORE_POSITION);
        ui->mainTabWidget->setCurrentWidget(ui->tabMainRekvs);
        return;
    }
    if (!checkPositionInns() || !checkPositionInputs(false))
        return;
    startRequest(PositionRequest, WAIT_CASH_MODE, FrMode::Registration);
}

// A cancel passes the input check with true and skips the requisite and INN checks.
void CashModeWidget::on_pbPosCancel_clicked()
{
    if (!checkPositionInputs(true))
        return;
    requestPositionCancel();
}

void CashModeWidget::requestPositionCancel()
{
    startRequest(PositionCancelRequest, WAIT_CASH_MODE, FrMode::Registration);
}

void CashModeWidget::requestCommissionPosition()
{
    startRequest(CommissionPositionRequest, WAIT_CASH_MODE, FrMode::Registration);
}

void CashModeWidget::on_pbCycleOpen_clicked()
{
    // The page is held from the press, its question included.
    beginCashOperation(QString::fromLatin1(requestName(ShiftOpenRequest)));
    // Cancel gives an empty comment, and the shift is opened all the same.
    shiftComment = DialogService::getText(this, SHIFT_COMMENT_TITLE, SHIFT_COMMENT_LABEL, QLineEdit::Normal,
                                          QString());
    // It is printed on the report: as typed, or not at all.
    if (!checkShiftComment(shiftComment)) {
        endCashOperation();
        return;
    }
    startRequest(ShiftOpenRequest, WAIT_REGISTRATION, FrMode::Registration);
}

// The only request that asks for the shift closing mode; sendRequestedCommand expects exactly that
// mode for it.
void CashModeWidget::on_pbCloseCycle_clicked()
{
    startRequest(ShiftCloseRequest, WAIT_SHIFT_CLOSING, FrMode::ShiftClosing);
}

// Checks run in this order, and the first failure stops the press: reason name and document number
// (by prescription only), then a positive sum, then checkCorrectionInputs.
void CashModeWidget::on_pbCorrectionCheck_clicked()
{
    if (dataOf(ui->cbCorrectionType) == CORRECTION_TYPE_BY_PRESCRIPTION) {
        if (ui->leCorrectionReasonName->text().isEmpty()) {
            DialogService::warning(this, WARNING_TITLE, NO_CORRECTION_REASON);
            return;
        }
        if (ui->leCorrectionReasonDocNumber->text().isEmpty()) {
            DialogService::warning(this, WARNING_TITLE, NO_CORRECTION_DOC_NUMBER);
            return;
        }
    }
    if (ui->sbCorrectionCheckSumm->value() <= 0) {
        DialogService::warning(this, WARNING_TITLE, BAD_CORRECTION_SUM);
        return;
    }
    if (!checkCorrectionInputs())
        return;
    startRequest(CorrectionCheckRequest, WAIT_CASH_MODE, FrMode::Registration);
}

void CashModeWidget::on_pbSendMainRekv_clicked()
{
    if (!checkRekvInputs())
        return;
    startRequest(CheckRekvsRequest, WAIT_CASH_MODE, FrMode::Registration);
}

// A positive sum is required; any commission work goes first, and PaymentAfterCommission brings
// the payment back after it.
void CashModeWidget::on_pbRegCheckPayment_clicked()
{
    if (ui->sbCheckPaySumm->value() <= 0) {
        DialogService::warning(this, WARNING_TITLE, BAD_PAYMENT_SUM);
        return;
    }
    if (commissionWorkAhead()) {
        afterCommissionAction = PaymentAfterCommission;
        requestCommissionPosition();
        return;
    }
    requestPayment();
}

// Commission work comes before the close, which then comes back through CloseAfterCommission.
void CashModeWidget::on_pbCloseCheck_clicked()
{
    if (commissionWorkAhead()) {
        afterCommissionAction = CloseAfterCommission;
        requestCommissionPosition();
        return;
    }
    requestCloseCheck();
}

// Sent at once, with no mode change and no settle before it (SettleFirst::Never).
void CashModeWidget::on_pbPrintLastCheck_clicked()
{
    FrCommandsController *controller = commandsController();
    if (!controller || refusedWithoutLink())
        return;
    beginCashOperation(QStringLiteral("PRINT_LAST_CHECK"));
    currentOperation = PrintLastCheckSent;
    waitForResult(controller->sendPrintLastCheckCommand());
}

// ---- money counters ---------------------------------------------------------------------

void CashModeWidget::on_pbKKTMoneyRequest_clicked()
{
    if (refusedWithoutLink())
        return;
    doKktFullMoneyRequest();
}

// Two reads in a row; each adds its own wait, and the reading ends on the last reply.
void CashModeWidget::doKktFullMoneyRequest()
{
    doKktMoneyRequest();
    doKktCycleMoneyRequest();
}

void CashModeWidget::doKktMoneyRequest()
{
    sendMoneyRead(WAIT_MONEY, &FrCommandsController::sendGetFrMoneyCommand);
}

void CashModeWidget::doKktCycleMoneyRequest()
{
    sendMoneyRead(WAIT_CYCLE_MONEY, &FrCommandsController::sendGetFrCycleMoneyCommand);
}

// Joins the operation already running, if any, instead of starting a second one.
void CashModeWidget::sendMoneyRead(const QString &waitText, CommandSendInfo (FrCommandsController::*send)())
{
    FrCommandsController *controller = commandsController();
    // Without a link the read would wait in the queue, and the page with it.
    if (!controller || !controller->isConnected()) {
        qDebug() << "MONEY_READ_SKIPPED_WITHOUT_LINK";
        return;
    }
    if (!isOperationActive())
        beginCashOperation(QStringLiteral("MONEY_READ"));
    showWait(waitText);
    waitForResult((controller->*send)());
}

// The reads run only once runWhenRegisterFree grants the register; without a link the next visit
// of the tab tries again.
void CashModeWidget::readCountersAutomatically(bool withShiftTotals)
{
    // Another page's operation goes first: nothing of it is held back or
    // cleared by a look at the tab.
    runWhenRegisterFree([this, withShiftTotals] {
        FrCommandsController *controller = commandsController();
        if (!controller || !controller->isConnected()) {
            qDebug() << "AUTOMATIC_MONEY_READ_SKIPPED_WITHOUT_LINK";
            firstMoneyVisit = true;
            return;
        }
        qDebug() << "AUTOMATIC_MONEY_READ SHIFT_TOTALS=" << withShiftTotals;
        sendAutomaticRead(controller->sendGetFrMoneyCommand());
        if (withShiftTotals)
            sendAutomaticRead(controller->sendGetFrCycleMoneyCommand());
    });
}

// The mark sends the replies only to the counter fields and keeps them out of operationWaitsLeft
// and the operation's outcome.
void CashModeWidget::sendAutomaticRead(CommandSendInfo info)
{
    addTimedWaitTid(info, m_deviceWorkLimit, AutomaticReadMark);
}

bool CashModeWidget::automaticReadsUnderWay() const
{
    return waitCount(AutomaticReadMark) > 0;
}

// Counts only the operation's own waits: e.g. three waits, one of them automatic, leaves two, so
// this is true.
bool CashModeWidget::operationWaitsLeft() const
{
    return waitTids.size() > waitCount(AutomaticReadMark);
}

// An answer FrMoneyAnswer rejects is logged in hex and leaves the field as it was.
void CashModeWidget::kktMoneyRequestHandlel(QByteArray ba)
{
    const FrMoneyAnswer answer(ba);
    if (!answer.isValid()) {
        qDebug().noquote() << "ERROR_GET_MONEY_RESULT" << ba.toHex(' ');
        return;
    }
    ui->leKKTCurrentMoney->setText(answer.cash().toString());
}

// The two shift totals fill their two fields; a rejected answer changes neither.
void CashModeWidget::kktCycleMoneyRequestHandlel(QByteArray ba)
{
    const FrShiftTotalsAnswer answer(ba);
    if (!answer.isValid()) {
        qDebug().noquote() << "ERROR_GET_CYCLE_MONEY_RESULT" << ba.toHex(' ');
        return;
    }
    ui->leKktCycleSumm1->setText(answer.sales().toString());
    ui->leKktCycleSumm2->setText(answer.purchases().toString());
}

// ---- the device's side --------------------------------------------------------------------

void CashModeWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    if (error) {
        hideWait();
        endCashOperation();
        if (mode == FrMode::ShiftClosing)
            DialogService::warning(this, MODE3_ERROR_TITLE, MODE3_ERROR);
        return;
    }
    qDebug().noquote() << "CHECK_COMMISSION" << checkCommission.describe() << outcome.describe();
    sendRequestedCommand(mode);
}

// Only a clear that comes during this page's mode change counts.
void CashModeWidget::modeBufferCleared()
{
    if (isOperationActive() && isModeChangeActive())
        modeClearDone = true;
}

// Only states read after this mode change's clear describe the register as the operation finds it;
// the earlier ones are not passed to outcome.
void CashModeWidget::stateSeen(const FrStateCommandAnswer &state)
{
    if (!isOperationActive() || !isModeChangeActive() || !modeClearDone)
        return;
    outcome.stateReported(state.data());
    checkStateRead(state.data());
}

// The values from CashInRequest to CheckRekvsRequest count as requests. A "Sent" state, Idle, or a
// mode other than the request wants ends the operation with nothing sent.
void CashModeWidget::sendRequestedCommand(quint8 mode)
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    const quint8 wanted = currentOperation == ShiftCloseRequest ? FrMode::ShiftClosing : FrMode::Registration;
    if (currentOperation < CashInRequest || currentOperation > CheckRekvsRequest || mode != wanted) {
        qDebug() << "CASH_NOTHING_TO_SEND STATE=" << currentOperation << "MODE=" << int(mode);
        endCashOperation();
        return;
    }

    switch (currentOperation) {
    case CashInRequest:
    case CashOutRequest: {
        // The drawer first: what it holds tells, should the result be lost,
        // whether the register made the operation.
        const bool in = currentOperation == CashInRequest;
        // The GetMoney reply to the baseline read calls sendCashOperation, which sends the cash
        // command itself.
        currentOperation = in ? CashInCounted : CashOutCounted;
        sendReads(OutcomeSettle::baselineReads(in ? OutcomeSettle::Command::CashIn : OutcomeSettle::Command::CashOut));
        break;
    }
    case PaymentRequest:
        // A check block refuses the payment; line requisites still owed are sent first.
        if (refusedForTheCheck() || lineRekvsFirst())
            break;
        // What the register said of the check may leave commission to settle.
        if (checkCommission.nextStep() != CheckCommission::Step::None) {
            afterCommissionAction = PaymentAfterCommission;
            runCommissionSteps();
            break;
        }
        currentOperation = PaymentSent;
        waitForResult(controller->sendCheckPaymentCommand(money(ui->sbCheckPaySumm->value()),
                                                       dataOf(ui->cbCheckPayType)),
                   FrCommandCode::CheckPayment);
        break;
    case CheckOpenRequest:
        currentOperation = CheckOpenSent;
        // The check kind goes as one byte of the selected item's data.
        waitForResult(controller->sendCheckOpenCommand(quint8(dataOf(ui->cbCheckType))), FrCommandCode::CheckOpen);
        break;
    case CheckCancelRequest:
        currentOperation = CheckCancelSent;
        waitForResult(controller->sendCheckCancelCommand(), FrCommandCode::CheckCancel);
        break;
    case CheckCloseRequest:
        if (refusedForTheCheck() || lineRekvsFirst())
            break;
        if (checkCommission.nextStep() != CheckCommission::Step::None) {
            afterCommissionAction = CloseAfterCommission;
            runCommissionSteps();
            break;
        }
        currentOperation = CheckCloseSent;
        waitForResult(controller->sendCheckCloseCommand(money(ui->sbCloseCheckSumm->value()),
                                                     dataOf(ui->cbCloseCheckPayType)),
                   FrCommandCode::CheckClose);
        break;
    case PositionRequest:
    case PositionCancelRequest:
        // The state just read may say that the requisites sent before the
        // program started again were another check's.
        if (currentOperation == PositionRequest && !mainRekvsSent) {
            endCashOperation();
            DialogService::warning(this, WARNING_TITLE, REKVS_BEFORE_POSITION);
            break;
        }
        // A position or a commission line without its requisites gets them
        // first: after another line it could not.
        if (lineRekvsFirst())
            break;
        // The commission's requisite goes before the position, and afterCommissionAction remembers
        // which of the two to take up again.
        if (checkCommission.rekvOutstanding()) {
            afterCommissionAction =
                currentOperation == PositionRequest ? PositionAfterCommission : PositionCancelAfterCommission;
            sendCommissionStep(CheckCommission::Step::SendRekv);
            break;
        }
        currentOperation = currentOperation == PositionRequest ? PositionSent : PositionCancelSent;
        // The line and its requisites are kept, so noteCut and the confirmation can name them
        // after the command.
        stepLine = positionLine();
        // The requisites chosen for it, kept with it until the register has
        // them.
        stepRekvs = currentOperation == PositionSent ? positionRekvItems() : QList<RekvItem>();
        sendPosition(currentOperation == PositionCancelSent);
        break;
    case CommissionPositionRequest:
        if (refusedForTheCheck() || lineRekvsFirst())
            break;
        runCommissionSteps();
        break;
    case ShiftOpenRequest:
        currentOperation = ShiftOpenSent;
        // The shift comment is converted by text() before it is sent.
        waitForResult(controller->sendOpenCycleCommand(text(shiftComment)), FrCommandCode::OpenCycle);
        break;
    case ShiftCloseRequest:
        currentOperation = ShiftCloseSent;
        waitForResult(controller->sendCloseCycleCommand(), FrCommandCode::CloseCycle);
        break;
    // Only the open is sent here; its reply chains to the correction position and then to the
    // correction requisites.
    case CorrectionCheckRequest:
        currentOperation = CorrectionOpenSent;
        waitForResult(controller->sendCheckOpenCommand(quint8(dataOf(ui->cbCorrectionCheckType))),
                   FrCommandCode::CheckOpen);
        break;
    case CheckRekvsRequest:
        // Here false is passed, as in every call this page makes to the senders of requisite sets.
        sendCheckMainRekvs(false);
        break;
    default:
        break;
    }
}

// Commands that print get m_printingWorkLimit, all others m_deviceWorkLimit.
int CashModeWidget::workLimit(quint8 cmdCode) const
{
    return printsOnRegister(cmdCode) ? m_printingWorkLimit : m_deviceWorkLimit;
}

// Shows the step's text only inside an operation and only when the step has one; the wait is timed
// by the command's work limit.
void CashModeWidget::waitForResult(quint8 tid, quint8 cmdCode)
{
    const QString text = stepWaitText();
    if (isOperationActive() && !text.isEmpty())
        showWait(text);
    addTimedWaitTid(tid, cmdCode, workLimit(cmdCode));
}

QString CashModeWidget::stepWaitText() const
{
    switch (currentOperation) {
    case ShiftOpenSent: return WAIT_SHIFT_OPENING;
    case ShiftCloseSent: return WAIT_SHIFT_CLOSING_REPORT;
    case CheckOpenSent: return WAIT_CHECK_OPENING;
    case CheckCancelSent: return WAIT_CHECK_CANCEL;
    case CheckCloseSent: return WAIT_CHECK_CLOSING;
    case PositionSent: return WAIT_POSITION;
    case PositionCancelSent: return WAIT_POSITION_CANCEL;
    case PaymentSent: return WAIT_PAYMENT;
    case CashInCounted: return WAIT_CASH_IN_COUNT;
    case CashInSent: return WAIT_CASH_IN;
    case CashOutCounted: return WAIT_CASH_OUT_COUNT;
    case CashOutSent: return WAIT_CASH_OUT;
    case PrintLastCheckSent: return WAIT_LAST_CHECK;
    case CorrectionOpenSent:
    case CorrectionPositionSent: return WAIT_CORRECTION;
    case CorrectionCloseSent: return WAIT_CORRECTION_CLOSING;
    default:
        // The commission steps, the settle and the counters show theirs.
        return QString();
    }
}

void CashModeWidget::waitForResult(CommandSendInfo info)
{
    waitForResult(info.tid(), info.commandCode());
}

// Runs after the drawer count. Any state other than CashInCounted sends the cash out, with the
// same sum field.
void CashModeWidget::sendCashOperation()
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    if (currentOperation == CashInCounted) {
        currentOperation = CashInSent;
        waitForResult(controller->sendIntroductionCommand(money(ui->sbInOutSumm->value())),
                      FrCommandCode::Introduction);
    } else {
        currentOperation = CashOutSent;
        waitForResult(controller->sendEncashmentCommand(money(ui->sbInOutSumm->value())), FrCommandCode::Encashment);
    }
}

// Sends the form's position. The quantity is scaled by 1000 and the price and discount by 100; the
// tax and section spin boxes keep only their low byte; cancel picks a cancel over a registration.
void CashModeWidget::sendPosition(bool cancel)
{
    waitForResult(commandsController()->sendRegPostionCommand(
        text(positionName()), money(ui->sbPositionSumm->value()),
        FixNumber(1000, ui->sbPositionProductCount->value()), quint8(dataOf(ui->cbDiscountType)),
        money(ui->sbDiscauntSumm->value()), quint8(dataOf(ui->cbDiscountSummType)), byteOf(ui->sbFiscalNumber),
        byteOf(ui->sbSection), text(ui->leBarcode->text()), cancel));
}

// A commission line: its amount as price, quantity raw 1000 (one unit, as in commissionLine), no
// discount, and zero for the remaining bytes.
void CashModeWidget::sendCommissionPosition(bool cancel)
{
    waitForResult(commandsController()->sendRegPostionCommand(text(COMMISSION_POSITION),
                                                           FixNumber(100, commissionStepAmount),
                                                           FixNumber(1000, qint64(1000)), 0, FixNumber(100), 0,
                                                           0, 0, QByteArray(), cancel));
}

// The line as checkCommission and outcome keep it: the position's name with the raw values of
// price, quantity and commission.
CheckCommission::Line CashModeWidget::positionLine() const
{
    CheckCommission::Line line;
    line.name = text(positionName());
    line.price = money(ui->sbPositionSumm->value()).raw();
    line.quantity = FixNumber(1000, ui->sbPositionProductCount->value()).raw();
    line.commission = positionCommission();
    return line;
}

// Zero or less owes nothing. In roubles the value is the commission itself; otherwise it is a
// share of price × quantity: e.g. 150.00 × 2 at 10% gives 30.00.
qint64 CashModeWidget::positionCommission() const
{
    const double commission = ui->sbPosCommission->value();
    if (commission <= 0)
        return 0;
    if (ui->cbPosCommissionKind->currentIndex() == COMMISSION_IN_ROUBLES_INDEX)
        return money(commission).raw();
    const double part = ui->sbPositionSumm->value() * ui->sbPositionProductCount->value() * commission / 100;
    return money(part).raw();
}

// With no step left, the action waiting on the commission is taken up; otherwise the next step is
// sent.
void CashModeWidget::runCommissionSteps()
{
    const CheckCommission::Step step = checkCommission.nextStep();
    qDebug().noquote() << "COMMISSION_STEP" << int(step) << checkCommission.describe();
    if (step == CheckCommission::Step::None) {
        continueAfterCommission();
        return;
    }
    sendCommissionStep(step);
}

// Each step but Refuse shows WAIT_COMMISSION. The line steps move currentOperation and set
// commissionStepAmount, and their replies come back through frCommandAnswerHandler.
void CashModeWidget::sendCommissionStep(CheckCommission::Step step)
{
    switch (step) {
    case CheckCommission::Step::None:
        break;
    case CheckCommission::Step::Refuse:
        qWarning().noquote() << "CLOSE_REFUSED_COMMISSION_UNDETERMINED" << checkCommission.describe();
        endCashOperation();
        DialogService::warning(this, WARNING_TITLE, COMMISSION_UNDETERMINED);
        break;
    // currentOperation is left as it is for the requisite.
    case CheckCommission::Step::SendRekv:
        // The set of the commission has no text of its own: this one stays
        // up until what follows it.
        showWait(WAIT_COMMISSION);
        qDebug() << "COMMISSION_REKV_RETRY";
        sendCommissionPositionRekvs(false);
        break;
    case CheckCommission::Step::CancelLine:
        showWait(WAIT_COMMISSION);
        currentOperation = CommissionCancelSent;
        commissionStepAmount = checkCommission.lineToCancel();
        sendCommissionPosition(true);
        break;
    case CheckCommission::Step::RegisterLine:
        showWait(WAIT_COMMISSION);
        currentOperation = CommissionPositionSent;
        commissionStepAmount = checkCommission.pending();
        sendCommissionPosition(false);
        break;
    }
}

// Position goes through startRequest, not through the press, so the press checks are not repeated;
// with no action stored the operation ends.
void CashModeWidget::continueAfterCommission()
{
    switch (afterCommissionAction) {
    case CloseAfterCommission:
        qDebug() << "CLOSING_CHECK_AFTER_REG_COMISSION";
        requestCloseCheck();
        break;
    case PaymentAfterCommission:
        qDebug() << "START_PAYMENT_AFTER_REG_COMISSION";
        requestPayment();
        break;
    case PositionAfterCommission:
        startRequest(PositionRequest, WAIT_CASH_MODE, FrMode::Registration);
        break;
    case PositionCancelAfterCommission:
        requestPositionCancel();
        break;
    default:
        endCashOperation();
        break;
    }
}
// One unit of the correction sum, with no discount and no barcode, and with the correction form's
// tax and section bytes.
void CashModeWidget::sendCorrectionPosition()
{
    waitForResult(commandsController()->sendRegPostionCommand(
        text(CORRECTION_POSITION), money(ui->sbCorrectionCheckSumm->value()), FixNumber(1000, qint64(1000)), 0,
        FixNumber(100), 0, byteOf(ui->sbCorrectionFiscalNumber), byteOf(ui->sbCorrectionSection), QByteArray(),
        false));
}

// Cuts by timeout or link on an automatic read leave the operation running and only reopen the
// first visit.
void CashModeWidget::frStepCut(const CutStep &step)
{
    // An automatic read is no part of the operation: its cut ends nothing
    // (but the user's "Прервать", which gives up what the overlay shows).
    if (step.by != CutBy::User && !step.modeChange && step.mark == AutomaticReadMark) {
        qDebug() << "AUTOMATIC_MONEY_READ_CUT TID=" << int(step.tid) << "BY=" << int(step.by);
        firstMoneyVisit = true;
        return;
    }
    // A set under way is given up only when the user or the exit cuts the step.
    if ((step.by == CutBy::User || step.by == CutBy::Exit) && rekvSender.isActive()) {
        // The set under way is given up with the operation.
        qDebug() << "CASH_REKV_SET_ABORTED_BY_USER";
        rekvSender.giveUpTasks();
        rekvSender.abandon();
        rekvSet = RekvSet::None;
    }
    // A command the register may have run waits for the next press to be
    // settled; the word asks the cashier to check the register meanwhile.
    if (step.outcomeUnknown && !step.modeChange)
        noteCut();
    // Declined before anything was sent: the request stays as the user left
    // it, and a later press replaces it.
    if (step.by != CutBy::NoLink) {
        currentOperation = Idle;
        afterLineRekvs = Idle;
    }
    WaitCommandWidget::frStepCut(step);
}

// Steps that make a document on the register: a printer fault on one of them is settled from the
// figures, not reported as a plain refusal.
bool CashModeWidget::stepMakesDocument() const
{
    switch (currentOperation) {
    case ShiftOpenSent:
    case ShiftCloseSent:
    case CheckCloseSent:
    case CashInSent:
    case CashOutSent:
    case CorrectionCloseSent:
        return true;
    default:
        return false;
    }
}

// Built from commissionStepAmount at call time, so it names the line the last commission step
// sent.
CheckCommission::Line CashModeWidget::commissionLine() const
{
    CheckCommission::Line line;
    line.name = text(COMMISSION_POSITION);
    line.price = commissionStepAmount;
    line.quantity = 1000;
    return line;
}

// Returns false for states that change nothing on the register, so nothing pending is recorded for
// them.
bool CashModeWidget::noteCut()
{
    using Command = OutcomeSettle::Command;
    const CheckCommission::Line commission = commissionLine();
    switch (currentOperation) {
    case ShiftOpenSent:
        outcome.cut(Command::ShiftOpen);
        break;
    case ShiftCloseSent:
        outcome.cut(Command::ShiftClose);
        break;
    case CheckOpenSent:
        outcome.cut(Command::CheckOpen, dataOf(ui->cbCheckType));
        break;
    case CheckCancelSent:
        outcome.cut(Command::CheckCancel);
        break;
    case CheckCloseSent:
        outcome.cut(Command::CheckClose);
        break;
    case PositionSent:
        outcome.cut(Command::Position, 0, stepLine, stepRekvs);
        break;
    case PositionCancelSent:
        outcome.cut(Command::PositionCancel, 0, stepLine);
        break;
    case CommissionPositionSent:
        outcome.cut(Command::CommissionLine, commissionStepAmount, commission);
        break;
    case CommissionCancelSent:
        outcome.cut(Command::CommissionCancel, commissionStepAmount, commission);
        break;
    case PaymentSent:
        outcome.cut(Command::Payment);
        break;
    case CashInSent:
        outcome.cut(Command::CashIn, money(ui->sbInOutSumm->value()).raw());
        break;
    case CashOutSent:
        outcome.cut(Command::CashOut, money(ui->sbInOutSumm->value()).raw());
        break;
    case CorrectionOpenSent:
    case CorrectionPositionSent:
    case CorrectionCloseSent:
        outcome.cut(Command::Correction);
        break;
    default:
        // The last check printed again changes nothing but paper.
        qDebug() << "CASH_CUT_NOT_SETTLED STATE=" << currentOperation;
        return false;
    }
    return true;
}

// ---- settling a command cut short -------------------------------------------------------

bool CashModeWidget::settledFirst(SettleFirst when)
{
    if (!outcome.hasPending() || when == SettleFirst::Never)
        return false;
    if (when == SettleFirst::UnlessCheckStep && OutcomeSettle::isCheckStep(outcome.pendingCommand()))
        return false;
    FrCommandsController *controller = commandsController();
    if (!controller || refusedWithoutLink())
        return true;
    qDebug().noquote() << "SETTLE_BEFORE_PRESS" << outcome.describe() << "PRESSED=" << pressedButton;
    startSettle(SettleCause::Press);
    return true;
}

// Joins an active operation, for instance the one a printer fault interrupted. outcome gets its
// settle begun before the reads it asks for are sent.
void CashModeWidget::startSettle(SettleCause cause)
{
    if (!isOperationActive())
        beginCashOperation(QStringLiteral("SETTLE"));
    settleCause = cause;
    currentOperation = SettleRead;
    afterLineRekvs = Idle;
    showWait(WAIT_SETTLE);
    outcome.beginSettle();
    sendReads(outcome.settleReads());
}

// Each read is a separate timed wait; at SettleRead the replies reach settleReadDone through
// frCommandAnswerHandler or frCommandErrorHandler.
void CashModeWidget::sendReads(const QList<OutcomeSettle::Read> &reads)
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    for (const OutcomeSettle::Read read : reads) {
        switch (read) {
        case OutcomeSettle::Read::State:
            waitForResult(controller->sendGetFrStateCommand(false), FrCommandCode::GetState);
            break;
        case OutcomeSettle::Read::Cash:
            waitForResult(controller->sendGetFrMoneyCommand());
            break;
        case OutcomeSettle::Read::Registrations:
            waitForResult(controller->sendFnReadCommand(FnReadCode::Validity));
            break;
        }
    }
}

// The settle ends on the last wait of the operation, and automatic reads do not count.
void CashModeWidget::settleReadDone()
{
    if (!operationWaitsLeft())
        finishSettle();
}

// The verdict is applied before the operation ends, so the commission and the pending record match
// the register before any word is shown.
void CashModeWidget::finishSettle()
{
    const OutcomeSettle::Outcome settled = outcome.settle();
    applySettled(settled);
    endCashOperation();
    if (settleCause == SettleCause::PrinterFault) {
        DialogService::warning(this, ERROR_TITLE, printerFaultWord(settled));
        return;
    }
    bool warning = false;
    // The word says the press was not sent, then what was found; an unknown verdict makes it a
    // warning.
    const QString word = OutcomeSettle::pressNotSentText(pressedButton) + settleWord(settled, warning);
    if (warning)
        DialogService::warning(this, WARNING_TITLE, word);
    else
        showInfo(word);
}

// Builds the fault text with the same settle word: made (one wording for a check or correction
// close), not made (naming the press to repeat), or unknown.
QString CashModeWidget::printerFaultWord(const OutcomeSettle::Outcome &settled) const
{
    bool warning = false;
    const QString what = settleWord(settled, warning);
    const QString fault = frErrorText(settleFault);
    switch (settled.verdict) {
    case OutcomeSettle::Verdict::Ran: {
        const bool check = settled.command == OutcomeSettle::Command::CheckClose
                           || settled.command == OutcomeSettle::Command::Correction;
        return (check ? PRINTER_FAULT_CHECK_MADE : PRINTER_FAULT_MADE).arg(fault, what);
    }
    case OutcomeSettle::Verdict::NotRun: return PRINTER_FAULT_NOT_MADE.arg(fault, what, pressedButton);
    case OutcomeSettle::Verdict::Unknown: break;
    }
    return PRINTER_FAULT_UNKNOWN.arg(fault, what);
}

// Only a command that ran changes the commission. A shift or check change clears it; a cancelled
// line is also taken from outcome's lines.
void CashModeWidget::applySettled(const OutcomeSettle::Outcome &settled)
{
    using Command = OutcomeSettle::Command;
    if (settled.verdict != OutcomeSettle::Verdict::Ran)
        return;
    switch (settled.command) {
    case Command::Position:
        checkCommission.positionRegistered(settled.line);
        break;
    case Command::PositionCancel:
        checkCommission.positionCancelled(settled.line);
        outcome.positionCancelled(settled.line);
        break;
    case Command::CommissionLine:
        checkCommission.commissionRegistered(settled.amount);
        break;
    case Command::CommissionCancel:
        checkCommission.commissionCancelled(settled.amount);
        outcome.positionCancelled(settled.line);
        break;
    case Command::ShiftOpen:
    case Command::ShiftClose:
    case Command::CheckOpen:
    case Command::CheckCancel:
    case Command::CheckClose:
    case Command::Correction:
        checkCommission.reset();
        break;
    default:
        break;
    }
    qDebug().noquote() << "CHECK_COMMISSION_SETTLED" << checkCommission.describe();
}

// Sets warning for an unknown verdict, and again for any command the switch does not name. Cash
// figures count only when known. For check steps the block text comes first, then an open check
// that has gone.
QString CashModeWidget::settleWord(const OutcomeSettle::Outcome &settled, bool &warning) const
{
    using Command = OutcomeSettle::Command;
    using Verdict = OutcomeSettle::Verdict;
    const OutcomeSettle::Picture &after = settled.after;
    const QString checkSum = FixNumber(100, after.sum).toString();
    const QString cash = FixNumber(100, after.cash).toString();
    const QString line = decoder->toUnicode(settled.line.name);
    const QString checkNumber = QString::number(after.checkNumber);
    const QString shiftNow = (after.shiftOpen ? SHIFT_NOW_OPEN : SHIFT_NOW_CLOSED).arg(after.shiftNumber);
    const QString shiftBefore = QString::number(settled.before.shiftNumber);
    const bool ran = settled.verdict == Verdict::Ran;
    warning = settled.verdict == Verdict::Unknown;
    if (settled.otherRegister)
        return OutcomeSettle::otherRegisterText(settled);
    if (!warning) {
        switch (settled.command) {
        case Command::ShiftOpen: return (ran ? SETTLED_SHIFT_OPENED : SETTLED_SHIFT_NOT_OPENED).arg(shiftNow);
        case Command::ShiftClose:
            return (ran ? SETTLED_SHIFT_CLOSED : SETTLED_SHIFT_NOT_CLOSED).arg(shiftBefore, shiftNow);
        case Command::CheckOpen: return ran ? SETTLED_CHECK_OPENED : SETTLED_CHECK_NOT_OPENED;
        case Command::CheckCancel: return ran ? SETTLED_CHECK_CANCELLED : SETTLED_CHECK_NOT_CANCELLED.arg(checkSum);
        case Command::CheckClose:
            return ran ? SETTLED_CHECK_CLOSED.arg(checkNumber) : SETTLED_CHECK_NOT_CLOSED.arg(checkSum);
        case Command::Position:
        case Command::CommissionLine:
            return (ran ? SETTLED_POSITION : SETTLED_NO_POSITION).arg(line, checkSum);
        case Command::PositionCancel:
        case Command::CommissionCancel:
            return (ran ? SETTLED_POSITION_CANCEL : SETTLED_NO_POSITION_CANCEL).arg(line, checkSum);
        case Command::CashIn: return (ran ? SETTLED_CASH_IN : SETTLED_NO_CASH_IN).arg(cash);
        case Command::CashOut: return (ran ? SETTLED_CASH_OUT : SETTLED_NO_CASH_OUT).arg(cash);
        case Command::Correction: return ran ? SETTLED_CORRECTION.arg(checkNumber) : SETTLED_NO_CORRECTION;
        default: break;
        }
    }
    warning = true;
    if (settled.command == Command::CashIn && after.cashKnown)
        return SETTLE_CASH_IN_UNKNOWN.arg(cash);
    if (settled.command == Command::CashOut && after.cashKnown)
        return SETTLE_CASH_OUT_UNKNOWN.arg(cash);
    if (OutcomeSettle::isCheckStep(settled.command)) {
        if (outcome.checkBlock() != OutcomeSettle::Block::None)
            return blockText();
        if (after.stateKnown && !after.checkOpen())
            return SETTLE_CHECK_GONE;
    }
    return SETTLE_UNREAD;
}

// Any check block stops the request, ends the operation and shows why.
bool CashModeWidget::refusedForTheCheck()
{
    if (outcome.checkBlock() == OutcomeSettle::Block::None)
        return false;
    qWarning().noquote() << "CHECK_CLOSE_REFUSED" << outcome.describe();
    endCashOperation();
    DialogService::warning(this, WARNING_TITLE, blockText());
    return true;
}

// The line named by the block is converted from the register's encoding.
QString CashModeWidget::blockText() const
{
    const QString line = decoder->toUnicode(outcome.blockedLine());
    switch (outcome.checkBlock()) {
    case OutcomeSettle::Block::None: break;
    case OutcomeSettle::Block::PositionUnknown: return POSITION_UNKNOWN.arg(line);
    case OutcomeSettle::Block::PositionCancelUnknown: return POSITION_CANCEL_UNKNOWN.arg(line);
    case OutcomeSettle::Block::CommissionUnknown: return COMMISSION_UNDETERMINED;
    case OutcomeSettle::Block::PaymentUnknown: return PAYMENT_UNKNOWN;
    case OutcomeSettle::Block::CheckUnknown: return CHECK_UNKNOWN;
    case OutcomeSettle::Block::LineWithoutRequisites: return LINE_WITHOUT_REKVS.arg(line);
    case OutcomeSettle::Block::CorrectionOpen: return CORRECTION_LEFT_OPEN;
    }
    return QString();
}

// When the line still owing requisites is the last one, its requisites go now and afterLineRekvs
// keeps the request; with a later line present the request is refused. endCashOperation and cuts
// put afterLineRekvs back to Idle.
bool CashModeWidget::lineRekvsFirst()
{
    if (!outcome.hasOutstandingRequisites())
        return false;
    if (!outcome.outstandingLineIsLast()) {
        // Another line came after it: its requisites would go to that one.
        refusedForTheCheck();
        return true;
    }
    qDebug() << "POSITION_REKVS_BEFORE_REQUEST" << currentOperation;
    afterLineRekvs = currentOperation;
    sendPositionRekvs(false);
    return true;
}

void CashModeWidget::showInfo(const QString &text)
{
    DialogService::information(this, INFO_TITLE, text);
}

// Automatic reads only fill the counter fields. Other replies are matched against the state
// captured on entry, since chained steps change currentOperation.
void CashModeWidget::frCommandAnswerHandler(quint8 cmdCode, quint8, QByteArray ba)
{
    if (answeredMark() == AutomaticReadMark) {
        if (cmdCode == FrCommandCode::GetMoney)
            kktMoneyRequestHandlel(ba);
        else if (cmdCode == FrCommandCode::GetCycleMoney)
            kktCycleMoneyRequestHandlel(ba);
        return;
    }
    const int state = currentOperation;
    // Ends the operation with its word only when the reply is the one the step awaits; false lets
    // the case go on.
    auto finish = [this, state](CashOperation sent, const QString &text) {
        if (state != sent)
            return false;
        endCashOperation();
        showInfo(text);
        return true;
    };

    using Command = OutcomeSettle::Command;
    switch (cmdCode) {
    case FrCommandCode::GetState:
        if (state == SettleRead) {
            outcome.stateReported(ba);
            checkStateRead(ba);
            settleReadDone();
            return;
        }
        break;
    case FrCommandCode::GetMoney:
        // During a settle or a cash count, the drawer figure goes to outcome and the field, then
        // to the settle or to the cash command.
        if (state == SettleRead || state == CashInCounted || state == CashOutCounted) {
            outcome.cashReported(ba);
            kktMoneyRequestHandlel(ba);
            if (state == SettleRead)
                settleReadDone();
            else
                sendCashOperation();
            return;
        }
        // Any other GetMoney reply is a counter read like GetCycleMoney.
        Q_FALLTHROUGH();
    case FrCommandCode::GetCycleMoney:
        if (cmdCode == FrCommandCode::GetMoney)
            kktMoneyRequestHandlel(ba);
        else
            kktCycleMoneyRequestHandlel(ba);
        // The reading is over with its last counter.
        if (!operationWaitsLeft())
            endCashOperation();
        return;
    case FrCommandCode::PrintLastCheck:
        if (finish(PrintLastCheckSent, LAST_CHECK_PRINTED))
            return;
        break;
    case FrCommandCode::OpenCycle:
        // No check is open in a shift just opened.
        if (state == ShiftOpenSent) {
            checkCommission.reset();
            outcome.confirmed(Command::ShiftOpen);
        }
        if (finish(ShiftOpenSent, SHIFT_OPENED))
            return;
        break;
    case FrCommandCode::CloseCycle:
        if (state == ShiftCloseSent) {
            checkCommission.reset();
            outcome.confirmed(Command::ShiftClose);
        }
        if (finish(ShiftCloseSent, SHIFT_CLOSED))
            return;
        break;
    case FrCommandCode::CheckOpen:
        // A new check owes nothing.
        if (state == CheckOpenSent || state == CorrectionOpenSent) {
            checkCommission.reset();
            outcome.confirmed(Command::CheckOpen,
                              dataOf(state == CheckOpenSent ? ui->cbCheckType : ui->cbCorrectionCheckType));
        }
        if (finish(CheckOpenSent, CHECK_OPENED))
            return;
        if (state == CorrectionOpenSent) {
            // Until its own close, nothing else closes it: its requisites
            // would be missing.
            outcome.block(OutcomeSettle::Block::CorrectionOpen);
            currentOperation = CorrectionPositionSent;
            sendCorrectionPosition();
            return;
        }
        break;
    case FrCommandCode::CheckClose:
        // Any close ends what the page had going, and the check.
        checkCommission.reset();
        outcome.confirmed(Command::CheckClose);
        endCashOperation();
        if (state == CheckCloseSent) {
            showInfo(CHECK_CLOSED);
        } else if (state == CorrectionCloseSent) {
            showInfo(CORRECTION_DONE);
        }
        return;
    case FrCommandCode::CheckCancel:
        if (state == CheckCancelSent) {
            checkCommission.reset();
            outcome.confirmed(Command::CheckCancel);
        }
        if (finish(CheckCancelSent, CHECK_CANCELLED))
            return;
        break;
    case FrCommandCode::RegPosition:
        // After the position, its requisites are kept as outstanding in outcome and sent at once;
        // currentOperation goes to Idle.
        if (state == PositionSent) {
            checkCommission.positionRegistered(stepLine);
            outcome.confirmed(Command::Position);
            // Its requisites stay with it until the register has them all.
            OutcomeSettle::LineRequisites requisites;
            requisites.line = stepLine;
            requisites.items = stepRekvs;
            outcome.requisitesOutstanding(requisites);
            currentOperation = Idle;
            sendPositionRekvs(false);
            return;
        }
        // A commission line confirmed sends its requisite next; a correction position sends the
        // correction requisites.
        if (state == CommissionPositionSent) {
            // Registered: the commission is charged, whatever becomes of its
            // requisite.
            checkCommission.commissionRegistered(commissionStepAmount);
            outcome.confirmed(Command::CommissionLine, commissionStepAmount);
            currentOperation = Idle;
            sendCommissionPositionRekvs(false);
            return;
        }
        if (state == CorrectionPositionSent) {
            outcome.confirmed(Command::Position);
            currentOperation = Idle;
            sendCorrectionRekvs(false);
            return;
        }
        break;
    case FrCommandCode::RegPositionCancel:
        if (state == PositionCancelSent) {
            checkCommission.positionCancelled(stepLine);
            outcome.confirmed(Command::PositionCancel);
            outcome.positionCancelled(stepLine);
        }
        if (finish(PositionCancelSent, POSITION_CANCELLED))
            return;
        // A commission cancel goes back to runCommissionSteps for the next step.
        if (state == CommissionCancelSent) {
            checkCommission.commissionCancelled(commissionStepAmount);
            outcome.confirmed(Command::CommissionCancel, commissionStepAmount);
            outcome.positionCancelled(commissionLine());
            currentOperation = Idle;
            runCommissionSteps();
            return;
        }
        break;
    case FrCommandCode::CheckPayment:
        if (finish(PaymentSent, PAYMENT_DONE))
            return;
        break;
    case FrCommandCode::Encashment:
        if (state == CashOutSent)
            outcome.confirmed(Command::CashOut, money(ui->sbInOutSumm->value()).raw());
        // After a cash in or out the cash counter alone is read again.
        if (finish(CashOutSent, CASH_OUT_DONE)) {
            readCountersAutomatically(false);
            return;
        }
        break;
    case FrCommandCode::Introduction:
        if (state == CashInSent)
            outcome.confirmed(Command::CashIn, money(ui->sbInOutSumm->value()).raw());
        if (finish(CashInSent, CASH_IN_DONE)) {
            readCountersAutomatically(false);
            return;
        }
        break;
    default:
        break;
    }
    qDebug() << "CASH_ANSWER_IGNORED CMD=" << int(cmdCode) << "STATE=" << state;
}

// Refusals of automatic reads and of settle reads end nothing: the first reopens the first visit,
// the second leaves that figure unknown.
void CashModeWidget::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (answeredMark() == AutomaticReadMark) {
        // Nothing was pressed: the fields keep their texts, and the next
        // visit of the tab reads again.
        qWarning().noquote() << "AUTOMATIC_MONEY_READ_REFUSED CMD=" << int(cmdCode) << "ANSWER=" << ba.toHex(' ');
        firstMoneyVisit = true;
        return;
    }
    if (currentOperation == SettleRead) {
        // What the read would have told stays not known.
        qWarning().noquote() << "SETTLE_READ_REFUSED CMD=" << int(cmdCode) << "ANSWER=" << ba.toHex(' ');
        settleReadDone();
        return;
    }
    const int remembered = currentOperation;
    // The code comes from ResultCodeAnswer at offset 3. An answer starting with FrAnswer::LetterU
    // carries its own code in its second byte.
    const quint8 code = ResultCodeAnswer(ba, 3).code();
    const bool letterU = ba.size() >= 2 && ba.at(0) == FrAnswer::LetterU;
    const quint8 x = letterU ? quint8(ba.at(1)) : 0;
    if (letterU && OutcomeSettle::isPrinterFault(x) && stepMakesDocument()) {
        // The register may have made the document and failed to print it,
        // or refused it for want of paper: its figures tell which. The
        // command is pending until they do.
        qDebug().noquote() << "CASH_PRINTER_FAULT CMD=" << int(cmdCode) << "TID=" << int(tid)
                           << "STATE=" << remembered << "ANSWER=" << ba.toHex(' ');
        noteCut();
        cancelSteps();
        settleFault = x;
        startSettle(SettleCause::PrinterFault);
        return;
    }
    // Code 0x9B on a reprint of the last check ends the operation with its own warning.
    if (code == 0x9B && remembered == PrintLastCheckSent) {
        // A copy asked for while a check is open: nothing offers to cancel
        // the customer's check.
        qDebug().noquote() << "LAST_CHECK_REFUSED_CHECK_OPEN TID=" << int(tid);
        endCashOperation();
        DialogService::warning(this, ERROR_TITLE, LAST_CHECK_WHILE_CHECK_OPEN);
        return;
    }
    // For any other step, code 0x9B offers the cancel of the open check. The cancel is asked for
    // only if the operation is still active after the question.
    if (code == 0x9B) {
        // The check open: its cancel is offered, and the page stays held
        // while the user decides.
        currentOperation = Idle;
        cancelSteps();
        hideWait();
        qDebug().noquote() << "CASH_COMMAND_ERROR CMD=" << int(cmdCode) << "TID=" << int(tid)
                           << "STATE=" << remembered << "ANSWER=" << ba.toHex(' ');
        if (DialogService::question(this, ERROR_TITLE, CANCEL_OPEN_CHECK) == QMessageBox::Yes
            && isOperationActive())
            requestCancelCheck();
        else
            endCashOperation();
        return;
    }
    qDebug().noquote() << "CASH_COMMAND_ERROR CMD=" << int(cmdCode) << "TID=" << int(tid)
                       << "STATE=" << remembered << "ANSWER=" << ba.toHex(' ');
    // Only a CheckOpen error gets the prefix.
    const QString prefix = cmdCode == FrCommandCode::CheckOpen ? CHECK_OPEN_ERROR_PREFIX : QString();
    QString word;
    bool clear = false;
    // The letter code 0xE0 at a close is shown as WRONG_TAX_SYSTEM.
    if (letterU && x == 0xE0 && remembered == CheckCloseSent) {
        word = WRONG_TAX_SYSTEM;
    } else if (letterU && OutcomeSettle::isPrinterFault(x)) {
        // Refused, and no document is made by it: the same press once the
        // printer is put right.
        word = PRINTER_FAULT_RETRY.arg(frErrorText(x), pressedButton);
        clear = true;
    } else if (letterU && ba.size() == 2 && x != 0) {
        word = frErrorText(x);
    } else if (code != 0) {
        word = prefix + frErrorText(code);
        clear = true;
    }
    // Cleared while the page still holds the register, and before the word:
    // what waited for the register runs once the operation has ended, and
    // what is queued while the user reads the word is not dropped.
    FrCommandsController *controller = commandsController();
    if (clear && controller) {
        // The operation's other steps go without a word of their own.
        cancelSteps();
        qDebug() << "CLEAR_COMMAND_BUFFER_AFTER_ERROR";
        controller->sendClearBufferCommand();
    }
    endCashOperation();
    if (!word.isEmpty())
        DialogService::warning(this, ERROR_TITLE, word);
}
