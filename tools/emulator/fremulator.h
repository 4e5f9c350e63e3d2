#pragma once

#include "emufaults.h"
#include "emuframecodec.h"
#include "emulinks.h"
#include "emustate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

// Transport status bytes of the device's frames.
namespace EmuStatus {
constexpr quint8 Pending = 0xA1;      // the task waits in the buffer
constexpr quint8 InProgress = 0xA2;   // the task is running
constexpr quint8 Result = 0xA3;       // result follows
constexpr quint8 Error = 0xA4;        // the task failed; its error answer follows
constexpr quint8 Cleared = 0xA5;      // reply to clear buffer
constexpr quint8 AsyncResult = 0xA6;  // pushed under 0xF0: TID, result
constexpr quint8 AsyncError = 0xA7;   // pushed under 0xF0: TID, error answer
constexpr quint8 Overflow = 0xB1;     // the buffer is full
constexpr quint8 TidInUse = 0xB2;     // a task of another link holds the TID
constexpr quint8 NotFound = 0xB3;     // no task with that TID
constexpr quint8 IllegalValue = 0xB4; // malformed request
constexpr int BufferSize = 32;
} // namespace EmuStatus

// One frame as the emulator received or sent it.
struct EmuFrameRecord
{
    enum class Direction { Received, Sent };

    Direction direction = Direction::Received;
    qint64 timestampMs = 0;  // since the emulator was created
    QString link;            // "tcp" or "pty"
    quint8 frameId = 0;
    QByteArray payload;      // the decoded transport payload
    int tid = -1;            // add task, acknowledge, request result, A6/A7 pushes
    // Add-task frames: the device command (code and parameters, without
    // the two access-password bytes).
    QByteArray command;

    quint8 transportCode() const { return payload.isEmpty() ? 0 : quint8(payload.at(0)); }
    quint8 commandCode() const { return command.isEmpty() ? 0 : quint8(command.at(0)); }
    bool isAddTask() const { return direction == Direction::Received && transportCode() == 0xC1; }
};
Q_DECLARE_METATYPE(EmuFrameRecord)

// The emulated cash register: the device side of the ATOL 3.1 transport
// (add task, acknowledge, request result, clear buffer, results pushed under
// identifier 0xF0) over a TCP listener and/or a pseudo-terminal, with the
// command set of EmuCommandSet applied to an EmuState.
//
// The object lives in one thread with an event loop. Every public operation
// may be called from any thread: the state, the switches and the frame log
// sit behind a mutex, and the link operations run in the emulator's thread
// as blocking calls.
class FrEmulator : public QObject
{
    Q_OBJECT

public:
    explicit FrEmulator(QObject *parent = nullptr);
    ~FrEmulator() override;

    // Links. port 0 picks a free port. Both links may be open at once; each
    // host frame is answered on the link it came from.
    bool listenTcp(quint16 port = 0);
    quint16 tcpPort() const;
    bool openPty();
    QString ptyPath() const;
    void closeLinks();

    // Device state.
    EmuState state() const;
    void setState(const EmuState &state);
    void updateState(const std::function<void(EmuState &)> &change);

    // Results pushed under 0xF0 right after the add-task reply (true, the
    // default) or delivered only on result requests (false).
    void setPushResults(bool push);
    bool pushResults() const;

    // Faults.
    EmuFaults faults() const;
    void setFaults(const EmuFaults &faults);
    void clearFaults();
    void setCommandError(quint8 commandCode, quint8 errorCode,
                         EmuCommandFault::Form form = EmuCommandFault::Form::ThreeBytes,
                         int times = EmuFaults::Always);
    void clearCommandError(quint8 commandCode);
    // The command whose bytes (code, then parameters) begin with prefix
    // succeeds with answer instead of its own result; a later override of the
    // same prefix replaces the earlier one.
    void setCommandAnswer(const QByteArray &prefix, const QByteArray &answer, int times = EmuFaults::Always);
    void setDroppedAddReplies(int times);
    void setResultDelay(int ms);
    void setFrameGaps(int times, int gapMs = EmuFaults::DefaultGapMs);
    void setBadCheckBytes(int times);
    void setGarbageBeforeFrames(int times);
    void setForeignResults(int times);
    // Faults aimed at particular commands, cells or tags (see EmuAimedFault).
    void addAimedFault(const EmuAimedFault &fault);
    void clearAimedFaults();
    // The tasks a lost-result fault (LostResult) holds finish now, as they
    // would have without it: their results are pushed, or given on request.
    // A held step let go once a test has checked what it wanted to while it
    // ran. Tasks lost after their run stay lost.
    void releaseLostResults();
    // A mute link (true): every frame heard is dropped without a reply and
    // nothing is sent, pushes included, while the links stay open (the
    // pseudo-terminal stays, a TCP connection stays connected). The frame
    // log still records what the host sent; the task buffer is left as it
    // is. With setGarbageBeforeFrames striking, each frame heard gets the
    // stray bytes alone instead of nothing.
    void setMuted(bool muted);
    bool isMuted() const;
    // The link goes mute once it has answered this many more frames (0: the
    // switch is off).
    void setMuteAfter(int frames);

    // Frame log.
    QList<EmuFrameRecord> frameLog() const;
    QList<EmuFrameRecord> receivedFrames() const;
    QList<EmuFrameRecord> sentFrames() const;
    void clearFrameLog();
    int rejectedFrameCount() const;

    // Tasks in the device's buffer (finished ones wait for their acknowledgement).
    int taskCount() const;

    // The frame receiver's inter-byte timeout (200 ms); tests may shorten it.
    void setInterByteTimeout(int ms);

signals:
    // Emitted in the emulator's thread for every frame received.
    void frameReceived(const EmuFrameRecord &record);

private:
    struct Task
    {
        // Lost: taken, never finished (an aimed fault). Forgotten: run, and
        // then no longer known (it leaves the buffer).
        enum class Stage { Queued, Running, Done, Failed, Lost, Forgotten };
        quint8 tid = 0;
        QByteArray payload;  // the whole add-task payload, to recognise resends
        QByteArray command;
        Stage stage = Stage::Queued;
        QByteArray answer;
        bool secret = false;
        QPointer<EmuLink> link;
        // The aimed fault that struck the task, if any.
        bool faulted = false;
        EmuAimedFault fault;
        // Running: when it finishes (m_clock).
        qint64 dueMs = 0;

        bool finished() const { return stage == Stage::Done || stage == Stage::Failed; }
        quint8 statusByte() const;
    };
    struct Output
    {
        QPointer<EmuLink> link;
        quint8 id = 0;
        QByteArray payload;
        bool secret = false;
        // Bytes sent as they are, no frame (a mute link's stray bytes).
        bool unframed = false;
    };
    struct Delivery
    {
        QPointer<EmuLink> link;
        QList<EmuChunk> chunks;
    };

    template <typename F> void inOwnThread(F &&f) const;

    void attachLink(EmuLink *link);
    void onBytes(EmuLink *link, const QByteArray &bytes);
    EmuFrameRecord handleFrame(EmuLink *link, quint8 id, const QByteArray &payload, QList<Output> &out);
    void handleAddTask(EmuLink *link, quint8 id, const QByteArray &payload, QList<Output> &out);
    void handleAcknowledge(const QByteArray &payload);
    void handleResultRequest(EmuLink *link, quint8 id, const QByteArray &payload, QList<Output> &out);
    void handleClearBuffer(EmuLink *link, quint8 id, QList<Output> &out);
    void runTasks(QList<Output> &out);
    void finishDelayedTask();
    void execute(Task &task);
    void pushResult(const Task &task, QList<Output> &out);
    // A task run under the fault LostAfterRun or ForgottenAfterRun: its
    // result never comes (true).
    bool keepsResult(Task &task);
    // Whether the task's result is pushed once it has one: not with pushes
    // off, nor for a task its fault leaves to be asked for.
    bool pushes(const Task &task) const;
    // The tasks forgotten after their run leave the buffer.
    void dropForgotten();
    // Frames for out; none while the link is mute.
    QList<Delivery> prepare(const QList<Output> &out);
    // A frame answered: counts towards setMuteAfter.
    void countTowardsMute();
    static void deliver(const QList<Delivery> &deliveries);
    bool strikes(int &counter);
    // The first aimed fault of one of kinds that strikes command, if any.
    bool aimedFaultStrikes(const QByteArray &command, bool ignoredFrames, EmuAimedFault *struck);
    EmuFrameRecord record(EmuFrameRecord::Direction direction, const QString &link, quint8 id,
                const QByteArray &payload, const QByteArray &command, bool secret);
    int findTask(quint8 tid) const;

    mutable QMutex m_mutex;
    EmuState m_state;
    EmuFaults m_faults;
    bool m_push = true;
    QList<Task> m_tasks;
    // The last task acknowledged: a late resend of its add-task frame is
    // answered without running the command again.
    int m_lastAckedTid = -1;
    QByteArray m_lastAckedPayload;
    QPointer<EmuLink> m_lastAckedLink;
    QList<EmuFrameRecord> m_log;
    int m_interByteTimeoutMs;
    QElapsedTimer m_clock;
    QHash<EmuLink *, EmuFrameReader> m_readers;
    QTimer m_delayTimer;
    EmuTcpLink *m_tcp = nullptr;
    EmuPtyLink *m_pty = nullptr;
    quint16 m_tcpPort = 0;
    QString m_ptyPath;
};
