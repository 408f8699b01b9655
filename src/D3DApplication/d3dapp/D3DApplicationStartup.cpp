/*
 * Brings the application up. Create measures the user's idle time, logs the system, creates
 * Direct3D and its device list, builds the monitor table, picks the window mode and creates the
 * window. It then runs InitBeforeDevice and CreateDisplayDevice, sets up power management and
 * marks the application ready. Missing Direct3D, a failed window creation or a failed
 * InitBeforeDevice return an error. No compatible device, no window at all or a failed device
 * creation end the process. BuildMonitorList must run before CreateMonitorWindow, which picks from
 * that table the monitor of the current adapter.
 */
#include "d3dapp/D3DApplication.h"

#include "d3dapp/FrameworkPlatform.h"

#include "DXUtil.h"
#include "Log.h"
#include "ScreensaverServices.h"
#include "WallpaperPlatform.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>

namespace {

// Lines of the fatal errors raised by the start-up.
constexpr unsigned kInitBeforeDeviceErrorLine = 1555;
constexpr unsigned kDeviceCreationErrorLine = 1571;

// Copies at most size - 1 characters and always writes the terminator, which strncpy leaves out
// when the source fills the buffer. The size must not be 0.
void CopyText(char* destination, size_t size, const char* source)
{
    std::strncpy(destination, source, size - 1);
    destination[size - 1] = '\0';
}

} // namespace

bool CD3DApplication::IsWindows7OrLater()
{
    return GetWallpaperPlatform().IsWindows7OrLater();
}

bool CD3DApplication::IsCompositionEnabled()
{
    return GetWallpaperPlatform().IsCompositionEnabled();
}

// GetNativeSystemInfo, looked up at run time, reports the real processor for a 32-bit process
// under WOW64, where GetSystemInfo reports x86. Only AMD64 counts as 64-bit.
bool CD3DApplication::IsOs64Bit()
{
    SYSTEM_INFO info = {};
    using NativeSystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);
    const auto getNative = reinterpret_cast<NativeSystemInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo")));
    if (getNative)
        getNative(&info);
    else
        GetSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

bool CD3DApplication::SetCompositionEnabled(bool enable)
{
    // Returns false when composition is already in the requested state, without switching.
    // Otherwise it returns the switch's own result.
    if (IsCompositionEnabled() == enable)
        return false;
    return GetWallpaperPlatform().SwitchComposition(enable);
}

HRESULT CD3DApplication::Create(HINSTANCE instance)
{
    g_hD3DAppInstance = instance;

    float idleSeconds = 0.0f;
    DWORD idleMilliseconds = 0;
    FrameworkPlatform& platform = GetFrameworkPlatform();
    // The idle time is read before the slow start-up work and handed to SetupPowerManagement at
    // the end, so the time-outs count from the last input. For example, 12345 ms becomes 12.345 s.
    if (platform.GetIdleMilliseconds(&idleMilliseconds))
        idleSeconds = static_cast<float>(idleMilliseconds) * 0.001f;
    else
        LogPrintf(&g_Log, "PM: GetLastInputInfo call failed! Error code: %u\n", static_cast<unsigned>(GetLastError()));

    TIMECAPS timeCaps;
    if (timeGetDevCaps(&timeCaps, sizeof(timeCaps)) == TIMERR_NOERROR) {
        m_dwTimerPeriod = timeCaps.wPeriodMin;
        LogPrintf(&g_Log, "Multimedia timer resolution: %u\n", static_cast<unsigned>(m_dwTimerPeriod));
    } else {
        m_dwTimerPeriod = 0;
    }

    LogSystemInformation();

    m_pD3D = platform.CreateDirect3D();
    if (!m_pD3D) {
        ShowFrameworkError(D3DAPPERR_NODIRECT3D);
        return E_FAIL;
    }

    // Only the no-compatible-devices result ends the process. Any other result lets start-up go
    // on.
    if (BuildDeviceList() == D3DAPPERR_NOCOMPATIBLEDEVICES) {
        LogAdaptersWithoutDevice();
        m_pD3D->Release();
        m_pD3D = nullptr;
        ShowFrameworkError(D3DAPPERR_NOHARDWAREDEVICE);
        ExitProcess(kStartupFailureExitCode);
    }

    BuildMonitorList();
    // The caps kept and logged are those of adapter 0's first device, whatever adapter is current.
    m_d3dCaps = m_Adapters[0].devices[0].d3dCaps;

    // Wallpaper mode runs as a desktop child only on Windows 7 or later with composition on.
    // Without that it uses adapter 0. Either way it drives one monitor.
    if (m_bWallpaperMode) {
        m_bDesktopChildWindow = IsWindows7OrLater() && IsCompositionEnabled();
        if (!m_bDesktopChildWindow)
            m_dwCurrentAdapter = 0;
        m_bMultiHead = false;
        m_bCoverOtherMonitors = false;
    }
    if (m_d3dCaps.NumberOfAdaptersInGroup <= 1)
        m_bMultiHead = false;
    // The current adapter names both a monitor and an adapter record.
    if (m_dwCurrentAdapter >= m_dwNumMonitors || m_dwCurrentAdapter >= m_dwNumAdapters)
        m_dwCurrentAdapter = 0;

    if (!m_hWnd) {
        const HRESULT result = CreateMonitorWindow();
        if (FAILED(result))
            return result;
    }

    LogPrintf(&g_Log, "\n");
    LogAdapterIdentifier(m_Adapters[0].d3dAdapterIdentifier);
    LogDeviceCaps();
    LogPrintf(&g_Log, "\n");

    if (!m_hWndFocus)
        m_hWndFocus = m_hWnd;
    // CreateMonitorWindow returns S_OK even when no monitor entry matched the current adapter, so
    // a missing window is caught here.
    if (!m_hWnd) {
        LogPrintf(&g_Log, "Failed to create window.\n");
        ExitProcess(kStartupFailureExitCode);
    }

    m_dwWindowStyle = static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE));
    GetWindowRect(m_hWnd, &m_rcWindowBounds);
    GetClientRect(m_hWnd, &m_rcWindowClient);

    HRESULT result = InitBeforeDevice();
    if (FAILED(result)) {
        m_pD3D->Release();
        m_pD3D = nullptr;
        RaiseFatalError(kInitBeforeDeviceErrorLine);
        return result;
    }

    // HandleDeviceCreationFailure never returns, so power management and m_bReady are reached only
    // after the device is created.
    result = CreateDisplayDevice();
    if (FAILED(result))
        HandleDeviceCreationFailure(result);

    ScreensaverServices& services = GetScreensaverServices();
    if (!services.IsAnalyticsDisabled())
        services.StartAnalytics();

    SetupPowerManagement(idleSeconds);
    GetFrameworkPlatform().FrameworkTime(kFrameworkTimerStart);

    m_bReady = true;
    return S_OK;
}

// Puts the device back in windowed mode before minimizing the window. Out-of-memory results then
// show their own message, a lost device shows none, and anything else raises the fatal error. The
// process exits in every case.
void CD3DApplication::HandleDeviceCreationFailure(HRESULT result)
{
    m_d3dpp.Windowed = TRUE;
    if (m_pd3dDevice)
        m_pd3dDevice->Reset(&m_d3dpp);
    CloseWindow(m_hWnd);
    if (result == D3DERR_OUTOFVIDEOMEMORY || result == E_OUTOFMEMORY)
        ShowFrameworkError(result);
    else if (result != D3DERR_DEVICELOST)
        RaiseFatalError(kDeviceCreationErrorLine);
    ExitProcess(kStartupFailureExitCode);
}

void CD3DApplication::LogAdaptersWithoutDevice()
{
    LogPrintf(&g_Log, "\nNo hardware-accelerated Direct3D devices");
    const UINT count = m_pD3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < count; ++ordinal) {
        D3DADAPTER_IDENTIFIER9 identifier = {};
        m_pD3D->GetAdapterIdentifier(ordinal, 0, &identifier);
        LogPrintf(&g_Log, "\n");
        LogPrintf(&g_Log, "\nDevice %u:", ordinal);
        LogPrintf(&g_Log, "\n");
        LogAdapterIdentifier(identifier);
    }
}

// Fills m_Monitors with the non-mirroring display adapters, up to kMaxMonitors. A device not
// attached to the desktop is written into the next slot but not counted, so the next device
// overwrites it.
void CD3DApplication::BuildMonitorList()
{
    FrameworkPlatform& platform = GetFrameworkPlatform();
    m_dwNumMonitors = 0;
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    for (DWORD index = 0; m_dwNumMonitors < kMaxMonitors && platform.EnumDisplayDevice(nullptr, index, &device);
         ++index) {
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;

        MonitorInfo& monitor = m_Monitors[m_dwNumMonitors];
        monitor = MonitorInfo{};
        CopyText(monitor.strAdapterDesc, sizeof(monitor.strAdapterDesc), device.DeviceString);
        DISPLAY_DEVICEA display = {};
        display.cb = sizeof(display);
        if (platform.EnumDisplayDevice(device.DeviceName, 0, &display))
            CopyText(monitor.strMonitorDesc, sizeof(monitor.strMonitorDesc), display.DeviceString);
        monitor.nAdapter = FindAdapterByName(device.DeviceName);

        if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;

        DEVMODEA settings = {};
        settings.dmSize = sizeof(settings);
        platform.GetCurrentDisplaySettings(device.DeviceName, &settings);
        // The primary monitor is pinned at 0,0 and the others take their desktop position. A
        // 1280x1024 monitor at x 1920 gets the rectangle 1920,0 to 3200,1024.
        const bool primary = (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
        const LONG left = primary ? 0 : settings.dmPosition.x;
        const LONG top = primary ? 0 : settings.dmPosition.y;
        monitor.rcMonitor = {left, top, left + static_cast<LONG>(settings.dmPelsWidth),
                             top + static_cast<LONG>(settings.dmPelsHeight)};
        monitor.hMonitor = platform.MonitorFromRect(monitor.rcMonitor);
        monitor.dwRefreshRate = settings.dmDisplayFrequency;
        LogPrintf(&g_Log, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", static_cast<unsigned>(m_dwNumMonitors),
                  static_cast<int>(monitor.rcMonitor.left), static_cast<int>(monitor.rcMonitor.right),
                  static_cast<int>(monitor.rcMonitor.top), static_cast<int>(monitor.rcMonitor.bottom),
                  static_cast<unsigned>(monitor.dwRefreshRate));
        ++m_dwNumMonitors;
    }
}

// Creates one window, on the first monitor entry that has a handle and belongs to the current
// adapter, and stops there.
HRESULT CD3DApplication::CreateMonitorWindow()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &CD3DApplication::StaticWndProc;
    windowClass.hInstance = g_hD3DAppInstance;
    windowClass.hIcon = LoadIconA(g_hD3DAppInstance, MAKEINTRESOURCEA(100));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassA(&windowClass);

    m_dwWindowStyle = (m_bWallpaperMode && !m_bDesktopChildWindow) ? WS_POPUP : (WS_POPUP | WS_VISIBLE);

    RECT windowedRect = {0, 0, static_cast<LONG>(m_dwCreationWidth), static_cast<LONG>(m_dwCreationHeight)};
    AdjustWindowRect(&windowedRect, m_dwWindowStyle, FALSE);

    // Finds the virtual desktop's top-left corner, never above 0,0. Child rectangles are shifted
    // by it into the host's client area: with a monitor at x -1280, a monitor at 0 lands at 1280.
    LONG originX = 0;
    LONG originY = 0;
    if (m_bDesktopChildWindow)
        for (DWORD i = 0; i < m_dwNumMonitors; ++i)
            if (m_Monitors[i].hMonitor) {
                originX = std::min(originX, m_Monitors[i].rcMonitor.left);
                originY = std::min(originY, m_Monitors[i].rcMonitor.top);
            }

    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
        MonitorInfo& monitor = m_Monitors[i];
        if (!monitor.hMonitor || monitor.nAdapter != static_cast<int>(m_dwCurrentAdapter))
            continue;

        // Refresh rates divisible by 25, such as 50, 75 or 100 Hz, get a cap of 25 frames a
        // second. Others, such as 60 Hz, get 30. A rate of 0 also gives 25.
        m_fMaxFrameRate = (monitor.dwRefreshRate % 25 == 0) ? 25.0f : 30.0f;
        m_fRefreshRate = static_cast<float>(monitor.dwRefreshRate);

        RECT rect = monitor.rcMonitor;
        // Outside wallpaper mode, adapter 0 gets a window of the creation size at the monitor's
        // corner instead of one covering the whole monitor.
        if (m_dwCurrentAdapter == 0 && monitor.nAdapter == 0 && !m_bWallpaperMode)
            rect = {rect.left, rect.top, rect.left + (windowedRect.right - windowedRect.left),
                    rect.top + (windowedRect.bottom - windowedRect.top)};

        DWORD exStyle = 0;
        HWND parent = nullptr;
        if (m_bDesktopChildWindow) {
            FindWallpaperHost();
            if (!m_hWallpaperHost) {
                ShowFrameworkError(D3DAPPERR_NOWALLPAPERHOST);
                return E_FAIL;
            }
            m_dwWindowStyle = WS_CHILD | WS_VISIBLE;
            parent = m_hWallpaperHost;
            if (m_bNewDesktopLayout)
                exStyle = WS_EX_LAYERED;
            OffsetRect(&rect, -originX, -originY);
        }

        const HWND window = CreateWindowExA(exStyle, kWindowClassName, m_strWindowTitle, m_dwWindowStyle, rect.left,
                                            rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                            g_hD3DAppInstance, nullptr);
        monitor.hWnd = window;
        m_hWnd = window;
        m_rcMonitorWindow = rect;

        // On the new desktop layout the window is layered and fully opaque. It is placed just
        // after the icon view in the host's z-order, and then the whole desktop is redrawn.
        if (m_bNewDesktopLayout) {
            SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
            SetWindowPos(window, FindWindowExA(m_hWallpaperHost, nullptr, "SHELLDLL_DefView", nullptr), 0, 0, 0, 0,
                         SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
            RedrawWindow(GetDesktopWindow(), nullptr, nullptr,
                         RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        }
        SendMessageA(window, WM_SETICON, ICON_BIG, static_cast<LPARAM>(GetClassLongPtrA(window, GCLP_HICON)));

        DWORD videoMemory = 0;
        GetFrameworkPlatform().QueryAdapterMemory(monitor.hMonitor, &videoMemory);
        m_dwVideoMemory = videoMemory;
        break;
    }
    return S_OK;
}
