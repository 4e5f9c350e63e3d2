#pragma once

#include "emulator/fremulator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>

// Runs a handler in the test's thread for every frame the emulated register
// receives while the watch lives. The register runs in a thread of its own
// and hands each frame over as a queued call; at its end the watch cuts the
// connection first, so that no call is queued any more, then drops the calls
// still queued, so that none outlives its receiver (nor leaks what it holds).
// Declare it after what the handler uses: it goes first.
class FrameWatch
{
public:
    using Handler = std::function<void(const EmuFrameRecord &)>;

    FrameWatch(FrEmulator *device, Handler handler)
        : m_connection(QObject::connect(device, &FrEmulator::frameReceived, &m_receiver, std::move(handler),
                                        Qt::QueuedConnection))
    {
    }

    ~FrameWatch()
    {
        QObject::disconnect(m_connection);
        QCoreApplication::removePostedEvents(&m_receiver, QEvent::MetaCall);
    }

    FrameWatch(const FrameWatch &) = delete;
    FrameWatch &operator=(const FrameWatch &) = delete;

private:
    QObject m_receiver;
    QMetaObject::Connection m_connection;
};
