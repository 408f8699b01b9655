/*
 * Checks how the application starts up. A ClearScreenApp is created against a fake Direct3D,
 * scripted displays and, where needed, a scripted wallpaper system. Each test compares the calls,
 * the window, the monitor list, the log and the recorded message boxes with what start-up should
 * produce. Failures that end the process run under EXPECT_EXIT in a child process. The child
 * writes its log to a file named after the test, which the parent reads after the child exits, and
 * message boxes reach the parent through their stderr echo.
 */
#include "DXErrorName.h"
#include "FrameworkTest.h"
#include "Log.h"
#include "RecordingDesktopRenderer.h"
#include "StandInShell.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The values serve only as distinct handles that the scripted displays answer and the tests
// compare.
HMONITOR FakeMonitor(UINT_PTR value)
{
    return reinterpret_cast<HMONITOR>(value);
}

class Startup : public FrameworkTest
{
protected:
    // A fake Direct3D with one adapter and one primary 1024 × 768 display at 60 Hz.
    void ScriptOneMonitor()
    {
        m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
        ScriptDisplaysForAdapters();
        UseFakeDirect3D(&m_Fake);
    }

    // A missing text is reported together with what was sought. npos is still returned, so the
    // order checks that follow fail as well.
    static size_t Find(const std::string& text, const char* what)
    {
        const size_t at = text.find(what);
        EXPECT_NE(at, std::string::npos) << what;
        return at;
    }

    // The device is released before the window is destroyed. A zero count afterwards shows that
    // every reference start-up took on the fake was given back, including the one CreateDirect3D
    // adds.
    void ShutDown(ClearScreenApp& app)
    {
        app.ReleaseDisplayDevice();
        app.Destroy();
        EXPECT_EQ(m_Fake.RefCount(), 0u);
    }
};

TEST_F(Startup, CreatesDirect3DTheWindowAndTheDeviceInOrderAndLogsEachStep)
{
    ScriptOneMonitor();
    m_Platform.adapterMemoryMonitor = reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(0x1001));
    m_Platform.adapterMemory = 256u << 20;
    ClearScreenApp app;
    app.m_strWindowTitle = "Clear screen";
    // The mark keeps log text from earlier tests out of the order checks.
    const size_t mark = LogMark();
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);

    EXPECT_EQ(app.calls, (std::vector<std::string>{"InitBeforeDevice", "InitDeviceObjects"}));
    EXPECT_TRUE(app.m_bReady);
    EXPECT_TRUE(app.m_bActive);
    // The power set-up ran: the system knows that a screensaver runs.
    EXPECT_EQ(m_Platform.screensaverRunningSet, std::vector<bool>{true});
    EXPECT_EQ(m_Services.startAnalyticsCalls, 0);

    const std::string log = LogSince(mark);
    const size_t date = Find(log, "Local date/time: ");
    const size_t cpu = Find(log, "CPU: ");
    const size_t rights = Find(log, "User has administrative rights: ");
    const size_t monitor = Find(log, "Monitor 0 found. l: 0 r: 1024 t: 0 b: 768 60 Hz\n");
    const size_t adapter = Find(log, "Adapter description: Fake adapter\n");
    const size_t caps = Find(log, "NumberOfAdaptersInGroup = 1\n");
    const size_t device = Find(log, "Using device: HAL (hw vp): Fake adapter\n");
    // These are offsets into the same text, so each step must be logged after the one before it.
    EXPECT_LT(date, cpu);
    EXPECT_LT(cpu, rights);
    EXPECT_LT(rights, monitor);
    EXPECT_LT(monitor, adapter);
    EXPECT_LT(adapter, caps);
    EXPECT_LT(caps, device);

    // Adapter 0 outside wallpaper mode: the windowed size at the monitor's corner.
    EXPECT_EQ(app.m_rcMonitorWindow.left, 0);
    EXPECT_EQ(app.m_rcMonitorWindow.top, 0);
    EXPECT_EQ(app.m_rcMonitorWindow.right, 400);
    EXPECT_EQ(app.m_rcMonitorWindow.bottom, 300);
    EXPECT_EQ(app.m_Monitors[0].hWnd, app.m_hWnd);
    EXPECT_EQ(app.m_hWndFocus, app.m_hWnd);
    char className[64] = {};
    GetClassNameA(app.m_hWnd, className, sizeof(className));
    EXPECT_STREQ(className, "Direct3D Window");
    char title[64] = {};
    GetWindowTextA(app.m_hWnd, title, sizeof(title));
    EXPECT_STREQ(title, "Clear screen");
    // Only these two bits are compared; other style bits may also be set.
    EXPECT_EQ(GetWindowLongA(app.m_hWnd, GWL_STYLE) & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE);
    EXPECT_FLOAT_EQ(app.m_fMaxFrameRate, 30.0f);
    EXPECT_FLOAT_EQ(app.m_fRefreshRate, 60.0f);
    // The video memory behind the window's monitor.
    EXPECT_EQ(app.m_dwVideoMemory, 256u << 20);

    ShutDown(app);
    EXPECT_FALSE(IsWindow(app.m_Monitors[0].hWnd));
}

TEST_F(Startup, AnalyticsStartsOnceTheDeviceExistsUnlessSwitchedOff)
{
    ScriptOneMonitor();
    m_Services.analyticsDisabled = false;
    ClearScreenApp app;
    // The services see the application, so they can record whether it had a device when analytics
    // started.
    m_Services.application = &app;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    EXPECT_EQ(m_Services.startAnalyticsCalls, 1);
    EXPECT_TRUE(m_Services.deviceAtAnalyticsStart);
    ShutDown(app);
}

TEST_F(Startup, TheFrameRateLimitFollowsTheMonitorsRefreshRate)
{
    // Each pair is a refresh rate and the frame-rate limit expected for it. Of these cases, only
    // 59, 60 and 120 Hz give 30, and all the others, 0 Hz included, give 25.
    const std::pair<DWORD, float> cases[] = {{60, 30.0f},  {50, 25.0f}, {75, 25.0f}, {100, 25.0f},
                                             {150, 25.0f}, {0, 25.0f},  {59, 30.0f}, {120, 30.0f}};
    // The adapter is added once. Each case builds a new application and rescripts the one display
    // with that case's rate.
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    for (const auto& c : cases) {
        ClearScreenApp app;
        ASSERT_EQ(ListFakeDevices(app), S_OK);
        UseScriptedDisplays(
            {AttachedDisplay("\\\\.\\DISPLAY1", {0, 0, 1024, 768}, c.first, FakeMonitor(0x1001), true)});
        app.BuildMonitorList();
        ASSERT_EQ(app.CreateMonitorWindow(), S_OK);
        // The rate is streamed into the failure message so the failing case can be told apart.
        EXPECT_FLOAT_EQ(app.m_fMaxFrameRate, c.second) << c.first;
        EXPECT_FLOAT_EQ(app.m_fRefreshRate, static_cast<float>(c.first));
    }
}

TEST_F(Startup, TheMonitorListTakesAttachedDisplaysOnly)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "First adapter");
    m_Fake.AddAdapter("\\\\.\\DISPLAY2", "Second adapter");
    ClearScreenApp app;
    ASSERT_EQ(ListFakeDevices(app), S_OK);

    // Of the five scripted displays, the mirroring driver and the detached one, which has no
    // flags, must be dropped, leaving three monitors.
    ScriptedDisplay mirror = AttachedDisplay("\\\\.\\DISPLAYV1", {0, 0, 1024, 768}, 60, FakeMonitor(0x1009));
    mirror.stateFlags |= DISPLAY_DEVICE_MIRRORING_DRIVER;
    ScriptedDisplay detached = AttachedDisplay("\\\\.\\DISPLAY3", {0, 0, 800, 600}, 60, FakeMonitor(0x1008));
    detached.stateFlags = 0;
    // The primary display starts at (0, 0) whatever position it reports.
    ScriptedDisplay primary = AttachedDisplay("\\\\.\\DISPLAY1", {5, 5, 1925, 1085}, 60, FakeMonitor(0x1001), true);
    // The kept displays appear in list order. DISPLAY4 has no fake adapter, hence its nAdapter of
    // -1.
    UseScriptedDisplays({mirror, primary, detached,
                         AttachedDisplay("\\\\.\\DISPLAY2", {-1280, 0, 0, 1024}, 75, FakeMonitor(0x1002)),
                         AttachedDisplay("\\\\.\\DISPLAY4", {1920, 0, 3200, 1024}, 60, FakeMonitor(0x1004))});
    const size_t mark = LogMark();
    app.BuildMonitorList();

    ASSERT_EQ(app.m_dwNumMonitors, 3u);
    const CD3DApplication::MonitorInfo& first = app.m_Monitors[0];
    EXPECT_STREQ(first.strAdapterDesc, "Adapter of \\\\.\\DISPLAY1");
    EXPECT_STREQ(first.strMonitorDesc, "Monitor of \\\\.\\DISPLAY1");
    EXPECT_EQ(first.nAdapter, 0);
    EXPECT_EQ(first.rcMonitor.left, 0);
    EXPECT_EQ(first.rcMonitor.right, 1920);
    EXPECT_EQ(first.hMonitor, nullptr) << "(0, 0, 1920, 1080) is no display's rectangle";
    EXPECT_EQ(app.m_Monitors[1].nAdapter, 1);
    EXPECT_EQ(app.m_Monitors[1].hMonitor, FakeMonitor(0x1002));
    EXPECT_EQ(app.m_Monitors[1].dwRefreshRate, 75u);
    EXPECT_EQ(app.m_Monitors[2].nAdapter, -1);
    // Time prefixes are stripped so that whole lines are compared, and the primary's logged
    // rectangle is the moved one.
    EXPECT_EQ(LogLinesSince(mark), (std::vector<std::string>{"Monitor 0 found. l: 0 r: 1920 t: 0 b: 1080 60 Hz",
                                                             "Monitor 1 found. l: -1280 r: 0 t: 0 b: 1024 75 Hz",
                                                             "Monitor 2 found. l: 1920 r: 3200 t: 0 b: 1024 60 Hz"}));
}

TEST_F(Startup, NineMonitorsAtMost)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    ClearScreenApp app;
    ASSERT_EQ(ListFakeDevices(app), S_OK);
    std::vector<ScriptedDisplay> displays;
    // Ten displays, each 800 pixels wide, sit side by side with handles 0x1001 to 0x100A.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "\\\\.\\DISPLAY" + std::to_string(i + 1);
        displays.push_back(AttachedDisplay(name.c_str(), {i * 800, 0, i * 800 + 800, 600}, 60,
                                           FakeMonitor(0x1001 + static_cast<UINT_PTR>(i)), i == 0));
    }
    UseScriptedDisplays(displays);
    app.BuildMonitorList();
    EXPECT_EQ(app.m_dwNumMonitors, 9u);
    // The ninth handle sits at index 8. The tenth display was dropped, so searching for its handle
    // gives -1.
    EXPECT_EQ(app.FindMonitorByHandle(FakeMonitor(0x1009)), 8);
    EXPECT_EQ(app.FindMonitorByHandle(FakeMonitor(0x100A)), -1);
}

TEST_F(Startup, TheWindowCoversTheCurrentAdaptersMonitor)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "First adapter");
    m_Fake.AddAdapter("\\\\.\\DISPLAY2", "Second adapter");
    ClearScreenApp app;
    ASSERT_EQ(ListFakeDevices(app), S_OK);
    ScriptDisplaysForAdapters();
    app.BuildMonitorList();
    // Set after the list is built and before the window is created, because the window follows
    // m_dwCurrentAdapter.
    app.m_dwCurrentAdapter = 1;
    ASSERT_EQ(app.CreateMonitorWindow(), S_OK);
    EXPECT_EQ(app.m_Monitors[1].hWnd, app.m_hWnd);
    EXPECT_EQ(app.m_Monitors[0].hWnd, nullptr);
    EXPECT_TRUE(EqualRect(&app.m_rcMonitorWindow, &app.m_Monitors[1].rcMonitor));
    RECT window;
    GetWindowRect(app.m_hWnd, &window);
    // The test expects the second scripted display to start where a first display 1024 pixels wide
    // ends.
    EXPECT_EQ(window.left, 1024);
    EXPECT_EQ(window.right, 2048);
}

TEST_F(Startup, TheWallpaperChildWindowIsPlacedRelativeToTheHost)
{
    // From build 26100 on the host is "Progman" itself.
    UseScriptedWallpaperSystem().buildNumber = 26100;
    // The test relies on the host spanning the whole desktop, from -1280 to 1920, so the host's
    // client origin lies at screen x -1280.
    StandInShell shell(StandInShell::Layout::IconsStayInProgman, false, {-1280, 0, 1920, 1080});
    const HWND host = shell.Progman();
    ASSERT_NE(host, nullptr);

    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Right adapter");
    m_Fake.AddAdapter("\\\\.\\DISPLAY2", "Left adapter");
    ClearScreenApp app;
    ASSERT_EQ(ListFakeDevices(app), S_OK);
    UseScriptedDisplays({AttachedDisplay("\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, 60, FakeMonitor(0x1001), true),
                         AttachedDisplay("\\\\.\\DISPLAY2", {-1280, 0, 0, 1024}, 60, FakeMonitor(0x1002))});
    app.BuildMonitorList();
    app.m_bWallpaperMode = true;
    app.m_bDesktopChildWindow = true;
    app.m_dwCurrentAdapter = 1;
    ASSERT_EQ(app.CreateMonitorWindow(), S_OK);

    EXPECT_EQ(GetParent(app.m_hWnd), host);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(app.m_hWnd, GWL_STYLE)) & (WS_CHILD | WS_VISIBLE),
              static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
    // The left monitor, -1280 to 0 on screen, lands at 0 to 1280 in the host's coordinates,
    // keeping its full height of 1024.
    const RECT expected = {0, 0, 1280, 1024};
    EXPECT_TRUE(EqualRect(&app.m_rcMonitorWindow, &expected));
    RECT window;
    GetWindowRect(app.m_hWnd, &window);
    // The window's screen rectangle, taken as two points, is converted to the host's client
    // coordinates before the comparison.
    MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&window), 2);
    EXPECT_TRUE(EqualRect(&window, &expected));
}

TEST_F(Startup, AWallpaperWithoutHostFailsWithItsMessage)
{
    ScriptOneMonitor();
    ClearScreenApp app;
    ASSERT_EQ(ListFakeDevices(app), S_OK);
    app.BuildMonitorList();
    app.m_bWallpaperMode = true;
    app.m_bDesktopChildWindow = true;
    // No StandInShell exists in this test, so no host window can be found.
    EXPECT_EQ(app.CreateMonitorWindow(), E_FAIL);
    EXPECT_EQ(app.m_hWnd, nullptr);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    // rfind from position 0 answers 0 only when the text starts with this prefix.
    EXPECT_EQ(MessageBoxes()[0].text.rfind("Could not initialize wallpaper mode. Please write us at ", 0), 0u);
}

TEST_F(Startup, WallpaperModeWithoutCompositionUsesTheFirstAdapterAndTheDesktopOutput)
{
    UseScriptedWallpaperSystem().composition = false;
    ScriptOneMonitor();
    const RecordingRenderers& renderers = UseRecordingRenderers();
    ClearScreenApp app;
    app.m_bWallpaperMode = true;
    // An adapter and multi-head set before Create must both be overridden by wallpaper mode
    // without composition.
    app.m_dwCurrentAdapter = 3;
    app.m_bMultiHead = true;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    EXPECT_FALSE(app.m_bDesktopChildWindow);
    EXPECT_EQ(app.m_dwCurrentAdapter, 0u);
    EXPECT_FALSE(app.m_bMultiHead);
    EXPECT_FALSE(app.m_bCoverOtherMonitors);
    // The recording maker made exactly one desktop renderer.
    EXPECT_EQ(renderers.made, 1);
    EXPECT_TRUE(app.m_bWallpaperOutput);
    // The window stays hidden; the monitor's full rectangle.
    EXPECT_EQ(GetWindowLongA(app.m_hWnd, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_EQ(app.m_rcMonitorWindow.right, 1024);
    ShutDown(app);
}

TEST_F(Startup, ACurrentAdapterBeyondTheMonitorsFallsBackToTheFirst)
{
    ScriptOneMonitor();
    ClearScreenApp app;
    // Only one monitor exists, so adapter 1 is out of range.
    app.m_dwCurrentAdapter = 1;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    EXPECT_EQ(app.m_dwCurrentAdapter, 0u);
    // The device is created on adapter 0 as well.
    EXPECT_EQ(m_Fake.CreateCalls()[0].adapter, 0u);
    ShutDown(app);
}

// Counts the error callback's calls within one pass of the loop below.
int g_nErrorCallbacks = 0;
void CountErrorCallback()
{
    ++g_nErrorCallbacks;
}

TEST_F(Startup, AFailedInitBeforeDeviceReturnsItsFailureWithDirect3DReleased)
{
    ScriptOneMonitor();
    // Runs once without an error callback and once with one, so both ways of reporting the error
    // are checked.
    for (bool withCallback : {false, true}) {
        g_nErrorCallbacks = 0;
        g_pfnErrorCallback = withCallback ? &CountErrorCallback : nullptr;
        ClearScreenApp app;
        app.initBeforeDeviceResult = E_ABORT;
        const size_t mark = LogMark();
        EXPECT_EQ(app.Create(GetModuleHandleA(nullptr)), E_ABORT);
        EXPECT_NE(LogSince(mark).find("Error in src\\D3DApplication\\d3dapp, line 1555\n"), std::string::npos);
        EXPECT_EQ(g_nErrorCallbacks, withCallback ? 1 : 0);
        // Direct3D is released on this failure, and no device creation was attempted.
        EXPECT_EQ(app.m_pD3D, nullptr);
        EXPECT_EQ(m_Fake.RefCount(), 0u);
        EXPECT_TRUE(m_Fake.CreateCalls().empty());
        EXPECT_FALSE(app.m_bReady);
        app.Destroy();
    }
}

TEST_F(Startup, WithoutDirect3DTheUserIsToldAndCreateFails)
{
    // With a null fake, creating Direct3D gives null.
    UseFakeDirect3D(nullptr);
    ClearScreenApp app;
    app.m_strWindowTitle = "Player";
    EXPECT_EQ(app.Create(GetModuleHandleA(nullptr)), E_FAIL);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].caption, "Player");
    EXPECT_EQ(MessageBoxes()[0].text.rfind("Could not initialize Direct3D.", 0), 0u);
    EXPECT_EQ(app.m_hWnd, nullptr);
}

// Fatal start-up failures end the process: each runs in a child process whose log goes to a
// file that the test reads afterwards.
class FatalStartup : public Startup
{
protected:
    std::string LogPath() const
    {
        // One file per test name, so no test reads another test's log.
        return std::string("framework_") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    }

    void OpenChildLog() { g_Log.Open(LogPath().c_str()); }

    std::string ChildLog() const
    {
        std::ifstream file(LogPath());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Runs only in the child. If Create returns instead of ending the process, the exit code is 0,
    // which ExitedWithCode then checks against kStartupFailureExitCode.
    void CreateAndContinue()
    {
        OpenChildLog();
        ClearScreenApp app;
        app.m_strWindowTitle = "Player";
        app.Create(GetModuleHandleA(nullptr));
        std::exit(0);
    }

    void CreateWallpaperAndContinue()
    {
        OpenChildLog();
        ClearScreenApp app;
        app.m_bWallpaperMode = true;
        app.Create(GetModuleHandleA(nullptr));
        std::exit(0);
    }

    void CreateMultiHeadDeviceAndContinue()
    {
        OpenChildLog();
        ClearScreenApp app;
        // The device is created directly, with multi-head set and depth-stencil creation scripted
        // to fail.
        PrepareForDevice(app);
        app.m_bMultiHead = true;
        m_Device.ScriptResult(RecordingDevice::Call::CreateDepthStencilSurface, E_OUTOFMEMORY);
        app.CreateDisplayDevice();
        std::exit(0);
    }
};

// Written to stderr, where EXPECT_EXIT matches it, showing that the fatal path called the error
// callback.
void ReportFatalError()
{
    std::fprintf(stderr, "fatal error reported\n");
}

TEST_F(FatalStartup, NoUsableDeviceEndsTheProcessAfterListingTheAdapters)
{
    // The only mode is 320 × 240, and the test expects no usable device from this adapter.
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Small adapter").modes = {{320, 240, 60, D3DFMT_X8R8G8B8}};
    ScriptDisplaysForAdapters();
    UseFakeDirect3D(&m_Fake);
    // The escaped brackets and dot match the "MessageBox [caption]: text" line that
    // RecordMessageBox echoes.
    EXPECT_EXIT(CreateAndContinue(), testing::ExitedWithCode(kStartupFailureExitCode),
                "MessageBox \\[Player\\]: No hardware-accelerated Direct3D devices were found\\.");
    const std::string log = ChildLog();
    EXPECT_NE(log.find("No hardware-accelerated Direct3D devices\n"), std::string::npos);
    EXPECT_NE(log.find("Device 0:"), std::string::npos);
    EXPECT_NE(log.find("Adapter description: Small adapter\n"), std::string::npos);
}

TEST_F(FatalStartup, NoWindowEndsTheProcess)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    // The only display's name matches no fake adapter, and the test expects window creation to
    // fail. The missing "Using device" line shows that device creation was never reached.
    UseScriptedDisplays({AttachedDisplay("\\\\.\\OTHER1", {0, 0, 1024, 768}, 60, FakeMonitor(0x1001), true)});
    UseFakeDirect3D(&m_Fake);
    EXPECT_EXIT(CreateAndContinue(), testing::ExitedWithCode(kStartupFailureExitCode), "");
    const std::string log = ChildLog();
    EXPECT_NE(log.find("Failed to create window.\n"), std::string::npos);
    EXPECT_EQ(log.find("Using device"), std::string::npos);
}

TEST_F(FatalStartup, AFailedDeviceEndsTheProcessWithTheMessageOfItsError)
{
    ScriptOneMonitor();
    m_Fake.ScriptCreateDevice(D3DERR_OUTOFVIDEOMEMORY, 3);
    // The box must carry the text for this error, and the log must hold no generic error report.
    EXPECT_EXIT(CreateAndContinue(), testing::ExitedWithCode(kStartupFailureExitCode),
                "MessageBox \\[Player\\]: Not enough video memory for selected mode\\.");
    const std::string log = ChildLog();
    EXPECT_NE(log.find(std::string("Can't CreateDevice: ") + GetDXErrorName(D3DERR_OUTOFVIDEOMEMORY) + "!\n"),
              std::string::npos);
    EXPECT_EQ(log.find("Error in "), std::string::npos);
}

TEST_F(FatalStartup, AnyOtherDeviceFailureIsAFatalError)
{
    ScriptOneMonitor();
    // An error without its own message takes the generic path, which calls the error callback
    // before the process ends.
    m_Fake.ScriptCreateDevice(D3DERR_NOTAVAILABLE, 3);
    g_pfnErrorCallback = &ReportFatalError;
    EXPECT_EXIT(CreateAndContinue(), testing::ExitedWithCode(kStartupFailureExitCode), "fatal error reported");
    const std::string log = ChildLog();
    EXPECT_NE(log.find("Error in src\\D3DApplication\\d3dapp, line 1571\n"), std::string::npos);
}

TEST_F(FatalStartup, ALostDeviceEndsTheProcessQuietly)
{
    ScriptOneMonitor();
    m_Fake.ScriptCreateDevice(D3DERR_DEVICELOST);
    g_pfnErrorCallback = &ReportFatalError;
    // The empty pattern accepts any stderr. A lost device is logged with its error name but leaves
    // no generic error report.
    EXPECT_EXIT(CreateAndContinue(), testing::ExitedWithCode(kStartupFailureExitCode), "");
    const std::string log = ChildLog();
    EXPECT_EQ(log.find("Error in "), std::string::npos);
    EXPECT_NE(log.find(std::string("Can't CreateDevice: ") + GetDXErrorName(D3DERR_DEVICELOST)), std::string::npos);
}

TEST_F(FatalStartup, AFailedWallpaperOutputEndsTheProcess)
{
    // Wine's DirectDraw has no overlay: the real overlay renderer cannot start.
    ScriptOneMonitor();
    EXPECT_EXIT(CreateWallpaperAndContinue(), testing::ExitedWithCode(kStartupFailureExitCode),
                "MessageBox \\[Error\\]: Failed to setup wallpaper");
    const std::string log = ChildLog();
    EXPECT_NE(log.find("Bad overlay caps.\n"), std::string::npos);
    EXPECT_NE(log.find(std::string("Failed to initialize RenderToDesktop object: ") + GetDXErrorName(E_FAIL) + "\n"),
              std::string::npos);
}

TEST_F(FatalStartup, AMultiHeadDepthBufferFailureEndsTheProcess)
{
    // Two adapters in one group of two give the multi-head device its second head.
    for (const char* name : {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2"})
        m_Fake.AddAdapter(name, "Group adapter").caps.NumberOfAdaptersInGroup = 2;
    // The empty pattern accepts any stderr, so only the exit code and the log are checked.
    EXPECT_EXIT(CreateMultiHeadDeviceAndContinue(), testing::ExitedWithCode(kStartupFailureExitCode), "");
    EXPECT_NE(ChildLog().find(std::string("ERROR: Failed to create depth stencil surface: ") +
                              GetDXErrorName(E_OUTOFMEMORY) + "\n"),
              std::string::npos);
}

} // namespace
