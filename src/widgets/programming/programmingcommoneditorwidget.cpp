#include "widgets/programming/programmingcommoneditorwidget.h"

#include "ui_programmingcommoneditorwidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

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
// An item whose answer never came, as the failure message names it.
const QString ITEM_NOT_ANSWERED = QStringLiteral("%1(%2)");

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

} // namespace

ProgrammingCommonEditorWidget::ProgrammingCommonEditorWidget(QWidget *parent)
    : ProgrammingEditorWidget(parent)
    , ui(new Ui::ProgrammingCommonEditorWidget)
{
    ui->setupUi(this);
    for (const TimeZoneItem &zone : TIME_ZONES)
        ui->cbTimezones->addItem(QString::fromUtf8(zone.text), zone.offset);
    // Filling the list selected its first item; the user changed nothing, so
    // a save before any read must not write that zone over the device's.
    zoneChanged = false;
    resultTimer.setSingleShot(true);
    connect(&resultTimer, &QTimer::timeout, this, &ProgrammingCommonEditorWidget::giveUp);
}

void ProgrammingCommonEditorWidget::setResultTimeout(int ms)
{
    m_resultTimeout = ms;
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

void ProgrammingCommonEditorWidget::on_dateTimeEdit_dateChanged(QDate date)
{
    Q_UNUSED(date)
    dateChanged = true;
}

void ProgrammingCommonEditorWidget::on_dateTimeEdit_timeChanged(QTime time)
{
    Q_UNUSED(time)
    timeChanged = true;
}

void ProgrammingCommonEditorWidget::on_cbTimezones_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    zoneChanged = true;
}

void ProgrammingCommonEditorWidget::refresh()
{
    FrCommandsController *controller = commandsController();
    if (!controller)
        return;
    if (KorvoRoot *root = rootObject())
        root->showWaitMessage(WAIT_STATE);
    addWaitTid(controller->sendGetFrStateCommand(false), FrCommandCode::GetState);
    addWaitTid(controller->sendFrGetTimezoneOffset());
    stateAwaited = true;
    resultTimer.start(m_resultTimeout);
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
    showSavingMessage();
    errors.clear();
    const QDateTime shown = ui->dateTimeEdit->dateTime();
    if (dateChanged && shown.date().isValid())
        addWaitTid(controller->sendFrSetDateCommand(shown.date()));
    if (timeChanged && shown.time().isValid())
        addWaitTid(controller->sendFrSetTimeCommand(shown.time()));
    if (zoneChanged)
        addWaitTid(controller->sendFrTimezoneOffset(ui->cbTimezones->currentData().toInt()));
    saving = true;
    resultTimer.start(m_resultTimeout);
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
    if (KorvoRoot *root = rootObject())
        root->showWaitMessage(WAIT_SAVING.arg(changedItemNames().join(QStringLiteral(", "))));
}

void ProgrammingCommonEditorWidget::frCommandAnswerHandler(quint8 cmd, quint8 tid, QByteArray ba)
{
    handleCommandResult(cmd, tid, ba);
}

void ProgrammingCommonEditorWidget::frCommandErrorHandler(quint8 cmd, quint8 tid, QByteArray ba)
{
    handleCommandResult(cmd, tid, ba);
}

void ProgrammingCommonEditorWidget::addResultError(const QByteArray &ba, const QString &item)
{
    const quint8 code = ResultCodeAnswer(ba, 3).code();
    if (code != 0)
        errors << QStringLiteral("%1(%2)").arg(item).arg(int(code));
}

void ProgrammingCommonEditorWidget::handleCommandResult(quint8 cmd, quint8 tid, const QByteArray &ba)
{
    qDebug() << "COMMON_EDITOR_RESULT CMD=" << int(cmd) << "TID=" << int(tid) << "SIZE=" << ba.size();
    switch (cmd) {
    case FrCommandCode::GetState: {
        stateAwaited = false;
        const FrState state(ba);
        if (state.dateTime().isValid()) {
            ui->dateTimeEdit->setDateTime(state.dateTime());
            dateChanged = false;
            timeChanged = false;
        } else {
            DialogService::warning(this, WARNING_TITLE, STATE_ERROR);
        }
        break;
    }
    case FrCommandCode::SetDate:
        dateChanged = false;
        addResultError(ba, ITEM_DATE);
        break;
    case FrCommandCode::SetTime:
        timeChanged = false;
        addResultError(ba, ITEM_TIME);
        break;
    case FrCommandCode::SetTimezoneOffset:
        zoneChanged = false;
        addResultError(ba, ITEM_ZONE);
        break;
    case FrCommandCode::GetTimezoneOffset:
        if (ba.size() == ZONE_ANSWER_SIZE && ba.at(0) == FrAnswer::LetterU && ba.at(1) == 0) {
            const int offset = zoneOffsetFromByte(quint8(ba.at(ZONE_OFFSET_INDEX)));
            ui->cbTimezones->setCurrentIndex(ui->cbTimezones->findData(offset));
            zoneChanged = false;
            qDebug() << "TIME_ZONE_READ" << offset << "INDEX=" << ui->cbTimezones->currentIndex();
        } else {
            qWarning().noquote() << "TIME_ZONE_ANSWER_INVALID" << ba.toHex(' ');
        }
        break;
    default:
        break;
    }

    if (changedItemNames().isEmpty()) {
        saving = false;
        reportErrors();
    } else {
        showSavingMessage();
    }
    if (waitTids.isEmpty()) {
        resultTimer.stop();
        emit idle();
    } else if (resultTimer.isActive()) {
        resultTimer.start(m_resultTimeout);
    }
}

void ProgrammingCommonEditorWidget::reportErrors()
{
    if (KorvoRoot *root = rootObject())
        root->hideWaitMessage();
    if (!errors.isEmpty()) {
        const QString text = SAVE_ERROR.arg(errors.join(QStringLiteral(", ")));
        errors.clear();
        DialogService::warning(this, WARNING_TITLE, text);
    }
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
    resultTimer.stop();
    clearWaitTids();
    // The wait message is this editor's while the state or a write is awaited.
    if (stateAwaited || saving) {
        if (KorvoRoot *root = rootObject())
            root->hideWaitMessage();
    }
    stateAwaited = false;
    saving = false;
}

void ProgrammingCommonEditorWidget::giveUp()
{
    qWarning() << "COMMON_EDITOR_NO_ANSWER CMDS=" << awaitedCommands() << "ITEMS=" << changedItemNames()
               << "STATE=" << stateAwaited;
    const bool stateMissing = stateAwaited;
    const bool saveMissing = saving;
    endWait();
    // The task whose result never came holds the device's queue, and the
    // commands behind it: they go.
    if (FrCommandsController *controller = commandsController())
        controller->sendClearBufferCommand();
    if (saveMissing) {
        for (const QString &item : changedItemNames())
            errors << ITEM_NOT_ANSWERED.arg(item, frNoAnswerText());
        dateChanged = false;
        timeChanged = false;
        zoneChanged = false;
    }
    if (stateMissing)
        DialogService::warning(this, WARNING_TITLE, STATE_ERROR);
    if (!errors.isEmpty())
        reportErrors();
    emit idle();
}

void ProgrammingCommonEditorWidget::forceStopped()
{
    if (!isBusy())
        return;
    // The tasks went with the buffer: no answer comes any more. What was
    // not confirmed stays changed, to be written again.
    qDebug() << "COMMON_EDITOR_STOPPED CMDS=" << awaitedCommands() << "ITEMS=" << changedItemNames()
             << "STATE=" << stateAwaited;
    endWait();
    if (!errors.isEmpty())
        reportErrors();
    emit idle();
}
