// WallpaperPlatform: what the wallpaper output asks of the system that a test must script:
// desktop composition (DwmIsCompositionEnabled and dwmapi's composition switch, ordinal 102),
// the Windows build (ntdll's RtlGetVersion) and version (GetVersionExA, VerifyVersionInfoW), the
// clock and sleep of the shell-window search, and the desktop renderer it shows frames with (the
// DirectDraw overlay). The product uses SystemWallpaperPlatform; tests put a scripted one in place. The
// shell windows, the desktop settings and GDI are called directly (tests use stand-ins for them).
#pragma once

#include <windows.h>

class DesktopRenderer;

class WallpaperPlatform
{
public:
    virtual ~WallpaperPlatform() = default;

    // Whether DWM composition is on; false when the query fails.
    virtual bool IsCompositionEnabled() = 0;
    // Switches composition on or off; false when the switch is missing.
    virtual bool SwitchComposition(bool enable) = 0;
    // The build number; false when ntdll or RtlGetVersion is missing.
    virtual bool GetBuildNumber(DWORD* build) = 0;
    // Windows NT 6.1 or later, as GetVersionExA reports it; false when the call fails.
    virtual bool IsWindows7OrLater() = 0;
    // Windows 6.2 (service pack 0) or later, as VerifyVersionInfoW answers.
    virtual bool IsWindows8OrLater() = 0;
    // GetTickCount and Sleep of the shell-window search.
    virtual DWORD TickCount() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
    // A new, uninitialised overlay renderer, owned by the caller.
    virtual DesktopRenderer* MakeOverlayRenderer() = 0;
};

// The system's own answers, each the call named above.
class SystemWallpaperPlatform : public WallpaperPlatform
{
public:
    bool IsCompositionEnabled() override;
    bool SwitchComposition(bool enable) override;
    bool GetBuildNumber(DWORD* build) override;
    bool IsWindows7OrLater() override;
    bool IsWindows8OrLater() override;
    DWORD TickCount() override;
    void Sleep(DWORD milliseconds) override;
    DesktopRenderer* MakeOverlayRenderer() override;
};

// The platform in use: the system's unless another was put in place.
WallpaperPlatform& GetWallpaperPlatform();
// Puts the platform in place; null puts the system's back.
void SetWallpaperPlatform(WallpaperPlatform* platform);
