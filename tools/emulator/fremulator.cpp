/*
 * Emulates the register's task-buffer transport over a TCP link and a pseudo-terminal link. Bytes
 * from a link pass through that link's EmuFrameReader. Each decoded frame is handled under m_mutex
 * by handleFrame, which queues Output entries. prepare turns these into framed Deliveries,
 * applying the transport fault switches and logging them, and deliver sends them only after the
 * mutex is released. Added tasks wait in m_tasks and run in order through runTasks; a delayed task
 * holds up the queue until m_delayTimer calls finishDelayedTask. Results are asked for or pushed
 * as async frames, and Acknowledge removes a task. Setters take m_mutex, and link management runs
 * in the object's own thread through inOwnThread.
 */
#include "fremulator.h"

#include "emucommandset.h"
#include "emulinks.h"
#include "emulog.h"

#include <QMutexLocker>
#include <algorithm>
#include <QThread>

namespace {

// Transport request codes: the first byte of a received payload.
constexpr quint8 AddTask = 0xC1;
constexpr quint8 Acknowledge = 0xC2;
constexpr quint8 RequestResult = 0xC3;
constexpr quint8 ClearBuffer = 0xC4;
// Cap on m_log; record() drops the oldest entry once it is reached.
constexpr int MaxLogEntries = 20000;

// Reads the byte as unsigned, so values above 127 are not sign-extended.
quint8 byteAt(const QByteArray &b, int i)
{
    return static_cast<quint8>(b.at(i));
}

// The host frame identifiers run 1 to 222.
quint8 otherTid(quint8 tid)
{
    // Gives a neighbouring identifier inside 1..222: 5 gives 6, and 222 wraps to 1.
    return quint8(tid % 222 + 1);
}

// The QPointer becomes null once the link object is deleted.
QString linkName(const QPointer<EmuLink> &link)
{
    return link ? link->name() : QStringLiteral("gone");
}

} // namespace

// A Lost task reports InProgress, so the host keeps waiting for it. A Forgotten task reports
// NotFound, as if it had never been added.
quint8 FrEmulator::Task::statusByte() const
{
    switch (stage) {
    case Stage::Queued: return EmuStatus::Pending;
    case Stage::Running: return EmuStatus::InProgress;
    case Stage::Done: return EmuStatus::Result;
    case Stage::Failed: return EmuStatus::Error;
    case Stage::Lost: return EmuStatus::InProgress;
    case Stage::Forgotten: return EmuStatus::NotFound;
    }
    return EmuStatus::Pending;
}

// m_clock gives the timestamps for frame readers, log records and task due times.
FrEmulator::FrEmulator(QObject *parent)
    : QObject(parent)
    , m_state(EmuState::defaults())
    , m_interByteTimeoutMs(EmuFrameReader::DefaultInterByteTimeoutMs)
{
    // Needed so EmuFrameRecord can travel through queued signal connections.
    qRegisterMetaType<EmuFrameRecord>();
    m_clock.start();
    m_delayTimer.setSingleShot(true);
    // A task runs for at least its time: a coarse timer may fire early.
    m_delayTimer.setTimerType(Qt::PreciseTimer);
    // Parented so the timer moves with this object to another thread; the destructor unparents it
    // again before closing the links.
    m_delayTimer.setParent(this);
    connect(&m_delayTimer, &QTimer::timeout, this, &FrEmulator::finishDelayedTask);
}

FrEmulator::~FrEmulator()
{
    m_delayTimer.setParent(nullptr);
    // Deletes both links; their signals can no longer reach this object.
    closeLinks();
}

// In another thread the caller blocks until the lambda has run. That is why lambdas passed here
// may capture locals by reference.
template <typename F> void FrEmulator::inOwnThread(F &&f) const
{
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(const_cast<FrEmulator *>(this), std::forward<F>(f),
                                  Qt::BlockingQueuedConnection);
}

// ---- links -------------------------------------------------------------------

bool FrEmulator::listenTcp(quint16 port)
{
    bool ok = false;
    inOwnThread([&] {
        // The link is created and attached once; a later call listens again on the same link.
        if (!m_tcp) {
            m_tcp = new EmuTcpLink(this);
            attachLink(m_tcp);
        }
        ok = m_tcp->listen(port);
        QMutexLocker lock(&m_mutex);
        // Stored under the mutex so tcpPort() can read it from any thread.
        m_tcpPort = m_tcp->port();
    });
    return ok;
}

quint16 FrEmulator::tcpPort() const
{
    QMutexLocker lock(&m_mutex);
    return m_tcpPort;
}

bool FrEmulator::openPty()
{
    bool ok = false;
    inOwnThread([&] {
        if (!m_pty) {
            m_pty = new EmuPtyLink(this);
            attachLink(m_pty);
        }
        ok = m_pty->open();
        QMutexLocker lock(&m_mutex);
        // The path is cleared when opening fails, so ptyPath() is empty then.
        m_ptyPath = ok ? m_pty->slavePath() : QString();
    });
    return ok;
}

QString FrEmulator::ptyPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_ptyPath;
}

void FrEmulator::closeLinks()
{
    // Readers and pointers are cleared under the mutex before the links are deleted. Tasks that
    // still point at a link then hold a null QPointer, and prepare skips their outputs.
    inOwnThread([&] {
        EmuLink *tcp = m_tcp;
        EmuLink *pty = m_pty;
        {
            QMutexLocker lock(&m_mutex);
            m_readers.clear();
            m_tcp = nullptr;
            m_pty = nullptr;
            m_tcpPort = 0;
            m_ptyPath.clear();
        }
        delete tcp;
        delete pty;
    });
}

// Each link gets its own reader with the current inter-byte timeout. The connections use this
// object as context, so the slots run in its thread and stop when it is destroyed.
void FrEmulator::attachLink(EmuLink *link)
{
    {
        QMutexLocker lock(&m_mutex);
        EmuFrameReader reader;
        reader.setInterByteTimeout(m_interByteTimeoutMs);
        m_readers.insert(link, reader);
    }
    connect(link, &EmuLink::bytesReceived, this, [this, link](const QByteArray &bytes) {
        onBytes(link, bytes);
    });
    // A reset link starts framing afresh, discarding any partial frame held by its reader.
    connect(link, &EmuLink::connectionReset, this, [this, link] {
        QMutexLocker lock(&m_mutex);
        if (m_readers.contains(link))
            m_readers[link].reset();
    });
}

// ---- state, switches, log ----------------------------------------------------

EmuState FrEmulator::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

void FrEmulator::setState(const EmuState &state)
{
    QMutexLocker lock(&m_mutex);
    m_state = state;
}

// change runs with m_mutex held, so state cannot change between its read and its write.
void FrEmulator::updateState(const std::function<void(EmuState &)> &change)
{
    QMutexLocker lock(&m_mutex);
    change(m_state);
}

void FrEmulator::setPushResults(bool push)
{
    QMutexLocker lock(&m_mutex);
    m_push = push;
}

bool FrEmulator::pushResults() const
{
    QMutexLocker lock(&m_mutex);
    return m_push;
}

EmuFaults FrEmulator::faults() const
{
    QMutexLocker lock(&m_mutex);
    return m_faults;
}

void FrEmulator::setFaults(const EmuFaults &faults)
{
    QMutexLocker lock(&m_mutex);
    m_faults = faults;
}

void FrEmulator::clearFaults()
{
    setFaults(EmuFaults());
}

// times counts the commands that will fail. 0 removes the entry, and a negative count never runs
// out (see strikes).
void FrEmulator::setCommandError(quint8 commandCode, quint8 errorCode, EmuCommandFault::Form form, int times)
{
    QMutexLocker lock(&m_mutex);
    if (times == 0)
        m_faults.commandErrors.remove(commandCode);
    else
        m_faults.commandErrors.insert(commandCode, {errorCode, form, times});
}

void FrEmulator::clearCommandError(quint8 commandCode)
{
    QMutexLocker lock(&m_mutex);
    m_faults.commandErrors.remove(commandCode);
}

// Any override with the same prefix is removed first, so each prefix has at most one entry; times
// 0 only removes it.
void FrEmulator::setCommandAnswer(const QByteArray &prefix, const QByteArray &answer, int times)
{
    QMutexLocker lock(&m_mutex);
    auto &overrides = m_faults.answerOverrides;
    overrides.erase(std::remove_if(overrides.begin(), overrides.end(),
                                   [&prefix](const EmuAnswerOverride &o) { return o.prefix == prefix; }),
                    overrides.end());
    if (times != 0)
        overrides.append({prefix, answer, times});
}

void FrEmulator::setDroppedAddReplies(int times)
{
    QMutexLocker lock(&m_mutex);
    m_faults.droppedAddReplies = times;
}

void FrEmulator::setResultDelay(int ms)
{
    QMutexLocker lock(&m_mutex);
    // A negative delay counts as none.
    m_faults.resultDelayMs = qMax(0, ms);
}

void FrEmulator::setFrameGaps(int times, int gapMs)
{
    QMutexLocker lock(&m_mutex);
    m_faults.frameGaps = times;
    m_faults.gapMs = gapMs;
}

void FrEmulator::setBadCheckBytes(int times)
{
    QMutexLocker lock(&m_mutex);
    m_faults.badCheckBytes = times;
}

void FrEmulator::setGarbageBeforeFrames(int times)
{
    QMutexLocker lock(&m_mutex);
    m_faults.garbageBeforeFrames = times;
}

void FrEmulator::setForeignResults(int times)
{
    QMutexLocker lock(&m_mutex);
    m_faults.foreignResults = times;
}

void FrEmulator::addAimedFault(const EmuAimedFault &fault)
{
    QMutexLocker lock(&m_mutex);
    m_faults.aimedFaults.append(fault);
}

void FrEmulator::clearAimedFaults()
{
    QMutexLocker lock(&m_mutex);
    m_faults.aimedFaults.clear();
}

void FrEmulator::setMuted(bool muted)
{
    QMutexLocker lock(&m_mutex);
    qCInfo(lcEmulator) << (muted ? "LINK_MUTED" : "LINK_UNMUTED");
    m_faults.muted = muted;
    // Clearing the countdown means an unmute is not undone later by a pending setMuteAfter.
    m_faults.muteAfterFrames = 0;
}

bool FrEmulator::isMuted() const
{
    QMutexLocker lock(&m_mutex);
    return m_faults.muted;
}

void FrEmulator::setMuteAfter(int frames)
{
    QMutexLocker lock(&m_mutex);
    m_faults.muteAfterFrames = qMax(0, frames);
}

// Called for each frame handled while unmuted. With setMuteAfter(3), the first two frames bring
// the count to 2 and then 1. The third frame is answered, and counting it reaches 0 and mutes, so
// from the fourth frame on nothing is answered.
void FrEmulator::countTowardsMute()
{
    if (m_faults.muteAfterFrames <= 0 || --m_faults.muteAfterFrames > 0)
        return;
    qCInfo(lcEmulator) << "FAULT LINK_MUTED from now on";
    m_faults.muted = true;
}

QList<EmuFrameRecord> FrEmulator::frameLog() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

QList<EmuFrameRecord> FrEmulator::receivedFrames() const
{
    QMutexLocker lock(&m_mutex);
    QList<EmuFrameRecord> out;
    for (const EmuFrameRecord &r : m_log) {
        if (r.direction == EmuFrameRecord::Direction::Received)
            out.append(r);
    }
    return out;
}

QList<EmuFrameRecord> FrEmulator::sentFrames() const
{
    QMutexLocker lock(&m_mutex);
    QList<EmuFrameRecord> out;
    for (const EmuFrameRecord &r : m_log) {
        if (r.direction == EmuFrameRecord::Direction::Sent)
            out.append(r);
    }
    return out;
}

void FrEmulator::clearFrameLog()
{
    QMutexLocker lock(&m_mutex);
    m_log.clear();
}

// Sums over the current readers only; counts from links closed by closeLinks are lost.
int FrEmulator::rejectedFrameCount() const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const EmuFrameReader &r : m_readers)
        n += r.rejectedFrames();
    return n;
}

int FrEmulator::taskCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_tasks.size();
}

// Applies to existing readers; attachLink gives new readers the same value.
void FrEmulator::setInterByteTimeout(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_interByteTimeoutMs = ms;
    for (EmuFrameReader &r : m_readers)
        r.setInterByteTimeout(ms);
}

// ---- receiving ---------------------------------------------------------------

void FrEmulator::onBytes(EmuLink *link, const QByteArray &bytes)
{
    // Frames are handled and their replies prepared under the mutex. Sending and emitting happen
    // after unlocking, so neither the links nor signal receivers run with the mutex held.
    QList<Delivery> deliveries;
    QList<EmuFrameRecord> received;
    {
        QMutexLocker lock(&m_mutex);
        auto reader = m_readers.find(link);
        if (reader == m_readers.end())
            return;
        const QList<EmuDecodedFrame> frames = reader->feed(bytes, m_clock.elapsed());
        for (const EmuDecodedFrame &frame : frames) {
            QList<Output> out;
            received.append(handleFrame(link, frame.id, frame.payload, out));
            deliveries.append(prepare(out));
            // Frames dropped while muted do not count towards a pending mute.
            if (!m_faults.muted)
                countTowardsMute();
        }
    }
    deliver(deliveries);
    for (const EmuFrameRecord &r : qAsConst(received))
        emit frameReceived(r);
}

EmuFrameRecord FrEmulator::handleFrame(EmuLink *link, quint8 id, const QByteArray &payload,
                                       QList<Output> &out)
{
    // An empty payload gives code 0, which falls to the default branch. For AddTask the command
    // starts at byte 5.
    const quint8 code = payload.isEmpty() ? 0 : byteAt(payload, 0);
    const QByteArray command = code == AddTask ? payload.mid(5) : QByteArray();
    const EmuFrameRecord received = record(EmuFrameRecord::Direction::Received, link->name(), id, payload,
                                           command, EmuCommandSet::carriesSecret(command));
    // A muted frame is still logged as received but gets no answer. The only output is raw
    // garbage, which prepare sends even while muted.
    if (m_faults.muted) {
        qCDebug(lcEmulator) << "FAULT MUTED frame dropped ID=" << Qt::hex << id;
        if (strikes(m_faults.garbageBeforeFrames))
            out.append({link, 0, m_faults.garbage, false, true});
        return received;
    }
    switch (code) {
    case AddTask:
        handleAddTask(link, id, payload, out);
        break;
    case Acknowledge:
        handleAcknowledge(payload);
        break;
    case RequestResult:
        handleResultRequest(link, id, payload, out);
        break;
    case ClearBuffer:
        handleClearBuffer(link, id, out);
        break;
    default:
        qCDebug(lcEmulator) << "UNKNOWN_TRANSPORT_REQUEST" << Qt::hex << code;
        // Any other request code is answered with IllegalValue.
        out.append({link, id, QByteArray(1, char(EmuStatus::IllegalValue)), false});
        break;
    }
    return received;
}

// Index of the task with this identifier, or -1. Identifiers stay unique in m_tasks because
// handleAddTask replaces or refuses duplicates.
int FrEmulator::findTask(quint8 tid) const
{
    for (int i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks.at(i).tid == tid)
            return i;
    }
    return -1;
}

void FrEmulator::handleAddTask(EmuLink *link, quint8 id, const QByteArray &payload, QList<Output> &out)
{
    // Every reply below passes through droppedAddReplies, so that switch can swallow any of them.
    auto reply = [&](quint8 status) {
        if (strikes(m_faults.droppedAddReplies)) {
            qCDebug(lcEmulator) << "FAULT ADD_TASK_REPLY_DROPPED ID=" << Qt::hex << id;
            return;
        }
        out.append({link, id, QByteArray(1, char(status)), false});
    };

    // A payload needs the code, the header up to byte 4 and at least one command byte.
    if (payload.size() < 6) {
        qCDebug(lcEmulator) << "ADD_TASK_MALFORMED size" << payload.size();
        reply(EmuStatus::IllegalValue);
        return;
    }
    const quint8 tid = byteAt(payload, 2);
    EmuAimedFault struck;
    // IgnoredFrame faults are matched on the command alone; the frame is neither stored nor
    // answered.
    if (aimedFaultStrikes(payload.mid(5), true, &struck)) {
        qCDebug(lcEmulator).noquote() << "FAULT FRAME_IGNORED TID=" << tid << "TARGET=" << struck.target.toString();
        return;
    }
    const int existing = findTask(tid);
    if (existing >= 0 && m_tasks.at(existing).link && m_tasks.at(existing).link != link) {
        // One buffer serves both links: the identifier is taken by the other
        // host's task, which is neither replaced nor answered to this one
        // (a task of a link that has gone is nobody's).
        qCWarning(lcEmulator) << "ADD_TASK_TID_IN_USE TID=" << tid << "BY=" << linkName(m_tasks.at(existing).link);
        reply(EmuStatus::TidInUse);
        return;
    }
    // Same identifier and same bytes from the same link: the task is not run a second time.
    if (existing >= 0 && m_tasks.at(existing).payload == payload) {
        // A resend: the task runs once; the reply (and a push) repeat.
        const Task &task = m_tasks.at(existing);
        qCDebug(lcEmulator) << "ADD_TASK_RESENT TID=" << tid;
        reply(task.statusByte());
        if (pushes(task) && task.finished())
            pushResult(task, out);
        return;
    }
    if (existing >= 0) {
        // The same link with other bytes: a host that started again.
        qCWarning(lcEmulator) << "ADD_TASK_REPLACES_TASK TID=" << tid;
        // The replaced task was the one being timed; runTasks below starts the next one.
        if (m_tasks.at(existing).stage == Task::Stage::Running)
            m_delayTimer.stop();
        m_tasks.removeAt(existing);
    } else if (tid == m_lastAckedTid && payload == m_lastAckedPayload && link == m_lastAckedLink) {
        qCDebug(lcEmulator) << "ADD_TASK_RESENT_AFTER_ACK TID=" << tid;
        reply(EmuStatus::Result);
        return;
    }
    if (m_tasks.size() >= EmuStatus::BufferSize) {
        qCWarning(lcEmulator) << "TASK_BUFFER_FULL TID=" << tid;
        reply(EmuStatus::Overflow);
        return;
    }
    // Kept for the foreign-result switch before the acknowledgement memory is cleared.
    const int previousAcked = m_lastAckedTid;
    m_lastAckedTid = -1;
    m_lastAckedPayload.clear();

    Task task;
    task.tid = tid;
    task.payload = payload;
    task.command = payload.mid(5);
    task.secret = EmuCommandSet::carriesSecret(task.command);
    task.link = link;
    // Other aimed fault kinds are matched on the command; the first matching entry wins.
    task.faulted = aimedFaultStrikes(task.command, false, &task.fault);
    if (task.faulted) {
        qCDebug(lcEmulator).noquote() << "FAULT" << EmuAimedFault::kindName(task.fault.kind).toUpper()
                                      << "TID=" << tid << "TARGET=" << task.fault.target.toString();
        // A LostResult task is never run until releaseLostResults puts it back in the queue.
        if (task.fault.kind == EmuAimedFault::Kind::LostResult)
            task.stage = Task::Stage::Lost;
    }
    // Error stands in when there is no fault; every use below also checks task.faulted.
    const EmuAimedFault::Kind faultKind = task.faulted ? task.fault.kind : EmuAimedFault::Kind::Error;
    // Answered Pending but never stored, so a later result request gets NotFound.
    if (task.faulted && faultKind == EmuAimedFault::Kind::ForgottenTask) {
        // Taken, then forgotten: nothing of it remains to be asked for.
        reply(EmuStatus::Pending);
        return;
    }
    m_tasks.append(task);

    QList<Output> pushes;
    // May run the new task at once. The reply then reflects its stage: Result or Error if it ran,
    // InProgress if it is delayed or lost, and Pending if it waits behind a running task. index is
    // -1 if dropForgotten already removed it.
    runTasks(pushes);
    const int index = findTask(tid);
    if (task.faulted && faultKind == EmuAimedFault::Kind::LostAddReply)
        qCDebug(lcEmulator) << "FAULT ADD_TASK_REPLY_LOST TID=" << tid;
    else
        reply(index >= 0 ? m_tasks.at(index).statusByte() : EmuStatus::Pending);
    if (strikes(m_faults.foreignResults)) {
        // The identifier of the last acknowledged task if it differs, otherwise a neighbour: tid 5
        // with no earlier acknowledgement gives 6.
        const quint8 foreign = previousAcked > 0 && previousAcked != tid ? quint8(previousAcked) : otherTid(tid);
        qCDebug(lcEmulator) << "FAULT FOREIGN_RESULT TID=" << foreign;
        out.append({link, EmuFrame::AsyncFrameId,
                    QByteArray(1, char(EmuStatus::AsyncResult)) + char(foreign) + "U" + '\0' + '\0', false});
    }
    // Pushed results follow the reply and any foreign result, so the host sees the reply first.
    out.append(pushes);
}

void FrEmulator::handleAcknowledge(const QByteArray &payload)
{
    if (payload.size() < 2) {
        qCDebug(lcEmulator) << "ACK_MALFORMED";
        return;
    }
    const quint8 tid = byteAt(payload, 1);
    const int index = findTask(tid);
    if (index < 0) {
        qCDebug(lcEmulator) << "ACK_FOR_UNKNOWN_TASK TID=" << tid;
        return;
    }
    // Only a finished task can be acknowledged; otherwise the request is ignored and the task
    // stays.
    if (!m_tasks.at(index).finished()) {
        qCDebug(lcEmulator) << "ACK_FOR_UNFINISHED_TASK TID=" << tid;
        return;
    }
    // Remembered so that a resend of this task after its removal is answered Result without
    // running it again.
    m_lastAckedTid = tid;
    m_lastAckedPayload = m_tasks.at(index).payload;
    m_lastAckedLink = m_tasks.at(index).link;
    m_tasks.removeAt(index);
}

void FrEmulator::handleResultRequest(EmuLink *link, quint8 id, const QByteArray &payload, QList<Output> &out)
{
    if (payload.size() < 2) {
        out.append({link, id, QByteArray(1, char(EmuStatus::IllegalValue)), false});
        return;
    }
    // An unknown identifier gets NotFound.
    const int index = findTask(byteAt(payload, 1));
    if (index < 0) {
        out.append({link, id, QByteArray(1, char(EmuStatus::NotFound)), false});
        return;
    }
    const Task &task = m_tasks.at(index);
    QByteArray reply(1, char(task.statusByte()));
    // The answer is appended only once the task has finished. The frame is marked secret when the
    // command carries a password, so the text log hides it.
    if (task.finished())
        reply += task.answer;
    out.append({link, id, reply, task.secret});
}

void FrEmulator::handleClearBuffer(EmuLink *link, quint8 id, QList<Output> &out)
{
    qCDebug(lcEmulator) << "BUFFER_CLEARED tasks:" << m_tasks.size();
    m_tasks.clear();
    // The timed task is gone along with the buffer, so its timer must not fire.
    m_delayTimer.stop();
    m_lastAckedTid = -1;
    m_lastAckedPayload.clear();
    out.append({link, id, QByteArray(1, char(EmuStatus::Cleared)), false});
}

// ---- running tasks -----------------------------------------------------------

void FrEmulator::runTasks(QList<Output> &out)
{
    // Tasks run first in, first out. Finished and lost tasks are skipped, and a Running task stops
    // the loop, so at most one task is timed at a time and the tasks behind it wait.
    for (Task &task : m_tasks) {
        if (task.finished() || task.stage == Task::Stage::Lost)
            continue;
        if (task.stage == Task::Stage::Running)
            return;  // the head waits for its delay
        const bool slow = task.faulted && task.fault.kind == EmuAimedFault::Kind::Slow;
        // A Slow fault's duration replaces the global result delay for that task.
        const int delayMs = slow ? task.fault.durationMs : m_faults.resultDelayMs;
        if (delayMs > 0) {
            if (slow)
                qCDebug(lcEmulator) << "FAULT SLOW_TASK_RUNS TID=" << task.tid << "ms:" << delayMs;
            task.stage = Task::Stage::Running;
            // dueMs lets finishDelayedTask tell whether the timer fired early.
            task.dueMs = m_clock.elapsed() + delayMs;
            m_delayTimer.start(delayMs);
            return;
        }
        execute(task);
        // A result lost or forgotten after its run is never pushed.
        if (keepsResult(task))
            continue;
        if (pushes(task))
            pushResult(task, out);
    }
    // Done after the loop, because removing entries while iterating by reference would invalidate
    // the loop.
    dropForgotten();
}

void FrEmulator::dropForgotten()
{
    m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(),
                                 [](const Task &task) { return task.stage == Task::Stage::Forgotten; }),
                  m_tasks.end());
}

void FrEmulator::releaseLostResults()
{
    inOwnThread([&] {
        QList<Delivery> deliveries;
        {
            QMutexLocker lock(&m_mutex);
            int released = 0;
            // Only LostResult tasks go back to the queue, and their fault is cleared so execute
            // runs them normally.
            for (Task &task : m_tasks) {
                // A task lost after its run has run already: it stays lost.
                if (task.stage != Task::Stage::Lost || task.fault.kind != EmuAimedFault::Kind::LostResult)
                    continue;
                task.stage = Task::Stage::Queued;
                task.faulted = false;
                ++released;
            }
            qCDebug(lcEmulator) << "LOST_RESULTS_RELEASED" << released;
            QList<Output> out;
            runTasks(out);
            deliveries = prepare(out);
        }
        deliver(deliveries);
    });
}

// True when the task has run but its result must not be delivered: ForgottenAfterRun marks it
// Forgotten, and LostAfterRun marks it Lost.
bool FrEmulator::keepsResult(Task &task)
{
    if (!task.faulted)
        return false;
    if (task.fault.kind == EmuAimedFault::Kind::ForgottenAfterRun) {
        // It has run, and the register knows it no more.
        qCDebug(lcEmulator) << "FAULT TASK_FORGOTTEN_AFTER_RUN TID=" << task.tid;
        task.stage = Task::Stage::Forgotten;
        return true;
    }
    if (task.fault.kind != EmuAimedFault::Kind::LostAfterRun)
        return false;
    // It has run; its result never comes.
    qCDebug(lcEmulator) << "FAULT RESULT_LOST_AFTER_RUN TID=" << task.tid;
    task.stage = Task::Stage::Lost;
    return true;
}

bool FrEmulator::pushes(const Task &task) const
{
    // An OnRequest task gives its result only when asked, even with pushes on.
    return m_push && !(task.faulted && task.fault.kind == EmuAimedFault::Kind::OnRequest);
}

void FrEmulator::finishDelayedTask()
{
    QList<Delivery> deliveries;
    {
        QMutexLocker lock(&m_mutex);
        QList<Output> out;
        for (Task &task : m_tasks) {
            // Only the first Running task is considered; runTasks never starts a second one.
            if (task.stage == Task::Stage::Running) {
                const qint64 left = task.dueMs - m_clock.elapsed();
                if (left > 0) {
                    // The timer fired early, so it is re-armed for the time still left.
                    m_delayTimer.start(int(left));
                    return;
                }
                execute(task);
                if (!keepsResult(task) && pushes(task))
                    pushResult(task, out);
                break;
            }
        }
        // Continues the queue after the delayed task: tasks behind it run, or the next delay
        // starts.
        runTasks(out);
        deliveries = prepare(out);
    }
    deliver(deliveries);
}

void FrEmulator::execute(Task &task)
{
    // Precedence: aimed faults first, then command errors, then answer overrides, then the real
    // command.
    const quint8 code = task.command.isEmpty() ? 0 : byteAt(task.command, 0);
    if (task.faulted && task.fault.kind == EmuAimedFault::Kind::Error) {
        task.stage = Task::Stage::Failed;
        // A failure answer of "U" and the error code, plus a zero byte for the three-byte form.
        task.answer = QByteArray("U") + char(task.fault.errorCode);
        if (task.fault.form == EmuCommandFault::Form::ThreeBytes)
            task.answer += '\0';
        qCDebug(lcEmulator) << "FAULT AIMED_ERROR CMD=" << Qt::hex << code << "CODE=" << task.fault.errorCode;
        return;
    }
    if (task.faulted && task.fault.kind == EmuAimedFault::Kind::NoEffect) {
        // Acknowledged, not carried out: the answer the command gives when
        // it succeeds, the register left as it was.
        EmuState untouched = m_state;
        // Runs on a copy of the state, so the answer is genuine while m_state stays as it was; a
        // failing command still gets a fixed three-byte success answer.
        const EmuResult result = EmuCommandSet::execute(untouched, task.command);
        task.stage = Task::Stage::Done;
        task.answer = result.ok ? result.answer : QByteArray("U\0\0", 3);
        qCDebug(lcEmulator) << "FAULT NO_EFFECT CMD=" << Qt::hex << code;
        return;
    }
    if (task.faulted && task.fault.kind == EmuAimedFault::Kind::ErrorAfterRun) {
        // The command runs as it would; only then does the register fail.
        const EmuResult result = EmuCommandSet::execute(m_state, task.command);
        // A command that fails by itself keeps its own answer; changes made by a successful run
        // stay in m_state.
        if (!result.ok) {
            task.stage = Task::Stage::Failed;
            task.answer = result.answer;
            return;
        }
        // Paper loss also shows in the state, so later commands see no paper.
        if (task.fault.errorCode == EmuError::NoPaper)
            m_state.hasPaper = false;
        task.stage = Task::Stage::Failed;
        task.answer = QByteArray("U") + char(task.fault.errorCode);
        if (task.fault.form == EmuCommandFault::Form::ThreeBytes)
            task.answer += '\0';
        qCDebug(lcEmulator) << "FAULT ERROR_AFTER_RUN CMD=" << Qt::hex << code << "CODE=" << task.fault.errorCode;
        return;
    }
    auto fault = m_faults.commandErrors.find(code);
    // Keyed by the command's first byte. strikes counts down, and a spent entry is erased, leaving
    // no rule with 0 uses in the map.
    if (!task.command.isEmpty() && fault != m_faults.commandErrors.end() && strikes(fault->times)) {
        task.stage = Task::Stage::Failed;
        task.answer = QByteArray("U") + char(fault->errorCode);
        if (fault->form == EmuCommandFault::Form::ThreeBytes)
            task.answer += '\0';
        qCDebug(lcEmulator) << "FAULT COMMAND_ERROR CMD=" << Qt::hex << code << "CODE=" << fault->errorCode;
        if (fault->times == 0)
            m_faults.commandErrors.erase(fault);
        return;
    }
    auto &overrides = m_faults.answerOverrides;
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        // The first override whose prefix matches and whose count is not spent answers the command
        // instead of running it.
        if (task.command.isEmpty() || !task.command.startsWith(it->prefix) || !strikes(it->times))
            continue;
        task.stage = Task::Stage::Done;
        task.answer = it->answer;
        qCDebug(lcEmulator) << "FAULT ANSWER_OVERRIDE CMD=" << Qt::hex << code;
        if (it->times == 0)
            overrides.erase(it);
        return;
    }
    const EmuResult result = EmuCommandSet::execute(m_state, task.command);
    task.stage = result.ok ? Task::Stage::Done : Task::Stage::Failed;
    task.answer = result.answer;
    if (!result.ok)
        qCDebug(lcEmulator) << "COMMAND_ERROR CMD=" << Qt::hex << code << "CODE=" << result.errorCode;
}

// Async frame of status, identifier and answer: AsyncResult for Done, AsyncError for any other
// stage.
void FrEmulator::pushResult(const Task &task, QList<Output> &out)
{
    const quint8 status = task.stage == Task::Stage::Done ? EmuStatus::AsyncResult : EmuStatus::AsyncError;
    out.append({task.link, EmuFrame::AsyncFrameId, QByteArray(1, char(status)) + char(task.tid) + task.answer,
                task.secret});
}

// ---- sending -----------------------------------------------------------------

bool FrEmulator::aimedFaultStrikes(const QByteArray &command, bool ignoredFrames, EmuAimedFault *struck)
{
    // ignoredFrames picks IgnoredFrame faults alone, or every other kind; the first entry that
    // strikes is copied into *struck.
    for (EmuAimedFault &fault : m_faults.aimedFaults) {
        if ((fault.kind == EmuAimedFault::Kind::IgnoredFrame) != ignoredFrames)
            continue;
        if (fault.strikes(command)) {
            *struck = fault;
            return true;
        }
    }
    return false;
}

// 0 never strikes, a positive count strikes and decrements, and a negative count always strikes. A
// counter of 2 gives true, true, then false from then on.
bool FrEmulator::strikes(int &counter)
{
    if (counter == 0)
        return false;
    if (counter > 0)
        --counter;
    return true;
}

// Runs under the mutex, since it changes fault counters and the log. Outputs whose link has gone
// are dropped.
QList<FrEmulator::Delivery> FrEmulator::prepare(const QList<Output> &out)
{
    QList<Delivery> deliveries;
    for (const Output &o : out) {
        if (!o.link)
            continue;
        // Garbage goes out raw even while muted, and it is not logged.
        if (o.unframed) {
            qCDebug(lcEmulator) << "FAULT GARBAGE_INSTEAD_OF_FRAME";
            deliveries.append({o.link, {{o.payload, 0}}});
            continue;
        }
        if (m_faults.muted) {
            qCDebug(lcEmulator) << "FAULT MUTED frame not sent ID=" << Qt::hex << o.id;
            continue;
        }
        const bool corrupt = strikes(m_faults.badCheckBytes);
        const QByteArray frame = EmuFrame::encode(o.id, o.payload,
                                                  corrupt ? EmuFrame::CheckByte::Corrupted
                                                          : EmuFrame::CheckByte::Good);
        Delivery d;
        d.link = o.link;
        if (strikes(m_faults.garbageBeforeFrames)) {
            qCDebug(lcEmulator) << "FAULT GARBAGE_BEFORE_FRAME";
            d.chunks.append({m_faults.garbage, 0});
        }
        if (strikes(m_faults.frameGaps)) {
            qCDebug(lcEmulator) << "FAULT GAP_INSIDE_FRAME ms:" << m_faults.gapMs;
            // Both halves stay non-empty: a 9-byte frame splits into 4 bytes, then 5 bytes after
            // gapMs.
            const int split = qBound(1, frame.size() / 2, frame.size() - 1);
            d.chunks.append({frame.left(split), m_faults.gapMs});
            d.chunks.append({frame.mid(split), 0});
        } else {
            d.chunks.append({frame, 0});
        }
        if (corrupt)
            qCDebug(lcEmulator) << "FAULT BAD_CHECK_BYTE";
        // The log records the payload, not the garbage or the check-byte corruption.
        record(EmuFrameRecord::Direction::Sent, o.link->name(), o.id, o.payload, QByteArray(), o.secret);
        deliveries.append(d);
    }
    return deliveries;
}

// Called without the mutex; a link deleted in the meantime leaves a null pointer, which is
// skipped.
void FrEmulator::deliver(const QList<Delivery> &deliveries)
{
    for (const Delivery &d : deliveries) {
        if (d.link)
            d.link->send(d.chunks);
    }
}

EmuFrameRecord FrEmulator::record(EmuFrameRecord::Direction direction, const QString &link, quint8 id,
                                  const QByteArray &payload, const QByteArray &command, bool secret)
{
    EmuFrameRecord r;
    r.direction = direction;
    r.timestampMs = m_clock.elapsed();
    r.link = link;
    r.frameId = id;
    r.payload = payload;
    r.command = command;
    const quint8 code = payload.isEmpty() ? 0 : byteAt(payload, 0);
    const bool received = direction == EmuFrameRecord::Direction::Received;
    // The task identifier sits at byte 2 of AddTask, at byte 1 of Acknowledge and RequestResult,
    // and at byte 1 of sent async frames.
    if (payload.size() >= 3 && received && code == AddTask)
        r.tid = byteAt(payload, 2);
    else if (payload.size() >= 2 && received && (code == Acknowledge || code == RequestResult))
        r.tid = byteAt(payload, 1);
    else if (payload.size() >= 2 && !received && id == EmuFrame::AsyncFrameId)
        r.tid = byteAt(payload, 1);
    if (m_log.size() >= MaxLogEntries)
        m_log.removeFirst();
    m_log.append(r);

    // The text log never shows passwords: it keeps the transport header and
    // the command code of such frames and hides the rest.
    QByteArray shown = payload;
    QByteArray hidden;
    if (secret) {
        // Kept bytes: 6 for received frames (the transport header and the command code), 2 for
        // async frames (status and identifier), 1 otherwise. A received 20-byte frame shows 6
        // bytes and "<14 bytes hidden>".
        const int keep = received ? 6 : (id == EmuFrame::AsyncFrameId ? 2 : 1);
        shown = payload.left(keep);
        hidden = " <" + QByteArray::number(qMax(0, payload.size() - keep)) + " bytes hidden>";
    }
    qCDebug(lcEmulator).noquote().nospace()
        << (received ? "RX " : "TX ") << link << " ID=" << QString::number(id, 16) << " "
        << shown.toHex(' ') << hidden;
    return r;
}
