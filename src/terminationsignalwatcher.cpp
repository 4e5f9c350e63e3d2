/*
 * On Unix, turns SIGTERM, SIGINT and SIGHUP into the Qt signal terminationRequested using a pipe.
 * The process-wide handler writes each signal number as one byte into a non-blocking pipe, whose
 * write end is kept in g_writeFd. A QSocketNotifier on the read end calls readSignals from the
 * event loop, and readSignals emits one terminationRequested per byte. Construction installs the
 * handlers only when no other watcher holds g_writeFd. Destruction restores the saved handlers
 * before it closes the pipe. On other systems every method is empty and isActive is false.
 */
#include "terminationsignalwatcher.h"

#include <QDebug>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

constexpr int WATCHED_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
// Number of entries in WATCHED_SIGNALS, which is 3; it sizes Handlers::previous and bounds both
// install loops.
constexpr int WATCHED_COUNT = int(sizeof WATCHED_SIGNALS / sizeof WATCHED_SIGNALS[0]);

// The write end of the active watcher's pipe; -1 when none is active.
volatile sig_atomic_t g_writeFd = -1;

// Runs in signal context, so it only reads a sig_atomic_t and calls write.
extern "C" void onTerminationSignal(int signalNumber)
{
    // errno is restored at the end, so the interrupted code sees its own errno even if write
    // fails.
    const int savedErrno = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        // Each watched signal number fits in one byte, so readSignals can recover it from a single
        // byte.
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // Nothing to do when the pipe is full: a request is pending already.
        const ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

} // namespace

// fds[0] is the read end and fds[1] the write end. previous holds the old handlers in
// WATCHED_SIGNALS order. installed is set only once all handlers are in place.
struct TerminationSignalWatcher::Handlers
{
    int fds[2] = {-1, -1};
    struct sigaction previous[WATCHED_COUNT];
    bool installed = false;
};

TerminationSignalWatcher::TerminationSignalWatcher(QObject *parent)
    : QObject(parent)
    , m_handlers(std::make_unique<Handlers>())
{
    // Only one watcher can be active at a time; a second one stays inactive and touches nothing.
    if (g_writeFd >= 0) {
        qWarning() << "TERMINATION_WATCHER_BUSY" << "- another watcher handles the signals";
        return;
    }
    // O_NONBLOCK keeps the handler from blocking on a full pipe and lets readSignals stop once the
    // pipe is empty.
    if (::pipe2(m_handlers->fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "TERMINATION_WATCHER_PIPE_FAILED" << std::strerror(errno);
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_handlers->fds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignalWatcher::readSignals);
    // g_writeFd is set before sigaction, so a signal arriving right after installation finds the
    // pipe.
    g_writeFd = m_handlers->fds[1];

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < WATCHED_COUNT; ++i)
        ::sigaction(WATCHED_SIGNALS[i], &action, &m_handlers->previous[i]);
    m_handlers->installed = true;
}

TerminationSignalWatcher::~TerminationSignalWatcher()
{
    // The previous handlers are restored before g_writeFd is cleared and the fds are closed, so no
    // late signal writes to a closed descriptor.
    if (m_handlers->installed) {
        for (int i = 0; i < WATCHED_COUNT; ++i)
            ::sigaction(WATCHED_SIGNALS[i], &m_handlers->previous[i], nullptr);
        g_writeFd = -1;
    }
    // The notifier is released before its read end is closed.
    m_notifier.reset();
    for (int fd : m_handlers->fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool TerminationSignalWatcher::isActive() const
{
    return m_handlers->installed;
}

void TerminationSignalWatcher::readSignals()
{
    unsigned char bytes[16];
    ssize_t n = 0;
    // Reads until read returns 0 or fails, which is EAGAIN once drained. For example, two Ctrl+C
    // presses before the loop runs give two emits with SIGINT.
    while ((n = ::read(m_handlers->fds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit terminationRequested(int(bytes[i]));
    }
}

#else

struct TerminationSignalWatcher::Handlers
{
};

TerminationSignalWatcher::TerminationSignalWatcher(QObject *parent)
    : QObject(parent)
{
}

TerminationSignalWatcher::~TerminationSignalWatcher() = default;

bool TerminationSignalWatcher::isActive() const
{
    return false;
}

void TerminationSignalWatcher::readSignals()
{
}

#endif
