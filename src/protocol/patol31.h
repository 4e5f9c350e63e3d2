#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QPointer>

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
// send and each read; the codec keeps no state between operations. A serial
// port is flushed after every byte.
//
// A device may send without pause. While a read waits for bytes or reads a
// frame, the thread's pending events (a queued send, say) get a turn at least
// every TurnIntervalMs, and a stop request of the thread
// (QThread::requestInterruption) ends the read. A hunt for the start byte
// that finds only bytes outside frames for TurnIntervalMs gives up, so that
// the caller can return to its event loop; the frame rules are the same.
class PAtol31
{
public:
    // Identifier of the frames the device sends on its own.
    static constexpr quint8 AsyncFrameId = 0xF0;

    // How long a read waits for a start byte, and for every further byte.
    static constexpr int StartByteTimeoutMs = 10;
    static constexpr int ByteTimeoutMs = 200;

    // The longest payload a receiver takes: length bytes 7F 7E.
    static constexpr int MaxPayloadSize = (0x7E << 7) | 0x7F;

    // The longest a read runs without giving the thread's events a turn.
    static constexpr int TurnIntervalMs = 20;
    // How many bytes the log entry of a rejected frame shows.
    static constexpr int RejectedDumpBytes = 16;

    explicit PAtol31(const QPointer<QIODevice> &device);
    explicit PAtol31(QIODevice *device);

    // Frames data under id and writes the frame byte by byte. Does nothing
    // when the device is gone or closed.
    void sendCommand(quint8 id, QByteArray data);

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

    // The waits of readData; the link always uses the defaults above.
    void setStartByteTimeout(int ms) { m_startByteTimeout = ms; }
    void setByteTimeout(int ms) { m_byteTimeout = ms; }
    int startByteTimeout() const { return m_startByteTimeout; }
    int byteTimeout() const { return m_byteTimeout; }

private:
    bool isUsable() const;
    bool readByte(quint8 &byte);
    bool waitOnSerialPort(int ms);
    bool waitOnSocket(QAbstractSocket *socket, int ms);
    // Gives the thread's pending events a turn when the last one is
    // TurnIntervalMs ago. False when the read is to end: the thread was asked
    // to stop, or the device is gone or closed.
    bool takeTurnIfDue();
    static void processPendingEvents();
    // Whether the rejected frame of this read is logged; asked once a read.
    bool logsReject();
    void writeFrame(const QByteArray &frame);

    // The log entry of a frame written to the link.
    static void logSentFrame(quint8 id, const QByteArray &payload, const QByteArray &frame);
    // The payload as the log shows it; the one place where bytes that must
    // not reach the log are to be hidden.
    static QByteArray payloadForLog(const QByteArray &payload);

    QPointer<QIODevice> m_device;
    int m_startByteTimeout = StartByteTimeoutMs;
    int m_byteTimeout = ByteTimeoutMs;
    LogRateLimit *m_rejectLog = nullptr;
    QElapsedTimer m_turnClock;
    enum class RejectEntry { Undecided, Logged, HeldBack };
    RejectEntry m_rejectEntry = RejectEntry::Undecided;
};
