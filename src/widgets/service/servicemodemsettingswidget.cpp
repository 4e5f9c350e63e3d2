/*
 * Reads and writes the register's modem settings: the three text cells of the modem table and the
 * interface field of the network table. readSettings and saveSettings hand a step to the
 * NetworkSettingsPage base, which brings the register into a mode and calls modeReached; in
 * programming mode that starts either the cell reads or doSaveSettings. Each cell read comes back
 * through applyCell, and readFinished closes a read step. The step and readInterface are shared
 * between the read and the later save, so a save writes the interface back from the bytes the read
 * brought.
 */
#include "widgets/service/servicemodemsettingswidget.h"

#include "ui_servicemodemsettingswidget.h"

#include "protocol/frcommandcodes.h"
#include "widgets/common/readbackcells.h"

namespace {

// Compared with the decoded interface cell as the whole text, so only exactly "modem" ticks the
// check box.
const QString MODEM = QStringLiteral("modem");
// The interface a cleared box gives when the modem was the one read.
const QString WIRED = QStringLiteral("eth0");

const QString WAIT_READ = QStringLiteral("Чтение настроек модема");
const QString WAIT_SAVE = QStringLiteral("Сохранение настроек модема...");

// Built as a value and passed to the base constructor, so it cannot use members of this page.
NetworkSettingsPage::Texts pageTexts()
{
    NetworkSettingsPage::Texts texts;
    texts.notRead = QStringLiteral(
        "Настройки модема не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь окончания чтения: "
        "записываются только прочитанные настройки");
    texts.readFailed = QStringLiteral("Не удалось прочитать настройки модема:\n%1");
    texts.notSaved =
        QStringLiteral("При сохранении настроек произошла ошибка. Не удалось сохранить следующие ряды: %1");
    texts.saveDropped = QStringLiteral("Запись настроек модема прервана. Не подтверждена запись:\n%1");
    texts.notReadLog = "MODEM_SAVE_REFUSED_NOT_READ";
    texts.logName = "MODEM";
    return texts;
}

} // namespace

Servicemodemsettingswidget::Servicemodemsettingswidget(QWidget *parent)
    : NetworkSettingsPage(pageTexts(), parent)
    , ui(new Ui::Servicemodemsettingswidget)
{
    ui->setupUi(this);
    // What a read or a save serves is locked while it runs.
    addOperationInputs({ui->leAon, ui->leUsername, ui->lePwd, ui->cbUseModemConnectionAsSystem});
    // Ties each box to its table and cell, so that asWritten can tell a cell the user changed from
    // one left as read.
    watchInput(ModemTable, modemCell(ApnRow).cell, ui->leAon);
    watchInput(ModemTable, modemCell(UserRow).cell, ui->leUsername);
    watchInput(ModemTable, modemCell(PasswordRow).cell, ui->lePwd);
    watchInput(NetworkTable, networkCell(InterfaceField).cell, ui->cbUseModemConnectionAsSystem);
}

QString Servicemodemsettingswidget::saveRefusal() const
{
    return modemTextRefusal(ui->leAon, ui->leUsername, ui->lePwd);
}

Servicemodemsettingswidget::~Servicemodemsettingswidget()
{
    delete ui;
}

void Servicemodemsettingswidget::readSettings()
{
    requestRead(ReadRequested);
}

void Servicemodemsettingswidget::saveSettings()
{
    requestSave(SaveRequested);
}

void Servicemodemsettingswidget::modeReached(quint8 mode)
{
    // Only programming mode together with a pending read or save goes on; any other mode, or a
    // mode reached with no step pending, ends the operation.
    if (mode == FrMode::Programming && step == ReadRequested) {
        showWait(WAIT_READ);
        // All four cells go in one read, and each one arrives in applyCell as it is read.
        reads.start({modemCell(ApnRow), modemCell(UserRow), modemCell(PasswordRow), networkCell(InterfaceField)});
    } else if (mode == FrMode::Programming && step == SaveRequested) {
        doSaveSettings();
    } else {
        endOperation();
    }
}

void Servicemodemsettingswidget::applyCell(quint8 table, const TableCell &cell, const QByteArray &value)
{
    // The interface field is the only network-table cell this page reads, so any network cell is
    // taken to be it. Its raw bytes are kept so that a later save can write them back unchanged.
    if (table == NetworkTable) {
        readInterface = value;
        ui->cbUseModemConnectionAsSystem->setChecked(decoder->toUnicode(value) == MODEM);
        return;
    }
    const QString text = decoder->toUnicode(value);
    // cell.x() is the row; a row other than these three is ignored.
    if (cell.x() == ApnRow)
        ReadBackCells::showText(ui->leAon, text);
    else if (cell.x() == UserRow)
        ReadBackCells::showText(ui->leUsername, text);
    else if (cell.x() == PasswordRow)
        ReadBackCells::showText(ui->lePwd, text);
}

void Servicemodemsettingswidget::readFinished()
{
    // A read step ends here; when no read is pending, nothing is done.
    if (step == ReadRequested)
        readOver();
}

QByteArray Servicemodemsettingswidget::interfaceBytes() const
{
    // Example: read "wlan0" with the box unticked gives "wlan0" back unchanged; ticking the box
    // gives "modem"; read "modem" and then untick gives WIRED, since writing "modem" back would
    // keep the modem.
    if (ui->cbUseModemConnectionAsSystem->isChecked())
        return encoder->fromUnicode(MODEM);
    if (decoder->toUnicode(readInterface) == MODEM)
        return encoder->fromUnicode(WIRED);
    return readInterface;
}

void Servicemodemsettingswidget::doSaveSettings()
{
    // Each text is encoded with the page's encoder before it is wrapped by asWritten.
    showWait(WAIT_SAVE);
    // A cell the user left alone since its read is written back as read.
    saves.start({
        asWritten(modemCell(ApnRow, encoder->fromUnicode(ui->leAon->text()))),
        asWritten(modemCell(UserRow, encoder->fromUnicode(ui->leUsername->text()))),
        asWritten(modemCell(PasswordRow, encoder->fromUnicode(ui->lePwd->text()))),
        asWritten(networkCell(InterfaceField, interfaceBytes())),
    });
}
