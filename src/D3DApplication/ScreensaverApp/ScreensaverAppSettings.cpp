/*
 * Builds settings from defaults overlaid with registry values, then uses them to pick each
 * adapter's display mode and the texture states. InitBeforeDevice reads the settings, forces
 * windowed mode for wallpapers and selects the mode before the device exists. SetTextureQuality,
 * which also runs after each reset, picks the best filters the caps allow, fixes render states and
 * sets mip levels. GetIntSetting turns any non-int setting into 0.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "D3DFormatName.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/TextureLoading.h"
#include "Log.h"

namespace {

struct DefaultSetting
{
    const char* name;
    int value;
};

// The base defaults, in the order they are set.
const DefaultSetting kDefaultSettings[] = {
    {"EnableMultiMonitorMode", 1},  {"ShowBlackScreens", 1},       {"ShowFPS", 0},
    {"GammaControl", 50},           {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
    {"MusicVolumePercentage", 100}, {"DisableSound", 0},           {"DisableMusic", 0},
    {"MonitorAspectRatio", 4},      {"WidescreenMode", 0},         {"HighQualityTextures", 1},
};

// PCI device ids whose linear mip filtering is not used.
const DWORD kPointMipDeviceIds[] = {0x20, 0x28, 0x29, 0x2C, 0x2D, 0xA0};

// Preference order is anisotropic (when allowed), then linear, then point, else current. Callers
// pass D3DTEXF_NONE as current to mean that the state stays as it is.
D3DTEXTUREFILTERTYPE ChooseFilter(DWORD caps, bool anisotropicAllowed, DWORD anisotropic, DWORD linear, DWORD point,
                                  D3DTEXTUREFILTERTYPE current)
{
    if (anisotropicAllowed && (caps & anisotropic))
        return D3DTEXF_ANISOTROPIC;
    if (caps & linear)
        return D3DTEXF_LINEAR;
    if (caps & point)
        return D3DTEXF_POINT;
    return current;
}

} // namespace

int CScreensaverApp::GetIntSetting(const std::string& name)
{
    const SettingsNode& value = m_Settings.GetOrAdd(name);
    // Any node that is not of int kind reads as 0.
    return value.GetKind() == SettingsNode::KIND_INT ? value.GetInt() : 0;
}

int CScreensaverApp::ReadSettings()
{
    LogPrintf(&g_Log, "Reading m_Settings\n");
    // Defaults go in before the registry load, so stored values override them and absent ones keep
    // the default. A failed load is only logged, and the function always returns 0.
    SetDefaultSettings();
    if (m_Settings.Exists("GraphicsQuality", SettingsNode::KIND_INT))
        LogPrintf(&g_Log, "Autodetected graphics quality: %i\n", m_Settings.GetOrAdd("GraphicsQuality").GetInt());
    if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, GetSettingsKey()))
        LogPrintf(&g_Log, "Warning: Can't load m_Settings!\n");
    return 0;
}

void CScreensaverApp::SetDefaultSettings()
{
    for (const DefaultSetting& setting : kDefaultSettings) {
        SettingsNode value;
        value.InitInt(setting.value);
        // Assignment replaces any earlier value, so rereading for a reload message first resets
        // each default.
        m_Settings.GetOrAdd(setting.name) = std::move(value);
    }
}

void CScreensaverApp::SelectDisplayMode(DWORD adapter)
{
    // Looks up the name with the adapter number appended first, for example ModeWidth1 for adapter
    // 1, passing the plain name as the fallback. Non-int values give 0.
    const auto read = [&](const char* name) {
        const SettingsNode& value =
            m_Settings.GetOrAddWithFallback(FormatString("%s%u", name, static_cast<unsigned>(adapter)), name);
        return value.GetKind() == SettingsNode::KIND_INT ? value.GetInt() : 0;
    };
    const int useDesktop = read("UseDesktopRes");
    DWORD width = static_cast<DWORD>(read("ModeWidth"));
    DWORD height = static_cast<DWORD>(read("ModeHeight"));
    D3DFORMAT format = static_cast<D3DFORMAT>(read("ModeFormat"));
    DWORD refreshRate = 0;

    // The desktop's current mode, refresh rate included, is used for UseDesktopRes or wallpaper
    // mode. Otherwise the refresh rate stays 0.
    if ((useDesktop != 0 || m_bWallpaperMode) && m_pD3D && adapter < m_dwNumAdapters) {
        D3DDISPLAYMODE mode = {};
        if (SUCCEEDED(m_pD3D->GetAdapterDisplayMode(m_Adapters[adapter].nOrdinal, &mode))) {
            width = mode.Width;
            height = mode.Height;
            refreshRate = mode.RefreshRate;
            format = mode.Format;
        }
    }
    // An adapter index out of range keeps its current mode, but the logging below still runs.
    if (adapter < m_dwNumAdapters) {
        AdapterInfo& info = m_Adapters[adapter];
        info.devices[info.dwCurrentDevice].dwCurrentMode = FindDisplayMode(adapter, width, height, refreshRate, format);
    }

    const int monitor = MonitorIndexOfAdapter(adapter);
    if (monitor >= 0)
        LogPrintf(&g_Log, "Monitor %s:\n", m_Monitors[monitor].strMonitorDesc);
    // The log says desktop resolution only for UseDesktopRes, even when wallpaper mode took the
    // desktop mode.
    LogPrintf(&g_Log, useDesktop != 0 ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n",
              static_cast<unsigned>(width), static_cast<unsigned>(height), GetD3DFormatName(format));

    const char* formatName = GetD3DFormatName(format);
    LogPrintf(&g_Log, "Supported texture formats for %s:\n", formatName);
    LogSupportedTextureFormats(0, format);
    LogPrintf(&g_Log, "Supported depth/stencil buffer formats for %s:\n", formatName);
    LogSupportedDepthFormats(format);
    LogPrintf(&g_Log, "Supported render target texture formats for %s:\n", formatName);
    LogSupportedTextureFormats(D3DUSAGE_RENDERTARGET, format);
    LogPrintf(&g_Log, "\n");
}

HRESULT CScreensaverApp::InitBeforeDevice()
{
    ReadSettings();
    // Windowed is read only after the settings, and wallpaper mode then forces windowed whatever
    // the parameter says.
    if (m_Settings.Exists("GraphicsQuality", SettingsNode::KIND_INT))
        LogPrintf(&g_Log, "Setting graphics quality: %i\n", m_Settings.GetOrAdd("GraphicsQuality").GetInt());
    m_bWindowed = static_cast<int>(*m_Tuning.RegisterParameter(0.0f, "Windowed")) != 0;
    if (m_bWallpaperMode) {
        LogPrintf(&g_Log, "Switching to windowed mode\n");
        m_bWindowed = true;
    }
    SelectDisplayMode(m_dwCurrentAdapter);
    return 0;
}

void CScreensaverApp::SetTextureQuality()
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    const DWORD filterCaps = m_d3dCaps.TextureFilterCaps;
    const bool anisotropicAllowed = GetIntSetting("DisableAnisotropicFiltering") == 0;
    // Each of the 8 stages gets the same filters. Any nonzero DisableAnisotropicFiltering falls
    // back to linear or point.
    for (DWORD stage = 0; stage < 8; ++stage) {
        const auto magnification = ChooseFilter(filterCaps, anisotropicAllowed, D3DPTFILTERCAPS_MAGFANISOTROPIC,
                                                D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT, D3DTEXF_NONE);
        if (magnification != D3DTEXF_NONE)
            states.SetSamplerState(stage, D3DSAMP_MAGFILTER, magnification);
        const auto minification = ChooseFilter(filterCaps, anisotropicAllowed, D3DPTFILTERCAPS_MINFANISOTROPIC,
                                               D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT, D3DTEXF_NONE);
        if (minification != D3DTEXF_NONE)
            states.SetSamplerState(stage, D3DSAMP_MINFILTER, minification);
    }

    if (m_d3dCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) {
        bool pointMipDevice = false;
        // Only adapter 0's device id is compared, whichever adapter is current. A listed id gets
        // point mip filtering even when linear is supported.
        if (m_dwNumAdapters > 0)
            for (DWORD id : kPointMipDeviceIds)
                pointMipDevice = pointMipDevice || m_Adapters[0].d3dAdapterIdentifier.DeviceId == id;
        D3DTEXTUREFILTERTYPE mipFilter = D3DTEXF_NONE;
        if ((filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) && !pointMipDevice)
            mipFilter = D3DTEXF_LINEAR;
        else if (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)
            mipFilter = D3DTEXF_POINT;
        // When neither mip filter is supported, the mip state is left as it was.
        if (mipFilter != D3DTEXF_NONE)
            for (DWORD stage = 0; stage < 8; ++stage)
                states.SetSamplerState(stage, D3DSAMP_MIPFILTER, mipFilter);
    }

    states.SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    states.SetRenderState(D3DRS_DITHERENABLE, FALSE);
    states.SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    states.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    states.SetRenderState(D3DRS_LIGHTING, TRUE);
    states.SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states.SetRenderState(D3DRS_FOGENABLE, FALSE);
    states.SetRenderState(D3DRS_CLIPPING, TRUE);
    states.SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
    states.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    states.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    states.SetRenderState(D3DRS_ALPHAREF, 0);

    // The parameter defaults to 10 and is truncated to an integer before it applies to all four
    // texture kinds.
    const UINT mipLevels = static_cast<UINT>(static_cast<int>(*m_Tuning.RegisterParameter(10.0f, "MipMapNumber")));
    for (TextureKind kind :
         {TextureKind::Diffuse, TextureKind::DiffuseAlpha, TextureKind::Alpha, TextureKind::LightMap})
        SetTextureMipLevels(kind, mipLevels);
}

void CScreensaverApp::ModifySize(const char*, UINT* width, UINT* height)
{
    // Unless full size is kept, each dimension is halved by shifting; for example 512x256 becomes
    // 256x128 and an odd 257 becomes 128.
    if (m_KeepFullTextureSize == 0) {
        *width >>= 1;
        *height >>= 1;
    }
}
