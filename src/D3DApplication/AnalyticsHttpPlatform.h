// AnalyticsHttpPlatform: what the analytics hits' transport (AnalyticsHttpClient) asks of the
// system: WinINet's session, connection and request calls in asynchronous mode, and the wait of
// the client's end for its requests under way. The product uses SystemAnalyticsHttpPlatform;
// tests put a scripted one in place. It keeps no state and never calls the client back itself.
#pragma once

#include <windows.h>

#include <wininet.h>

class AnalyticsHttpPlatform
{
public:
    virtual ~AnalyticsHttpPlatform() = default;

    // A failing call returns null or false and leaves its error code for GetLastError.
    // InternetOpenA without a proxy or a bypass list.
    virtual HINTERNET OpenSession(const char* agent, DWORD accessType, DWORD flags) = 0;
    // InternetSetStatusCallbackA; handles opened under the session inherit the callback.
    virtual void SetStatusCallback(HINTERNET session, INTERNET_STATUS_CALLBACK callback) = 0;
    // InternetConnectA to the HTTP service without a user name or a password.
    virtual HINTERNET Connect(HINTERNET session, const char* host, INTERNET_PORT port, DWORD flags,
                              DWORD_PTR context) = 0;
    // HttpOpenRequestA with the default HTTP version and no accept types.
    virtual HINTERNET OpenRequest(HINTERNET connection, const char* verb, const char* path, const char* referrer,
                                  DWORD flags, DWORD_PTR context) = 0;
    // HttpSendRequestA with zero-terminated headers; false with ERROR_IO_PENDING while the
    // request goes on asynchronously.
    virtual bool SendRequest(HINTERNET request, const char* headers, void* data, DWORD length) = 0;
    // InternetCloseHandle; closing a session or a connection also closes what is open under it.
    virtual bool CloseInternetHandle(HINTERNET handle) = 0;
    // WaitForSingleObject: WAIT_OBJECT_0 once the event is set, WAIT_TIMEOUT after the time.
    virtual DWORD WaitForEvent(HANDLE event, DWORD milliseconds) = 0;
};

// The system's own answers, each the call named above.
class SystemAnalyticsHttpPlatform : public AnalyticsHttpPlatform
{
public:
    HINTERNET OpenSession(const char* agent, DWORD accessType, DWORD flags) override;
    void SetStatusCallback(HINTERNET session, INTERNET_STATUS_CALLBACK callback) override;
    HINTERNET Connect(HINTERNET session, const char* host, INTERNET_PORT port, DWORD flags, DWORD_PTR context) override;
    HINTERNET OpenRequest(HINTERNET connection, const char* verb, const char* path, const char* referrer, DWORD flags,
                          DWORD_PTR context) override;
    bool SendRequest(HINTERNET request, const char* headers, void* data, DWORD length) override;
    bool CloseInternetHandle(HINTERNET handle) override;
    DWORD WaitForEvent(HANDLE event, DWORD milliseconds) override;
};

// The platform in use: the system's unless another was put in place. A client keeps the one
// in use when it was made, for itself and its requests' completions.
AnalyticsHttpPlatform& GetAnalyticsHttpPlatform();
// Puts the platform in place; null puts the system's back.
void SetAnalyticsHttpPlatform(AnalyticsHttpPlatform* platform);
