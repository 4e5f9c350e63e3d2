#pragma once

#include "rs232/rs232portparams.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QVariant;

namespace Ui {
class RS232SettingsWidget;
}

// An editor of one set of serial-port parameters: port, baud rate, parity,
// flow control, data bits and stop bits, each a combo box whose item data is
// the value (the numbers of Rs232PortParams), and a button that lists the
// computer's serial ports again. It knows nothing of where the value is kept.
//
// A value given to setSettings that none of the offered items holds (a port
// that is not plugged in, a pseudo-terminal, a baud rate that is not standard,
// space parity, ...) is added to its combo box as an extra item and shown, so
// that settings() gives it back unchanged.
class RS232SettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RS232SettingsWidget(QWidget *parent = nullptr);
    ~RS232SettingsWidget() override;

    // Makes the item of each value current, adding an extra item for a value
    // that is not offered.
    void setSettings(const Rs232PortParams &params);
    // The values of the current items; a combo box without a current item
    // gives an empty port name or 0.
    Rs232PortParams settings() const;

    // Lists the available serial ports again; the first one becomes current.
    // A port shown before that is not available any more stays as an extra
    // item after them.
    void reloadPorts();

    // Some combo box changed its current item since construction.
    bool isChanged() const { return changed; }

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_cbPortName_currentIndexChanged(int index);
    void on_cbBaudrate_currentIndexChanged(int index);
    void on_cbParity_currentIndexChanged(int index);
    void on_cbFlow_currentIndexChanged(int index);
    void on_cbDataBits_currentIndexChanged(int index);
    void on_cbStopBit_currentIndexChanged(int index);
    void on_tbReloadPorts_clicked();

private:
    void fillItems();
    // Makes the item with the data current; adds (text, data) first when no
    // item has it.
    static void selectData(QComboBox *combo, const QVariant &data, const QString &text);

    std::unique_ptr<Ui::RS232SettingsWidget> ui;
    bool changed = false;
};
