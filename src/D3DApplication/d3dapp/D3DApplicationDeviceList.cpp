/*
 * Builds the table of usable Direct3D adapters and display modes, then answers lookups against it.
 * For each adapter it collects distinct modes of at least 640x480, sorts them, and makes one HAL
 * device entry that keeps the modes whose format passes the device-type, vertex-processing and
 * depth-stencil checks. An adapter with no usable mode does not advance m_dwNumAdapters, so the
 * next adapter overwrites its slot. After the walk, the first kept adapter's current mode is
 * matched to the desktop and the application starts windowed. The Find helpers search the finished
 * table by size and format, by largest size, by device name or by monitor handle.
 */
#include "d3dapp/D3DApplication.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Cap on distinct modes per adapter; once it is reached, further modes are skipped while
// enumeration goes on.
constexpr DWORD kMaxCollectedModes = 100;
constexpr DWORD kMaxFormats = 20;
constexpr DWORD kMinModeWidth = 640;
constexpr DWORD kMinModeHeight = 480;
// Only these formats are enumerated for modes; the desktop format enters the format list
// separately, ahead of them.
const D3DFORMAT kAdapterFormats[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};

// Width, then height ascending, then format value descending.
int CompareModes(const void* first, const void* second)
{
    const auto* a = static_cast<const D3DDISPLAYMODE*>(first);
    const auto* b = static_cast<const D3DDISPLAYMODE*>(second);
    if (a->Width != b->Width)
        return a->Width < b->Width ? -1 : 1;
    if (a->Height != b->Height)
        return a->Height < b->Height ? -1 : 1;
    if (a->Format != b->Format)
        return a->Format > b->Format ? -1 : 1;
    return 0;
}

// Depth and stencil bits a depth format provides, compared against m_dwMinDepthBits and
// m_dwMinStencilBits.
struct DepthCandidate
{
    D3DFORMAT format;
    DWORD maxDepthBits;
    DWORD maxStencilBits;
};

// Preference order: the first candidate that meets the bit minimums and that the device accepts
// wins. With a minimum of 1 stencil bit, D32 and D24X8 are skipped and D24S8 is tried first.
const DepthCandidate kDepthCandidates[] = {
    {D3DFMT_D32, 32, 0},     {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
    {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},
};

} // namespace

// Fills m_Adapters and m_dwNumAdapters, returning D3DAPPERR_NOCOMPATIBLEDEVICES when no adapter
// keeps a device.
HRESULT CD3DApplication::BuildDeviceList()
{
    const UINT adapterCount = m_pD3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < adapterCount && m_dwNumAdapters < kMaxAdapters; ++ordinal) {
        // The next free slot, not the ordinal's index: rejected adapters leave gaps in ordinals,
        // so nOrdinal keeps the real one.
        AdapterInfo& adapter = m_Adapters[m_dwNumAdapters];
        m_pD3D->GetAdapterIdentifier(ordinal, 0, &adapter.d3dAdapterIdentifier);
        m_pD3D->GetAdapterDisplayMode(ordinal, &adapter.d3ddmDesktop);
        adapter.dwNumDevices = 0;
        adapter.dwCurrentDevice = 0;
        adapter.nOrdinal = ordinal;

        D3DDISPLAYMODE modes[kMaxCollectedModes];
        DWORD modeCount = 0;
        D3DFORMAT formats[kMaxFormats];
        DWORD formatCount = 0;
        // The desktop format is always index 0, so confirmed[0] later decides whether the device
        // can run windowed.
        formats[formatCount++] = adapter.d3ddmDesktop.Format;
        for (D3DFORMAT adapterFormat : kAdapterFormats) {
            const UINT available = m_pD3D->GetAdapterModeCount(ordinal, adapterFormat);
            for (UINT i = 0; i < available; ++i) {
                D3DDISPLAYMODE mode;
                if (FAILED(m_pD3D->EnumAdapterModes(ordinal, adapterFormat, i, &mode)))
                    continue;
                if (mode.Width < kMinModeWidth || mode.Height < kMinModeHeight)
                    continue;
                // Duplicates are judged by size and format only; with refresh rates zeroed below,
                // 1024x768 at 60 Hz and at 75 Hz become one entry.
                const bool known = std::any_of(modes, modes + modeCount, [&mode](const D3DDISPLAYMODE& m) {
                    return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
                });
                if (known || modeCount >= kMaxCollectedModes)
                    continue;
                mode.RefreshRate = 0;
                modes[modeCount++] = mode;
                // Each new mode format joins the list once, up to kMaxFormats.
                if (std::find(formats, formats + formatCount, mode.Format) == formats + formatCount &&
                    formatCount < kMaxFormats)
                    formats[formatCount++] = mode.Format;
            }
        }
        std::qsort(modes, modeCount, sizeof(D3DDISPLAYMODE), &CompareModes);

        // Exactly one device, HAL, is built per adapter, in slot dwNumDevices (0 here).
        DeviceInfo& device = adapter.devices[adapter.dwNumDevices];
        device.DeviceType = D3DDEVTYPE_HAL;
        // With caps zeroed, shader versions read as 0 and hardware T&L is absent, so only software
        // vertex processing can pass.
        if (FAILED(m_pD3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.d3dCaps)))
            std::memset(&device.d3dCaps, 0, sizeof(device.d3dCaps));
        device.strDesc = "HAL";
        device.dwNumModes = 0;
        device.dwCurrentMode = 0;
        device.bCanDoWindowed = FALSE;
        device.bWindowed = FALSE;
        device.MultiSampleType = D3DMULTISAMPLE_NONE;

        // Folded as major*10+minor, so 2.0 gives 20 and 1.4 gives 14, for comparison with
        // m_dwMinPixelShaderVersion.
        const DWORD pixelShaderVersion = D3DSHADER_VERSION_MAJOR(device.d3dCaps.PixelShaderVersion) * 10 +
                                         D3DSHADER_VERSION_MINOR(device.d3dCaps.PixelShaderVersion);
        if (m_dwMinPixelShaderVersion <= pixelShaderVersion) {
            // Per-format results, indexed in parallel with formats.
            bool confirmed[kMaxFormats] = {};
            DWORD behavior[kMaxFormats] = {};
            D3DFORMAT depthFormat[kMaxFormats] = {};
            for (DWORD f = 0; f < formatCount; ++f) {
                // The same format serves as adapter and back-buffer format, tested full-screen.
                if (FAILED(m_pD3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, formats[f], formats[f], FALSE)))
                    continue;
                // Hardware vertex processing is preferred when the caps report T&L, vertex shaders
                // exist if m_bHwVpNeedsVertexShaders asks for them, and CheckDeviceCaps accepts;
                // otherwise software processing is tried.
                if ((device.d3dCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                    (!m_bHwVpNeedsVertexShaders || D3DSHADER_VERSION_MAJOR(device.d3dCaps.VertexShaderVersion) > 0) &&
                    SUCCEEDED(CheckDeviceCaps(&device.d3dCaps, D3DCREATE_HARDWARE_VERTEXPROCESSING, formats[f]))) {
                    behavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                    confirmed[f] = true;
                } else if (SUCCEEDED(
                               CheckDeviceCaps(&device.d3dCaps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, formats[f]))) {
                    behavior[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                    confirmed[f] = true;
                }
                // A required depth buffer rejects formats with no matching depth-stencil format;
                // without one, depthFormat stays zero.
                if (confirmed[f] && m_bUseDepthBuffer &&
                    !FindDepthStencilFormat(ordinal, D3DDEVTYPE_HAL, formats[f], &depthFormat[f]))
                    confirmed[f] = false;
            }

            for (DWORD m = 0; m < modeCount; ++m) {
                // Index of the mode's format, or formatCount when the format never made it into
                // the capped list.
                const DWORD f =
                    static_cast<DWORD>(std::find(formats, formats + formatCount, modes[m].Format) - formats);
                if (f == formatCount || !confirmed[f])
                    continue;
                // Each kept mode carries the vertex-processing flag and depth format of its
                // format.
                device.modes[device.dwNumModes++] = {modes[m].Width, modes[m].Height, modes[m].Format, behavior[f],
                                                     depthFormat[f]};
            }
            if (confirmed[0]) {
                device.bCanDoWindowed = TRUE;
                device.bWindowed = TRUE;
            }
        }

        // A device counts only with at least one mode, and an adapter only with at least one
        // device.
        if (device.dwNumModes > 0)
            ++adapter.dwNumDevices;
        if (adapter.dwNumDevices > 0)
            ++m_dwNumAdapters;
    }

    if (m_dwNumAdapters == 0)
        return D3DAPPERR_NOCOMPATIBLEDEVICES;

    AdapterInfo& first = m_Adapters[0];
    D3DDISPLAYMODE desktop = {};
    // The desktop is read again through the kept adapter's real ordinal.
    m_pD3D->GetAdapterDisplayMode(first.nOrdinal, &desktop);
    first.dwCurrentDevice = 0;
    DeviceInfo& device = first.devices[0];
    // FindDisplayMode returns 0 when nothing matches, so the smallest sorted mode is used then.
    const DWORD current = FindDisplayMode(0, desktop.Width, desktop.Height, desktop.RefreshRate, desktop.Format);
    device.dwCurrentMode = current > device.dwNumModes ? 0 : current;
    m_bWindowed = true;
    return S_OK;
}

// Walks kDepthCandidates in order and returns the first format usable as a depth-stencil surface
// that also matches the adapter format as render target; on false the output is left unchanged.
bool CD3DApplication::FindDepthStencilFormat(UINT ordinal, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                             D3DFORMAT* depthStencilFormat)
{
    for (const DepthCandidate& candidate : kDepthCandidates) {
        if (m_dwMinDepthBits > candidate.maxDepthBits || m_dwMinStencilBits > candidate.maxStencilBits)
            continue;
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(ordinal, deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                D3DRTYPE_SURFACE, candidate.format)) &&
            SUCCEEDED(
                m_pD3D->CheckDepthStencilMatch(ordinal, deviceType, adapterFormat, adapterFormat, candidate.format))) {
            *depthStencilFormat = candidate.format;
            return true;
        }
    }
    return false;
}

// The refresh-rate parameter is unnamed and ignored. The result is a mode index within the device
// that holds the match; 0 means either a match at index 0 or no match.
DWORD CD3DApplication::FindDisplayMode(DWORD adapter, DWORD width, DWORD height, DWORD, D3DFORMAT format)
{
    const AdapterInfo& info = m_Adapters[adapter];
    for (DWORD d = 0; d < info.dwNumDevices; ++d) {
        const DeviceInfo& device = info.devices[d];
        for (DWORD m = 0; m < device.dwNumModes; ++m)
            if (device.modes[m].Width == width && device.modes[m].Height == height && device.modes[m].Format == format)
                return m;
    }
    return 0;
}

// Both width and height must be strictly greater than the best so far: with 1280x720 as best,
// 1280x1024 is skipped because its width is equal. Returns 0 when no mode qualifies.
DWORD CD3DApplication::FindLargestMode(DWORD adapter)
{
    const AdapterInfo& info = m_Adapters[adapter];
    DWORD largest = 0;
    DWORD width = 0;
    DWORD height = 0;
    for (DWORD d = 0; d < info.dwNumDevices; ++d) {
        const DeviceInfo& device = info.devices[d];
        for (DWORD m = 0; m < device.dwNumModes; ++m)
            if (device.modes[m].Width > width && device.modes[m].Height > height) {
                width = device.modes[m].Width;
                height = device.modes[m].Height;
                largest = m;
            }
    }
    return largest;
}

// Returns an index into m_Adapters (not an ordinal) for an exact DeviceName match, or -1.
int CD3DApplication::FindAdapterByName(const char* deviceName) const
{
    for (DWORD i = 0; i < m_dwNumAdapters; ++i)
        if (std::strcmp(m_Adapters[i].d3dAdapterIdentifier.DeviceName, deviceName) == 0)
            return static_cast<int>(i);
    return -1;
}

// Returns the index into m_Monitors holding that handle, or -1.
int CD3DApplication::FindMonitorByHandle(HMONITOR monitor) const
{
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].hMonitor == monitor)
            return static_cast<int>(i);
    return -1;
}

// Compares only width and height against the desktop mode captured during enumeration, so a change
// of format or refresh rate alone reports false.
bool CD3DApplication::HasDisplayModeChanged(DWORD adapter)
{
    const AdapterInfo& info = m_Adapters[adapter];
    D3DDISPLAYMODE mode = {};
    m_pD3D->GetAdapterDisplayMode(info.nOrdinal, &mode);
    return mode.Width != info.d3ddmDesktop.Width || mode.Height != info.d3ddmDesktop.Height;
}
