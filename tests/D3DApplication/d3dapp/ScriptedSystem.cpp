#include "ScriptedSystem.h"

#include "Log.h"
#include "ModalMessageBox.h"
#include "RenderToDesktop.h"
#include "d3dapp/D3DApplication.h"
#include "d3dapp/WallpaperSystemCalls.h"

#include <cstdio>
#include <cstring>

namespace {

std::vector<ScriptedDisplay> g_Displays;
FakeDirect3D* g_pFakeDirect3D = nullptr;

BOOL WINAPI ScriptedEnumDisplayDevices(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info, DWORD)
{
    if (device) {
        // The monitors of a display device: one each.
        for (const ScriptedDisplay& display : g_Displays)
            if (display.deviceName == device && index == 0) {
                std::memset(info->DeviceString, 0, sizeof(info->DeviceString));
                std::strncpy(info->DeviceString, display.monitorText.c_str(), sizeof(info->DeviceString) - 1);
                return TRUE;
            }
        return FALSE;
    }
    if (index >= g_Displays.size())
        return FALSE;
    const ScriptedDisplay& display = g_Displays[index];
    const DWORD size = info->cb;
    std::memset(info, 0, size);
    info->cb = size;
    std::strncpy(info->DeviceName, display.deviceName.c_str(), sizeof(info->DeviceName) - 1);
    std::strncpy(info->DeviceString, display.adapterText.c_str(), sizeof(info->DeviceString) - 1);
    info->StateFlags = display.stateFlags;
    return TRUE;
}

BOOL WINAPI ScriptedEnumDisplaySettings(LPCSTR device, DWORD, DEVMODEA* settings)
{
    for (const ScriptedDisplay& display : g_Displays)
        if (device && display.deviceName == device) {
            settings->dmPosition.x = display.rect.left;
            settings->dmPosition.y = display.rect.top;
            settings->dmPelsWidth = static_cast<DWORD>(display.rect.right - display.rect.left);
            settings->dmPelsHeight = static_cast<DWORD>(display.rect.bottom - display.rect.top);
            settings->dmDisplayFrequency = display.refreshRate;
            return TRUE;
        }
    return FALSE;
}

HMONITOR WINAPI ScriptedMonitorFromRect(LPCRECT rect, DWORD)
{
    for (const ScriptedDisplay& display : g_Displays)
        if (EqualRect(rect, &display.rect))
            return display.monitor;
    return nullptr;
}

IDirect3D9* WINAPI CreateFakeDirect3D(UINT)
{
    if (g_pFakeDirect3D)
        g_pFakeDirect3D->AddRef();
    return g_pFakeDirect3D;
}

ScriptedWallpaperSystem g_WallpaperScript;

HRESULT WINAPI ScriptedCompositionEnabled(BOOL* enabled)
{
    *enabled = g_WallpaperScript.composition;
    return S_OK;
}

bool ScriptedBuildNumber(DWORD* build)
{
    if (g_WallpaperScript.hasBuildNumber)
        *build = g_WallpaperScript.buildNumber;
    return g_WallpaperScript.hasBuildNumber;
}

bool ScriptedWindows8OrLater()
{
    return g_WallpaperScript.windows8OrLater;
}

DWORD WINAPI ScriptedTickCount()
{
    return g_WallpaperScript.ticks;
}

void WINAPI ScriptedSleep(DWORD milliseconds)
{
    g_WallpaperScript.sleeps.push_back(milliseconds);
    if (g_WallpaperScript.onSleep)
        g_WallpaperScript.onSleep(static_cast<int>(g_WallpaperScript.sleeps.size()));
    g_WallpaperScript.ticks += milliseconds;
}

int RecordMessageBox(HWND, const char* text, const char* caption, UINT type)
{
    MessageBoxes().push_back({text ? text : "", caption ? caption : "", type});
    std::fprintf(stderr, "MessageBox [%s]: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    return IDOK;
}

// No test of this program may reach a real message box: the recorder is in place before main.
struct RecorderInstaller
{
    RecorderInstaller() { SetModalMessageBoxFunction(&RecordMessageBox); }
} g_RecorderInstaller;

} // namespace

ScriptedDisplay AttachedDisplay(const char* deviceName, RECT rect, DWORD refreshRate, HMONITOR monitor, bool primary)
{
    DWORD flags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    if (primary)
        flags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
    return {deviceName,
            std::string("Adapter of ") + deviceName,
            std::string("Monitor of ") + deviceName,
            flags,
            rect,
            refreshRate,
            monitor};
}

void UseScriptedDisplays(const std::vector<ScriptedDisplay>& displays)
{
    g_Displays = displays;
    g_FrameworkSystemCalls.enumDisplayDevices = &ScriptedEnumDisplayDevices;
    g_FrameworkSystemCalls.enumDisplaySettings = &ScriptedEnumDisplaySettings;
    g_FrameworkSystemCalls.monitorFromRect = &ScriptedMonitorFromRect;
}

void UseFakeDirect3D(FakeDirect3D* direct3D)
{
    g_pFakeDirect3D = direct3D;
    g_FrameworkSystemCalls.direct3DCreate9 = &CreateFakeDirect3D;
}

ScriptedWallpaperSystem& UseScriptedWallpaperSystem()
{
    g_WallpaperScript = ScriptedWallpaperSystem();
    g_WallpaperSystemCalls = {&ScriptedCompositionEnabled, &ScriptedBuildNumber, &ScriptedWindows8OrLater,
                              &ScriptedTickCount, &ScriptedSleep};
    return g_WallpaperScript;
}

void UseSystemCalls()
{
    g_FrameworkSystemCalls = SystemFrameworkCalls();
    g_WallpaperSystemCalls = SystemWallpaperCalls();
    RenderToDesktop::SetOverlayRendererFactory(nullptr);
    g_Displays.clear();
    g_pFakeDirect3D = nullptr;
}

std::vector<RecordedMessageBox>& MessageBoxes()
{
    static std::vector<RecordedMessageBox> boxes;
    return boxes;
}

void ClearMessageBoxes()
{
    MessageBoxes().clear();
}

size_t LogMark()
{
    return g_Log.GetText().size();
}

std::string LogSince(size_t mark)
{
    const std::string text = g_Log.GetText();
    return mark < text.size() ? text.substr(mark) : std::string();
}

std::vector<std::string> LogLinesSince(size_t mark)
{
    // Every stamped line starts with "hh:mm:ss:mmmm - ".
    static const size_t kPrefixLength = std::strlen("00:00:00:0000 - ");
    std::vector<std::string> lines;
    const std::string text = LogSince(mark);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.size() >= kPrefixLength && line.compare(kPrefixLength - 3, 3, " - ") == 0)
            line.erase(0, kPrefixLength);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
