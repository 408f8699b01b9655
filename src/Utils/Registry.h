// Registry helpers shared by the scene player and the screensaver module, and the test that
// decides the registry view. Each call opens the key it needs and closes it again; nothing
// is cached. Results are S_OK or E_FAIL only, and out arguments change only on success.
#pragma once

#include <windows.h>

#include <string>

// True exactly when this is a 32-bit process on 64-bit Windows; the registry helpers and
// the settings tree then add KEY_WOW64_64KEY so both programs share the native view.
bool IsWow64();

// A REG_DWORD value under HKEY_LOCAL_MACHINE\subKey.
HRESULT ReadRegistryDword(const std::string& subKey, const std::string& valueName, DWORD& value);

// A REG_SZ value, up to its first NUL or its stored size; a value of size 0 leaves value
// as it was and succeeds.
HRESULT ReadRegistryString(HKEY root, const std::string& subKey, const std::string& valueName, std::string& value,
                           bool use64BitView);

// Stores text as REG_SZ without a terminating NUL, creating the key when needed.
HRESULT WriteRegistryString(HKEY root, const std::string& subKey, const std::string& valueName,
                            const std::string& text, bool use64BitView);

// Deletes a value under HKEY_LOCAL_MACHINE\subKey, in the view the readers use.
HRESULT DeleteRegistryValue(const std::string& subKey, const std::string& valueName);
