#include "protocol/patol31.h"

#include "protocol/lograte.h"
#include "protocol/logmask.h"

#include "bcd/crctable.h"
#include "logger/bytearraydump.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QThread>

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

const char kSentFrameMark[] = " >>------------------------------------------------ ";
const char kDumpCodec[] = "UTF-8";

const Crc8Table &crcTable()
{
    static const Crc8Table table;
    return table;
}

// CRC-8 of the identifier followed by bytes.
quint8 frameCrc(quint8 id, const QByteArray &bytes)
{
    const Crc8Table &table = crcTable();
    auto crc = table.entry(Crc8Table::initialValue ^ id);
    for (const char c : bytes)
        crc = table.entry(crc ^ static_cast<quint8>(c));
    return crc;
}

void appendStuffed(QByteArray &out, quint8 byte)
{
    if (byte == kEscape)
        out.append(escFD);
    else if (byte == kStartByte)
        out.append(escFE);
    else
        out.append(static_cast<char>(byte));
}

QByteArray unstuff(const QByteArray &stuffed)
{
    QByteArray out;
    out.reserve(stuffed.size());
    const int size = stuffed.size();
    for (int i = 0; i < size; ++i) {
        const auto byte = static_cast<quint8>(stuffed.at(i));
        if (byte == kEscape && i + 1 < size) {
            const auto next = static_cast<quint8>(stuffed.at(i + 1));
            if (next == kEscapedFD || next == kEscapedFE) {
                out.append(static_cast<char>(next == kEscapedFD ? kEscape : kStartByte));
                ++i;
                continue;
            }
        }
        out.append(static_cast<char>(byte));
    }
    return out;
}

QByteArray encodeFrame(quint8 id, const QByteArray &data)
{
    const int length = data.size();
    QByteArray frame;
    frame.reserve(length + 8);
    frame.append(static_cast<char>(kStartByte));
    frame.append(static_cast<char>(length & 0x7F));
    frame.append(static_cast<char>(static_cast<quint16>(length) >> 7));
    constexpr int bodyStart = 3;
    appendStuffed(frame, id);
    for (const char c : data)
        appendStuffed(frame, static_cast<quint8>(c));
    // The check byte covers exactly the bytes between the length and itself.
    const quint8 check = crcTable().compute(frame.constData() + bodyStart, frame.size() - bodyStart);
    appendStuffed(frame, check);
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
    m_turnClock.start();
}

PAtol31::PAtol31(QIODevice *device)
    : m_device(device)
{
    m_turnClock.start();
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

void PAtol31::sendCommand(quint8 id, QByteArray data)
{
    const QByteArray frame = encodeFrame(id, data);
    logSentFrame(id, data, frame);
    writeFrame(frame);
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

void PAtol31::writeFrame(const QByteArray &frame)
{
    for (const char byte : frame) {
        if (!isUsable())
            continue;
        m_device->write(&byte, 1);
        if (auto *port = qobject_cast<QSerialPort *>(m_device.data()))
            port->flush();
    }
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

bool PAtol31::logsReject()
{
    if (m_rejectEntry == RejectEntry::Undecided) {
        const bool logged = debugLogEnabled() && (!m_rejectLog || m_rejectLog->admit());
        m_rejectEntry = logged ? RejectEntry::Logged : RejectEntry::HeldBack;
    }
    return m_rejectEntry == RejectEntry::Logged;
}

bool PAtol31::readData(quint8 &id, QByteArray &data)
{
    data.clear();
    id = 0;
    m_rejectEntry = RejectEntry::Undecided;
    m_turnClock.restart();

    // Hunt for the start byte; an idle line ends the read quickly, and so
    // does a line that brings nothing but bytes outside frames for a turn's
    // time: the caller gets its event loop back, and the bytes are dropped
    // either way.
    QElapsedTimer hunt;
    hunt.start();
    quint8 byte = 0;
    do {
        if (!m_device || hunt.elapsed() >= TurnIntervalMs || !waitForData(m_startByteTimeout)
            || !readByte(byte))
            return false;
    } while (byte != kStartByte);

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
    QByteArray body;
    body.reserve(length + 4);
    while (isUsable() && body.size() != expected + 1) {
        if (!takeTurnIfDue())
            return false;
        waitForData(m_byteTimeout);
        if (!readByte(byte))
            return false;
        if (byte == kStartByte) {
            if (logsReject())
                qDebug().noquote() << "FRAME_ABANDONED" << rejectedDump(body);
            body.clear();
            break;
        }
        const bool afterEscape = !body.isEmpty() && static_cast<quint8>(body.back()) == kEscape;
        body.append(static_cast<char>(byte));
        if (byte == kEscape)
            ++expected;
        const bool badEscape = afterEscape && byte != kEscapedFD && byte != kEscapedFE && byte != kEscape;
        if (badEscape || expected > longestExpected) {
            if (logsReject())
                qDebug().noquote() << "FRAME_ABANDONED" << rejectedDump(body);
            body.clear();
            break;
        }
    }
    if (body.size() != expected + 1) {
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
    data = payload;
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
    if (m_turnClock.elapsed() >= TurnIntervalMs) {
        processPendingEvents();
        m_turnClock.restart();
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
    const int pollMs = qMax(qMin(ms / 1000, 20), 10);
    const int sleepMs = qMin(ms / 1000, 20);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        auto *port = qobject_cast<QSerialPort *>(m_device.data());
        if (!port || !port->isOpen())
            return false;
        if (port->bytesAvailable() > 0)
            return true;
        if (clock.elapsed() >= ms)
            return false;
        port->waitForReadyRead(pollMs);
        if (!m_device)
            return false;
        if (port->bytesAvailable() > 0)
            return true;
        if (sleepMs > 0)
            QThread::msleep(static_cast<unsigned long>(sleepMs));
        processPendingEvents();
        m_turnClock.restart();
        if (stopRequested())
            return false;
    }
}
