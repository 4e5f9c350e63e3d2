#pragma once

#include <QDeadlineTimer>
#include <QMap>
#include <QObject>
#include <QTimer>

// The result time-outs of a page's steps: at most one deadline for each
// transaction the page waits for, all served by one timer. When a deadline
// passes it is forgotten and expired() names its transaction. GUI thread only.
class StepDeadlines : public QObject
{
    Q_OBJECT

public:
    explicit StepDeadlines(QObject *parent = nullptr);
    ~StepDeadlines() override;

    // The result of tid is due within ms from now; an earlier deadline of tid
    // is replaced.
    void start(quint8 tid, int ms);
    void cancel(quint8 tid);
    void clear();
    bool contains(quint8 tid) const { return m_deadlines.contains(tid); }
    bool isEmpty() const { return m_deadlines.isEmpty(); }

signals:
    // The deadline of tid, given ms, has passed.
    void expired(quint8 tid, int ms);

private:
    struct Deadline
    {
        QDeadlineTimer due;
        int ms = 0;
    };

    void fire();
    void reschedule();

    QMap<quint8, Deadline> m_deadlines;
    QTimer m_timer;
};
