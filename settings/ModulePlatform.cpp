/*
 * Gives the system's answer to each platform request and keeps the one platform pointer that
 * GetModulePlatform returns. The pointer starts at a static SystemModulePlatform;
 * SetModulePlatform swaps it, and null puts the system's back.
 */
#include "ModulePlatform.h"

#include "SystemLibrary.h"
#include "VideoMemoryQuery.h"

#include <shellapi.h>

IDirect3D9* SystemModulePlatform::CreateDirect3D()
{
    return Direct3DCreate9(D3D_SDK_VERSION);
}

DWORD SystemModulePlatform::GetVideoMemoryViaWmi(HMONITOR monitor)
{
    DWORD bytes = 0;
    // A failed query gives 0, whatever the query left in bytes.
    return SUCCEEDED(QueryAdapterRamWmi(monitor, &bytes)) ? bytes : 0;
}

DWORD SystemModulePlatform::GetDirectDrawVideoMemory()
{
    return QueryDirectDrawVideoMemory();
}

int SystemModulePlatform::ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    return MessageBoxA(owner, text, caption, type);
}

INT_PTR SystemModulePlatform::RunModalDialog(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC procedure,
                                             LPARAM param)
{
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(templateId), owner, procedure, param);
}

bool SystemModulePlatform::EndModalDialog(HWND dialog, INT_PTR result)
{
    return ::EndDialog(dialog, result) != FALSE;
}

bool SystemModulePlatform::ChooseFiles(OPENFILENAMEA& request)
{
    return GetOpenFileNameA(&request) != FALSE;
}

void SystemModulePlatform::OpenAddress(const char* address)
{
    ShellExecuteA(nullptr, nullptr, address, nullptr, nullptr, SW_SHOWNORMAL);
}

void SystemModulePlatform::ChangePassword()
{
    // The library is loaded only for this call and freed once the dialog has returned; a missing
    // library or export does nothing.
    const HMODULE library = LoadSystemLibrary("MPR.DLL");
    if (!library)
        return;
    using PwdChangePasswordFunction = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, LPVOID);
    // The export is looked up by name and cast through void* to the password function's signature.
    const auto change = reinterpret_cast<PwdChangePasswordFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "PwdChangePasswordA")));
    if (change)
        change("SCRSAVE", nullptr, 0, nullptr);
    FreeLibrary(library);
}

HKEY SystemModulePlatform::SettingsRoot()
{
    return HKEY_LOCAL_MACHINE;
}

namespace {

// Static storage, so the default platform exists before any caller needs it and is never freed.
SystemModulePlatform s_SystemPlatform;
ModulePlatform* s_pPlatform = &s_SystemPlatform;

} // namespace

ModulePlatform& GetModulePlatform()
{
    return *s_pPlatform;
}

void SetModulePlatform(ModulePlatform* platform)
{
    s_pPlatform = platform ? platform : &s_SystemPlatform;
}
