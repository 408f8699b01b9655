// The system facts the wallpaper output branches on: desktop composition, the Windows build
// and version, and the clock and sleep of the shell-window search. They start as the system's
// own; tests put scripted ones in their place to reach every branch without waiting.
#pragma once

#include <windows.h>

struct WallpaperSystemCalls
{
    // dwmapi's DwmIsCompositionEnabled.
    HRESULT(WINAPI* isCompositionEnabled)(BOOL* enabled);
    // The build number from ntdll's RtlGetVersion; false when ntdll or the function is missing.
    bool (*getBuildNumber)(DWORD* build);
    // Windows 6.2 (service pack 0) or later, as VerifyVersionInfoW answers.
    bool (*isWindows8OrLater)();
    DWORD(WINAPI* getTickCount)();
    void(WINAPI* sleep)(DWORD milliseconds);
};
extern WallpaperSystemCalls g_WallpaperSystemCalls;
WallpaperSystemCalls SystemWallpaperCalls();
