// The Direct3D test kit. RealDevice (RealDevice.h) is a real Wine device on a hidden window
// with pixel readback. RecordingDevice wraps such a device: every call is forwarded to it, and
// the calls a state cache makes (Set*State, SetTransform, LightEnable, SetLight, SetClipPlane)
// are recorded in order, together with TestCooperativeLevel, Reset, Present, every Create*
// call, SetFVF, SetStreamSource, SetIndices and DrawIndexedPrimitive (and, on request,
// vertex-buffer locks, and DrawPrimitiveUP with SetDepthStencilSurface), the
// render-target and viewport calls of render-to-texture code (GetRenderTarget,
// GetDepthStencilSurface, SetRenderTarget, SetViewport) and SetMaterial; a listener set with SetListener hears
// of every record as it is made. What an effect pass sends past the cache is recorded too:
// SetTexture, SetPixelShader, SetVertexShader,
// SetVertexDeclaration (each with the object passed) and SetPixelShaderConstantF and
// SetVertexShaderConstantF (with the start register, the count and the floats), and
// ValidateDevice, whose result and pass count a test can script (ScriptValidateDevice).
// Because a device under Xvfb is never lost and its caps never vary, a test can also script
// the results of those last calls and override the caps, e.g.:
//     RealDevice real;
//     RecordingDevice device(real.Device());
//     device.OverrideCaps().DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;   // no stream offsets
//     device.ScriptResult(RecordingDevice::Call::Reset, D3DERR_DEVICELOST);
//     ... code under test gets &device ...
//     EXPECT_EQ(device.Count(RecordingDevice::Call::SetRenderState), 1u);
// A scripted call is not forwarded: it returns the scripted result (outputs set to null).
// The test owns the RecordingDevice; AddRef/Release only count and never delete it.
// Capture mode (CaptureCalls) keeps the calls that set state or draw, in order, to make them
// again on the real device (Replay): e.g. one frame captured once, replayed many times.
#pragma once

#include <d3d9.h>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

class RecordingDevice : public IDirect3DDevice9
{
public:
    enum class Call
    {
        SetRenderState,
        SetTextureStageState,
        SetSamplerState,
        SetTransform,
        LightEnable,
        SetLight,
        SetClipPlane,
        TestCooperativeLevel,
        Reset,
        CreateAdditionalSwapChain,
        CreateTexture,
        CreateVolumeTexture,
        CreateCubeTexture,
        CreateVertexBuffer,
        CreateIndexBuffer,
        CreateRenderTarget,
        CreateDepthStencilSurface,
        CreateOffscreenPlainSurface,
        CreateStateBlock,
        CreateVertexDeclaration,
        CreateVertexShader,
        CreatePixelShader,
        CreateQuery,
        Present,
        SetTexture,
        SetPixelShader,
        SetVertexShader,
        SetVertexDeclaration,
        SetPixelShaderConstantF,
        SetVertexShaderConstantF,
        SetStreamSource,
        DrawIndexedPrimitive,
        LockVertexBuffer,
        ValidateDevice,
        GetRenderTarget,
        GetDepthStencilSurface,
        SetRenderTarget,
        SetViewport,
        SetMaterial,
        SetFVF,
        SetIndices,
        // Recorded while RecordMemoryDraws is on (SetDepthStencilSurface is scriptable always).
        SetDepthStencilSurface,
        DrawPrimitiveUP,
        // Scripted only: BeginScene answers a scripted result but is never recorded.
        BeginScene
    };

    // index: stage, sampler, light or clip-plane index; type: state or transform type;
    // value: the state value or light enable as passed, the light type, the length of a
    // created buffer or the width (edge) of a created texture or surface; 0 otherwise.
    // For SetTexture index is the stage; for the shader constants index is the start register
    // and value the count of float4 registers. object: the texture, shader or declaration
    // passed; floats: the constants' 4 × count floats.
    // SetStreamSource: index the stream, type the byte offset, value the stride, object the
    // buffer (null to unbind). SetFVF: value the FVF code. SetIndices: object the index buffer.
    // SetMaterial: floats the 17 floats of the colour record (Diffuse, Ambient, Specular,
    // Emissive, Power).
    // DrawIndexedPrimitive: index the base vertex index, type the start index, value the
    // primitive count. DrawPrimitiveUP: index the stride, type the primitive type, value the
    // primitive count. SetDepthStencilSurface: object the surface (null to detach). LockVertexBuffer (see
    // RecordVertexBufferLocks): index the byte offset, type the size, value the lock flags.
    struct Record
    {
        Call call;
        DWORD index;
        DWORD type;
        DWORD value;
        const void* object = nullptr;
        std::vector<float> floats = {};

        friend bool operator==(const Record& a, const Record& b)
        {
            return a.call == b.call && a.index == b.index && a.type == b.type && a.value == b.value &&
                   a.object == b.object && a.floats == b.floats;
        }
    };

    explicit RecordingDevice(IDirect3DDevice9* device);
    virtual ~RecordingDevice();
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    IDirect3DDevice9* Real() const { return m_pDevice; }

    const std::vector<Record>& Records() const { return m_Records; }
    // Called with every new record; an empty function for none.
    void SetListener(std::function<void(const Record&)> listener) { m_Listener = std::move(listener); }
    unsigned Count(Call call) const;
    void ClearRecords() { m_Records.clear(); }

    // The caps GetDeviceCaps reports from now on: the real ones on the first call, to be
    // changed by the test. RestoreCaps returns to the real caps. While they are overridden,
    // CreateVertexShader refuses byte code of a version above their VertexShaderVersion with
    // D3DERR_INVALIDCALL, as a device without that shader model does.
    D3DCAPS9& OverrideCaps();
    void RestoreCaps() { m_bCapsOverridden = false; }

    // The next `times` calls of a TestCooperativeLevel, Reset, Create*, ValidateDevice,
    // GetRenderTarget, GetDepthStencilSurface, SetRenderTarget, SetDepthStencilSurface or
    // SetViewport kind return result
    // without reaching the real device.
    void ScriptResult(Call call, HRESULT result, unsigned times = 1);
    void ClearScripts()
    {
        m_Scripts.clear();
        m_ValidateScripts.clear();
    }
    // The next `times` ValidateDevice calls return result and report passes without reaching
    // the real device (ScriptResult(Call::ValidateDevice, ...) reports 0 passes). These scripts
    // are used before those of ScriptResult.
    void ScriptValidateDevice(HRESULT result, DWORD passes, unsigned times = 1);

    // Every ramp SetGammaRamp was given, in order (it is passed on to the real device too).
    const std::vector<D3DGAMMARAMP>& GammaRampsSet() const { return m_GammaRamps; }

    // While on, vertex buffers created through this device are handed out wrapped, and every
    // Lock of them is recorded (LockVertexBuffer). The wrappers forward everything and this
    // device unwraps them where it passes them on; the device must outlive them.
    void RecordVertexBufferLocks(bool record) { m_bWrapVertexBuffers = record; }
    // While on, DrawPrimitiveUP and SetDepthStencilSurface are recorded too (off by default, so
    // that tests comparing whole record lists of other drawing code are not disturbed).
    void RecordMemoryDraws(bool record) { m_bRecordMemoryDraws = record; }
    // While off, no record is made and the listener hears nothing; forwarding, scripts and
    // capture go on (a benchmark's device, whose records nobody reads). On by default.
    void RecordCalls(bool record) { m_bRecording = record; }

    // While on, every call that sets device state or draws (the Set* calls, LightEnable,
    // MultiplyTransform, Clear, Begin/EndScene, the Draw* calls, ProcessVertices, the surface
    // and texture copies and fills, Present) is kept as it reaches this device, with copies of
    // what its pointers point to (matrices, constants, rectangles, `…UP` vertices and indices,
    // lights, materials, viewports) and a reference on every object it names (the real buffer
    // behind a lock-recording wrapper). Creations, locks and reads are not kept.
    void CaptureCalls(bool capture) { m_bCapturing = capture; }
    size_t CapturedCallCount() const { return m_Captured.size(); }
    // Makes the kept calls again on the real device, in order, past recording and scripts;
    // the first failed result, else D3D_OK.
    HRESULT Replay() const;
    // Forgets the kept calls and releases their references (the destructor does too).
    void ClearCapture();
    // Called as a Present reaches this device, and as Replay reaches a kept Present, before the
    // real device's: where the calls of a frame end and its present begins.
    void SetBeforePresent(std::function<void()> hook) { m_BeforePresent = std::move(hook); }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Recorded, scripted or overridden
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* presentParameters) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE type, DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override;
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* presentParameters,
                                                        IDirect3DSwapChain9** swapChain) override;
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                  D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                                  HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DCubeTexture9** texture, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                                 IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                        D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                        IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) override;
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** declaration) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* byteCode, IDirect3DVertexShader9** shader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* byteCode, IDirect3DPixelShader9** shader) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // Forwarded unchanged
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                                  IDirect3DSurface9* pCursorBitmap) override;
    void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override;
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override;
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
    HRESULT STDMETHODCALLTYPE Present(const RECT* src_rect, const RECT* dst_rect, HWND dst_window_override,
                                      const RGNDATA* dirty_region) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                            IDirect3DSurface9** ppBackBuffer) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL bEnableDialogs) override;
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapchain_idx, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                            IDirect3DSurface9* dst_surface, const POINT* dst_point) override;
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                            IDirect3DBaseTexture9* pDestinationTexture) override;
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                                  IDirect3DSurface9* pDestSurface) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                          IDirect3DSurface9* dst_surface, const RECT* dst_rect,
                                          D3DTEXTUREFILTERTYPE filter) override;
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD rect_count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* arg1) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override;
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* clip_status) override;
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override;
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT palette_idx, const PALETTEENTRY* entries) override;
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override;
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* PaletteNumber) override;
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override;
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override;
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL bSoftware) override;
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override;
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override;
    float STDMETHODCALLTYPE GetNPatchMode() override;
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                            UINT PrimitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE arg0, INT BaseVertexIndex, UINT MinVertexIndex,
                                                   UINT NumVertices, UINT startIndex, UINT primCount) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void* data,
                                              UINT stride) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx,
                                                     UINT vertex_count, UINT primitive_count, const void* index_data,
                                                     D3DFORMAT index_format, const void* data, UINT stride) override;
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                                              IDirect3DVertexBuffer9* pDestBuffer,
                                              IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT reg_idx, const float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                                       UINT Vector4fCount) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT reg_idx, const int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                                       UINT Vector4iCount) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT reg_idx, const BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                                       UINT BoolCount) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData,
                                              UINT OffsetInBytes, UINT Stride) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                              UINT* OffsetInBytes, UINT* pStride) override;
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT StreamNumber, UINT Divider) override;
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT StreamNumber, UINT* Divider) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT reg_idx, const float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                                      UINT Vector4fCount) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT reg_idx, const int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                                      UINT Vector4iCount) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT reg_idx, const BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* segment_count,
                                            const D3DRECTPATCH_INFO* patch_info) override;
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* segment_count,
                                           const D3DTRIPATCH_INFO* patch_info) override;
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) override;

private:
    void Keep(Record record);
    void Note(Call call, DWORD index = 0, DWORD type = 0, DWORD value = 0);
    void NoteObject(Call call, DWORD index, const void* object);
    void NoteConstants(Call call, UINT startRegister, const float* data, UINT count);
    using CapturedCall = std::function<HRESULT(IDirect3DDevice9*)>;
    void Capture(CapturedCall call) { m_Captured.push_back(std::move(call)); }
    void CapturePresent(const RECT* source, const RECT* destination, HWND window, const RGNDATA* dirtyRegion);
    // Adds a reference the capture holds until ClearCapture; the object unchanged.
    template <class T> T* Hold(T* object)
    {
        if (object) {
            object->AddRef();
            m_Held.push_back(object);
        }
        return object;
    }
    // Records the call; true (with the result) when a scripted result replaces it.
    bool Scripted(Call call, HRESULT* result, DWORD value = 0);

    IDirect3DDevice9* m_pDevice;
    ULONG m_nRefs = 1;
    std::vector<Record> m_Records;
    std::vector<D3DGAMMARAMP> m_GammaRamps;
    std::deque<std::pair<Call, HRESULT>> m_Scripts;
    std::deque<std::pair<HRESULT, DWORD>> m_ValidateScripts;
    D3DCAPS9 m_Caps = {};
    bool m_bCapsOverridden = false;
    std::function<void(const Record&)> m_Listener;
    bool m_bWrapVertexBuffers = false;
    bool m_bRecordMemoryDraws = false;
    bool m_bCapturing = false;
    bool m_bRecording = true;
    std::vector<CapturedCall> m_Captured;
    std::function<void()> m_BeforePresent;
    std::vector<IUnknown*> m_Held;
};
