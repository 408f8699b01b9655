// Registry values the screensaver-application tests change, each put back as found at the end:
// values of HKLM "Software\Tavrenik" and its product sub-key (RegistryValueGuard), the
// autorun value under HKCU's Run key, and the user's desktop wallpaper.
#pragma once

#include "../../settings/RegistryValueGuard.h"

#include <windows.h>

#include <cstring>
#include <string>

// Root of the maker's values under HKLM; kProductKey is its sub-key, and DeleteProductValue and
// ProductValue-style readers in the tests address values of that sub-key.
constexpr char kMakerKey[] = "Software\\Tavrenik";
constexpr char kProductKey[] = "Software\\Tavrenik\\Ostrevane 3D Screensaver";
// The per-user Run key, opened under HKEY_CURRENT_USER by every method of AutorunValueGuard;
// kAutorunValue names the one value in it that the guard saves and restores.
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kAutorunValue[] = "TavrenikAnimatedWallpaper";

// The autorun value, its text (found) or its absence.
class AutorunValueGuard
{
public:
    // The saved state is taken once, here: m_bExisted tells the destructor whether to rewrite
    // m_Saved or to delete whatever the test left behind.
    AutorunValueGuard() { m_bExisted = Read(&m_Saved); }
    ~AutorunValueGuard()
    {
        // A value found at construction is written back as REG_SZ whatever type it had; one that
        // was absent is deleted, so a value a test created does not outlive the guard.
        if (m_bExisted)
            Write(m_Saved);
        else
            Delete();
    }
    AutorunValueGuard(const AutorunValueGuard&) = delete;
    AutorunValueGuard& operator=(const AutorunValueGuard&) = delete;

    // Opens Run with query rights only; returns false when the key or the value is missing, and
    // then leaves text and type untouched.
    static bool Read(std::string* text, DWORD* type = nullptr)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        char data[2048] = {};
        // One byte less than the zeroed buffer, so any value that fits ends in a zero; a value
        // over 2047 bytes fails the query and reads as absent.
        DWORD size = sizeof(data) - 1;
        DWORD valueType = 0;
        const bool found = RegQueryValueExA(key, kAutorunValue, nullptr, &valueType, reinterpret_cast<BYTE*>(data),
                                            &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (found) {
            // strnlen cuts at the first zero within the bytes returned: a stored "abc" with its
            // terminator (size 4) gives the text "abc".
            text->assign(data, strnlen(data, size));
            if (type)
                *type = valueType;
        }
        return found;
    }
    static void Write(const std::string& text)
    {
        HKEY key = nullptr;
        // RegCreateKeyExA creates the Run key if it is missing, so Write also works where the key
        // does not exist yet; any failure is silent.
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        RegSetValueExA(key, kAutorunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size()));
        RegCloseKey(key);
    }
    static void Delete()
    {
        HKEY key = nullptr;
        // Only opens: with no Run key there is no value to delete, so nothing is created.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return;
        RegDeleteValueA(key, kAutorunValue);
        RegCloseKey(key);
    }

private:
    std::string m_Value;
    bool m_bExisted = false;
    std::string m_Saved;
};

// Deletes a value of the product's key (64-bit view); a guard of the value restores it later.
inline void DeleteProductValue(const char* name)
{
    HKEY key = nullptr;
    // KEY_WOW64_64KEY opens the 64-bit registry view, so a 32-bit test build reaches the same
    // product key as a 64-bit one instead of the redirected copy.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

// This test program's autorun command: its quoted path and "/w".
inline std::string OwnAutorunCommand()
{
    char program[1024] = {};
    // A null module handle gives this executable's path; 1023 keeps the last byte of the zeroed
    // buffer, so the string always ends even if the path is cut.
    GetModuleFileNameA(nullptr, program, 1023);
    return "\"" + std::string(program) + "\" /w";
}

// A value of the user's "Control Panel\Desktop" ("WallPaper" unless told), put back as found.
class DesktopWallpaperGuard
{
public:
    // The value is read once here; if the Desktop key cannot be opened m_bExisted stays false and
    // the destructor deletes the value.
    explicit DesktopWallpaperGuard(std::string value = "WallPaper") : m_Value(std::move(value))
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return;
        char data[2048] = {};
        DWORD size = sizeof(data) - 1;
        m_bExisted = RegQueryValueExA(key, m_Value.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) ==
                     ERROR_SUCCESS;
        RegCloseKey(key);
        if (m_bExisted)
            m_Saved.assign(data, strnlen(data, size));
    }
    ~DesktopWallpaperGuard()
    {
        if (m_bExisted)
            Write(m_Value.c_str(), m_Saved);
        else
            Delete(m_Value.c_str());
        // "OsvTestValue" is deleted after every guard's restore, whichever value the guard was
        // made for.
        Delete("OsvTestValue");
    }
    DesktopWallpaperGuard(const DesktopWallpaperGuard&) = delete;
    DesktopWallpaperGuard& operator=(const DesktopWallpaperGuard&) = delete;

    static void Write(const char* name, const std::string& text)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        // The size here includes the terminating zero of the text.
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    static void Delete(const char* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return;
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }

private:
    // The per-user Desktop key shared by the constructor, Write and Delete.
    static constexpr const char* kKey = "Control Panel\\Desktop";
    std::string m_Value;
    bool m_bExisted = false;
    std::string m_Saved;
};
