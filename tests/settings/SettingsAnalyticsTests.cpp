// The settings dialog's analytics as the kit's loopback HTTP collector receives them: no
// client when analytics are off or no adapter exists, the "Settings" screen view with the
// machine's properties, the first-visit mark and client id of a first opening, the session
// count per opening, and the web-site button's event and address.
#include <winsock2.h>

#include "LoopbackHttpServer.h"
#include "ProgramRun.h"
#include "RegistryValueGuard.h"
#include "SettingsAnalytics.h"
#include "SettingsDialogDriver.h"

#include <map>
#include <memory>
#include <regex>
#include <set>

namespace {

using namespace dialog;

// The key that all six guards of the fixture cover and that MakerValue reads.
constexpr char kMakerKey[] = "Software\\Tavrenik";
constexpr int kVisit = 6;
// The query that every opened web-site address is expected to end with.
const std::string kQuery = "?source=ostrevane&url=settings_more";

// One hit's query fields by name, percent-encoding kept.
std::map<std::string, std::string> Fields(const LoopbackHttpServer::Request& request)
{
    std::map<std::string, std::string> fields;
    // The query runs from the first '?' up to the last space, the one before the HTTP version.
    // Example: "GET /g/collect?v=2&en=end HTTP/1.1" gives "v=2&en=end", which maps to v=2 and
    // en=end.
    const size_t begin = request.line.find('?');
    const size_t end = request.line.rfind(' ');
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return fields;
    const std::string query = request.line.substr(begin + 1, end - begin - 1);
    for (size_t at = 0; at < query.size();) {
        size_t next = query.find('&', at);
        if (next == std::string::npos)
            next = query.size();
        const std::string field = query.substr(at, next - at);
        const size_t equals = field.find('=');
        // A field without '=' maps to an empty text, because substr(0, npos) takes the whole field
        // as the name. A repeated name keeps its last value.
        fields[field.substr(0, equals)] = equals == std::string::npos ? std::string() : field.substr(equals + 1);
        at = next + 1;
    }
    return fields;
}

// The analytics values of the maker's key, with the endpoint pointing at the collector; all
// put back at the end.
class SettingsAnalyticsTest : public SettingsDialogTest
{
protected:
    // Removes the disable flag, the client id and the session count, so that each test starts as a
    // first visit. It also points the analytics at this loopback server over plain HTTP. The
    // guards put every value back at the end.
    SettingsAnalyticsTest()
    {
        m_Disable.Delete();
        m_Guid.Delete();
        m_Count.Delete();
        m_Host.Set("127.0.0.1");
        m_Port.Set(std::to_string(m_Server.Port()));
        m_Secure.Set("0");
    }
    // The destructor body runs before the members are destroyed, so the module's client is reset
    // while the server and the guarded registry values still exist.
    ~SettingsAnalyticsTest() override { ResetModuleAnalytics(); }

    // Opens the settings dialog, presses Visit... when asked, and cancels.
    void Open(bool visit)
    {
        CSettingsDlg dialog;
        m_Platform.onTemplate[kSettingsDialogId] = [&](HWND d) {
            if (visit)
                Click(d, kVisit);
            Press(d, IDCANCEL);
        };
        dialog.Run(nullptr);
        // Removes the quit message that the dialog posts on closing, so that it is not left for
        // the next opening or for the next test.
        MSG quit;
        PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        m_MonitorSizes.clear();
        // Each record's rectangle becomes "widthxheight". For example, left 0, right 1920, top 0,
        // bottom 1080 gives "1920x1080", the form in which the analytics hit reports
        // up.screen_size.
        for (const MonitorRecord& monitor : dialog.Monitors())
            m_MonitorSizes.push_back(std::to_string(monitor.rect.right - monitor.rect.left) + "x" +
                                     std::to_string(monitor.rect.bottom - monitor.rect.top));
    }
    // The received hits' fields, once that many arrived; fails the test on a time-out.
    std::vector<std::map<std::string, std::string>> Hits(size_t count)
    {
        // On a time-out the failure message shows how many hits arrived. The test then goes on
        // with whatever did arrive.
        EXPECT_TRUE(m_Server.WaitForRequests(count, ProgramRun::kDefaultWaitMs)) << m_Server.Requests().size() << " of " << count;
        // Parses every received request, which can be more than count.
        std::vector<std::map<std::string, std::string>> hits;
        for (const LoopbackHttpServer::Request& request : m_Server.Requests())
            hits.push_back(Fields(request));
        return hits;
    }
    // The first hit of that event name among them; empty when there is none.
    static std::map<std::string, std::string> Event(const std::vector<std::map<std::string, std::string>>& hits,
                                                    const std::string& name, size_t from = 0)
    {
        for (size_t i = from; i < hits.size(); ++i) {
            const auto en = hits[i].find("en");
            if (en != hits[i].end() && en->second == name)
                return hits[i];
        }
        return {};
    }

    LoopbackHttpServer m_Server;
    RegistryValueGuard m_Disable{kMakerKey, "DisableAnalytics"};
    RegistryValueGuard m_Guid{kMakerKey, "ClientGuid"};
    RegistryValueGuard m_Count{kMakerKey, "SessionCount"};
    RegistryValueGuard m_Host{kMakerKey, "AnalyticsHost"};
    RegistryValueGuard m_Port{kMakerKey, "AnalyticsPort"};
    RegistryValueGuard m_Secure{kMakerKey, "AnalyticsSecure"};
    std::vector<std::string> m_MonitorSizes;
};

// Reads straight from the 64-bit view, independently of the guards. A missing key or value gives
// "(absent)". The buffer is zeroed and offered one byte short of its size, so std::string(data)
// stops at the data's first NUL.
std::string MakerValue(const char* name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return "(absent)";
    char data[256] = {};
    DWORD size = sizeof(data) - 1;
    const bool found =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found ? std::string(data) : "(absent)";
}

TEST_F(SettingsAnalyticsTest, OffOrWithoutAdapterNoClientExistsAndVisitSendsNothing)
{
    AddAdapter();
    for (const bool disabled : {true, false}) {
        // The first pass stores DisableAnalytics as "0" and still expects no client, so the
        // value's presence alone turns analytics off. The second pass removes it but gives the
        // platform no Direct3D.
        SCOPED_TRACE(disabled ? "DisableAnalytics set" : "no Direct3D adapter");
        if (disabled)
            m_Disable.Set("0");
        else
            m_Disable.Delete();
        m_Platform.direct3D = disabled ? &m_Direct3D : nullptr;
        // Cleared on each pass, so the address check sees only that pass's Visit click.
        m_Platform.openedAddresses.clear();

        Open(true);

        EXPECT_EQ(GetModuleAnalytics(), nullptr);
        EXPECT_EQ(MakerValue("SessionCount"), "(absent)");
        EXPECT_EQ(MakerValue("ClientGuid"), "(absent)");
        EXPECT_EQ(m_Platform.openedAddresses, std::vector<std::string>{"https://www.tavrenik.example/" + kQuery});
    }
    // Checked once after both passes: neither opening sent anything.
    EXPECT_TRUE(m_Server.Requests().empty());
}

TEST_F(SettingsAnalyticsTest, TheFirstOpeningReportsTheSettingsScreenAsAFirstVisit)
{
    AddAdapter();
    // A second adapter, of a different size, so that the hit has to carry two screen sizes.
    AddAdapter(1280, 1024);
    m_Root.Store("Language", "3: de");

    Open(true);
    ASSERT_NE(GetModuleAnalytics(), nullptr);
    // Ending the client sends its "end" hit. That is the fourth of the expected hits, after
    // page_view, ScreenView and VisitWebsiteClicked.
    ResetModuleAnalytics();
    const auto hits = Hits(4);

    const std::string id = MakerValue("ClientGuid");
    // An uppercase, hyphenated 8-4-4-4-12 hex id, stored under ClientGuid.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << id;
    EXPECT_EQ(MakerValue("SessionCount"), "1");
    const auto pageView = Event(hits, "page_view");
    EXPECT_EQ(pageView.count("_fv") ? pageView.at("_fv") : "", "1") << "the first hit marks the first visit";
    const auto screen = Event(hits, "ScreenView");
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen.at("cid"), id);
    EXPECT_EQ(screen.at("sct"), "1");
    EXPECT_EQ(screen.at("ep.page_location"), "Ostrevane%2FSettings");
    EXPECT_EQ(screen.at("up.app_name"), "Ostrevane");
    EXPECT_EQ(screen.at("up.app_version"), "1.0.4");
    EXPECT_EQ(screen.at("up.language"), "de");
    EXPECT_EQ(screen.at("ul"), "de");
    // sr is the primary screen from the system metrics, while the up.screen_size fields come from
    // the dialog's monitor records in order.
    EXPECT_EQ(screen.at("sr"),
              std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" + std::to_string(GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_EQ(screen.at("upn.screen_count"), "2");
    ASSERT_EQ(m_MonitorSizes.size(), 2u);
    EXPECT_EQ(screen.at("up.screen_size"), m_MonitorSizes[0]);
    EXPECT_EQ(screen.at("up.screen_size2"), m_MonitorSizes[1]);
    EXPECT_FALSE(screen.count("up.screen_size3"));
    EXPECT_TRUE(screen.count("up.os_version"));
    EXPECT_FALSE(Event(hits, "VisitWebsiteClicked").empty());
    EXPECT_FALSE(Event(hits, "end").empty());
    // With German stored, the opened address gains the "de/" path before the query.
    EXPECT_EQ(m_Platform.openedAddresses, std::vector<std::string>{"https://www.tavrenik.example/de/" + kQuery});
}

TEST_F(SettingsAnalyticsTest, EachOpeningCountsASessionWithTheStoredClientId)
{
    AddAdapter();
    // With 41 stored, the two openings must store 42 and then 43, each reported as sct together
    // with the stored id.
    m_Count.Set("41");
    m_Guid.Set("C1D2E3F4-0000-1111-2222-333344445555");
    for (int opening = 1; opening <= 2; ++opening) {
        Open(false);
        ASSERT_NE(GetModuleAnalytics(), nullptr);
        EXPECT_EQ(MakerValue("SessionCount"), std::to_string(41 + opening));
    }
    ResetModuleAnalytics();
    // Each opening's page view and screen view; the first client's end when the second replaced it, the second's now.
    const auto hits = Hits(6);
    std::multiset<std::string> sessions;
    for (const auto& hit : hits) {
        EXPECT_EQ(hit.at("cid"), "C1D2E3F4-0000-1111-2222-333344445555");
        EXPECT_FALSE(hit.count("_fv")) << "a stored client id is no first visit";
        if (hit.at("en") == "ScreenView")
            sessions.insert(hit.at("sct"));
    }
    // A multiset, so that the order in which the hits arrive does not matter, while each count
    // must still appear exactly once.
    EXPECT_EQ(sessions, (std::multiset<std::string>{"42", "43"}));
}

} // namespace
