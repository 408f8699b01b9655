// OverlayRenderer: the desktop renderer the wallpaper output uses. It owns a DirectDraw 7
// object, the primary surface and a YUV 4:2:2 overlay flip chain that the display hardware
// shows wherever the desktop has the key colour, and writes every frame into the chain's back
// buffer. It never touches the desktop settings; the render-to-desktop object does that.
#pragma once

#include "DesktopRenderer.h"

#include <ddraw.h>

class OverlayRenderer : public DesktopRenderer
{
public:
    // The overlay formats, tried in this order.
    static constexpr DWORD kFourCCUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
    static constexpr DWORD kFourCCYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');

    OverlayRenderer() = default;
    ~OverlayRenderer() override;

    // DirectDraw, the primary surface and the overlay; every failure is logged and returned.
    HRESULT Init(int width, int height) override;
    // The overlay part of Init: capabilities, format choice, the flip chain.
    HRESULT CreateOverlay();
    // Writes the frame into the back buffer (packed when in shader mode, else converted from
    // RGB) and flips; E_FAIL without writing when a lost surface cannot be restored or the
    // back buffer cannot be locked.
    HRESULT Render(const DWORD* pixels) override;
    // Shows the overlay over the whole display, keyed to the destination colour key.
    HRESULT SetColorKey(DWORD key) override;
    // Releases the back buffer, the overlay, the primary surface and DirectDraw; S_OK.
    HRESULT ReleaseSurfaces();

    // The FourCC code of the overlay surface; 0 before one exists.
    DWORD GetOverlayFourCC() const;

    // Frame writers over memory. Row r of the output starts at rows + r × pitch and takes input
    // row r, which starts at pixels + r × width. Each pixel pair becomes one 4-byte group in
    // the byte order of fourCC (UYVY: U, Y0, V, Y1; YUY2: Y0, U, Y1, V). An odd width's last
    // pixel is paired with itself when the pitch leaves room for that group.
    // RGB input (blue in bits 0-7, green 8-15, red 16-23), studio-range BT.601 in integers.
    static void WriteConvertedRows(const DWORD* pixels, int width, int height, BYTE* rows, LONG pitch, DWORD fourCC);
    // YUV input from the overlay shader: Y in the red byte, V in green, U in blue.
    static void WritePackedRows(const DWORD* pixels, int width, int height, BYTE* rows, LONG pitch, DWORD fourCC);

private:
    HRESULT WriteFrame(const DWORD* pixels);
    HRESULT RestoreLostSurfaces();

    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bCapsOverlay = false;
    bool m_bCapsOverlayStretch = false;
    bool m_bCapsDestColorKey = false;
    // The primary surface's pixel format; once the overlay exists, the overlay's.
    DDPIXELFORMAT m_PrimaryFormat = {};
    IDirectDraw7* m_pDirectDraw = nullptr;
    IDirectDrawSurface7* m_pPrimarySurface = nullptr;
    IDirectDrawSurface7* m_pOverlaySurface = nullptr;
    IDirectDrawSurface7* m_pOverlayBackBuffer = nullptr;
    DWORD m_dwColorKey = 0;
};
