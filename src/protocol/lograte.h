#pragma once

#include <QElapsedTimer>

class QObject;

// Keeps a kind of log entry that a misbehaving device can cause without end
// (frames the codec rejects, frames about no task, reads of a line that never
// pauses) at a bounded rate. Of every window of windowMs the first maxEntries
// entries are logged and the rest only counted; the count is logged as one
// summary entry when the next entry comes after the window, or when flush()
// is called (say, when the line has gone quiet). The summary itself is
// written at most once a window: a flush within windowMs of the last summary
// keeps counting, and flushSoon() has that count written once it is due. One
// object per source of entries, used in one thread.
class LogRateLimit
{
public:
    static constexpr int DefaultMaxEntries = 10;
    static constexpr int DefaultWindowMs = 1000;

    // summaryKey names the summary entry, e.g. "REJECTED_FRAMES_NOT_LOGGED".
    explicit LogRateLimit(const char *summaryKey, int maxEntries = DefaultMaxEntries,
                          int windowMs = DefaultWindowMs);
    // Logs the summary of what is still held back, due or not.
    ~LogRateLimit();
    LogRateLimit(const LogRateLimit &) = delete;
    LogRateLimit &operator=(const LogRateLimit &) = delete;

    // True when the next entry is to be logged; false when it is only counted.
    bool admit();
    // Logs how many entries were held back since the last summary, if any,
    // unless the last summary is less than a window ago. The window goes on:
    // entries after a flush still count against it.
    void flush();
    // flush(), and when a count is still held back, its summary is written
    // once due by a single-shot timer of the calling thread, which goes with
    // context (the object that owns this limit).
    void flushSoon(QObject *context);

    int heldBack() const { return m_heldBack; }

private:
    void writeSummary();
    // How long until a summary may be written again; 0 when it may now.
    qint64 untilSummaryDue() const;

    const char *m_summaryKey;
    int m_maxEntries;
    int m_windowMs;
    QElapsedTimer m_window;
    int m_logged = 0;
    int m_heldBack = 0;
    // Held back since the summary before, over how long.
    QElapsedTimer m_since;
    // Since the last summary; invalid before the first.
    QElapsedTimer m_lastSummary;
    bool m_summaryTimerRuns = false;
};
