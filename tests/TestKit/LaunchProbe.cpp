// A program that tests start in place of another (see LaunchProbeWatch.h): writes the command
// line it was given, its own path and its working folder into "probe.txt" beside itself, sets
// the event "OsvLaunchProbeDone" and, when the test made the event "OsvLaunchProbeRelease",
// waits for it (at most the tests' hang bound) before it ends with 0. With OSV_PROBE_TAG in its
// environment, both event names end with that tag. With OSV_PROBE_PLAYER in its environment it
// stands in for a running scene player instead: it opens a hidden "Direct3D Window" before it
// reports, and when that window receives "TavrenikReloadRegInfoMessage" it re-reads the
// settings (every REG_SZ value under HKLM "Software\Tavrenik\Ostrevane 3D Screensaver", 64-bit
// view) into "player.log" beside itself as "name=text" lines after a "reload" line, and ends;
// without the message it ends after a minute.
#include "ProgramRun.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_LogPath;
UINT g_ReloadMessage = 0;

void LogSettings()
{
    std::FILE* log = std::fopen(g_LogPath.c_str(), "ab");
    if (!log)
        return;
    std::fprintf(log, "reload\n");
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tavrenik\\Ostrevane 3D Screensaver", 0, KEY_READ | KEY_WOW64_64KEY,
                      &key) == ERROR_SUCCESS) {
        char name[256];
        char data[1024];
        for (DWORD index = 0;; ++index) {
            DWORD nameSize = sizeof(name);
            DWORD dataSize = sizeof(data) - 1;
            DWORD type = 0;
            if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize) !=
                ERROR_SUCCESS)
                break;
            data[dataSize] = '\0';
            if (type == REG_SZ)
                std::fprintf(log, "%s=%s\n", name, data);
        }
        RegCloseKey(key);
    }
    std::fclose(log);
}

LRESULT CALLBACK PlayerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_ReloadMessage) {
        LogSettings();
        PostQuitMessage(0);
        return 0;
    }
    if (message == WM_TIMER) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND OpenPlayerWindow()
{
    g_ReloadMessage = RegisterWindowMessageA("TavrenikReloadRegInfoMessage");
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &PlayerProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "Direct3D Window";
    RegisterClassA(&windowClass);
    const HWND window = CreateWindowExA(0, "Direct3D Window", "player", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    if (window)
        SetTimer(window, 1, 60000, nullptr);
    return window;
}

} // namespace

int main()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    folder = folder.substr(0, folder.find_last_of('\\'));
    char working[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, working);
    if (std::FILE* file = std::fopen((folder + "\\probe.txt").c_str(), "wb")) {
        std::fprintf(file, "%s\n%s\n%s\n", GetCommandLineA(), path, working);
        std::fclose(file);
    }
    g_LogPath = folder + "\\player.log";
    const HWND player = std::getenv("OSV_PROBE_PLAYER") ? OpenPlayerWindow() : nullptr;
    const char* tag = std::getenv("OSV_PROBE_TAG");
    const std::string suffix = tag ? tag : "";
    if (HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, ("OsvLaunchProbeDone" + suffix).c_str())) {
        SetEvent(done);
        CloseHandle(done);
    }
    if (player) {
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0)
            DispatchMessageA(&message);
        return 0;
    }
    if (HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, ("OsvLaunchProbeRelease" + suffix).c_str())) {
        WaitForSingleObject(release, ProgramRun::kDefaultWaitMs);
        CloseHandle(release);
    }
    return 0;
}
