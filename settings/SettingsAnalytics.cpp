/*
 * Keeps the module's single GA4 client in s_pAnalytics and builds it when the settings dialog
 * opens. SendSettingsOpenedEvent reads the analytics settings, gets a per-endpoint transport, asks
 * the services object for the opt-out flag, client id and session count, then creates the client,
 * sets its app and user properties and sends one screen view. GetModuleAnalytics hands out shared
 * copies, so a holder keeps a client alive after a reset.
 */
#include "SettingsAnalytics.h"

#include "AnalyticsHttpClient.h"
#include "GoogleAnalytics4.h"
#include "Log.h"
#include "PlayerLaunch.h"
#include "ServiceSettings.h"
#include "SettingsDlg.h"
#include "d3dapp/AnalyticsServices.h"

#include <map>
#include <string>
#include <vector>

namespace {

// The product's distinguishing words, blanks as "_".
constexpr const char* kAppName = "Ostrevane";
constexpr const char* kAppVersion = "1.0.4";

std::shared_ptr<GoogleAnalytics4> s_pAnalytics;

// One transport per endpoint for the life of the process, never freed: a client's requests may
// still be under way when it is replaced, and its last hit goes out when it is let go.
AnalyticsHttpClient& TransportFor(const AnalyticsSettings& settings)
{
    static auto* transports = new std::map<std::string, std::unique_ptr<AnalyticsHttpClient>>();
    // The key joins host, port and the secure flag, e.g. host h on port 443 with TLS gives
    // "h:443:1"; a repeated endpoint reuses its transport.
    const std::string endpoint =
        FormatString("%s:%u:%d", settings.host.c_str(), settings.port, settings.secure ? 1 : 0);
    std::unique_ptr<AnalyticsHttpClient>& transport = (*transports)[endpoint];
    // operator[] inserts an empty slot for a new endpoint, which is filled here.
    if (!transport)
        transport = std::make_unique<AnalyticsHttpClient>(kProductName, settings.host, settings.port, settings.secure);
    return *transport;
}

} // namespace

std::shared_ptr<GoogleAnalytics4> GetModuleAnalytics()
{
    return s_pAnalytics;
}

void ResetModuleAnalytics()
{
    s_pAnalytics.reset();
}

void SendSettingsOpenedEvent(CSettingsDlg& dialog)
{
    // Without adapter records no client is made and no event is sent.
    if (dialog.Adapters().empty())
        return;
    const AnalyticsSettings settings = ReadAnalyticsSettings();
    AnalyticsHttpClient& transport = TransportFor(settings);
    // Only the services' registry answers are used here; the client is made below.
    AnalyticsServices services({kAppName, kAppVersion, std::string(), std::string()}, transport);
    if (services.IsAnalyticsDisabled())
        return;
    bool firstVisit = false;
    const std::string clientId = services.GetClientGuid(&firstVisit);
    if (clientId.empty())
        return;

    // Each opening that gets this far counts one more session.
    const int sessionCount = services.IncrementSessionCount();
    // The earlier client is let go before the new one is made, so its end hit goes out first.
    s_pAnalytics.reset();
    s_pAnalytics = std::make_shared<GoogleAnalytics4>(sessionCount, clientId, firstVisit, transport,
                                                      settings.measurementId, settings.origin);
    GoogleAnalytics4& analytics = *s_pAnalytics;
    analytics.SetAppName(kAppName);
    analytics.SetAppVersion(kAppVersion);
    analytics.SetScreenResolution(FormatString("%ux%u", static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)),
                                               static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN))));
    const std::string language = GetInterfaceLanguage();
    analytics.SetUserLanguage(language);
    analytics.SetUserProperty("language", language);
    const std::string osVersion = AnalyticsOsVersion();
    // The os_version property is set only when a version string was found.
    if (!osVersion.empty())
        analytics.SetUserProperty("os_version", osVersion);
    std::vector<RECT> screens;
    // Each monitor's rectangle, in the dialog's monitor order.
    for (const MonitorRecord& monitor : dialog.Monitors())
        screens.push_back(monitor.rect);
    SetScreenAndPlaceProperties(analytics, screens);
    analytics.ScreenView(FormatString("%s/%s", kAppName, "Settings"));
}
