/*
 * Reads the stored TCP port, turning any value outside 0 to MaxTcpPort into 0 with a warning, and
 * checks whether the settings name either a serial port or a TCP address with a nonzero port.
 */
#include "linkports.h"

#include "protocol/frportsettings.h"

#include <QDebug>

int LinkPorts::storedTcpPort(const FrPortSettings &settings)
{
    const int port = settings.tcpPort();
    if (port < 0 || port > MaxTcpPort) {
        qWarning().noquote() << "TCP_PORT_OUT_OF_RANGE" << port << "READ_AS" << 0;
        return 0;
    }
    return port;
}

bool LinkPorts::isLinkSet(const FrPortSettings &settings)
{
    // An address made only of whitespace counts as empty.
    if (settings.tcpUse())
        return !settings.tcpAddress().trimmed().isEmpty() && storedTcpPort(settings) > 0;
    return !settings.portName().trimmed().isEmpty();
}
