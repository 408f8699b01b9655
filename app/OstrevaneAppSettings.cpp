/*
 * Builds the default settings from what the current Direct3D adapter reports. The adapter's
 * vendor, the pixel shader version and maximum texture width of its first HAL device, and the free
 * video memory in mebibytes go to SceneDefaults::For. Its fields are then stored as integer
 * settings on top of the base class's defaults.
 */
#include "OstrevaneApp.h"

#include "SceneDefaults.h"

void COstrevaneApp::SetDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();

    // The adapter in use and its HAL device as the framework listed them; before Direct3D is
    // open there is no record yet and both read as 0.
    SceneDefaults::Adapter adapter;
    if (m_dwCurrentAdapter < m_Adapters.size()) {
        const AdapterInfo& record = m_Adapters[m_dwCurrentAdapter];
        adapter.vendorId = record.d3dAdapterIdentifier.VendorId;
        // Only the first HAL device is read, and the walk stops at kMaxDevices. If no HAL device
        // is found, the shader version and texture width keep the Adapter's own defaults.
        for (DWORD i = 0; i < record.dwNumDevices && i < kMaxDevices; ++i) {
            const D3DCAPS9& caps = record.devices[i].d3dCaps;
            if (record.devices[i].DeviceType != D3DDEVTYPE_HAL)
                continue;
            // The version is packed as major times ten plus minor, so 2.0 gives 20 and 3.0 gives
            // 30.
            adapter.pixelShaderVersion = static_cast<int>(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion) * 10 +
                                                          D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion));
            adapter.maxTextureWidth = caps.MaxTextureWidth;
            break;
        }
    }
    // Shifting by 20 turns bytes into mebibytes, so 268435456 bytes gives 256.
    adapter.freeMebibytes = GetFreeVideoMemory() >> 20;
    const SceneDefaults defaults = SceneDefaults::For(adapter);

    SetIntSetting("GraphicsQuality", defaults.graphicsQuality);
    SetIntSetting("UseDesktopRes", defaults.useDesktopRes);
    SetIntSetting("ModeWidth", defaults.modeWidth);
    SetIntSetting("ModeHeight", defaults.modeHeight);
    SetIntSetting("ModeFormat", defaults.modeFormat);
    SetIntSetting("MusicVolumePercentage", defaults.musicVolumePercentage);
    SetIntSetting("SoundsVolumePercentage", defaults.soundsVolumePercentage);
    SetIntSetting("CameraRockingPercentage", defaults.cameraRockingPercentage);
    SetIntSetting("ShowPeople", defaults.showPeople);
}
