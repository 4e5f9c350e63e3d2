#pragma once

#include "support/scriptedlink.h"

#include "korvoroot.h"

#include "emulator/fremulator.h"
#include "emulator/fremulatorrunner.h"

#include <QString>
#include <QStringList>
#include <QtTest>

#include <algorithm>
#include <memory>

// What the tests of the page base and of its mode change share: the outcome
// of a mode change, and the emulated register the change talks to.

// The outcome of a mode change: its mode, whether it failed, and the code.
struct ModeResult
{
    quint8 mode;
    bool error;
    quint8 code;
    bool operator==(const ModeResult &other) const
    {
        return mode == other.mode && error == other.error && code == other.code;
    }
};

inline char *toString(const ModeResult &r)
{
    return qstrdup(QString("(%1, %2, %3)").arg(r.mode).arg(r.error ? "true" : "false").arg(r.code).toUtf8());
}

Q_DECLARE_METATYPE(ModeResult)

// The emulator on a TCP port in mode and sub-mode, the link settings
// pointing at it.
inline void prepareEmulatedRegister(std::unique_ptr<FrEmulatorRunner> &device, quint8 mode, quint8 subMode)
{
    device = std::make_unique<FrEmulatorRunner>();
    QVERIFY((*device)->listenTcp(0));
    (*device)->updateState([=](EmuState &s) {
        s.mode = mode;
        s.subMode = subMode;
    });
    useTcpLink("127.0.0.1", (*device)->tcpPort());
}

// The same, with the root's link open to it and its frame log empty.
inline void connectEmulatedRegister(std::unique_ptr<FrEmulatorRunner> &device, KorvoRoot &root, quint8 mode,
                                    quint8 subMode)
{
    prepareEmulatedRegister(device, mode, subMode);
    if (QTest::currentTestFailed())
        return;
    root.startController();
    QTRY_VERIFY(root.controller()->isConnected());
    (*device)->clearFrameLog();
}

// The device commands the emulator received, as hex codes.
inline QString receivedCommands(const FrEmulatorRunner &device)
{
    QStringList out;
    const auto frames = device->receivedFrames();
    for (const EmuFrameRecord &frame : frames) {
        if (frame.isAddTask())
            out << QString::number(frame.commandCode(), 16);
    }
    return out.join(' ');
}

// The clears of its task buffer the emulator received.
inline int receivedClears(const FrEmulatorRunner &device)
{
    const auto frames = device->receivedFrames();
    return int(std::count_if(frames.cbegin(), frames.cend(),
                             [](const EmuFrameRecord &f) { return f.transportCode() == 0xC4; }));
}

// A mode change has ended for good: its restart time passes without a frame
// to the register (the emulator's, or the test's own link's).
inline void verifyNoFramesFor(int restartIntervalMs, const FrEmulatorRunner *device, const ScriptedLink *link)
{
    // What is on its way to the device arrives first.
    QTest::qWait(100);
    const int clears = link ? link->clears : receivedClears(*device);
    const int tasks = link ? link->tasks.size() : (*device)->receivedFrames().size();
    QTest::qWait(restartIntervalMs + 300);
    QCOMPARE(link ? link->clears : receivedClears(*device), clears);
    if (link)
        QCOMPARE(link->tasks.size(), tasks);
}
