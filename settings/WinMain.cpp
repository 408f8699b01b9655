// Entry function of the screensaver module: reads the process's command line and runs the
// settings dialog, the screensaver (finding and starting the scene player), the preview, the
// password change, or nothing.
#include "CommandLine.h"
#include "Module.h"
#include "ModulePlatform.h"
#include "PlayerLaunch.h"
#include "PreviewWnd.h"
#include "SettingsAnalytics.h"
#include "SettingsDlg.h"

#include <commctrl.h>
#include <objbase.h>
#include <windows.h>

namespace {

void InitializeCom()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                         EOAC_NONE, nullptr);
}

// The service's number as a window handle, sign-extended as the 32-bit handle it was.
HWND WindowFromNumber(uint32_t number)
{
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<int32_t>(number)));
}

void InitializeModule(HINSTANCE instance)
{
    InitializeCom();
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    g_Module.Init(instance);
}

void TerminateModule()
{
    g_Module.Term();
    CoUninitialize();
}

int RunConfigureMode(HINSTANCE instance, HWND owner)
{
    InitializeModule(instance);
    static CSettingsDlg s_SettingsDlg;
    s_SettingsDlg.Run(owner);
    // The client's last hit goes out while the module still runs.
    ResetModuleAnalytics();
    TerminateModule();
    return 0;
}

int RunPreviewMode(HINSTANCE instance, HWND pane)
{
    InitializeModule(instance);
    RunPreview(pane);
    TerminateModule();
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    const CommandLineRequest request = ParseCommandLine(GetCommandLineA());
    switch (request.mode) {
    case Run:
        return StartPlayer(FindPlayerExecutable(kPlayerFileName));
    case Preview:
        return RunPreviewMode(instance, WindowFromNumber(request.window));
    case ChangePassword:
        GetModulePlatform().ChangePassword();
        return 0;
    case Configure:
        return RunConfigureMode(instance, WindowFromNumber(request.window));
    case Ignore:
        break;
    }
    return 0;
}
