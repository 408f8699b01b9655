// Usage analytics: the client's hits as its transport receives them, and the analytics start
// on an application object with the registry values of a first and a later run.
#include "FrameworkTest.h"
#include "GoogleAnalytics4.h"
#include "LoopApp.h"
#include "RecordingTransport.h"
#include "Registry.h"
#include "d3dapp/AnalyticsServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// The tests expect the services to keep DisableAnalytics, ClientGuid and SessionCount as HKLM
// values under this key.
constexpr char kMakerKey[] = "Software\\Tavrenik";

// The analytics values of HKLM "Software\Tavrenik" as a test sets them; the values found at
// the start are put back at the end.
class AnalyticsRegistry
{
public:
    // For each name it records whether the value existed and its text, then deletes the value.
    // Saving before deleting is what lets the destructor put the old state back, and each test
    // starts with all three values absent.
    AnalyticsRegistry()
    {
        for (const char* name : kNames) {
            std::string value;
            m_Saved.push_back({name, SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true)),
                               value});
            DeleteRegistryValue(kMakerKey, name);
        }
    }
    // A value that existed gets its old text back. One that was absent is deleted again, so a
    // value created by a test does not outlive it.
    ~AnalyticsRegistry()
    {
        for (const Saved& saved : m_Saved) {
            if (saved.present)
                Set(saved.name, saved.value);
            else
                DeleteRegistryValue(kMakerKey, saved.name);
        }
    }
    static void Set(const char* name, const std::string& value)
    {
        WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true);
    }
    static void Delete(const char* name) { DeleteRegistryValue(kMakerKey, name); }
    // The value's text, or "(absent)".
    static std::string Get(const char* name)
    {
        std::string value;
        // A failed read gives "(absent)", so a test can tell a missing value from an empty one
        // such as DisableAnalytics "".
        return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true)) ? value : "(absent)";
    }

private:
    static constexpr const char* kNames[] = {"DisableAnalytics", "ClientGuid", "SessionCount"};
    struct Saved
    {
        const char* name;
        bool present;
        std::string value;
    };
    std::vector<Saved> m_Saved;
};

// The services with the registry writes refused, as for a user without administrator rights.
class RefusingServices : public AnalyticsServices
{
public:
    using AnalyticsServices::AnalyticsServices;

protected:
    // Every write of a maker value fails. The refused-write test expects no client, no hits, an
    // unchanged SessionCount and no ClientGuid.
    bool WriteMakerValue(const char*, const std::string&) override { return false; }
};

// The tests see the first field as the app name with spaces turned into underscores
// ("Ostrevane_3D_Screensaver"), and the last field as the "ul" and language values "en".
const AnalyticsProduct kProduct = {"Ostrevane 3D Screensaver", "1.0", "release_4", "en"};

std::unique_ptr<GoogleAnalytics4> NewClient(RecordingTransport& transport, bool firstVisit)
{
    // As the first test checks, 7 comes back as sct, "CID-1" as cid, the measurement id as tid,
    // and the last argument as the Origin header.
    return std::make_unique<GoogleAnalytics4>(7, "CID-1", firstVisit, transport, "G-QW7RTZ4KP1",
                                              "https://www.maker.test");
}

} // namespace

TEST(AnalyticsClient, StartUpSequenceCarriesTheFieldsOfEachHit)
{
    RecordingTransport transport;
    auto client = NewClient(transport, true);
    client->SetUserProperty("language", "en");
    client->Timing(1234);
    client->ScreenView("Ostrevane/Screensaver");
    ASSERT_EQ(transport.hits.size(), 3u);

    for (const RecordingTransport::Hit& hit : transport.hits) {
        EXPECT_EQ(hit.verb, "POST");
        // rfind at position 0 is a starts-with check: every hit opens with the same protocol,
        // measurement, client and segment fields.
        EXPECT_EQ(hit.path.rfind("/g/collect?v=2&tid=G-QW7RTZ4KP1&cid=CID-1&seg=1&", 0), 0u) << hit.path;
        EXPECT_EQ(hit.data, "");
        EXPECT_EQ(hit.referrer, "Application");
        // The first four fields are fixed by the prefix above; all fields after them must come in
        // name order.
        EXPECT_TRUE(std::is_sorted(hit.order.begin() + 4, hit.order.end())) << "hit fields in name order: " << hit.path;
        EXPECT_EQ(hit.Field("sct"), "7");
        EXPECT_EQ(hit.Field("up.language"), "en");
    }
    const RecordingTransport::Hit& timing = transport.hits[0];
    // Only the first hit of a first visit carries _fv and _ss; _s numbers the hits 1, 2, 3.
    EXPECT_EQ(timing.Field("_fv"), "1");
    EXPECT_EQ(timing.Field("_ss"), "1");
    EXPECT_EQ(timing.Field("_s"), "1");
    EXPECT_EQ(timing.Field("en"), "timing");
    EXPECT_EQ(timing.Field("epn.value"), "1234");
    EXPECT_TRUE(timing.Has("sid") && timing.Has("_et") && timing.Has("_p"));
    EXPECT_FALSE(timing.Has("dl"));

    // ScreenView produces two hits. The first is a page_view with dl and dt, with "/" escaped as
    // %2F, and without a session id or engagement time.
    const RecordingTransport::Hit& pageView = transport.hits[1];
    EXPECT_EQ(pageView.Field("_s"), "2");
    EXPECT_EQ(pageView.Field("en"), "page_view");
    EXPECT_EQ(pageView.Field("dl"), "Ostrevane%2FScreensaver");
    EXPECT_EQ(pageView.Field("dt"), "Ostrevane%2FScreensaver");
    for (const char* absent : {"_fv", "_ss", "sid", "_et", "ep.page_location"})
        EXPECT_FALSE(pageView.Has(absent)) << absent;

    const RecordingTransport::Hit& screenView = transport.hits[2];
    EXPECT_EQ(screenView.Field("_s"), "3");
    EXPECT_EQ(screenView.Field("en"), "ScreenView");
    EXPECT_EQ(screenView.Field("ep.page_location"), "Ostrevane%2FScreensaver");
    EXPECT_EQ(screenView.Field("ep.page_title"), "Ostrevane%2FScreensaver");
    // Both hits that carry a session id share it.
    EXPECT_EQ(screenView.Field("sid"), timing.Field("sid")) << "one session id per run";
    EXPECT_TRUE(screenView.Has("_et"));
    EXPECT_FALSE(screenView.Has("_fv"));

    const std::string& headers = timing.headers;
    EXPECT_EQ(headers.rfind("User-Agent: ", 0), 0u);
    // The body is empty, so Content-Length is 0. The header order here is fixed, with a newline
    // after each header.
    EXPECT_NE(headers.find("\nContent-Length: 0\nContent-Type: text/plain; charset=utf-8\n"
                           "Origin: https://www.maker.test\nsec-fetch-site: cross-site\nsec-fetch-mode: no-cors\n"
                           "sec-fetch-dest: empty\nConnection: close\n"),
              std::string::npos)
        << headers;
}

TEST(AnalyticsClient, NumbersGoUnderNumericPrefixesSupportSessionIsAPageViewAndTheEndIsSent)
{
    RecordingTransport transport;
    // Not a first visit, so no hit may carry _fv.
    auto client = NewClient(transport, false);
    client->SetAppVersion("1.0.4");
    client->SetUserProperty("screen_count", "2");
    client->SetUserProperty("screen_size", "1920x1080");
    client->LogEvent("supportSession");
    client->LogEvent("settings");
    client.reset();
    ASSERT_EQ(transport.hits.size(), 3u);

    const RecordingTransport::Hit& support = transport.hits[0];
    // The supportSession event is sent as a page_view, again without sid and _et. It carries the
    // user properties set before it.
    EXPECT_EQ(support.Field("en"), "page_view");
    EXPECT_FALSE(support.Has("sid") || support.Has("_et"));
    EXPECT_FALSE(support.Has("_fv"));
    EXPECT_EQ(support.Field("up.app_version"), "1.0.4");
    // screen_count's value "2" goes under upn., while "1920x1080" stays under up.; app_name was
    // never set and reads empty.
    EXPECT_EQ(support.Field("upn.screen_count"), "2");
    EXPECT_EQ(support.Field("up.screen_size"), "1920x1080");
    EXPECT_EQ(support.Field("up.app_name"), "") << "no app name set yet";
    EXPECT_EQ(transport.hits[1].Field("en"), "settings");
    EXPECT_TRUE(transport.hits[1].Has("sid"));
    // Resetting the client destroys it, which sends the third hit, "end".
    EXPECT_EQ(transport.hits[2].Field("en"), "end") << "destroying the client sends the end";
}

TEST(AnalyticsClient, UrlEncodeKeepsUnreservedBytesAndEscapesTheRest)
{
    const std::pair<std::string, std::string> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"}, {"a/b", "a%2Fb"}, {"a b", "a%20b"}, {"\xE9", "%E9"},
        {"1+1=2&x", "1%2B1%3D2%26x"}, {"", ""},         {"\x01\x7F", "%01%7F"}};
    // Unreserved bytes A–Z, a–z, 0–9 and -._~ pass unchanged. Every other byte, including high
    // bytes such as 0xE9 and control bytes, becomes % plus two upper-case hex digits. Empty input
    // stays empty.
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(UrlEncode(text), encoded) << text;
}

class AnalyticsStart : public FrameworkTest
{
protected:
    // An application with two monitors, a 1920x1080 back buffer, 2.5 s on its wall clock.
    void SetUp() override
    {
        FrameworkTest::SetUp();
        m_App.m_dwNumMonitors = 2;
        m_App.m_Monitors[0].rcMonitor = {0, 0, 1920, 1080};
        // The second monitor is 3200 - 1920 = 1280 wide and 1024 high, which the first-run test
        // expects as up.screen_size2 "1280x1024".
        m_App.m_Monitors[1].rcMonitor = {1920, 0, 3200, 1024};
        m_App.m_d3dsdBackBuffer.Width = 1920;
        m_App.m_d3dsdBackBuffer.Height = 1080;
        // 2.5 s shows up as the timing value "2500" (milliseconds) and as m_fLastHeartbeat 2.5.
        m_App.appTimer->time = 2.5;
    }
    void TearDown() override
    {
        // Dropping the client sends its end hit to m_Transport, before the framework's own
        // teardown runs.
        m_App.m_pAnalytics.reset();
        FrameworkTest::TearDown();
    }

    // Declared first, the registry guard clears the values before the transport and application
    // exist, and restores them after both are destroyed.
    AnalyticsRegistry m_Registry;
    RecordingTransport m_Transport;
    LoopApp m_App;
};

TEST_F(AnalyticsStart, AFirstRunCreatesTheClientIdAndSendsTheStartUpHits)
{
    AnalyticsServices services(kProduct, m_Transport);
    EXPECT_FALSE(services.IsAnalyticsDisabled());
    services.StartAnalytics();

    const std::string id = AnalyticsRegistry::Get("ClientGuid");
    // The generated id must be an upper-case hexadecimal GUID in 8-4-4-4-12 groups.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << id;
    EXPECT_EQ(AnalyticsRegistry::Get("SessionCount"), "1");
    ASSERT_NE(m_App.m_pAnalytics, nullptr);
    // The screen name is the app name with "/Screensaver" appended.
    EXPECT_EQ(m_App.m_strScreenName, "Ostrevane_3D_Screensaver/Screensaver");
    EXPECT_FLOAT_EQ(m_App.m_fLastHeartbeat, 2.5f);

    ASSERT_EQ(m_Transport.hits.size(), 3u);
    const RecordingTransport::Hit& timing = m_Transport.hits[0];
    EXPECT_EQ(timing.Field("cid"), id);
    EXPECT_EQ(timing.Field("_fv"), "1");
    EXPECT_EQ(timing.Field("epn.value"), "2500");
    // sr is the back buffer's size, and up.screen_size is the first monitor's size; both happen to
    // be 1920x1080 here.
    EXPECT_EQ(timing.Field("sr"), "1920x1080");
    EXPECT_EQ(timing.Field("ul"), "en");
    EXPECT_EQ(timing.Field("sct"), "1");
    EXPECT_EQ(timing.Field("up.app_name"), "Ostrevane_3D_Screensaver");
    EXPECT_EQ(timing.Field("up.app_version"), "1.0.4");
    EXPECT_EQ(timing.Field("up.language"), "en");
    EXPECT_EQ(timing.Field("up.is_wallpaper"), "False");
    EXPECT_EQ(timing.Field("upn.screen_count"), "2");
    EXPECT_EQ(timing.Field("up.screen_size"), "1920x1080");
    EXPECT_EQ(timing.Field("up.screen_size2"), "1280x1024");
    EXPECT_TRUE(timing.Has("up.os_version"));
    EXPECT_EQ(m_Transport.hits[2].Field("ep.page_location"), "Ostrevane_3D_Screensaver%2FScreensaver");

    // The next run keeps the id and counts on.
    m_App.m_pAnalytics.reset();
    // The second start must find the saved ClientGuid and SessionCount "1" and turn them into the
    // same id and the count 2.
    m_Transport.hits.clear();
    services.StartAnalytics();
    EXPECT_EQ(AnalyticsRegistry::Get("ClientGuid"), id);
    EXPECT_EQ(AnalyticsRegistry::Get("SessionCount"), "2");
    ASSERT_FALSE(m_Transport.hits.empty());
    EXPECT_FALSE(m_Transport.hits[0].Has("_fv"));
}

TEST_F(AnalyticsStart, ARefusedRegistryWriteSendsNothingAndLeavesTheCount)
{
    // A count already present must survive the refused start.
    AnalyticsRegistry::Set("SessionCount", "5");
    RefusingServices services(kProduct, m_Transport);
    services.StartAnalytics();
    EXPECT_EQ(m_App.m_pAnalytics, nullptr);
    EXPECT_TRUE(m_Transport.hits.empty());
    EXPECT_EQ(AnalyticsRegistry::Get("SessionCount"), "5");
    EXPECT_EQ(AnalyticsRegistry::Get("ClientGuid"), "(absent)");
}

TEST_F(AnalyticsStart, DisableAnalyticsSwitchesOffWhateverItsText)
{
    AnalyticsServices services(kProduct, m_Transport);
    // The switch is the value's presence: "0", "1" and even "" all disable analytics; only
    // deleting the value turns analytics back on.
    for (const char* text : {"0", "1", ""}) {
        AnalyticsRegistry::Set("DisableAnalytics", text);
        EXPECT_TRUE(services.IsAnalyticsDisabled()) << "\"" << text << "\"";
    }
    AnalyticsRegistry::Delete("DisableAnalytics");
    EXPECT_FALSE(services.IsAnalyticsDisabled());
}

TEST_F(AnalyticsStart, TheSessionCountGrowsFromANumberAndRestartsFromAnythingElse)
{
    AnalyticsServices services(kProduct, m_Transport);
    // "41" grows to 42. Text that is not a plain positive decimal ("abc", "", "-3", "4 2", "0")
    // restarts at 1, and so does "2147483648", which exceeds INT_MAX. "2147483646" reaches
    // INT_MAX, 2147483647. Each result is written back as decimal text.
    const std::pair<const char*, int> cases[] = {{"41", 42}, {"abc", 1},  {"", 1},          {"-3", 1},
                                                 {"4 2", 1}, {"0", 1},    {"2147483648", 1}, {"2147483646", 2147483647}};
    for (const auto& [text, count] : cases) {
        AnalyticsRegistry::Set("SessionCount", text);
        EXPECT_EQ(services.IncrementSessionCount(), count) << "\"" << text << "\"";
        EXPECT_EQ(AnalyticsRegistry::Get("SessionCount"), std::to_string(count));
    }
    AnalyticsRegistry::Delete("SessionCount");
    // A missing value counts like unreadable text and starts at 1.
    EXPECT_EQ(services.IncrementSessionCount(), 1) << "absent";
}

// The real start as the framework's Create reaches it, with one scripted 1024 x 768 monitor.
class AnalyticsThroughCreate : public FrameworkTest
{
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // One fake adapter and its scripted displays give the single 1024 x 768 monitor that
        // Create enumerates.
        m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
        ScriptDisplaysForAdapters();
        UseFakeDirect3D(&m_Fake);
        // Installing m_Analytics as the screensaver services is what makes Create start analytics
        // through this recording transport.
        SetScreensaverServices(&m_Analytics);
    }
    void TearDown() override
    {
        // The default services go back before the base teardown, so nothing later reaches
        // m_Analytics after this fixture is destroyed.
        SetScreensaverServices(&m_Services);
        FrameworkTest::TearDown();
    }

    AnalyticsRegistry m_Registry;
    RecordingTransport m_Transport;
    // Declared after m_Transport, so the transport handed to the services already exists.
    AnalyticsServices m_Analytics{kProduct, m_Transport};
};

TEST_F(AnalyticsThroughCreate, StartsOnlyWithoutDisableAnalyticsEvenWhenItReadsZero)
{
    for (const bool disabled : {true, false}) {
        SCOPED_TRACE(disabled ? "DisableAnalytics \"0\"" : "DisableAnalytics absent");
        if (disabled)
            AnalyticsRegistry::Set("DisableAnalytics", "0");
        else
            AnalyticsRegistry::Delete("DisableAnalytics");
        AnalyticsRegistry::Set("SessionCount", "41");
        m_Transport.hits.clear();
        // The back buffer's size is copied out inside the block, while the application still
        // exists, for comparison with sr afterwards.
        std::string backBuffer;
        {
            LoopApp app;
            ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
            EXPECT_EQ(app.m_pAnalytics == nullptr, disabled);
            backBuffer = std::to_string(app.m_d3dsdBackBuffer.Width) + "x" + std::to_string(app.m_d3dsdBackBuffer.Height);
            app.ReleaseDisplayDevice();
            // Destroying the application sends the fourth hit, "end", before the checks below.
            app.Destroy();
        }
        // With DisableAnalytics "0" the count is never read or written, so it stays "41";
        // otherwise 41 grows to 42 and appears as sct.
        EXPECT_EQ(AnalyticsRegistry::Get("SessionCount"), disabled ? "41" : "42");
        if (disabled) {
            EXPECT_TRUE(m_Transport.hits.empty());
            continue;
        }
        ASSERT_EQ(m_Transport.hits.size(), 4u) << "timing, page view, screen view, and the end with the application";
        EXPECT_EQ(m_Transport.hits[0].Field("en"), "timing");
        EXPECT_EQ(m_Transport.hits[0].Field("sct"), "42");
        EXPECT_EQ(m_Transport.hits[0].Field("sr"), backBuffer) << "the back buffer's size";
        EXPECT_EQ(m_Transport.hits[0].Field("up.screen_size"), "1024x768");
        EXPECT_EQ(m_Transport.hits[2].Field("en"), "ScreenView");
        EXPECT_EQ(m_Transport.hits[3].Field("en"), "end");
    }
}
