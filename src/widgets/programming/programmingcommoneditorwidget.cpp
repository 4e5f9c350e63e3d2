#include "widgets/programming/programmingcommoneditorwidget.h"

#include "ui_programmingcommoneditorwidget.h"

#include "dialogs/dialogservice.h"

#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frtexts.h"

#include <QDebug>

namespace {

const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString WAIT_STATE = QStringLiteral("Ожидание состояния ККТ");
const QString WAIT_SAVING = QStringLiteral("Сохранение: %1");
const QString STATE_ERROR =
    QStringLiteral("Ошибка получения состояния ККТ или данные о дате/времени не корректны");
const QString SAVE_ERROR = QStringLiteral("Ошибка при сохранении: %1");

const QString ITEM_DATE = QStringLiteral("даты");
const QString ITEM_TIME = QStringLiteral("времени");
const QString ITEM_ZONE = QStringLiteral("часового пояса");
// The zone read did not give the register's zone; %1 says why.
const QString ZONE_NOT_READ =
    QStringLiteral("Часовой пояс ККТ не получен: %1. Поле часового пояса оставлено пустым.");
const QString ZONE_ANSWER_UNKNOWN = QStringLiteral("ответ ККТ не распознан");
// A zone the register holds that the list has not: shown as the register
// holds it, %1 the offset with its sign.
const QString ZONE_AS_READ = QStringLiteral("Часовой пояс ККТ: UTC%1");
// The items the register refused: still marked, written again by the next save.
const QString REFUSED_KEPT = QStringLiteral("Эти данные остаются измененными, \"Записать\" отправит их снова.");
// An item and the register's words for its refusal.
const QString ITEM_REFUSED = QStringLiteral("%1 (%2)");
// A value the command cannot carry, refused before anything is sent.
const QString DATE_REFUSED = QStringLiteral(
    "Дата %1 не записана: ККТ принимает даты с 01.01.%2 по 31.12.%3. Выберите другую дату.");
const QString ZONE_REFUSED = QStringLiteral(
    "Часовой пояс UTC%1 не записан: ККТ принимает часовой пояс от UTC+%2 до UTC+%3. Выберите другой "
    "часовой пояс.");
// The items of a write cut short: still marked, written again by the next save.
const QString ITEMS_NOT_CONFIRMED = QStringLiteral(
    "Сохранение %1 не подтверждено ККТ: эти данные остаются измененными, \"Записать\" отправит их снова.");

struct TimeZoneItem
{
    const char *text;
    int offset;
};

// The time zones of the country, Moscow first.
const TimeZoneItem TIME_ZONES[] = {
    {"Московское время MSK (UTC+3)", 3},
    {"Калининградское время MSK–1(UTC+2)", 2},
    {"Самарское время \tMSK+1 (UTC+4)", 4},
    {"Екатеринбургское время MSK+2 (UTC+5)", 5},
    {"Омское время MSK+3 (UTC+6)", 6},
    {"Красноярское время MSK+4 (UTC+7)", 7},
    {"Иркутское время MSK+5 (UTC+8)", 8},
    {"Якутское время MSK+6 (UTC+9)", 9},
    {"Владивостокское время MSK+7 (UTC+10)", 10},
    {"Магаданское время MSK+8 (UTC+11)", 11},
    {"Камчатское время \tMSK+9 (UTC+12)", 12},
};

// The time-zone answer: "U", 00, a byte, the offset.
constexpr int ZONE_ANSWER_SIZE = 4;
constexpr int ZONE_OFFSET_INDEX = 3;

// An offset with its sign, as the zone items show it.
QString signedOffset(int offset)
{
    return offset >= 0 ? QStringLiteral("+%1").arg(offset) : QString::number(offset);
}

} // namespace

ProgrammingCommonEditorWidget::ProgrammingCommonEditorWidget(QWidget *parent)
    : ProgrammingEditorWidget(parent)
    , ui(new Ui::ProgrammingCommonEditorWidget)
{
    ui->setupUi(this);
    // Filling the list selects its first item; the user changed nothing, so
    // a save before any read must not write that zone over the device's.
    filling = true;
    for (const TimeZoneItem &zone : TIME_ZONES)
        ui->cbTimezones->addItem(QString::fromUtf8(zone.text), zone.offset);
    // The years the date command carries, and no others.
    ui->dateTimeEdit->setDateRange(QDate(FrCommandRange::FirstYear, 1, 1), QDate(FrCommandRange::LastYear, 12, 31));
    filling = false;
}

ProgrammingCommonEditorWidget::~ProgrammingCommonEditorWidget()
{
    delete ui;
}

int ProgrammingCommonEditorWidget::zoneOffsetFromByte(quint8 byte)
{
    // BCD 0x10-0x12 and plain 0x0A-0x0C never collide; below 10 both forms
    // are the same byte.
    if (byte >= 0x10 && byte <= 0x12)
        return 10 + (byte - 0x10);
    return int(qint8(byte));
}

QList<QWidget *> ProgrammingCommonEditorWidget::operationInputs() const
{
    return {ui->dateTimeEdit, ui->cbTimezones};
}

QString ProgrammingCommonEditorWidget::writeRefusal() const
{
    const QDate date = ui->dateTimeEdit->date();
    if (dateChanged && date.isValid() && !FrCommandRange::isDateYear(date.year()))
        return DATE_REFUSED.arg(date.toString(QStringLiteral("dd.MM.yyyy")))
            .arg(FrCommandRange::FirstYear)
            .arg(FrCommandRange::LastYear);
    if (zoneChanged && ui->cbTimezones->currentIndex() >= 0) {
        const int offset = ui->cbTimezones->currentData().toInt();
        if (!FrCommandRange::isZoneOffset(offset))
            return ZONE_REFUSED.arg(signedOffset(offset))
                .arg(FrCommandRange::LowestZoneOffset)
                .arg(FrCommandRange::HighestZoneOffset);
    }
    return QString();
}

void ProgrammingCommonEditorWidget::on_dateTimeEdit_dateChanged(QDate date)
{
    Q_UNUSED(date)
    if (filling)
        return;
    dateChanged = true;
    ++dateEdits;
}

void ProgrammingCommonEditorWidget::on_dateTimeEdit_timeChanged(QTime time)
{
    Q_UNUSED(time)
    if (filling)
        return;
    timeChanged = true;
    ++timeEdits;
}

void ProgrammingCommonEditorWidget::on_cbTimezones_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    if (filling)
        return;
    zoneChanged = true;
    ++zoneEdits;
}

void ProgrammingCommonEditorWidget::fillDateTime(const QDateTime &dateTime)
{
    filling = true;
    ui->dateTimeEdit->setDateTime(dateTime);
    filling = false;
}

void ProgrammingCommonEditorWidget::fillZoneIndex(int index)
{
    filling = true;
    ui->cbTimezones->setCurrentIndex(index);
    filling = false;
}

void ProgrammingCommonEditorWidget::refresh()
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    beginRun(QStringLiteral("COMMON_EDITOR_READ"), WAIT_STATE);
    addTimedWaitTid(controller->sendGetFrStateCommand(false), FrCommandCode::GetState);
    addTimedWaitTid(controller->sendFrGetTimezoneOffset());
    stateAwaited = true;
    zoneAwaited = true;
    dateChanged = false;
    timeChanged = false;
    zoneChanged = false;
}

void ProgrammingCommonEditorWidget::save()
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    if (!dateChanged && !timeChanged && !zoneChanged) {
        DialogService::warning(this, WARNING_TITLE, tr("Нет измененных данных для отправки ККТ"));
        return;
    }
    // The page refuses these at the press; a save called all the same sends
    // nothing of them.
    const QString refusal = writeRefusal();
    if (!refusal.isEmpty()) {
        qWarning() << "COMMON_EDITOR_WRITE_REFUSED ITEMS=" << changedItemNames();
        DialogService::warning(this, WARNING_TITLE, refusal);
        return;
    }
    beginRun(QStringLiteral("COMMON_EDITOR_WRITE"),
             WAIT_SAVING.arg(changedItemNames().join(QStringLiteral(", "))));
    errors.clear();
    // What goes out is what is shown now; an edit after this is the next
    // save's.
    dateEditsSent = dateEdits;
    timeEditsSent = timeEdits;
    zoneEditsSent = zoneEdits;
    const QDateTime shown = ui->dateTimeEdit->dateTime();
    if (dateChanged && shown.date().isValid())
        addTimedWaitTid(controller->sendFrSetDateCommand(shown.date()));
    if (timeChanged && shown.time().isValid())
        addTimedWaitTid(controller->sendFrSetTimeCommand(shown.time()));
    // An empty zone field (its read failed) has nothing to write.
    if (zoneChanged && ui->cbTimezones->currentIndex() >= 0)
        addTimedWaitTid(controller->sendFrTimezoneOffset(ui->cbTimezones->currentData().toInt()));
    saving = true;
}

void ProgrammingCommonEditorWidget::beginRun(const QString &name, const QString &waitText)
{
    running = true;
    beginOperation(name);
    showWait(waitText);
}

QStringList ProgrammingCommonEditorWidget::changedItemNames() const
{
    QStringList names;
    if (dateChanged)
        names << ITEM_DATE;
    if (timeChanged)
        names << ITEM_TIME;
    if (zoneChanged)
        names << ITEM_ZONE;
    return names;
}

void ProgrammingCommonEditorWidget::showSavingMessage()
{
    showWait(WAIT_SAVING.arg(changedItemNames().join(QStringLiteral(", "))));
}

void ProgrammingCommonEditorWidget::frCommandAnswerHandler(quint8 cmd, quint8 tid, QByteArray ba)
{
    handleCommandResult(cmd, tid, ba);
}

void ProgrammingCommonEditorWidget::frCommandErrorHandler(quint8 cmd, quint8 tid, QByteArray ba)
{
    handleCommandResult(cmd, tid, ba);
}

bool ProgrammingCommonEditorWidget::addResultError(const QByteArray &ba, const QString &item)
{
    const quint8 code = ResultCodeAnswer(ba, 3).code();
    if (code == 0)
        return false;
    errors << ITEM_REFUSED.arg(item, frErrorText(code));
    return true;
}

void ProgrammingCommonEditorWidget::handleCommandResult(quint8 cmd, quint8 tid, const QByteArray &ba)
{
    qDebug() << "COMMON_EDITOR_RESULT CMD=" << int(cmd) << "TID=" << int(tid) << "SIZE=" << ba.size();
    switch (cmd) {
    case FrCommandCode::GetState: {
        stateAwaited = false;
        const FrState state(ba);
        if (state.dateTime().isValid()) {
            fillDateTime(state.dateTime());
            dateChanged = false;
            timeChanged = false;
        } else {
            DialogService::warning(this, WARNING_TITLE, STATE_ERROR);
        }
        break;
    }
    case FrCommandCode::SetDate:
        // A refused item stays marked: the next save writes it.
        if (!addResultError(ba, ITEM_DATE) && dateEdits == dateEditsSent)
            dateChanged = false;
        break;
    case FrCommandCode::SetTime:
        // A refused item stays marked: the next save writes it.
        if (!addResultError(ba, ITEM_TIME) && timeEdits == timeEditsSent)
            timeChanged = false;
        break;
    case FrCommandCode::SetTimezoneOffset:
        // A refused item stays marked: the next save writes it.
        if (!addResultError(ba, ITEM_ZONE) && zoneEdits == zoneEditsSent)
            zoneChanged = false;
        break;
    case FrCommandCode::GetTimezoneOffset:
        zoneAwaited = false;
        if (ba.size() == ZONE_ANSWER_SIZE && ba.at(0) == FrAnswer::LetterU && ba.at(1) == 0) {
            const int offset = zoneOffsetFromByte(quint8(ba.at(ZONE_OFFSET_INDEX)));
            fillZoneIndex(zoneIndex(offset));
            zoneChanged = false;
            qDebug() << "TIME_ZONE_READ" << offset << "INDEX=" << ui->cbTimezones->currentIndex();
        } else {
            qWarning().noquote() << "TIME_ZONE_ANSWER_INVALID" << ba.toHex(' ');
            clearZone();
            zoneWord = ZONE_NOT_READ.arg(isDeviceFailure(ba) ? frErrorText(quint8(ba.at(1)))
                                                             : ZONE_ANSWER_UNKNOWN);
        }
        break;
    default:
        break;
    }

    if (!waitTids.isEmpty()) {
        if (saving && !changedItemNames().isEmpty())
            showSavingMessage();
        return;
    }
    // The last answer: the editor is free before it reports.
    QString word;
    if (!errors.isEmpty())
        word = SAVE_ERROR.arg(errors.join(QStringLiteral(", "))) + QLatin1Char('\n') + REFUSED_KEPT;
    if (!zoneWord.isEmpty())
        word = word.isEmpty() ? zoneWord : word + QLatin1Char('\n') + zoneWord;
    errors.clear();
    zoneWord.clear();
    finishRun(word);
}

int ProgrammingCommonEditorWidget::zoneIndex(int offset)
{
    dropZoneAsRead();
    const int index = ui->cbTimezones->findData(offset);
    if (index >= 0)
        return index;
    // Not one of the list's: the field says what the register holds.
    filling = true;
    ui->cbTimezones->addItem(ZONE_AS_READ.arg(signedOffset(offset)), offset);
    filling = false;
    return ui->cbTimezones->count() - 1;
}

void ProgrammingCommonEditorWidget::dropZoneAsRead()
{
    filling = true;
    while (ui->cbTimezones->count() > int(sizeof(TIME_ZONES) / sizeof(TIME_ZONES[0])))
        ui->cbTimezones->removeItem(ui->cbTimezones->count() - 1);
    filling = false;
}

void ProgrammingCommonEditorWidget::clearZone()
{
    dropZoneAsRead();
    // Nothing shown rather than a zone the register was not asked for; the
    // user picks one to write it.
    fillZoneIndex(-1);
    zoneChanged = false;
}

void ProgrammingCommonEditorWidget::finishRun(const QString &word)
{
    endWait();
    emit idle();
    if (!word.isEmpty())
        DialogService::warning(this, WARNING_TITLE, word);
}

QString ProgrammingCommonEditorWidget::cutWord(const CutStep &step)
{
    const bool zoneMissing = zoneAwaited;
    const bool saveCut = saving;
    QStringList lines;
    if (saveCut) {
        if (!errors.isEmpty())
            lines << SAVE_ERROR.arg(errors.join(QStringLiteral(", ")));
        lines << cutStepText(step);
        const QStringList items = changedItemNames();
        if (!items.isEmpty())
            lines << ITEMS_NOT_CONFIRMED.arg(items.join(QStringLiteral(", ")));
    } else {
        lines << cutStepText(step);
    }
    if (zoneMissing)
        clearZone();
    errors.clear();
    zoneWord.clear();
    return lines.join(QLatin1Char('\n'));
}

QList<int> ProgrammingCommonEditorWidget::awaitedCommands() const
{
    QList<int> awaited;
    for (const quint8 cmd : qAsConst(waitTids))
        awaited << int(cmd);
    return awaited;
}

void ProgrammingCommonEditorWidget::endWait()
{
    // A run cut short: what it still had queued leaves the queue, so that
    // nothing of it goes out after its word (nothing when all was answered).
    cancelSteps();
    stateAwaited = false;
    zoneAwaited = false;
    saving = false;
    // The wait message goes with the operation.
    if (running) {
        running = false;
        endOperation();
    }
}

void ProgrammingCommonEditorWidget::endCut(const CutStep &step)
{
    qDebug() << "COMMON_EDITOR_CUT BY=" << int(step.by) << "CMDS=" << awaitedCommands()
             << "ITEMS=" << changedItemNames() << "STATE=" << stateAwaited << "ZONE=" << zoneAwaited
             << "OUTCOME_UNKNOWN=" << step.outcomeUnknown;
    // No answer comes any more: the tasks are gone, or go now. What was not
    // confirmed stays changed, to be written again.
    finishRun(cutWord(step));
}

void ProgrammingCommonEditorWidget::frStepCut(const CutStep &step)
{
    if (!isBusy())
        return;
    // The first cut of a clear or a lost link is the step that had gone out.
    endCut(step);
}

void ProgrammingCommonEditorWidget::forceStopped()
{
    if (!isBusy())
        return;
    CutStep step;
    step.by = CutBy::ForcedStop;
    step.outcomeUnknown = saving && awaitsRunningCommand();
    endCut(step);
}
