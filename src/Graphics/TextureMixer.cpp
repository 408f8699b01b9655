/*
 * Draws one or two scrolling textures into level 0 of a target texture with the fixed-function
 * pipeline. SetTarget builds a quad the size of the target whose two coordinate sets repeat each
 * texture by its repeat factor. Render switches the device to that surface with no depth surface,
 * draws, then restores the previous target, depth surface, viewport and pushed states. The mode
 * chooses a technique: 1 and 4 mix both textures in one pass across two stages, while 2 and 5 draw
 * the first texture and then alpha-blend the second over it. The technique is validated with
 * ValidateDevice whenever m_bReselect is set. Each Render advances the coordinates by frame time
 * times the move speeds.
 */
#include "Engine/TextureMixer.h"

#include "DXErrorName.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GlobalTimer.h"
#include "Log.h"

namespace {

constexpr const char* kMixerSource = "src\\Graphics\\TextureMixer";

void LogLine(unsigned line)
{
    LogPrintf(&g_Log, "Error in %s, line %u\n", kMixerSource, line);
}

// Sets one stage's coordinate set, colour and alpha operations and arguments through the state
// manager, and always turns texture coordinate transforms off.
void SetStage(DWORD stage, DWORD coordinates, DWORD colourOp, DWORD colour1, DWORD colour2, DWORD alphaOp,
              DWORD alpha1, DWORD alpha2)
{
    DeviceStateManager& m = DeviceStateManager::Instance();
    m.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, coordinates);
    m.SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
    m.SetTextureStageState(stage, D3DTSS_COLORARG1, colour1);
    m.SetTextureStageState(stage, D3DTSS_COLORARG2, colour2);
    m.SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    m.SetTextureStageState(stage, D3DTSS_ALPHAARG1, alpha1);
    m.SetTextureStageState(stage, D3DTSS_ALPHAARG2, alpha2);
    m.SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

// Disabling a stage's colour and alpha operations ends the stage cascade, so the stages above it
// are ignored.
void DisableStage(DWORD stage)
{
    DeviceStateManager& m = DeviceStateManager::Instance();
    m.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void WrapSampler(DWORD sampler, bool wrapW)
{
    DeviceStateManager& m = DeviceStateManager::Instance();
    m.SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    m.SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    // W wrapping is set only when asked for; otherwise the sampler keeps whatever W mode it had.
    if (wrapW)
        m.SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
}

HRESULT Validate(IDirect3DDevice9* device)
{
    DWORD passes = 0;
    return device->ValidateDevice(&passes);
}

// Keeps scrolling coordinates bounded. Once the upper edge passes 5 or the lower edge passes -5,
// the range moves back by 5, a whole number of repeats, so the image looks the same. Example:
// edges 5.3 and 4.3 become 0.3 and -0.7.
float WrapShift(float upper, float lower)
{
    float shift = 0.0f;
    if (upper > 5.0f)
        shift -= 5.0f;
    if (lower < -5.0f)
        shift += 5.0f;
    return shift;
}

} // namespace

// With no target, no quad is built and Render fails until SetTarget is called with one.
TextureMixer::TextureMixer(IDirect3DTexture9* texture1, IDirect3DTexture9* texture2, IDirect3DTexture9* target)
    : m_Clock(1.0f, 0.0f, GetGlobalTimer()), m_pTexture1(texture1), m_pTexture2(texture2)
{
    if (target)
        SetTarget(target);
}

void TextureMixer::SetClockParent(CTimer* parent)
{
    m_Clock = CLocalTimer(1.0f, 0.0f, parent);
}

void TextureMixer::SetTarget(IDirect3DTexture9* target)
{
    m_pTarget = target;
    D3DSURFACE_DESC desc;
    if (!target || FAILED(target->GetLevelDesc(0, &desc)))
        return;
    // The quad is rebuilt only on first use or when the size changes, so a target of the same size
    // keeps the current scrolled coordinates and the old repeat factors.
    if (m_bHasQuad && desc.Width == m_Viewport.Width && desc.Height == m_Viewport.Height)
        return;
    m_Viewport.Width = desc.Width;
    m_Viewport.Height = desc.Height;
    BuildQuad(desc.Width, desc.Height);
}

void TextureMixer::BuildQuad(UINT width, UINT height)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const float r1 = m_fRepeat1;
    const float r2 = m_fRepeat2;
    // Positions are pre-transformed pixels with rhw 1 that cover the target exactly, going
    // clockwise from top-left. The first coordinate set runs from 0 to m_fRepeat1 on both axes and
    // the second from 0 to m_fRepeat2.
    m_Vertices[0] = {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0, 0.0f, 0.0f, 0.0f, 0.0f};
    m_Vertices[1] = {w, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0, r1, 0.0f, r2, 0.0f};
    m_Vertices[2] = {w, h, 0.0f, 1.0f, 0xFFFFFFFF, 0, r1, r1, r2, r2};
    m_Vertices[3] = {0.0f, h, 0.0f, 1.0f, 0xFFFFFFFF, 0, 0.0f, r1, 0.0f, r2};
    m_bHasQuad = true;
}

void TextureMixer::SetMode(unsigned mode)
{
    m_nMode = mode;
    // SetMode only flags a reselection; the technique is validated on the next Render.
    m_bReselect = true;
}

void TextureMixer::SetMoveSpeed1(float u, float v)
{
    m_Speed1[0] = u;
    m_Speed1[1] = v;
}

void TextureMixer::SetMoveSpeed2(float u, float v)
{
    m_Speed2[0] = u;
    m_Speed2[1] = v;
}

bool TextureMixer::Validates(IDirect3DDevice9* device, unsigned technique)
{
    // With no second texture there is nothing to mix, so every technique counts as valid.
    if (!m_pTexture2)
        return true;
    DeviceStateManager& m = DeviceStateManager::Instance();
    // The blend factor goes into the alpha byte of the texture factor, which stages read through
    // D3DTA_TFACTOR; for example, 128 gives 0x80000000.
    const DWORD factor = static_cast<DWORD>(m_nBlendFactor) << 24;
    // All state changes are pushed here and popped at the end, and both texture stages are unbound
    // afterwards.
    m.PushStates();
    m.SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    WrapSampler(0, false);
    WrapSampler(1, false);
    bool valid = true;
    HRESULT result = S_OK;
    switch (technique) {
    case 1:
        SetStage(0, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
                 D3DTA_CURRENT);
        SetStage(1, 1, D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE,
                 D3DTA_CURRENT);
        DisableStage(2);
        device->SetTexture(0, m_pTexture1);
        // Validation for technique 1 binds the first texture to both stages.
        device->SetTexture(1, m_pTexture1);
        result = Validate(device);
        if (FAILED(result)) {
            LogPrintf(&g_Log, "TextureMixer: ValidateDevice on tech 1 failed(Error: %s)\n", GetDXErrorName(result));
            valid = false;
        }
        break;
    case 2:
        SetStage(0, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                 D3DTA_TFACTOR);
        DisableStage(1);
        device->SetTexture(0, m_pTexture1);
        // Technique 2 is validated twice: first with only the first texture bound, then with the
        // second added on stage 1.
        if (FAILED(Validate(device))) {
            LogPrintf(&g_Log, "TextureMixer: this device doesn't support mix two textures in two stages\n");
            valid = false;
            break;
        }
        device->SetTexture(1, m_pTexture2);
        result = Validate(device);
        if (FAILED(result)) {
            LogPrintf(&g_Log, "TextureMixer: ValidateDevice on tech 2 failed(Error: %s)\n", GetDXErrorName(result));
            valid = false;
        }
        break;
    case 4:
        SetStage(0, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                 D3DTA_CURRENT);
        SetStage(1, 1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                 D3DTA_CURRENT);
        DisableStage(2);
        device->SetTexture(0, m_pTexture1);
        device->SetTexture(1, m_pTexture2);
        result = Validate(device);
        if (FAILED(result)) {
            LogPrintf(&g_Log, "TextureMixer: ValidateDevice on tech 4 failed(Error: %s)\n", GetDXErrorName(result));
            valid = false;
        }
        break;
    // Technique 5 and every other value land here. The first pass is validated alone, then the
    // blended second pass, which puts the second texture on stage 0.
    default:
        SetStage(0, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                 D3DTA_CURRENT);
        DisableStage(1);
        device->SetTexture(0, m_pTexture1);
        result = Validate(device);
        if (SUCCEEDED(result)) {
            m.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            m.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA);
            m.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
            SetStage(0, 1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
                     D3DTA_CURRENT);
            device->SetTexture(0, m_pTexture2);
            result = Validate(device);
        }
        if (FAILED(result)) {
            LogPrintf(&g_Log, "TextureMixer: ValidateDevice on tech 5 failed(Error: %s)\n", GetDXErrorName(result));
            valid = false;
        }
        break;
    }
    m.PopStates();
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    return valid;
}

bool TextureMixer::ChooseTechnique(IDirect3DDevice9* device)
{
    m_nTechnique = 0;
    // Mode 2 accepts only technique 5 and mode 1 only technique 4; any other mode tries 1, then 2.
    // A failed validation leaves the technique at 0, which Render treats as failure.
    if (m_nMode == 2) {
        if (Validates(device, 5))
            m_nTechnique = 5;
    } else if (m_nMode == 1) {
        if (Validates(device, 4))
            m_nTechnique = 4;
    } else if (Validates(device, 1)) {
        m_nTechnique = 1;
    } else if (Validates(device, 2)) {
        m_nTechnique = 2;
    }
    return m_nTechnique != 0;
}

void TextureMixer::Scroll()
{
    const auto dt = static_cast<float>(m_Clock.GetFrameTime());
    MixerVertex* v = m_Vertices;
    // Shifts come from the edge coordinates before this frame's movement, one per axis and
    // texture. They are applied to all four vertices so the span of repeats stays intact.
    const float shiftU1 = WrapShift(v[1].tu1, v[0].tu1);
    const float shiftV1 = WrapShift(v[3].tv1, v[0].tv1);
    const float shiftU2 = WrapShift(v[1].tu2, v[0].tu2);
    const float shiftV2 = WrapShift(v[3].tv2, v[0].tv2);
    for (MixerVertex& vertex : m_Vertices) {
        vertex.tu1 += dt * m_Speed1[0] + shiftU1;
        vertex.tv1 += dt * m_Speed1[1] + shiftV1;
        vertex.tu2 += dt * m_Speed2[0] + shiftU2;
        vertex.tv2 += dt * m_Speed2[1] + shiftV2;
    }
}

void TextureMixer::DrawTechnique(IDirect3DDevice9* device)
{
    DeviceStateManager& m = DeviceStateManager::Instance();
    m.SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(m_nBlendFactor) << 24);
    // Only the two-pass techniques wrap W on sampler 0.
    WrapSampler(0, m_nTechnique == 2 || m_nTechnique == 5);
    WrapSampler(1, false);
    auto draw = [&] {
        // Draws the two-triangle quad from m_Indices and m_Vertices directly out of memory.
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, m_Indices, D3DFMT_INDEX16, m_Vertices,
                                       sizeof(MixerVertex));
    };
    if (m_nTechnique == 1 || m_nTechnique == 4) {
        // Technique 1 takes alpha from the texture factor and modulates the two textures.
        // Technique 4 takes alpha from the first texture and uses MODULATE2X.
        const bool one = m_nTechnique == 1;
        SetStage(0, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                 one ? D3DTA_TFACTOR : D3DTA_TEXTURE, D3DTA_CURRENT);
        device->SetTexture(0, m_pTexture1);
        if (m_pTexture2) {
            SetStage(1, 1, one ? D3DTOP_MODULATE : D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                     D3DTA_CURRENT, D3DTA_CURRENT);
            device->SetTexture(1, m_pTexture2);
            DisableStage(2);
        } else {
            DisableStage(1);
        }
        draw();
    } else {
        SetStage(0, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                 D3DTA_CURRENT);
        DisableStage(1);
        device->SetTexture(0, m_pTexture1);
        // The first pass draws the first texture without blending, since Render turned blending
        // off.
        draw();
        if (m_pTexture2) {
            const bool five = m_nTechnique == 5;
            m.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            // Stage 0 is reused with the second coordinate set. Technique 5 weights the second
            // texture by the inverse of the texture-factor alpha and the first by the alpha;
            // technique 2 swaps the weights. Example: blend factor 64 in technique 2 gives about a
            // quarter of the second texture over three quarters of the first.
            m.SetRenderState(D3DRS_SRCBLEND, five ? D3DBLEND_INVSRCALPHA : D3DBLEND_SRCALPHA);
            m.SetRenderState(D3DRS_DESTBLEND, five ? D3DBLEND_SRCALPHA : D3DBLEND_INVSRCALPHA);
            SetStage(0, 1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
                     D3DTA_CURRENT);
            device->SetTexture(0, m_pTexture2);
            draw();
        }
    }
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
}

HRESULT TextureMixer::Render(IDirect3DDevice9* device)
{
    // A failed technique choice leaves m_bReselect set, so the next Render validates again.
    if (!m_bHasQuad || !device || !m_pTarget)
        return E_FAIL;
    if (m_bReselect) {
        if (!ChooseTechnique(device))
            return E_FAIL;
        m_bReselect = false;
    }
    if (m_nTechnique == 0)
        return E_FAIL;
    // Coordinates scroll before anything else can fail, so a later failure in this frame still
    // advances them.
    Scroll();

    D3DVIEWPORT9 keptViewport;
    device->GetViewport(&keptViewport);
    IDirect3DSurface9* keptTarget = nullptr;
    IDirect3DSurface9* keptDepth = nullptr;
    IDirect3DSurface9* surface = nullptr;
    // GetRenderTarget and GetDepthStencilSurface add references, which every exit below must
    // release through releaseKept or directly.
    if (FAILED(device->GetRenderTarget(0, &keptTarget))) {
        LogLine(769);
        return E_FAIL;
    }
    if (FAILED(device->GetDepthStencilSurface(&keptDepth))) {
        LogLine(776);
        keptTarget->Release();
        return E_FAIL;
    }
    auto releaseKept = [&] {
        if (surface)
            surface->Release();
        keptTarget->Release();
        keptDepth->Release();
    };
    if (FAILED(m_pTarget->GetSurfaceLevel(0, &surface))) {
        surface = nullptr;
        LogLine(783);
        releaseKept();
        return E_FAIL;
    }
    // Drawing goes to the target with no depth surface; if either switch fails, the previous
    // target and depth surface are put back before releasing.
    if (FAILED(device->SetRenderTarget(0, surface)) || FAILED(device->SetDepthStencilSurface(nullptr))) {
        LogLine(789);
        device->SetRenderTarget(0, keptTarget);
        device->SetDepthStencilSurface(keptDepth);
        releaseKept();
        return E_FAIL;
    }
    // The viewport covers the target size recorded by SetTarget.
    if (FAILED(device->SetViewport(&m_Viewport))) {
        device->SetRenderTarget(0, keptTarget);
        device->SetDepthStencilSurface(keptDepth);
        LogLine(795);
        releaseKept();
        return E_FAIL;
    }

    DeviceStateManager& m = DeviceStateManager::Instance();
    m.PushStates();
    // Culling, depth, fog and blending are turned off so the quad covers the whole target whatever
    // the caller left set; DrawTechnique turns blending back on for its second pass.
    m.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m.SetRenderState(D3DRS_ZENABLE, FALSE);
    m.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m.SetRenderState(D3DRS_FOGENABLE, FALSE);
    m.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The FVF and the null vertex and pixel shaders are set directly on the device, so
    // fixed-function drawing uses the mixer vertex layout.
    device->SetFVF(kFVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    DrawTechnique(device);

    HRESULT result = S_OK;
    // Restore errors are logged and turned into E_FAIL, but every remaining restore step still
    // runs.
    if (FAILED(device->SetRenderTarget(0, keptTarget)) || FAILED(device->SetDepthStencilSurface(keptDepth))) {
        LogLine(839);
        result = E_FAIL;
    }
    if (FAILED(device->SetViewport(&keptViewport))) {
        LogLine(846);
        result = E_FAIL;
    }
    m.PopStates();
    releaseKept();
    return result;
}
