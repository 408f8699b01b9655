// FrameworkPlatform: everything the framework asks of the system that a test must script or
// must never carry out: Direct3D's creation, the displays of the monitor list and their video
// memory, the modal message box and dialog, the power policy and status, suspend and monitor power, and the
// main loop's clocks, sleeps and waits. The product uses SystemFrameworkPlatform (Win32); tests put a scripted one in
// place. Windows, GDI and the registry, which behave under Wine as on Windows, are called directly; the wallpaper
// output's system calls are WallpaperPlatform's.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <powrprof.h>

// GUID_MONITOR_POWER_ON: the power setting of the monitors' state (0 off, 1 on, 2 dimmed).
extern const GUID kMonitorPowerOnSetting;

class FrameworkPlatform
{
public:
    virtual ~FrameworkPlatform() = default;

    // Direct3DCreate9 with D3D_SDK_VERSION; null when Direct3D 9 is missing.
    virtual IDirect3D9* CreateDirect3D() = 0;

    // Displays: EnumDisplayDevicesA (device null: the display devices; else that device's
    // monitors), EnumDisplaySettingsA with ENUM_CURRENT_SETTINGS, MonitorFromRect with
    // MONITOR_DEFAULTTONULL.
    virtual bool EnumDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA* info) = 0;
    virtual bool GetCurrentDisplaySettings(const char* device, DEVMODEA* settings) = 0;
    virtual HMONITOR MonitorFromRect(const RECT& rect) = 0;

    // Video memory: what WMI reports for the controller behind the monitor (QueryAdapterRamWmi;
    // false and 0 when none matched), and DirectDraw 7's total of video memory
    // (DirectDrawCreateEx, GetAvailableVidMem; 0 when unknown).
    virtual bool QueryAdapterMemory(HMONITOR monitor, DWORD* bytes) = 0;
    virtual DWORD GetDirectDrawVideoMemory() = 0;

    // MessageBoxA: the one modal box the framework shows; it waits for the user.
    virtual int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) = 0;
    // DialogBoxParamA without an owner: the modal error-report dialog; it waits for the user.
    virtual INT_PTR ShowDialog(HINSTANCE instance, const char* resource, DLGPROC procedure) = 0;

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
    // MsgWaitForMultipleObjectsEx for any of the events or any input of the thread, a message
    // already in the queue included (QS_ALLINPUT, MWMO_INPUTAVAILABLE): WAIT_OBJECT_0 + i for
    // event i (an auto-reset event's signal is taken), WAIT_OBJECT_0 + count for a message,
    // WAIT_TIMEOUT, or WAIT_FAILED.
    virtual DWORD WaitForMessagesOrEvents(DWORD count, const HANDLE* events, DWORD milliseconds) = 0;
};

// The system's own answers, each the Win32 call named above.
class SystemFrameworkPlatform : public FrameworkPlatform
{
public:
    IDirect3D9* CreateDirect3D() override;
    bool EnumDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA* info) override;
    bool GetCurrentDisplaySettings(const char* device, DEVMODEA* settings) override;
    HMONITOR MonitorFromRect(const RECT& rect) override;
    bool QueryAdapterMemory(HMONITOR monitor, DWORD* bytes) override;
    DWORD GetDirectDrawVideoMemory() override;
    int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) override;
    INT_PTR ShowDialog(HINSTANCE instance, const char* resource, DLGPROC procedure) override;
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
    DWORD WaitForMessagesOrEvents(DWORD count, const HANDLE* events, DWORD milliseconds) override;
};

// The platform in use: the system's unless another was put in place.
FrameworkPlatform& GetFrameworkPlatform();
// Puts the platform in place; null puts the system's back.
void SetFrameworkPlatform(FrameworkPlatform* platform);
