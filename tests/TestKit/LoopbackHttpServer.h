// LoopbackHttpServer: a plain HTTP server on 127.0.0.1 for tests that send requests. On its
// own thread it takes one connection after another, records each request's line, headers and
// body, and answers "204 No Content". Every wait is bounded (two minutes at most).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer
{
public:
    struct Request
    {
        std::string line;    // "POST /path HTTP/1.1"
        std::string headers; // the header lines, each ended by "\r\n"
        std::string body;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // The listening port; 0 when the server could not start.
    int Port() const { return m_port; }
    // Waits until that many requests arrived (at most timeoutMs); false on time-out.
    bool WaitForRequests(size_t count, unsigned timeoutMs);
    std::vector<Request> Requests();

private:
    void Serve();
    void Answer(uintptr_t client);

    uintptr_t m_listen = ~uintptr_t(0);
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Request> m_requests;
};
