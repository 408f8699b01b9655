/*
 * Answers IDirect3D9 queries from the adapter records a test builds with AddAdapter, and answers
 * CreateDevice from a queue of scripted results. Every adapter query first checks the ordinal with
 * IsAdapter and then reads the matching Adapter. Adapters live in a deque, so a reference returned
 * by AddAdapter stays valid when more adapters are added. CreateDevice records each call before it
 * returns. When a call succeeds, it hands out the device given to SetDevice.
 */
#include "FakeDirect3D.h"

#include <algorithm>
#include <cstring>

namespace {

// A linear search, which is enough for the few formats each adapter lists.
bool Contains(const std::vector<D3DFORMAT>& formats, D3DFORMAT format)
{
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

} // namespace

// The adapter's own ordinal is also its master ordinal, and its group has one member. So with
// D3DCREATE_ADAPTERGROUP_DEVICE, CreateDevice copies only one set of present parameters unless a
// test raises NumberOfAdaptersInGroup.
D3DCAPS9 FakeDirect3D::TypicalCaps(UINT ordinal)
{
    D3DCAPS9 caps = {};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = ordinal;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.MaxTextureWidth = 4096;
    caps.MaxTextureHeight = 4096;
    caps.MasterAdapterOrdinal = ordinal;
    caps.AdapterOrdinalInGroup = 0;
    caps.NumberOfAdaptersInGroup = 1;
    caps.NumSimultaneousRTs = 4;
    return caps;
}

FakeDirect3D::Adapter& FakeDirect3D::AddAdapter(const char* deviceName, const char* description)
{
    Adapter adapter;
    std::strncpy(adapter.identifier.DeviceName, deviceName, sizeof(adapter.identifier.DeviceName) - 1);
    std::strncpy(adapter.identifier.Description, description, sizeof(adapter.identifier.Description) - 1);
    std::strncpy(adapter.identifier.Driver, "fake.dll", sizeof(adapter.identifier.Driver) - 1);
    adapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
    // The ordinal is the index the new adapter is about to take: the third adapter added gets
    // ordinal 2.
    adapter.caps = TypicalCaps(static_cast<UINT>(m_Adapters.size()));
    m_Adapters.push_back(adapter);
    // The reference stays valid after later AddAdapter calls, because push_back on a deque does
    // not move existing elements.
    return m_Adapters.back();
}

void FakeDirect3D::ScriptCreateDevice(HRESULT result, unsigned times)
{
    // A count of 0 queues nothing.
    for (unsigned i = 0; i < times; ++i)
        m_CreateScript.push_back(result);
}

HRESULT FakeDirect3D::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirect3D9)) {
        *object = static_cast<IDirect3D9*>(this);
        // The reference added here shows in RefCount, so the caller must release it like any
        // other.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG FakeDirect3D::AddRef()
{
    return ++m_nRefs;
}

ULONG FakeDirect3D::Release()
{
    // The count stops at 0 and the object is never deleted, because the test owns it.
    return m_nRefs > 0 ? --m_nRefs : 0;
}

HRESULT FakeDirect3D::RegisterSoftwareDevice(void*)
{
    return D3DERR_NOTAVAILABLE;
}

UINT FakeDirect3D::GetAdapterCount()
{
    return static_cast<UINT>(m_Adapters.size());
}

HRESULT FakeDirect3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier)
{
    if (!IsAdapter(adapter) || !identifier)
        return D3DERR_INVALIDCALL;
    *identifier = m_Adapters[adapter].identifier;
    return D3D_OK;
}

UINT FakeDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    if (!IsAdapter(adapter))
        return 0;
    const auto& modes = m_Adapters[adapter].modes;
    // Only modes with the asked format are counted. With AddAdapter's defaults, X8R8G8B8 gives 2
    // and R5G6B5 gives 0.
    return static_cast<UINT>(
        std::count_if(modes.begin(), modes.end(), [format](const D3DDISPLAYMODE& m) { return m.Format == format; }));
}

HRESULT FakeDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode)
{
    if (!IsAdapter(adapter) || !mode)
        return D3DERR_INVALIDCALL;
    // The index counts only modes of the asked format: index 1 with X8R8G8B8 gives 1024 × 768
    // under the defaults. An index past the last match ends the loop and gives D3DERR_INVALIDCALL.
    for (const D3DDISPLAYMODE& m : m_Adapters[adapter].modes)
        if (m.Format == format && index-- == 0) {
            *mode = m;
            return D3D_OK;
        }
    return D3DERR_INVALIDCALL;
}

HRESULT FakeDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    if (!IsAdapter(adapter) || !mode)
        return D3DERR_INVALIDCALL;
    *mode = m_Adapters[adapter].desktop;
    return D3D_OK;
}

HRESULT FakeDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT displayFormat, D3DFORMAT, BOOL)
{
    if (!IsAdapter(adapter))
        return D3DERR_INVALIDCALL;
    // Only the display format is consulted; the device type, back-buffer format and windowed flag
    // do not change the answer.
    return Contains(m_Adapters[adapter].displayFormats, displayFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FakeDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resourceType,
                                        D3DFORMAT checkFormat)
{
    if (!IsAdapter(adapter))
        return D3DERR_INVALIDCALL;
    const Adapter& a = m_Adapters[adapter];
    // A depth-stencil request passes only for a surface whose format is in depthFormats. Every
    // other usage and resource type is checked against textureFormats.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return resourceType == D3DRTYPE_SURFACE && Contains(a.depthFormats, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    return Contains(a.textureFormats, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FakeDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL,
                                                 D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels)
{
    if (!IsAdapter(adapter))
        return D3DERR_INVALIDCALL;
    const DWORD levels = m_Adapters[adapter].multisampleLevels;
    // Only the nonmaskable type is ever available, and only when the test set a nonzero level
    // count.
    if (multiSampleType != D3DMULTISAMPLE_NONMASKABLE || levels == 0)
        return D3DERR_NOTAVAILABLE;
    if (qualityLevels)
        *qualityLevels = levels;
    return D3D_OK;
}

HRESULT FakeDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT,
                                             D3DFORMAT depthStencilFormat)
{
    if (!IsAdapter(adapter))
        return D3DERR_INVALIDCALL;
    return Contains(m_Adapters[adapter].depthFormats, depthStencilFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FakeDirect3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT)
{
    // Any conversion is accepted for a valid adapter.
    return IsAdapter(adapter) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT FakeDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps)
{
    if (!IsAdapter(adapter) || !caps)
        return D3DERR_INVALIDCALL;
    *caps = m_Adapters[adapter].caps;
    return D3D_OK;
}

HMONITOR FakeDirect3D::GetAdapterMonitor(UINT adapter)
{
    return IsAdapter(adapter) ? m_Adapters[adapter].monitor : nullptr;
}

HRESULT FakeDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behavior,
                                   D3DPRESENT_PARAMETERS* presentParameters, IDirect3DDevice9** device)
{
    CreateCall call{adapter, deviceType, focusWindow, behavior, {}, D3D_OK};
    // The number of present parameters to copy. It is the group size from the adapter's caps, at
    // least 1, and only for an adapter-group device. Caps with NumberOfAdaptersInGroup 2 make the
    // call read two structures from the caller.
    UINT count = 1;
    if ((behavior & D3DCREATE_ADAPTERGROUP_DEVICE) && IsAdapter(adapter))
        count = std::max<UINT>(m_Adapters[adapter].caps.NumberOfAdaptersInGroup, 1);
    if (presentParameters)
        call.presentParameters.assign(presentParameters, presentParameters + count);

    // A scripted result takes precedence over argument checks, and each call uses up one entry.
    // Once the script is empty, invalid arguments or a missing SetDevice device give
    // D3DERR_INVALIDCALL.
    if (!m_CreateScript.empty()) {
        call.result = m_CreateScript.front();
        m_CreateScript.pop_front();
    } else if (!IsAdapter(adapter) || !presentParameters || !device || !m_pDevice) {
        call.result = D3DERR_INVALIDCALL;
    }
    // The out pointer is cleared first, so a failed call leaves it null.
    if (device)
        *device = nullptr;
    if (SUCCEEDED(call.result)) {
        // Each success adds one reference to the supplied device, so the device's own count shows
        // how many handed-out references remain.
        m_pDevice->AddRef();
        *device = m_pDevice;
    }
    // Failed calls are recorded too, so a test can count fall-back attempts.
    m_CreateCalls.push_back(call);
    return call.result;
}
