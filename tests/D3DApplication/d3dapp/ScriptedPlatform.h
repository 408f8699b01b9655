// The framework's platform as the framework tests script it: power policy and status as a
// machine would report them (by default as under Wine: no time-outs, no policy), suspend and
// monitor-power requests recorded and never carried out, and one clock in milliseconds that
// only the test and the framework's sleeps move forward; video memory as scripted. Direct3D,
// the displays and message boxes are answered as the program's own platform answers them
// (ScriptedSystem.h).
#pragma once

#include "ScriptedSystem.h"

#include <vector>

class ScriptedPlatform : public TestProgramPlatform
{
public:
    ScriptedPlatform();

    // Scripted answers; a false ...Ok makes the call fail with the error code failureCode.
    bool powerOffTimeoutOk = false;
    int powerOffTimeout = 0;
    bool policiesOk = false;
    POWER_POLICY policy = {};
    bool powerStatusOk = true;
    BYTE acLineStatus = 1;
    bool idleOk = true;
    DWORD idleMilliseconds = 0;
    bool screensaverRunningOk = true;
    bool screensaverRunning = false;
    bool suspendOk = true;
    bool systemPowerStateOk = true;
    HPOWERNOTIFY powerNotification = nullptr;
    bool monitorDeviceOpens = false;
    bool monitorDeviceStateOk = true;
    bool monitorDeviceOn = true;
    DWORD failureCode = 50;
    // Video memory: WMI knows the controller of this monitor only; DirectDraw's total.
    HMONITOR adapterMemoryMonitor = nullptr;
    DWORD adapterMemory = 0;
    DWORD directDrawVideoMemory = 64u << 20;

    // What the framework asked for, in order.
    struct SuspendRequest
    {
        bool hibernate;
        bool force;
        bool disableWakeEvents;
        DWORD atMilliseconds;
    };
    struct SystemPowerStateRequest
    {
        bool suspend;
        bool force;
    };
    std::vector<bool> screensaverRunningSet;
    std::vector<SuspendRequest> suspends;
    std::vector<SystemPowerStateRequest> systemPowerStates;
    std::vector<LPARAM> monitorPowerBroadcasts;
    std::vector<HWND> notificationWindows;
    std::vector<DWORD> sleeps;
    // The main loop's waits for messages or events: what was waited for, for how long at most,
    // and what ended the wait.
    struct Wait
    {
        std::vector<HANDLE> events;
        DWORD milliseconds;
        DWORD result;
    };
    std::vector<Wait> waits;

    // The clock: TickCount reads it, Sleep and a wait that times out advance it, FrameworkTime
    // counts it in seconds while started (start and stop as FrameworkTimer's commands 1 and 2).
    DWORD now = 100000;

    bool QueryAdapterMemory(HMONITOR monitor, DWORD* bytes) override;
    DWORD GetDirectDrawVideoMemory() override;
    bool GetPowerOffTimeout(int* seconds) override;
    bool GetCurrentPowerPolicies(POWER_POLICY* policy) override;
    bool GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) override;
    bool GetIdleMilliseconds(DWORD* milliseconds) override;
    void SetScreensaverRunning(bool running) override;
    bool IsScreensaverRunning(bool* running) override;
    bool SetSuspendState(bool hibernate, bool force, bool disableWakeEvents) override;
    bool SetSystemPowerState(bool suspend, bool force) override;
    void BroadcastMonitorPower(LPARAM state) override;
    HPOWERNOTIFY RegisterMonitorPowerNotification(HWND window) override;
    bool UnregisterPowerNotification(HPOWERNOTIFY notification) override;
    HANDLE OpenMonitorDevice() override;
    bool GetMonitorDevicePowerState(HANDLE device, bool* on) override;
    DWORD TickCount() override;
    float FrameworkTime(int command) override;
    void Sleep(DWORD milliseconds) override;
    // The system's wait without waiting: an event already signalled or a message already queued
    // ends it at once, as it would the real one; otherwise the clock moves on by the time-out.
    DWORD WaitForMessagesOrEvents(DWORD count, const HANDLE* events, DWORD milliseconds) override;

private:
    bool Fail();

    bool m_bFrameworkTimerRunning = false;
    DWORD m_dwFrameworkTimerBase = 0;
    DWORD m_dwFrameworkTimerStop = 0;
};
