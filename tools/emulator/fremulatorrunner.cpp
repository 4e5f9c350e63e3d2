#include "fremulatorrunner.h"

#include "fremulator.h"

FrEmulatorRunner::FrEmulatorRunner()
{
    m_thread.setObjectName(QStringLiteral("fr-emulator"));
    m_emulator = new FrEmulator;
    m_emulator->moveToThread(&m_thread);
    // The emulator and its links are deleted in their own thread as it ends.
    QObject::connect(&m_thread, &QThread::finished, m_emulator, &QObject::deleteLater);
    m_thread.start();
}

FrEmulatorRunner::~FrEmulatorRunner()
{
    m_thread.quit();
    m_thread.wait();
    m_emulator = nullptr;
}
