#pragma once

#include "rs232/irs232settings.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Serial-port parameters kept in memory under a group name, convertible to and
// from a list of {"group", "key", "value"} items.
class RS232Settings : public IRs232Settings
{
public:
    explicit RS232Settings(const QString &group);

    QString group() const { return m_group; }
    void setGroup(const QString &group) { m_group = group; }

    QString portName() const override { return params.portName(); }
    void setPortName(const QString &portName) override { params.setPortName(portName); }
    int baudRate() const override { return params.baudRate(); }
    void setBaudRate(int baudRate) override { params.setBaudRate(baudRate); }
    int flowControl() const override { return params.flowControl(); }
    void setFlowControl(int flowControl) override { params.setFlowControl(flowControl); }
    int parity() const override { return params.parity(); }
    void setParity(int parity) override { params.setParity(parity); }
    int dataBits() const override { return params.dataBits(); }
    void setDataBits(int dataBits) override { params.setDataBits(dataBits); }
    int stopBits() const override { return params.stopBits(); }
    void setStopBits(int stopBits) override { params.setStopBits(stopBits); }
    Rs232PortParams portSettings() const override { return params; }
    void setPortSettings(const Rs232PortParams &portParams) override { params = portParams; }

    // Six items: portName, baudrate, flowControl, parity, dataBits, stopBit.
    QVariantList toVariantList() const;
    // Applies every element, in list order, with readItem().
    void fromVariantList(const QVariantList &list);
    // Applies one item of this object's group; false when the group differs
    // or the key is none of the six.
    bool readItem(const QMap<QString, QVariant> &item);

private:
    QString m_group;
    Rs232PortParams params;
};
