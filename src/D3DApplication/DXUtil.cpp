/*
 * Draws textured screen rectangles and a full-target quad, copies the back buffer to system
 * memory, builds gamma ramps, loads textures from the main storage, projects world points to
 * pixels, forwards counted buffer creation to the device-state manager and keeps a process-wide
 * application clock. States go through the manager's cache; textures, shaders, vertex formats and
 * streams go to the device directly. The saved gamma ramp, the clock record and DrwaRect's pooled
 * buffers are function-local statics built on first use. DrawTexturedRect brackets its states in a
 * save level of its own; DrwaRect and the state helpers leave that to the caller.
 */
#include "DXUtil.h"

#include "Engine/Clock.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/MainStorage.h"
#include "Engine/VideoMemorySize.h"
#include "PooledQuad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Pre-transformed vertex of kScreenVertexFormat; the fields follow the order Direct3D expects for
// these FVF flags, and the static_assert keeps the 28-byte stride handed to DrawPrimitiveUP in
// step with the struct.
struct ScreenVertex
{
    // z 0 with rhw 1 leaves x and y as pixel positions, so no transform or viewport mapping
    // applies to them.
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 28, "screen vertices are 28 bytes");
constexpr DWORD kScreenVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The same layout without the colour, 24 bytes: the stride given both to the pooled quad and to
// SetStreamSource in DrwaRect.
struct QuadVertex
{
    float x, y, z, rhw;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 24, "quad vertices are 24 bytes");
constexpr DWORD kQuadVertexFormat = D3DFVF_XYZRHW | D3DFVF_TEX1;
constexpr const char* kQuadBufferName = "DXUtil::DrwaRect";

// saved turns true at the first ApplyGammaRamp and is never reset, so the ramp read then is the
// base of every later ramp in the process.
struct SavedGammaRamp
{
    bool saved = false;
    D3DGAMMARAMP ramp = {};
};

SavedGammaRamp& GammaRampSlot()
{
    static SavedGammaRamp slot;
    return slot;
}

// Entries 0 and 1 are copied unchanged; every later entry keeps only the high byte of the saved
// value before the curve sees it. Example: a linear ramp holds 128 × 257 = 0x8080 at index 128,
// the mask gives 0x8000 = 32768, and GammaScaleCurve with 1.5 returns 49152.
void ComputeGammaChannel(const WORD* saved, GammaCurve curve, double parameter, WORD* result)
{
    result[0] = saved[0];
    result[1] = saved[1];
    for (int i = 2; i < 256; ++i) {
        const WORD level = static_cast<WORD>(saved[i] & 0xFF00);
        result[i] = curve(level, parameter);
    }
}

// Reads the whole named file of the main storage into memory and hands the bytes to create; a null
// name opens the empty name. The result is null when the file does not open, is empty, reads short
// or create fails, and the file is closed on every path once it has been opened.
template <class TTexture, class TCreate> TTexture* CreateFromStorage(const char* name, TCreate create)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(name ? name : "");
    if (!file)
        return nullptr;
    TTexture* texture = nullptr;
    const uint32_t size = file->GetSize();
    std::vector<unsigned char> data(size);
    // Read counts as successful only when it returns 1; an empty file never reaches create.
    if (size > 0 && file->Read(data.data(), size) == 1) {
        if (FAILED(create(data.data(), size, &texture)))
            texture = nullptr;
    }
    storage->CloseFile(file);
    return texture;
}

// FrameworkTimer's state. The stopped flag stands beside the stop time, so a stop at a
// counter reading of 0 (the testing-mode clock at its start) still stops.
struct FrameworkClock
{
    // Set on the first call once the time source is chosen; the choice holds for the rest of the
    // process.
    bool decided = false;
    // True when the performance counter reports a frequency above 0; otherwise readings come from
    // the tick count in milliseconds.
    bool useCounter = false;
    bool stopped = false;
    // Turns true at the first start; until then a start adds its whole reading to the base, so
    // time counts from that start.
    bool started = false;
    LONGLONG frequency = 0;
    // Subtracted from each reading to give application time; every start after a stop adds the
    // time spent stopped. baseSeconds does the same on the tick path.
    LONGLONG base = 0;
    // Reading at the last stop, cleared to 0 by start; stopSeconds plays the same part on the tick
    // path.
    LONGLONG stop = 0;
    double baseSeconds = 0.0;
    double stopSeconds = 0.0;
};

FrameworkClock& FrameworkClockSlot()
{
    static FrameworkClock clock;
    return clock;
}

} // namespace

// Pushes a save level, sets the quad states and one of two stage setups, binds the texture and
// draws, then pops, so every state set through the manager returns to its value at the push. The
// texture goes straight to the device and stays bound to stage 0 after the return.
void DrawTexturedRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                      D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend, D3DCOLOR colour)
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    manager.PushStates();

    SetScreenQuadStates(manager, sourceBlend, destinationBlend, alphaBlend);

    // Alpha sits in the top byte of the texture factor, and stage 0 multiplies the texture alpha
    // by it: alpha 128 gives 0x80000000, about half the texture alpha.
    const DWORD alphaBits = static_cast<DWORD>(alpha) << 24;
    if (sourceBlend == D3DBLEND_DESTCOLOR && destinationBlend == D3DBLEND_SRCCOLOR) {
        // A 2x multiply: as alpha falls the texture fades towards grey, which leaves the
        // target unchanged.
        manager.SetRenderState(D3DRS_TEXTUREFACTOR, alphaBits | 0x007F7F7F);
        manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        // Stage 0 multiplies the texture by the vertex colour on this path, which is how colour
        // tints the result.
        manager.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        manager.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        manager.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        manager.SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        manager.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        // Stage 1 blends stage 0's result with the factor's grey by stage 0's alpha: alpha 0
        // yields the grey alone.
        manager.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
        manager.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        manager.SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    } else {
        // Here the factor carries only alpha; the colour comes from the texture alone through
        // SELECTARG1, so colour has no effect.
        manager.SetRenderState(D3DRS_TEXTUREFACTOR, alphaBits);
        manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        manager.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        manager.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        // Disabling stage 1 ends the cascade after stage 0, so later stages are not read.
        manager.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        manager.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }

    // Bound on the device, not through the manager, so PopStates does not undo it.
    device->SetTexture(0, texture);
    DrawScreenQuad(device, rect, colour);

    manager.PopStates();
}

// Every change is recorded in the manager's current save level and stays set until that level is
// popped; the caller opens the level when it wants them undone.
void SetScreenQuadStates(DeviceStateManager& manager, D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend)
{
    manager.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    manager.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    manager.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    manager.SetRenderState(D3DRS_ZENABLE, FALSE);
    manager.SetRenderState(D3DRS_DEPTHBIAS, 0);
    manager.SetRenderState(D3DRS_FOGENABLE, FALSE);
    manager.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    manager.SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend ? TRUE : FALSE);
    manager.SetRenderState(D3DRS_SRCBLEND, sourceBlend);
    manager.SetRenderState(D3DRS_DESTBLEND, destinationBlend);
    manager.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
}

// Draws from a stack array through DrawPrimitiveUP, so no vertex buffer is involved. Example: rect
// {0, 0, 640, 480} puts the corners at -0.5 and 639.5 across, -0.5 and 479.5 down; the triangles
// are top-left, top-right, bottom-right and top-left, bottom-right, bottom-left.
void DrawScreenQuad(IDirect3DDevice9* device, const RECT& rect, D3DCOLOR colour)
{
    device->SetFVF(kScreenVertexFormat);
    // A null vertex shader makes the fixed pipeline use the FVF just set; a shader left bound by
    // earlier drawing would otherwise take over.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);

    const float left = static_cast<float>(rect.left) - 0.5f;
    const float top = static_cast<float>(rect.top) - 0.5f;
    const float right = static_cast<float>(rect.right) - 0.5f;
    const float bottom = static_cast<float>(rect.bottom) - 0.5f;
    const ScreenVertex vertices[6] = {
        {left, top, 0.0f, 1.0f, colour, 0.0f, 0.0f},     {right, top, 0.0f, 1.0f, colour, 1.0f, 0.0f},
        {right, bottom, 0.0f, 1.0f, colour, 1.0f, 1.0f}, {left, top, 0.0f, 1.0f, colour, 0.0f, 0.0f},
        {right, bottom, 0.0f, 1.0f, colour, 1.0f, 1.0f}, {left, bottom, 0.0f, 1.0f, colour, 0.0f, 1.0f},
    };
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(ScreenVertex));
}

std::string D3DXBufferText(ID3DXBuffer* buffer)
{
    if (!buffer)
        return std::string();
    const char* text = static_cast<const char*>(buffer->GetBufferPointer());
    const DWORD size = buffer->GetBufferSize();
    if (!text || size == 0)
        return std::string();
    // std::find stops at size, so the text ends at the first zero or at the buffer's end,
    // whichever comes first.
    return std::string(text, std::find(text, text + size, '\0'));
}

HRESULT CopyBackBufferToSystemMemory(IDirect3DDevice9* device, IDirect3DSurface9** copy, D3DSURFACE_DESC* desc)
{
    *copy = nullptr;
    if (!device)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* backBuffer = nullptr;
    D3DSURFACE_DESC backBufferDesc = {};
    // Each step runs only when all before it succeeded; result keeps the first failure.
    HRESULT result = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (SUCCEEDED(result))
        result = backBuffer->GetDesc(&backBufferDesc);
    if (SUCCEEDED(result))
        result = device->CreateOffscreenPlainSurface(backBufferDesc.Width, backBufferDesc.Height, backBufferDesc.Format,
                                                     D3DPOOL_SYSTEMMEM, copy, nullptr);
    if (SUCCEEDED(result))
        result = device->GetRenderTargetData(backBuffer, *copy);
    // A surface created before GetRenderTargetData failed is released here, so the caller never
    // receives a partial copy.
    if (FAILED(result))
        ReleaseAndClear(*copy);
    // Null when GetBackBuffer failed; ReleaseAndClear skips null.
    ReleaseAndClear(backBuffer);
    // Written on failure as well: the description as far as GetDesc filled it, all zero when the
    // back buffer could not be had.
    if (desc)
        *desc = backBufferDesc;
    return result;
}

void DrawTexturedRectBlended(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                             bool additive, bool alphaBlend, D3DCOLOR colour)
{
    DrawTexturedRect(device, rect, texture, alpha, D3DBLEND_SRCALPHA, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA,
                     alphaBlend, colour);
}

namespace {

// Checks IsAlive so textures released during process exit, after the manager is gone, skip the
// account instead of touching it.
void ReleaseCountedBytes(DeviceStateManager::VideoMemory category, DWORD bytes)
{
    if (DeviceStateManager::IsAlive())
        DeviceStateManager::Instance().ReleaseVideoMemory(category, bytes);
}

} // namespace

void DisableStagesOneAndTwo(DeviceStateManager& manager)
{
    for (DWORD stage = 1; stage <= 2; ++stage) {
        manager.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        manager.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

void SetAlphaBlendedOverlayStates(DeviceStateManager& manager)
{
    manager.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    manager.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    manager.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    manager.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    manager.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    manager.SetRenderState(D3DRS_ZENABLE, FALSE);
    manager.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    manager.SetRenderState(D3DRS_FOGENABLE, FALSE);
}

// The size is read from the live texture before the release, so the amount matches what creation
// counted.
void ReleaseCreatedTexture(IDirect3DTexture9*& texture)
{
    if (texture)
        ReleaseCountedBytes(DeviceStateManager::VideoMemory::CreatedTextures, TextureMemorySize(texture));
    ReleaseAndClear(texture);
}

void ReleaseLoadedTexture(IDirect3DTexture9*& texture)
{
    if (texture)
        ReleaseCountedBytes(DeviceStateManager::VideoMemory::LoadedTextures, TextureMemorySize(texture));
    ReleaseAndClear(texture);
}

// Size from the surface's description, the same formula CreateDepthStencilSurface uses to count
// it, so the two amounts match.
void ReleaseCreatedSurface(IDirect3DSurface9*& surface)
{
    if (surface) {
        D3DSURFACE_DESC desc = {};
        surface->GetDesc(&desc);
        ReleaseCountedBytes(DeviceStateManager::VideoMemory::CreatedTextures,
                            SurfaceMemorySize(desc.Width, desc.Height, desc.Format));
    }
    ReleaseAndClear(surface);
}

// Builds the quad's static buffers on the first call with a device, writes four vertices, then
// sets stream, indices, vertex format, textures and states and draws two triangles over four
// vertices from the pool's first index. Stages 1 and 2 get no texture and are disabled, and none
// of the states is restored here.
void DXUtil::DrwaRect(IDirect3DDevice9* device, UINT width, UINT height, IDirect3DBaseTexture9* texture)
{
    if (!device)
        return;
    // The two buffers of the quad, kept until exit.
    static CPooledQuad buffers(sizeof(QuadVertex), kQuadVertexFormat, kQuadBufferName);

    // Example: width 1920 puts the right edge at 1919.5, matching the -0.5 on the left so texels
    // meet pixel centres.
    const float right = static_cast<float>(width) - 0.5f;
    const float bottom = static_cast<float>(height) - 0.5f;
    // Vertex order is top-left, top-right, bottom-left, bottom-right; the index buffer decides how
    // they form the two triangles.
    const QuadVertex quad[4] = {
        {-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
        {right, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
        {-0.5f, bottom, 0.0f, 1.0f, 0.0f, 1.0f},
        {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f},
    };
    std::memcpy(buffers.LockVertices(), quad, sizeof(quad));
    // A false Update returns before any device or manager state is touched.
    if (!buffers.Update())
        return;
    // The pool's vertex offset goes into the stream source, so the draw's base vertex and minimum
    // index can stay 0.
    device->SetStreamSource(0, buffers.VertexBuffer(), buffers.VertexOffset(), sizeof(QuadVertex));
    device->SetIndices(buffers.IndexBuffer());
    device->SetFVF(kQuadVertexFormat);
    device->SetVertexShader(nullptr);
    device->SetTexture(0, texture);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);

    DeviceStateManager& manager = DeviceStateManager::Instance();
    manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    DisableStagesOneAndTwo(manager);
    SetAlphaBlendedOverlayStates(manager);
    manager.SetRenderState(D3DRS_COLORVERTEX, FALSE);
    manager.SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);

    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, buffers.FirstIndex(), 2);
}

// Truncates toward zero and keeps the low 16 bits. Example: 0xC000 × 1.5 = 73728 comes back as
// 73728 − 65536 = 8192.
WORD GammaScaleCurve(WORD entry, double scale)
{
    return static_cast<WORD>(static_cast<long long>(entry * scale));
}

// Example: 16384 with gamma 2 gives the square root of about 0.25, about 0.500004, times 65535 is
// 32767.75, truncated to 32767.
WORD GammaPowerCurve(WORD entry, double gamma)
{
    return static_cast<WORD>(static_cast<long long>(std::pow(entry / 65535.0, 1.0 / gamma) * 65535.0));
}

void ComputeGammaRamp(const D3DGAMMARAMP& saved, GammaCurve curve, double parameter, D3DGAMMARAMP* result)
{
    ComputeGammaChannel(saved.red, curve, parameter, result->red);
    ComputeGammaChannel(saved.green, curve, parameter, result->green);
    ComputeGammaChannel(saved.blue, curve, parameter, result->blue);
}

void ApplyGammaRamp(IDirect3DDevice9* device, GammaCurve curve, double parameter)
{
    SavedGammaRamp& slot = GammaRampSlot();
    if (!slot.saved) {
        // A device that cannot read its ramp (Wine without a gamma-capable display) leaves
        // the record as it was: a linear ramp stands in for it.
        for (int i = 0; i < 256; ++i)
            slot.ramp.red[i] = slot.ramp.green[i] = slot.ramp.blue[i] = static_cast<WORD>(i * 257);
        // When the device fills the ramp it overwrites the linear values written above.
        device->GetGammaRamp(0, &slot.ramp);
        // Set even when reading failed, so the ramp is read only once per process, whatever device
        // calls later.
        slot.saved = true;
    }
    // Left uninitialised because ComputeGammaRamp writes all 256 entries of all three channels.
    D3DGAMMARAMP ramp;
    ComputeGammaRamp(slot.ramp, curve, parameter, &ramp);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

// The lambda goes through the manager, which counts the texture among the loaded ones only when
// creation succeeded.
IDirect3DTexture9* CreateTextureFromStorage(const char* name)
{
    return CreateFromStorage<IDirect3DTexture9>(name, [](const void* data, UINT size, IDirect3DTexture9** texture) {
        return DeviceStateManager::Instance().CreateTextureFromFileInMemory(data, size, texture);
    });
}

IDirect3DCubeTexture9* CreateCubeTextureFromStorage(const char* name)
{
    return CreateFromStorage<IDirect3DCubeTexture9>(
        name, [](const void* data, UINT size, IDirect3DCubeTexture9** texture) {
            return DeviceStateManager::Instance().CreateCubeTextureFromFileInMemory(data, size, texture);
        });
}

IDirect3DTexture9* CreateTextureFromStorageEx(const char* name, D3DXIMAGE_INFO* info)
{
    // info is captured by value, so the caller's pointer reaches the creation call and receives
    // the image description.
    return CreateFromStorage<IDirect3DTexture9>(name, [info](const void* data, UINT size, IDirect3DTexture9** texture) {
        return DeviceStateManager::Instance().CreateTextureFromFileInMemoryEx(
            data, size, 512, 256, 1, D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT, info, texture);
    });
}

D3DXVECTOR3* ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* point)
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    D3DVIEWPORT9 viewport = {};
    // Without a device the viewport stays zero, so x and y come out 0 for every point.
    if (IDirect3DDevice9* device = manager.GetDevice())
        device->GetViewport(&viewport);

    // The cached matrices are the ones last given to SetTransform, the projection without the
    // manager's depth bias.
    const D3DXMATRIX view(*manager.CachedTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*manager.CachedTransform(D3DTS_PROJECTION));
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    D3DXVECTOR4 v;
    D3DXVec3Transform(&v, point, &viewProjection);

    // Clip x/w from -1 to 1 maps to 0 to Width, and y is flipped: y/w = 1 gives the top row.
    // Example: x/w = 0 on an 800-wide viewport gives 400.
    out->x = (v.x / v.w * 0.5f + 0.5f) * static_cast<float>(viewport.Width);
    out->y = (0.5f - v.y / v.w * 0.5f) * static_cast<float>(viewport.Height);
    out->z = v.z;
    return out;
}

// Forwards to the manager, which counts length bytes only when creation succeeds and returns a
// buffer.
HRESULT CreateCountedVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer)
{
    return DeviceStateManager::Instance().CreateVertexBuffer(length, usage, fvf, pool, buffer);
}

HRESULT CreateCountedIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DIndexBuffer9** buffer)
{
    return DeviceStateManager::Instance().CreateIndexBuffer(length, usage, format, pool, buffer);
}

void ReleaseVertexBufferMemory(DWORD bytes)
{
    DeviceStateManager::Instance().ReleaseVertexBufferBytes(bytes);
}

void ReleaseIndexBufferMemory(DWORD bytes)
{
    DeviceStateManager::Instance().ReleaseIndexBufferBytes(bytes);
}

float FrameworkTimer(int command)
{
    FrameworkClock& clock = FrameworkClockSlot();
    // Done once: a counter with frequency above 0 wins, otherwise the tick count.
    if (!clock.decided) {
        LARGE_INTEGER frequency;
        clock.useCounter = GetClockPerformanceFrequency(&frequency) && frequency.QuadPart > 0;
        clock.frequency = clock.useCounter ? frequency.QuadPart : 0;
        clock.decided = true;
    }
    // Frozen readings repeat the stop time, so app time holds still and a second stop keeps the
    // first stop's reading; a start always reads the clock afresh.
    const bool frozen = clock.stopped && command != kFrameworkTimerStart;

    if (clock.useCounter) {
        LONGLONG time = clock.stop;
        if (!frozen) {
            LARGE_INTEGER now;
            GetClockPerformanceCounter(&now);
            time = now.QuadPart;
        }
        // Example at frequency 1000: start at 5000 sets base 5000; app time at 8000 is 3 s; stop
        // at 9000; app time while stopped stays 4 s; start at 12000 adds 3000 to base, so app time
        // at 13000 is 5 s.
        switch (command) {
        case kFrameworkTimerStart:
            // The first start counts from there on; a later start while running would throw
            // the time back by the reading at that start, so it changes nothing.
            if (clock.stopped || !clock.started)
                clock.base += time - clock.stop;
            clock.stop = 0;
            clock.stopped = false;
            clock.started = true;
            return 0.0f;
        case kFrameworkTimerStop:
            clock.stop = time;
            clock.stopped = true;
            return 0.0f;
        case kFrameworkTimerAppTime:
            // frequency is above 0 on this path, as useCounter requires. Before any start, base is
            // 0 and the result is the raw reading in seconds.
            return static_cast<float>(static_cast<double>(time - clock.base) / static_cast<double>(clock.frequency));
        default:
            return -1.0f;
        }
    }

    // Tick count in milliseconds scaled to seconds; the same start, stop and freeze rules as
    // above, in double seconds.
    const double time = frozen ? clock.stopSeconds : GetClockTickCount() * 0.001;
    switch (command) {
    case kFrameworkTimerStart:
        if (clock.stopped || !clock.started)
            clock.baseSeconds += time - clock.stopSeconds;
        clock.stopSeconds = 0.0;
        clock.stopped = false;
        clock.started = true;
        return 0.0f;
    case kFrameworkTimerStop:
        clock.stopSeconds = time;
        clock.stopped = true;
        return 0.0f;
    case kFrameworkTimerAppTime:
        return static_cast<float>(time - clock.baseSeconds);
    default:
        return -1.0f;
    }
}
