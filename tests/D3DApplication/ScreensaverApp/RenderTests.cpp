// Each frame's clear, viewports, overlay and statistics on the real device: the two-step clear
// of widescreen emulation by its pixels, the ultra-wide overlay viewport, the frame-rate text's
// colour read only when shown, the first frame's memory report, and the frame-rate samples.
#include "TestSceneApp.h"

#include "CachedText.h"
#include "Engine/DeviceStateManager.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "RealDevice.h"
#include "RecordingDevice.h"

#include <gtest/gtest.h>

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
