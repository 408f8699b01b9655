/*
 * Builds a screen glow around a capture. BeginCapture saves the current target, depth surface and
 * viewport and redirects drawing into a texture of the back buffer's format. Render shrinks that
 * capture into a 512 square, optionally bright-passes it, and runs a horizontal then a vertical
 * additive tap pass. It then sets the saved state back and draws the capture and the tinted blur
 * over it. BeginCapture must come first, because Render refuses to run without a saved target.
 */
#include "SeparableBlur.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "Log.h"
#include "ManagedTexture.h"

#include <cmath>

namespace {

// Clamps a unit float to 0..255 with rounding: 0.5 gives 127.5 + 0.5 = 128, and anything outside
// 0..1 saturates.
BYTE UnitToByte(float value)
{
    if (value <= 0.0f)
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<BYTE>(value * 255.0f + 0.5f);
}

CManagedTexture* MakeTarget(UINT width, UINT height, D3DFORMAT format)
{
    CManagedTexture* target = new CManagedTexture(width, height, 1, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    // The reference taken here is the one the destructor's Release gives back.
    target->AddRef();
    return target;
}

// The texture times the tint (in the texture factor), its alpha times the vertex alpha.
void DrawTinted(IDirect3DDevice9* device, const RECT& rect, IDirect3DTexture9* texture, BYTE alpha,
                D3DBLEND destinationBlend, D3DCOLOR tint)
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    manager.PushStates();
    SetScreenQuadStates(manager, D3DBLEND_SRCALPHA, destinationBlend, true);
    manager.SetRenderState(D3DRS_TEXTUREFACTOR, tint);
    // Stage 1 is disabled below, so stage 0 alone forms the result: texture colour times the tint,
    // with alpha taken from the vertex colour only.
    manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    manager.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    manager.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    manager.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    // The texture is set on the device directly rather than through the manager, so it is unbound
    // by hand after the draw.
    device->SetTexture(0, texture);
    DrawScreenQuad(device, rect, D3DCOLOR_ARGB(alpha, 255, 255, 255));
    device->SetTexture(0, nullptr);
    manager.PopStates();
}

} // namespace

CSeparableBlur::CSeparableBlur(IDirect3DDevice9* device, bool additive, bool brightPass, UINT captureWidth,
                               UINT captureHeight)
    : m_pDevice(device), m_bAdditive(additive)
{
    if (!device)
        return;
    IDirect3DSurface9* backBuffer = nullptr;
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "CSeparableBlur: GetBackBuffer failed: %s\n", GetDXErrorName(hr));
        return;
    }
    D3DSURFACE_DESC backDesc = {};
    backBuffer->GetDesc(&backDesc);
    backBuffer->Release();
    // Both capture sizes must be nonzero to be used; 800 by 0 falls back to the back buffer's full
    // size.
    m_nCaptureWidth = captureWidth && captureHeight ? captureWidth : backDesc.Width;
    m_nCaptureHeight = captureWidth && captureHeight ? captureHeight : backDesc.Height;

    m_BlurFormat = backDesc.Format;
    IDirect3D9* d3d = nullptr;
    D3DDEVICE_CREATION_PARAMETERS creation = {};
    D3DDISPLAYMODE mode = {};
    if (SUCCEEDED(device->GetDirect3D(&d3d)) && d3d) {
        if (SUCCEEDED(device->GetCreationParameters(&creation)) &&
            SUCCEEDED(d3d->GetAdapterDisplayMode(creation.AdapterOrdinal, &mode))) {
            // The blur format becomes the first of these four that the adapter accepts as a
            // render-target texture under the current display mode, else stays the back buffer's.
            for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5})
                if (SUCCEEDED(d3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, mode.Format,
                                                     D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format))) {
                    m_BlurFormat = format;
                    break;
                }
        }
        d3d->Release();
    }

    m_pCapture = MakeTarget(m_nCaptureWidth, m_nCaptureHeight, backDesc.Format);
    m_pTargets[0] = MakeTarget(kBlurSize, kBlurSize, m_BlurFormat);
    m_pTargets[1] = MakeTarget(kBlurSize, kBlurSize, m_BlurFormat);
    m_pTargets[2] = MakeTarget(kBlurSize, kBlurSize, backDesc.Format);
    m_pTargets[3] = MakeTarget(kBlurSize, kBlurSize, backDesc.Format);
    if (brightPass)
        m_pSelector = std::make_unique<CBrillianceSelector>(device, D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f),
                                                            D3DXCOLOR(0.5f, 0.5f, 0.5f, 1.0f));
    // Valid only means the back buffer was read; a target whose texture is missing is reported
    // later by BindTarget.
    m_bValid = true;
}

CSeparableBlur::~CSeparableBlur()
{
    // Drops surfaces still saved when BeginCapture was not followed by Render.
    ReleaseSaved();
    if (m_pCapture)
        m_pCapture->Release();
    for (CManagedTexture* target : m_pTargets)
        if (target)
            target->Release();
}

void CSeparableBlur::ReleaseSaved()
{
    ReleaseAndClear(m_pSavedTarget);
    ReleaseAndClear(m_pSavedDepth);
}

HRESULT CSeparableBlur::BindTarget(CManagedTexture* target)
{
    IDirect3DTexture9* texture = target->GetTexture();
    if (!texture) {
        LogPrintf(&g_Log, "CSeparableBlur: render target %ux%u not created: %s\n", target->GetWidth(),
                  target->GetHeight(), GetDXErrorName(target->GetLastResult()));
        return target->GetLastResult();
    }
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(0, &surface);
    if (SUCCEEDED(hr)) {
        hr = m_pDevice->SetRenderTarget(0, surface);
        // The device keeps its own reference to a bound render target, so the surface is released
        // at once.
        surface->Release();
    }
    if (FAILED(hr))
        LogPrintf(&g_Log, "CSeparableBlur: SetRenderTarget failed: %s\n", GetDXErrorName(hr));
    return hr;
}

HRESULT CSeparableBlur::BeginCapture()
{
    if (!m_bValid)
        return E_FAIL;
    // Saved surfaces from an earlier BeginCapture without Render are let go first so they are not
    // held twice.
    ReleaseSaved();
    HRESULT hr = m_pDevice->GetRenderTarget(0, &m_pSavedTarget);
    if (FAILED(hr)) {
        m_pSavedTarget = nullptr;
        LogPrintf(&g_Log, "CSeparableBlur: GetRenderTarget failed: %s\n", GetDXErrorName(hr));
        return hr;
    }
    // A missing depth surface is saved as null and set back as null by Render.
    if (FAILED(m_pDevice->GetDepthStencilSurface(&m_pSavedDepth)))
        m_pSavedDepth = nullptr;
    m_pDevice->GetViewport(&m_SavedViewport);
    hr = BindTarget(m_pCapture);
    // After a failed bind nothing stays saved, so a following Render returns E_FAIL.
    if (FAILED(hr))
        ReleaseSaved();
    return hr;
}

HRESULT CSeparableBlur::BlurPass(IDirect3DTexture9* source, CManagedTexture* target, bool horizontal)
{
    HRESULT hr = BindTarget(target);
    if (FAILED(hr))
        return hr;
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const LONG size = static_cast<LONG>(kBlurSize);
    // Taps run from shift 10 in to shift 2, each drawn on both sides: n = 5 gives alpha 5 at 10
    // pixels, n = 1 gives alpha 41 at 2; with the centre's 50 the weights sum to 280/255.
    for (int n = 5; n >= 1; --n) {
        const BYTE alpha = static_cast<BYTE>(static_cast<int>((5 - n) * 9) + 5);
        const LONG shift = static_cast<LONG>(n * 2);
        for (LONG sign : {-1L, 1L}) {
            const LONG dx = horizontal ? sign * shift : 0;
            const LONG dy = horizontal ? 0 : sign * shift;
            DrawTexturedRect(m_pDevice, RECT{dx, dy, size + dx, size + dy}, source, alpha, D3DBLEND_SRCALPHA,
                             D3DBLEND_ONE, true, 0xFFFFFFFF);
        }
    }
    DrawTexturedRect(m_pDevice, RECT{0, 0, size, size}, source, 50, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true,
                     0xFFFFFFFF);
    return S_OK;
}

HRESULT CSeparableBlur::Render(float red, float green, float blue, float alpha)
{
    if (!m_bValid || !m_pSavedTarget)
        return E_FAIL;
    const LONG size = static_cast<LONG>(kBlurSize);
    // The depth surface is unbound for the off-screen passes and set back with the rest of the
    // saved state below.
    m_pDevice->SetDepthStencilSurface(nullptr);

    HRESULT hr = BindTarget(m_pTargets[0]);
    // The full capture is scaled into the 512 square with blending that replaces what is there.
    if (SUCCEEDED(hr))
        DrawTexturedRect(m_pDevice, RECT{0, 0, size, size}, m_pCapture->GetTexture(), 255, D3DBLEND_ONE,
                         D3DBLEND_ZERO, false, 0xFFFFFFFF);
    IDirect3DTexture9* blurSource = m_pTargets[0]->GetTexture();
    // The bright pass runs only when the selector exists, is supported and target 1 has a texture;
    // if it fails, the unfiltered shrink is blurred instead.
    if (SUCCEEDED(hr) && m_pSelector && m_pSelector->IsSupported() && m_pTargets[1]->GetTexture()) {
        if (SUCCEEDED(m_pSelector->Render(blurSource, m_pTargets[1]->GetTexture())))
            blurSource = m_pTargets[1]->GetTexture();
    }
    // Each pass runs only if every earlier step worked, feeding horizontal into target 2 and
    // vertical into target 3.
    if (SUCCEEDED(hr))
        hr = BlurPass(blurSource, m_pTargets[2], true);
    if (SUCCEEDED(hr))
        hr = BlurPass(m_pTargets[2]->GetTexture(), m_pTargets[3], false);

    // The saved state is set back whether or not the passes worked; a failed restore returns
    // before anything reaches the frame.
    const HRESULT hrTarget = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    m_pDevice->SetViewport(&m_SavedViewport);
    ReleaseSaved();
    if (FAILED(hrTarget)) {
        LogPrintf(&g_Log, "CSeparableBlur: SetRenderTarget on restore failed: %s\n", GetDXErrorName(hrTarget));
        return hrTarget;
    }

    const RECT screen = {0, 0, static_cast<LONG>(m_SavedViewport.Width), static_cast<LONG>(m_SavedViewport.Height)};
    // The captured frame is copied back first, since drawing went into the capture rather than the
    // saved target.
    DrawTexturedRect(m_pDevice, screen, m_pCapture->GetTexture(), 255, D3DBLEND_ONE, D3DBLEND_ZERO, false,
                     0xFFFFFFFF);
    // The blur is drawn only when every pass worked; otherwise the frame alone is shown and the
    // pass's error is returned.
    if (SUCCEEDED(hr)) {
        // Each channel is clamped and rounded: (1, 0.5, 0, 2) as red, green, blue, alpha gives
        // alpha 255, red 255, green 128, blue 0.
        const D3DCOLOR tint = D3DCOLOR_ARGB(UnitToByte(alpha), UnitToByte(red), UnitToByte(green), UnitToByte(blue));
        DrawTinted(m_pDevice, screen, m_pTargets[3]->GetTexture(), 100,
                   m_bAdditive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA, tint);
    }
    return hr;
}
