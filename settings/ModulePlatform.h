// ModulePlatform: what the screensaver module asks of the system that a test must script or
// must never carry out: Direct3D's creation, the video-memory figures, the modal message box,
// the modal run of the module's dialogs, the open-file dialog, opening a web address, the
// system's password-change dialog and the registry root of the settings. The product uses SystemModulePlatform; tests
// put a scripted one in place. Files, processes, windows and the player's registry places are called directly.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <commdlg.h>

class ModulePlatform
{
public:
    virtual ~ModulePlatform() = default;

    // Direct3DCreate9 with D3D_SDK_VERSION; null when Direct3D 9 is missing.
    virtual IDirect3D9* CreateDirect3D() = 0;
    // Bytes of video memory WMI reports for the controller behind the monitor; 0 when unknown.
    virtual DWORD GetVideoMemoryViaWmi(HMONITOR monitor) = 0;
    // DirectDraw 7's total of video memory (DirectDrawCreateEx, GetAvailableVidMem); 0 when unknown.
    virtual DWORD GetDirectDrawVideoMemory() = 0;
    // MessageBoxA: every box of the module goes through here; it waits for the user.
    virtual int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) = 0;
    // DialogBoxParamA of the template `templateId`: runs the dialog modally until it is ended.
    virtual INT_PTR RunModalDialog(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC procedure,
                                   LPARAM param) = 0;
    // EndDialog: ends the modal run of that dialog with the result.
    virtual bool EndModalDialog(HWND dialog, INT_PTR result) = 0;
    // GetOpenFileNameA: the system's modal open-file dialog; false when the user cancelled it.
    virtual bool ChooseFiles(OPENFILENAMEA& request) = 0;
    // ShellExecuteA of the address with the default verb, shown normally.
    virtual void OpenAddress(const char* address) = 0;
    // The system's screensaver password dialog (mpr's PwdChangePasswordA for "SCRSAVE"); nothing
    // when the library or the function is missing.
    virtual void ChangePassword() = 0;
    // The root under which the settings key lives: HKEY_LOCAL_MACHINE.
    virtual HKEY SettingsRoot() = 0;
};

// The system's own answers, each the call named above.
class SystemModulePlatform : public ModulePlatform
{
public:
    IDirect3D9* CreateDirect3D() override;
    DWORD GetVideoMemoryViaWmi(HMONITOR monitor) override;
    DWORD GetDirectDrawVideoMemory() override;
    int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) override;
    INT_PTR RunModalDialog(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC procedure, LPARAM param) override;
    bool EndModalDialog(HWND dialog, INT_PTR result) override;
    bool ChooseFiles(OPENFILENAMEA& request) override;
    void OpenAddress(const char* address) override;
    void ChangePassword() override;
    HKEY SettingsRoot() override;
};

// The platform in use: the system's unless another was put in place.
ModulePlatform& GetModulePlatform();
// Puts the platform in place; null puts the system's back.
void SetModulePlatform(ModulePlatform* platform);
