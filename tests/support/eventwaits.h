#pragma once

// Waits of the test programs that end when their event does.
//
// The toolkit's own waits (QTest::qWaitFor, and the QTRY_ macros through
// QTest::qWait) handle the pending events, then sleep 10 ms, again and again:
// an answer that a link worker hands to the GUI thread waits in its queue for
// the rest of that sleep, so that every exchange with the emulated register
// costs up to 10 ms, and the QTRY_ macros look at their condition only every
// 50 ms. The waits here block in the event loop instead and wake on the first
// event; a short timer wakes them as well, for conditions that another thread
// changes without sending this one an event (the emulator's own state).
//
// lumira_add_test includes this header in every source of a test program, so
// that QTRY_VERIFY, QTRY_COMPARE and the rest wait this way everywhere; code
// outside a test program (the support libraries) includes it itself.

#include <QtTest/qtestcase.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace LumiraTest {

// How often a wait looks at its condition when no event comes.
constexpr int WakeIntervalMs = 2;

// Handles events until done() holds or timeoutMs have passed; whether done()
// held. Events are handled at least once, as QTest::qWait(0) does, unless
// done() holds at once (handling them could change it).
template<typename Done>
bool waitFor(Done done, int timeoutMs = 5000)
{
    if (done())
        return true;
    QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(WakeIntervalMs);
    do {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Objects deleted later go now, as in the toolkit's waits.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
    } while (!deadline.hasExpired());
    return done();
}

} // namespace LumiraTest

// The QTRY_ macros with the wait above: the condition is looked at after
// every event, the time-out and the report of a condition that would have
// held with a longer time-out stay as they are.
#undef QTRY_LOOP_IMPL
#define QTRY_LOOP_IMPL(expr, timeoutValue, step)                                                             \
    int qt_test_i = 0;                                                                                       \
    {                                                                                                        \
        Q_UNUSED(step)                                                                                       \
        QElapsedTimer qt_test_clock;                                                                         \
        qt_test_clock.start();                                                                               \
        (void)LumiraTest::waitFor([&]() -> bool { return bool(expr); }, (timeoutValue));                     \
        qt_test_i = int(qt_test_clock.elapsed());                                                            \
        Q_UNUSED(qt_test_i)                                                                                  \
    }
