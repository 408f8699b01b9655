#include "OstrevaneApp.h"

#include "SceneDefaults.h"

void COstrevaneApp::SetDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();

    // Before Direct3D is open there is no adapter record and no caps yet: both read as 0.
    SceneDefaults::Adapter adapter;
    if (m_dwCurrentAdapter < m_Adapters.size())
        adapter.vendorId = m_Adapters[m_dwCurrentAdapter].d3dAdapterIdentifier.VendorId;
    adapter.pixelShaderVersion = static_cast<int>(D3DSHADER_VERSION_MAJOR(m_d3dCaps.PixelShaderVersion) * 10 +
                                                  D3DSHADER_VERSION_MINOR(m_d3dCaps.PixelShaderVersion));
    adapter.freeMebibytes = GetFreeVideoMemory() >> 20;
    adapter.maxTextureWidth = m_d3dCaps.MaxTextureWidth;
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
