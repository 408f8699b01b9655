/*
 * Runs modal dialogs whose procedure finds its C++ object through DWLP_USER. DoModal hands the
 * object over as the init parameter, DialogProc stores it on WM_INITDIALOG and clears it on
 * WM_NCDESTROY, and each message in between goes to ProcessWindowMessage. EndDialog and
 * CenterWindow act only while m_hWnd is set.
 */
#include "ModuleDialog.h"

#include "Module.h"
#include "ModulePlatform.h"

namespace {

// Messages whose handled result is the dialog procedure's return value rather than
// DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message)
{
    switch (message) {
    case WM_INITDIALOG:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_QUERYDRAGICON:
    case WM_VKEYTOITEM:
        return true;
    default:
        return false;
    }
}

} // namespace

INT_PTR CModuleDialog::DoModal(UINT templateId, HWND owner)
{
    // this becomes WM_INITDIALOG's lParam, which DialogProc keeps as the dialog's object.
    return GetModulePlatform().RunModalDialog(g_Module.GetInstance(), templateId, owner, &CModuleDialog::DialogProc,
                                              reinterpret_cast<LPARAM>(this));
}

bool CModuleDialog::EndDialog(INT_PTR result)
{
    if (!m_hWnd)
        return false;
    return GetModulePlatform().EndModalDialog(m_hWnd, result);
}

void CModuleDialog::CenterWindow()
{
    if (!m_hWnd)
        return;
    const HWND owner = GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoA(MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT area = monitor.rcWork;
    RECT centre = area;
    // The rectangle of a hidden or minimised owner is not used; the dialog is centred on the work
    // area instead.
    if (owner && IsWindowVisible(owner) && !IsIconic(owner))
        GetWindowRect(owner, &centre);
    RECT dialog = {};
    GetWindowRect(m_hWnd, &dialog);
    const LONG width = dialog.right - dialog.left;
    const LONG height = dialog.bottom - dialog.top;
    LONG left = (centre.left + centre.right) / 2 - width / 2;
    LONG top = (centre.top + centre.bottom) / 2 - height / 2;
    // Right and bottom are pulled in before left and top, so a dialog larger than the work area
    // ends up at its top-left corner. Example: with a work area from 0 to 1920, an owner centred
    // at 1800 and a width of 600, left is 1500, which is pulled to 1320.
    if (left + width > area.right)
        left = area.right - width;
    if (top + height > area.bottom)
        top = area.bottom - height;
    if (left < area.left)
        left = area.left;
    if (top < area.top)
        top = area.top;
    SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK CModuleDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CModuleDialog*>(lParam);
        self->m_hWnd = window;
        // Messages that arrive before WM_INITDIALOG find no object and get FALSE, the system's
        // default handling.
        SetWindowLongPtrA(window, DWLP_USER, lParam);
    }
    auto* self = reinterpret_cast<CModuleDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!self)
        return FALSE;
    LRESULT result = 0;
    const bool handled = self->ProcessWindowMessage(window, message, wParam, lParam, result);
    // Cleared only after the derived class has seen WM_NCDESTROY, so EndDialog and CenterWindow
    // stop acting on the destroyed window.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        self->m_hWnd = nullptr;
    }
    if (!handled)
        return message == WM_INITDIALOG ? TRUE : FALSE;
    if (ReturnsResultDirectly(message))
        return static_cast<INT_PTR>(result);
    SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
    return TRUE;
}
