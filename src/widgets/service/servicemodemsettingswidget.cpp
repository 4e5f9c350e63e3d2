#include "widgets/service/servicemodemsettingswidget.h"

#include "ui_servicemodemsettingswidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"

#include <QDebug>

namespace {

// Table 17, rows 1 to 3, field 1: the access point; table 2, row 1, field
// 111: the network interface.
constexpr quint8 MODEM_TABLE = 17;
constexpr int MODEM_FIELD = 1;
constexpr int ROW_APN = 1;
constexpr int ROW_USER = 2;
constexpr int ROW_PASSWORD = 3;
constexpr quint8 NETWORK_TABLE = 2;
constexpr int NETWORK_ROW = 1;
constexpr int FIELD_INTERFACE = 111;

const QString MODEM = QStringLiteral("modem");
// The interface a cleared box gives when the modem was the one read.
const QString WIRED = QStringLiteral("eth0");

const QString WAIT_PROGRAMMING = QStringLiteral("Перевод ККТ в режим программирования");
const QString WAIT_READ = QStringLiteral("Чтение настроек модема");
const QString WAIT_SAVE = QStringLiteral("Сохранение настроек модема...");

const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString MODE_FAILED = QStringLiteral("Не удалось перевести ККТ в режим программирования");
const QString NOT_SAVED_ROWS =
    QStringLiteral("При сохранении настроек произошла ошибка. Не удалось сохранить следующие ряды: %1");
const QString READ_FAILED = QStringLiteral("Не удалось прочитать настройки модема:\n%1");
const QString SAVE_DROPPED = QStringLiteral("Запись настроек модема прервана. Не подтверждена запись:\n%1");
const QString READ_CANCELLED = QStringLiteral("Чтение таблицы отменено. Буффер остановлен");
const QString SAVE_CANCELLED = QStringLiteral("Запись таблицы отменена. Буффер остановлен");
const QString NOT_READ = QStringLiteral(
    "Настройки модема не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь окончания чтения: "
    "записываются только прочитанные настройки");

using Cell = TableCellSequence::Cell;

Cell modemCell(int row, const QByteArray &value = QByteArray())
{
    return Cell{MODEM_TABLE, TableCell(row, MODEM_FIELD), value};
}

Cell interfaceCell(const QByteArray &value = QByteArray())
{
    return Cell{NETWORK_TABLE, TableCell(NETWORK_ROW, FIELD_INTERFACE), value};
}

// A cell by the number the messages give it: its row in table 17, 111 for
// the interface.
int cellNumber(quint8 table, const TableCell &cell)
{
    return table == MODEM_TABLE ? cell.x() : cell.y();
}

QString failureLines(const QList<TableCellSequence::Failure> &failures)
{
    QStringList lines;
    for (const TableCellSequence::Failure &f : failures) {
        const quint8 table = f.table;
        lines << TableCellExchange::describe({f.failure}, [table](const TableCell &cell) {
            return QString::number(cellNumber(table, cell));
        });
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

Servicemodemsettingswidget::Servicemodemsettingswidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(new Ui::Servicemodemsettingswidget)
    , readCells(this, TableCellExchange::Direction::Read)
    , saveCells(this, TableCellExchange::Direction::Write)
{
    ui->setupUi(this);
    connect(&readCells, &TableCellSequence::cellRead, this, &Servicemodemsettingswidget::applyCell);
    connect(&readCells, &TableCellSequence::finished, this, &Servicemodemsettingswidget::readFinished);
    connect(&saveCells, &TableCellSequence::finished, this, &Servicemodemsettingswidget::saveFinished);
}

Servicemodemsettingswidget::~Servicemodemsettingswidget()
{
    delete ui;
}

void Servicemodemsettingswidget::setSettleInterval(int ms)
{
    readCells.setSettleInterval(ms);
    saveCells.setSettleInterval(ms);
}

void Servicemodemsettingswidget::readSettings()
{
    dropRunningSave();
    readCells.cancel();
    step = ReadRequested;
    readComplete = false;
    showWait(WAIT_PROGRAMMING);
    requestMode(FrMode::Programming);
}

void Servicemodemsettingswidget::saveSettings()
{
    if (!readComplete) {
        qDebug() << "MODEM_SAVE_REFUSED_NOT_READ";
        DialogService::warning(this, WARNING_TITLE, NOT_READ);
        return;
    }
    dropRunningSave();
    step = SaveRequested;
    showWait(WAIT_PROGRAMMING);
    requestMode(FrMode::Programming);
}

void Servicemodemsettingswidget::dropRunningSave()
{
    if (!saveCells.isRunning())
        return;
    const QList<Cell> left = saveCells.cancel();
    hideWait();
    QStringList numbers;
    for (const Cell &c : left)
        numbers << QString::number(cellNumber(c.table, c.cell));
    if (!left.isEmpty())
        DialogService::warning(this, WARNING_TITLE, SAVE_DROPPED.arg(numbers.join(QStringLiteral(", "))));
}

void Servicemodemsettingswidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    hideWait();
    if (error) {
        DialogService::warning(this, WARNING_TITLE, MODE_FAILED);
        return;
    }
    if (mode != FrMode::Programming)
        return;
    if (step == ReadRequested) {
        showWait(WAIT_READ);
        readCells.start({modemCell(ROW_APN), modemCell(ROW_USER), modemCell(ROW_PASSWORD), interfaceCell()});
    } else if (step == SaveRequested) {
        doSaveSettings();
    }
}

void Servicemodemsettingswidget::applyCell(quint8 table, const TableCell &cell, const QByteArray &value)
{
    if (table == NETWORK_TABLE) {
        readInterface = value;
        ui->cbUseModemConnectionAsSystem->setChecked(decoder->toUnicode(value) == MODEM);
        return;
    }
    const QString text = decoder->toUnicode(value);
    if (cell.x() == ROW_APN)
        ui->leAon->setText(text);
    else if (cell.x() == ROW_USER)
        ui->leUsername->setText(text);
    else if (cell.x() == ROW_PASSWORD)
        ui->lePwd->setText(text);
}

void Servicemodemsettingswidget::readFinished()
{
    if (step != ReadRequested)
        return;
    hideWait();
    const QList<TableCellSequence::Failure> failures = readCells.failures();
    if (failures.isEmpty()) {
        readComplete = true;
        return;
    }
    // A value the register refused to give is shown as an empty one.
    for (const TableCellSequence::Failure &f : failures) {
        if (f.failure.code != FrAnswer::NoValidAnswer)
            applyCell(f.table, f.failure.cell, QByteArray());
    }
    DialogService::warning(this, WARNING_TITLE, READ_FAILED.arg(failureLines(failures)));
}

QByteArray Servicemodemsettingswidget::interfaceBytes() const
{
    if (ui->cbUseModemConnectionAsSystem->isChecked())
        return encoder->fromUnicode(MODEM);
    if (decoder->toUnicode(readInterface) == MODEM)
        return encoder->fromUnicode(WIRED);
    return readInterface;
}

void Servicemodemsettingswidget::doSaveSettings()
{
    showWait(WAIT_SAVE);
    saveCells.start({
        modemCell(ROW_APN, encoder->fromUnicode(ui->leAon->text())),
        modemCell(ROW_USER, encoder->fromUnicode(ui->leUsername->text())),
        modemCell(ROW_PASSWORD, encoder->fromUnicode(ui->lePwd->text())),
        interfaceCell(interfaceBytes()),
    });
}

void Servicemodemsettingswidget::saveFinished()
{
    hideWait();
    const QList<TableCellSequence::Failure> failures = saveCells.failures();
    if (failures.isEmpty())
        return;
    QStringList numbers;
    for (const TableCellSequence::Failure &f : failures)
        numbers << QString::number(cellNumber(f.table, f.failure.cell));
    DialogService::warning(this, WARNING_TITLE,
                           NOT_SAVED_ROWS.arg(numbers.join(QStringLiteral(", "))) + QLatin1Char('\n')
                               + failureLines(failures));
}

void Servicemodemsettingswidget::frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (!readCells.takeAnswer(cmdCode, tid, ba))
        saveCells.takeAnswer(cmdCode, tid, ba);
}

void Servicemodemsettingswidget::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    if (!readCells.takeError(cmdCode, tid, ba))
        saveCells.takeError(cmdCode, tid, ba);
}

void Servicemodemsettingswidget::forceStopped()
{
    if (readCells.isRunning()) {
        readCells.cancel();
        hideWait();
        DialogService::warning(this, WARNING_TITLE, READ_CANCELLED);
    }
    if (saveCells.isRunning()) {
        saveCells.cancel();
        hideWait();
        DialogService::warning(this, WARNING_TITLE, SAVE_CANCELLED);
    }
}
