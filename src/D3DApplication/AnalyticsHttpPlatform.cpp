/*
 * Forwards each platform call to the WinINet or wait function it stands for, adding only fixed
 * arguments: no proxy, no credentials, the HTTP service, the default version and no accept types.
 * GetAnalyticsHttpPlatform returns the platform put in place by SetAnalyticsHttpPlatform when
 * there is one, and otherwise a system platform made on first use.
 */
#include "AnalyticsHttpPlatform.h"

HINTERNET SystemAnalyticsHttpPlatform::OpenSession(const char* agent, DWORD accessType, DWORD flags)
{
    return InternetOpenA(agent, accessType, nullptr, nullptr, flags);
}

void SystemAnalyticsHttpPlatform::SetStatusCallback(HINTERNET session, INTERNET_STATUS_CALLBACK callback)
{
    InternetSetStatusCallbackA(session, callback);
}

HINTERNET SystemAnalyticsHttpPlatform::Connect(HINTERNET session, const char* host, INTERNET_PORT port, DWORD flags,
                                               DWORD_PTR context)
{
    return InternetConnectA(session, host, port, nullptr, nullptr, INTERNET_SERVICE_HTTP, flags, context);
}

HINTERNET SystemAnalyticsHttpPlatform::OpenRequest(HINTERNET connection, const char* verb, const char* path,
                                                   const char* referrer, DWORD flags, DWORD_PTR context)
{
    // A list holding only its terminating null, so the request advertises no accept types.
    const char* acceptTypes[] = {nullptr};
    return HttpOpenRequestA(connection, verb, path, nullptr, referrer, acceptTypes, flags, context);
}

bool SystemAnalyticsHttpPlatform::SendRequest(HINTERNET request, const char* headers, void* data, DWORD length)
{
    // A header length of -1 lets WinINet measure the zero-terminated header string itself.
    return HttpSendRequestA(request, headers, static_cast<DWORD>(-1), data, length) != FALSE;
}

bool SystemAnalyticsHttpPlatform::CloseInternetHandle(HINTERNET handle)
{
    return InternetCloseHandle(handle) != FALSE;
}

DWORD SystemAnalyticsHttpPlatform::WaitForEvent(HANDLE event, DWORD milliseconds)
{
    return WaitForSingleObject(event, milliseconds);
}

namespace {

AnalyticsHttpPlatform* g_pAnalyticsHttpPlatform = nullptr;

} // namespace

AnalyticsHttpPlatform& GetAnalyticsHttpPlatform()
{
    // Never destroyed: completions of requests still under way may arrive while the process ends.
    static AnalyticsHttpPlatform* const system = new SystemAnalyticsHttpPlatform;
    return g_pAnalyticsHttpPlatform ? *g_pAnalyticsHttpPlatform : *system;
}

void SetAnalyticsHttpPlatform(AnalyticsHttpPlatform* platform)
{
    // Only the pointer is kept and this code never deletes it; a client already made keeps the
    // platform it took.
    g_pAnalyticsHttpPlatform = platform;
}
