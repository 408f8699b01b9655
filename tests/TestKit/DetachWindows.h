// Hands an application's windows back to the default window procedure when a test's application
// object goes while its windows may still receive messages. It destroys nothing and keeps no
// state of its own.
#pragma once

#include <windows.h>

// The application's main window and each monitor's window (anything with an hWnd member).
template <class Monitors>
void DetachWindows(HWND mainWindow, const Monitors& monitors)
{
    const auto detach = [](HWND window) {
        if (window && IsWindow(window))
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
    };
    for (const auto& monitor : monitors)
        detach(monitor.hWnd);
    detach(mainWindow);
}
