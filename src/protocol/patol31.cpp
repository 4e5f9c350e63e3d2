#include "protocol/patol31.h"

#include "protocol/lograte.h"
#include "protocol/logmask.h"

#include "bcd/crctable.h"
#include "logger/bytearraydump.h"

#include <QAbstractEventDispatcher>
#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr quint8 kStartByte = 0xFE;
constexpr quint8 kEscape = 0xFD;
constexpr quint8 kEscapedFD = 0xED;
constexpr quint8 kEscapedFE = 0xEE;
constexpr quint8 kMaxLengthLow = 0x7F;
constexpr quint8 kMaxLengthHigh = 0x7E;

// On the wire FD ED stands for a data byte FD, FD EE for a data byte FE.
const QByteArray escFD("\xFD\xED", 2);
const QByteArray escFE("\xFD\xEE", 2);

// The hunt for a start byte looks at this many bytes first (a start byte is
// mostly the first one), then at four times as many each time up to the most.
constexpr int kFirstLook = 16;
constexpr int kReadChunk = 4096;

const char kSentFrameMark[] = " >>------------------------------------------------ ";
const char kDumpCodec[] = "UTF-8";

const Crc8Table &crcTable()
{
    static const Crc8Table table;
    return table;
}

// CRC-8 of the identifier followed by size bytes.
quint8 frameCrc(quint8 id, const char *bytes, int size)
{
    const Crc8Table &table = crcTable();
    return table.compute(bytes, size, table.entry(Crc8Table::initialValue ^ id));
}

quint8 frameCrc(quint8 id, const QByteArray &bytes)
{
    return frameCrc(id, bytes.constData(), bytes.size());
}

inline bool needsEscape(quint8 byte)
{
    return byte == kEscape || byte == kStartByte;
}

// Writes byte at out, stuffed; returns the position after it.
inline char *putStuffed(char *out, quint8 byte)
{
    if (needsEscape(byte)) {
        *out++ = static_cast<char>(kEscape);
        *out++ = static_cast<char>(byte == kEscape ? kEscapedFD : kEscapedFE);
    } else {
        *out++ = static_cast<char>(byte);
    }
    return out;
}

QByteArray unstuff(const QByteArray &stuffed)
{
    const int size = stuffed.size();
    QByteArray out(size, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const quint8 *>(stuffed.constData());
    char *to = out.data();
    for (int i = 0; i < size; ++i) {
        const quint8 byte = in[i];
        if (byte == kEscape && i + 1 < size && (in[i + 1] == kEscapedFD || in[i + 1] == kEscapedFE)) {
            *to++ = static_cast<char>(in[i + 1] == kEscapedFD ? kEscape : kStartByte);
            ++i;
        } else {
            *to++ = static_cast<char>(byte);
        }
    }
    out.resize(int(to - out.constData()));
    return out;
}

QByteArray encodeFrame(quint8 id, const QByteArray &data)
{
    const int length = data.size();
    // Every stuffed byte takes two at most.
    QByteArray frame(3 + 2 * (1 + length + 1), Qt::Uninitialized);
    char *const begin = frame.data();
    char *out = begin;
    *out++ = static_cast<char>(kStartByte);
    *out++ = static_cast<char>(length & 0x7F);
    *out++ = static_cast<char>(static_cast<quint16>(length) >> 7);
    char *const body = out;
    out = putStuffed(out, id);
    const auto *in = reinterpret_cast<const quint8 *>(data.constData());
    for (int i = 0; i < length; ++i)
        out = putStuffed(out, in[i]);
    // The check byte covers exactly the bytes between the length and itself.
    const quint8 check = crcTable().compute(body, int(out - body));
    out = putStuffed(out, check);
    frame.resize(int(out - begin));
    return frame;
}

bool debugLogEnabled()
{
    const QLoggingCategory *category = QLoggingCategory::defaultCategory();
    return category && category->isDebugEnabled();
}

// The bytes of a rejected frame as its log entry shows them: its command is
// unknown, so only the transport header is shown, and of a long frame only
// the first bytes.
ByteArrayDump rejectedDump(const QByteArray &bytes)
{
    return ByteArrayDump(LogMask::unattributedFrame(bytes), kDumpCodec, PAtol31::RejectedDumpBytes);
}

} // namespace

PAtol31::PAtol31(const QPointer<QIODevice> &device)
    : m_device(device)
{
    startTurn();
}

PAtol31::PAtol31(QIODevice *device)
    : m_device(device)
{
    startTurn();
}

void PAtol31::setClock(Clock clock)
{
    m_clock = std::move(clock);
    startTurn();
}

qint64 PAtol31::now() const
{
    if (m_clock)
        return m_clock();
    static const QElapsedTimer system = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return system.elapsed();
}

bool PAtol31::stopRequested()
{
    const QThread *thread = QThread::currentThread();
    return thread && thread->isInterruptionRequested();
}

bool PAtol31::isValidFrameId(quint8 id)
{
    return id < 0xE0 || id == AsyncFrameId;
}

bool PAtol31::sendCommand(quint8 id, QByteArray data)
{
    const QByteArray frame = encodeFrame(id, data);
    logSentFrame(id, data, frame);
    return writeFrame(frame);
}

void PAtol31::logSentFrame(quint8 id, const QByteArray &payload, const QByteArray &frame)
{
    if (!debugLogEnabled())
        return;
    const QByteArray shown = payloadForLog(payload);
    // A payload shown with hidden bytes is framed anew, so that the logged
    // check byte tells nothing about the hidden ones.
    const QByteArray logged = shown == payload ? frame : encodeFrame(id, shown);
    qDebug().noquote() << kSentFrameMark << ByteArrayDump(logged, kDumpCodec);
}

QByteArray PAtol31::payloadForLog(const QByteArray &payload)
{
    return LogMask::hostPayload(payload);
}

bool PAtol31::writeFrame(const QByteArray &frame)
{
    if (!isUsable())
        return false;
    // The whole frame in one write: the line gets it at once.
    const bool written = m_device->write(frame) == frame.size();
    if (auto *port = qobject_cast<QSerialPort *>(m_device.data()))
        port->flush();
    return written;
}

bool PAtol31::isUsable() const
{
    return m_device && m_device->isOpen();
}

bool PAtol31::readByte(quint8 &byte)
{
    if (!isUsable())
        return false;
    char c = 0;
    if (m_device->read(&c, 1) != 1)
        return false;
    byte = static_cast<quint8>(c);
    return true;
}

int PAtol31::peekAvailable(char *to, int most)
{
    if (!isUsable())
        return 0;
    const qint64 available = m_device->bytesAvailable();
    if (available <= 0)
        return 0;
    const qint64 peeked = m_device->peek(to, qMin<qint64>(available, most));
    return peeked > 0 ? int(peeked) : 0;
}

void PAtol31::consume(int count)
{
    if (count > 0 && isUsable())
        m_device->skip(count);
}

bool PAtol31::logsReject()
{
    if (m_rejectEntry == RejectEntry::Undecided) {
        const bool logged = debugLogEnabled() && (!m_rejectLog || m_rejectLog->admit());
        m_rejectEntry = logged ? RejectEntry::Logged : RejectEntry::HeldBack;
    }
    return m_rejectEntry == RejectEntry::Logged;
}

// The read looks at what the device has (peek) and takes from it exactly the
// bytes that it has gone through, so that a read ends at the same byte of the
// line as one that takes byte after byte.
bool PAtol31::readData(quint8 &id, QByteArray &data)
{
    data.clear();
    id = 0;
    m_rejectEntry = RejectEntry::Undecided;
    startTurn();

    // Hunt for the start byte; an idle line ends the read quickly, and so
    // does a line that brings nothing but bytes outside frames for a turn's
    // time or a longest frame's length: the caller gets its event loop back,
    // and the bytes are dropped either way.
    const qint64 huntStart = m_turnStart;
    qint64 dropped = 0;
    int look = kFirstLook;
    for (;;) {
        if (!m_device || now() - huntStart >= TurnIntervalMs || dropped >= MaxFrameBytes
            || !waitForData(m_startByteTimeout))
            return false;
        char chunk[kReadChunk];
        const int got = peekAvailable(chunk, look);
        if (got == 0)
            return false;
        const void *start = std::memchr(chunk, kStartByte, size_t(got));
        if (start) {
            consume(int(static_cast<const char *>(start) - chunk) + 1);
            break;
        }
        consume(got);
        dropped += got;
        look = qMin(4 * look, kReadChunk);
    }

    // Inside a frame the read cannot give up without losing it: it lets the
    // thread's events run now and then instead, until the frame is complete,
    // rejected, or the thread is to stop.
    quint8 header[3] = {};
    for (quint8 &headerByte : header) {
        if (!takeTurnIfDue())
            return false;
        waitForData(m_byteTimeout);
        if (!readByte(headerByte))
            return false;
    }
    const quint8 lengthLow = header[0];
    const quint8 lengthHigh = header[1];
    id = header[2];
    if (!isValidFrameId(id) || lengthHigh > kMaxLengthHigh || lengthLow > kMaxLengthLow) {
        if (logsReject())
            qDebug().noquote() << "ERROR: LEN=" << int(lengthLow) << "ID=" << int(id);
        return false;
    }

    const int length = lengthHigh << 7 | lengthLow;
    // Every escape makes the body one byte longer; a payload of LEN bytes and
    // its check byte need at most LEN + 1 of them.
    const int longestExpected = 2 * length + 1;
    int expected = length;
    QByteArray body(longestExpected + 1, Qt::Uninitialized);
    char *const bodyBytes = body.data();
    int size = 0;
    bool afterEscape = false;
    bool abandoned = false;
    while (isUsable() && size != expected + 1) {
        if (!takeTurnIfDue())
            return false;
        waitForData(m_byteTimeout);
        // Never more than the frame still needs: what follows it is the next
        // read's.
        const int got = peekAvailable(bodyBytes + size, expected + 1 - size);
        if (got == 0)
            return false;
        const auto *bytes = reinterpret_cast<const quint8 *>(bodyBytes + size);
        int taken = 0;
        int kept = 0;
        for (; taken < got; ++taken) {
            const quint8 byte = bytes[taken];
            if (byte == kStartByte) {
                // The start byte goes with the abandoned frame.
                abandoned = true;
                kept = taken;
                ++taken;
                break;
            }
            const bool badEscape = afterEscape && byte != kEscapedFD && byte != kEscapedFE && byte != kEscape;
            afterEscape = byte == kEscape;
            if (afterEscape)
                ++expected;
            if (badEscape || expected > longestExpected) {
                abandoned = true;
                kept = ++taken;
                break;
            }
        }
        consume(taken);
        if (abandoned) {
            if (logsReject())
                qDebug().noquote() << "FRAME_ABANDONED" << rejectedDump(body.left(size + kept));
            size = 0;
            break;
        }
        size += got;
    }
    body.resize(size);
    if (abandoned || size != expected + 1) {
        if (logsReject())
            qDebug().noquote() << "ERROR: LEN=" << length << "ID=" << int(id) << rejectedDump(body);
        return false;
    }

    quint8 check = 0;
    if (body.endsWith(escFE)) {
        check = kStartByte;
        body.chop(2);
    } else if (body.endsWith(escFD)) {
        check = kEscape;
        body.chop(2);
    } else {
        check = static_cast<quint8>(body.back());
        body.chop(1);
    }

    QByteArray payload = unstuff(body);
    // The check byte is computed over the stuffed identifier and data. A check
    // byte computed before stuffing, as the published protocol has it, is
    // accepted too; the two differ only when FD or FE occur in the frame.
    if (frameCrc(id, body) != check && frameCrc(id, payload) != check) {
        if (logsReject())
            qDebug().noquote() << "CRC_ERROR" << rejectedDump(QByteArray(1, static_cast<char>(id)) + body);
        return false;
    }
    data = std::move(payload);
    return true;
}

bool PAtol31::waitForData(int ms)
{
    // Nothing can be read from a closed device, whatever it still buffers.
    if (!isUsable())
        return false;
    if (qobject_cast<QSerialPort *>(m_device.data()))
        return waitOnSerialPort(ms);
    if (auto *socket = qobject_cast<QAbstractSocket *>(m_device.data()))
        return waitOnSocket(socket, ms);
    // Buffers and files: the device's own wait.
    if (m_device->bytesAvailable() > 0)
        return true;
    if (m_device->waitForReadyRead(ms))
        return true;
    return m_device && m_device->bytesAvailable() > 0;
}

bool PAtol31::takeTurnIfDue()
{
    if (now() - m_turnStart >= TurnIntervalMs) {
        processPendingEvents();
        startTurn();
        if (stopRequested()) {
            qDebug().noquote() << "READ_STOPPED";
            return false;
        }
    }
    return isUsable();
}

void PAtol31::processPendingEvents()
{
    // Lets a queued send write its frame between two received bytes. The
    // socket notifiers stay out: the reads are ours.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

bool PAtol31::waitOnSocket(QAbstractSocket *socket, int ms)
{
    // The socket's wait blocks the thread; it is cut into turns.
    QElapsedTimer clock;
    clock.start();
    const QPointer<QAbstractSocket> guard = socket;
    for (;;) {
        if (!guard || !guard->isOpen())
            return false;
        if (guard->bytesAvailable() > 0)
            return true;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || guard->state() != QAbstractSocket::ConnectedState)
            return false;
        if (guard->waitForReadyRead(int(qMin<qint64>(left, TurnIntervalMs))))
            return true;
        if (!guard)
            return false;
        if (guard->bytesAvailable() > 0)
            return true;
        if (!takeTurnIfDue())
            return false;
    }
}

bool PAtol31::waitOnSerialPort(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // Ends a wait in which nothing else happens; made when the wait sleeps.
    std::unique_ptr<QTimer> wake;
    for (;;) {
        auto *port = qobject_cast<QSerialPort *>(m_device.data());
        if (!port || !port->isOpen())
            return false;
        if (port->bytesAvailable() > 0)
            return true;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || stopRequested())
            return false;
        const int step = int(qMin<qint64>(left, TurnIntervalMs));
        if (!QAbstractEventDispatcher::instance()) {
            // A thread without an event loop has no events to let through.
            port->waitForReadyRead(step);
            continue;
        }
        // The toolkit stops watching a port for input after a read that
        // would have blocked; any read of the port (this one takes nothing)
        // starts it again.
        char none = 0;
        port->peek(&none, 1);
        if (port->bytesAvailable() > 0)
            return true;
        // The thread sleeps until the port brings bytes (its notifier reads
        // them), a call is queued to it (a send of the command queue: its
        // frame goes out at once, between two received bytes if need be), or
        // the step is over.
        if (!wake) {
            wake = std::make_unique<QTimer>();
            wake->setSingleShot(true);
            wake->setTimerType(Qt::PreciseTimer);
        }
        wake->start(step);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
        startTurn();
    }
}
