// AnalyticsHttpClient: the analytics hits' transport, fire-and-forget HTTP(S) requests through
// WinINet in asynchronous mode. The caller returns at once; WinINet's status callback closes
// each finished request and frees what belonged to it. Nothing reads a response or retries; only
// the client's end waits, briefly, for the requests still under way. Its WinINet calls and that
// wait go through the AnalyticsHttpPlatform in use when the client was made.
#pragma once

#include "AnalyticsHttpPlatform.h"
#include "AnalyticsTransport.h"

#include <memory>
#include <string>

class AnalyticsHttpClient : public AnalyticsTransport
{
public:
    // The longest the end of a client waits for its requests under way.
    static constexpr DWORD kEndWaitMilliseconds = 1000;

    // agent: the user-agent name of the session; host and port of the endpoint; secure: HTTPS
    // with the certificate checked in full; endWait: how long the client's end waits at most.
    AnalyticsHttpClient(const std::string& agent, const std::string& host, unsigned port, bool secure,
                        DWORD endWaitMilliseconds = kEndWaitMilliseconds);
    // Gives the requests still under way (the run's end hit) up to the end wait to complete,
    // then closes the connection and the session, which take the requests still open with them.
    ~AnalyticsHttpClient() override;
    AnalyticsHttpClient(const AnalyticsHttpClient&) = delete;
    AnalyticsHttpClient& operator=(const AnalyticsHttpClient&) = delete;

    void SetHeaders(const std::string& headers) override;
    // True only when WinINet completed the send at once; a request running asynchronously
    // (the normal case) and every failure give false.
    bool Request(const std::string& verb, const std::string& path, const std::string& data,
                 const std::string& referrer) override;

    // The system error of the last failing step (ERROR_IO_PENDING for a request under way).
    DWORD GetLastErrorCode() const { return m_dwLastError; }
    // Requests started and not yet completed, over every client of the process.
    static long LiveRequests();
    // The session and the connection, opened by the first request (null before).
    HINTERNET Session() const { return m_hSession; }
    HINTERNET Connection() const { return m_hConnection; }

    static void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                        DWORD length);

    struct Flight;

private:
    AnalyticsHttpPlatform& m_Platform;
    // This client's requests under way, shared with their completions.
    std::shared_ptr<Flight> m_pFlight;
    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnection = nullptr;
    HINTERNET m_hLastRequest = nullptr;
    DWORD m_dwLastError = 0;
    DWORD m_dwEndWait;
    bool m_bSecure;
    unsigned m_nPort;
    std::string m_strHost;
    std::string m_strHeaders = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";
    std::string m_strAgent;
};
