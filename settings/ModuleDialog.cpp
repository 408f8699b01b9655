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
    return GetModulePlatform().RunModalDialog(g_Module.GetInstance(), templateId, owner, &CModuleDialog::DialogProc,
                                              reinterpret_cast<LPARAM>(this));
}

bool CModuleDialog::EndDialog(INT_PTR result)
{
    if (!m_hWnd)
        return false;
    return GetModulePlatform().EndModalDialog(m_hWnd, result);
}

INT_PTR CALLBACK CModuleDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CModuleDialog*>(lParam);
        self->m_hWnd = window;
        SetWindowLongPtrA(window, DWLP_USER, lParam);
    }
    auto* self = reinterpret_cast<CModuleDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!self)
        return FALSE;
    LRESULT result = 0;
    const bool handled = self->ProcessWindowMessage(window, message, wParam, lParam, result);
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
