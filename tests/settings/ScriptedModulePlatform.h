// ScriptedModulePlatform: the module's system calls answered by the test: a FakeDirect3D (or
// none) for Direct3D's creation, fixed video-memory figures, a recorded message box that never
// shows, a counted password change and the test's own registry root for the settings. Put in
// place for one test by ScopedModulePlatform.
#pragma once

#include "FakeDirect3D.h"
#include "ModulePlatform.h"

#include <string>
#include <vector>

class ScriptedModulePlatform : public ModulePlatform
{
public:
    struct Box
    {
        HWND owner;
        std::string text;
        std::string caption;
        UINT type;
    };

    IDirect3D9* CreateDirect3D() override
    {
        if (direct3D)
            direct3D->AddRef();
        return direct3D;
    }
    DWORD GetVideoMemoryViaWmi(HMONITOR monitor) override
    {
        wmiMonitors.push_back(monitor);
        return wmiBytes;
    }
    DWORD GetDirectDrawVideoMemory() override { return directDrawBytes; }
    int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) override
    {
        boxes.push_back({owner, text, caption, type});
        return IDOK;
    }
    void ChangePassword() override { ++passwordChanges; }
    HKEY SettingsRoot() override { return root; }

    // Handed out with a reference added; null: no Direct3D.
    FakeDirect3D* direct3D = nullptr;
    DWORD wmiBytes = 0;
    DWORD directDrawBytes = 0;
    HKEY root = HKEY_LOCAL_MACHINE;
    std::vector<HMONITOR> wmiMonitors;
    std::vector<Box> boxes;
    int passwordChanges = 0;
};

class ScopedModulePlatform
{
public:
    explicit ScopedModulePlatform(ModulePlatform* platform) { SetModulePlatform(platform); }
    ~ScopedModulePlatform() { SetModulePlatform(nullptr); }
    ScopedModulePlatform(const ScopedModulePlatform&) = delete;
    ScopedModulePlatform& operator=(const ScopedModulePlatform&) = delete;
};
