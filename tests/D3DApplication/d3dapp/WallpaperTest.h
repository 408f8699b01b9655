// The fixture of the wallpaper-output tests: the framework fixture, recording desktop
// renderers in place of the overlay, and a known user desktop (wallpaper, style, background
// colour) in the Wine prefix's real settings, with no saved copy kept from an earlier run.
// The desktop found before the test and the shared device's render target are put back after.
#pragma once

#include "DesktopSettings.h"
#include "FrameworkTest.h"
#include "RecordingDesktopRenderer.h"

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
