#pragma once

#include "protocol/franswers.h"
#include "protocol/lograte.h"
#include "protocol/patol31.h"
#include "protocol/registerhold.h"

#include "fixnumber/fixnumber.h"
#include "worker/abstractworkercontroller.h"

#include <QByteArray>
#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTime>
#include <QTimer>

#include <array>

// What some send operations return: the transaction identifier of the queued
// task in the low byte and the device command code in the high byte. A null
// value (0) means that nothing was queued.
class CommandSendInfo
{
public:
    constexpr CommandSendInfo() = default;
    constexpr explicit CommandSendInfo(quint16 value)
        : m_value(value)
    {
    }
    constexpr CommandSendInfo(quint8 commandCode, quint8 tid)
        : m_value(quint16(commandCode << 8 | tid))
    {
    }

    constexpr quint16 value() const { return m_value; }
    constexpr quint8 tid() const { return quint8(m_value & 0xFF); }
    constexpr quint8 commandCode() const { return quint8(m_value >> 8); }
    constexpr bool isNull() const { return m_value == 0; }

    constexpr bool operator==(const CommandSendInfo &other) const { return m_value == other.m_value; }
    constexpr bool operator!=(const CommandSendInfo &other) const { return m_value != other.m_value; }

private:
    quint16 m_value = 0;
};

// What the register last said about a queued task (FrCommandsController::
// taskWord): nothing yet (queued, or sent and not answered), that it took the
// task, that the task waits or runs (a reply to a result request), or its
// result or error.
enum class FrTaskWord {
    None,
    Taken,
    Pending,
    Running,
    Finished,
};

// One queued task: the add-task payload and the frame identifier it is sent
// (and resent) under.
struct SendBufferCommand
{
    quint8 frameId = 0;
    quint8 tid = 0;
    QByteArray data;
    // Handed to the link worker (sent and resent from then on) ...
    bool sent = false;
    // ... and written by it to the link, as its report of a loss says (the
    // last frame it wrote was handed to it no earlier than this one): only
    // then can the register have it.
    bool written = false;
    // Where the frame stands among all frames handed to the worker
    // (FrCommandsController's count at its first hand-off); 0 for not yet.
    quint64 handedAt = 0;
    bool accepted = false;
    bool resent = false;
    // Set once the task's result or error has been reported: a further
    // result for it is not reported again.
    bool finished = false;
    // The link losses the queue had seen when the task was queued: a task
    // queued before a loss is never sent after it.
    quint32 linkLosses = 0;
    // The request that finds out whether the device answers on a serial port
    // just opened: the one task that goes out before the link is up.
    bool linkProbe = false;
    // On the queue's clock (FrCommandsController::clockMs): when the task was
    // queued, when it first went out, and when the register last said
    // anything about it (its word, taskWord); -1 for not yet.
    qint64 queuedAt = -1;
    qint64 sentAt = -1;
    qint64 wordAt = -1;
    FrTaskWord word = FrTaskWord::None;
};

// Holds the last device state of the session; created by the root object.
class SessionManager : public QObject
{
    Q_OBJECT

public:
    explicit SessionManager(QObject *parent = nullptr);
    ~SessionManager() override;

    const FrStateCommandAnswer &frStateAnswer() const { return m_frStateAnswer; }

private:
    FrStateCommandAnswer m_frStateAnswer;
};

// The single command queue between the device pages and the link to the cash
// register. Every device command becomes a buffered task of the transport
// (add task C1 02 TID 00 00 code parameters) with its own transaction
// identifier (TID). One task is in flight at a time: it is sent, resent while
// the device does not take it, polled for its result once taken, its result
// or error is reported through assyncAnswer or assyncError, and then it is
// acknowledged and the next task is sent.
//
// No link, no task: a task goes out only while the link is up (isInFlight
// says when it counts as sent: a frame the link worker skipped for want of a
// link never does); one queued without a link waits, unsent, until the link
// comes up. The only exception is the device-type request a serial link
// worker asks for once its port is open (the device's first answer is what
// brings that link up). When the link goes down, the tasks queued until then
// are dropped (see sendBufferCleared): none of them goes out after the loss,
// not even when the link is back before their pages have heard of it. A page
// that gives up a task (dropTask) takes it out of the queue, so that a task
// the register never finishes does not hold back the ones after it.
//
// What the register says is looked at. Its reply to the add-task frame says
// whether it took the task: a refusal (its buffer full, the identifier in use
// by a task another host gave it, a request it does not take) ends the task
// at once as never run (taskRefused). The first reply that it took the task
// is its word; a repeat of it is none and changes no timer, so that the
// result requests go out at the poll whatever the register repeats. A reply
// to any result request of the task in flight is matched, however late. A
// result is taken only when it is of the form its command gives
// (FrAnswerForm); another is no result of the command (answerOfAnotherKind),
// and the task's outcome is not known. Whatever ends a task, taskLeft says
// last that it has gone.
//
// Lives in the GUI thread with its timers. Frames to write leave through the
// queued signal needSendCommand; frames the link worker reads arrive at
// answerReceiveHandler and the link state at connectStateHandler.
//
// Send operations that take a number the device expects as packed BCD refuse
// a negative one: they log a warning, queue nothing and return 0. So do the
// date and the time zone for a year after 2099 or an offset above 99, which
// their two BCD digits cannot carry.
//
// Every received frame is logged with what its content may show: a frame
// about a queued task as that task's command allows, any other frame with
// its transport header only. Frames about no task at all are logged at a
// bounded rate (a device may send them without end). A frame identifier is
// forgotten as the identifier of a pending buffer clear or result request
// once the counter issues it again, and a pending clear also when the link
// goes down: a reply to a later frame is never taken for theirs.
class FrCommandsController : public AbstractWorkerController
{
    Q_OBJECT

public:
    // A task the device has not taken is resent after this time.
    static constexpr int DefaultResendIntervalMs = 2000;
    // A task the device has taken is polled for its result this often.
    static constexpr int DefaultPollIntervalMs = 3000;

    // Why queued tasks were dropped without a result (sendBufferCleared).
    enum class DropCause {
        BufferClear,
        LinkLoss,
    };
    Q_ENUM(DropCause)

    // Why a task that went out to the register has no result (resultLost).
    enum class ResultLoss {
        // A result request got "no such task" (B3): the register took the
        // task and no longer knows it (switched off and on, or its buffer
        // cleared by another host), whether or not it ran it.
        NoSuchTask,
    };
    Q_ENUM(ResultLoss)

    explicit FrCommandsController(QObject *parent = nullptr);
    ~FrCommandsController() override;

    // The link state last reported by the link worker.
    bool isConnected() const;
    // Tasks queued and not yet finished (the one in flight included).
    int queuedTaskCount() const { return sendBuffer.size(); }
    // The task tid has gone out to the device and its result has not been
    // reported yet: the register may be running it. Gone out: the frame was
    // handed to the link worker over a link that is up (the worker writes
    // it; it skips a frame only without a link, and then the loss arrives
    // first). Once the link is down, only a frame the worker's report of the
    // loss counts as written (the last frame it wrote was handed no earlier).
    // Only the head of the queue is ever in flight.
    bool isInFlight(quint8 tid) const;
    // The device command (code and parameters) of the queued task tid; empty
    // when no task is queued under tid.
    QByteArray queuedCommand(quint8 tid) const;
    // Gives up the queued task tid, for a page that will not wait for it any
    // longer: it leaves the queue and nothing is reported for it, not even a
    // late result. For the task in flight the device's task buffer is cleared
    // as well (C4, whose reply is not awaited), so that a task the register
    // never finishes holds back neither the register nor the queue. The next
    // task goes out when the event loop runs again, so that the caller can
    // give up the tasks it queued after this one first. False when no task
    // is queued under tid.
    bool dropTask(quint8 tid);

    // The register's word about a queued task: what it last said (taskWord)
    // and, in ms, for how long it has said nothing about it (silenceOf) and
    // for how long it has had it (workOf). The silence of the task in flight
    // counts from its first frame or the register's last word about it,
    // whichever came last; the silence of a task further back in the queue
    // from its queueing or the register's last word about the task in
    // flight, so that a register at work on the task before it is not
    // silent about it. The work counts from the task's first frame; 0 until
    // then. -1 from both when no task is queued under tid.
    qint64 clockMs() const { return m_clock.elapsed(); }
    FrTaskWord wordOf(quint8 tid) const;
    qint64 silenceOf(quint8 tid) const;
    qint64 workOf(quint8 tid) const;
    // How long the register may say nothing about a task before a page
    // gives it up: a few result requests long.
    static constexpr int DefaultSilenceLimitMs = 10000;
    int silenceLimit() const { return m_silenceLimit; }
    void setSilenceLimit(int ms);

    // How long a serial port just opened may bring no answer to the
    // device-type request (the link probe) before the link is given up: the
    // probe leaves the queue, the link worker is stopped and linkFailed says
    // the port with silentPortText. Counted from the port's opening; the
    // link up (the register's first frame) or a stop of the link ends it.
    static constexpr int DefaultLinkProbeLimitMs = 10000;
    int linkProbeLimit() const { return m_linkProbeLimit; }
    void setLinkProbeLimit(int ms);
    // Why a serial link that opened did not come up: the register said
    // nothing on the port at that speed.
    static QString silentPortText(const QString &port, int baud);

    // The one operation that holds the register (see RegisterHold).
    RegisterHold *registerHold() { return &m_registerHold; }
    const RegisterHold *registerHold() const { return &m_registerHold; }

    // The timers' intervals; the defaults above are the protocol's.
    int resendInterval() const { return m_resendInterval; }
    void setResendInterval(int ms);
    int pollInterval() const { return m_pollInterval; }
    void setPollInterval(int ms);

    // One requisite record: tag and value length as two bytes each, least
    // significant first, then the value. Unless nested, the record is
    // preceded by 00 01 00 and is the whole parameter of the set-requisite
    // command 0xE8; nested records are the members of a structured requisite.
    static QByteArray makeTlv(quint16 tag, QByteArray value, bool nested);

signals:
    void needForceStopAll();
    void needRestartHostWorker();
    // A frame to write: frame identifier and transport payload.
    void needSendCommand(uchar id, QByteArray dat);
    // The result of any device-state request, pushed or given on request.
    void frStateReceivedGlobal(FrStateCommandAnswer frState);
    // The result of a state request made with automatic answering.
    void frStateReceived(FrStateCommandAnswer frState);
    void frReadTableAnswer(TableReadCommandAnswer answer);
    void connectState(bool);
    // An asynchronous error answer 55 8C: the mode password was refused.
    void connectionPasswordError();
    void assyncAnswer(uchar tid, QByteArray ba);
    void assyncError(uchar tid, QByteArray ba);
    // The device answered the last clear-buffer request.
    void clearBufferComplete();
    // These queued tasks were dropped, in queue order, without a result or
    // an error; only the first of them can have gone out to the device, and
    // firstWasSent says whether it had (it was isInFlight until then; at the
    // loss of the link: its worker wrote the frame, as the loss says). By a clear of
    // the send buffer
    // (sendClearBufferCommand, cause BufferClear): the device drops its tasks
    // too, so none of them is answered; emitted after the clear request has
    // been sent. By the loss of the link (cause LinkLoss): the tasks queued
    // before it, right after connectState(false), so that nothing queued
    // before the loss goes out once the link is back. A handler may queue new
    // tasks.
    void sendBufferCleared(QList<quint8> droppedTids, FrCommandsController::DropCause cause,
                           bool firstWasSent);
    // The register said something about the queued task tid: it took it, it
    // waits or runs (word), or its result or error is about to be reported
    // (Finished).
    void taskWord(quint8 tid, FrTaskWord word);
    // The task tid went out to the register, which took it, and its result
    // will never come (why): it has left the queue unacknowledged, and no
    // result or error is reported for it. Whether the register ran it is
    // not known.
    void resultLost(quint8 tid, FrCommandsController::ResultLoss why);
    // The register did not take the task tid: its reply to the add-task frame
    // said so (status: FrTransport::isTaskRefused; frTaskRefusalText says
    // why). The task never ran; it has left the queue, unacknowledged, and
    // the next one goes out.
    void taskRefused(quint8 tid, quint8 status);
    // What the register gave as the result of the task tid is not an answer
    // of its command's form (FrAnswerForm::fits): no result of it, very
    // likely another host's task under the same identifier. The task may
    // have run; it has left the queue, unacknowledged (the result is left
    // to whoever it belongs to), and the next one goes out.
    void answerOfAnotherKind(quint8 tid, QByteArray answer);
    // The task tid has left the queue, whatever ended it: its result or
    // error, a refusal, an answer of another kind, a result lost, a clear of
    // the buffer, the loss of the link, or a page giving it up. Said last, after the
    // signal that tells how it ended (none for a task given up), so that a
    // record kept of the task goes with it and never meets a later task of
    // the same identifier.
    void taskLeft(quint8 tid);
    // An attempt to open the link failed: the link (address and port, or the
    // serial port) and why, in the link's own words. Once for each start of
    // the link (a serial port retried in the background is not said again).
    void linkFailed(QString link, QString reason);

public slots:
    // Drops every queued task without a signal and sends C4.
    void sendClearBufferCommand();
    // needForceStopAll(), then two clear-buffer requests.
    void forceStopAll();

    // Device state 3F. With autoAnswer its result goes to frStateReceived
    // instead of assyncAnswer; frStateReceivedGlobal always. So it does
    // whether the device pushes the result or gives it on a result request.
    quint8 sendGetFrStateCommand(bool autoAnswer);
    quint8 sendGetFrStateCommand();
    // Any device command: code and parameters.
    CommandSendInfo sendFrCommand(uchar cmdCode, QByteArray cmdData);
    CommandSendInfo sendGetFrMoneyCommand();
    CommandSendInfo sendGetFrCycleMoneyCommand();
    CommandSendInfo sendGetFrVersionCommand();
    CommandSendInfo sendGetFrDeviceTypeCommand();
    CommandSendInfo sendPrintLastCheckCommand();
    // 56: mode, then the connection password of the link settings. A stored
    // password that is not 1 to 8 digits is not sent: a warning is logged,
    // connectionPasswordError() emitted and 0 returned.
    quint8 sendSetModeCommand(uchar mode);
    quint8 sendModeExitCommand();
    quint8 sendFrReadTableCell(uchar table, uchar row, uchar col);
    // An empty value is sent as one 00 byte only with zeroByteIfNullData.
    quint8 sendFrSaveTableCell(uchar table, uchar row, uchar col, QByteArray ba, bool zeroByteIfNullData);
    quint8 sendFrSaveTableCell(uchar table, uchar row, uchar col, QByteArray ba);
    CommandSendInfo sendFrSetDateCommand(QDate date);
    CommandSendInfo sendFrSetTimeCommand(QTime time);
    CommandSendInfo sendFrTimezoneOffset(int offset);
    CommandSendInfo sendFrGetTimezoneOffset();
    quint8 sendFrSetRekvCommand(QByteArray ba);
    quint8 sendFrActivationCommand(uchar preview);
    quint8 sendCheckOpenCommand(uchar checkKind);
    quint8 sendCheckCloseCommand(FixNumber summ, int payType);
    quint8 sendCheckCloseCommand(FixNumber summ);
    quint8 sendCheckCancelCommand();
    quint8 sendOpenCycleCommand(QByteArray txt);
    quint8 sendCloseCycleCommand();
    CommandSendInfo sendCommonGashCommand();
    CommandSendInfo sendRegistrationReportCommand();
    CommandSendInfo sendBuildRegReportCommand(uint docNumber);
    CommandSendInfo sendReadTagCommand(ushort tag);
    quint8 sendReportWithoutGashCommand(int reportType);
    // E6, or E7 with cancel: the name padded or cut to 64 bytes, the sums and
    // the quantity as packed BCD, the barcode padded or cut to 16 bytes.
    CommandSendInfo sendRegPostionCommand(QByteArray nameBa, FixNumber summ, FixNumber count,
                                          uchar discountType, FixNumber discountSumm,
                                          uchar discountSummType, uchar fiscalNumber, uchar section,
                                          QByteArray barcode, bool cancel);
    quint8 sendCheckPaymentCommand(FixNumber summ, int type);
    quint8 sendIntroductionCommand(FixNumber summ);
    quint8 sendEncashmentCommand(FixNumber summ);
    CommandSendInfo sendFnCloseArchiveCommand();
    CommandSendInfo sendFdByNumberReportCommand(int number);
    CommandSendInfo sendFdByNumberTLVReportCommand(int number);
    CommandSendInfo sendFnReadCommand(uchar subCode, QByteArray ba);
    CommandSendInfo sendFnReadCommand(uchar subCode);
    CommandSendInfo sendRegisterReadCommand(uchar regCode, QByteArray ba);
    CommandSendInfo sendRegisterReadCommand(uchar regCode);
    // 61: the text as a decimal number (0 when it is none).
    quint8 sendSetFactoryNumberCommand(QString number);

    // Result request C3 for tid under a new frame identifier, which it returns.
    quint8 sendReq(uchar tid);

private slots:
    void answerReceiveHandler(uchar id, QByteArray ba);
    void sendAck(uchar tid);
    void processSendBuffer();
    void addSendBufferCommand(SendBufferCommand cmd);
    // The link state the worker reports; with a loss, the identifier of the
    // last frame it wrote to the link (PAtol31::NoFrame for none).
    void connectStateHandler(bool isConnected, int lastWrittenFrame = PAtol31::NoFrame);
    void doSendReq();
    void waitSendAnserTimoutHandler();
    // A serial port has opened: the device-type request goes out at once, the
    // link probe, ahead of the tasks that wait for the link, and the probe
    // limit starts.
    void sendLinkProbe();
    // The port brought no answer within the probe limit: the link is given up.
    void linkProbeUnanswered();
    void linkFailedHandler(QString link, QString reason);

protected:
    // Creates the link worker the link settings ask for (TCP or RS-232) in a
    // thread of its own, after stopping a worker that still runs.
    bool createWorkers() override;
    // A link stopped asks nothing more of its port: its probes leave the
    // queue and the probe limit stops.
    bool stopThreads() override;

private:
    template <class Worker>
    void connectWorker(Worker *worker);
    quint8 nextFrameId();
    quint8 nextTid();

    // A new task for the device command under a new TID and frame identifier.
    SendBufferCommand newTask(const QByteArray &command);
    quint8 queueCommand(const QByteArray &command);
    CommandSendInfo queueCsiCommand(uchar cmdCode, const QByteArray &cmdData);

    // Received frames, by the rule that matches them.
    enum class FrameRule { ClearReply, AsyncFrame, RequestReply, TaskTaken, Unmatched };
    FrameRule ruleFor(quint8 id) const;
    // True when the frame concerns the queue as it stands: a reply it waits
    // for, or a pushed result or error of the head task. A reply that came
    // already (the head's acceptance once it is accepted, a second reply to
    // one result request that does not finish the task) is not awaited: a
    // device may repeat it without end.
    bool isAwaited(FrameRule rule, quint8 id, const QByteArray &ba) const;
    void asyncFrameHandler(const QByteArray &ba);
    void asyncResultHandler(const QByteArray &ba);
    void asyncErrorHandler(const QByteArray &ba);
    void requestReplyHandler(quint8 id, quint8 tid, const QByteArray &ba, bool firstReply);
    // Ends the head task with its result, pushed (id F0) or given on a
    // result request (id that request's): a device-state result also goes
    // to the state signals, and one asked for with automatic answering only
    // there. A result that is not of its command's form is none: said by
    // answerOfAnotherKind, and the task leaves unacknowledged.
    void finishWithResult(quint8 tid, quint8 id, const QByteArray &ba, const QByteArray &answer, bool async);
    // The reply to the head's add-task frame: taken (once; a repeat is no
    // word and changes no timer), refused, or a status the register does not
    // give, which is only logged.
    void taskAcceptedHandler(const QByteArray &ba);
    // The head task ends without a result: it leaves the queue
    // unacknowledged (the register does not hold it as ours) and the next
    // one goes out.
    void leaveUnacknowledged(quint8 tid, quint8 frameId, const char *reason);
    // The TID a result request went out for under frame id (any request of
    // a queued task), or -1.
    int tidOfRequestFrame(quint8 id) const;

    // Ends the head task before its result or error is reported: its timers
    // stop and it is marked finished.
    void beginFinishingHead();
    // Acknowledges and removes the task tid/frameId once its result or error
    // has been reported, and sends the next task. A task that has left the
    // buffer meanwhile (a clear) is neither acknowledged nor removed again.
    void removeBufferItem(quint8 tid, quint8 frameId, bool error, bool async, const QByteArray &ba);
    // The index of the task tid/frameId about to leave, its timers stopped
    // when it is the head; -1 when it has left already.
    int leavingIndex(quint8 tid, quint8 frameId);
    // The task at index leaves: it is forgotten, taskLeft is said, and the
    // next task goes out when it was the head.
    void leaveQueue(int index, quint8 tid);
    int taskIndex(quint8 tid, quint8 frameId) const;
    int taskIndexOf(quint8 tid) const;
    // Retires the TID's result-request and state-list entries.
    void forgetTask(quint8 tid);
    void dropAllTasks();
    void stopTimers();
    // Sends the head task unless it has gone out already.
    void sendHeadIfUnsent();
    // The task may go out now: the link is up (or it is the link probe) and
    // it was queued after the last loss of the link.
    bool maySend(const SendBufferCommand &task) const;

    bool isHeadLive(quint8 tid) const;
    // The link worker reports the loss of a link with the last frame it
    // wrote to it: the head of the queue was written when that frame was
    // handed to the worker at or after the head's first hand-off.
    void noteLastWritten(int lastWrittenFrame);
    void logReceivedFrame(quint8 id, const QByteArray &ba) const;
    // The add-task payload of the queued task a received frame is about, by
    // the TID its content names (0xF0 frames) or by its identifier; false
    // when it is about none.
    bool taskPayloadOf(quint8 id, const QByteArray &ba, QByteArray &payload) const;
    // Retires an unanswered clear when the link goes down or a newer one
    // replaces it.
    void retireClearBuffer(const char *reason);

    QList<quint8> autoStateTids;
    QList<quint8> stateTids;
    // The frame identifiers of every result request sent for a TID while its
    // task is queued: a reply to any of them is the register's word about
    // the task, however late it comes (until the identifier is issued anew).
    QMultiMap<quint8, quint8> reqFrameIds;
    // Result requests (by frame identifier) that have had a reply.
    QSet<quint8> repliedRequestFrames;
    quint8 frameIdCounter = 1;
    // Frames handed to the link worker so far, and, by frame identifier,
    // the count at the last frame handed under it: the worker writes them
    // in that order, so the last frame it wrote tells which it wrote.
    quint64 m_framesHanded = 0;
    std::array<quint64, 256> m_handedAt{};
    quint8 tidCounter = 1;
    quint8 clearBufferFrameId = 0;
    bool connected = false;
    // How often the link has been lost; see SendBufferCommand::linkLosses.
    quint32 m_linkLosses = 0;
    // The start of the link whose failure has been said (linkFailed).
    bool m_linkFailureSaid = false;
    QList<SendBufferCommand> sendBuffer;
    QTimer reqTimer;
    QTimer answerTimer;
    // Records the register's word about the head task and says it.
    void noteWord(FrTaskWord word);
    // The head task tid's silence start: its first frame or its last word.
    qint64 headQuietSince() const;

    // Takes the link probes out of the queue, unanswered.
    void dropLinkProbes(const char *reason);

    QTimer m_linkProbeTimer;
    int m_linkProbeLimit = DefaultLinkProbeLimitMs;
    // The serial port and speed of the last probe, as the link settings
    // said when the port opened.
    QString m_probePort;
    int m_probeBaud = 0;
    QElapsedTimer m_clock;
    RegisterHold m_registerHold;
    int m_silenceLimit = DefaultSilenceLimitMs;
    int m_resendInterval = DefaultResendIntervalMs;
    int m_pollInterval = DefaultPollIntervalMs;
    LogRateLimit unmatchedFrames{"UNMATCHED_FRAMES_NOT_LOGGED"};
    // Set while a frame whose log entry was held back is handled: the
    // entries about it are held back too.
    bool quietFrame = false;
};

Q_DECLARE_METATYPE(CommandSendInfo)
Q_DECLARE_METATYPE(FrTaskWord)
Q_DECLARE_METATYPE(SendBufferCommand)
