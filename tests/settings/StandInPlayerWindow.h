// A stand-in for the scene player's window: a window of its class "Direct3D Window" in the
// test's process, top-level or a child of the given parent, and a check that the reload
// message reached it.
#pragma once

#include <windows.h>

// A window of the player's class in this process, top-level or a child of the given parent.
class StandInPlayerWindow
{
public:
    explicit StandInPlayerWindow(HWND parent)
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "Direct3D Window";
        RegisterClassA(&windowClass);
        m_hWnd = CreateWindowExA(0, "Direct3D Window", "player", parent ? WS_CHILD : WS_POPUP, 0, 0, 8, 8, parent,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~StandInPlayerWindow() { DestroyWindow(m_hWnd); }
    StandInPlayerWindow(const StandInPlayerWindow&) = delete;
    StandInPlayerWindow& operator=(const StandInPlayerWindow&) = delete;

    HWND Window() const { return m_hWnd; }

private:
    HWND m_hWnd;
};

// Whether the reload message was posted to that window (HWND_BROADCAST: to any of this
// thread's windows); takes it off the queue.
inline bool ReceivedReload(HWND window)
{
    const UINT reload = RegisterWindowMessageA("TavrenikReloadRegInfoMessage");
    MSG message;
    const bool received = PeekMessageA(&message, window, reload, reload, PM_REMOVE) != FALSE;
    return received && message.wParam == 0 && message.lParam == 0;
}
