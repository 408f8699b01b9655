// CModuleDialog: the modal-dialog part of the module's window layer: runs one of the module's
// dialog templates modally (DialogBoxParamA through ModulePlatform), routes every message to
// the derived class's ProcessWindowMessage and ends the run with EndDialog. The dialog window
// lives only for the run; whatever the derived class does not handle gets the system's default.
#pragma once

#include <windows.h>

class CModuleDialog
{
public:
    virtual ~CModuleDialog() = default;

    // Runs the dialog template `templateId` of the module owned by `owner`; the result given to
    // EndDialog, -1 when the dialog could not be made.
    INT_PTR DoModal(UINT templateId, HWND owner);
    // Ends the running dialog with that result; false when none runs.
    bool EndDialog(INT_PTR result);
    // Centres the dialog over its owner window, or over the monitor's work area when it has
    // none, keeping it inside that work area.
    void CenterWindow();
    HWND m_hWnd = nullptr;

protected:
    // True when the message was handled, with its result.
    virtual bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
