#include "protocol/lograte.h"

#include <QDebug>

LogRateLimit::LogRateLimit(const char *summaryKey, int maxEntries, int windowMs)
    : m_summaryKey(summaryKey)
    , m_maxEntries(maxEntries)
    , m_windowMs(windowMs)
{
}

LogRateLimit::~LogRateLimit()
{
    flush();
}

bool LogRateLimit::admit()
{
    if (!m_window.isValid() || m_window.elapsed() >= m_windowMs) {
        flush();
        m_window.start();
        m_logged = 0;
    }
    if (m_logged < m_maxEntries) {
        ++m_logged;
        return true;
    }
    if (m_heldBack == 0)
        m_since.start();
    ++m_heldBack;
    return false;
}

void LogRateLimit::flush()
{
    if (m_heldBack == 0)
        return;
    qDebug().noquote() << m_summaryKey << "COUNT=" << m_heldBack << "WITHIN_MS=" << m_since.elapsed();
    m_heldBack = 0;
}
