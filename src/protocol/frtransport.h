#pragma once

#include <QtGlobal>

// The buffered-task transport of the ATOL 3.1 protocol as the host uses it.

// First byte of a transport payload from the host.
enum class TransportCommand : quint8 {
    AddTask = 0xC1,     // C1 02 TID 00 00 code parameters
    Acknowledge = 0xC2, // C2 TID: the host has taken the task's result
    RequestResult = 0xC3, // C3 TID: state or result of the task
    ClearBuffer = 0xC4, // C4: drop every task in the device's buffer
};

// First byte of a device frame about a task.
enum class TaskStatus : quint8 {
    Pending = 0xA1,
    InProgress = 0xA2,
    Result = 0xA3,          // A3 answer (reply to a result request)
    Failed = 0xA4,          // A4 error answer (reply to a result request)
    AsyncResult = 0xA6,     // A6 TID answer (frame 0xF0)
    AsyncError = 0xA7,      // A7 TID answer (frame 0xF0)
    // Replies to an add-task frame that say the task was not taken.
    BufferFull = 0xB1,      // the register's task buffer is full
    TidInUse = 0xB2,        // a task under this identifier is there already
    IllegalValue = 0xB4,    // the request is not one the register takes
    // Reply to a result request: the register holds no task of that TID.
    NoSuchTask = 0xB3,
};

namespace FrTransport {

// Second byte of every add-task payload.
constexpr quint8 AddTaskFlags = 0x02;
// C1, flags, TID and the two zero bytes of the access password.
constexpr int AddTaskHeaderSize = 5;
constexpr int AddTaskTidOffset = 2;
// The device command code, followed by its parameters.
constexpr int CommandCodeOffset = AddTaskHeaderSize;
constexpr int ParametersOffset = CommandCodeOffset + 1;

// Identifiers the host issues run 1 to 222 and then start again at 1.
constexpr quint8 MaxHostId = 222;

constexpr quint8 toByte(TransportCommand command) { return static_cast<quint8>(command); }
constexpr quint8 toByte(TaskStatus status) { return static_cast<quint8>(status); }

// The reply to an add-task frame says that the register took the task: it
// waits, runs, has its result or has failed.
constexpr bool isTaskTaken(quint8 status)
{
    return status >= toByte(TaskStatus::Pending) && status <= toByte(TaskStatus::Failed);
}

// The reply to an add-task frame says that the register did not take the
// task: it never runs.
constexpr bool isTaskRefused(quint8 status)
{
    return status == toByte(TaskStatus::BufferFull) || status == toByte(TaskStatus::TidInUse)
           || status == toByte(TaskStatus::IllegalValue);
}

} // namespace FrTransport
