/*
 * Keeps the function behind ShowModalMessageBox in one file-local pointer, which starts at a
 * MessageBoxA wrapper.
 */
#include "ModalMessageBox.h"

namespace {

int SystemMessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    return MessageBoxA(owner, text, caption, type);
}

ModalMessageBoxFunction g_pfnMessageBox = &SystemMessageBox;

} // namespace

int ShowModalMessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    return g_pfnMessageBox(owner, text, caption, type);
}

ModalMessageBoxFunction SetModalMessageBoxFunction(ModalMessageBoxFunction function)
{
    const ModalMessageBoxFunction previous = g_pfnMessageBox;
    // Null reinstalls the wrapper, so the pointer is never null when ShowModalMessageBox calls it.
    g_pfnMessageBox = function ? function : &SystemMessageBox;
    return previous;
}
