// The current user's desktop as the wallpaper output touches it (wallpaper, style, background
// colour), read and written through the Wine prefix's real settings, and the copy the output
// keeps in the registry until it restores the desktop. Shared by the wallpaper tests and the
// screensaver application's tests.
#pragma once

#include <windows.h>

#include <ostream>
#include <string>

struct DesktopSettings
{
    std::string wallpaper;
    bool hasStyle = false; // "WallpaperStyle" exists
    std::string style;
    DWORD colour = 0; // COLOR_BACKGROUND

    friend bool operator==(const DesktopSettings& a, const DesktopSettings& b)
    {
        return a.wallpaper == b.wallpaper && a.hasStyle == b.hasStyle && a.style == b.style && a.colour == b.colour;
    }
    friend std::ostream& operator<<(std::ostream& out, const DesktopSettings& d)
    {
        return out << "{wallpaper \"" << d.wallpaper << "\", style " << (d.hasStyle ? "\"" + d.style + "\"" : "none")
                   << ", colour 0x" << std::hex << d.colour << std::dec << "}";
    }
};

DesktopSettings ReadDesktop();
void WriteDesktop(const DesktopSettings& desktop);
// The copy kept in the registry until restored; false when there is none.
bool ReadKeptDesktop(DesktopSettings* kept);
void ForgetKeptDesktop();
// "Background.bmp" beside this program.
std::string ProgramWallpaper();
