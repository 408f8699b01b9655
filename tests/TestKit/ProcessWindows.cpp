/*
 * Walks every top-level window with EnumWindows and returns the first one that matches a
 * ProcessWindowQuery on owning process, class name, optional caption, visibility and required
 * control. WaitForProcessWindow repeats that search every 50 ms while the target process is still
 * running.
 */
#include "ProcessWindows.h"

#include <cstring>

namespace {

struct Search
{
    const ProcessWindowQuery* query;
    HWND found;
};

// EnumWindows callback: returning TRUE moves on to the next window, while FALSE stops the walk
// after the match is stored in the Search passed through LPARAM.
BOOL CALLBACK Matches(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    const ProcessWindowQuery& query = *search->query;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != query.process)
        return TRUE;
    char className[64] = {};
    GetClassNameA(window, className, sizeof(className));
    if (std::strcmp(className, query.className) != 0)
        return TRUE;
    if (query.caption) {
        char caption[64] = {};
        GetWindowTextA(window, caption, sizeof(caption));
        if (std::strcmp(caption, query.caption) != 0)
            return TRUE;
    }
    if ((query.visible && !IsWindowVisible(window)) || (query.control && !GetDlgItem(window, query.control)))
        return TRUE;
    search->found = window;
    return FALSE;
}

} // namespace

HWND FindProcessWindow(const ProcessWindowQuery& query)
{
    Search search = {&query, nullptr};
    EnumWindows(&Matches, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForProcessWindow(const ProcessWindowQuery& query, HANDLE process, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (const HWND window = FindProcessWindow(query))
            return window;
        if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0)
            return nullptr;
    }
    return nullptr;
}
