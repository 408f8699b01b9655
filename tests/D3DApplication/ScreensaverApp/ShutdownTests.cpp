// Run, shutdown and release: the statistics lines, the settings written back, the release order
// by its log lines, the run's wallpaper clean-up, the sound volumes, and the device reset hook.
#include "ProgramRun.h"
#include "ScreensaverRegistry.h"
#include "TestSceneApp.h"

#include "../../Sound/SoundTestSupport.h"
#include "../d3dapp/RecordingDesktopRenderer.h"
#include "../d3dapp/ScriptedSystem.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GlobalTimer.h"
#include "FakeDirectSound.h"
#include "LoopbackHttpServer.h"
#include "RealDevice.h"
#include "RecordingDevice.h"
#include "Registry.h"
#include "RenderToDesktop.h"
#include "ScreensaverServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

std::vector<std::string> Without(std::vector<std::string> lines, const std::string& prefix)
{
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) != 0; }),
                lines.end());
    return lines;
}

// A quit message already waiting, so that the framework's loop ends at once; the loop leaves
// it in the queue, so it is taken away afterwards.
int RunUntilQuit(TestSceneApp& app)
{
    PostQuitMessage(0);
    const int result = app.Run();
    MSG message;
    PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    return result;
}

} // namespace

TEST(ScreensaverShutdown, ReleasesInItsOrderAndWritesNoStatisticsWithoutFrames)
{
    TestSceneApp app("/s");
    app.m_CloseEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const size_t mark = LogMark();
    EXPECT_EQ(app.DestroyDeviceObjects(), 0);
    const std::vector<std::string> lines = LogLinesSince(mark);
    const std::vector<std::string> steps = {"Deleting resources...", "Delete m_pMainScene",
                                            "Delete sounds",         "Releasing DirectSound",
                                            "Releasing managers",    "Deleting resources completed"};
    std::vector<std::string> seen;
    for (const std::string& line : lines)
        if (std::find(steps.begin(), steps.end(), line) != steps.end())
            seen.push_back(line);
    EXPECT_EQ(seen, steps) << LogSince(mark);
    EXPECT_TRUE(Without(lines, "Average FPS").empty()) << "statistics without a frame";
    EXPECT_EQ(app.calls, std::vector<std::string>{"ReleaseRenderTargets"});
    EXPECT_EQ(app.m_CloseEvent, nullptr);
    EXPECT_EQ(app.m_strWindowTitle, nullptr);
}

TEST(ScreensaverShutdown, TheAverageIsTheFramesOverTheRunsTimeOnTheFrameworksClock)
{
    // 700 frames after the first over the 28 s of the framework's millisecond clock from the
    // first frame's start to the last's, logged 5 s after the last began; the samples' lowest and
    // highest are kept, and a run without a sample above one frame a second shows its average
    // for both. Neither the frame clock, the application clock nor the framework's timer, each
    // restarted or paused on its own, says otherwise.
    const struct
    {
        const char* run;
        bool sampled;
        const char* line;
    } cases[] = {
        {"with samples", true, "Average FPS: 25.0 (lowest: 20.0, highest: 30.0)"},
        {"without a sample", false, "Average FPS: 25.0 (lowest: 25.0, highest: 25.0)"},
    };
    DWORD ticks = 43000;
    UseScriptedTicks(&ticks);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        TestSceneApp app("/s");
        app.m_AppClock.SetTime(10.0f);
        app.m_pAppTimer->SetTime(1000.0f);
        app.m_StatsStartTick = 10000;
        app.m_StatsLastTick = 38000;
        app.m_FrameCount = 701;
        app.m_FpsSampled = c.sampled;
        app.m_LowestFps = c.sampled ? 20.0f : 0.0f;
        app.m_HighestFps = c.sampled ? 30.0f : 0.0f;
        const size_t mark = LogMark();
        app.DestroyDeviceObjects();
        const std::vector<std::string> lines = Without(LogLinesSince(mark), "Average FPS");
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << LogSince(mark);
    }
    UseScriptedTicks(nullptr);
}

TEST(ScreensaverShutdown, OnlySettingsChangedInTheRunAreWrittenBack)
{
    RegistryValueGuard showFps(kProductKey, "ShowFPS");
    RegistryValueGuard widescreen(kProductKey, "WidescreenMode");
    showFps.Set("2: 0");
    widescreen.Delete();

    TestSceneApp app("/s");
    // Toggled on and off again: still written, with the final value.
    app.m_ShowFps = 1;
    app.m_ShowFpsChanged = true;
    app.m_ShowFps = 0;
    app.m_ShowFps = 1;
    app.m_WidescreenOn = true;
    app.DestroyDeviceObjects();

    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "ShowFPS", value, true);
    EXPECT_EQ(value, "2: 1");
    EXPECT_TRUE(FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "WidescreenMode", value, true)))
        << "WidescreenMode written although unchanged";
}

TEST(ScreensaverShutdown, ScreensaverModeTouchesNeitherTrayNorDesktop)
{
    ScriptedWallpaperSystem& system = UseScriptedWallpaperSystem();
    UseRecordingRenderers();
    system.composition = false;
    // A screensaver run, and a wallpaper run whose output was never set up.
    for (const char* commandLine : {"/s", "/w"}) {
        SCOPED_TRACE(commandLine);
        TestSceneApp app(commandLine);
        app.m_pRenderToDesktop = new RenderToDesktop;
        ASSERT_EQ(app.m_pRenderToDesktop->InitOverlay(64, 64), S_OK);
        EXPECT_EQ(RunUntilQuit(app), 0);
        EXPECT_TRUE(app.m_pRenderToDesktop->HasRenderer()) << "the desktop renderer was released";
        EXPECT_TRUE(system.compositionSwitches.empty());
    }
    UseSystemCalls();
}

TEST(ScreensaverShutdown, CompositionAlreadyOnIsNotSwitchedAgain)
{
    ScriptedWallpaperSystem& system = UseScriptedWallpaperSystem();
    UseRecordingRenderers();
    for (bool compositionOn : {true, false}) {
        SCOPED_TRACE(compositionOn ? "composition on" : "composition off");
        system.composition = compositionOn;
        system.compositionSwitches.clear();
        TestSceneApp app("/w");
        app.m_bWallpaperOutput = true;
        // An active desktop renderer that saved nothing: its restore has nothing to put back.
        app.m_pRenderToDesktop = new RenderToDesktop;
        ASSERT_EQ(app.m_pRenderToDesktop->InitOverlay(64, 64), S_OK);
        RunUntilQuit(app);
        EXPECT_FALSE(app.m_pRenderToDesktop->HasRenderer()) << "the renderers were not released";
        if (compositionOn)
            EXPECT_TRUE(system.compositionSwitches.empty());
        else
            EXPECT_EQ(system.compositionSwitches, std::vector<bool>{true});
    }
    UseSystemCalls();
}

TEST(ScreensaverSounds, VolumesFollowThePercentageOfTheSettingAndNothingAfterUnloading)
{
    FakeDirectSound fake;
    FakeSoundDevice device(fake);
    ASSERT_EQ(device.Init(), S_OK);
    TestSceneApp app("/s");
    SettingsNode value;
    value.InitInt(80);
    app.m_Settings.GetOrAdd("SoundsVolumePercentage") = std::move(value);
    for (bool is3D : {false, true}) {
        auto* effect = new SoundObject;
        ASSERT_EQ(effect->Create(0, "ToneMono.wav", SoundObject::ReaderWave, is3D, false), S_OK);
        app.m_Sounds.push_back(effect);
    }

    app.SetSoundsVolume(50, false);
    EXPECT_EQ(app.m_Sounds[0]->GetVolume(), 40);
    EXPECT_EQ(app.m_Sounds[1]->GetVolume(), 40);
    app.SetSoundsVolume(33, true);
    EXPECT_EQ(app.m_Sounds[0]->GetVolume(), 40) << "a sound without a 3D buffer changed";
    EXPECT_EQ(app.m_Sounds[1]->GetVolume(), 26) << "26.4 truncated";

    app.UnloadLibraries();
    EXPECT_EQ(std::count(app.m_Sounds.begin(), app.m_Sounds.end(), nullptr), 2);
    EXPECT_TRUE(g_SoundObjects.empty());
    app.SetSoundsVolume(100, false);
}

namespace {

class DeviceReset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Real.IsValid());
        DeviceStateManager::Instance().SetDevice(&m_Device);
    }
    void TearDown() override
    {
        GetGlobalTimer()->Resume();
        DeviceStateManager::Instance().SetDevice(nullptr);
    }

    RealDevice m_Real{64, 64};
    RecordingDevice m_Device{m_Real.Device()};
};

} // namespace

namespace {

std::vector<DWORD> g_ResetWaits;

void WINAPI NoteResetWait(DWORD milliseconds)
{
    g_ResetWaits.push_back(milliseconds);
}

// The manager's wait after a failed reset, noted instead of slept while it lives.
class NotedResetWaits
{
public:
    NotedResetWaits()
    {
        g_ResetWaits.clear();
        DeviceStateManager::Instance().SetSleepFunction(&NoteResetWait);
    }
    ~NotedResetWaits() { DeviceStateManager::Instance().SetSleepFunction(&::Sleep); }
    NotedResetWaits(const NotedResetWaits&) = delete;
    NotedResetWaits& operator=(const NotedResetWaits&) = delete;
};

int64_t PerformanceCount()
{
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

} // namespace

TEST_F(DeviceReset, AFailedResetKeepsTheClockPausedAndTheNextOneResumesItWithoutAJump)
{
    TestSceneApp app("/s");
    app.m_d3dCaps.TextureFilterCaps = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR;
    app.m_d3dpp = m_Real.PresentParameters();
    ASSERT_FALSE(IsDebugTime()) << "the frame clock must run on the performance counter";
    NotedResetWaits waits;
    CTimer* clock = GetGlobalTimer();
    clock->Update();
    clock->Pause();
    const double frozen = clock->GetTime();

    m_Device.ScriptResult(RecordingDevice::Call::Reset, D3DERR_DEVICELOST);
    m_Device.ClearRecords();
    EXPECT_EQ(app.RestoreDeviceObjects(), 0);
    EXPECT_EQ(g_ResetWaits, std::vector<DWORD>{500}) << "the failed reset waits 500 ms before it gives up";
    EXPECT_GT(m_Device.Count(RecordingDevice::Call::SetRenderState), 0u) << "texture quality not applied";
    clock->Update();
    EXPECT_EQ(clock->GetTime(), frozen) << "the clock ran on after a failed reset";

    // The frame clock reads the same performance counter as the test: after the resume it may
    // gain at most the counter's span from before the reset to after the update. A clock that
    // counted the lost device's span would gain the time since the pause on top.
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    m_Device.ClearRecords();
    const int64_t beforeReset = PerformanceCount();
    EXPECT_EQ(app.RestoreDeviceObjects(), 0);
    clock->Update();
    const int64_t afterUpdate = PerformanceCount();
    EXPECT_GT(m_Device.Count(RecordingDevice::Call::SetRenderState), 0u);
    EXPECT_EQ(g_ResetWaits.size(), 1u) << "a reset that succeeds does not wait";
    const double resumedSpan = static_cast<double>(afterUpdate - beforeReset) / static_cast<double>(frequency.QuadPart);
    EXPECT_GE(clock->GetTime(), frozen);
    EXPECT_LE(clock->GetTime() - frozen, resumedSpan + 1e-9) << "the clock jumped over the time the device was lost";
}

TEST(ScreensaverShutdown, TheEndHitLeavesThroughTheLivingTransportWhenTheApplicationGoes)
{
    LoopbackHttpServer server;
    ASSERT_NE(server.Port(), 0);
    RegistryValueGuard host(kMakerKey, "AnalyticsHost");
    RegistryValueGuard port(kMakerKey, "AnalyticsPort");
    RegistryValueGuard secure(kMakerKey, "AnalyticsSecure");
    RegistryValueGuard disable(kMakerKey, "DisableAnalytics");
    RegistryValueGuard clientId(kMakerKey, "ClientGuid");
    RegistryValueGuard sessions(kMakerKey, "SessionCount");
    host.Set("127.0.0.1");
    port.Set(std::to_string(server.Port()));
    secure.Set("0");
    disable.Delete();

    ScriptedScreensaverPlatform platform;
    GuardedTransport::Record transport;
    platform.transportRecord = &transport;
    {
        TestSceneApp app("/s");
        // What Create does around the device: the services, then the start unless switched off.
        app.InstallAnalyticsServices();
        ASSERT_FALSE(GetScreensaverServices().IsAnalyticsDisabled());
        GetScreensaverServices().StartAnalytics();
        ASSERT_TRUE(server.WaitForRequests(3, ProgramRun::kDefaultWaitMs)) << "the start-up hits";
    }
    EXPECT_TRUE(transport.deleted);
    EXPECT_EQ(transport.afterDeletion, 0) << "a hit was sent through the deleted transport";
    EXPECT_EQ(transport.forwarded, 4) << "timing, page view, screen view and the end";
    ASSERT_TRUE(server.WaitForRequests(4, ProgramRun::kDefaultWaitMs)) << "the end hit never arrived";
    const std::vector<LoopbackHttpServer::Request> requests = server.Requests();
    EXPECT_NE(requests.back().line.find("&en=end&"), std::string::npos) << requests.back().line;
}
