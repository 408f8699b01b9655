// PrivateSettingsRoot: the settings' registry place under a key of the test's own
// (HKEY_CURRENT_USER), handed to the module as its root in place of HKEY_LOCAL_MACHINE, and
// removed with everything in it at the end.
#pragma once

#include "PlayerLaunch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

// Each test process gets its own key under HKEY_CURRENT_USER, named with its process ID, so
// settings are not shared across processes.
class PrivateSettingsRoot
{
public:
    PrivateSettingsRoot() : m_strPath("Software\\OsvModuleTests" + std::to_string(GetCurrentProcessId()))
    {
        // A tree left by an earlier process with the same ID is removed first, so every fixture
        // starts empty.
        RegDeleteTreeA(HKEY_CURRENT_USER, m_strPath.c_str());
        RegCreateKeyExA(HKEY_CURRENT_USER, m_strPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hRoot,
                        nullptr);
    }
    ~PrivateSettingsRoot()
    {
        // The open handle is closed before its tree is deleted.
        RegCloseKey(m_hRoot);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_strPath.c_str());
    }
    PrivateSettingsRoot(const PrivateSettingsRoot&) = delete;
    PrivateSettingsRoot& operator=(const PrivateSettingsRoot&) = delete;

    HKEY Root() const { return m_hRoot; }
    const std::string& Path() const { return m_strPath; }

    void Store(const char* name, const std::string& text) const
    {
        HKEY key;
        // Creates the product key under the root when needed; a failing ASSERT leaves only Store
        // and fails the current test.
        ASSERT_EQ(RegCreateKeyExA(m_hRoot, kProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size counts the terminating NUL.
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    // Every value under the product key, as name → text.
    std::map<std::string, std::string> Stored() const
    {
        std::map<std::string, std::string> values;
        HKEY key;
        if (RegOpenKeyExA(m_hRoot, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return values;
        char name[256];
        BYTE data[1024];
        for (DWORD index = 0;; ++index) {
            DWORD nameSize = sizeof(name);
            DWORD dataSize = sizeof(data);
            DWORD type = 0;
            // A name or value too large for these buffers makes the call fail and ends the listing
            // early.
            if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
                break;
            std::string text(reinterpret_cast<char*>(data), dataSize);
            // Trailing NULs are dropped, so a value written by Store reads back as exactly its
            // text.
            while (!text.empty() && text.back() == '\0')
                text.pop_back();
            values[name] = text;
        }
        RegCloseKey(key);
        return values;
    }

private:
    std::string m_strPath;
    HKEY m_hRoot = nullptr;
};
