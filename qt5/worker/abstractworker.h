#pragma once

#include <QObject>

// Base of every background job (device links, update checks, file downloads).
// A worker is created without a parent and moved into the thread that runs it;
// doStart() and doStop() always run in that thread.
class AbstractWorker : public QObject
{
    Q_OBJECT

public:
    explicit AbstractWorker();
    ~AbstractWorker() override;

signals:
    void started();
    void stopped();

public slots:
    // Emits started() when doStart() succeeds.
    void start();
    // Emits stopped() when doStop() succeeds.
    void stop();
    // doStop(), then doStart() when the stop succeeded. Emits stopped() only
    // when the new start fails; a successful restart emits nothing.
    void restart();

protected:
    // Begins the job: opens ports, creates network managers and timers.
    virtual bool doStart() = 0;
    // Ends the job and releases what doStart() acquired.
    virtual bool doStop() = 0;
};
