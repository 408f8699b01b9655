/*
 * Runs the SMTP dialogue of LoopbackSmtpServer on its own thread. Serve accepts a single client
 * from a listener with backlog 1 and passes it to Talk. Talk answers each line read by ReadLine
 * with a fixed reply, chosen by the verb and the Options, and records the commands and the message
 * text. These records are written only on that thread, so the test reads them after Join has
 * joined it. The destructor calls Join again, closes the listener and calls WSACleanup.
 */
#include <winsock2.h>

#include "LoopbackListener.h"
#include "LoopbackSmtpServer.h"

#include <cstring>

namespace {

constexpr int kAcceptSeconds = 120;
constexpr DWORD kReceiveMilliseconds = 20000;

void SendText(uintptr_t client, const char* text)
{
    send(client, text, static_cast<int>(std::strlen(text)), 0);
}

} // namespace

LoopbackSmtpServer::LoopbackSmtpServer() : LoopbackSmtpServer(Options()) {}

LoopbackSmtpServer::LoopbackSmtpServer(const Options& options) : m_options(options)
{
    m_listen = OpenLoopbackListener(1, &m_port);
    if (m_listen == INVALID_SOCKET)
        return;
    m_thread = std::thread([this] { Serve(); });
}

LoopbackSmtpServer::~LoopbackSmtpServer()
{
    Join();
    if (m_listen != INVALID_SOCKET)
        closesocket(m_listen);
    WSACleanup();
}

void LoopbackSmtpServer::Join()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackSmtpServer::Serve()
{
    // Short selects, so a server that no client reached ends as soon as the test joins it.
    for (int wait = 0; wait < kAcceptSeconds * 10; ++wait) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_listen, &readable);
        timeval tenth = {0, 100000};
        if (select(0, &readable, nullptr, nullptr, &tenth) != 1) {
            if (m_stop)
                return;
            continue;
        }
        const SOCKET client = accept(m_listen, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return;
        m_connected = true;
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&kReceiveMilliseconds),
                   sizeof(kReceiveMilliseconds));
        Talk(client);
        closesocket(client);
        // Only one connection is served; the thread ends after it.
        return;
    }
}

void LoopbackSmtpServer::Talk(uintptr_t client)
{
    SendText(client, "220 loopback.test ESMTP\r\n");
    std::string line;
    while (ReadLine(client, line)) {
        m_commands.push_back(line);
        // EHLO, HELO, DATA and QUIT are matched by their first four characters, and STARTTLS by
        // the whole line. Any other line gets "250 OK".
        const std::string verb = line.substr(0, 4);
        if (verb == "EHLO") {
            SendText(client,
                     m_options.offerStartTls ? "250-loopback.test\r\n250 STARTTLS\r\n" : "250 loopback.test\r\n");
        } else if (verb == "HELO") {
            SendText(client, "250 loopback.test\r\n");
        } else if (line == "STARTTLS") {
            SendText(client, m_options.offerStartTls ? "454 TLS not available\r\n" : "502 not implemented\r\n");
        } else if (verb == "DATA") {
            SendText(client, "354 end with <CRLF>.<CRLF>\r\n");
            // Message lines go to m_message, not m_commands, up to the closing ".", which is left
            // out. A lost connection ends the message early, and the final reply is still sent.
            while (ReadLine(client, line) && line != ".")
                m_message += line + "\r\n";
            SendText(client, m_options.rejectMessage ? "554 rejected\r\n" : "250 queued\r\n");
        } else if (verb == "QUIT") {
            SendText(client, "221 bye\r\n");
            return;
        } else {
            SendText(client, "250 OK\r\n");
        }
    }
}

// m_pending keeps the bytes received past a line, so two commands arriving in one packet yield two
// lines over two calls.
bool LoopbackSmtpServer::ReadLine(uintptr_t client, std::string& line)
{
    for (;;) {
        const size_t end = m_pending.find("\r\n");
        if (end != std::string::npos) {
            line = m_pending.substr(0, end);
            m_pending.erase(0, end + 2);
            return true;
        }
        char buffer[4096];
        const int got = recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return false;
        m_pending.append(buffer, static_cast<size_t>(got));
    }
}
