#pragma once

#include <QThread>

class FrEmulator;

// Runs one FrEmulator in a thread of its own, so that a host-side test in the
// GUI thread may block or spin nested event loops while the device goes on
// answering. Every FrEmulator operation is safe to call from the test's
// thread through emulator() (or ->).
class FrEmulatorRunner
{
public:
    FrEmulatorRunner();
    ~FrEmulatorRunner();

    FrEmulatorRunner(const FrEmulatorRunner &) = delete;
    FrEmulatorRunner &operator=(const FrEmulatorRunner &) = delete;

    FrEmulator *emulator() const { return m_emulator; }
    FrEmulator *operator->() const { return m_emulator; }

private:
    QThread m_thread;
    FrEmulator *m_emulator = nullptr;
};
