#pragma once

#include <QElapsedTimer>

// Keeps a kind of log entry that a misbehaving device can cause without end
// (frames the codec rejects, frames about no task) at a bounded rate. Of every
// window of windowMs the first maxEntries entries are logged and the rest only
// counted; the count is logged as one summary entry when the next entry comes
// after the window, or when flush() is called (say, when the line has gone
// quiet). One object per source of entries, used in one thread.
class LogRateLimit
{
public:
    static constexpr int DefaultMaxEntries = 10;
    static constexpr int DefaultWindowMs = 1000;

    // summaryKey names the summary entry, e.g. "REJECTED_FRAMES_NOT_LOGGED".
    explicit LogRateLimit(const char *summaryKey, int maxEntries = DefaultMaxEntries,
                          int windowMs = DefaultWindowMs);
    // Logs the summary of what is still held back.
    ~LogRateLimit();
    LogRateLimit(const LogRateLimit &) = delete;
    LogRateLimit &operator=(const LogRateLimit &) = delete;

    // True when the next entry is to be logged; false when it is only counted.
    bool admit();
    // Logs how many entries were held back since the last summary, if any.
    // The window goes on: entries after a flush still count against it.
    void flush();

    int heldBack() const { return m_heldBack; }

private:
    const char *m_summaryKey;
    int m_maxEntries;
    int m_windowMs;
    QElapsedTimer m_window;
    int m_logged = 0;
    int m_heldBack = 0;
    // Held back since the summary before, over how long.
    QElapsedTimer m_since;
};
