#pragma once

#include <QByteArray>
#include <QList>

// Frames of the ATOL 3.1 link as the cash register sends and receives them:
//   FE, LEN & 0x7F, LEN >> 7, ID, stuffed data, check byte (stuffed),
// with FD escaped as FD ED and FE as FD EE, and a CRC-8 (poly 0x31, init 0xFF)
// over the identifier and the data as they stand on the wire.
namespace EmuFrame {

constexpr quint8 StartByte = 0xFE;
constexpr quint8 EscapeByte = 0xFD;
constexpr quint8 EscapedFD = 0xED;
constexpr quint8 EscapedFE = 0xEE;
constexpr quint8 AsyncFrameId = 0xF0;
constexpr int MaxLengthLow = 0x7F;
constexpr int MaxLengthHigh = 0x7E;

// Identifiers a receiver accepts: everything below 0xE0, and 0xF0.
bool isValidFrameId(quint8 id);

// FD -> FD ED, FE -> FD EE.
QByteArray stuff(const QByteArray &bytes);

quint8 crc8(const QByteArray &bytes);

enum class CheckByte { Good, Corrupted };

// The whole frame for payload under id. A corrupted check byte differs from
// the right one in every bit and is escaped like a good one.
QByteArray encode(quint8 id, const QByteArray &payload, CheckByte check = CheckByte::Good);

} // namespace EmuFrame

struct EmuDecodedFrame
{
    quint8 id = 0;
    QByteArray payload;
    // True when the sender computed the check byte over the identifier and
    // the data before stuffing (the device accepts both variants).
    bool crcOverPlainData = false;
};

// Device-side frame reader: bytes go in as they arrive, whole checked frames
// come out. It hunts for the start byte, checks the length and the identifier,
// undoes the stuffing, checks the CRC and drops a frame whose bytes stop for
// longer than the inter-byte timeout. A start byte inside a frame abandons it
// and begins the next one, so one damaged frame never costs the following one.
class EmuFrameReader
{
public:
    static constexpr int DefaultInterByteTimeoutMs = 200;

    void setInterByteTimeout(int ms) { m_interByteTimeoutMs = ms; }
    int interByteTimeout() const { return m_interByteTimeoutMs; }

    // nowMs: a monotonic clock reading taken when the bytes arrived.
    QList<EmuDecodedFrame> feed(const QByteArray &bytes, qint64 nowMs);
    void reset();

    int rejectedFrames() const { return m_rejected; }
    int skippedBytes() const { return m_skipped; }

private:
    enum class Stage { Hunt, LengthLow, LengthHigh, Identifier, Data, Check };

    void begin();
    void reject(const char *reason);
    void finish(quint8 checkByte, QList<EmuDecodedFrame> &out);

    Stage m_stage = Stage::Hunt;
    int m_interByteTimeoutMs = DefaultInterByteTimeoutMs;
    qint64 m_lastByteMs = 0;
    int m_length = 0;
    quint8 m_id = 0;
    bool m_escape = false;
    QByteArray m_wire;  // identifier and data as received (stuffed)
    QByteArray m_data;  // data after unstuffing
    int m_rejected = 0;
    int m_skipped = 0;
};
