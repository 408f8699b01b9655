// CSettingsDlg: the settings dialog (template 2003): the settings tree the module shares with
// the scene player through the registry, the adapter-0 capabilities and the adapter and monitor
// records built from Direct3D, and the controls that edit them. Changes live in the tree until
// OK writes it and tells a running player; Cancel and the close box store nothing.
#pragma once

#include "ModuleDialog.h"
#include "Node.h"

#include <d3d9.h>
#include <windows.h>

#include <string>
#include <vector>

// One full-screen mode a device offers, with how it is created there.
struct AdapterModeRecord
{
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // D3DCREATE_HARDWARE_VERTEXPROCESSING or D3DCREATE_SOFTWARE_VERTEXPROCESSING.
    DWORD behavior = 0;
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

// One device type of an adapter (only the hardware device is listed) and its modes, largest first.
struct AdapterDeviceRecord
{
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    D3DCAPS9 caps = {};
    std::string description;
    bool canDoWindowed = false;
    std::vector<AdapterModeRecord> modes;
    UINT currentMode = 0;
    bool windowed = false;
    D3DMULTISAMPLE_TYPE multisampleType = D3DMULTISAMPLE_NONE;
};

// One adapter of the machine: its identifier, desktop mode and devices.
struct AdapterRecord
{
    D3DADAPTER_IDENTIFIER9 identifier = {};
    D3DDISPLAYMODE desktop = {};
    std::vector<AdapterDeviceRecord> devices;
    UINT currentDevice = 0;
};

// The monitor of the adapter record of the same index.
struct MonitorRecord
{
    std::string adapterDescription;
    std::string name;
    HMONITOR monitor = nullptr;
    RECT rect = {};
    int adapterIndex = -1;
};

// At most this many adapters (and their monitors) are recorded; further ones are ignored.
constexpr size_t kMaxMonitorRecords = 9;
// At most this many modes are collected per adapter.
constexpr size_t kMaxCollectedModes = 100;

// The dialog templates of the module.
constexpr UINT kSettingsDialogId = 2003;
constexpr UINT kPlaylistDialogId = 162;
// The module's window icon.
constexpr UINT kModuleIconId = 100;
// The aspect-ratio list's item value for "Autodetect".
constexpr int kAspectAutodetect = 4;
// Monitor-list item values from this one on name a monitor in multi-monitor mode.
constexpr int kMultiMonitorItem = 1000;

// The interface language: "de", "fr" or "ru" when the stored Language says exactly so ("3: de"
// …), else "en".
std::string GetInterfaceLanguage();

// The box that tells the user the registry refused a write, owned by that window.
void ShowRegistryWriteError(HWND owner);

// The first depth-stencil format of D32, D24X8, D24S8, D24X4S4, D16 that the device accepts with
// that display format; false when none is.
bool ChooseDepthFormat(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                       D3DFORMAT* depthFormat);

class CSettingsDlg : public CModuleDialog
{
public:
    CSettingsDlg();
    ~CSettingsDlg() override;
    CSettingsDlg(const CSettingsDlg&) = delete;
    CSettingsDlg& operator=(const CSettingsDlg&) = delete;

    // Adapter-0 caps and identifier, the defaults, then the registry over them. Returns 0.
    int LoadSettings();
    // Writes the defaults into the tree, replacing what is there.
    void SetDefaultSettings();
    // Writes the whole tree to the registry; a failure is told the user and the tree kept.
    // Returns 0.
    int SaveSettings();

    // Adapter and monitor records from Direct3D; a stored CurMonitor beyond the monitors found is
    // reset to 0. Without Direct3D the records are empty and CurMonitor stays as stored.
    void BuildDeviceList();
    // Whether a device configuration is acceptable: every one is.
    virtual bool ConfirmDevice(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format);
    // Index of the first mode of adapter record `adapter` with that size and format, over its
    // devices in order (the refresh rate is not compared); 0 when none matches or the record
    // does not exist.
    UINT FindVideoModeIndex(UINT adapter, UINT width, UINT height, UINT refreshRate, D3DFORMAT format) const;
    // The adapter record of that index; null for any index outside the records in use.
    const AdapterRecord* FindAdapter(UINT adapter) const;

    // Runs the dialog modally, owned by that window (none: null).
    INT_PTR Run(HWND owner) { return DoModal(kSettingsDialogId, owner); }

    // The monitor list (1002) and the blank-screen box (1013) from the monitor records.
    void FillMonitorList();
    // The mode list (1001) and the use-desktop box (1012) for the current monitor.
    void FillVideoModeList();
    // The aspect ratios into that list, the stored one selected (an unknown one: the first).
    void FillAspectRatioList(HWND list);
    // Whether widescreen emulation may be chosen with that aspect-ratio value: 5:4 and 4:3
    // always, Autodetect when the current monitor's desktop is narrower than 1.59, else never.
    bool IsWidescreenAllowed(int aspectRatio);

    Node& Settings() { return m_Settings; }
    const D3DCAPS9& Caps() const { return m_Caps; }
    const std::vector<AdapterRecord>& Adapters() const { return m_Adapters; }
    const std::vector<MonitorRecord>& Monitors() const { return m_Monitors; }

protected:
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void SetInt(const char* name, int value);
    int GetInt(const char* name);
    // The per-monitor name of a setting for monitor n ≥ 1, the plain name for monitor 0.
    static std::string MonitorSettingName(const char* name, UINT monitor);
    UINT CurrentMonitor();
    void AddAdapterRecord(IDirect3D9* direct3D, UINT ordinal);

    BOOL OnInitDialog();
    void OnOK();
    void OnCommand(UINT id, UINT code);
    void OnUseDesktopSettings();
    void OnEnableSounds();
    void OnEnableMusic();
    void OnVideoModeChanged();
    void OnVisitWebsite();
    void OnMonitorChanged();
    void OnAspectRatioChanged();
    void OnAspectRatioSelChange();
    void OnPlayMyMusic();
    void OnEditPlaylist();
    void OnHScroll(HWND slider);
    // Whether the check box is checked, and checking or clearing it.
    bool IsChecked(int id) const;
    void Check(int id, bool checked);
    void Enable(int id, bool enabled);
    // The item value of the list's selected entry; -1 when none is selected.
    static int SelectedItemValue(HWND list);
    // A slider's range 0-100 and position, and its label formatted with that position.
    void SetLabel(int labelId, const char* format, int percentage);
    void SetGammaLabel(int position);

    Node m_Settings;
    D3DCAPS9 m_Caps = {};
    std::vector<AdapterRecord> m_Adapters;
    std::vector<MonitorRecord> m_Monitors;
    HICON m_hIcon = nullptr;
};
