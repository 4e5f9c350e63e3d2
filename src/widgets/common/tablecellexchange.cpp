/*
 * Reads or writes a list of cells of one table on the register, one command per cell, and follows
 * their results pass by pass. start() queues every cell, registers each identifier with the page
 * and with the TaskWatch, and the page hands results back through takeAnswer and takeError; the
 * controller's drop signals turn cells Missing. A pass ends when the watch reports a cell silent
 * or overworked, or when nothing is pending but some cells are Missing and the settle timer has
 * run out. endPass then sends the unresolved cells again, and after IdlePassLimit passes in a row
 * without progress they fail. finish() emits finished(); failures() then lists the failed cells,
 * with writes that may have run flagged.
 */
#include "widgets/common/tablecellexchange.h"

#include "widgets/common/waitcommandwidget.h"

#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frtexts.h"

#include <QDebug>
#include <QStringList>

namespace {

// The last line of describe and describeCells when the cells exceed the limit; %1 is the number
// left out.
const QString MORE_CELLS = QStringLiteral("и еще %1");

bool isSuccess(const QByteArray &ba)
{
    // Success needs at least two bytes: FrAnswer::LetterU followed by a zero code. Any other
    // answer is treated as no answer at all.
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
    // A silent or overworked cell ends the pass at once, so the unresolved cells go out again.
    connect(&watch, &TaskWatch::silent, this, [this](quint8 tid, int) { taskSilent(tid); });
    connect(&watch, &TaskWatch::overworked, this, [this](quint8 tid, int) { taskOverworked(tid); });
    settleTimer.setSingleShot(true);
    // Does nothing if an answer or a new pass has made cells pending again since the timer was
    // started.
    connect(&settleTimer, &QTimer::timeout, this, [this] {
        if (m_running && pending.isEmpty())
            endPass();
    });
}

void TableCellExchange::setWorkLimit(int ms)
{
    m_workLimit = ms;
    // The cells in flight are watched with the new limit.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        watch.start(it.key(), ms);
}

void TableCellExchange::bindController()
{
    FrCommandsController *controller = page->commandsController();
    // Connections are made only when the controller changes, so they are never made twice.
    if (controller == m_controller)
        return;
    // Connections to the previous controller are cut, so its signals no longer reach this run.
    for (const QMetaObject::Connection &connection : qAsConst(controllerConnections))
        disconnect(connection);
    controllerConnections.clear();
    m_controller = controller;
    watch.setController(controller);
    if (!controller)
        return;
    // A clear drops many tasks at once; firstWasSent tells whether the first of them had already
    // reached the register.
    controllerConnections << connect(controller, &FrCommandsController::sendBufferCleared, this,
                                     [this](const QList<quint8> &tids, FrCommandsController::DropCause,
                                            bool firstWasSent) { tasksDropped(tids, firstWasSent); });
    // An answer of another kind is no answer of the cell, and a task the
    // register forgot after it took it has none: either way the register
    // may have run the write.
    controllerConnections << connect(controller, &FrCommandsController::answerOfAnotherKind, this,
                                     [this](quint8 tid) { tasksDropped({tid}, true); });
    controllerConnections << connect(controller, &FrCommandsController::resultLost, this,
                                     [this](quint8 tid) { tasksDropped({tid}, true); });
    // A cell's task that left the queue without its answer reaching the run
    // (refused, given up) is missing: nothing of the run outlives its task.
    controllerConnections << connect(controller, &FrCommandsController::taskLeft, this,
                                     [this](quint8 tid) { tasksDropped({tid}, false); });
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
    // A restart discards the old run: its pending identifiers and watch are forgotten without
    // finished() being emitted.
    if (m_running)
        qWarning() << "TABLE_EXCHANGE_RESTARTED TABLE=" << int(m_table) << "PENDING=" << pendingCells();
    entries = list;
    pending.clear();
    watch.clear();
    settleTimer.stop();
    progress = false;
    idlePasses = 0;
    m_passes = 0;
    m_running = true;
    // Bumping the run number voids any check that scheduleCheck queued for an earlier run.
    ++m_run;
    checkScheduled = false;
    bindController();
    QList<int> order;
    for (int i = 0; i < entries.size(); ++i)
        order.append(i);
    qDebug() << "TABLE_CELLS_QUEUED TABLE=" << int(m_table)
             << (m_direction == Direction::Read ? "READ" : "WRITE") << "COUNT=" << entries.size();
    if (!m_controller && !entries.isEmpty()) {
        // No register to ask: nothing can be answered.
        qWarning() << "TABLE_CELLS_WITHOUT_CONTROLLER TABLE=" << int(m_table);
        for (Entry &entry : entries) {
            entry.state = State::Failed;
            entry.code = FrAnswer::NoValidAnswer;
        }
        finish();
        return;
    }
    sendPass(order);
    // An empty list sends nothing but still counts one pass, then finishes at once.
    if (entries.isEmpty())
        finish();
}

void TableCellExchange::sendPass(const QList<int> &order)
{
    // The pass order is kept, so unresolved() and the next pass list the cells in the order they
    // were sent.
    passOrder = order;
    ++m_passes;
    for (const int index : order) {
        Entry &entry = entries[index];
        entry.state = State::Pending;
        // Each send gets a new identifier; the entry's previous tid is no longer pending, because
        // endPass cleared pending first.
        entry.tid = sendCell(entry);
        pending.insert(entry.tid, index);
        watch.start(entry.tid, m_workLimit);
    }
}

quint8 TableCellExchange::sendCell(const Entry &entry)
{
    FrCommandsController *controller = m_controller;
    if (!controller)
        return 0;
    // The cell's x is the row and y the field, each cut to one byte.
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

bool TableCellExchange::isSecret(const TableCell &cell) const
{
    return FrSecretCell::isSecret(m_table, quint8(cell.x()), quint8(cell.y()));
}

int TableCellExchange::takePending(quint8 cmdCode, quint8 tid)
{
    // A result is taken only while running, only for the command code of this run's direction and
    // only for a pending identifier; anything else gives -1, so the caller knows it was not this
    // run's.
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
    // Taking a cell stops its watch and queues a check, which ends the pass once nothing is
    // pending.
    watch.cancel(tid);
    scheduleCheck();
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
        // The answer belonged to this run, so it is reported as taken even though the cell stays
        // unresolved.
        return true;
    }
    entry.state = State::Done;
    // Any Done cell counts as progress, which resets the idle-pass count at the next endPass.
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
        // The answer's second byte is kept as the cell's code for describe().
        entry.code = quint8(ba.at(1));
        // A refusal is a final result, so it counts as progress just like a success.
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
    // Only cells of the current pass are examined; every later pass carries all unresolved cells,
    // so any others are Done or Failed.
    for (const int index : passOrder) {
        const State state = entries.at(index).state;
        if (state == State::Pending || state == State::Missing)
            out.append(index);
    }
    return out;
}

void TableCellExchange::scheduleCheck()
{
    // checkScheduled folds several results arriving in one turn of the event loop into a single
    // queued check.
    if (checkScheduled)
        return;
    checkScheduled = true;
    // After the page has done with the answer or the drop (a forced stop or
    // a lost link ends the run there).
    const quint32 run = m_run;
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            // A check queued before a restart finds a newer run number and returns without
            // clearing checkScheduled, which start() has already reset.
            if (run != m_run)
                return;
            checkScheduled = false;
            checkPass();
        },
        Qt::QueuedConnection);
}

void TableCellExchange::checkPass()
{
    // While any cell is pending nothing happens; once none is, the run finishes, or, if some came
    // back Missing, the settle timer delays the next pass.
    if (!m_running || !pending.isEmpty())
        return;
    if (unresolved().isEmpty())
        finish();
    else if (!settleTimer.isActive())
        settleTimer.start(m_settleInterval);
}

void TableCellExchange::taskSilent(quint8 tid)
{
    // A report about a tid that has already been taken, or one that arrives after the run ended,
    // is ignored.
    if (!m_running || !pending.contains(tid))
        return;
    qWarning() << "TABLE_CELL_SILENT TABLE=" << int(m_table) << "CELL=" << entries.at(pending.value(tid)).cell
               << "TID=" << int(tid);
    endPass();
}

void TableCellExchange::taskOverworked(quint8 tid)
{
    if (!m_running || !pending.contains(tid))
        return;
    qWarning() << "TABLE_CELL_OVERWORKED TABLE=" << int(m_table) << "CELL=" << entries.at(pending.value(tid)).cell
               << "TID=" << int(tid) << "LIMIT_MS=" << m_workLimit;
    endPass();
}

void TableCellExchange::tasksDropped(const QList<quint8> &droppedTids, bool firstWasSent)
{
    if (!m_running)
        return;
    bool dropped = false;
    // With tids [7, 9], firstWasSent true and both pending writes, only cell 7 gets mayHaveRun; if
    // 7 is not pending, cell 9 still does not get it.
    for (int i = 0; i < droppedTids.size(); ++i) {
        const auto it = pending.find(droppedTids.at(i));
        if (it == pending.end())
            continue;
        Entry &entry = entries[it.value()];
        // Only the first dropped task can have gone out to the register.
        if (m_direction == Direction::Write && i == 0 && firstWasSent) {
            entry.mayHaveRun = true;
            qWarning() << "CELL_WRITE_DROPPED_IN_FLIGHT" << entry.cell << "TID=" << int(it.key());
        }
        entry.state = State::Missing;
        watch.cancel(it.key());
        pending.erase(it);
        dropped = true;
    }
    if (dropped) {
        qDebug() << "TABLE_CELLS_DROPPED_BY_CLEAR TABLE=" << int(m_table);
        scheduleCheck();
    }
}

void TableCellExchange::endPass()
{
    if (!m_running)
        return;
    // unresolved covers both the cells still pending (the silent one and those queued behind it)
    // and the Missing ones.
    QList<int> missing = unresolved();
    if (missing.isEmpty()) {
        finish();
        return;
    }
    if (m_direction == Direction::Write)
        qDebug() << "NOT SAVED TIDS" << missing.size();
    else if (m_namesMissingCells)
        qWarning().noquote() << "WARNING._______ NO_ANSWER_FOR_TIDS COUNT=" << missing.size() << "CELLS="
                             << describeMissing(missing);
    else
        qWarning() << "WARNING._______ NO ANSWER FOR TIDS COUNT" << missing.size() << "RESEND READ CELLS";

    // A pass with no Done or refused cell raises idlePasses by one; a pass with progress sets it
    // back to 0.
    idlePasses = progress ? 0 : idlePasses + 1;
    progress = false;
    // Must run before pending is cleared, because it looks up each cell's tid in pending.
    noteInFlight(missing);
    // Cells still pending: the register went silent about one of them or
    // worked on it past its limit; their tasks go with a clear.
    const bool tasksLeft = !pending.isEmpty();
    pending.clear();
    watch.clear();
    settleTimer.stop();
    FrCommandsController *controller = m_controller;
    if (idlePasses >= IdlePassLimit) {
        qWarning() << "TABLE_CELLS_GIVEN_UP TABLE=" << int(m_table) << "PASSES=" << m_passes
                   << "COUNT=" << missing.size();
        // Cells given up on are reported with NoValidAnswer, which describe() turns into the
        // no-answer text.
        for (const int index : qAsConst(missing)) {
            entries[index].state = State::Failed;
            entries[index].code = FrAnswer::NoValidAnswer;
        }
        // A task whose result never comes would hold up every later command.
        if (tasksLeft && controller)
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
    // Clearing before the resend keeps the new tasks from queuing behind old ones that still hold
    // the queue.
    if (tasksLeft && controller)
        controller->sendClearBufferCommand();
    // A clear's handlers (the page's) may have ended the run.
    if (m_running)
        sendPass(missing);
}

QString TableCellExchange::describeMissing(const QList<int> &missing) const
{
    // Each entry shows the tid in hex and the cell's x and y, such as "tid=1a, cell(3,2)", joined
    // by "; ".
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
    // The watch and pending are cleared before the emit, so a handler of finished() can start a
    // new run; the entries stay for failures().
    watch.clear();
    settleTimer.stop();
    m_running = false;
    pending.clear();
    const QList<Failure> failed = failures();
    if (failed.isEmpty())
        qDebug() << (m_direction == Direction::Read ? "ALL TIDS RECEIVED" : "ALL Save TIDS RECEIVED")
                 << "TABLE=" << int(m_table) << "PASSES=" << m_passes;
    else
        qWarning() << "TABLE_CELLS_FAILED TABLE=" << int(m_table) << failed;
    // Emitted for success and failure alike; callers check failures() to tell them apart.
    emit finished();
}

QList<TableCell> TableCellExchange::pendingCells() const
{
    QList<TableCell> out;
    // Empty once the run has stopped, so cancel() has to call it before clearing m_running.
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
    const FrCommandsController *controller = m_controller;
    if (m_direction != Direction::Write || !controller)
        return;
    for (const int index : missing) {
        Entry &entry = entries[index];
        // A write counts as possibly run only if it is still pending under its tid and the
        // controller reports that task in flight.
        if (entry.state == State::Pending && pending.contains(entry.tid) && controller->isInFlight(entry.tid)) {
            entry.mayHaveRun = true;
            qWarning() << "CELL_WRITE_DROPPED_IN_FLIGHT" << entry.cell << "TID=" << int(entry.tid);
        }
    }
}

void TableCellExchange::noteDroppedInFlight(quint8 tid)
{
    // Only a pending write of a running run is flagged; the cell stays pending and keeps waiting
    // for its result.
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
    // Only failed cells whose outcomeUnknown is set are listed; refused or unanswered cells that
    // never went out are left out.
    for (const Failure &f : failures()) {
        if (f.outcomeUnknown)
            out.append(f.cell);
    }
    return out;
}

// Stops the run without emitting finished(); a check already queued then finds m_running false and
// does nothing.
QList<TableCell> TableCellExchange::cancel()
{
    const QList<TableCell> left = pendingCells();
    if (m_running)
        qDebug() << "TABLE_EXCHANGE_CANCELLED TABLE=" << int(m_table) << "PENDING=" << left;
    watch.clear();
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
        // With limit 3 and five failures, three lines are followed by "и еще 2"; exactly three
        // failures give three lines and no extra line.
        if (lines.size() == limit) {
            lines << MORE_CELLS.arg(failures.size() - limit);
            break;
        }
        // A cell given up on shows the no-answer text; a refused cell shows the text of its error
        // code.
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
        // Counts like describe: the line that names the rest replaces the cell that would exceed
        // the limit.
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
    // The saver restores the stream's spacing after nospace() once this returns.
    QDebugStateSaver saver(debug);
    debug.nospace() << failure.cell << " code=" << int(failure.code);
    return debug;
}
