/*
 * Serves HTTP for LoopbackHttpServer. The constructor opens a loopback listener and starts a
 * thread that hands each accepted connection to Answer. Answer reads one request, stores it under
 * m_mutex and sends a fixed 204 reply. The test thread reads the stored requests under the same
 * mutex. The destructor stops and joins the thread, closes the listener and calls WSACleanup for
 * the WSAStartup made by OpenLoopbackListener.
 */
#include <winsock2.h>

#include "LoopbackHttpServer.h"
#include "LoopbackListener.h"

#include <cstdlib>
#include <cstring>

LoopbackHttpServer::LoopbackHttpServer()
{
    // When the listener cannot be made, m_port stays 0 and no thread starts, so Port() reports 0.
    m_listen = OpenLoopbackListener(8, &m_port);
    if (m_listen == INVALID_SOCKET)
        return;
    m_thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Setting m_stop before the join lets the serving loop leave at its next tenth-of-a-second
    // select.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen != INVALID_SOCKET)
        closesocket(m_listen);
    WSACleanup();
}

bool LoopbackHttpServer::WaitForRequests(size_t count, unsigned timeoutMs)
{
    // Polls every 20 ms. waited counts only the sleeps, so a timeoutMs of 100 gives six checks, at
    // 0, 20, ..., 100.
    for (unsigned waited = 0;; waited += 20) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_requests.size() >= count)
                return true;
        }
        if (waited >= timeoutMs)
            return false;
        Sleep(20);
    }
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::Serve()
{
    ServeLoopbackConnections(m_listen, m_stop, [this](SOCKET client) { Answer(client); });
}

void LoopbackHttpServer::Answer(uintptr_t client)
{
    // One request per connection: the answer closes it.
    std::string pending;
    size_t end;
    // Receives until the blank line that ends the headers. A closed or timed-out receive drops the
    // request without recording it.
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        char buffer[4096];
        const int got = recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return;
        pending.append(buffer, static_cast<size_t>(got));
    }
    Request request;
    const size_t lineEnd = pending.find("\r\n");
    request.line = pending.substr(0, lineEnd);
    // For "POST / HTTP/1.1\r\nA: b\r\n\r\n", lineEnd is 15 and end is 21, so headers is "A:
    // b\r\n". A request with no headers gives an empty string.
    request.headers = pending.substr(lineEnd + 2, end + 2 - (lineEnd + 2));
    pending.erase(0, end + 4);
    size_t bodyLength = 0;
    for (size_t at = 0; at < request.headers.size();) {
        const size_t next = request.headers.find("\r\n", at);
        const std::string header = request.headers.substr(at, next - at);
        // The match ignores case, and strtoul skips the space, so "content-length: 12" gives 12.
        // Without the header the body stays empty.
        if (_strnicmp(header.c_str(), "Content-Length:", 15) == 0)
            bodyLength = std::strtoul(header.c_str() + 15, nullptr, 10);
        at = next + 2;
    }
    while (pending.size() < bodyLength) {
        char buffer[4096];
        const int got = recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return;
        pending.append(buffer, static_cast<size_t>(got));
    }
    // Bytes past Content-Length are dropped.
    request.body = pending.substr(0, bodyLength);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
    }
    const char answer[] = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send(client, answer, static_cast<int>(std::strlen(answer)), 0);
}
