// CBrillianceSelector: a fixed-function bright pass from an input texture into an output
// target: pixels brighter than the threshold keep their colour, the rest turn black. It owns
// only its 1 x 1 threshold lookup; it leaves the device's target, depth surface and viewport
// as it found them.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

class CBrillianceSelector
{
public:
    // added: added to the input before the test (as vertex colour); threshold: the colour the
    // lookup is made from, each channel max(c - 0.5, 0).
    CBrillianceSelector(IDirect3DDevice9* device, const D3DXCOLOR& added, const D3DXCOLOR& threshold);
    ~CBrillianceSelector();
    CBrillianceSelector(const CBrillianceSelector&) = delete;
    CBrillianceSelector& operator=(const CBrillianceSelector&) = delete;

    // Whether the device validates the eight stages; asked once, the answer kept.
    bool IsSupported();
    // Draws input over the whole output target through the bright pass.
    HRESULT Render(IDirect3DTexture9* input, IDirect3DTexture9* output);

private:
    HRESULT CreateLookup();
    // The eight stages with the input on stages 0 and 7 and the lookup on stage 1.
    void SetStages(IDirect3DTexture9* input);
    void UnbindTextures();

    IDirect3DDevice9* m_pDevice;
    D3DXCOLOR m_Added;
    D3DXCOLOR m_Threshold;
    IDirect3DTexture9* m_pLookup = nullptr;
    bool m_bSupportKnown = false;
    bool m_bSupported = false;
};
