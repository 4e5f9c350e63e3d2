#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

class FrCommandsController;

// Watches queued tasks for the register's silence and for work without end.
// A watched task ends its wait when the register has said nothing about it
// for the queue's silence limit (silent) or has had it for longer than the
// work limit it was given (overworked); the clock is the queue's own
// (FrCommandsController::silenceOf, workOf), so a register that keeps saying
// that it runs the task is waited for. A task that has left the queue is
// forgotten without a signal: its result or its drop is said elsewhere.
// One timer serves every task, armed for the first that can end. GUI thread
// only.
class TaskWatch : public QObject
{
    Q_OBJECT

public:
    explicit TaskWatch(QObject *parent = nullptr);
    ~TaskWatch() override;

    // The queue whose tasks are watched; none, nothing ends.
    void setController(FrCommandsController *controller);

    // Watches tid, which the register may work on for workLimitMs; a watch
    // of tid already there is replaced.
    void start(quint8 tid, int workLimitMs);
    void cancel(quint8 tid);
    void clear();
    bool contains(quint8 tid) const { return m_limits.contains(tid); }
    bool isEmpty() const { return m_limits.isEmpty(); }
    int workLimitOf(quint8 tid) const { return m_limits.value(tid, 0); }

signals:
    // The register said nothing about tid for silenceMs (the silence limit).
    void silent(quint8 tid, int silenceMs);
    // The register had tid for workLimitMs, the limit it was given.
    void overworked(quint8 tid, int workLimitMs);

private:
    void check();
    void rearm();

    QPointer<FrCommandsController> m_controller;
    QMap<quint8, int> m_limits;
    QTimer m_timer;
};
