#pragma once

#include <QString>

// Static operating-system helpers of the foundation library.
class SysUtils
{
public:
    SysUtils() = delete;

    // Called by the serial link with the configured port name right before it
    // opens the port. Nothing needs preparing on this platform: the port is
    // opened with the settings the link applies itself. Always true.
    static bool prepareSerialPort(const QString &portName);
};
