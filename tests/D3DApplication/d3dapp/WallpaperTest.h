// The fixture of the wallpaper-output tests: the framework fixture, recording desktop
// renderers in place of the overlay, and a known user desktop (wallpaper, style, background
// colour) in the Wine prefix's real settings, with no saved copy kept from an earlier run.
// The desktop found before the test and the shared device's render target are put back after.
#pragma once

#include "FrameworkTest.h"
#include "RecordingDesktopRenderer.h"

#include <ostream>
#include <string>

// The current user's desktop as the wallpaper output touches it.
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

class WallpaperTest : public FrameworkTest
{
protected:
    static constexpr const char* kUserWallpaper = "C:\\users\\Public\\Pictures\\Mountains.bmp";
    static constexpr DWORD kUserColour = 0x00336699;
    static DesktopSettings UserDesktop() { return {kUserWallpaper, true, "10", kUserColour}; }

    void SetUp() override;
    void TearDown() override;

    RecordingRenderers* m_pRenderers = nullptr;

private:
    DesktopSettings m_Original;
};
