#include "worker/abstractworkerthread.h"

#include "worker/abstractworker.h"

namespace {
const QString THREAD_NAME_SUFFIX = QStringLiteral("-AWT");
}

AbstractWorkerThread::AbstractWorkerThread(AbstractWorker *worker, QObject *parent)
    : QThread(parent)
    , worker(worker)
{
    setObjectName(threadNameFor(worker));
    if (worker)
        worker->moveToThread(this);
    connect(this, &QThread::started, this, &AbstractWorkerThread::threadStarted);
    connect(this, &QThread::finished, this, &AbstractWorkerThread::threadFinished);
}

AbstractWorkerThread::~AbstractWorkerThread()
{
    // run() releases the worker after it has disposed of it. A worker that is
    // still here belongs to a thread that never ran and would otherwise leak.
    // One whose thread was terminated is left alone: its state is unknown.
    if (worker && !isRunning() && !isFinished())
        delete worker.data();
}

QString AbstractWorkerThread::threadNameFor(const AbstractWorker *worker)
{
    if (!worker)
        return THREAD_NAME_SUFFIX;
    const QString name = worker->objectName();
    if (!name.isEmpty())
        return name + THREAD_NAME_SUFFIX;
    return QString::fromLatin1(worker->metaObject()->className()) + THREAD_NAME_SUFFIX;
}

void AbstractWorkerThread::requestStop()
{
    requestInterruption();
    quit();
}

void AbstractWorkerThread::run()
{
    if (!worker)
        return;

    worker->start();
    exec();

    if (worker) {
        worker->stop();
        // Deferred deletes are delivered in this thread as it finishes.
        worker->deleteLater();
    }
    worker.clear();
}

void AbstractWorkerThread::threadStarted()
{
}

void AbstractWorkerThread::threadFinished()
{
}
