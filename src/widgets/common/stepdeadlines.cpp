/*
 * Keeps one QDeadlineTimer per transaction in a map and drives a single one-shot timer toward the
 * earliest of them; start and cancel reschedule it, and fire emits expired for each deadline that
 * has passed.
 */
#include "widgets/common/stepdeadlines.h"

#include <algorithm>

StepDeadlines::StepDeadlines(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StepDeadlines::fire);
}

StepDeadlines::~StepDeadlines() = default;

void StepDeadlines::start(quint8 tid, int ms)
{
    // A negative ms is clamped to 0, so that deadline is already due; expired still reports the ms
    // as given.
    m_deadlines.insert(tid, {QDeadlineTimer(std::max(ms, 0), Qt::PreciseTimer), ms});
    reschedule();
}

void StepDeadlines::cancel(quint8 tid)
{
    if (m_deadlines.remove(tid) > 0)
        reschedule();
}

void StepDeadlines::clear()
{
    m_deadlines.clear();
    m_timer.stop();
}

void StepDeadlines::fire()
{
    // One at a time: a handler may start or cancel deadlines.
    for (;;) {
        auto it = std::find_if(m_deadlines.begin(), m_deadlines.end(),
                               [](const Deadline &d) { return d.due.hasExpired(); });
        if (it == m_deadlines.end())
            break;
        const quint8 tid = it.key();
        const int ms = it->ms;
        // The deadline is erased before the emit, so a handler that starts the same tid again
        // keeps its new deadline.
        m_deadlines.erase(it);
        emit expired(tid, ms);
    }
    reschedule();
}

void StepDeadlines::reschedule()
{
    if (m_deadlines.isEmpty()) {
        m_timer.stop();
        return;
    }
    qint64 next = m_deadlines.first().due.remainingTime();
    for (const Deadline &d : qAsConst(m_deadlines))
        next = std::min(next, d.due.remainingTime());
    // A deadline already past gives 0, so the timer fires on the next turn of the event loop.
    m_timer.start(int(std::max<qint64>(next, 0)));
}
