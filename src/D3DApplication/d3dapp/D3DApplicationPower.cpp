/*
 * Runs the power management. SetupPowerManagement reads the monitor-off and suspend time-outs once
 * at start, the per-frame steps count them down, and user input resets them. In wallpaper mode it
 * only asks for monitor power notifications, or falls back to a monitor device handle that
 * PollMonitorPowerState queries. The message handlers share the countdown fields: SC_MONITORPOWER
 * sets the monitor countdown to -1, and keys, clicks and real mouse moves call OnUserInput.
 * TurnMonitorsOff and OnUserInput undo each other: each stops or restarts both clocks, flips
 * m_bMonitorOff and m_bActive, and sends WM_USER with wParam 1 or 0.
 */
#include "d3dapp/D3DApplication.h"

#include "d3dapp/FrameworkPlatform.h"

#include "DXUtil.h"
#include "Engine/Timer.h"
#include "Log.h"

namespace {

// lParam of SC_MONITORPOWER: the monitors off.
constexpr LPARAM kMonitorPowerOff = 2;

// A count-down from a time-out, less the time the user was idle before the start; a time-out
// of 0 (none) stays 0.
float Countdown(int timeoutSeconds, float idleSeconds)
{
    // Example: a 600 s time-out after 45.5 s of idle gives 554.5. An idle time longer than the
    // time-out gives a negative count, which fires on the first step.
    return timeoutSeconds == 0 ? 0.0f : static_cast<float>(timeoutSeconds) - idleSeconds;
}

} // namespace

void CD3DApplication::SetupPowerManagement(float idleSeconds)
{
    FrameworkPlatform& platform = GetFrameworkPlatform();
    // Wallpaper mode sets up no countdowns. It only tracks whether the monitor is on, through
    // power-setting messages or, if their registration fails, by polling a monitor device handle.
    if (m_bWallpaperMode) {
        m_hPowerNotify = platform.RegisterMonitorPowerNotification(m_hWnd);
        LogPrintf(&g_Log, m_hPowerNotify ? "Register power setting notifications SUCCESSFUL\n"
                                         : "Register power setting notifications FAILED\n");
        if (!m_hPowerNotify) {
            m_hMonitorDevice = platform.OpenMonitorDevice();
            LogPrintf(&g_Log, m_hMonitorDevice ? "Get monitor device handle SUCCESSFUL\n"
                                               : "Get monitor device handle FAILED\n");
        }
        return;
    }

    platform.SetScreensaverRunning(true);

    // The screensaver time-out is only a first value; a readable power policy below replaces both
    // it and its countdown. A failed read leaves 0.
    int powerOffTimeout = 0;
    if (!platform.GetPowerOffTimeout(&powerOffTimeout))
        powerOffTimeout = 0;
    m_dwMonitorOffTimeout = powerOffTimeout;
    m_fMonitorOffCountdown = Countdown(m_dwMonitorOffTimeout, idleSeconds);
    LogPrintf(&g_Log, "PM: current idle timeout: %f\n", static_cast<double>(idleSeconds));
    LogPrintf(&g_Log, "PM: MonitorPowerOffTimeOut: %i\n", m_dwMonitorOffTimeout);

    if (m_hMonitorPowerTimerStopEvent)
        LogPrintf(&g_Log, "PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_hMonitorPowerTimerStartEvent)
        LogPrintf(&g_Log, "PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_hMonitorPowerTimerRestartEvent)
        LogPrintf(&g_Log, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_hMonitorPowerOffEvent)
        LogPrintf(&g_Log, "PM: Found m_hMonitorPowerOffEvent\n");

    // Of the policy only the video and idle time-outs are used. The AC values hold unless the
    // power status reads ACLineStatus 0, which picks the DC values. The suspend time-out is set
    // only here.
    POWER_POLICY policy = {};
    if (platform.GetCurrentPowerPolicies(&policy)) {
        const USER_POWER_POLICY& user = policy.user;
        LogPrintf(&g_Log, "PM: IdleAc.Action: %u\n", static_cast<unsigned>(user.IdleAc.Action));
        LogPrintf(&g_Log, "PM: IdleDc.Action: %u\n", static_cast<unsigned>(user.IdleDc.Action));
        LogPrintf(&g_Log, "PM: IdleAc.Flags: %u\n", static_cast<unsigned>(user.IdleAc.Flags));
        LogPrintf(&g_Log, "PM: IdleDc.Flags: %u\n", static_cast<unsigned>(user.IdleDc.Flags));
        LogPrintf(&g_Log, "PM: IdleAc.EventCode: %u\n", static_cast<unsigned>(user.IdleAc.EventCode));
        LogPrintf(&g_Log, "PM: IdleDc.EventCode: %u\n", static_cast<unsigned>(user.IdleDc.EventCode));
        LogPrintf(&g_Log, "PM: IdleTimeoutAc: %u\n", static_cast<unsigned>(user.IdleTimeoutAc));
        LogPrintf(&g_Log, "PM: IdleTimeoutDc: %u\n", static_cast<unsigned>(user.IdleTimeoutDc));
        LogPrintf(&g_Log, "PM: VideoTimeoutAc: %u\n", static_cast<unsigned>(user.VideoTimeoutAc));
        LogPrintf(&g_Log, "PM: VideoTimeoutDc: %u\n", static_cast<unsigned>(user.VideoTimeoutDc));
        ULONG monitorTimeout = user.VideoTimeoutAc;
        ULONG suspendTimeout = user.IdleTimeoutAc;
        SYSTEM_POWER_STATUS status = {};
        if (platform.GetSystemPowerStatus(&status)) {
            LogPrintf(&g_Log, "PM: ACLineStatus: %u\n", static_cast<unsigned>(status.ACLineStatus));
            if (status.ACLineStatus == 0) {
                monitorTimeout = user.VideoTimeoutDc;
                suspendTimeout = user.IdleTimeoutDc;
            }
        } else {
            LogPrintf(&g_Log, "PM: GetSystemPowerStatus call failed! Error code: %u\n",
                      static_cast<unsigned>(GetLastError()));
        }
        m_dwMonitorOffTimeout = static_cast<int>(monitorTimeout);
        m_dwSuspendTimeout = static_cast<int>(suspendTimeout);
        m_fMonitorOffCountdown = Countdown(m_dwMonitorOffTimeout, idleSeconds);
        m_fSuspendCountdown = Countdown(m_dwSuspendTimeout, idleSeconds);
    } else {
        LogPrintf(&g_Log, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n",
                  static_cast<unsigned>(GetLastError()));
    }

    if (m_bDisableMonitorSleep) {
        m_dwMonitorOffTimeout = 0;
        m_fMonitorOffCountdown = 0.0f;
        LogPrintf(&g_Log, "PM: Disabling monitor sleep mode\n");
    }
}

// Subtracts from the countdown the app time elapsed since the previous call. The first call only
// stores the time.
void CD3DApplication::RunMonitorOffStep()
{
    const float now = GetFrameworkPlatform().FrameworkTime(kFrameworkTimerAppTime);
    if (!m_Loop.monitorOffStepStarted) {
        m_Loop.lastMonitorOffStepTime = now;
        m_Loop.monitorOffStepStarted = true;
    }
    // With an outside event the countdown is only a flag. It is -1 when the event is signalled, 1
    // when it is not, and unchanged if the wait fails.
    if (m_hMonitorPowerOffEvent) {
        // The outside manager decides alone.
        const DWORD wait = WaitForSingleObject(m_hMonitorPowerOffEvent, 0);
        if (wait == WAIT_OBJECT_0) {
            m_fMonitorOffCountdown = -1.0f;
            LogPrintf(&g_Log, "PM: m_hMonitorPowerOffEvent is signaling\n");
        } else if (wait == WAIT_TIMEOUT) {
            m_fMonitorOffCountdown = 1.0f;
        }
    } else {
        m_fMonitorOffCountdown -= now - m_Loop.lastMonitorOffStepTime;
    }
    m_Loop.lastMonitorOffStepTime = now;

    // Fires once, because m_bMonitorOff stays set until OnUserInput clears it.
    if (!m_bMonitorOff && m_fMonitorOffCountdown < 0.0f)
        TurnMonitorsOff();
}

// Presents one black frame, then stops the framework timer and pauses the frame clock, which
// OnUserInput restarts.
void CD3DApplication::TurnMonitorsOff()
{
    LogPrintf(&g_Log, "PM: sending SC_MONITORPOWER\n");
    m_bMonitorOff = true;

    // Leave a black frame behind.
    if (m_pd3dDevice) {
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        if (m_bMultiHead)
            CopyToSecondaryMonitors();
        IDirect3DSwapChain9* chain = nullptr;
        if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &chain)) && chain) {
            // D3DPRESENT_DONOTWAIT returns D3DERR_WASSTILLDRAWING while the device is busy, so the
            // loop retries every millisecond until the frame is queued.
            while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
                SleepMs(1);
            chain->Release();
        }
    }

    // Sent, not posted, so its handler runs before the clocks stop.
    SendMessageA(m_hWnd, WM_USER, 1, 0);
    FrameworkPlatform& platform = GetFrameworkPlatform();
    platform.FrameworkTime(kFrameworkTimerStop);
    m_pFrameClock->Pause();
    platform.BroadcastMonitorPower(kMonitorPowerOff);
    m_bActive = false;
    if (m_hMonitorPowerTimerStopEvent)
        SetEvent(m_hMonitorPowerTimerStopEvent);
    OnMonitorPower(false);
}

void CD3DApplication::RunSuspendStep()
{
    if (m_bMonitorOff)
        SleepMs(500);

    FrameworkPlatform& platform = GetFrameworkPlatform();
    const DWORD now = platform.TickCount();
    if (!m_Loop.suspendStepStarted) {
        m_Loop.lastSuspendTick = now;
        m_Loop.suspendStepStarted = true;
    }
    // Unsigned subtraction keeps the elapsed time right across the tick counter's wrap. With last
    // 4294967000 and now 200 it gives 496 ms, or 0.496 s.
    m_fSuspendCountdown -= static_cast<float>(now - m_Loop.lastSuspendTick) * 0.001f;
    m_Loop.lastSuspendTick = now;
    if (m_fSuspendCountdown >= 0.0f)
        return;

    // WM_CLOSE is posted, not sent, so the window closes later through the message loop while this
    // call goes on to request the suspend.
    m_bActive = false;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    LogPrintf(&g_Log, "PM: executing SetSuspendState\n");
    if (platform.SetSuspendState(false, false, false))
        return;
    LogPrintf(&g_Log, "PM: SetSuspendState call failed! Error code: %u\n", static_cast<unsigned>(GetLastError()));
    // Only the same action: a plain suspend, never a hibernation the policy did not ask for.
    if (!platform.SetSystemPowerState(true, false)) {
        LogPrintf(&g_Log, "PM: SetSystemPowerState call failed! Error code: %u\n",
                  static_cast<unsigned>(GetLastError()));
        m_dwSuspendTimeout = 0;
    }
}

// Applies monitor state the system reports in wallpaper mode. Unlike TurnMonitorsOff it sends no
// message and leaves m_bMonitorOff alone.
void CD3DApplication::SetMonitorPowerState(bool on)
{
    m_bMonitorOn = on;
    GetFrameworkPlatform().FrameworkTime(on ? kFrameworkTimerStart : kFrameworkTimerStop);
    if (on)
        m_pFrameClock->Resume();
    else
        m_pFrameClock->Pause();
    m_bActive = on;
}

// Acts only on a change, so repeated polls in the same state do nothing. A failed query leaves the
// state as it was.
void CD3DApplication::PollMonitorPowerState()
{
    if (!m_bWallpaperMode || m_hPowerNotify || !m_hMonitorDevice)
        return;
    bool on = false;
    if (!GetFrameworkPlatform().GetMonitorDevicePowerState(m_hMonitorDevice, &on))
        return;
    if (on && !m_bMonitorOn) {
        SetMonitorPowerState(true);
        LogPrintf(&g_Log, "GetDevicePowerState: Monitor On\n");
    } else if (!on && m_bMonitorOn) {
        SetMonitorPowerState(false);
        LogPrintf(&g_Log, "GetDevicePowerState: Monitor Off\n");
    }
}

// Every input restarts both countdowns at their full time-outs, without the idle allowance
// Countdown applies at start. While the monitors are on, only the outside restart event is
// signalled.
void CD3DApplication::OnUserInput(HWND window)
{
    m_fSuspendCountdown = static_cast<float>(m_dwSuspendTimeout);
    m_fMonitorOffCountdown = static_cast<float>(m_dwMonitorOffTimeout);
    if (!m_bMonitorOff) {
        if (m_hMonitorPowerTimerRestartEvent)
            SetEvent(m_hMonitorPowerTimerRestartEvent);
        return;
    }
    LogPrintf(&g_Log, "PM: monitor power on\n");
    m_bActive = true;
    m_bMonitorOff = false;
    SendMessageA(window, WM_USER, 0, 0);
    GetFrameworkPlatform().FrameworkTime(kFrameworkTimerStart);
    m_pFrameClock->Resume();
    if (m_hMonitorPowerTimerStartEvent)
        SetEvent(m_hMonitorPowerTimerStartEvent);
}
