/*
 * Queues device commands as add-task frames and drives them through a link worker, TCP or serial,
 * that runs in its own thread and is reached only through queued signals. Only the queue's head is
 * handed over: it is resent on the resend timer until the register takes it, then polled with
 * result requests until a result or error arrives, either as an asynchronous frame or as the reply
 * to a request. The result is then acknowledged and the next task goes out. Frame identifiers, the
 * task identifiers (tids), the request map, the awaited buffer clear and a counter of link losses
 * are shared by every path. A link loss or a buffer clear drops the queued tasks and says whether
 * the head may already have run. The send methods build each command's bytes and refuse negative
 * or oversized packed-BCD values before anything is queued.
 */
#include "protocol/frcommandscontroller.h"

#include "protocol/byteorder.h"
#include "protocol/franswerform.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frportsettings.h"
#include "protocol/frtexts.h"
#include "protocol/frtransport.h"
#include "protocol/hostrs232worker.h"
#include "protocol/hosttcpworker.h"
#include "protocol/logmask.h"

#include "bcd/bcdutils.h"
#include "logger/logvalue.h"
#include "logger/bytearraydump.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QThread>

namespace {

using namespace FrTransport;

// Codec name handed to every ByteArrayDump in the log lines below.
const char kDumpCodec[] = "UTF-8";
// How many bytes the log shows of a frame that is about no queued task.
constexpr int UnattributedDumpBytes = 16;

// "%1": the serial port, "%2": its speed in baud.
const QString SILENT_PORT_TEXT = QStringLiteral(
    "ККТ не отвечает по порту %1 на скорости %2 бод. Проверьте, что ККТ включена, подключена к этому порту и "
    "настроена на эту скорость.");

// The status of a reply to a result request: the task is not finished yet.
bool isUnfinished(quint8 status)
{
    // Both statuses mean "keep polling"; any other status in a request reply is treated as a final
    // outcome: a result, an error or the register having no such task.
    return status == toByte(TaskStatus::Pending) || status == toByte(TaskStatus::InProgress);
}

// Lower-case hexadecimal without padding, so 0x0A logs as "a" and 0xF0 as "f0".
QString hex(quint8 value)
{
    return QString::number(value, 16);
}

bool debugLogEnabled()
{
    // The pointer is checked before use; it is the category qDebug writes to, so frame dumps are
    // only built when debug output would actually be shown.
    const QLoggingCategory *category = QLoggingCategory::defaultCategory();
    return category && category->isDebugEnabled();
}

// A one-byte array, so that command bytes can be joined with operator+.
QByteArray byte(quint8 value)
{
    return QByteArray(1, static_cast<char>(value));
}

quint8 byteAt(const QByteArray &bytes, int index)
{
    // The cast makes bytes above 0x7F compare as 128 to 255 rather than as negative chars; the
    // caller must keep index within the array.
    return static_cast<quint8>(bytes.at(index));
}

// The bytes cut to size or padded with 00 bytes to it.
QByteArray fitted(const QByteArray &bytes, int size)
{
    // Example: "AB" fitted to 4 gives "AB" followed by two 00 bytes. A 70-byte name fitted to 64
    // loses its last 6 bytes, and the append count is then 0.
    QByteArray out = bytes.left(size);
    out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

// Packed BCD cannot carry a sign: a negative value is refused with a warning.
// The value of a secret field is not logged.
bool refusedNegative(quint8 code, const char *field, qint64 value, bool secret = false)
{
    // Returns true when the value is refused; callers then return 0 or an empty CommandSendInfo,
    // and nothing is queued.
    if (value >= 0)
        return false;
    // For a secret field only the command and the field name go into the warning.
    if (secret)
        qWarning().noquote() << "NEGATIVE_VALUE_REFUSED CMD=" << hex(code) << "FIELD=" << field;
    else
        qWarning().noquote() << "NEGATIVE_VALUE_REFUSED CMD=" << hex(code) << "FIELD=" << field
                             << "VALUE=" << value;
    return true;
}

// A number above what the command's packed-BCD field of digits holds would
// go out as another value: refused the same way.
bool refusedBeyond(quint8 code, const char *field, qint64 value, int digits)
{
    // The limit is 10 to the power of digits. With digits 2 it is 100, so 99 passes and 100 is
    // refused.
    qint64 limit = 1;
    for (int i = 0; i < digits; ++i)
        limit *= 10;
    if (value < limit)
        return false;
    qWarning().noquote() << "VALUE_BEYOND_COMMAND_REFUSED CMD=" << hex(code) << "FIELD=" << field
                         << "VALUE=" << value << "DIGITS=" << digits;
    return true;
}

quint64 unsignedValue(qint64 value)
{
    // Callers reach this only after refusedNegative has turned negatives away, so the conversion
    // keeps the value.
    return static_cast<quint64>(value);
}

// A decimal text as a number; 0 when the text is not one.
qint64 decimalValue(const QString &text)
{
    // A text that is not a whole number, "12a" or an empty text, gives 0.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

SessionManager::SessionManager(QObject *parent)
    : QObject(parent)
{
}

SessionManager::~SessionManager() = default;

FrCommandsController::FrCommandsController(QObject *parent)
    : AbstractWorkerController(parent)
{
    // These types travel in signals; registering them lets queued connections, such as those to
    // the worker thread, copy them.
    qRegisterMetaType<FrStateCommandAnswer>("FrStateCommandAnswer");
    qRegisterMetaType<TableReadCommandAnswer>("TableReadCommandAnswer");
    qRegisterMetaType<CommandSendInfo>("CommandSendInfo");
    qRegisterMetaType<SendBufferCommand>("SendBufferCommand");
    qRegisterMetaType<FrTaskWord>("FrTaskWord");
    // Started once, before any task can record a queued, sent or word time.
    m_clock.start();

    // reqTimer drives result polling of a taken task; answerTimer drives resending of an add-task
    // frame that the register has not yet taken.
    connect(&reqTimer, &QTimer::timeout, this, &FrCommandsController::doSendReq);
    connect(&answerTimer, &QTimer::timeout, this, &FrCommandsController::waitSendAnserTimoutHandler);
    // One deadline per probe. The lambda below numbers every frame as it is handed over, keyed by
    // its frame id, so that noteLastWritten can tell whether the head's frame came before the last
    // frame written.
    m_linkProbeTimer.setSingleShot(true);
    connect(&m_linkProbeTimer, &QTimer::timeout, this, &FrCommandsController::linkProbeUnanswered);
    // Every frame handed to the link worker, in order (see noteLastWritten).
    connect(this, &FrCommandsController::needSendCommand, this,
            [this](uchar id) { m_handedAt.at(id) = ++m_framesHanded; });
}

FrCommandsController::~FrCommandsController() = default;

bool FrCommandsController::isConnected() const
{
    return connected;
}

void FrCommandsController::setResendInterval(int ms)
{
    // A running timer takes the new interval at once; otherwise the next start uses it.
    m_resendInterval = ms;
    if (answerTimer.isActive())
        answerTimer.setInterval(ms);
}

void FrCommandsController::setPollInterval(int ms)
{
    m_pollInterval = ms;
    // Applies to the poll in progress, if any, and to every later poll.
    if (reqTimer.isActive())
        reqTimer.setInterval(ms);
}

void FrCommandsController::setLinkProbeLimit(int ms)
{
    // Read only when a probe starts, so it does not shorten a probe already waiting.
    m_linkProbeLimit = ms;
}

QString FrCommandsController::silentPortText(const QString &port, int baud)
{
    // Example: port name "COM3" and baud 115200 fill %1 and %2.
    return SILENT_PORT_TEXT.arg(port).arg(baud);
}

template <class Worker>
void FrCommandsController::connectWorker(Worker *worker)
{
    // The worker lives in another thread, so frames reach it queued, in the order they were
    // emitted. Its state changes and answers come back to this object's thread.
    connect(this, &FrCommandsController::needSendCommand, worker, &Worker::sendCommand, Qt::QueuedConnection);
    connect(worker, &Worker::connectState, this, &FrCommandsController::connectStateHandler);
    connect(worker, &Worker::answerReceived, this, &FrCommandsController::answerReceiveHandler);
}

bool FrCommandsController::createWorkers()
{
    // One link at a time: a worker still running (a serial port being
    // retried, say) would write every frame a second time.
    if (threadCount() > 0) {
        qDebug() << "STOP_RUNNING_LINK_WORKER";
        stopThreads();
    }

    AbstractWorker *worker = nullptr;
    // The settings are read anew at each call, so a changed link choice takes effect at the next
    // createWorkers.
    if (FrPortSettings().tcpUse()) {
        auto *tcpWorker = new HostTcpWorker;
        connect(this, &FrCommandsController::needRestartHostWorker, tcpWorker, &AbstractWorker::restart,
                Qt::QueuedConnection);
        connectWorker(tcpWorker);
        connect(tcpWorker, &HostTcpWorker::linkFailed, this, &FrCommandsController::linkFailedHandler);
        worker = tcpWorker;
    } else {
        auto *serialWorker = new HostRs232Worker;
        connect(this, &FrCommandsController::needRestartHostWorker, serialWorker, &HostRs232Worker::restart,
                Qt::QueuedConnection);
        connectWorker(serialWorker);
        // Asked from the worker thread, run in ours: the queue's data and
        // timers are only touched here.
        connect(serialWorker, &HostRs232Worker::needDeviceTypeRequest, this,
                &FrCommandsController::sendLinkProbe, Qt::QueuedConnection);
        connect(serialWorker, &HostRs232Worker::linkFailed, this, &FrCommandsController::linkFailedHandler);
        worker = serialWorker;
    }
    // A new link may report its first failure again, once.
    m_linkFailureSaid = false;

    QThread *thread = createThread(worker);
    // Always reports success; whether the link comes up is told later through connectState or
    // linkFailed.
    thread->start(QThread::InheritPriority);
    return true;
}

bool FrCommandsController::stopThreads()
{
    // Probes only make sense on the link being stopped, so the deadline and any queued probe go
    // first; the remaining tasks are left to wait.
    m_linkProbeTimer.stop();
    dropLinkProbes("link stopped");
    return AbstractWorkerController::stopThreads();
}

// ---------------------------------------------------------------------------
// Identifiers and queuing

quint8 FrCommandsController::nextFrameId()
{
    // The counter wraps from MaxHostId back to 1, so 0 is never issued. The counter is shared by
    // add-task frames, result requests, acknowledgements and buffer clears.
    if (++frameIdCounter > MaxHostId)
        frameIdCounter = 1;
    const quint8 id = frameIdCounter;
    // The identifier now belongs to the frame about to be sent: an old frame
    // still awaiting a reply under it (a clear the device never answered, a
    // result request) cannot be told apart from it any more.
    if (clearBufferFrameId == id) {
        qDebug().noquote() << "CLEAR_BUFFER_NOT_ANSWERED ID=" << hex(id) << "REASON=" << "identifier reused";
        clearBufferFrameId = 0;
    }
    // Every result request still recorded under this identifier is forgotten, whichever task it
    // asked about.
    for (auto it = reqFrameIds.begin(); it != reqFrameIds.end();) {
        if (it.value() == id)
            it = reqFrameIds.erase(it);
        else
            ++it;
    }
    // A reply under the reused identifier is then counted as a first reply again.
    repliedRequestFrames.remove(id);
    return id;
}

quint8 FrCommandsController::nextTid()
{
    // Wraps to 1 like the frame identifier, so a tid is never 0. That lets the send methods return
    // 0 for a command they refused.
    if (++tidCounter > MaxHostId)
        tidCounter = 1;
    return tidCounter;
}

SendBufferCommand FrCommandsController::newTask(const QByteArray &command)
{
    // The frame identifier is fixed now, at queue time. Every resend of the task goes out under
    // it.
    SendBufferCommand task;
    task.tid = nextTid();
    task.frameId = nextFrameId();
    task.data.reserve(AddTaskHeaderSize + command.size());
    // Add-task header: transport command, flags, tid and two 00 bytes, then the device command.
    // queuedCommand and finishWithResult cut the header off again with AddTaskHeaderSize.
    task.data.append(static_cast<char>(toByte(TransportCommand::AddTask)));
    task.data.append(static_cast<char>(AddTaskFlags));
    task.data.append(static_cast<char>(task.tid));
    task.data.append(2, '\0');
    task.data.append(command);
    // The loss count at queue time. After a later loss, maySend refuses the task for good.
    task.linkLosses = m_linkLosses;
    task.queuedAt = clockMs();
    return task;
}

quint8 FrCommandsController::queueCommand(const QByteArray &command)
{
    const SendBufferCommand task = newTask(command);
    addSendBufferCommand(task);
    return task.tid;
}

void FrCommandsController::addSendBufferCommand(SendBufferCommand cmd)
{
    sendBuffer.append(cmd);
    // Only a task that arrives at an empty queue starts sending; any other waits until leaveQueue
    // moves on to it.
    if (sendBuffer.size() == 1)
        processSendBuffer();
}

bool FrCommandsController::maySend(const SendBufferCommand &task) const
{
    // A probe may go out without the link, since its answer is what brings the serial link up. A
    // task queued before a link loss never goes out.
    return (connected || task.linkProbe) && task.linkLosses == m_linkLosses;
}

void FrCommandsController::processSendBuffer()
{
    // Any poll running belongs to the task that was head before; the new head has not been taken
    // yet.
    reqTimer.stop();
    if (sendBuffer.isEmpty())
        return;
    SendBufferCommand &head = sendBuffer.first();
    if (!maySend(head)) {
        // Neither sent nor resent: it goes out when the link is up, or,
        // queued before the link was lost, leaves the queue with the loss.
        answerTimer.stop();
        qDebug().noquote() << "SEND_WAITS_FOR_LINK TID=" << hex(head.tid)
                           << "QUEUED_BEFORE_LINK_LOSS=" << (head.linkLosses != m_linkLosses);
        return;
    }
    qDebug().noquote() << "SEND_COMMAND ID=" << hex(head.frameId) << "TID=" << hex(head.tid);
    head.sent = true;
    // Set once, to the number the constructor's lambda will give this hand-over. Example: 40
    // frames handed so far, so handedAt is 41.
    if (head.handedAt == 0)
        head.handedAt = m_framesHanded + 1;
    // Kept from the first sending, so resends do not restart the task's silence or work time.
    if (head.sentAt < 0)
        head.sentAt = clockMs();
    answerTimer.start(m_resendInterval);
    emit needSendCommand(head.frameId, head.data);
}

void FrCommandsController::waitSendAnserTimoutHandler()
{
    if (sendBuffer.isEmpty()) {
        stopTimers();
        return;
    }
    // The timer is restarted first, so resending goes on at every interval until the register
    // takes the task or it leaves the queue.
    answerTimer.start(m_resendInterval);
    SendBufferCommand &head = sendBuffer.first();
    if (!maySend(head)) {
        stopTimers();
        return;
    }
    // Resent under the same frame identifier, so a late reply to the first sending still matches
    // it in ruleFor.
    head.resent = true;
    qDebug().noquote() << "NO_BUFFER_ANSWER" << "TID=" << hex(head.tid) << "TRY_RESEND_COMMAND";
    emit needSendCommand(head.frameId, head.data);
}

void FrCommandsController::doSendReq()
{
    if (sendBuffer.isEmpty()) {
        reqTimer.stop();
    } else {
        // At the poll, whatever the register said meanwhile; the earlier
        // requests stay awaited.
        const quint8 tid = sendBuffer.first().tid;
        // The request's frame identifier is recorded against the head's tid; ruleFor then
        // recognizes a reply under it as a request reply.
        reqFrameIds.insert(tid, sendReq(tid));
    }
    qDebug() << "NO_ASYNC_ANSWER";
}

quint8 FrCommandsController::sendReq(uchar tid)
{
    const quint8 id = nextFrameId();
    // Two bytes: the result-request transport command and the tid asked about.
    emit needSendCommand(id, byte(toByte(TransportCommand::RequestResult)) + byte(tid));
    return id;
}

void FrCommandsController::sendAck(uchar tid)
{
    const quint8 id = nextFrameId();
    // The acknowledgement's identifier is recorded nowhere, so a reply under it falls to the
    // unmatched rule.
    emit needSendCommand(id, byte(toByte(TransportCommand::Acknowledge)) + byte(tid));
}

void FrCommandsController::sendClearBufferCommand()
{
    // The tids are collected before the queue is emptied, so pages can be told which tasks left.
    QList<quint8> dropped;
    dropped.reserve(sendBuffer.size());
    for (const SendBufferCommand &task : qAsConst(sendBuffer))
        dropped.append(task.tid);
    // Worked out while the head is still there, since isInFlight looks at the queue's head.
    const bool firstWasSent = !sendBuffer.isEmpty() && isInFlight(sendBuffer.first().tid);
    dropAllTasks();
    stopTimers();
    // An earlier clear still awaited is forgotten; only the reply to this new one emits
    // clearBufferComplete.
    retireClearBuffer("superseded");
    clearBufferFrameId = nextFrameId();
    qDebug().noquote() << "SEND_CLEAR_BUFFER ID=" << hex(clearBufferFrameId) << "DROPPED=" << dropped.size();
    emit needSendCommand(clearBufferFrameId, byte(toByte(TransportCommand::ClearBuffer)));
    // firstWasSent tells the pages whether the dropped head may already have run on the register.
    emit sendBufferCleared(dropped, DropCause::BufferClear, firstWasSent);
    for (const quint8 tid : qAsConst(dropped))
        emit taskLeft(tid);
}

void FrCommandsController::forceStopAll()
{
    emit needForceStopAll();
    // The second call finds the queue already empty: its sendBufferCleared names no task, and it
    // supersedes the first clear, so only the second clear's reply counts as ClearReply.
    sendClearBufferCommand();
    sendClearBufferCommand();
}

void FrCommandsController::connectStateHandler(bool isConnected, int lastWrittenFrame)
{
    // Recorded before anything is dropped, so that isInFlight below reflects what the worker
    // actually wrote.
    if (!isConnected)
        noteLastWritten(lastWrittenFrame);
    // Only a change from up to down counts as a loss; a repeated "down" or an "up" takes the short
    // path below.
    const bool lost = connected && !isConnected;
    connected = isConnected;
    // The register has answered on the port.
    if (isConnected)
        m_linkProbeTimer.stop();
    // A clear sent over the lost link is not answered any more.
    if (!isConnected)
        retireClearBuffer("link down");
    if (!lost) {
        emit connectState(isConnected);
        // Tasks queued while there was no link go out now (unless a
        // listener has cleared the queue meanwhile).
        if (isConnected)
            sendHeadIfUnsent();
        return;
    }
    // What was queued before the loss never goes out after it: its pages
    // are told now, and may have told the user that its outcome is not
    // known. Nothing of it is sent or resent meanwhile, even when a
    // handler's box lets a page give up a task or the link come back before
    // the tasks are dropped.
    ++m_linkLosses;
    stopTimers();
    QList<quint8> queued;
    queued.reserve(sendBuffer.size());
    for (const SendBufferCommand &task : qAsConst(sendBuffer))
        queued.append(task.tid);
    // The link is down now: only a frame the worker wrote counts, as the
    // loss says (the last frame it wrote); one handed to it after it had
    // lost the link was skipped.
    const bool firstWasSent = !sendBuffer.isEmpty() && isInFlight(sendBuffer.first().tid);
    emit connectState(false);
    QList<quint8> dropped;
    // Looked up again, because a listener of connectState may already have dropped some tasks.
    // Example: queue [7, 8]; a page drops 7 during the signal, so only 8 is dropped here.
    for (const quint8 tid : qAsConst(queued)) {
        const int index = taskIndexOf(tid);
        if (index < 0)
            continue;
        forgetTask(tid);
        sendBuffer.removeAt(index);
        dropped.append(tid);
    }
    qDebug().noquote() << "TASKS_DROPPED_WITH_LINK COUNT=" << dropped.size();
    // The first one named had gone out only if it is still the one that was
    // in flight at the loss.
    const bool headDropped = !dropped.isEmpty() && !queued.isEmpty() && dropped.first() == queued.first();
    emit sendBufferCleared(dropped, DropCause::LinkLoss, firstWasSent && headDropped);
    for (const quint8 tid : qAsConst(dropped))
        emit taskLeft(tid);
    // Tasks queued since wait for the link as any task queued without one.
    sendHeadIfUnsent();
}

void FrCommandsController::linkFailedHandler(QString link, QString reason)
{
    // Only the first failure of a link started by createWorkers is passed on; later ones are
    // swallowed.
    if (m_linkFailureSaid)
        return;
    m_linkFailureSaid = true;
    emit linkFailed(link, reason);
}

void FrCommandsController::sendLinkProbe()
{
    const FrPortSettings settings;
    // Kept for the warning and the message if the probe goes unanswered.
    m_probePort = settings.portName();
    m_probeBaud = settings.baudRate();
    m_linkProbeTimer.start(m_linkProbeLimit);
    // The probe is the device-type command. Its answer, like any frame received, makes the worker
    // report the link as up.
    SendBufferCommand task = newTask(byte(FrCommandCode::GetDeviceType));
    task.linkProbe = true;
    // Behind a head that was already sent, the probe waits its turn like any task.
    if (sendBuffer.isEmpty() || sendBuffer.first().sent) {
        addSendBufferCommand(task);
        return;
    }
    // Ahead of the tasks that wait for the link: they go out once the
    // device's answer to it has brought the link up.
    qDebug().noquote() << "LINK_PROBE_AHEAD_OF_WAITING_TASKS TID=" << hex(task.tid) << "WAITING=" << sendBuffer.size();
    // The waiting head was never sent, so the probe can go out before it without anything being
    // resent. addSendBufferCommand would not start it here, because the queue was not empty.
    sendBuffer.prepend(task);
    processSendBuffer();
}

void FrCommandsController::linkProbeUnanswered()
{
    // The link came up before the deadline fired, and nothing is to be done.
    if (connected)
        return;
    qWarning().noquote() << "LINK_PROBE_NOT_ANSWERED PORT_NAME=" << LogValue(m_probePort)
                         << "BAUDRATE=" << m_probeBaud << "LIMIT_MS=" << m_linkProbeLimit;
    // Nothing is resent to the port any more; the status stays "disconnected".
    dropLinkProbes("not answered");
    stop();
    // Says nothing if this link's failure was already reported.
    linkFailedHandler(m_probePort, silentPortText(m_probePort, m_probeBaud));
}

void FrCommandsController::dropLinkProbes(const char *reason)
{
    bool headDropped = false;
    // Walked from the back, so that removeAt does not shift the indexes still to be visited.
    for (int i = sendBuffer.size() - 1; i >= 0; --i) {
        const SendBufferCommand &task = sendBuffer.at(i);
        if (!task.linkProbe)
            continue;
        qDebug().noquote() << "LINK_PROBE_DROPPED TID=" << hex(task.tid) << "REASON=" << reason;
        const quint8 tid = task.tid;
        forgetTask(tid);
        headDropped = headDropped || i == 0;
        sendBuffer.removeAt(i);
        emit taskLeft(tid);
    }
    if (!headDropped)
        return;
    // The timers belonged to the dropped probe; the new head goes out or waits for the link.
    stopTimers();
    // The tasks behind it wait for the link.
    sendHeadIfUnsent();
}

void FrCommandsController::retireClearBuffer(const char *reason)
{
    if (clearBufferFrameId == 0)
        return;
    qDebug().noquote() << "CLEAR_BUFFER_NOT_ANSWERED ID=" << hex(clearBufferFrameId) << "REASON=" << reason;
    // A later reply under this identifier is no longer treated as the clear's.
    clearBufferFrameId = 0;
}

// ---------------------------------------------------------------------------
// Ending tasks

void FrCommandsController::stopTimers()
{
    reqTimer.stop();
    answerTimer.stop();
}

void FrCommandsController::setSilenceLimit(int ms)
{
    // Stored here only; it affects nothing else in this controller.
    m_silenceLimit = ms;
}

void FrCommandsController::noteWord(FrTaskWord word)
{
    // Words are kept only for the head, the one task the register is working on.
    if (sendBuffer.isEmpty())
        return;
    SendBufferCommand &head = sendBuffer.first();
    head.word = word;
    head.wordAt = clockMs();
    // wordAt marks the register's latest sign of life about the task; silenceOf measures from it.
    emit taskWord(head.tid, word);
}

qint64 FrCommandsController::headQuietSince() const
{
    // Precondition: the queue is not empty. Example: sent at 1000 ms and taken at 1300 ms gives
    // 1300.
    const SendBufferCommand &head = sendBuffer.first();
    return qMax(head.sentAt, head.wordAt);
}

FrTaskWord FrCommandsController::wordOf(quint8 tid) const
{
    const int index = taskIndexOf(tid);
    // None for a tid that is not queued.
    return index < 0 ? FrTaskWord::None : sendBuffer.at(index).word;
}

qint64 FrCommandsController::silenceOf(quint8 tid) const
{
    const int index = taskIndexOf(tid);
    // -1 means the task is not queued.
    if (index < 0)
        return -1;
    const SendBufferCommand &task = sendBuffer.at(index);
    const qint64 now = clockMs();
    if (task.sentAt >= 0)
        return now - qMax(task.sentAt, task.wordAt);
    // Not out yet: the register is silent about it only when it is silent
    // about the task it runs before it.
    qint64 since = task.queuedAt;
    if (index > 0 && sendBuffer.first().sentAt >= 0)
        since = qMax(since, headQuietSince());
    return now - since;
}

qint64 FrCommandsController::workOf(quint8 tid) const
{
    const int index = taskIndexOf(tid);
    if (index < 0)
        return -1;
    const SendBufferCommand &task = sendBuffer.at(index);
    // Time since first sent; 0 while not out yet, -1 when not queued.
    return task.sentAt < 0 ? 0 : clockMs() - task.sentAt;
}

bool FrCommandsController::isInFlight(quint8 tid) const
{
    // Only an unfinished head can be in flight; every other task has either not been handed over
    // or has already been reported.
    if (!isHeadLive(tid))
        return false;
    const SendBufferCommand &head = sendBuffer.first();
    // Handed to the worker over a link that is up: the worker writes it (it
    // skips a frame only when it has lost the link, and the loss it reports
    // then names the last frame it wrote).
    return head.written || (head.sent && connected);
}

void FrCommandsController::noteLastWritten(int lastWrittenFrame)
{
    // -1 or an identifier beyond the table means the worker reports no written frame, and nothing
    // is marked.
    if (sendBuffer.isEmpty() || lastWrittenFrame < 0 || lastWrittenFrame >= int(m_handedAt.size()))
        return;
    SendBufferCommand &head = sendBuffer.first();
    const quint64 handedAt = m_handedAt.at(std::size_t(lastWrittenFrame));
    // Frames are written in the order handed. Example: head handed as number 41; the last frame
    // written was handed as 43, a later request, so the head was written too. If it was handed as
    // 40, it was not.
    if (head.sent && head.handedAt > 0 && handedAt >= head.handedAt && !head.written) {
        qDebug().noquote() << "TASK_WRITTEN ID=" << hex(head.frameId) << "TID=" << hex(head.tid)
                           << "LAST_WRITTEN_ID=" << hex(quint8(lastWrittenFrame));
        head.written = true;
    }
}

QByteArray FrCommandsController::queuedCommand(quint8 tid) const
{
    const int index = taskIndexOf(tid);
    // The device command without the add-task header; empty for a tid not queued.
    return index < 0 ? QByteArray() : sendBuffer.at(index).data.mid(AddTaskHeaderSize);
}

int FrCommandsController::taskIndexOf(quint8 tid) const
{
    for (int i = 0; i < sendBuffer.size(); ++i) {
        // Linear search; the first match wins.
        if (sendBuffer.at(i).tid == tid)
            return i;
    }
    return -1;
}

bool FrCommandsController::dropTask(quint8 tid)
{
    const int index = taskIndexOf(tid);
    if (index < 0)
        return false;
    // Only the head can be in flight; this is for the log.
    const bool inFlight = index == 0 && isInFlight(tid);
    // Handed to the worker, the frame may still be written after this.
    const bool handed = index == 0 && isHeadLive(tid) && sendBuffer.first().sent;
    qDebug().noquote() << "TASK_GIVEN_UP TID=" << hex(tid) << "IN_FLIGHT=" << inFlight;
    forgetTask(tid);
    sendBuffer.removeAt(index);
    emit taskLeft(tid);
    // A task behind the head never reached the register, so the timers stay with the head.
    if (index != 0)
        return true;
    stopTimers();
    if (handed) {
        // The register still holds the task: it drops it with its buffer.
        const quint8 id = nextFrameId();
        qDebug().noquote() << "SEND_CLEAR_BUFFER ID=" << hex(id) << "FOR_GIVEN_UP_TID=" << hex(tid);
        // This clear is not recorded in clearBufferFrameId, so its reply falls to the unmatched
        // rule and emits no clearBufferComplete.
        emit needSendCommand(id, byte(toByte(TransportCommand::ClearBuffer)));
    }
    // Not at once: the page that gave the task up may give up the tasks it
    // queued after it first.
    QMetaObject::invokeMethod(this, &FrCommandsController::sendHeadIfUnsent, Qt::QueuedConnection);
    return true;
}

void FrCommandsController::sendHeadIfUnsent()
{
    // A head already sent keeps its resend or poll timers untouched.
    if (!sendBuffer.isEmpty() && !sendBuffer.first().sent)
        processSendBuffer();
}

bool FrCommandsController::isHeadLive(quint8 tid) const
{
    // finished means the head's outcome has already been reported while it is still leaving the
    // queue.
    return !sendBuffer.isEmpty() && sendBuffer.first().tid == tid && !sendBuffer.first().finished;
}

void FrCommandsController::beginFinishingHead()
{
    // A handler that opens a modal box runs a nested event loop: the finished
    // task must neither be resent nor polled meanwhile.
    stopTimers();
    // Noted before the flag is set; noteWord works on the head whether or not it is finished.
    noteWord(FrTaskWord::Finished);
    // Precondition: the queue is not empty, since every caller has just checked the head with
    // isHeadLive.
    sendBuffer.first().finished = true;
}

int FrCommandsController::taskIndex(quint8 tid, quint8 frameId) const
{
    for (int i = 0; i < sendBuffer.size(); ++i) {
        // Both numbers must match, so a tid reused for a task sent under another frame identifier
        // is not mistaken for it.
        if (sendBuffer.at(i).tid == tid && sendBuffer.at(i).frameId == frameId)
            return i;
    }
    return -1;
}

void FrCommandsController::forgetTask(quint8 tid)
{
    // Clears every per-tid record kept beside the queue; it emits no signal.
    reqFrameIds.remove(tid);
    stateTids.removeAll(tid);
    autoStateTids.removeAll(tid);
}

void FrCommandsController::dropAllTasks()
{
    for (const SendBufferCommand &task : qAsConst(sendBuffer))
        forgetTask(task.tid);
    // No signals here; sendClearBufferCommand reports the dropped tasks itself.
    sendBuffer.clear();
}

int FrCommandsController::leavingIndex(quint8 tid, quint8 frameId)
{
    const int index = taskIndex(tid, frameId);
    if (index < 0) {
        // Cleared while its result was being reported: the device has
        // dropped it, and the timers now belong to whatever came next.
        qDebug().noquote() << "TASK_ALREADY_REMOVED TID=" << hex(tid);
        return -1;
    }
    // Only the head owns the timers; a task leaving from further back leaves them running.
    if (index == 0)
        stopTimers();
    return index;
}

void FrCommandsController::leaveQueue(int index, quint8 tid)
{
    forgetTask(tid);
    sendBuffer.removeAt(index);
    emit taskLeft(tid);
    // Starts the next head at once, unless it must wait for the link.
    if (index == 0)
        processSendBuffer();
}

void FrCommandsController::removeBufferItem(quint8 tid, quint8 frameId, bool error, bool async,
                                            const QByteArray &ba)
{
    const int index = leavingIndex(tid, frameId);
    if (index < 0)
        return;
    if (debugLogEnabled())
        qDebug().noquote() << "SEND_ACK_FOR_TID=" << hex(tid) << "ERROR=" << error << "ASYNK=" << async
                           << "BA=" << ByteArrayDump(LogMask::deviceFrame(ba, sendBuffer.at(index).data), kDumpCodec);
    // Acknowledged before the task leaves the queue, so the acknowledgement goes out ahead of the
    // next task's frame.
    sendAck(tid);
    leaveQueue(index, tid);
}

void FrCommandsController::leaveUnacknowledged(quint8 tid, quint8 frameId, const char *reason)
{
    const int index = leavingIndex(tid, frameId);
    if (index < 0)
        return;
    qDebug().noquote() << "TASK_LEFT_UNACKNOWLEDGED TID=" << hex(tid) << "REASON=" << reason;
    // No acknowledgement: used when the register refused the task, forgot it, or sent an answer of
    // another kind.
    leaveQueue(index, tid);
}

// ---------------------------------------------------------------------------
// Received frames

bool FrCommandsController::taskPayloadOf(quint8 id, const QByteArray &ba, QByteArray &payload) const
{
    // Finds the add-task data of the task a frame is about, so the log masks it according to that
    // command.
    auto byTid = [this, &payload](quint8 tid) {
        for (const SendBufferCommand &task : sendBuffer) {
            if (task.tid == tid) {
                payload = task.data;
                return true;
            }
        }
        return false;
    };
    if (id == CommandAnswer::AsyncFrameId) {
        // Under 0xF0 the first byte is the status and the second the tid, but only for a result or
        // an error.
        const bool namesTask = ba.size() >= 2
            && (byteAt(ba, 0) == toByte(TaskStatus::AsyncResult) || byteAt(ba, 0) == toByte(TaskStatus::AsyncError));
        return namesTask && byTid(byteAt(ba, 1));
    }
    const int reqTid = tidOfRequestFrame(id);
    if (reqTid >= 0)
        return byTid(quint8(reqTid));
    // A reply to the add-task frame itself, matched by the head's frame identifier.
    if (!sendBuffer.isEmpty() && id == sendBuffer.first().frameId) {
        payload = sendBuffer.first().data;
        return true;
    }
    return false;
}

void FrCommandsController::logReceivedFrame(quint8 id, const QByteArray &ba) const
{
    if (!debugLogEnabled())
        return;
    // Masked by what the frame is about, whatever identifier it came under:
    // a frame about no queued task (a buffer clear's reply among them) shows
    // only its transport header, and of a long one only the first bytes.
    QByteArray payload;
    if (taskPayloadOf(id, ba, payload))
        qDebug().noquote() << "<< ANSWER_RECEIVED________________ID=" << hex(id)
                           << ByteArrayDump(LogMask::deviceFrame(ba, payload), kDumpCodec);
    else
        qDebug().noquote() << "<< ANSWER_RECEIVED________________ID=" << hex(id)
                           << ByteArrayDump(LogMask::unattributedFrame(ba), kDumpCodec, UnattributedDumpBytes);
}

int FrCommandsController::tidOfRequestFrame(quint8 id) const
{
    // Reverse lookup from a request's frame identifier to the tid it asked about; -1 when no
    // request used it.
    for (auto it = reqFrameIds.cbegin(); it != reqFrameIds.cend(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return -1;
}

FrCommandsController::FrameRule FrCommandsController::ruleFor(quint8 id) const
{
    // Identifier 0 is never issued: clearBufferFrameId 0 means no clear is
    // awaited.
    if (clearBufferFrameId != 0 && id == clearBufferFrameId)
        return FrameRule::ClearReply;
    if (id == CommandAnswer::AsyncFrameId)
        return FrameRule::AsyncFrame;
    if (tidOfRequestFrame(id) >= 0)
        return FrameRule::RequestReply;
    // A frame under the identifier of a task not handed to the link yet
    // (queued while there was none) is no reply to it: the register was
    // never given the task.
    if (!sendBuffer.isEmpty() && id == sendBuffer.first().frameId && sendBuffer.first().sent)
        return FrameRule::TaskTaken;
    return FrameRule::Unmatched;
}

bool FrCommandsController::isAwaited(FrameRule rule, quint8 id, const QByteArray &ba) const
{
    switch (rule) {
    case FrameRule::ClearReply:
        return true;
    case FrameRule::RequestReply: {
        // The first reply under a request's identifier is always expected.
        if (!repliedRequestFrames.contains(id))
            return true;
        // A later reply that brings the head's result or error still counts.
        return !ba.isEmpty() && !isUnfinished(byteAt(ba, 0)) && isHeadLive(quint8(tidOfRequestFrame(id)));
    }
    case FrameRule::TaskTaken:
        // Expected only until the register has taken the task once.
        return !sendBuffer.first().accepted && !sendBuffer.first().finished;
    case FrameRule::AsyncFrame:
        // The byte at 1 is the tid in an asynchronous frame.
        return ba.size() >= 2 && isHeadLive(byteAt(ba, 1));
    case FrameRule::Unmatched:
        break;
    }
    return false;
}

void FrCommandsController::answerReceiveHandler(uchar id, QByteArray ba)
{
    const FrameRule rule = ruleFor(id);
    // A device may send frames about nothing without end; those are logged
    // at a bounded rate, with what is said about them.
    const bool logged = isAwaited(rule, id, ba) || unmatchedFrames.admit();
    // Taken before the identifier is recorded below, since recording it is what makes later
    // replies under it repeats.
    const bool firstReply = rule == FrameRule::RequestReply && !repliedRequestFrames.contains(id);
    if (rule == FrameRule::RequestReply)
        repliedRequestFrames.insert(id);
    // quietFrame holds for this frame's handlers only and is restored on return, even after nested
    // event loops.
    const QScopedValueRollback<bool> quiet(quietFrame, !logged);
    if (logged)
        logReceivedFrame(id, ba);

    switch (rule) {
    case FrameRule::ClearReply:
        // Forgotten first, so a second reply under the same identifier is no longer a clear reply.
        clearBufferFrameId = 0;
        emit clearBufferComplete();
        break;
    case FrameRule::AsyncFrame:
        asyncFrameHandler(ba);
        break;
    case FrameRule::RequestReply:
        requestReplyHandler(id, quint8(tidOfRequestFrame(id)), ba, firstReply);
        break;
    case FrameRule::TaskTaken:
        taskAcceptedHandler(ba);
        break;
    case FrameRule::Unmatched:
        break;
    }
}

void FrCommandsController::asyncFrameHandler(const QByteArray &ba)
{
    if (ba.isEmpty())
        return;
    const quint8 status = byteAt(ba, 0);
    // Any other status under 0xF0 is ignored.
    if (status == toByte(TaskStatus::AsyncResult))
        asyncResultHandler(ba);
    else if (status == toByte(TaskStatus::AsyncError))
        asyncErrorHandler(ba);
}

void FrCommandsController::asyncResultHandler(const QByteArray &ba)
{
    if (ba.size() < 2)
        return;
    const quint8 tid = byteAt(ba, 1);
    // A tid not at the head, or whose head is already finished, brings no new outcome.
    if (!isHeadLive(tid)) {
        if (quietFrame)
            return;
        if (!sendBuffer.isEmpty() && sendBuffer.first().tid == tid)
            qDebug().noquote() << "ASYNC_ANSWER_FOR_REPORTED_TASK TID=" << int(tid);
        else
            qWarning().noquote() << "ASYNC_ANSWER_FOR_NON_FIRST_ITEM TID=" << int(tid);
        return;
    }
    // The answer starts after the status and tid bytes; the whole frame goes along too.
    finishWithResult(tid, CommandAnswer::AsyncFrameId, ba, ba.mid(2), true);
}

void FrCommandsController::finishWithResult(quint8 tid, quint8 id, const QByteArray &ba, const QByteArray &answer,
                                            bool async)
{
    // Read before the head is marked finished, while it is certainly still first in the queue.
    const quint8 frameId = sendBuffer.first().frameId;
    const QByteArray command = sendBuffer.first().data.mid(AddTaskHeaderSize);
    beginFinishingHead();
    // An answer that does not fit the form of the command sent is reported apart and not
    // acknowledged.
    if (!FrAnswerForm::fits(command, answer)) {
        const quint8 code = command.isEmpty() ? 0 : byteAt(command, 0);
        qWarning().noquote() << "ANSWER_OF_ANOTHER_KIND TID=" << hex(tid) << "CMD=" << hex(code)
                             << "FORM=" << FrAnswerForm::name(FrAnswerForm::formOf(code))
                             << "ANSWER_SIZE=" << answer.size()
                             << "LETTER=" << (answer.isEmpty() ? QStringLiteral("-") : hex(byteAt(answer, 0)));
        emit answerOfAnotherKind(tid, answer);
        leaveUnacknowledged(tid, frameId, "answer of another kind");
        return;
    }
    // A state task always reaches frStateReceivedGlobal. With autoAnswer it reaches
    // frStateReceived instead of assyncAnswer, and otherwise assyncAnswer as well. The state
    // record is built from the whole frame ba, not just the answer.
    if (stateTids.contains(tid)) {
        stateTids.removeAll(tid);
        emit frStateReceivedGlobal(FrStateCommandAnswer(id, ba));
    }
    if (autoStateTids.contains(tid)) {
        autoStateTids.removeAll(tid);
        emit frStateReceived(FrStateCommandAnswer(id, ba));
    } else {
        emit assyncAnswer(tid, answer);
    }
    // If a handler above cleared the queue, leavingIndex finds nothing and no acknowledgement is
    // sent.
    removeBufferItem(tid, frameId, false, async, ba);
}

void FrCommandsController::asyncErrorHandler(const QByteArray &ba)
{
    if (!quietFrame)
        qDebug() << "WARNING A7 RECEIVED" << int(CommandAnswer::AsyncFrameId);
    if (ba.size() < 2)
        return;
    const quint8 tid = byteAt(ba, 1);
    if (!isHeadLive(tid)) {
        if (quietFrame)
            return;
        if (!sendBuffer.isEmpty() && sendBuffer.first().tid == tid)
            qDebug().noquote() << "ASYNC_ERROR_FOR_REPORTED_TASK TID=" << int(tid);
        else
            qWarning().noquote() << "ASYNC_ERROR_FOR_NON_FIRST_ITEM TID=" << int(tid);
        return;
    }
    qDebug().noquote() << "SEND_ACK_FOR_ASYNK_ERROR FOR TID=" << hex(tid);
    const quint8 frameId = sendBuffer.first().frameId;
    const QByteArray answer = ba.mid(2);
    beginFinishingHead();
    emit assyncError(tid, answer);
    // 0x55 is the letter "U"; an error answer starting 55 8C is taken as the connection password
    // error.
    if (answer.size() >= 2 && byteAt(answer, 0) == 0x55 && byteAt(answer, 1) == 0x8C) {
        emit connectionPasswordError();
        qWarning() << "INCORRECT PWD" << "RESET_BUFFER";
        // This empties the queue, head included, so the removeBufferItem below logs
        // TASK_ALREADY_REMOVED and sends no acknowledgement.
        sendClearBufferCommand();
    }
    removeBufferItem(tid, frameId, true, true, ba);
}

void FrCommandsController::requestReplyHandler(quint8 id, quint8 tid, const QByteArray &ba, bool firstReply)
{
    if (!ba.isEmpty()) {
        const quint8 status = byteAt(ba, 0);
        if (isUnfinished(status)) {
            if (!quietFrame)
                qDebug().noquote() << "COMMAND_IN_PROGRESS STATE=" << hex(status) << "TID=" << hex(tid);
            // A word only as the first reply to its request: a register that
            // repeats one reply without end says nothing new.
            if (firstReply && isHeadLive(tid))
                noteWord(status == toByte(TaskStatus::Pending) ? FrTaskWord::Pending : FrTaskWord::Running);
        } else if (!isHeadLive(tid)) {
            if (!quietFrame)
                qDebug().noquote() << "REQ_ANSWER_FOR_REPORTED_TASK TID=" << int(tid);
        } else if (status == toByte(TaskStatus::NoSuchTask)) {
            // The register took the task and has forgotten it: no result of
            // it will come, and there is nothing to acknowledge.
            qWarning().noquote() << "NO_SUCH_TASK_BY_REQ TID=" << int(tid) << "- its result is lost";
            // Read before beginFinishingHead, while the head is still the task asked about.
            const quint8 frameId = sendBuffer.first().frameId;
            beginFinishingHead();
            emit resultLost(tid, ResultLoss::NoSuchTask);
            leaveUnacknowledged(tid, frameId, "no such task");
        } else {
            const quint8 frameId = sendBuffer.first().frameId;
            const QByteArray answer = ba.mid(1);
            // Any final status other than Result counts as the device's error for the task.
            const bool error = status != toByte(TaskStatus::Result);
            if (error) {
                qDebug().noquote() << "ERROR_BY_REQ TID=" << int(tid) << "CODE=" << int(status);
                beginFinishingHead();
                emit assyncError(tid, answer);
                removeBufferItem(tid, frameId, true, false, ba);
            } else {
                qDebug().noquote() << "ANSWER_BY_REQ TID=" << int(tid) << "CODE=" << int(status);
                // The request's frame identifier is passed on, so a state record built from this
                // reply carries that identifier.
                finishWithResult(tid, id, ba, answer, false);
            }
        }
    }
    if (!quietFrame)
        qDebug() << "REQ_RESULT";
}

void FrCommandsController::taskAcceptedHandler(const QByteArray &ba)
{
    // ruleFor returns TaskTaken only with a non-empty queue whose head was sent, so the head
    // exists here.
    SendBufferCommand &head = sendBuffer.first();
    if (head.finished) {
        if (!quietFrame)
            qDebug().noquote() << "BUFFER_SET_COMMAND_ANSWER_FOR_REPORTED_TASK TID=" << int(head.tid);
        return;
    }
    // Taken once: a register that repeats its reply says nothing new, and
    // the result requests keep their poll.
    if (head.accepted) {
        if (!quietFrame)
            qDebug().noquote() << "BUFFER_SET_COMMAND_ANSWER_REPEATED TID=" << int(head.tid);
        return;
    }
    // An empty reply reads as status 0 and goes through the same refused and taken checks.
    const quint8 status = ba.isEmpty() ? 0 : byteAt(ba, 0);
    if (isTaskRefused(status)) {
        const quint8 tid = head.tid;
        const quint8 frameId = head.frameId;
        qWarning().noquote() << "TASK_REFUSED TID=" << hex(tid) << "STATUS=" << hex(status)
                             << "-" << frTaskRefusalText(status);
        beginFinishingHead();
        emit taskRefused(tid, status);
        leaveUnacknowledged(tid, frameId, "refused");
        return;
    }
    if (!isTaskTaken(status)) {
        // No word: the add-task frame goes out again at its time.
        if (!quietFrame)
            qWarning().noquote() << "BUFFER_SET_COMMAND_ANSWER_UNKNOWN TID=" << int(head.tid)
                                 << "STATUS=" << (ba.isEmpty() ? QStringLiteral("-") : hex(status));
        return;
    }
    if (!quietFrame)
        qDebug().noquote() << "BUFFER_SET_COMMAND_ANSWER TID=" << int(head.tid);
    head.accepted = true;
    // No more resends of the add-task frame; polling for the result takes over at the poll
    // interval.
    answerTimer.stop();
    reqTimer.start(m_pollInterval);
    noteWord(FrTaskWord::Taken);
}

// ---------------------------------------------------------------------------
// Device commands

quint8 FrCommandsController::sendGetFrStateCommand(bool autoAnswer)
{
    const SendBufferCommand task = newTask(byte(FrCommandCode::GetState));
    // The markers are set before queuing, so they are in place whatever answer path finishes the
    // task.
    if (autoAnswer)
        autoStateTids.append(task.tid);
    stateTids.append(task.tid);
    addSendBufferCommand(task);
    return task.tid;
}

quint8 FrCommandsController::sendGetFrStateCommand()
{
    // Without an argument the state answer goes to frStateReceived rather than assyncAnswer.
    return sendGetFrStateCommand(true);
}

CommandSendInfo FrCommandsController::sendFrCommand(uchar cmdCode, QByteArray cmdData)
{
    // Returns the command code with the tid, so the caller can match the later assyncAnswer or
    // assyncError.
    const quint8 tid = queueCommand(byte(cmdCode) + cmdData);
    return CommandSendInfo(cmdCode, tid);
}

CommandSendInfo FrCommandsController::sendGetFrMoneyCommand()
{
    return sendFrCommand(FrCommandCode::GetMoney, QByteArray());
}

CommandSendInfo FrCommandsController::sendGetFrCycleMoneyCommand()
{
    return sendFrCommand(FrCommandCode::GetCycleMoney, QByteArray());
}

CommandSendInfo FrCommandsController::sendGetFrVersionCommand()
{
    // Parameter 01 asks for the software version read by FrVersionAnswer.
    return sendFrCommand(FrCommandCode::GetVersion, byte(0x01));
}

CommandSendInfo FrCommandsController::sendGetFrDeviceTypeCommand()
{
    return sendFrCommand(FrCommandCode::GetDeviceType, QByteArray());
}

CommandSendInfo FrCommandsController::sendPrintLastCheckCommand()
{
    return sendFrCommand(FrCommandCode::PrintLastCheck, QByteArray());
}

quint8 FrCommandsController::sendSetModeCommand(uchar mode)
{
    const QString text = FrPortSettings().connectionPassword();
    // Checked at every call, so a stored password changed since the last call is used or refused
    // at once.
    if (!FrPortSettings::isValidConnectionPassword(text)) {
        // The value itself is a secret: only its length is logged.
        qWarning().noquote() << "CONNECTION_PASSWORD_INVALID CMD=" << hex(FrCommandCode::SetMode)
                             << "LENGTH=" << text.size()
                             << "- the stored mode password is not 1 to 8 digits; nothing is sent";
        emit connectionPasswordError();
        // 0 is never a tid, so it tells the caller nothing was queued.
        return 0;
    }
    return queueCommand(byte(FrCommandCode::SetMode) + byte(mode)
                        + BcdUtils::toBcd(text.toULongLong(), FrPortSettings::MaxConnectionPasswordDigits));
}

quint8 FrCommandsController::sendModeExitCommand()
{
    return queueCommand(byte(FrCommandCode::ModeExit));
}

quint8 FrCommandsController::sendFrReadTableCell(uchar table, uchar row, uchar col)
{
    // Parameters: table, a 00 byte, row and column, each one byte.
    return queueCommand(byte(FrCommandCode::ReadTableCell) + byte(table) + byte(0) + byte(row) + byte(col));
}

quint8 FrCommandsController::sendFrSaveTableCell(uchar table, uchar row, uchar col, QByteArray ba,
                                                 bool zeroByteIfNullData)
{
    // With zeroByteIfNullData an empty value goes out as one 00 byte; otherwise the command ends
    // after the column.
    const QByteArray value = ba.isEmpty() && zeroByteIfNullData ? byte(0) : ba;
    return queueCommand(byte(FrCommandCode::SaveTableCell) + byte(table) + byte(0) + byte(row) + byte(col)
                        + value);
}

quint8 FrCommandsController::sendFrSaveTableCell(uchar table, uchar row, uchar col, QByteArray ba)
{
    return sendFrSaveTableCell(table, row, col, ba, false);
}

CommandSendInfo FrCommandsController::sendFrSetDateCommand(QDate date)
{
    if (!date.isValid()) {
        qWarning() << "INVALID_DATE_REFUSED";
        return CommandSendInfo();
    }
    // Example: 2024 gives 24 and goes out as one packed-BCD byte; 1999 gives -1 and 2100 gives
    // 100, and both are refused.
    const int year = date.year() - 2000;
    if (refusedNegative(FrCommandCode::SetDate, "year", year) || refusedBeyond(FrCommandCode::SetDate, "year", year, 2))
        return CommandSendInfo();
    return sendFrCommand(FrCommandCode::SetDate, BcdUtils::toBcd(quint64(date.day()), 1)
                                                     + BcdUtils::toBcd(quint64(date.month()), 1)
                                                     + BcdUtils::toBcd(quint64(year), 1));
}

CommandSendInfo FrCommandsController::sendFrSetTimeCommand(QTime time)
{
    if (!time.isValid()) {
        qWarning() << "INVALID_TIME_REFUSED";
        return CommandSendInfo();
    }
    // Hour, minute and second as one packed-BCD byte each, in that order.
    return sendFrCommand(FrCommandCode::SetTime, BcdUtils::toBcd(quint64(time.hour()), 1)
                                                     + BcdUtils::toBcd(quint64(time.minute()), 1)
                                                     + BcdUtils::toBcd(quint64(time.second()), 1));
}

CommandSendInfo FrCommandsController::sendFrTimezoneOffset(int offset)
{
    // Only the packed-BCD bounds are checked here: 0 to 99 passes, and -1 or 100 is refused.
    if (refusedNegative(FrCommandCode::SetTimezoneOffset, "offset", offset)
        || refusedBeyond(FrCommandCode::SetTimezoneOffset, "offset", offset, 2))
        return CommandSendInfo();
    // A 00 byte comes before the offset's BCD byte.
    return sendFrCommand(FrCommandCode::SetTimezoneOffset, byte(0) + BcdUtils::toBcd(unsignedValue(offset), 1));
}

CommandSendInfo FrCommandsController::sendFrGetTimezoneOffset()
{
    return sendFrCommand(FrCommandCode::GetTimezoneOffset, QByteArray());
}

quint8 FrCommandsController::sendFrSetRekvCommand(QByteArray ba)
{
    return queueCommand(byte(FrCommandCode::SetRekv) + ba);
}

quint8 FrCommandsController::sendFrActivationCommand(uchar preview)
{
    return queueCommand(byte(FrCommandCode::Activation) + byte(preview));
}

quint8 FrCommandsController::sendCheckOpenCommand(uchar checkKind)
{
    return queueCommand(byte(FrCommandCode::CheckOpen) + byte(0) + byte(checkKind));
}

quint8 FrCommandsController::sendCheckCloseCommand(FixNumber summ, int payType)
{
    // The pay type goes out as one packed-BCD byte and the sum's raw fixed-point value as ten.
    if (refusedNegative(FrCommandCode::CheckClose, "payType", payType)
        || refusedNegative(FrCommandCode::CheckClose, "summ", summ.raw()))
        return 0;
    return queueCommand(byte(FrCommandCode::CheckClose) + byte(0) + BcdUtils::toBcd(unsignedValue(payType), 1)
                        + BcdUtils::toBcd(unsignedValue(summ.raw()), 10));
}

quint8 FrCommandsController::sendCheckCloseCommand(FixNumber summ)
{
    // Pay type 1 is used when none is given.
    return sendCheckCloseCommand(summ, 1);
}

quint8 FrCommandsController::sendCheckCancelCommand()
{
    return queueCommand(byte(FrCommandCode::CheckCancel));
}

quint8 FrCommandsController::sendOpenCycleCommand(QByteArray txt)
{
    // The text follows a 00 byte unchanged.
    return queueCommand(byte(FrCommandCode::OpenCycle) + byte(0) + txt);
}

quint8 FrCommandsController::sendCloseCycleCommand()
{
    return queueCommand(byte(FrCommandCode::CloseCycle));
}

CommandSendInfo FrCommandsController::sendCommonGashCommand()
{
    return sendFrCommand(FrCommandCode::CommonGash, QByteArray());
}

CommandSendInfo FrCommandsController::sendRegistrationReportCommand()
{
    return sendFrCommand(FrCommandCode::RegistrationReport, QByteArray());
}

CommandSendInfo FrCommandsController::sendBuildRegReportCommand(uint docNumber)
{
    // Document number as four bytes, most significant first.
    return sendFrCommand(FrCommandCode::BuildRegReport, uint32ToBytes(docNumber, BigEndianOrder));
}

CommandSendInfo FrCommandsController::sendReadTagCommand(ushort tag)
{
    // The tag is sent least significant byte first, followed by a 00 byte.
    return sendFrCommand(FrCommandCode::ReadTag, uint16ToBytes(tag, LittleEndianOrder) + byte(0));
}

quint8 FrCommandsController::sendReportWithoutGashCommand(int reportType)
{
    if (refusedNegative(FrCommandCode::ReportWithoutGash, "reportType", reportType))
        return 0;
    // The report type goes out as one packed-BCD byte.
    return queueCommand(byte(FrCommandCode::ReportWithoutGash) + BcdUtils::toBcd(unsignedValue(reportType), 1));
}

CommandSendInfo FrCommandsController::sendRegPostionCommand(QByteArray nameBa, FixNumber summ, FixNumber count,
                                                            uchar discountType, FixNumber discountSumm,
                                                            uchar discountSummType, uchar fiscalNumber,
                                                            uchar section, QByteArray barcode, bool cancel)
{
    // Registering and cancelling a position send the same layout, differing only in the command
    // code.
    const quint8 code = cancel ? FrCommandCode::RegPositionCancel : FrCommandCode::RegPosition;
    if (refusedNegative(code, "summ", summ.raw()) || refusedNegative(code, "count", count.raw())
        || refusedNegative(code, "discountSumm", discountSumm.raw()))
        return CommandSendInfo();
    // Layout: 00, name padded to 64 bytes, sum in 12 BCD bytes, count in 10, discount sum type,
    // discount type, discount sum in 12, the fiscalNumber byte, section, code padded to 16, and a
    // closing 00.
    QByteArray params;
    params.append(byte(0));
    params.append(fitted(nameBa, FrCommandRange::PositionNameBytes));
    params.append(BcdUtils::toBcd(unsignedValue(summ.raw()), 12));
    params.append(BcdUtils::toBcd(unsignedValue(count.raw()), 10));
    params.append(byte(discountSummType));
    params.append(byte(discountType));
    params.append(BcdUtils::toBcd(unsignedValue(discountSumm.raw()), 12));
    params.append(byte(fiscalNumber));
    params.append(byte(section));
    params.append(fitted(barcode, FrCommandRange::PositionCodeBytes));
    params.append(byte(0));
    return sendFrCommand(code, params);
}

quint8 FrCommandsController::sendCheckPaymentCommand(FixNumber summ, int type)
{
    if (refusedNegative(FrCommandCode::CheckPayment, "type", type)
        || refusedNegative(FrCommandCode::CheckPayment, "summ", summ.raw()))
        return 0;
    // Same layout as closing a check: 00, the type as one BCD byte, the sum in ten.
    return queueCommand(byte(FrCommandCode::CheckPayment) + byte(0) + BcdUtils::toBcd(unsignedValue(type), 1)
                        + BcdUtils::toBcd(unsignedValue(summ.raw()), 10));
}

quint8 FrCommandsController::sendIntroductionCommand(FixNumber summ)
{
    if (refusedNegative(FrCommandCode::Introduction, "summ", summ.raw()))
        return 0;
    // A 00 byte, then the sum's raw value in ten packed-BCD bytes.
    return queueCommand(byte(FrCommandCode::Introduction) + byte(0) + BcdUtils::toBcd(unsignedValue(summ.raw()), 10));
}

quint8 FrCommandsController::sendEncashmentCommand(FixNumber summ)
{
    if (refusedNegative(FrCommandCode::Encashment, "summ", summ.raw()))
        return 0;
    return queueCommand(byte(FrCommandCode::Encashment) + byte(0) + BcdUtils::toBcd(unsignedValue(summ.raw()), 10));
}

CommandSendInfo FrCommandsController::sendFnCloseArchiveCommand()
{
    return sendFrCommand(FrCommandCode::FnCloseArchive, QByteArray());
}

CommandSendInfo FrCommandsController::sendFdByNumberReportCommand(int number)
{
    if (refusedNegative(FrCommandCode::FdByNumberReport, "number", number))
        return CommandSendInfo();
    // The document number goes out in four packed-BCD bytes.
    return sendFrCommand(FrCommandCode::FdByNumberReport, BcdUtils::toBcd(unsignedValue(number), 4));
}

CommandSendInfo FrCommandsController::sendFdByNumberTLVReportCommand(int number)
{
    if (refusedNegative(FrCommandCode::FdByNumberTlvReport, "number", number))
        return CommandSendInfo();
    return sendFrCommand(FrCommandCode::FdByNumberTlvReport, BcdUtils::toBcd(unsignedValue(number), 4));
}

CommandSendInfo FrCommandsController::sendFnReadCommand(uchar subCode, QByteArray ba)
{
    // The sub-command is the first parameter byte, which FrCommandEffect::isRead looks at.
    return sendFrCommand(FrCommandCode::FnRead, byte(subCode) + ba);
}

CommandSendInfo FrCommandsController::sendFnReadCommand(uchar subCode)
{
    return sendFnReadCommand(subCode, QByteArray());
}

CommandSendInfo FrCommandsController::sendRegisterReadCommand(uchar regCode, QByteArray ba)
{
    // The register code is the first parameter byte, followed by any extra bytes.
    return sendFrCommand(FrCommandCode::RegisterRead, byte(regCode) + ba);
}

CommandSendInfo FrCommandsController::sendRegisterReadCommand(uchar regCode)
{
    return sendRegisterReadCommand(regCode, QByteArray());
}

quint8 FrCommandsController::sendSetFactoryNumberCommand(QString number)
{
    // A text that is not a whole number becomes 0 and is sent as 0.
    const qint64 value = decimalValue(number);
    if (refusedNegative(FrCommandCode::SetFactoryNumber, "number", value))
        return 0;
    // The factory number goes out in four packed-BCD bytes.
    return queueCommand(byte(FrCommandCode::SetFactoryNumber) + BcdUtils::toBcd(unsignedValue(value), 4));
}
