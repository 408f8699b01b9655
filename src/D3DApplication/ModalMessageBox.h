// The one way the scene player shows a modal message box. A real box waits for the user, so
// tests put a recorder in its place; nothing else may call MessageBoxA.
#pragma once

#include <windows.h>

using ModalMessageBoxFunction = int (*)(HWND owner, const char* text, const char* caption, UINT type);

// Shows the box through the installed function (MessageBoxA unless replaced) and returns its answer.
int ShowModalMessageBox(HWND owner, const char* text, const char* caption, UINT type);

// Installs the function behind ShowModalMessageBox (null: MessageBoxA again); returns the
// previous one.
ModalMessageBoxFunction SetModalMessageBoxFunction(ModalMessageBoxFunction function);
