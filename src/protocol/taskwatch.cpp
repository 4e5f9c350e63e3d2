/*
 * Keeps each watched task's work limit in a map and serves them all with one single-shot timer.
 * start, cancel and setController recompute the timer through rearm. On its timeout, check asks
 * the controller for each task's silence and work time, forgets tasks that are gone or past a
 * limit, signals the latter, then rearms.
 */
#include "protocol/taskwatch.h"

#include "protocol/frcommandscontroller.h"

#include <QDebug>

#include <limits>

namespace {

// A watch is looked at again no sooner than this: the clock of a task that
// is answered often moves on between two looks.
constexpr qint64 MinimumLookMs = 20;

} // namespace

TaskWatch::TaskWatch(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TaskWatch::check);
}

TaskWatch::~TaskWatch() = default;

void TaskWatch::setController(FrCommandsController *controller)
{
    m_controller = controller;
    rearm();
}

void TaskWatch::start(quint8 tid, int workLimitMs)
{
    m_limits.insert(tid, workLimitMs);
    rearm();
}

void TaskWatch::cancel(quint8 tid)
{
    if (m_limits.remove(tid) > 0)
        rearm();
}

void TaskWatch::clear()
{
    m_limits.clear();
    m_timer.stop();
}

void TaskWatch::check()
{
    if (!m_controller)
        return;
    const qint64 silenceLimit = m_controller->silenceLimit();
    // Each end is said after the watch has forgotten its task: a handler
    // may start or cancel watches.
    const QList<quint8> tids = m_limits.keys();
    for (const quint8 tid : tids) {
        const auto it = m_limits.find(tid);
        if (it == m_limits.end())
            continue;
        const int workLimit = it.value();
        const qint64 silence = m_controller->silenceOf(tid);
        // A negative silence is taken as a task that has left the queue, so it is dropped without
        // a signal.
        if (silence < 0) {
            m_limits.erase(it);
            continue;
        }
        // Silence is tested first, so a task past both limits is reported silent only.
        if (silence >= silenceLimit) {
            m_limits.erase(it);
            qWarning().noquote() << "TASK_SILENT TID=" << int(tid) << "MS=" << silence;
            emit silent(tid, int(silenceLimit));
            continue;
        }
        if (workLimit > 0 && m_controller->workOf(tid) >= workLimit) {
            m_limits.erase(it);
            qWarning().noquote() << "TASK_OVERWORKED TID=" << int(tid) << "LIMIT_MS=" << workLimit;
            emit overworked(tid, workLimit);
        }
    }
    rearm();
}

void TaskWatch::rearm()
{
    if (m_limits.isEmpty() || !m_controller) {
        m_timer.stop();
        return;
    }
    const qint64 silenceLimit = m_controller->silenceLimit();
    qint64 next = std::numeric_limits<qint64>::max();
    for (auto it = m_limits.cbegin(); it != m_limits.cend(); ++it) {
        const qint64 silence = m_controller->silenceOf(it.key());
        if (silence < 0) {
            next = 0;
            break;
        }
        // Time left to the nearest limit. With a silence limit of 5000 and silence 4200, 800 is
        // left; with a work limit of 3000 and work 2900, 100 is left; so the timer is set for 100.
        next = qMin(next, silenceLimit - silence);
        const qint64 work = m_controller->workOf(it.key());
        if (it.value() > 0)
            next = qMin(next, it.value() - work);
    }
    // A limit already passed gives a value below MinimumLookMs and is looked at after 20 ms; the
    // upper bound keeps the int cast from overflowing.
    m_timer.start(int(qBound(MinimumLookMs, next, qint64(std::numeric_limits<int>::max()))));
}
