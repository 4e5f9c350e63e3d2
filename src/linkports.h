#pragma once

class FrPortSettings;

// The link settings as the shell shows and edits them: the TCP port, and
// whether they name a link at all.
namespace LinkPorts {

// The largest TCP port; the port field of the connection tab stops here.
constexpr int MaxTcpPort = 65535;

// The stored TCP port when it is one (0 to MaxTcpPort); any other stored
// number is no port, reads as 0 (not set, as the TCP link takes it) and is
// logged.
int storedTcpPort(const FrPortSettings &settings);

// The link settings name a link to open: a serial port, or for TCP an
// address and a port other than 0.
bool isLinkSet(const FrPortSettings &settings);

} // namespace LinkPorts
