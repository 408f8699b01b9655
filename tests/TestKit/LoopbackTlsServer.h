// LoopbackTlsServer: a TLS 1.2 peer on 127.0.0.1 for tests of certificate checks. It presents a
// certificate it signed itself for "127.0.0.1", completes the handshake (RSA key exchange,
// AES-128-CBC with SHA-1) and counts how far each connection got; it never answers a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class LoopbackTlsServer
{
public:
    LoopbackTlsServer();
    ~LoopbackTlsServer();
    LoopbackTlsServer(const LoopbackTlsServer&) = delete;
    LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

    // The listening port; 0 when the certificate or the listener could not be made.
    int Port() const { return m_port; }
    // Waits until that many connections have ended (at most timeoutMs); false on time-out.
    bool WaitForConnections(int count, unsigned timeoutMs);
    // Connections whose handshake completed, both Finished messages checked.
    int Handshakes() const { return m_handshakes; }
    // Connections that sent application data after the handshake: a client that went on to
    // send its request, so it accepted the certificate.
    int ApplicationDataConnections() const { return m_applicationData; }
    // Why the latest connection stopped before a completed handshake; empty when none did.
    std::string LastFailure();

private:
    struct Crypto;

    bool MakeCertificate();
    void Serve();
    void Talk(uintptr_t client);
    void Fail(const std::string& why);

    std::string m_containerName;
    std::string m_certificate; // DER
    uintptr_t m_provider = 0;
    uintptr_t m_key = 0;
    uintptr_t m_listen = ~uintptr_t(0);
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_ended{0};
    std::atomic<int> m_handshakes{0};
    std::atomic<int> m_applicationData{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_lastFailure;
};
