#pragma once

#include "rs232/irs232settings.h"
#include "settings/abstractsettingsclass.h"

#include <QString>

// Settings of the device link, group "FRPORTSETTINGS": which link is used
// (RS-232 or TCP), the serial-port parameters, the TCP address and port, and
// the password of the mode-entry command. The object keeps no state: every
// getter reads the store and every setter writes it at once, each under the
// common settings lock. Made as a local, in the GUI thread or in the
// device-link worker thread.
class FrPortSettings : public AbstractSettingsClass, public IRs232Settings
{
public:
    FrPortSettings();
    ~FrPortSettings() override;

    QString portName() const override;
    void setPortName(const QString &portName) override;
    int baudRate() const override;
    void setBaudRate(int baudRate) override;
    int flowControl() const override;
    void setFlowControl(int flowControl) override;
    int parity() const override;
    void setParity(int parity) override;
    int dataBits() const override;
    void setDataBits(int dataBits) override;
    int stopBits() const override;
    void setStopBits(int stopBits) override;
    // Six separate reads through the getters above.
    Rs232PortParams portSettings() const override;
    // Six separate writes through the setters above.
    void setPortSettings(const Rs232PortParams &params) override;

    QString tcpAddress() const;
    void setTcpAddress(const QString &address);
    int tcpPort() const;
    void setTcpPort(int port);
    // false: RS-232, true: TCP.
    bool tcpUse() const;
    void setTcpUse(bool use);
    QString connectionPassword() const;
    void setConnectionPassword(const QString &password);
    // The mode password travels as eight packed-BCD digits: 1 to 8 decimal
    // digits and nothing else.
    static bool isValidConnectionPassword(const QString &password);
    static constexpr int MaxConnectionPasswordDigits = 8;

    static const QString GROUP;
    static const QString KEY_PORT_NAME;
    static const QString KEY_BAUDRATE;
    static const QString KEY_PARITY;
    static const QString KEY_DATABITS;
    static const QString KEY_STOPBITS;
    static const QString KEY_FLOW_CONTROL;
    static const QString KEY_TCP_USE;
    static const QString KEY_TCP_ADDRESS;
    static const QString KEY_TCP_PORT;
    static const QString KEY_CONNECTION_PASSWORD;

    static constexpr int DEFAULT_BAUDRATE = 115200;
    static constexpr int DEFAULT_DATABITS = 8;
    static constexpr int DEFAULT_STOPBITS = 1;
    static const QString DEFAULT_CONNECTION_PASSWORD;
};
