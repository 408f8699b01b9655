// Device-object initialisation: its pure steps as tables (letterboxed viewports, the monitor's
// aspect ratio, the widescreen start rule, the CustomFPSLimit value, the gamma curve), and one
// whole run on the real device with a scene that reports its items to the loading screen.
#include "ScreensaverRegistry.h"
#include "TestSceneApp.h"

#include "../d3dapp/ScriptedSystem.h"
#include "DebugInfo.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "LogWatch.h"
#include "RealDevice.h"
#include "RecordingDevice.h"
#include "RenderToTexture/RenderToTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace {

// Builds an integer node and moves it over any node of that name, so it replaces earlier values,
// including those from SetDefaultSettings.
void SetIntSetting(TestSceneApp& app, const char* name, int value)
{
    SettingsNode node;
    node.InitInt(value);
    app.m_Settings.GetOrAdd(name) = std::move(node);
}

// One monitor driven by one adapter whose desktop mode is width x height.
void OneMonitor(TestSceneApp& app, UINT width, UINT height)
{
    // Resizing to one adapter drops any others; the desktop mode's width and height are the pixel
    // size that the aspect rules read.
    app.m_Adapters.resize(1);
    app.m_Adapters[0].d3ddmDesktop.Width = width;
    app.m_Adapters[0].d3ddmDesktop.Height = height;
    app.m_dwNumMonitors = 1;
    app.m_Monitors[0].nAdapter = 0;
    // The 75 Hz refresh is the limit CustomFpsLimitTakesWholeNumbersOnly expects for "0" and "-5".
    app.m_Monitors[0].dwRefreshRate = 75;
    // Making adapter 0 current ties the app to this monitor's mode.
    app.m_dwCurrentAdapter = 0;
}

} // namespace

TEST(DeviceInit, LetterboxedViewportsFollowTheMonitorsAspect)
{
    struct Case
    {
        DWORD width;
        DWORD height;
        int monitorAspect;
        D3DVIEWPORT9 letterbox;
        bool ultraWide;
    };
    // For 1024 x 768 on a 4:3 monitor, the 1.6 picture is 1024 / 1.6 = 640 rows high, with (768 -
    // 640) / 2 = 64 above; for 2560 x 1080 with setting 4 the bars go at the sides: 1080 x 1.6 =
    // 1728 columns, X = (2560 - 1728) / 2 = 416.
    const Case cases[] = {
        {1024, 768, 1, {0, 64, 1024, 640, 0.0f, 1.0f}, false},
        {1280, 1024, 0, {0, 112, 1280, 800, 0.0f, 1.0f}, false},
        {2560, 1080, 4, {416, 0, 1728, 1080, 0.0f, 1.0f}, false},
        {5760, 1080, 4, {960, 0, 3840, 1080, 0.0f, 1.0f}, true},
        // Modes whose pixels are not square: the monitor's shape places the bars, and the
        // picture area stays inside the buffer.
        {1280, 720, 1, {0, 60, 1280, 600, 0.0f, 1.0f}, false},
        {1280, 720, 0, {0, 79, 1280, 562, 0.0f, 1.0f}, false},
        {1024, 768, 5, {161, 0, 702, 768, 0.0f, 1.0f}, false},
        {5760, 1080, 2, {0, 270, 5760, 540, 0.0f, 1.0f}, true},
    };
    // For modes whose pixels are not square, the monitor's shape sets the fraction: 1280 x 720 on
    // 4:3 takes (4/3) / 1.6 of the height, 600 rows at Y = 60; 1024 x 768 on 7:3 takes 1.6 / (7/3)
    // of the width, 702 columns at X = 161.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " on monitor setting " +
                     std::to_string(c.monitorAspect));
        TestSceneApp app("/s");
        app.SetDefaultSettings();
        SetIntSetting(app, "MonitorAspectRatio", c.monitorAspect);
        OneMonitor(app, c.width, c.height);
        // The full viewport passed in is kept as m_FullViewport unchanged.
        const D3DVIEWPORT9 full = {0, 0, c.width, c.height, 0.0f, 1.0f};
        app.SetUpViewports(full);
        EXPECT_EQ(app.m_FullViewport.Width, c.width);
        const D3DVIEWPORT9& box = app.m_LetterboxViewport;
        EXPECT_EQ(box.X, c.letterbox.X);
        EXPECT_EQ(box.Y, c.letterbox.Y);
        EXPECT_EQ(box.Width, c.letterbox.Width);
        EXPECT_EQ(box.Height, c.letterbox.Height);
        EXPECT_EQ(app.m_UltraWide, c.ultraWide);
        // Ultra-wide buffers emulate 32/9, about 3.5555556; for 5760 x 1080 that is 3840 columns
        // at X = 960, and on a 16:9 monitor the picture takes half the height, 540 rows at Y =
        // 270; ultra-wide follows the pixel size, not the monitor setting.
        EXPECT_FLOAT_EQ(app.m_EmulatedAspectRatio, c.ultraWide ? 3.5555556f : 1.6f);
    }
}

TEST(DeviceInit, TheMonitorAspectRatioSetting)
{
    struct Case
    {
        int setting;
        float aspect;
    };
    // Settings 0 to 5 pick fixed ratios, with 4 taking the desktop mode's own 1680 / 1050; 6 and
    // -1 return m_AspectRatio, set to 1.5 below.
    const Case cases[] = {{0, 1.25f},       {1, 4.0f / 3.0f}, {2, 16.0f / 9.0f}, {3, 1.6f}, {4, 1680.0f / 1050.0f},
                          {5, 7.0f / 3.0f}, {6, 1.5f},        {-1, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        TestSceneApp app("/s");
        app.SetDefaultSettings();
        OneMonitor(app, 1680, 1050);
        // This value differs from every fixed ratio, so the fallback rows can match only by
        // returning this field.
        app.m_AspectRatio = 1.5f;
        SetIntSetting(app, "MonitorAspectRatio", c.setting);
        EXPECT_FLOAT_EQ(app.GetMonitorAspectRatio(), c.aspect);
    }
}

TEST(DeviceInit, WidescreenEmulationStartsOnlyOnNarrowMonitorsOfAScreensaver)
{
    struct Case
    {
        const char* rule;
        const char* mode;
        int widescreen;
        int monitorAspect; // -1: not an integer setting
        UINT desktopWidth;
        bool on;
    };
    // Emulation starts only for a screensaver with WidescreenMode 1 on a 4:3 or 5:4 monitor, or
    // with setting 4 on a narrow desktop (1024 x 768, not 1920 x 1080); a setting that is not an
    // integer starts it even at 1920.
    const Case cases[] = {
        {"4:3 monitor", "/s", 1, 1, 1024, true},
        {"5:4 monitor", "/s", 1, 0, 1280, true},
        {"setting off", "/s", 0, 1, 1024, false},
        {"wallpaper mode", "/w", 1, 1, 1024, false},
        {"16:9 monitor", "/s", 1, 2, 1024, false},
        {"automatic, narrow desktop", "/s", 1, 4, 1024, true},
        {"automatic, wide desktop", "/s", 1, 4, 1920, false},
        {"not an integer", "/s", 1, -1, 1920, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TestSceneApp app(c.mode);
        app.SetDefaultSettings();
        // The height is chosen from the width: 1280 gives 1024, 1920 gives 1080, any other width
        // gives 768.
        OneMonitor(app, c.desktopWidth, c.desktopWidth == 1280 ? 1024 : (c.desktopWidth == 1920 ? 1080 : 768));
        SetIntSetting(app, "WidescreenMode", c.widescreen);
        if (c.monitorAspect >= 0) {
            SetIntSetting(app, "MonitorAspectRatio", c.monitorAspect);
        } else {
            // A text node in place of an integer, for the "not an integer" row.
            SettingsNode text;
            text.InitText("wide");
            app.m_Settings.GetOrAdd("MonitorAspectRatio") = std::move(text);
        }
        EXPECT_EQ(app.ShouldStartWidescreen(), c.on);
    }
}

TEST(DeviceInit, CustomFpsLimitTakesWholeNumbersOnly)
{
    // Wraps the CustomFPSLimit value under kMakerKey; each case sets the text that ApplyFpsLimit
    // reads.
    RegistryValueGuard limit(kMakerKey, "CustomFPSLimit");
    struct Case
    {
        const char* text;
        float limit;
        bool logged;
    };
    // Whole numbers, "+30" included, replace the limit; "0" and "-5" fall back to the monitor's 75
    // Hz refresh without a log line; other characters, a leading space or a number too large keep
    // the prior 100 and log a line naming CustomFPSLimit.
    const Case cases[] = {{"0", 75.0f, false},          {"45", 45.0f, false}, {"+30", 30.0f, false},
                          {"-5", 75.0f, false},         {"4x", 100.0f, true}, {" 45", 100.0f, true},
                          {"99999999999", 100.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        limit.Set(c.text);
        TestSceneApp app("/s");
        OneMonitor(app, 1024, 768);
        // A value of 100 matches neither the refresh rate nor any accepted value, so an untouched
        // limit is visible.
        app.m_fMaxFrameRate = 100.0f;
        LogWatch log;
        app.ApplyFpsLimit();
        EXPECT_FLOAT_EQ(app.m_fMaxFrameRate, c.limit);
        EXPECT_EQ(log.Contains("CustomFPSLimit"), c.logged) << log.Text();
    }
    // An empty text and no value at all leave the limit as start-up set it.
    for (const bool empty : {true, false}) {
        if (empty)
            limit.Set("");
        else
            limit.Delete();
        TestSceneApp app("/s");
        app.m_fMaxFrameRate = 100.0f;
        app.ApplyFpsLimit();
        EXPECT_FLOAT_EQ(app.m_fMaxFrameRate, 100.0f);
    }
}

TEST(DeviceInit, GammaControlFiftyLeavesTheRampAndOtherValuesSetACurve)
{
    // A real 64 x 64 device wrapped by a new RecordingDevice for each case, so GammaRampsSet holds
    // only that case's calls.
    RealDevice real(64, 64);
    ASSERT_TRUE(real.IsValid());
    struct Case
    {
        int control;
        float gamma;
        bool set;
        WORD entry128; // of a linear ramp saved at the first call
        WORD entry255;
    };
    // GammaControl 50 is the neutral 1.0 and sets no ramp; 0 maps to 0.5 and 100 to 1.5.
    const Case cases[] = {
        {50, 1.0f, false, 0, 0},
        {0, 0.5f, true, 16384, 32640},  // linear scaling to half
        {100, 1.5f, true, 41284, 65364} // power curve
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        RecordingDevice device(real.Device());
        TestSceneApp app("/s");
        app.m_pd3dDevice = &device;
        SetIntSetting(app, "GammaControl", c.control);
        app.ApplyGamma();
        EXPECT_FLOAT_EQ(app.m_Gamma, c.gamma);
        ASSERT_EQ(device.GammaRampsSet().size(), c.set ? 1u : 0u);
        if (c.set) {
            const D3DGAMMARAMP& ramp = device.GammaRampsSet()[0];
            // Halving a linear ramp whose entries 128 and 255 are 32768 and 65280 gives 16384 and
            // 32640; the 1.5 curve lies above the linear one, at 41284 for entry 128.
            EXPECT_EQ(ramp.red[128], c.entry128);
            EXPECT_EQ(ramp.green[128], c.entry128);
            EXPECT_EQ(ramp.blue[255], c.entry255);
        }
    }
}

namespace {

// A scene that declares its number of items and reports some of them, noting what device-object
// initialisation had set up by then.
class LoadingSceneApp : public TestSceneApp
{
public:
    using TestSceneApp::TestSceneApp;
    // Before anything else of the scene, notes whether the splash target, key bindings and pending
    // sound init exist; it then declares the item total and reports items 0 to reported - 1
    // against it.
    void BuildScene() override
    {
        TestSceneApp::BuildScene();
        splashBeforeScene = m_pSplash != nullptr;
        bindingsBeforeScene = GetKeyBindings().size();
        soundsPendingDuringScene = m_SoundInitPending;
        // The total is set before the first report, so each report's percentage uses it.
        m_LoadingTotal = declared;
        for (unsigned i = 0; i < reported; ++i)
            OnLoadingProgress(static_cast<int>(i), static_cast<int>(declared));
    }

    // The number of items declared to the loading screen.
    unsigned declared = 0;
    // The number of items actually reported, which may fall short of declared.
    unsigned reported = 0;
    bool splashBeforeScene = false;
    size_t bindingsBeforeScene = 0;
    bool soundsPendingDuringScene = false;
};

} // namespace

TEST(DeviceInit, TheWholeRunSetsUpTheDeviceObjectsInOrderAndEndsOnTheFullLoadingScreen)
{
    RealDevice real(640, 480);
    ASSERT_TRUE(real.IsValid());
    // The window the app draws into, sized to the 640 x 480 back buffer.
    HWND window = CreateWindowA("STATIC", "init", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    RegistryValueGuard recording(kMakerKey, "EnableVideoRecording");
    RegistryValueGuard limit(kMakerKey, "CustomFPSLimit");
    // Deleted so the bindings carry no recording key and no registry value changes the frame
    // limit.
    recording.Delete();
    limit.Delete();
    // The scripted tick source reads this variable until it is set back to null after the loop.
    DWORD ticks = 20000;
    UseScriptedTicks(&ticks);
    struct Case
    {
        const char* rule;
        unsigned declared;
        unsigned reported;
        const char* countLine; // null: none
        bool logoReleased;     // the final call finds the 100 % screen drawn already
    };
    const Case cases[] = {
        {"fewer items than declared are logged", 4, 3, "Loading index: 3 of 4 (diff. -1)\n", false},
        {"the declared number of items", 4, 4, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        RecordingDevice device(real.Device());
        device.ScriptResult(RecordingDevice::Call::Present, S_OK, 100);
        // The state manager uses this case's wrapper until it is cleared at the end of the
        // iteration.
        DeviceStateManager::Instance().SetDevice(&device);
        LoadingSceneApp app("/s");
        app.declared = c.declared;
        app.reported = c.reported;
        app.m_pd3dDevice = &device;
        app.m_hWnd = window;
        app.m_bWindowed = true;
        app.m_d3dsdBackBuffer.Width = 640;
        app.m_d3dsdBackBuffer.Height = 480;
        app.m_d3dsdBackBuffer.Format = D3DFMT_X8R8G8B8;
        app.m_FpsLocked = false;
        app.SetDefaultSettings();
        // MonitorAspectRatio 1 (4:3) with emulation on gives the 1.6 picture checked below: 640 /
        // 1.6 = 400 rows at Y = (480 - 400) / 2 = 40; GammaControl 0 sets one ramp.
        const std::pair<const char*, int> settings[] = {{"MonitorAspectRatio", 1}, {"WidescreenMode", 1},
                                                        {"GammaControl", 0},       {"ShowFPS", 1},
                                                        {"DisableSound", 1},       {"DisableMusic", 1}};
        for (const auto& setting : settings)
            SetIntSetting(app, setting.first, setting.second);
        *app.m_Tuning.GetLiveValue("Debug.Console.x") = 16.0f;
        *app.m_Tuning.GetLiveValue("Debug.Console.y") = 123.9f;
        *app.m_Tuning.GetLiveValue("Debug.Console.LineHeight") = 14.0f;
        *app.m_Tuning.GetLiveValue("Debug.VectorsLength") = 0.25f;
        LogWatch log;

        // Returns 0 when every step succeeded.
        EXPECT_EQ(app.InitDeviceObjects(), 0);

        // The debug overlay and its tuning links, each called at once.
        EXPECT_EQ(CDebugInfo::GetInstance().GetConsoleY(), 123);
        EXPECT_FLOAT_EQ(Mesh::GetDebugVectorLength(), 0.25f);
        // Before any change, the depth bias is the registered default.
        EXPECT_FLOAT_EQ(GetMultipassDepthBias(), -0.00001f) << "registered with its default";
        EXPECT_TRUE(app.m_Tuning.HasParameter("Debug.TimerSpeed"));
        *app.m_Tuning.GetLiveValue("MultipassDepthBias") = -0.002f;
        // Notifying the change passes the new live value on.
        app.m_Tuning.NotifyChanged("MultipassDepthBias");
        EXPECT_FLOAT_EQ(GetMultipassDepthBias(), -0.002f) << "and again on every change";

        // Viewports and widescreen emulation on a 4:3 monitor, the font, the gamma ramp.
        EXPECT_TRUE(app.m_WidescreenOn);
        EXPECT_EQ(app.m_LetterboxViewport.Y, 40u);
        EXPECT_EQ(app.m_LetterboxViewport.Height, 400u);
        EXPECT_FLOAT_EQ(app.m_AspectRatio, 1.6f);
        EXPECT_FALSE(app.m_MonitorIsWide);
        EXPECT_GT(app.m_TextScale, 0.0f);
        EXPECT_EQ(device.GammaRampsSet().size(), 1u);

        // Bindings and the splash target exist before the scene is built; the sounds come after.
        EXPECT_TRUE(app.splashBeforeScene);
        EXPECT_EQ(app.bindingsBeforeScene, 6u) << "F1, W, F, M, P and S";
        // Sound init is still pending while the scene is built; the log below shows its start
        // before its end.
        EXPECT_TRUE(app.soundsPendingDuringScene);
        EXPECT_EQ(app.m_ShowFps, 1);
        const std::vector<std::string>& lines = log.Messages();
        // Returns the index of the first matching line, or lines.size() when the line is absent,
        // so a comparison against the size proves the line was logged.
        const auto at = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) - lines.begin();
        };
        EXPECT_LT(at("Sound initialization..."), at("Sound initialization completed")) << log.Text();
        // The end line is present and, with the line above, comes after the start.
        EXPECT_LT(at("Sound initialization completed"), static_cast<std::ptrdiff_t>(lines.size())) << log.Text();
        if (c.countLine)
            EXPECT_TRUE(log.Contains(c.countLine)) << log.Text();
        else
            EXPECT_FALSE(log.Contains("Loading index")) << log.Text();

        // The first item's screen is presented; the 100 % screen goes into the splash target.
        std::vector<std::string> screens;
        // Keeps only the loading-screen calls.
        for (const std::string& call : app.calls)
            if (call.rfind("Screen ", 0) == 0)
                screens.push_back(call);
        // With 4 declared items the first item is screen 25, and no other percentage is drawn
        // before 100, whether 3 or 4 items were reported.
        EXPECT_EQ(screens, (std::vector<std::string>{"Screen 25", "Screen 100"}));
        // Only the first screen is presented; the 100 % screen goes into the splash target
        // instead.
        EXPECT_EQ(device.Count(RecordingDevice::Call::Present), 1u);
        ASSERT_NE(app.m_pSplash, nullptr);
        EXPECT_TRUE(app.m_pSplash->IsValid());
        // The logo texture is released only when every declared item was reported.
        EXPECT_EQ(app.m_pLogoTexture == nullptr, c.logoReleased);
        // The splash is deleted and the libraries unloaded each round, while this case's
        // RecordingDevice is still in scope.
        delete app.m_pSplash;
        app.m_pSplash = nullptr;
        app.UnloadLibraries();
        DeviceStateManager::Instance().SetDevice(nullptr);
    }
    UseScriptedTicks(nullptr);
    DestroyWindow(window);
}
