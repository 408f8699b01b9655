// The system around the framework, as the framework tests script it: the displays that the
// monitor list enumerates, the Direct3D object that start-up creates, what the wallpaper
// output asks of the system, and the message boxes it shows (recorded, and echoed to stderr so
// that death tests can match them; a real box would block the run). Also the part of the log
// a test wrote. From before main, the framework and wallpaper platforms in place are this
// program's: the system's own but for what a test scripts, and never a real message box.
#pragma once

#include "FakeDirect3D.h"
#include "WallpaperPlatform.h"
#include "d3dapp/FrameworkPlatform.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct ScriptedDisplay
{
    std::string deviceName;  // "\\.\DISPLAY1", matched against adapter identifiers
    std::string adapterText; // the display device's description
    std::string monitorText; // the description of its first monitor
    DWORD stateFlags;        // DISPLAY_DEVICE_* flags
    RECT rect;               // position and size in the virtual desktop
    DWORD refreshRate;
    HMONITOR monitor; // what MonitorFromRect answers for rect
};

// An attached display; the primary one when primary is set.
ScriptedDisplay AttachedDisplay(const char* deviceName, RECT rect, DWORD refreshRate, HMONITOR monitor,
                                bool primary = false);

// The framework platform of this program: the system's, except that Direct3D and the displays
// are the scripted ones once UseFakeDirect3D and UseScriptedDisplays were called, and that
// message boxes are recorded.
class TestProgramPlatform : public SystemFrameworkPlatform
{
public:
    IDirect3D9* CreateDirect3D() override;
    bool EnumDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA* info) override;
    bool GetCurrentDisplaySettings(const char* device, DEVMODEA* settings) override;
    HMONITOR MonitorFromRect(const RECT& rect) override;
    int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) override;
    // A dialog is never shown: the answer is -1, as for a missing template.
    INT_PTR ShowDialog(HINSTANCE, const char*, DLGPROC) override { return -1; }
    // The scripted millisecond clock once UseScriptedTicks was given one.
    DWORD TickCount() override;
};

// The monitor list sees exactly these displays until UseSystemCalls.
void UseScriptedDisplays(const std::vector<ScriptedDisplay>& displays);
// The framework's millisecond clock reads *ticks, which the test moves, until UseSystemCalls
// or a null pointer.
void UseScriptedTicks(const DWORD* ticks);
// Start-up gets the fake (with one reference added), or no Direct3D at all for null.
void UseFakeDirect3D(FakeDirect3D* direct3D);
// The wallpaper output's view of the system, as a test scripts it: composition, the build
// number (none: RtlGetVersion missing), the version rules and the shell-window search's clock,
// which only the search's sleeps move forward (each sleep first calls onSleep with its count).
struct ScriptedWallpaperSystem
{
    bool composition = false;
    bool hasBuildNumber = true;
    DWORD buildNumber = 19045;
    bool windows7OrLater = true;
    bool windows8OrLater = true;
    DWORD ticks = 0xFFFFF000; // near the wrap of the tick count
    std::vector<DWORD> sleeps;
    std::function<void(int)> onSleep;
    // Every composition switch asked for; a switch changes `composition`.
    std::vector<bool> compositionSwitches;
};
// Puts the script in place of the wallpaper output's system calls and returns it, reset.
ScriptedWallpaperSystem& UseScriptedWallpaperSystem();

// The render-to-desktop objects get their overlay renderers from the maker (until UseSystemCalls).
void UseDesktopRendererMaker(DesktopRenderer* (*maker)());

// Everything back to the system's own calls, including the wallpaper output's and its real
// overlay renderer; message boxes stay recorded.
void UseSystemCalls();

struct RecordedMessageBox
{
    std::string text;
    std::string caption;
    UINT type;
};
// Every box shown since the last ClearMessageBoxes, in order.
std::vector<RecordedMessageBox>& MessageBoxes();
void ClearMessageBoxes();

// The length of the log text now, and the text written after such a mark.
size_t LogMark();
std::string LogSince(size_t mark);
// Log lines without their time prefix, written after the mark.
std::vector<std::string> LogLinesSince(size_t mark);
