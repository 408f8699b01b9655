// GoogleAnalytics4: the usage-analytics client of one run. It keeps the run's identity (client
// id, session number and id, hit counter) and the user properties, and turns every event into
// one "/g/collect?" request on its transport. It decides nothing about consent and never
// reads the registry: whoever creates it has checked that analytics are wanted.
#pragma once

#include <windows.h>

#include <map>
#include <string>

class AnalyticsTransport;

// Percent-encoding of every byte but ASCII letters, digits and "-", ".", "_", "~".
std::string UrlEncode(const std::string& text);

class GoogleAnalytics4
{
public:
    using Parameters = std::map<std::string, std::string>;

    // The transport (not owned) must outlive the client; measurementId is the property's
    // "G-..." id and origin the maker's web-site origin of the request headers.
    GoogleAnalytics4(int sessionCount, const std::string& clientId, bool firstVisit, AnalyticsTransport& transport,
                     const std::string& measurementId, const std::string& origin);
    // Sends the "end" event.
    virtual ~GoogleAnalytics4();
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    void SetScreenResolution(const std::string& resolution);
    void SetUserLanguage(const std::string& language);
    void SetUserProperty(const std::string& name, const std::string& value);

    // "supportSession" goes out as a page view.
    virtual void LogEvent(const std::string& name);
    // A page view, then a "ScreenView" event, both of that screen.
    virtual void ScreenView(const std::string& screenName);
    void Timing(unsigned milliseconds);
    void SendEvent(const std::string& name, Parameters parameters);

private:
    void RebuildHeaders();

    AnalyticsTransport& m_Transport;
    std::string m_strOrigin;
    std::string m_strClientId;
    std::string m_strBaseQuery;
    std::string m_strScreenResolution;
    std::string m_strUserLanguage;
    std::string m_strAppVersion;
    std::string m_strAppName;
    DWORD m_dwLastEventTime;
    std::string m_strLastPage;
    int m_nSessionCount;
    int m_nSessionId;
    int m_nHitCounter = 0;
    bool m_bFirstVisit;
    std::map<std::string, std::string> m_UserProperties;
};
