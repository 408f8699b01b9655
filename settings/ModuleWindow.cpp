/*
 * Creates module windows whose procedure reaches the C++ object through GWLP_USERDATA. Create
 * passes the object as the creation parameter, WindowProc stores it on WM_NCCREATE, and it is
 * cleared on a WM_NCDESTROY the derived class leaves unhandled.
 */
#include "ModuleWindow.h"

#include "Module.h"

HWND CModuleWindow::Create(const char* className, HWND parent, const RECT& rect, const char* title, DWORD style,
                           DWORD exStyle, UINT id)
{
    WNDCLASSA windowClass = {};
    // A class already registered under this name keeps its own procedure, so windows of that class
    // do not pass through WindowProc.
    if (!GetClassInfoA(g_Module.GetInstance(), className, &windowClass)) {
        windowClass.lpfnWndProc = &CModuleWindow::WindowProc;
        windowClass.hInstance = g_Module.GetInstance();
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.lpszClassName = className;
        if (!RegisterClassA(&windowClass))
            return nullptr;
    }
    // The rectangle's corners become position and size, and the control id travels in the menu
    // parameter.
    return CreateWindowExA(exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           g_Module.GetInstance(), this);
}

LRESULT CALLBACK CModuleWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<CModuleWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->m_hWnd = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Messages that arrive before WM_NCCREATE find no object and go straight to DefWindowProcA.
    auto* self = reinterpret_cast<CModuleWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (self && self->ProcessWindowMessage(window, message, wParam, lParam, result))
        return result;
    if (self && message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
