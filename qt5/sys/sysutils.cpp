#include "sys/sysutils.h"

bool SysUtils::prepareSerialPort(const QString &portName)
{
    Q_UNUSED(portName)
    return true;
}
