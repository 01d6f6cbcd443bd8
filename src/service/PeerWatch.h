#pragma once

#include <string>

namespace Velmora::Service {

// Finds the connected socket of this process whose peer is remoteAddress:remotePort
// and whose own port is localPort; -1 when there is none. The HTTP library hands
// handlers the addresses of their connection but not the socket itself.
[[nodiscard]] int findConnectionSocket(const std::string &remoteAddress, int remotePort, int localPort);

// Whether the peer of a connected socket has closed its side (or the socket failed).
// Never reads data the peer sent.
[[nodiscard]] bool peerHasGone(int socket);

} // namespace Velmora::Service
