// The pure steps of device-object initialisation as tables: letterboxed viewports, the
// monitor's aspect ratio, the widescreen start rule and the CustomFPSLimit value.
#include "ScreensaverRegistry.h"
#include "TestSceneApp.h"

#include "LogWatch.h"

#include <gtest/gtest.h>

namespace {

void SetIntSetting(TestSceneApp& app, const char* name, int value)
{
    SettingsNode node;
    node.InitInt(value);
    app.m_Settings.GetOrAdd(name) = std::move(node);
}

// One monitor driven by one adapter whose desktop mode is width x height.
void OneMonitor(TestSceneApp& app, UINT width, UINT height)
{
    app.m_Adapters.resize(1);
    app.m_Adapters[0].d3ddmDesktop.Width = width;
    app.m_Adapters[0].d3ddmDesktop.Height = height;
    app.m_dwNumMonitors = 1;
    app.m_Monitors[0].nAdapter = 0;
    app.m_Monitors[0].dwRefreshRate = 75;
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
    const Case cases[] = {
        {1024, 768, 1, {0, 64, 1024, 640, 0.0f, 1.0f}, false},
        {1280, 1024, 0, {0, 112, 1280, 800, 0.0f, 1.0f}, false},
        {2560, 1080, 4, {416, 0, 1728, 1080, 0.0f, 1.0f}, false},
        {5760, 1080, 4, {960, 0, 3840, 1080, 0.0f, 1.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        TestSceneApp app("/s");
        app.SetDefaultSettings();
        SetIntSetting(app, "MonitorAspectRatio", c.monitorAspect);
        OneMonitor(app, c.width, c.height);
        const D3DVIEWPORT9 full = {0, 0, c.width, c.height, 0.0f, 1.0f};
        app.SetUpViewports(full);
        EXPECT_EQ(app.m_FullViewport.Width, c.width);
        const D3DVIEWPORT9& box = app.m_LetterboxViewport;
        EXPECT_EQ(box.X, c.letterbox.X);
        EXPECT_EQ(box.Y, c.letterbox.Y);
        EXPECT_EQ(box.Width, c.letterbox.Width);
        EXPECT_EQ(box.Height, c.letterbox.Height);
        EXPECT_EQ(app.m_UltraWide, c.ultraWide);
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
    const Case cases[] = {{0, 1.25f},       {1, 4.0f / 3.0f}, {2, 16.0f / 9.0f}, {3, 1.6f}, {4, 1680.0f / 1050.0f},
                          {5, 7.0f / 3.0f}, {6, 1.5f},        {-1, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        TestSceneApp app("/s");
        app.SetDefaultSettings();
        OneMonitor(app, 1680, 1050);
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
        OneMonitor(app, c.desktopWidth, c.desktopWidth == 1280 ? 1024 : (c.desktopWidth == 1920 ? 1080 : 768));
        SetIntSetting(app, "WidescreenMode", c.widescreen);
        if (c.monitorAspect >= 0) {
            SetIntSetting(app, "MonitorAspectRatio", c.monitorAspect);
        } else {
            SettingsNode text;
            text.InitText("wide");
            app.m_Settings.GetOrAdd("MonitorAspectRatio") = std::move(text);
        }
        EXPECT_EQ(app.ShouldStartWidescreen(), c.on);
    }
}

TEST(DeviceInit, CustomFpsLimitTakesWholeNumbersOnly)
{
    RegistryValueGuard limit(kMakerKey, "CustomFPSLimit");
    struct Case
    {
        const char* text;
        float limit;
        bool logged;
    };
    const Case cases[] = {{"0", 75.0f, false},          {"45", 45.0f, false}, {"+30", 30.0f, false},
                          {"-5", 75.0f, false},         {"4x", 100.0f, true}, {" 45", 100.0f, true},
                          {"99999999999", 100.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        limit.Set(c.text);
        TestSceneApp app("/s");
        OneMonitor(app, 1024, 768);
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
