#pragma once

#include "protocol/taskwatch.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class FrCommandsController;
class WaitCommandWidget;

// One cell of a device table: x the row, y the field.
using TableCell = QPoint;

// Reads or writes a set of cells of one device table, fire and collect: every
// cell command is queued at once, its transaction identifier goes into the
// page's waits and into the exchange's map of pending cells, and each answer
// the page passes on (takeAnswer / takeError) removes its entry. A pass ends
// when none of its cells is pending any more, or when the register has gone
// silent about one of them for the queue's silence limit
// (FrCommandsController::silenceLimit), or has worked on one for longer than
// workLimit() (TaskWatch: the clock is the queue's, so a register that keeps
// saying that it runs a cell is waited for, however slowly it works or
// answers only when asked). Then nothing pending ends the run; otherwise the
// cells still missing are sent again, with the first cell still in flight
// moved to the end. The register's task buffer is cleared before only when
// the pass ended on silence or work without end (a task whose result never
// comes would hold up the queue), and the cells go out again at once; never
// under a task the register says it runs within its limit. A clear of
// another page that drops cells of the run, an answer that is none, or the
// register's loss of a cell's task (FrCommandsController::resultLost: a
// write so lost may have been made) leaves those cells missing: once
// nothing of the pass is pending, they go out again after the settle
// interval (the other page's commands go first). After IdlePassLimit passes in a row in which no cell was answered the
// run gives up and the cells left count as failed (no answer).
//
// A device refusal ("U", non-zero code) is final: the cell failed with that
// code and is not sent again. Every write answer with a non-zero code is a
// failure. A write always sends the bytes it was given, resends included.
// A write whose frame was out to the register when it was dropped (by the
// exchange's own clear before a resend or its give-up, or by another clear)
// may have been made: when no later answer confirms it, its failure says
// that its outcome is not known (Failure::outcomeUnknown), whatever a resend
// was answered. The page may pass such a drop on with noteDroppedInFlight.
//
// A run whose first answer never comes ends too, on the register's silence.
// GUI thread only.
class TableCellExchange : public QObject
{
    Q_OBJECT

public:
    enum class Direction { Read, Write };

    struct Failure
    {
        TableCell cell;
        // The device's error code; FrAnswer::NoValidAnswer (255) when no
        // answer came.
        quint8 code = 0;
        // A write that had gone out to the register under an earlier
        // identifier and was dropped unanswered (by a clear of the task
        // buffer, or given up): the register may hold the value although this
        // failure says otherwise. Never set for a read.
        bool outcomeUnknown = false;
    };

    // How long the register may work on one cell while it says that it
    // runs it: a cell prints nothing.
    static constexpr int DefaultWorkLimitMs = 120000;
    static constexpr int DefaultSettleIntervalMs = 1500;
    static constexpr int IdlePassLimit = 3;

    // The page sends through its controller and waits through addWaitTid;
    // it must pass its answers and errors on.
    TableCellExchange(WaitCommandWidget *page, Direction direction, quint8 table,
                      QObject *parent = nullptr);

    Direction direction() const { return m_direction; }
    quint8 table() const { return m_table; }
    int workLimit() const { return m_workLimit; }
    void setWorkLimit(int ms);
    // The pause before cells dropped by another clear, or answered with no
    // answer, go out again.
    int settleInterval() const { return m_settleInterval; }
    void setSettleInterval(int ms) { m_settleInterval = ms; }
    // The warning of a read pass that missed cells names each of them,
    // "tid=1a, cell(16,2)", instead of giving only their count.
    void setNamesMissingCells(bool names) { m_namesMissingCells = names; }

    // Starts a run that reads these cells, in this order. A run under way is
    // dropped first (without finished).
    void read(const QList<TableCell> &cells);
    // Starts a run that writes each cell with its value.
    void write(const QList<QPair<TableCell, QByteArray>> &cells);

    bool isRunning() const { return m_running; }
    // Cells of the run not answered yet (in flight or to be sent again).
    QList<TableCell> pendingCells() const;
    // The cells of the last run that failed, in the order they were given.
    QList<Failure> failures() const;
    // Passes sent so far in this run, the first one included.
    int passCount() const { return m_passes; }
    // The run awaits the answer for tid: a cell of its pass last sent. The
    // cells of an earlier pass are not awaited once the run has sent them
    // again (or has given them up).
    bool isAwaiting(quint8 tid) const { return m_running && pending.contains(tid); }

    // The answer or error the page got for tid; true when it was one of this
    // run's cells (the page then has nothing more to do with it).
    bool takeAnswer(quint8 cmdCode, quint8 tid, const QByteArray &ba);
    bool takeError(quint8 cmdCode, quint8 tid, const QByteArray &ba);

    // Stops the run at once, without finished; gives the cells not answered.
    // The tasks already queued stay with the controller.
    QList<TableCell> cancel();

    // The page's wait for tid was dropped by a clear of the task buffer
    // while its frame was out to the register: a write of that cell may have
    // been made. Its failure, unless a later answer settles it, has
    // outcomeUnknown. Nothing for a read, or a tid the run does not await.
    void noteDroppedInFlight(quint8 tid);
    // The cells of the last run whose write may have been made although it
    // was not confirmed (the failures with outcomeUnknown), in order.
    QList<TableCell> unconfirmedCells() const;

    // The line before the cells whose write was not confirmed (failures
    // with outcomeUnknown): "Запись этих ячеек не подтверждена ККТ:".
    static QString notConfirmedText();

    // One line per failure, "<cell name>: <device error text>" ("нет ответа
    // ККТ" when none came), at most limit lines and a line with the count of
    // the rest.
    static QString describe(const QList<Failure> &failures,
                            const std::function<QString(const TableCell &)> &cellName,
                            int limit = 10);
    // The cells named one per line, at most limit lines as above.
    static QString describeCells(const QList<TableCell> &cells,
                                 const std::function<QString(const TableCell &)> &cellName,
                                 int limit = 10);

signals:
    // A read cell and its value (the bytes after "U", 00).
    void cellRead(const TableCell &cell, const QByteArray &value);
    // A write the device accepted.
    void cellWritten(const TableCell &cell);
    // The run is over: every cell was answered, or the cells left keep
    // failing. failures() tells which failed.
    void finished();

private:
    enum class State { Pending, Done, Failed, Missing };
    struct Entry
    {
        TableCell cell;
        QByteArray value;
        State state = State::Pending;
        quint8 code = 0;
        // The identifier the cell was last sent under.
        quint8 tid = 0;
        // A write of the cell went out and was dropped unanswered.
        bool mayHaveRun = false;
    };

    void start(const QList<Entry> &entries);
    void sendPass(const QList<int> &order);
    quint8 sendCell(const Entry &entry);
    // Binds the watch and the clears to the page's controller of now.
    void bindController();
    // Looks, once the event loop runs again, whether the pass is over.
    void scheduleCheck();
    void checkPass();
    // The pass is over: finishes the run, sends the missing cells again, or
    // gives them up.
    void endPass();
    void taskSilent(quint8 tid);
    void taskOverworked(quint8 tid);
    void tasksDropped(const QList<quint8> &droppedTids, bool firstWasSent);
    void finish();
    bool isSecret(const TableCell &cell) const;
    QList<int> unresolved() const;
    QString describeMissing(const QList<int> &missing) const;
    int takePending(quint8 cmdCode, quint8 tid);
    // Before the cells of missing are dropped (a resend or the give-up): a
    // write whose frame is out may have been made.
    void noteInFlight(const QList<int> &missing);

    WaitCommandWidget *page;
    const Direction m_direction;
    const quint8 m_table;
    int m_workLimit = DefaultWorkLimitMs;
    int m_settleInterval = DefaultSettleIntervalMs;
    bool m_namesMissingCells = false;
    TaskWatch watch;
    QTimer settleTimer;
    QPointer<FrCommandsController> m_controller;
    QList<QMetaObject::Connection> controllerConnections;
    bool m_running = false;
    // Counts the runs: a check scheduled for an earlier run does nothing.
    quint32 m_run = 0;
    bool checkScheduled = false;
    QList<Entry> entries;
    // Transaction identifier -> index in entries.
    QMap<quint8, int> pending;
    // The order of the pass last sent.
    QList<int> passOrder;
    bool progress = false;
    int idlePasses = 0;
    int m_passes = 0;
};

QDebug operator<<(QDebug debug, const TableCellExchange::Failure &failure);
