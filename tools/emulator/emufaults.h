#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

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

// The commands an aimed fault strikes: the command's bytes (code, then
// parameters, without the access password) compared with a pattern, byte by
// byte where the mask byte is FF; the command may be longer than the pattern.
struct EmuFaultTarget
{
    QByteArray pattern;
    QByteArray mask;

    bool matches(const QByteArray &command) const;
    // Hexadecimal bytes with "??" for any byte: "e8 ?? ?? ?? 08 04".
    QString toString() const;

    // Every command of this code.
    static EmuFaultTarget command(quint8 code);
    // Every command whose bytes begin with these.
    static EmuFaultTarget prefix(const QByteArray &bytes);
    // Reads (46) or writes (50) of one table cell.
    static EmuFaultTarget cellRead(quint8 table, quint16 row, quint8 field);
    static EmuFaultTarget cellWrite(quint8 table, quint16 row, quint8 field);
    // Requisites of one tag sent with E8, or read back with E9.
    static EmuFaultTarget requisite(quint16 tag);
    static EmuFaultTarget tagRead(quint16 tag);

    // "cmd:3f", "cell-read:3:1:1", "cell-write:19:1:1", "tag:1008",
    // "tag-read:1018", or hexadecimal bytes with "??" ("a4 43", "e8????? 0804").
    // Numbers of cells and tags are decimal. False for anything else.
    static bool parse(const QString &text, EmuFaultTarget *target);
};

// A fault aimed at the commands of a target: from the occurrence-th matching
// command on, for times matching commands (EmuFaults::Always: every one).
// Matching commands are counted as new tasks (a resent add-task frame is the
// same task), but for IgnoredFrame, which counts every frame heard.
struct EmuAimedFault
{
    enum class Kind {
        Error,         // the task fails: "U", code (, 00)
        LostAddReply,  // the task is taken and runs; the reply to its first add-task frame is lost
        IgnoredFrame,  // the add-task frame is not heard at all: no reply, no task
        LostResult,    // the task is taken and never finishes: no push, result requests get A2
        ForgottenTask, // the task is taken (A1) and then forgotten: no push, result requests get B3
        LostAfterRun,  // the task is taken and runs (its effect stays), its result never comes: as LostResult
        Slow,          // the task runs for durationMs (A2 meanwhile), then finishes as it would have
        NoEffect,      // the task succeeds with the command's good answer, but the state stays as it was
        // The task is taken and runs (its effect stays), then forgotten: no
        // push, result requests get B3 (a register switched off and on, or
        // its buffer cleared by another host, after the run).
        ForgottenAfterRun,
        // The task is taken and runs (its effect stays: the document is
        // made), then fails with errorCode; 67 leaves the register without
        // paper (the paper ran out while the document printed).
        ErrorAfterRun,
        OnRequest,     // the task runs as it would; its result is never pushed, only given on request
    };

    EmuFaultTarget target;
    Kind kind = Kind::Error;
    quint8 errorCode = 0;
    EmuCommandFault::Form form = EmuCommandFault::Form::ThreeBytes;
    // Slow: how long the task runs, from when it starts.
    int durationMs = 0;
    int occurrence = 1;
    int times = 1;
    // Matching commands counted so far.
    int seen = 0;

    static EmuAimedFault error(const EmuFaultTarget &target, quint8 errorCode, int occurrence = 1,
                               int times = 1,
                               EmuCommandFault::Form form = EmuCommandFault::Form::ThreeBytes);
    static EmuAimedFault of(Kind kind, const EmuFaultTarget &target, int occurrence = 1, int times = 1);
    static EmuAimedFault slow(const EmuFaultTarget &target, int durationMs, int occurrence = 1, int times = 1);

    // Counts a matching command; true when the fault strikes it.
    bool strikes(const QByteArray &command);
    // "error", "lost-reply", "ignore", "lost-result", "forget", "lost-after-run", "slow", "no-effect",
    // "forget-after-run", "error-after-run", "on-request".
    static QString kindName(Kind kind);
    static bool parseKind(const QString &text, Kind *kind);
    // KIND,TARGET[,code=XX][,form=2|3][,ms=N][,at=N][,times=N|always], as the
    // program's --fault option takes it; error and error-after-run need
    // code, slow needs ms.
    // False (with *error set) for anything else.
    static bool parse(const QString &text, EmuAimedFault *fault, QString *error);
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
    // Faults aimed at particular commands, cells or tags; the first one that
    // strikes a command decides.
    QList<EmuAimedFault> aimedFaults;
    // A mute link: every frame heard is dropped and nothing is sent, the
    // links staying open (a register switched off, or at another speed,
    // behind an open serial adapter). With garbageBeforeFrames striking, a
    // frame heard gets the stray bytes alone instead.
    bool muted = false;
    // The link goes mute once it has answered this many more frames (0: never).
    int muteAfterFrames = 0;
};
