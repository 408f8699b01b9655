/*
 * Reads, writes and deletes single registry values, each helper opening its key, doing one query
 * or update and closing it before returning. ViewFlag adds the 64-bit view on each call when
 * asked; the DWORD reader and the deleter always ask, so they reach the same HKEY_LOCAL_MACHINE
 * values.
 */
#include "Registry.h"

#include <vector>

namespace
{

using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
using GetNativeSystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);

// The flag is added under WOW64 only; elsewhere the process already sees the native view and the
// flag is 0.
REGSAM ViewFlag(bool use64BitView)
{
    return use64BitView && IsWow64() ? KEY_WOW64_64KEY : 0;
}

} // namespace

// Both exports are looked up at run time, so a kernel32 lacking either one, or a failing
// IsWow64Process call, gives false instead of a load error.
bool IsWow64()
{
    const HMODULE kernel = GetModuleHandleA("kernel32");
    if (!kernel)
        return false;
    const auto getNativeSystemInfo =
        reinterpret_cast<GetNativeSystemInfoFunction>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")));
    if (!getNativeSystemInfo)
        return false;
    SYSTEM_INFO info;
    getNativeSystemInfo(&info);
    const auto isWow64Process =
        reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow64 = FALSE;
    if (!isWow64Process || !isWow64Process(GetCurrentProcess(), &wow64))
        return false;
    return wow64 != FALSE;
}

HRESULT ReadRegistryDword(const std::string& subKey, const std::string& valueName, DWORD& value)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ | ViewFlag(true), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    DWORD data = 0;
    // The sizing query rejects a value of another type before anything is copied.
    bool ok = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              type == REG_DWORD;
    if (ok) {
        size = sizeof data;
        ok = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) ==
             ERROR_SUCCESS;
    }
    // The key is closed even after a failed read, and a failed close fails the call too.
    ok = RegCloseKey(key) == ERROR_SUCCESS && ok;
    if (!ok)
        return E_FAIL;
    value = data;
    return S_OK;
}

HRESULT ReadRegistryString(HKEY root, const std::string& subKey, const std::string& valueName, std::string& value,
                           bool use64BitView)
{
    HKEY key;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | ViewFlag(use64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        RegCloseKey(key);
        return E_FAIL;
    }
    std::vector<char> data(size);
    const bool read = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                       &size) == ERROR_SUCCESS;
    if (RegCloseKey(key) != ERROR_SUCCESS || !read)
        return E_FAIL;
    if (size != 0) {
        const std::string text(data.data(), size);
        // The stored size may or may not count a terminating NUL: "abc\0" gives 4, and "abc" as
        // WriteRegistryString stores it gives 3; cutting at the first NUL yields "abc" either way.
        value = text.substr(0, text.find('\0'));
    }
    return S_OK;
}

HRESULT WriteRegistryString(HKEY root, const std::string& subKey, const std::string& valueName,
                            const std::string& text, bool use64BitView)
{
    // RegCreateKeyExA takes the class as a non-const char pointer, hence a writable array.
    char noClass[] = "";
    HKEY key;
    if (RegCreateKeyExA(root, subKey.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | ViewFlag(use64BitView), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const bool written = RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                        static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
    // The flush pushes the key to disk before returning; only RegSetValueExA decides the result.
    RegFlushKey(key);
    RegCloseKey(key);
    return written ? S_OK : E_FAIL;
}

HRESULT DeleteRegistryValue(const std::string& subKey, const std::string& valueName)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_SET_VALUE | ViewFlag(true), &key) !=
        ERROR_SUCCESS)
        return E_FAIL;
    const bool deleted = RegDeleteValueA(key, valueName.c_str()) == ERROR_SUCCESS;
    RegCloseKey(key);
    return deleted ? S_OK : E_FAIL;
}
