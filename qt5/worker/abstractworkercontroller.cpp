/*
 * Keeps guarded pointers to the worker threads it creates and ends them by signal and polling.
 * createThread() wires each thread so that stopWorker() reaches its requestStop(). A finished
 * thread deletes itself later in the controller's thread, and that deletion nulls its entry and
 * prunes the list. stop() and killThreads() spin this thread's event loop until the list is empty.
 */
#include "worker/abstractworkercontroller.h"

#include "worker/abstractworker.h"
#include "worker/abstractworkerthread.h"

#include <QCoreApplication>
#include <QThread>

namespace {
constexpr unsigned long STOP_POLL_MS = 10;
constexpr unsigned long TERMINATE_POLL_MS = 100;
}

AbstractWorkerController::AbstractWorkerController(QObject *parent)
    : QObject(parent)
{
}

AbstractWorkerController::~AbstractWorkerController()
{
    // The owner is expected to call stop() first. Should it not have, the
    // threads (our children) must still end before QObject deletes them:
    // destroying a running QThread aborts the process. The threads are quit
    // directly: receivers of stopWorker() may be gone by now.
    for (const QPointer<QThread> &thread : qAsConst(threads)) {
        if (thread) {
            thread->requestInterruption();
            thread->quit();
            // Waits with no time limit, so the destructor returns only once each thread has left
            // its event loop.
            thread->wait();
        }
    }
}

int AbstractWorkerController::threadCount() const
{
    int count = 0;
    for (const QPointer<QThread> &thread : threads) {
        if (thread)
            ++count;
    }
    return count;
}

void AbstractWorkerController::start()
{
    // On failure, stopWorker() tells the threads that were already started to quit.
    if (createWorkers())
        emit started();
    else
        emit stopWorker();
}

void AbstractWorkerController::beginStopping()
{
    emit stopWorker();
}

void AbstractWorkerController::stop()
{
    stopThreads();
    emit stopped();
}

void AbstractWorkerController::killThreads()
{
    terminateThreads();
    emit stopped();
}

void AbstractWorkerController::workerStarted()
{
    onWorkerStarted();
}

void AbstractWorkerController::workerStopped()
{
    removeFinishedThreads();
}

bool AbstractWorkerController::stopThreads()
{
    emit stopWorker();
    disposeUnstartedThreads();
    removeFinishedThreads();
    // processEvents() is required: each finished thread's deferred delete runs in this thread, and
    // only that delete clears its entry.
    while (!threads.isEmpty()) {
        QThread::msleep(STOP_POLL_MS);
        QCoreApplication::processEvents();
        removeFinishedThreads();
    }
    return true;
}

bool AbstractWorkerController::terminateThreads()
{
    disposeUnstartedThreads();
    int i = 0;
    while (!threads.isEmpty()) {
        // Removals shrink the list, so the index wraps to the first thread instead of running past
        // the end.
        if (i >= threads.size())
            i = 0;
        if (QThread *thread = threads.at(i))
            thread->terminate();
        QThread::msleep(TERMINATE_POLL_MS);
        QCoreApplication::processEvents();
        // An entry is dropped only once its thread object has been deleted; otherwise the next
        // thread is terminated in the following round.
        if (i < threads.size() && threads.at(i).isNull())
            threads.removeAt(i);
        else
            ++i;
    }
    return true;
}

QThread *AbstractWorkerController::createThread(AbstractWorker *worker)
{
    if (!worker)
        return nullptr;

    auto *thread = new AbstractWorkerThread(worker, this);
    threads.append(thread);

    connect(this, &AbstractWorkerController::stopWorker, thread, &AbstractWorkerThread::requestStop);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Queued, so that onWorkerStarted() runs in the controller's thread rather than the worker's.
    connect(worker, &AbstractWorker::started, this, &AbstractWorkerController::workerStarted,
            Qt::QueuedConnection);
    connect(thread, &QObject::destroyed, this, &AbstractWorkerController::workerStopped);
    return thread;
}

void AbstractWorkerController::onWorkerStarted()
{
}

void AbstractWorkerController::removeFinishedThreads()
{
    threads.removeAll(QPointer<QThread>());
}

void AbstractWorkerController::disposeUnstartedThreads()
{
    // Copy: deleting a thread drops its entry through destroyed().
    const QList<QPointer<QThread>> current = threads;
    for (const QPointer<QThread> &thread : current) {
        // A thread that is neither running nor finished was never started; its destructor also
        // deletes the worker it still holds.
        if (thread && !thread->isRunning() && !thread->isFinished())
            delete thread.data();
    }
}
