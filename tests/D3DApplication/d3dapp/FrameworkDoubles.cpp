#include "FrameworkDoubles.h"

#include "ScreensaverServices.h"
#include "d3dapp/D3DApplication.h"

FrameworkDoubles& Doubles()
{
    static FrameworkDoubles doubles;
    return doubles;
}

bool IsAnalyticsDisabled()
{
    return Doubles().analyticsDisabled;
}

void CD3DApplication::StartAnalytics()
{
    ++Doubles().startAnalyticsCalls;
    Doubles().deviceAtAnalyticsStart = m_pd3dDevice != nullptr;
}

void CD3DApplication::SetupPowerManagement(float)
{
    ++Doubles().powerSetupCalls;
}

void CD3DApplication::FindWallpaperHost()
{
    if (Doubles().wallpaperHost)
        m_hWallpaperHost = Doubles().wallpaperHost;
}

HRESULT CD3DApplication::SetupRenderToDesktop()
{
    ++Doubles().renderToDesktopCalls;
    m_bWallpaperOutput = SUCCEEDED(Doubles().renderToDesktopResult);
    return Doubles().renderToDesktopResult;
}

void CD3DApplication::ReleaseWallpaperOutput() {}

// The loop: dispatch until WM_QUIT.
int CD3DApplication::Run()
{
    MSG message = {};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

int CD3DApplication::RunTestingMode()
{
    return 0;
}

bool CD3DApplication::IsTimeToRender()
{
    return true;
}

bool CD3DApplication::CanPresent()
{
    return true;
}

void CD3DApplication::PollMonitorPowerState() {}

// WM_CLOSE releases the device, destroys the window and ends the loop; the rest is default.
LRESULT CD3DApplication::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        ReleaseDisplayDevice();
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
