#include "widgets/fiscal/registrationwidget.h"

#include "ui_registrationwidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"
#include "korvosettings.h"
#include "records/inntext.h"
#include "records/ofdinfo.h"
#include "records/registrationnumber.h"
#include "widgets/common/deviceinputcheck.h"
#include "widgets/common/requisitesetsender.h"

#include "logger/bytearraydump.h"
#include "protocol/byteorder.h"
#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frtexts.h"

#include <QDebug>
#include <QScopedValueRollback>

#include <iterator>
#include <utility>

namespace {

// ---- texts of the page -------------------------------------------------------

const QString TITLE_ATTENTION = QStringLiteral("Внимание");
const QString TITLE_ATTENTION_TYPO = QStringLiteral("Внмиание");
const QString TITLE_CONFIRM = QStringLiteral("Подтверждение");
const QString TITLE_INFO = QStringLiteral("Инфо");

const QString LABEL_ADDRESS = QStringLiteral("Адрес расчетов");
const QString LABEL_PLACE = QStringLiteral("Место расчетов");

const QString REFRESH_OPERATION = QStringLiteral("REFRESH");
const QString REGISTRATION_OPERATION = QStringLiteral("REGISTRATION");
const QString PREVIEW_OPERATION = QStringLiteral("PREVIEW");

const QString WAIT_STATE = QStringLiteral("Ожидание состояния ККТ");
const QString WAIT_FACTORY_MODE = QStringLiteral("Перевод ККТ в режим установки заводского номера");
const QString WAIT_FN_ACCESS = QStringLiteral("Перевод ККТ в режим доступа к ФН");
const QString WAIT_FN_NUMBER = QStringLiteral("Запрос номера ФН");
const QString WAIT_FACTORY_NUMBER = QStringLiteral("Установка заводского номера");
const QString WAIT_LAST_REG_NUMBER = QStringLiteral("Запрос номера ФД для последней регистрации");
const QString WAIT_READ_TAGS = QStringLiteral("Чтение данных последней регистрации");
const QString WAIT_REKVS = QStringLiteral("Отправка реквизитов");
const QString WAIT_REKVS_ATTEMPT = QStringLiteral("Отправка реквизитов регистрации. Попытка %1");
const QString WAIT_ACTIVATION = QStringLiteral("Выполняется регистрация ККТ...");
const QString WAIT_SETTLE = QStringLiteral("Запрос состояния ККТ");

const QString BAD_FACTORY_NUMBER = QStringLiteral("Заводской номер должен состоять из 8 цифр");
const QString FACTORY_NUMBER_SET = QStringLiteral("Установка заводского номера выполнена");
const QString FACTORY_NUMBER_ERROR = QStringLiteral("При установке заводского номера произошла ошибка: %1");
const QString FACTORY_MODE_ERROR = QStringLiteral("Ошибка перевода ККТ в режим установки заводского номера");
const QString ACTIVATION_QUESTION = QStringLiteral(
    "Будет выполнена активация ККТ. Настоятельно рекомендуем перед выполнением данной операции сделать "
    "предварительную печать отчета о регистрации для проверки введенных регистрационных данных. Продолжить?");
const QString PREVIEW_DONE = QStringLiteral("Предварительная печать выполнена");
const QString REGISTRATION_DONE = QStringLiteral("Регистрация ККТ выполнена");
const QString REGISTRATION_ERROR = QStringLiteral("При регистрации ККТ произошла ошибка. %1");
// What the register did with an activation or a factory number cut short, as
// the next press finds it.
const QString SETTLED_REGISTRATION = QStringLiteral("Регистрация выполнена ККТ: регистраций в ФН %1, осталось %2");
const QString SETTLED_NO_REGISTRATION =
    QStringLiteral("Регистрация не выполнена ККТ: регистраций в ФН %1, осталось %2");
const QString SETTLE_REGISTRATION_UNKNOWN = QStringLiteral(
    "Не удалось установить, выполнена ли регистрация. Проверьте последнюю регистрацию кнопкой \"Обновить\", "
    "прежде чем повторять регистрацию");
const QString SETTLED_FACTORY_NUMBER =
    QStringLiteral("Установка заводского номера выполнена ККТ: заводской номер %1");
const QString SETTLED_NO_FACTORY_NUMBER = QStringLiteral("Установка заводского номера не выполнена ККТ");
const QString SETTLE_FACTORY_NUMBER_UNKNOWN = QStringLiteral(
    "Не удалось установить, установлен ли заводской номер. Проверьте состояние ККТ кнопкой \"Обновить\", "
    "прежде чем повторять установку");
// A printer code for the activation ("%1" the device's word, "%2" what the
// registrations show).
const QString PRINTER_FAULT_REGISTERED = QStringLiteral(
    "%1. %2. Отчет о регистрации сформирован, не напечатан только его оттиск: устраните неисправность "
    "принтера. Повторять регистрацию не нужно");
const QString PRINTER_FAULT_NOT_REGISTERED = QStringLiteral(
    "%1. %2. Устраните неисправность принтера (заправьте бумагу) и нажмите кнопку «%3» снова");
const QString PRINTER_FAULT_REGISTRATION_UNKNOWN = QStringLiteral("%1. %2");
// The page's record of what is pending in the settings.
const QString PENDING_OWNER = QStringLiteral("registration");
// The form holds edits that a read-back of the last registration would overwrite.
const QString EDITS_QUESTION = QStringLiteral(
    "Реквизиты в форме изменены и не отправлены в ККТ. При чтении последней регистрации все изменения будут "
    "потеряны. Продолжить?");
// Requisites of the last registration that did not come, by tag.
const QString READ_BACK_INCOMPLETE = QStringLiteral("Не удалось прочитать реквизиты последней регистрации: %1");
// A registration asked for during a read-back that stopped short.
const QString READ_BACK_INTERRUPTED =
    QStringLiteral("Чтение данных последней регистрации прервано. Повторите операцию");
const QString REKVS_RETRY_QUESTION =
    QStringLiteral("Не удалось отправить реквизиты: %1. Повторить попытку регистрации?");
// A requisite the device refused; the text of the cash page's refused requisite.
const QString REKV_REFUSED = QStringLiteral("Не удалось отправить реквизиты. ");

const QString BAD_USER_INN = QStringLiteral("Введен некорректный ИНН пользователя");
const QString BAD_OFD_INN = QStringLiteral("Введен некорректный ИНН ОФД");
const QString BAD_REG_NUMBER = QStringLiteral("Введен некорректный регистрационный номер ККТ");
const QString BAD_USER_NAME = QStringLiteral("Имя пользователя не должно превышать 256 символов");
const QString BAD_BOX_NUMBER = QStringLiteral("Длина номера автомата не может превышать 20 символов");
const QString BAD_ADDRESS = QStringLiteral("Длина адреса не может превышать 256 символов");
// The texts as a refusal names them: the captions of their inputs (the
// address and the place: LABEL_ADDRESS, LABEL_PLACE).
const QString FIELD_USER_NAME = QStringLiteral("Наименование пользователя");
const QString FIELD_FNS_WEB_SITE = QStringLiteral("Адрес сайта ФНС");
const QString FIELD_SENDER_EMAIL = QStringLiteral("Email отправителя чека");
const QString FIELD_BOX_NUMBER = QStringLiteral("Номер автомата");
const QString FIELD_OFD_NAME = QStringLiteral("Наименование ОФД");
const QString AGENT_TAB_NOT_SEEN = QStringLiteral(
    "Вы еще не открывали вкладку 'Признак агента'. Проверьте что тип агента выбран правильно");
const QString TAX_TAB_NOT_SEEN = QStringLiteral(
    "Вы еще не открывали вкладку 'Система налогооблажения'. Проверьте что она выбрана правильно");

const QString GENERATOR_TITLE = QStringLiteral("Создание рег. номера");
const QString GENERATOR_ORDINAL = QStringLiteral("Введите порядковый номер кассы");
const QString GENERATOR_FACTORY_NUMBER = QStringLiteral("Введите заводской номер кассы");
const QString GENERATOR_INN = QStringLiteral("ИНН");
const QString GENERATOR_FAILED = QStringLiteral("При генерации номера возникла ошибка. Проверьте исходные данные");
const QString GENERATOR_TITLE_DONE = QStringLiteral("REG");

struct ReasonItem
{
    int code;
    const char *text;
};

const ReasonItem REG_REASONS[] = {
    {0, "Первичная регистрация"},
    {1, "Замена ФН"},
    {2, "Смена ОФД"},
    {3, "Смена реквизитов пользователя"},
    {4, "Смена настроек ККТ"},
};

// ---- limits of the form, in bytes -------------------------------------------------

constexpr int MAX_USER_NAME = 256;
constexpr int MAX_ADDRESS = 256;
constexpr int MAX_BOX_NUMBER = 20;
// Reason codes from which requisite 1101, and 1205 with it, are sent.
constexpr int FIRST_REASON_WITH_CODE = 1;
constexpr int FIRST_REASON_WITH_MASK = 2;

// The FN read 0x43 answer: its size at least, and where the document number lies.
constexpr int LAST_REG_MIN_SIZE = 45;
constexpr int LAST_REG_FD_OFFSET = 41;
// A read-tag answer begins "U", 00, 01; the requisite record follows.
const QByteArray READ_TAG_PREFIX("\x55\x00\x01", 3);

// ---- requisites ----------------------------------------------------------------

namespace Tag {
constexpr quint16 AutomatMode = 1001;
constexpr quint16 SeparateMode = 1002;
constexpr quint16 Address = 1009;
constexpr quint16 OfdInn = 1017;
constexpr quint16 UserInn = 1018;
constexpr quint16 BoxNumber = 1036;
constexpr quint16 RegNumber = 1037;
constexpr quint16 OfdName = 1046;
constexpr quint16 UserName = 1048;
constexpr quint16 Encrypting = 1056;
constexpr quint16 AgentKinds = 1057;
constexpr quint16 FnsWebSite = 1060;
constexpr quint16 TaxSystems = 1062;
constexpr quint16 RegReason = 1101;
constexpr quint16 InetCalc = 1108;
constexpr quint16 Service = 1109;
constexpr quint16 Bso = 1110;
constexpr quint16 SenderEmail = 1117;
constexpr quint16 Lottery = 1126;
constexpr quint16 Place = 1187;
constexpr quint16 Casino = 1193;
constexpr quint16 ChangeReasons = 1205;
constexpr quint16 Excise = 1207;
} // namespace Tag

// How a read-back requisite fills the form.
enum class TagKind {
    Text,     // a line edit
    Flag,     // a check box, 1 checked
    AgentBits,
    TaxBits,
    OfdName,  // the OFD combo box
};

struct ReadBackTag
{
    quint16 tag;
    TagKind kind;
    const char *widget;
};

// The read-back list, in sending order.
const ReadBackTag READ_BACK_TAGS[] = {
    {Tag::UserInn, TagKind::Text, "leUserInn"},
    {Tag::RegNumber, TagKind::Text, "leRegNumber"},
    {Tag::UserName, TagKind::Text, "leUserName"},
    {Tag::BoxNumber, TagKind::Text, "leBoxNumber"},
    {Tag::Address, TagKind::Text, "leAddress"},
    {Tag::Place, TagKind::Text, "lePlace"},
    {Tag::OfdName, TagKind::OfdName, "cbOfdName"},
    {Tag::OfdInn, TagKind::Text, "leOfdInn"},
    {Tag::SeparateMode, TagKind::Flag, "cbSeparateMode"},
    {Tag::Service, TagKind::Flag, "cbServiceFlag"},
    {Tag::Encrypting, TagKind::Flag, "cbEncryptingFlag"},
    {Tag::Bso, TagKind::Flag, "cbBsoFlag"},
    {Tag::InetCalc, TagKind::Flag, "cbInetCalcFlag"},
    {Tag::Casino, TagKind::Flag, "cbCasinoFlag"},
    {Tag::Lottery, TagKind::Flag, "cbLohotronFlag"},
    {Tag::AgentKinds, TagKind::AgentBits, nullptr},
    {Tag::TaxSystems, TagKind::TaxBits, nullptr},
    {Tag::FnsWebSite, TagKind::Text, "leFnsWebSite"},
    {Tag::SenderEmail, TagKind::Text, "leSenderEmail"},
    {Tag::AutomatMode, TagKind::Flag, "cbAutomatMode"},
    {Tag::Excise, TagKind::Flag, "cbAkcizeMode"},
};

const ReadBackTag *readBackTag(quint16 tag)
{
    for (const ReadBackTag &entry : READ_BACK_TAGS) {
        if (entry.tag == tag)
            return &entry;
    }
    return nullptr;
}

QByteArray flagByte(const QCheckBox *box)
{
    return QByteArray(1, box->isChecked() ? '\1' : '\0');
}

// Bit i set for each checked box i.
QByteArray bitsByte(const QList<QCheckBox *> &boxes)
{
    quint8 bits = 0;
    for (int i = 0; i < boxes.size(); ++i) {
        if (boxes.at(i)->isChecked())
            bits |= quint8(1u << i);
    }
    return QByteArray(1, char(bits));
}

void setBits(const QList<QCheckBox *> &boxes, quint8 bits)
{
    for (int i = 0; i < boxes.size(); ++i)
        boxes.at(i)->setChecked(bits & (1u << i));
}

// The device's error code of a failure answer, "U", code[, 00]; 255 when the
// answer is of neither form.
quint8 failureCode(const QByteArray &ba)
{
    const quint8 code = ResultCodeAnswer(ba, 3).code();
    return code != FrAnswer::NoValidAnswer ? code : ResultCodeAnswer(ba, 2).code();
}

} // namespace

RegistrationWidget::RegistrationWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(new Ui::RegistrationWidget)
    , rekvSender(new RequisiteSetSender(commandsController(), this))
{
    ui->setupUi(this);

    fiscalCheckBoxes = {ui->cbFiscalTraditional, ui->cbFiscalSimple, ui->cbFiscalSimplePlusMinus,
                        ui->cbFiscalOnceSh, ui->cbFiscalPatent};
    for (QCheckBox *box : qAsConst(fiscalCheckBoxes))
        connect(box, &QCheckBox::clicked, this, &RegistrationWidget::checkFiscalCheckBoxes);
    agentCheckBoxes = {ui->cbAgentBankPay, ui->cbAgentBankPaySub, ui->cbAgentPay, ui->cbAgentPaySub,
                       ui->cbAgentPeverenn, ui->cbAgentComissionare, ui->cbAgentAgent};
    for (QCheckBox *box : qAsConst(agentCheckBoxes))
        connect(box, &QCheckBox::clicked, this, &RegistrationWidget::checkAgentCheckBoxes);

    ui->gbFactoryNumber->setEnabled(false);
    ui->gbRegistration->setEnabled(false);
    ui->tabWidget->setCurrentIndex(0);
    ui->pushButton->hide();

    const QList<OfdInfo> operators = ofdList();
    for (const OfdInfo &ofd : operators)
        ui->cbOfdName->addItem(ofd.name(), int(ofd.id()));

    ui->pbSendRegRekvs->hide();
    ui->pbClearFn->hide();
    ui->lbAdress->setText(LABEL_ADDRESS);
    ui->lbPlace->setText(LABEL_PLACE);
    ui->cbAutomatMode->show();
    ui->cbAkcizeMode->show();
    on_cbAutomatMode_clicked();
    ui->pbGenerateRegNumber->hide();

    for (const ReasonItem &reason : REG_REASONS)
        ui->cbRegReasonCode->addItem(QString::fromUtf8(reason.text), reason.code);
    changeReasonMask = 0;

    // What the user changes in the requisites a read-back fills (the OFD
    // combo's own edit field among the line edits); the reason is not read
    // back.
    const QList<QLineEdit *> edits = ui->gbRegistration->findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits)
        connect(edit, &QLineEdit::textEdited, this, &RegistrationWidget::formEditedByUser);
    const QList<QCheckBox *> boxes = ui->gbRegistration->findChildren<QCheckBox *>();
    for (QCheckBox *box : boxes)
        connect(box, &QCheckBox::clicked, this, &RegistrationWidget::formEditedByUser);
    connect(ui->cbOfdName, QOverload<int>::of(&QComboBox::activated), this,
            &RegistrationWidget::formEditedByUser);

    // Every input whose value an operation sends (the factory number, the
    // requisites and the reason) and the generator's button that fills the
    // registration number in: locked from a press to the end of its
    // operation, so that what goes out is what was pressed and checked. A
    // refresh locks them too: its read-back fills them. The tabs only show
    // the inputs; they stay free.
    QList<QWidget *> inputs = {ui->leFactoryNumber, ui->pbGenerateRegNumber, ui->cbOfdName, ui->cbRegReasonCode};
    for (QLineEdit *edit : edits) {
        // The OFD combo's own edit field goes with the combo.
        if (!qobject_cast<QComboBox *>(edit->parentWidget()))
            inputs << edit;
    }
    for (QCheckBox *box : boxes)
        inputs << box;
    addOperationInputs(inputs);

    connect(rekvSender, &RequisiteSetSender::sending, this, &RegistrationWidget::rekvSetSending);
    connect(rekvSender, &RequisiteSetSender::resending, this, &RegistrationWidget::rekvSetResending);
    connect(rekvSender, &RequisiteSetSender::completed, this, &RegistrationWidget::rekvSetCompleted);
    connect(rekvSender, &RequisiteSetSender::failed, this, &RegistrationWidget::rekvSetFailed);
    connect(rekvSender, &RequisiteSetSender::exhausted, this, &RegistrationWidget::rekvSetExhausted);
    connect(rekvSender, &RequisiteSetSender::abandoned, this, &RegistrationWidget::rekvSetAbandoned);
    if (FrCommandsController *controller = commandsController())
        connect(controller, &FrCommandsController::connectState, this, &RegistrationWidget::linkStateChanged);

    // What was pending when the program last ended is pending still.
    outcome.restore(KorvoSettings().pendingOutcome(PENDING_OWNER));
    outcome.setRecordObserver(
        [](const QVariantMap &record) { KorvoSettings::storePendingOutcome(PENDING_OWNER, record); });
}

QString RegistrationWidget::buttonText(const QAbstractButton *button)
{
    return button->text().remove(QLatin1Char('&'));
}

RegistrationWidget::~RegistrationWidget()
{
    delete ui;
}

void RegistrationWidget::warn(const QString &text)
{
    DialogService::warning(this, TITLE_ATTENTION, text);
}

// ---- refresh, device state and factory number ----------------------------------

void RegistrationWidget::refresh()
{
    if (refreshDeferred)
        return;
    if (!isRegisterHeldElsewhere()) {
        startRefresh();
        return;
    }
    // Not under another page's operation: its mode change would clear the
    // register's buffer. It reads once that has ended, after the page that
    // held the register is done with its answer.
    refreshDeferred = true;
    qDebug().noquote() << "REFRESH_WAITS_FOR_REGISTER HELD_BY="
                       << commandsController()->registerHold()->holderTitle();
    runWhenRegisterFree([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                refreshDeferred = false;
                const FrCommandsController *controller = commandsController();
                if (!controller || !controller->isConnected()) {
                    // Left for the user's next look.
                    qDebug() << "REFRESH_DEFERRED_WITHOUT_LINK";
                    return;
                }
                refresh();
            },
            Qt::QueuedConnection);
    });
}

void RegistrationWidget::startRefresh()
{
    if (isOperationActive()) {
        // The tab shown again: what runs goes on, and says how it ended.
        qDebug().noquote() << "REFRESH_SKIPPED_OPERATION_UNDER_WAY NAME=" << operationName()
                           << "ACTION=" << action;
        return;
    }
    // The refresh holds the page from here, its question included.
    beginOperation(REFRESH_OPERATION);
    formHeld = false;
    readBackWanted = !formEdited
        || DialogService::question(this, TITLE_CONFIRM, EDITS_QUESTION) == QMessageBox::Yes;
    action = FnNumberMode;
    // The mode change may take a while (a slow register, one that does not
    // answer): the user sees that it runs.
    showWait(WAIT_FN_ACCESS);
    requestMode(FrMode::FnAccess);
}

bool RegistrationWidget::isReadingBack() const
{
    return action == ReadBackMode || action == LastRegistrationAnswer || action == RegReportAnswer
        || action == TagsOutstanding;
}

bool RegistrationWidget::isRefreshing() const
{
    return action == FnNumberMode || action == FnNumberAnswer || action == StateRequest || isReadingBack();
}

void RegistrationWidget::formEditedByUser()
{
    formEdited = true;
}

void RegistrationWidget::on_pbRefresh_clicked()
{
    if (refusedWhileBusy())
        return;
    startRefresh();
}

void RegistrationWidget::fnNumberAnswer(const QByteArray &ba)
{
    if (ba.size() > 2 && ba.at(0) == FrAnswer::LetterU && ba.at(1) == 0)
        ui->leFnNumber->setText(decoder->toUnicode(ba.mid(2)));
    else
        qWarning().noquote() << "BAD_FN_NUMBER_ANSWER" << ba.toHex(' ');
    action = Idle;
    continueRefresh();
}

void RegistrationWidget::continueRefresh()
{
    if (stateRead) {
        readLastRegistration();
        return;
    }
    action = StateRequest;
    sendFrStateRequest();
}

void RegistrationWidget::sendFrStateRequest()
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    showWait(WAIT_STATE);
    waitForResult(controller->sendGetFrStateCommand(false), FrCommandCode::GetState);
}

void RegistrationWidget::stateAnswer(const QByteArray &ba)
{
    if (!isStateAnswer(ba)) {
        // Nothing is known of the factory number: the page stays as it was.
        qWarning().noquote() << "BAD_STATE_ANSWER" << ba.toHex(' ');
        if (action == StateRequest)
            action = Idle;
        refreshEnded();
        return;
    }
    const FrState state(ba);
    stateRead = true;
    // The register's factory number: a step cut short on another register
    // is not told by this one.
    outcome.stateReported(ba);
    if (action != StateRequest)
        return;
    showFactoryNumber(state.factoryNumber());
    if (state.factoryNumber() != 0) {
        readLastRegistration();
        return;
    }
    // The user may now enter the number (the step stays pending).
    refreshEnded();
}

void RegistrationWidget::showFactoryNumber(quint32 factoryNumber)
{
    ui->gbFactoryNumber->setEnabled(true);
    if (factoryNumber != 0) {
        ui->leFactoryNumber->setText(QString::number(factoryNumber));
        ui->leFactoryNumber->setReadOnly(true);
        ui->pbSetFactoryNumber->hide();
        ui->gbRegistration->setEnabled(true);
    } else {
        ui->leFactoryNumber->clear();
        ui->leFactoryNumber->setReadOnly(false);
        ui->pbSetFactoryNumber->show();
        ui->gbRegistration->setEnabled(false);
    }
    ui->leFactoryNumber->setCursorPosition(0);
}

void RegistrationWidget::on_pbSetFactoryNumber_clicked()
{
    // One write at a time: a second press must not write the number again.
    if (refusedWhileBusy())
        return;
    pressedButton = buttonText(ui->pbSetFactoryNumber);
    if (settledFirst())
        return;
    // Written once, for good: eight digits and nothing else ("+1234567"
    // reads as a number too); blanks typed or pasted around them are no
    // part of it.
    const QString number = ui->leFactoryNumber->text().trimmed();
    if (!checkFactoryNumber(number.toLatin1())) {
        warn(BAD_FACTORY_NUMBER);
        return;
    }
    pressedFactoryNumber = number;
    // The read-back that follows the new number leaves a form the user has
    // edited as it is.
    readBackWanted = !formEdited;
    beginOperation(QStringLiteral("FACTORY_NUMBER"));
    action = FactoryNumberMode;
    showWait(WAIT_FACTORY_MODE);
    requestMode(FrMode::FactoryNumber);
}

void RegistrationWidget::factoryNumberAnswer()
{
    outcome.confirmed(OutcomeSettle::Command::FactoryNumber, pressedFactoryNumber.toLongLong());
    DialogService::information(this, TITLE_ATTENTION, FACTORY_NUMBER_SET);
    action = StateRequest;
    sendFrStateRequest();
}

void RegistrationWidget::linkStateChanged(bool connected)
{
    // The steps that went with the link end through frStepCut (the
    // requisites through the sender's abandonment).
    if (!connected)
        forgetDevice();
}

void RegistrationWidget::forgetDevice()
{
    if (stateRead || !ui->leFactoryNumber->text().isEmpty())
        qDebug() << "DEVICE_FORGOTTEN_WITH_LINK";
    // The next register may be another one: its state is read anew.
    stateRead = false;
    ui->leFactoryNumber->clear();
    ui->leFactoryNumber->setReadOnly(false);
    ui->pbSetFactoryNumber->show();
    ui->leFnNumber->clear();
    ui->gbFactoryNumber->setEnabled(false);
    ui->gbRegistration->setEnabled(false);
}

// ---- registration ----------------------------------------------------------------

bool RegistrationWidget::registrationRefused()
{
    // A refresh only reads: a registration may wait for it (once).
    if (isOperationActive() && isRefreshing() && !registrationWaiting)
        return false;
    return refusedWhileBusy();
}

int RegistrationWidget::workLimitFor(quint8 cmdCode) const
{
    return cmdCode == FrCommandCode::Activation ? m_printingWorkLimit : m_deviceWorkLimit;
}

void RegistrationWidget::waitForResult(quint8 tid, quint8 cmdCode, quint32 mark)
{
    addTimedWaitTid(tid, cmdCode, workLimitFor(cmdCode), mark);
}

void RegistrationWidget::waitForResult(CommandSendInfo info, quint32 mark)
{
    waitForResult(info.tid(), info.commandCode(), mark);
}

void RegistrationWidget::on_pbDoRegistration_clicked()
{
    if (registrationRefused())
        return;
    pressedButton = buttonText(ui->pbDoRegistration);
    // The form is checked and taken before the question, and the operation
    // holds the page while the user reads it: a read-back under way fills
    // the form no further, and nothing else starts.
    previewPrint = false;
    if (!takePressedForm())
        return;
    bool confirmed = false;
    {
        const QScopedValueRollback<bool> asking(activationAsked, true);
        confirmed = DialogService::question(this, TITLE_CONFIRM, ACTIVATION_QUESTION) == QMessageBox::Yes;
    }
    if (std::exchange(readBackInterruptedWhileAsked, false)) {
        // The refresh the registration waited for stopped short meanwhile.
        warn(READ_BACK_INTERRUPTED);
        return;
    }
    if (registrationWaiting) {
        // The refresh still runs: the registration goes out at its end.
        if (!confirmed) {
            qDebug() << "REGISTRATION_DECLINED_DURING_REFRESH";
            registrationWaiting = false;
        }
        return;
    }
    // The registration's own operation, begun at the press or at the end of
    // the refresh it waited for.
    if (!isOperationActive() || operationName() != REGISTRATION_OPERATION) {
        qDebug() << "REGISTRATION_ENDED_WHILE_ASKED";
        return;
    }
    if (!confirmed) {
        endOperation();
        return;
    }
    runRegistration();
}

void RegistrationWidget::on_pbPreviewPrint_clicked()
{
    if (registrationRefused())
        return;
    pressedButton = buttonText(ui->pbPreviewPrint);
    previewPrint = true;
    if (takePressedForm() && !registrationWaiting)
        runRegistration();
}

bool RegistrationWidget::takePressedForm()
{
    FrCommandsController *controller = commandsController();
    if (!controller || !controller->isConnected()) {
        warn(noLinkText());
        return false;
    }
    // Checked and taken now: what goes out is the form of the press.
    if (!checkRegistrationData())
        return false;
    pressedRequisites = registrationRequisites();
    if (isOperationActive()) {
        // A refresh runs: the registration is sent once it is over; the
        // read-back fills the form no further.
        qDebug() << "REGISTRATION_WAITS_FOR_REFRESH ACTION=" << action;
        registrationWaiting = true;
        formHeld = true;
        return true;
    }
    beginRegistration();
    return true;
}

void RegistrationWidget::beginRegistration()
{
    beginOperation(previewPrint ? PREVIEW_OPERATION : REGISTRATION_OPERATION);
}

void RegistrationWidget::runRegistration()
{
    // A step cut short before is settled first: nothing goes out blind.
    if (settledFirst())
        return;
    action = RegistrationMode;
    showWait(WAIT_FN_ACCESS);
    requestMode(FrMode::FnAccess);
}

bool RegistrationWidget::checkRegistrationData()
{
    // The INNs and the registration number are digits: blanks typed or
    // pasted around them are dropped, as they are when they go out.
    const QByteArray userInn = ui->leUserInn->text().trimmed().toLatin1();
    if (!checkInn(userInn)) {
        warn(BAD_USER_INN);
        return false;
    }
    if (!ui->cbSeparateMode->isChecked() && !checkInn(ui->leOfdInn->text().trimmed().toLatin1())) {
        warn(BAD_OFD_INN);
        return false;
    }
    if (!checkRegNumber(ui->leRegNumber->text().trimmed().toLatin1(), ui->leFactoryNumber->text().toUInt(),
                        userInn)) {
        warn(BAD_REG_NUMBER);
        return false;
    }
    // Lengths in the bytes the fiscal storage gets.
    const DeviceText &codePage = *encoder;
    const int userName = codePage.byteCount(ui->leUserName->text());
    if (userName == 0 || userName > MAX_USER_NAME) {
        warn(BAD_USER_NAME);
        return false;
    }
    if (ui->cbAutomatMode->isChecked()) {
        const int boxNumber = codePage.byteCount(ui->leBoxNumber->text());
        if (boxNumber == 0 || boxNumber > MAX_BOX_NUMBER) {
            warn(BAD_BOX_NUMBER);
            return false;
        }
    }
    const int address = codePage.byteCount(ui->leAddress->text());
    if (address == 0 || address > MAX_ADDRESS) {
        warn(BAD_ADDRESS);
        return false;
    }
    // Every text goes into the fiscal storage for good: as typed, or not at all.
    DeviceInputCheck texts;
    texts.text(LABEL_ADDRESS, ui->leAddress->text())
        .text(FIELD_USER_NAME, ui->leUserName->text())
        .text(LABEL_PLACE, ui->lePlace->text())
        .text(FIELD_FNS_WEB_SITE, ui->leFnsWebSite->text())
        .text(FIELD_SENDER_EMAIL, ui->leSenderEmail->text());
    if (ui->cbAutomatMode->isChecked())
        texts.text(FIELD_BOX_NUMBER, ui->leBoxNumber->text());
    if (!ui->cbSeparateMode->isChecked())
        texts.text(FIELD_OFD_NAME, ui->cbOfdName->currentText());
    if (!texts.passed()) {
        qDebug() << "REGISTRATION_REFUSED_TEXT";
        warn(texts.word());
        return false;
    }
    if (!agentTabVisited) {
        warn(AGENT_TAB_NOT_SEEN);
        agentTabVisited = true;
        ui->tabWidget->setCurrentWidget(ui->tabAgent);
        return false;
    }
    if (!taxTabVisited) {
        warn(TAX_TAB_NOT_SEEN);
        taxTabVisited = true;
        ui->tabWidget->setCurrentWidget(ui->tabFiscalSystem);
        return false;
    }
    return true;
}

QList<RekvItem> RegistrationWidget::registrationRequisites() const
{
    auto text = [this](quint16 tag, const QString &value) {
        return RekvItem::fromValue(tag, encoder->fromUnicode(value));
    };
    auto inn = [&text](quint16 tag, const QString &value) { return text(tag, InnText::toDevice(value)); };
    auto flag = [](quint16 tag, const QCheckBox *box) { return RekvItem::fromValue(tag, flagByte(box)); };

    const QList<QCheckBox *> taxBoxes = {ui->cbFiscalTraditional, ui->cbFiscalSimple,
                                         ui->cbFiscalSimplePlusMinus, ui->cbFiscalOnce,
                                         ui->cbFiscalOnceSh, ui->cbFiscalPatent};
    const bool separate = ui->cbSeparateMode->isChecked();
    const int reason = ui->cbRegReasonCode->currentData().toInt();

    QList<RekvItem> items;
    items << text(Tag::Address, ui->leAddress->text());
    items << inn(Tag::UserInn, ui->leUserInn->text());
    items << text(Tag::UserName, ui->leUserName->text());
    if (ui->cbAutomatMode->isChecked())
        items << text(Tag::BoxNumber, ui->leBoxNumber->text().leftJustified(MAX_BOX_NUMBER, QLatin1Char(' ')));
    if (!separate) {
        items << inn(Tag::OfdInn, ui->leOfdInn->text());
        items << text(Tag::OfdName, ui->cbOfdName->currentText());
    }
    items << RekvItem::fromValue(Tag::TaxSystems, bitsByte(taxBoxes));
    items << RekvItem::fromValue(Tag::AgentKinds, bitsByte(agentCheckBoxes));
    items << flag(Tag::SeparateMode, ui->cbSeparateMode);
    items << flag(Tag::Service, ui->cbServiceFlag);
    items << flag(Tag::Encrypting, ui->cbEncryptingFlag);
    items << text(Tag::RegNumber, ui->leRegNumber->text().trimmed());
    items << text(Tag::Place, ui->lePlace->text());
    items << text(Tag::FnsWebSite, ui->leFnsWebSite->text());
    items << text(Tag::SenderEmail, ui->leSenderEmail->text());
    items << flag(Tag::Bso, ui->cbBsoFlag);
    items << flag(Tag::InetCalc, ui->cbInetCalcFlag);
    items << flag(Tag::Casino, ui->cbCasinoFlag);
    items << flag(Tag::Lottery, ui->cbLohotronFlag);
    items << flag(Tag::AutomatMode, ui->cbAutomatMode);
    items << flag(Tag::Excise, ui->cbAkcizeMode);
    if (reason >= FIRST_REASON_WITH_CODE)
        items << RekvItem::fromValue(Tag::RegReason, QByteArray(1, char(reason)));
    if (reason >= FIRST_REASON_WITH_MASK)
        items << RekvItem::fromValue(Tag::ChangeReasons, uint32ToBytes(changeReasonMask, LittleEndianOrder));
    return items;
}

void RegistrationWidget::sendRegRekvs()
{
    rekvSender->start(pressedRequisites);
}

void RegistrationWidget::rekvSetSending(bool resend)
{
    Q_UNUSED(resend)
    action = RequisitesSent;
    showWait(WAIT_REKVS);
}

void RegistrationWidget::rekvSetResending(int attempt)
{
    // A requisite whose result never comes would hold the new sending back.
    rekvSender->giveUpTasks();
    hideWait();
    qDebug() << "SEND_REG_REKV_REPEAT" << attempt - 1;
    showWait(WAIT_REKVS_ATTEMPT.arg(attempt));
}

void RegistrationWidget::rekvSetCompleted()
{
    if (action != RequisitesSent) {
        qWarning() << "REKV_SET_COMPLETED_OUT_OF_STEP ACTION=" << action;
        return;
    }
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    showWait(WAIT_ACTIVATION);
    if (previewPrint) {
        // A preview changes nothing in the register: nothing to tell.
        sendActivation();
        return;
    }
    // The registrations the fiscal storage counts first: should the result
    // be lost, they tell whether the register registered.
    action = ActivationBaseline;
    waitForResult(controller->sendFnReadCommand(FnReadCode::Validity));
}

void RegistrationWidget::sendActivation()
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    action = ActivationAnswer;
    waitForResult(controller->sendFrActivationCommand(previewPrint ? 1 : 0), FrCommandCode::Activation);
}

void RegistrationWidget::rekvSetFailed(quint16 tag, QByteArray answer)
{
    if (action != RequisitesSent)
        return;
    action = Idle;
    qWarning().noquote() << "CMD_ERROR ___________________TAG=" << tag << ByteArrayDump(answer, "UTF-8");
    // The rest of the set is still queued: the device is not to get it.
    // Cleared before the operation ends: what waited for the register is
    // not dropped.
    if (FrCommandsController *controller = commandsController())
        controller->sendClearBufferCommand();
    endOperation();
    warn(REKV_REFUSED + frErrorText(failureCode(answer)));
}

void RegistrationWidget::rekvSetExhausted(QList<quint16> tags)
{
    // The set's tasks leave the queue: the queue is free while the user is
    // asked.
    rekvSender->giveUpTasks();
    hideWait();
    const QString text = REKVS_RETRY_QUESTION.arg(RequisiteSetSender::tagsText(tags));
    if (DialogService::question(this, TITLE_ATTENTION_TYPO, text) == QMessageBox::Yes) {
        if (rekvSender->retry())
            return;
        // The set ended while the user was asked (the link, a buffer clear).
        qDebug() << "REKV_SET_RETRY_TOO_LATE";
    } else {
        rekvSender->abandon();
    }
    // The registration stops here; nothing is activated.
    if (action == RequisitesSent)
        action = Idle;
    hideWait();
    endOperation();
}

void RegistrationWidget::rekvSetAbandoned(RequisiteSetSender::AbandonReason reason)
{
    if (action != RequisitesSent)
        return;
    action = Idle;
    endOperation();
    // Nothing is activated.
    warn(reason == RequisiteSetSender::AbandonReason::LinkLost ? noLinkText()
                                                                : RequisiteSetSender::abandonedText(reason));
}

void RegistrationWidget::activationAnswer()
{
    hideWait();
    action = Idle;
    if (!previewPrint)
        outcome.confirmed(OutcomeSettle::Command::Activation);
    // The device now holds what the form shows.
    if (!previewPrint)
        formEdited = false;
    endOperation();
    DialogService::information(this, TITLE_INFO, previewPrint ? PREVIEW_DONE : REGISTRATION_DONE);
}

// ---- a step cut short ---------------------------------------------------------------

bool RegistrationWidget::settledFirst()
{
    if (!outcome.hasPending())
        return false;
    FrCommandsController *controller = commandsController();
    if (!controller || !controller->isConnected()) {
        endOperation();
        warn(noLinkText());
        return true;
    }
    qDebug().noquote() << "SETTLE_BEFORE_PRESS" << outcome.describe() << "PRESSED=" << pressedButton;
    startSettle(SettleCause::Press);
    return true;
}

void RegistrationWidget::startSettle(SettleCause cause)
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    // A registration's own operation, begun at its press, becomes the
    // settle's.
    if (!isOperationActive())
        beginOperation(QStringLiteral("SETTLE"));
    settleCause = cause;
    action = SettleRead;
    showWait(WAIT_SETTLE);
    outcome.beginSettle();
    const QList<OutcomeSettle::Read> reads = outcome.settleReads();
    for (const OutcomeSettle::Read read : reads) {
        if (read == OutcomeSettle::Read::State)
            waitForResult(controller->sendGetFrStateCommand(false), FrCommandCode::GetState);
        else if (read == OutcomeSettle::Read::Registrations)
            waitForResult(controller->sendFnReadCommand(FnReadCode::Validity));
    }
}

void RegistrationWidget::settleReadDone()
{
    if (waitTids.isEmpty())
        finishSettle();
}

void RegistrationWidget::finishSettle()
{
    const OutcomeSettle::Outcome settled = outcome.settle();
    action = Idle;
    hideWait();
    endOperation();
    const OutcomeSettle::Picture &after = settled.after;
    // The number typed stays for the next press while the register has none.
    if (settled.command == OutcomeSettle::Command::FactoryNumber && !settled.otherRegister
        && after.factoryNumber != 0)
        showFactoryNumber(after.factoryNumber);
    const QString word = settleWord(settled);
    if (settleCause == SettleCause::PrinterFault) {
        const QString fault = frErrorText(settleFault);
        if (settled.verdict == OutcomeSettle::Verdict::Ran)
            warn(PRINTER_FAULT_REGISTERED.arg(fault, word));
        else if (settled.verdict == OutcomeSettle::Verdict::NotRun)
            warn(PRINTER_FAULT_NOT_REGISTERED.arg(fault, word, pressedButton));
        else
            warn(PRINTER_FAULT_REGISTRATION_UNKNOWN.arg(fault, word));
        return;
    }
    const QString text = OutcomeSettle::pressNotSentText(pressedButton) + word;
    if (settled.verdict == OutcomeSettle::Verdict::Unknown)
        warn(text);
    else
        DialogService::information(this, TITLE_INFO, text);
}

QString RegistrationWidget::settleWord(const OutcomeSettle::Outcome &settled)
{
    const OutcomeSettle::Picture &after = settled.after;
    const bool ran = settled.verdict == OutcomeSettle::Verdict::Ran;
    if (settled.otherRegister)
        return OutcomeSettle::otherRegisterText(settled);
    if (settled.command == OutcomeSettle::Command::FactoryNumber) {
        if (settled.verdict == OutcomeSettle::Verdict::Unknown)
            return SETTLE_FACTORY_NUMBER_UNKNOWN;
        return ran ? SETTLED_FACTORY_NUMBER.arg(after.factoryNumber) : SETTLED_NO_FACTORY_NUMBER;
    }
    if (settled.verdict == OutcomeSettle::Verdict::Unknown)
        return SETTLE_REGISTRATION_UNKNOWN;
    const QString word = ran ? SETTLED_REGISTRATION : SETTLED_NO_REGISTRATION;
    return word.arg(after.registrationsDone).arg(after.registrationsLeft);
}

// ---- read-back of the last registration ---------------------------------------

void RegistrationWidget::readLastRegistration()
{
    if (!readBackWanted) {
        qDebug() << "READ_BACK_SKIPPED_FORM_EDITED";
        action = Idle;
        hideWait();
        refreshEnded();
        return;
    }
    showWait(WAIT_FN_ACCESS);
    action = ReadBackMode;
    requestMode(FrMode::FnAccess);
}

void RegistrationWidget::lastRegistrationAnswer(const QByteArray &ba)
{
    if (ba.size() < LAST_REG_MIN_SIZE || ba.at(0) != FrAnswer::LetterU || ba.at(1) != 0) {
        action = Idle;
        hideWait();
        qWarning() << "BAD_ANSWER_FOR_GET_LAST_REG_INFO" << ByteArrayDump(ba, "UTF-8");
        refreshEnded();
        return;
    }
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    lastRegFdNumber = bytesToUInt32(ba.mid(LAST_REG_FD_OFFSET, 4), false);
    action = RegReportAnswer;
    waitForResult(controller->sendBuildRegReportCommand(0));
    qDebug() << "LAST_REG_FD_NUMBER" << lastRegFdNumber;
}

void RegistrationWidget::readRegistrationTags()
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    action = TagsOutstanding;
    showWait(WAIT_READ_TAGS);
    // From here the form shows the device's registration, unless a
    // registration pressed meanwhile holds it.
    if (!formHeld)
        formEdited = false;
    for (const ReadBackTag &entry : READ_BACK_TAGS) {
        // Each read ends on the register's silence or its work on it: one
        // further back in the queue is not silent while the register
        // answers the one before.
        // The tag goes with the read's wait: nothing of it outlives the task.
        waitForResult(controller->sendReadTagCommand(entry.tag), entry.tag);
    }
}

QList<quint16> RegistrationWidget::tagsNotRead(quint16 cut) const
{
    const QList<quint32> awaited = waitMarks(FrCommandCode::ReadTag);
    QList<quint16> tags;
    for (const ReadBackTag &entry : READ_BACK_TAGS) {
        if (entry.tag == cut || awaited.contains(entry.tag))
            tags.append(entry.tag);
    }
    return tags;
}

void RegistrationWidget::tagAnswer(quint16 tag, const QByteArray &ba, bool absent)
{
    if (formHeld) {
        // The registration pressed sends the form of its press.
        qDebug().noquote() << "TAG_KEPT_FOR_REGISTRATION" << tag;
    } else if (absent) {
        qDebug().noquote() << "TAG_NOT_HELD" << tag << ba.toHex(' ');
        clearRegistrationTag(tag);
    } else {
        applyRegistrationTag(tag, ba);
    }
    if (waitMarks(FrCommandCode::ReadTag).isEmpty())
        tagsRead();
}

void RegistrationWidget::tagsRead()
{
    if (action != TagsOutstanding) {
        // Another step has taken the page over; the read-back is over.
        qDebug() << "TAGS_READ_OUT_OF_STEP ACTION=" << action;
        return;
    }
    action = Idle;
    qDebug() << "ALL_TAGS_READ";
    refreshEnded();
}

bool RegistrationWidget::readBackCut(const CutStep &step)
{
    const bool silentOrStuck = step.by == CutBy::Timeout || step.by == CutBy::WorkLimit;
    // The cut read is among those not read.
    const QList<quint16> notRead = tagsNotRead(quint16(step.mark));
    const bool someRead = notRead.size() < int(std::size(READ_BACK_TAGS));
    if (action != TagsOutstanding || step.modeChange || step.cmdCode != FrCommandCode::ReadTag || !silentOrStuck
        || !someRead)
        return false;
    const QString list = RequisiteSetSender::tagsText(notRead);
    qWarning().noquote() << "READ_TAGS_ERROR, count=" << notRead.size() << "TAGS=" << list;
    // Given up: the reads still queued leave the queue, and the one the
    // register holds its buffer. Their fields keep what they showed.
    action = Idle;
    cancelSteps();
    refreshEnded(READ_BACK_INCOMPLETE.arg(list));
    return true;
}

void RegistrationWidget::refreshEnded(const QString &word)
{
    endOperation();
    if (!word.isEmpty())
        warn(word);
    sendWaitingRegistration();
}

void RegistrationWidget::sendWaitingRegistration()
{
    if (!registrationWaiting)
        return;
    registrationWaiting = false;
    qDebug() << "REGISTRATION_AFTER_REFRESH";
    beginRegistration();
    // Asked still: it goes out once the user has said yes.
    if (!activationAsked)
        runRegistration();
}

bool RegistrationWidget::dropWaitingRegistration()
{
    if (!registrationWaiting)
        return false;
    registrationWaiting = false;
    qWarning() << "REGISTRATION_DROPPED_REFRESH_STOPPED";
    return true;
}

void RegistrationWidget::frStepCut(const CutStep &step)
{
    if (!isOperationActive())
        return;
    qDebug().noquote() << "REGISTRATION_PAGE_STEP_CUT ACTION=" << action << "NAME=" << operationName();
    // The register may have run it: the next press settles it first.
    if (step.outcomeUnknown && !step.modeChange) {
        if (action == ActivationAnswer && !previewPrint)
            outcome.cut(OutcomeSettle::Command::Activation);
        else if (action == FactoryNumberAnswer)
            outcome.cut(OutcomeSettle::Command::FactoryNumber, pressedFactoryNumber.toLongLong());
    }
    // A read-back that has read something says what it has not.
    if (readBackCut(step))
        return;
    action = Idle;
    // A registration waiting for the read-back is not sent with a form that
    // was not read whole; the user, declining the link, has had a word.
    if (!dropWaitingRegistration() || step.by == CutBy::NoLink) {
        WaitCommandWidget::frStepCut(step);
        return;
    }
    cancelSteps();
    endOperation();
    sayReadBackInterrupted();
}

void RegistrationWidget::sayReadBackInterrupted()
{
    // A user reading the activation question hears of it once answered.
    if (activationAsked)
        readBackInterruptedWhileAsked = true;
    else
        warn(READ_BACK_INTERRUPTED);
}

void RegistrationWidget::applyRegistrationTag(quint16 tag, const QByteArray &ba)
{
    if (ba.size() <= READ_TAG_PREFIX.size() || !ba.startsWith(READ_TAG_PREFIX))
        return;
    const TlvRecord record(ba.mid(READ_TAG_PREFIX.size()));
    if (record.tag != tag)
        return;
    const ReadBackTag *entry = readBackTag(tag);
    if (!entry)
        return;
    const QByteArray &value = record.value;
    switch (entry->kind) {
    case TagKind::Text:
        if (!value.isEmpty()) {
            if (auto *edit = findChild<QLineEdit *>(QLatin1String(entry->widget)))
                edit->setText(decoder->toUnicode(value).trimmed());
        }
        break;
    case TagKind::Flag:
        if (value.size() == 1) {
            if (auto *box = findChild<QCheckBox *>(QLatin1String(entry->widget)))
                box->setChecked(value.at(0) == 1);
            if (tag == Tag::SeparateMode)
                on_cbSeparateMode_clicked();
            else if (tag == Tag::AutomatMode)
                on_cbAutomatMode_clicked();
        }
        break;
    case TagKind::AgentBits:
        if (value.size() == 1)
            setBits(agentCheckBoxes, quint8(value.at(0)));
        break;
    case TagKind::TaxBits:
        if (value.size() == 1)
            setBits({ui->cbFiscalTraditional, ui->cbFiscalSimple, ui->cbFiscalSimplePlusMinus, ui->cbFiscalOnce,
                     ui->cbFiscalOnceSh, ui->cbFiscalPatent},
                    quint8(value.at(0)));
        break;
    case TagKind::OfdName:
        if (!value.isEmpty()) {
            const QString name = decoder->toUnicode(value);
            // A whole-text match in any letter case.
            ui->cbOfdName->setCurrentIndex(ui->cbOfdName->findText(name, Qt::MatchFixedString));
            if (ui->cbOfdName->currentText().isEmpty())
                ui->cbOfdName->setEditText(name);
        }
        break;
    }
}

void RegistrationWidget::clearRegistrationTag(quint16 tag)
{
    const ReadBackTag *entry = readBackTag(tag);
    if (!entry)
        return;
    switch (entry->kind) {
    case TagKind::Text:
        if (auto *edit = findChild<QLineEdit *>(QLatin1String(entry->widget)))
            edit->clear();
        break;
    case TagKind::Flag:
        if (auto *box = findChild<QCheckBox *>(QLatin1String(entry->widget)))
            box->setChecked(false);
        if (tag == Tag::SeparateMode)
            on_cbSeparateMode_clicked();
        else if (tag == Tag::AutomatMode)
            on_cbAutomatMode_clicked();
        break;
    case TagKind::AgentBits:
        setBits(agentCheckBoxes, 0);
        break;
    case TagKind::TaxBits:
        setBits({ui->cbFiscalTraditional, ui->cbFiscalSimple, ui->cbFiscalSimplePlusMinus, ui->cbFiscalOnce,
                 ui->cbFiscalOnceSh, ui->cbFiscalPatent},
                0);
        break;
    case TagKind::OfdName:
        ui->cbOfdName->setCurrentIndex(-1);
        ui->cbOfdName->clearEditText();
        break;
    }
}

// ---- the device's side -----------------------------------------------------------

void RegistrationWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    if (error) {
        hideWait();
        qDebug() << "REGISTRATION_PAGE_MODE_FAILED ACTION=" << action;
        action = Idle;
        const bool dropped = dropWaitingRegistration();
        endOperation();
        if (mode == FrMode::FactoryNumber)
            warn(FACTORY_MODE_ERROR);
        if (dropped)
            sayReadBackInterrupted();
        return;
    }
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    // The overlay stays up and says what the step waits for.
    if (action == FnNumberMode && mode == FrMode::FnAccess) {
        showWait(WAIT_FN_NUMBER);
        action = FnNumberAnswer;
        waitForResult(controller->sendFnReadCommand(FnReadCode::Number, QByteArray()));
    } else if (action == RegistrationMode && mode == FrMode::FnAccess) {
        sendRegRekvs();
        qDebug() << "Можно слать реквизиты";
    } else if (action == FactoryNumberMode && mode == FrMode::FactoryNumber) {
        showWait(WAIT_FACTORY_NUMBER);
        action = FactoryNumberAnswer;
        waitForResult(controller->sendSetFactoryNumberCommand(pressedFactoryNumber), FrCommandCode::SetFactoryNumber);
    } else if (action == ReadBackMode && mode == FrMode::FnAccess) {
        showWait(WAIT_LAST_REG_NUMBER);
        action = LastRegistrationAnswer;
        waitForResult(controller->sendFnReadCommand(FnReadCode::RegistrationByNumber, QByteArray()));
    } else if (isOperationActive()) {
        // No step of the operation waits for this mode: nothing is sent.
        qWarning() << "MODE_REACHED_OUT_OF_STEP ACTION=" << action << "MODE=" << int(mode);
        action = Idle;
        dropWaitingRegistration();
        endOperation();
    }
}

void RegistrationWidget::frCommandAnswerHandler(quint8 cmdCode, quint8, QByteArray ba)
{
    switch (cmdCode) {
    case FrCommandCode::GetState:
        if (action == SettleRead) {
            outcome.stateReported(ba);
            settleReadDone();
            break;
        }
        stateAnswer(ba);
        break;
    case FrCommandCode::FnRead:
        if (action == SettleRead) {
            outcome.registrationsReported(ba);
            settleReadDone();
        } else if (action == ActivationBaseline) {
            outcome.registrationsReported(ba);
            sendActivation();
        } else if (action == FnNumberAnswer)
            fnNumberAnswer(ba);
        else if (action == LastRegistrationAnswer)
            lastRegistrationAnswer(ba);
        break;
    case FrCommandCode::BuildRegReport:
        if (action == RegReportAnswer) {
            action = Idle;
            readRegistrationTags();
            qDebug() << "REG_REPORT_ANSWER" << ba.toHex(' ');
        }
        break;
    case FrCommandCode::ReadTag:
        if (action == TagsOutstanding && answeredMark() != 0)
            tagAnswer(quint16(answeredMark()), ba, false);
        break;
    case FrCommandCode::SetFactoryNumber:
        factoryNumberAnswer();
        break;
    case FrCommandCode::Activation:
        activationAnswer();
        break;
    default:
        break;
    }
}

void RegistrationWidget::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (cmdCode == FrCommandCode::ReadTag) {
        // A requisite the device does not hold: absent, and the read-back
        // goes on. An error for a read-back that has ended changes nothing.
        if (action == TagsOutstanding && answeredMark() != 0)
            tagAnswer(quint16(answeredMark()), ba, true);
        else
            qDebug().noquote() << "READ_TAG_ERROR_IGNORED TID=" << int(tid) << ba.toHex(' ');
        return;
    }
    if (cmdCode == FrCommandCode::FnRead && action == FnNumberAnswer) {
        // Without the FN number the refresh goes on: the state and the
        // last registration are read all the same.
        fnNumberAnswer(ba);
        return;
    }
    if (action == SettleRead) {
        // What the read would have told stays not known.
        qWarning().noquote() << "SETTLE_READ_REFUSED CMD=" << int(cmdCode) << ba.toHex(' ');
        settleReadDone();
        return;
    }
    const bool baseline = action == ActivationBaseline;
    const quint8 code = failureCode(ba);
    if (cmdCode == FrCommandCode::Activation && action == ActivationAnswer && !previewPrint
        && OutcomeSettle::isPrinterFault(code)) {
        // The register may have registered and failed to print the report,
        // or refused it for want of paper: the registrations tell which.
        qWarning().noquote() << "ACTIVATION_PRINTER_FAULT" << ba.toHex(' ');
        outcome.cut(OutcomeSettle::Command::Activation);
        settleFault = code;
        startSettle(SettleCause::PrinterFault);
        return;
    }

    // A refresh refused (the register holds no readable registration) is
    // over: what it has not read stays as it was.
    const bool refreshing = isRefreshing();
    action = Idle;
    qWarning().noquote() << "CMD_ERROR ___________________TID=" << QString::number(tid, 16)
                         << ByteArrayDump(ba, "UTF-8");
    // Cleared before the operation ends and before the word: what waited
    // for the register, or is queued while the user reads the word, is not
    // dropped.
    if (FrCommandsController *controller = commandsController())
        controller->sendClearBufferCommand();
    endOperation();
    if (cmdCode == FrCommandCode::SetFactoryNumber)
        warn(FACTORY_NUMBER_ERROR.arg(frErrorText(failureCode(ba))));
    else if (cmdCode == FrCommandCode::Activation || baseline)
        // Nothing is activated without the count before it.
        warn(REGISTRATION_ERROR.arg(frErrorText(failureCode(ba))));
    if (refreshing)
        sendWaitingRegistration();
}

// ---- the form's own slots -----------------------------------------------------------

void RegistrationWidget::on_cbSeparateMode_clicked()
{
    const bool separate = ui->cbSeparateMode->isChecked();
    if (separate) {
        ui->cbEncryptingFlag->setChecked(false);
        ui->leOfdInn->clear();
        ui->cbOfdName->setCurrentIndex(-1);
        ui->cbOfdName->clearEditText();
    }
    for (QWidget *widget : {static_cast<QWidget *>(ui->cbEncryptingFlag), static_cast<QWidget *>(ui->leOfdInn),
                            static_cast<QWidget *>(ui->cbOfdName), static_cast<QWidget *>(ui->lbOfdInn),
                            static_cast<QWidget *>(ui->lbOfdName)})
        widget->setVisible(!separate);
}

void RegistrationWidget::on_cbAutomatMode_clicked()
{
    const bool automat = ui->cbAutomatMode->isChecked();
    ui->lbBoxNumber->setVisible(automat);
    ui->leBoxNumber->setVisible(automat);
}

void RegistrationWidget::on_tabWidget_currentChanged(int index)
{
    Q_UNUSED(index)
    if (ui->tabWidget->currentWidget() == ui->tabAgent)
        agentTabVisited = true;
    else if (ui->tabWidget->currentWidget() == ui->tabFiscalSystem)
        taxTabVisited = true;
}

void RegistrationWidget::on_cbRegReasonCode_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    changeReasonMask = 0;
}

void RegistrationWidget::on_cbOfdName_currentIndexChanged(int)
{
    bool known = false;
    const int id = ui->cbOfdName->currentData().toInt(&known);
    if (!known)
        return;
    const QList<OfdInfo> operators = ofdList();
    for (const OfdInfo &ofd : operators) {
        if (ofd.id() == id) {
            ui->leOfdInn->setText(QString::number(ofd.inn()));
            return;
        }
    }
}

void RegistrationWidget::on_pushButton_clicked()
{
    if (!ui->gbRegistration->isEnabled())
        ui->gbRegistration->setEnabled(true);
}

void RegistrationWidget::on_pbGenerateRegNumber_clicked()
{
    bool ok = false;
    const QString ordinal = DialogService::getText(this, GENERATOR_TITLE, GENERATOR_ORDINAL,
                                                   QLineEdit::Normal, QString(), &ok);
    if (!ok || ordinal.isEmpty())
        return;
    const QString factoryNumber = DialogService::getText(this, GENERATOR_TITLE, GENERATOR_FACTORY_NUMBER,
                                                         QLineEdit::Normal, QString(), &ok);
    if (!ok || factoryNumber.isEmpty())
        return;
    const QString inn = DialogService::getText(this, GENERATOR_TITLE, GENERATOR_INN, QLineEdit::Normal,
                                               QString(), &ok);
    if (!ok || inn.isEmpty())
        return;
    if (!checkInn(inn.toLatin1())) {
        warn(BAD_USER_INN);
        return;
    }
    const QByteArray number = makeRegNumber(ordinal.toLatin1(), factoryNumber.toUInt(), inn.toLatin1());
    if (number.isEmpty()) {
        warn(GENERATOR_FAILED);
        return;
    }
    DialogService::information(this, GENERATOR_TITLE_DONE, QString::fromLatin1(number));
    ui->leRegNumber->setText(QString::fromLatin1(number));
    formEditedByUser();
}

void RegistrationWidget::checkFiscalCheckBoxes()
{
    checkEmptyCheckBoxes(fiscalCheckBoxes);
}

void RegistrationWidget::checkAgentCheckBoxes()
{
    checkEmptyCheckBoxes(agentCheckBoxes);
}

void RegistrationWidget::checkEmptyCheckBoxes(QList<QCheckBox *> cbList)
{
    Q_UNUSED(cbList)
}

void RegistrationWidget::on_pbSendRegRekvs_clicked()
{
}

void RegistrationWidget::on_pbClearFn_clicked()
{
}
