#pragma once

#include "emulator/emufaults.h"
#include "emulator/fremulator.h"
#include "emulator/fremulatorrunner.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class FrCommandsController;

// A fault of kind aimed at target, from its first occurrence on, times times:
// Error is the device's refusal 93h, the other kinds as they are.
EmuAimedFault aimedFault(EmuAimedFault::Kind kind, const EmuFaultTarget &target, int times);

// A command of the mode change: the state request, leaving a mode, entering one.
bool isModeChangeCommand(quint8 commandCode);
class KorvoRoot;

// One test's shell: the settings in a folder of the test's own, the root
// object around the test's application object, and an emulated cash register
// in a thread of its own, reached over TCP or its pseudo-terminal as the link
// settings say. Destroying it closes the link and deletes the root.
class LinkFixture
{
public:
    LinkFixture();
    ~LinkFixture();

    LinkFixture(const LinkFixture &) = delete;
    LinkFixture &operator=(const LinkFixture &) = delete;

    bool isValid() const { return m_valid; }
    KorvoRoot *root() const { return m_root.get(); }
    FrCommandsController *controller() const;
    FrEmulator *device() const { return m_device->emulator(); }

    // Makes the device listen on a free TCP port of 127.0.0.1 and stores
    // that link in the settings (tcpUse true). Returns the port, 0 on failure.
    quint16 useTcp();
    // Opens the device's pseudo-terminal and stores it as the serial port of
    // the link settings (tcpUse false). Returns its path, empty on failure.
    QString usePty();
    // Opens the link through the root and waits until the controller reports it.
    bool connectLink(int timeoutMs = 10000);
    // Ends the step the register is busy with as a test row names it: "link"
    // (the register goes away, its links closed), "clear" (a clear of the
    // task buffer) or "forced stop" (every page stopped). Any other end is
    // the caller's, and nothing is done for it.
    void cutStep(const QString &end);
    // After the register went away: once the controller has seen the link
    // go, the register listens on port again and the link is opened again.
    bool reopenLink(quint16 port);

    // The frames of a command code that the device received since the last
    // clearFrameLog.
    int receivedCommands(quint8 commandCode) const;
    // The clears of the task buffer the device received since the last
    // clearFrameLog. Whatever the host sent before a clear has arrived once
    // the clear has.
    int receivedClears() const;
    // The table-cell reads and writes the device received since the last
    // clearFrameLog, code and parameters in hexadecimal; a command repeated
    // later (a resend) only once.
    QStringList cellCommands() const;
    // The device commands received since the last clearFrameLog, code and
    // parameters in hexadecimal, but those of the mode change (the state
    // requests, leaving and entering a mode).
    QStringList pageCommands() const;

private:
    QTemporaryDir m_settingsDir;
    std::unique_ptr<FrEmulatorRunner> m_device;
    std::unique_ptr<KorvoRoot> m_root;
    bool m_valid = false;
};
