// Finding and starting the scene player for a screensaver run, and telling a running player
// that its settings changed. The module never renders; it only starts the player and waits.
// Message boxes go through ModulePlatform.
#pragma once

#include <windows.h>

#include <string>

constexpr const char* kProductName = "Ostrevane 3D Screensaver";
constexpr const char* kPlayerFileName = "Ostrevane 3D Screensaver.exe";
// Under HKEY_LOCAL_MACHINE, 64-bit view: the settings and AppPath.
constexpr const char* kProductKey = "Software\\Tavrenik\\Ostrevane 3D Screensaver";

// The text up to and including the last "\", or "" when there is none.
std::string GetPathDirectory(const std::string& path);

// The first existing file of that name in: the module's own folder, AppPath, the
// InstallLocation of the product's uninstall entry, that of the combined package, and the
// product's folder under Program Files; "" when none exists. The current directory is never
// searched: a file planted where the module happened to start would run.
std::string FindPlayerExecutable(const std::string& fileName);

// The folder the player starts in: AppPath, else the InstallLocation of the product's
// uninstall entry (64-bit view), else the player's own folder.
std::string GetPlayerWorkingFolder(const std::string& playerPath);

// Starts the player at that path with only its quoted path as command line and waits until
// it ends. A missing file or a failed start is told the user in a box. Returns 0.
int StartPlayer(const std::string& playerPath);

// The windows FindPlayerWindow reports; each null when not found.
struct PlayerWindowSet
{
    HWND progman = nullptr;
    HWND shellView = nullptr;
    HWND listView = nullptr;
    HWND player = nullptr;
};

PlayerWindowSet FindPlayerWindow();
BOOL CALLBACK FindPlayerTopLevelProc(HWND window, LPARAM set);
BOOL CALLBACK FindPlayerChildProc(HWND window, LPARAM set);

// Posts "TavrenikReloadRegInfoMessage" to the running player's window, or broadcasts it when
// there is none. Nothing waits for an answer.
void NotifyPlayerSettingsChanged();
