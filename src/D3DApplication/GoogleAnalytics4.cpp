/*
 * Sends usage events as Google Analytics 4 measurement-protocol hits. The constructor fixes the
 * run's base query (version, measurement id, client id) and the shared request headers, and the
 * setters add user properties or extra query fields. Every event ends in SendEvent, which stamps
 * the hit with session id, time since the previous hit and hit counter. It then merges event
 * parameters and user properties into one sorted field map, percent-encodes the values and posts
 * the whole hit as a query string with an empty body.
 */
#include "GoogleAnalytics4.h"

#include "AnalyticsTransport.h"

#include <urlmon.h>

#include <cstdlib>

namespace {

bool IsNumber(const std::string& value)
{
    if (value.empty())
        return false;
    // Only plain decimal digits count, so "-5" or "1.5" is sent as a text parameter.
    for (const char c : value) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

std::string UrlEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Unreserved characters pass through; every other byte, each byte of a UTF-8 sequence
        // included, becomes %XX in upper-case hex, so a space gives "%20" and byte 0xC3 gives
        // "%C3".
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

// The last-event time starts at construction, so the first hit's engagement time is the time since
// the client was made.
GoogleAnalytics4::GoogleAnalytics4(int sessionCount, const std::string& clientId, bool firstVisit,
                                   AnalyticsTransport& transport, const std::string& measurementId,
                                   const std::string& origin)
    : m_Transport(transport), m_strOrigin(origin), m_strClientId(clientId),
      m_strBaseQuery("v=2&tid=" + measurementId + "&cid=" + clientId + "&seg=1"), m_strAppName("undefined"),
      m_dwLastEventTime(timeGetTime()), m_nSessionCount(sessionCount), m_nSessionId(std::rand() % 1000000001),
      m_bFirstVisit(firstVisit)
{
    RebuildHeaders();
}

GoogleAnalytics4::~GoogleAnalytics4()
{
    // Inside the destructor this call resolves to this class's LogEvent, never to a derived
    // override.
    LogEvent("end");
}

void GoogleAnalytics4::SetAppName(const std::string& name)
{
    m_strAppName = name;
    SetUserProperty("app_name", name);
    RebuildHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version)
{
    m_strAppVersion = version;
    SetUserProperty("app_version", version);
    RebuildHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& resolution)
{
    m_strScreenResolution = resolution;
    m_strBaseQuery += "&sr=" + resolution;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& language)
{
    m_strUserLanguage = language;
    m_strBaseQuery += "&ul=" + language;
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value)
{
    m_UserProperties[name] = value;
}

void GoogleAnalytics4::LogEvent(const std::string& name)
{
    SendEvent(name == "supportSession" ? "page_view" : name, Parameters());
}

void GoogleAnalytics4::ScreenView(const std::string& screenName)
{
    const Parameters parameters = {{"page_location", screenName}, {"page_title", screenName}};
    SendEvent("page_view", parameters);
    SendEvent("ScreenView", parameters);
}

void GoogleAnalytics4::Timing(unsigned milliseconds)
{
    SendEvent("timing", {{"value", std::to_string(milliseconds)}});
}

void GoogleAnalytics4::SendEvent(const std::string& name, Parameters parameters)
{
    std::string query = m_strBaseQuery;
    const DWORD now = timeGetTime();
    parameters["session_id"] = std::to_string(m_nSessionId);
    // Unsigned subtraction survives the wrap of timeGetTime: a last time of 0xFFFFFF00 and a now
    // of 0x00000100 give 512 ms.
    parameters["engagement_time_msec"] = std::to_string(static_cast<DWORD>(now - m_dwLastEventTime));
    m_dwLastEventTime = now;

    std::map<std::string, std::string> fields;
    if (m_bFirstVisit) {
        fields["_fv"] = "1";
        m_bFirstVisit = false;
    }
    // The object's first hit carries _ss and _s=1; later hits count up as 2, 3 and so on.
    if (m_nHitCounter == 0) {
        fields["_ss"] = "1";
        m_nHitCounter = 1;
    } else {
        ++m_nHitCounter;
    }
    fields["sct"] = std::to_string(m_nSessionCount);
    fields["_s"] = std::to_string(m_nHitCounter);
    fields["_p"] = std::to_string(std::rand() % 2147483648LL);
    fields["en"] = name;

    // A page view turns none of its parameters into fields, not even the session id or engagement
    // time. It only records its location, which every later hit then sends as dl and dt.
    if (name == "page_view") {
        const auto location = parameters.find("page_location");
        if (location != parameters.end())
            m_strLastPage = location->second;
    } else {
        // Other events map their parameters to fields, and a value of digits takes the numeric
        // prefix, so {"value","250"} becomes epn.value=250.
        for (const auto& [key, value] : parameters) {
            if (key == "engagement_time_msec")
                fields["_et"] = value;
            else if (key == "session_id")
                fields["sid"] = value;
            else if (key == "debug_mode")
                fields["_dbg"] = "1";
            else
                fields[(IsNumber(value) ? "epn." : "ep.") + key] = value;
        }
    }
    if (!m_strLastPage.empty()) {
        fields["dl"] = m_strLastPage;
        fields["dt"] = m_strLastPage;
    }
    for (const auto& [key, value] : m_UserProperties)
        fields[(IsNumber(value) ? "upn." : "up.") + key] = value;

    // The map keeps its keys in sorted order, so the query lists them alphabetically; only the
    // values are encoded, and the keys go out unchanged.
    for (const auto& [key, value] : fields)
        query += "&" + key + "=" + UrlEncode(value);
    m_Transport.Request("POST", "/g/collect?" + query, std::string(), "Application");
}

void GoogleAnalytics4::RebuildHeaders()
{
    char agent[1024] = {};
    // The system's browser user agent is preferred. Only when urlmon cannot supply it does the
    // header fall back to name/version, and the name and version setters rebuild the headers so
    // that fallback stays current.
    DWORD length = sizeof(agent);
    const std::string userAgent =
        SUCCEEDED(ObtainUserAgentString(0, agent, &length)) ? std::string(agent) : m_strAppName + "/" + m_strAppVersion;
    m_Transport.SetHeaders("User-Agent: " + userAgent + "\n" + "Content-Length: 0\n" +
                           "Content-Type: text/plain; charset=utf-8\n" + "Origin: " + m_strOrigin + "\n" +
                           "sec-fetch-site: cross-site\n" + "sec-fetch-mode: no-cors\n" + "sec-fetch-dest: empty\n" +
                           "Connection: close\n");
}
