// The listening half of the kit's loopback peers: a TCP socket bound to 127.0.0.1 on a port the
// system picks. It starts Winsock for its caller and never accepts or closes anything itself.
#pragma once

#include <winsock2.h>

// The listening socket, its port in *port; INVALID_SOCKET and port 0 when it cannot be made.
SOCKET OpenLoopbackListener(int backlog, int* port);
