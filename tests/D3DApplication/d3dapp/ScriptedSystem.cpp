/*
 * Stands in for the system calls made by the framework and the wallpaper code, one part at a time.
 * Two platform objects forward each call either to their system base class or to script state held
 * in this file's globals. The Use* functions switch one part of that state to scripted, and
 * UseSystemCalls switches all of it back. A static installer object puts both platforms in place
 * during static initialization. Message boxes are always recorded and never shown, and the log
 * helpers cut the log at a mark so that a test sees only what it wrote.
 */
#include "ScriptedSystem.h"

#include "Log.h"

#include <cstdio>
#include <cstring>

namespace {

// Each flag picks scripted over system behaviour for its own part of the platform.
// g_pScriptedTicks does the same by being non-null.
bool g_bScriptedDisplays = false;
std::vector<ScriptedDisplay> g_Displays;
bool g_bScriptedDirect3D = false;
FakeDirect3D* g_pFakeDirect3D = nullptr;
// Points at the test's own variable and is read on every TickCount call, so the test moves the
// clock by writing to that variable.
const DWORD* g_pScriptedTicks = nullptr;

// With a device name, the call answers that device's monitors. Without one, index walks g_Displays
// in list order, so the first scripted display is the first device the enumeration reports.
bool ScriptedEnumDisplayDevices(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info)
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
    // The caller sets cb before the call. Exactly cb bytes are cleared and cb is put back, so
    // every field that is not scripted reads as zero.
    const DWORD size = info->cb;
    std::memset(info, 0, size);
    info->cb = size;
    // Copying one byte less than the buffer leaves its last byte zero from the memset. A name
    // longer than the field is cut short but still ends in a zero.
    std::strncpy(info->DeviceName, display.deviceName.c_str(), sizeof(info->DeviceName) - 1);
    std::strncpy(info->DeviceString, display.adapterText.c_str(), sizeof(info->DeviceString) - 1);
    info->StateFlags = display.stateFlags;
    return TRUE;
}

// A null device matches no display. The rectangle becomes position and size: {-1280, 0, 0, 1024}
// gives position (-1280, 0) and 1280 × 1024.
bool ScriptedEnumDisplaySettings(LPCSTR device, DEVMODEA* settings)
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

// Only an exact match with a scripted rectangle answers that display's handle. A rectangle that
// merely overlaps one gets null.
HMONITOR ScriptedMonitorFromRect(const RECT& rect)
{
    for (const ScriptedDisplay& display : g_Displays)
        if (EqualRect(&rect, &display.rect))
            return display.monitor;
    return nullptr;
}

// Reset by UseScriptedWallpaperSystem. UseSystemCalls keeps its values and only stops
// TestWallpaperPlatform from reading them.
ScriptedWallpaperSystem g_WallpaperScript;

// The wallpaper platform of this program: the system's until UseScriptedWallpaperSystem, with
// the overlay renderers of the maker once one is given.
class TestWallpaperPlatform : public SystemWallpaperPlatform
{
public:
    // Set by UseScriptedWallpaperSystem. While it is false, every override except
    // MakeOverlayRenderer passes the call to the base class.
    bool scripted = false;
    // Consulted whether or not scripted is set.
    DesktopRenderer* (*rendererMaker)() = nullptr;

    bool IsCompositionEnabled() override
    {
        return scripted ? g_WallpaperScript.composition : SystemWallpaperPlatform::IsCompositionEnabled();
    }

    bool SwitchComposition(bool enable) override
    {
        if (!scripted)
            return SystemWallpaperPlatform::SwitchComposition(enable);
        g_WallpaperScript.compositionSwitches.push_back(enable);
        g_WallpaperScript.composition = enable;
        return true;
    }

    bool GetBuildNumber(DWORD* build) override
    {
        if (!scripted)
            return SystemWallpaperPlatform::GetBuildNumber(build);
        // Without a build number, *build is left as it was and false is returned.
        if (g_WallpaperScript.hasBuildNumber)
            *build = g_WallpaperScript.buildNumber;
        return g_WallpaperScript.hasBuildNumber;
    }

    bool IsWindows7OrLater() override
    {
        return scripted ? g_WallpaperScript.windows7OrLater : SystemWallpaperPlatform::IsWindows7OrLater();
    }

    bool IsWindows8OrLater() override
    {
        return scripted ? g_WallpaperScript.windows8OrLater : SystemWallpaperPlatform::IsWindows8OrLater();
    }

    DWORD TickCount() override { return scripted ? g_WallpaperScript.ticks : SystemWallpaperPlatform::TickCount(); }

    void Sleep(DWORD milliseconds) override
    {
        if (!scripted) {
            SystemWallpaperPlatform::Sleep(milliseconds);
            return;
        }
        // The sleep is recorded, and onSleep sees its 1-based count before the clock moves. With
        // ticks at 0xFFFFF000, Sleep(0x1000) calls onSleep(1) while ticks still reads 0xFFFFF000,
        // and the DWORD then wraps to 0.
        g_WallpaperScript.sleeps.push_back(milliseconds);
        if (g_WallpaperScript.onSleep)
            g_WallpaperScript.onSleep(static_cast<int>(g_WallpaperScript.sleeps.size()));
        g_WallpaperScript.ticks += milliseconds;
    }

    DesktopRenderer* MakeOverlayRenderer() override
    {
        return rendererMaker ? rendererMaker() : SystemWallpaperPlatform::MakeOverlayRenderer();
    }
};

// A null text or caption is recorded as an empty string. The echo is flushed at once so that a
// death test's child, which may exit right after, has already written the line its parent matches.
// Every box answers IDOK.
int RecordMessageBox(HWND, const char* text, const char* caption, UINT type)
{
    MessageBoxes().push_back({text ? text : "", caption ? caption : "", type});
    std::fprintf(stderr, "MessageBox [%s]: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    return IDOK;
}

// Both are defined before g_PlatformInstaller in this file, so they are constructed before the
// installer hands out their addresses.
TestProgramPlatform g_ProgramPlatform;
TestWallpaperPlatform g_WallpaperPlatform;

// No test of this program may reach a real message box: the recorder is in place before main.
struct PlatformInstaller
{
    PlatformInstaller()
    {
        SetFrameworkPlatform(&g_ProgramPlatform);
        SetWallpaperPlatform(&g_WallpaperPlatform);
    }
} g_PlatformInstaller;

} // namespace

// The descriptions come from the name: \\.\DISPLAY1 gets "Adapter of \\.\DISPLAY1" and "Monitor of
// \\.\DISPLAY1".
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

// The fake gets one added reference per call, so the framework's later Release leaves its count
// balanced. A null fake makes start-up see no Direct3D at all.
IDirect3D9* TestProgramPlatform::CreateDirect3D()
{
    if (!g_bScriptedDirect3D)
        return SystemFrameworkPlatform::CreateDirect3D();
    if (g_pFakeDirect3D)
        g_pFakeDirect3D->AddRef();
    return g_pFakeDirect3D;
}

bool TestProgramPlatform::EnumDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA* info)
{
    return g_bScriptedDisplays ? ScriptedEnumDisplayDevices(device, index, info)
                               : SystemFrameworkPlatform::EnumDisplayDevice(device, index, info);
}

bool TestProgramPlatform::GetCurrentDisplaySettings(const char* device, DEVMODEA* settings)
{
    return g_bScriptedDisplays ? ScriptedEnumDisplaySettings(device, settings)
                               : SystemFrameworkPlatform::GetCurrentDisplaySettings(device, settings);
}

HMONITOR TestProgramPlatform::MonitorFromRect(const RECT& rect)
{
    return g_bScriptedDisplays ? ScriptedMonitorFromRect(rect) : SystemFrameworkPlatform::MonitorFromRect(rect);
}

int TestProgramPlatform::ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    return RecordMessageBox(owner, text, caption, type);
}

DWORD TestProgramPlatform::TickCount()
{
    return g_pScriptedTicks ? *g_pScriptedTicks : SystemFrameworkPlatform::TickCount();
}

void UseScriptedTicks(const DWORD* ticks)
{
    g_pScriptedTicks = ticks;
}

// The vector is copied, so the caller's list may go out of scope afterwards.
void UseScriptedDisplays(const std::vector<ScriptedDisplay>& displays)
{
    g_Displays = displays;
    g_bScriptedDisplays = true;
}

void UseFakeDirect3D(FakeDirect3D* direct3D)
{
    g_pFakeDirect3D = direct3D;
    g_bScriptedDirect3D = true;
}

ScriptedWallpaperSystem& UseScriptedWallpaperSystem()
{
    // Assigning a fresh object resets every field, including the recorded sleeps, the switches and
    // onSleep. The returned reference stays valid because the script is a global.
    g_WallpaperScript = ScriptedWallpaperSystem();
    g_WallpaperPlatform.scripted = true;
    return g_WallpaperScript;
}

void UseDesktopRendererMaker(DesktopRenderer* (*maker)())
{
    g_WallpaperPlatform.rendererMaker = maker;
}

void UseSystemCalls()
{
    // Both platforms are installed again, so a test that put others in place still leaves this
    // program's in place. The recorded boxes are kept.
    SetFrameworkPlatform(&g_ProgramPlatform);
    SetWallpaperPlatform(&g_WallpaperPlatform);
    g_WallpaperPlatform.scripted = false;
    g_WallpaperPlatform.rendererMaker = nullptr;
    g_bScriptedDisplays = false;
    g_Displays.clear();
    g_bScriptedDirect3D = false;
    g_pFakeDirect3D = nullptr;
    g_pScriptedTicks = nullptr;
}

std::vector<RecordedMessageBox>& MessageBoxes()
{
    // A function-local static is built on first use, so recording works however early the first
    // box arrives.
    static std::vector<RecordedMessageBox> boxes;
    return boxes;
}

void ClearMessageBoxes()
{
    MessageBoxes().clear();
}

size_t LogMark()
{
    return g_Log.GetTextEnd();
}

std::string LogSince(size_t mark)
{
    return g_Log.GetTextSince(mark);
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
        // A line counts as stamped only if it is at least as long as the prefix and " - " sits
        // where the prefix ends. "12:34:56:0789 - Monitor 0 found" loses its first 16 characters,
        // while a line without that separator is kept whole.
        if (line.size() >= kPrefixLength && line.compare(kPrefixLength - 3, 3, " - ") == 0)
            line.erase(0, kPrefixLength);
        lines.push_back(line);
        // When the text ends in a newline, start then equals the size, so no empty last line is
        // added. Empty lines inside the text are kept.
        start = end + 1;
    }
    return lines;
}
