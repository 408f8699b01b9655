// AnalyticsHttpClient: the analytics hits' transport, fire-and-forget HTTP(S) requests through
// WinINet in asynchronous mode. The caller returns at once; WinINet's status callback closes
// each finished request and frees what belonged to it. Nothing reads a response or retries.
#pragma once

#include "AnalyticsTransport.h"

#include <windows.h>

#include <wininet.h>

#include <string>

class AnalyticsHttpClient : public AnalyticsTransport
{
public:
    // agent: the user-agent name of the session; host and port of the endpoint; secure: HTTPS
    // with the certificate checked in full.
    AnalyticsHttpClient(const std::string& agent, const std::string& host, unsigned port, bool secure);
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

    static void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                        DWORD length);

private:
    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnection = nullptr;
    HINTERNET m_hLastRequest = nullptr;
    DWORD m_dwLastError = 0;
    bool m_bSecure;
    unsigned m_nPort;
    std::string m_strHost;
    std::string m_strHeaders = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";
    std::string m_strAgent;
};
