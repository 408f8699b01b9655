#include "d3dapp/FrameworkPlatform.h"

#include "DXUtil.h"
#include "Engine/Clock.h"

namespace {

// {02731015-4510-4526-99E6-E5A17EBD1AEA}
const GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

class SystemFrameworkPlatform : public FrameworkPlatform
{
public:
    bool GetPowerOffTimeout(int* seconds) override
    {
        return SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, seconds, 0) != FALSE;
    }

    bool GetCurrentPowerPolicies(POWER_POLICY* policy) override
    {
        GLOBAL_POWER_POLICY global = {};
        return ::GetCurrentPowerPolicies(&global, policy) != FALSE;
    }

    bool GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) override { return ::GetSystemPowerStatus(status) != FALSE; }

    bool GetIdleMilliseconds(DWORD* milliseconds) override
    {
        LASTINPUTINFO lastInput = {sizeof(lastInput), 0};
        if (!GetLastInputInfo(&lastInput))
            return false;
        *milliseconds = GetTickCount() - lastInput.dwTime;
        return true;
    }

    void SetScreensaverRunning(bool running) override
    {
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, nullptr, 0);
    }

    bool IsScreensaverRunning(bool* running) override
    {
        BOOL value = FALSE;
        if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &value, 0))
            return false;
        *running = value != FALSE;
        return true;
    }

    bool SetSuspendState(bool hibernate, bool force, bool disableWakeEvents) override
    {
        return ::SetSuspendState(hibernate, force, disableWakeEvents) != FALSE;
    }

    bool SetSystemPowerState(bool suspend, bool force) override
    {
        return ::SetSystemPowerState(suspend ? TRUE : FALSE, force ? TRUE : FALSE) != FALSE;
    }

    void BroadcastMonitorPower(LPARAM state) override
    {
        SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, state);
    }

    HPOWERNOTIFY RegisterMonitorPowerNotification(HWND window) override
    {
        return RegisterPowerSettingNotification(window, &kMonitorPowerOn, DEVICE_NOTIFY_WINDOW_HANDLE);
    }

    bool UnregisterPowerNotification(HPOWERNOTIFY notification) override
    {
        return UnregisterPowerSettingNotification(notification) != FALSE;
    }

    HANDLE OpenMonitorDevice() override
    {
        const HANDLE device =
            CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        return device == INVALID_HANDLE_VALUE ? nullptr : device;
    }

    bool GetMonitorDevicePowerState(HANDLE device, bool* on) override
    {
        BOOL value = FALSE;
        if (!GetDevicePowerState(device, &value))
            return false;
        *on = value != FALSE;
        return true;
    }

    DWORD TickCount() override { return GetClockTickCount(); }

    float FrameworkTime(int command) override { return FrameworkTimer(command); }

    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

SystemFrameworkPlatform g_SystemPlatform;
FrameworkPlatform* g_pPlatform = &g_SystemPlatform;

} // namespace

FrameworkPlatform& GetFrameworkPlatform()
{
    return *g_pPlatform;
}

void SetFrameworkPlatform(FrameworkPlatform* platform)
{
    g_pPlatform = platform ? platform : &g_SystemPlatform;
}
