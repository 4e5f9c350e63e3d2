/*
 * Runs a page's read or save as one operation. requestRead or requestSave refuses while another
 * operation runs, names the new one and asks for the programming mode, and frModeChanged then
 * passes the reached mode to the page's modeReached. Register answers reach the two cell sequences
 * through the handlers, read cells reach the form through applyCell, and the sequences' finished
 * signals lead to readFinished or saveFinished. Cuts from clears, lost links or the forced stop
 * arrive in frStepCut or forceStopped and end in endCut. The flags step, saveOperation and
 * readComplete tell each handler which course is under way.
 */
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
const QString NOT_SAVED_TAIL = QStringLiteral(" Настройки не записаны");
// The modem's fields as a refusal names them.
const QString NAME_APN = QStringLiteral("Точка доступа");
const QString NAME_USER = QStringLiteral("Пользователь");
const QString NAME_PASSWORD = QStringLiteral("Пароль");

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
        // Each failure is described on its own, with a label that names the cell by its page
        // number instead of its table position.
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
                {
                    // The Filling lives only while applyCell fills the boxes, so the change
                    // signals those fills raise are not taken as the user's. noteRead then records
                    // the value as this cell's read.
                    const ReadBackCells::Filling own(readBack);
                    applyCell(table, cell, value);
                }
                readBack.noteRead(table, cell, value);
            });
    connect(&reads, &TableCellSequence::finished, this, &NetworkSettingsPage::readFinished);
    connect(&saves, &TableCellSequence::finished, this, &NetworkSettingsPage::saveFinished);
}

void NetworkSettingsPage::setSettleInterval(int ms)
{
    // Reads and saves share one settle interval, so settleInterval() reports the read sequence's
    // value for both.
    reads.setSettleInterval(ms);
    saves.setSettleInterval(ms);
}

void NetworkSettingsPage::setCellWorkLimit(int ms)
{
    reads.setWorkLimit(ms);
    saves.setWorkLimit(ms);
}

NetworkSettingsPage::Cell NetworkSettingsPage::networkCell(int field, const QByteArray &value)
{
    // TableCell is built as (row, field); network cells vary by field within row 1.
    return Cell{NetworkTable, TableCell(NetworkRow, field), value};
}

NetworkSettingsPage::Cell NetworkSettingsPage::modemCell(int row, const QByteArray &value)
{
    // Modem cells vary by row within field 1, which is why cellNumber numbers them by x().
    return Cell{ModemTable, TableCell(row, ModemField), value};
}

NetworkSettingsPage::Cell NetworkSettingsPage::asWritten(const Cell &form) const
{
    // readBack decides whether the read bytes or the form's bytes go out, depending on whether the
    // user set the input since the read.
    return Cell{form.table, form.cell, readBack.toWrite(form.table, form.cell, form.value)};
}

int NetworkSettingsPage::cellNumber(quint8 table, const TableCell &cell)
{
    return table == ModemTable ? cell.x() : cell.y();
}

bool NetworkSettingsPage::requestRead(int readStep, const char *suffix, bool anew)
{
    if (refusedWhileBusy())
        return false;
    // Example: logName NETWORK with the default suffix gives NETWORK_READ.
    beginOperation(QString::fromLatin1(texts.logName) + QLatin1Char('_') + QString::fromLatin1(suffix));
    // Cleared so that a cut during this read reports the read message, not the save one.
    saveOperation = false;
    step = readStep;
    // A read of further cells (anew false) leaves readComplete as it was.
    if (anew)
        readComplete = false;
    enterProgramming();
    return true;
}

bool NetworkSettingsPage::refusedAsNotRead()
{
    // Both must hold: the last full read succeeded, and the page's form cells were read.
    if (readComplete && isFormRead())
        return false;
    qDebug() << texts.notReadLog;
    DialogService::warning(this, WARNING_TITLE, texts.notRead);
    return true;
}

void NetworkSettingsPage::requestSave(int saveStep)
{
    // Checks run in order (busy, not read, then the page's own refusal), and only the first
    // refusal's message is shown.
    if (refusedWhileBusy() || refusedAsNotRead())
        return;
    const QString refusal = saveRefusal();
    if (!refusal.isEmpty()) {
        DialogService::warning(this, WARNING_TITLE, refusal);
        return;
    }
    beginOperation(QString::fromLatin1(texts.logName) + QStringLiteral("_SAVE"));
    saveOperation = true;
    step = saveStep;
    enterProgramming();
}

void NetworkSettingsPage::enterProgramming()
{
    showWait(WAIT_PROGRAMMING);
    requestMode(FrMode::Programming);
}

void NetworkSettingsPage::frModeChanged(quint8 mode, bool error, quint8 code)
{
    // The base runs first, then the wait is hidden. On error the operation is ended before the
    // page's modeFailed shows its message.
    WaitCommandWidget::frModeChanged(mode, error, code);
    hideWait();
    if (error) {
        endOperation();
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
    endOperation();
    const QList<TableCellSequence::Failure> failures = reads.failures();
    if (failures.isEmpty()) {
        // Only a read with no failed cell opens the way to a save; a failed read leaves
        // readComplete false.
        readComplete = true;
        return;
    }
    // A value the register refused to give is shown as an empty one.
    const ReadBackCells::Filling own(readBack);
    for (const TableCellSequence::Failure &f : failures) {
        // A cell that got no valid answer keeps its box as it was; only cells the register
        // answered with a refusal are cleared.
        if (f.failure.code != FrAnswer::NoValidAnswer)
            applyCell(f.table, f.failure.cell, QByteArray());
    }
    DialogService::warning(this, WARNING_TITLE, texts.readFailed.arg(failureLines(failures)));
}

void NetworkSettingsPage::saveFinished()
{
    hideWait();
    QList<TableCellSequence::Failure> failures;
    QList<Cell> unconfirmed;
    // Failures are split: writes whose outcome is unknown go to unconfirmed, all others to
    // failures.
    for (const TableCellSequence::Failure &f : saves.failures()) {
        // Gone out and dropped unanswered: the register may hold it,
        // whatever a resend was answered.
        if (f.failure.outcomeUnknown)
            unconfirmed << Cell{f.table, f.failure.cell, QByteArray()};
        else
            failures << f;
    }
    if (failures.isEmpty() && unconfirmed.isEmpty()) {
        // The operation is not ended here, because a page overriding saveDone may go on with it.
        saveDone();
        return;
    }
    endOperation();
    QStringList lines;
    // Example: one refused cell and no unconfirmed ones gives mayHaveRun false unless that refusal
    // was NoValidAnswer.
    bool mayHaveRun = !unconfirmed.isEmpty();
    if (!failures.isEmpty()) {
        lines << texts.notSaved.arg(failedNumbers(failures)) << failureLines(failures);
        // A write that never answered may have been made.
        for (const TableCellSequence::Failure &f : failures)
            mayHaveRun = mayHaveRun || f.failure.code == FrAnswer::NoValidAnswer;
    }
    if (!unconfirmed.isEmpty())
        lines << TableCellExchange::notConfirmedText() << cellNumbers(unconfirmed);
    if (mayHaveRun)
        lines << outcomeUnknownText();
    DialogService::warning(this, WARNING_TITLE, lines.join(QLatin1Char('\n')));
}

void NetworkSettingsPage::saveDone()
{
    endOperation();
}

void NetworkSettingsPage::frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    // Each answer is offered to the reads first and reaches the saves only if the reads did not
    // take it.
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
    // A step the page awaits, or its mode change, is cut next and ends the
    // operation there, with what the register may have run.
    if (!isOperationActive() || !waitTids.isEmpty() || isModeChangeActive())
        return;
    CutStep cut;
    cut.by = CutBy::ForcedStop;
    endCut(cut);
}

void NetworkSettingsPage::frStepCut(const CutStep &cut)
{
    if (!isOperationActive())
        return;
    const bool running = reads.isRunning() || saves.isRunning();
    // Only clears and lost results during a running sequence, outside a mode change, may leave the
    // operation going; every other cut falls through to endCut.
    if (running && (cut.by == CutBy::BufferClear || cut.by == CutBy::ResultLost) && !cut.modeChange) {
        const bool awaited = reads.isAwaiting(cut.tid) || saves.isAwaiting(cut.tid);
        // The run's own clear before it sends the missing cells again.
        if (!awaited && cut.by == CutBy::BufferClear)
            return;
        // A cell dropped by a clear, or whose task the register forgot: the
        // run sends it again once it has been quiet long enough; a write
        // that may have been made is not sent again.
        if (awaited && !cut.outcomeUnknown) {
            qDebug() << "CELL_DROPPED_BY_CLEAR_SENT_AGAIN TID=" << int(cut.tid);
            return;
        }
    }
    endCut(cut);
}

void NetworkSettingsPage::endCut(const CutStep &cut)
{
    // Kept before the runs are cancelled so the message matches the operation that was cut.
    const bool saving = saveOperation;
    // The save's cancel returns the cells it had not confirmed, which the message names below.
    const QList<Cell> left = saves.cancel();
    reads.cancel();
    cancelSteps();
    step = 0;
    endOperation();
    // The forced stop keeps its own word unless a write may have been made.
    if (cut.by == CutBy::ForcedStop && !cut.outcomeUnknown) {
        DialogService::warning(this, WARNING_TITLE, saving ? SAVE_CANCELLED : READ_CANCELLED);
        return;
    }
    // An empty text, as for a lost link, ends the operation with no message.
    QString text = cutStepText(cut);
    if (text.isEmpty())
        return;
    if (saving && !left.isEmpty())
        text += QLatin1Char('\n') + texts.saveDropped.arg(cellNumbers(left));
    DialogService::warning(this, WARNING_TITLE, text);
}

QString NetworkSettingsPage::modemTextRefusal(const QLineEdit *apn, const QLineEdit *user,
                                              const QLineEdit *password) const
{
    const struct {
        int row;
        const QLineEdit *input;
        // Holds the rows, inputs and names of the three modem cells, checked in row order.
        const QString &name;
    } texts[] = {{ApnRow, apn, NAME_APN}, {UserRow, user, NAME_USER}, {PasswordRow, password, NAME_PASSWORD}};
    for (const auto &text : texts) {
        // A cell the user left alone since its read goes back as read, so its text is not checked.
        if (!isTyped(modemCell(text.row)))
            continue;
        const QString refusal = ReadBackCells::textRefusal(text.input, ModemTextBytes, text.name);
        if (!refusal.isEmpty()) {
            qDebug() << "MODEM_TEXT_REFUSED ROW=" << text.row;
            // Only the first refused cell is reported, with the tail saying nothing was written.
            return refusal + NOT_SAVED_TAIL;
        }
    }
    return QString();
}
