#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Turns the requests to stop the process (SIGTERM, SIGINT, SIGHUP: a service
// manager, a logout, Ctrl+C in a terminal) into a signal of the GUI thread, so
// that the program can leave its event loop and shut down as when the user
// leaves through the menu. The system's signal handler only writes the signal
// number into a pipe; the watcher reads it in its thread's event loop. While a
// watcher lives it handles these signals (one watcher at a time); destroying it
// gives the previous handlers back. Where the system has no such signals it
// does nothing.
class TerminationSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignalWatcher(QObject *parent = nullptr);
    ~TerminationSignalWatcher() override;

    // The handlers are installed.
    bool isActive() const;

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignals();

    struct Handlers;
    std::unique_ptr<Handlers> m_handlers;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
