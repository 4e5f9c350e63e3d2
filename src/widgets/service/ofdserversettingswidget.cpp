#include "widgets/service/ofdserversettingswidget.h"

#include "ui_ofdserversettingswidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "logger/logvalue.h"
#include "protocol/byteorder.h"
#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"

#include <QDebug>
#include <QStringList>
#include <QTcpSocket>

#include <climits>

namespace {

// Row 1 of table 19 and its fields.
constexpr quint8 OFD_TABLE = 19;
constexpr int OFD_ROW = 1;
constexpr int FIELD_SERVER = 1;
constexpr int FIELD_PORT = 2;
constexpr int FIELD_CHANNEL = 4;
constexpr int FIELD_INTERVAL = 5;
constexpr int FIELD_PREFIX = 6;
// The most bytes the server's address and the link's prefix hold.
constexpr int SERVER_BYTES = 64;
constexpr int PREFIX_BYTES = 64;

// The order in which the fields are read, and written.
const int READ_ORDER[] = {FIELD_SERVER, FIELD_PORT, FIELD_INTERVAL, FIELD_CHANNEL, FIELD_PREFIX};
const int SAVE_ORDER[] = {FIELD_SERVER, FIELD_PORT, FIELD_CHANNEL, FIELD_INTERVAL, FIELD_PREFIX};

const QString CANCEL_TITLE = QStringLiteral("Внимание");
const QString READ_CANCELLED = QStringLiteral("Чтение таблицы отменено. Буффер остановлен");
const QString SAVE_CANCELLED = QStringLiteral("Запись таблицы отменена. Буффер остановлен");
const QString READ_FAILED = QStringLiteral("Не удалось прочитать настройки сервера ОФД:\n%1");
const QString SAVE_DROPPED =
    QStringLiteral("Запись настроек сервера ОФД прервана. Не подтверждена запись:\n%1");

const QString NOT_READ_TITLE = QStringLiteral("Внимание");
const QString BAD_VALUE = QStringLiteral("Неверное значение поля \"%1\": \"%2\". Настройки не записаны");
const QString NOT_SAVED_TAIL = QStringLiteral(" Настройки не записаны");
const QString NOT_READ = QStringLiteral(
    "Настройки сервера ОФД не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь окончания чтения: "
    "записываются только прочитанные настройки");

const QString TEST_WAIT = QStringLiteral("Выполняется тестовое соединение с ОФД");
const QString TEST_TITLE = QStringLiteral("Тестирование");
const QString TEST_OK = QStringLiteral("Тестовое соединение с ОФД успешно установлено");
const QString TEST_FAILED =
    QStringLiteral("Не удалось выполнить тестовое соединение с ОФД. Проверьте настройки соединения");

struct Channel
{
    const char *text;
    int value;
};

// The exchange channels, in the order of the list.
const Channel CHANNELS[] = {
    {QT_TRANSLATE_NOOP("OfdServerSettingsWidget", "Not set"), 0},
    {QT_TRANSLATE_NOOP("OfdServerSettingsWidget", "Ethernet"), 2},
    {QT_TRANSLATE_NOOP("OfdServerSettingsWidget", "WiFi"), 3},
    {QT_TRANSLATE_NOOP("OfdServerSettingsWidget", "GSM modem"), 4},
};

// A field as the messages name it.
QString fieldName(const TableCell &cell)
{
    switch (cell.y()) {
    case FIELD_SERVER: return QStringLiteral("Адрес сервера ОФД");
    case FIELD_PORT: return QStringLiteral("Порт");
    case FIELD_CHANNEL: return QStringLiteral("Канал обмена с ОФД");
    case FIELD_INTERVAL: return QStringLiteral("Интервал опроса ФН");
    case FIELD_PREFIX: return QStringLiteral("Начальное значение URL ссылки");
    default: return QStringLiteral("Поле %1").arg(cell.y());
    }
}

// Two bytes, the high byte first.
QByteArray twoBytes(int value)
{
    QByteArray bytes;
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
    return bytes;
}

} // namespace

OfdServerSettingsWidget::OfdServerSettingsWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(new Ui::OfdServerSettingsWidget)
    , readCells(this, TableCellExchange::Direction::Read, OFD_TABLE)
    , saveCells(this, TableCellExchange::Direction::Write, OFD_TABLE)
{
    ui->setupUi(this);
    fillChannels();
    portRange = qMakePair(ui->sbPort->minimum(), ui->sbPort->maximum());
    intervalRange = qMakePair(ui->sbInterval->minimum(), ui->sbInterval->maximum());
    // What a read, a save or the connection test serves is locked while it runs.
    addOperationInputs({ui->leServer, ui->sbPort, ui->cbChannel, ui->sbInterval, ui->lePrefix});
    readBack.watch(this, OFD_TABLE, TableCell(OFD_ROW, FIELD_SERVER), ui->leServer);
    readBack.watch(this, OFD_TABLE, TableCell(OFD_ROW, FIELD_PORT), ui->sbPort);
    readBack.watch(this, OFD_TABLE, TableCell(OFD_ROW, FIELD_CHANNEL), ui->cbChannel);
    readBack.watch(this, OFD_TABLE, TableCell(OFD_ROW, FIELD_INTERVAL), ui->sbInterval);
    readBack.watch(this, OFD_TABLE, TableCell(OFD_ROW, FIELD_PREFIX), ui->lePrefix);
    connect(&readCells, &TableCellExchange::cellRead, this, [this](const TableCell &cell, const QByteArray &value) {
        {
            const ReadBackCells::Filling own(readBack);
            applyCell(cell, value);
        }
        readBack.noteRead(OFD_TABLE, cell, value);
    });
    connect(&readCells, &TableCellExchange::finished, this, &OfdServerSettingsWidget::readFinished);
    connect(&saveCells, &TableCellExchange::finished, this, &OfdServerSettingsWidget::saveFinished);
    testTimer.setSingleShot(true);
    connect(&testTimer, &QTimer::timeout, this, &OfdServerSettingsWidget::clearTestSocket);
}

OfdServerSettingsWidget::~OfdServerSettingsWidget()
{
    delete ui;
}

void OfdServerSettingsWidget::fillChannels()
{
    for (const Channel &channel : CHANNELS)
        ui->cbChannel->addItem(tr(channel.text), channel.value);
    ui->cbChannel->setCurrentIndex(0);
}

void OfdServerSettingsWidget::setTestTimeout(int ms)
{
    m_testTimeout = ms;
}

void OfdServerSettingsWidget::setSettleInterval(int ms)
{
    readCells.setSettleInterval(ms);
    saveCells.setSettleInterval(ms);
}

void OfdServerSettingsWidget::setCellWorkLimit(int ms)
{
    readCells.setWorkLimit(ms);
    saveCells.setWorkLimit(ms);
}

// ---- the connection test ------------------------------------------------------

void OfdServerSettingsWidget::on_pbTestConnection_clicked()
{
    // A press while the test runs is refused with the standard word.
    if (refusedWhileBusy())
        return;
    beginOperation(QStringLiteral("OFD_CONNECTION_TEST"));
    const QString host = ui->leServer->text();
    const quint16 port = quint16(ui->sbPort->value());
    qDebug() << "OFD_TEST_CONNECTION" << LogValue(host) << port;
    showWait(TEST_WAIT);
    testSocket = new QTcpSocket(this);
    connect(testSocket, &QTcpSocket::connected, this, &OfdServerSettingsWidget::testSocketConnectHandler);
    // Only logged: the test reports when its time is up.
    connect(testSocket, &QAbstractSocket::errorOccurred, this, [socket = testSocket.data()]() {
        qDebug() << "OFD_TEST_SOCKET_ERROR" << socket->error() << socket->errorString();
    });
    // The test's own timer: one left over from an earlier test must not end this one.
    testTimer.start(m_testTimeout);
    testSocket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void OfdServerSettingsWidget::endTest()
{
    stopTest();
    // The overlay goes with the operation, and only the page's own.
    endOperation();
}

void OfdServerSettingsWidget::stopTest()
{
    testTimer.stop();
    if (!testSocket)
        return;
    qDebug() << "OFD_TEST_STOPPED";
    testSocket->disconnect(this);
    testSocket->abort();
    testSocket->deleteLater();
    testSocket = nullptr;
}

void OfdServerSettingsWidget::testSocketConnectHandler()
{
    if (!testSocket)
        return;
    endTest();
    qDebug() << "OFD_TEST_CONNECTED";
    DialogService::information(this, TEST_TITLE, TEST_OK);
}

void OfdServerSettingsWidget::clearTestSocket()
{
    if (!testSocket)
        return;
    endTest();
    qDebug() << "OFD_TEST_FAILED";
    DialogService::warning(this, TEST_TITLE, TEST_FAILED);
}

// ---- read and save ------------------------------------------------------------

bool OfdServerSettingsWidget::startRead()
{
    if (refusedWhileBusy())
        return false;
    beginOperation(QStringLiteral("OFD_READ"));
    action = ReadAction;
    readComplete = false;
    readBack.clear();
    showWait(tr("Setting KKT to programming mode"));
    requestMode(FrMode::Programming);
    return true;
}

void OfdServerSettingsWidget::startSave()
{
    if (refusedWhileBusy())
        return;
    if (!readComplete) {
        qDebug() << "OFD_SAVE_REFUSED_NOT_READ";
        DialogService::warning(this, NOT_READ_TITLE, NOT_READ);
        return;
    }
    const QString refusal = saveRefusal();
    if (!refusal.isEmpty()) {
        qDebug() << "OFD_SAVE_REFUSED_BAD_VALUE";
        DialogService::warning(this, NOT_READ_TITLE, refusal);
        return;
    }
    beginOperation(QStringLiteral("OFD_SAVE"));
    action = SaveAction;
    showWait(tr("Setting KKT to programming mode"));
    requestMode(FrMode::Programming);
}

QString OfdServerSettingsWidget::saveRefusal() const
{
    // A number the box shows as the register holds it is the user's only
    // when typed; one typed must be one the form writes.
    const struct {
        int field;
        const QSpinBox *box;
        QPair<int, int> range;
    } numbers[] = {{FIELD_PORT, ui->sbPort, portRange}, {FIELD_INTERVAL, ui->sbInterval, intervalRange}};
    for (const auto &number : numbers) {
        const int value = number.box->value();
        if (readBack.isTyped(OFD_TABLE, TableCell(OFD_ROW, number.field))
            && (value < number.range.first || value > number.range.second))
            return BAD_VALUE.arg(fieldName(TableCell(OFD_ROW, number.field)), QString::number(value));
    }
    // A text typed must be in the register's code page and fit its cell
    // (one read goes back as read).
    const struct {
        int field;
        const QLineEdit *input;
        int bytes;
    } texts[] = {{FIELD_SERVER, ui->leServer, SERVER_BYTES}, {FIELD_PREFIX, ui->lePrefix, PREFIX_BYTES}};
    for (const auto &text : texts) {
        if (!readBack.isTyped(OFD_TABLE, TableCell(OFD_ROW, text.field)))
            continue;
        const QString refusal =
            ReadBackCells::textRefusal(text.input, text.bytes, fieldName(TableCell(OFD_ROW, text.field)));
        if (!refusal.isEmpty())
            return refusal + NOT_SAVED_TAIL;
    }
    return QString();
}

void OfdServerSettingsWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    hideWait();
    if (error) {
        endOperation();
        DialogService::warning(this, tr("Warning"), tr("Error setting KKT to programming mode"));
        return;
    }
    if (mode == FrMode::Programming && action == ReadAction)
        beginRead();
    else if (mode == FrMode::Programming && action == SaveAction)
        save();
    else
        endOperation();
}

void OfdServerSettingsWidget::beginRead()
{
    showWait(tr("Read OFD server settings"));
    QList<TableCell> cells;
    for (const int field : READ_ORDER)
        cells.append(TableCell(OFD_ROW, field));
    readCells.read(cells);
}

void OfdServerSettingsWidget::applyCell(const TableCell &cell, const QByteArray &value)
{
    // A number of another width than the form's, or out of its input's
    // range, is shown as the register holds it; the cell is written back as
    // read unless the user sets it.
    quint64 number = 0;
    const bool isNumber = bytesToNumber(value, &number);
    switch (cell.y()) {
    case FIELD_SERVER:
        ReadBackCells::showText(ui->leServer, decoder->toUnicode(value));
        break;
    case FIELD_PORT:
        if (isNumber)
            ReadBackCells::showNumber(ui->sbPort, portRange.first, portRange.second, number);
        break;
    case FIELD_CHANNEL:
        // One byte is matched as a signed number, as the list's values are.
        if (value.size() == 1)
            showChannel(int(qint8(value.at(0))), quint8(value.at(0)));
        else if (isNumber)
            showChannel(int(qMin<quint64>(number, quint64(INT_MAX))), number);
        break;
    case FIELD_INTERVAL:
        if (isNumber)
            ReadBackCells::showNumber(ui->sbInterval, intervalRange.first, intervalRange.second, number);
        break;
    case FIELD_PREFIX:
        ReadBackCells::showText(ui->lePrefix, decoder->toUnicode(value));
        break;
    default:
        break;
    }
}

QByteArray OfdServerSettingsWidget::formValue(int field) const
{
    switch (field) {
    case FIELD_SERVER:
        return encoder->fromUnicode(ui->leServer->text());
    case FIELD_PORT:
        return twoBytes(ui->sbPort->value());
    case FIELD_CHANNEL:
        return QByteArray(1, char(ui->cbChannel->currentIndex() < 0 ? 0 : ui->cbChannel->currentData().toInt()));
    case FIELD_INTERVAL:
        return twoBytes(ui->sbInterval->value());
    case FIELD_PREFIX:
        return encoder->fromUnicode(ui->lePrefix->text());
    default:
        return QByteArray();
    }
}

void OfdServerSettingsWidget::showChannel(int value, quint64 shown)
{
    if (ownChannelIndex >= 0) {
        ui->cbChannel->removeItem(ownChannelIndex);
        ownChannelIndex = -1;
    }
    int index = ui->cbChannel->findData(value);
    if (index < 0) {
        // Shown as it is and written back so, unless the user picks another.
        qDebug() << "OFD_CHANNEL_NOT_LISTED" << shown;
        ui->cbChannel->addItem(tr("Channel %1").arg(shown), value);
        index = ownChannelIndex = ui->cbChannel->count() - 1;
    }
    ui->cbChannel->setCurrentIndex(index);
}

void OfdServerSettingsWidget::readFinished()
{
    hideWait();
    endOperation();
    const QList<TableCellExchange::Failure> failures = readCells.failures();
    if (failures.isEmpty()) {
        readComplete = true;
        return;
    }
    // A text the register refused to give is not shown as it was.
    const ReadBackCells::Filling own(readBack);
    for (const TableCellExchange::Failure &failure : failures) {
        if (failure.code != FrAnswer::NoValidAnswer
            && (failure.cell.y() == FIELD_SERVER || failure.cell.y() == FIELD_PREFIX))
            applyCell(failure.cell, QByteArray());
    }
    DialogService::warning(this, CANCEL_TITLE, READ_FAILED.arg(TableCellExchange::describe(failures, fieldName)));
}

void OfdServerSettingsWidget::save()
{
    showWait(tr("Save OFD server settings"));
    QList<QPair<TableCell, QByteArray>> cells;
    for (const int field : SAVE_ORDER) {
        const TableCell cell(OFD_ROW, field);
        cells.append(qMakePair(cell, readBack.toWrite(OFD_TABLE, cell, formValue(field))));
    }
    saveCells.write(cells);
}

void OfdServerSettingsWidget::saveFinished()
{
    hideWait();
    endOperation();
    QList<TableCellExchange::Failure> failures;
    QList<TableCell> unconfirmed;
    for (const TableCellExchange::Failure &failure : saveCells.failures()) {
        // Gone out and dropped unanswered: the register may hold it,
        // whatever a resend was answered.
        if (failure.outcomeUnknown)
            unconfirmed << failure.cell;
        else
            failures << failure;
    }
    if (failures.isEmpty() && unconfirmed.isEmpty())
        return;
    QStringList lines;
    bool mayHaveRun = !unconfirmed.isEmpty();
    if (!failures.isEmpty()) {
        lines << tr("Eror saving params. Try again") << TableCellExchange::describe(failures, fieldName);
        // A write that never answered may have been made.
        for (const TableCellExchange::Failure &failure : failures)
            mayHaveRun = mayHaveRun || failure.code == FrAnswer::NoValidAnswer;
    }
    if (!unconfirmed.isEmpty())
        lines << TableCellExchange::notConfirmedText() << TableCellExchange::describeCells(unconfirmed, fieldName);
    if (mayHaveRun)
        lines << outcomeUnknownText();
    DialogService::warning(this, tr("Warning"), lines.join(QLatin1Char('\n')));
}

void OfdServerSettingsWidget::frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (!readCells.takeAnswer(cmdCode, tid, ba))
        saveCells.takeAnswer(cmdCode, tid, ba);
}

void OfdServerSettingsWidget::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (!readCells.takeError(cmdCode, tid, ba))
        saveCells.takeError(cmdCode, tid, ba);
}

void OfdServerSettingsWidget::forceStopped()
{
    // A step the editor awaits, or its mode change, is cut next and ends the
    // operation there. The connection test does not involve the register,
    // but it is given up with everything else: nothing of it says a word
    // later.
    if (isTestRunning()) {
        stopTest();
        CutStep cut;
        cut.by = CutBy::ForcedStop;
        endCut(cut);
        return;
    }
    if (!isOperationActive() || !waitTids.isEmpty() || isModeChangeActive())
        return;
    CutStep cut;
    cut.by = CutBy::ForcedStop;
    endCut(cut);
}

void OfdServerSettingsWidget::frStepCut(const CutStep &cut)
{
    // The test given up ("Прервать") stops its socket and its timer at
    // once: its end says nothing and hides no other page's overlay.
    stopTest();
    if (!isOperationActive())
        return;
    const bool running = readCells.isRunning() || saveCells.isRunning();
    if (running && (cut.by == CutBy::BufferClear || cut.by == CutBy::ResultLost) && !cut.modeChange) {
        const bool awaited = readCells.isAwaiting(cut.tid) || saveCells.isAwaiting(cut.tid);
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

void OfdServerSettingsWidget::endCut(const CutStep &cut)
{
    const bool saving = action == SaveAction;
    const bool tableRun = action != NoAction;
    const QList<TableCell> left = saveCells.cancel();
    readCells.cancel();
    cancelSteps();
    action = NoAction;
    endOperation();
    // The forced stop of a read or a save keeps its own word unless a write
    // may have been made; the connection test's is the standard one.
    if (cut.by == CutBy::ForcedStop && !cut.outcomeUnknown && tableRun) {
        DialogService::warning(this, CANCEL_TITLE, saving ? SAVE_CANCELLED : READ_CANCELLED);
        return;
    }
    QString text = cutStepText(cut);
    if (text.isEmpty())
        return;
    if (saving && !left.isEmpty())
        text += QLatin1Char('\n') + SAVE_DROPPED.arg(TableCellExchange::describeCells(left, fieldName));
    DialogService::warning(this, CANCEL_TITLE, text);
}
