/*
 * Creates the loopback listening socket and runs the accept loop that the HTTP and TLS servers
 * share. OpenLoopbackListener starts Winsock on every call, so each caller pairs it with
 * WSACleanup. ServeLoopbackConnections then handles one client at a time on the caller's thread.
 */
#include "LoopbackListener.h"

SOCKET OpenLoopbackListener(int backlog, int* port)
{
    *port = 0;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return INVALID_SOCKET;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The port stays 0 from the zeroed address, so bind lets the system choose one, and
    // getsockname reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, backlog) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

void ServeLoopbackConnections(SOCKET listener, const std::atomic<bool>& stop, const std::function<void(SOCKET)>& talk,
                              const std::function<void()>& done)
{
    constexpr int kServeSeconds = 120;
    constexpr DWORD kReceiveMilliseconds = 10000;
    // Short selects, so that a server no client reaches ends as soon as the test lets it go.
    for (int wait = 0; wait < kServeSeconds * 10 && !stop; ++wait) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        timeval tenth = {0, 100000};
        // select returns 1 only when the listener is readable, that is, when a connection is
        // waiting. Winsock ignores the first argument.
        if (select(0, &readable, nullptr, nullptr, &tenth) != 1)
            continue;
        const SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return;
        // Winsock takes SO_RCVTIMEO as a DWORD of milliseconds, so a silent client makes recv fail
        // after ten seconds.
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&kReceiveMilliseconds),
                   sizeof(kReceiveMilliseconds));
        talk(client);
        closesocket(client);
        if (done)
            done();
    }
}
