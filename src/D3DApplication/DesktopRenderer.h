// DesktopRenderer: the interface through which the wallpaper output without composition puts
// a read-back frame on the screen behind the desktop icons. Implementations own whatever they
// draw with (DirectDraw surfaces, GDI objects) and release it when deleted; they never touch
// the Direct3D device or the user's desktop settings.
#pragma once

#include <windows.h>

class DesktopRenderer
{
public:
    DesktopRenderer() = default;
    DesktopRenderer(const DesktopRenderer&) = delete;
    DesktopRenderer& operator=(const DesktopRenderer&) = delete;
    // Releases everything the renderer still holds.
    virtual ~DesktopRenderer() = default;

    // Prepares output of width × height frames; sets the initialised flag on success.
    virtual HRESULT Init(int width, int height) = 0;
    // pixels: width × height 32-bit pixels, rows one after the other without a gap.
    virtual HRESULT Render(const DWORD* pixels) = 0;
    // Shows the output wherever the desktop has the key colour; by default nothing to do.
    virtual HRESULT SetColorKey(DWORD) { return S_OK; }
    bool IsInitialized() const { return m_bInitialized; }
    // Set: the frames hold Y in red, V in green and U in blue (the overlay shader's output).
    void SetShaderMode(bool shaderMode) { m_bShaderMode = shaderMode; }
    bool IsShaderMode() const { return m_bShaderMode; }

protected:
    bool m_bInitialized = false;
    bool m_bShaderMode = false;
};
