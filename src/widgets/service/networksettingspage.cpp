#include "widgets/service/networksettingspage.h"

#include "dialogs/dialogservice.h"

#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"

#include <QDebug>
#include <QStringList>

namespace {

const QString WAIT_PROGRAMMING = QStringLiteral("Перевод ККТ в режим программирования");
const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString MODE_FAILED = QStringLiteral("Не удалось перевести ККТ в режим программирования");
const QString READ_CANCELLED = QStringLiteral("Чтение таблицы отменено. Буффер остановлен");
const QString SAVE_CANCELLED = QStringLiteral("Запись таблицы отменена. Буффер остановлен");

// The failed cells by number, "107, 88".
QString failedNumbers(const QList<TableCellSequence::Failure> &failures)
{
    QStringList numbers;
    for (const TableCellSequence::Failure &f : failures)
        numbers << QString::number(NetworkSettingsPage::cellNumber(f.table, f.failure.cell));
    return numbers.join(QStringLiteral(", "));
}

// One line per failed cell: its number and the reason.
QString failureLines(const QList<TableCellSequence::Failure> &failures)
{
    QStringList lines;
    for (const TableCellSequence::Failure &f : failures) {
        const quint8 table = f.table;
        lines << TableCellExchange::describe({f.failure}, [table](const TableCell &cell) {
            return QString::number(NetworkSettingsPage::cellNumber(table, cell));
        });
    }
    return lines.join(QLatin1Char('\n'));
}

QString cellNumbers(const QList<TableCellSequence::Cell> &cells)
{
    QStringList numbers;
    for (const TableCellSequence::Cell &c : cells)
        numbers << QString::number(NetworkSettingsPage::cellNumber(c.table, c.cell));
    return numbers.join(QStringLiteral(", "));
}

} // namespace

NetworkSettingsPage::NetworkSettingsPage(const Texts &texts, QWidget *parent)
    : WaitCommandWidget(parent)
    , reads(this, TableCellExchange::Direction::Read)
    , saves(this, TableCellExchange::Direction::Write)
    , texts(texts)
{
    connect(&reads, &TableCellSequence::cellRead, this,
            [this](quint8 table, const TableCell &cell, const QByteArray &value) {
                applyCell(table, cell, value);
                readBack.noteRead(table, cell, value, inputState(table, cell));
            });
    connect(&reads, &TableCellSequence::finished, this, &NetworkSettingsPage::readFinished);
    connect(&saves, &TableCellSequence::finished, this, &NetworkSettingsPage::saveFinished);
}

void NetworkSettingsPage::setSettleInterval(int ms)
{
    reads.setSettleInterval(ms);
    saves.setSettleInterval(ms);
}

NetworkSettingsPage::Cell NetworkSettingsPage::networkCell(int field, const QByteArray &value)
{
    return Cell{NetworkTable, TableCell(NetworkRow, field), value};
}

NetworkSettingsPage::Cell NetworkSettingsPage::modemCell(int row, const QByteArray &value)
{
    return Cell{ModemTable, TableCell(row, ModemField), value};
}

QVariant NetworkSettingsPage::inputState(quint8, const TableCell &) const
{
    return QVariant();
}

NetworkSettingsPage::Cell NetworkSettingsPage::asWritten(const Cell &form) const
{
    return Cell{form.table, form.cell, readBack.toWrite(form.table, form.cell, inputState(form.table, form.cell), form.value)};
}

int NetworkSettingsPage::cellNumber(quint8 table, const TableCell &cell)
{
    return table == ModemTable ? cell.x() : cell.y();
}

void NetworkSettingsPage::requestRead(int readStep)
{
    dropRunningSave();
    reads.cancel();
    step = readStep;
    readComplete = false;
    enterProgramming();
}

bool NetworkSettingsPage::refusedAsNotRead()
{
    if (readComplete && isFormRead())
        return false;
    qDebug() << texts.notReadLog;
    DialogService::warning(this, WARNING_TITLE, texts.notRead);
    return true;
}

void NetworkSettingsPage::requestSave(int saveStep)
{
    if (refusedAsNotRead())
        return;
    const QString refusal = saveRefusal();
    if (!refusal.isEmpty()) {
        DialogService::warning(this, WARNING_TITLE, refusal);
        return;
    }
    dropRunningSave();
    step = saveStep;
    enterProgramming();
}

void NetworkSettingsPage::enterProgramming()
{
    showWait(WAIT_PROGRAMMING);
    requestMode(FrMode::Programming);
}

void NetworkSettingsPage::dropRunningSave()
{
    if (!saves.isRunning())
        return;
    const QList<Cell> left = saves.cancel();
    hideWait();
    if (!left.isEmpty())
        DialogService::warning(this, WARNING_TITLE, texts.saveDropped.arg(cellNumbers(left)));
}

void NetworkSettingsPage::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    hideWait();
    if (error) {
        modeFailed();
        return;
    }
    modeReached(mode);
}

void NetworkSettingsPage::modeFailed()
{
    DialogService::warning(this, WARNING_TITLE, MODE_FAILED);
}

void NetworkSettingsPage::readOver()
{
    hideWait();
    const QList<TableCellSequence::Failure> failures = reads.failures();
    if (failures.isEmpty()) {
        readComplete = true;
        return;
    }
    // A value the register refused to give is shown as an empty one.
    for (const TableCellSequence::Failure &f : failures) {
        if (f.failure.code != FrAnswer::NoValidAnswer)
            applyCell(f.table, f.failure.cell, QByteArray());
    }
    DialogService::warning(this, WARNING_TITLE, texts.readFailed.arg(failureLines(failures)));
}

void NetworkSettingsPage::saveFinished()
{
    hideWait();
    const QList<TableCellSequence::Failure> failures = saves.failures();
    if (!failures.isEmpty()) {
        DialogService::warning(this, WARNING_TITLE,
                               texts.notSaved.arg(failedNumbers(failures)) + QLatin1Char('\n')
                                   + failureLines(failures));
        return;
    }
    saveDone();
}

void NetworkSettingsPage::frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (!reads.takeAnswer(cmdCode, tid, ba))
        saves.takeAnswer(cmdCode, tid, ba);
}

void NetworkSettingsPage::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (!reads.takeError(cmdCode, tid, ba))
        saves.takeError(cmdCode, tid, ba);
}

void NetworkSettingsPage::forceStopped()
{
    if (reads.isRunning()) {
        reads.cancel();
        hideWait();
        DialogService::warning(this, WARNING_TITLE, READ_CANCELLED);
    }
    if (saves.isRunning()) {
        saves.cancel();
        hideWait();
        DialogService::warning(this, WARNING_TITLE, SAVE_CANCELLED);
    }
}
