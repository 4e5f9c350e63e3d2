/*
 * Makes log copies of transport payloads and device frames in which password bytes become MaskByte
 * and every length stays as it was. Each function takes its bytes by value or copies them through
 * maskedFrom, so the caller's array is left as it is. The add-task payload decides everything:
 * hostPayload masks the password of a mode entry or the value written to a secret cell.
 * answerCarriesSecret says whether the answer to that task is a read of a secret cell, and
 * deviceAnswer and deviceFrame then mask everything after the headers in front of the answer data.
 */
#include "protocol/logmask.h"

#include "protocol/frcommandcodes.h"
#include "protocol/frtransport.h"

namespace {

using namespace FrTransport;

// Cell address after the command code: table, 00, row, field; a written
// value follows.
constexpr int CellTableOffset = ParametersOffset;
constexpr int CellRowOffset = ParametersOffset + 2;
constexpr int CellFieldOffset = ParametersOffset + 3;
constexpr int CellValueOffset = ParametersOffset + 4;
// Mode-entry command: the mode byte, then the password.
constexpr int ModePasswordOffset = ParametersOffset + 1;
// "U" and the error code in front of a command's data.
constexpr int AnswerHeaderSize = 2;

quint8 byteAt(const QByteArray &bytes, int index)
{
    return static_cast<quint8>(bytes.at(index));
}

// A negative offset counts as 0, and an offset at or past the end leaves the copy unchanged; for 6
// bytes and offset 4, bytes 4 and 5 are masked.
QByteArray maskedFrom(QByteArray bytes, int offset)
{
    for (int i = qMax(offset, 0); i < bytes.size(); ++i)
        bytes[i] = LogMask::MaskByte;
    return bytes;
}

bool isAddTask(const QByteArray &payload)
{
    // The size check makes the command code byte read by callers lie inside the payload.
    return payload.size() > CommandCodeOffset && byteAt(payload, 0) == toByte(TransportCommand::AddTask);
}

bool addressesSecretCell(const QByteArray &payload)
{
    // A payload too short to hold table, row and field counts as not secret and is logged
    // unmasked.
    return payload.size() > CellFieldOffset
        && FrSecretCell::isSecret(byteAt(payload, CellTableOffset), byteAt(payload, CellRowOffset),
                                  byteAt(payload, CellFieldOffset));
}

} // namespace

namespace LogMask {

QByteArray hostPayload(const QByteArray &payload)
{
    if (!isAddTask(payload))
        return payload;
    switch (byteAt(payload, CommandCodeOffset)) {
    case FrCommandCode::SetMode:
        return maskedFrom(payload, ModePasswordOffset);
    case FrCommandCode::SaveTableCell:
        return addressesSecretCell(payload) ? maskedFrom(payload, CellValueOffset) : payload;
    default:
        return payload;
    }
}

bool answerCarriesSecret(const QByteArray &taskPayload)
{
    return isAddTask(taskPayload) && byteAt(taskPayload, CommandCodeOffset) == FrCommandCode::ReadTableCell
        && addressesSecretCell(taskPayload);
}

QByteArray deviceAnswer(const QByteArray &answer, const QByteArray &taskPayload)
{
    return answerCarriesSecret(taskPayload) ? maskedFrom(answer, AnswerHeaderSize) : answer;
}

QByteArray deviceFrame(const QByteArray &frameData, const QByteArray &taskPayload)
{
    if (frameData.isEmpty() || !answerCarriesSecret(taskPayload))
        return frameData;
    // A6 and A7 are followed by the task identifier, so their answer starts at byte 2 and any
    // other status's at byte 1; for A6 with 'U' and code, masking starts at byte 4.
    const quint8 status = byteAt(frameData, 0);
    const bool namesTask = status == toByte(TaskStatus::AsyncResult) || status == toByte(TaskStatus::AsyncError);
    const int answerOffset = namesTask ? 2 : 1;
    return maskedFrom(frameData, answerOffset + AnswerHeaderSize);
}

QByteArray unattributedFrame(const QByteArray &frameData)
{
    // Only the first two bytes stay readable, because the command is unknown and any later byte
    // could be a secret.
    return maskedFrom(frameData, 2);
}

} // namespace LogMask
