// What the controlled camera reads of the user each poll: the cursor and the rectangle of the
// window it must lie in, the keys, and the running totals of the mouse. The product reads
// Win32 and the DirectInput system mouse (CSystemCameraInput); tests script it.
#pragma once

#include <windows.h>

class IControlledCameraInput
{
public:
    // Running totals of the mouse's relative counts since it was created.
    struct MouseTotals
    {
        int x;
        int y;
        int wheel;
    };

    virtual ~IControlledCameraInput() = default;

    virtual POINT GetCursorPos() = 0;
    virtual void SetCursorPos(int x, int y) = 0;
    // The window's rectangle in screen coordinates; false when there is none (no window).
    virtual bool GetWindowRect(HWND window, RECT* rect) = 0;
    // The high bit of the key's state: the key or button is held.
    virtual bool IsKeyDown(int virtualKey) = 0;
    virtual bool IsCapsLockOn() = 0;
    // Reads the mouse once and returns the totals after the read.
    virtual MouseTotals PollMouse() = 0;
};
