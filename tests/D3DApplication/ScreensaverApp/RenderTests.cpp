// Each frame's clear, viewports, overlay and statistics on the real device: the two-step clear
// of widescreen emulation by its pixels, the ultra-wide overlay viewport, the frame-rate text's
// colour read only when shown, the first frame's memory report, and the frame-rate samples.
#include "TestSceneApp.h"

#include "../d3dapp/ScriptedSystem.h"

#include "CachedText.h"
#include "Engine/DeviceStateManager.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "RealDevice.h"
#include "RecordingDevice.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

class FrameRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Real.IsValid());
        DeviceStateManager::Instance().SetDevice(&m_Device);
    }
    void TearDown() override { DeviceStateManager::Instance().SetDevice(nullptr); }

    // An application on the 256 x 192 back buffer, letterboxed to 256 x 160 at y 16.
    void Prepare(TestSceneApp& app)
    {
        app.m_pd3dDevice = &m_Device;
        app.m_d3dsdBackBuffer.Width = 256;
        app.m_d3dsdBackBuffer.Height = 192;
        app.m_FullViewport = {0, 0, 256, 192, 0.0f, 1.0f};
        app.m_LetterboxViewport = {0, 16, 256, 160, 0.0f, 1.0f};
        app.m_pTextFader = &m_Fader;
    }
    D3DVIEWPORT9 Viewport()
    {
        D3DVIEWPORT9 viewport = {};
        m_Real.Device()->GetViewport(&viewport);
        return viewport;
    }

    RealDevice m_Real{256, 192};
    RecordingDevice m_Device{m_Real.Device()};
    ManualClock m_Clock;
    TextFader m_Fader{&m_Clock};
};

} // namespace

TEST_F(FrameRender, WidescreenEmulationClearsTheBarsBlackAndThePictureInTheClearColour)
{
    struct Case
    {
        const char* rule;
        bool widescreen;
        bool ultraWide;
        D3DCOLOR clear;
        std::uint32_t bar;
        std::uint32_t picture;
        DWORD viewportTopAfter;
    };
    const Case cases[] = {
        {"widescreen emulation", true, false, 0xFF204060, 0x000000, 0x204060, 0},
        {"a clear colour of 0 clears once", true, false, 0, 0x000000, 0x000000, 0},
        {"no emulation", false, false, 0xFF204060, 0x204060, 0x204060, 0},
        {"ultra-wide: the overlay stays letterboxed", false, true, 0xFF204060, 0x000000, 0x204060, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        m_Real.Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
        TestSceneApp app("/s");
        Prepare(app);
        app.m_WidescreenOn = c.widescreen;
        app.m_UltraWide = c.ultraWide;
        app.m_ClearColour = c.clear;
        EXPECT_EQ(app.Render(), 0);
        EXPECT_EQ(m_Real.BackBufferPixel(100, 5) & 0xFFFFFF, c.bar);
        EXPECT_EQ(m_Real.BackBufferPixel(100, 186) & 0xFFFFFF, c.bar);
        EXPECT_EQ(m_Real.BackBufferPixel(100, 100) & 0xFFFFFF, c.picture);
        EXPECT_EQ(Viewport().Y, c.viewportTopAfter);
        EXPECT_TRUE(app.m_FirstFrameRendered);
        EXPECT_EQ(app.calls, std::vector<std::string>{"Update"});
        m_Real.Device()->SetViewport(&app.m_FullViewport);
    }
}

TEST_F(FrameRender, TheFrameRateTextReadsTheLogoColourOnlyWhenShown)
{
    TestSceneApp app("/s");
    Prepare(app);
    app.Render();
    EXPECT_FALSE(app.m_Tuning.HasParameter("LogoColorR"));
    EXPECT_TRUE(app.m_TextBatch.GetItems().empty()) << "the batch is cleared after drawing";

    app.m_ShowFps = 1;
    app.Render();
    EXPECT_TRUE(app.m_Tuning.HasParameter("LogoColorR"));
    EXPECT_TRUE(app.m_Tuning.HasParameter("LogoColorB"));
}

TEST_F(FrameRender, TheFirstFrameLogsTheVideoMemoryEvenWhenNothingIsDrawn)
{
    TestSceneApp app("/s");
    Prepare(app);
    m_Device.ScriptResult(RecordingDevice::Call::BeginScene, D3DERR_DEVICELOST);
    LogWatch first;
    app.Render();
    EXPECT_TRUE(first.Contains("Total video memory used: ")) << first.Text();
    EXPECT_TRUE(first.Contains(" loaded textures: ")) << first.Text();
    EXPECT_EQ(app.m_FrameCount, 0u);
    EXPECT_FALSE(app.m_FirstFrameRendered);
    EXPECT_TRUE(app.calls.empty());

    LogWatch second;
    app.Render();
    EXPECT_FALSE(second.Contains("Total video memory used: "));
    EXPECT_EQ(app.m_FrameCount, 1u);
}

TEST_F(FrameRender, TheLowestFrameRateIgnoresSamplesOfOneOrLess)
{
    struct Case
    {
        std::vector<float> rates;
        float lowest;
        float highest;
    };
    const Case cases[] = {{{0.5f, 30.0f, 20.0f, 1.0f, 40.0f}, 20.0f, 40.0f}, {{0.5f, 1.0f, 0.0f}, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        TestSceneApp app("/s");
        Prepare(app);
        for (float rate : c.rates) {
            app.m_fFPS = rate;
            app.Render();
        }
        EXPECT_FLOAT_EQ(app.m_LowestFps, c.lowest);
        EXPECT_FLOAT_EQ(app.m_HighestFps, c.highest);
        EXPECT_EQ(app.m_FrameCount, c.rates.size());
    }
}

TEST_F(FrameRender, TheAverageIsTheFramesAfterTheFirstOverTheTimeBetweenTheirStartsAndTheExtremesComeFromTheSamples)
{
    // Runs through the framework's frame step on the scripted millisecond clock, each a list of
    // legs of frames at a fixed interval; the first frame is at tick 10000. The statistics are
    // logged at the last frame's own tick (as when testing mode's stepped clock ends the run),
    // one interval later and an hour later, and say the same each time: the time after the last
    // frame began is not the frames'. The frame clock and the application clock stand still
    // throughout: the average is measured on the millisecond clock alone.
    struct Leg
    {
        int frames;
        DWORD milliseconds;
    };
    struct Case
    {
        const char* run;
        std::vector<Leg> legs;
        const char* line;
    };
    const Case cases[] = {
        {"shorter than one sample", {{20, 40}}, "Average FPS: 25.0 (lowest: 25.0, highest: 25.0)"},
        {"every frame slower than a sample", {{3, 5000}}, "Average FPS: 0.2 (lowest: 0.2, highest: 0.2)"},
        {"two frames", {{2, 250}}, "Average FPS: 4.0 (lowest: 4.0, highest: 4.0)"},
        {"one sample", {{28, 40}}, "Average FPS: 25.0 (lowest: 25.0, highest: 25.0)"},
        {"testing mode's 104 frames", {{104, 40}}, "Average FPS: 25.0 (lowest: 25.0, highest: 25.0)"},
        {"one sample and a faster tail", {{28, 40}, {10, 10}}, "Average FPS: 30.6 (lowest: 25.0, highest: 25.0)"},
        {"two rates", {{28, 40}, {60, 20}}, "Average FPS: 37.8 (lowest: 25.0, highest: 48.0)"},
        {"a frame of five seconds between two samples",
         {{28, 40}, {1, 5000}, {28, 40}},
         "Average FPS: 7.8 (lowest: 25.0, highest: 25.0)"},
    };
    DWORD ticks = 0;
    UseScriptedTicks(&ticks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        TestSceneApp app("/s");
        Prepare(app);
        app.m_pFrameClock = &m_Clock;
        app.m_AppClock.SetTime(3.0f);
        ticks = 10000;
        DWORD lastStart = 0;
        DWORD lastInterval = 0;
        for (const Leg& leg : c.legs)
            for (int frame = 0; frame < leg.frames; ++frame) {
                lastStart = ticks;
                lastInterval = leg.milliseconds;
                ASSERT_EQ(app.StepFrame(), S_OK);
                ticks += leg.milliseconds;
            }
        for (const DWORD logged : {lastStart, lastStart + lastInterval, lastStart + 3600000}) {
            ticks = logged;
            LogWatch log;
            app.LogRunStatistics();
            EXPECT_TRUE(log.Contains(std::string(c.line) + "\n")) << "logged at " << logged << ": " << log.Text();
        }
    }

    // One frame, or two at one tick: no rate to log.
    for (const int frames : {1, 2}) {
        TestSceneApp app("/s");
        Prepare(app);
        app.m_pFrameClock = &m_Clock;
        ticks = 20000;
        for (int frame = 0; frame < frames; ++frame)
            ASSERT_EQ(app.StepFrame(), S_OK);
        ticks = 30000;
        LogWatch log;
        app.LogRunStatistics();
        EXPECT_FALSE(log.Contains("Average FPS")) << frames << " frames at one tick: " << log.Text();
    }
    UseScriptedTicks(nullptr);
}

namespace {

// The back buffer as a picture file a person can look at, in the test's working folder.
void SaveBackBuffer(IDirect3DDevice9* device, const char* file)
{
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file, D3DXIFF_PNG, backBuffer, nullptr, nullptr), D3D_OK);
    backBuffer->Release();
}

// Pixels of the back buffer (640 wide) in the rectangle that are neither black nor the
// background.
int InkIn(RealDevice& real, UINT left, UINT top, UINT right, UINT bottom, std::uint32_t background)
{
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(real.Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        return 0;
    const std::vector<std::uint32_t> pixels = real.ReadPixels(backBuffer);
    backBuffer->Release();
    int ink = 0;
    for (UINT y = top; y < bottom && !pixels.empty(); ++y)
        for (UINT x = left; x < right; ++x) {
            const std::uint32_t pixel = pixels[y * 640 + x] & 0xFFFFFF;
            ink += pixel != 0 && pixel != background;
        }
    return ink;
}

} // namespace

TEST(ScreensaverPictures, TheLoadingScreenAndAFrameWithTheHelp)
{
    RealDevice real(640, 480);
    ASSERT_TRUE(real.IsValid());
    RecordingDevice device(real.Device());
    device.ScriptResult(RecordingDevice::Call::Present, S_OK, 100);
    DeviceStateManager::Instance().SetDevice(&device);
    DWORD ticks = 5000;
    UseScriptedTicks(&ticks);
    HWND window = CreateWindowA("STATIC", "pictures", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ManualClock clock;
    TextFader fader(&clock);
    {
        TestSceneApp app("/s");
        app.m_pd3dDevice = &device;
        app.m_hWnd = window;
        app.m_d3dsdBackBuffer.Width = 640;
        app.m_d3dsdBackBuffer.Height = 480;
        app.m_FullViewport = {0, 0, 640, 480, 0.0f, 1.0f};
        app.m_pFrameClock = &clock;
        app.m_pTextFader = &fader;
        app.SetDefaultSettings();
        app.LoadTextFont();
        app.RegisterKeyBindings();
        app.m_LoadingTotal = 3;
        app.DrawLoadingScreen(2);
        SaveBackBuffer(real.Device(), "loading_screen.png");
        EXPECT_GT(InkIn(real, 200, 360, 440, 390, 0), 0) << "the percentage text";
        EXPECT_EQ(real.BackBufferPixel(300, 400) & 0xFFFFFF, 0xFFFFFFu) << "the bar at two thirds";

        *app.m_Tuning.GetLiveValue("LogoColorR") = 255.0f;
        *app.m_Tuning.GetLiveValue("LogoColorG") = 200.0f;
        *app.m_Tuning.GetLiveValue("LogoColorB") = 64.0f;
        app.m_ClearColour = D3DCOLOR_XRGB(32, 48, 96);
        app.OnBoundKey(VK_F1);
        // The first frame still draws the last loading texts; the help is in the next one.
        clock.Set(2.9);
        app.Render();
        clock.Set(3.0);
        app.Render();
        SaveBackBuffer(real.Device(), "frame_with_help.png");
        EXPECT_GT(InkIn(real, 20, 60, 300, 200, 0x203060), 0) << "the help list";
    }
    DestroyWindow(window);
    UseScriptedTicks(nullptr);
    DeviceStateManager::Instance().SetDevice(nullptr);
}
