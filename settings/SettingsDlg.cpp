#include "SettingsDlg.h"

#include "AdapterVideoMemory.h"
#include "Log.h"
#include "ModuleLanguageTable.h"
#include "ModulePlatform.h"
#include "PlayerLaunch.h"

namespace {

constexpr DWORD kVendorNvidia = 0x10DE;
constexpr DWORD kVendorAti = 0x1002;

} // namespace

CSettingsDlg::CSettingsDlg() : m_Adapters(1) {}

CSettingsDlg::~CSettingsDlg()
{
    m_Settings.DeleteTree();
}

void CSettingsDlg::SetInt(const char* name, int value)
{
    m_Settings.GetOrAdd(name).InitInt(value);
}

int CSettingsDlg::LoadSettings()
{
    ModulePlatform& platform = GetModulePlatform();
    m_Caps = {};
    m_Adapters.assign(1, AdapterRecord());
    if (IDirect3D9* direct3D = platform.CreateDirect3D()) {
        direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
        direct3D->GetAdapterIdentifier(0, 0, &m_Adapters[0].identifier);
        direct3D->Release();
    }
    SetDefaultSettings();
    m_Settings.LoadFromRegistry(platform.SettingsRoot(), kProductKey);
    return 0;
}

void CSettingsDlg::SetDefaultSettings()
{
    SetInt("EnableMultiMonitorMode", 1);
    SetInt("ShowBlackScreens", 1);
    SetInt("ShowFPS", 0);
    SetInt("GammaControl", 50);
    SetInt("DisableOnMouseActivate", 1);
    SetInt("SoundsVolumePercentage", 100);
    SetInt("MusicVolumePercentage", 100);
    SetInt("DisableSound", 0);
    SetInt("DisableMusic", 0);
    SetInt("MonitorAspectRatio", 4);
    SetInt("WidescreenMode", 0);

    const DWORD memoryMiB = GetAdapterVideoMemory() >> 20;
    const DWORD shader = m_Caps.PixelShaderVersion;
    const int shaderLevel = static_cast<int>(D3DSHADER_VERSION_MINOR(shader) + 10 * D3DSHADER_VERSION_MAJOR(shader));
    const DWORD vendor = m_Adapters[0].identifier.VendorId;
    int quality = 0;
    if ((vendor == kVendorNvidia || vendor == kVendorAti) && shaderLevel >= 20) {
        SetInt("UseDesktopRes", 0);
        if (memoryMiB > 256 && m_Caps.MaxTextureWidth >= 8192) {
            quality = 4;
            SetInt("UseDesktopRes", 1);
        } else if (memoryMiB > 128) {
            quality = 3;
            SetInt("UseDesktopRes", 1);
        } else if (memoryMiB > 64) {
            quality = 2;
        } else {
            quality = 1;
        }
        SetInt("ModeWidth", 1024);
        SetInt("ModeHeight", 768);
        SetInt("ModeFormat", D3DFMT_X8R8G8B8);
    } else {
        quality = shaderLevel >= 14 && memoryMiB > 64 ? 1 : 0;
        SetInt("ModeWidth", 800);
        SetInt("ModeHeight", 600);
        SetInt("ModeFormat", D3DFMT_X8R8G8B8);
        SetInt("UseDesktopRes", 0);
    }
    if (memoryMiB < 16)
        SetInt("ModeFormat", D3DFMT_R5G6B5);
    SetInt("MusicVolumePercentage", 60);
    SetInt("SoundsVolumePercentage", 80);
    // The dialog offers only the highest quality and the automatic choice.
    SetInt("GraphicsQuality", quality == 4 ? 4 : 0);
    SetInt("CameraRockingPercentage", 100);
    SetInt("ShowPeople", 1);
}

int CSettingsDlg::SaveSettings()
{
    ModulePlatform& platform = GetModulePlatform();
    if (!m_Settings.SaveToRegistry(platform.SettingsRoot(), kProductKey)) {
        LogPrintf(&g_Log, "Saving the settings to \"%s\" failed\n", kProductKey);
        platform.ShowMessageBox(m_hWnd,
                                Translate("Error writing to the system registry. Please NOTE: You need to have "
                                          "sufficient administrative rights to run this program successfully.")
                                    .c_str(),
                                Translate("Error!").c_str(), MB_ICONERROR);
    }
    return 0;
}
