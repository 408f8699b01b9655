/*
 * NVIDIA or AMD adapters with shader version 20 or higher get quality 1 to 4, set by free memory,
 * at 1024×768. All others get quality 0 or 1 at 800×600.
 */
#include "SceneDefaults.h"

SceneDefaults SceneDefaults::For(const Adapter& adapter)
{
    SceneDefaults defaults;
    const uint32_t mb = adapter.freeMebibytes;
    const int ps = adapter.pixelShaderVersion;
    if ((adapter.vendorId == kNvidia || adapter.vendorId == kAmd) && ps >= 20) {
        defaults.useDesktopRes = 0;
        if (mb > 256 && adapter.maxTextureWidth >= 8192) {
            defaults.graphicsQuality = 4;
            defaults.useDesktopRes = 1;
        } else if (mb > 128) {
            defaults.graphicsQuality = 3;
            defaults.useDesktopRes = 1;
        } else if (mb > 64) {
            defaults.graphicsQuality = 2;
        } else {
            defaults.graphicsQuality = 1;
        }
        defaults.modeWidth = 1024;
        defaults.modeHeight = 768;
    } else {
        defaults.graphicsQuality = (ps >= 14 && mb > 64) ? 1 : 0;
        defaults.modeWidth = 800;
        defaults.modeHeight = 600;
        defaults.useDesktopRes = 0;
    }
    // Below 16 MiB the mode falls back to the 16-bit format, so 12 MiB gives 23 and 16 MiB gives
    // 22.
    defaults.modeFormat = mb < 16 ? 23 : 22;
    return defaults;
}
