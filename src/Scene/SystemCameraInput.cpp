/*
 * Forwards the camera's input queries to Win32 and to the shared DirectInput mouse.
 */
#include "SystemCameraInput.h"

#include "DirectInputMouse.h"

POINT CSystemCameraInput::GetCursorPos()
{
    POINT point = {0, 0};
    ::GetCursorPos(&point);
    return point;
}

void CSystemCameraInput::SetCursorPos(int x, int y)
{
    ::SetCursorPos(x, y);
}

bool CSystemCameraInput::GetWindowRect(HWND window, RECT* rect)
{
    // A null window gives false without calling Win32.
    return window && ::GetWindowRect(window, rect);
}

bool CSystemCameraInput::IsKeyDown(int virtualKey)
{
    // The high bit of GetKeyState is set while the key is held down.
    return (::GetKeyState(virtualKey) & 0x8000) != 0;
}

bool CSystemCameraInput::IsCapsLockOn()
{
    // The low bit is the toggle state, so this reports Caps Lock switched on, not held.
    return (::GetKeyState(VK_CAPITAL) & 1) != 0;
}

IControlledCameraInput::MouseTotals CSystemCameraInput::PollMouse()
{
    const DirectInputMouse::Totals& totals = DirectInputMouse::Instance().Poll();
    return MouseTotals{totals.x, totals.y, totals.wheel};
}
