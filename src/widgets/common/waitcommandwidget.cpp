#include "widgets/common/waitcommandwidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "protocol/franswerform.h"
#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frportsettings.h"
#include "protocol/frtexts.h"

#include <QDebug>
#include <QMetaEnum>
#include <QStackedWidget>
#include <QTabWidget>
#include <QScopedValueRollback>

namespace {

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
const QString BUSY_ELSEWHERE_TEXT = QStringLiteral(
    "Выполняется операция с ККТ на вкладке «%1». Дождитесь ее окончания или прервите ее");
const QString CUT_BY_USER = QStringLiteral("Операция прервана пользователем.");
const QString CUT_BY_WORK_LIMIT = QStringLiteral("ККТ не завершила команду за %1");
const QString CUT_BY_MODE_NOT_REACHED = QStringLiteral("ККТ не перешла в режим «%1»");
const QString DEFAULT_WAIT_TEXT = QStringLiteral("Ожидание ответа ККТ...");
const QString STATUS_WORKING = QStringLiteral("ККТ выполняет команду: %1 с");
const QString STATUS_SILENT = QStringLiteral("ККТ не отвечает: %1 с");
const QString CUT_TEXT = QStringLiteral("Операция прервана: %1.");
const QString CUT_BY_LINK_LOSS = QStringLiteral("потеряна связь с ККТ");
const QString CUT_BY_BUFFER_CLEAR = QStringLiteral("очищен буфер заданий ККТ");
const QString CUT_BY_TIMEOUT = QStringLiteral("ККТ не ответила за %1 с");
const QString CUT_BY_RESULT_LOST = QStringLiteral("ККТ не сообщила результат команды");
// "%1": why, in the register's words (frTaskRefusalText).
const QString CUT_BY_REFUSAL = QStringLiteral("ККТ не приняла команду: %1");
const QString CUT_BY_ANSWER_OF_ANOTHER_KIND = QStringLiteral("ККТ ответила на команду ответом другой команды");
const QString NO_LINK_TEXT = QStringLiteral("Нет соединения с ККТ");
const QString OUTCOME_UNKNOWN = QStringLiteral(
    " Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, "
    "прежде чем повторять операцию.");

quint8 byteAt(const QByteArray &ba, int index)
{
    return quint8(ba.at(index));
}

// A limit in whole seconds, or whole minutes from two minutes on, rounded
// up: a limit is never shown shorter.
QString limitText(int ms)
{
    const int seconds = (qMax(ms, 0) + 999) / 1000;
    if (seconds >= 120 && seconds % 60 == 0)
        return QStringLiteral("%1 мин").arg(seconds / 60);
    return QStringLiteral("%1 с").arg(seconds);
}

} // namespace

WaitCommandWidget::WaitCommandWidget(QWidget *parent)
    : QWidget(parent)
    , decoder(&DeviceText::codePage())
    , encoder(&DeviceText::codePage())
{
    modeTimer.setSingleShot(false);
    stateReadTimer.setSingleShot(true);
    modeQuietTimer.setSingleShot(true);
    m_statusTimer.setInterval(StatusIntervalMs);
    connect(&modeTimer, &QTimer::timeout, this, &WaitCommandWidget::p_waitStateTimout);
    connect(&stateReadTimer, &QTimer::timeout, this, &WaitCommandWidget::p_sendFrStateRequest);
    connect(&modeQuietTimer, &QTimer::timeout, this, &WaitCommandWidget::p_modeQuietCheck);
    connect(&m_statusTimer, &QTimer::timeout, this, &WaitCommandWidget::p_refreshStatus);
    connect(&m_watch, &TaskWatch::silent, this, &WaitCommandWidget::p_stepSilent);
    connect(&m_watch, &TaskWatch::overworked, this, &WaitCommandWidget::p_stepOverworked);
    connect(&m_modeWatch, &TaskWatch::silent, this, &WaitCommandWidget::p_modeStepSilent);
    connect(&m_modeWatch, &TaskWatch::overworked, this, &WaitCommandWidget::p_modeStepOverworked);
    if (KorvoRoot *root = rootObject()) {
        connect(root, &KorvoRoot::waitAbortRequested, this, &WaitCommandWidget::p_abortRequested);
        connect(root, &KorvoRoot::leaving, this, &WaitCommandWidget::p_leavingHandler);
    }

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
    connect(controller, &FrCommandsController::resultLost, this, &WaitCommandWidget::p_resultLostHandler);
    connect(controller, &FrCommandsController::taskRefused, this, &WaitCommandWidget::p_taskRefusedHandler);
    connect(controller, &FrCommandsController::answerOfAnotherKind, this,
            &WaitCommandWidget::p_answerOfAnotherKindHandler);
    connect(controller, &FrCommandsController::taskLeft, this, &WaitCommandWidget::p_taskLeftHandler);
    m_watch.setController(controller);
    m_modeWatch.setController(controller);
}

WaitCommandWidget::~WaitCommandWidget()
{
    if (FrCommandsController *controller = commandsController())
        controller->registerHold()->release(this);
}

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
    updateStatusRefresh();
}

void WaitCommandWidget::hideWait()
{
    if (m_overlayHiddenForBox)
        return;
    m_waitShown = false;
    if (KorvoRoot *root = rootObject())
        root->hideWaitMessage();
    updateStatusRefresh();
}

void WaitCommandWidget::setStepWorkLimit(int ms)
{
    m_stepWorkLimit = ms;
}

void WaitCommandWidget::setModeRestartInterval(int ms)
{
    m_modeRestartInterval = ms;
}

void WaitCommandWidget::setStateReadDelay(int ms)
{
    m_stateReadDelay = ms;
}

void WaitCommandWidget::setModeWorkLimit(int ms)
{
    m_modeWorkLimit = ms;
}

QString WaitCommandWidget::pageTitle() const
{
    if (!m_pageTitle.isEmpty())
        return m_pageTitle;
    // The innermost tab the page is shown under.
    for (const QWidget *w = this; w; w = w->parentWidget()) {
        const QWidget *stack = w->parentWidget();
        if (!qobject_cast<const QStackedWidget *>(stack))
            continue;
        if (const auto *tabs = qobject_cast<const QTabWidget *>(stack->parentWidget())) {
            const int index = tabs->indexOf(const_cast<QWidget *>(w));
            if (index >= 0 && !tabs->tabText(index).isEmpty())
                return tabs->tabText(index).remove(QLatin1Char('&'));
        }
    }
    if (!windowTitle().isEmpty())
        return windowTitle();
    return objectName().isEmpty() ? QString::fromLatin1(metaObject()->className()) : objectName();
}

bool WaitCommandWidget::isRegisterHeldElsewhere() const
{
    const FrCommandsController *controller = commandsController();
    if (!controller || !controller->registerHold()->isHeld())
        return false;
    // A page and the pages within it are one: an editor inside a page
    // works for the page's operation.
    const QObject *holder = controller->registerHold()->holder();
    for (const QObject *o = this; o; o = o->parent()) {
        if (o == holder)
            return false;
    }
    for (const QObject *o = holder; o; o = o->parent()) {
        if (o == this)
            return false;
    }
    return true;
}

bool WaitCommandWidget::isDeviceFailure(const QByteArray &answer)
{
    return FrAnswerForm::isFailure(answer);
}

bool WaitCommandWidget::isStateAnswer(const QByteArray &answer)
{
    return FrAnswerForm::isStateAnswer(answer);
}

// ---- the page's operation ---------------------------------------------------

QString WaitCommandWidget::busyText()
{
    return BUSY_TEXT;
}

QString WaitCommandWidget::busyElsewhereText(const QString &title)
{
    return BUSY_ELSEWHERE_TEXT.arg(title);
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
    if (FrCommandsController *controller = commandsController()) {
        // A page within the holder's page works for its operation.
        if (isRegisterHeldElsewhere())
            qWarning().noquote() << "OPERATION_WITHOUT_REGISTER NAME=" << m_operation
                                 << "HELD_BY=" << controller->registerHold()->holderTitle();
        else if (!controller->registerHold()->isHeld())
            controller->registerHold()->take(this, pageTitle());
    }
    updateStatusRefresh();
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
    updateStatusRefresh();
    // Last: what waited for the register may run from here.
    if (FrCommandsController *controller = commandsController())
        controller->registerHold()->release(this);
}

bool WaitCommandWidget::refusedWhileBusy(const QString &text)
{
    if (!isOperationActive() && !isRegisterHeldElsewhere())
        return false;
    if (isOperationActive()) {
        qDebug().noquote() << "OPERATION_REFUSED_WHILE_BUSY NAME=" << m_operation;
        DialogService::warning(this, ATTENTION_TITLE, text.isEmpty() ? BUSY_TEXT : text);
        return true;
    }
    const FrCommandsController *controller = commandsController();
    const QString holder = controller->registerHold()->holderTitle();
    qDebug().noquote() << "OPERATION_REFUSED_REGISTER_HELD BY=" << holder << "PAGE=" << pageTitle();
    DialogService::warning(this, ATTENTION_TITLE, busyElsewhereText(holder));
    return true;
}

void WaitCommandWidget::runWhenRegisterFree(const std::function<void()> &work)
{
    FrCommandsController *controller = commandsController();
    if (!controller) {
        work();
        return;
    }
    if (!isRegisterHeldElsewhere()) {
        work();
        return;
    }
    qDebug().noquote() << "AUTOMATIC_READ_WAITS_FOR_REGISTER PAGE=" << pageTitle()
                       << "HELD_BY=" << controller->registerHold()->holderTitle();
    controller->registerHold()->whenFree(this, work);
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
    case CutBy::WorkLimit:
        why = CUT_BY_WORK_LIMIT.arg(limitText(step.timeoutMs));
        break;
    case CutBy::ModeNotReached:
        why = CUT_BY_MODE_NOT_REACHED.arg(frModeName(step.mode));
        break;
    case CutBy::ResultLost:
        why = CUT_BY_RESULT_LOST;
        break;
    case CutBy::Refused:
        why = CUT_BY_REFUSAL.arg(frTaskRefusalText(step.refusal));
        break;
    case CutBy::AnswerOfAnotherKind:
        why = CUT_BY_ANSWER_OF_ANOTHER_KIND;
        break;
    case CutBy::User:
        return step.outcomeUnknown ? CUT_BY_USER + OUTCOME_UNKNOWN : CUT_BY_USER;
    case CutBy::NoLink:
    case CutBy::Exit:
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
    const WaitNote note = m_waitNotes.value(tid);
    step.outcomeUnknown = inFlight && note.changing;
    step.mark = note.mark;
    takePageWait(tid, cmd);
    return step;
}

namespace {

// A mode step that may have changed the register's mode.
bool isModeCommand(quint8 cmd)
{
    return cmd == FrCommandCode::SetMode || cmd == FrCommandCode::ModeExit;
}

} // namespace

WaitCommandWidget::CutStep WaitCommandWidget::cutModeChange(CutBy by)
{
    CutStep step;
    step.by = by;
    step.modeChange = true;
    if (!modeWaitTids.isEmpty()) {
        step.tid = modeWaitTids.firstKey();
        step.cmdCode = modeWaitTids.first();
        const FrCommandsController *controller = commandsController();
        step.outcomeUnknown = isModeCommand(step.cmdCode) && controller && controller->isInFlight(step.tid);
    }
    qDebug() << "MODE_CHANGE_CUT" << int(requestedMode);
    stopModeChange();
    return step;
}

// ---- the page's waits -----------------------------------------------------

void WaitCommandWidget::addWaitTid(quint8 tid, quint8 cmd, quint32 mark)
{
    if (waitTids.isEmpty())
        connectAnswerHandlers();
    insertWait(waitTids, tid, cmd);
    // A replaced wait keeps no watch of the old one.
    m_watch.cancel(tid);
    // The overlay stays up while an operation waits.
    if (isOperationActive() && !m_waitShown)
        showWait(DEFAULT_WAIT_TEXT);
    // The task's own bytes tell best; the code when it is not queued.
    const FrCommandsController *controller = commandsController();
    const QByteArray command = controller ? controller->queuedCommand(tid) : QByteArray();
    WaitNote note;
    note.changing = command.isEmpty() ? FrCommandEffect::mayChangeRegister(cmd)
                                      : FrCommandEffect::mayChangeRegister(command);
    note.mark = mark;
    m_waitNotes.insert(tid, note);
}

void WaitCommandWidget::addWaitTid(CommandSendInfo info, quint32 mark)
{
    addWaitTid(info.tid(), info.commandCode(), mark);
}

void WaitCommandWidget::addTimedWaitTid(quint8 tid, quint8 cmd, int ms, quint32 mark)
{
    addWaitTid(tid, cmd, mark);
    m_watch.start(tid, ms > 0 ? ms : m_stepWorkLimit);
}

void WaitCommandWidget::addTimedWaitTid(CommandSendInfo info, int ms, quint32 mark)
{
    addTimedWaitTid(info.tid(), info.commandCode(), ms, mark);
}

int WaitCommandWidget::waitCount(quint32 mark) const
{
    int count = 0;
    for (auto it = waitTids.cbegin(); it != waitTids.cend(); ++it) {
        if (m_waitNotes.value(it.key()).mark == mark)
            ++count;
    }
    return count;
}

QList<quint32> WaitCommandWidget::waitMarks(quint8 cmd) const
{
    QList<quint32> marks;
    for (auto it = waitTids.cbegin(); it != waitTids.cend(); ++it) {
        if (it.value() == cmd)
            marks.append(m_waitNotes.value(it.key()).mark);
    }
    return marks;
}

void WaitCommandWidget::clearWaitTids()
{
    waitTids.clear();
    m_waitNotes.clear();
    m_watch.clear();
    disconnectAnswerHandlers();
}

bool WaitCommandWidget::takePageWait(quint8 tid, quint8 &cmd)
{
    if (!takeWait(waitTids, tid, cmd, &WaitCommandWidget::disconnectAnswerHandlers))
        return false;
    m_waitNotes.remove(tid);
    m_watch.cancel(tid);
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
    const quint32 mark = m_waitNotes.value(tid).mark;
    if (!takePageWait(tid, cmd))
        return;
    const QScopedValueRollback<quint32> answered(m_answeredMark, mark);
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
    const quint32 mark = m_waitNotes.value(tid).mark;
    if (!takePageWait(tid, cmd))
        return;
    const QScopedValueRollback<quint32> answered(m_answeredMark, mark);
    frCommandErrorHandler(cmd, tid, ba);
}

void WaitCommandWidget::p_taskLeftHandler(quint8 tid)
{
    // Whatever ended the task has been said; a wait still kept for it (its
    // result went to the state listeners only, another owner gave it up)
    // goes with it.
    quint8 cmd = 0;
    if (takePageWait(tid, cmd))
        qDebug() << "WAIT_LEFT_WITH_ITS_TASK TID=" << int(tid) << "CMD=" << int(cmd);
    if (takeWait(modeWaitTids, tid, cmd, &WaitCommandWidget::p_disconnectAnswerHandlers)) {
        m_modeWatch.cancel(tid);
        qDebug() << "MODE_WAIT_LEFT_WITH_ITS_TASK TID=" << int(tid) << "CMD=" << int(cmd);
    }
}

void WaitCommandWidget::p_taskRefusedHandler(quint8 tid, quint8 status)
{
    CutStep step;
    step.by = CutBy::Refused;
    step.refusal = status;
    stepEndedWithoutResult(tid, step);
}

void WaitCommandWidget::p_answerOfAnotherKindHandler(quint8 tid, QByteArray answer)
{
    Q_UNUSED(answer)
    CutStep step;
    step.by = CutBy::AnswerOfAnotherKind;
    stepEndedWithoutResult(tid, step);
}

void WaitCommandWidget::stepEndedWithoutResult(quint8 tid, CutStep step)
{
    // A refused task never ran; one answered by another kind, or taken and
    // then forgotten by the register, was out and may have run.
    const bool mayHaveRun = step.by != CutBy::Refused;
    const auto pageWait = waitTids.constFind(tid);
    if (pageWait != waitTids.cend()) {
        CutStep cut = cutPageWait(tid, pageWait.value(), step.by, mayHaveRun);
        cut.refusal = step.refusal;
        reportCut(cut);
        return;
    }
    if (modeChangeActive != 1 || !modeWaitTids.contains(tid))
        return;
    step.tid = tid;
    step.cmdCode = modeWaitTids.value(tid);
    step.modeChange = true;
    step.outcomeUnknown = mayHaveRun && isModeCommand(step.cmdCode);
    qWarning() << "MODE_STEP_ENDED_WITHOUT_RESULT" << int(requestedMode)
               << "BY=" << QMetaEnum::fromType<CutBy>().valueToKey(int(step.by)) << "STEP=" << int(step.cmdCode)
               << "TID=" << int(tid);
    if (isOperationActive()) {
        stopModeChange();
        reportCut(step);
    } else if (step.by == CutBy::ResultLost) {
        // Outside an operation the change reads the state anew: it tells
        // what a lost leave or enter step did.
        quint8 taken = 0;
        takeWait(modeWaitTids, tid, taken, &WaitCommandWidget::p_disconnectAnswerHandlers);
        m_modeWatch.cancel(tid);
        modeChangeHeard();
        p_sendFrStateRequest();
    } else {
        stopModeChange();
        frModeChanged(requestedMode, true, FrAnswer::NoValidAnswer);
    }
}

void WaitCommandWidget::p_sendBufferClearedHandler(QList<quint8> droppedTids,
                                                   FrCommandsController::DropCause cause, bool firstWasSent)
{
    const CutBy by = cause == FrCommandsController::DropCause::LinkLoss ? CutBy::LinkLoss : CutBy::BufferClear;
    QList<int> dropped;
    QList<CutStep> cuts;
    bool modeStepDropped = false;
    bool modeStepWasOut = false;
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
                modeStepWasOut = i == 0 && firstWasSent;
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
        // A leave or enter command that had gone out may have changed the mode.
        step.outcomeUnknown = modeStepWasOut && isModeCommand(modeStep.cmdCode);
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

void WaitCommandWidget::p_resultLostHandler(quint8 tid, FrCommandsController::ResultLoss why)
{
    Q_UNUSED(why)
    CutStep step;
    step.by = CutBy::ResultLost;
    stepEndedWithoutResult(tid, step);
}

void WaitCommandWidget::giveUpStep(quint8 tid, CutBy by, int ms)
{
    const auto it = waitTids.constFind(tid);
    if (it == waitTids.cend())
        return;
    FrCommandsController *controller = commandsController();
    const bool inFlight = controller && controller->isInFlight(tid);
    qWarning() << "STEP_GIVEN_UP TID=" << int(tid) << "CMD=" << int(it.value())
               << "BY=" << QMetaEnum::fromType<CutBy>().valueToKey(int(by)) << "MS=" << ms
               << "IN_FLIGHT=" << inFlight;
    CutStep step = cutPageWait(tid, it.value(), by, inFlight);
    step.timeoutMs = ms;
    // The queue moves on without it.
    if (controller)
        controller->dropTask(tid);
    reportCut(step);
}

void WaitCommandWidget::p_stepSilent(quint8 tid, int ms)
{
    giveUpStep(tid, CutBy::Timeout, ms);
}

void WaitCommandWidget::p_stepOverworked(quint8 tid, int ms)
{
    giveUpStep(tid, CutBy::WorkLimit, ms);
}

quint8 WaitCommandWidget::stepInFlight() const
{
    const FrCommandsController *controller = commandsController();
    if (!controller)
        return 0;
    for (auto it = waitTids.cbegin(); it != waitTids.cend(); ++it) {
        if (controller->isInFlight(it.key()))
            return it.key();
    }
    for (auto it = modeWaitTids.cbegin(); it != modeWaitTids.cend(); ++it) {
        if (controller->isInFlight(it.key()))
            return it.key();
    }
    return 0;
}

void WaitCommandWidget::p_abortRequested()
{
    // Only the page whose operation the overlay shows gives itself up.
    if (!isOperationActive() || !m_waitShown)
        return;
    giveUpOperation(CutBy::User);
}

void WaitCommandWidget::p_leavingHandler()
{
    if (isOperationActive())
        giveUpOperation(CutBy::Exit);
}

void WaitCommandWidget::giveUpOperation(CutBy by)
{
    CutStep step;
    step.by = by;
    const quint8 tid = stepInFlight();
    if (tid != 0) {
        step.tid = tid;
        if (waitTids.contains(tid)) {
            step.cmdCode = waitTids.value(tid);
            step.outcomeUnknown = m_waitNotes.value(tid).changing;
            step.mark = m_waitNotes.value(tid).mark;
        } else {
            step.cmdCode = modeWaitTids.value(tid);
            step.modeChange = true;
            step.outcomeUnknown = isModeCommand(step.cmdCode);
        }
    } else if (!waitTids.isEmpty()) {
        step.tid = waitTids.firstKey();
        step.cmdCode = waitTids.first();
        step.mark = m_waitNotes.value(step.tid).mark;
    } else {
        step.modeChange = modeChangeActive == 1;
    }
    qDebug().noquote() << "OPERATION_GIVEN_UP NAME=" << m_operation << "TID=" << int(step.tid)
                       << "BY=" << QMetaEnum::fromType<CutBy>().valueToKey(int(by));
    // Every step of the operation leaves the queue; the register's buffer is
    // cleared for the one in flight only (dropTask).
    cancelSteps();
    reportCut(step);
    // A page that keeps its operation open on a cut still gives it up here.
    if (isOperationActive())
        endOperation();
}

void WaitCommandWidget::updateStatusRefresh()
{
    const bool wanted = isOperationActive() && m_waitShown;
    if (wanted && !m_statusTimer.isActive()) {
        m_statusTimer.start();
        p_refreshStatus();
    } else if (!wanted && m_statusTimer.isActive()) {
        m_statusTimer.stop();
    }
}

void WaitCommandWidget::p_refreshStatus()
{
    KorvoRoot *root = rootObject();
    const FrCommandsController *controller = commandsController();
    if (!root || !controller)
        return;
    const quint8 tid = stepInFlight();
    if (tid == 0) {
        root->setWaitStatus(QString());
        return;
    }
    // Silent once a result request has gone unanswered.
    const qint64 silence = controller->silenceOf(tid);
    if (silence > controller->pollInterval() + StatusIntervalMs)
        root->setWaitStatus(STATUS_SILENT.arg(silence / 1000));
    else
        root->setWaitStatus(STATUS_WORKING.arg(qMax<qint64>(controller->workOf(tid), 0) / 1000));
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
    if (!isOperationActive() && isRegisterHeldElsewhere()) {
        // A change without a press of this page (a refresh, a read on
        // connect) clears the register's buffer: not under another page's
        // operation. It runs once that has ended.
        qDebug() << "MODE_CHANGE_WAITS_FOR_REGISTER" << int(mode);
        runWhenRegisterFree([this, mode] { startModeChange(mode, false); });
        return;
    }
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

    if (!controller->isConnected() && restart && controller->threadCount() > 0) {
        // The link is being opened: its first answer, or its failure
        // (linkFailed), is what the change waits for; its silence limit
        // counts on meanwhile.
        qDebug() << "MODE_CHANGE_WAITS_FOR_LINK" << int(mode);
        return;
    }
    if (!controller->isConnected() && restart) {
        // The user was asked for the link at the start, or it was up then:
        // a restart asks nothing again, it ends the change.
        qDebug() << "MODE_CHANGE_RESTART_WITHOUT_LINK" << int(mode);
        if (isOperationActive()) {
            reportCut(cutModeChange(CutBy::LinkLoss));
        } else {
            stopModeChange();
            frModeChanged(mode, true, FrAnswer::NoValidAnswer);
        }
        return;
    }
    if (!controller->isConnected()) {
        // Nothing runs while the user decides, and nothing is left running
        // when the user declines.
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
    // A restart is no word of the register: its silence counts on.
    if (!restart) {
        m_modeHeardAt = controller->clockMs();
        m_modeBeforeStep = -1;
        m_stepFromMode = -1;
        m_stepsWithoutEffect = 0;
    }
    armModeQuietCheck();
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

void WaitCommandWidget::modeChangeHeard()
{
    if (modeChangeActive != 1)
        return;
    if (const FrCommandsController *controller = commandsController())
        m_modeHeardAt = controller->clockMs();
    armModeQuietCheck();
}

void WaitCommandWidget::armModeQuietCheck()
{
    const FrCommandsController *controller = commandsController();
    if (modeChangeActive != 1 || !controller) {
        modeQuietTimer.stop();
        return;
    }
    const qint64 left = controller->silenceLimit() - (controller->clockMs() - m_modeHeardAt);
    modeQuietTimer.start(int(qMax<qint64>(left, 20)));
}

void WaitCommandWidget::p_modeQuietCheck()
{
    const FrCommandsController *controller = commandsController();
    if (modeChangeActive != 1 || !controller)
        return;
    // A step under way is watched on its own; its answer is heard.
    if (!modeWaitTids.isEmpty()) {
        modeQuietTimer.start(controller->silenceLimit());
        return;
    }
    // The link being opened has a limit of its own (linkFailed says it):
    // the change gives it that long beyond its silence, and no longer (a
    // worker that keeps trying a lost link says nothing).
    const qint64 quiet = controller->clockMs() - m_modeHeardAt;
    const bool linkOpening = !controller->isConnected() && controller->threadCount() > 0;
    const qint64 limit = controller->silenceLimit() + (linkOpening ? controller->linkProbeLimit() : 0);
    if (quiet < limit) {
        if (linkOpening) {
            modeQuietTimer.start(int(qMax<qint64>(limit - quiet, 20)));
            return;
        }
        armModeQuietCheck();
        return;
    }
    CutStep step;
    step.by = CutBy::Timeout;
    step.modeChange = true;
    step.timeoutMs = controller->silenceLimit();
    qWarning() << "MODE_CHANGE_SILENT" << int(requestedMode) << "MS=" << quiet;
    endModeChangeOnLimit(step);
}

void WaitCommandWidget::p_modeStepSilent(quint8 tid, int ms)
{
    giveUpModeStep(tid, CutBy::Timeout, ms);
}

void WaitCommandWidget::p_modeStepOverworked(quint8 tid, int ms)
{
    giveUpModeStep(tid, CutBy::WorkLimit, ms);
}

void WaitCommandWidget::giveUpModeStep(quint8 tid, CutBy by, int ms)
{
    if (modeChangeActive != 1 || !modeWaitTids.contains(tid))
        return;
    CutStep step;
    step.by = by;
    step.modeChange = true;
    step.timeoutMs = ms;
    step.tid = tid;
    step.cmdCode = modeWaitTids.value(tid);
    endModeChangeOnLimit(step);
}

void WaitCommandWidget::endModeChangeOnLimit(CutStep step)
{
    FrCommandsController *controller = commandsController();
    if (step.tid != 0 && controller)
        step.outcomeUnknown = isModeCommand(step.cmdCode) && controller->isInFlight(step.tid);
    qWarning() << "MODE_CHANGE_ENDED" << int(requestedMode)
               << "BY=" << QMetaEnum::fromType<CutBy>().valueToKey(int(step.by)) << "MS=" << step.timeoutMs
               << "STEP=" << int(step.cmdCode) << "TID=" << int(step.tid);
    // The step the register never finished leaves the queue: the tasks
    // after it are answered again.
    const QList<quint8> tids = modeWaitTids.keys();
    stopModeChange();
    if (controller) {
        for (const quint8 tid : tids)
            controller->dropTask(tid);
    }
    if (isOperationActive())
        reportCut(step);
    else
        frModeChanged(requestedMode, true, FrAnswer::NoValidAnswer);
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
    modeChangeHeard();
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
    m_modeWatch.start(tid, m_modeWorkLimit);
    if (isOperationActive() && !m_waitShown)
        showWait(DEFAULT_WAIT_TEXT);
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
    m_modeWatch.clear();
    if (modeWaitTids.isEmpty())
        return;
    modeWaitTids.clear();
    p_disconnectAnswerHandlers();
}

void WaitCommandWidget::stopModeTimers()
{
    modeTimer.stop();
    stateReadTimer.stop();
    modeQuietTimer.stop();
}

void WaitCommandWidget::p_FrCommandTidAnswerHandler(uchar tid, QByteArray ba)
{
    quint8 cmd = 0;
    if (!takeWait(modeWaitTids, tid, cmd, &WaitCommandWidget::p_disconnectAnswerHandlers))
        return;
    m_modeWatch.cancel(tid);
    if (modeChangeActive != 1)
        return;
    modeChangeHeard();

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
        // Answered: the state read next tells whether it had an effect.
        m_modeBeforeStep = m_stepFromMode;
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
    // A leave or enter step answered that left the mode as it was gets the
    // change no nearer.
    const int modeBeforeStep = m_modeBeforeStep;
    m_modeBeforeStep = -1;
    if (modeBeforeStep >= 0 && quint8(modeBeforeStep) == quint8(state.modeByte())) {
        ++m_stepsWithoutEffect;
        qWarning() << "MODE_STEP_WITHOUT_EFFECT" << int(requestedMode) << "MODE_BYTE=" << int(state.modeByte())
                   << "COUNT=" << m_stepsWithoutEffect;
        if (m_stepsWithoutEffect >= MaxStepsWithoutEffect) {
            CutStep step;
            step.by = CutBy::ModeNotReached;
            step.modeChange = true;
            step.mode = requestedMode;
            step.cmdCode = state.modeByte() != 0 ? FrCommandCode::ModeExit : FrCommandCode::SetMode;
            // The register answered each step: nothing is in flight, and
            // the mode it is in is the one it said.
            endModeChangeOnLimit(step);
            return;
        }
    }
    m_stepFromMode = quint8(state.modeByte());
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
    m_modeWatch.cancel(tid);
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
