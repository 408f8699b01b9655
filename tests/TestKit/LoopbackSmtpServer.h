// LoopbackSmtpServer: a one-connection SMTP server on 127.0.0.1 for tests that send mail. It
// accepts one client on its own thread (waiting at most two minutes), records the commands and the message, and can offer
// STARTTLS (then refuse it with 454) or reject the message. Every wait is bounded.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class LoopbackSmtpServer
{
public:
    struct Options
    {
        // EHLO lists STARTTLS; a STARTTLS command is answered "454 TLS not available".
        bool offerStartTls = false;
        // The message is answered "554 rejected" after its final ".".
        bool rejectMessage = false;
    };

    LoopbackSmtpServer();
    explicit LoopbackSmtpServer(const Options& options);
    ~LoopbackSmtpServer();
    LoopbackSmtpServer(const LoopbackSmtpServer&) = delete;
    LoopbackSmtpServer& operator=(const LoopbackSmtpServer&) = delete;

    // The listening port; 0 when the server could not start.
    int Port() const { return m_port; }
    // Call once the client is done (its send returned or its process ended): stops waiting for
    // a client that never came and waits for one still talking; then the records are valid.
    void Join();
    // True once a client was accepted (valid after Join).
    bool Connected() const { return m_connected; }
    const std::vector<std::string>& Commands() const { return m_commands; }
    // The message as received, each line ended by "\r\n", without the final ".".
    const std::string& Message() const { return m_message; }

private:
    void Serve();
    // Sockets are kept as their integer value, so users need not include winsock2.h first.
    void Talk(uintptr_t client);
    bool ReadLine(uintptr_t client, std::string& line);

    Options m_options;
    uintptr_t m_listen = ~uintptr_t(0);
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    bool m_connected = false;
    std::thread m_thread;
    std::string m_pending;
    std::vector<std::string> m_commands;
    std::string m_message;
};
