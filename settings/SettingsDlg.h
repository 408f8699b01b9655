// CSettingsDlg: the settings dialog's state: the settings tree the module shares with the
// scene player through the registry, the adapter-0 capabilities and the adapter and monitor
// records built from Direct3D. It fills the tree with defaults chosen from the hardware, reads
// the stored values over them and writes the tree back. The dialog's window comes with the
// dialog itself.
#pragma once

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

// The first depth-stencil format of D32, D24X8, D24S8, D24X4S4, D16 that the device accepts with
// that display format; false when none is.
bool ChooseDepthFormat(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                       D3DFORMAT* depthFormat);

class CSettingsDlg
{
public:
    CSettingsDlg();
    virtual ~CSettingsDlg();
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

    Node& Settings() { return m_Settings; }
    const D3DCAPS9& Caps() const { return m_Caps; }
    const std::vector<AdapterRecord>& Adapters() const { return m_Adapters; }
    const std::vector<MonitorRecord>& Monitors() const { return m_Monitors; }
    HWND Window() const { return m_hWnd; }

private:
    void SetInt(const char* name, int value);

    Node m_Settings;
    D3DCAPS9 m_Caps = {};
    void AddAdapterRecord(IDirect3D9* direct3D, UINT ordinal);

    std::vector<AdapterRecord> m_Adapters;
    std::vector<MonitorRecord> m_Monitors;
    HWND m_hWnd = nullptr;
};
