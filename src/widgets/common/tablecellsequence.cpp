/*
 * Splits a list of cells into stretches of neighbouring cells of one table and runs each stretch
 * through that table's TableCellExchange, one stretch after another. start fills the waiting list
 * and startNextRun takes its leading stretch to the exchange made by exchangeFor. runFinished,
 * called on the current exchange's finished, gathers its failures and starts the next stretch. An
 * empty waiting list ends the sequence with finished. Answers and errors go only to the exchange
 * of the run under way.
 */
#include "widgets/common/tablecellsequence.h"

#include <QDebug>

TableCellSequence::TableCellSequence(WaitCommandWidget *page, TableCellExchange::Direction direction,
                                     QObject *parent)
    : QObject(parent)
    , page(page)
    , m_direction(direction)
{
}

void TableCellSequence::setSettleInterval(int ms)
{
    // Stored for exchanges made later, and passed on at once to every exchange made already.
    m_settleInterval = ms;
    for (TableCellExchange *exchange : qAsConst(exchanges))
        exchange->setSettleInterval(ms);
}

void TableCellSequence::setWorkLimit(int ms)
{
    m_workLimit = ms;
    for (TableCellExchange *exchange : qAsConst(exchanges))
        exchange->setWorkLimit(ms);
}

// Keeps one exchange per table for the sequence's life, so a table that comes back in a later
// stretch reuses its exchange and its settings.
TableCellExchange *TableCellSequence::exchangeFor(quint8 table)
{
    TableCellExchange *exchange = exchanges.value(table);
    if (exchange)
        return exchange;
    exchange = new TableCellExchange(page, m_direction, table, this);
    exchange->setWorkLimit(m_workLimit);
    exchange->setSettleInterval(m_settleInterval);
    // Only cellRead and finished are relayed; the lambda adds the table number, which the
    // exchange's own signal does not carry.
    connect(exchange, &TableCellExchange::cellRead, this,
            [this, table](const TableCell &cell, const QByteArray &value) { emit cellRead(table, cell, value); });
    connect(exchange, &TableCellExchange::finished, this, &TableCellSequence::runFinished);
    exchanges.insert(table, exchange);
    return exchange;
}

void TableCellSequence::start(const QList<Cell> &cells)
{
    // The cells the cancel gives back are dropped: the new list replaces them.
    if (m_running)
        cancel();
    waiting = cells;
    m_failures.clear();
    m_running = true;
    startNextRun();
}

void TableCellSequence::startNextRun()
{
    // Also reached at once from start with an empty list, so finished is emitted before start
    // returns.
    if (waiting.isEmpty()) {
        current = nullptr;
        m_running = false;
        emit finished();
        return;
    }
    // Example: tables 1, 1, 2, 1 make three runs, [1, 1], [2] and [1], and the third reuses table
    // 1's exchange.
    const quint8 table = waiting.first().table;
    QList<TableCell> reads;
    // Both lists are filled and only the one for the direction is used, so a read ignores the
    // values.
    QList<QPair<TableCell, QByteArray>> writes;
    while (!waiting.isEmpty() && waiting.first().table == table) {
        const Cell cell = waiting.takeFirst();
        reads.append(cell.cell);
        writes.append(qMakePair(cell.cell, cell.value));
    }
    current = exchangeFor(table);
    if (m_direction == TableCellExchange::Direction::Read)
        current->read(reads);
    else
        current->write(writes);
}

void TableCellSequence::runFinished()
{
    auto *exchange = qobject_cast<TableCellExchange *>(sender());
    // Only the current exchange's finished counts, and only while the sequence runs.
    if (!m_running || exchange != current)
        return;
    const QList<TableCellExchange::Failure> failed = exchange->failures();
    // Failures are kept in run order, each tagged with its table.
    for (const TableCellExchange::Failure &failure : failed)
        m_failures.append(Failure{exchange->table(), failure});
    // The next run starts inside the handler of the one before.
    startNextRun();
}

QList<TableCellSequence::Cell> TableCellSequence::cancel()
{
    QList<Cell> left;
    // The exchange gives back cells only, so the cells of the run under way come back with an
    // empty value, while waiting cells keep theirs.
    if (current && current->isRunning()) {
        const quint8 table = current->table();
        const QList<TableCell> cells = current->cancel();
        for (const TableCell &cell : cells)
            left.append(Cell{table, cell, QByteArray()});
    }
    // The run's cells come first, then the stretches not started, in their order.
    left += waiting;
    waiting.clear();
    current = nullptr;
    m_running = false;
    return left;
}

bool TableCellSequence::takeAnswer(quint8 cmdCode, quint8 tid, const QByteArray &ba)
{
    // False when nothing runs, so the page handles the answer itself.
    return m_running && current && current->takeAnswer(cmdCode, tid, ba);
}

bool TableCellSequence::takeError(quint8 cmdCode, quint8 tid, const QByteArray &ba)
{
    return m_running && current && current->takeError(cmdCode, tid, ba);
}
