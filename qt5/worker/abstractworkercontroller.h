#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class AbstractWorker;
class QThread;

// Owner of a set of worker threads. start() lets the subclass create its
// workers; stop() ends every thread and waits, processing this thread's
// events, until every thread object is gone. The controller, its thread list
// and the thread objects live in the thread that created the controller; call
// start(), stop() and killThreads() from that thread only.
class AbstractWorkerController : public QObject
{
    Q_OBJECT

public:
    explicit AbstractWorkerController(QObject *parent = nullptr);
    // Threads still running are told to quit and waited for, so that no
    // thread object is destroyed while its thread runs.
    ~AbstractWorkerController() override;

    // Number of registered threads whose objects still exist.
    int threadCount() const;

signals:
    void started();
    void stopped();
    void stopWorker();

public slots:
    // createWorkers(); started() on success, stopWorker() otherwise.
    void start();
    // Asks every thread to quit (and its worker to leave a loop of its own,
    // see AbstractWorkerThread::requestStop) and returns at once.
    void beginStopping();
    // stopThreads(), then stopped().
    void stop();
    // terminateThreads(), then stopped(). A last resort: a terminated worker
    // gets no doStop() and is not deleted.
    void killThreads();

protected slots:
    void workerStarted();
    void workerStopped();

protected:
    // The subclass creates its workers, wraps each with createThread() and
    // starts every returned thread. Returns true when the workers run.
    virtual bool createWorkers() = 0;
    virtual bool stopThreads();
    virtual bool terminateThreads();
    // Registers a new, not yet started thread for the worker. The caller must
    // start it. A null worker gives a null thread.
    virtual QThread *createThread(AbstractWorker *worker);
    // Runs in the controller's thread each time a worker has started.
    virtual void onWorkerStarted();
    virtual void removeFinishedThreads();

    QList<QPointer<QThread>> threads;

private:
    // Threads that were registered but never started would be waited for
    // forever; they are disposed of here instead.
    void disposeUnstartedThreads();
};
