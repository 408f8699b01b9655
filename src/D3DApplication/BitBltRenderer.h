// BitBltRenderer: a desktop renderer that draws with GDI instead of an overlay. Each frame is
// combined with a print of the desktop's icon list (the icons kept where they are not in the
// key colour) and drawn over the list window. It owns its memory DCs and bitmaps; the
// wallpaper set-up never chooses it, the render-to-desktop object only holds and releases one.
#pragma once

#include "DesktopRenderer.h"

class BitBltRenderer : public DesktopRenderer
{
public:
    BitBltRenderer() = default;
    ~BitBltRenderer() override;

    // Finds the icon list ("SysListView32" in "SHELLDLL_DefView" in "Progman") and makes the
    // capture, compose and frame buffers; E_FAIL when any of them cannot be made.
    HRESULT Init(int width, int height) override;
    // Frames are 32-bit pixels, top row first (the layout every desktop renderer receives).
    HRESULT Render(const DWORD* pixels) override;

    void ReleaseBuffers();
    void ReleaseFrameBitmap();
    void Release();

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    HWND m_hListView = nullptr;
    HDC m_hCaptureDC = nullptr;
    HBITMAP m_hCaptureBitmap = nullptr;
    HDC m_hComposeDC = nullptr;
    HBITMAP m_hComposeBitmap = nullptr;
    HDC m_hFrameDC = nullptr;
    HBITMAP m_hFrameBitmap = nullptr;
};
