#pragma once

#include <QPointer>
#include <QThread>

class AbstractWorker;

// The thread that owns exactly one worker: it starts the worker, runs the
// event loop until quit(), then stops the worker and deletes it, all in the
// new thread. The thread is named after the worker with the suffix "-AWT".
class AbstractWorkerThread : public QThread
{
    Q_OBJECT

public:
    // The worker must have no parent; it is moved into this thread.
    explicit AbstractWorkerThread(AbstractWorker *worker, QObject *parent = nullptr);
    // A worker whose thread was never started is deleted here.
    ~AbstractWorkerThread() override;

    // The worker's object name, or its class name when it has none, + "-AWT".
    static QString threadNameFor(const AbstractWorker *worker);

public slots:
    // Asks the thread to end: its event loop quits, and a worker busy in a
    // loop of its own (reading a device that never pauses) sees
    // isInterruptionRequested() and returns to it.
    void requestStop();

protected:
    void run() override;

private slots:
    void threadStarted();
    void threadFinished();

private:
    QPointer<AbstractWorker> worker;
};
