// CPreviewWnd: the module's window in the system's preview pane: a child window filled with
// the still picture stored in the module ("JPEGFILE" 150), stretched to the pane. It never
// renders the scene; it ends the module's loop when the pane destroys it.
#pragma once

#include "ModuleWindow.h"

#include <ocidl.h>
#include <olectl.h>

class CPreviewWnd : public CModuleWindow
{
public:
    ~CPreviewWnd() override;

    // The window as a child of the pane covering its client area (WS_CHILD | WS_VISIBLE, no
    // title, control id 0); null when it cannot be made.
    HWND CreateInPane(HWND pane);
    // Loads the picture from the module's resource; any failure leaves the window without one.
    void LoadPicture();
    bool HasPicture() const { return m_pPicture != nullptr; }

protected:
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void OnPaint(HWND window);

    IPicture* m_pPicture = nullptr;
    OLE_XSIZE_HIMETRIC m_nWidth = 0;
    OLE_YSIZE_HIMETRIC m_nHeight = 0;
};

// The preview in the pane: the preview window as the pane's child, shown, and the module's
// message loop until the pane is destroyed. Returns 0, at once when the window cannot be made.
int RunPreview(HWND pane);
