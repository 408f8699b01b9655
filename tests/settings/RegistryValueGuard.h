// RegistryValueGuard: one REG_SZ value of the machine's registry (64-bit view) that a test
// sets or deletes, put back as it was found at the end: the old text, or no value, or, when
// the key did not exist, no key (its first missing ancestor is deleted with what is in it).
#pragma once

#include <windows.h>

#include <string>
#include <utility>

// Copying is deleted so that only one object restores the value. The constructor records the key's
// state once, and the destructor puts back exactly that state, whatever Set and Delete did in
// between.
class RegistryValueGuard
{
public:
    RegistryValueGuard(std::string subKey, std::string valueName)
        : m_strSubKey(std::move(subKey)), m_strValueName(std::move(valueName))
    {
        HKEY key;
        m_bKeyExisted = KeyExists(m_strSubKey);
        if (!m_bKeyExisted) {
            // Walks the path one separator at a time until a prefix is missing. Example: for
            // "A\\B\\C" with only "A" present, the first search finds the separator at 1 and "A"
            // exists, the next finds it at 3 and "A\\B" is missing, so that is the ancestor. When
            // no separator is left, find gives npos and substr takes the whole path, which is
            // missing, so the loop ends there.
            std::size_t end = 0;
            do {
                end = m_strSubKey.find('\\', end + 1);
                m_strMissingAncestor = m_strSubKey.substr(0, end);
            } while (KeyExists(m_strMissingAncestor));
            return;
        }
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_strSubKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key);
        // The buffer is zeroed and offered one byte short of its size. size comes back as the
        // count of bytes actually stored, and those bytes, with their type, are what the
        // destructor writes back.
        char data[4096] = {};
        DWORD size = sizeof(data) - 1;
        DWORD type = 0;
        if (RegQueryValueExA(key, m_strValueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
            ERROR_SUCCESS) {
            m_bValueExisted = true;
            m_dwType = type;
            m_strData.assign(data, size);
        }
        RegCloseKey(key);
    }
    ~RegistryValueGuard()
    {
        // A key that did not exist is removed from its first missing ancestor down, which also
        // takes away any key that Write created on the way.
        if (!m_bKeyExisted) {
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_strMissingAncestor.c_str());
            RegDeleteKeyExA(HKEY_LOCAL_MACHINE, m_strMissingAncestor.c_str(), KEY_WOW64_64KEY, 0);
            return;
        }
        // A value that existed gets its old type and bytes back. Otherwise whatever the test left
        // is deleted.
        if (m_bValueExisted)
            Write(m_dwType, m_strData);
        else
            Delete();
    }
    RegistryValueGuard(const RegistryValueGuard&) = delete;
    RegistryValueGuard& operator=(const RegistryValueGuard&) = delete;

    // An empty text deletes the value.
    void Set(const std::string& text)
    {
        if (text.empty())
            Delete();
        else
            Write(REG_SZ, text);
    }
    // Does nothing when the key is missing, so it never creates one.
    void Delete()
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_strSubKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) ==
            ERROR_SUCCESS) {
            RegDeleteValueA(key, m_strValueName.c_str());
            RegCloseKey(key);
        }
    }

private:
    static bool KeyExists(const std::string& subKey)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // Creates the key, with any missing parents, when needed. RegSetValueExA gets exactly the
    // string's bytes, so a REG_SZ written through Set has no closing NUL.
    void Write(DWORD type, const std::string& data)
    {
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_strSubKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                            nullptr, &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(key, m_strValueName.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size()));
            RegCloseKey(key);
        }
    }

    std::string m_strSubKey;
    std::string m_strValueName;
    std::string m_strMissingAncestor;
    bool m_bKeyExisted = false;
    bool m_bValueExisted = false;
    DWORD m_dwType = REG_SZ;
    std::string m_strData;
};
