/*
 * Fills the combo boxes of the serial-port editor and moves values between them and
 * Rs232PortParams: each item's data is the stored number, and its text is only what the user sees.
 * setSettings looks each value up by item data through selectData, adding an extra item for a
 * value that is not offered. settings() reads the current items' data back, so an unusual value
 * comes back unchanged. Every change of a current index, whether by the user or by code, sets the
 * changed flag; the constructor clears it after the lists are filled.
 */
#include "widgets/common/rs232settingswidget.h"

#include "ui_rs232settingswidget.h"

#include <QEvent>
#include <QSerialPortInfo>
#include <QStringList>

namespace {

// The text of an extra parity item: the toolkit's name of the value.
QString parityText(int parity)
{
    // Only parity numbers 4 and 5 get names here; any other value that is not offered is shown as
    // its bare number, so 1 shows as "1".
    switch (parity) {
    case 4:
        return QStringLiteral("SPACE");
    case 5:
        return QStringLiteral("MARK");
    default:
        return QString::number(parity);
    }
}

} // namespace

RS232SettingsWidget::RS232SettingsWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::RS232SettingsWidget>())
{
    // setupUi connects the on_..._currentIndexChanged slots by name, so filling the lists below
    // already sets changed; the constructor resets it at the end.
    ui->setupUi(this);
    fillItems();
    reloadPorts();
    // Filling the lists is no change of the user's.
    changed = false;
}

RS232SettingsWidget::~RS232SettingsWidget() = default;

void RS232SettingsWidget::fillItems()
{
    // Each standard rate is stored as item data, so settings() can read it back with toInt and
    // setSettings can find it with findData.
    const QList<qint32> rates = QSerialPortInfo::standardBaudRates();
    for (const qint32 rate : rates)
        ui->cbBaudrate->addItem(QString::number(rate), int(rate));

    for (int bits = 5; bits <= 8; ++bits)
        ui->cbDataBits->addItem(QString::number(bits), bits);

    // Only NONE, EVEN and ODD are offered; any other parity number arrives through setSettings as
    // an extra item.
    ui->cbParity->addItem(QStringLiteral("NONE"), 0);
    ui->cbParity->addItem(QStringLiteral("EVEN"), 2);
    ui->cbParity->addItem(QStringLiteral("ODD"), 3);

    ui->cbStopBit->addItem(QStringLiteral("1"), 1);
    // The item "1,5" carries 3: the data is the stored number, and the text is only its label.
    ui->cbStopBit->addItem(QStringLiteral("1,5"), 3);
    ui->cbStopBit->addItem(QStringLiteral("2"), 2);

    ui->cbFlow->addItem(QStringLiteral("No"), 0);
    ui->cbFlow->addItem(QStringLiteral("Hardware"), 1);
    ui->cbFlow->addItem(QStringLiteral("Software"), 2);
}

void RS232SettingsWidget::reloadPorts()
{
    // A port that is shown but not listed by the system (unplugged, or a
    // pseudo-terminal) is kept, so that reloading does not lose it.
    QStringList kept;
    // Collects the data of every item shown, including extras added by setSettings or by an
    // earlier reload.
    for (int i = 0; i < ui->cbPortName->count(); ++i)
        kept << ui->cbPortName->itemData(i).toString();

    ui->cbPortName->clear();
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    QStringList listed;
    for (const QSerialPortInfo &port : ports) {
        ui->cbPortName->addItem(port.portName(), port.portName());
        listed << port.portName();
    }
    // A kept name is added again only if it is non-empty, absent from the system's list and not
    // already an item: kept [COM1, COM7] with listed [COM1] gives COM1, then COM7.
    for (const QString &name : qAsConst(kept)) {
        if (!name.isEmpty() && !listed.contains(name) && ui->cbPortName->findData(name) < 0)
            ui->cbPortName->addItem(name, name);
    }
    // The first item becomes current even if another was selected before the reload; an empty list
    // leaves no current item.
    if (ui->cbPortName->count() > 0)
        ui->cbPortName->setCurrentIndex(0);
}

void RS232SettingsWidget::selectData(QComboBox *combo, const QVariant &data, const QString &text)
{
    // findData compares the item data, not the text; on a miss the value is appended with the
    // given text and then selected.
    int index = combo->findData(data);
    if (index < 0) {
        combo->addItem(text, data);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

void RS232SettingsWidget::setSettings(const Rs232PortParams &params)
{
    // An empty name leaves no port current, so settings() gives the empty name back instead of the
    // first listed port.
    if (params.portName().isEmpty())
        ui->cbPortName->setCurrentIndex(-1);
    else
        selectData(ui->cbPortName, params.portName(), params.portName());
    selectData(ui->cbBaudrate, params.baudRate(), QString::number(params.baudRate()));
    selectData(ui->cbDataBits, params.dataBits(), QString::number(params.dataBits()));
    selectData(ui->cbParity, params.parity(), parityText(params.parity()));
    // Flow control and stop bits that are not offered are labelled with their bare number.
    selectData(ui->cbFlow, params.flowControl(), QString::number(params.flowControl()));
    selectData(ui->cbStopBit, params.stopBits(), QString::number(params.stopBits()));
}

Rs232PortParams RS232SettingsWidget::settings() const
{
    Rs232PortParams params;
    // A box with no current item has invalid data, so toString gives an empty string and toInt
    // gives 0.
    params.setPortName(ui->cbPortName->currentData().toString());
    params.setBaudRate(ui->cbBaudrate->currentData().toInt());
    params.setDataBits(ui->cbDataBits->currentData().toInt());
    params.setParity(ui->cbParity->currentData().toInt());
    params.setFlowControl(ui->cbFlow->currentData().toInt());
    params.setStopBits(ui->cbStopBit->currentData().toInt());
    return params;
}

void RS232SettingsWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void RS232SettingsWidget::on_cbPortName_currentIndexChanged(int)
{
    // Runs for any change of the current index, including those made by setSettings and
    // reloadPorts.
    changed = true;
}

void RS232SettingsWidget::on_cbBaudrate_currentIndexChanged(int)
{
    changed = true;
}

void RS232SettingsWidget::on_cbParity_currentIndexChanged(int)
{
    changed = true;
}

void RS232SettingsWidget::on_cbFlow_currentIndexChanged(int)
{
    changed = true;
}

void RS232SettingsWidget::on_cbDataBits_currentIndexChanged(int)
{
    changed = true;
}

void RS232SettingsWidget::on_cbStopBit_currentIndexChanged(int)
{
    changed = true;
}

void RS232SettingsWidget::on_tbReloadPorts_clicked()
{
    reloadPorts();
}
