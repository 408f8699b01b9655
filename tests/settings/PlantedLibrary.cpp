// A DLL planted beside the module under a system DLL's name: when any process loads it, it
// writes "planted_loaded.txt" beside itself, so a test sees that it was loaded.
#include <windows.h>

#include <cstring>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char path[MAX_PATH + 32] = {};
    GetModuleFileNameA(instance, path, MAX_PATH);
    char* slash = std::strrchr(path, '\\');
    lstrcpyA(slash ? slash + 1 : path, "planted_loaded.txt");
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return TRUE;
}
