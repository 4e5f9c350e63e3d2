#pragma once

#include <QByteArray>
#include <QtGlobal>

// What the answer of each device command looks like, the one place that
// knows it. An answer of another form is no result of its command: a register
// that serves two hosts may answer another host's task under the same
// identifier, and such an answer must not be taken for the command's own.
namespace FrAnswerForm {

enum class Form {
    // A command of no known form: any answer is its own.
    Any,
    // "U", 00, and at most one byte more: the commands that only succeed.
    ResultCode,
    // "U", 00, then the data read: table cells, registers, the fiscal
    // storage, requisites read back, the time zone, the version.
    Data,
    // "U", 00, then the sales and the purchases of the shift (0x58).
    ShiftTotals,
    // "D", then the state (0x3F).
    State,
    // "M", then the cash in the drawer (0x4D).
    Money,
    // The device type (0xA5): no letter, its first byte the error code.
    DeviceType,
};

// The form of the answer to a command, by its code.
Form formOf(quint8 commandCode);

// The device refused the command although its answer came as a result:
// "U", a code other than 0, then anything. Every command may be refused so.
bool isFailure(const QByteArray &answer);

// A device-state answer: "D" and every byte up to the mode byte.
bool isStateAnswer(const QByteArray &answer);

// answer is one that command (code, then parameters) gives: its own form or
// a refusal (isFailure).
bool fits(const QByteArray &command, const QByteArray &answer);

// The name of a form, for the log.
const char *name(Form form);

} // namespace FrAnswerForm
