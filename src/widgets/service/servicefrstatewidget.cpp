/*
 * Runs the service page that shows the register's and fiscal storage's state, built in code and
 * wired to its button slots by object name. A GetState answer starts a chain: a switch to the
 * fiscal-storage access mode, then the FN state, validity and version, the address register, the
 * software version and the device type. Each answer is matched to the `step` it was expected at,
 * stored in a member, and `sendStep` sends the next command. The table is filled from those
 * members when the chain ends, fails or has a mode change cut short. The hidden state-only request
 * keeps `step` at StateOnlyRequested and is watched by `stateOnlyWatch` rather than by the base.
 */
#include "widgets/service/servicefrstatewidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frtexts.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The FN version answer's bytes after the two result bytes: 16 of text, then one byte of software
// type. A usable answer is therefore 19 bytes long.
constexpr int FN_VERSION_DATA_SIZE = 17;
constexpr int FN_VERSION_TEXT_SIZE = 16;

// Used for the register's and the fiscal storage's date and time in the table.
const char *const DATE_TIME_FORMAT = "dd.MM.yyyy hh:mm:ss";

// Overlay texts shown while a step waits.
const QString STATE_WAIT = QStringLiteral("Запрос состояния ККТ");
const QString MODE_WAIT = QStringLiteral("Перевод ККТ в режим доступа ФН");
const QString SELECT_MODE_WAIT = QStringLiteral("Перевод ККТ в режим выбора");

// A result answer is good when it starts with 'U' followed by a zero code byte. Anything shorter
// than two bytes is not good.
bool isGoodResult(const QByteArray &ba)
{
    return ba.size() >= 2 && ba.at(0) == 'U' && ba.at(1) == '\0';
}

// Latin-1 text up to the first zero byte.
QString latin1UpToZero(const QByteArray &bytes)
{
    // For example, "ABC\0xy" gives "ABC"; bytes with no zero give all of them.
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

QString yesNo(bool flag)
{
    return flag ? QStringLiteral("да") : QStringLiteral("нет");
}

} // namespace

ServiceFrStateWidget::ServiceFrStateWidget(QWidget *parent)
    : WaitCommandWidget(parent)
{
    // A name given before construction ends is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ServiceFrStateWidget"));
    buildForm();
    // Must follow buildForm: the buttons have to exist under their object names for the
    // on_<name>_clicked slots to be connected.
    QMetaObject::connectSlotsByName(this);
    // Both of the watch's signals give the state-only request up, tagged with the reason and the
    // elapsed milliseconds.
    connect(&stateOnlyWatch, &TaskWatch::silent, this,
            [this](quint8 tid, int ms) { giveUpStateOnly(tid, "SILENT", ms); });
    connect(&stateOnlyWatch, &TaskWatch::overworked, this,
            [this](quint8 tid, int ms) { giveUpStateOnly(tid, "WORK_LIMIT", ms); });
    // Nothing the page asks for prints.
    setStepWorkLimit(DeviceWorkLimitMs);
}

ServiceFrStateWidget::~ServiceFrStateWidget() = default;

void ServiceFrStateWidget::buildForm()
{
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    // Each button goes into the top row in the order it is made. Its object name is what binds it
    // to its slot.
    const auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        horizontalLayout->addWidget(b);
        return b;
    };
    pbGetState = button("pbGetState", tr("Запросить состояние"));
    pbClearFrBuffer = button("pbClearFrBuffer", tr("Очистить буфер"));
    pbSetSelectMode = button("pbSetSelectMode", tr("Переключить в режим выбора"));
    // Pushes the hidden pbOnlyState to the far end of the row.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    pbOnlyState = button("pbOnlyState", tr("GetStateOnly"));
    // Hidden, but its slot stays connected.
    pbOnlyState->hide();
    verticalLayout->addLayout(horizontalLayout);

    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    // Read-only, one whole row selected at a time.
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->verticalHeader()->setDefaultSectionSize(20);
    tableView->verticalHeader()->hide();
    verticalLayout->addWidget(tableView);

    // Parented to the page and held by a QPointer, so fillStateTable can tell when it is gone.
    stateModel = new QStandardItemModel(this);
    tableView->setModel(stateModel);
}

// ---- buttons -----------------------------------------------------------------

void ServiceFrStateWidget::on_pbGetState_clicked()
{
    // The checks come before beginOperation, so a refused click starts nothing and queues nothing.
    if (refusedWhileBusy() || refusedWithoutLink())
        return;
    beginOperation(QStringLiteral("DEVICE_STATE"));
    showWait(STATE_WAIT);
    // Registers the tid with its command code so the base can time the step and overlay it.
    addTimedWaitTid(commandsController()->sendGetFrStateCommand(false), FrCommandCode::GetState);
}

void ServiceFrStateWidget::on_pbClearFrBuffer_clicked()
{
    // Never refused: it stops whatever runs, this page's operation too.
    commandsController()->forceStopAll();
}

void ServiceFrStateWidget::on_pbSetSelectMode_clicked()
{
    if (refusedWhileBusy() || refusedWithoutLink())
        return;
    beginOperation(QStringLiteral("SELECT_MODE"));
    showWait(SELECT_MODE_WAIT);
    // The ModeExit answer ends the operation in frCommandAnswerHandler.
    addTimedWaitTid(commandsController()->sendModeExitCommand(), FrCommandCode::ModeExit);
}

void ServiceFrStateWidget::on_pbOnlyState_clicked()
{
    // Its result goes to the controller's own state listeners, never to the
    // page, so it starts no operation of the page.
    if (refusedWhileBusy() || refusedWithoutLink())
        return;
    // Only step is set: no beginOperation, so the busy check of other buttons does not see this
    // request.
    step = StateOnlyRequested;
    const quint8 tid = commandsController()->sendGetFrStateCommand(true);
    addWaitTid(tid, FrCommandCode::GetState);
    // No answer of it reaches the page, so no watch of the base can end it:
    // the page watches it itself, for the register's silence and its work.
    stateOnlyWatch.setController(commandsController());
    // Uses the same work limit as the page's steps, DeviceWorkLimitMs set in the constructor.
    stateOnlyWatch.start(tid, stepWorkLimit());
}

void ServiceFrStateWidget::giveUpStateOnly(quint8 tid, const char *why, int ms)
{
    FrCommandsController *controller = commandsController();
    // The request is dropped only while the controller still queues this tid as a GetState
    // command. A tid already finished, or reused for another command, is left alone.
    if (!controller || !controller->queuedCommand(tid).startsWith(char(FrCommandCode::GetState)))
        return;
    qDebug() << "STATE_ONLY_GIVEN_UP TID=" << int(tid) << why << "MS=" << ms;
    controller->dropTask(tid);
    // step is reset only if nothing else has taken it over in the meantime.
    if (step == StateOnlyRequested)
        step = Idle;
}

// ---- the chain ---------------------------------------------------------------

void ServiceFrStateWidget::startChain(const QByteArray &stateAnswer)
{
    step = Idle;
    // The GetState answer is kept for the table. The chain goes on in frModeChanged once the
    // access mode is reached.
    frState.parse(stateAnswer);
    step = ModeRequested;
    showWait(MODE_WAIT);
    requestMode(FrMode::FnAccess);
}

void ServiceFrStateWidget::sendStep(int nextStep, CommandSendInfo info)
{
    // step records which answer is expected next. The handlers ignore answers of the same code
    // that arrive at another step.
    step = nextStep;
    addTimedWaitTid(info);
}

void ServiceFrStateWidget::frCommandAnswerHandler(quint8 cmdCode, quint8, QByteArray ba)
{
    FrCommandsController *controller = commandsController();
    switch (cmdCode) {
    // Any GetState answer that reaches the page starts the chain, whatever the step.
    case FrCommandCode::GetState:
        startChain(ba);
        return;
    // The three FnRead answers are told apart only by step: state, then validity, then version.
    case FrCommandCode::FnRead:
        if (step == FnStateRequested) {
            fnState = FnStateAnswer(ba);
            sendStep(FnDateRequested, controller->sendFnReadCommand(FnReadCode::Validity));
        } else if (step == FnDateRequested) {
            fnDate = FnDateAnswer(ba);
            sendStep(FnVersionRequested, controller->sendFnReadCommand(FnReadCode::Version));
        } else if (step == FnVersionRequested) {
            // Taken only when it is exactly 19 bytes and good: 'U', zero, 16 bytes of text, one
            // type byte.
            if (ba.size() > 3 && isGoodResult(ba) && ba.size() - 2 == FN_VERSION_DATA_SIZE) {
                fnVersion = latin1UpToZero(ba.mid(2, FN_VERSION_TEXT_SIZE));
                // SerialSoftware gives "серийная"; any other type byte gives "отладочная".
                fnSoftwareType = quint8(ba.at(2 + FN_VERSION_TEXT_SIZE)) == FnVersionAnswer::SerialSoftware
                                     ? QStringLiteral("серийная")
                                     : QStringLiteral("отладочная");
            } else {
                // An unusable answer keeps the earlier fnVersion, and the chain goes on
                // regardless.
                qDebug() << "FN_VERSION_ANSWER_NOT_USED" << ba.toHex(' ');
            }
            sendStep(AddressRequested, controller->sendRegisterReadCommand(FrRegister::Addresses));
        }
        return;
    case FrCommandCode::RegisterRead:
        if (step != AddressRequested)
            return;
        // The address text after the result bytes, up to the first zero. Otherwise the earlier
        // deviceAddress stays.
        if (ba.size() > 2 && isGoodResult(ba))
            deviceAddress = latin1UpToZero(ba.mid(2));
        else
            qDebug() << "ADDRESS_ANSWER_NOT_USED" << ba.toHex(' ');
        sendStep(SoftwareVersionRequested, controller->sendGetFrVersionCommand());
        return;
    case FrCommandCode::GetVersion: {
        if (step != SoftwareVersionRequested)
            return;
        const FrVersionAnswer version(ba);
        // For example, major 1, minor 2, build 30 shows "1.2.30". An error keeps the earlier text.
        if (version.error() == 0)
            softwareVersion = QStringLiteral("%1.%2.%3").arg(version.major()).arg(version.minor()).arg(version.build());
        else
            qDebug() << "SOFTWARE_VERSION_ANSWER_NOT_USED" << ba.toHex(' ');
        sendStep(DeviceTypeRequested, controller->sendGetFrDeviceTypeCommand());
        return;
    }
    case FrCommandCode::GetDeviceType:
        if (step != DeviceTypeRequested)
            return;
        // The last step: the operation ends, then the table shows what the chain gathered.
        frType = FrTypeAnswer(ba);
        endOperation();
        fillStateTable();
        return;
    // Ends the operation whatever the step.
    case FrCommandCode::ModeExit:
        // Nothing to show: the mode is left.
        endOperation();
        return;
    default:
        return;
    }
}

void ServiceFrStateWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    // The base handles the mode change first, then the page hides its overlay.
    WaitCommandWidget::frModeChanged(mode, error, code);
    hideWait();
    // A failed mode change shows what is known: this chain's register state and the values of
    // earlier chains for the rest.
    if (error) {
        endOperation();
        fillStateTable();
        return;
    }
    // Only the chain's own mode request goes on to the FN state read. A mode reached at any other
    // step ends the operation.
    if (mode == FrMode::FnAccess && step == ModeRequested) {
        showWait(STATE_WAIT);
        sendStep(FnStateRequested, commandsController()->sendFnReadCommand(FnReadCode::State));
        return;
    }
    qDebug() << "STATE_CHAIN_NOTHING_TO_SEND STEP=" << step << "MODE=" << int(mode);
    endOperation();
}

void ServiceFrStateWidget::frStepCut(const CutStep &cut)
{
    // step is reset only while an operation runs. The table is filled only when the step cut short
    // was a mode change, and the base handles the rest of the cut.
    if (isOperationActive()) {
        qDebug() << "STATE_CHAIN_STOPPED" << step;
        step = Idle;
        if (cut.modeChange)
            fillStateTable();
    }
    WaitCommandWidget::frStepCut(cut);
}

void ServiceFrStateWidget::frCommandErrorHandler(quint8 cmd, quint8, QByteArray ba)
{
    // A zero code shows no warning further down.
    const quint8 code = ResultCodeAnswer(ba, 3).code();
    qDebug() << "STATE_PAGE_COMMAND_ERROR" << Qt::hex << cmd << ba.toHex(' ');
    // Cleared before the operation ends and before the word: what waited
    // for the register runs as it is let go, and what is queued while the
    // user reads the word is not dropped.
    commandsController()->sendClearBufferCommand();
    endOperation();
    fillStateTable();
    hideWait();
    if (code != 0) {
        qDebug() << "CLEAR_COMMAND_BUFFER_AFTER_ERROR";
        DialogService::warning(this, QStringLiteral("Внмиание!"), frErrorText(code));
    }
}

// ---- the table ---------------------------------------------------------------

void ServiceFrStateWidget::appendRow(const QString &label, const QString &value)
{
    // Each row has two cells: label and value.
    stateModel->appendRow({new QStandardItem(label), new QStandardItem(value)});
}

void ServiceFrStateWidget::fillStateTable()
{
    hideWait();
    // The model may already be destroyed, so the QPointer is checked before use.
    if (!stateModel)
        return;
    // clear() also drops the header labels, so they are set again.
    stateModel->clear();
    stateModel->setHorizontalHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("Значение")});

    appendRow(QStringLiteral("Наименование устройства"), decoder->toUnicode(frType.name()));
    appendRow(QStringLiteral("Протокол/Тип/Модель"), QStringLiteral("%1/%2/%3")
                                                         .arg(uint(frType.protocol()))
                                                         .arg(uint(frType.type()))
                                                         .arg(uint(frType.model())));
    appendRow(QStringLiteral("Версия ПО"), softwareVersion);
    appendRow(QStringLiteral("Дата-время"), frState.dateTime().isValid()
                                                ? frState.dateTime().toString(QLatin1String(DATE_TIME_FORMAT))
                                                : QString());
    appendRow(QStringLiteral("Заводской номер"), QString::number(frState.factoryNumber()));
    appendRow(QStringLiteral("Режим"), frModeName(frState.mode()));
    // The submode row appears only when the submode is nonzero. Its text is made from the whole
    // mode byte.
    if (frState.subMode() != 0)
        appendRow(QStringLiteral("Подрежим"), frSubModeText(quint8(frState.modeByte())));
    appendRow(QStringLiteral("ККТ фискализирована"), yesNo(frState.isFiscalized()));
    appendRow(QStringLiteral("Смена открыта"), yesNo(frState.isShiftOpen()));
    appendRow(QStringLiteral("Датчик ЧЛ"),
              frState.hasPaper() ? QStringLiteral("есть бумага") : QStringLiteral("нет бумаги"));
    appendRow(QStringLiteral("Датчик крышки"),
              frState.isCoverOpen() ? QStringLiteral("крышка открыта") : QStringLiteral("крышка закрыта"));
    appendRow(QStringLiteral("ФН"),
              frState.isFnActivated() ? QStringLiteral("активизирован") : QStringLiteral("не активизирован"));
    // With no battery there is no row at all, not a "no" row.
    if (frState.isBatteryInstalled())
        appendRow(QStringLiteral("Батарейка"), QStringLiteral("установлена"));
    appendRow(QStringLiteral("Состояние ФН"), fnState.phaseText());
    appendRow(QStringLiteral("Текущий документ"), fnState.currentDocText());
    appendRow(QStringLiteral("Данные документы"), fnState.docDataText());
    appendRow(QStringLiteral("Предупреждения"), fnState.warningsText());
    appendRow(QStringLiteral("Номер ФН"), fnState.fnNumber());
    appendRow(QStringLiteral("Дата документа"), fnState.dateTime().toString(QLatin1String(DATE_TIME_FORMAT)));
    appendRow(QStringLiteral("Номер документа"), QString::number(fnState.lastFdNumber()));
    appendRow(QStringLiteral("Срок действия ФН"), fnDate.validUntil().toString(QStringLiteral("dd.MM.yyyy")));
    appendRow(QStringLiteral("Осталось регистраций"), QString::number(fnDate.registrationsLeft()));
    appendRow(QStringLiteral("Сделано регистраций"), QString::number(fnDate.registrationsDone()));
    appendRow(QStringLiteral("Версия ФН"), fnVersion);
    appendRow(QStringLiteral("Тип ПО"), fnSoftwareType);
    appendRow(QStringLiteral("IP кассы"), deviceAddress);

    // Runs after every row is in, so the columns fit the final contents.
    tableView->resizeColumnsToContents();
}
