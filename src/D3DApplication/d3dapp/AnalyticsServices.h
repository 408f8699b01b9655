// AnalyticsServices: the screensaver application's answer to the framework's analytics
// questions. It keeps the per-machine client id and session count in the registry, honours
// DisableAnalytics, and starts the run's GoogleAnalytics4 client on the application object.
// The application installs it (SetScreensaverServices); it never sends without being asked.
#pragma once

#include "ScreensaverServices.h"

#include <windows.h>

#include <string>
#include <vector>

class AnalyticsTransport;
class GoogleAnalytics4;

// What the application says about itself in the analytics.
struct AnalyticsProduct
{
    std::string productName;
    std::string version;
    std::string buildHash;
    std::string languageCode;
};

// The machine's user properties, each empty when it cannot be read: Windows' "major.minor.build"
// (RtlGetVersion), the user's nation as its ISO 3166 two-letter code, and the ISO 639 name of the
// user's interface language.
std::string AnalyticsOsVersion();
std::string AnalyticsCountry();
std::string AnalyticsOsLanguage();
// The screens' user properties: "screen_count", then "screen_size", "screen_size2", ... as
// "<width>x<height>" in the order given, then "country" and "os_language" where they can be read.
void SetScreenAndPlaceProperties(GoogleAnalytics4& analytics, const std::vector<RECT>& screens);

class AnalyticsServices : public ScreensaverServices
{
public:
    // The transport (not owned) carries every hit and must outlive the clients started here.
    AnalyticsServices(const AnalyticsProduct& product, AnalyticsTransport& transport);

    // True when DisableAnalytics exists under HKLM "Software\Tavrenik", whatever its text.
    bool IsAnalyticsDisabled() override;
    // Creates the application's client, sends the start-up timing and screen view, and sets
    // its screen name and heartbeat time; without a client id nothing is sent.
    void StartAnalytics() override;

    // The stored ClientGuid (firstVisit false), else a new one written now (firstVisit true);
    // empty when it cannot be stored.
    std::string GetClientGuid(bool* firstVisit);
    // SessionCount + 1 (1 when absent or not a number), written back.
    int IncrementSessionCount();

protected:
    // Writes a REG_SZ value under HKLM "Software\Tavrenik" (64-bit view); false when refused.
    virtual bool WriteMakerValue(const char* name, const std::string& text);

private:
    AnalyticsProduct m_Product;
    AnalyticsTransport& m_Transport;
};
