#include "AnalyticsHttpClient.h"

#include <atomic>
#include <cstdio>
#include <mutex>

// A client's requests under way and an event that is set whenever there are none. Completions
// arrive on WinINet's threads and may outlive the client, so each request holds it too. Once the
// client's end has cut the session, the requests' handles are the session close's to close.
struct AnalyticsHttpClient::Flight
{
    Flight() : idle(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}
    ~Flight()
    {
        if (idle)
            CloseHandle(idle);
    }
    Flight(const Flight&) = delete;
    Flight& operator=(const Flight&) = delete;

    void Start()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (live++ == 0 && idle)
            ResetEvent(idle);
    }
    void End()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (--live == 0 && idle)
            SetEvent(idle);
    }
    // Closes a completed request's handle unless the session's close has taken it already.
    void CloseRequest(AnalyticsHttpPlatform& platform, HINTERNET request)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!cut)
            platform.CloseInternetHandle(request);
    }
    void Cut()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        cut = true;
    }

    std::mutex mutex;
    long live = 0;
    bool cut = false;
    HANDLE idle;
};

namespace {

// What one request owns until its completion: its handle, its copy of the data, its share of the
// client's flight and the platform its handle is closed through.
struct RequestContext
{
    HINTERNET request = nullptr;
    std::string data;
    std::shared_ptr<AnalyticsHttpClient::Flight> flight;
    AnalyticsHttpPlatform* platform = nullptr;
};

std::atomic<long> g_LiveRequests{0};

void FreeContext(RequestContext* context)
{
    const std::shared_ptr<AnalyticsHttpClient::Flight> flight = std::move(context->flight);
    delete context;
    --g_LiveRequests;
    flight->End();
}

} // namespace

AnalyticsHttpClient::AnalyticsHttpClient(const std::string& agent, const std::string& host, unsigned port, bool secure,
                                         DWORD endWaitMilliseconds)
    : m_Platform(GetAnalyticsHttpPlatform()), m_pFlight(std::make_shared<Flight>()), m_dwEndWait(endWaitMilliseconds),
      m_bSecure(secure), m_nPort(port), m_strHost(host), m_strAgent(agent)
{
}

AnalyticsHttpClient::~AnalyticsHttpClient()
{
    // The client goes as the program ends: without this wait its last hit would die with the
    // process. A peer that never answers costs the bound, nothing more.
    if (m_pFlight->idle)
        m_Platform.WaitForEvent(m_pFlight->idle, m_dwEndWait);
    // Closing the session closes what is left under it; a request still under way completes
    // with an error and frees its context as any other, but leaves its handle alone.
    m_pFlight->Cut();
    if (m_hConnection)
        m_Platform.CloseInternetHandle(m_hConnection);
    if (m_hSession)
        m_Platform.CloseInternetHandle(m_hSession);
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
        m_hSession = m_Platform.OpenSession(m_strAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, INTERNET_FLAG_ASYNC);
    if (!m_hSession) {
        m_dwLastError = GetLastError();
        return false;
    }
    m_Platform.SetStatusCallback(m_hSession, &AnalyticsHttpClient::StatusCallback);

    if (!m_hConnection) {
        m_hConnection = m_Platform.Connect(m_hSession, m_strHost.empty() ? nullptr : m_strHost.c_str(),
                                           static_cast<INTERNET_PORT>(m_nPort), 0, reinterpret_cast<DWORD_PTR>(this));
        if (!m_hConnection) {
            m_dwLastError = GetLastError();
            return false;
        }
    }

    auto* context = new RequestContext;
    context->data = data;
    context->flight = m_pFlight;
    context->platform = &m_Platform;
    ++g_LiveRequests;
    m_pFlight->Start();
    // Secure requests check the certificate in full: the host name included.
    const DWORD flags = m_bSecure ? INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION |
                                        INTERNET_FLAG_NO_COOKIES
                                  : INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    const HINTERNET request = m_Platform.OpenRequest(m_hConnection, verb.c_str(), path.c_str(), referrer.c_str(), flags,
                                                     reinterpret_cast<DWORD_PTR>(context));
    m_hLastRequest = request;
    context->request = request;
    if (!request) {
        m_dwLastError = GetLastError();
        FreeContext(context);
        return false;
    }

    if (m_Platform.SendRequest(request, m_strHeaders.c_str(), context->data.empty() ? nullptr : &context->data[0],
                               static_cast<DWORD>(context->data.size()))) {
        // A send completed at once has no completion to follow: its handle and context go here.
        m_Platform.CloseInternetHandle(request);
        m_hLastRequest = nullptr;
        FreeContext(context);
        return true;
    }
    m_dwLastError = GetLastError();
    if (m_dwLastError == ERROR_IO_PENDING)
        return false;
    m_Platform.CloseInternetHandle(request);
    m_hLastRequest = nullptr;
    FreeContext(context);
    return false;
}

void CALLBACK AnalyticsHttpClient::StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD)
{
    switch (status) {
    case INTERNET_STATUS_REQUEST_COMPLETE: {
        auto* request = reinterpret_cast<RequestContext*>(context);
        request->flight->CloseRequest(*request->platform, request->request);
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
