#include "SystemLibrary.h"

#include <string>

HMODULE LoadSystemLibrary(const char* name)
{
    const HMODULE library = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Systems without the search flags refuse it as an invalid parameter.
    if (library || GetLastError() != ERROR_INVALID_PARAMETER)
        return library;
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    return LoadLibraryA((std::string(folder) + "\\" + name).c_str());
}
