// Entry function of the screensaver module: reads the process's command line and runs the
// screensaver (finding and starting the scene player), the preview, the password change, or
// nothing. The settings dialog is not wired yet: Configure ends at once.
#include "CommandLine.h"
#include "Module.h"
#include "ModulePlatform.h"
#include "PlayerLaunch.h"
#include "PreviewWnd.h"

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

int RunPreviewMode(HINSTANCE instance, HWND pane)
{
    InitializeCom();
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    g_Module.Init(instance);
    RunPreview(pane);
    g_Module.Term();
    CoUninitialize();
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
    case Ignore:
        break;
    }
    return 0;
}
