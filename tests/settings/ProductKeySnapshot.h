// ProductKeySnapshot: the values of the product's registry key (HKEY_LOCAL_MACHINE, 64-bit
// view) taken at the start of a test, which then starts with no key; at the end the key is
// put back with exactly those values. It only reads and restores; tests write through the
// module or the player.
#pragma once

#include "PlayerLaunch.h"

#include <windows.h>

#include <map>
#include <string>
#include <utility>

class ProductKeySnapshot
{
public:
    ProductKeySnapshot()
    {
        m_bExisted = Read(m_Saved);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProductKey);
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_64KEY, 0);
    }
    ~ProductKeySnapshot()
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProductKey);
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_64KEY, 0);
        if (!m_bExisted)
            return;
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return;
        for (const auto& [name, value] : m_Saved)
            RegSetValueExA(key, name.c_str(), 0, value.first, reinterpret_cast<const BYTE*>(value.second.data()),
                           static_cast<DWORD>(value.second.size()));
        RegCloseKey(key);
    }
    ProductKeySnapshot(const ProductKeySnapshot&) = delete;
    ProductKeySnapshot& operator=(const ProductKeySnapshot&) = delete;

    // The key's values as texts without their closing NULs; false when the key is missing.
    static bool Read(std::map<std::string, std::pair<DWORD, std::string>>& values)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return false;
        char name[256];
        BYTE data[4096];
        for (DWORD index = 0;; ++index) {
            DWORD nameSize = sizeof(name);
            DWORD dataSize = sizeof(data);
            DWORD type = 0;
            if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
                break;
            values[name] = {type, std::string(reinterpret_cast<char*>(data), dataSize)};
        }
        RegCloseKey(key);
        return true;
    }
    static std::string Stored(const char* name)
    {
        std::map<std::string, std::pair<DWORD, std::string>> values;
        Read(values);
        const auto found = values.find(name);
        if (found == values.end())
            return "(absent)";
        std::string text = found->second.second;
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return text;
    }

private:
    bool m_bExisted = false;
    std::map<std::string, std::pair<DWORD, std::string>> m_Saved;
};
