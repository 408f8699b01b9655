/*
 * Forwards each tray call straight to its Win32 function. GetTrayPlatform chooses between an
 * installed platform, which is not owned, and a static SystemTrayPlatform.
 */
#include "ScreensaverApp/TrayPlatform.h"

namespace {

TrayPlatform* g_pPlatform = nullptr;

} // namespace

bool SystemTrayPlatform::NotifyIcon(DWORD message, NOTIFYICONDATAA* data)
{
    return Shell_NotifyIconA(message, data) != FALSE;
}

bool SystemTrayPlatform::StartThread(LPTHREAD_START_ROUTINE routine, void* parameter)
{
    const HANDLE thread = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
    if (!thread)
        return false;
    // The handle is closed at once. The thread keeps running, but nothing can wait on it
    // afterwards.
    CloseHandle(thread);
    return true;
}

bool SystemTrayPlatform::PrepareMenu(HWND owner, POINT* cursor)
{
    // The && short-circuits, so the foreground window is left alone when the cursor cannot be
    // read.
    return GetCursorPos(cursor) && SetForegroundWindow(owner);
}

UINT SystemTrayPlatform::TrackMenu(HMENU menu, POINT at, HWND owner)
{
    return static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN, at.x, at.y, 0, owner, nullptr));
}

TrayPlatform& GetTrayPlatform()
{
    static SystemTrayPlatform system;
    return g_pPlatform ? *g_pPlatform : system;
}

void SetTrayPlatform(TrayPlatform* platform)
{
    g_pPlatform = platform;
}
