// The loading screen on the stepped millisecond clock: which calls draw a screen, the logo's
// place (from "logo.jpg" or the embedded picture), the texts, a device that needs a reset, the
// 100 % screen in the splash target and the bar's pixels on the real device; and a wallpaper
// closed while it loads.
#include "TestSceneApp.h"

#include "../d3dapp/DesktopSettings.h"
#include "../d3dapp/RecordingDesktopRenderer.h"
#include "../d3dapp/ScriptedSystem.h"
#include "Engine/DeviceStateManager.h"
#include "LogWatch.h"
#include "RealDevice.h"
#include "RecordingDevice.h"
#include "RenderToDesktop.h"
#include "RenderToTexture/RenderToTexture.h"
#include "ScreensaverApp/TrayPlatform.h"
#include "StandInShell.h"
#include "TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace {

// A hidden window of that outer size, the loading screen's layout grid.
class SizedWindow
{
public:
    // Creates a popup window without WS_VISIBLE, so it is never shown; the loading screen takes
    // its layout from this window's size, which is why the logo tests build one per case.
    SizedWindow(int width, int height)
        : m_Window(CreateWindowA("STATIC", "loading", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr))
    {
    }
    // Each window lasts exactly as long as its object, so a case's window is gone before the next
    // case builds its own.
    ~SizedWindow() { DestroyWindow(m_Window); }
    HWND Window() const { return m_Window; }

private:
    HWND m_Window;
};

// A 24-bit picture file of that size, one colour (the loader reads the format from the data,
// whatever the name says).
void WritePicture(const std::string& path, int width, int height)
{
    // Each pixel row is padded up to a multiple of 4 bytes: width 5 gives 15 bytes, rounded to 16;
    // width 720 gives 2160, already aligned.
    const int rowBytes = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    file.bfType = 0x4D42;
    // A 24-bit picture has no palette, so the pixels start right after the two headers.
    file.bfOffBits = sizeof(file) + sizeof(info);
    // For 720 x 720 this is the two headers plus 2160 * 720 = 1,555,200 pixel bytes.
    file.bfSize = file.bfOffBits + static_cast<DWORD>(rowBytes * height);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    // Every byte of every row is the same, so the picture is one colour and the order of its rows
    // does not matter.
    const std::string row(static_cast<size_t>(rowBytes), '\x60');
    for (int y = 0; y < height; ++y)
        out.write(row.data(), rowBytes);
}

class LoadingScreen : public ::testing::Test
{
protected:
    // ASSERT_TRUE here ends the test before any drawing if the real device could not be made. The
    // device manager is pointed at the recording device, and the scripted tick source reads
    // m_Ticks, so each test moves time by changing that field.
    void SetUp() override
    {
        ASSERT_TRUE(m_Real.IsValid());
        DeviceStateManager::Instance().SetDevice(&m_Device);
        UseScriptedTicks(&m_Ticks);
        // Presenting is scripted: the back buffer keeps the last screen for the pixels.
        m_Device.ScriptResult(RecordingDevice::Call::Present, S_OK, 1000);
    }
    // Undoes SetUp so later tests see neither this fixture's device nor its tick counter, both of
    // which are destroyed with the fixture.
    void TearDown() override
    {
        UseScriptedTicks(nullptr);
        DeviceStateManager::Instance().SetDevice(nullptr);
    }

    // Points the app at the recording device and the 800 x 600 window. The key bindings are
    // registered so the help rows ("- Help") can appear on the loading screen.
    void Prepare(TestSceneApp& app, bool wallpaper, unsigned total)
    {
        app.m_bWallpaperMode = wallpaper;
        app.m_pd3dDevice = &m_Device;
        app.m_hWnd = m_Window.Window();
        app.m_d3dsdBackBuffer.Width = 800;
        app.m_d3dsdBackBuffer.Height = 600;
        app.m_LoadingTotal = total;
        app.RegisterKeyBindings();
    }
    // Keeps only the app's "Screen " calls with the 7-character prefix cut off, so "Screen 25"
    // becomes "25"; rfind from position 0 is a starts-with test.
    static std::vector<std::string> Screens(const TestSceneApp& app)
    {
        std::vector<std::string> screens;
        for (const std::string& call : app.calls)
            if (call.rfind("Screen ", 0) == 0)
                screens.push_back(call.substr(7));
        return screens;
    }

    // Members are built in declaration order, so the real device exists before the recording
    // device wraps it.
    RealDevice m_Real{800, 600};
    RecordingDevice m_Device{m_Real.Device()};
    SizedWindow m_Window{800, 600};
    DWORD m_Ticks = 100000;
};

} // namespace

// Worked case "the final call draws 100 at once", total 3: the first call reaches 1 of 3 and draws
// "33". The second arrives in the same tick and is throttled. The third jumps far past the total
// and draws "100" with no time passed. For a total of 1000, both 1 and 2 truncate to "0", so only
// one screen is drawn.
TEST_F(LoadingScreen, ScreensAreThrottledAndAPercentageIsDrawnOnceExceptOneHundred)
{
    struct Step
    {
        unsigned increment;
        DWORD advance;
    };
    struct Case
    {
        const char* rule;
        unsigned total;
        std::vector<Step> steps;
        std::vector<std::string> screens;
    };
    const std::vector<Case> cases = {
        {"a total of 0 draws nothing", 0, {{1, 0}, {1, 100}, {100000, 100}}, {}},
        {"at most one screen per 0.05 s", 4, {{1, 0}, {1, 0}, {1, 60}, {1, 60}, {100000, 60}}, {"25", "75", "100"}},
        {"the same percentage is not drawn again", 1000, {{1, 0}, {1, 60}, {1, 60}}, {"0"}},
        {"the final call draws 100 at once", 3, {{1, 0}, {1, 0}, {100000, 0}}, {"33", "100"}},
        {"100 is drawn every time", 1, {{1, 0}, {0, 0}}, {"100", "100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TestSceneApp app("/s");
        Prepare(app, false, c.total);
        for (const Step& step : c.steps) {
            // The tick count moves before the call, so the throttle sees the time that has passed.
            m_Ticks += step.advance;
            app.DrawLoadingScreen(step.increment);
        }
        EXPECT_EQ(Screens(app), c.screens);
        // A total of 0 never draws and so never tries the logo.
        EXPECT_EQ(app.m_LogoTried, !c.screens.empty()) << "the logo is tried with the first screen";
    }
}

// The 720 x 720 picture is scaled to a square two thirds of the window height and centred across,
// with its top at one twelfth of the height. For 1080 that is 720 tall, left (1920 - 720) / 2 =
// 600 and top 90, rather than the centred 180.
TEST_F(LoadingScreen, TheLogoIsCentredAndKeptAboveTheBar)
{
    TempFolder folder("loading_logo");
    WritePicture(folder.Path() + "logo.jpg", 720, 720);
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(folder.Path().c_str());
    struct Case
    {
        int width;
        int height;
        RECT logo;
    };
    const Case cases[] = {{1920, 1080, {600, 90, 1320, 810}}, {1280, 720, {400, 60, 880, 540}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SizedWindow window(c.width, c.height);
        TestSceneApp app("/s");
        Prepare(app, false, 2);
        app.m_hWnd = window.Window();
        app.m_d3dsdBackBuffer.Width = static_cast<UINT>(c.width);
        app.m_d3dsdBackBuffer.Height = static_cast<UINT>(c.height);
        app.DrawLoadingScreen(1);
        ASSERT_NE(app.m_pLogoTexture, nullptr);
        EXPECT_EQ(app.m_LogoRect.left, c.logo.left);
        EXPECT_EQ(app.m_LogoRect.top, c.logo.top);
        EXPECT_EQ(app.m_LogoRect.right, c.logo.right);
        EXPECT_EQ(app.m_LogoRect.bottom, c.logo.bottom);
        // The logo texture must survive the middle screen and go only with the 100 % one.
        app.DrawLoadingScreen(1);
        app.DrawLoadingScreen(100000);
        EXPECT_EQ(app.m_pLogoTexture, nullptr) << "released after the 100 % screen";
    }
    SetCurrentDirectoryA(previous);
}

// The temp folder is empty, so there is no "logo.jpg" and the embedded picture is used. Centred at
// 1920 x 1080, its left is (1920 - 480) / 2 = 720 and its top (1080 - 360) / 2 = 360.
TEST_F(LoadingScreen, WithoutLogoJpgThePlayersOwnPictureIsTheLogo)
{
    TempFolder folder("loading_no_logo");
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(folder.Path().c_str());
    SizedWindow window(1920, 1080);
    TestSceneApp app("/s");
    Prepare(app, false, 2);
    app.m_hWnd = window.Window();
    app.m_d3dsdBackBuffer.Width = 1920;
    app.m_d3dsdBackBuffer.Height = 1080;
    app.DrawLoadingScreen(1);
    // The directory is restored before the assertions, so a failing one cannot leave it changed.
    SetCurrentDirectoryA(previous);
    ASSERT_NE(app.m_pLogoTexture, nullptr) << "picture 104";
    // The 480 x 360 picture at its own size, centred.
    EXPECT_EQ(app.m_LogoRect.left, 720);
    EXPECT_EQ(app.m_LogoRect.top, 360);
    EXPECT_EQ(app.m_LogoRect.right, 1200);
    EXPECT_EQ(app.m_LogoRect.bottom, 720);
}

// With 1 of 2 loaded, the first text is "Loading... 50%" in both modes. Only the help rows depend
// on wallpaper mode.
TEST_F(LoadingScreen, ThePercentageAndTheKeyHelpOutsideWallpaperMode)
{
    for (const bool wallpaper : {false, true}) {
        SCOPED_TRACE(wallpaper);
        TestSceneApp app(wallpaper ? "/w" : "/s");
        Prepare(app, wallpaper, 2);
        app.DrawLoadingScreen(1);
        const std::vector<TextItem>& items = app.m_TextBatch.GetItems();
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items[0].text, "Loading... 50%");
        const bool help =
            std::any_of(items.begin(), items.end(), [](const TextItem& item) { return item.text == "- Help"; });
        EXPECT_EQ(help, !wallpaper);
    }
}

// A lost device logs the failure and leaves the loading index at 0, so that increment is not
// counted. After the reset, the next call draws 1 of 4 = "25", not 2 of 4.
TEST_F(LoadingScreen, ADeviceThatNeedsAResetIsResetAndALostOneSkipsTheScreen)
{
    TestSceneApp app("/s");
    Prepare(app, false, 4);
    m_Device.ScriptResult(RecordingDevice::Call::TestCooperativeLevel, D3DERR_DEVICELOST);
    LogWatch lost;
    app.DrawLoadingScreen(1);
    EXPECT_TRUE(lost.Contains("DrawLoadingScreen FAILED: D3DERR_DEVICELOST\n")) << lost.Text();
    EXPECT_EQ(app.m_LoadingIndex, 0u);
    EXPECT_TRUE(Screens(app).empty());

    m_Device.ScriptResult(RecordingDevice::Call::TestCooperativeLevel, D3DERR_DEVICENOTRESET);
    m_Device.ScriptResult(RecordingDevice::Call::Reset, S_OK);
    LogWatch reset;
    app.DrawLoadingScreen(1);
    EXPECT_TRUE(reset.Contains("DrawLoadingScreen: RestoreDeviceObjects\n")) << reset.Text();
    EXPECT_EQ(m_Device.Count(RecordingDevice::Call::Reset), 1u);
    EXPECT_EQ(Screens(app), std::vector<std::string>{"25"});
}

// The first call presents the 50 % screen. The second, 60 ms later with the splash target set,
// renders the 100 % screen into the target and does not present it.
TEST_F(LoadingScreen, TheLastScreenGoesIntoTheSplashTargetWithTheFullBar)
{
    TestSceneApp app("/s");
    Prepare(app, false, 2);
    app.DrawLoadingScreen(1);
    EXPECT_EQ(m_Device.Count(RecordingDevice::Call::Present), 1u);

    CRenderToTexture splash;
    splash.SetAllowNonPow2(true);
    ASSERT_EQ(splash.Init(m_Real.Device(), false, 800, 600, D3DFMT_A8R8G8B8, nullptr), S_OK);
    app.m_pSplash = &splash;
    m_Ticks += 60;
    app.DrawLoadingScreen(1);
    // Cleared right after the call, because the splash target is a local that dies with the test.
    app.m_pSplash = nullptr;
    EXPECT_EQ(Screens(app), (std::vector<std::string>{"50", "100"}));
    EXPECT_EQ(m_Device.Count(RecordingDevice::Call::Present), 1u) << "the 100 % screen is not presented";
    ASSERT_NE(splash.GetTexture(), nullptr);
    ASSERT_EQ(splash.GetWidth(), 800u);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(splash.GetTexture()->GetSurfaceLevel(0, &surface), S_OK);
    const std::vector<std::uint32_t> pixels = m_Real.ReadPixels(surface);
    surface->Release();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(splash.GetWidth() * splash.GetHeight()));
    // Row-major lookup on the 800-wide surface, masked to the colour channels so alpha is ignored.
    const auto at = [&](unsigned x, unsigned y) { return pixels[static_cast<size_t>(y) * 800 + x] & 0xFFFFFF; };
    // The bar: x 330 to 470 on the 800 x 600 grid, from y 499 for 0.2 % of the height.
    EXPECT_EQ(at(331, 499), 0xFFFFFFu);
    EXPECT_EQ(at(469, 499), 0xFFFFFFu);
    EXPECT_EQ(at(328, 499), 0u);
    EXPECT_EQ(at(472, 499), 0u);
    EXPECT_EQ(at(400, 497), 0u);
    EXPECT_EQ(at(400, 502), 0u);
    EXPECT_EQ(at(400, 100), 0u) << "cleared to black above the logo";
    EXPECT_NE(at(400, 300), 0u) << "the logo in the middle";
}

namespace {

// Tells stderr of every request 0x52C that a window of this thread is sent, so that a death
// test sees it after the process has gone.
LRESULT CALLBACK ReportShellRequests(int code, WPARAM wParam, LPARAM lParam)
{
    // For WH_CALLWNDPROC, lParam carries the message sent to the window. Every call is passed on
    // to the next hook so the window still receives its messages.
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == 0x52C)
        std::fprintf(stderr, "shell request 0x52C\n");
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Tells stderr of every icon deleted from the notification area, for the same reason; the
// shell itself is never asked.
class ReportingTrayPlatform : public TrayPlatform
{
public:
    // Installs itself as the tray platform for its lifetime and removes itself on destruction.
    explicit ReportingTrayPlatform(HWND window) : m_Window(window) { SetTrayPlatform(this); }
    ~ReportingTrayPlatform() override { SetTrayPlatform(nullptr); }

    // Reports success for every message, so the app proceeds as if the shell had accepted each
    // icon change.
    bool NotifyIcon(DWORD message, NOTIFYICONDATAA* data) override
    {
        if (message == NIM_DELETE)
            std::fprintf(stderr, "tray icon %u of %s deleted\n", data->uID,
                         data->hWnd == m_Window ? "the player's window" : "another window");
        return true;
    }
    // No thread is started and no menu is shown, so the tray never runs work of its own during the
    // test.
    bool StartThread(LPTHREAD_START_ROUTINE, void*) override { return false; }
    bool PrepareMenu(HWND, POINT*) override { return false; }
    UINT TrackMenu(HMENU, POINT, HWND) override { return 0; }

private:
    HWND m_Window;
};

// Written before each case and expected again after the child process exits.
const DesktopSettings kUserDesktop = {"C:\\users\\Public\\Pictures\\Mountains.bmp", true, "10", 0x00336699};

// A wallpaper with its tray icon, loading when the tray's "Exit" posts WM_CLOSE; its output
// either has a desktop renderer (the user's desktop saved and the program's in place) or runs
// without one.
void CloseTheWallpaperWhileLoading(IDirect3DDevice9* device, HWND window, bool desktopOutput)
{
    StandInShell shell(StandInShell::Layout::IconsMoveToWorker);
    // Installed only on this thread, so only this thread's windows are reported.
    SetWindowsHookExA(WH_CALLWNDPROC, &ReportShellRequests, nullptr, GetCurrentThreadId());
    ReportingTrayPlatform tray(window);
    TestSceneApp app("/w");
    app.m_bWallpaperOutput = true;
    app.m_pd3dDevice = device;
    app.m_hWnd = window;
    app.m_d3dsdBackBuffer.Width = 800;
    app.m_d3dsdBackBuffer.Height = 600;
    app.m_LoadingTotal = 10;
    app.AddTrayIcon();
    if (desktopOutput) {
        UseRecordingRenderers();
        auto* output = new RenderToDesktop;
        output->SetChangeBackgroundColor(true);
        output->SaveDesktop();
        output->InitOverlay(64, 48);
        output->SetWallpaperStyleStretch();
        output->ApplyColorKey();
        // Printed only when the output is initialized and the desktop now differs from the user's,
        // showing that the program's desktop really replaced it before the close.
        if (output->IsInitialized() && !(ReadDesktop() == kUserDesktop))
            std::fprintf(stderr, "the program's desktop is in place\n");
        app.m_pRenderToDesktop = output;
    }
    // Flushed before the close, because the process is expected to end inside OnLoadingProgress,
    // and unflushed output would be lost.
    std::fflush(stderr);
    PostMessageA(window, WM_CLOSE, 0, 0);
    app.OnLoadingProgress(1, 10);
    std::fprintf(stderr, "the scene went on loading\n");
    std::fflush(stderr);
}

} // namespace

// EXPECT_EXIT runs the helper in a child process, so the hook, shell, tray and desktop changes
// live only there. The parent checks the child's stderr, exit code 0 and the desktop afterwards.
TEST_F(LoadingScreen, AWallpaperClosedWhileLoadingPutsTheDesktopBackTakesItsIconAwayAndExitsWithZero)
{
    using testing::AllOf;
    using testing::HasSubstr;
    const DesktopSettings original = ReadDesktop();
    struct Case
    {
        const char* rule;
        bool desktopOutput;
        const char* undone; // what the process says it undid
    };
    const Case cases[] = {
        {"the desktop output restores the user's desktop", true, "the program's desktop is in place"},
        {"without it the window hides and the shell redraws", false, "shell request 0x52C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Drops any kept copy from an earlier case, so the restore this case checks comes from its
        // own child.
        ForgetKeptDesktop();
        WriteDesktop(kUserDesktop);
        EXPECT_EXIT(CloseTheWallpaperWhileLoading(&m_Device, m_Window.Window(), c.desktopOutput),
                    testing::ExitedWithCode(0),
                    AllOf(HasSubstr(c.undone), HasSubstr("tray icon 15 of the player's window deleted\n"),
                          testing::Not(HasSubstr("the scene went on loading"))));
        EXPECT_EQ(ReadDesktop(), kUserDesktop);
        DesktopSettings kept;
        EXPECT_FALSE(ReadKeptDesktop(&kept)) << "the copy is forgotten once restored";
    }
    // Puts back the desktop found before the test and drops the kept copy, leaving nothing behind
    // for later tests.
    WriteDesktop(original);
    ForgetKeptDesktop();
}
