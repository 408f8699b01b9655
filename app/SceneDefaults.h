// SceneDefaults: the scene's default display mode and graphics quality for a graphics adapter,
// from its maker, pixel-shader version, free video memory and largest texture width. A pure
// rule: the application reads the adapter and writes the settings.
#pragma once

#include <cstdint>

struct SceneDefaults
{
    struct Adapter
    {
        uint32_t vendorId = 0;
        // Major × 10 + minor.
        int pixelShaderVersion = 0;
        // Free video memory in whole mebibytes.
        uint32_t freeMebibytes = 0;
        uint32_t maxTextureWidth = 0;
    };

    static constexpr uint32_t kNvidia = 0x10DE;
    static constexpr uint32_t kAmd = 0x1002;

    int graphicsQuality = 0;
    int useDesktopRes = 0;
    int modeWidth = 0;
    int modeHeight = 0;
    // 22: D3DFMT_X8R8G8B8, 23: D3DFMT_R5G6B5.
    int modeFormat = 22;
    int musicVolumePercentage = 60;
    int soundsVolumePercentage = 80;
    int cameraRockingPercentage = 100;
    int showPeople = 1;

    static SceneDefaults For(const Adapter& adapter);
};
