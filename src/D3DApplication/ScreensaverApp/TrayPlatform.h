// TrayPlatform: what the wallpaper's notification-area icon and its menu ask of the shell and
// the window manager: the icon calls, the menu thread's start, the cursor and foreground steps
// and the modal menu. The product uses SystemTrayPlatform; tests record the calls and answer
// the menu themselves, so no test ever shows a modal menu.
#pragma once

#include <windows.h>

#include <shellapi.h>

class TrayPlatform
{
public:
    virtual ~TrayPlatform() = default;

    // Shell_NotifyIconA; false when the shell refused.
    virtual bool NotifyIcon(DWORD message, NOTIFYICONDATAA* data) = 0;
    // Runs the routine on a thread of its own (default stack, no handle kept); false when it
    // did not start.
    virtual bool StartThread(LPTHREAD_START_ROUTINE routine, void* parameter) = 0;
    // The cursor position, with the owner made the foreground window; false when either fails.
    virtual bool PrepareMenu(HWND owner, POINT* cursor) = 0;
    // TrackPopupMenu with TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN: the chosen id, 0 when
    // the menu was dismissed.
    virtual UINT TrackMenu(HMENU menu, POINT at, HWND owner) = 0;
};

// The system's own answers, each the call named above.
class SystemTrayPlatform : public TrayPlatform
{
public:
    bool NotifyIcon(DWORD message, NOTIFYICONDATAA* data) override;
    bool StartThread(LPTHREAD_START_ROUTINE routine, void* parameter) override;
    bool PrepareMenu(HWND owner, POINT* cursor) override;
    UINT TrackMenu(HMENU menu, POINT at, HWND owner) override;
};

// The platform in use: the system's unless another was put in place.
TrayPlatform& GetTrayPlatform();
// Puts the platform in place; null puts the system's back.
void SetTrayPlatform(TrayPlatform* platform);
