/*
 * Gathers what the analytics client reports and starts it. Machine facts come from the system: the
 * version through ntdll, and the nation and interface language through the locale calls.
 * Per-machine state, the client id and the session count, is kept as strings under the maker's
 * HKLM key. StartAnalytics ties these together: it needs a client id, bumps the session count and
 * builds the client on the application object. It then sets the app, screen and user properties
 * and sends the start-up timing and first screen view.
 */
#include "d3dapp/AnalyticsServices.h"

#include "Engine/Timer.h"
#include "GoogleAnalytics4.h"
#include "Log.h"
#include "Registry.h"
#include "ServiceSettings.h"
#include "SystemLibrary.h"
#include "d3dapp/D3DApplication.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace {

// All registry values this file reads or writes live under this HKLM subkey.
const char kMakerKey[] = "Software\\Tavrenik";

// Replaces spaces with underscores, so "My Scene" gives "My_Scene". The result is used for the app
// name and the screen name.
std::string Underscored(std::string text)
{
    for (char& c : text) {
        if (c == ' ')
            c = '_';
    }
    return text;
}

// Only ASCII digits count, so an empty string, "-3" or "+3" all make the session count fall back
// to 1.
bool IsDecimal(const std::string& text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

std::string AnalyticsOsVersion()
{
    const HMODULE ntdll = LoadSystemLibrary("ntdll.dll");
    if (!ntdll)
        return std::string();
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    // RtlGetVersion is looked up at run time and returns 0 (STATUS_SUCCESS) on success.
    const auto getVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    std::string text;
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    // When the export is missing or the call fails, the text stays empty and the caller leaves
    // os_version out.
    if (getVersion && getVersion(&info) == 0)
        text = FormatString("%i.%i.%i", static_cast<int>(info.dwMajorVersion), static_cast<int>(info.dwMinorVersion),
                            static_cast<int>(info.dwBuildNumber));
    FreeLibrary(ntdll);
    return text;
}

std::string AnalyticsCountry()
{
    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    char code[16] = {};
    // An unavailable nation or a failed lookup gives an empty string, which
    // SetScreenAndPlaceProperties skips.
    if (nation == GEOID_NOT_AVAILABLE || !GetGeoInfoA(nation, GEO_ISO2, code, sizeof(code), 0))
        return std::string();
    return code;
}

std::string AnalyticsOsLanguage()
{
    const LANGID language = GetUserDefaultUILanguage();
    char name[16] = {};
    // LOCALE_CUSTOM_UI_DEFAULT has no fixed language name, so it is handled like a failed lookup.
    if (language == LOCALE_CUSTOM_UI_DEFAULT ||
        !GetLocaleInfoA(MAKELCID(language, SORT_DEFAULT), LOCALE_SISO639LANGNAME, name, sizeof(name)))
        return std::string();
    return name;
}

void SetScreenAndPlaceProperties(GoogleAnalytics4& analytics, const std::vector<RECT>& screens)
{
    // screen_count is set even for an empty list, as "0".
    analytics.SetUserProperty("screen_count", FormatString("%u", static_cast<unsigned>(screens.size())));
    for (size_t i = 0; i < screens.size(); ++i) {
        const RECT& rect = screens[i];
        // The first screen is "screen_size" and later screens are numbered from 2. A third screen
        // 1920 wide and 1080 high gives "screen_size3" = "1920x1080".
        analytics.SetUserProperty(
            i == 0 ? std::string("screen_size") : FormatString("screen_size%i", static_cast<int>(i + 1)),
            FormatString("%ix%i", static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)));
    }
    const std::string country = AnalyticsCountry();
    if (!country.empty())
        analytics.SetUserProperty("country", country);
    const std::string osLanguage = AnalyticsOsLanguage();
    if (!osLanguage.empty())
        analytics.SetUserProperty("os_language", osLanguage);
}

AnalyticsServices::AnalyticsServices(const AnalyticsProduct& product, AnalyticsTransport& transport)
    : m_Product(product), m_Transport(transport)
{
}

bool AnalyticsServices::IsAnalyticsDisabled()
{
    std::string value;
    return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "DisableAnalytics", value, true));
}

bool AnalyticsServices::WriteMakerValue(const char* name, const std::string& text)
{
    return SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, true));
}

std::string AnalyticsServices::GetClientGuid(bool* firstVisit)
{
    *firstVisit = false;
    std::string id;
    // A stored id is returned as it is, whatever its format, and firstVisit stays false.
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "ClientGuid", id, true)))
        return id;
    GUID guid = {};
    if (FAILED(CoCreateGuid(&guid)))
        return std::string();
    // The new GUID is written as uppercase hex groups of 8-4-4-4-12 digits, without braces.
    id = FormatString("%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2, guid.Data3,
                      guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                      guid.Data4[6], guid.Data4[7]);
    // An id that cannot be stored would change on every run, so it is dropped and analytics does
    // not start.
    if (!WriteMakerValue("ClientGuid", id))
        return std::string();
    *firstVisit = true;
    return id;
}

int AnalyticsServices::IncrementSessionCount()
{
    std::string text;
    int count = 1;
    // A limit of 10 digits keeps strtoll in range. Values up to INT_MAX - 1 are incremented, so
    // "41" gives 42. INT_MAX, or any larger ten-digit number, leaves the count at 1.
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "SessionCount", text, true)) && IsDecimal(text) &&
        text.size() <= 10) {
        const long long value = std::strtoll(text.c_str(), nullptr, 10);
        if (value < INT_MAX)
            count = static_cast<int>(value) + 1;
    }
    // The write's result is ignored, so the count is returned even when it was not stored.
    WriteMakerValue("SessionCount", std::to_string(count));
    return count;
}

void AnalyticsServices::StartAnalytics()
{
    // Everything set below lives on the application object, so nothing starts without one.
    CD3DApplication* application = g_pD3DApp;
    if (!application)
        return;
    const std::string productName = Underscored(m_Product.productName);
    bool firstVisit = false;
    // The id is fetched before the settings read and the session bump, so a machine that cannot
    // store its id never advances SessionCount.
    const std::string clientId = GetClientGuid(&firstVisit);
    if (clientId.empty())
        return;

    const AnalyticsSettings settings = ReadAnalyticsSettings();
    const int session = IncrementSessionCount();
    // The client is shared with the application; assigning it releases any earlier client.
    application->m_pAnalytics = std::make_shared<GoogleAnalytics4>(session, clientId, firstVisit, m_Transport,
                                                                    settings.measurementId, settings.origin);
    GoogleAnalytics4& analytics = *application->m_pAnalytics;

    analytics.SetAppName(productName);
    const std::string& hash = m_Product.buildHash;
    // Appends the build hash's text after its last underscore. Version "1.2" and hash "x_ab12"
    // give "1.2.ab12". With no underscore, npos + 1 wraps to 0 and the whole hash is used.
    analytics.SetAppVersion(m_Product.version + "." + hash.substr(hash.find_last_of('_') + 1));
    analytics.SetScreenResolution(FormatString("%ux%u", application->m_d3dsdBackBuffer.Width,
                                               application->m_d3dsdBackBuffer.Height));
    analytics.SetUserLanguage(m_Product.languageCode);

    analytics.SetUserProperty("language", m_Product.languageCode);
    const std::string osVersion = AnalyticsOsVersion();
    if (!osVersion.empty())
        analytics.SetUserProperty("os_version", osVersion);
    analytics.SetUserProperty("is_wallpaper", application->m_bWallpaperMode ? "True" : "False");
    std::vector<RECT> screens;
    // Adds one rectangle per listed monitor, in monitor order, so "screen_size" is the first
    // monitor's size.
    for (DWORD i = 0; i < application->m_dwNumMonitors; ++i)
        screens.push_back(application->m_Monitors[i].rcMonitor);
    SetScreenAndPlaceProperties(analytics, screens);

    application->m_strScreenName =
        FormatString("%s/%s", productName.c_str(), application->m_bWallpaperMode ? "Wallpaper" : "Screensaver");
    // The timer's seconds are sent as milliseconds, and the timing is 0 when there is no timer.
    // The same time becomes the start of the heartbeat interval.
    const double now = application->m_pAppTimer ? application->m_pAppTimer->GetTime() : 0.0;
    analytics.Timing(static_cast<unsigned>(now * 1000.0));
    analytics.ScreenView(application->m_strScreenName);
    application->m_fLastHeartbeat = static_cast<float>(now);
}
