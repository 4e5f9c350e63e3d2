#include "widgets/common/waitcommandwidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frportsettings.h"
#include "protocol/frtexts.h"

#include <QDebug>
#include <QMetaEnum>
#include <QScopedValueRollback>
#include <QTextCodec>

namespace {

const char *const DEVICE_CODEC = "CP866";

// The mode byte is the last field the procedure reads of a state answer.
constexpr int STATE_MODE_BYTE_INDEX = 17;

const QString NO_LINK_TITLE = QStringLiteral("Внмиание");
const QString ASK_TCP_LINK = QStringLiteral(
    "В настоящее время соединение с ККТ не установлено. Установить связь с %1:%2?");
const QString ASK_SERIAL_LINK = QStringLiteral(
    "В настоящее время соединение с ККТ не установлено. Установить по порту %1?");
const QString NO_LINK_CONFIGURED = QStringLiteral(
    "В настоящее время соединение с ККТ не установлено. Вначеле необходимо настроить параметры "
    "связи с ККТ в сервисном режиме");
const QString MODE_ERROR_TITLE = QStringLiteral("Внимание");
const QString MODE_ERROR_TEXT = QStringLiteral("При смене режима произошла ошибка. ");

const QString ATTENTION_TITLE = QStringLiteral("Внимание");
const QString BUSY_TEXT = QStringLiteral("Выполняется операция с ККТ. Дождитесь ее окончания");
const QString CUT_TEXT = QStringLiteral("Операция прервана: %1.");
const QString CUT_BY_LINK_LOSS = QStringLiteral("потеряна связь с ККТ");
const QString CUT_BY_BUFFER_CLEAR = QStringLiteral("очищен буфер заданий ККТ");
const QString CUT_BY_TIMEOUT = QStringLiteral("ККТ не ответила за %1 с");
const QString NO_LINK_TEXT = QStringLiteral("Нет соединения с ККТ");
const QString OUTCOME_UNKNOWN = QStringLiteral(
    " Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, "
    "прежде чем повторять операцию.");

QTextCodec *deviceCodec()
{
    QTextCodec *codec = QTextCodec::codecForName(DEVICE_CODEC);
    if (!codec) {
        qWarning() << "CODEC_MISSING" << DEVICE_CODEC << "- device texts pass as Latin-1";
        codec = QTextCodec::codecForName("ISO-8859-1");
    }
    return codec;
}

quint8 byteAt(const QByteArray &ba, int index)
{
    return quint8(ba.at(index));
}

} // namespace

WaitCommandWidget::WaitCommandWidget(QWidget *parent)
    : QWidget(parent)
    , decoder(deviceCodec()->makeDecoder())
    , encoder(deviceCodec()->makeEncoder())
{
    modeTimer.setSingleShot(false);
    stateReadTimer.setSingleShot(true);
    modeProgressTimer.setSingleShot(true);
    connect(&modeTimer, &QTimer::timeout, this, &WaitCommandWidget::p_waitStateTimout);
    connect(&stateReadTimer, &QTimer::timeout, this, &WaitCommandWidget::p_sendFrStateRequest);
    connect(&modeProgressTimer, &QTimer::timeout, this, &WaitCommandWidget::p_modeChangeTimedOut);

    FrCommandsController *controller = commandsController();
    if (!controller) {
        qWarning() << "NO_COMMANDS_CONTROLLER" << "- the page cannot talk to the device";
        return;
    }
    connect(controller, &FrCommandsController::clearBufferComplete, this,
            &WaitCommandWidget::p_FrClearBufferHandler);
    connect(controller, &FrCommandsController::needForceStopAll, this,
            &WaitCommandWidget::p_forceStopAllHandler);
    connect(controller, &FrCommandsController::sendBufferCleared, this,
            &WaitCommandWidget::p_sendBufferClearedHandler);
    connect(controller, &FrCommandsController::connectState, this, &WaitCommandWidget::p_linkStateHandler);
    connect(controller, &FrCommandsController::linkFailed, this, &WaitCommandWidget::p_linkFailedHandler);
    connect(&m_deadlines, &StepDeadlines::expired, this, &WaitCommandWidget::p_stepTimedOut);
}

WaitCommandWidget::~WaitCommandWidget() = default;

FrCommandsController *WaitCommandWidget::commandsController() const
{
    KorvoRoot *root = rootObject();
    return root ? root->controller() : nullptr;
}

KorvoRoot *WaitCommandWidget::rootObject() const
{
    return KorvoRoot::instance();
}

void WaitCommandWidget::showWait(const QString &text)
{
    m_waitShown = true;
    m_overlayHiddenForBox = false;
    if (KorvoRoot *root = rootObject())
        root->showWaitMessage(text);
}

void WaitCommandWidget::hideWait()
{
    if (m_overlayHiddenForBox)
        return;
    m_waitShown = false;
    if (KorvoRoot *root = rootObject())
        root->hideWaitMessage();
}

void WaitCommandWidget::setResultTimeout(int ms)
{
    m_resultTimeout = ms;
}

void WaitCommandWidget::setModeRestartInterval(int ms)
{
    m_modeRestartInterval = ms;
}

void WaitCommandWidget::setStateReadDelay(int ms)
{
    m_stateReadDelay = ms;
}

void WaitCommandWidget::setModeStepTimeout(int ms)
{
    m_modeStepTimeout = ms;
    if (modeProgressTimer.isActive())
        modeProgressTimer.start(ms);
}

bool WaitCommandWidget::isDeviceFailure(const QByteArray &answer)
{
    return answer.size() >= 2 && answer.at(0) == FrAnswer::LetterU && answer.at(1) != 0;
}

bool WaitCommandWidget::isStateAnswer(const QByteArray &answer)
{
    return answer.size() > STATE_MODE_BYTE_INDEX && answer.at(0) == FrAnswer::LetterD;
}

// ---- the page's operation ---------------------------------------------------

QString WaitCommandWidget::busyText()
{
    return BUSY_TEXT;
}

QString WaitCommandWidget::outcomeUnknownText()
{
    return OUTCOME_UNKNOWN.trimmed();
}

QString WaitCommandWidget::noLinkText()
{
    return NO_LINK_TEXT;
}

void WaitCommandWidget::beginOperation(const QString &name)
{
    if (isOperationActive())
        qWarning().noquote() << "OPERATION_REPLACED NAME=" << m_operation << "BY=" << name;
    m_operation = name.isEmpty() ? QStringLiteral("?") : name;
    qDebug().noquote() << "OPERATION_BEGIN NAME=" << m_operation;
    m_inputLock.lock();
}

void WaitCommandWidget::endOperation()
{
    if (!isOperationActive())
        return;
    qDebug().noquote() << "OPERATION_END NAME=" << m_operation;
    m_operation.clear();
    m_inputLock.unlock();
    if (m_waitShown)
        hideWait();
}

bool WaitCommandWidget::refusedWhileBusy(const QString &text)
{
    if (!isOperationActive())
        return false;
    qDebug().noquote() << "OPERATION_REFUSED_WHILE_BUSY NAME=" << m_operation;
    DialogService::warning(this, ATTENTION_TITLE, text.isEmpty() ? BUSY_TEXT : text);
    return true;
}

bool WaitCommandWidget::refusedWithoutLink()
{
    const FrCommandsController *controller = commandsController();
    if (controller && controller->isConnected())
        return false;
    qDebug() << "OPERATION_REFUSED_WITHOUT_LINK" << objectName();
    DialogService::warning(this, ATTENTION_TITLE, NO_LINK_TEXT);
    return true;
}

void WaitCommandWidget::addOperationInputs(const QList<QWidget *> &inputs)
{
    m_inputLock.add(inputs);
}

void WaitCommandWidget::setInputEnabled(QWidget *input, bool enabled)
{
    m_inputLock.setEnabled(input, enabled);
}

bool WaitCommandWidget::inputWantsEnabled(const QWidget *input) const
{
    return m_inputLock.wantsEnabled(input);
}

void WaitCommandWidget::cancelSteps()
{
    FrCommandsController *controller = commandsController();
    if (modeChangeActive == 1) {
        qDebug() << "MODE_CHANGE_CANCELLED" << int(requestedMode);
        // Its step under way leaves the queue too: a state read the register
        // never finishes would hold back the tasks after it.
        const QList<quint8> modeTids = modeWaitTids.keys();
        stopModeChange();
        for (const quint8 tid : modeTids) {
            if (controller)
                controller->dropTask(tid);
        }
    }
    const QList<quint8> tids = waitTids.keys();
    for (const quint8 tid : tids) {
        if (controller)
            controller->dropTask(tid);
    }
    if (!tids.isEmpty())
        qDebug() << "PAGE_WAITS_CANCELLED" << QList<int>(tids.cbegin(), tids.cend());
    clearWaitTids();
}

QString WaitCommandWidget::cutStepText(const CutStep &step)
{
    QString why;
    switch (step.by) {
    case CutBy::LinkLoss:
        why = CUT_BY_LINK_LOSS;
        break;
    case CutBy::BufferClear:
    case CutBy::ForcedStop:
        why = CUT_BY_BUFFER_CLEAR;
        break;
    case CutBy::Timeout:
        // Whole seconds, rounded up: a time-out is never shown shorter.
        why = CUT_BY_TIMEOUT.arg((qMax(step.timeoutMs, 0) + 999) / 1000);
        break;
    case CutBy::NoLink:
        return QString();
    }
    QString text = CUT_TEXT.arg(why);
    if (step.outcomeUnknown)
        text += OUTCOME_UNKNOWN;
    return text;
}

void WaitCommandWidget::frStepCut(const CutStep &step)
{
    if (!isOperationActive())
        return;
    cancelSteps();
    endOperation();
    const QString text = cutStepText(step);
    if (!text.isEmpty())
        DialogService::warning(this, ATTENTION_TITLE, text);
}

void WaitCommandWidget::reportCut(const CutStep &step)
{
    qDebug().noquote() << "STEP_CUT CMD=" << QString::number(step.cmdCode, 16) << "TID=" << int(step.tid)
                       << "BY=" << QMetaEnum::fromType<CutBy>().valueToKey(int(step.by))
                       << "MODE_CHANGE=" << step.modeChange
                       << "OUTCOME_UNKNOWN=" << step.outcomeUnknown << "OPERATION=" << m_operation;
    frStepCut(step);
}

void WaitCommandWidget::reportCuts(const QList<CutStep> &steps)
{
    for (const CutStep &step : steps)
        reportCut(step);
}

WaitCommandWidget::CutStep WaitCommandWidget::cutPageWait(quint8 tid, quint8 cmd, CutBy by, bool inFlight)
{
    CutStep step;
    step.cmdCode = cmd;
    step.tid = tid;
    step.by = by;
    step.outcomeUnknown = inFlight && m_changingWaits.contains(tid);
    takePageWait(tid, cmd);
    return step;
}

WaitCommandWidget::CutStep WaitCommandWidget::cutModeChange(CutBy by)
{
    CutStep step;
    step.by = by;
    step.modeChange = true;
    if (!modeWaitTids.isEmpty()) {
        step.tid = modeWaitTids.firstKey();
        step.cmdCode = modeWaitTids.first();
    }
    qDebug() << "MODE_CHANGE_CUT" << int(requestedMode);
    stopModeChange();
    return step;
}

// ---- the page's waits -----------------------------------------------------

void WaitCommandWidget::addWaitTid(quint8 tid, quint8 cmd)
{
    if (waitTids.isEmpty())
        connectAnswerHandlers();
    insertWait(waitTids, tid, cmd);
    // A replaced wait keeps no deadline of the old one.
    m_deadlines.cancel(tid);
    // The task's own bytes tell best; the code when it is not queued.
    const FrCommandsController *controller = commandsController();
    const QByteArray command = controller ? controller->queuedCommand(tid) : QByteArray();
    const bool changing = command.isEmpty() ? FrCommandEffect::mayChangeRegister(cmd)
                                            : FrCommandEffect::mayChangeRegister(command);
    if (changing)
        m_changingWaits.insert(tid);
    else
        m_changingWaits.remove(tid);
}

void WaitCommandWidget::addWaitTid(CommandSendInfo info)
{
    addWaitTid(info.tid(), info.commandCode());
}

void WaitCommandWidget::addTimedWaitTid(quint8 tid, quint8 cmd, int ms)
{
    addWaitTid(tid, cmd);
    const int timeout = ms > 0 ? ms : m_resultTimeout;
    if (timeout > 0)
        m_deadlines.start(tid, timeout);
    else
        qWarning() << "TIMED_WAIT_WITHOUT_TIMEOUT TID=" << int(tid) << "CMD=" << int(cmd);
}

void WaitCommandWidget::addTimedWaitTid(CommandSendInfo info, int ms)
{
    addTimedWaitTid(info.tid(), info.commandCode(), ms);
}

void WaitCommandWidget::clearWaitTids()
{
    waitTids.clear();
    m_changingWaits.clear();
    m_deadlines.clear();
    disconnectAnswerHandlers();
}

bool WaitCommandWidget::takePageWait(quint8 tid, quint8 &cmd)
{
    if (!takeWait(waitTids, tid, cmd, &WaitCommandWidget::disconnectAnswerHandlers))
        return false;
    m_changingWaits.remove(tid);
    m_deadlines.cancel(tid);
    return true;
}

void WaitCommandWidget::connectHandlerPair(AnswerSlot answerSlot, AnswerSlot errorSlot, bool on)
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    if (on) {
        // Unique: a page that emptied its waits directly is still connected.
        connect(controller, &FrCommandsController::assyncAnswer, this, answerSlot,
                Qt::UniqueConnection);
        connect(controller, &FrCommandsController::assyncError, this, errorSlot,
                Qt::UniqueConnection);
    } else {
        disconnect(controller, &FrCommandsController::assyncAnswer, this, answerSlot);
        disconnect(controller, &FrCommandsController::assyncError, this, errorSlot);
    }
}

void WaitCommandWidget::insertWait(QMap<quint8, quint8> &waits, quint8 tid, quint8 cmd)
{
    if (waits.contains(tid)) {
        waits.remove(tid);
        qDebug() << "WARNING" << "WAIT TID ALREADY EXISTS" << int(tid);
    }
    waits.insert(tid, cmd);
}

bool WaitCommandWidget::takeWait(QMap<quint8, quint8> &waits, quint8 tid, quint8 &cmd,
                                 void (WaitCommandWidget::*disconnectPair)())
{
    const auto it = waits.find(tid);
    if (it == waits.end())
        return false;
    cmd = it.value();
    waits.erase(it);
    if (waits.isEmpty())
        (this->*disconnectPair)();
    return true;
}

void WaitCommandWidget::connectAnswerHandlers()
{
    connectHandlerPair(&WaitCommandWidget::frCommandTidAnswerHandler,
                       &WaitCommandWidget::frCommandTidErrorHandler, true);
}

void WaitCommandWidget::disconnectAnswerHandlers()
{
    connectHandlerPair(&WaitCommandWidget::frCommandTidAnswerHandler,
                       &WaitCommandWidget::frCommandTidErrorHandler, false);
}

void WaitCommandWidget::frCommandTidAnswerHandler(uchar tid, QByteArray ba)
{
    quint8 cmd = 0;
    if (!takePageWait(tid, cmd))
        return;
    if (isDeviceFailure(ba)) {
        qDebug() << "COMMAND_FAILED_BY_RESULT TID=" << int(tid) << "CMD=" << int(cmd)
                 << "CODE=" << byteAt(ba, 1);
        frCommandErrorHandler(cmd, tid, ba);
        return;
    }
    frCommandAnswerHandler(cmd, tid, ba);
}

void WaitCommandWidget::frCommandTidErrorHandler(uchar tid, QByteArray ba)
{
    quint8 cmd = 0;
    if (!takePageWait(tid, cmd))
        return;
    frCommandErrorHandler(cmd, tid, ba);
}

void WaitCommandWidget::p_sendBufferClearedHandler(QList<quint8> droppedTids,
                                                   FrCommandsController::DropCause cause, bool firstWasSent)
{
    const CutBy by = cause == FrCommandsController::DropCause::LinkLoss ? CutBy::LinkLoss : CutBy::BufferClear;
    QList<int> dropped;
    QList<CutStep> cuts;
    bool modeStepDropped = false;
    CutStep modeStep;
    for (int i = 0; i < droppedTids.size(); ++i) {
        const quint8 tid = droppedTids.at(i);
        const auto pageWait = waitTids.constFind(tid);
        if (pageWait != waitTids.cend()) {
            dropped.append(tid);
            // Only the first dropped task can have gone out to the device.
            const CutStep step = cutPageWait(tid, pageWait.value(), by, i == 0 && firstWasSent);
            if (m_ownClear)
                qDebug() << "OWN_WAIT_DROPPED_BY_MODE_CHANGE TID=" << int(tid);
            else
                cuts.append(step);
        }
        quint8 cmd = 0;
        if (takeWait(modeWaitTids, tid, cmd, &WaitCommandWidget::p_disconnectAnswerHandlers)) {
            dropped.append(tid);
            if (!m_ownClear && !modeStepDropped) {
                modeStepDropped = true;
                modeStep.cmdCode = cmd;
                modeStep.tid = tid;
            }
        }
    }
    if (dropped.isEmpty())
        return;
    qDebug() << "WAIT_TIDS_DROPPED_WITH_BUFFER" << dropped;
    // During an operation the mode change ends with the step it lost;
    // outside one it reads the state anew, or starts again after a loss.
    if (modeStepDropped && isOperationActive() && modeChangeActive == 1) {
        CutStep step = cutModeChange(by);
        step.cmdCode = modeStep.cmdCode;
        step.tid = modeStep.tid;
        cuts.prepend(step);
    }
    reportCuts(cuts);
}

void WaitCommandWidget::p_linkStateHandler(bool connected)
{
    // The waits for tasks that went with the link are cut as the controller
    // drops them (sendBufferCleared, LinkLoss); a mode change between its
    // steps has none, and ends here during an operation.
    if (connected || !isOperationActive() || modeChangeActive != 1 || !modeWaitTids.isEmpty())
        return;
    reportCut(cutModeChange(CutBy::LinkLoss));
}

void WaitCommandWidget::p_linkFailedHandler()
{
    // The link the change was to open did not open (the main window says
    // why): the change ends as one whose link the user declined.
    const FrCommandsController *controller = commandsController();
    if (modeChangeActive != 1 || (controller && controller->isConnected()))
        return;
    qDebug() << "MODE_CHANGE_LINK_FAILED" << int(requestedMode);
    stopModeChange();
    noLinkOpened();
}

void WaitCommandWidget::p_stepTimedOut(quint8 tid, int ms)
{
    const auto it = waitTids.constFind(tid);
    if (it == waitTids.cend())
        return;
    FrCommandsController *controller = commandsController();
    const bool inFlight = controller && controller->isInFlight(tid);
    qWarning() << "STEP_TIMED_OUT TID=" << int(tid) << "CMD=" << int(it.value()) << "MS=" << ms
               << "IN_FLIGHT=" << inFlight;
    CutStep step = cutPageWait(tid, it.value(), CutBy::Timeout, inFlight);
    step.timeoutMs = ms;
    // The queue moves on without it.
    if (controller)
        controller->dropTask(tid);
    reportCut(step);
}

// ---- virtual operations ----------------------------------------------------

void WaitCommandWidget::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    Q_UNUSED(cmdCode)
    Q_UNUSED(tid)
    Q_UNUSED(ba)
}

void WaitCommandWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    modeChangeActive = 0;
    stopModeTimers();
    clearModeWaits();
    qDebug() << "FR_MODE_CHANGE_RESULT" << int(mode) << error << int(code);
}

void WaitCommandWidget::forceStopped()
{
}

// ---- the mode change --------------------------------------------------------

void WaitCommandWidget::requestMode(quint8 mode)
{
    startModeChange(mode, false);
}

void WaitCommandWidget::startModeChange(quint8 mode, bool restart)
{
    FrCommandsController *controller = commandsController();
    KorvoRoot *root = rootObject();
    if (!controller || !root) {
        qWarning() << "REQUEST_MODE_WITHOUT_ROOT" << int(mode);
        return;
    }

    if (!controller->isConnected()) {
        // Nothing runs while the user decides, and nothing is left running
        // when the user declines: a restart may come here too.
        stopModeChange();
        const FrPortSettings link;
        QString question;
        if (link.tcpUse()) {
            const QString address = link.tcpAddress();
            if (!address.isEmpty())
                question = ASK_TCP_LINK.arg(address).arg(link.tcpPort());
        } else {
            const QString port = link.portName();
            if (!port.isEmpty())
                question = ASK_SERIAL_LINK.arg(port);
        }
        if (question.isEmpty()) {
            qDebug() << "REQUEST_MODE_NO_LINK_CONFIGURED" << int(mode);
            DialogService::warning(this, NO_LINK_TITLE, NO_LINK_CONFIGURED);
            hideWait();
            emit root->needShowFrRs232Settings();
            noLinkOpened();
            return;
        }
        if (DialogService::question(this, NO_LINK_TITLE, question) != QMessageBox::Yes) {
            qDebug() << "REQUEST_MODE_LINK_DECLINED" << int(mode);
            hideWait();
            noLinkOpened();
            return;
        }
        root->startController();
    }

    modeChangeActive = 1;
    requestedMode = mode;
    qDebug() << "REQUEST_MODE" << int(mode) << "RESTART=" << restart;
    // A re-read of the earlier attempt must not run into this one.
    stateReadTimer.stop();
    // A restart is no progress: the limit counts on from the last one.
    if (!restart || !modeProgressTimer.isActive())
        modeProgressTimer.start(m_modeStepTimeout);
    // Set before the clear goes out: a page that hears of it may open a box,
    // whose event loop can carry this change to its end before the clear
    // returns here.
    modeTimer.start(m_modeRestartInterval);
    // Drops every queued task, this page's mode waits among them.
    {
        const QScopedValueRollback<bool> own(m_ownClear, true);
        controller->sendClearBufferCommand();
    }
}

bool WaitCommandWidget::isModeStepUnderWay() const
{
    return !modeWaitTids.isEmpty() || stateReadTimer.isActive();
}

void WaitCommandWidget::modeChangeProgressed()
{
    if (modeChangeActive == 1)
        modeProgressTimer.start(m_modeStepTimeout);
}

void WaitCommandWidget::noLinkOpened()
{
    if (!isOperationActive())
        return;
    CutStep step;
    step.by = CutBy::NoLink;
    step.modeChange = true;
    reportCut(step);
}

void WaitCommandWidget::stopModeChange()
{
    modeChangeActive = 0;
    stopModeTimers();
    clearModeWaits();
}

void WaitCommandWidget::p_FrClearBufferHandler()
{
    if (modeChangeActive != 1)
        return;
    // A step that is still awaited, or a re-read about to go out, goes on by
    // itself; a second state request would run the procedure twice.
    if (isModeStepUnderWay())
        return;
    modeChangeProgressed();
    p_sendFrStateRequest();
}

void WaitCommandWidget::p_sendFrStateRequest()
{
    if (modeChangeActive != 1)
        return;
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    p_addWaitTid(controller->sendGetFrStateCommand(false), FrCommandCode::GetState);
}

void WaitCommandWidget::p_addWaitTid(quint8 tid, quint8 cmd)
{
    if (modeWaitTids.isEmpty())
        p_connectAnswerHandlers();
    insertWait(modeWaitTids, tid, cmd);
}

void WaitCommandWidget::p_connectAnswerHandlers()
{
    connectHandlerPair(&WaitCommandWidget::p_FrCommandTidAnswerHandler,
                       &WaitCommandWidget::p_FrCommandTidErrorHandler, true);
}

void WaitCommandWidget::p_disconnectAnswerHandlers()
{
    connectHandlerPair(&WaitCommandWidget::p_FrCommandTidAnswerHandler,
                       &WaitCommandWidget::p_FrCommandTidErrorHandler, false);
}

void WaitCommandWidget::clearModeWaits()
{
    if (modeWaitTids.isEmpty())
        return;
    modeWaitTids.clear();
    p_disconnectAnswerHandlers();
}

void WaitCommandWidget::stopModeTimers()
{
    modeTimer.stop();
    stateReadTimer.stop();
    modeProgressTimer.stop();
}

void WaitCommandWidget::p_FrCommandTidAnswerHandler(uchar tid, QByteArray ba)
{
    quint8 cmd = 0;
    if (!takeWait(modeWaitTids, tid, cmd, &WaitCommandWidget::p_disconnectAnswerHandlers))
        return;
    if (modeChangeActive != 1)
        return;
    modeChangeProgressed();

    if (isDeviceFailure(ba)) {
        qDebug() << "MODE_COMMAND_FAILED_BY_RESULT TID=" << int(tid) << "CMD=" << int(cmd)
                 << "CODE=" << byteAt(ba, 1);
        modeChangeFailed(ba);
        return;
    }
    switch (cmd) {
    case FrCommandCode::GetState:
        handleStateAnswer(ba);
        break;
    case FrCommandCode::ModeExit:
    case FrCommandCode::SetMode:
        stateReadTimer.start(m_stateReadDelay);
        break;
    default:
        break;
    }
}

void WaitCommandWidget::handleStateAnswer(const QByteArray &ba)
{
    if (!isStateAnswer(ba)) {
        qWarning().noquote() << "MODE_STATE_ANSWER_INVALID SIZE=" << ba.size() << "DATA=" << ba.toHex(' ');
        finishModeChange(true, FrAnswer::NoValidAnswer);
        return;
    }
    const FrState state(ba);
    if (state.mode() == requestedMode) {
        finishModeChange(false, 0);
        return;
    }
    FrCommandsController *controller = commandsController();
    if (state.modeByte() != 0) {
        p_addWaitTid(controller->sendModeExitCommand(), FrCommandCode::ModeExit);
        return;
    }
    const quint8 tid = controller->sendSetModeCommand(requestedMode);
    if (tid == 0) {
        // The connection password of the link settings cannot be sent.
        qWarning() << "SET_MODE_NOT_SENT" << int(requestedMode);
        finishModeChange(true, FrAnswer::NoValidAnswer);
        return;
    }
    p_addWaitTid(tid, FrCommandCode::SetMode);
}

void WaitCommandWidget::p_FrCommandTidErrorHandler(uchar tid, QByteArray ba)
{
    quint8 cmd = 0;
    if (!takeWait(modeWaitTids, tid, cmd, &WaitCommandWidget::p_disconnectAnswerHandlers))
        return;
    if (modeChangeActive != 1)
        return;
    modeChangeFailed(ba);
}

void WaitCommandWidget::modeChangeFailed(const QByteArray &ba)
{
    const quint8 code = ba.size() < 2 ? FrAnswer::NoValidAnswer : byteAt(ba, 1);
    // Ended before the box: its event loop must not run the procedure on.
    modeChangeActive = 0;
    stopModeTimers();
    clearModeWaits();
    if (isDeviceFailure(ba)) {
        // The box ends the operation: the overlay the page showed is gone
        // before it shows, and the page's own hide that follows is no news.
        if (m_waitShown) {
            hideWait();
            m_overlayHiddenForBox = true;
        }
        DialogService::warning(this, MODE_ERROR_TITLE, MODE_ERROR_TEXT + frErrorText(code));
    }
    frModeChanged(requestedMode, true, code);
    m_overlayHiddenForBox = false;
}

void WaitCommandWidget::finishModeChange(bool error, quint8 code)
{
    modeChangeActive = 0;
    stopModeTimers();
    clearModeWaits();
    frModeChanged(requestedMode, error, code);
}

void WaitCommandWidget::p_waitStateTimout()
{
    // A register that takes its time over a step is not interrupted: the
    // limit without progress watches the step.
    if (isModeStepUnderWay()) {
        qDebug() << "MODE_STEP_UNDER_WAY" << int(requestedMode) << "WAITS=" << modeWaitTids.keys();
        return;
    }
    modeTimer.stop();
    qDebug() << "WAIT_STATE_TIMEOUT" << int(requestedMode);
    startModeChange(requestedMode, true);
}

void WaitCommandWidget::p_modeChangeTimedOut()
{
    if (modeChangeActive != 1)
        return;
    CutStep step;
    step.by = CutBy::Timeout;
    step.modeChange = true;
    step.timeoutMs = m_modeStepTimeout;
    if (!modeWaitTids.isEmpty()) {
        step.tid = modeWaitTids.firstKey();
        step.cmdCode = modeWaitTids.first();
    }
    qWarning() << "MODE_CHANGE_TIMED_OUT" << int(requestedMode) << "MS=" << m_modeStepTimeout
               << "STEP=" << int(step.cmdCode) << "TID=" << int(step.tid);
    // The step the register never finished leaves the queue: the tasks
    // after it are answered again.
    const QList<quint8> tids = modeWaitTids.keys();
    stopModeChange();
    if (FrCommandsController *controller = commandsController()) {
        for (const quint8 tid : tids)
            controller->dropTask(tid);
    }
    if (isOperationActive())
        reportCut(step);
    else
        frModeChanged(requestedMode, true, FrAnswer::NoValidAnswer);
}

void WaitCommandWidget::p_forceStopAllHandler()
{
    forceStopped();
    QList<CutStep> cuts;
    if (modeChangeActive == 1) {
        if (isOperationActive())
            cuts.append(cutModeChange(CutBy::ForcedStop));
        else
            finishModeChange(true, FrAnswer::NoValidAnswer);
    }
    // The buffer is cleared next: these tasks go with it.
    FrCommandsController *controller = commandsController();
    const QList<quint8> tids = waitTids.keys();
    for (const quint8 tid : tids) {
        const auto it = waitTids.constFind(tid);
        if (it == waitTids.cend())
            continue;
        const bool inFlight = controller && controller->isInFlight(tid);
        const CutStep step = cutPageWait(tid, it.value(), CutBy::ForcedStop, inFlight);
        // The step the register may be running first: its word is the one shown.
        if (inFlight)
            cuts.prepend(step);
        else
            cuts.append(step);
    }
    reportCuts(cuts);
}
