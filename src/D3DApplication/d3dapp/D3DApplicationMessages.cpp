#include "d3dapp/D3DApplication.h"

#include "d3dapp/FrameworkPlatform.h"

#include "Log.h"

#include <windowsx.h>

#include <cstring>

namespace {

// The monitor state a power-setting change reports: 0 off, 1 on, 2 dimmed; -1 when the
// message is about another setting or carries no state.
int MonitorPowerSetting(LPARAM lParam)
{
    const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
    if (!setting || !IsEqualGUID(setting->PowerSetting, kMonitorPowerOnSetting) || setting->DataLength < sizeof(DWORD))
        return -1;
    DWORD state = 0;
    std::memcpy(&state, setting->Data, sizeof(state));
    return static_cast<int>(state);
}

} // namespace

LRESULT CD3DApplication::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_bDesktopChildWindow)
        return HandleDesktopChildMessage(window, message, wParam, lParam);

    const bool fullScreen = !m_bWindowed;
    switch (message) {
    case WM_SETCURSOR:
        if (m_bActive && m_bReady && fullScreen) {
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen)
                SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_NCHITTEST:
        if (fullScreen)
            return HTCLIENT;
        break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        OnUserInput(window);
        break;
    case WM_MOUSEMOVE: {
        const SHORT x = static_cast<SHORT>(GET_X_LPARAM(lParam));
        const SHORT y = static_cast<SHORT>(GET_Y_LPARAM(lParam));
        if (!m_Loop.mouseSeen) {
            m_Loop.mouseSeen = true;
            m_Loop.mouseX = x;
            m_Loop.mouseY = y;
        } else if (x != m_Loop.mouseX || y != m_Loop.mouseY) {
            m_Loop.mouseX = x;
            m_Loop.mouseY = y;
            OnUserInput(window);
        }
        break;
    }
    case WM_SYSCOMMAND:
        // wParam as a whole: its low four bits are not masked.
        if (wParam == SC_SIZE || wParam == SC_MOVE || wParam == SC_KEYMENU) {
            if (fullScreen)
                return 1;
        } else if (wParam == SC_MONITORPOWER) {
            LogPrintf(&g_Log, "SC_MONITORPOWER received.\n");
            m_fMonitorOffCountdown = -1.0f;
        }
        break;
    case WM_POWERBROADCAST:
        return HandlePowerBroadcast(window, wParam, lParam);
    case WM_CLOSE:
        return Close(window);
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CD3DApplication::HandlePowerBroadcast(HWND window, WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case PBT_APMQUERYSUSPEND:
        return TRUE;
    case PBT_APMRESUMESUSPEND:
        OnResumeSuspend();
        return TRUE;
    case PBT_POWERSETTINGCHANGE: {
        const int state = MonitorPowerSetting(lParam);
        if (state == 0 && m_bMonitorOn) {
            LogPrintf(&g_Log, "PBT_POWERSETTINGCHANGE received: Monitor Off\n");
            SetMonitorPowerState(false);
            OnMonitorPower(false);
        } else if (state == 1 && !m_bMonitorOn) {
            LogPrintf(&g_Log, "PBT_POWERSETTINGCHANGE received: Monitor On\n");
            SetMonitorPowerState(true);
            OnMonitorPower(true);
        }
        break;
    }
    default:
        break;
    }
    return DefWindowProcA(window, WM_POWERBROADCAST, wParam, lParam);
}

// The wallpaper window behind the desktop icons: it never takes focus and lets clicks through.
LRESULT CD3DApplication::HandleDesktopChildMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_NCACTIVATE:
        return 0;
    case WM_PAINT:
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_WINDOWPOSCHANGING:
        if (lParam)
            reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
        return 0;
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    // The monitor power state reaches the wallpaper window as it reaches any other.
    case WM_POWERBROADCAST:
        return HandlePowerBroadcast(window, wParam, lParam);
    case WM_CLOSE:
        return Close(window);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT CD3DApplication::Close(HWND window)
{
    ReleaseDisplayDevice(window != m_hWnd);
    GetFrameworkPlatform().SetScreensaverRunning(false);
    // Taken off the screen by its destruction alone: destroying a visible window hides it
    // first, and Wine on an X display without a window manager then waits two seconds for the
    // window to be withdrawn.
    SetWindowLongPtrA(window, GWL_STYLE, GetWindowLongPtrA(window, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
    DestroyWindow(window);
    PostQuitMessage(0);
    return 0;
}
