/*
 * Exercises the worker framework through a worker that records each start, stop and destruction in
 * a shared Probe, and a controller that builds a configurable number of such workers. The Probe
 * outlives both worker and thread, so the test thread can check afterwards which thread ran
 * doStart, doStop and the destructor. Single-worker tests call AbstractWorker slots directly or
 * run one AbstractWorkerThread. Controller tests call start, stop, beginStopping and killThreads
 * from plain code, from slots, from nested event loops and after the application loop returns.
 * Most of them end with verifyDisposed.
 */
#include "worker/abstractworker.h"
#include "worker/abstractworkercontroller.h"
#include "worker/abstractworkerthread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// What a worker did, readable after its thread has ended.
struct Probe
{
    // The first three fields are set before the worker runs and only read by it. The rest are
    // written from the worker's thread and read from the test thread, hence atomic.
    bool startResult = true;
    bool stopResult = true;
    unsigned long stopDelayMs = 0;
    // Counts of doStart and doStop calls; verifyDisposed expects exactly one of each.
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<QThread *> startThread{nullptr};
    std::atomic<QThread *> stopThread{nullptr};
    // Thread in which the destructor ran, compared with startThread to show the worker was deleted
    // where it worked.
    std::atomic<QThread *> destroyedIn{nullptr};
    std::atomic<bool> destroyed{false};
};

class ProbeWorker : public AbstractWorker
{
    Q_OBJECT

public:
    // The probe is shared so it stays readable after the thread has deleted the worker.
    explicit ProbeWorker(std::shared_ptr<Probe> probe)
        : probe(std::move(probe))
    {
    }
    // Records where deletion happens; the tests expect the worker's own thread, not the test
    // thread.
    ~ProbeWorker() override
    {
        probe->destroyedIn = QThread::currentThread();
        probe->destroyed = true;
    }

protected:
    // Returns the result preset in the probe, so a test chooses whether starting succeeds.
    bool doStart() override
    {
        ++probe->starts;
        probe->startThread = QThread::currentThread();
        return probe->startResult;
    }
    bool doStop() override
    {
        // Sleeping keeps the worker's thread alive long enough for a test to see a stop that has
        // begun but not finished, as beginStoppingReturnsAtOnce does with 200 ms.
        if (probe->stopDelayMs)
            QThread::msleep(probe->stopDelayMs);
        ++probe->stops;
        probe->stopThread = QThread::currentThread();
        return probe->stopResult;
    }

private:
    std::shared_ptr<Probe> probe;
};

class ProbeController : public AbstractWorkerController
{
    Q_OBJECT

public:
    // Settings read by createWorkers during start(): how many workers to build, what it returns,
    // and whether it starts each thread itself.
    int workerCount = 1;
    bool createResult = true;
    bool startThreads = true;
    unsigned long stopDelayMs = 0;
    // One probe per worker in creation order; controllerDestroyedWithRunningThreads copies the
    // vector out before destroying the controller.
    std::vector<std::shared_ptr<Probe>> probes;
    // QPointers turn null when the thread or worker is deleted; allGone and the cleanup in
    // killThreadsEndsRunningThreads rely on that.
    QList<QPointer<QThread>> created;
    QList<QPointer<AbstractWorker>> workers;
    // Counted in onWorkerStarted together with the calling thread, so tests can check the call
    // arrives in the test thread.
    int workerStartedCalls = 0;
    QThread *workerStartedThread = nullptr;

    using AbstractWorkerController::createThread;

protected:
    // Builds workerCount workers, each with a fresh probe and the object name Probe0, Probe1 and
    // so on. It hands each worker to createThread and returns createResult whatever happened, so a
    // failed creation still leaves threads for the controller to deal with.
    bool createWorkers() override
    {
        for (int i = 0; i < workerCount; ++i) {
            auto probe = std::make_shared<Probe>();
            probe->stopDelayMs = stopDelayMs;
            probes.push_back(probe);
            auto *worker = new ProbeWorker(probe);
            workers.append(worker);
            worker->setObjectName(QStringLiteral("Probe%1").arg(i));
            QThread *thread = createThread(worker);
            created.append(thread);
            if (startThreads)
                thread->start();
        }
        return createResult;
    }
    void onWorkerStarted() override
    {
        ++workerStartedCalls;
        workerStartedThread = QThread::currentThread();
    }
};

// True when every tracked thread has been deleted; an empty list counts as all gone.
bool allGone(const QList<QPointer<QThread>> &threads)
{
    for (const QPointer<QThread> &thread : threads) {
        if (thread)
            return false;
    }
    return true;
}

} // namespace

class TestWorker : public QObject
{
    Q_OBJECT

private:
    // Every worker of the controller ran and was disposed of in its own thread.
    void verifyDisposed(const ProbeController &controller)
    {
        QVERIFY(allGone(controller.created));
        QCOMPARE(controller.threadCount(), 0);
        for (const auto &probe : controller.probes) {
            QCOMPARE(probe->starts.load(), 1);
            QCOMPARE(probe->stops.load(), 1);
            QVERIFY(probe->destroyed);
            // The worker must not have run in the test thread, and its stop and destruction must
            // happen in the same thread as its start.
            QVERIFY(probe->startThread.load() != QThread::currentThread());
            QCOMPARE(probe->stopThread.load(), probe->startThread.load());
            QCOMPARE(probe->destroyedIn.load(), probe->startThread.load());
        }
    }

private slots:
    // Each row names a slot to invoke directly, what doStart and doStop return, and the expected
    // call and signal counts. For restart, the rows expect doStart only after a successful doStop.
    // They expect no signals when both calls succeed, and one stopped signal when the start that
    // follows a successful stop fails.
    void workerSlots_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<bool>("startResult");
        QTest::addColumn<bool>("stopResult");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("startedSignals");
        QTest::addColumn<int>("stoppedSignals");

        QTest::newRow("start succeeds") << "start" << true << true << 1 << 0 << 1 << 0;
        QTest::newRow("start fails") << "start" << false << true << 1 << 0 << 0 << 0;
        QTest::newRow("stop succeeds") << "stop" << true << true << 0 << 1 << 0 << 1;
        QTest::newRow("stop fails") << "stop" << true << false << 0 << 1 << 0 << 0;
        QTest::newRow("restart succeeds silently") << "restart" << true << true << 1 << 1 << 0 << 0;
        QTest::newRow("restart whose start fails") << "restart" << false << true << 1 << 1 << 0 << 1;
        QTest::newRow("restart whose stop fails") << "restart" << true << false << 0 << 1 << 0 << 0;
        QTest::newRow("restart, both fail") << "restart" << false << false << 0 << 1 << 0 << 0;
    }

    void workerSlots()
    {
        QFETCH(QString, slot);
        QFETCH(bool, startResult);
        QFETCH(bool, stopResult);

        auto probe = std::make_shared<Probe>();
        probe->startResult = startResult;
        probe->stopResult = stopResult;
        ProbeWorker worker(probe);
        QSignalSpy startedSpy(&worker, &AbstractWorker::started);
        QSignalSpy stoppedSpy(&worker, &AbstractWorker::stopped);

        // A direct connection runs the slot synchronously in the test thread, so the counts can be
        // checked at once. invokeMethod returns false if the name is not an invokable slot.
        QVERIFY(QMetaObject::invokeMethod(&worker, slot.toLatin1().constData(), Qt::DirectConnection));

        QTEST(probe->starts.load(), "starts");
        QTEST(probe->stops.load(), "stops");
        QTEST(int(startedSpy.count()), "startedSignals");
        QTEST(int(stoppedSpy.count()), "stoppedSignals");
    }

    void threadName_data()
    {
        QTest::addColumn<QString>("workerName");
        QTest::addColumn<QString>("threadName");
        // The thread takes the worker's object name plus -AWT, or the class name when the object
        // name is empty.
        QTest::newRow("object name") << "Loader" << "Loader-AWT";
        QTest::newRow("class name when unnamed") << QString() << "ProbeWorker-AWT";
    }

    void threadName()
    {
        QFETCH(QString, workerName);
        auto *worker = new ProbeWorker(std::make_shared<Probe>());
        worker->setObjectName(workerName);
        // Constructing the thread moves the worker into it, as the comparison below checks.
        AbstractWorkerThread thread(worker);
        QTEST(thread.objectName(), "threadName");
        QCOMPARE(worker->thread(), &thread);
    }

    void threadRunsAndDisposesOfItsWorker()
    {
        auto probe = std::make_shared<Probe>();
        auto *worker = new ProbeWorker(probe);
        AbstractWorkerThread thread(worker);
        QSignalSpy startedSpy(worker, &AbstractWorker::started);
        QSignalSpy stoppedSpy(worker, &AbstractWorker::stopped);

        thread.start();
        // QTRY_COMPARE spins the test's event loop until doStart has run in the new thread, up to
        // its default timeout.
        QTRY_COMPARE(probe->starts.load(), 1);
        QCOMPARE(probe->stops.load(), 0);
        // quit ends the thread's event loop. doStop and the worker's deletion are expected to run
        // in that thread before wait returns.
        thread.quit();
        QVERIFY(thread.wait(10000));

        QCOMPARE(probe->startThread.load(), &thread);
        QCOMPARE(probe->stopThread.load(), &thread);
        QVERIFY(probe->destroyed);
        QCOMPARE(probe->destroyedIn.load(), &thread);
        QCOMPARE(startedSpy.count(), 1);
        QCOMPARE(stoppedSpy.count(), 1);
    }

    void workerExitingItsThreadEndsIt()
    {
        auto probe = std::make_shared<Probe>();
        auto *worker = new ProbeWorker(probe);
        AbstractWorkerThread thread(worker);
        thread.start();
        QTRY_COMPARE(probe->starts.load(), 1);
        // A worker may end its own thread from one of its slots.
        QMetaObject::invokeMethod(worker, [worker] { worker->thread()->exit(0); });
        QVERIFY(thread.wait(10000));
        QCOMPARE(probe->stops.load(), 1);
        QVERIFY(probe->destroyed);
    }

    void threadWhoseWorkerIsGoneEndsAtOnce()
    {
        auto probe = std::make_shared<Probe>();
        auto *worker = new ProbeWorker(probe);
        AbstractWorkerThread thread(worker);
        // Deleting the worker before start leaves the thread with nothing to run. The test expects
        // run to return without doStart or doStop.
        delete worker;
        thread.start();
        // Nobody calls quit(): the thread ends without an event loop.
        QVERIFY(thread.wait(10000));
        QCOMPARE(probe->starts.load(), 0);
        QCOMPARE(probe->stops.load(), 0);
    }

    void threadNeverStartedDeletesItsWorker()
    {
        auto probe = std::make_shared<Probe>();
        {
            // The thread is destroyed without ever starting; its destructor is expected to delete
            // the worker itself.
            AbstractWorkerThread thread(new ProbeWorker(probe));
        }
        QVERIFY(probe->destroyed);
        QCOMPARE(probe->starts.load(), 0);
    }

    void createThreadOfNullWorker()
    {
        ProbeController controller;
        controller.workerCount = 0;
        // A null worker yields no thread and leaves the controller's thread count at zero.
        QCOMPARE(controller.createThread(nullptr), nullptr);
        QCOMPARE(controller.threadCount(), 0);
    }

    void controllerStart_data()
    {
        QTest::addColumn<bool>("createResult");
        QTest::newRow("workers created") << true;
        QTest::newRow("creation failed") << false;
    }

    // With two workers, a successful createWorkers gives one started signal and one
    // onWorkerStarted call per worker in the test thread. A failed one gives one stopWorker signal
    // and no started signal.
    void controllerStart()
    {
        QFETCH(bool, createResult);
        ProbeController controller;
        controller.workerCount = 2;
        controller.createResult = createResult;
        QSignalSpy startedSpy(&controller, &AbstractWorkerController::started);
        QSignalSpy stopWorkerSpy(&controller, &AbstractWorkerController::stopWorker);

        controller.start();

        QCOMPARE(startedSpy.count(), createResult ? 1 : 0);
        QCOMPARE(stopWorkerSpy.count(), createResult ? 0 : 1);
        if (createResult) {
            QTRY_COMPARE(controller.workerStartedCalls, 2);
            QCOMPARE(controller.workerStartedThread, QThread::currentThread());
            QCOMPARE(controller.threadCount(), 2);
        }
        // Either way the threads end and their objects go, without stop().
        QTRY_VERIFY(createResult || allGone(controller.created));
        // stop finishes both rows; in the failing row the threads are already gone at this point.
        controller.stop();
        verifyDisposed(controller);
    }

    void stopWithoutThreadsEmitsStoppedAtOnce()
    {
        ProbeController controller;
        QSignalSpy stoppedSpy(&controller, &AbstractWorkerController::stopped);
        // With no threads, stop emits stopped before it returns.
        controller.stop();
        QCOMPARE(stoppedSpy.count(), 1);
    }

    void stopWaitsUntilEveryThreadIsGone()
    {
        ProbeController controller;
        controller.workerCount = 3;
        // Each doStop sleeps 100 ms, so stop must really wait for the workers rather than only
        // signal them.
        controller.stopDelayMs = 100;
        QSignalSpy stoppedSpy(&controller, &AbstractWorkerController::stopped);
        controller.start();
        QCOMPARE(controller.threadCount(), 3);

        controller.stop();

        // stop blocks until disposal, so stopped is already counted and no QTRY is needed.
        QCOMPARE(stoppedSpy.count(), 1);
        verifyDisposed(controller);
        // Every worker that started was reported to the controller before its
        // thread went away.
        QCOMPARE(controller.workerStartedCalls, 3);
    }

    void beginStoppingReturnsAtOnce()
    {
        ProbeController controller;
        controller.stopDelayMs = 200;
        QSignalSpy stoppedSpy(&controller, &AbstractWorkerController::stopped);
        controller.start();
        QTRY_COMPARE(controller.probes.front()->starts.load(), 1);

        // beginStopping only asks the workers to stop; the 200 ms sleep in doStop ensures stopped
        // has not been emitted when it returns.
        controller.beginStopping();
        QCOMPARE(stoppedSpy.count(), 0);
        QTRY_VERIFY(allGone(controller.created));
        // Even after the threads have gone, stop must still be called to emit stopped.
        controller.stop();
        QCOMPARE(stoppedSpy.count(), 1);
        verifyDisposed(controller);
    }

    void startAndStopInsideASlot()
    {
        ProbeController controller;
        controller.workerCount = 2;
        QSignalSpy stoppedSpy(&controller, &AbstractWorkerController::stopped);
        QEventLoop loop;
        // start and stop run back to back inside one timer slot, so stop cannot rely on returning
        // to the event loop.
        QTimer::singleShot(0, &controller, [&] {
            controller.start();
            controller.stop();
            loop.quit();
        });
        loop.exec();

        QCOMPARE(stoppedSpy.count(), 1);
        verifyDisposed(controller);
        QCOMPARE(controller.workerStartedCalls, 2);
    }

    void stopInsideASlotOfANestedLoop()
    {
        ProbeController controller;
        controller.start();
        QEventLoop outer;
        // stop runs two event loops deep: inside the inner loop, which the outer timer slot
        // started.
        QTimer::singleShot(0, &controller, [&] {
            QEventLoop inner;
            QTimer::singleShot(0, &controller, [&] {
                controller.stop();
                inner.quit();
            });
            inner.exec();
            outer.quit();
        });
        outer.exec();
        verifyDisposed(controller);
    }

    void stopAfterTheEventLoopHasReturned()
    {
        ProbeController controller;
        controller.workerCount = 2;
        // start runs from the application loop. The queued quit makes exec return after started,
        // and stop is then called with no loop running.
        QTimer::singleShot(0, &controller, &AbstractWorkerController::start);
        connect(&controller, &AbstractWorkerController::started, QCoreApplication::instance(),
                &QCoreApplication::quit, Qt::QueuedConnection);
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(controller.threadCount(), 2);

        controller.stop();
        verifyDisposed(controller);
    }

    void stopDisposesOfThreadsThatNeverStarted()
    {
        ProbeController controller;
        // The thread is created but never started, and the failed creation leaves it counted; stop
        // must still delete both the thread and the worker.
        controller.startThreads = false;
        controller.createResult = false;
        controller.start();
        QCOMPARE(controller.threadCount(), 1);

        controller.stop();
        QCOMPARE(controller.threadCount(), 0);
        QVERIFY(controller.probes.front()->destroyed);
        QCOMPARE(controller.probes.front()->starts.load(), 0);
    }

    void controllerDestroyedWithRunningThreads()
    {
        auto controller = std::make_unique<ProbeController>();
        controller->workerCount = 2;
        controller->start();
        for (const auto &probe : controller->probes)
            QTRY_COMPARE(probe->starts.load(), 1);
        // The probes are copied out because the controller's vector is destroyed with it.
        const auto probes = controller->probes;

        // Destroying the controller while threads run is expected to stop and delete every worker
        // before reset returns.
        controller.reset();

        for (const auto &probe : probes) {
            QCOMPARE(probe->stops.load(), 1);
            QVERIFY(probe->destroyed);
        }
    }

    void killThreadsEndsRunningThreads()
    {
        ProbeController controller;
        QSignalSpy stoppedSpy(&controller, &AbstractWorkerController::stopped);
        controller.start();
        QTRY_COMPARE(controller.probes.front()->starts.load(), 1);

        // killThreads emits stopped and removes every thread before returning.
        controller.killThreads();

        QCOMPARE(stoppedSpy.count(), 1);
        QVERIFY(allGone(controller.created));
        QCOMPARE(controller.threadCount(), 0);
        // A terminated worker gets no doStop(), and it is not deleted: its
        // thread died wherever it was. Here it is known to be idle.
        QCOMPARE(controller.probes.front()->stops.load(), 0);
        QVERIFY(!controller.probes.front()->destroyed);
        // The test deletes the surviving workers itself; a QPointer that is already null yields
        // nullptr, which delete ignores.
        for (const QPointer<AbstractWorker> &worker : qAsConst(controller.workers))
            delete worker.data();
    }
};

// A QCoreApplication without GUI supplies the event loops and the QCoreApplication::exec used in
// stopAfterTheEventLoopHasReturned.
QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
