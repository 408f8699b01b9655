// The controlled camera's input as the product reads it: the cursor, windows and key state of
// Win32 and the totals of the process-wide DirectInput system mouse. It owns neither.
#pragma once

#include "Engine/ControlledCameraInput.h"

class CSystemCameraInput : public IControlledCameraInput
{
public:
    POINT GetCursorPos() override;
    void SetCursorPos(int x, int y) override;
    bool GetWindowRect(HWND window, RECT* rect) override;
    bool IsKeyDown(int virtualKey) override;
    bool IsCapsLockOn() override;
    MouseTotals PollMouse() override;
};
