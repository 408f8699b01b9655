/*
 * Creates, configures and tears down the application's Direct3D 9 display device.
 * CreateDisplayDevice fills m_d3dpp from the selected adapter, device and mode. In multi-head mode
 * it also fills one present-parameter set per adapter in the group. If creation fails it calls
 * CreateDeviceWithFallbacks, which steps through a multi-head windowed device with extra swap
 * chains, a plain device, a windowed device and a 640x480 16-bit device. On success the new device
 * is handed to the state manager, input, timer and InitDeviceObjects. ReleaseDisplayDevice and
 * Destroy undo this: device objects first, then swap chains, then the device and the Direct3D
 * object, then the windows.
 */
#include "d3dapp/D3DApplication.h"

#include "d3dapp/FrameworkPlatform.h"

#include "D3DHelpers.h"
#include "DXErrorName.h"
#include "DirectInputMouse.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Timer.h"
#include "Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Resize without moving, reordering, activating, redrawing or WM_WINDOWPOSCHANGING.
constexpr UINT kResizeOnlyFlags =
    SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING;

} // namespace

// Returns S_OK only when a device exists and InitDeviceObjects succeeded. On any failure
// m_pd3dDevice is left null, and that holds on every fallback path too. D3DERR_DEVICELOST from
// creation is returned unchanged to the caller.
HRESULT CD3DApplication::CreateDisplayDevice()
{
    PreCreateDevice();
    // Multi-head output always runs without vsync, whatever was requested.
    if (m_bMultiHead)
        m_bVSync = false;

    AdapterInfo& adapter = m_Adapters[m_dwCurrentAdapter];
    DeviceInfo& device = adapter.devices[adapter.dwCurrentDevice];
    // The mode is copied by value, so later changes to the device's mode table leave this copy
    // unchanged.
    const ModeInfo mode = device.modes[device.dwCurrentMode];

    std::memset(&m_d3dpp, 0, sizeof(m_d3dpp));
    m_d3dpp.Windowed = m_bWindowed;
    m_d3dpp.BackBufferCount = 1;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_d3dpp.hDeviceWindow = m_hWnd;
    // With multi-head the implicit depth buffer is off; FinishMultiHeadDevice creates a
    // monitor-sized one instead.
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer && !m_bMultiHead;
    m_d3dpp.AutoDepthStencilFormat = mode.DepthStencilFormat;
    if (m_bMultisampling) {
        DWORD levels = 0;
        if (FAILED(m_pD3D->CheckDeviceMultiSampleType(adapter.nOrdinal, device.DeviceType, adapter.d3ddmDesktop.Format,
                                                      m_d3dpp.Windowed, D3DMULTISAMPLE_NONMASKABLE, &levels)))
            levels = 0;
        m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
        // Valid quality levels run from 0 to levels-1, so the request is clamped. For example, a
        // request of 3 with 2 reported levels gives quality 1.
        m_d3dpp.MultiSampleQuality = std::min(m_dwMultisampleQuality, levels - 1);
    } else {
        m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
        m_d3dpp.MultiSampleQuality = 0;
    }
    m_d3dpp.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (m_d3dpp.Windowed) {
        // A windowed back buffer matches the client rectangle and the desktop format, not the
        // selected mode.
        m_d3dpp.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
        m_d3dpp.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
        m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
    } else {
        m_d3dpp.BackBufferWidth = mode.Width;
        m_d3dpp.BackBufferHeight = mode.Height;
        m_d3dpp.BackBufferFormat = mode.Format;
        // Zero lets the runtime pick the adapter's default refresh rate.
        m_d3dpp.FullScreen_RefreshRateInHz = 0;
    }

    UINT createAdapter = adapter.nOrdinal;
    D3DDEVTYPE deviceType = device.DeviceType;
    DWORD behavior = mode.dwBehavior;
    const UINT ordinalCount = m_pD3D->GetAdapterCount();
    // An adapter whose description contains the string shown overrides the chosen adapter. It
    // forces the REF device type with hardware vertex processing, and the loop stops at the first
    // match.
    for (UINT ordinal = 0; ordinal < ordinalCount; ++ordinal) {
        D3DADAPTER_IDENTIFIER9 identifier = {};
        if (SUCCEEDED(m_pD3D->GetAdapterIdentifier(ordinal, 0, &identifier)) &&
            std::strstr(identifier.Description, "PerfHUD")) {
            createAdapter = ordinal;
            deviceType = D3DDEVTYPE_REF;
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }
    }

    // The current adapter's monitor is served by m_hWnd, so only the other monitors get new
    // topmost windows that cover their whole area.
    const int currentMonitor = MonitorIndexOfAdapter(m_dwCurrentAdapter);
    if (m_bCoverOtherMonitors || m_bMultiHead)
        for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
            MonitorInfo& monitor = m_Monitors[i];
            if (!monitor.hMonitor || static_cast<int>(i) == currentMonitor)
                continue;
            monitor.hWnd = CreateWindowExA(
                WS_EX_TOPMOST, kWindowClassName, m_strWindowTitle, m_dwWindowStyle, monitor.rcMonitor.left,
                monitor.rcMonitor.top, monitor.rcMonitor.right - monitor.rcMonitor.left,
                monitor.rcMonitor.bottom - monitor.rcMonitor.top, nullptr, nullptr, g_hD3DAppInstance, nullptr);
        }

    if (m_bMultiHead) {
        behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
        // Group size comes from caps already held in m_d3dCaps (at least 1). Those caps are
        // replaced with the created device's caps further down.
        const UINT groupSize = std::max<UINT>(m_d3dCaps.NumberOfAdaptersInGroup, 1);
        // Every entry starts as a copy of m_d3dpp. The loop then gives each other adapter its own
        // window and its own mode size and format. The current adapter's entry keeps m_d3dpp
        // unchanged.
        m_MultiHeadPresentParams.assign(groupSize, m_d3dpp);
        for (UINT i = 0; i < groupSize && i < m_dwNumAdapters; ++i) {
            if (i == m_dwCurrentAdapter)
                continue;
            SelectDisplayMode(i);
            D3DPRESENT_PARAMETERS& parameters = m_MultiHeadPresentParams[i];
            parameters.hDeviceWindow = MonitorWindowOfAdapter(i);
            const AdapterInfo& member = m_Adapters[i];
            const DeviceInfo& memberDevice = member.devices[member.dwCurrentDevice];
            const ModeInfo& memberMode = memberDevice.modes[memberDevice.dwCurrentMode];
            parameters.BackBufferWidth = memberMode.Width;
            parameters.BackBufferHeight = memberMode.Height;
            parameters.BackBufferFormat = memberMode.Format;
        }
        // A group device is created on adapter 0's ordinal, with adapter 0's monitor window as
        // focus.
        m_hWndFocus = MonitorWindowOfAdapter(0);
        createAdapter = m_Adapters[0].nOrdinal;
        m_pPresentParams = m_MultiHeadPresentParams.data();
    } else {
        m_pPresentParams = &m_d3dpp;
    }

    // D3DCREATE_FPU_PRESERVE keeps Direct3D from changing the FPU precision mode, and it is added
    // to every creation attempt in this file.
    HRESULT result = m_pD3D->CreateDevice(createAdapter, deviceType, m_hWndFocus, behavior | D3DCREATE_FPU_PRESERVE,
                                          m_pPresentParams, &m_pd3dDevice);
    if (FAILED(result)) {
        m_pd3dDevice = nullptr;
        result = CreateDeviceWithFallbacks(result, createAdapter, deviceType, behavior);
        if (FAILED(result)) {
            LogPrintf(&g_Log, "Can't CreateDevice: %s!\n", GetDXErrorName(result));
            return result;
        }
    }

    // The extra monitor windows are shown only once some device exists.
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].hWnd && static_cast<int>(i) != currentMonitor)
            ShowWindow(m_Monitors[i].hWnd, SW_SHOWMAXIMIZED);

    DeviceStateManager::Instance().SetDevice(m_pd3dDevice);

    IDirectInputDevice8A* mouse = DirectInputMouse::Instance().GetDevice();
    if (mouse) {
        mouse->SetDataFormat(&c_dfDIMouse);
        mouse->Acquire();
    }

    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    // Stores the selected mode's behavior flags, not the local behavior. The local value may carry
    // the group flag or the adapter override.
    m_dwCreateFlags = mode.dwBehavior;
    // Horizontal scale is relative to a 1024-pixel width, so a 1280-wide back buffer gives 1.25.
    m_fScaleX = static_cast<float>(m_d3dpp.BackBufferWidth) * (1.0f / 1024.0f);
    m_fScaleY = static_cast<float>(m_d3dpp.BackBufferHeight) * 0.0013020834f;

    FormatDeviceStats(device.DeviceType, mode.dwBehavior, adapter.d3dAdapterIdentifier.Description);
    LogPrintf(&g_Log, "Using device: %s\n", m_strDeviceStats);
    LogPrintf(&g_Log, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
    LogPrintf(&g_Log, "\n");

    IDirect3DSwapChain9* swapChain = nullptr;
    // The description of swap chain 0's back buffer is cached in m_d3dsdBackBuffer.
    if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &swapChain)) && swapChain) {
        IDirect3DSurface9* backBuffer = nullptr;
        if (SUCCEEDED(swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer) {
            backBuffer->GetDesc(&m_d3dsdBackBuffer);
            backBuffer->Release();
        }
        swapChain->Release();
    }

    if (m_bMultiHead)
        FinishMultiHeadDevice();

    // A desktop child window only needs the output flag set. Otherwise render-to-desktop setup
    // must succeed, or the process exits.
    if (m_bWallpaperMode) {
        if (m_bDesktopChildWindow) {
            m_bWallpaperOutput = true;
        } else if (FAILED(SetupRenderToDesktop())) {
            GetFrameworkPlatform().ShowMessageBox(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
            ExitProcess(kStartupFailureExitCode);
        }
    }

    if (m_bShowCursorWhenFullscreen && !m_d3dpp.Windowed) {
        // The device cursor is taken from the window class's cursor so it stays visible over a
        // fullscreen back buffer.
        SetDeviceCursorFromIcon(m_pd3dDevice, reinterpret_cast<HICON>(GetClassLongPtrA(m_hWnd, GCLP_HCURSOR)));
        m_pd3dDevice->ShowCursor(TRUE);
    }

    result = InitDeviceObjects();

    // The frame clock is reset and paused whether or not initialization succeeded.
    m_pFrameClock->SetTime(0.0f);
    m_pFrameClock->Pause();

    LogPrintf(&g_Log, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);

    if (SUCCEEDED(result)) {
        m_bActive = true;
        return S_OK;
    }
    g_Log.Write("Error: InitDeviceObjects FAILED!\n");
    // Cleanup undoes initialization in reverse order. Device objects go first, then the extra swap
    // chains, then the device itself.
    ReleaseDeviceObjects();
    DestroyDeviceObjects();
    ReleaseAdditionalSwapChains();
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
    return result;
}

// Builds text such as "HAL (pure hw vp): <adapter description>". Non-HAL devices get a "simulated"
// tag for hardware or mixed processing and no description. snprintf truncates the result to fit
// m_strDeviceStats.
void CD3DApplication::FormatDeviceStats(D3DDEVTYPE deviceType, DWORD behavior, const char* adapterDescription)
{
    const bool hal = deviceType == D3DDEVTYPE_HAL;
    std::string stats = hal ? "HAL" : deviceType == D3DDEVTYPE_REF ? "REF" : deviceType == D3DDEVTYPE_SW ? "SW" : "";
    // Pure must be tested before plain hardware processing, because the pure case also has the
    // hardware bit set.
    if ((behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (behavior & D3DCREATE_PUREDEVICE))
        stats += hal ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        stats += hal ? " (hw vp)" : " (simulated hw vp)";
    else if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        stats += hal ? " (mixed vp)" : " (simulated mixed vp)";
    else if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        stats += " (sw vp)";
    if (hal) {
        stats += ": ";
        stats += adapterDescription;
    }
    std::snprintf(m_strDeviceStats, sizeof(m_strDeviceStats), "%s", stats.c_str());
}

// The multi-head fallback goes first. If it ends in success or a lost device, its result is final.
// Otherwise the single-device fallbacks run on the current adapter's ordinal instead of the
// group's adapter 0.
HRESULT CD3DApplication::CreateDeviceWithFallbacks(HRESULT firstResult, UINT adapter, D3DDEVTYPE deviceType,
                                                   DWORD behavior)
{
    HRESULT result = firstResult;
    if (m_bMultiHead) {
        result = FallBackFromMultiHead(result, deviceType, &behavior);
        if (SUCCEEDED(result) || result == D3DERR_DEVICELOST)
            return result;
        adapter = m_Adapters[m_dwCurrentAdapter].nOrdinal;
    }
    return FallBackFromSingleDevice(result, adapter, deviceType, behavior);
}

// Drops to windowed mode and tries a non-group device on the current adapter, serving the other
// adapters through additional swap chains. If that fails, it clears m_bMultiHead and tries a plain
// windowed device. A lost device ends the attempt at once, with m_pd3dDevice null.
HRESULT CD3DApplication::FallBackFromMultiHead(HRESULT result, D3DDEVTYPE deviceType, DWORD* behavior)
{
    if (result == D3DERR_DEVICELOST)
        return result;
    LogPrintf(&g_Log, "ERROR: Failed to create multihead device %s\n", GetDXErrorName(result));
    m_bWindowed = true;
    // Pending window messages are dispatched before the windows are resized.
    DispatchWaitingMessages();

    // One set of present parameters per group member, and no more.
    const UINT members = static_cast<UINT>(m_MultiHeadPresentParams.size());
    for (UINT i = 0; i < members && i < m_dwNumAdapters; ++i) {
        D3DDISPLAYMODE displayMode = {};
        m_pD3D->GetAdapterDisplayMode(m_Adapters[i].nOrdinal, &displayMode);
        D3DPRESENT_PARAMETERS& parameters = m_MultiHeadPresentParams[i];
        // Each member window is sized to its adapter's current desktop mode. Its parameters become
        // windowed at that size and format, with vsync.
        SetWindowPos(parameters.hDeviceWindow, nullptr, 0, 0, static_cast<int>(displayMode.Width),
                     static_cast<int>(displayMode.Height), kResizeOnlyFlags);
        parameters.Windowed = TRUE;
        parameters.BackBufferWidth = displayMode.Width;
        parameters.BackBufferHeight = displayMode.Height;
        parameters.BackBufferFormat = displayMode.Format;
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }

    const AdapterInfo& current = m_Adapters[m_dwCurrentAdapter];
    *behavior &= ~static_cast<DWORD>(D3DCREATE_ADAPTERGROUP_DEVICE);
    // The implicit depth buffer that multi-head creation turned off is turned back on here.
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    m_d3dpp.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
    m_d3dpp.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
    m_d3dpp.Windowed = TRUE;
    m_d3dpp.BackBufferFormat = current.d3ddmDesktop.Format;
    m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.MultiSampleQuality = 0;
    m_hWndFocus = MonitorWindowOfAdapter(m_dwCurrentAdapter);
    result = m_pD3D->CreateDevice(current.nOrdinal, deviceType, m_hWndFocus, *behavior | D3DCREATE_FPU_PRESERVE,
                                  &m_d3dpp, &m_pd3dDevice);
    if (SUCCEEDED(result)) {
        result = CreateAdditionalSwapChains();
        if (SUCCEEDED(result)) {
            // The device itself was made with m_d3dpp; the array stays with its swap chains.
            m_pPresentParams = &m_d3dpp;
            return result;
        }
        // The windowed device is of no use without its swap chains.
        m_pd3dDevice->Release();
    }
    m_pd3dDevice = nullptr;
    if (result == D3DERR_DEVICELOST)
        return result;

    LogPrintf(&g_Log, "ERROR: Failed to create device in multi head mode: %s\n", GetDXErrorName(result));
    LogPrintf(&g_Log, "       Trying to create device when multi head mode is disabled\n");
    m_bMultiHead = false;
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    m_hWndFocus = MonitorWindowOfAdapter(m_dwCurrentAdapter);
    m_pPresentParams = &m_d3dpp;
    result = m_pD3D->CreateDevice(current.nOrdinal, deviceType, m_hWndFocus, *behavior | D3DCREATE_FPU_PRESERVE,
                                  &m_d3dpp, &m_pd3dDevice);
    if (FAILED(result))
        m_pd3dDevice = nullptr;
    return result;
}

// Creates one swap chain for each group adapter other than the current one, up to kMaxSwapChains.
// A failure releases every chain created so far. The result of the last attempt is returned.
HRESULT CD3DApplication::CreateAdditionalSwapChains()
{
    HRESULT result = S_OK;
    const UINT members = static_cast<UINT>(m_MultiHeadPresentParams.size());
    for (UINT i = 0; i < members && i < m_dwNumAdapters; ++i) {
        if (i == m_dwCurrentAdapter)
            continue;
        if (m_wNumSwapChains >= kMaxSwapChains)
            break;
        result =
            m_pd3dDevice->CreateAdditionalSwapChain(&m_MultiHeadPresentParams[i], &m_pSwapChains[m_wNumSwapChains]);
        if (SUCCEEDED(result)) {
            ++m_wNumSwapChains;
        } else {
            LogPrintf(&g_Log, "ERROR: Failed to create additional swap chain\n");
            ReleaseAdditionalSwapChains();
        }
    }
    return result;
}

// Releases every chain, nulls each slot and resets the count, so a second call does nothing.
void CD3DApplication::ReleaseAdditionalSwapChains()
{
    for (WORD i = 0; i < m_wNumSwapChains; ++i) {
        if (m_pSwapChains[i])
            m_pSwapChains[i]->Release();
        m_pSwapChains[i] = nullptr;
    }
    m_wNumSwapChains = 0;
}

// First retries the same adapter, type and behavior in windowed mode, but only if the request was
// fullscreen. It then tries a 640x480 R5G6B5 back buffer with the copy swap effect. That last try
// uses the current mode's device type and behavior, not the passed-in ones.
HRESULT CD3DApplication::FallBackFromSingleDevice(HRESULT result, UINT adapter, D3DDEVTYPE deviceType, DWORD behavior)
{
    if (result == D3DERR_DEVICELOST)
        return result;
    if (!m_d3dpp.Windowed) {
        LogPrintf(&g_Log, "ERROR: Failed to create device %s\n", GetDXErrorName(result));
        LogPrintf(&g_Log, "       Trying to create device in windowed mode\n");
        m_d3dpp.Windowed = TRUE;
        result = m_pD3D->CreateDevice(adapter, deviceType, m_hWndFocus, behavior | D3DCREATE_FPU_PRESERVE, &m_d3dpp,
                                      &m_pd3dDevice);
        if (SUCCEEDED(result))
            return result;
        m_pd3dDevice = nullptr;
        if (result == D3DERR_DEVICELOST)
            return result;
    }

    LogPrintf(&g_Log, "ERROR: Failed to create device %s\n", GetDXErrorName(result));
    LogPrintf(&g_Log, "       Trying to create device in 640x480x16 mode\n");
    m_d3dpp.BackBufferWidth = 640;
    m_d3dpp.BackBufferHeight = 480;
    m_d3dpp.BackBufferFormat = D3DFMT_R5G6B5;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
    AdapterInfo& current = m_Adapters[m_dwCurrentAdapter];
    const DeviceInfo& device = current.devices[current.dwCurrentDevice];
    const DWORD modeBehavior = device.modes[device.dwCurrentMode].dwBehavior;
    result = m_pD3D->CreateDevice(current.nOrdinal, device.DeviceType, m_hWndFocus,
                                  modeBehavior | D3DCREATE_FPU_PRESERVE, &m_d3dpp, &m_pd3dDevice);
    if (FAILED(result)) {
        m_pd3dDevice = nullptr;
        return result;
    }
    // After the 640x480 device succeeds, the matching mode index is recorded in the adapter's
    // first device entry.
    current.devices[0].dwCurrentMode = FindDisplayMode(m_dwCurrentAdapter, 640, 480, 0, D3DFMT_R5G6B5);
    return result;
}

// Finishes a multi-head device. It attaches a depth buffer sized to the current monitor, since the
// implicit one was disabled. If the current adapter is not 0, it makes that adapter's back buffer
// render target 0.
void CD3DApplication::FinishMultiHeadDevice()
{
    const int currentMonitor = MonitorIndexOfAdapter(m_dwCurrentAdapter);
    if (m_bUseDepthBuffer) {
        const AdapterInfo& adapter = m_Adapters[m_dwCurrentAdapter];
        const DeviceInfo& device = adapter.devices[adapter.dwCurrentDevice];
        // With no monitor found for the adapter, the rectangle is empty and the requested depth
        // surface has zero size.
        RECT monitorRect = currentMonitor >= 0 ? m_Monitors[currentMonitor].rcMonitor : RECT{};
        IDirect3DSurface9* depthStencil = nullptr;
        HRESULT result = m_pd3dDevice->CreateDepthStencilSurface(
            static_cast<UINT>(monitorRect.right - monitorRect.left),
            static_cast<UINT>(monitorRect.bottom - monitorRect.top),
            device.modes[device.dwCurrentMode].DepthStencilFormat, m_pPresentParams->MultiSampleType,
            m_pPresentParams->MultiSampleQuality, TRUE, &depthStencil, nullptr);
        if (SUCCEEDED(result)) {
            result = m_pd3dDevice->SetDepthStencilSurface(depthStencil);
            depthStencil->Release();
        }
        if (FAILED(result)) {
            LogPrintf(&g_Log, "ERROR: Failed to create depth stencil surface: %s\n", GetDXErrorName(result));
            // A missing depth buffer is fatal: the process exits.
            ExitProcess(kStartupFailureExitCode);
        }
    }
    if (m_dwCurrentAdapter == 0)
        return;

    IDirect3DSwapChain9* swapChain = nullptr;
    // When extra swap chains exist, the device is a windowed single device whose own chain 0
    // belongs to the current adapter. A group device instead has one implicit chain per adapter,
    // indexed by the adapter.
    HRESULT result = m_pd3dDevice->GetSwapChain(m_wNumSwapChains > 0 ? 0 : m_dwCurrentAdapter, &swapChain);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "ERROR: Failed to get main swap chain: %s\n", GetDXErrorName(result));
        return;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    result = swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "ERROR: Failed to get main swap chain back buffer: %s\n", GetDXErrorName(result));
    } else {
        result = m_pd3dDevice->SetRenderTarget(0, backBuffer);
        if (FAILED(result))
            LogPrintf(&g_Log, "ERROR: Failed to set render target for main chain: %s\n", GetDXErrorName(result));
        backBuffer->Release();
    }
    swapChain->Release();
}

// The device is released before the Direct3D object that created it. Each pointer is nulled, so
// repeat calls are harmless.
void CD3DApplication::ReleaseDeviceAndDirect3D()
{
    LogPrintf(&g_Log, "Release m_pd3dDevice\n");
    if (m_pd3dDevice) {
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
    }
    LogPrintf(&g_Log, "Release m_pD3D\n");
    if (m_pD3D) {
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
}

// The active and ready flags are cleared before teardown. FinalCleanup runs and supplies the
// result even when no device existed.
HRESULT CD3DApplication::ReleaseDisplayDevice(bool hideWindow)
{
    g_Log.SetMaxLines(-1);
    m_bActive = false;
    m_bReady = false;
    if (m_pd3dDevice) {
        // Device objects are released and destroyed before the optional Reset and before the
        // device is released.
        ReleaseDeviceObjects();
        DestroyDeviceObjects();
        if (m_bResetDeviceOnExit)
            m_pd3dDevice->Reset(&m_d3dpp);
        if (hideWindow) {
            ShowWindow(m_hWnd, SW_HIDE);
            UpdateWindow(m_hWnd);
        }
        ReleaseAdditionalSwapChains();
        ReleaseDeviceAndDirect3D();
    }
    LogPrintf(&g_Log, "FinalCleanup\n");
    return FinalCleanup();
}

// Unlike ReleaseDisplayDevice, Reset here uses m_pPresentParams, which in multi-head mode points
// to the per-adapter array. No device objects are released here.
void CD3DApplication::Destroy()
{
    if (m_pd3dDevice && m_bResetDeviceOnExit)
        m_pd3dDevice->Reset(m_pPresentParams);
    ShowWindow(m_hWnd, SW_HIDE);
    UpdateWindow(m_hWnd);
    if (m_bDesktopChildWindow)
        SendProgmanWorkerMessage();
    ReleaseAdditionalSwapChains();
    ReleaseDeviceAndDirect3D();
    // The windows of the other monitors, then the device window (which is also its monitor's).
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
        MonitorInfo& monitor = m_Monitors[i];
        // m_hWnd may also be a monitor's window, so it is skipped in the loop and destroyed once
        // afterwards.
        if (monitor.hWnd && monitor.hWnd != m_hWnd)
            DestroyWindow(monitor.hWnd);
        monitor.hWnd = nullptr;
    }
    if (m_hWnd) {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
}
