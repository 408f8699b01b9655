// CModuleWindow: a window of the module's window layer: registers its class once, creates the
// window and routes every message to the derived class's ProcessWindowMessage, whatever it
// does not handle going to DefWindowProcA. It does not own the window's lifetime beyond
// Create: the window is destroyed by the system or its parent.
#pragma once

#include <windows.h>

class CModuleWindow
{
public:
    virtual ~CModuleWindow() = default;

    // A window of the class named, with that parent, rectangle, title, styles and control id;
    // null when creation fails.
    HWND Create(const char* className, HWND parent, const RECT& rect, const char* title, DWORD style, DWORD exStyle,
                UINT id);
    HWND m_hWnd = nullptr;

protected:
    // True when the message was handled, with its result.
    virtual bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
