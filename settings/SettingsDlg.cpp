#include "SettingsDlg.h"

#include "AdapterVideoMemory.h"
#include "Log.h"
#include "ModuleLanguageTable.h"
#include "ModulePlatform.h"
#include "MonitorNames.h"
#include "PlayerLaunch.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kVendorNvidia = 0x10DE;
constexpr DWORD kVendorAti = 0x1002;
constexpr UINT kMinModeWidth = 640;
constexpr UINT kMinModeHeight = 480;

// Every mode of the format that is at least 640 × 480, once per size and format.
void CollectModes(IDirect3D9* direct3D, UINT adapter, D3DFORMAT format, std::vector<D3DDISPLAYMODE>& modes)
{
    const UINT count = direct3D->GetAdapterModeCount(adapter, format);
    for (UINT i = 0; i < count && modes.size() < kMaxCollectedModes; ++i) {
        D3DDISPLAYMODE mode = {};
        if (FAILED(direct3D->EnumAdapterModes(adapter, format, i, &mode)))
            continue;
        if (mode.Width < kMinModeWidth || mode.Height < kMinModeHeight)
            continue;
        const bool known = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& seen) {
            return seen.Width == mode.Width && seen.Height == mode.Height && seen.Format == mode.Format;
        });
        if (!known)
            modes.push_back(mode);
    }
}

// The monitor's name: the display device's, replaced by the first active monitor of that
// device: its friendly name, else its device text.
std::string NameMonitor(const char* displayDeviceName)
{
    std::string name = displayDeviceName;
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    for (DWORD i = 0; EnumDisplayDevicesA(displayDeviceName, i, &device, 0); ++i) {
        if (device.StateFlags & DISPLAY_DEVICE_ACTIVE) {
            GetMonitorFriendlyNames(name, device);
            if (name.empty())
                name = device.DeviceString;
            break;
        }
        device = {};
        device.cb = sizeof(device);
    }
    return name;
}

} // namespace

bool ChooseDepthFormat(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                       D3DFORMAT* depthFormat)
{
    static const D3DFORMAT kDepthFormats[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};
    for (D3DFORMAT format : kDepthFormats) {
        if (SUCCEEDED(direct3D->CheckDeviceFormat(adapter, type, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                                  D3DRTYPE_SURFACE, format)) &&
            SUCCEEDED(direct3D->CheckDepthStencilMatch(adapter, type, displayFormat, displayFormat, format))) {
            *depthFormat = format;
            return true;
        }
    }
    return false;
}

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
    const AdapterRecord* adapter0 = FindAdapter(0);
    const DWORD vendor = adapter0 ? adapter0->identifier.VendorId : 0;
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

bool CSettingsDlg::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT)
{
    return true;
}

const AdapterRecord* CSettingsDlg::FindAdapter(UINT adapter) const
{
    return adapter < m_Adapters.size() ? &m_Adapters[adapter] : nullptr;
}

UINT CSettingsDlg::FindVideoModeIndex(UINT adapter, UINT width, UINT height, UINT, D3DFORMAT format) const
{
    const AdapterRecord* record = FindAdapter(adapter);
    if (!record)
        return 0;
    for (const AdapterDeviceRecord& device : record->devices) {
        for (size_t i = 0; i < device.modes.size(); ++i) {
            const AdapterModeRecord& mode = device.modes[i];
            if (mode.width == width && mode.height == height && mode.format == format)
                return static_cast<UINT>(i);
        }
    }
    return 0;
}

void CSettingsDlg::BuildDeviceList()
{
    m_Adapters.clear();
    m_Monitors.clear();
    IDirect3D9* direct3D = GetModulePlatform().CreateDirect3D();
    if (!direct3D)
        return;
    direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
    const UINT adapterCount = direct3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < adapterCount && m_Adapters.size() < kMaxMonitorRecords; ++ordinal)
        AddAdapterRecord(direct3D, ordinal);
    direct3D->Release();

    SettingsNode& curMonitor = m_Settings.GetOrAdd("CurMonitor");
    if (!m_Adapters.empty() && static_cast<unsigned>(curMonitor.GetInt()) >= m_Monitors.size())
        curMonitor.InitInt(0);
}

void CSettingsDlg::AddAdapterRecord(IDirect3D9* direct3D, UINT ordinal)
{
    AdapterRecord record;
    direct3D->GetAdapterIdentifier(ordinal, 0, &record.identifier);
    direct3D->GetAdapterDisplayMode(ordinal, &record.desktop);

    std::vector<D3DDISPLAYMODE> modes;
    CollectModes(direct3D, ordinal, D3DFMT_X8R8G8B8, modes);
    if (modes.empty())
        CollectModes(direct3D, ordinal, D3DFMT_R5G6B5, modes);
    std::vector<D3DFORMAT> formats = {record.desktop.Format};
    for (const D3DDISPLAYMODE& mode : modes) {
        if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
            formats.push_back(mode.Format);
    }
    std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        if (a.Width != b.Width)
            return a.Width > b.Width;
        if (a.Height != b.Height)
            return a.Height > b.Height;
        return a.Format < b.Format;
    });

    AdapterDeviceRecord device;
    device.type = D3DDEVTYPE_HAL;
    direct3D->GetDeviceCaps(ordinal, device.type, &device.caps);
    device.description = "HAL";
    struct Usable
    {
        D3DFORMAT format;
        DWORD behavior;
        D3DFORMAT depthFormat;
    };
    std::vector<Usable> usable;
    for (D3DFORMAT format : formats) {
        if (FAILED(direct3D->CheckDeviceType(ordinal, device.type, format, format, FALSE)))
            continue;
        DWORD behavior = 0;
        if ((device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
            ConfirmDevice(device.caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format))
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        else if (ConfirmDevice(device.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format))
            behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        D3DFORMAT depthFormat = D3DFMT_UNKNOWN;
        if (behavior != 0 && ChooseDepthFormat(direct3D, ordinal, device.type, format, &depthFormat))
            usable.push_back({format, behavior, depthFormat});
    }
    for (const D3DDISPLAYMODE& mode : modes) {
        for (const Usable& u : usable) {
            if (u.format == mode.Format)
                device.modes.push_back({mode.Width, mode.Height, mode.Format, u.behavior, u.depthFormat});
        }
    }
    if (std::any_of(usable.begin(), usable.end(), [&](const Usable& u) { return u.format == record.desktop.Format; })) {
        device.canDoWindowed = true;
        device.windowed = true;
    }
    if (!device.modes.empty())
        record.devices.push_back(device);
    if (record.devices.empty())
        return;

    // The current mode is looked up in the records made so far, so a stored CurMonitor outside
    // them finds nothing.
    m_Adapters.push_back(record);
    AdapterRecord& added = m_Adapters.back();
    added.devices[0].currentMode =
        FindVideoModeIndex(static_cast<UINT>(m_Settings.GetOrAdd("CurMonitor").GetInt()),
                           static_cast<UINT>(m_Settings.GetOrAdd("ModeWidth").GetInt()),
                           static_cast<UINT>(m_Settings.GetOrAdd("ModeHeight").GetInt()), 0,
                           static_cast<D3DFORMAT>(m_Settings.GetOrAdd("ModeFormat").GetInt()));

    MonitorRecord monitor;
    monitor.monitor = direct3D->GetAdapterMonitor(static_cast<UINT>(m_Adapters.size() - 1));
    MONITORINFOEXA info = {};
    info.cbSize = sizeof(info);
    if (monitor.monitor && GetMonitorInfoA(monitor.monitor, &info)) {
        monitor.rect = info.rcMonitor;
        monitor.name = NameMonitor(info.szDevice);
    }
    monitor.adapterDescription = std::string(added.identifier.Description, strnlen(added.identifier.Description, 127));
    monitor.adapterIndex = -1;
    m_Monitors.push_back(monitor);
}
