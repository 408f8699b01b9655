// CSettingsDlg: the settings dialog's state: the settings tree the module shares with the
// scene player through the registry, the adapter-0 capabilities and the adapter records. It
// fills the tree with defaults chosen from the hardware, reads the stored values over them
// and writes the tree back. The dialog's window comes with the dialog itself.
#pragma once

#include "Node.h"

#include <d3d9.h>
#include <windows.h>

#include <vector>

// One adapter of the machine: its identifier (the first record: adapter 0's).
struct AdapterRecord
{
    D3DADAPTER_IDENTIFIER9 identifier = {};
};

class CSettingsDlg
{
public:
    CSettingsDlg();
    ~CSettingsDlg();
    CSettingsDlg(const CSettingsDlg&) = delete;
    CSettingsDlg& operator=(const CSettingsDlg&) = delete;

    // Adapter-0 caps and identifier, the defaults, then the registry over them. Returns 0.
    int LoadSettings();
    // Writes the defaults into the tree, replacing what is there.
    void SetDefaultSettings();
    // Writes the whole tree to the registry; a failure is told the user and the tree kept.
    // Returns 0.
    int SaveSettings();

    Node& Settings() { return m_Settings; }
    const D3DCAPS9& Caps() const { return m_Caps; }
    const std::vector<AdapterRecord>& Adapters() const { return m_Adapters; }
    HWND Window() const { return m_hWnd; }

private:
    void SetInt(const char* name, int value);

    Node m_Settings;
    D3DCAPS9 m_Caps = {};
    std::vector<AdapterRecord> m_Adapters;
    HWND m_hWnd = nullptr;
};
