/*
 * Reads and writes the current user's wallpaper path, WallpaperStyle and background colour, and
 * reads or deletes the copy kept under RenderToDesktop::kSavedDesktopKey. ReadText is the shared
 * reader: it accepts only string values.
 */
#include "DesktopSettings.h"

#include "RenderToDesktop.h"

#include <cstring>

namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";

bool ReadText(const char* keyName, const char* valueName, std::string* text)
{
    // The buffer starts zeroed and the read may fill one byte less than its size, so even a full
    // value still ends in a zero byte.
    char buffer[1024] = {};
    DWORD size = sizeof(buffer) - 1;
    DWORD type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const bool read =
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        type == REG_SZ;
    RegCloseKey(key);
    if (read)
        *text = buffer;
    return read;
}

} // namespace

DesktopSettings ReadDesktop()
{
    DesktopSettings desktop;
    char path[MAX_PATH] = {};
    // The zeroed path makes the wallpaper empty if the query fills nothing.
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0);
    desktop.wallpaper = path;
    desktop.hasStyle = ReadText(kDesktopKey, "WallpaperStyle", &desktop.style);
    desktop.colour = GetSysColor(COLOR_BACKGROUND);
    return desktop;
}

void WriteDesktop(const DesktopSettings& desktop)
{
    // The copy gives SystemParametersInfoA the writable buffer its parameter requires.
    std::string wallpaper = desktop.wallpaper;
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, wallpaper.data(), 0);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        if (desktop.hasStyle)
            RegSetValueExA(key, "WallpaperStyle", 0, REG_SZ, reinterpret_cast<const BYTE*>(desktop.style.c_str()),
                           static_cast<DWORD>(desktop.style.size() + 1));
        else
            RegDeleteValueA(key, "WallpaperStyle");
        RegCloseKey(key);
    }
    const int element = COLOR_BACKGROUND;
    const COLORREF colour = desktop.colour;
    SetSysColors(1, &element, &colour);
}

bool ReadKeptDesktop(DesktopSettings* kept)
{
    *kept = DesktopSettings();
    // Without a kept Wallpaper value there is no kept copy at all, and the function reports false.
    if (!ReadText(RenderToDesktop::kSavedDesktopKey, "Wallpaper", &kept->wallpaper))
        return false;
    kept->hasStyle = ReadText(RenderToDesktop::kSavedDesktopKey, "WallpaperStyle", &kept->style);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RenderToDesktop::kSavedDesktopKey, 0, KEY_QUERY_VALUE, &key) ==
        ERROR_SUCCESS) {
        DWORD size = sizeof(kept->colour);
        // The colour is read as raw bytes into the DWORD; if the value is missing it stays 0.
        RegQueryValueExA(key, "BackgroundColor", nullptr, nullptr, reinterpret_cast<BYTE*>(&kept->colour), &size);
        RegCloseKey(key);
    }
    return true;
}

void ForgetKeptDesktop()
{
    RegDeleteKeyA(HKEY_CURRENT_USER, RenderToDesktop::kSavedDesktopKey);
}

std::string ProgramWallpaper()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    *(std::strrchr(path, '\\') + 1) = '\0';
    return std::string(path) + "Background.bmp";
}
