/*
 * Runs every report button of the page through one state value, reportState. press() finds the
 * button's row in REPORT_BUTTONS, takes a snapshot of the inputs, begins the operation and asks
 * the button's question. It then stores the odd request value and asks the base class for the
 * button's mode. When the mode arrives, frModeChanged() calls sendPendingCommand(), which checks
 * that mode, sends the command and moves the state to its sent value. frCommandAnswerHandler()
 * matches the answer against that state through successText(). The error handler, frStepCut() and
 * a failed mode change return the state to Idle.
 */
#include "widgets/fiscal/reportmodewidget.h"

#include "ui_reportmodewidget.h"

#include "dialogs/dialogservice.h"
#include "widgets/common/deviceinputcheck.h"
#include "widgets/fiscal/cashmodetexts.h"

#include "protocol/byteorder.h"
#include "protocol/frcommandcodes.h"
#include "protocol/franswers.h"
#include "protocol/frtexts.h"

#include <QDebug>
#include <QSpinBox>

namespace {

// The first number of a fiscal document: there is no document 0.
constexpr int FIRST_DOCUMENT_NUMBER = 1;

// Report types of the report without reset.
constexpr int REPORT_CURRENT_CALCULATION = 9;
constexpr int REPORT_X_FULL = 1;
constexpr int REPORT_X_SHORT = 4;

// Request values (odd) and the values once the command is sent.
enum ReportState {
    Idle = 0,
    OpenCycleRequest = 1, OpenCycleSent = 2,
    CloseCycleRequest = 3, CloseCycleSent = 4,
    CommonResetRequest = 5, CommonResetSent = 6,
    CurrentCalculationRequest = 7, CurrentCalculationSent = 8,
    XReportFullRequest = 9, XReportFullSent = 10,
    XReportShortRequest = 11, XReportShortSent = 12,
    CloseFnArchiveRequest = 13, CloseFnArchiveSent = 14,
    FdByNumberRequest = 15,
    TicketByFdNumberRequest = 17, FdReportSent = 18,
    RegReportRequest = 19, RegReportSent = 20,
    Reg2ReportRequest = 21, Reg2ReportSent = 22,
    NoTicketReportRequest = 23, NoTicketReportSent = 24,
    RegTagReportRequest = 25, RegTagReportSent = 26,
    RegTagReport2Request = 27, RegTagReport2Sent = 28,
    FdByNumberTlvRequest = 29, FdByNumberTlvSent = 30,
};

const QString INFO_TITLE = QStringLiteral("Инфо");
const QString ERROR_TITLE = QStringLiteral("Внмиание!");
const QString MODE3_ERROR_TITLE = QStringLiteral("Внмиание");
const QString MODE3_ERROR_TEXT = QStringLiteral("Ошибка перевода ККТ в режимя снятия Z отчета");

const QString WAIT_REGISTRATION = QStringLiteral("Перевод ККТ в режим регистрации");
const QString WAIT_Z_REPORT = QStringLiteral("Перевод ККТ в режим снятия Z отчета");
const QString WAIT_COMMON_RESET = QStringLiteral("Перевод ККТ в режим");
const QString WAIT_REPORT = QStringLiteral("Перевод ККТ в режим снятия отчета");
const QString WAIT_STATISTICS = QStringLiteral("Перевод ККТ в режим снятия статистики");
const QString WAIT_FN_ACCESS = QStringLiteral("Перевод ККТ в режим доступа к ФН");

const QString REPORT_BUILT = QStringLiteral("Отчет построен");

// What the register does once the report's command is out.
const QString WORK_OPEN_SHIFT = QStringLiteral("Открытие смены...");
const QString WORK_CLOSE_SHIFT = QStringLiteral("Закрытие смены...");
const QString WORK_COMMON_RESET = QStringLiteral("Общее гашение...");
const QString WORK_CLOSE_ARCHIVE = QStringLiteral("Закрытие архива ФН...");
const QString WORK_REPORT = QStringLiteral("Печать отчета...");

// What a button asks the user before its report.
enum class Ask { Nothing, ShiftComment, CloseArchive, CommonReset };

// One row per button: the request it starts, its name for the log, the overlay text while the mode
// is reached, the mode it needs and the question asked first.
struct ReportButton
{
    int request;
    const char *name; // the operation, for the log
    // The references bind to the constants above, which have static storage, so the table holds no
    // string copies.
    const QString &waitText;
    // The overlay's text while the register works on the command.
    const QString &workText;
    quint8 mode;
    Ask ask;
};

// The only place that ties a request value to its mode and wording. A request missing here makes
// press() return at once.
const ReportButton REPORT_BUTTONS[] = {
    {OpenCycleRequest, "OPEN_SHIFT", WAIT_REGISTRATION, WORK_OPEN_SHIFT, FrMode::Registration, Ask::ShiftComment},
    {CloseCycleRequest, "CLOSE_SHIFT", WAIT_Z_REPORT, WORK_CLOSE_SHIFT, FrMode::ShiftClosing, Ask::Nothing},
    {CommonResetRequest, "COMMON_RESET", WAIT_COMMON_RESET, WORK_COMMON_RESET, FrMode::ShiftClosing, Ask::CommonReset},
    {CurrentCalculationRequest, "CURRENT_CALCULATION_REPORT", WAIT_REPORT, WORK_REPORT, FrMode::ReportsWithoutReset, Ask::Nothing},
    {XReportFullRequest, "FULL_STATISTICS", WAIT_STATISTICS, WORK_REPORT, FrMode::ReportsWithoutReset, Ask::Nothing},
    {XReportShortRequest, "SHORT_STATISTICS", WAIT_STATISTICS, WORK_REPORT, FrMode::ReportsWithoutReset, Ask::Nothing},
    {CloseFnArchiveRequest, "CLOSE_FN_ARCHIVE", WAIT_FN_ACCESS, WORK_CLOSE_ARCHIVE, FrMode::FnAccess, Ask::CloseArchive},
    {FdByNumberRequest, "DOCUMENT_BY_NUMBER", WAIT_FN_ACCESS, WORK_REPORT, FrMode::FnAccess, Ask::Nothing},
    {TicketByFdNumberRequest, "OFD_TICKET_BY_NUMBER", WAIT_FN_ACCESS, WORK_REPORT, FrMode::FnAccess, Ask::Nothing},
    {RegReportRequest, "REGISTRATION_REPORT", WAIT_FN_ACCESS, WORK_REPORT, FrMode::FnAccess, Ask::Nothing},
    {Reg2ReportRequest, "REGISTRATION_REPORT_BY_NUMBER", WAIT_FN_ACCESS, WORK_REPORT, FrMode::FnAccess, Ask::Nothing},
    {NoTicketReportRequest, "DOCUMENTS_WITHOUT_TICKET", WAIT_FN_ACCESS, WORK_REPORT, FrMode::FnAccess, Ask::Nothing},
    {RegTagReportRequest, "PARAMETER_REPORT", WAIT_FN_ACCESS, WORK_REPORT, FrMode::FnAccess, Ask::Nothing},
    {RegTagReport2Request, "PARAMETER_REPORT_BY_NUMBER", WAIT_FN_ACCESS, WORK_REPORT, FrMode::FnAccess, Ask::Nothing},
    {FdByNumberTlvRequest, "DOCUMENT_BY_NUMBER_TLV", WAIT_FN_ACCESS, WORK_REPORT, FrMode::FnAccess, Ask::Nothing},
};

// Linear search. It returns null for Idle and for every sent value, and that null is how
// frModeChanged sees that no request is waiting for a mode.
const ReportButton *reportButton(int request)
{
    for (const ReportButton &button : REPORT_BUTTONS) {
        if (button.request == request)
            return &button;
    }
    return nullptr;
}

struct RegTag
{
    const char *text;
    int tag;
};

// The tag numbers become cbRegTags item data. currentInputs() reads them back, and the parameter
// reports send them through tagBytes().
const RegTag REG_TAGS[] = {
    {"Регистрационный номер ККТ", 1037},
    {"Наименование пользователя", 1048},
    {"ИНН пользователя", 1018},
    {"Номер автомата", 1036},
    {"Адрес установки", 1009},
    {"Место установки", 1187},
    {"ИНН ОФД", 1017},
    {"Наименование ОФД", 1046},
    {"Признак агента", 1057},
    {"Система налогообложения", 1062},
    {"Автономный режим", 1002},
    {"Признак услуги", 1109},
    {"Шифрование", 1056},
};

// The number as four bytes, lowest first.
QByteArray numberBytes(int value)
{
    // Going by the comment above, document 5 becomes the bytes 05 00 00 00.
    return uint32ToBytes(quint32(value), 0);
}

QByteArray tagBytes(int tag)
{
    // Two bytes, built with the same order argument as numberBytes(). Every tag in REG_TAGS fits
    // in 16 bits.
    return uint16ToBytes(quint16(tag), 0);
}

// The text of a successful answer to cmdCode in state, empty when the pair
// is not one the page waits for.
QString successText(quint8 cmdCode, int state)
{
    // An answer counts only when the state is the sent value for that command. Otherwise the
    // result is empty, and the handler logs the answer and keeps waiting.
    switch (cmdCode) {
    case FrCommandCode::OpenCycle:
        return state == OpenCycleSent ? QStringLiteral("Смена успешно открыта") : QString();
    case FrCommandCode::CloseCycle:
        return state == CloseCycleSent ? QStringLiteral("Смена успешно закрыта") : QString();
    case FrCommandCode::CommonGash:
        return state == CommonResetSent ? QStringLiteral("Общее гашение выполнено") : QString();
    case FrCommandCode::ReportWithoutGash:
        if (state == CurrentCalculationSent)
            return QStringLiteral("Формирование отчета выполнено");
        if (state == XReportFullSent || state == XReportShortSent)
            return QStringLiteral("Формирование статистики выполнено");
        return QString();
    case FrCommandCode::FnCloseArchive:
        return state == CloseFnArchiveSent ? QStringLiteral("Фрхив ФН успешно закрыт") : QString();
    case FrCommandCode::RegistrationReport:
        return state == RegReportSent ? REPORT_BUILT : QString();
    // Four requests send FnRead, so only the state tells them apart. A ticket read also lands in
    // FdReportSent.
    case FrCommandCode::FnRead:
        switch (state) {
        case FdReportSent:
        case Reg2ReportSent:
        case NoTicketReportSent:
        case RegTagReportSent:
        case RegTagReport2Sent:
            return REPORT_BUILT;
        default:
            return QString();
        }
    case FrCommandCode::FdByNumberReport:
    // These two codes are not checked against the state: an answer carrying either one ends
    // whatever operation is running.
    case FrCommandCode::FdByNumberTlvReport:
        return REPORT_BUILT;
    default:
        return QString();
    }
}

} // namespace

ReportModeWidget::ReportModeWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(new Ui::ReportModeWidget)
{
    ui->setupUi(this);
    // A fiscal document's number counts from 1.
    for (QSpinBox *number : {ui->sbFdByNumber, ui->sbFdNumberForTicket, ui->sbFdByNumberTLV})
        number->setMinimum(FIRST_DOCUMENT_NUMBER);
    // The combo box has to be filled before currentInputs() can read a tag from it.
    fillRegTags();
    ui->tabWidget->setCurrentIndex(0);
    // Every command of the page prints, so each step gets the printing limit.
    setStepWorkLimit(ReportWorkLimitMs);
    // These are the six inputs currentInputs() reads, handed to the base class as the page's
    // operation inputs.
    addOperationInputs({ui->sbFdByNumber, ui->sbFdNumberForTicket, ui->sbRegNumberReport, ui->cbRegTags,
                        ui->sbRegTagRepNum, ui->sbFdByNumberTLV});
}

ReportModeWidget::~ReportModeWidget()
{
    delete ui;
}

void ReportModeWidget::fillRegTags()
{
    // Cleared first, so a second call does not duplicate the entries.
    ui->cbRegTags->clear();
    for (const RegTag &item : REG_TAGS)
        ui->cbRegTags->addItem(QString::fromUtf8(item.text), item.tag);
}

ReportModeWidget::ReportInputs ReportModeWidget::currentInputs() const
{
    ReportInputs inputs;
    inputs.fdByNumber = ui->sbFdByNumber->value();
    inputs.fdNumberForTicket = ui->sbFdNumberForTicket->value();
    inputs.regNumberReport = ui->sbRegNumberReport->value();
    // This is the tag number, not the row. An empty combo box gives 0.
    inputs.regTag = ui->cbRegTags->currentData().toInt();
    inputs.regTagRepNum = ui->sbRegTagRepNum->value();
    inputs.fdByNumberTlv = ui->sbFdByNumberTLV->value();
    return inputs;
}

// ---- buttons ----------------------------------------------------------------

void ReportModeWidget::press(int request)
{
    // An unknown request returns before anything is begun, so there is nothing to undo.
    const ReportButton *button = reportButton(request);
    if (!button)
        return;
    // Refused before anything is asked: one report at a time.
    if (refusedWhileBusy())
        return;
    // Taken at the press, and the page held from it, its question included.
    pressedInputs = currentInputs();
    // Begun before the question, so the page is held while the dialog is open. Every exit after
    // this point must call endOperation(), as the declined path does.
    beginOperation(QString::fromLatin1(button->name));
    bool declined = false;
    QString refusal;
    switch (button->ask) {
    case Ask::Nothing:
        break;
    case Ask::ShiftComment:
        // Cancel gives an empty comment, and the shift is opened all the same.
        openCycleComment = DialogService::getText(this, CashModeTexts::SHIFT_COMMENT_TITLE,
                                                  CashModeTexts::SHIFT_COMMENT_LABEL, QLineEdit::Normal, QString());
        // It is printed on the report: as typed, or not at all.
        refusal = DeviceInputCheck::textRefusal(CashModeTexts::SHIFT_COMMENT_FIELD, openCycleComment);
        break;
    case Ask::CloseArchive:
        declined = DialogService::question(this, QStringLiteral("Внимание!!!"),
                                           QStringLiteral("Вы действительно хотите выполнить закрытие архива ФН?"))
            != QMessageBox::Yes;
        break;
    case Ask::CommonReset:
        declined = DialogService::question(this, QStringLiteral("Подтверждение"),
                                           QStringLiteral("Внимание! Необнуляемые регистры в ККТ и наличночть будут "
                                                          "обнулены. Вы действительно хотите продолжить?"))
            != QMessageBox::Yes;
        break;
    }
    // The operation ends before the warning is shown, so the page is free again by the time the
    // user reads it.
    if (declined || !refusal.isEmpty()) {
        endOperation();
        if (!refusal.isEmpty())
            DialogService::warning(this, CashModeTexts::WARNING_TITLE, refusal);
        return;
    }
    // The request is stored only after the question passes, so a declined press never leaves a
    // pending state.
    reportState = request;
    qDebug() << "REPORT_REQUEST" << request << "MODE" << int(button->mode);
    showWait(button->waitText);
    // The answer arrives through frModeChanged(), which sends the command.
    requestMode(button->mode);
}

void ReportModeWidget::on_pbCurrentCalculationReport_clicked()
{
    press(CurrentCalculationRequest);
}

void ReportModeWidget::on_pbOpenCycleReport_clicked()
{
    press(OpenCycleRequest);
}

void ReportModeWidget::on_pbCloseCycleReport_clicked()
{
    press(CloseCycleRequest);
}

void ReportModeWidget::on_pbXReportFull_clicked()
{
    press(XReportFullRequest);
}

void ReportModeWidget::on_pbXReportShort_clicked()
{
    press(XReportShortRequest);
}

void ReportModeWidget::on_pbCloseFnArchive_clicked()
{
    press(CloseFnArchiveRequest);
}

void ReportModeWidget::on_pbFdByNumberReport_clicked()
{
    press(FdByNumberRequest);
}

void ReportModeWidget::on_pbFdByNumberTLVReport_clicked()
{
    press(FdByNumberTlvRequest);
}

void ReportModeWidget::on_pbTicketByFdNumber_clicked()
{
    press(TicketByFdNumberRequest);
}

void ReportModeWidget::on_pbRegReport_clicked()
{
    press(RegReportRequest);
}

void ReportModeWidget::on_pbNoTicketReport_clicked()
{
    press(NoTicketReportRequest);
}

void ReportModeWidget::on_pbReg2Report_clicked()
{
    press(Reg2ReportRequest);
}

void ReportModeWidget::on_pbRegTagReport_clicked()
{
    press(RegTagReportRequest);
}

void ReportModeWidget::on_pbRegTagReport2_clicked()
{
    press(RegTagReport2Request);
}

void ReportModeWidget::on_pushButton_clicked()
{
    press(CommonResetRequest);
}

// ---- the device's side ----------------------------------------------------------

void ReportModeWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    // The base class handles the mode change first, and then the page decides what to send.
    WaitCommandWidget::frModeChanged(mode, error, code);
    if (error) {
        hideWait();
        reportState = Idle;
        endOperation();
        // Only a failed switch to shift-closing mode gets its own warning here. Other failed modes
        // end without a word from this method.
        if (mode == FrMode::ShiftClosing)
            DialogService::warning(this, MODE3_ERROR_TITLE, MODE3_ERROR_TEXT);
        return;
    }
    // The overlay stays up while the register works on the report.
    const ReportButton *button = reportButton(reportState);
    // The work text replaces the wait text before sending, so the overlay says what the register
    // is doing while the command is out.
    if (button)
        showWait(button->workText);
    // Also false when the reached mode is not the one the request needs. The state is then dropped
    // and the press ends.
    if (!button || !sendPendingCommand(mode)) {
        qDebug() << "REPORT_NOTHING_TO_SEND STATE=" << reportState << "MODE=" << int(mode);
        reportState = Idle;
        endOperation();
    }
}

void ReportModeWidget::frStepCut(const CutStep &step)
{
    // Cleared before the base call, so the base class's handling runs with no request pending.
    reportState = Idle;
    WaitCommandWidget::frStepCut(step);
}

bool ReportModeWidget::sendPendingCommand(quint8 mode)
{
    FrCommandsController *controller = commandsController();
    // Without a controller nothing can be sent, and the caller ends the operation.
    if (!controller)
        return false;

    auto inMode = [mode](quint8 wanted) { return mode == wanted; };
    // Reads the snapshot taken at the press, not the widgets, which may have changed since.
    const ReportInputs &inputs = pressedInputs;

    // The first switch covers requests with their own modes. Every other request needs FnAccess
    // and is handled after the check below.
    switch (reportState) {
    case OpenCycleRequest:
        if (!inMode(FrMode::Registration))
            return false;
        reportState = OpenCycleSent;
        // The comment stored by press() is encoded here.
        addTimedWaitTid(controller->sendOpenCycleCommand(encoder->fromUnicode(openCycleComment)), FrCommandCode::OpenCycle);
        return true;
    case CloseCycleRequest:
        if (!inMode(FrMode::ShiftClosing))
            return false;
        reportState = CloseCycleSent;
        addTimedWaitTid(controller->sendCloseCycleCommand(), FrCommandCode::CloseCycle);
        return true;
    case CommonResetRequest:
        if (!inMode(FrMode::ShiftClosing))
            return false;
        reportState = CommonResetSent;
        addTimedWaitTid(controller->sendCommonGashCommand());
        return true;
    case CurrentCalculationRequest:
    case XReportFullRequest:
    case XReportShortRequest: {
        if (!inMode(FrMode::ReportsWithoutReset))
            return false;
        // For example, XReportShortRequest (11) gives type 4, and the state becomes 12,
        // XReportShortSent.
        int type = REPORT_CURRENT_CALCULATION;
        if (reportState == XReportFullRequest)
            type = REPORT_X_FULL;
        else if (reportState == XReportShortRequest)
            type = REPORT_X_SHORT;
        // This depends on each of these three request values being followed by its sent value in
        // the enum.
        reportState = reportState + 1;
        addTimedWaitTid(controller->sendReportWithoutGashCommand(type), FrCommandCode::ReportWithoutGash);
        return true;
    }
    default:
        break;
    }

    // Idle and sent states also reach this point. If the mode is FnAccess, they fall to the
    // default and return false.
    if (!inMode(FrMode::FnAccess))
        return false;
    switch (reportState) {
    case CloseFnArchiveRequest:
        reportState = CloseFnArchiveSent;
        addTimedWaitTid(controller->sendFnCloseArchiveCommand());
        return true;
    case FdByNumberRequest:
        reportState = FdReportSent;
        addTimedWaitTid(controller->sendFdByNumberReportCommand(inputs.fdByNumber));
        return true;
    case TicketByFdNumberRequest:
        // Shares FdReportSent with the document read, and both answers report REPORT_BUILT.
        reportState = FdReportSent;
        addTimedWaitTid(controller->sendFnReadCommand(FnReadCode::TicketByNumber, numberBytes(inputs.fdNumberForTicket)));
        return true;
    case RegReportRequest:
        reportState = RegReportSent;
        addTimedWaitTid(controller->sendRegistrationReportCommand());
        return true;
    case Reg2ReportRequest:
        reportState = Reg2ReportSent;
        addTimedWaitTid(controller->sendFnReadCommand(FnReadCode::RegistrationByNumber,
                                                 numberBytes(inputs.regNumberReport)));
        return true;
    case NoTicketReportRequest:
        reportState = NoTicketReportSent;
        // Takes no argument bytes.
        addTimedWaitTid(controller->sendFnReadCommand(FnReadCode::NoTicketCount, QByteArray()));
        return true;
    case RegTagReportRequest:
        reportState = RegTagReportSent;
        addTimedWaitTid(controller->sendFnReadCommand(FnReadCode::ParameterReport, tagBytes(inputs.regTag)));
        return true;
    case RegTagReport2Request: {
        reportState = RegTagReport2Sent;
        // Arguments are one byte for the number followed by the two tag bytes. The mask keeps only
        // the low byte, so 300 is sent as 44.
        QByteArray args(1, char(inputs.regTagRepNum & 0xFF));
        args += tagBytes(inputs.regTag);
        addTimedWaitTid(controller->sendFnReadCommand(FnReadCode::ParameterReport, args));
        return true;
    }
    case FdByNumberTlvRequest:
        reportState = FdByNumberTlvSent;
        addTimedWaitTid(controller->sendFdByNumberTLVReportCommand(inputs.fdByNumberTlv));
        return true;
    default:
        return false;
    }
}

void ReportModeWidget::frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    Q_UNUSED(tid)
    Q_UNUSED(ba)
    const QString text = successText(cmdCode, reportState);
    if (text.isEmpty()) {
        qDebug() << "REPORT_ANSWER_IGNORED CMD=" << int(cmdCode) << "STATE=" << reportState;
        return;
    }
    // The state is reset before the dialog, so a later answer for the same command finds Idle and
    // is ignored.
    reportState = Idle;
    endOperation();
    DialogService::information(this, INFO_TITLE, text);
}

void ReportModeWidget::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    // Any error ends the pending request, whatever command it came from.
    reportState = Idle;
    const quint8 code = ResultCodeAnswer(ba, 3).code();
    qDebug() << "REPORT_COMMAND_ERROR CMD=" << int(cmdCode) << "TID=" << int(tid) << "CODE=" << int(code);
    // A code of 0 ends the operation quietly, with no buffer clear and no warning.
    if (code == 0) {
        endOperation();
        return;
    }
    // Cleared before the operation ends and before the word: what waited
    // for the register, or is queued while the user reads the word, is not
    // dropped.
    if (FrCommandsController *controller = commandsController())
        controller->sendClearBufferCommand();
    qDebug() << "CLEAR_COMMAND_BUFFER_AFTER_ERROR";
    endOperation();
    // The text shown depends only on the code read from the answer.
    DialogService::warning(this, ERROR_TITLE, frErrorText(code));
}
