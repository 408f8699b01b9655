// The smallest application on the framework: it clears the back buffer to one colour every
// frame. The tests drive the framework through it, read the framework's fields through it and
// script its answers (InitBeforeDevice, InitDeviceObjects, CheckDeviceCaps, Translate); it
// records the order in which the framework called it. With "/w" in its command line it runs as
// the animated wallpaper and, as the screensaver application does, installs the program's
// wallpaper once its device objects exist and restores the user's desktop at its final
// clean-up.
#pragma once

#include "d3dapp/D3DApplication.h"

#include <string>
#include <vector>

class ClearScreenApp : public CD3DApplication
{
public:
    explicit ClearScreenApp(const char* commandLine = "", D3DCOLOR colour = 0xFF2060A0);
    // Hands every window it still has to DefWindowProcA, so that no message reaches a destroyed
    // application; the windows stay until the process ends (without a window manager, Wine
    // waits 2 s for each shown window it destroys).
    ~ClearScreenApp() override;

    HRESULT CheckDeviceCaps(D3DCAPS9* caps, DWORD behavior, D3DFORMAT adapterFormat) override;
    HRESULT InitBeforeDevice() override;
    HRESULT InitDeviceObjects() override;
    HRESULT Render() override;
    HRESULT ReleaseDeviceObjects() override;
    HRESULT DestroyDeviceObjects() override;
    HRESULT FinalCleanup() override;
    void SelectDisplayMode(DWORD adapter) override;
    std::string Translate(const std::string& text) override;

    // Scripted answers.
    HRESULT initBeforeDeviceResult = S_OK;
    HRESULT initDeviceObjectsResult = S_OK;
    bool refuseHardwareVertexProcessing = false;
    // Prefix put before every translated text; none: the text unchanged.
    std::string translationPrefix;
    // InitDeviceObjects takes a reference on the device and on Direct3D of its own, so a test
    // can tell whether the framework released all of its references.
    bool holdReferences = false;
    IDirect3DDevice9* heldDevice = nullptr;
    IDirect3D9* heldDirect3D = nullptr;

    // "InitBeforeDevice", "InitDeviceObjects", "Render", "ReleaseDeviceObjects",
    // "DestroyDeviceObjects", "FinalCleanup", "SelectDisplayMode <n>".
    std::vector<std::string> calls;
    D3DCOLOR clearColour;

    using CD3DApplication::m_Adapters;
    using CD3DApplication::m_bActive;
    using CD3DApplication::m_bColorKeyApplied;
    using CD3DApplication::m_bCoverOtherMonitors;
    using CD3DApplication::m_bDesktopChildWindow;
    using CD3DApplication::m_bHwVpNeedsVertexShaders;
    using CD3DApplication::m_bMultiHead;
    using CD3DApplication::m_bMultisampling;
    using CD3DApplication::m_bNewDesktopLayout;
    using CD3DApplication::m_bReady;
    using CD3DApplication::m_bShowCursorWhenFullscreen;
    using CD3DApplication::m_bTestingMode;
    using CD3DApplication::m_bUseDepthBuffer;
    using CD3DApplication::m_bVSync;
    using CD3DApplication::m_bWallpaperErrorLogged;
    using CD3DApplication::m_bWallpaperMode;
    using CD3DApplication::m_bWallpaperOutput;
    using CD3DApplication::m_bWindowed;
    using CD3DApplication::m_d3dCaps;
    using CD3DApplication::m_d3dpp;
    using CD3DApplication::m_d3dsdBackBuffer;
    using CD3DApplication::m_dwCreateFlags;
    using CD3DApplication::m_dwCurrentAdapter;
    using CD3DApplication::m_dwMinDepthBits;
    using CD3DApplication::m_dwMinPixelShaderVersion;
    using CD3DApplication::m_dwMinStencilBits;
    using CD3DApplication::m_dwMultisampleQuality;
    using CD3DApplication::m_dwNumAdapters;
    using CD3DApplication::m_dwNumMonitors;
    using CD3DApplication::m_dwVideoMemory;
    using CD3DApplication::m_fMaxFrameRate;
    using CD3DApplication::m_fRefreshRate;
    using CD3DApplication::m_fScaleX;
    using CD3DApplication::m_fScaleY;
    using CD3DApplication::m_hMonitorPowerOffEvent;
    using CD3DApplication::m_hMonitorPowerTimerRestartEvent;
    using CD3DApplication::m_hMonitorPowerTimerStartEvent;
    using CD3DApplication::m_hMonitorPowerTimerStopEvent;
    using CD3DApplication::m_hWallpaperHost;
    using CD3DApplication::m_hWnd;
    using CD3DApplication::m_hWndFocus;
    using CD3DApplication::m_Monitors;
    using CD3DApplication::m_nTestIntervalSeconds;
    using CD3DApplication::m_nTestLeadSeconds;
    using CD3DApplication::m_nTestShots;
    using CD3DApplication::m_pD3D;
    using CD3DApplication::m_pd3dDevice;
    using CD3DApplication::m_pFrameClock;
    using CD3DApplication::m_pOverlayPixelShader;
    using CD3DApplication::m_pOverlayRenderTexture;
    using CD3DApplication::m_pPresentParams;
    using CD3DApplication::m_pRenderToDesktop;
    using CD3DApplication::m_pWallpaperLockableTexture;
    using CD3DApplication::m_pWallpaperRenderTexture;
    using CD3DApplication::m_rcMonitorWindow;
    using CD3DApplication::m_rcWindowClient;
    using CD3DApplication::m_strDeviceStats;
    using CD3DApplication::m_strWindowTitle;
    using CD3DApplication::m_wNumSwapChains;
    using CD3DApplication::s_bFirstWallpaperFrame;
};
