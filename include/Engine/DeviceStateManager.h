// The single path by which render, texture-stage and sampler states, transforms, lights and clip
// plane 0 reach the device, with nested save levels, the video-memory account, the device-object
// list and the reset. It never owns or releases the device and sees nothing set on it otherwise.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <cstddef>
#include <vector>

class CDeviceObject;
class LightManager;

class DeviceStateManager
{
public:
    static constexpr DWORD kRenderStateCount = 210;
    static constexpr DWORD kStageCount = 8;
    static constexpr DWORD kStageStateCount = 33;
    static constexpr DWORD kSamplerCount = 8;
    static constexpr DWORD kSamplerStateCount = 14;
    static constexpr int kMaxSaveLevel = 10;
    static constexpr DWORD kLightCount = 8;

    enum class VideoMemory
    {
        VertexBuffers,
        IndexBuffers,
        CreatedTextures,
        LoadedTextures
    };

    // Bytes held in device resources; every category also counts in the total.
    struct VideoMemoryAccount
    {
        DWORD total = 0;
        DWORD vertexBuffers = 0;
        DWORD indexBuffers = 0;
        DWORD createdTextures = 0;
        DWORD loadedTextures = 0;
    };

    struct LightSlot
    {
        BOOL enable;     // 0 or 1, as last sent
        D3DLIGHT9 light; // as last set successfully
    };

    using SleepFunction = void(WINAPI*)(DWORD milliseconds);

    // The process-wide manager, created on first use.
    static DeviceStateManager& Instance();
    // False once the process-exit clean-up has destroyed the manager.
    static bool IsAlive();

    // Binds a freshly created or reset device: the cache takes the state such a device is
    // assumed to hold; nothing is sent. Entries outside that state become unknown.
    void SetDevice(IDirect3DDevice9* device);
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    // Refilled from the device at every call; zeroed caps while no device is bound.
    const D3DCAPS9* GetDeviceCaps();

    // Cached states: a value equal to a known cache entry is not sent. Indexes outside the
    // cache (render state > 209, stage or sampler > 7, stage type > 32, sampler type > 13)
    // are refused: nothing is sent or stored.
    void SetRenderState(D3DRENDERSTATETYPE type, DWORD value);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    DWORD GetRenderState(D3DRENDERSTATETYPE type) const;
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;

    // Always in pairs around a drawing step: Pop puts back exactly the states changed since
    // the matching Push. Deeper than 10 levels, or a Pop at level 0, is refused.
    void PushStates();
    void PopStates();
    // 0 between drawing steps.
    int GetSaveLevel() const { return m_nLevel; }

    // Always sent. View and projection changes make the shader-space clip plane stale.
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    // For callers that set the view on the device themselves: the same staleness.
    void MarkViewProjectionChanged() { m_bShaderClipPlaneStale = true; }
    bool IsViewProjectionChanged() const { return m_bShaderClipPlaneStale; }
    // While not 0, the projection is cached as given but sent with column 3 increased by
    // bias × column 4, which moves every projected depth z/w by the bias. 0 (off) at start.
    void SetProjectionDepthBias(float bias) { m_fProjectionDepthBias = bias; }
    float GetProjectionDepthBias() const { return m_fProjectionDepthBias; }
    // The slot of the type; every type without a slot of its own shares one.
    D3DMATRIX* CachedTransform(D3DTRANSFORMSTATETYPE type);

    // Lights 0 to 7. An enable equal to the cached one (any non-zero value is TRUE) is not
    // sent; descriptions are always sent. Other indexes give D3DERR_INVALIDCALL.
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    int GetEnabledLightCount() const { return m_nEnabledLights; }
    const LightSlot& CachedLight(DWORD index) const;
    void SetLightManager(LightManager* manager) { m_pLightManager = manager; }
    LightManager* GetLightManager() const { return m_pLightManager; }

    // Clip plane 0, set in world space; before drawing that may use a vertex shader,
    // UpdateClipPlaneSpace moves it into clip space (shader bound) or back (none bound).
    void SetClipPlane(const float plane[4]);
    void MarkClipPlaneWorldSpace() { m_bClipPlaneWorldSpace = true; }
    bool UpdateClipPlaneSpace();

    // Releases every device object's resources, resets the device and binds it again; after
    // a successful reset every cached state is unknown and every light off. On failure logs,
    // waits 500 ms and returns false.
    bool ResetDevice(D3DPRESENT_PARAMETERS* presentParameters);
    // Calls the release hook of every registered device object, in registration order.
    void ReleaseDeviceObjects();
    std::size_t GetDeviceObjectCount() const { return m_DeviceObjects.size(); }
    // How ResetDevice waits after a failure (Sleep unless replaced; tests replace it).
    void SetSleepFunction(SleepFunction sleep) { m_pfnSleep = sleep; }

    // Creation on the bound device with accounting: the result and output of the Direct3D or
    // D3DX call unchanged; on success the size is added to the total and the category.
    // Without a bound device: D3DERR_INVALIDCALL.
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer);
    HRESULT CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture);
    // 256 × 256 X8R8G8B8 managed cube texture in the process-wide slot below.
    HRESULT CreateSharedCubeTexture();
    IDirect3DCubeTexture9* GetSharedCubeTexture() const { return m_pSharedCubeTexture; }
    HRESULT CreateCubeTexture(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9** texture);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface);
    HRESULT CreateTextureFromFileInMemoryEx(const void* data, UINT size, UINT width, UINT height, UINT levels,
                                            D3DFORMAT format, DWORD filter, DWORD mipFilter, D3DXIMAGE_INFO* info,
                                            IDirect3DTexture9** texture);
    HRESULT CreateTextureFromFileInMemory(const void* data, UINT size, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromFile(const char* fileName, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromResource(const char* resourceName, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture);
    HRESULT CreateCubeTextureFromFileInMemory(const void* data, UINT size, IDirect3DCubeTexture9** texture);

    // The account. Whoever creates a resource by other means adds its size after a successful
    // creation and subtracts it when releasing the resource; a subtraction never goes below 0.
    void AddVideoMemory(VideoMemory category, DWORD bytes);
    void ReleaseVideoMemory(VideoMemory category, DWORD bytes);
    void ReleaseVertexBufferBytes(DWORD bytes) { ReleaseVideoMemory(VideoMemory::VertexBuffers, bytes); }
    void ReleaseIndexBufferBytes(DWORD bytes) { ReleaseVideoMemory(VideoMemory::IndexBuffers, bytes); }
    const VideoMemoryAccount& GetVideoMemoryAccount() const { return m_Account; }

    // Names of the render states and texture-stage types of the assumed device state; ""
    // for any other type.
    static const char* RenderStateName(DWORD type);
    static const char* TextureStageStateName(DWORD type);
    // Debugging aid: random changes through the cache and its save levels, each read back
    // from the device; logs only differences. Leaves up to 9 levels open.
    void SelfTest();

private:
    friend class CDeviceObject;

    struct RenderUndo
    {
        DWORD type;
        DWORD value;
    };
    struct StageUndo
    {
        DWORD stage;
        DWORD type;
        DWORD value;
    };
    using SamplerUndo = StageUndo;

    static constexpr DWORD kStageEntries = kStageCount * kStageStateCount;
    static constexpr DWORD kSamplerEntries = kSamplerCount * kSamplerStateCount;
    static constexpr int kLevelCount = kMaxSaveLevel + 1;
    static constexpr int kTransformSlots = 15;

    DeviceStateManager();
    ~DeviceStateManager();
    DeviceStateManager(const DeviceStateManager&) = delete;
    DeviceStateManager& operator=(const DeviceStateManager&) = delete;

    void WriteAssumedState();
    void ForgetCachedStates();
    void ForgetLights();
    void RegisterDeviceObject(CDeviceObject* object);
    void UnregisterDeviceObject(CDeviceObject* object);
    void RecomputeShaderClipPlane();
    DWORD& Counter(VideoMemory category);
    static int TransformSlot(D3DTRANSFORMSTATETYPE type);

    IDirect3DDevice9* m_pDevice = nullptr;

    DWORD m_RenderStates[kRenderStateCount] = {};
    DWORD m_StageStates[kStageEntries] = {};
    DWORD m_SamplerStates[kSamplerEntries] = {};
    // Whether the device is known to hold the cached value; an unknown entry is always sent.
    bool m_RenderKnown[kRenderStateCount] = {};
    bool m_StageKnown[kStageEntries] = {};
    bool m_SamplerKnown[kSamplerEntries] = {};

    int m_nLevel = 0;
    bool m_RenderChanged[kLevelCount][kRenderStateCount] = {};
    bool m_StageChanged[kLevelCount][kStageEntries] = {};
    bool m_SamplerChanged[kLevelCount][kSamplerEntries] = {};
    RenderUndo m_RenderUndo[kLevelCount][kRenderStateCount + 1] = {};
    StageUndo m_StageUndo[kLevelCount][kStageEntries + 1] = {};
    SamplerUndo m_SamplerUndo[kLevelCount][kSamplerEntries + 1] = {};
    DWORD m_RenderUndoCount[kLevelCount] = {};
    DWORD m_StageUndoCount[kLevelCount] = {};
    DWORD m_SamplerUndoCount[kLevelCount] = {};

    D3DMATRIX m_Transforms[kTransformSlots];

    LightSlot m_Lights[kLightCount];
    int m_nEnabledLights = 0;
    LightManager* m_pLightManager = nullptr;

    float m_WorldClipPlane[4] = {};
    float m_ShaderClipPlane[4] = {};
    bool m_bShaderClipPlaneStale = true;
    bool m_bClipPlaneWorldSpace = true;
    float m_fProjectionDepthBias = 0.0f;

    VideoMemoryAccount m_Account;
    IDirect3DCubeTexture9* m_pSharedCubeTexture = nullptr;
    D3DCAPS9 m_Caps = {};

    std::vector<CDeviceObject*> m_DeviceObjects;
    SleepFunction m_pfnSleep;
};
