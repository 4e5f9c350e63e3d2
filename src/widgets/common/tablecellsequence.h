#pragma once

#include "widgets/common/tablecellexchange.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>

class WaitCommandWidget;

// Reads or writes cells of several device tables through the table-cell
// exchange, one table after another: the cells are taken in the order given,
// each stretch of cells of one table is one exchange run, and the next run
// starts when the one before has finished. finished() follows the last run;
// failures() then holds the failed cells of every run.
//
// The page passes its answers and errors on (takeAnswer / takeError), as it
// does to an exchange. GUI thread only.
class TableCellSequence : public QObject
{
    Q_OBJECT

public:
    struct Cell
    {
        quint8 table = 0;
        TableCell cell;
        // The bytes a write sends.
        QByteArray value;
    };
    struct Failure
    {
        quint8 table = 0;
        TableCellExchange::Failure failure;
    };

    TableCellSequence(WaitCommandWidget *page, TableCellExchange::Direction direction,
                      QObject *parent = nullptr);

    // How long the register may work on one cell (TableCellExchange::setWorkLimit).
    void setWorkLimit(int ms);
    // The pause before dropped cells go out again (TableCellExchange::setSettleInterval).
    int settleInterval() const { return m_settleInterval; }
    void setSettleInterval(int ms);

    // Starts reading or writing the cells; a sequence under way is dropped
    // first (without finished).
    void start(const QList<Cell> &cells);
    bool isRunning() const { return m_running; }
    // Stops at once, without finished; gives the cells not answered, of the
    // run under way and of the runs not started.
    QList<Cell> cancel();
    QList<Failure> failures() const { return m_failures; }
    // The run under way awaits the answer for tid (TableCellExchange::isAwaiting).
    bool isAwaiting(quint8 tid) const { return m_running && current && current->isAwaiting(tid); }

    bool takeAnswer(quint8 cmdCode, quint8 tid, const QByteArray &ba);
    bool takeError(quint8 cmdCode, quint8 tid, const QByteArray &ba);

signals:
    // A read cell of a table and its value (the bytes after "U", 00).
    void cellRead(quint8 table, const TableCell &cell, const QByteArray &value);
    void finished();

private:
    TableCellExchange *exchangeFor(quint8 table);
    void startNextRun();
    void runFinished();

    WaitCommandWidget *page;
    const TableCellExchange::Direction m_direction;
    int m_workLimit = TableCellExchange::DefaultWorkLimitMs;
    int m_settleInterval = TableCellExchange::DefaultSettleIntervalMs;
    QMap<quint8, TableCellExchange *> exchanges;
    // The cells of the runs not started yet, in order.
    QList<Cell> waiting;
    TableCellExchange *current = nullptr;
    QList<Failure> m_failures;
    bool m_running = false;
};
