/*
 * Wraps a real IDirect3DDevice9 and, for each call it cares about, can do three separate things
 * before forwarding. It can capture the call as a closure holding copies of its pointer arguments,
 * for Replay onto any device. It can append a Record for tests to count or inspect, which is also
 * passed to the listener. It can return a scripted HRESULT instead of calling the device; scripts
 * are queued per Call and consumed first match first. Vertex buffers can be handed out wrapped so
 * their Lock calls are recorded, and SetStreamSource and ProcessVertices unwrap them before they
 * reach the real device.
 */
#include "RecordingDevice.h"

#include "ForwardingResource.h"

#include <algorithm>
#include <functional>
#include <map>

namespace {

// A vertex buffer handed out while locks are recorded: forwards every call to the real
// buffer, reports each Lock and deletes itself with its last reference.
class LockRecordingVertexBuffer : public ForwardingResource<IDirect3DVertexBuffer9>
{
public:
    using LockNote = std::function<void(UINT offset, UINT size, DWORD flags)>;

    // Registers itself in the shared map so Unwrap can turn it back into the real buffer. It takes
    // over the caller's reference to real, which the destructor releases.
    LockRecordingVertexBuffer(IDirect3DVertexBuffer9* real, LockNote note)
        : ForwardingResource(real), m_Note(std::move(note))
    {
        Wrappers()[this] = real;
    }
    virtual ~LockRecordingVertexBuffer()
    {
        // The entry is erased before anything else, so an object later allocated at this address
        // is not taken for a wrapper by Unwrap.
        Wrappers().erase(this);
        m_pReal->Release();
    }

    // The real buffer behind a wrapper; any other buffer unchanged.
    static IDirect3DVertexBuffer9* Unwrap(IDirect3DVertexBuffer9* buffer)
    {
        // A lookup by pointer: any buffer not made through this wrapper, null included, comes back
        // as given.
        const auto found = Wrappers().find(buffer);
        return found != Wrappers().end() ? found->second : buffer;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Every interface answered points at the wrapper, never the real buffer, so callers keep
        // going through the recorded Lock.
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirect3DResource9) ||
            IsEqualGUID(riid, IID_IDirect3DVertexBuffer9)) {
            *object = static_cast<IDirect3DVertexBuffer9*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The wrapper keeps its own count, starting at 1 for the reference CreateVertexBuffer hands
    // out. The real buffer keeps only the single reference the wrapper holds.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_nRefs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        // The note runs before the real Lock, so a Lock that then fails is still recorded.
        m_Note(offset, size, flags);
        return m_pReal->Lock(offset, size, data, flags);
    }
    HRESULT STDMETHODCALLTYPE Unlock() override { return m_pReal->Unlock(); }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) override { return m_pReal->GetDesc(desc); }

private:
    // Each live wrapper with its real buffer.
    static std::map<IDirect3DVertexBuffer9*, IDirect3DVertexBuffer9*>& Wrappers()
    {
        // A function-local static, so the map exists before the first wrapper registers; it is
        // shared by the wrappers of every RecordingDevice.
        static std::map<IDirect3DVertexBuffer9*, IDirect3DVertexBuffer9*> wrappers;
        return wrappers;
    }

    // Called with each Lock's offset, size and flags; CreateVertexBuffer binds it to Note on the
    // device that made the buffer.
    LockNote m_Note;
    ULONG m_nRefs = 1;
};

// Copies of what a captured call's pointers point to; empty for a null pointer.
template <class T> std::vector<T> CopyOf(const T* data, size_t count)
{
    // A null pointer gives an empty vector, and Data turns that back into null, so Replay passes
    // null where the original call did. A non-null pointer with a count of 0 also gives an empty
    // vector, and so replays as null.
    return data ? std::vector<T>(data, data + count) : std::vector<T>();
}

std::vector<unsigned char> CopyBytes(const void* data, size_t size)
{
    return CopyOf(static_cast<const unsigned char*>(data), size);
}

// The copy as the call takes it: null where the original pointer was null.
template <class T> const T* Data(const std::vector<T>& copy)
{
    return copy.empty() ? nullptr : copy.data();
}

// The vertices (or indices) a draw of `count` primitives of the type reads.
size_t VerticesOf(D3DPRIMITIVETYPE type, UINT count)
{
    // Vertices read per primitive type: a list of n lines reads 2n and a strip of n lines reads n
    // + 1. The default gives n + 2, the count for triangle strips and fans; for example, 4 strip
    // triangles read 6 vertices.
    switch (type) {
    case D3DPT_POINTLIST:
        return count;
    case D3DPT_LINELIST:
        return 2 * static_cast<size_t>(count);
    case D3DPT_LINESTRIP:
        return static_cast<size_t>(count) + 1;
    case D3DPT_TRIANGLELIST:
        return 3 * static_cast<size_t>(count);
    default:
        return static_cast<size_t>(count) + 2;
    }
}

} // namespace

// The constructor only stores the device, and Release never ends this object, so the caller keeps
// ownership of both.
RecordingDevice::RecordingDevice(IDirect3DDevice9* device) : m_pDevice(device) {}

RecordingDevice::~RecordingDevice()
{
    // Releases the objects that captured calls still hold; the real device is left alone.
    ClearCapture();
}

HRESULT RecordingDevice::Replay() const
{
    // Every captured call runs even after one fails, and the first failure is returned: results
    // S_OK, E_FAIL, D3DERR_INVALIDCALL give E_FAIL.
    HRESULT first = D3D_OK;
    for (const CapturedCall& call : m_Captured) {
        const HRESULT result = call(m_pDevice);
        if (FAILED(result) && SUCCEEDED(first))
            first = result;
    }
    return first;
}

void RecordingDevice::ClearCapture()
{
    // Drops every captured call first, then releases each object in m_Held, leaving an empty
    // capture for the next round.
    m_Captured.clear();
    for (IUnknown* object : m_Held)
        object->Release();
    m_Held.clear();
}

void RecordingDevice::CapturePresent(const RECT* source, const RECT* destination, HWND window,
                                     const RGNDATA* dirtyRegion)
{
    // The dirty region is copied as its header plus nRgnSize bytes of rectangles, the size the
    // RGNDATA gives for itself. The two rectangles are copied singly.
    const std::vector<unsigned char> region =
        dirtyRegion ? CopyBytes(dirtyRegion, sizeof(RGNDATAHEADER) + dirtyRegion->rdh.nRgnSize)
                    : std::vector<unsigned char>();
    // At replay the before-present hook runs just before the replayed Present, as it does for a
    // live one.
    Capture([this, s = CopyOf(source, 1), t = CopyOf(destination, 1), window, region](IDirect3DDevice9* d) {
        if (m_BeforePresent)
            m_BeforePresent();
        return d->Present(Data(s), Data(t), window, reinterpret_cast<const RGNDATA*>(Data(region)));
    });
}

unsigned RecordingDevice::Count(Call call) const
{
    // Counts every kept record of that call, whichever method kept it. Records exist only for
    // calls made while recording was on.
    return static_cast<unsigned>(
        std::count_if(m_Records.begin(), m_Records.end(), [call](const Record& r) { return r.call == call; }));
}

D3DCAPS9& RecordingDevice::OverrideCaps()
{
    // The first call snapshots the real caps; later calls return the same copy for the test to
    // edit. From then on GetDeviceCaps and CreateVertexShader use that copy.
    if (!m_bCapsOverridden) {
        m_pDevice->GetDeviceCaps(&m_Caps);
        m_bCapsOverridden = true;
    }
    return m_Caps;
}

void RecordingDevice::ScriptResult(Call call, HRESULT result, unsigned times)
{
    // Each repetition adds one entry, so times = 3 makes the next three calls of that kind return
    // result, and times = 0 adds nothing. Entries for different calls may sit in any order, since
    // lookup matches by call.
    for (unsigned i = 0; i < times; ++i)
        m_Scripts.emplace_back(call, result);
}

void RecordingDevice::Keep(Record record)
{
    m_Records.push_back(std::move(record));
    // The listener runs after the record is stored, so a Count made inside it already includes
    // this record.
    if (m_Listener)
        m_Listener(m_Records.back());
}

void RecordingDevice::Note(Call call, DWORD index, DWORD type, DWORD value)
{
    // Records nothing while recording is off; scripts found through Scripted still apply then.
    if (m_bRecording)
        Keep({call, index, type, value});
}

void RecordingDevice::NoteObject(Call call, DWORD index, const void* object)
{
    if (!m_bRecording)
        return;
    Record record = {call, index, 0, 0};
    record.object = object;
    Keep(std::move(record));
}

void RecordingDevice::NoteConstants(Call call, UINT startRegister, const float* data, UINT count)
{
    if (!m_bRecording)
        return;
    Record record = {call, startRegister, 0, count};
    // Each float constant register holds four floats, so count = 2 copies 8 values. Null data
    // leaves the floats empty while value still records the count.
    if (data)
        record.floats.assign(data, data + 4 * static_cast<size_t>(count));
    Keep(std::move(record));
}

bool RecordingDevice::Scripted(Call call, HRESULT* result, DWORD value)
{
    // The call is noted before the script lookup, so a scripted call shows in the records like a
    // real one. value carries whatever each caller passes, such as a width, length or index. Only
    // the first matching entry is used, and it is removed.
    Note(call, 0, 0, value);
    const auto it = std::find_if(m_Scripts.begin(), m_Scripts.end(),
                                 [call](const std::pair<Call, HRESULT>& s) { return s.first == call; });
    if (it == m_Scripts.end())
        return false;
    *result = it->second;
    m_Scripts.erase(it);
    return true;
}

HRESULT RecordingDevice::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Only IUnknown and IDirect3DDevice9 are answered, both with this wrapper, so code under test
    // cannot reach the real device through QueryInterface.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirect3DDevice9)) {
        *object = static_cast<IDirect3DDevice9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG RecordingDevice::AddRef()
{
    return ++m_nRefs;
}

ULONG RecordingDevice::Release()
{
    // Never goes below 1 and never deletes, so releases by code under test cannot end an object
    // the test owns.
    return m_nRefs > 1 ? --m_nRefs : 1;
}

HRESULT RecordingDevice::TestCooperativeLevel()
{
    HRESULT result;
    if (Scripted(Call::TestCooperativeLevel, &result))
        return result;
    return m_pDevice->TestCooperativeLevel();
}

HRESULT RecordingDevice::GetDeviceCaps(D3DCAPS9* caps)
{
    // Until OverrideCaps has been called the real caps pass through; after that the edited copy is
    // returned.
    if (!m_bCapsOverridden)
        return m_pDevice->GetDeviceCaps(caps);
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = m_Caps;
    return D3D_OK;
}

HRESULT RecordingDevice::Reset(D3DPRESENT_PARAMETERS* presentParameters)
{
    HRESULT result;
    if (Scripted(Call::Reset, &result))
        return result;
    return m_pDevice->Reset(presentParameters);
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE type, DWORD value)
{
    // Capturing depends on m_bCapturing alone and recording on m_bRecording, so either can run
    // without the other, and the real call always follows.
    if (m_bCapturing)
        Capture([=](IDirect3DDevice9* d) { return d->SetRenderState(type, value); });
    Note(Call::SetRenderState, 0, type, value);
    return m_pDevice->SetRenderState(type, value);
}

HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (m_bCapturing)
        Capture([=](IDirect3DDevice9* d) { return d->SetTextureStageState(stage, type, value); });
    Note(Call::SetTextureStageState, stage, type, value);
    return m_pDevice->SetTextureStageState(stage, type, value);
}

HRESULT RecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (m_bCapturing)
        Capture([=](IDirect3DDevice9* d) { return d->SetSamplerState(sampler, type, value); });
    Note(Call::SetSamplerState, sampler, type, value);
    return m_pDevice->SetSamplerState(sampler, type, value);
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    if (m_bCapturing)
        Capture([=, m = CopyOf(matrix, 1)](IDirect3DDevice9* d) { return d->SetTransform(type, Data(m)); });
    // Only the transform type is recorded; the matrix itself is kept only in a capture.
    Note(Call::SetTransform, 0, type);
    return m_pDevice->SetTransform(type, matrix);
}

HRESULT RecordingDevice::LightEnable(DWORD index, BOOL enable)
{
    if (m_bCapturing)
        Capture([=](IDirect3DDevice9* d) { return d->LightEnable(index, enable); });
    Note(Call::LightEnable, index, 0, static_cast<DWORD>(enable));
    return m_pDevice->LightEnable(index, enable);
}

HRESULT RecordingDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (m_bCapturing)
        Capture([=, l = CopyOf(light, 1)](IDirect3DDevice9* d) { return d->SetLight(index, Data(l)); });
    // The light's type is recorded as the value; a null light records 0.
    Note(Call::SetLight, index, 0, light ? static_cast<DWORD>(light->Type) : 0);
    return m_pDevice->SetLight(index, light);
}

HRESULT RecordingDevice::SetClipPlane(DWORD index, const float* plane)
{
    if (m_bCapturing)
        Capture([=, p = CopyOf(plane, 4)](IDirect3DDevice9* d) { return d->SetClipPlane(index, Data(p)); });
    Note(Call::SetClipPlane, index);
    return m_pDevice->SetClipPlane(index, plane);
}

HRESULT RecordingDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* presentParameters,
                                                   IDirect3DSwapChain9** swapChain)
{
    HRESULT result;
    if (Scripted(Call::CreateAdditionalSwapChain, &result)) {
        // Only the scripted path is recorded here; a call with no script goes to the device after
        // being noted by Scripted.
        if (swapChain)
            *swapChain = nullptr;
        return result;
    }
    return m_pDevice->CreateAdditionalSwapChain(presentParameters, swapChain);
}

HRESULT RecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                       D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared)
{
    HRESULT result;
    // The width goes into the record's value, so a test can tell which creation met the script,
    // for example textures of widths 256 and 512.
    if (Scripted(Call::CreateTexture, &result, width)) {
        // On a scripted result the out pointer is nulled, so callers that check the pointer rather
        // than the HRESULT see no object.
        if (texture)
            *texture = nullptr;
        return result;
    }
    return m_pDevice->CreateTexture(width, height, levels, usage, format, pool, texture, shared);
}

HRESULT RecordingDevice::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                             D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                             HANDLE* shared)
{
    HRESULT result;
    if (Scripted(Call::CreateVolumeTexture, &result, width)) {
        if (texture)
            *texture = nullptr;
        return result;
    }
    return m_pDevice->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture, shared);
}

HRESULT RecordingDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DCubeTexture9** texture, HANDLE* shared)
{
    HRESULT result;
    if (Scripted(Call::CreateCubeTexture, &result, edge)) {
        if (texture)
            *texture = nullptr;
        return result;
    }
    return m_pDevice->CreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            IDirect3DVertexBuffer9** buffer, HANDLE* shared)
{
    HRESULT result;
    if (Scripted(Call::CreateVertexBuffer, &result, length)) {
        if (buffer)
            *buffer = nullptr;
        return result;
    }
    result = m_pDevice->CreateVertexBuffer(length, usage, fvf, pool, buffer, shared);
    // Wrapping happens only on a real success with a returned buffer. The wrapper takes the
    // reference the real call returned, so the caller gets one reference to the wrapper, and its
    // last Release ends both.
    if (SUCCEEDED(result) && buffer && *buffer && m_bWrapVertexBuffers)
        *buffer = new LockRecordingVertexBuffer(*buffer, [this](UINT offset, UINT size, DWORD flags) {
            // A Lock is recorded as LockVertexBuffer with the offset as index, the size as type
            // and the flags as value; Note drops it while recording is off.
            Note(Call::LockVertexBuffer, offset, size, flags);
        });
    return result;
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DIndexBuffer9** buffer, HANDLE* shared)
{
    HRESULT result;
    if (Scripted(Call::CreateIndexBuffer, &result, length)) {
        if (buffer)
            *buffer = nullptr;
        return result;
    }
    return m_pDevice->CreateIndexBuffer(length, usage, format, pool, buffer, shared);
}

HRESULT RecordingDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                            DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared)
{
    HRESULT result;
    if (Scripted(Call::CreateRenderTarget, &result, width)) {
        if (surface)
            *surface = nullptr;
        return result;
    }
    return m_pDevice->CreateRenderTarget(width, height, format, multiSample, quality, lockable, surface, shared);
}

HRESULT RecordingDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                   D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                   IDirect3DSurface9** surface, HANDLE* shared)
{
    HRESULT result;
    if (Scripted(Call::CreateDepthStencilSurface, &result, width)) {
        if (surface)
            *surface = nullptr;
        return result;
    }
    return m_pDevice->CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, surface, shared);
}

HRESULT RecordingDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                     IDirect3DSurface9** surface, HANDLE* shared)
{
    HRESULT result;
    if (Scripted(Call::CreateOffscreenPlainSurface, &result, width)) {
        if (surface)
            *surface = nullptr;
        return result;
    }
    return m_pDevice->CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
}

HRESULT RecordingDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock)
{
    HRESULT result;
    if (Scripted(Call::CreateStateBlock, &result)) {
        if (stateBlock)
            *stateBlock = nullptr;
        return result;
    }
    return m_pDevice->CreateStateBlock(type, stateBlock);
}

HRESULT RecordingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                 IDirect3DVertexDeclaration9** declaration)
{
    HRESULT result;
    if (Scripted(Call::CreateVertexDeclaration, &result)) {
        if (declaration)
            *declaration = nullptr;
        return result;
    }
    return m_pDevice->CreateVertexDeclaration(elements, declaration);
}

HRESULT RecordingDevice::CreateVertexShader(const DWORD* byteCode, IDirect3DVertexShader9** shader)
{
    HRESULT result;
    if (Scripted(Call::CreateVertexShader, &result)) {
        if (shader)
            *shader = nullptr;
        return result;
    }
    // The version token opens the byte code, major and minor version in its low 16 bits.
    if (m_bCapsOverridden && byteCode && (byteCode[0] & 0xFFFF) > (m_Caps.VertexShaderVersion & 0xFFFF)) {
        // A shader whose version is above the overridden VertexShaderVersion is refused: vs_3_0
        // (low word 0x0300) against caps of 0x0200 gives D3DERR_INVALIDCALL.
        if (shader)
            *shader = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return m_pDevice->CreateVertexShader(byteCode, shader);
}

HRESULT RecordingDevice::CreatePixelShader(const DWORD* byteCode, IDirect3DPixelShader9** shader)
{
    HRESULT result;
    if (Scripted(Call::CreatePixelShader, &result)) {
        if (shader)
            *shader = nullptr;
        return result;
    }
    // Pixel shaders get scripting only, with no version check against overridden caps.
    return m_pDevice->CreatePixelShader(byteCode, shader);
}

HRESULT RecordingDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    HRESULT result;
    if (Scripted(Call::CreateQuery, &result)) {
        if (query)
            *query = nullptr;
        return result;
    }
    return m_pDevice->CreateQuery(type, query);
}

// ---- forwarded unchanged ----

UINT RecordingDevice::GetAvailableTextureMem()
{
    return m_pDevice->GetAvailableTextureMem();
}

HRESULT RecordingDevice::EvictManagedResources()
{
    return m_pDevice->EvictManagedResources();
}

HRESULT RecordingDevice::GetDirect3D(IDirect3D9** ppD3D9)
{
    return m_pDevice->GetDirect3D(ppD3D9);
}

HRESULT RecordingDevice::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode)
{
    return m_pDevice->GetDisplayMode(iSwapChain, pMode);
}

HRESULT RecordingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters)
{
    return m_pDevice->GetCreationParameters(pParameters);
}

HRESULT RecordingDevice::SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap)
{
    return m_pDevice->SetCursorProperties(XHotSpot, YHotSpot, pCursorBitmap);
}

void RecordingDevice::SetCursorPosition(int X, int Y, DWORD Flags)
{
    m_pDevice->SetCursorPosition(X, Y, Flags);
}

BOOL RecordingDevice::ShowCursor(BOOL bShow)
{
    return m_pDevice->ShowCursor(bShow);
}

HRESULT RecordingDevice::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain)
{
    return m_pDevice->GetSwapChain(iSwapChain, pSwapChain);
}

UINT RecordingDevice::GetNumberOfSwapChains()
{
    return m_pDevice->GetNumberOfSwapChains();
}

HRESULT RecordingDevice::Present(const RECT* src_rect, const RECT* dst_rect, HWND dst_window_override,
                                 const RGNDATA* dirty_region)
{
    // The capture comes first, then the before-present hook, then the script, so the hook runs
    // even for a scripted Present that never reaches the device.
    if (m_bCapturing)
        CapturePresent(src_rect, dst_rect, dst_window_override, dirty_region);
    if (m_BeforePresent)
        m_BeforePresent();
    HRESULT result = S_OK;
    if (Scripted(Call::Present, &result))
        return result;
    return m_pDevice->Present(src_rect, dst_rect, dst_window_override, dirty_region);
}

HRESULT RecordingDevice::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                       IDirect3DSurface9** ppBackBuffer)
{
    return m_pDevice->GetBackBuffer(iSwapChain, iBackBuffer, Type, ppBackBuffer);
}

HRESULT RecordingDevice::GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus)
{
    return m_pDevice->GetRasterStatus(iSwapChain, pRasterStatus);
}

HRESULT RecordingDevice::SetDialogBoxMode(BOOL bEnableDialogs)
{
    return m_pDevice->SetDialogBoxMode(bEnableDialogs);
}

void RecordingDevice::SetGammaRamp(UINT swapchain_idx, DWORD flags, const D3DGAMMARAMP* ramp)
{
    // Every non-null ramp is kept in order, whether or not recording is on, and the call still
    // reaches the device.
    if (ramp)
        m_GammaRamps.push_back(*ramp);
    m_pDevice->SetGammaRamp(swapchain_idx, flags, ramp);
}

void RecordingDevice::GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp)
{
    m_pDevice->GetGammaRamp(iSwapChain, pRamp);
}

HRESULT RecordingDevice::UpdateSurface(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                       IDirect3DSurface9* dst_surface, const POINT* dst_point)
{
    // Surfaces are held rather than copied, so replay uses the same surfaces with whatever
    // contents they have by then. Rectangles and points are copied by value.
    if (m_bCapturing)
        Capture([=, s = Hold(src_surface), r = CopyOf(src_rect, 1), t = Hold(dst_surface),
                 p = CopyOf(dst_point, 1)](IDirect3DDevice9* d) { return d->UpdateSurface(s, Data(r), t, Data(p)); });
    return m_pDevice->UpdateSurface(src_surface, src_rect, dst_surface, dst_point);
}

HRESULT RecordingDevice::UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                       IDirect3DBaseTexture9* pDestinationTexture)
{
    if (m_bCapturing)
        Capture([s = Hold(pSourceTexture), t = Hold(pDestinationTexture)](IDirect3DDevice9* d) {
            return d->UpdateTexture(s, t);
        });
    return m_pDevice->UpdateTexture(pSourceTexture, pDestinationTexture);
}

HRESULT RecordingDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface)
{
    if (m_bCapturing)
        Capture([s = Hold(pRenderTarget), t = Hold(pDestSurface)](IDirect3DDevice9* d) {
            return d->GetRenderTargetData(s, t);
        });
    return m_pDevice->GetRenderTargetData(pRenderTarget, pDestSurface);
}

HRESULT RecordingDevice::GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface)
{
    return m_pDevice->GetFrontBufferData(iSwapChain, pDestSurface);
}

HRESULT RecordingDevice::StretchRect(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                     IDirect3DSurface9* dst_surface, const RECT* dst_rect, D3DTEXTUREFILTERTYPE filter)
{
    if (m_bCapturing)
        Capture([=, s = Hold(src_surface), r = CopyOf(src_rect, 1), t = Hold(dst_surface), q = CopyOf(dst_rect, 1)](
                    IDirect3DDevice9* d) { return d->StretchRect(s, Data(r), t, Data(q), filter); });
    return m_pDevice->StretchRect(src_surface, src_rect, dst_surface, dst_rect, filter);
}

HRESULT RecordingDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    if (m_bCapturing)
        Capture([=, s = Hold(surface), r = CopyOf(rect, 1)](IDirect3DDevice9* d) {
            return d->ColorFill(s, Data(r), color);
        });
    return m_pDevice->ColorFill(surface, rect, color);
}

HRESULT RecordingDevice::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget)
{
    if (m_bCapturing)
        Capture([=, s = Hold(pRenderTarget)](IDirect3DDevice9* d) { return d->SetRenderTarget(RenderTargetIndex, s); });
    HRESULT result;
    // The capture precedes the script, so a scripted SetRenderTarget is still replayed on a device
    // later.
    if (Scripted(Call::SetRenderTarget, &result, RenderTargetIndex))
        return result;
    return m_pDevice->SetRenderTarget(RenderTargetIndex, pRenderTarget);
}

HRESULT RecordingDevice::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget)
{
    HRESULT result;
    if (Scripted(Call::GetRenderTarget, &result, RenderTargetIndex)) {
        if (ppRenderTarget)
            *ppRenderTarget = nullptr;
        return result;
    }
    return m_pDevice->GetRenderTarget(RenderTargetIndex, ppRenderTarget);
}

HRESULT RecordingDevice::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil)
{
    if (m_bCapturing)
        Capture([s = Hold(pNewZStencil)](IDirect3DDevice9* d) { return d->SetDepthStencilSurface(s); });
    // A record is kept only when both memory-draw recording and recording are on. The script is
    // looked up directly rather than through Scripted, so no other record is added.
    if (m_bRecordMemoryDraws)
        NoteObject(Call::SetDepthStencilSurface, 0, pNewZStencil);
    const auto it = std::find_if(m_Scripts.begin(), m_Scripts.end(), [](const std::pair<Call, HRESULT>& s) {
        return s.first == Call::SetDepthStencilSurface;
    });
    if (it != m_Scripts.end()) {
        const HRESULT result = it->second;
        m_Scripts.erase(it);
        return result;
    }
    return m_pDevice->SetDepthStencilSurface(pNewZStencil);
}

HRESULT RecordingDevice::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface)
{
    HRESULT result;
    if (Scripted(Call::GetDepthStencilSurface, &result)) {
        if (ppZStencilSurface)
            *ppZStencilSurface = nullptr;
        return result;
    }
    return m_pDevice->GetDepthStencilSurface(ppZStencilSurface);
}

HRESULT RecordingDevice::BeginScene()
{
    if (m_bCapturing)
        Capture([](IDirect3DDevice9* d) { return d->BeginScene(); });
    // A script here is consumed without any record; with no script the call goes to the device.
    const auto it = std::find_if(m_Scripts.begin(), m_Scripts.end(),
                                 [](const std::pair<Call, HRESULT>& s) { return s.first == Call::BeginScene; });
    if (it == m_Scripts.end())
        return m_pDevice->BeginScene();
    const HRESULT result = it->second;
    m_Scripts.erase(it);
    return result;
}

HRESULT RecordingDevice::EndScene()
{
    if (m_bCapturing)
        Capture([](IDirect3DDevice9* d) { return d->EndScene(); });
    return m_pDevice->EndScene();
}

HRESULT RecordingDevice::Clear(DWORD rect_count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                               DWORD stencil)
{
    if (m_bCapturing)
        Capture([=, r = CopyOf(rects, rect_count)](IDirect3DDevice9* d) {
            return d->Clear(rect_count, Data(r), flags, color, z, stencil);
        });
    return m_pDevice->Clear(rect_count, rects, flags, color, z, stencil);
}

HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix)
{
    return m_pDevice->GetTransform(State, pMatrix);
}

HRESULT RecordingDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (m_bCapturing)
        Capture([=, m = CopyOf(matrix, 1)](IDirect3DDevice9* d) { return d->MultiplyTransform(state, Data(m)); });
    return m_pDevice->MultiplyTransform(state, matrix);
}

HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (m_bCapturing)
        Capture([v = CopyOf(viewport, 1)](IDirect3DDevice9* d) { return d->SetViewport(Data(v)); });
    HRESULT result;
    // The viewport width is the record's value; a null viewport records 0.
    if (Scripted(Call::SetViewport, &result, viewport ? viewport->Width : 0))
        return result;
    return m_pDevice->SetViewport(viewport);
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT9* pViewport)
{
    return m_pDevice->GetViewport(pViewport);
}

HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL9* material)
{
    if (m_bCapturing)
        Capture([m = CopyOf(material, 1)](IDirect3DDevice9* d) { return d->SetMaterial(Data(m)); });
    if (m_bRecording) {
        Record record = {Call::SetMaterial, 0, 0, 0};
        if (material) {
            // The material is recorded as its floats from Diffuse.r on: four colors of four floats
            // each plus the power, 17 floats.
            const float* values = &material->Diffuse.r;
            record.floats.assign(values, values + sizeof(D3DMATERIAL9) / sizeof(float));
        }
        Keep(std::move(record));
    }
    return m_pDevice->SetMaterial(material);
}

HRESULT RecordingDevice::GetMaterial(D3DMATERIAL9* pMaterial)
{
    return m_pDevice->GetMaterial(pMaterial);
}

HRESULT RecordingDevice::GetLight(DWORD Index, D3DLIGHT9* arg1)
{
    return m_pDevice->GetLight(Index, arg1);
}

HRESULT RecordingDevice::GetLightEnable(DWORD Index, BOOL* pEnable)
{
    return m_pDevice->GetLightEnable(Index, pEnable);
}

HRESULT RecordingDevice::GetClipPlane(DWORD Index, float* pPlane)
{
    return m_pDevice->GetClipPlane(Index, pPlane);
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue)
{
    return m_pDevice->GetRenderState(State, pValue);
}

HRESULT RecordingDevice::BeginStateBlock()
{
    return m_pDevice->BeginStateBlock();
}

HRESULT RecordingDevice::EndStateBlock(IDirect3DStateBlock9** ppSB)
{
    return m_pDevice->EndStateBlock(ppSB);
}

HRESULT RecordingDevice::SetClipStatus(const D3DCLIPSTATUS9* clip_status)
{
    if (m_bCapturing)
        Capture([s = CopyOf(clip_status, 1)](IDirect3DDevice9* d) { return d->SetClipStatus(Data(s)); });
    return m_pDevice->SetClipStatus(clip_status);
}

HRESULT RecordingDevice::GetClipStatus(D3DCLIPSTATUS9* pClipStatus)
{
    return m_pDevice->GetClipStatus(pClipStatus);
}

HRESULT RecordingDevice::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture)
{
    return m_pDevice->GetTexture(Stage, ppTexture);
}

HRESULT RecordingDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture)
{
    if (m_bCapturing)
        Capture([=, t = Hold(pTexture)](IDirect3DDevice9* d) { return d->SetTexture(Stage, t); });
    // Textures are recorded by pointer only, as the record's object, with the stage as index.
    NoteObject(Call::SetTexture, Stage, pTexture);
    return m_pDevice->SetTexture(Stage, pTexture);
}

HRESULT RecordingDevice::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue)
{
    return m_pDevice->GetTextureStageState(Stage, Type, pValue);
}

HRESULT RecordingDevice::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue)
{
    return m_pDevice->GetSamplerState(Sampler, Type, pValue);
}

void RecordingDevice::ScriptValidateDevice(HRESULT result, DWORD passes, unsigned times)
{
    for (unsigned i = 0; i < times; ++i)
        m_ValidateScripts.emplace_back(result, passes);
}

HRESULT RecordingDevice::ValidateDevice(DWORD* pNumPasses)
{
    // ValidateDevice has its own queue, which also sets the pass count, is used in order and is
    // checked before any plain script. A plain script sets the passes to 0.
    if (!m_ValidateScripts.empty()) {
        Note(Call::ValidateDevice);
        // Copied out before pop_front destroys the front entry.
        const std::pair<HRESULT, DWORD> script = m_ValidateScripts.front();
        m_ValidateScripts.pop_front();
        if (pNumPasses)
            *pNumPasses = script.second;
        return script.first;
    }
    HRESULT result;
    if (Scripted(Call::ValidateDevice, &result)) {
        if (pNumPasses)
            *pNumPasses = 0;
        return result;
    }
    return m_pDevice->ValidateDevice(pNumPasses);
}

HRESULT RecordingDevice::SetPaletteEntries(UINT palette_idx, const PALETTEENTRY* entries)
{
    if (m_bCapturing)
        Capture(
            [=, e = CopyOf(entries, 256)](IDirect3DDevice9* d) { return d->SetPaletteEntries(palette_idx, Data(e)); });
    return m_pDevice->SetPaletteEntries(palette_idx, entries);
}

HRESULT RecordingDevice::GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries)
{
    return m_pDevice->GetPaletteEntries(PaletteNumber, pEntries);
}

HRESULT RecordingDevice::SetCurrentTexturePalette(UINT PaletteNumber)
{
    if (m_bCapturing)
        Capture([=](IDirect3DDevice9* d) { return d->SetCurrentTexturePalette(PaletteNumber); });
    return m_pDevice->SetCurrentTexturePalette(PaletteNumber);
}

HRESULT RecordingDevice::GetCurrentTexturePalette(UINT* PaletteNumber)
{
    return m_pDevice->GetCurrentTexturePalette(PaletteNumber);
}

HRESULT RecordingDevice::SetScissorRect(const RECT* rect)
{
    if (m_bCapturing)
        Capture([r = CopyOf(rect, 1)](IDirect3DDevice9* d) { return d->SetScissorRect(Data(r)); });
    return m_pDevice->SetScissorRect(rect);
}

HRESULT RecordingDevice::GetScissorRect(RECT* pRect)
{
    return m_pDevice->GetScissorRect(pRect);
}

HRESULT RecordingDevice::SetSoftwareVertexProcessing(BOOL bSoftware)
{
    if (m_bCapturing)
        Capture([=](IDirect3DDevice9* d) { return d->SetSoftwareVertexProcessing(bSoftware); });
    return m_pDevice->SetSoftwareVertexProcessing(bSoftware);
}

BOOL RecordingDevice::GetSoftwareVertexProcessing()
{
    return m_pDevice->GetSoftwareVertexProcessing();
}

HRESULT RecordingDevice::SetNPatchMode(float nSegments)
{
    if (m_bCapturing)
        Capture([=](IDirect3DDevice9* d) { return d->SetNPatchMode(nSegments); });
    return m_pDevice->SetNPatchMode(nSegments);
}

float RecordingDevice::GetNPatchMode()
{
    return m_pDevice->GetNPatchMode();
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount)
{
    if (m_bCapturing)
        Capture([=](IDirect3DDevice9* d) { return d->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount); });
    return m_pDevice->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE arg0, INT BaseVertexIndex, UINT MinVertexIndex,
                                              UINT NumVertices, UINT startIndex, UINT primCount)
{
    if (m_bCapturing)
        Capture([=](IDirect3DDevice9* d) {
            return d->DrawIndexedPrimitive(arg0, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount);
        });
    // The base vertex index goes in as index (a negative one wraps as a DWORD), the start index as
    // type and the primitive count as value.
    Note(Call::DrawIndexedPrimitive, static_cast<DWORD>(BaseVertexIndex), startIndex, primCount);
    return m_pDevice->DrawIndexedPrimitive(arg0, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount);
}

HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void* data,
                                         UINT stride)
{
    if (m_bCapturing)
        Capture([=, v = CopyBytes(data, VerticesOf(primitive_type, primitive_count) * stride)](IDirect3DDevice9* d) {
            return d->DrawPrimitiveUP(primitive_type, primitive_count, Data(v), stride);
        });
    // Memory draws are recorded only when m_bRecordMemoryDraws is set, with the stride as index,
    // the primitive type as type and the primitive count as value.
    if (m_bRecordMemoryDraws)
        Note(Call::DrawPrimitiveUP, stride, static_cast<DWORD>(primitive_type), primitive_count);
    return m_pDevice->DrawPrimitiveUP(primitive_type, primitive_count, data, stride);
}

HRESULT RecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx, UINT vertex_count,
                                                UINT primitive_count, const void* index_data, D3DFORMAT index_format,
                                                const void* data, UINT stride)
{
    if (m_bCapturing)
        Capture([=,
                 i = CopyBytes(index_data, VerticesOf(primitive_type, primitive_count) *
                                               (index_format == D3DFMT_INDEX32 ? 4u : 2u)),
                 v = CopyBytes(data, (min_vertex_idx + vertex_count) * stride)](IDirect3DDevice9* d) {
            return d->DrawIndexedPrimitiveUP(primitive_type, min_vertex_idx, vertex_count, primitive_count, Data(i),
                                             index_format, Data(v), stride);
        });
    return m_pDevice->DrawIndexedPrimitiveUP(primitive_type, min_vertex_idx, vertex_count, primitive_count, index_data,
                                             index_format, data, stride);
}

HRESULT RecordingDevice::ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                                         IDirect3DVertexBuffer9* pDestBuffer, IDirect3DVertexDeclaration9* pVertexDecl,
                                         DWORD Flags)
{
    if (m_bCapturing)
        Capture(
            [=, b = Hold(LockRecordingVertexBuffer::Unwrap(pDestBuffer)), v = Hold(pVertexDecl)](IDirect3DDevice9* d) {
                return d->ProcessVertices(SrcStartIndex, DestIndex, VertexCount, b, v, Flags);
            });
    return m_pDevice->ProcessVertices(SrcStartIndex, DestIndex, VertexCount,
                                      LockRecordingVertexBuffer::Unwrap(pDestBuffer), pVertexDecl, Flags);
}

HRESULT RecordingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
    if (m_bCapturing)
        Capture([v = Hold(pDecl)](IDirect3DDevice9* d) { return d->SetVertexDeclaration(v); });
    NoteObject(Call::SetVertexDeclaration, 0, pDecl);
    return m_pDevice->SetVertexDeclaration(pDecl);
}

HRESULT RecordingDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl)
{
    return m_pDevice->GetVertexDeclaration(ppDecl);
}

HRESULT RecordingDevice::SetFVF(DWORD FVF)
{
    if (m_bCapturing)
        Capture([=](IDirect3DDevice9* d) { return d->SetFVF(FVF); });
    Note(Call::SetFVF, 0, 0, FVF);
    return m_pDevice->SetFVF(FVF);
}

HRESULT RecordingDevice::GetFVF(DWORD* pFVF)
{
    return m_pDevice->GetFVF(pFVF);
}

HRESULT RecordingDevice::SetVertexShader(IDirect3DVertexShader9* pShader)
{
    if (m_bCapturing)
        Capture([s = Hold(pShader)](IDirect3DDevice9* d) { return d->SetVertexShader(s); });
    NoteObject(Call::SetVertexShader, 0, pShader);
    return m_pDevice->SetVertexShader(pShader);
}

HRESULT RecordingDevice::GetVertexShader(IDirect3DVertexShader9** ppShader)
{
    return m_pDevice->GetVertexShader(ppShader);
}

HRESULT RecordingDevice::SetVertexShaderConstantF(UINT reg_idx, const float* data, UINT count)
{
    if (m_bCapturing)
        Capture([=, c = CopyOf(data, 4 * count)](IDirect3DDevice9* d) {
            return d->SetVertexShaderConstantF(reg_idx, Data(c), count);
        });
    // Of the shader constants, only the float sets are recorded; integer and boolean constants are
    // captured but never recorded.
    NoteConstants(Call::SetVertexShaderConstantF, reg_idx, data, count);
    return m_pDevice->SetVertexShaderConstantF(reg_idx, data, count);
}

HRESULT RecordingDevice::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount)
{
    return m_pDevice->GetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
}

HRESULT RecordingDevice::SetVertexShaderConstantI(UINT reg_idx, const int* data, UINT count)
{
    if (m_bCapturing)
        Capture([=, c = CopyOf(data, 4 * count)](IDirect3DDevice9* d) {
            return d->SetVertexShaderConstantI(reg_idx, Data(c), count);
        });
    return m_pDevice->SetVertexShaderConstantI(reg_idx, data, count);
}

HRESULT RecordingDevice::GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount)
{
    return m_pDevice->GetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount);
}

HRESULT RecordingDevice::SetVertexShaderConstantB(UINT reg_idx, const BOOL* data, UINT count)
{
    if (m_bCapturing)
        Capture([=, c = CopyOf(data, count)](IDirect3DDevice9* d) {
            return d->SetVertexShaderConstantB(reg_idx, Data(c), count);
        });
    return m_pDevice->SetVertexShaderConstantB(reg_idx, data, count);
}

HRESULT RecordingDevice::GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount)
{
    return m_pDevice->GetVertexShaderConstantB(StartRegister, pConstantData, BoolCount);
}

HRESULT RecordingDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                         UINT Stride)
{
    if (m_bCapturing)
        Capture([=, b = Hold(LockRecordingVertexBuffer::Unwrap(pStreamData))](IDirect3DDevice9* d) {
            return d->SetStreamSource(StreamNumber, b, OffsetInBytes, Stride);
        });
    if (m_bRecording) {
        Record record = {Call::SetStreamSource, StreamNumber, OffsetInBytes, Stride};
        // The record holds the unwrapped buffer, the same pointer the real device receives.
        record.object = LockRecordingVertexBuffer::Unwrap(pStreamData);
        Keep(std::move(record));
    }
    return m_pDevice->SetStreamSource(StreamNumber, LockRecordingVertexBuffer::Unwrap(pStreamData), OffsetInBytes,
                                      Stride);
}

HRESULT RecordingDevice::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* OffsetInBytes,
                                         UINT* pStride)
{
    return m_pDevice->GetStreamSource(StreamNumber, ppStreamData, OffsetInBytes, pStride);
}

HRESULT RecordingDevice::SetStreamSourceFreq(UINT StreamNumber, UINT Divider)
{
    if (m_bCapturing)
        Capture([=](IDirect3DDevice9* d) { return d->SetStreamSourceFreq(StreamNumber, Divider); });
    return m_pDevice->SetStreamSourceFreq(StreamNumber, Divider);
}

HRESULT RecordingDevice::GetStreamSourceFreq(UINT StreamNumber, UINT* Divider)
{
    return m_pDevice->GetStreamSourceFreq(StreamNumber, Divider);
}

HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData)
{
    if (m_bCapturing)
        Capture([b = Hold(pIndexData)](IDirect3DDevice9* d) { return d->SetIndices(b); });
    NoteObject(Call::SetIndices, 0, pIndexData);
    return m_pDevice->SetIndices(pIndexData);
}

HRESULT RecordingDevice::GetIndices(IDirect3DIndexBuffer9** ppIndexData)
{
    return m_pDevice->GetIndices(ppIndexData);
}

HRESULT RecordingDevice::SetPixelShader(IDirect3DPixelShader9* pShader)
{
    if (m_bCapturing)
        Capture([s = Hold(pShader)](IDirect3DDevice9* d) { return d->SetPixelShader(s); });
    NoteObject(Call::SetPixelShader, 0, pShader);
    return m_pDevice->SetPixelShader(pShader);
}

HRESULT RecordingDevice::GetPixelShader(IDirect3DPixelShader9** ppShader)
{
    return m_pDevice->GetPixelShader(ppShader);
}

HRESULT RecordingDevice::SetPixelShaderConstantF(UINT reg_idx, const float* data, UINT count)
{
    if (m_bCapturing)
        Capture([=, c = CopyOf(data, 4 * count)](IDirect3DDevice9* d) {
            return d->SetPixelShaderConstantF(reg_idx, Data(c), count);
        });
    NoteConstants(Call::SetPixelShaderConstantF, reg_idx, data, count);
    return m_pDevice->SetPixelShaderConstantF(reg_idx, data, count);
}

HRESULT RecordingDevice::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount)
{
    return m_pDevice->GetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
}

HRESULT RecordingDevice::SetPixelShaderConstantI(UINT reg_idx, const int* data, UINT count)
{
    if (m_bCapturing)
        Capture([=, c = CopyOf(data, 4 * count)](IDirect3DDevice9* d) {
            return d->SetPixelShaderConstantI(reg_idx, Data(c), count);
        });
    return m_pDevice->SetPixelShaderConstantI(reg_idx, data, count);
}

HRESULT RecordingDevice::GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount)
{
    return m_pDevice->GetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount);
}

HRESULT RecordingDevice::SetPixelShaderConstantB(UINT reg_idx, const BOOL* data, UINT count)
{
    if (m_bCapturing)
        Capture([=, c = CopyOf(data, count)](IDirect3DDevice9* d) {
            return d->SetPixelShaderConstantB(reg_idx, Data(c), count);
        });
    return m_pDevice->SetPixelShaderConstantB(reg_idx, data, count);
}

HRESULT RecordingDevice::GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount)
{
    return m_pDevice->GetPixelShaderConstantB(StartRegister, pConstantData, BoolCount);
}

HRESULT RecordingDevice::DrawRectPatch(UINT handle, const float* segment_count, const D3DRECTPATCH_INFO* patch_info)
{
    // Patch calls are neither captured, recorded nor scripted.
    return m_pDevice->DrawRectPatch(handle, segment_count, patch_info);
}

HRESULT RecordingDevice::DrawTriPatch(UINT handle, const float* segment_count, const D3DTRIPATCH_INFO* patch_info)
{
    return m_pDevice->DrawTriPatch(handle, segment_count, patch_info);
}

HRESULT RecordingDevice::DeletePatch(UINT Handle)
{
    return m_pDevice->DeletePatch(Handle);
}
