// The scene's default display mode and graphics quality for an adapter, as a table over the
// maker, the pixel-shader version, the free video memory and the largest texture width.
#include "SceneDefaults.h"

#include <gtest/gtest.h>

// Runs SceneDefaults::For over a table of adapters and checks the quality, the desktop-mode flag
// and the display mode that each case expects. It also checks the audio, camera-rocking and people
// settings, which no adapter changes. The cases sit exactly on each memory limit (256, 128, 64 and
// 16 MiB) to show that every threshold is strict, so a value equal to a limit falls to the lower
// tier.
TEST(SceneDefaults, TheAdapterChoosesQualityAndDisplayMode)
{
    struct Case
    {
        const char* rule;
        SceneDefaults::Adapter adapter;
        int quality;
        int useDesktop;
        int width;
        int height;
        int format;
    };
    const uint32_t nvidia = SceneDefaults::kNvidia;
    const uint32_t amd = SceneDefaults::kAmd;
    // Each adapter is {maker, pixel-shader version times ten, free MiB, largest texture width}.
    // For example, kNvidia at 20 with 256 MiB and 8192 wide fails the strict above-256 test, so it
    // drops from quality 4 to 3 but keeps the desktop mode.
    const Case cases[] = {
        {"above 256 MiB and 8192 wide: quality 4 at the desktop's mode", {nvidia, 20, 257, 8192}, 4, 1, 1024, 768, 22},
        {"exactly 256 MiB is not above 256", {nvidia, 20, 256, 8192}, 3, 1, 1024, 768, 22},
        {"4096 wide misses quality 4", {nvidia, 20, 512, 4096}, 3, 1, 1024, 768, 22},
        {"exactly 128 MiB is not above 128", {nvidia, 20, 128, 4096}, 2, 0, 1024, 768, 22},
        {"exactly 64 MiB is not above 64", {amd, 30, 64, 16384}, 1, 0, 1024, 768, 22},
        {"under 16 MiB takes 16-bit colour", {amd, 20, 15, 2048}, 1, 0, 1024, 768, 23},
        {"pixel shader 1.4 on AMD: the other makers' rule", {amd, 14, 256, 8192}, 1, 0, 800, 600, 22},
        {"another maker with pixel shader 2.0 and 65 MiB", {0x8086, 20, 65, 8192}, 1, 0, 800, 600, 22},
        {"another maker at exactly 64 MiB", {0x8086, 20, 64, 8192}, 0, 0, 800, 600, 22},
        {"pixel shader 1.3", {0x8086, 13, 512, 8192}, 0, 0, 800, 600, 22},
        {"nothing known before Direct3D opens", {0, 0, 0, 0}, 0, 0, 800, 600, 23},
        {"exactly 16 MiB keeps 32-bit colour", {0x8086, 14, 16, 2048}, 0, 0, 800, 600, 22},
    };
    for (const Case& c : cases) {
        // Tags any failure below with the case's rule, since otherwise every case in the loop
        // reports the same line.
        SCOPED_TRACE(c.rule);
        const SceneDefaults d = SceneDefaults::For(c.adapter);
        EXPECT_EQ(d.graphicsQuality, c.quality);
        EXPECT_EQ(d.useDesktopRes, c.useDesktop);
        EXPECT_EQ(d.modeWidth, c.width);
        EXPECT_EQ(d.modeHeight, c.height);
        EXPECT_EQ(d.modeFormat, c.format);
        // These four values never depend on the adapter, so every case expects the same numbers.
        EXPECT_EQ(d.musicVolumePercentage, 60);
        EXPECT_EQ(d.soundsVolumePercentage, 80);
        EXPECT_EQ(d.cameraRockingPercentage, 100);
        EXPECT_EQ(d.showPeople, 1);
    }
}
