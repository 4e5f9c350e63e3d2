#include "widgets/common/tablecellexchange.h"

#include "widgets/common/waitcommandwidget.h"

#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frtexts.h"

#include <QDebug>
#include <QStringList>

namespace {

const QString MORE_CELLS = QStringLiteral("и еще %1");

bool isSuccess(const QByteArray &ba)
{
    return ba.size() >= 2 && ba.at(0) == FrAnswer::LetterU && ba.at(1) == 0;
}

} // namespace

TableCellExchange::TableCellExchange(WaitCommandWidget *page, Direction direction, quint8 table,
                                     QObject *parent)
    : QObject(parent)
    , page(page)
    , m_direction(direction)
    , m_table(table)
{
    settleTimer.setSingleShot(false);
    connect(&settleTimer, &QTimer::timeout, this, &TableCellExchange::settle);
}

void TableCellExchange::setSettleInterval(int ms)
{
    m_settleInterval = ms;
    if (settleTimer.isActive())
        restartTimer();
}

void TableCellExchange::read(const QList<TableCell> &cells)
{
    QList<Entry> list;
    for (const TableCell &cell : cells)
        list.append(Entry{cell, QByteArray()});
    start(list);
}

void TableCellExchange::write(const QList<QPair<TableCell, QByteArray>> &cells)
{
    QList<Entry> list;
    for (const auto &cell : cells)
        list.append(Entry{cell.first, cell.second});
    start(list);
}

void TableCellExchange::start(const QList<Entry> &list)
{
    if (m_running)
        qWarning() << "TABLE_EXCHANGE_RESTARTED TABLE=" << int(m_table) << "PENDING=" << pendingCells();
    entries = list;
    pending.clear();
    progress = false;
    idlePasses = 0;
    m_passes = 0;
    m_running = true;
    QList<int> order;
    for (int i = 0; i < entries.size(); ++i)
        order.append(i);
    qDebug() << "TABLE_CELLS_QUEUED TABLE=" << int(m_table)
             << (m_direction == Direction::Read ? "READ" : "WRITE") << "COUNT=" << entries.size();
    sendPass(order);
    if (entries.isEmpty())
        finish();
}

void TableCellExchange::sendPass(const QList<int> &order)
{
    passOrder = order;
    ++m_passes;
    for (const int index : order) {
        Entry &entry = entries[index];
        entry.state = State::Pending;
        entry.tid = sendCell(entry);
        pending.insert(entry.tid, index);
    }
    noteActivity();
}

quint8 TableCellExchange::sendCell(const Entry &entry)
{
    FrCommandsController *controller = page->commandsController();
    if (!controller)
        return 0;
    const auto row = uchar(entry.cell.x());
    const auto field = uchar(entry.cell.y());
    if (m_direction == Direction::Read) {
        const quint8 tid = controller->sendFrReadTableCell(m_table, row, field);
        page->addWaitTid(tid, FrCommandCode::ReadTableCell);
        return tid;
    }
    const quint8 tid = controller->sendFrSaveTableCell(m_table, row, field, entry.value, false);
    page->addWaitTid(tid, FrCommandCode::SaveTableCell);
    return tid;
}

void TableCellExchange::restartTimer()
{
    settleTimer.stop();
    settleTimer.start(m_settleInterval);
}

void TableCellExchange::noteActivity()
{
    sinceActivity.start();
    restartTimer();
}

int TableCellExchange::quietLimit() const
{
    const FrCommandsController *controller = page->commandsController();
    if (!controller)
        return m_settleInterval;
    // The controller asks for the result of a task the device took only
    // after its poll interval: a register that gives results only on
    // request is quiet that long for every cell.
    return controller->pollInterval() + m_settleInterval;
}

bool TableCellExchange::isSecret(const TableCell &cell) const
{
    return FrSecretCell::isSecret(m_table, quint8(cell.x()), quint8(cell.y()));
}

int TableCellExchange::takePending(quint8 cmdCode, quint8 tid)
{
    if (!m_running)
        return -1;
    const quint8 expected =
        m_direction == Direction::Read ? FrCommandCode::ReadTableCell : FrCommandCode::SaveTableCell;
    if (cmdCode != expected)
        return -1;
    const auto it = pending.find(tid);
    if (it == pending.end())
        return -1;
    const int index = it.value();
    pending.erase(it);
    noteActivity();
    return index;
}

bool TableCellExchange::takeAnswer(quint8 cmdCode, quint8 tid, const QByteArray &ba)
{
    const int index = takePending(cmdCode, tid);
    if (index < 0)
        return false;
    Entry &entry = entries[index];
    if (!isSuccess(ba)) {
        // Not an answer of the device's command set: as if none had come.
        if (isSecret(entry.cell))
            qWarning() << "CELL_ANSWER_INVALID" << entry.cell << "SIZE=" << ba.size();
        else
            qWarning().noquote() << "CELL_ANSWER_INVALID" << entry.cell << "DATA=" << ba.toHex(' ');
        entry.state = State::Missing;
        // A write that went out and came back with no result of its own may
        // have been made.
        if (m_direction == Direction::Write)
            entry.mayHaveRun = true;
        return true;
    }
    entry.state = State::Done;
    progress = true;
    if (m_direction == Direction::Read) {
        if (isSecret(entry.cell))
            qDebug() << "CELL_RECEIVED" << entry.cell;
        else
            qDebug() << "CELL_RECEIVED" << entry.cell << ba.toHex(' ');
        emit cellRead(entry.cell, DataAnswer(ba).data());
    } else {
        qDebug() << "CELL_SAVED" << entry.cell;
        emit cellWritten(entry.cell);
    }
    return true;
}

bool TableCellExchange::takeError(quint8 cmdCode, quint8 tid, const QByteArray &ba)
{
    const int index = takePending(cmdCode, tid);
    if (index < 0)
        return false;
    Entry &entry = entries[index];
    if (WaitCommandWidget::isDeviceFailure(ba)) {
        // The device refused the cell: sending it again would change nothing.
        entry.state = State::Failed;
        entry.code = quint8(ba.at(1));
        progress = true;
        qWarning().noquote() << "CELL_REFUSED" << entry.cell << "CODE=" << QString::number(entry.code, 16);
    } else {
        entry.state = State::Missing;
        if (m_direction == Direction::Write)
            entry.mayHaveRun = true;
        qWarning().noquote() << "CELL_NOT_ANSWERED" << entry.cell << "DATA=" << ba.toHex(' ');
    }
    return true;
}

QList<int> TableCellExchange::unresolved() const
{
    QList<int> out;
    for (const int index : passOrder) {
        const State state = entries.at(index).state;
        if (state == State::Pending || state == State::Missing)
            out.append(index);
    }
    return out;
}

void TableCellExchange::settle()
{
    if (!m_running) {
        settleTimer.stop();
        return;
    }
    QList<int> missing = unresolved();
    if (missing.isEmpty()) {
        finish();
        return;
    }
    // Quiet until the controller's result request is no missing answer yet:
    // clearing now would drop a result about to be asked for.
    const qint64 wait = quietLimit() - sinceActivity.elapsed();
    if (wait > 0) {
        settleTimer.start(int(wait));
        return;
    }
    if (m_direction == Direction::Write)
        qDebug() << "NOT SAVED TIDS" << missing.size();
    else if (m_namesMissingCells)
        qWarning().noquote() << "WARNING._______ NO_ANSWER_FOR_TIDS COUNT=" << missing.size() << "CELLS="
                             << describeMissing(missing);
    else
        qWarning() << "WARNING._______ NO ANSWER FOR TIDS COUNT" << missing.size() << "RESEND READ CELLS";

    idlePasses = progress ? 0 : idlePasses + 1;
    progress = false;
    noteInFlight(missing);
    FrCommandsController *controller = page->commandsController();
    if (idlePasses >= IdlePassLimit) {
        qWarning() << "TABLE_CELLS_GIVEN_UP TABLE=" << int(m_table) << "PASSES=" << m_passes
                   << "COUNT=" << missing.size();
        for (const int index : qAsConst(missing)) {
            entries[index].state = State::Failed;
            entries[index].code = FrAnswer::NoValidAnswer;
        }
        pending.clear();
        // A task whose result never comes would hold up every later command.
        if (controller)
            controller->sendClearBufferCommand();
        finish();
        return;
    }

    // The first cell still in flight is the one the queue waits for; the
    // cells behind it may never have been sent.
    for (int i = 0; i < missing.size(); ++i) {
        if (entries.at(missing.at(i)).state == State::Pending) {
            missing.append(missing.takeAt(i));
            break;
        }
    }
    pending.clear();
    if (controller)
        controller->sendClearBufferCommand();
    sendPass(missing);
}

QString TableCellExchange::describeMissing(const QList<int> &missing) const
{
    QStringList out;
    for (const int index : missing) {
        const Entry &entry = entries.at(index);
        out << QStringLiteral("tid=%1, cell(%2,%3)")
                   .arg(QString::number(entry.tid, 16))
                   .arg(entry.cell.x())
                   .arg(entry.cell.y());
    }
    return out.join(QStringLiteral("; "));
}

void TableCellExchange::finish()
{
    settleTimer.stop();
    m_running = false;
    pending.clear();
    const QList<Failure> failed = failures();
    if (failed.isEmpty())
        qDebug() << (m_direction == Direction::Read ? "ALL TIDS RECEIVED" : "ALL Save TIDS RECEIVED")
                 << "TABLE=" << int(m_table) << "PASSES=" << m_passes;
    else
        qWarning() << "TABLE_CELLS_FAILED TABLE=" << int(m_table) << failed;
    emit finished();
}

QList<TableCell> TableCellExchange::pendingCells() const
{
    QList<TableCell> out;
    if (!m_running)
        return out;
    for (const int index : unresolved())
        out.append(entries.at(index).cell);
    return out;
}

QList<TableCellExchange::Failure> TableCellExchange::failures() const
{
    QList<Failure> out;
    for (const Entry &entry : entries) {
        if (entry.state == State::Failed)
            out.append(Failure{entry.cell, entry.code, entry.mayHaveRun});
    }
    return out;
}

void TableCellExchange::noteInFlight(const QList<int> &missing)
{
    const FrCommandsController *controller = page->commandsController();
    if (m_direction != Direction::Write || !controller)
        return;
    for (const int index : missing) {
        Entry &entry = entries[index];
        if (entry.state == State::Pending && pending.contains(entry.tid) && controller->isInFlight(entry.tid)) {
            entry.mayHaveRun = true;
            qWarning() << "CELL_WRITE_DROPPED_IN_FLIGHT" << entry.cell << "TID=" << int(entry.tid);
        }
    }
}

void TableCellExchange::noteDroppedInFlight(quint8 tid)
{
    if (!m_running || m_direction != Direction::Write)
        return;
    const auto it = pending.constFind(tid);
    if (it == pending.cend())
        return;
    Entry &entry = entries[it.value()];
    entry.mayHaveRun = true;
    qWarning() << "CELL_WRITE_DROPPED_IN_FLIGHT" << entry.cell << "TID=" << int(tid);
}

QString TableCellExchange::notConfirmedText()
{
    return QStringLiteral("Запись этих ячеек не подтверждена ККТ:");
}

QList<TableCell> TableCellExchange::unconfirmedCells() const
{
    QList<TableCell> out;
    for (const Failure &f : failures()) {
        if (f.outcomeUnknown)
            out.append(f.cell);
    }
    return out;
}

QList<TableCell> TableCellExchange::cancel()
{
    const QList<TableCell> left = pendingCells();
    if (m_running)
        qDebug() << "TABLE_EXCHANGE_CANCELLED TABLE=" << int(m_table) << "PENDING=" << left;
    settleTimer.stop();
    m_running = false;
    pending.clear();
    return left;
}

QString TableCellExchange::describe(const QList<Failure> &failures,
                                    const std::function<QString(const TableCell &)> &cellName, int limit)
{
    QStringList lines;
    for (const Failure &f : failures) {
        if (lines.size() == limit) {
            lines << MORE_CELLS.arg(failures.size() - limit);
            break;
        }
        const QString reason = f.code == FrAnswer::NoValidAnswer ? frNoAnswerText() : frErrorText(f.code);
        lines << cellName(f.cell) + QStringLiteral(": ") + reason;
    }
    return lines.join(QLatin1Char('\n'));
}

QString TableCellExchange::describeCells(const QList<TableCell> &cells,
                                         const std::function<QString(const TableCell &)> &cellName,
                                         int limit)
{
    QStringList lines;
    for (const TableCell &cell : cells) {
        if (lines.size() == limit) {
            lines << MORE_CELLS.arg(cells.size() - limit);
            break;
        }
        lines << cellName(cell);
    }
    return lines.join(QLatin1Char('\n'));
}

QDebug operator<<(QDebug debug, const TableCellExchange::Failure &failure)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << failure.cell << " code=" << int(failure.code);
    return debug;
}
