// CSeparableBlur: a screen glow: the frame is captured into a texture of its own, shrunk to
// 512 x 512, optionally bright-passed, blurred horizontally and vertically with fixed taps and
// drawn back over the captured frame. Its targets are device objects (made on use, dropped
// before a reset); it owns no device and leaves the device's depth surface as it found it.
#pragma once

#include "BrillianceSelector.h"

#include <d3d9.h>

#include <memory>

class CManagedTexture;

class CSeparableBlur
{
public:
    static constexpr UINT kBlurSize = 512;

    // captureWidth or captureHeight 0: the back buffer's size. additive: the blur is added over
    // the frame, else alpha-blended. brightPass: only what passes the bright pass glows.
    CSeparableBlur(IDirect3DDevice9* device, bool additive, bool brightPass, UINT captureWidth = 0,
                   UINT captureHeight = 0);
    ~CSeparableBlur();
    CSeparableBlur(const CSeparableBlur&) = delete;
    CSeparableBlur& operator=(const CSeparableBlur&) = delete;

    // False when the back buffer could not be read at construction.
    bool IsValid() const { return m_bValid; }
    // Redirects rendering into the capture texture until Render.
    HRESULT BeginCapture();
    // Blurs the capture and draws frame and blur into the target that was current at
    // BeginCapture; the tint multiplies the blurred image.
    HRESULT Render(float red, float green, float blue, float alpha);

    D3DFORMAT GetBlurFormat() const { return m_BlurFormat; }
    UINT GetCaptureWidth() const { return m_nCaptureWidth; }
    UINT GetCaptureHeight() const { return m_nCaptureHeight; }

private:
    HRESULT BindTarget(CManagedTexture* target);
    // One directional pass from source into target: five tap pairs, then the centre.
    HRESULT BlurPass(IDirect3DTexture9* source, CManagedTexture* target, bool horizontal);
    void ReleaseSaved();

    IDirect3DDevice9* m_pDevice;
    bool m_bAdditive;
    bool m_bValid = false;
    UINT m_nCaptureWidth = 0;
    UINT m_nCaptureHeight = 0;
    D3DFORMAT m_BlurFormat = D3DFMT_UNKNOWN;
    CManagedTexture* m_pCapture = nullptr;
    // Shrunk capture and bright pass (blur format), then horizontal and vertical blur (back-buffer format).
    CManagedTexture* m_pTargets[4] = {nullptr, nullptr, nullptr, nullptr};
    std::unique_ptr<CBrillianceSelector> m_pSelector;
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    D3DVIEWPORT9 m_SavedViewport = {};
};
