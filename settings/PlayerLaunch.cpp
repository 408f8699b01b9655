/*
 * Locates the scene player executable, starts it from its install folder and blocks until it
 * exits, and finds the player and shell windows so a settings change can be announced. The
 * executable search runs from the module's own folder through registry install entries to Program
 * Files, and the working folder comes from the same registry entries. Window discovery walks every
 * top-level window and its children, collecting results into one PlayerWindowSet passed through
 * the enumeration LPARAM.
 */
#include "PlayerLaunch.h"

#include "Log.h"
#include "ModuleLanguageTable.h"
#include "ModulePlatform.h"
#include "Registry.h"

#include <shlobj.h>

namespace {

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kPlayerWindowClass = "Direct3D Window";

// value starts empty and the read's result is not checked, so callers test for an empty string to
// mean the value is absent.
std::string ReadMachineString(const std::string& subKey, const char* valueName, bool use64BitView)
{
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, subKey, valueName, value, use64BitView);
    return value;
}

std::string ProductUninstallKey()
{
    return std::string(kUninstallKey) + kProductName + "_is1";
}

std::string PackageUninstallKey()
{
    return std::string(kUninstallKey) + kProductName + " and Animated Wallpaper_is1";
}

// Any attributes, a folder's included, count as existing; only INVALID_FILE_ATTRIBUTES means
// absent.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ClassName(HWND window)
{
    // Zero-filled so a failed GetClassNameA yields an empty name, which matches none of the class
    // names compared against.
    char name[1024] = {};
    GetClassNameA(window, name, sizeof(name));
    return name;
}

} // namespace

std::string GetPathDirectory(const std::string& path)
{
    const std::size_t slash = path.find_last_of('\\');
    // Keeps the trailing backslash so callers append a file name directly: "C:\A\b.exe" gives
    // "C:\A\".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FindPlayerExecutable(const std::string& fileName)
{
    char module[261] = {};
    // The module's own path; its directory already ends in "\", so the file name is appended
    // without a separator.
    GetModuleFileNameA(nullptr, module, sizeof(module));
    const std::string candidate = GetPathDirectory(module) + fileName;
    if (FileExists(candidate))
        return candidate;

    // AppPath is read through the 64-bit registry view, both uninstall entries through the other
    // view; an empty value is skipped rather than tried as a relative path.
    const std::string folders[] = {
        ReadMachineString(kProductKey, "AppPath", true),
        ReadMachineString(ProductUninstallKey(), "InstallLocation", false),
        ReadMachineString(PackageUninstallKey(), "InstallLocation", false),
    };
    for (const std::string& folder : folders) {
        if (!folder.empty() && FileExists(folder + "\\" + fileName))
            return folder + "\\" + fileName;
    }

    char programFiles[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE)) {
        const std::string path = std::string(programFiles) + "\\" + kProductName + "\\" + fileName;
        if (FileExists(path))
            return path;
    }
    return std::string();
}

std::string GetPlayerWorkingFolder(const std::string& playerPath)
{
    // Each fallback applies only when the previous value is empty; unlike FindPlayerExecutable,
    // the uninstall entry is read through the 64-bit view and the package entry is never
    // consulted.
    std::string folder = ReadMachineString(kProductKey, "AppPath", true);
    if (folder.empty())
        folder = ReadMachineString(ProductUninstallKey(), "InstallLocation", true);
    if (folder.empty())
        folder = GetPathDirectory(playerPath);
    return folder;
}

int StartPlayer(const std::string& playerPath)
{
    ModulePlatform& platform = GetModulePlatform();
    if (!FileExists(playerPath)) {
        LogPrintf(&g_Log, "Scene player not found: \"%s\"\n", playerPath.c_str());
        platform.ShowMessageBox(nullptr, Translate("Can't find the main file! Please reinstall screensaver.").c_str(),
                                Translate("Error!").c_str(), MB_ICONERROR);
        return 0;
    }
    const std::string folder = GetPlayerWorkingFolder(playerPath);
    // CreateProcessA may write into its command-line buffer, so it gets a mutable std::string; the
    // quotes keep a path with spaces as one argument.
    std::string commandLine = "\"" + playerPath + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // An empty folder passes null, so the child inherits this process's current directory.
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        const DWORD error = GetLastError();
        LogPrintf(&g_Log, "CreateProcessA of \"%s\" failed: %lu\n", playerPath.c_str(), error);
        const std::string text = FormatString(
            Translate("Can't start the screensaver! Error code: %u. Please try to restart your computer.").c_str(),
            static_cast<unsigned>(error));
        platform.ShowMessageBox(nullptr, text.c_str(), Translate("Error!").c_str(), MB_ICONERROR);
        return 0;
    }
    // Blocks this thread until the player exits; both handles are closed afterwards since nothing
    // else uses them.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

BOOL CALLBACK FindPlayerChildProc(HWND window, LPARAM set)
{
    // set is the PlayerWindowSet pointer FindPlayerWindow passed through EnumWindows and, from
    // there, EnumChildWindows.
    PlayerWindowSet& found = *reinterpret_cast<PlayerWindowSet*>(set);
    const std::string name = ClassName(window);
    // Only a list view whose parent is the shell's default view counts; returning FALSE stops the
    // child walk, so it continues only while the player is still missing.
    if (name == "SysListView32") {
        const HWND parent = GetParent(window);
        if (parent && ClassName(parent) == "SHELLDLL_DefView") {
            found.shellView = parent;
            found.listView = window;
            return found.player == nullptr;
        }
        return TRUE;
    }
    if (name == kPlayerWindowClass) {
        found.player = window;
        // Keeps enumerating children only while the list view is still unknown.
        return found.listView == nullptr;
    }
    return TRUE;
}

BOOL CALLBACK FindPlayerTopLevelProc(HWND window, LPARAM set)
{
    PlayerWindowSet& found = *reinterpret_cast<PlayerWindowSet*>(set);
    if (ClassName(window) == kPlayerWindowClass) {
        found.player = window;
        // A top-level player window ends the walk only once both shell windows are already known.
        return !(found.listView && found.shellView);
    }
    // Otherwise searches this window's children, then stops the top-level walk once all three
    // windows are found.
    EnumChildWindows(window, FindPlayerChildProc, set);
    return !(found.shellView && found.listView && found.player);
}

PlayerWindowSet FindPlayerWindow()
{
    PlayerWindowSet found;
    // Progman is looked up by class alone and is null when absent; the other three fields are
    // filled by the enumeration.
    found.progman = FindWindowA("Progman", nullptr);
    EnumWindows(FindPlayerTopLevelProc, reinterpret_cast<LPARAM>(&found));
    return found;
}

void NotifyPlayerSettingsChanged()
{
    // RegisterWindowMessageA gives every process the same id for the same text, which lets the
    // player recognize the message.
    const UINT message = RegisterWindowMessageA("TavrenikReloadRegInfoMessage");
    const HWND player = FindPlayerWindow().player;
    // Without a player window the message goes to every top-level window; PostMessageA returns
    // without waiting either way.
    PostMessageA(player ? player : HWND_BROADCAST, message, 0, 0);
}
