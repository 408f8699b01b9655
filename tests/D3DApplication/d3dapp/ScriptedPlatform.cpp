/*
 * Stands in for the framework's platform so that tests decide every answer and read back every
 * request. Power, idle and monitor queries answer from public fields or fail through Fail, which
 * sets failureCode as the last error. Suspend, power-state and broadcast requests are only
 * appended to lists. One clock, now, drives TickCount and FrameworkTime. It moves only when the
 * test sets it, when Sleep is called, or when a wait times out.
 */
#include "ScriptedPlatform.h"

#include "DXUtil.h"

ScriptedPlatform::ScriptedPlatform()
{
    // Base and stop both start at now, so the framework time reads zero until the timer has run.
    m_dwFrameworkTimerBase = now;
    m_dwFrameworkTimerStop = now;
}

// Sets the scripted error code as the thread's last error and returns false, so a caller sees an
// ordinary failing system call.
bool ScriptedPlatform::Fail()
{
    SetLastError(failureCode);
    return false;
}

bool ScriptedPlatform::GetPowerOffTimeout(int* seconds)
{
    if (!powerOffTimeoutOk)
        return Fail();
    *seconds = powerOffTimeout;
    return true;
}

bool ScriptedPlatform::GetCurrentPowerPolicies(POWER_POLICY* result)
{
    if (!policiesOk)
        return Fail();
    *result = policy;
    return true;
}

bool ScriptedPlatform::GetSystemPowerStatus(SYSTEM_POWER_STATUS* status)
{
    if (!powerStatusOk)
        return Fail();
    *status = SYSTEM_POWER_STATUS{};
    status->ACLineStatus = acLineStatus;
    return true;
}

bool ScriptedPlatform::QueryAdapterMemory(HMONITOR monitor, DWORD* bytes)
{
    // A null monitor or any monitor other than the scripted one reports 0 bytes and false.
    const bool known = monitor && monitor == adapterMemoryMonitor;
    *bytes = known ? adapterMemory : 0;
    return known;
}

DWORD ScriptedPlatform::GetDirectDrawVideoMemory()
{
    return directDrawVideoMemory;
}

bool ScriptedPlatform::GetIdleMilliseconds(DWORD* milliseconds)
{
    if (!idleOk)
        return Fail();
    *milliseconds = idleMilliseconds;
    return true;
}

void ScriptedPlatform::SetScreensaverRunning(bool running)
{
    screensaverRunningSet.push_back(running);
}

bool ScriptedPlatform::IsScreensaverRunning(bool* running)
{
    if (!screensaverRunningOk)
        return Fail();
    *running = screensaverRunning;
    return true;
}

bool ScriptedPlatform::SetSuspendState(bool hibernate, bool force, bool disableWakeEvents)
{
    suspends.push_back({hibernate, force, disableWakeEvents, now});
    // The request is recorded even when the call is scripted to fail; Fail runs only if suspendOk
    // is false.
    return suspendOk || Fail();
}

bool ScriptedPlatform::SetSystemPowerState(bool suspend, bool force)
{
    systemPowerStates.push_back({suspend, force});
    return systemPowerStateOk || Fail();
}

void ScriptedPlatform::BroadcastMonitorPower(LPARAM state)
{
    monitorPowerBroadcasts.push_back(state);
}

HPOWERNOTIFY ScriptedPlatform::RegisterMonitorPowerNotification(HWND window)
{
    notificationWindows.push_back(window);
    // A null notification handle is returned as the failure, with the last error set.
    if (!powerNotification)
        Fail();
    return powerNotification;
}

bool ScriptedPlatform::UnregisterPowerNotification(HPOWERNOTIFY notification)
{
    // Succeeds only for the scripted handle; a null handle matches when powerNotification is null.
    return notification == powerNotification;
}

HANDLE ScriptedPlatform::OpenMonitorDevice()
{
    // A real handle, so that the framework may close it.
    return monitorDeviceOpens ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
}

bool ScriptedPlatform::GetMonitorDevicePowerState(HANDLE, bool* on)
{
    if (!monitorDeviceStateOk)
        return Fail();
    *on = monitorDeviceOn;
    return true;
}

DWORD ScriptedPlatform::TickCount()
{
    return now;
}

float ScriptedPlatform::FrameworkTime(int command)
{
    switch (command) {
    case kFrameworkTimerStart:
        // Time spent stopped is added to the base, so it never counts. Example: start at 100000,
        // Sleep(1500), stop at 101500, Sleep(500), start at 102000. The base becomes 100500, so at
        // 103000 the app time is 2.5 s. A second start while running changes nothing.
        if (!m_bFrameworkTimerRunning)
            m_dwFrameworkTimerBase += now - m_dwFrameworkTimerStop;
        m_bFrameworkTimerRunning = true;
        return 0.0f;
    case kFrameworkTimerStop:
        // A stop while already stopped keeps the earlier stop time.
        if (m_bFrameworkTimerRunning)
            m_dwFrameworkTimerStop = now;
        m_bFrameworkTimerRunning = false;
        return 0.0f;
    case kFrameworkTimerAppTime:
        // While stopped, the time is frozen at the stop time; the millisecond difference is
        // converted to seconds.
        return static_cast<float>((m_bFrameworkTimerRunning ? now : m_dwFrameworkTimerStop) - m_dwFrameworkTimerBase) *
               0.001f;
    default:
        return -1.0f;
    }
}

void ScriptedPlatform::Sleep(DWORD milliseconds)
{
    sleeps.push_back(milliseconds);
    now += milliseconds;
}

DWORD ScriptedPlatform::WaitForMessagesOrEvents(DWORD count, const HANDLE* events, DWORD milliseconds)
{
    // A zero time-out makes the real wait only check what is already signalled or queued, without
    // blocking.
    const DWORD result = SystemFrameworkPlatform::WaitForMessagesOrEvents(count, events, 0);
    // A timeout advances the clock by the full time-out instead of waiting, so timers in the
    // framework see the time pass.
    if (result == WAIT_TIMEOUT)
        now += milliseconds;
    waits.push_back({std::vector<HANDLE>(events, events + count), milliseconds, result});
    return result;
}
