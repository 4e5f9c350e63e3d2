#pragma once

#include <QByteArray>

// What the device-link log may show of a frame. Passwords travel in a few
// commands and answers: the mode-entry password (command 0x56), the cashier
// password (table 3, field 1) and the modem password (table 17, row 3,
// field 1), written with 0x50 and read with 0x46. The log shows each of their
// bytes as '*' and keeps every length, so a dump still tells how the frame
// was built. The bytes on the wire are never changed: these functions return
// copies for the log only.
namespace LogMask {

constexpr char MaskByte = '*';

// A transport payload the host sends (add task, acknowledge, result request,
// clear buffer) with the secret bytes of its device command masked.
QByteArray hostPayload(const QByteArray &payload);

// True when the device's answer to the task with this add-task payload
// carries a secret (the read of a password cell).
bool answerCarriesSecret(const QByteArray &taskPayload);

// A device command answer ("U", code, data) to the task with this add-task
// payload: for a password cell the data after "U" and the code is masked.
QByteArray deviceAnswer(const QByteArray &answer, const QByteArray &taskPayload);

// A frame the device sent about the task with this add-task payload: the
// transport status (A6 and A7 followed by the task identifier) and then the
// answer, masked as deviceAnswer() does.
QByteArray deviceFrame(const QByteArray &frameData, const QByteArray &taskPayload);

// Frame data whose command is not known (a frame the codec rejected, or one
// that matches no queued task): the first two bytes are kept, the rest is
// masked.
QByteArray unattributedFrame(const QByteArray &frameData);

} // namespace LogMask
