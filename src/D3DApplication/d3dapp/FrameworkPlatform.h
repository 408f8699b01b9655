// What the framework's main loop and power handling ask of the system: the power policy and
// status, the user's idle time, suspend, monitor power, the loop's clocks and its sleeps. The
// product uses the system's own; tests put a scripted one in place, so that no test suspends
// the machine, turns the monitors off or waits for time to pass.
#pragma once

#include <windows.h>

#include <powrprof.h>

class FrameworkPlatform
{
public:
    virtual ~FrameworkPlatform() = default;

    // Power policy and status. A failing call returns false and leaves its error code for
    // GetLastError.
    virtual bool GetPowerOffTimeout(int* seconds) = 0;
    virtual bool GetCurrentPowerPolicies(POWER_POLICY* policy) = 0;
    virtual bool GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) = 0;
    // Milliseconds since the user's last input.
    virtual bool GetIdleMilliseconds(DWORD* milliseconds) = 0;
    virtual void SetScreensaverRunning(bool running) = 0;
    virtual bool IsScreensaverRunning(bool* running) = 0;

    // Suspend and hibernation requests.
    virtual bool SetSuspendState(bool hibernate, bool force, bool disableWakeEvents) = 0;
    virtual bool SetSystemPowerState(bool suspend, bool force) = 0;

    // Monitor power: the SC_MONITORPOWER broadcast to every top-level window (state 2: off),
    // the GUID_MONITOR_POWER_ON notification (null on failure), and the "\\.\LCD" device
    // (null on failure) with its power state.
    virtual void BroadcastMonitorPower(LPARAM state) = 0;
    virtual HPOWERNOTIFY RegisterMonitorPowerNotification(HWND window) = 0;
    virtual bool UnregisterPowerNotification(HPOWERNOTIFY notification) = 0;
    virtual HANDLE OpenMonitorDevice() = 0;
    virtual bool GetMonitorDevicePowerState(HANDLE device, bool* on) = 0;

    // Clocks and waits: milliseconds as timeGetTime (the testing-mode clock in testing mode),
    // FrameworkTimer's commands, and Sleep.
    virtual DWORD TickCount() = 0;
    virtual float FrameworkTime(int command) = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
};

// The platform in use: the system's unless a test put its own in place.
FrameworkPlatform& GetFrameworkPlatform();
// Puts the platform in place; null puts the system's back.
void SetFrameworkPlatform(FrameworkPlatform* platform);
