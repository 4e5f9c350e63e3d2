#pragma once

#include <QMetaType>
#include <QString>

// The six parameters of a serial port as one value. The numbers are those of
// QSerialPort's enumerations: parity 0 none, 2 even, 3 odd, 4 space, 5 mark;
// stop bits 1 one, 2 two, 3 one and a half; flow control 0 none, 1 hardware,
// 2 software; data bits 5 to 8; the baud rate in bits per second.
class Rs232PortParams
{
public:
    Rs232PortParams() = default;

    const QString &portName() const { return m_portName; }
    void setPortName(const QString &portName) { m_portName = portName; }
    int baudRate() const { return m_baudRate; }
    void setBaudRate(const int &baudRate) { m_baudRate = baudRate; }
    int dataBits() const { return m_dataBits; }
    void setDataBits(const int &dataBits) { m_dataBits = dataBits; }
    int parity() const { return m_parity; }
    void setParity(const int &parity) { m_parity = parity; }
    int stopBits() const { return m_stopBits; }
    void setStopBits(const int &stopBits) { m_stopBits = stopBits; }
    int flowControl() const { return m_flowControl; }
    void setFlowControl(const int &flowControl) { m_flowControl = flowControl; }

    // A port is named.
    bool isValid() const { return !m_portName.isEmpty(); }

    bool operator==(const Rs232PortParams &other) const;
    bool operator!=(const Rs232PortParams &other) const { return !(*this == other); }

private:
    QString m_portName;
    int m_baudRate = 115200;
    int m_dataBits = 8;
    int m_parity = 0;
    int m_stopBits = 1;
    int m_flowControl = 0;
};

Q_DECLARE_METATYPE(Rs232PortParams)
