/*
 * Checks what the application's construction sets up: the testing-mode switch read from the
 * command line, the field defaults without it, the borrowed process frame clock, the optional
 * events of an outside screensaver manager, the free video memory figure and the program folder.
 * Most tests build a ClearScreenApp on the framework fixture and read its fields right after
 * construction. The testing-mode construction runs in a child process, because it leaves debug
 * time on for the rest of the process.
 */
#include "Engine/GlobalTimer.h"
#include "FrameworkTest.h"
#include "FreedMemoryPoison.h"
#include "ManualClock.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Construction = FrameworkTest;

// The switch needs an exact upper-case prefix and three unsigned decimal numbers. Text after the
// third number is ignored (250x gives 250), an incomplete switch does not hide a later complete
// one, and 2147483647 is accepted while 2147483648 is refused as beyond int. A leading space, a
// sign, an empty or non-digit field, a missing field or lower case all leave testing mode off.
TEST(TestingModeSwitch, IsFoundAnywhereInTheCommandLine)
{
    struct Case
    {
        const char* commandLine;
        bool on;
        int shots;
        int lead;
        int interval;
    };
    const Case cases[] = {
        {"/TESTINGMODE=3,2,1", true, 3, 2, 1},
        {"player.exe /a /TESTINGMODE=3,2,1 /w", true, 3, 2, 1},
        {"/TESTINGMODE=12,0,250x", true, 12, 0, 250},
        {"/TESTINGMODE=1,2 /TESTINGMODE=4,5,6", true, 4, 5, 6},
        {"/TESTINGMODE=2147483647,0,0", true, 2147483647, 0, 0},
        {"", false, 0, 0, 0},
        {"/w /a", false, 0, 0, 0},
        {"/TESTINGMODE=3,2", false, 0, 0, 0},
        {"/TESTINGMODE=3,,1", false, 0, 0, 0},
        {"/TESTINGMODE=a,b,c", false, 0, 0, 0},
        {"/TESTINGMODE= 3,2,1", false, 0, 0, 0},
        {"/TESTINGMODE=-3,2,1", false, 0, 0, 0},
        {"/testingmode=3,2,1", false, 0, 0, 0},
        {"/TESTINGMODE=2147483648,1,1", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The outputs start at 0, so the refused cases also show that nothing non-zero is written
        // to them.
        int shots = 0, lead = 0, interval = 0;
        EXPECT_EQ(CD3DApplication::ParseTestingMode(c.commandLine, &shots, &lead, &interval), c.on) << c.commandLine;
        EXPECT_EQ(shots, c.shots) << c.commandLine;
        EXPECT_EQ(lead, c.lead) << c.commandLine;
        EXPECT_EQ(interval, c.interval) << c.commandLine;
    }
    // A null command line returns false and leaves the outputs as they were; one variable is
    // passed three times because none of the three is written.
    int unchanged = 7;
    EXPECT_FALSE(CD3DApplication::ParseTestingMode(nullptr, &unchanged, &unchanged, &unchanged));
    EXPECT_EQ(unchanged, 7);
}

TEST_F(Construction, WithoutTheSwitchTheFrameClockIsRealAndTheFieldsHaveTheirDefaults)
{
    // Without the switch, debug time stays off, the frame clock is the process's global timer, and
    // the constructor registers the app as g_pD3DApp.
    ClearScreenApp app("/a /w");
    EXPECT_FALSE(app.m_bTestingMode);
    EXPECT_FALSE(IsDebugTime());
    EXPECT_EQ(app.m_pFrameClock, GetGlobalTimer());
    EXPECT_EQ(g_pD3DApp, &app);
    EXPECT_FLOAT_EQ(app.m_fMaxFrameRate, 100000.0f);
    EXPECT_FLOAT_EQ(app.m_fRefreshRate, 30.0f);
    EXPECT_TRUE(app.m_bVSync);
    EXPECT_TRUE(app.m_bCoverOtherMonitors);
    // 0xFFFFFFFF marks the video memory as not measured; the video memory test shows the fallback
    // this selects.
    EXPECT_EQ(app.m_dwVideoMemory, 0xFFFFFFFFu);
    EXPECT_EQ(app.m_dwMultisampleQuality, 1u);
    EXPECT_EQ(app.m_dwMinDepthBits, 16u);
    EXPECT_EQ(app.GetAppName(), "Undefined");
    EXPECT_EQ(app.GetAppVersion(), "0.0.0");
    EXPECT_EQ(app.GetLanguageCode(), "en");
    EXPECT_EQ(app.GetBuildHash(), "");
}

// The frame clock is the process's: an application only borrows it, so it neither deletes the
// clock it holds nor leaves the process's clock unusable for the next application.
TEST_F(Construction, TheFrameClockOutlivesTheApplication)
{
    // Records its own destruction through a flag owned by the test, so the test can tell whether
    // the app deleted it.
    struct WatchedClock : ManualClock
    {
        explicit WatchedClock(bool* deleted) : m_pDeleted(deleted) {}
        ~WatchedClock() override { *m_pDeleted = true; }
        bool* m_pDeleted;
    };
    bool deleted = false;
    WatchedClock* held = new WatchedClock(&deleted);
    {
        ClearScreenApp app;
        // The app is handed a clock it did not create, so its destructor must leave it alone; the
        // test deletes it itself afterwards.
        app.m_pFrameClock = held;
    }
    EXPECT_FALSE(deleted) << "the application deleted the frame clock it was given";
    delete held;

    // Freed memory is poisoned from here on: had the first application deleted the process
    // clock, the next one's use of it would fault instead of reading what the deletion left.
    FreedMemoryPoison poison;
    CTimer* clock = GetGlobalTimer();
    // The time is read before the two applications so that the later read can show the clock still
    // advances.
    const double before = clock->GetTime();
    {
        ClearScreenApp first;
        EXPECT_EQ(first.m_pFrameClock, clock);
    }
    ClearScreenApp second;
    EXPECT_EQ(second.m_pFrameClock, clock) << "every application borrows the one process clock";
    EXPECT_GE(second.m_pFrameClock->GetTime(), before) << "the process clock still tells the time";
}

// Runs in a child process: testing mode changes the process's clocks for good.
void ConstructInTestingMode()
{
    // Reports through the exit code, since the child process cannot hand expectations back: it
    // exits with 0 only if the three numbers were stored, debug time is on and the clock is still
    // the global timer.
    ClearScreenApp app("player.exe /s /TESTINGMODE=3,2,1 /w");
    const bool ok = app.m_bTestingMode && app.m_nTestShots == 3 && app.m_nTestLeadSeconds == 2 &&
                    app.m_nTestIntervalSeconds == 1 && IsDebugTime() && app.m_pFrameClock == GetGlobalTimer();
    std::exit(ok ? 0 : 1);
}

TEST_F(Construction, TheSwitchTurnsTestingModeOnBeforeTheFrameClockIsTaken)
{
    // EXPECT_EXIT runs the construction in a child process and needs exit code 0; the empty
    // pattern accepts any output.
    EXPECT_EXIT(ConstructInTestingMode(), testing::ExitedWithCode(0), "");
}

TEST_F(Construction, TheScreensaverManagersEventsAreOpenedWhenTheyExist)
{
    {
        ClearScreenApp app;
        // With no manager events present, all four handles stay null.
        EXPECT_EQ(app.m_hMonitorPowerTimerStopEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerTimerStartEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerTimerRestartEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerOffEvent, nullptr);
    }
    const char* names[] = {
        "Tavrenik screensaver manager event stop timer", "Tavrenik screensaver manager event start timer",
        "Tavrenik screensaver manager event restart timer", "Tavrenik screensaver manager event monitor power off"};
    HANDLE events[4];
    // Manual-reset, non-signalled named events stand in for the manager, and the app opens them by
    // the same names.
    for (int i = 0; i < 4; ++i)
        events[i] = CreateEventA(nullptr, TRUE, FALSE, names[i]);
    {
        ClearScreenApp app;
        EXPECT_NE(app.m_hMonitorPowerTimerStopEvent, nullptr);
        EXPECT_NE(app.m_hMonitorPowerTimerStartEvent, nullptr);
        EXPECT_NE(app.m_hMonitorPowerTimerRestartEvent, nullptr);
        ASSERT_NE(app.m_hMonitorPowerOffEvent, nullptr);
        // The stop event may be set, the power-off event only waited on.
        EXPECT_TRUE(SetEvent(app.m_hMonitorPowerTimerStopEvent));
        EXPECT_EQ(WaitForSingleObject(app.m_hMonitorPowerOffEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        // SetEvent fails on the power-off handle, which shows it was opened without the right to
        // change the event's state, unlike the stop handle.
        EXPECT_FALSE(SetEvent(app.m_hMonitorPowerOffEvent));
    }
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST_F(Construction, AMeasuredVideoMemoryIsReturnedWithoutDirectDraw)
{
    ClearScreenApp app;
    m_Platform.directDrawVideoMemory = 128u << 20;
    EXPECT_EQ(app.GetFreeVideoMemory(), 128u << 20) << "not measured: DirectDraw's total";
    app.m_dwVideoMemory = 0;
    EXPECT_EQ(app.GetFreeVideoMemory(), 128u << 20);
    app.m_dwVideoMemory = 256u << 20;
    EXPECT_EQ(app.GetFreeVideoMemory(), 256u << 20);
}

TEST(ProgramFolder, IsTheModulesFolderWithItsBackslash)
{
    char module[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(nullptr, module, MAX_PATH), 0u);
    std::string expected(module);
    // The expected folder is the module path cut just after its last backslash, so the trailing
    // backslash is kept.
    expected.erase(expected.rfind('\\') + 1);
    char folder[MAX_PATH];
    CD3DApplication::GetProgramFolder(folder, MAX_PATH);
    EXPECT_EQ(std::string(folder), expected);
}

} // namespace
