/*
 * Counts log entries per window in admit() and reports the ones held back as one summary line
 * through writeSummary(). flush() writes that summary only once a window has passed since the last
 * one, flushSoon() retries it by timer, and the destructor writes whatever is left.
 */
#include "protocol/lograte.h"

#include <QDebug>
#include <QObject>
#include <QTimer>

LogRateLimit::LogRateLimit(const char *summaryKey, int maxEntries, int windowMs)
    : m_summaryKey(summaryKey)
    , m_maxEntries(maxEntries)
    , m_windowMs(windowMs)
{
}

LogRateLimit::~LogRateLimit()
{
    if (m_heldBack > 0)
        writeSummary();
}

bool LogRateLimit::admit()
{
    // Runs on the first call and on the first call after a window: earlier counts are flushed,
    // which may be deferred if the last summary is recent.
    if (!m_window.isValid() || m_window.elapsed() >= m_windowMs) {
        flush();
        m_window.start();
        m_logged = 0;
    }
    if (m_logged < m_maxEntries) {
        ++m_logged;
        return true;
    }
    // m_since starts at the first held-back entry, so WITHIN_MS spans from it to the summary.
    if (m_heldBack == 0)
        m_since.start();
    ++m_heldBack;
    return false;
}

void LogRateLimit::flush()
{
    if (m_heldBack == 0 || untilSummaryDue() > 0)
        return;
    writeSummary();
}

void LogRateLimit::flushSoon(QObject *context)
{
    flush();
    // Only one timer is pending at a time, and it re-arms itself while a count remains.
    if (m_heldBack == 0 || m_summaryTimerRuns)
        return;
    m_summaryTimerRuns = true;
    // The limit is a member of context: once context is gone the timer
    // does not call it.
    QTimer::singleShot(int(untilSummaryDue()), context, [this, context] {
        m_summaryTimerRuns = false;
        flushSoon(context);
    });
}

void LogRateLimit::writeSummary()
{
    qDebug().noquote() << m_summaryKey << "COUNT=" << m_heldBack << "WITHIN_MS=" << m_since.elapsed();
    m_heldBack = 0;
    m_lastSummary.start();
}

qint64 LogRateLimit::untilSummaryDue() const
{
    if (!m_lastSummary.isValid())
        return 0;
    return qMax<qint64>(0, m_windowMs - m_lastSummary.elapsed());
}
