/*
 * Supplies the system-backed answers of the wallpaper platform and the process-wide pointer that
 * picks which platform is used. Each SystemWallpaperPlatform method wraps one Windows call.
 * GetWallpaperPlatform returns the system instance until SetWallpaperPlatform installs another,
 * and a null argument restores the system one.
 */
#include "WallpaperPlatform.h"

#include "OverlayRenderer.h"
#include "SystemLibrary.h"
#include "d3dapp/SystemInformation.h"

#include <dwmapi.h>

#include <new>

bool SystemWallpaperPlatform::IsCompositionEnabled()
{
    BOOL enabled = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
}

bool SystemWallpaperPlatform::SwitchComposition(bool enable)
{
    // dwmapi.dll is loaded only for this call and freed afterwards. The switch is looked up by
    // ordinal, not by name.
    const HMODULE library = LoadSystemLibrary("dwmapi.dll");
    if (!library)
        return false;
    using EnableCompositionFunction = HRESULT(WINAPI*)(UINT);
    const auto enableComposition = reinterpret_cast<EnableCompositionFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(102))));
    if (enableComposition)
        enableComposition(enable ? 1 : 0);
    FreeLibrary(library);
    // The result says only whether the switch was found; the HRESULT the switch returns is not
    // checked.
    return enableComposition != nullptr;
}

bool SystemWallpaperPlatform::GetBuildNumber(DWORD* build)
{
    OSVERSIONINFOEXA version = {};
    if (!GetRtlVersion(&version))
        return false;
    *build = version.dwBuildNumber;
    return true;
}

bool SystemWallpaperPlatform::IsWindows7OrLater()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // Major and minor are compared as one number: 6.1 gives 601 and passes, 6.0 gives 600 and
    // fails, and 10.0 gives 1000 and passes.
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           version.dwMajorVersion * 100 + version.dwMinorVersion >= 601;
}

bool SystemWallpaperPlatform::IsWindows8OrLater()
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 2;
    version.wServicePackMajor = 0;
    DWORDLONG condition = 0;
    // VerifyVersionInfoW compares major, then minor, then service pack, so a higher major version
    // passes whatever its minor.
    condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, condition) != 0;
}

DWORD SystemWallpaperPlatform::TickCount()
{
    return GetTickCount();
}

void SystemWallpaperPlatform::Sleep(DWORD milliseconds)
{
    ::Sleep(milliseconds);
}

DesktopRenderer* SystemWallpaperPlatform::MakeOverlayRenderer()
{
    // With nothrow, a failed allocation returns null instead of throwing.
    return new (std::nothrow) OverlayRenderer;
}

namespace {

// The system instance has static storage, so the default pointer is valid from start-up and needs
// no deletion.
SystemWallpaperPlatform g_SystemPlatform;
WallpaperPlatform* g_pPlatform = &g_SystemPlatform;

} // namespace

WallpaperPlatform& GetWallpaperPlatform()
{
    return *g_pPlatform;
}

void SetWallpaperPlatform(WallpaperPlatform* platform)
{
    // The installed platform is not owned here and must outlive its use through
    // GetWallpaperPlatform.
    g_pPlatform = platform ? platform : &g_SystemPlatform;
}
