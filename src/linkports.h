#pragma once

class FrPortSettings;

// The TCP port of the link settings as the shell shows and edits it.
namespace LinkPorts {

// The largest TCP port; the port field of the connection tab stops here.
constexpr int MaxTcpPort = 65535;

// The stored TCP port when it is one (0 to MaxTcpPort); any other stored
// number is no port, reads as 0 (not set, as the TCP link takes it) and is
// logged.
int storedTcpPort(const FrPortSettings &settings);

} // namespace LinkPorts
