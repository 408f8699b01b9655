// The wallpaper host window: the search for the shell window behind the desktop icons against
// the stand-in shell, for each Windows build and version, and the child-window wallpaper run.
#include "StandInShell.h"
#include "WallpaperTest.h"

#include "WallpaperPlatform.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using WallpaperHost = WallpaperTest;
using Layout = StandInShell::Layout;
using Requests = std::vector<std::pair<WPARAM, LPARAM>>;

// Every host search sends these two requests, in this order; the shell request sent on its own
// sends only the second.
const Requests kBothRequests = {{13, 0}, {13, 1}};

enum class Host
{
    None,
    Progman,
    WallpaperWorker
};

HWND HostWindow(const StandInShell& shell, Host host)
{
    return host == Host::Progman ? shell.Progman() : host == Host::WallpaperWorker ? shell.WallpaperWorker() : nullptr;
}

TEST_F(WallpaperHost, EachBuildAndVersionFindsItsHostOrNone)
{
    struct Case
    {
        const char* rule;
        Layout layout;
        bool unrelatedWorkerFirst;
        bool hasBuildNumber;
        DWORD buildNumber;
        bool windows8OrLater;
        bool newLayoutBefore;
        Host host;
        bool newLayout;
        // Counts the 10 ms waits of the search. The no-host cases wait 500 of them, the 5000 ms
        // limit.
        size_t passes;
        bool workerHidden;
    };
    const Case cases[] = {
        {"build 26100: Progman hosts at once, without waiting", Layout::IconsStayInProgman, false, true, 26100, true,
         false, Host::Progman, true, 0, false},
        {"build 26099, Windows 8 or later: the worker after the icons' worker, in one pass", Layout::IconsMoveToWorker,
         false, true, 26099, true, false, Host::WallpaperWorker, false, 1, false},
        {"a worker without the icon view is passed over", Layout::IconsMoveToWorker, true, true, 26099, true, false,
         Host::WallpaperWorker, false, 2, false},
        {"Windows 7: that worker is hidden and Progman hosts", Layout::IconsMoveToWorker, false, true, 7601, false,
         false, Host::Progman, false, 1, true},
        {"no worker after the icons' worker: no host after 5000 ms, never the icons' worker itself",
         Layout::NoWorkerAfterIcons, false, true, 19045, true, false, Host::None, false, 500, false},
        {"a shell that makes no worker: no host after 5000 ms", Layout::IconsStayInProgman, false, true, 19045, true,
         false, Host::None, false, 500, false},
        {"without RtlGetVersion the layout flag stays as it was", Layout::IconsStayInProgman, false, false, 0, true,
         true, Host::Progman, true, 0, false},
    };
    // Each case gets a fresh scripted system and shell; the build number, the Windows 8 flag, the
    // layout and the layout flag set beforehand decide the path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ScriptedWallpaperSystem& system = UseScriptedWallpaperSystem();
        system.hasBuildNumber = c.hasBuildNumber;
        system.buildNumber = c.buildNumber;
        system.windows8OrLater = c.windows8OrLater;
        StandInShell shell(c.layout, c.unrelatedWorkerFirst);
        ClearScreenApp app;
        app.m_bNewDesktopLayout = c.newLayoutBefore;

        app.FindWallpaperHost();

        EXPECT_EQ(app.m_hWallpaperHost, HostWindow(shell, c.host));
        EXPECT_EQ(app.m_bNewDesktopLayout, c.newLayout);
        EXPECT_EQ(shell.requests, kBothRequests);
        // Build 26100 finds Progman without any wait and sets the new-layout flag. Below that
        // build, the worker after the icons' worker is searched for, with one wait per pass.
        EXPECT_EQ(system.sleeps.size(), c.passes);
        EXPECT_EQ(system.sleeps, std::vector<DWORD>(c.passes, 10u));
        // Only the layouts that make a worker have one to check. On Windows 7 the found worker is
        // hidden and Progman hosts instead.
        if (shell.WallpaperWorker()) {
            EXPECT_EQ(IsWindowVisible(shell.WallpaperWorker()) == FALSE, c.workerHidden);
        }
    }
}

TEST_F(WallpaperHost, TheSearchKeepsGoingUntilTheShellAddsTheWorker)
{
    ScriptedWallpaperSystem& system = UseScriptedWallpaperSystem();
    StandInShell shell(Layout::NoWorkerAfterIcons);
    // The shell adds the worker at the twentieth wait, so the search must keep looping past that
    // point rather than give up.
    system.onSleep = [&shell](int pass) {
        if (pass == 20)
            shell.AddWallpaperWorker();
    };
    ClearScreenApp app;
    app.FindWallpaperHost();
    ASSERT_NE(shell.WallpaperWorker(), nullptr);
    EXPECT_EQ(app.m_hWallpaperHost, shell.WallpaperWorker());
    // The enumeration walks on from where it was (the new worker itself, then past the last
    // one) before it comes back to the icons' worker: at most two passes more.
    EXPECT_GE(system.sleeps.size(), 20u);
    EXPECT_LE(system.sleeps.size(), 22u);
}

TEST_F(WallpaperHost, WithoutProgmanNothingIsSentAndNoHostIsSet)
{
    ScriptedWallpaperSystem& system = UseScriptedWallpaperSystem();
    ClearScreenApp app;
    app.FindWallpaperHost();
    EXPECT_EQ(app.m_hWallpaperHost, nullptr);
    // With no Progman the search returns before any wait.
    EXPECT_TRUE(system.sleeps.empty());
    // Nor does the shell request fail without it.
    SendProgmanWorkerMessage();
}

TEST_F(WallpaperHost, TheShellRequestOnItsOwnAsksForTheDesktopLayer)
{
    StandInShell shell(Layout::IconsMoveToWorker);
    SendProgmanWorkerMessage();
    EXPECT_EQ(shell.requests, (Requests{{13, 1}}));
}

TEST_F(WallpaperHost, TheSystemsOwnVersionAnswersAgreeWithWine)
{
    SystemWallpaperPlatform system;
    DWORD build = 0;
    ASSERT_TRUE(system.GetBuildNumber(&build));
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(build, version.dwBuildNumber);
    // Version 6.1 gives 601 and 6.2 gives 602, so the system's answers are compared with major *
    // 100 + minor thresholds.
    EXPECT_EQ(system.IsWindows7OrLater(), version.dwMajorVersion * 100 + version.dwMinorVersion >= 601);
    EXPECT_EQ(system.IsWindows8OrLater(), version.dwMajorVersion * 100 + version.dwMinorVersion >= 602);
}

// The minimal application started with "/w" on a desktop with composition.
TEST_F(WallpaperHost, WithCompositionTheWallpaperWindowBecomesAChildOfTheHostBehindTheIcons)
{
    ScriptedWallpaperSystem& system = UseScriptedWallpaperSystem();
    system.composition = true;
    // The true flag puts a worker without the icon view first, so the host found must be the
    // worker after the icons' worker.
    StandInShell shell(Layout::IconsMoveToWorker, true);
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    ScriptDisplaysForAdapters();
    UseFakeDirect3D(&m_Fake);

    ClearScreenApp app("/w");
    ASSERT_TRUE(app.m_bWallpaperMode);
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    // With composition the window becomes a child of the worker host instead of drawing through a
    // desktop renderer, so no renderer is made and m_pRenderToDesktop stays null.
    EXPECT_TRUE(app.m_bDesktopChildWindow);
    ASSERT_NE(shell.WallpaperWorker(), nullptr);
    EXPECT_EQ(app.m_hWallpaperHost, shell.WallpaperWorker());
    EXPECT_EQ(GetParent(app.m_hWnd), shell.WallpaperWorker());
    EXPECT_TRUE(IsWindowVisible(app.m_hWnd));
    EXPECT_TRUE(app.m_bWallpaperOutput);
    EXPECT_EQ(app.m_pRenderToDesktop, nullptr);
    EXPECT_EQ(m_pRenderers->made, 0);
    // The user's desktop is left alone on this path.
    EXPECT_EQ(ReadDesktop(), UserDesktop());

    // One frame is stepped and presented, and Render is the last call it records.
    ASSERT_EQ(app.StepFrame(), S_OK);
    EXPECT_EQ(app.PresentFrame(), S_OK);
    EXPECT_EQ(app.calls.back(), "Render");

    // WM_CLOSE is posted before Run so that the loop ends on its first messages; Destroy then runs
    // the shutdown.
    PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
    app.Run();
    app.Destroy();
    // The shutdown asks the shell once more to rebuild the desktop layer.
    EXPECT_EQ(shell.requests, (Requests{{13, 0}, {13, 1}, {13, 1}}));
    EXPECT_EQ(ReadDesktop(), UserDesktop());
}

} // namespace
