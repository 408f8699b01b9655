/*
 * Implements FrameworkPlatform by forwarding each call to its Win32 function or helper, turning
 * BOOL results into bool; the calls that convert a value write their out-parameter only when the
 * system call succeeds. A namespace-scope SystemFrameworkPlatform is the default, and
 * GetFrameworkPlatform returns whichever platform SetFrameworkPlatform last installed.
 */
#include "d3dapp/FrameworkPlatform.h"

#include "DXUtil.h"
#include "Engine/Clock.h"
#include "VideoMemoryQuery.h"

// {02731015-4510-4526-99E6-E5A17EBD1AEA}
const GUID kMonitorPowerOnSetting = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

IDirect3D9* SystemFrameworkPlatform::CreateDirect3D()
{
    return Direct3DCreate9(D3D_SDK_VERSION);
}

bool SystemFrameworkPlatform::EnumDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA* info)
{
    return EnumDisplayDevicesA(device, index, info, 0) != FALSE;
}

bool SystemFrameworkPlatform::GetCurrentDisplaySettings(const char* device, DEVMODEA* settings)
{
    return EnumDisplaySettingsA(device, ENUM_CURRENT_SETTINGS, settings) != FALSE;
}

HMONITOR SystemFrameworkPlatform::MonitorFromRect(const RECT& rect)
{
    return ::MonitorFromRect(&rect, MONITOR_DEFAULTTONULL);
}

bool SystemFrameworkPlatform::QueryAdapterMemory(HMONITOR monitor, DWORD* bytes)
{
    return SUCCEEDED(QueryAdapterRamWmi(monitor, bytes));
}

DWORD SystemFrameworkPlatform::GetDirectDrawVideoMemory()
{
    return QueryDirectDrawVideoMemory();
}

int SystemFrameworkPlatform::ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    return MessageBoxA(owner, text, caption, type);
}

INT_PTR SystemFrameworkPlatform::ShowDialog(HINSTANCE instance, const char* resource, DLGPROC procedure)
{
    return DialogBoxParamA(instance, resource, nullptr, procedure, 0);
}

bool SystemFrameworkPlatform::GetPowerOffTimeout(int* seconds)
{
    return SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, seconds, 0) != FALSE;
}

bool SystemFrameworkPlatform::GetCurrentPowerPolicies(POWER_POLICY* policy)
{
    // The call fills a global and a per-scheme policy; the global one lands in a local and is
    // dropped, and only the per-scheme policy reaches the caller.
    GLOBAL_POWER_POLICY global = {};
    return ::GetCurrentPowerPolicies(&global, policy) != FALSE;
}

bool SystemFrameworkPlatform::GetSystemPowerStatus(SYSTEM_POWER_STATUS* status)
{
    return ::GetSystemPowerStatus(status) != FALSE;
}

bool SystemFrameworkPlatform::GetIdleMilliseconds(DWORD* milliseconds)
{
    LASTINPUTINFO lastInput = {sizeof(lastInput), 0};
    // The subtraction uses DWORD arithmetic, so a tick count that wrapped still gives the right
    // gap: a tick of 5 with the last input at 0xFFFFFFFB gives 10 ms.
    if (!GetLastInputInfo(&lastInput))
        return false;
    *milliseconds = GetTickCount() - lastInput.dwTime;
    return true;
}

void SystemFrameworkPlatform::SetScreensaverRunning(bool running)
{
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, nullptr, 0);
}

bool SystemFrameworkPlatform::IsScreensaverRunning(bool* running)
{
    BOOL value = FALSE;
    // *running is written only when the query succeeds.
    if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &value, 0))
        return false;
    *running = value != FALSE;
    return true;
}

bool SystemFrameworkPlatform::SetSuspendState(bool hibernate, bool force, bool disableWakeEvents)
{
    return ::SetSuspendState(hibernate, force, disableWakeEvents) != FALSE;
}

bool SystemFrameworkPlatform::SetSystemPowerState(bool suspend, bool force)
{
    return ::SetSystemPowerState(suspend ? TRUE : FALSE, force ? TRUE : FALSE) != FALSE;
}

void SystemFrameworkPlatform::BroadcastMonitorPower(LPARAM state)
{
    // SendNotifyMessageA does not wait for windows of other threads, so a window that does not
    // answer can't hold up the broadcast.
    SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, state);
}

HPOWERNOTIFY SystemFrameworkPlatform::RegisterMonitorPowerNotification(HWND window)
{
    return RegisterPowerSettingNotification(window, &kMonitorPowerOnSetting, DEVICE_NOTIFY_WINDOW_HANDLE);
}

bool SystemFrameworkPlatform::UnregisterPowerNotification(HPOWERNOTIFY notification)
{
    return UnregisterPowerSettingNotification(notification) != FALSE;
}

HANDLE SystemFrameworkPlatform::OpenMonitorDevice()
{
    const HANDLE device = CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // INVALID_HANDLE_VALUE becomes null, so callers test one failure value, as they do for the
    // notification handle.
    return device == INVALID_HANDLE_VALUE ? nullptr : device;
}

bool SystemFrameworkPlatform::GetMonitorDevicePowerState(HANDLE device, bool* on)
{
    BOOL value = FALSE;
    if (!GetDevicePowerState(device, &value))
        return false;
    *on = value != FALSE;
    return true;
}

DWORD SystemFrameworkPlatform::TickCount()
{
    return GetClockTickCount();
}

float SystemFrameworkPlatform::FrameworkTime(int command)
{
    return FrameworkTimer(command);
}

void SystemFrameworkPlatform::Sleep(DWORD milliseconds)
{
    ::Sleep(milliseconds);
}

DWORD SystemFrameworkPlatform::WaitForMessagesOrEvents(DWORD count, const HANDLE* events, DWORD milliseconds)
{
    return MsgWaitForMultipleObjectsEx(count, events, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

namespace {

// The default platform lives for the whole program, so falling back to it never leaves the pointer
// dangling.
SystemFrameworkPlatform g_SystemPlatform;
FrameworkPlatform* g_pPlatform = &g_SystemPlatform;

} // namespace

FrameworkPlatform& GetFrameworkPlatform()
{
    return *g_pPlatform;
}

void SetFrameworkPlatform(FrameworkPlatform* platform)
{
    // The pointer is stored, not owned: an installed platform must stay alive until it is
    // replaced.
    g_pPlatform = platform ? platform : &g_SystemPlatform;
}
