/*
 * Implements the bright pass with fixed-function texture stages and no shaders. CreateLookup makes
 * the 1 x 1 threshold texture once, on first use by IsSupported or Render. SetStages wires all
 * eight stages, and both callers wrap it in PushStates and PopStates: IsSupported to run
 * ValidateDevice, Render to draw one quad over the whole target. UnbindTextures then clears the
 * three stages SetStages binds. Render swaps the output in as render target, and once
 * GetRenderTarget has succeeded it puts the saved target, depth surface and viewport back on every
 * path.
 */
#include "BrillianceSelector.h"

#include "DXErrorName.h"
#include "Engine/DeviceStateManager.h"
#include "Log.h"

#include <algorithm>

namespace {

// Pretransformed vertex laid out to match kColouredVertexFormat: pixel position with rhw, a
// diffuse colour that carries the added colour, and one texture coordinate pair.
struct ColouredVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kColouredVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Maps a threshold channel to a lookup byte: the part above 0.5, clamped to 0..1 and rounded. For
// c = 0.75 this gives 0.25 * 255 + 0.5 = 64.25, stored as 64; any c up to 0.5 gives 0.
BYTE ChannelAboveHalf(float c)
{
    const float value = std::max(c - 0.5f, 0.0f);
    return static_cast<BYTE>(std::min(value, 1.0f) * 255.0f + 0.5f);
}

} // namespace

CBrillianceSelector::CBrillianceSelector(IDirect3DDevice9* device, const D3DXCOLOR& added,
                                         const D3DXCOLOR& threshold)
    : m_pDevice(device), m_Added(added), m_Threshold(threshold)
{
}

CBrillianceSelector::~CBrillianceSelector()
{
    // The lookup is the only resource released here; the device pointer is borrowed.
    if (m_pLookup)
        m_pLookup->Release();
}

HRESULT CBrillianceSelector::CreateLookup()
{
    // The lookup is made once; later calls from IsSupported or Render reuse it.
    if (m_pLookup)
        return S_OK;
    // The texture is in the managed pool, so it survives a device reset without being recreated
    // here.
    HRESULT hr = m_pDevice->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pLookup, nullptr);
    if (FAILED(hr)) {
        // Cleared so that the destructor and the check above treat the lookup as absent.
        m_pLookup = nullptr;
        LogPrintf(&g_Log, "CBrillianceSelector: CreateTexture of the threshold lookup failed: %s\n",
                  GetDXErrorName(hr));
        return hr;
    }
    D3DLOCKED_RECT locked;
    hr = m_pLookup->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "CBrillianceSelector: LockRect of the threshold lookup failed: %s\n", GetDXErrorName(hr));
        // A lookup that could not be filled is dropped, so a later call runs the whole creation
        // again.
        m_pLookup->Release();
        m_pLookup = nullptr;
        return hr;
    }
    *static_cast<D3DCOLOR*>(locked.pBits) =
        D3DCOLOR_ARGB(ChannelAboveHalf(m_Threshold.a), ChannelAboveHalf(m_Threshold.r),
                      ChannelAboveHalf(m_Threshold.g), ChannelAboveHalf(m_Threshold.b));
    m_pLookup->UnlockRect(0);
    return S_OK;
}

void CBrillianceSelector::SetStages(IDirect3DTexture9* input)
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    // A white factor makes stage 2 weigh every channel equally and makes stages 3 to 6 pure
    // scaling by four.
    manager.SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    for (DWORD stage = 0; stage < 8; ++stage) {
        // Every stage reads coordinate set 0, so stage 7 samples the input at the same texel as
        // stage 0.
        manager.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
        manager.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        manager.SetTextureStageState(stage, D3DTSS_ALPHAARG1, stage == 0 ? D3DTA_TEXTURE : D3DTA_CURRENT);
        // Clamped addressing keeps samples at the quad's edges from wrapping to the opposite side.
        manager.SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        manager.SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    // Input plus the added colour, minus the threshold, summed over the channels.
    manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    manager.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
    manager.SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    manager.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    // DOTPRODUCT3 reads both arguments as signed (2x - 1), sums the channel products, clamps the
    // sum and writes it to every channel, so one brightness value drives all three colours.
    manager.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
    manager.SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
    manager.SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    // Four times four: any positive sum becomes a full step.
    for (DWORD stage = 3; stage <= 6; ++stage) {
        // Each stage saturates, so four passes of times 4 multiply by 256: a dot result of 1/256
        // already reaches 1, while a sum clamped to zero stays black.
        manager.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
        manager.SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_CURRENT);
        manager.SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    }
    // The input times the step.
    manager.SetTextureStageState(7, D3DTSS_COLOROP, D3DTOP_MODULATE);
    manager.SetTextureStageState(7, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(7, D3DTSS_COLORARG2, D3DTA_CURRENT);

    // Stage 1 samples the 1 x 1 lookup, so every pixel subtracts the same threshold colour; stage
    // 7 needs the input again to colour the pixels that pass.
    m_pDevice->SetTexture(0, input);
    m_pDevice->SetTexture(1, m_pLookup);
    m_pDevice->SetTexture(7, input);
}

void CBrillianceSelector::UnbindTextures()
{
    // Clears exactly the stages SetStages binds, so the device stops referencing the input and the
    // lookup after the call.
    for (DWORD stage : {0u, 1u, 7u})
        m_pDevice->SetTexture(stage, nullptr);
}

bool CBrillianceSelector::IsSupported()
{
    if (m_bSupportKnown)
        return m_bSupported;
    // The answer is marked known before any work, so a failed lookup creation is also asked only
    // once.
    m_bSupportKnown = true;
    m_bSupported = false;
    if (!m_pDevice || FAILED(CreateLookup()))
        return false;
    DeviceStateManager& manager = DeviceStateManager::Instance();
    // ValidateDevice checks the states that are set at the time, so they are pushed, set as Render
    // sets them (with the lookup bound on every textured stage), validated and popped.
    manager.PushStates();
    SetStages(m_pLookup);
    DWORD passes = 0;
    const HRESULT hr = m_pDevice->ValidateDevice(&passes);
    UnbindTextures();
    manager.PopStates();
    m_bSupported = SUCCEEDED(hr);
    if (!m_bSupported)
        LogPrintf(&g_Log, "CBrillianceSelector: ValidateDevice failed: %s\n", GetDXErrorName(hr));
    return m_bSupported;
}

HRESULT CBrillianceSelector::Render(IDirect3DTexture9* input, IDirect3DTexture9* output)
{
    // Rejected before any device state changes.
    if (!m_pDevice || !input || !output)
        return D3DERR_INVALIDCALL;
    HRESULT hr = CreateLookup();
    if (FAILED(hr))
        return hr;

    IDirect3DSurface9* savedTarget = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
    D3DVIEWPORT9 savedViewport = {};
    // GetRenderTarget adds a reference that is released after the restore below; if the call
    // fails, nothing has been changed yet.
    hr = m_pDevice->GetRenderTarget(0, &savedTarget);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "CBrillianceSelector: GetRenderTarget failed: %s\n", GetDXErrorName(hr));
        return hr;
    }
    // Having no depth surface is allowed; a null surface is restored as null.
    if (FAILED(m_pDevice->GetDepthStencilSurface(&savedDepth)))
        savedDepth = nullptr;
    // Saved because SetRenderTarget resets the viewport to cover the whole new target.
    m_pDevice->GetViewport(&savedViewport);

    IDirect3DSurface9* surface = nullptr;
    hr = output->GetSurfaceLevel(0, &surface);
    if (SUCCEEDED(hr)) {
        hr = m_pDevice->SetRenderTarget(0, surface);
        // The device holds its own reference to the bound target, so the local one is released at
        // once.
        surface->Release();
    }
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "CBrillianceSelector: SetRenderTarget failed: %s\n", GetDXErrorName(hr));
    } else {
        D3DSURFACE_DESC desc = {};
        output->GetLevelDesc(0, &desc);
        // With no depth surface bound, a depth buffer sized for the old target stays out of this
        // draw; z testing is also switched off below.
        m_pDevice->SetDepthStencilSurface(nullptr);

        DeviceStateManager& manager = DeviceStateManager::Instance();
        // Every state set from here to PopStates is undone there; the target, depth surface and
        // viewport are restored separately below.
        manager.PushStates();
        manager.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        manager.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        manager.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        manager.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        manager.SetRenderState(D3DRS_FOGENABLE, FALSE);
        manager.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
        SetStages(input);

        // Pixel edges are shifted by -0.5 so texel centres land on pixel centres: for a 256-wide
        // output the quad spans x from -0.5 to 255.5 while u runs from 0 to 1.
        const float right = static_cast<float>(desc.Width) - 0.5f;
        const float bottom = static_cast<float>(desc.Height) - 0.5f;
        // D3DXCOLOR converts to packed ARGB; the added colour reaches stage 0 as its diffuse
        // argument.
        const D3DCOLOR added = m_Added;
        const ColouredVertex vertices[6] = {
            {-0.5f, -0.5f, 0.0f, 1.0f, added, 0.0f, 0.0f}, {right, -0.5f, 0.0f, 1.0f, added, 1.0f, 0.0f},
            {right, bottom, 0.0f, 1.0f, added, 1.0f, 1.0f}, {-0.5f, -0.5f, 0.0f, 1.0f, added, 0.0f, 0.0f},
            {right, bottom, 0.0f, 1.0f, added, 1.0f, 1.0f}, {-0.5f, bottom, 0.0f, 1.0f, added, 0.0f, 1.0f},
        };
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetPixelShader(nullptr);
        m_pDevice->SetFVF(kColouredVertexFormat);
        // Two triangles that cover the whole target, drawn from user memory.
        hr = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(ColouredVertex));
        if (FAILED(hr))
            LogPrintf(&g_Log, "CBrillianceSelector: DrawPrimitiveUP failed: %s\n", GetDXErrorName(hr));
        UnbindTextures();
        manager.PopStates();
    }

    // Reached after a failed target switch as well as after the draw, so the caller's setup always
    // comes back; hr carries the SetRenderTarget failure or the draw result.
    m_pDevice->SetRenderTarget(0, savedTarget);
    m_pDevice->SetDepthStencilSurface(savedDepth);
    m_pDevice->SetViewport(&savedViewport);
    savedTarget->Release();
    if (savedDepth)
        savedDepth->Release();
    return hr;
}
