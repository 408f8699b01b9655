#include "Engine/DeviceStateManager.h"
#include "GoogleAnalytics4.h"
#include "LoopTest.h"
#include "RecordingTransport.h"
#include "RenderToTexture/RenderToTexture.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using MainLoop = LoopTest;

// The real analytics client over a recording transport that writes every hit's event name
// into the application's record of calls.
std::shared_ptr<GoogleAnalytics4> RecordingAnalytics(RecordingTransport& transport, std::vector<std::string>& calls)
{
    transport.onRequest = [&calls](const RecordingTransport::Hit& hit) { calls.push_back("Hit " + hit.Field("en")); };
    return std::make_shared<GoogleAnalytics4>(1, "CLIENT", false, transport, "G-TEST000000", "https://origin.test");
}

// The shared real device's back-buffer pixel at (x, y).
uint32_t BackBufferPixel(UINT x, UINT y)
{
    return SharedRealDevice().BackBufferPixel(x, y);
}

void ExpectColourNear(uint32_t actual, uint32_t expected, int tolerance, const std::string& what)
{
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        EXPECT_LE(std::abs(a - e), tolerance) << what << ": 0x" << std::hex << actual << " against 0x" << expected;
    }
}

TEST_F(MainLoop, EachIdlePassChecksEventsAndPowerSendsTheHeartbeatThenRendersAndPresentsInTurn)
{
    RecordingTransport transport;
    LoopApp app;
    StartApp(app);
    app.m_pAnalytics = RecordingAnalytics(transport, app.calls);
    app.appTimer->time = 301.0;
    // The second pass renders but may not present; the third presents that frame without
    // rendering another.
    app.timeToRender = {true, false, true};
    app.onPass = [](int pass) {
        if (pass == 3)
            PostQuitMessage(7);
    };

    EXPECT_EQ(app.Run(), 7);

    const std::vector<std::vector<std::string>> passes = {
        {"CheckControlEvents", "PollMonitorPowerState", "Hit page_view", "TestCooperativeLevel", "Render",
         "IsTimeToRender", "CanPresent", "Present"},
        {"CheckControlEvents", "PollMonitorPowerState", "TestCooperativeLevel", "Render", "IsTimeToRender"},
        {"CheckControlEvents", "PollMonitorPowerState", "IsTimeToRender", "CanPresent", "Present"}};
    std::vector<std::string> expected;
    for (const std::vector<std::string>& pass : passes)
        expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(app.calls, expected);
    EXPECT_EQ(m_Platform.sleeps, std::vector<DWORD>{1});
    EXPECT_EQ(app.m_dwFrameCount, 2u);
    // The first frame starts scene time and the application timer.
    EXPECT_EQ(app.frameClock.calls, (std::vector<std::string>{"Update", "Resume", "Update"}));
    EXPECT_EQ(app.appTimer->calls, std::vector<std::string>{"SetTime 0.000000"});
    EXPECT_FLOAT_EQ(app.m_fLastHeartbeat, 301.0f);
    // The client's last hit ("end") still finds the record of calls.
    app.m_pAnalytics.reset();
    app.ReleaseDisplayDevice();
}

TEST_F(MainLoop, TheHeartbeatSendsAnEventAfterFiveMinutesAndAScreenViewAfterHalfAnHour)
{
    RecordingTransport transport;
    LoopApp app;
    StartApp(app);
    app.m_bActive = false;
    app.m_pAnalytics = RecordingAnalytics(transport, app.calls);
    app.m_strScreenName = "Harbour";
    // The application timer at each idle pass: 300 s of silence are not yet enough.
    const double times[] = {300.0, 300.5, 600.5, 2401.0};
    app.onPass = [&](int pass) {
        if (pass > 4)
            PostQuitMessage(0);
        else
            app.appTimer->time = times[pass - 1];
    };
    app.Run();

    std::vector<std::string> heartbeats;
    for (const std::string& call : app.calls)
        if (call.rfind("Hit", 0) == 0)
            heartbeats.push_back(call);
    // "supportSession" goes out as a page view; the screen view as a page view and its event.
    EXPECT_EQ(heartbeats, (std::vector<std::string>{"Hit page_view", "Hit page_view", "Hit ScreenView"}));
    EXPECT_EQ(transport.hits.back().Field("ep.page_location"), "Harbour");
    // An inactive application does not sleep: it waits up to 100 ms per pass for a message.
    EXPECT_TRUE(m_Platform.sleeps.empty());
    ASSERT_EQ(m_Platform.waits.size(), 5u);
    for (const ScriptedPlatform::Wait& wait : m_Platform.waits) {
        EXPECT_TRUE(wait.events.empty());
        EXPECT_EQ(wait.milliseconds, 100u);
    }
    app.m_pAnalytics.reset();
    app.ReleaseDisplayDevice();
}

TEST_F(MainLoop, AnInactivePassWaitsForAMessageOrTheApplicationsEventsAndAMessageEndsTheWait)
{
    LoopApp app;
    StartApp(app);
    app.m_bActive = false;
    const HANDLE closeRequest = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CD3DApplication::IdleWait wait;
    wait.count = 1;
    wait.events[0] = closeRequest;
    wait.milliseconds = 700;
    app.idleWait = wait;
    app.onPass = [](int pass) {
        if (pass == 3)
            PostQuitMessage(0);
    };
    const DWORD start = m_Platform.now;
    app.Run();

    EXPECT_TRUE(m_Platform.sleeps.empty()) << "an inactive pass slept instead of waiting";
    ASSERT_EQ(m_Platform.waits.size(), 3u);
    for (const ScriptedPlatform::Wait& recorded : m_Platform.waits) {
        EXPECT_EQ(recorded.events, std::vector<HANDLE>{closeRequest});
        EXPECT_EQ(recorded.milliseconds, 700u);
    }
    EXPECT_EQ(m_Platform.waits[0].result, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(m_Platform.waits[1].result, static_cast<DWORD>(WAIT_TIMEOUT));
    // The quit message queued in the third pass ended its wait at once.
    EXPECT_EQ(m_Platform.waits[2].result, static_cast<DWORD>(WAIT_OBJECT_0 + 1));
    EXPECT_EQ(m_Platform.now - start, 1400u);
    CloseHandle(closeRequest);
    app.ReleaseDisplayDevice();
}

TEST_F(MainLoop, AnEventThatEndsTheWaitIsStillSetForTheCheckOfTheNextPass)
{
    LoopApp app;
    StartApp(app);
    app.m_bActive = false;
    const HANDLE closeRequest = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CD3DApplication::IdleWait wait;
    wait.count = 1;
    wait.events[0] = closeRequest;
    app.idleWait = wait;
    // Set after the first pass's check, as another process would set it; the second pass's
    // check takes it as the application's check does.
    bool seenByTheNextCheck = false;
    app.onPass = [&](int pass) {
        if (pass == 1)
            SetEvent(closeRequest);
        if (pass == 2) {
            seenByTheNextCheck = WaitForSingleObject(closeRequest, 0) == WAIT_OBJECT_0;
            PostQuitMessage(0);
        }
    };
    const DWORD start = m_Platform.now;
    app.Run();

    ASSERT_GE(m_Platform.waits.size(), 1u);
    EXPECT_EQ(m_Platform.waits[0].result, WAIT_OBJECT_0) << "the event did not end the wait";
    EXPECT_EQ(m_Platform.now, start) << "the wait ran out its time-out";
    EXPECT_TRUE(seenByTheNextCheck) << "the wait took the signal from the check";
    CloseHandle(closeRequest);
    app.ReleaseDisplayDevice();
}

TEST(InactiveWait, TheSystemsWaitEndsForAnEventOrForAMessageAlreadyInTheQueue)
{
    SystemFrameworkPlatform system;
    const HANDLE events[] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                             CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    // The bounds are never reached when the wait works.
    constexpr DWORD kBound = 60000;

    SetEvent(events[1]);
    EXPECT_EQ(system.WaitForMessagesOrEvents(2, events, kBound), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(events[1], 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the signal was not taken";

    // A message that a look at the queue saw and left there still counts as input.
    PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(system.WaitForMessagesOrEvents(2, events, kBound), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(system.WaitForMessagesOrEvents(0, nullptr, kBound), WAIT_OBJECT_0);
    while (PeekMessageA(&message, nullptr, WM_APP, WM_APP, PM_REMOVE)) {
    }

    EXPECT_EQ(system.WaitForMessagesOrEvents(2, events, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST_F(MainLoop, TheLimiterAcceptsExactlyTheMaximumFrameRateOverALongRun)
{
    ClearScreenApp app;
    app.m_fMaxFrameRate = 30.0f;
    // One call per millisecond for 100 s: with the remainder carried over, 3000 frames; a
    // limiter that dropped it would wait 34 ms per frame and accept only 2942.
    int accepted = 0;
    std::vector<int> perSecond(101, 0);
    for (int ms = 0; ms < 100020; ++ms) {
        if (app.IsTimeToRender()) {
            ++accepted;
            ++perSecond[ms / 1000];
        }
        ++m_Platform.now;
    }
    EXPECT_EQ(accepted, 3000);
    for (int second = 1; second < 99; ++second)
        EXPECT_NEAR(perSecond[second], 30, 1) << second;
}

TEST_F(MainLoop, TheFirstFrameRateSampleCountsTheFramesThatEndedInItsWindow)
{
    LoopApp app;
    StartApp(app);
    // The first frame at tick 1000 opens the window; 26 more at 40 ms close it at 2040.
    m_Platform.now = 1000;
    for (int frame = 0; frame <= 26; ++frame) {
        EXPECT_EQ(app.m_FpsSample.number, 0u) << frame;
        ASSERT_EQ(app.StepFrame(), S_OK);
        m_Platform.now += 40;
    }
    EXPECT_EQ(app.m_FpsSample.number, 1u);
    EXPECT_EQ(app.m_FpsSample.frames, 26u) << "the frame that opened the window counted in it";
    EXPECT_EQ(app.m_FpsSample.milliseconds, 1040u);
    EXPECT_FLOAT_EQ(app.m_fFPS, 25.0f);
    app.ReleaseDisplayDevice();
}

TEST_F(MainLoop, TheFrameRateFollowsTheFramesHoweverLongThePlayerHasRun)
{
    LoopApp app;
    StartApp(app);
    struct Phase
    {
        const char* rule;
        DWORD startTick;
        DWORD frameMilliseconds;
    };
    // The first frame is at tick 1000; the later phases start 24.8 days (2^31 ms) and 49.7 days
    // (past 2^32 ms, the tick count's wrap) after it.
    const Phase phases[] = {
        {"at the start", 1000, 40},
        {"2^31 ms after the first frame", 1000u + 0x80000000u, 20},
        {"after the tick count wrapped", 0x00000400u, 100},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.rule);
        m_Platform.now = phase.startTick;
        // The first frame of a phase closes whatever window the jump left open.
        ASSERT_EQ(app.StepFrame(), S_OK);
        const float expected = 1000.0f / static_cast<float>(phase.frameMilliseconds);
        for (DWORD elapsed = 0; elapsed <= 2100; elapsed += phase.frameMilliseconds) {
            m_Platform.now += phase.frameMilliseconds;
            ASSERT_EQ(app.StepFrame(), S_OK);
        }
        EXPECT_NEAR(app.m_fFPS, expected, expected * 0.05f);
    }
    app.ReleaseDisplayDevice();
}

TEST_F(MainLoop, ALostDeviceWaitsWithTheFrameClockPausedUntilTheApplicationResetsIt)
{
    LoopApp app;
    StartApp(app);
    ASSERT_EQ(app.StepFrame(), S_OK);
    app.calls.clear();
    app.frameClock.calls.clear();

    m_Device.ScriptResult(RecordingDevice::Call::TestCooperativeLevel, D3DERR_DEVICELOST);
    m_Device.ScriptResult(RecordingDevice::Call::TestCooperativeLevel, D3DERR_DEVICENOTRESET);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(app.StepFrame(), S_OK) << frame;

    EXPECT_EQ(app.calls, (std::vector<std::string>{"TestCooperativeLevel", "TestCooperativeLevel",
                                                   "RestoreDeviceObjects", "TestCooperativeLevel", "Render"}));
    EXPECT_EQ(app.frameClock.calls, (std::vector<std::string>{"Pause", "Resume", "Update"}));
    EXPECT_EQ(m_Platform.sleeps, std::vector<DWORD>{100});
    EXPECT_EQ(app.m_dwFrameCount, 2u);

    // Any other failure ends the frame with a log line, and the loop closes the window.
    m_Device.ScriptResult(RecordingDevice::Call::TestCooperativeLevel, D3DERR_DRIVERINTERNALERROR);
    const size_t mark = LogMark();
    EXPECT_EQ(app.StepFrame(), D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(LogLinesSince(mark), std::vector<std::string>{"TestCooperativeLevel FAILED: D3DERR_DRIVERINTERNALERROR"});

    m_Device.ScriptResult(RecordingDevice::Call::TestCooperativeLevel, D3DERR_DRIVERINTERNALERROR);
    const HWND window = app.m_hWnd;
    EXPECT_EQ(app.Run(), 0);
    EXPECT_FALSE(app.m_bActive);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
}

TEST_F(MainLoop, TheFadeInBlendsTheFadeColourOverTheFrameAndDeletesTheSplashWhenDone)
{
    LoopApp app;
    StartApp(app);
    struct Case
    {
        float level;
        float colour[3];
        uint32_t pixel;
    };
    const Case cases[] = {
        {0.0f, {1.0f, 0.0f, 0.0f}, 0xFF0000},   // fully covered by the fade colour
        {0.5f, {0.0f, 0.0f, 0.0f}, 0x103050},   // half way from black
        {0.25f, {2.0f, -1.0f, 1.0f}, 0xC718E7}, // channels clamped to 0...1
        {1.0f, {0.0f, 0.0f, 0.0f}, 0x2060A0},   // faded in: the frame itself
    };
    for (const Case& c : cases) {
        app.m_fFadeLevel = c.level;
        app.m_FadeColor[0] = c.colour[0];
        app.m_FadeColor[1] = c.colour[1];
        app.m_FadeColor[2] = c.colour[2];
        ASSERT_EQ(app.StepFrame(), S_OK);
        ExpectColourNear(BackBufferPixel(64, 64), c.pixel, 2, std::to_string(c.level));
        ExpectColourNear(BackBufferPixel(0, 127), c.pixel, 2, std::to_string(c.level));
    }
    EXPECT_FLOAT_EQ(app.m_FadeColor[3], 0.75f);

    // A fade frame leaves the device's states and the state cache's save level as it found them.
    {
        SCOPED_TRACE("states after a fade frame");
        IDirect3DDevice9* device = SharedRealDevice().Device();
        // Between frames no save level is open.
        ASSERT_EQ(DeviceStateManager::Instance().GetSaveLevel(), 0);
        struct RenderState
        {
            D3DRENDERSTATETYPE state;
            DWORD value;
            DWORD before;
        };
        // Each the opposite of what the fade quad sets.
        RenderState renderStates[] = {{D3DRS_ALPHATESTENABLE, TRUE, 0},  {D3DRS_ALPHABLENDENABLE, FALSE, 0},
                                      {D3DRS_SRCBLEND, D3DBLEND_ONE, 0}, {D3DRS_DESTBLEND, D3DBLEND_ZERO, 0},
                                      {D3DRS_ZENABLE, D3DZB_TRUE, 0},    {D3DRS_FOGENABLE, TRUE, 0},
                                      {D3DRS_COLORVERTEX, FALSE, 0}};
        DeviceStateManager& states = DeviceStateManager::Instance();
        for (RenderState& r : renderStates) {
            device->GetRenderState(r.state, &r.before);
            states.SetRenderState(r.state, r.value);
        }
        DWORD stageOpsBefore[2] = {};
        device->GetTextureStageState(0, D3DTSS_COLOROP, &stageOpsBefore[0]);
        device->GetTextureStageState(1, D3DTSS_COLOROP, &stageOpsBefore[1]);
        states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        states.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);

        app.m_fFadeLevel = 0.5f;
        ASSERT_EQ(app.StepFrame(), S_OK);
        EXPECT_EQ(states.GetSaveLevel(), 0);
        for (const RenderState& r : renderStates) {
            DWORD value = 0;
            device->GetRenderState(r.state, &value);
            EXPECT_EQ(value, r.value) << "render state " << r.state;
        }
        DWORD op = 0;
        device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_MODULATE2X));
        device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_ADD));

        for (const RenderState& r : renderStates)
            states.SetRenderState(r.state, r.before);
        states.SetTextureStageState(0, D3DTSS_COLOROP, stageOpsBefore[0]);
        states.SetTextureStageState(1, D3DTSS_COLOROP, stageOpsBefore[1]);
    }

    // A splash that was never initialised is not drawn: the fade colour stands in for it.
    app.m_pSplash = new CRenderToTexture;
    app.m_fFadeLevel = 0.0f;
    app.m_FadeColor[0] = 1.0f;
    ASSERT_EQ(app.StepFrame(), S_OK);
    ExpectColourNear(BackBufferPixel(64, 64), 0xFF0000, 2, "splash not initialised");
    ASSERT_NE(app.m_pSplash, nullptr);
    app.m_fFadeLevel = 254.0f / 255.0f;
    const size_t mark = LogMark();
    ASSERT_EQ(app.StepFrame(), S_OK);
    EXPECT_EQ(app.m_pSplash, nullptr);
    EXPECT_EQ(LogLinesSince(mark), std::vector<std::string>{"Deleting splash screen"});
    app.ReleaseDisplayDevice();
}

TEST_F(MainLoop, SuspendEndsARunThatPresentedAtTheFrameRateLimit)
{
    // Wall-clock time passes only through the loop's 1 ms sleeps.
    LoopApp app;
    StartApp(app);
    app.m_fMaxFrameRate = 30.0f;
    app.m_dwSuspendTimeout = 2;
    app.m_fSuspendCountdown = 2.0f;
    const DWORD start = m_Platform.now;
    const HWND window = app.m_hWnd;

    EXPECT_EQ(app.Run(), 0);

    ASSERT_EQ(m_Platform.suspends.size(), 1u);
    EXPECT_FALSE(m_Platform.suspends[0].hibernate);
    EXPECT_FALSE(m_Platform.suspends[0].force);
    EXPECT_FALSE(m_Platform.suspends[0].disableWakeEvents);
    EXPECT_NEAR(static_cast<double>(m_Platform.suspends[0].atMilliseconds - start), 2000.0, 5.0);
    EXPECT_TRUE(m_Platform.systemPowerStates.empty());
    EXPECT_NEAR(static_cast<int>(m_Device.Count(RecordingDevice::Call::Present)), 60, 1);
    // The close that the suspend asked for.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(m_Platform.screensaverRunningSet, std::vector<bool>{false});
}

TEST(SecondaryMonitorCopy, TheSourceIsCroppedToTheTargetsAspectRatioAroundItsCentre)
{
    struct Case
    {
        UINT sourceWidth, sourceHeight, targetWidth, targetHeight;
        RECT expected;
    };
    const Case cases[] = {
        {1920, 1080, 1280, 1024, {285, 0, 1635, 1080}}, // wider source: columns cut
        {1280, 1024, 1920, 1080, {0, 152, 1280, 872}},  // taller source: rows cut
        {1024, 768, 800, 600, {0, 0, 1024, 768}},       // same aspect: everything
        {1920, 1200, 1920, 1080, {0, 60, 1920, 1140}},
    };
    for (const Case& c : cases) {
        const RECT r =
            CD3DApplication::SecondaryMonitorSourceRect(c.sourceWidth, c.sourceHeight, c.targetWidth, c.targetHeight);
        EXPECT_TRUE(EqualRect(&r, &c.expected))
            << c.sourceWidth << "x" << c.sourceHeight << " to " << c.targetWidth << "x" << c.targetHeight << ": "
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

} // namespace
