/*
 * Declares the abstract store of serial-port parameters. Each of the six parameters has a getter
 * and a setter, and portSettings and setPortSettings read or replace all six at once as one
 * Rs232PortParams.
 */
#pragma once

#include "rs232/rs232portparams.h"

#include <QString>

// A store of serial-port parameters, offered one by one or as one value.
class IRs232Settings
{
public:
    // Virtual, so that an implementation can be destroyed through this interface.
    virtual ~IRs232Settings() {}

    virtual QString portName() const = 0;
    virtual void setPortName(const QString &portName) = 0;
    virtual int baudRate() const = 0;
    virtual void setBaudRate(int baudRate) = 0;
    virtual int flowControl() const = 0;
    virtual void setFlowControl(int flowControl) = 0;
    virtual int parity() const = 0;
    virtual void setParity(int parity) = 0;
    virtual int dataBits() const = 0;
    virtual void setDataBits(int dataBits) = 0;
    virtual int stopBits() const = 0;
    virtual void setStopBits(int stopBits) = 0;
    virtual Rs232PortParams portSettings() const = 0;
    virtual void setPortSettings(const Rs232PortParams &params) = 0;
};
