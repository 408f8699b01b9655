// FakeDirect3D: an IDirect3D9 made of plain data, for the code that lists adapters and creates
// devices (the framework's device list and fall-back chain, multi-monitor paths), which one
// Xvfb screen with Wine's single adapter cannot show. The test describes the adapters
// (identifier, desktop mode, display modes, caps, accepted formats, monitor) and scripts the
// results of CreateDevice; every CreateDevice call is recorded with its arguments and present
// parameters. A successful CreateDevice hands out the device the test supplied (a RealDevice's,
// or a RecordingDevice around one), with a reference added, e.g.:
//     FakeDirect3D d3d;
//     FakeDirect3D::Adapter& a = d3d.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
//     a.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
//     d3d.SetDevice(real.Device());
//     d3d.ScriptCreateDevice(D3DERR_NOTAVAILABLE);      // the first attempt fails
//     ... code under test uses &d3d ...
//     EXPECT_EQ(d3d.CreateCalls().size(), 2u);
// Unscripted CreateDevice calls succeed. The test owns the object and starts with no reference
// counted: whoever stands in for Direct3DCreate9 adds the one it hands out. Release never
// deletes, so RefCount() 0 at the end shows that the code let go of every reference it took.
#pragma once

#include <d3d9.h>

#include <deque>
#include <vector>

class FakeDirect3D : public IDirect3D9
{
public:
    struct Adapter
    {
        D3DADAPTER_IDENTIFIER9 identifier = {};
        D3DDISPLAYMODE desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
        // What EnumAdapterModes lists, by format; refresh rates as given.
        std::vector<D3DDISPLAYMODE> modes;
        // The HAL caps (TypicalCaps unless changed).
        D3DCAPS9 caps = {};
        // Display formats CheckDeviceType accepts for a full-screen HAL device.
        std::vector<D3DFORMAT> displayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
        // Depth-stencil formats CheckDeviceFormat and CheckDepthStencilMatch accept.
        std::vector<D3DFORMAT> depthFormats = {D3DFMT_D24S8, D3DFMT_D16};
        // Texture formats CheckDeviceFormat accepts for any other usage.
        std::vector<D3DFORMAT> textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_DXT1};
        // Quality levels of D3DMULTISAMPLE_NONMASKABLE; 0: not available.
        DWORD multisampleLevels = 0;
        HMONITOR monitor = nullptr;
    };

    struct CreateCall
    {
        UINT adapter;
        D3DDEVTYPE deviceType;
        HWND focusWindow;
        DWORD behavior;
        // One entry, or one per group member with D3DCREATE_ADAPTERGROUP_DEVICE.
        std::vector<D3DPRESENT_PARAMETERS> presentParameters;
        HRESULT result;
    };

    FakeDirect3D() = default;
    virtual ~FakeDirect3D() = default;
    FakeDirect3D(const FakeDirect3D&) = delete;
    FakeDirect3D& operator=(const FakeDirect3D&) = delete;

    // HAL caps of a shader-model-3 card with hardware vertex processing, one adapter per group.
    static D3DCAPS9 TypicalCaps(UINT ordinal);

    // A new adapter with TypicalCaps, an 800 × 600 and a 1024 × 768 X8R8G8B8 mode, and the
    // given device name ("\\.\DISPLAY1") and description.
    Adapter& AddAdapter(const char* deviceName, const char* description);
    Adapter& GetAdapter(UINT ordinal) { return m_Adapters[ordinal]; }

    // The device a successful CreateDevice returns (not owned).
    void SetDevice(IDirect3DDevice9* device) { m_pDevice = device; }
    // The next CreateDevice calls return these results, in order.
    void ScriptCreateDevice(HRESULT result, unsigned times = 1);
    const std::vector<CreateCall>& CreateCalls() const { return m_CreateCalls; }

    ULONG RefCount() const { return m_nRefs; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDirect3D9
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* initialize) override;
    UINT STDMETHODCALLTYPE GetAdapterCount() override;
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                   D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index,
                                               D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                                              D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                                DWORD usage, D3DRESOURCETYPE resourceType,
                                                D3DFORMAT checkFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat,
                                                         BOOL windowed, D3DMULTISAMPLE_TYPE multiSampleType,
                                                         DWORD* qualityLevels) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                                     D3DFORMAT renderTargetFormat,
                                                     D3DFORMAT depthStencilFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat,
                                                          D3DFORMAT targetFormat) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override;
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behavior,
                                           D3DPRESENT_PARAMETERS* presentParameters,
                                           IDirect3DDevice9** device) override;

private:
    bool IsAdapter(UINT adapter) const { return adapter < m_Adapters.size(); }

    std::deque<Adapter> m_Adapters;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::deque<HRESULT> m_CreateScript;
    std::vector<CreateCall> m_CreateCalls;
    ULONG m_nRefs = 0;
};
