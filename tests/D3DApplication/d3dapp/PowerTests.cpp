/*
 * Drives the application's power handling against LoopTest's scripted platform and clock.
 * SetupPowerManagement reads the screensaver power-off time-out, the power policy and the AC line
 * status to set monitor-off and suspend time-outs, with countdowns started at those time-outs less
 * the user's idle time. RunMonitorOffStep and RunSuspendStep run those countdowns down against the
 * framework time, turn the monitors off or suspend, and pause the frame clock. Input messages
 * reset the countdowns, and power broadcasts and SC_MONITORPOWER change the monitor state. In
 * wallpaper mode only the monitor power state is followed, through notifications or by polling a
 * device, and ManagerEvents provides the named events of an outside screensaver manager.
 */
#include "DXUtil.h"
#include "LoopTest.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using PowerSetup = LoopTest;
using MonitorPower = LoopTest;
using WindowMessages = LoopTest;

// The application opens the manager's events by these exact names, as its "PM: Found" log lines
// show.
const char kStopTimerEvent[] = "Tavrenik screensaver manager event stop timer";
const char kStartTimerEvent[] = "Tavrenik screensaver manager event start timer";
const char kRestartTimerEvent[] = "Tavrenik screensaver manager event restart timer";
const char kMonitorPowerOffEvent[] = "Tavrenik screensaver manager event monitor power off";

// GUID_MONITOR_POWER_ON, as the system names it.
const GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

// The outside screensaver manager's events, created by "the manager" before the application
// opens them; closed at the end of the test.
class ManagerEvents
{
public:
    // Manual-reset and initially unsignaled, so once the application sets an event it stays set
    // until the test looks. Passing false leaves monitorPowerOff null, which is the case of a
    // manager without that event.
    explicit ManagerEvents(bool withMonitorPowerOff)
    {
        stop = CreateEventA(nullptr, TRUE, FALSE, kStopTimerEvent);
        start = CreateEventA(nullptr, TRUE, FALSE, kStartTimerEvent);
        restart = CreateEventA(nullptr, TRUE, FALSE, kRestartTimerEvent);
        if (withMonitorPowerOff)
            monitorPowerOff = CreateEventA(nullptr, TRUE, FALSE, kMonitorPowerOffEvent);
    }
    ~ManagerEvents()
    {
        // A handle stays null when its event was not created, so it is skipped.
        for (HANDLE event : {stop, start, restart, monitorPowerOff})
            if (event)
                CloseHandle(event);
    }
    // A zero wait polls without blocking, and it does not clear a manual-reset event.
    static bool IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    HANDLE stop = nullptr;
    HANDLE start = nullptr;
    HANDLE restart = nullptr;
    HANDLE monitorPowerOff = nullptr;
};

// A PBT_POWERSETTINGCHANGE message's setting with a four-byte state.
std::vector<BYTE> PowerSetting(const GUID& guid, DWORD state)
{
    // The message's setting is the fixed header up to Data, followed directly by DataLength bytes
    // of state.
    const size_t header = offsetof(POWERBROADCAST_SETTING, Data);
    std::vector<BYTE> bytes(header + sizeof(state));
    POWERBROADCAST_SETTING setting = {};
    setting.PowerSetting = guid;
    setting.DataLength = sizeof(state);
    // Only the header comes from the struct, because its Data array holds a single byte. The
    // four-byte state is written after the header in the vector.
    std::memcpy(bytes.data(), &setting, header);
    std::memcpy(bytes.data() + header, &state, sizeof(state));
    return bytes;
}

// The idle actions appear in the setup log as 2 (sleep, AC) and 3 (hibernate, DC). The time-outs
// are in seconds, and a zero idle time-out means no suspend.
void ScriptPolicy(ScriptedPlatform& platform, ULONG videoAc, ULONG idleAc, ULONG videoDc, ULONG idleDc)
{
    platform.policiesOk = true;
    platform.policy = {};
    platform.policy.user.IdleAc.Action = PowerActionSleep;
    platform.policy.user.IdleDc.Action = PowerActionHibernate;
    platform.policy.user.VideoTimeoutAc = videoAc;
    platform.policy.user.IdleTimeoutAc = idleAc;
    platform.policy.user.VideoTimeoutDc = videoDc;
    platform.policy.user.IdleTimeoutDc = idleDc;
}

TEST_F(PowerSetup, TimeOutsComeFromThePowerPolicyLessTheUsersIdleTime)
{
    struct Case
    {
        const char* rule;
        bool screensaverTimeoutOk;
        bool policyOk;
        bool powerStatusOk;
        BYTE acLine;
        bool disableMonitorSleep;
        float idle;
        int monitorTimeout, suspendTimeout;
        float monitorCountdown, suspendCountdown;
    };
    // Countdown = time-out less idle. On AC, 900 − 550 = 350 and 1200 − 550 = 650; on battery with
    // idle 100, 300 − 100 = 200 and 450 − 100 = 350. Without a policy, the screensaver's 600 gives
    // 600 − 550 = 50. Without a power status the AC values apply, and disabling monitor sleep
    // zeroes only the monitor side.
    const Case cases[] = {
        {"as under Wine: neither time-out", false, false, true, 1, false, 550, 0, 0, 0, 0},
        {"without a policy only the monitor time-out", true, false, true, 1, false, 550, 600, 0, 50, 0},
        {"on AC the AC values", true, true, true, 1, false, 550, 900, 1200, 350, 650},
        {"on battery the DC values", true, true, true, 0, false, 100, 300, 450, 200, 350},
        {"without a power status the AC values", true, true, false, 0, false, 550, 900, 1200, 350, 650},
        {"monitor sleep switched off", true, true, true, 1, true, 550, 0, 1200, 0, 650},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        m_Platform.powerOffTimeoutOk = c.screensaverTimeoutOk;
        m_Platform.powerOffTimeout = 600;
        ScriptPolicy(m_Platform, 900, 1200, 300, 450);
        m_Platform.policiesOk = c.policyOk;
        m_Platform.powerStatusOk = c.powerStatusOk;
        m_Platform.acLineStatus = c.acLine;
        // Cleared for each case, so each setup's single mark of the screensaver as running is
        // checked alone.
        m_Platform.screensaverRunningSet.clear();
        LoopApp app;
        app.m_bDisableMonitorSleep = c.disableMonitorSleep;
        app.SetupPowerManagement(c.idle);
        EXPECT_EQ(app.m_dwMonitorOffTimeout, c.monitorTimeout);
        EXPECT_EQ(app.m_dwSuspendTimeout, c.suspendTimeout);
        EXPECT_FLOAT_EQ(app.m_fMonitorOffCountdown, c.monitorCountdown);
        EXPECT_FLOAT_EQ(app.m_fSuspendCountdown, c.suspendCountdown);
        // Every non-wallpaper setup marks the screensaver running once, whatever the policy gave.
        EXPECT_EQ(m_Platform.screensaverRunningSet, std::vector<bool>{true});
    }

    // A policy without an AC idle time-out means no suspend.
    ScriptPolicy(m_Platform, 900, 0, 300, 450);
    m_Platform.powerStatusOk = true;
    m_Platform.acLineStatus = 1;
    LoopApp app;
    const size_t mark = LogMark();
    app.SetupPowerManagement(550);
    EXPECT_EQ(app.m_dwSuspendTimeout, 0);
    EXPECT_FLOAT_EQ(app.m_fSuspendCountdown, 0.0f);
    // The log lists every value read, in this order, including the zero AC idle time-out.
    EXPECT_EQ(LogLinesSince(mark), (std::vector<std::string>{
                                       "PM: current idle timeout: 550.000000",
                                       "PM: MonitorPowerOffTimeOut: 600",
                                       "PM: IdleAc.Action: 2",
                                       "PM: IdleDc.Action: 3",
                                       "PM: IdleAc.Flags: 0",
                                       "PM: IdleDc.Flags: 0",
                                       "PM: IdleAc.EventCode: 0",
                                       "PM: IdleDc.EventCode: 0",
                                       "PM: IdleTimeoutAc: 0",
                                       "PM: IdleTimeoutDc: 450",
                                       "PM: VideoTimeoutAc: 900",
                                       "PM: VideoTimeoutDc: 300",
                                       "PM: ACLineStatus: 1",
                                   }));
}

TEST_F(PowerSetup, FailingPowerCallsAreLoggedWithTheirErrorCodes)
{
    m_Platform.powerOffTimeoutOk = false;
    m_Platform.policiesOk = false;
    LoopApp app;
    size_t mark = LogMark();
    app.SetupPowerManagement(0);
    // The log ends with the failing call's name and the error code the scripted platform returns.
    EXPECT_EQ(LogLinesSince(mark).back(), "PM: GetCurrentPowerPolicies call failed! Error code: 50");

    // Now the policy succeeds and only the power status fails; the same app runs its setup again.
    ScriptPolicy(m_Platform, 900, 1200, 300, 450);
    m_Platform.powerStatusOk = false;
    mark = LogMark();
    app.SetupPowerManagement(0);
    EXPECT_EQ(LogLinesSince(mark).back(), "PM: GetSystemPowerStatus call failed! Error code: 50");
}

TEST_F(PowerSetup, InWallpaperModeOnlyTheMonitorPowerStateIsFollowed)
{
    // Registration fails: the "\\.\LCD" device is polled instead.
    {
        LoopApp app;
        StartApp(app);
        app.m_bWallpaperMode = true;
        m_Platform.monitorDeviceOpens = true;
        size_t mark = LogMark();
        app.SetupPowerManagement(550);
        // Wallpaper mode leaves the screensaver flag and the monitor time-out alone and only
        // tracks monitor power.
        EXPECT_EQ(LogLinesSince(mark), (std::vector<std::string>{"Register power setting notifications FAILED",
                                                                 "Get monitor device handle SUCCESSFUL"}));
        // Registration is still attempted for the app's window before falling back to the device.
        EXPECT_EQ(m_Platform.notificationWindows, std::vector<HWND>{app.m_hWnd});
        EXPECT_NE(app.m_hMonitorDevice, nullptr);
        EXPECT_TRUE(m_Platform.screensaverRunningSet.empty());
        EXPECT_EQ(app.m_dwMonitorOffTimeout, 0);

        m_Platform.monitorDeviceOn = false;
        mark = LogMark();
        // Polling twice while off yields one "Monitor Off" line and one Pause, so only a change of
        // state acts.
        app.PollMonitorPowerState();
        app.PollMonitorPowerState();
        EXPECT_FALSE(app.m_bMonitorOn);
        EXPECT_FALSE(app.m_bActive);
        EXPECT_FALSE(app.CanPresent());
        m_Platform.monitorDeviceOn = true;
        app.PollMonitorPowerState();
        EXPECT_TRUE(app.m_bMonitorOn);
        EXPECT_TRUE(app.m_bActive);
        EXPECT_EQ(LogLinesSince(mark),
                  (std::vector<std::string>{"GetDevicePowerState: Monitor Off", "GetDevicePowerState: Monitor On"}));
        EXPECT_EQ(app.frameClock.calls, (std::vector<std::string>{"Pause", "Resume"}));
        // This path does not tell the application.
        EXPECT_EQ(app.calls, (std::vector<std::string>{"PollMonitorPowerState", "PollMonitorPowerState", "CanPresent",
                                                       "PollMonitorPowerState"}));
        app.ReleaseDisplayDevice();
    }
    // Registration succeeds: no device, and polling does nothing.
    {
        // A non-null notification handle makes the registration succeed.
        m_Platform.powerNotification = reinterpret_cast<HPOWERNOTIFY>(0x5150);
        LoopApp app;
        app.m_bWallpaperMode = true;
        const size_t mark = LogMark();
        app.SetupPowerManagement(0);
        EXPECT_EQ(LogLinesSince(mark), std::vector<std::string>{"Register power setting notifications SUCCESSFUL"});
        EXPECT_EQ(app.m_hMonitorDevice, nullptr);
        m_Platform.monitorDeviceOn = false;
        // Without a device, polling cannot see the monitor go off, and m_bMonitorOn stays true.
        app.PollMonitorPowerState();
        EXPECT_TRUE(app.m_bMonitorOn);
    }
}

TEST_F(MonitorPower, TheMonitorsGoOffAtTheTimeOutLessTheIdleTimeAndInputBringsThemBackWithFullTimeOuts)
{
    ManagerEvents events(false);
    // The video time-out 600 less the idle 550 leaves a 50-second monitor countdown; the idle
    // time-out 900 gives suspend 350.
    ScriptPolicy(m_Platform, 600, 900, 600, 900);
    LoopApp app;
    StartApp(app);
    app.SetupPowerManagement(550);
    // The framework timer starts here, so the steps measure elapsed time from this point.
    m_Platform.FrameworkTime(kFrameworkTimerStart);

    // One monitor-off step per second of framework time.
    app.RunMonitorOffStep();
    int seconds = 0;
    // The 100-second cap ends the loop even if the monitors never go off.
    while (!app.m_bMonitorOff && seconds < 100) {
        m_Platform.now += 1000;
        ++seconds;
        app.RunMonitorOffStep();
    }
    // The tolerance of one second allows for the step that crosses the countdown landing on either
    // side.
    EXPECT_NEAR(seconds, 50, 1);
    EXPECT_FALSE(app.m_bActive);
    // One broadcast, with the same lParam 2 that the SC_MONITORPOWER message below carries.
    EXPECT_EQ(m_Platform.monitorPowerBroadcasts, std::vector<LPARAM>{2});
    EXPECT_EQ(app.frameClock.calls, std::vector<std::string>{"Pause"});
    EXPECT_EQ(app.calls, (std::vector<std::string>{"WM_USER 1", "OnMonitorPower off"}));
    // The application signals the manager's stop event when the monitors go off.
    EXPECT_TRUE(ManagerEvents::IsSet(events.stop));
    // The framework timer stands still while the monitors are off.
    const float stoppedAt = m_Platform.FrameworkTime(kFrameworkTimerAppTime);
    m_Platform.now += 100000;
    EXPECT_FLOAT_EQ(m_Platform.FrameworkTime(kFrameworkTimerAppTime), stoppedAt);

    // A key brings them back with the full time-outs, not those less the idle time.
    app.calls.clear();
    const size_t mark = LogMark();
    app.HandleWindowMessage(app.m_hWnd, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(LogLinesSince(mark), std::vector<std::string>{"PM: monitor power on"});
    EXPECT_FALSE(app.m_bMonitorOff);
    EXPECT_TRUE(app.m_bActive);
    EXPECT_FLOAT_EQ(app.m_fMonitorOffCountdown, 600.0f);
    EXPECT_FLOAT_EQ(app.m_fSuspendCountdown, 900.0f);
    EXPECT_EQ(app.calls, std::vector<std::string>{"WM_USER 0"});
    EXPECT_EQ(app.frameClock.calls, (std::vector<std::string>{"Pause", "Resume"}));
    EXPECT_TRUE(ManagerEvents::IsSet(events.start));
    // A key sets only the start event; restart comes from other input, and start stays set because
    // the event is manual-reset.
    EXPECT_FALSE(ManagerEvents::IsSet(events.restart));
    m_Platform.now += 1000;
    EXPECT_GT(m_Platform.FrameworkTime(kFrameworkTimerAppTime), stoppedAt);

    // Other input restarts the manager's timer.
    app.HandleWindowMessage(app.m_hWnd, WM_LBUTTONDOWN, 0, 0);
    EXPECT_TRUE(ManagerEvents::IsSet(events.restart));

    // SC_MONITORPOWER from the system: off at the next step.
    app.HandleWindowMessage(app.m_hWnd, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    // A countdown of −1 is already expired, so the very next step turns the monitors off and
    // broadcasts a second time.
    EXPECT_FLOAT_EQ(app.m_fMonitorOffCountdown, -1.0f);
    app.RunMonitorOffStep();
    EXPECT_TRUE(app.m_bMonitorOff);
    EXPECT_EQ(m_Platform.monitorPowerBroadcasts, (std::vector<LPARAM>{2, 2}));
    app.ReleaseDisplayDevice();
}

TEST_F(MonitorPower, TheManagersMonitorOffEventDecidesAlone)
{
    ManagerEvents events(true);
    ScriptPolicy(m_Platform, 60, 0, 60, 0);
    LoopApp app;
    StartApp(app);
    size_t mark = LogMark();
    app.SetupPowerManagement(0);
    const std::vector<std::string> lines = LogLinesSince(mark);
    const std::vector<std::string> found(lines.begin() + 2, lines.begin() + 6);
    EXPECT_EQ(found, (std::vector<std::string>{
                         "PM: Found m_hMonitorPowerTimerStopEvent", "PM: Found m_hMonitorPowerTimerStartEvent",
                         "PM: Found m_hMonitorPowerTimerRestartEvent", "PM: Found m_hMonitorPowerOffEvent"}));
    m_Platform.FrameworkTime(kFrameworkTimerStart);

    // Even 1000 seconds past a 60-second time-out the monitors stay on, with the countdown held at
    // 1, because the manager's event decides.
    app.RunMonitorOffStep();
    m_Platform.now += 1000000;
    app.RunMonitorOffStep();
    EXPECT_FALSE(app.m_bMonitorOff);
    EXPECT_FLOAT_EQ(app.m_fMonitorOffCountdown, 1.0f);

    // Once the event is set, the next step turns the monitors off and signals stop.
    SetEvent(events.monitorPowerOff);
    mark = LogMark();
    app.RunMonitorOffStep();
    EXPECT_TRUE(app.m_bMonitorOff);
    EXPECT_EQ(LogLinesSince(mark),
              (std::vector<std::string>{"PM: m_hMonitorPowerOffEvent is signaling", "PM: sending SC_MONITORPOWER"}));
    EXPECT_TRUE(ManagerEvents::IsSet(events.stop));
    app.ReleaseDisplayDevice();
}

TEST_F(MonitorPower, TheSystemSuspendsAtTheIdleTimeOutAndFallsBackOnlyToASuspend)
{
    // No video time-out and an idle time-out of 900, so with idle 550 the suspend comes at 350
    // seconds.
    ScriptPolicy(m_Platform, 0, 900, 0, 900);
    {
        LoopApp app;
        app.SetupPowerManagement(550);
        app.RunSuspendStep();
        int seconds = 0;
        while (m_Platform.suspends.empty() && seconds < 1000) {
            m_Platform.now += 1000;
            ++seconds;
            app.RunSuspendStep();
        }
        EXPECT_NEAR(seconds, 350, 1);
        EXPECT_FALSE(app.m_bActive);
        DropCloseAndQuit();
    }

    struct Case
    {
        bool suspendOk;
        bool systemPowerStateOk;
        size_t fallbacks;
        std::vector<std::string> lines;
        int timeoutAfter;
    };
    // When SetSuspendState fails, one SetSystemPowerState fallback follows. Only when that fails
    // too is the time-out cleared to 0; otherwise it stays 900.
    const Case cases[] = {
        {true, true, 0, {"PM: executing SetSuspendState"}, 900},
        {false, true, 1, {"PM: executing SetSuspendState", "PM: SetSuspendState call failed! Error code: 50"}, 900},
        {false,
         false,
         1,
         {"PM: executing SetSuspendState", "PM: SetSuspendState call failed! Error code: 50",
          "PM: SetSystemPowerState call failed! Error code: 50"},
         0},
    };
    for (const Case& c : cases) {
        // The cases are told apart by their number of log lines, which differs in each.
        SCOPED_TRACE(c.lines.size());
        m_Platform.suspendOk = c.suspendOk;
        m_Platform.systemPowerStateOk = c.systemPowerStateOk;
        m_Platform.systemPowerStates.clear();
        LoopApp app;
        app.m_dwSuspendTimeout = 900;
        // The countdown is already expired, so a single step tries the suspend.
        app.m_fSuspendCountdown = -1.0f;
        const size_t mark = LogMark();
        app.RunSuspendStep();
        EXPECT_EQ(LogLinesSince(mark), c.lines);
        ASSERT_EQ(m_Platform.systemPowerStates.size(), c.fallbacks);
        if (c.fallbacks) {
            // A suspend, as the policy asked; never a hibernation.
            EXPECT_TRUE(m_Platform.systemPowerStates[0].suspend);
            EXPECT_FALSE(m_Platform.systemPowerStates[0].force);
        }
        EXPECT_EQ(app.m_dwSuspendTimeout, c.timeoutAfter);
        DropCloseAndQuit();
    }
}

TEST_F(MonitorPower, PowerSettingChangesTurnTheWallpaperOffAndOn)
{
    LoopApp app;
    StartApp(app);
    app.m_bWallpaperMode = true;
    m_Platform.FrameworkTime(kFrameworkTimerStart);
    struct Step
    {
        GUID setting;
        DWORD state;
        bool monitorOn;
        const char* line;
    };
    const GUID otherSetting = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    // Only the monitor-power GUID with state 1 counts as on; 0 and 2 (dimmed) both mean off. A
    // repeated state logs nothing, and another setting is ignored.
    const Step steps[] = {
        {kMonitorPowerOn, 0, false, "PBT_POWERSETTINGCHANGE received: Monitor Off"},
        {kMonitorPowerOn, 0, false, nullptr},
        {kMonitorPowerOn, 2, false, nullptr}, // dimmed
        {otherSetting, 1, false, nullptr},
        {kMonitorPowerOn, 1, true, "PBT_POWERSETTINGCHANGE received: Monitor On"},
    };
    for (const Step& step : steps) {
        std::vector<BYTE> setting = PowerSetting(step.setting, step.state);
        const size_t mark = LogMark();
        app.HandleWindowMessage(app.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
                                reinterpret_cast<LPARAM>(setting.data()));
        EXPECT_EQ(app.m_bMonitorOn, step.monitorOn) << step.state;
        EXPECT_EQ(app.m_bActive, step.monitorOn) << step.state;
        EXPECT_EQ(LogLinesSince(mark), step.line ? std::vector<std::string>{step.line} : std::vector<std::string>{});
        // Whenever the monitor is off, the framework time must not move.
        if (!step.monitorOn) {
            // The framework timer stands still.
            const float stoppedAt = m_Platform.FrameworkTime(kFrameworkTimerAppTime);
            m_Platform.now += 5000;
            EXPECT_FLOAT_EQ(m_Platform.FrameworkTime(kFrameworkTimerAppTime), stoppedAt);
        }
    }
    // Only the two transitions reach OnMonitorPower and the frame clock.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"OnMonitorPower off", "OnMonitorPower on"}));
    EXPECT_EQ(app.frameClock.calls, (std::vector<std::string>{"Pause", "Resume"}));

    // While a screensaver runs, wallpaper frames are held back.
    struct Presentable
    {
        bool wallpaper, monitorOn, queryOk, screensaverRunning, expected;
    };
    // Outside wallpaper mode frames always present. In wallpaper mode a monitor that is off blocks
    // frames, and so does a running screensaver, while a failed screensaver query lets frames
    // through.
    const Presentable cases[] = {
        {false, false, true, true, true}, {true, false, true, false, false}, {true, true, true, true, false},
        {true, true, true, false, true},  {true, true, false, true, true},
    };
    for (const Presentable& c : cases) {
        app.m_bWallpaperMode = c.wallpaper;
        app.m_bMonitorOn = c.monitorOn;
        m_Platform.screensaverRunningOk = c.queryOk;
        m_Platform.screensaverRunning = c.screensaverRunning;
        EXPECT_EQ(app.CanPresent(), c.expected) << c.wallpaper << c.monitorOn << c.queryOk << c.screensaverRunning;
    }
    app.ReleaseDisplayDevice();
}

TEST_F(MonitorPower, TheWallpaperBehindTheIconsRendersNoFrameWhileTheMonitorIsOff)
{
    LoopApp app;
    StartApp(app);
    app.m_bWallpaperMode = true;
    app.m_bDesktopChildWindow = true;
    // Every pass is due for a frame, so only the monitor state keeps frames from rendering.
    app.timeToRender = std::deque<bool>(20, true);
    std::vector<BYTE> off = PowerSetting(kMonitorPowerOn, 0);
    std::vector<BYTE> on = PowerSetting(kMonitorPowerOn, 1);
    // The frames rendered before each pass; the system's notifications arrive as messages.
    std::vector<long> rendered;
    // Passes count from 1. Pass 1 sees 0 frames and pass 2 sees 1, after which off arrives. Passes
    // 3 to 5 still see 1, then on arrives at pass 5, and passes 6 and 7 see 2 and 3.
    app.onPass = [&](int pass) {
        rendered.push_back(static_cast<long>(std::count(app.calls.begin(), app.calls.end(), "Render")));
        if (pass == 2)
            SendMessageA(app.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(off.data()));
        if (pass == 5)
            SendMessageA(app.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(on.data()));
        if (pass == 7)
            PostQuitMessage(0);
    };
    app.Run();

    EXPECT_EQ(rendered, (std::vector<long>{0, 1, 1, 1, 1, 2, 3}));
    EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "OnMonitorPower off"), 1);
    EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "OnMonitorPower on"), 1);
    EXPECT_TRUE(app.m_bMonitorOn);
    app.ReleaseDisplayDevice();
}

TEST_F(WindowMessages, KeysButtonsAndRealMouseMovesAreUserInput)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    LoopApp app;
    PrepareForDevice(app);
    app.m_dwSuspendTimeout = 900;
    struct Case
    {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool input;
    };
    // A move counts only when the position differs from the last recorded one, even one with a
    // button flag set; the first move only sets that position. Releases are never input.
    const Case cases[] = {
        {"the first mouse move only records the position", WM_MOUSEMOVE, 0, MAKELPARAM(100, 200), false},
        {"a move to the same position", WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 200), false},
        {"a move elsewhere", WM_MOUSEMOVE, 0, MAKELPARAM(101, 200), true},
        {"a move to negative coordinates", WM_MOUSEMOVE, 0, MAKELPARAM(-5, -7), true},
        {"the same negative position", WM_MOUSEMOVE, 0, MAKELPARAM(-5, -7), false},
        {"a key", WM_KEYDOWN, 'Q', 0, true},
        {"the Print Screen key", WM_KEYDOWN, VK_SNAPSHOT, 0, true},
        {"the left button", WM_LBUTTONDOWN, 0, 0, true},
        {"the right button", WM_RBUTTONDOWN, 0, 0, true},
        {"the middle button", WM_MBUTTONDOWN, 0, 0, true},
        {"a key released", WM_KEYUP, 'Q', 0, false},
        {"a button released", WM_LBUTTONUP, 0, 0, false},
    };
    for (const Case& c : cases) {
        // Reset to 1 before each message, so input shows as a jump to m_dwSuspendTimeout, 900.
        app.m_fSuspendCountdown = 1.0f;
        app.HandleWindowMessage(app.m_hWnd, c.message, c.wParam, c.lParam);
        EXPECT_FLOAT_EQ(app.m_fSuspendCountdown, c.input ? 900.0f : 1.0f) << c.what;
    }
}

TEST_F(WindowMessages, TheFrameworkAnswersForAFullScreenWindow)
{
    m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    LoopApp app;
    PrepareForDevice(app);
    app.m_bWindowed = false;
    app.m_bActive = true;
    app.m_bReady = true;
    const HWND window = app.m_hWnd;
    const LPARAM farAway = MAKELPARAM(-20000, -20000);
    // Full screen, even a point far off-screen hits the client area. Size, move and key-menu
    // commands are swallowed, a suspend query is granted, and a resume reaches OnResumeSuspend.
    EXPECT_EQ(app.HandleWindowMessage(window, WM_NCHITTEST, 0, farAway), HTCLIENT);
    EXPECT_EQ(app.HandleWindowMessage(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), HTCLIENT), TRUE);
    for (WPARAM command : {SC_SIZE, SC_MOVE, SC_KEYMENU})
        EXPECT_EQ(app.HandleWindowMessage(window, WM_SYSCOMMAND, command, 0), 1) << command;
    EXPECT_EQ(app.HandleWindowMessage(window, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
    EXPECT_EQ(app.HandleWindowMessage(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), TRUE);
    EXPECT_EQ(app.calls, std::vector<std::string>{"OnResumeSuspend"});

    // Windowed, hit-testing is the system's.
    app.m_bWindowed = true;
    EXPECT_EQ(app.HandleWindowMessage(window, WM_NCHITTEST, 0, farAway), HTNOWHERE);
}

TEST_F(WindowMessages, TheWallpaperWindowBehindTheIconsNeverTakesFocusAndLetsClicksThrough)
{
    LoopApp app;
    StartApp(app);
    app.m_bDesktopChildWindow = true;
    const HWND window = app.m_hWnd;
    struct Case
    {
        UINT message;
        LRESULT answer;
    };
    const Case cases[] = {
        {WM_ACTIVATE, 0},
        {WM_SETFOCUS, 0},
        {WM_NCACTIVATE, 0},
        {WM_ERASEBKGND, 1},
        {WM_MOUSEACTIVATE, MA_NOACTIVATE},
        {WM_NCHITTEST, HTTRANSPARENT},
        {WM_KEYDOWN, 0},
    };
    app.m_dwSuspendTimeout = 900;
    app.m_fSuspendCountdown = 1.0f;
    // Activation and focus messages answer 0, erasing answers 1, and mouse activation is refused.
    // A transparent hit-test passes clicks to the desktop behind.
    for (const Case& c : cases)
        EXPECT_EQ(app.HandleWindowMessage(window, c.message, 0, 0), c.answer) << c.message;
    // Input is not the wallpaper's business.
    EXPECT_FLOAT_EQ(app.m_fSuspendCountdown, 1.0f);

    WINDOWPOS position = {};
    position.flags = SWP_NOMOVE;
    // The existing SWP_NOMOVE is kept, and SWP_NOZORDER and SWP_NOACTIVATE are added so the window
    // neither changes z-order nor activates.
    EXPECT_EQ(app.HandleWindowMessage(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position)), 0);
    EXPECT_EQ(position.flags, static_cast<UINT>(SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_EQ(app.HandleWindowMessage(window, WM_PAINT, 0, 0), 0);

    // Close: the device released, no screensaver, the window gone, the loop told to end.
    app.calls.clear();
    // Close releases and destroys the device objects and runs FinalCleanup, clears the screensaver
    // flag, destroys the window and posts WM_QUIT.
    EXPECT_EQ(app.HandleWindowMessage(window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"ReleaseDeviceObjects", "DestroyDeviceObjects", "FinalCleanup"}));
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(m_Platform.screensaverRunningSet, std::vector<bool>{false});
    EXPECT_FALSE(IsWindow(window));
    MSG message;
    EXPECT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

} // namespace
