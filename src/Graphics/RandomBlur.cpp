/*
 * Blurs a source texture with repeated passes that ping-pong between two render targets in the
 * source's format. Each pass draws the input several times at small random offsets, weights each
 * copy by 1/samples and adds the copies with one-one blending. Copies are packed into as many
 * texture stages as the device allows, one quad per batch. Offsets come from a shared table of
 * normally distributed pairs, centred per pass on their mean, scaled by the radius and shifted
 * half a texel. Render saves the device's target, depth surface and viewport and tries to put them
 * back; SetTotalBlur derives passes, samples and radius from one number through a class-wide
 * mapping.
 */
#include "RandomBlur.h"

#include "DXErrorName.h"
#include "Engine/DeviceStateManager.h"
#include "Log.h"
#include "ManagedTexture.h"

#include <cmath>
#include <cstdlib>

// Shared by all instances and refilled by each construction, so every blur reads the most recent
// random table.
std::vector<D3DXVECTOR2> g_RandomBlurOffsets;

namespace {

const char kSourcePath[] = "src\\Graphics\\RandomBlur.cpp";

// The class-wide mapping of SetTotalBlur.
int g_nThreshold = 5;
int g_nMostPasses = 5;
int g_nMostSamples = 4;
float g_fRadiusStep = 0.0001f;

// rand() spread over [minimum, maximum], as the scene's random helper spreads it (that helper
// lives in the scene library, above this one).
float RandomInRange(float minimum, float maximum)
{
    // Divides rand() by 32767 and scales the result, so 16384 over the range [0, 1] gives about
    // 0.50.
    return static_cast<float>(std::rand()) / 32767.0f * (maximum - minimum) + minimum;
}

void FillOffsetTable()
{
    g_RandomBlurOffsets.clear();
    g_RandomBlurOffsets.reserve(CRandomBlur::kOffsetCount);
    const float twoPi = 6.2831855f;
    // Box-Muller: each coordinate combines two uniforms, with the logged one kept off 0 so the log
    // stays finite, which spreads offsets normally around zero.
    for (int i = 0; i < CRandomBlur::kOffsetCount; ++i) {
        const float u1 = RandomInRange(0.0001f, 0.9999f);
        const float u2 = RandomInRange(0.0f, 1.0f);
        const float u3 = RandomInRange(0.0001f, 0.9999f);
        const float u4 = RandomInRange(0.0f, 1.0f);
        const float y = std::cos(twoPi * u2) * std::sqrt(-2.0f * std::log(u1));
        const float x = std::cos(twoPi * u4) * std::sqrt(-2.0f * std::log(u3));
        g_RandomBlurOffsets.emplace_back(x, y);
    }
}

// Clamps to [0, 1] and rounds to a byte: 0.25 gives 64, and 1/3 gives 85.
BYTE WeightByte(float weight)
{
    if (weight >= 1.0f)
        return 255;
    if (weight <= 0.0f)
        return 0;
    return static_cast<BYTE>(weight * 255.0f + 0.5f);
}

// The quad's corners in drawing order (two triangles) as texture-coordinate corners.
const float kCornerU[6] = {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f};
// Pairs with kCornerU to give triangles (0,0), (1,0), (1,1) and (0,0), (1,1), (0,1).
const float kCornerV[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f};

} // namespace

CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width, int,
                         bool useModulate)
{
    Construct(device, source, height, width, useModulate);
}

CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size, bool useModulate)
{
    Construct(device, source, size, size, useModulate);
}

// Releases any surfaces Render still holds, then the reference taken on each target in Construct.
CRandomBlur::~CRandomBlur()
{
    ReleaseSaved();
    for (CManagedTexture*& target : m_pTargets)
        if (target) {
            target->Release();
            target = nullptr;
        }
}

// Logs the source file and line, marks the blur unusable and returns false, so callers can write
// restored = Fail(...).
bool CRandomBlur::Fail(unsigned line)
{
    LogPrintf(&g_Log, "Error in %s, line %u\n", kSourcePath, line);
    m_bOk = false;
    return false;
}

void CRandomBlur::Construct(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width,
                            bool useModulate)
{
    m_pDevice = device;
    m_pSource = source;
    m_bUseModulate = useModulate;
    // m_bOk becomes true only when both device and source are present. Later failures clear it
    // again, after which Render returns null.
    m_bOk = false;
    if (!device || !source)
        return;
    m_bOk = true;

    DeviceStateManager& manager = DeviceStateManager::Instance();
    // Installs this device in the shared state manager only if none is set yet.
    if (!manager.GetDevice())
        manager.SetDevice(device);

    IDirect3DSurface9* surface = nullptr;
    // Get* calls add a reference, so each surface is released at once and only success is checked.
    // A missing depth surface (D3DERR_NOTFOUND) is accepted.
    HRESULT hr = device->GetRenderTarget(0, &surface);
    if (FAILED(hr))
        Fail(__LINE__);
    else
        surface->Release();
    surface = nullptr;
    hr = device->GetDepthStencilSurface(&surface);
    if (SUCCEEDED(hr))
        surface->Release();
    else if (hr != D3DERR_NOTFOUND)
        Fail(__LINE__);
    if (FAILED(device->GetViewport(&m_SavedViewport)))
        m_bOk = false;

    D3DSURFACE_DESC desc = {};
    if (FAILED(source->GetLevelDesc(0, &desc)))
        Fail(__LINE__);
    if (desc.Width == 0 || desc.Height == 0)
        LogPrintf(&g_Log, "CRandomBlur constructor. Width: %u; Height: %u\n", desc.Width, desc.Height);
    m_nWidth = desc.Width;
    m_nHeight = desc.Height;
    // Overrides the source size only when both values are nonzero, using their absolute values, so
    // -512 and 256 give 512 high and 256 wide.
    if (height != 0 && width != 0) {
        m_nHeight = static_cast<unsigned>(std::abs(height));
        m_nWidth = static_cast<unsigned>(std::abs(width));
    }
    if (m_nWidth == 0 || m_nHeight == 0)
        LogPrintf(&g_Log, "CRandomBlur constructor. Width: %u; Height: %u\n", m_nWidth, m_nHeight);

    // Both targets get the source's format and the working size. RenderPass checks each target's
    // texture and logs when it is missing.
    for (CManagedTexture*& target : m_pTargets) {
        target = new CManagedTexture(m_nWidth, m_nHeight, 1, desc.Format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
        target->AddRef();
    }
    if (m_nWidth == 0 || m_nHeight == 0)
        LogPrintf(&g_Log, "CRandomBlur constructor. Width: %u; Height: %u\n", m_nWidth, m_nHeight);

    m_Rect = {0, 0, static_cast<LONG>(m_nWidth), static_cast<LONG>(m_nHeight)};
    m_Viewport = {0, 0, m_nWidth, m_nHeight, 0.0f, 1.0f};
    FillOffsetTable();
    m_fModulateFactor = 1.0f;
    // Resets the class-wide mapping to its defaults (most passes 5, most samples 4, radius step
    // 0.0001, threshold 5) for every instance.
    SetTotalBlurMapping(5, 4, 0.0001f, 5);

    D3DCAPS9 caps = {};
    if (FAILED(device->GetDeviceCaps(&caps)))
        Fail(__LINE__);
    // Clamps the stage count to 1..8. Each vertex has four position floats plus two per stage, so
    // 4 stages give 12 floats and a 72-float buffer for the six corners.
    m_nStages = static_cast<int>(caps.MaxSimultaneousTextures);
    if (m_nStages < 1)
        m_nStages = 1;
    if (m_nStages > 8)
        m_nStages = 8;
    m_nVertexFloats = 2 * static_cast<UINT>(m_nStages) + 4;
    m_Vertices.assign(6 * m_nVertexFloats, 0.0f);
}

void CRandomBlur::SetTotalBlurMapping(int mostPasses, int mostSamples, float radiusStep, int threshold)
{
    g_nMostPasses = mostPasses;
    g_nMostSamples = mostSamples;
    g_fRadiusStep = radiusStep;
    g_nThreshold = threshold;
}

void CRandomBlur::SetTotalBlur(int total)
{
    m_nTotalBlur = total;
    // Below the threshold, passes and samples scale by total/threshold and the radius stays tiny.
    // From the threshold on, they are at their maximum and the radius grows linearly. With the
    // defaults, 3 gives 3 passes, 2 samples and radius 0.000001, and 15 gives 5 passes, 4 samples
    // and radius 0.001001. Zero or less turns the blur off.
    if (total <= 0) {
        m_nPasses = 0;
        m_nSamples = 0;
        m_fRadius = 0.0f;
    } else if (total < g_nThreshold) {
        const float share = static_cast<float>(total) * (1.0f / static_cast<float>(g_nThreshold));
        m_nPasses = static_cast<int>(static_cast<float>(g_nMostPasses) * share);
        m_nSamples = static_cast<int>(static_cast<float>(g_nMostSamples) * share);
        m_fRadius = 0.000001f;
    } else {
        m_nPasses = g_nMostPasses;
        m_nSamples = g_nMostSamples;
        m_fRadius = static_cast<float>(total - g_nThreshold) * g_fRadiusStep + 0.000001f;
    }
}

// Negative counts become zero, which makes Render return the source unblurred. The radius is taken
// as given.
void CRandomBlur::SetBlurParams(int passes, int samples, float radius)
{
    m_nPasses = passes < 0 ? 0 : passes;
    m_nSamples = samples < 0 ? 0 : samples;
    m_fRadius = radius;
}

// Puts the number of coordinate sets into the FVF's count field, where one set is 0x100. Counts
// outside 0..8 are logged and give 0.
DWORD CRandomBlur::GetTextureFVF(int count)
{
    if (count < 0 || count > 8) {
        LogPrintf(&g_Log, "CRandomBlur::GetTextureFVF bad texture count %d.\n", count);
        return 0;
    }
    return static_cast<DWORD>(count) * 0x100;
}

void CRandomBlur::ReleaseSaved()
{
    if (m_pSavedTarget) {
        m_pSavedTarget->Release();
        m_pSavedTarget = nullptr;
    }
    if (m_pSavedDepth) {
        m_pSavedDepth->Release();
        m_pSavedDepth = nullptr;
    }
}

IDirect3DTexture9* CRandomBlur::Render()
{
    if (!m_bOk)
        return nullptr;

    // The saved surfaces keep their references until they are set back: a pass binds its own
    // target and no depth surface, which drops the device's references to them.
    ReleaseSaved();
    if (FAILED(m_pDevice->GetRenderTarget(0, &m_pSavedTarget))) {
        m_pSavedTarget = nullptr;
        Fail(__LINE__);
        return nullptr;
    }
    // A missing depth surface is not an error: m_pSavedDepth stays null, and Restore sets null
    // back.
    const HRESULT hrDepth = m_pDevice->GetDepthStencilSurface(&m_pSavedDepth);
    if (FAILED(hrDepth)) {
        m_pSavedDepth = nullptr;
        if (hrDepth != D3DERR_NOTFOUND) {
            ReleaseSaved();
            Fail(__LINE__);
            return nullptr;
        }
    }
    if (FAILED(m_pDevice->GetViewport(&m_SavedViewport))) {
        ReleaseSaved();
        Fail(__LINE__);
        return nullptr;
    }

    // Nothing to blur: the device is restored and the source itself is returned.
    if (m_nSamples == 0 || m_nPasses == 0 || std::fabs(m_fRadius) < 1e-7f)
        return Restore() ? m_pSource : nullptr;

    IDirect3DTexture9* input = m_pSource;
    // Pass i writes target i % 2 and reads the previous pass's output; the first pass reads the
    // source.
    for (int pass = 0; pass < m_nPasses; ++pass) {
        CManagedTexture* output = m_pTargets[pass % 2];
        if (!RenderPass(input, output, pass)) {
            m_bOk = false;
            Restore();
            return nullptr;
        }
        input = output->CurrentTexture();
    }
    // The last pass, number passes-1, wrote target (passes-1) % 2, which equals (passes+1) % 2.
    // With 3 passes, targets 0, 1 and 0 are written and target 0 is returned.
    IDirect3DTexture9* result = m_pTargets[(m_nPasses + 1) % 2]->CurrentTexture();
    return Restore() ? result : nullptr;
}

bool CRandomBlur::Restore()
{
    // Each step is tried even after an earlier one fails, so as much device state as possible is
    // put back. Any failure gives false and clears m_bOk.
    bool restored = true;
    HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "CRandomBlur: SetRenderTarget on restore failed: %s\n", GetDXErrorName(hr));
        restored = Fail(__LINE__);
    }
    hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "CRandomBlur: SetDepthStencilSurface on restore failed: %s\n", GetDXErrorName(hr));
        restored = Fail(__LINE__);
    }
    hr = m_pDevice->SetViewport(&m_SavedViewport);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "CRandomBlur: SetViewport on restore failed: %s\n", GetDXErrorName(hr));
        restored = Fail(__LINE__);
    }
    ReleaseSaved();
    return restored;
}

bool CRandomBlur::RenderPass(IDirect3DTexture9* input, CManagedTexture* output, int pass)
{
    IDirect3DTexture9* texture = output->GetTexture();
    if (!texture) {
        LogPrintf(&g_Log, "CRandomBlur: render target %ux%u not created: %s\n", m_nWidth, m_nHeight,
                  GetDXErrorName(output->GetLastResult()));
        return false;
    }
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(0, &surface);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "CRandomBlur: GetSurfaceLevel failed: %s\n", GetDXErrorName(hr));
        return false;
    }
    hr = m_pDevice->SetRenderTarget(0, surface);
    // The surface is released right after binding; the device keeps its own reference while the
    // surface is its target.
    surface->Release();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "CRandomBlur: SetRenderTarget failed: %s\n", GetDXErrorName(hr));
        return false;
    }
    // Binds no depth surface for the blur quads, in line with the Z test being disabled below.
    hr = m_pDevice->SetDepthStencilSurface(nullptr);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "CRandomBlur: SetDepthStencilSurface failed: %s\n", GetDXErrorName(hr));
        return false;
    }
    if (FAILED(m_pDevice->SetViewport(&m_Viewport))) {
        D3DSURFACE_DESC desc = {};
        if (m_pSource)
            m_pSource->GetLevelDesc(0, &desc);
        LogPrintf(&g_Log, "ViewPort.W = %i, ViewPort.H = %i \n", static_cast<int>(m_Viewport.Width),
                  static_cast<int>(m_Viewport.Height));
        LogPrintf(&g_Log, " Texture.W = %i,  Texture.H = %i \n", static_cast<int>(desc.Width),
                  static_cast<int>(desc.Height));
        Fail(__LINE__);
        return true;
    }

    // Clears to opaque black because the samples are added onto the target.
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);

    DeviceStateManager& manager = DeviceStateManager::Instance();
    manager.PushStates();
    // One-one blending adds each draw onto the target, so the pass output is the sum of all the
    // weighted copies.
    manager.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    manager.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    manager.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    manager.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    manager.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);

    // Weight per copy: 4 samples give 0.25, which is byte factor 64. With modulation on, the
    // weight is also scaled by m_fModulateFactor.
    float weight = 1.0f / static_cast<float>(m_nSamples);
    if (m_bUseModulate)
        weight *= m_fModulateFactor;

    ComputePassOffsets(pass);
    int sample = 0;
    // Batches up to m_nStages copies per draw and falls back to single draws for a lone remainder
    // or a single stage. With 4 stages and 6 samples the draws are 4 then 2; with 3 stages and 4
    // samples they are 3 then 1.
    while (sample < m_nSamples) {
        const int remaining = m_nSamples - sample;
        if (remaining >= 2 && m_nStages >= 2) {
            const int count = remaining < m_nStages ? remaining : m_nStages;
            DrawMultiSample(sample, count, pass, input, weight);
            sample += count;
        } else {
            DrawSingleSample(sample, input, weight);
            ++sample;
        }
    }
    manager.PopStates();
    // Marks the offset cache stale, so a DrawMultiSample call outside RenderPass recomputes the
    // offsets for its own pass.
    m_nOffsetsPass = -1;
    return true;
}

// Averages the pass's slice of the table, with indices wrapping at kOffsetCount: 4 samples in pass
// 2 use entries 8 to 11. m_nSamples must be positive here.
D3DXVECTOR2 CRandomBlur::PassMean(int pass) const
{
    D3DXVECTOR2 mean(0.0f, 0.0f);
    for (int k = 0; k < m_nSamples; ++k)
        mean += g_RandomBlurOffsets[(pass * m_nSamples + k) % kOffsetCount];
    return mean / static_cast<float>(m_nSamples);
}

D3DXVECTOR2 CRandomBlur::GetSampleOffset(int pass, int sample) const
{
    return GetSampleOffset(pass, sample, PassMean(pass));
}

D3DXVECTOR2 CRandomBlur::GetSampleOffset(int pass, int sample, const D3DXVECTOR2& mean) const
{
    const D3DXVECTOR2 entry = g_RandomBlurOffsets[(pass * m_nSamples + sample) % kOffsetCount];
    // Subtracting the mean makes a pass's offsets average out to the half-texel shift alone, which
    // is 0.5/256 ≈ 0.00195 for width 256.
    return (entry - mean) * m_fRadius +
           D3DXVECTOR2(0.5f / static_cast<float>(m_nWidth), 0.5f / static_cast<float>(m_nHeight));
}

void CRandomBlur::ComputePassOffsets(int pass)
{
    // The cache only grows. Entries past m_nSamples are left over from earlier settings and are
    // not read.
    if (m_PassOffsets.size() < static_cast<std::size_t>(m_nSamples))
        m_PassOffsets.resize(static_cast<std::size_t>(m_nSamples));
    const D3DXVECTOR2 mean = PassMean(pass);
    for (int k = 0; k < m_nSamples; ++k)
        m_PassOffsets[k] = GetSampleOffset(pass, k, mean);
    m_nOffsetsPass = pass;
}

void CRandomBlur::WriteQuadPositions(UINT floatsPerVertex)
{
    // Writes pre-transformed corners in pixels of the target rectangle, with z 0 and rhw 1, so no
    // transform applies.
    const float x[2] = {static_cast<float>(m_Rect.left), static_cast<float>(m_Rect.right)};
    const float y[2] = {static_cast<float>(m_Rect.top), static_cast<float>(m_Rect.bottom)};
    for (int v = 0; v < 6; ++v) {
        float* vertex = &m_Vertices[v * floatsPerVertex];
        vertex[0] = x[kCornerU[v] > 0.5f ? 1 : 0];
        vertex[1] = y[kCornerV[v] > 0.5f ? 1 : 0];
        vertex[2] = 0.0f;
        vertex[3] = 1.0f;
    }
}

void CRandomBlur::DrawSingleSample(int sample, IDirect3DTexture9* input, float weight)
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    const BYTE factor = WeightByte(weight);
    // Mirror addressing keeps coordinates that an offset pushes past an edge inside the image.
    manager.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    manager.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    manager.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    manager.SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, factor, factor, factor));
    // At full weight the texture passes through unchanged; otherwise it is multiplied by the
    // factor color.
    manager.SetTextureStageState(0, D3DTSS_COLOROP,
                                 std::fabs(1.0f - weight) < 0.00001f ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
    manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    manager.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    manager.SetRenderState(D3DRS_FOGENABLE, FALSE);
    manager.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    manager.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    manager.SetRenderState(D3DRS_DEPTHBIAS, 0);

    // Six floats per vertex: four for position and two for the single coordinate set, matching the
    // FVF below.
    const UINT floats = 6;
    WriteQuadPositions(floats);
    const D3DXVECTOR2& offset = m_PassOffsets[sample];
    for (int v = 0; v < 6; ++v) {
        float* vertex = &m_Vertices[v * floats];
        vertex[4] = kCornerU[v] + offset.x;
        vertex[5] = kCornerV[v] + offset.y;
    }
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    m_pDevice->SetFVF(D3DFVF_XYZRHW | GetTextureFVF(1));
    m_pDevice->SetTexture(0, input);
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, m_Vertices.data(), floats * sizeof(float));
    m_pDevice->SetTexture(0, nullptr);
}

HRESULT CRandomBlur::DrawMultiSample(int first, int n, int pass, IDirect3DTexture9* input, float weight)
{
    // A batch outside 2..m_nStages stages, or outside the pass's samples, returns
    // D3DERR_INVALIDCALL and draws nothing.
    if (n < 2 || n > m_nStages)
        return D3DERR_INVALIDCALL;
    if (first < 0 || first + n > m_nSamples || pass < 0)
        return D3DERR_INVALIDCALL;
    if (m_nOffsetsPass != pass)
        ComputePassOffsets(pass);

    DeviceStateManager& manager = DeviceStateManager::Instance();
    const BYTE factor = WeightByte(weight);
    // Alpha carries the weight as well, because the later stages read it from TFACTOR.
    manager.SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(factor, factor, factor, factor));
    manager.SetRenderState(D3DRS_FOGENABLE, FALSE);
    manager.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Stage 0 gives texture × factor. Each later stage gives current + factor alpha × texture
    // (MODULATEALPHA_ADDCOLOR, with alpha taken from TFACTOR). So n stages add up to the weight
    // times the sum of n copies.
    for (int stage = 0; stage < n; ++stage) {
        const DWORD s = static_cast<DWORD>(stage);
        if (stage == 0) {
            manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            manager.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        } else {
            manager.SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATEALPHA_ADDCOLOR);
            manager.SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_CURRENT);
            manager.SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_TEXTURE);
        }
        manager.SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        manager.SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        manager.SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
        manager.SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
        manager.SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    }
    // Disabling stage n ends the cascade. With all 8 stages in use, there is no stage left to
    // disable.
    if (n < 8) {
        manager.SetTextureStageState(static_cast<DWORD>(n), D3DTSS_COLOROP, D3DTOP_DISABLE);
        manager.SetTextureStageState(static_cast<DWORD>(n), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }

    WriteQuadPositions(m_nVertexFloats);
    for (int v = 0; v < 6; ++v) {
        float* vertex = &m_Vertices[v * m_nVertexFloats];
        for (int j = 0; j < n; ++j) {
            const D3DXVECTOR2& offset = m_PassOffsets[first + j];
            vertex[4 + 2 * j] = kCornerU[v] + offset.x;
            vertex[5 + 2 * j] = kCornerV[v] + offset.y;
        }
    }
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    // The FVF declares m_nStages coordinate sets so it matches the vertex stride even when fewer
    // stages are used; the disabled stages never read the extra sets.
    m_pDevice->SetFVF(D3DFVF_XYZRHW | GetTextureFVF(m_nStages));
    for (int stage = 0; stage < n; ++stage)
        m_pDevice->SetTexture(static_cast<DWORD>(stage), input);
    const HRESULT hr =
        m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, m_Vertices.data(), m_nVertexFloats * sizeof(float));
    for (int stage = 0; stage < n; ++stage)
        m_pDevice->SetTexture(static_cast<DWORD>(stage), nullptr);
    return hr;
}
