#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QPointer>

#include <functional>
#include <utility>

class LogRateLimit;
class QAbstractSocket;

// Host side of the ATOL 3.1 transport layer: frames one transport payload
// under a frame identifier and writes it to the link device, or reads one
// frame from it, checks it and returns identifier and decoded payload.
//
// Frame on the wire: FE, LEN & 0x7F, LEN >> 7, identifier, data, CRC-8.
// LEN counts the payload bytes before stuffing; identifier, data and the
// check byte are stuffed (FD -> FD ED, FE -> FD EE).
//
// The link worker makes one on the stack around its port or socket for each
// send and each read; the codec keeps no state between operations. A frame
// goes out in one write; a read takes what the device has in one call, but
// never bytes past the frame it reads.
//
// A device may send without pause. While a read waits for bytes or reads a
// frame, the thread's pending events (a queued send, say) get a turn at least
// every TurnIntervalMs, and a stop request of the thread
// (QThread::requestInterruption) ends the read. A hunt for the start byte
// that finds only bytes outside frames for TurnIntervalMs, or for as many
// bytes as the longest frame has, gives up, so that the caller can return to
// its event loop; the frame rules are the same.
//
// A wait on a serial port sleeps in the thread's event loop: bytes from the
// port and calls queued to the thread (a send) end it at once.
//
// The time limits of a read (the hunt's and the turns') are taken on the
// system's monotonic clock, or on a clock of the caller's (setClock): a read
// from a buffer on a clock that stands still gives the same result however
// slowly the machine runs. The waits for bytes are timed on the system's
// clock in either case.
class PAtol31
{
public:
    // Milliseconds since some fixed point, never going back.
    using Clock = std::function<qint64()>;

    // Identifier of the frames the device sends on its own.
    static constexpr quint8 AsyncFrameId = 0xF0;
    // No frame: what a link worker reports as the last frame it wrote when it
    // has written none on its link.
    static constexpr int NoFrame = -1;

    // How long a read waits for a start byte, and for every further byte.
    static constexpr int StartByteTimeoutMs = 10;
    static constexpr int ByteTimeoutMs = 200;

    // The longest payload a receiver takes: length bytes 7F 7E.
    static constexpr int MaxPayloadSize = (0x7E << 7) | 0x7F;
    // The longest frame on the wire: start byte, length, identifier, that
    // payload and the check byte, every byte after the length escaped.
    static constexpr int MaxFrameBytes = 3 + 2 * (1 + MaxPayloadSize + 1);

    // How much of what the device sent, and no read has taken yet, the
    // link's port or socket holds: two longest frames. A device that sends
    // faster than the link reads waits for room (the connection's flow
    // control, the serial line's system buffer) instead of filling the
    // program's memory.
    static constexpr int ReadBufferBytes = 2 * MaxFrameBytes;

    // The longest a read runs without giving the thread's events a turn.
    static constexpr int TurnIntervalMs = 20;
    // How many bytes the log entry of a rejected frame shows.
    static constexpr int RejectedDumpBytes = 16;

    explicit PAtol31(const QPointer<QIODevice> &device);
    explicit PAtol31(QIODevice *device);

    // Frames data under id and writes the frame in one write (and, on a
    // serial port, one flush). Does nothing when the device is gone or closed.
    // True when the whole frame went to the device.
    bool sendCommand(quint8 id, QByteArray data);

    // Reads one frame. On success id holds the frame identifier and data the
    // decoded payload; on failure data is empty and the cause is logged.
    bool readData(quint8 &id, QByteArray &data);

    // True when at least one byte can be read, waiting about ms at most.
    bool waitForData(int ms);

    static bool isValidFrameId(quint8 id);

    // True when the thread this runs in has been asked to stop; the link
    // workers' read loops end then.
    static bool stopRequested();

    // Entries about rejected frames go through this limit (owned by the
    // caller, who flushes it); without one every rejected frame is logged.
    void setRejectLog(LogRateLimit *limit) { m_rejectLog = limit; }

    // The clock of the read's time limits; an empty one is the system's.
    void setClock(Clock clock);

    // The waits of readData; the link always uses the defaults above.
    void setStartByteTimeout(int ms) { m_startByteTimeout = ms; }
    void setByteTimeout(int ms) { m_byteTimeout = ms; }
    int startByteTimeout() const { return m_startByteTimeout; }
    int byteTimeout() const { return m_byteTimeout; }

private:
    bool isUsable() const;
    bool readByte(quint8 &byte);
    // Copies up to most of the bytes the device has, leaving them there.
    int peekAvailable(char *to, int most);
    // Takes count bytes from the device.
    void consume(int count);
    bool waitOnSerialPort(int ms);
    bool waitOnSocket(QAbstractSocket *socket, int ms);
    // Gives the thread's pending events a turn when the last one is
    // TurnIntervalMs ago. False when the read is to end: the thread was asked
    // to stop, or the device is gone or closed.
    bool takeTurnIfDue();
    // The time on the read's clock, in ms.
    qint64 now() const;
    void startTurn() { m_turnStart = now(); }
    static void processPendingEvents();
    // Whether the rejected frame of this read is logged; asked once a read.
    bool logsReject();
    bool writeFrame(const QByteArray &frame);

    // The log entry of a frame written to the link.
    static void logSentFrame(quint8 id, const QByteArray &payload, const QByteArray &frame);
    // The payload as the log shows it; the one place where bytes that must
    // not reach the log are to be hidden.
    static QByteArray payloadForLog(const QByteArray &payload);

    QPointer<QIODevice> m_device;
    int m_startByteTimeout = StartByteTimeoutMs;
    int m_byteTimeout = ByteTimeoutMs;
    LogRateLimit *m_rejectLog = nullptr;
    Clock m_clock;
    qint64 m_turnStart = 0;
    enum class RejectEntry { Undecided, Logged, HeldBack };
    RejectEntry m_rejectEntry = RejectEntry::Undecided;
};
