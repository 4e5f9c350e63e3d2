#include "widgets/common/waitcommandwidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frportsettings.h"
#include "protocol/frtexts.h"

#include <QDebug>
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
    connect(&modeTimer, &QTimer::timeout, this, &WaitCommandWidget::p_waitStateTimout);
    connect(&stateReadTimer, &QTimer::timeout, this, &WaitCommandWidget::p_sendFrStateRequest);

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

void WaitCommandWidget::showWait(const QString &text) const
{
    if (KorvoRoot *root = rootObject())
        root->showWaitMessage(text);
}

void WaitCommandWidget::hideWait() const
{
    if (KorvoRoot *root = rootObject())
        root->hideWaitMessage();
}

void WaitCommandWidget::setModeRestartInterval(int ms)
{
    m_modeRestartInterval = ms;
}

void WaitCommandWidget::setStateReadDelay(int ms)
{
    m_stateReadDelay = ms;
}

bool WaitCommandWidget::isDeviceFailure(const QByteArray &answer)
{
    return answer.size() >= 2 && answer.at(0) == FrAnswer::LetterU && answer.at(1) != 0;
}

bool WaitCommandWidget::isStateAnswer(const QByteArray &answer)
{
    return answer.size() > STATE_MODE_BYTE_INDEX && answer.at(0) == FrAnswer::LetterD;
}

// ---- the page's waits -----------------------------------------------------

void WaitCommandWidget::addWaitTid(quint8 tid, quint8 cmd)
{
    if (waitTids.isEmpty())
        connectAnswerHandlers();
    insertWait(waitTids, tid, cmd);
}

void WaitCommandWidget::addWaitTid(CommandSendInfo info)
{
    addWaitTid(info.tid(), info.commandCode());
}

void WaitCommandWidget::clearWaitTids()
{
    waitTids.clear();
    disconnectAnswerHandlers();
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
    if (!takeWait(waitTids, tid, cmd, &WaitCommandWidget::disconnectAnswerHandlers))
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
    if (!takeWait(waitTids, tid, cmd, &WaitCommandWidget::disconnectAnswerHandlers))
        return;
    frCommandErrorHandler(cmd, tid, ba);
}

void WaitCommandWidget::p_sendBufferClearedHandler(QList<quint8> droppedTids)
{
    QList<int> dropped;
    for (const quint8 tid : qAsConst(droppedTids)) {
        const bool pageWait = waitTids.remove(tid) > 0;
        const bool modeWait = modeWaitTids.remove(tid) > 0;
        if (pageWait || modeWait)
            dropped.append(tid);
    }
    if (dropped.isEmpty())
        return;
    if (waitTids.isEmpty())
        disconnectAnswerHandlers();
    if (modeWaitTids.isEmpty())
        p_disconnectAnswerHandlers();
    qDebug() << "WAIT_TIDS_DROPPED_WITH_BUFFER" << dropped;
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
    FrCommandsController *controller = commandsController();
    KorvoRoot *root = rootObject();
    if (!controller || !root) {
        qWarning() << "REQUEST_MODE_WITHOUT_ROOT" << int(mode);
        return;
    }

    if (!controller->isConnected()) {
        // Nothing runs while the user decides, and nothing is left running
        // when the user declines: a restart may come here too.
        endWithoutLink();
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
            root->hideWaitMessage();
            emit root->needShowFrRs232Settings();
            return;
        }
        if (DialogService::question(this, NO_LINK_TITLE, question) != QMessageBox::Yes) {
            qDebug() << "REQUEST_MODE_LINK_DECLINED" << int(mode);
            root->hideWaitMessage();
            return;
        }
        root->startController();
    }

    modeChangeActive = 1;
    requestedMode = mode;
    qDebug() << "REQUEST_MODE" << int(mode);
    // A re-read of the earlier attempt must not run into this one.
    stateReadTimer.stop();
    // Drops every queued task, this page's mode waits among them.
    controller->sendClearBufferCommand();
    modeTimer.start(m_modeRestartInterval);
}

void WaitCommandWidget::endWithoutLink()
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
    if (!modeWaitTids.isEmpty() || stateReadTimer.isActive())
        return;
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
}

void WaitCommandWidget::p_FrCommandTidAnswerHandler(uchar tid, QByteArray ba)
{
    quint8 cmd = 0;
    if (!takeWait(modeWaitTids, tid, cmd, &WaitCommandWidget::p_disconnectAnswerHandlers))
        return;
    if (modeChangeActive != 1)
        return;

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
    if (isDeviceFailure(ba))
        DialogService::warning(this, MODE_ERROR_TITLE, MODE_ERROR_TEXT + frErrorText(code));
    frModeChanged(requestedMode, true, code);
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
    modeTimer.stop();
    qDebug() << "WAIT_STATE_TIMEOUT" << int(requestedMode);
    requestMode(requestedMode);
}

void WaitCommandWidget::p_forceStopAllHandler()
{
    forceStopped();
    if (modeChangeActive == 1)
        finishModeChange(true, FrAnswer::NoValidAnswer);
}
