/*
 * Builds and parses the register's link frames. encode stuffs the identifier and data, computes
 * the CRC-8 over the stuffed bytes, and prefixes the start byte and the length split into a
 * seven-bit low part and a high part. EmuFrameReader runs a byte-driven stage machine (Hunt,
 * lengths, identifier, data, check): it calls begin on every start byte, reject on any broken rule
 * and finish when the check byte arrives. The reader keeps its partial frame, escape flag and
 * last-byte time across feed calls, so a frame may arrive split over any number of reads.
 */
#include "emuframecodec.h"

#include "emulog.h"

#include "bcd/crctable.h"

namespace EmuFrame {

bool isValidFrameId(quint8 id)
{
    // Identifiers E0 through EF and F1 through FF are refused; F0 is the asynchronous one.
    return id < 0xE0 || id == AsyncFrameId;
}

// Example: 01 FE FD becomes 01 FD EE FD ED, so neither special byte appears raw inside a frame;
// the output grows by one byte per special byte.
QByteArray stuff(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        const auto b = static_cast<quint8>(c);
        if (b == EscapeByte) {
            out.append(char(EscapeByte)).append(char(EscapedFD));
        } else if (b == StartByte) {
            out.append(char(EscapeByte)).append(char(EscapedFE));
        } else {
            out.append(c);
        }
    }
    return out;
}

quint8 crc8(const QByteArray &bytes)
{
    // Built once on first use and shared by every later call.
    static const Crc8Table table;
    return table.compute(bytes);
}

QByteArray encode(quint8 id, const QByteArray &payload, CheckByte check)
{
    // The length field counts unstuffed payload bytes only, not the identifier; for 300 bytes the
    // two length bytes are 0x2C (300 & 0x7F) and 0x02 (300 >> 7).
    const int length = payload.size();
    QByteArray body;
    body.reserve(length + 1);
    body.append(char(id)).append(payload);
    const QByteArray wire = stuff(body);
    // The CRC covers the stuffed identifier and data, which is the form the reader checks first.
    quint8 crc = crc8(wire);
    if (check == CheckByte::Corrupted)
        crc = quint8(~crc);

    QByteArray frame;
    frame.reserve(wire.size() + 5);
    frame.append(char(StartByte));
    frame.append(char(length & 0x7F));
    frame.append(char((length >> 7) & 0xFF));
    frame.append(wire);
    // A check byte of FE or FD is itself escaped, so the frame may end with two bytes after the
    // data.
    frame.append(stuff(QByteArray(1, char(crc))));
    return frame;
}

} // namespace EmuFrame

using namespace EmuFrame;

QList<EmuDecodedFrame> EmuFrameReader::feed(const QByteArray &bytes, qint64 nowMs)
{
    QList<EmuDecodedFrame> out;
    for (const char c : bytes) {
        const auto b = static_cast<quint8>(c);
        // Checked only inside a frame. One call stamps every byte with the same nowMs, so the
        // timeout can fire only on the first byte of a call, and that byte is then handled from
        // Hunt.
        if (m_stage != Stage::Hunt && nowMs - m_lastByteMs > m_interByteTimeoutMs)
            reject("inter-byte timeout");
        m_lastByteMs = nowMs;

        if (b == StartByte) {
            // A start byte never stands inside a well-formed frame.
            if (m_stage != Stage::Hunt)
                reject("start byte inside the frame");
            // Stuffing hides every FE in the data, so an FE always opens a new frame.
            begin();
            continue;
        }

        switch (m_stage) {
        case Stage::Hunt:
            // Bytes between frames, such as stray bytes before a start byte, are only counted.
            ++m_skipped;
            break;
        case Stage::LengthLow:
            if (b > MaxLengthLow) {
                reject("length low part above 0x7F");
                break;
            }
            m_length = b;
            m_stage = Stage::LengthHigh;
            break;
        case Stage::LengthHigh:
            if (b > MaxLengthHigh) {
                reject("length high part above 0x7E");
                break;
            }
            // The high part carries bits 7 and up, so the longest length is 0x7E << 7 | 0x7F =
            // 16255.
            m_length |= int(b) << 7;
            m_stage = Stage::Identifier;
            break;
        case Stage::Identifier:
            if (!isValidFrameId(b)) {
                // Kept in m_wire only so the rejection log shows the refused identifier.
                m_wire.append(c);
                reject("invalid identifier");
                break;
            }
            m_id = b;
            m_wire.append(c);
            // An empty payload goes straight to the check byte.
            m_stage = m_length == 0 ? Stage::Check : Stage::Data;
            break;
        case Stage::Data:
            m_wire.append(c);
            if (m_escape) {
                m_escape = false;
                if (b == EscapedFD) {
                    m_data.append(char(EscapeByte));
                } else if (b == EscapedFE) {
                    m_data.append(char(StartByte));
                } else {
                    reject("bad escape sequence");
                    break;
                }
            } else if (b == EscapeByte) {
                // The escape byte adds no data; the next byte decides which byte it stands for.
                m_escape = true;
                break;
            } else {
                m_data.append(c);
            }
            // Completion counts unstuffed bytes, matching the length that encode writes.
            if (m_data.size() == m_length)
                m_stage = Stage::Check;
            break;
        case Stage::Check:
            if (m_escape) {
                m_escape = false;
                if (b == EscapedFD)
                    finish(EscapeByte, out);
                else if (b == EscapedFE)
                    finish(StartByte, out);
                else
                    reject("bad escape sequence in the check byte");
            } else if (b == EscapeByte) {
                m_escape = true;
            } else {
                finish(b, out);
            }
            break;
        }
    }
    return out;
}

void EmuFrameReader::reset()
{
    // Leaves the rejected and skipped counters, m_length and m_id as they were; begin clears the
    // length.
    m_stage = Stage::Hunt;
    m_escape = false;
    m_wire.clear();
    m_data.clear();
}

void EmuFrameReader::begin()
{
    reset();
    m_stage = Stage::LengthLow;
    m_length = 0;
}

void EmuFrameReader::reject(const char *reason)
{
    // In Hunt there is no frame to abandon, so nothing is counted or logged.
    if (m_stage == Stage::Hunt)
        return;
    ++m_rejected;
    // The frame's command is unknown, and it may carry a password: as the
    // host does, the log shows the identifier and the first two data bytes
    // (the transport header) and hides the rest.
    constexpr int Shown = 3;
    QByteArray received = m_wire.left(Shown).toHex(' ');
    if (m_wire.size() > Shown)
        received += " <" + QByteArray::number(m_wire.size() - Shown) + " bytes hidden>";
    qCDebug(lcEmulator).noquote() << "FRAME_REJECTED" << reason << "LEN=" << m_length << "RECEIVED=" << received;
    reset();
}

void EmuFrameReader::finish(quint8 checkByte, QList<EmuDecodedFrame> &out)
{
    EmuDecodedFrame frame;
    frame.id = m_id;
    frame.payload = m_data;
    // Tries the CRC over the stuffed bytes first, then over the identifier plus unstuffed data.
    // With no escapes in the frame both are equal, so the first test wins and crcOverPlainData
    // stays false.
    if (crc8(m_wire) == checkByte) {
        frame.crcOverPlainData = false;
    } else if (crc8(QByteArray(1, char(m_id)) + m_data) == checkByte) {
        frame.crcOverPlainData = true;
    } else {
        // Appended so the rejection log's byte count includes the check byte.
        m_wire.append(char(checkByte));
        reject("bad check byte");
        return;
    }
    // The buffers are cleared only after the frame has copied m_id and m_data.
    reset();
    out.append(frame);
}
