// Control events on a stepped millisecond clock: the close request in both modes, the
// wallpaper's pause for a screensaver run and its resume after it, with the sounds the switches
// make audible and the frame clock, and the sound held while no frame is rendered; and the
// watch on the user's desktop wallpaper through the registry.
#include "ScreensaverRegistry.h"
#include "TestSceneApp.h"

#include "../../Sound/SoundTestSupport.h"
#include "../d3dapp/ScriptedSystem.h"
#include "Engine/GlobalTimer.h"
#include "LogWatch.h"
#include "Registry.h"

#include <gtest/gtest.h>

namespace {

// Gives the tests direct access to the protected flags of CD3DApplication and CScreensaverApp,
// which they set before a call and check after it.
class ControlSceneApp : public TestSceneApp
{
public:
    using TestSceneApp::TestSceneApp;
    // Frees what a test run may have opened on the app: its libraries, its DirectSound objects,
    // and the desktop-wallpaper key and its change event, each handle only when it is nonzero.
    ~ControlSceneApp() override
    {
        UnloadLibraries();
        ReleaseDirectSound();
        if (m_DesktopKeyChanged)
            CloseHandle(m_DesktopKeyChanged);
        if (m_DesktopKey)
            RegCloseKey(m_DesktopKey);
    }

    using CD3DApplication::m_bActive;
    using CD3DApplication::m_bMonitorOn;
    using CScreensaverApp::m_PausedByScreensaver;
    using CScreensaverApp::m_SoundReady;
    using CScreensaverApp::m_SoundsMutedByStop;
};

// The framework's millisecond clock as the test steps it; the rest as the program's platform.
class SteppedClockPlatform : public TestProgramPlatform
{
public:
    // Installs itself as the framework platform for its lifetime and restores the one it replaced
    // on destruction, so instances must end in reverse order of creation and the replaced platform
    // must outlive this one.
    SteppedClockPlatform() : m_Previous(GetFrameworkPlatform()) { SetFrameworkPlatform(this); }
    ~SteppedClockPlatform() override { SetFrameworkPlatform(&m_Previous); }
    // The clock moves only when a test writes ticks, so every call between two writes sees the
    // same millisecond.
    DWORD TickCount() override { return ticks; }

    // Near the wrap of the clock.
    DWORD ticks = 0xFFFFFE00;

private:
    // Held by reference: the platform installed before this one, which the destructor puts back.
    FrameworkPlatform& m_Previous;
};

// Created once per process on first use and shared by every test here; the window is never shown
// and only receives the WM_CLOSE messages the app posts.
HWND MessageWindow()
{
    static const HWND window = CreateWindowExA(0, "STATIC", "Control events", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                               GetModuleHandleA(nullptr), nullptr);
    return window;
}

// Takes a WM_CLOSE posted to the window, if there is one.
bool TakeClose()
{
    MSG message;
    // The filter takes at most one WM_CLOSE per call, so a second posted close stays queued and
    // the next call finds it.
    return PeekMessageA(&message, MessageWindow(), WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
}

bool IsSet(HANDLE event)
{
    // With a zero timeout this only polls; the events here are auto-reset, so a signalled event is
    // reset by this very wait and a second IsSet on it returns false.
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

} // namespace

TEST(ScreensaverControlEvents, TheOwnCloseEventClosesInBothModes)
{
    // Installed before the loop so both apps read the same fixed tick; the close event does not
    // depend on any check interval.
    SteppedClockPlatform clock;
    for (const char* commandLine : {"/s", "/w"}) {
        SCOPED_TRACE(commandLine);
        ControlSceneApp app(commandLine);
        app.m_hWnd = MessageWindow();
        // Auto-reset, so whoever takes the signal clears it.
        app.m_CloseEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        app.m_bActive = true;
        // With the event not signalled the call posts nothing and leaves the app active.
        app.CheckControlEvents();
        EXPECT_FALSE(TakeClose());
        EXPECT_TRUE(app.m_bActive);

        SetEvent(app.m_CloseEvent);
        app.CheckControlEvents();
        EXPECT_TRUE(TakeClose());
        EXPECT_FALSE(app.m_bActive);
        // Because IsSet would itself take a signal left behind, false here means
        // CheckControlEvents had already taken it.
        EXPECT_FALSE(IsSet(app.m_CloseEvent)) << "the request was not taken";
        // With no new SetEvent, a second call must not post another close.
        app.CheckControlEvents();
        EXPECT_FALSE(TakeClose()) << "one request closed twice";
    }
}

namespace {

// A rendering wallpaper with audible sounds, its pause event and the stepped clock, after its
// first idle call.
class WallpaperPause : public ::testing::Test
{
protected:
    // Runs after every member is constructed, so the stepped clock is already installed when the
    // first check time is taken.
    void SetUp() override
    {
        m_App.m_hWnd = MessageWindow();
        m_App.m_PauseEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        // SoundReady must be true; an ASSERT failure in SetUp ends the test before its body runs.
        m_App.InitSounds();
        ASSERT_TRUE(m_App.m_SoundReady);
        // With SoundsInWallpaper at 1 the wallpaper keeps its sounds audible while it renders; a
        // later table sets it to 0 to see the sound held.
        m_App.SetIntSetting("SoundsInWallpaper", 1);
        m_Sound = m_App.LoadSound("ToneMono.wav", false, false);
        m_App.m_bActive = true;
        // This first idle call, at tick 0xFFFFFE00, is the time the first Check counts its second
        // from.
        m_App.CheckControlEvents();
    }
    void TearDown() override
    {
        // A test that ends with the screensaver still running leaves its mutex open; closing it
        // here keeps the named mutex from reaching the next test.
        if (m_ScreensaverMutex)
            CloseHandle(m_ScreensaverMutex);
    }
    // Idle calls until just before the next check is due, then the call that makes it.
    void Check()
    {
        // From 0xFFFFFE00, adding 1000 wraps the 32-bit clock to 488, so the first Check also
        // proves the elapsed time is taken across the wrap; at exactly 1000 ms the check is not
        // yet due.
        m_Clock.ticks += 1000;
        m_App.CheckControlEvents();
        // Once the test has any failure this returns from Check before the due call; the caller
        // goes on, since ASSERT only leaves this helper.
        ASSERT_FALSE(HasFailure());
        // At 1001 ms after the last check the pause event is read.
        m_Clock.ticks += 1;
        m_App.CheckControlEvents();
    }
    void StartScreensaver()
    {
        // The owned mutex under the screensaver's instance name is created before the event is
        // set, so a check that sees the event also finds a screensaver running.
        m_ScreensaverMutex = CreateMutexA(nullptr, TRUE, kScreensaverInstanceNames.mutex);
        SetEvent(m_App.m_PauseEvent);
    }
    void EndScreensaver()
    {
        // Closing the only handle destroys the named mutex, which the next due check reads as the
        // screensaver's end.
        CloseHandle(m_ScreensaverMutex);
        m_ScreensaverMutex = nullptr;
    }

    // Members are built in this order and destroyed in reverse: the clock is installed before the
    // app exists and restored only after the app has released its sound objects on the fake
    // device.
    SteppedClockPlatform m_Clock;
    FakeDirectSound m_Fake;
    FakeSoundDevice m_Device{m_Fake};
    // "/w" selects wallpaper mode.
    ControlSceneApp m_App{"/w"};
    SoundObject* m_Sound = nullptr;
    HANDLE m_ScreensaverMutex = nullptr;
};

} // namespace

TEST_F(WallpaperPause, PausesAtTheCheckAfterTheEventAndResumesAtTheCheckAfterTheScreensaverEnds)
{
    StartScreensaver();
    m_Clock.ticks += 1000;
    // At 1000 ms after SetUp's call the event is still unread.
    m_App.CheckControlEvents();
    EXPECT_TRUE(m_App.m_bActive) << "checked before a second had passed";
    m_Clock.ticks += 1;
    m_App.CheckControlEvents();
    EXPECT_FALSE(m_App.m_bActive);
    EXPECT_TRUE(m_App.m_PausedByScreensaver);
    // The pause mutes the loaded sound.
    EXPECT_TRUE(m_Sound->IsMuted());

    // The event was taken at the pause; this check finds the mutex still held and keeps the pause.
    Check();
    EXPECT_FALSE(m_App.m_bActive) << "resumed while the screensaver runs";

    // The frame clock's time is read after two updates and before the resume.
    CTimer* frameClock = GetGlobalTimer();
    frameClock->Update();
    frameClock->Update();
    const double before = frameClock->GetTime();
    EndScreensaver();
    Check();
    EXPECT_TRUE(m_App.m_bActive);
    EXPECT_FALSE(m_App.m_PausedByScreensaver);
    EXPECT_FALSE(m_Sound->IsMuted());
    // Check advanced the tick by 1001 ms, yet the frame clock's time is unchanged and its frame
    // time is zero, so the paused interval is not counted as frame time.
    EXPECT_FLOAT_EQ(static_cast<float>(frameClock->GetTime()), static_cast<float>(before));
    EXPECT_EQ(frameClock->GetFrameTime(), 0.0) << "the frame clock was not re-anchored";
}

TEST_F(WallpaperPause, StartWhilePausedMakesItActiveAndTheScreensaverEndChangesNothing)
{
    StartScreensaver();
    Check();
    ASSERT_FALSE(m_App.m_bActive);
    // Starting the wallpaper while paused makes it active and unmutes the sound at once, without
    // waiting for a check.
    m_App.StartWallpaper();
    EXPECT_TRUE(m_App.m_bActive);
    EXPECT_FALSE(m_Sound->IsMuted());
    // After the manual start, the screensaver's end is no longer a resume: the sound is not
    // unmuted a second time.
    EndScreensaver();
    Check();
    EXPECT_TRUE(m_App.m_bActive);
    EXPECT_FALSE(m_Sound->IsMuted()) << "unmuted twice";

    // Stopped by the user afterwards: no screensaver ending starts it again.
    m_App.StopWallpaper();
    // With no screensaver running, this check does not start the wallpaper the user stopped.
    Check();
    EXPECT_FALSE(m_App.m_bActive);
}

TEST_F(WallpaperPause, APauseRequestWhileStoppedIsConsumedAndTheWallpaperStaysStopped)
{
    // Inactive before the screensaver starts, so the pause finds a wallpaper already stopped.
    m_App.m_bActive = false;
    StartScreensaver();
    Check();
    // IsSet would take a signal the check had left, so false means the check consumed the event.
    EXPECT_FALSE(IsSet(m_App.m_PauseEvent)) << "the request was left waiting";
    // The stopped wallpaper is not marked as paused by the screensaver, which is why its end at
    // the next check does not start it.
    EXPECT_FALSE(m_App.m_PausedByScreensaver);
    EndScreensaver();
    Check();
    EXPECT_FALSE(m_App.m_bActive);
}

TEST_F(WallpaperPause, NothingIsMixedWhileNoFrameIsRenderedUnlessTheSwitchesKeepItAudible)
{
    // Looping play; the two flags below are the secondary buffer's status while it loops.
    ASSERT_EQ(m_Sound->PlayBuffer(true), S_OK);
    const DWORD playing = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    // The volume of the playing buffer before any pause, which each resume must restore.
    const LONG audible = m_Fake.LastSecondary()->volume;

    // Each pause lets the device go with everything made on it; each resume makes them again
    // and the sound plays on from where it was held, as loud as before.
    for (DWORD held : {1234u, 2468u}) {
        SCOPED_TRACE(held);
        FakeDirectSound::Buffer* buffer = m_Fake.LastSecondary();
        // A different cursor in each round shows that the resumed buffer takes the position held
        // at this pause, not at the first one.
        buffer->playCursor = held;
        StartScreensaver();
        Check();
        ASSERT_TRUE(m_App.m_PausedByScreensaver);
        // While paused, the old buffer's status is 0, neither playing nor looping.
        EXPECT_EQ(buffer->status, 0u) << "paused for a screensaver run";
        // Every reference on the device, the secondary buffer and the primary buffer is released
        // while the screensaver runs.
        EXPECT_EQ(m_Fake.RefCount(), 0u) << "the device is released";
        EXPECT_EQ(buffer->RefCount(), 0u);
        EXPECT_EQ(m_Fake.Primary()->RefCount(), 0u);
        EndScreensaver();
        Check();
        ASSERT_TRUE(m_App.m_bActive);
        ASSERT_GT(m_Fake.RefCount(), 0u) << "opened again";
        FakeDirectSound::Buffer* again = m_Fake.LastSecondary();
        // Resume creates a new buffer rather than reusing the released one, and carries over the
        // data, cursor and volume.
        ASSERT_NE(again, buffer);
        EXPECT_EQ(again->status, playing) << "resumed";
        EXPECT_EQ(again->playCursor, held);
        EXPECT_EQ(again->data, buffer->data);
        // The sound was muted with the pause and is unmuted during the resume while no buffer
        // exists; the new buffer still gets the audible level.
        EXPECT_EQ(again->volume, audible) << "unmuted while it had no buffer";
    }

    // A device that cannot be opened again leaves the run silent; the next resume tries again.
    StartScreensaver();
    Check();
    // Set after the pause, so only the reopening at the next resume fails.
    m_Fake.createResult = DSERR_NODRIVER;
    // Watches the log from here, so only the failing resume's lines are seen.
    LogWatch log;
    EndScreensaver();
    Check();
    ASSERT_TRUE(m_App.m_bActive);
    EXPECT_TRUE(log.Contains("  ResumeDirectSound error: opening the device returned DSERR_NODRIVER\n")) << log.Text();
    EXPECT_EQ(m_Fake.RefCount(), 0u);
    // After the failed open the device has no references and the sound is not playing.
    EXPECT_FALSE(m_Sound->IsPlaying());
    m_Fake.createResult = S_OK;
    StartScreensaver();
    Check();
    EndScreensaver();
    Check();
    // With createResult restored, the next pause and resume open the device again.
    ASSERT_GT(m_Fake.RefCount(), 0u) << "opened at the next resume";
    EXPECT_FALSE(m_Sound->IsBufferReleased());
    // The loop plays again after the recovery, which is the state the table below starts from.
    ASSERT_EQ(m_Sound->PlayBuffer(true), S_OK);

    // Between checks of the pause event the hold follows the state the other paths leave.
    struct Row
    {
        const char* what;
        bool wallpaper;
        bool active;
        bool monitorOn;
        int soundsInWallpaper;
        bool mutedByStop;
        bool heard;
    } rows[] = {
        {"rendering", true, true, true, 1, false, true},
        {"stopped by the user", true, false, true, 1, true, false},
        {"monitors off, sounds switched on: heard", true, false, false, 1, false, true},
        {"monitors off, sounds switched off", true, false, false, 0, false, false},
        {"monitors off while stopped", true, false, false, 1, true, false},
        {"a screensaver whose monitors the framework turned off", false, false, true, 1, false, false},
        {"a screensaver rendering again", false, true, true, 1, false, true},
    };
    // No ticks are added in this loop, so the pause event is never due and each call only applies
    // the hold for the row's state; for example, a wallpaper with its monitors off but
    // SoundsInWallpaper 1 and no stop-mute keeps the device open and the loop playing.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_App.m_bWallpaperMode = row.wallpaper;
        m_App.m_bActive = row.active;
        m_App.m_bMonitorOn = row.monitorOn;
        m_App.SetIntSetting("SoundsInWallpaper", row.soundsInWallpaper);
        m_App.m_SoundsMutedByStop = row.mutedByStop;
        m_App.CheckControlEvents();
        if (row.heard) {
            EXPECT_GT(m_Fake.RefCount(), 0u);
            EXPECT_EQ(m_Fake.LastSecondary()->status, playing);
        } else {
            // Held rows release the device entirely.
            EXPECT_EQ(m_Fake.RefCount(), 0u) << "held, and the device released";
        }
        // In every row the sound still counts as playing, whether held or heard.
        EXPECT_TRUE(m_Sound->IsPlaying());
    }
}

TEST_F(WallpaperPause, WhilePausedTheLoopWaitsForAMessageOrTheCloseRequestUntilTheNextCheck)
{
    // An auto-reset close event, the only handle the paused wait includes.
    m_App.m_CloseEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    StartScreensaver();
    Check();
    ASSERT_TRUE(m_App.m_PausedByScreensaver);

    // The close request is waited for; the pause event, which counts only at a check, is not.
    struct Row
    {
        DWORD sinceCheck;
        DWORD wait;
    } rows[] = {{0, 1001}, {400, 601}, {1000, 1}, {1001, 0}, {5000, 0}};
    // The tick of the Check just made; each wait counts to 1001 ms past it, so 400 ms later the
    // wait is 601, 1000 ms later it is 1, and from 1001 on it is 0.
    const DWORD checkedAt = m_Clock.ticks;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sinceCheck);
        m_Clock.ticks = checkedAt + row.sinceCheck;
        const CD3DApplication::IdleWait wait = m_App.GetIdleWait();
        // Only one handle is waited on: the pause event is not included, since it is read only at
        // a due check.
        ASSERT_EQ(wait.count, 1u);
        EXPECT_EQ(wait.events[0], m_App.m_CloseEvent);
        EXPECT_EQ(wait.milliseconds, row.wait);
    }
    // A wait that runs out its time ends just after the next check is due.
    m_Clock.ticks = checkedAt;
    // Steps the clock to 1001 ms after the check, where the full wait ends.
    m_Clock.ticks += m_App.GetIdleWait().milliseconds;
    EndScreensaver();
    // A single call, with no Check stepping, resumes the wallpaper, because the check is due at
    // the end of the wait.
    m_App.CheckControlEvents();
    EXPECT_TRUE(m_App.m_bActive) << "the wait ended before the check was due";
    // Closed here and set to null so the app no longer holds the handle when it is destroyed.
    CloseHandle(m_App.m_CloseEvent);
    m_App.m_CloseEvent = nullptr;
}

TEST(ScreensaverControlEvents, AScreensaverWithoutFramesWaitsForTheCloseRequestAtTheFrameworksPace)
{
    SteppedClockPlatform clock;
    ControlSceneApp app("/s");
    app.m_hWnd = MessageWindow();
    // With no close event, GetIdleWait returns no handle at all.
    EXPECT_EQ(app.GetIdleWait().count, 0u) << "no close event, nothing to wait for";
    app.m_CloseEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    app.CheckControlEvents();
    // At 5000 ms after the check a paused wallpaper's wait would be 0; the screensaver's wait does
    // not follow the check.
    clock.ticks += 5000;
    const CD3DApplication::IdleWait wait = app.GetIdleWait();
    ASSERT_EQ(wait.count, 1u);
    EXPECT_EQ(wait.events[0], app.m_CloseEvent);
    // The screensaver's wait is the framework's fixed inactive wait, whatever the time since the
    // check.
    EXPECT_EQ(wait.milliseconds, CD3DApplication::kInactiveWaitMilliseconds);
    CloseHandle(app.m_CloseEvent);
    app.m_CloseEvent = nullptr;
}

TEST(DesktopWallpaperWatch, OnlyANewPathCountsAsAChange)
{
    // Created before the app and destroyed after it, so it spans every write this test makes.
    DesktopWallpaperGuard guard;
    // Written before the watch starts, so this path is the one later writes are compared against.
    DesktopWallpaperGuard::Write("WallPaper", "C:\\windows\\first.bmp");
    ControlSceneApp app("/w");
    app.StartDesktopWallpaperWatch();
    EXPECT_FALSE(app.HasDesktopWallpaperChanged()) << "nothing was written";

    struct Step
    {
        const char* what;
        const char* value;
        const char* text;
        bool changed;
    };
    const Step steps[] = {
        {"the same path again", "WallPaper", "C:\\windows\\first.bmp", false},
        {"another value of the key", "OsvTestValue", "1", false},
        {"a new path", "WallPaper", "C:\\windows\\second.bmp", true},
        {"a path differing only in case", "WallPaper", "C:\\windows\\SECOND.bmp", true},
        {"the new path again", "WallPaper", "C:\\windows\\SECOND.bmp", false},
    };
    // Each write is followed by two reads; the second must be false, so a change is reported once
    // and then cleared, and a path differing only in case counts as new.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        DesktopWallpaperGuard::Write(step.value, step.text);
        EXPECT_EQ(app.HasDesktopWallpaperChanged(), step.changed);
        EXPECT_FALSE(app.HasDesktopWallpaperChanged()) << "one change reported twice";
    }
}
