// The listening half of the kit's loopback peers: a TCP socket bound to 127.0.0.1 on a port the
// system picks, and the loop that takes one connection after another. It starts Winsock for its
// caller and never closes the listening socket itself.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <functional>

// The listening socket, its port in *port; INVALID_SOCKET and port 0 when it cannot be made.
SOCKET OpenLoopbackListener(int backlog, int* port);

// Takes connections one after another for two minutes at most, until stop is set, and hands each
// to talk (its receives time out after ten seconds), closing it afterwards; done is called after
// each connection ended.
void ServeLoopbackConnections(SOCKET listener, const std::atomic<bool>& stop, const std::function<void(SOCKET)>& talk,
                              const std::function<void()>& done = nullptr);
