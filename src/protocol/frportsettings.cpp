/*
 * Keeps the cash register's link settings in one settings group: the serial port parameters, the
 * TCP address, port and switch, and the connection password. Each getter falls back to a default
 * when its key is absent. Flow control and parity are stored as text through Rs232Texts, while
 * stop bits are stored as a number and converted on read. portSettings and setPortSettings move
 * the six serial values at once.
 */
#include "protocol/frportsettings.h"

#include "rs232/rs232texts.h"

// Every key below is read and written under this group. Changing it or a key string makes values
// stored under the old name unreadable, so the defaults come back.
const QString FrPortSettings::GROUP = QStringLiteral("FRPORTSETTINGS");
const QString FrPortSettings::KEY_PORT_NAME = QStringLiteral("frPortName");
const QString FrPortSettings::KEY_BAUDRATE = QStringLiteral("frPortBaudrate");
const QString FrPortSettings::KEY_PARITY = QStringLiteral("frPortParity");
const QString FrPortSettings::KEY_DATABITS = QStringLiteral("frPortDatabits");
const QString FrPortSettings::KEY_STOPBITS = QStringLiteral("frPortStopbits");
const QString FrPortSettings::KEY_FLOW_CONTROL = QStringLiteral("frPortFlowControl");
const QString FrPortSettings::KEY_TCP_USE = QStringLiteral("tcpUse");
const QString FrPortSettings::KEY_TCP_ADDRESS = QStringLiteral("tcpAddress");
// The stored key is spelled "tcpPost".
const QString FrPortSettings::KEY_TCP_PORT = QStringLiteral("tcpPost");
const QString FrPortSettings::KEY_CONNECTION_PASSWORD = QStringLiteral("frConnPwd");

const QString FrPortSettings::DEFAULT_CONNECTION_PASSWORD = QStringLiteral("30");

FrPortSettings::FrPortSettings()
    : AbstractSettingsClass(AbstractSettingsClass::applicationName(), AbstractSettingsClass::scope())
{
}

FrPortSettings::~FrPortSettings() = default;

QString FrPortSettings::portName() const
{
    return value(GROUP, KEY_PORT_NAME, QString()).toString();
}

void FrPortSettings::setPortName(const QString &portName)
{
    setValue(GROUP, KEY_PORT_NAME, portName);
}

int FrPortSettings::baudRate() const
{
    // QVariant::toUInt yields 0 for a stored value that is not a number, so a damaged entry reads
    // as baud rate 0, not the default.
    return int(value(GROUP, KEY_BAUDRATE, DEFAULT_BAUDRATE).toUInt());
}

void FrPortSettings::setBaudRate(int baudRate)
{
    setValue(GROUP, KEY_BAUDRATE, baudRate);
}

int FrPortSettings::flowControl() const
{
    // Stored as the text Rs232Texts gives. With no entry an empty text is converted, and the
    // result is whatever that converter returns for it.
    return Rs232Texts::flowControlFromText(value(GROUP, KEY_FLOW_CONTROL, QString()).toString());
}

void FrPortSettings::setFlowControl(int flowControl)
{
    setValue(GROUP, KEY_FLOW_CONTROL, Rs232Texts::flowControlToText(flowControl));
}

int FrPortSettings::parity() const
{
    return Rs232Texts::parityFromText(value(GROUP, KEY_PARITY, QString()).toString());
}

void FrPortSettings::setParity(int parity)
{
    setValue(GROUP, KEY_PARITY, Rs232Texts::parityToText(parity));
}

int FrPortSettings::dataBits() const
{
    return int(value(GROUP, KEY_DATABITS, DEFAULT_DATABITS).toUInt());
}

void FrPortSettings::setDataBits(int dataBits)
{
    setValue(GROUP, KEY_DATABITS, dataBits);
}

int FrPortSettings::stopBits() const
{
    // Unlike flow control and parity, stop bits are stored as the plain number setStopBits got and
    // are converted only on read, by stopBitsFromNumber.
    return Rs232Texts::stopBitsFromNumber(value(GROUP, KEY_STOPBITS, DEFAULT_STOPBITS).toUInt());
}

void FrPortSettings::setStopBits(int stopBits)
{
    setValue(GROUP, KEY_STOPBITS, stopBits);
}

Rs232PortParams FrPortSettings::portSettings() const
{
    Rs232PortParams params;
    params.setPortName(portName());
    params.setBaudRate(baudRate());
    params.setFlowControl(flowControl());
    params.setParity(parity());
    params.setDataBits(dataBits());
    params.setStopBits(stopBits());
    return params;
}

void FrPortSettings::setPortSettings(const Rs232PortParams &params)
{
    setPortName(params.portName());
    setBaudRate(params.baudRate());
    setFlowControl(params.flowControl());
    setParity(params.parity());
    setDataBits(params.dataBits());
    setStopBits(params.stopBits());
}

QString FrPortSettings::tcpAddress() const
{
    return value(GROUP, KEY_TCP_ADDRESS, QString()).toString();
}

void FrPortSettings::setTcpAddress(const QString &address)
{
    setValue(GROUP, KEY_TCP_ADDRESS, address);
}

int FrPortSettings::tcpPort() const
{
    // 0 when no port is stored.
    return value(GROUP, KEY_TCP_PORT, 0).toInt();
}

void FrPortSettings::setTcpPort(int port)
{
    setValue(GROUP, KEY_TCP_PORT, port);
}

bool FrPortSettings::tcpUse() const
{
    return value(GROUP, KEY_TCP_USE, false).toBool();
}

void FrPortSettings::setTcpUse(bool use)
{
    setValue(GROUP, KEY_TCP_USE, use);
}

QString FrPortSettings::connectionPassword() const
{
    return value(GROUP, KEY_CONNECTION_PASSWORD, DEFAULT_CONNECTION_PASSWORD).toString();
}

void FrPortSettings::setConnectionPassword(const QString &password)
{
    setValue(GROUP, KEY_CONNECTION_PASSWORD, password);
}

bool FrPortSettings::isValidConnectionPassword(const QString &password)
{
    // An empty or too long password fails first; then each character must be an ASCII digit, so
    // "1234" passes and "12a4" fails at 'a'.
    if (password.isEmpty() || password.size() > MaxConnectionPasswordDigits)
        return false;
    for (const QChar c : password) {
        // The comparison is by code point, so digits of other scripts, such as Arabic-Indic ones,
        // are refused.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}
