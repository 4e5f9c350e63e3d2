/*
 * Base of the pages that talk to the cash register. It keeps the page's operation: its name, the
 * input lock, the register hold and the wait overlay with its status line. It also keeps the
 * page's waits, each tid with its command code and a note on whether the command may change the
 * register plus a caller mark. Every way a wait ends without a result (buffer clear, link loss,
 * forced stop, refusal, lost result, answer of another kind, silence or overwork from the
 * TaskWatch, user abort, exit) becomes a CutStep that reportCut logs and hands to frStepCut.
 * Answers arrive through the controller's assyncAnswer and assyncError, connected only while waits
 * exist, and go to the virtual handlers by tid. Mode changes run in ModeChange and report through
 * frModeChanged.
 */
#include "widgets/common/waitcommandwidget.h"

#include "widgets/common/modechange.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "protocol/franswerform.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frtexts.h"

#include <QDebug>
#include <QMetaEnum>
#include <QStackedWidget>
#include <QTabWidget>
#include <QScopedValueRollback>

namespace {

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
    // The byte as unsigned, 0 to 255, not as a signed char.
    return quint8(ba.at(index));
}

// A limit in whole seconds, or whole minutes from two minutes on, rounded
// up: a limit is never shown shorter.
QString limitText(int ms)
{
    // Example: 90500 ms gives 91 s, "91 с"; 120000 ms gives "2 мин"; 150000 ms gives "150 с", not
    // whole minutes; a negative limit gives "0 с".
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
    , m_modeChange(new ModeChange(this))
{
    // The timer runs only while an operation shows the overlay (updateStatusRefresh).
    m_statusTimer.setInterval(StatusIntervalMs);
    connect(m_modeChange, &ModeChange::finished, this, &WaitCommandWidget::modeChangeFinished);
    connect(m_modeChange, &ModeChange::stepCut, this, &WaitCommandWidget::reportCut);
    // A mode-change step sent during an operation brings back an overlay the page had taken down.
    connect(m_modeChange, &ModeChange::stepSent, this, [this] {
        if (isOperationActive() && !m_waitShown)
            showWait(DEFAULT_WAIT_TEXT);
    });
    connect(m_modeChange, &ModeChange::linkDeclined, this, &WaitCommandWidget::hideWait);
    // The overlay goes down before the mode change's failure box shows.
    connect(m_modeChange, &ModeChange::failureBoxDue, this, &WaitCommandWidget::modeFailureBoxDue);
    connect(&m_statusTimer, &QTimer::timeout, this, &WaitCommandWidget::p_refreshStatus);
    connect(&m_watch, &TaskWatch::silent, this, &WaitCommandWidget::p_stepSilent);
    connect(&m_watch, &TaskWatch::overworked, this, &WaitCommandWidget::p_stepOverworked);
    // Without the root, neither the overlay's abort nor the leaving reaches the page.
    if (KorvoRoot *root = rootObject()) {
        connect(root, &KorvoRoot::waitAbortRequested, this, &WaitCommandWidget::p_abortRequested);
        connect(root, &KorvoRoot::leaving, this, &WaitCommandWidget::p_leavingHandler);
    }

    FrCommandsController *controller = commandsController();
    // Without a controller the page gets no buffer clears, refusals or lost results, and the watch
    // is left unbound.
    if (!controller) {
        qWarning() << "NO_COMMANDS_CONTROLLER" << "- the page cannot talk to the device";
        return;
    }
    connect(controller, &FrCommandsController::needForceStopAll, this,
            &WaitCommandWidget::p_forceStopAllHandler);
    connect(controller, &FrCommandsController::sendBufferCleared, this,
            &WaitCommandWidget::p_sendBufferClearedHandler);
    connect(controller, &FrCommandsController::resultLost, this, &WaitCommandWidget::p_resultLostHandler);
    connect(controller, &FrCommandsController::taskRefused, this, &WaitCommandWidget::p_taskRefusedHandler);
    connect(controller, &FrCommandsController::answerOfAnotherKind, this,
            &WaitCommandWidget::p_answerOfAnotherKindHandler);
    connect(controller, &FrCommandsController::taskLeft, this, &WaitCommandWidget::p_taskLeftHandler);
    m_watch.setController(controller);
}

WaitCommandWidget::~WaitCommandWidget()
{
    // A page destroyed before endOperation would otherwise leave its hold on the register.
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
    // A new overlay ends the hidden-for-box state, so the next hideWait takes it down again.
    m_overlayHiddenForBox = false;
    if (KorvoRoot *root = rootObject())
        root->showWaitMessage(text);
    updateStatusRefresh();
}

void WaitCommandWidget::hideWait()
{
    // After modeFailureBoxDue took the overlay down, the page's own hide is ignored until showWait
    // or modeChangeFinished resets the flag.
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

bool WaitCommandWidget::isModeChangeActive() const
{
    return m_modeChange->isActive();
}

int WaitCommandWidget::modeRestartInterval() const
{
    return m_modeChange->restartInterval();
}

void WaitCommandWidget::setModeRestartInterval(int ms)
{
    m_modeChange->setRestartInterval(ms);
}

int WaitCommandWidget::stateReadDelay() const
{
    return m_modeChange->stateReadDelay();
}

void WaitCommandWidget::setStateReadDelay(int ms)
{
    m_modeChange->setStateReadDelay(ms);
}

int WaitCommandWidget::modeWorkLimit() const
{
    return m_modeChange->workLimit();
}

void WaitCommandWidget::setModeWorkLimit(int ms)
{
    m_modeChange->setWorkLimit(ms);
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
            // indexOf takes a non-const widget.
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
    // True only when the register is held and the holder is neither this page, one of its
    // ancestors, nor one of its descendants.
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
    // The earlier operation is not ended: its name is replaced and a warning logged.
    if (isOperationActive())
        qWarning().noquote() << "OPERATION_REPLACED NAME=" << m_operation << "BY=" << name;
    // An empty name becomes "?", so a begun operation always has a name in the logs.
    m_operation = name.isEmpty() ? QStringLiteral("?") : name;
    m_modeChange->setInOperation(true);
    qDebug().noquote() << "OPERATION_BEGIN NAME=" << m_operation;
    m_inputLock.lock();
    // The hold is taken only when free. Under another page's hold the operation still goes on and
    // is only logged; under a related page's hold nothing is taken.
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
    // A second end does nothing.
    if (!isOperationActive())
        return;
    qDebug().noquote() << "OPERATION_END NAME=" << m_operation;
    m_operation.clear();
    m_modeChange->setInOperation(false);
    m_inputLock.unlock();
    // hideWait still honours an overlay hidden for a box.
    if (m_waitShown)
        hideWait();
    updateStatusRefresh();
    // Last: what waited for the register may run from here.
    if (FrCommandsController *controller = commandsController())
        controller->registerHold()->release(this);
}

bool WaitCommandWidget::refusedWhileBusy(const QString &text)
{
    // The page's own operation is checked before another page's hold, and each gets its own text.
    // True means the caller must not start.
    if (!isOperationActive() && !isRegisterHeldElsewhere())
        return false;
    if (isOperationActive()) {
        qDebug().noquote() << "OPERATION_REFUSED_WHILE_BUSY NAME=" << m_operation;
        DialogService::warning(this, ATTENTION_TITLE, text.isEmpty() ? BUSY_TEXT : text);
        return true;
    }
    const FrCommandsController *controller = commandsController();
    // The controller is there: isRegisterHeldElsewhere is true only with one.
    const QString holder = controller->registerHold()->holderTitle();
    qDebug().noquote() << "OPERATION_REFUSED_REGISTER_HELD BY=" << holder << "PAGE=" << pageTitle();
    DialogService::warning(this, ATTENTION_TITLE, busyElsewhereText(holder));
    return true;
}

void WaitCommandWidget::runWhenRegisterFree(const std::function<void()> &work)
{
    FrCommandsController *controller = commandsController();
    // Runs the work at once when there is no controller, or when the register is free or held by
    // this page's family; otherwise it waits in the hold's whenFree.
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
    // No controller counts as no link.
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
    // The mode change goes first; then each waited task leaves the controller's queue, and the
    // waits, their notes and watches and the answer connections go.
    m_modeChange->cancel();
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
    // ForcedStop reads as a buffer clear. NoLink and Exit give empty text, so frStepCut shows no
    // box. User has no "Операция прервана:" frame.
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
    // Outside an operation a cut says nothing and leaves the waits as they are.
    if (!isOperationActive())
        return;
    // Remaining waits and the mode change go first; then endOperation hides the overlay and
    // releases the hold, and only then the box shows.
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
    // The note is read before takePageWait removes it. outcomeUnknown needs both a task that was
    // out and a command that may change the register.
    const WaitNote note = m_waitNotes.value(tid);
    step.outcomeUnknown = inFlight && note.changing;
    step.mark = note.mark;
    // With the wait gone, a later answer for this tid reaches no page handler.
    takePageWait(tid, cmd);
    return step;
}

// ---- the page's waits -----------------------------------------------------

void WaitCommandWidget::addWaitTid(quint8 tid, quint8 cmd, quint32 mark)
{
    // The first wait connects the answer handlers.
    if (waitTids.isEmpty())
        connectAnswerHandlers(true);
    // A duplicate tid replaces the command and note of the old wait.
    if (waitTids.contains(tid)) {
        waitTids.remove(tid);
        qDebug() << "WARNING" << "WAIT TID ALREADY EXISTS" << int(tid);
    }
    waitTids.insert(tid, cmd);
    // A replaced wait keeps no watch of the old one.
    m_watch.cancel(tid);
    // The overlay stays up while an operation waits.
    if (isOperationActive() && !m_waitShown)
        showWait(DEFAULT_WAIT_TEXT);
    // The task's own bytes tell best; the code when it is not queued.
    const FrCommandsController *controller = commandsController();
    // An empty result, a task not queued, falls back to judging by the command code.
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
    // A zero or negative time uses the page's step work limit.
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
        // Counts only waits whose note carries this mark.
        if (m_waitNotes.value(it.key()).mark == mark)
            ++count;
    }
    return count;
}

QList<quint32> WaitCommandWidget::waitMarks(quint8 cmd) const
{
    QList<quint32> marks;
    for (auto it = waitTids.cbegin(); it != waitTids.cend(); ++it) {
        // One mark per wait of this command, in tid order.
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
    connectAnswerHandlers(false);
}

bool WaitCommandWidget::takePageWait(quint8 tid, quint8 &cmd)
{
    const auto it = waitTids.find(tid);
    if (it == waitTids.end())
        return false;
    cmd = it.value();
    waitTids.erase(it);
    // The last wait taken disconnects the handlers.
    if (waitTids.isEmpty())
        connectAnswerHandlers(false);
    m_waitNotes.remove(tid);
    m_watch.cancel(tid);
    return true;
}

void WaitCommandWidget::connectAnswerHandlers(bool on)
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    if (on) {
        // Unique: a page that emptied its waits directly is still connected.
        connect(controller, &FrCommandsController::assyncAnswer, this,
                &WaitCommandWidget::frCommandTidAnswerHandler, Qt::UniqueConnection);
        connect(controller, &FrCommandsController::assyncError, this,
                &WaitCommandWidget::frCommandTidErrorHandler, Qt::UniqueConnection);
    } else {
        disconnect(controller, &FrCommandsController::assyncAnswer, this,
                   &WaitCommandWidget::frCommandTidAnswerHandler);
        disconnect(controller, &FrCommandsController::assyncError, this,
                   &WaitCommandWidget::frCommandTidErrorHandler);
    }
}

void WaitCommandWidget::frCommandTidAnswerHandler(uchar tid, QByteArray ba)
{
    quint8 cmd = 0;
    // The mark is read before takePageWait removes the note. The rollback keeps it in
    // m_answeredMark while the handler runs and restores the old value after.
    const quint32 mark = m_waitNotes.value(tid).mark;
    if (!takePageWait(tid, cmd))
        return;
    const QScopedValueRollback<quint32> answered(m_answeredMark, mark);
    // A failure carried in an answer goes to the error handler, as an error would.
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
    // Removed silently: no cut and no box.
    if (takePageWait(tid, cmd))
        qDebug() << "WAIT_LEFT_WITH_ITS_TASK TID=" << int(tid) << "CMD=" << int(cmd);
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
    // (The mode change's steps are its own.)
    const bool mayHaveRun = step.by != CutBy::Refused;
    // Only page waits are cut here; the mode change's steps are handled by ModeChange.
    const auto pageWait = waitTids.constFind(tid);
    if (pageWait == waitTids.cend())
        return;
    CutStep cut = cutPageWait(tid, pageWait.value(), step.by, mayHaveRun);
    // cutPageWait does not copy the refusal status.
    cut.refusal = step.refusal;
    reportCut(cut);
}

void WaitCommandWidget::p_sendBufferClearedHandler(QList<quint8> droppedTids,
                                                   FrCommandsController::DropCause cause, bool firstWasSent)
{
    // Every cause but link loss reads as a buffer clear.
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
            // While ModeChange itself clears the buffer, the page's own waits go without a cut.
            if (m_modeChange->isClearing())
                qDebug() << "OWN_WAIT_DROPPED_BY_MODE_CHANGE TID=" << int(tid);
            else
                cuts.append(step);
        }
        quint8 cmd = 0;
        // The same tid is checked against the mode change's steps too.
        if (m_modeChange->takeDroppedStep(tid, cmd)) {
            dropped.append(tid);
            // Only the first mode step dropped is recorded.
            if (!m_modeChange->isClearing() && !modeStepDropped) {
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
    if (modeStepDropped && isOperationActive() && m_modeChange->isActive()) {
        CutStep step = m_modeChange->cut(by);
        step.cmdCode = modeStep.cmdCode;
        step.tid = modeStep.tid;
        // A leave or enter command that had gone out may have changed the mode.
        step.outcomeUnknown = modeStepWasOut && ModeChange::mayChangeMode(modeStep.cmdCode);
        // Put first so its words are shown: the first cut ends the operation, and frStepCut shows
        // nothing for later cuts.
        cuts.prepend(step);
    }
    reportCuts(cuts);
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
    // Asked before dropTask, while the queue still knows the task.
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
    // The page's waits come first, in tid order, then the mode change's step; 0 means none in
    // flight.
    for (auto it = waitTids.cbegin(); it != waitTids.cend(); ++it) {
        if (controller->isInFlight(it.key()))
            return it.key();
    }
    return m_modeChange->stepInFlight();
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
    // Prefers the step in flight. Otherwise it takes the lowest-tid page wait, whose outcome stays
    // known because it was not out, or else notes the mode change only.
    const quint8 tid = stepInFlight();
    if (tid != 0) {
        step.tid = tid;
        if (waitTids.contains(tid)) {
            step.cmdCode = waitTids.value(tid);
            // An in-flight command that may change the register leaves the outcome unknown.
            step.outcomeUnknown = m_waitNotes.value(tid).changing;
            step.mark = m_waitNotes.value(tid).mark;
        } else {
            step.cmdCode = m_modeChange->stepCommand(tid);
            step.modeChange = true;
            step.outcomeUnknown = ModeChange::mayChangeMode(step.cmdCode);
        }
    } else if (!waitTids.isEmpty()) {
        step.tid = waitTids.firstKey();
        step.cmdCode = waitTids.first();
        step.mark = m_waitNotes.value(step.tid).mark;
    } else {
        step.modeChange = m_modeChange->isActive();
    }
    qDebug().noquote() << "OPERATION_GIVEN_UP NAME=" << m_operation << "TID=" << int(step.tid)
                       << "BY=" << QMetaEnum::fromType<CutBy>().valueToKey(int(by));
    // Every step of the operation leaves the queue; the register's buffer is
    // cleared for the one in flight only (dropTask).
    cancelSteps();
    // The cut is reported while the operation is still active, so frStepCut shows its words.
    reportCut(step);
    // A page that keeps its operation open on a cut still gives it up here.
    if (isOperationActive())
        endOperation();
}

void WaitCommandWidget::updateStatusRefresh()
{
    // Runs only during an operation with the overlay up; a start refreshes at once, so the status
    // does not wait a whole interval.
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
    // Silent once silence passes the poll interval plus one status tick; seconds are cut down, so
    // 2999 ms shows 2 с.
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
    // Stops the mode change; overrides call this first.
    m_modeChange->stop();
    qDebug() << "FR_MODE_CHANGE_RESULT" << int(mode) << error << int(code);
}

void WaitCommandWidget::forceStopped()
{
}

// ---- the mode change --------------------------------------------------------

void WaitCommandWidget::requestMode(quint8 mode)
{
    // The page's own operation starts the change at once, even under another page's hold.
    if (!isOperationActive() && isRegisterHeldElsewhere()) {
        // A change without a press of this page (a refresh, a read on
        // connect) clears the register's buffer: not under another page's
        // operation. It runs once that has ended.
        qDebug() << "MODE_CHANGE_WAITS_FOR_REGISTER" << int(mode);
        runWhenRegisterFree([this, mode] { m_modeChange->start(mode); });
        return;
    }
    m_modeChange->start(mode);
}

void WaitCommandWidget::modeChangeFinished(quint8 mode, bool error, quint8 code)
{
    frModeChanged(mode, error, code);
    // Reset only after frModeChanged, so hides made inside it after a failure box stay ignored.
    m_overlayHiddenForBox = false;
}

void WaitCommandWidget::modeFailureBoxDue()
{
    // The box ends the operation: the overlay the page showed is gone
    // before it shows, and the page's own hide that follows is no news.
    if (!m_waitShown)
        return;
    hideWait();
    m_overlayHiddenForBox = true;
}

void WaitCommandWidget::p_forceStopAllHandler()
{
    // The page's hook runs before any cut.
    forceStopped();
    QList<CutStep> cuts;
    if (m_modeChange->isActive()) {
        // Within an operation the mode change yields a cut; outside one it just fails.
        if (isOperationActive())
            cuts.append(m_modeChange->cut(CutBy::ForcedStop));
        else
            m_modeChange->fail();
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
    // The first cut ends the operation; the rest are logged only.
    reportCuts(cuts);
}
