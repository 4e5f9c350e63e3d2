#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

// Fault switches of the emulator. A count says how many times a fault
// strikes before it switches itself off: 0 never, N the next N times,
// EmuFaults::Always every time.
struct EmuCommandFault
{
    enum class Form {
        ThreeBytes,  // "U", code, 00
        TwoBytes     // "U", code
    };
    quint8 errorCode = 0;
    Form form = Form::ThreeBytes;
    int times = -1;
};

// A result sent instead of the device's own for every command whose bytes
// (code, then parameters) begin with prefix. The task succeeds with answer.
struct EmuAnswerOverride
{
    QByteArray prefix;
    QByteArray answer;
    int times = -1;
};

struct EmuFaults
{
    static constexpr int Always = -1;
    static constexpr int DefaultGapMs = 300;

    // Device errors for given command codes, reported as task errors.
    QMap<quint8, EmuCommandFault> commandErrors;
    // Results replaced for commands, the first matching prefix wins.
    QList<EmuAnswerOverride> answerOverrides;
    // Replies to add-task frames that are not sent (the task is still taken).
    int droppedAddReplies = 0;
    // Every task runs this long before its result is ready.
    int resultDelayMs = 0;
    // Frames sent with a pause of gapMs between their halves.
    int frameGaps = 0;
    int gapMs = DefaultGapMs;
    // Frames sent with a wrong check byte.
    int badCheckBytes = 0;
    // Frames preceded by bytes that are no part of any frame.
    int garbageBeforeFrames = 0;
    QByteArray garbage = QByteArray::fromHex("0013a555fd00");
    // Results pushed for a task that is not the head of the host's queue.
    int foreignResults = 0;
};
