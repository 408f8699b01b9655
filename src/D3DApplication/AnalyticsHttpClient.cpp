#include "AnalyticsHttpClient.h"

#include <atomic>
#include <cstdio>

namespace {

// What one request owns until its completion: its handle and its copy of the data.
struct RequestContext
{
    HINTERNET request = nullptr;
    std::string data;
};

std::atomic<long> g_LiveRequests{0};

void FreeContext(RequestContext* context)
{
    delete context;
    --g_LiveRequests;
}

} // namespace

AnalyticsHttpClient::AnalyticsHttpClient(const std::string& agent, const std::string& host, unsigned port, bool secure)
    : m_bSecure(secure), m_nPort(port), m_strHost(host), m_strAgent(agent)
{
}

void AnalyticsHttpClient::SetHeaders(const std::string& headers)
{
    m_strHeaders = headers;
}

long AnalyticsHttpClient::LiveRequests()
{
    return g_LiveRequests;
}

bool AnalyticsHttpClient::Request(const std::string& verb, const std::string& path, const std::string& data,
                                  const std::string& referrer)
{
    if (!m_hSession)
        m_hSession = InternetOpenA(m_strAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                   INTERNET_FLAG_ASYNC);
    if (!m_hSession) {
        m_dwLastError = GetLastError();
        return false;
    }
    InternetSetStatusCallbackA(m_hSession, &AnalyticsHttpClient::StatusCallback);

    if (!m_hConnection) {
        m_hConnection = InternetConnectA(m_hSession, m_strHost.empty() ? nullptr : m_strHost.c_str(),
                                         static_cast<INTERNET_PORT>(m_nPort), nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
        if (!m_hConnection) {
            m_dwLastError = GetLastError();
            return false;
        }
    }

    auto* context = new RequestContext;
    context->data = data;
    ++g_LiveRequests;
    // Secure requests check the certificate in full: the host name included.
    const DWORD flags = m_bSecure ? INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION |
                                        INTERNET_FLAG_NO_COOKIES
                                  : INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    const char* acceptTypes[] = {nullptr};
    const HINTERNET request =
        HttpOpenRequestA(m_hConnection, verb.c_str(), path.c_str(), nullptr, referrer.c_str(), acceptTypes, flags,
                         reinterpret_cast<DWORD_PTR>(context));
    m_hLastRequest = request;
    context->request = request;
    if (!request) {
        m_dwLastError = GetLastError();
        FreeContext(context);
        return false;
    }

    if (HttpSendRequestA(request, m_strHeaders.c_str(), static_cast<DWORD>(-1),
                         context->data.empty() ? nullptr : &context->data[0],
                         static_cast<DWORD>(context->data.size())))
        return true;
    m_dwLastError = GetLastError();
    if (m_dwLastError == ERROR_IO_PENDING)
        return false;
    InternetCloseHandle(request);
    m_hLastRequest = nullptr;
    FreeContext(context);
    return false;
}

void CALLBACK AnalyticsHttpClient::StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                                  DWORD)
{
    switch (status) {
    case INTERNET_STATUS_REQUEST_COMPLETE: {
        auto* request = reinterpret_cast<RequestContext*>(context);
        InternetCloseHandle(request->request);
        std::printf("Status: Request complete: %s\n", request->data.c_str());
        FreeContext(request);
        break;
    }
    case INTERNET_STATUS_COOKIE_HISTORY: {
        const auto* history = static_cast<const InternetCookieHistory*>(information);
        if (history->fAccepted)
            std::printf("Cookie Accepted\n");
        if (history->fLeashed)
            std::printf("Cookie Leashed\n");
        if (history->fDowngraded)
            std::printf("Cookie Downgraded\n");
        if (history->fRejected)
            std::printf("Cookie Rejected\n");
        break;
    }
    default:
        break;
    }
}
