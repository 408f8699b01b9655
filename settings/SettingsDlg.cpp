/*
 * Runs the screensaver settings dialog: it loads defaults and stored values into an in-memory
 * settings tree, enumerates Direct3D adapters into adapter and monitor records, and fills the
 * controls from both. Control handlers write straight into the tree; only OK saves it to the
 * registry and signals a running player, while Cancel or close discard it. OnInitDialog fixes the
 * order: LoadSettings first, because BuildDeviceList clears the adapter records and reads
 * CurMonitor and the stored mode, then the fill functions that read both. Per-monitor values use
 * the monitor index as a name suffix.
 */
#include "SettingsDlg.h"

#include "AdapterVideoMemory.h"
#include "GoogleAnalytics4.h"
#include "Log.h"
#include "Module.h"
#include "ModuleLanguageTable.h"
#include "ModulePlatform.h"
#include "MonitorNames.h"
#include "PlayerLaunch.h"
#include "PlaylistDlg.h"
#include "Registry.h"
#include "SettingsAnalytics.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

namespace {

// PCI vendor ids of the two GPU makers that get the higher default quality tiers.
constexpr DWORD kVendorNvidia = 0x10DE;
constexpr DWORD kVendorAti = 0x1002;
// Modes smaller than 640 × 480 are never listed.
constexpr UINT kMinModeWidth = 640;
constexpr UINT kMinModeHeight = 480;

// The dialog's controls.
enum : int
{
    IDC_MODE_LIST = 1001,
    IDC_MONITOR_LIST = 1002,
    IDC_USE_DESKTOP = 1012,
    IDC_BLANK_SCREENS = 1013,
    IDC_ENABLE_SOUNDS = 1022,
    IDC_EXIT_ON_MOUSE = 1023,
    IDC_SHOW_PEOPLE = 1024,
    IDC_ENABLE_MUSIC = 1032,
    IDC_GAMMA_LABEL = 1042,
    IDC_GAMMA = 1043,
    IDC_MUSIC_VOLUME = 1044,
    IDC_MUSIC_LABEL = 1045,
    IDC_SOUNDS_LABEL = 1046,
    IDC_SOUNDS_VOLUME = 1047,
    IDC_ASPECT_LIST = 1058,
    IDC_WIDESCREEN = 1059,
    IDC_PLAY_MY_MUSIC = 1069,
    IDC_HIGH_QUALITY = 1076,
    IDC_EDIT_PLAYLIST = 4,
    IDC_VISIT = 6,
};

// Below this desktop width / height an autodetected monitor is not wide already.
constexpr float kWidescreenRatio = 1.59f;
constexpr const char* kGammaFormat = "Gamma control: %.2f";
// The volume formats take an int percentage: 80 gives "Sounds volume: 80%".
constexpr const char* kSoundsVolumeFormat = "Sounds volume: %.01i%%";
constexpr const char* kMusicVolumeFormat = "Music volume: %.01i%%";
constexpr const char* kVersion = "1.0";

// The maker's web sites by interface language; the first is the default.
struct WebSite
{
    const char* language;
    const char* address;
};
constexpr WebSite kWebSites[] = {
    {"en", "https://www.tavrenik.example/"},
    {"de", "https://www.tavrenik.example/de/"},
    {"fr", "https://www.tavrenik.example/fr/"},
    {"ru", "https://www.tavrenik.example/ru/"},
};
constexpr const char* kWebSiteQuery = "?source=ostrevane&url=settings_more";

struct AspectRatio
{
    const char* text;
    int value;
};
// The item data is value, stored as MonitorAspectRatio; 0 and 1 are the ratios IsWidescreenAllowed
// accepts outright.
constexpr AspectRatio kAspectRatios[] = {
    {"5:4 (most LCDs 17-19\")", 0},      {"4:3 (CRT, most LCDs 15, 20-21\")", 1}, {"16:9 (widescreen LCDs)", 2},
    {"16:10 (most widescreen LCDs)", 3}, {"21:9 (ultra widescreen LCDs)", 5},     {"Autodetect", kAspectAutodetect},
};

// Every mode of the format that is at least 640 × 480, once per size and format.
void CollectModes(IDirect3D9* direct3D, UINT adapter, D3DFORMAT format, std::vector<D3DDISPLAYMODE>& modes)
{
    const UINT count = direct3D->GetAdapterModeCount(adapter, format);
    // Appends to modes, which may already hold another format's modes, and stops at
    // kMaxCollectedModes; refresh rate is ignored, so 1024 × 768 at 60 and at 75 Hz is kept once.
    for (UINT i = 0; i < count && modes.size() < kMaxCollectedModes; ++i) {
        D3DDISPLAYMODE mode = {};
        // A mode that fails to enumerate is skipped, not taken as the end of the list.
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
    // Given an adapter device name, EnumDisplayDevicesA enumerates the monitors attached to it; i
    // counts up until it fails.
    for (DWORD i = 0; EnumDisplayDevicesA(displayDeviceName, i, &device, 0); ++i) {
        if (device.StateFlags & DISPLAY_DEVICE_ACTIVE) {
            // GetMonitorFriendlyNames replaces name and leaves it empty on failure, hence the
            // fallback to the monitor's device text.
            GetMonitorFriendlyNames(name, device);
            if (name.empty())
                name = device.DeviceString;
            break;
        }
        // Cleared and cb set again before the next call so no field of this monitor carries over.
        device = {};
        device.cb = sizeof(device);
    }
    return name;
}

} // namespace

bool ChooseDepthFormat(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                       D3DFORMAT* depthFormat)
{
    // Tried from deepest to shallowest; the first format that is both creatable as a depth surface
    // and matches the display format wins, e.g. D24X8 when D32 fails either check.
    static const D3DFORMAT kDepthFormats[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};
    for (D3DFORMAT format : kDepthFormats) {
        if (SUCCEEDED(direct3D->CheckDeviceFormat(adapter, type, displayFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                                  format)) &&
            SUCCEEDED(direct3D->CheckDepthStencilMatch(adapter, type, displayFormat, displayFormat, format))) {
            *depthFormat = format;
            return true;
        }
    }
    // false leaves *depthFormat unchanged.
    return false;
}

// One empty adapter record exists from the start, so FindAdapter(0) always has a record to read
// before the devices are enumerated.
CSettingsDlg::CSettingsDlg() : m_Adapters(1) {}

CSettingsDlg::~CSettingsDlg()
{
    m_Settings.DeleteTree();
}

void CSettingsDlg::SetInt(const char* name, int value)
{
    // Changes only the in-memory tree; nothing reaches the registry before SaveSettings.
    m_Settings.GetOrAdd(name).InitInt(value);
}

int CSettingsDlg::LoadSettings()
{
    ModulePlatform& platform = GetModulePlatform();
    m_Caps = {};
    // Only adapter 0's caps and identifier are read here, enough for SetDefaultSettings;
    // BuildDeviceList later replaces both.
    m_Adapters.assign(1, AdapterRecord());
    if (IDirect3D9* direct3D = platform.CreateDirect3D()) {
        direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
        direct3D->GetAdapterIdentifier(0, 0, &m_Adapters[0].identifier);
        direct3D->Release();
    }
    // Defaults go in first so the stored values loaded after them can replace them.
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

    // Video memory in MiB: the byte count shifted right by 20, e.g. 268435456 gives 256.
    const DWORD memoryMiB = GetAdapterVideoMemory() >> 20;
    const DWORD shader = m_Caps.PixelShaderVersion;
    // Packs the pixel shader version as major × 10 + minor: 2.0 gives 20, 1.4 gives 14.
    const int shaderLevel = static_cast<int>(D3DSHADER_VERSION_MINOR(shader) + 10 * D3DSHADER_VERSION_MAJOR(shader));
    const AdapterRecord* adapter0 = FindAdapter(0);
    const DWORD vendor = adapter0 ? adapter0->identifier.VendorId : 0;
    int quality = 0;
    // The upper tiers need one of the two vendors and shader 2.0 or higher; e.g. 256 MiB is not
    // above 256, so it gets tier 3 with desktop resolution, and 96 MiB gets tier 2 without it.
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
        // Other adapters get tier 1 only with shader 1.4 or higher and over 64 MiB, else 0, and an
        // 800 × 600 mode.
        quality = shaderLevel >= 14 && memoryMiB > 64 ? 1 : 0;
        SetInt("ModeWidth", 800);
        SetInt("ModeHeight", 600);
        SetInt("ModeFormat", D3DFMT_X8R8G8B8);
        SetInt("UseDesktopRes", 0);
    }
    // Under 16 MiB the 16-bit format replaces whichever 32-bit default was set above.
    if (memoryMiB < 16)
        SetInt("ModeFormat", D3DFMT_R5G6B5);
    // These replace the 100 set at the top, so 60 and 80 are the effective defaults.
    SetInt("MusicVolumePercentage", 60);
    SetInt("SoundsVolumePercentage", 80);
    // The dialog offers only the highest quality and the automatic choice.
    SetInt("GraphicsQuality", quality == 4 ? 4 : 0);
    SetInt("CameraRockingPercentage", 100);
    SetInt("ShowPeople", 1);
}

int CSettingsDlg::SaveSettings()
{
    // A failed save is logged and shown, but 0 is still returned and OnOK still closes the dialog.
    if (!m_Settings.SaveToRegistry(GetModulePlatform().SettingsRoot(), kProductKey)) {
        LogPrintf(&g_Log, "Saving the settings to \"%s\" failed\n", kProductKey);
        ShowRegistryWriteError(m_hWnd);
    }
    return 0;
}

void ShowRegistryWriteError(HWND owner)
{
    GetModulePlatform().ShowMessageBox(owner,
                                       Translate("Error writing to the system registry. Please NOTE: You need to "
                                                 "have sufficient administrative rights to run this program "
                                                 "successfully.")
                                           .c_str(),
                                       Translate("Error!").c_str(), MB_ICONERROR);
}

bool CSettingsDlg::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT)
{
    // Accepts every combination, so vertex processing depends only on the hardware
    // transform-and-lighting capability.
    return true;
}

const AdapterRecord* CSettingsDlg::FindAdapter(UINT adapter) const
{
    // Indexes the kept records, which can differ from Direct3D ordinals when an adapter was
    // skipped.
    return adapter < m_Adapters.size() ? &m_Adapters[adapter] : nullptr;
}

// Returns the position of the first mode matching width, height and format, searching each device
// of the record; refresh rate is ignored, and 0 means both the first mode and no match.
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
    // Records are rebuilt from scratch; without a Direct3D object both lists stay empty.
    m_Adapters.clear();
    m_Monitors.clear();
    IDirect3D9* direct3D = GetModulePlatform().CreateDirect3D();
    if (!direct3D)
        return;
    direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
    const UINT adapterCount = direct3D->GetAdapterCount();
    // An adapter without usable modes adds neither record, so m_Adapters and m_Monitors keep the
    // same length; at most kMaxMonitorRecords adapters are kept.
    for (UINT ordinal = 0; ordinal < adapterCount && m_Adapters.size() < kMaxMonitorRecords; ++ordinal)
        AddAdapterRecord(direct3D, ordinal);
    direct3D->Release();

    SettingsNode& curMonitor = m_Settings.GetOrAdd("CurMonitor");
    // A stored CurMonitor beyond the monitors found falls back to 0; the unsigned cast sends
    // negative values such as -1 there too.
    if (!m_Adapters.empty() && static_cast<unsigned>(curMonitor.GetInt()) >= m_Monitors.size())
        curMonitor.InitInt(0);
}

void CSettingsDlg::AddAdapterRecord(IDirect3D9* direct3D, UINT ordinal)
{
    AdapterRecord record;
    direct3D->GetAdapterIdentifier(ordinal, 0, &record.identifier);
    direct3D->GetAdapterDisplayMode(ordinal, &record.desktop);

    std::vector<D3DDISPLAYMODE> modes;
    // 32-bit modes are preferred; 16-bit ones are collected only when the adapter lists no 32-bit
    // mode of at least 640 × 480.
    CollectModes(direct3D, ordinal, D3DFMT_X8R8G8B8, modes);
    if (modes.empty())
        CollectModes(direct3D, ordinal, D3DFMT_R5G6B5, modes);
    // The desktop format leads the candidates so windowed use can be checked below even when no
    // listed mode uses it.
    std::vector<D3DFORMAT> formats = {record.desktop.Format};
    for (const D3DDISPLAYMODE& mode : modes) {
        if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
            formats.push_back(mode.Format);
    }
    // Widest first, then tallest, then lowest format value: 1920 × 1200 comes before 1920 × 1080,
    // which comes before 1600 × 1200.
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
        // The format must work as both display and back-buffer format in full screen.
        if (FAILED(direct3D->CheckDeviceType(ordinal, device.type, format, format, FALSE)))
            continue;
        DWORD behavior = 0;
        // Hardware vertex processing when the caps allow it, software otherwise; a behavior of 0
        // drops the format.
        if ((device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
            ConfirmDevice(device.caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format))
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        else if (ConfirmDevice(device.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format))
            behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        D3DFORMAT depthFormat = D3DFMT_UNKNOWN;
        // A format without a matching depth format is dropped as well.
        if (behavior != 0 && ChooseDepthFormat(direct3D, ordinal, device.type, format, &depthFormat))
            usable.push_back({format, behavior, depthFormat});
    }
    // Each kept mode carries its format's vertex processing and depth format; modes of dropped
    // formats disappear.
    for (const D3DDISPLAYMODE& mode : modes) {
        for (const Usable& u : usable) {
            if (u.format == mode.Format)
                device.modes.push_back({mode.Width, mode.Height, mode.Format, u.behavior, u.depthFormat});
        }
    }
    // Windowed use needs the desktop's own format to have passed the checks.
    if (std::any_of(usable.begin(), usable.end(), [&](const Usable& u) { return u.format == record.desktop.Format; })) {
        device.canDoWindowed = true;
        device.windowed = true;
    }
    if (!device.modes.empty())
        record.devices.push_back(device);
    // An adapter whose modes all failed gets no record at all.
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
    // rect and name keep their defaults when there is no monitor handle or its info cannot be
    // read.
    if (monitor.monitor && GetMonitorInfoA(monitor.monitor, &info)) {
        monitor.rect = info.rcMonitor;
        monitor.name = NameMonitor(info.szDevice);
    }
    // The description is copied up to its first NUL or 127 characters, whichever comes first.
    monitor.adapterDescription = std::string(added.identifier.Description, strnlen(added.identifier.Description, 127));
    monitor.adapterIndex = -1;
    m_Monitors.push_back(monitor);
}

std::string GetInterfaceLanguage()
{
    std::string value;
    // A missing value gives "en"; only the exact texts "3: de", "3: fr" and "3: ru" select another
    // language.
    if (FAILED(ReadRegistryString(GetModulePlatform().SettingsRoot(), kProductKey, "Language", value, true)))
        return "en";
    for (const char* tag : {"de", "fr", "ru"}) {
        if (value == std::string("3: ") + tag)
            return tag;
    }
    return "en";
}

int CSettingsDlg::GetInt(const char* name)
{
    return m_Settings.GetOrAdd(name).GetInt();
}

std::string CSettingsDlg::MonitorSettingName(const char* name, UINT monitor)
{
    // Monitor 0 uses the plain name, others append the index: ("ModeWidth", 2) gives "ModeWidth2".
    return monitor < 1 ? std::string(name) : FormatString("%s%u", name, monitor);
}

UINT CSettingsDlg::CurrentMonitor()
{
    return static_cast<UINT>(GetInt("CurMonitor"));
}

bool CSettingsDlg::IsChecked(int id) const
{
    return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED;
}

void CSettingsDlg::Check(int id, bool checked)
{
    CheckDlgButton(m_hWnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void CSettingsDlg::Enable(int id, bool enabled)
{
    EnableWindow(GetDlgItem(m_hWnd, id), enabled ? TRUE : FALSE);
}

int CSettingsDlg::SelectedItemValue(HWND list)
{
    const LRESULT selected = SendMessageA(list, CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR)
        return -1;
    // The item data is what the fill functions stored: a mode index, a monitor index,
    // kMultiMonitorItem plus one, or an aspect value; -1 means nothing is selected.
    return static_cast<int>(SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
}

void CSettingsDlg::SetLabel(int labelId, const char* format, int percentage)
{
    SetDlgItemTextA(m_hWnd, labelId, FormatString(Translate(format).c_str(), percentage).c_str());
}

void CSettingsDlg::SetGammaLabel(int position)
{
    // Maps the slider's 0 to 100 onto 0.5 to 1.5: position 50 shows 1.00.
    const float gamma = static_cast<float>(position) / 100.0f + 0.5f;
    SetDlgItemTextA(m_hWnd, IDC_GAMMA_LABEL,
                    FormatString(Translate(kGammaFormat).c_str(), static_cast<double>(gamma)).c_str());
}

bool CSettingsDlg::IsWidescreenAllowed(int aspectRatio)
{
    // 5:4 and 4:3 always allow widescreen and other fixed ratios never do; Autodetect allows it
    // only below 1.59, e.g. a 1280 × 1024 desktop (1.25) yes, 1920 × 1080 (1.78) no.
    if (aspectRatio == 0 || aspectRatio == 1)
        return true;
    if (aspectRatio != kAspectAutodetect)
        return false;
    const AdapterRecord* record = FindAdapter(CurrentMonitor());
    // A missing record or zero height refuses, which also avoids dividing by zero.
    if (!record || record->desktop.Height == 0)
        return false;
    return static_cast<float>(record->desktop.Width) / static_cast<float>(record->desktop.Height) < kWidescreenRatio;
}

void CSettingsDlg::FillMonitorList()
{
    const HWND list = GetDlgItem(m_hWnd, IDC_MONITOR_LIST);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    // Blank screens and monitor choice apply only with several monitors, so both controls are
    // disabled otherwise.
    Check(IDC_BLANK_SCREENS, GetInt("ShowBlackScreens") != 0);
    const bool several = m_Monitors.size() > 1;
    Enable(IDC_BLANK_SCREENS, several);
    EnableWindow(list, several ? TRUE : FALSE);

    const UINT current = CurrentMonitor();
    std::vector<size_t> listed;
    for (size_t i = 0; i < m_Monitors.size(); ++i) {
        const AdapterRecord* record = FindAdapter(static_cast<UINT>(i));
        // Monitors without modes are left out, so combo positions need not equal monitor indices;
        // the item data carries the index.
        if (!record || record->devices.empty() || record->devices[0].modes.empty())
            continue;
        const LRESULT item = SendMessageA(
            list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FormatString("%s", m_Monitors[i].name.c_str()).c_str()));
        SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
        if (i == current)
            SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
        listed.push_back(i);
    }
    // Multi-monitor items appear only with several monitors and when adapter 0's caps report more
    // than one adapter in its group.
    if (!several || m_Caps.NumberOfAdaptersInGroup <= 1)
        return;
    const std::string format = Translate("Multi-monitor: %s master");
    const bool multiMonitor = GetInt("EnableMultiMonitorMode") != 0;
    for (size_t i : listed) {
        const LRESULT item =
            SendMessageA(list, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(FormatString(format.c_str(), m_Monitors[i].name.c_str()).c_str()));
        // Offsetting by kMultiMonitorItem lets OnMonitorChanged tell these items from the plain
        // ones for the same monitor.
        SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(kMultiMonitorItem + i));
        // With multi-monitor mode on, this item replaces the plain item's selection and blank
        // screens is disabled, as OnMonitorChanged also does.
        if (multiMonitor && i == current) {
            SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
            Enable(IDC_BLANK_SCREENS, false);
        }
    }
}

void CSettingsDlg::FillVideoModeList()
{
    const HWND list = GetDlgItem(m_hWnd, IDC_MODE_LIST);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    const UINT n = CurrentMonitor();
    auto stored = [&](const char* name) {
        // Asks for the monitor-numbered name, e.g. "ModeWidth0" for monitor 0, with the plain name
        // as fallback.
        return m_Settings.GetOrAddWithFallback(FormatString("%s%u", name, n), name).GetInt();
    };
    const bool useDesktop = stored("UseDesktopRes") != 0;
    D3DDISPLAYMODE mode = {};
    // With desktop resolution the adapter's current mode is selected; when Direct3D cannot be made
    // or n is beyond the adapter count, mode stays zero and FindVideoModeIndex gives 0.
    if (useDesktop) {
        if (IDirect3D9* direct3D = GetModulePlatform().CreateDirect3D()) {
            if (n < direct3D->GetAdapterCount())
                direct3D->GetAdapterDisplayMode(n, &mode);
            direct3D->Release();
        }
    } else {
        mode.Width = static_cast<UINT>(stored("ModeWidth"));
        mode.Height = static_cast<UINT>(stored("ModeHeight"));
        mode.Format = static_cast<D3DFORMAT>(stored("ModeFormat"));
    }
    const UINT selected = FindVideoModeIndex(n, mode.Width, mode.Height, mode.RefreshRate, mode.Format);
    Check(IDC_USE_DESKTOP, useDesktop);
    EnableWindow(list, useDesktop ? FALSE : TRUE);

    const AdapterRecord* record = FindAdapter(n);
    if (!record || record->devices.empty())
        return;
    const std::vector<AdapterModeRecord>& modes = record->devices[0].modes;
    // The item data is the mode's index in the device's mode list, which OnVideoModeChanged uses
    // directly.
    for (size_t i = 0; i < modes.size(); ++i) {
        const std::string text =
            FormatString("%ld x %ld", static_cast<long>(modes[i].width), static_cast<long>(modes[i].height));
        const LRESULT item = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
        if (i == selected)
            SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    }
}

void CSettingsDlg::FillAspectRatioList(HWND list)
{
    const int stored = GetInt("MonitorAspectRatio");
    // The first item stays selected when the stored value matches no entry.
    LRESULT selected = 0;
    for (const AspectRatio& ratio : kAspectRatios) {
        const LRESULT item =
            SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Translate(ratio.text).c_str()));
        SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(ratio.value));
        if (ratio.value == stored)
            selected = item;
    }
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

bool CSettingsDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_INITDIALOG:
        result = OnInitDialog();
        return true;
    case WM_COMMAND:
        // Every command is reported handled; OnCommand ignores ids and codes it does not know.
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        result = 0;
        return true;
    case WM_CLOSE:
        EndDialog(0);
        return true;
    case WM_DESTROY:
        if (m_hIcon) {
            DestroyIcon(m_hIcon);
            m_hIcon = nullptr;
        }
        // The icon is destroyed with the window, and the posted quit ends the module's message
        // loop.
        PostQuitMessage(0);
        return true;
    case WM_HSCROLL:
        // lParam is the slider that moved.
        OnHScroll(reinterpret_cast<HWND>(lParam));
        return true;
    default:
        return false;
    }
}

void CSettingsDlg::OnCommand(UINT id, UINT code)
{
    if (code == BN_CLICKED) {
        switch (id) {
        case IDOK:
            OnOK();
            return;
        case IDCANCEL:
            EndDialog(0);
            return;
        case IDC_USE_DESKTOP:
            OnUseDesktopSettings();
            return;
        case IDC_ENABLE_SOUNDS:
            OnEnableSounds();
            return;
        case IDC_ENABLE_MUSIC:
            OnEnableMusic();
            return;
        case IDC_EXIT_ON_MOUSE:
            // The box means exit on mouse while the setting is its opposite, so checked stores 0.
            SetInt("DisableOnMouseActivate", IsChecked(IDC_EXIT_ON_MOUSE) ? 0 : 1);
            return;
        case IDC_VISIT:
            OnVisitWebsite();
            return;
        case IDC_BLANK_SCREENS:
            SetInt("ShowBlackScreens", IsChecked(IDC_BLANK_SCREENS) ? 1 : 0);
            return;
        case IDC_WIDESCREEN:
            SetInt("WidescreenMode", IsChecked(IDC_WIDESCREEN) ? 1 : 0);
            return;
        case IDC_PLAY_MY_MUSIC:
            OnPlayMyMusic();
            return;
        case IDC_EDIT_PLAYLIST:
            OnEditPlaylist();
            return;
        case IDC_SHOW_PEOPLE:
            SetInt("ShowPeople", IsChecked(IDC_SHOW_PEOPLE) ? 1 : 0);
            return;
        case IDC_HIGH_QUALITY:
            SetInt("GraphicsQuality", IsChecked(IDC_HIGH_QUALITY) ? 4 : 0);
            return;
        default:
            return;
        }
    }
    // CBN_SELENDOK commits a choice; CBN_SELCHANGE on the aspect list only refreshes the
    // widescreen box while the user is still browsing.
    if (code == CBN_SELENDOK) {
        if (id == IDC_MODE_LIST)
            OnVideoModeChanged();
        else if (id == IDC_MONITOR_LIST)
            OnMonitorChanged();
        else if (id == IDC_ASPECT_LIST)
            OnAspectRatioChanged();
    } else if (code == CBN_SELCHANGE && id == IDC_ASPECT_LIST) {
        OnAspectRatioSelChange();
    }
}

BOOL CSettingsDlg::OnInitDialog()
{
    // The language must be set before the window text is translated.
    g_ModuleLanguageTable.SetLanguage(GetInterfaceLanguage().c_str());
    g_ModuleLanguageTable.SetTextBlock("Screensaver Settings Dialog");
    g_ModuleLanguageTable.TranslateWindow(m_hWnd);

    // LoadSettings must come first: BuildDeviceList clears the records it made and reads
    // CurMonitor and the mode from the loaded settings.
    LoadSettings();
    BuildDeviceList();
    if (!m_Adapters.empty())
        SendSettingsOpenedEvent(*this);

    Check(IDC_EXIT_ON_MOUSE, GetInt("DisableOnMouseActivate") == 0);

    // The gamma slider is usable only when adapter 0 supports full-screen gamma.
    const bool gamma = (m_Caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
    Enable(IDC_GAMMA, gamma);
    Enable(IDC_GAMMA_LABEL, gamma);
    SendDlgItemMessageA(m_hWnd, IDC_GAMMA, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendDlgItemMessageA(m_hWnd, IDC_GAMMA, TBM_SETPOS, TRUE, GetInt("GammaControl"));
    SetGammaLabel(GetInt("GammaControl"));

    Check(IDC_WIDESCREEN, GetInt("WidescreenMode") != 0);
    Enable(IDC_WIDESCREEN, IsWidescreenAllowed(GetInt("MonitorAspectRatio")));
    FillAspectRatioList(GetDlgItem(m_hWnd, IDC_ASPECT_LIST));
    Check(IDC_SHOW_PEOPLE, GetInt("ShowPeople") != 0);

    const bool soundsOff = GetInt("DisableSound") != 0;
    Check(IDC_ENABLE_SOUNDS, !soundsOff);
    SendDlgItemMessageA(m_hWnd, IDC_SOUNDS_VOLUME, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendDlgItemMessageA(m_hWnd, IDC_SOUNDS_VOLUME, TBM_SETPOS, TRUE, GetInt("SoundsVolumePercentage"));
    SetLabel(IDC_SOUNDS_LABEL, kSoundsVolumeFormat, GetInt("SoundsVolumePercentage"));
    if (soundsOff) {
        Enable(IDC_SOUNDS_VOLUME, false);
        Enable(IDC_SOUNDS_LABEL, false);
    }

    const bool musicOff = GetInt("DisableMusic") != 0;
    Check(IDC_ENABLE_MUSIC, !musicOff);
    Check(IDC_PLAY_MY_MUSIC, GetInt("UsePlaylist") != 0);
    SendDlgItemMessageA(m_hWnd, IDC_MUSIC_VOLUME, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendDlgItemMessageA(m_hWnd, IDC_MUSIC_VOLUME, TBM_SETPOS, TRUE, GetInt("MusicVolumePercentage"));
    SetLabel(IDC_MUSIC_LABEL, kMusicVolumeFormat, GetInt("MusicVolumePercentage"));
    // Editing the playlist needs play-my-music on; music off then disables the whole music group
    // below.
    if (GetInt("UsePlaylist") == 0)
        Enable(IDC_EDIT_PLAYLIST, false);
    if (musicOff) {
        for (int id : {IDC_MUSIC_VOLUME, IDC_MUSIC_LABEL, IDC_PLAY_MY_MUSIC, IDC_EDIT_PLAYLIST})
            Enable(id, false);
    }

    Check(IDC_HIGH_QUALITY, GetInt("GraphicsQuality") == 4);
    // Both fill functions read CurMonitor, already limited to the monitors found by
    // BuildDeviceList.
    FillMonitorList();
    FillVideoModeList();

    const std::string caption = FormatString(Translate("%s %s Configuration").c_str(), kProductName, kVersion);
    SendMessageA(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(caption.c_str()));
    ShowWindow(m_hWnd, SW_SHOWNORMAL);
    // The icon is kept in m_hIcon and destroyed on WM_DESTROY.
    m_hIcon = static_cast<HICON>(LoadImageA(g_Module.GetInstance(), MAKEINTRESOURCEA(kModuleIconId), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    if (m_hIcon)
        SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    return TRUE;
}

void CSettingsDlg::OnOK()
{
    // Saves, tells a running player to reload, then closes, even when saving failed.
    SaveSettings();
    NotifyPlayerSettingsChanged();
    EndDialog(0);
}

void CSettingsDlg::OnUseDesktopSettings()
{
    const bool checked = IsChecked(IDC_USE_DESKTOP);
    const UINT n = CurrentMonitor();
    // Stored under the monitor's own name, the plain name for monitor 0.
    SetInt(MonitorSettingName("UseDesktopRes", n).c_str(), checked ? 1 : 0);
    Check(IDC_USE_DESKTOP, checked);
    Enable(IDC_MODE_LIST, !checked);
    const AdapterRecord* record = FindAdapter(n);
    if (!record || record->devices.empty())
        return;
    // Checked selects the desktop's mode, or position 0 when it is not listed; unchecked restores
    // the device's remembered mode, which CB_SETCURSEL takes as the position.
    const UINT index = checked ? FindVideoModeIndex(n, record->desktop.Width, record->desktop.Height,
                                                    record->desktop.RefreshRate, record->desktop.Format)
                               : record->devices[0].currentMode;
    SendDlgItemMessageA(m_hWnd, IDC_MODE_LIST, CB_SETCURSEL, index, 0);
}

void CSettingsDlg::OnEnableSounds()
{
    const bool enabled = IsChecked(IDC_ENABLE_SOUNDS);
    SetInt("DisableSound", enabled ? 0 : 1);
    Enable(IDC_SOUNDS_VOLUME, enabled);
    Enable(IDC_SOUNDS_LABEL, enabled);
}

void CSettingsDlg::OnEnableMusic()
{
    const bool enabled = IsChecked(IDC_ENABLE_MUSIC);
    SetInt("DisableMusic", enabled ? 0 : 1);
    Enable(IDC_MUSIC_VOLUME, enabled);
    Enable(IDC_MUSIC_LABEL, enabled);
    Enable(IDC_PLAY_MY_MUSIC, enabled);
    Enable(IDC_EDIT_PLAYLIST, enabled && GetInt("UsePlaylist") != 0);
}

void CSettingsDlg::OnVideoModeChanged()
{
    const int m = SelectedItemValue(GetDlgItem(m_hWnd, IDC_MODE_LIST));
    const UINT n = CurrentMonitor();
    // No selection, a monitor without records or an out-of-range index leaves everything
    // unchanged.
    if (m < 0 || n >= m_Adapters.size() || m_Adapters[n].devices.empty())
        return;
    AdapterDeviceRecord& device = m_Adapters[n].devices[0];
    if (static_cast<size_t>(m) >= device.modes.size())
        return;
    // currentMode is updated too, so unchecking desktop resolution later returns to this mode.
    device.currentMode = static_cast<UINT>(m);
    const AdapterModeRecord& mode = device.modes[static_cast<size_t>(m)];
    SetInt(MonitorSettingName("ModeWidth", n).c_str(), static_cast<int>(mode.width));
    SetInt(MonitorSettingName("ModeHeight", n).c_str(), static_cast<int>(mode.height));
    SetInt(MonitorSettingName("ModeFormat", n).c_str(), static_cast<int>(mode.format));
}

void CSettingsDlg::OnVisitWebsite()
{
    // The click is reported only when an analytics client exists.
    if (const std::shared_ptr<GoogleAnalytics4> analytics = GetModuleAnalytics())
        analytics->SendEvent("VisitWebsiteClicked", {});
    const std::string language = g_ModuleLanguageTable.GetLanguageTag();
    const char* address = kWebSites[0].address;
    // No break: the last match wins, and the first site remains when none matches.
    for (const WebSite& site : kWebSites) {
        if (language == site.language)
            address = site.address;
    }
    GetModulePlatform().OpenAddress((std::string(address) + kWebSiteQuery).c_str());
}

void CSettingsDlg::OnMonitorChanged()
{
    const int value = SelectedItemValue(GetDlgItem(m_hWnd, IDC_MONITOR_LIST));
    if (value < 0)
        return;
    // E.g. kMultiMonitorItem + 1 turns multi-monitor mode on with monitor 1 as CurMonitor.
    const bool multiMonitor = value >= kMultiMonitorItem;
    SetInt("EnableMultiMonitorMode", multiMonitor ? 1 : 0);
    SetInt("CurMonitor", multiMonitor ? value - kMultiMonitorItem : value);
    // The mode list is refilled for the newly chosen monitor.
    FillVideoModeList();
    Enable(IDC_BLANK_SCREENS, !multiMonitor);
}

void CSettingsDlg::OnAspectRatioChanged()
{
    const int value = SelectedItemValue(GetDlgItem(m_hWnd, IDC_ASPECT_LIST));
    // No selection leaves the stored ratio unchanged.
    if (value >= 0)
        SetInt("MonitorAspectRatio", value);
}

void CSettingsDlg::OnAspectRatioSelChange()
{
    Enable(IDC_WIDESCREEN, IsWidescreenAllowed(SelectedItemValue(GetDlgItem(m_hWnd, IDC_ASPECT_LIST))));
}

void CSettingsDlg::OnPlayMyMusic()
{
    const bool checked = IsChecked(IDC_PLAY_MY_MUSIC);
    SetInt("UsePlaylist", checked ? 1 : 0);
    Enable(IDC_EDIT_PLAYLIST, checked);
}

void CSettingsDlg::OnEditPlaylist()
{
    // The playlist dialog saves its own list on OK, apart from this dialog's settings.
    CPlaylistDlg playlist(kProductName);
    playlist.Run(GetActiveWindow());
}

void CSettingsDlg::OnHScroll(HWND slider)
{
    // The sliders run 0 to 100 and the position is stored as is.
    const int position = static_cast<int>(SendMessageA(slider, TBM_GETPOS, 0, 0));
    switch (GetDlgCtrlID(slider)) {
    case IDC_SOUNDS_VOLUME:
        SetInt("SoundsVolumePercentage", position);
        SetLabel(IDC_SOUNDS_LABEL, kSoundsVolumeFormat, position);
        break;
    case IDC_MUSIC_VOLUME:
        SetInt("MusicVolumePercentage", position);
        SetLabel(IDC_MUSIC_LABEL, kMusicVolumeFormat, position);
        break;
    case IDC_GAMMA:
        SetInt("GammaControl", position);
        SetGammaLabel(position);
        break;
    default:
        break;
    }
}
