#include "widgets/common/modechange.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "protocol/franswerform.h"
#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "protocol/frtexts.h"

#include <QDebug>
#include <QMetaEnum>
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

const char *byName(ModeChange::CutBy by)
{
    return QMetaEnum::fromType<ModeChange::CutBy>().valueToKey(int(by));
}

} // namespace

ModeChange::ModeChange(QWidget *page)
    : QObject(page)
    , m_page(page)
{
    m_restartTimer.setSingleShot(false);
    m_stateReadTimer.setSingleShot(true);
    m_quietTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &ModeChange::restartDue);
    connect(&m_stateReadTimer, &QTimer::timeout, this, &ModeChange::sendStateRequest);
    connect(&m_quietTimer, &QTimer::timeout, this, &ModeChange::quietCheck);
    connect(&m_watch, &TaskWatch::silent, this,
            [this](quint8 tid, int ms) { giveUpStep(tid, CutBy::Timeout, ms); });
    connect(&m_watch, &TaskWatch::overworked, this,
            [this](quint8 tid, int ms) { giveUpStep(tid, CutBy::WorkLimit, ms); });

    FrCommandsController *queue = controller();
    if (!queue)
        return;
    connect(queue, &FrCommandsController::clearBufferComplete, this, &ModeChange::bufferCleared);
    connect(queue, &FrCommandsController::connectState, this, &ModeChange::linkState);
    connect(queue, &FrCommandsController::linkFailed, this, &ModeChange::linkFailed);
    connect(queue, &FrCommandsController::taskLeft, this, &ModeChange::taskLeft);
    connect(queue, &FrCommandsController::taskRefused, this, [this](quint8 tid, quint8 status) {
        CutStep step;
        step.by = CutBy::Refused;
        step.refusal = status;
        stepEndedWithoutResult(tid, step);
    });
    connect(queue, &FrCommandsController::answerOfAnotherKind, this, [this](quint8 tid, const QByteArray &) {
        CutStep step;
        step.by = CutBy::AnswerOfAnotherKind;
        stepEndedWithoutResult(tid, step);
    });
    connect(queue, &FrCommandsController::resultLost, this, [this](quint8 tid, FrCommandsController::ResultLoss) {
        CutStep step;
        step.by = CutBy::ResultLost;
        stepEndedWithoutResult(tid, step);
    });
    m_watch.setController(queue);
}

ModeChange::~ModeChange() = default;

FrCommandsController *ModeChange::controller() const
{
    KorvoRoot *root = KorvoRoot::instance();
    return root ? root->controller() : nullptr;
}

bool ModeChange::mayChangeMode(quint8 cmd)
{
    return cmd == FrCommandCode::SetMode || cmd == FrCommandCode::ModeExit;
}

void ModeChange::start(quint8 mode)
{
    startChange(mode, false);
}

void ModeChange::startChange(quint8 mode, bool restart)
{
    FrCommandsController *queue = controller();
    KorvoRoot *root = KorvoRoot::instance();
    if (!queue || !root) {
        qWarning() << "REQUEST_MODE_WITHOUT_ROOT" << int(mode);
        return;
    }

    if (!queue->isConnected() && restart && queue->threadCount() > 0) {
        // The link is being opened: its first answer, or its failure
        // (linkFailed), is what the change waits for; its silence limit
        // counts on meanwhile.
        qDebug() << "MODE_CHANGE_WAITS_FOR_LINK" << int(mode);
        return;
    }
    if (!queue->isConnected() && restart) {
        // The user was asked for the link at the start, or it was up then:
        // a restart asks nothing again, it ends the change.
        qDebug() << "MODE_CHANGE_RESTART_WITHOUT_LINK" << int(mode);
        if (m_inOperation)
            emit stepCut(cut(CutBy::LinkLoss));
        else
            finish(true, FrAnswer::NoValidAnswer);
        return;
    }
    if (!queue->isConnected()) {
        // Nothing runs while the user decides, and nothing is left running
        // when the user declines.
        stop();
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
            DialogService::warning(m_page, NO_LINK_TITLE, NO_LINK_CONFIGURED);
            emit linkDeclined();
            emit root->needShowFrRs232Settings();
            noLinkOpened();
            return;
        }
        if (DialogService::question(m_page, NO_LINK_TITLE, question) != QMessageBox::Yes) {
            qDebug() << "REQUEST_MODE_LINK_DECLINED" << int(mode);
            emit linkDeclined();
            noLinkOpened();
            return;
        }
        root->startController();
    }

    m_active = true;
    m_mode = mode;
    qDebug() << "REQUEST_MODE" << int(mode) << "RESTART=" << restart;
    // A re-read of the earlier attempt must not run into this one.
    m_stateReadTimer.stop();
    // A restart is no word of the register: its silence counts on.
    if (!restart) {
        m_heardAt = queue->clockMs();
        m_modeBeforeStep = -1;
        m_stepFromMode = -1;
        m_stepsWithoutEffect = 0;
    }
    armQuietCheck();
    // Set before the clear goes out: a page that hears of it may open a box,
    // whose event loop can carry this change to its end before the clear
    // returns here.
    m_restartTimer.start(m_restartInterval);
    // Drops every queued task, the change's own waits among them.
    const QScopedValueRollback<bool> own(m_clearing, true);
    queue->sendClearBufferCommand();
}

void ModeChange::stop()
{
    m_active = false;
    stopTimers();
    clearWaits();
}

ModeChange::CutStep ModeChange::cut(CutBy by)
{
    CutStep step;
    step.by = by;
    step.modeChange = true;
    if (!m_waits.isEmpty()) {
        step.tid = m_waits.firstKey();
        step.cmdCode = m_waits.first();
        const FrCommandsController *queue = controller();
        step.outcomeUnknown = mayChangeMode(step.cmdCode) && queue && queue->isInFlight(step.tid);
    }
    qDebug() << "MODE_CHANGE_CUT" << int(m_mode);
    stop();
    return step;
}

void ModeChange::cancel()
{
    if (!m_active)
        return;
    qDebug() << "MODE_CHANGE_CANCELLED" << int(m_mode);
    // Its step under way leaves the queue too: a state read the register
    // never finishes would hold back the tasks after it.
    const QList<quint8> tids = m_waits.keys();
    stop();
    if (FrCommandsController *queue = controller()) {
        for (const quint8 tid : tids)
            queue->dropTask(tid);
    }
}

void ModeChange::fail()
{
    finish(true, FrAnswer::NoValidAnswer);
}

bool ModeChange::takeDroppedStep(quint8 tid, quint8 &cmd)
{
    return takeWait(tid, cmd);
}

quint8 ModeChange::stepInFlight() const
{
    const FrCommandsController *queue = controller();
    if (!queue)
        return 0;
    for (auto it = m_waits.cbegin(); it != m_waits.cend(); ++it) {
        if (queue->isInFlight(it.key()))
            return it.key();
    }
    return 0;
}

// ---- its steps ----------------------------------------------------------------

void ModeChange::bufferCleared()
{
    if (!m_active)
        return;
    // A step that is still awaited, or a re-read about to go out, goes on by
    // itself; a second state request would run the procedure twice.
    if (!m_waits.isEmpty() || m_stateReadTimer.isActive())
        return;
    heard();
    sendStateRequest();
}

void ModeChange::sendStateRequest()
{
    if (!m_active)
        return;
    FrCommandsController *queue = controller();
    if (!queue)
        return;
    addWait(queue->sendGetFrStateCommand(false), FrCommandCode::GetState);
}

void ModeChange::addWait(quint8 tid, quint8 cmd)
{
    if (m_waits.isEmpty())
        connectAnswers(true);
    if (m_waits.contains(tid)) {
        m_waits.remove(tid);
        qDebug() << "WARNING" << "WAIT TID ALREADY EXISTS" << int(tid);
    }
    m_waits.insert(tid, cmd);
    m_watch.start(tid, m_workLimit);
    emit stepSent();
}

bool ModeChange::takeWait(quint8 tid, quint8 &cmd)
{
    const auto it = m_waits.find(tid);
    if (it == m_waits.end())
        return false;
    cmd = it.value();
    m_waits.erase(it);
    m_watch.cancel(tid);
    if (m_waits.isEmpty())
        connectAnswers(false);
    return true;
}

void ModeChange::clearWaits()
{
    m_watch.clear();
    if (m_waits.isEmpty())
        return;
    m_waits.clear();
    connectAnswers(false);
}

void ModeChange::stopTimers()
{
    m_restartTimer.stop();
    m_stateReadTimer.stop();
    m_quietTimer.stop();
}

void ModeChange::connectAnswers(bool on)
{
    FrCommandsController *queue = controller();
    if (!queue)
        return;
    if (on) {
        connect(queue, &FrCommandsController::assyncAnswer, this, &ModeChange::answered, Qt::UniqueConnection);
        connect(queue, &FrCommandsController::assyncError, this, &ModeChange::failedByError,
                Qt::UniqueConnection);
    } else {
        disconnect(queue, &FrCommandsController::assyncAnswer, this, &ModeChange::answered);
        disconnect(queue, &FrCommandsController::assyncError, this, &ModeChange::failedByError);
    }
}

void ModeChange::answered(uchar tid, QByteArray ba)
{
    quint8 cmd = 0;
    if (!takeWait(tid, cmd) || !m_active)
        return;
    heard();

    if (FrAnswerForm::isFailure(ba)) {
        qDebug() << "MODE_COMMAND_FAILED_BY_RESULT TID=" << int(tid) << "CMD=" << int(cmd)
                 << "CODE=" << quint8(ba.at(1));
        failed(ba);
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
        m_stateReadTimer.start(m_stateReadDelay);
        break;
    default:
        break;
    }
}

void ModeChange::handleStateAnswer(const QByteArray &ba)
{
    if (!FrAnswerForm::isStateAnswer(ba)) {
        qWarning().noquote() << "MODE_STATE_ANSWER_INVALID SIZE=" << ba.size() << "DATA=" << ba.toHex(' ');
        finish(true, FrAnswer::NoValidAnswer);
        return;
    }
    const FrState state(ba);
    if (state.mode() == m_mode) {
        finish(false, 0);
        return;
    }
    // A leave or enter step answered that left the mode as it was gets the
    // change no nearer.
    const int modeBeforeStep = m_modeBeforeStep;
    m_modeBeforeStep = -1;
    if (modeBeforeStep >= 0 && quint8(modeBeforeStep) == quint8(state.modeByte())) {
        ++m_stepsWithoutEffect;
        qWarning() << "MODE_STEP_WITHOUT_EFFECT" << int(m_mode) << "MODE_BYTE=" << int(state.modeByte())
                   << "COUNT=" << m_stepsWithoutEffect;
        if (m_stepsWithoutEffect >= WaitCommandWidget::MaxStepsWithoutEffect) {
            CutStep step;
            step.by = CutBy::ModeNotReached;
            step.modeChange = true;
            step.mode = m_mode;
            step.cmdCode = state.modeByte() != 0 ? FrCommandCode::ModeExit : FrCommandCode::SetMode;
            // The register answered each step: nothing is in flight, and
            // the mode it is in is the one it said.
            endOnLimit(step);
            return;
        }
    }
    m_stepFromMode = quint8(state.modeByte());
    FrCommandsController *queue = controller();
    if (state.modeByte() != 0) {
        addWait(queue->sendModeExitCommand(), FrCommandCode::ModeExit);
        return;
    }
    const quint8 tid = queue->sendSetModeCommand(m_mode);
    if (tid == 0) {
        // The connection password of the link settings cannot be sent.
        qWarning() << "SET_MODE_NOT_SENT" << int(m_mode);
        finish(true, FrAnswer::NoValidAnswer);
        return;
    }
    addWait(tid, FrCommandCode::SetMode);
}

void ModeChange::failedByError(uchar tid, QByteArray ba)
{
    quint8 cmd = 0;
    if (!takeWait(tid, cmd) || !m_active)
        return;
    failed(ba);
}

void ModeChange::failed(const QByteArray &ba)
{
    const quint8 code = ba.size() < 2 ? FrAnswer::NoValidAnswer : quint8(ba.at(1));
    // Ended before the box: its event loop must not run the procedure on.
    stop();
    if (FrAnswerForm::isFailure(ba)) {
        emit failureBoxDue();
        DialogService::warning(m_page, MODE_ERROR_TITLE, MODE_ERROR_TEXT + frErrorText(code));
    }
    emit finished(m_mode, true, code);
}

void ModeChange::finish(bool error, quint8 code)
{
    stop();
    emit finished(m_mode, error, code);
}

void ModeChange::restartDue()
{
    // A register that takes its time over a step is not interrupted: the
    // limit without progress watches the step.
    if (!m_waits.isEmpty() || m_stateReadTimer.isActive()) {
        qDebug() << "MODE_STEP_UNDER_WAY" << int(m_mode) << "WAITS=" << m_waits.keys();
        return;
    }
    m_restartTimer.stop();
    qDebug() << "WAIT_STATE_TIMEOUT" << int(m_mode);
    startChange(m_mode, true);
}

// ---- its limits -----------------------------------------------------------------

void ModeChange::heard()
{
    if (!m_active)
        return;
    if (const FrCommandsController *queue = controller())
        m_heardAt = queue->clockMs();
    armQuietCheck();
}

void ModeChange::armQuietCheck()
{
    const FrCommandsController *queue = controller();
    if (!m_active || !queue) {
        m_quietTimer.stop();
        return;
    }
    const qint64 left = queue->silenceLimit() - (queue->clockMs() - m_heardAt);
    m_quietTimer.start(int(qMax<qint64>(left, 20)));
}

void ModeChange::quietCheck()
{
    const FrCommandsController *queue = controller();
    if (!m_active || !queue)
        return;
    // A step under way is watched on its own; its answer is heard.
    if (!m_waits.isEmpty()) {
        m_quietTimer.start(queue->silenceLimit());
        return;
    }
    // The link being opened has a limit of its own (linkFailed says it):
    // the change gives it that long beyond its silence, and no longer (a
    // worker that keeps trying a lost link says nothing).
    const qint64 quiet = queue->clockMs() - m_heardAt;
    const bool linkOpening = !queue->isConnected() && queue->threadCount() > 0;
    const qint64 limit = queue->silenceLimit() + (linkOpening ? queue->linkProbeLimit() : 0);
    if (quiet < limit) {
        if (linkOpening) {
            m_quietTimer.start(int(qMax<qint64>(limit - quiet, 20)));
            return;
        }
        armQuietCheck();
        return;
    }
    CutStep step;
    step.by = CutBy::Timeout;
    step.modeChange = true;
    step.timeoutMs = queue->silenceLimit();
    qWarning() << "MODE_CHANGE_SILENT" << int(m_mode) << "MS=" << quiet;
    endOnLimit(step);
}

void ModeChange::giveUpStep(quint8 tid, CutBy by, int ms)
{
    if (!m_active || !m_waits.contains(tid))
        return;
    CutStep step;
    step.by = by;
    step.modeChange = true;
    step.timeoutMs = ms;
    step.tid = tid;
    step.cmdCode = m_waits.value(tid);
    endOnLimit(step);
}

void ModeChange::endOnLimit(CutStep step)
{
    FrCommandsController *queue = controller();
    if (step.tid != 0 && queue)
        step.outcomeUnknown = mayChangeMode(step.cmdCode) && queue->isInFlight(step.tid);
    qWarning() << "MODE_CHANGE_ENDED" << int(m_mode) << "BY=" << byName(step.by) << "MS=" << step.timeoutMs
               << "STEP=" << int(step.cmdCode) << "TID=" << int(step.tid);
    // The step the register never finished leaves the queue: the tasks
    // after it are answered again.
    const QList<quint8> tids = m_waits.keys();
    stop();
    if (queue) {
        for (const quint8 tid : tids)
            queue->dropTask(tid);
    }
    if (m_inOperation)
        emit stepCut(step);
    else
        emit finished(m_mode, true, FrAnswer::NoValidAnswer);
}

// ---- the link and the queue -------------------------------------------------------

void ModeChange::linkState(bool connected)
{
    // The steps that went with the link are cut as the queue drops them
    // (the owner's takeDroppedStep); a change between its steps has none,
    // and ends here during an operation.
    if (connected || !m_inOperation || !m_active || !m_waits.isEmpty())
        return;
    emit stepCut(cut(CutBy::LinkLoss));
}

void ModeChange::linkFailed()
{
    // The link the change was to open did not open (the main window says
    // why): the change ends as one whose link the user declined.
    const FrCommandsController *queue = controller();
    if (!m_active || (queue && queue->isConnected()))
        return;
    qDebug() << "MODE_CHANGE_LINK_FAILED" << int(m_mode);
    stop();
    noLinkOpened();
}

void ModeChange::noLinkOpened()
{
    if (!m_inOperation)
        return;
    CutStep step;
    step.by = CutBy::NoLink;
    step.modeChange = true;
    emit stepCut(step);
}

void ModeChange::taskLeft(quint8 tid)
{
    // Whatever ended the task has been said; a wait still kept for it goes
    // with it.
    quint8 cmd = 0;
    if (takeWait(tid, cmd))
        qDebug() << "MODE_WAIT_LEFT_WITH_ITS_TASK TID=" << int(tid) << "CMD=" << int(cmd);
}

void ModeChange::stepEndedWithoutResult(quint8 tid, CutStep step)
{
    if (!m_active || !m_waits.contains(tid))
        return;
    // A refused task never ran; one answered by another kind, or taken and
    // then forgotten by the register, was out and may have run.
    const bool mayHaveRun = step.by != CutBy::Refused;
    step.tid = tid;
    step.cmdCode = m_waits.value(tid);
    step.modeChange = true;
    step.outcomeUnknown = mayHaveRun && mayChangeMode(step.cmdCode);
    qWarning() << "MODE_STEP_ENDED_WITHOUT_RESULT" << int(m_mode) << "BY=" << byName(step.by)
               << "STEP=" << int(step.cmdCode) << "TID=" << int(tid);
    if (m_inOperation) {
        stop();
        emit stepCut(step);
    } else if (step.by == CutBy::ResultLost) {
        // Outside an operation the change reads the state anew: it tells
        // what a lost leave or enter step did.
        quint8 taken = 0;
        takeWait(tid, taken);
        heard();
        sendStateRequest();
    } else {
        finish(true, FrAnswer::NoValidAnswer);
    }
}
