// CMessageLoop: the module's message loop: gets, translates and dispatches the thread's
// messages until WM_QUIT. It owns no window.
#pragma once

#include <windows.h>

class CMessageLoop
{
public:
    // The WM_QUIT exit code.
    int Run()
    {
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 0;
    }
};
