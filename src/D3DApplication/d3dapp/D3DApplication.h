// CD3DApplication: the base class of the scene player's one application object. It owns
// Direct3D, the device, one window per monitor it uses, the adapter and monitor lists and the
// start-up, frame and shutdown order; the application customises it only through the virtual
// operations below, in this order. It draws nothing of its own and never owns scene data.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTimer;
class CRenderToTexture;
class CManagedTexture;
class RenderToDesktop;
class GoogleAnalytics4;

// Framework error codes (severity bit set), shown to the user by ShowFrameworkError.
constexpr HRESULT D3DAPPERR_NODIRECT3D = static_cast<HRESULT>(0x82000001);
constexpr HRESULT D3DAPPERR_NOWINDOW = static_cast<HRESULT>(0x82000002);
constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x82000003);
constexpr HRESULT D3DAPPERR_NOWINDOWABLEDEVICES = static_cast<HRESULT>(0x82000004);
constexpr HRESULT D3DAPPERR_NOHARDWAREDEVICE = static_cast<HRESULT>(0x82000005);
constexpr HRESULT D3DAPPERR_HALNOTCOMPATIBLE = static_cast<HRESULT>(0x82000006);
constexpr HRESULT D3DAPPERR_NOWINDOWEDHAL = static_cast<HRESULT>(0x82000007);
constexpr HRESULT D3DAPPERR_NODESKTOPHAL = static_cast<HRESULT>(0x82000008);
constexpr HRESULT D3DAPPERR_NOHALTHISMODE = static_cast<HRESULT>(0x82000009);
constexpr HRESULT D3DAPPERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x8200000A);
constexpr HRESULT D3DAPPERR_MEDIANOTFOUND = static_cast<HRESULT>(0x8200000B);
constexpr HRESULT D3DAPPERR_RESETFAILED = static_cast<HRESULT>(0x8200000C);
constexpr HRESULT D3DAPPERR_NOWALLPAPERHOST = static_cast<HRESULT>(0x8200000D);

// Exit code of a start-up that cannot go on (no device, no window, no display device).
constexpr UINT kStartupFailureExitCode = 2;
// RunTestingMode's result when a frame or a screenshot failed (0: all shots written; 1: WM_QUIT).
constexpr int kTestingModeFailureExitCode = 3;

// The process-wide fatal-error callback: called after a fatal "Error in %s, line %u" log line
// when installed. The application installs one that ends the process.
using FrameworkErrorCallback = void (*)();
extern FrameworkErrorCallback g_pfnErrorCallback;

// The instance handle Create remembered; null before Create.
extern HINSTANCE g_hD3DAppInstance;

class CD3DApplication;
// The one application object; set by its constructor, cleared by its destructor.
extern CD3DApplication* g_pD3DApp;

class CD3DApplication
{
    // The analytics start sets the client, the screen name and the heartbeat time from the
    // device, the monitors and the mode.
    friend class AnalyticsServices;

public:
    static constexpr DWORD kMaxAdapters = 10;
    static constexpr DWORD kMaxDevices = 5;
    static constexpr DWORD kMaxModes = 150;
    static constexpr DWORD kMaxMonitors = 9;
    static constexpr WORD kMaxSwapChains = 10;
    static constexpr size_t kDeviceStatsLength = 90;
    // The class of every window the framework creates.
    static constexpr const char* kWindowClassName = "Direct3D Window";

    // A full-screen mode a device can run, with the vertex processing and depth-stencil
    // format to create it with.
    struct ModeInfo
    {
        DWORD Width;
        DWORD Height;
        D3DFORMAT Format;
        DWORD dwBehavior;
        D3DFORMAT DepthStencilFormat;
    };

    struct DeviceInfo
    {
        D3DDEVTYPE DeviceType;
        D3DCAPS9 d3dCaps;
        const char* strDesc;
        BOOL bCanDoWindowed;
        DWORD dwNumModes;
        ModeInfo modes[kMaxModes];
        DWORD dwCurrentMode;
        BOOL bWindowed;
        D3DMULTISAMPLE_TYPE MultiSampleType;
    };

    // One usable Direct3D adapter. Records fill from index 0 without gaps, so a record's
    // index and its Direct3D ordinal differ once an adapter is skipped: every Direct3D call
    // about the adapter takes nOrdinal.
    struct AdapterInfo
    {
        D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
        D3DDISPLAYMODE d3ddmDesktop;
        DWORD dwNumDevices;
        DeviceInfo devices[kMaxDevices];
        DWORD dwCurrentDevice;
        UINT nOrdinal;
    };

    // A display attached to the desktop; rcMonitor in virtual-desktop pixels, nAdapter the
    // index into m_Adapters (-1 when no adapter drives it).
    struct MonitorInfo
    {
        char strAdapterDesc[128];
        char strMonitorDesc[128];
        HMONITOR hMonitor;
        RECT rcMonitor;
        int nAdapter;
        HWND hWnd;
        DWORD dwRefreshRate;
    };

    explicit CD3DApplication(const char* commandLine);
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // The application's virtual operations, in their fixed order.
    virtual HRESULT PreCreateDevice();
    virtual HRESULT CheckDeviceCaps(D3DCAPS9* caps, DWORD behavior, D3DFORMAT adapterFormat);
    virtual HRESULT InitBeforeDevice();
    virtual HRESULT InitDeviceObjects();
    virtual HRESULT RestoreDeviceObjects();
    virtual HRESULT UpdateFrame();
    virtual HRESULT Render();
    virtual HRESULT ReleaseDeviceObjects();
    virtual HRESULT DestroyDeviceObjects();
    virtual HRESULT FinalCleanup();
    virtual bool IsTimeToRender();
    virtual bool CanPresent();
    virtual void PollMonitorPowerState();
    virtual void ReservedHook();
    virtual void CheckControlEvents();
    // What an inactive pass of the main loop waits for besides the thread's window messages:
    // events whose signal CheckControlEvents reacts to, and the longest wait before the next pass.
    static constexpr DWORD kMaxIdleWakeEvents = 4;
    static constexpr DWORD kInactiveWaitMilliseconds = 100;
    struct IdleWait
    {
        DWORD count = 0;
        HANDLE events[kMaxIdleWakeEvents] = {};
        DWORD milliseconds = kInactiveWaitMilliseconds;
    };
    // The default: no events, 100 ms.
    virtual IdleWait GetIdleWait();
    virtual void SelectDisplayMode(DWORD adapter);
    virtual HRESULT Create(HINSTANCE instance);
    virtual int Run();
    virtual int RunTestingMode();
    // Testing mode steps the frame clock by a fixed 1/25 s: the frames before the first shot are
    // its lead seconds times this rate.
    static constexpr long long kTestingFramesPerSecond = 25;
    virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void ReservedHook2(int);
    // Does not release Direct3D: ReleaseDisplayDevice and Destroy do that.
    virtual ~CD3DApplication();
    virtual std::string Translate(const std::string& text);
    virtual void OnMonitorPower(bool on);
    virtual void OnResumeSuspend();
    virtual std::string GetAppName();
    virtual std::string GetAppTag();
    virtual std::string GetAppVersion();
    virtual std::string GetLanguageCode();
    virtual std::string GetBuildHash();
    // The window the scene is rendered into; null before it is created.
    HWND GetRenderWindow() const { return m_hWnd; }

    // The window procedure of the class "Direct3D Window": every message goes to the
    // HandleWindowMessage of g_pD3DApp, or to DefWindowProcA once there is no application.
    static LRESULT CALLBACK StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Finds "/TESTINGMODE=<shots>,<lead>,<interval>" anywhere in the command line (decimal
    // numbers); false, with the outputs unchanged, when there is none or a number does not
    // fit an int.
    static bool ParseTestingMode(const char* commandLine, int* shots, int* leadSeconds, int* intervalSeconds);

    // Start-up.
    void BuildMonitorList();
    // The window of the current monitor (only while m_hWnd is null); E_FAIL after the
    // wallpaper-host error message when the wallpaper has no host window.
    HRESULT CreateMonitorWindow();
    static bool IsWindows7OrLater();
    static bool IsCompositionEnabled();
    static bool IsOs64Bit();
    // Switches desktop composition to the wanted state; false when it already was.
    static bool SetCompositionEnabled(bool enable);

    // Display device.
    HRESULT CreateDisplayDevice();
    // hideWindow false: the caller destroys the window straight after, which takes it off the
    // screen at once; hiding it first costs Wine on an X display without a window manager up to
    // two seconds of waiting for the window to be withdrawn.
    HRESULT ReleaseDisplayDevice(bool hideWindow = true);
    // The shutdown after Run: releases what is left and destroys every window the framework
    // created, those of the other monitors included.
    void Destroy();

    // Adapter, device and display-mode lists.
    HRESULT BuildDeviceList();
    bool FindDepthStencilFormat(UINT ordinal, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                D3DFORMAT* depthStencilFormat);
    DWORD FindDisplayMode(DWORD adapter, DWORD width, DWORD height, DWORD refreshRate, D3DFORMAT format);
    DWORD FindLargestMode(DWORD adapter);
    // Index of the first adapter record whose identifier's device name equals the name, else -1.
    int FindAdapterByName(const char* deviceName) const;
    // Index of the first monitor record with that handle, else -1.
    int FindMonitorByHandle(HMONITOR monitor) const;
    // True when the adapter's current display mode differs in size from its stored desktop mode.
    bool HasDisplayModeChanged(DWORD adapter);

    // System-information log.
    void LogSystemInformation();
    void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier);
    void LogDeviceCaps();
    // The formats adapter 0's HAL device accepts for a texture of that usage, respectively as
    // depth-stencil surface, on the adapter format; each logged by name. Returns the count.
    int LogSupportedTextureFormats(DWORD usage, D3DFORMAT adapterFormat);
    int LogSupportedDepthFormats(D3DFORMAT adapterFormat);

    // Shows the framework error's message box and asks the device window to close.
    HRESULT ShowFrameworkError(HRESULT code);

    // Bytes of video memory: the measured value when there is one, else DirectDraw's total of
    // available video memory; 0 when neither is known.
    DWORD GetFreeVideoMemory();
    void SleepMs(DWORD milliseconds);
    // The module's folder with its trailing backslash, or "" when the path has none.
    static void GetProgramFolder(char* buffer, DWORD bufferSize);

    // Main loop and frame pacing.
    // One frame into the back buffer, without presenting it.
    HRESULT StepFrame();
    // Shows the rendered frame; the present's result is left to the next StepFrame.
    HRESULT PresentFrame();
    HRESULT CopyToSecondaryMonitors();
    // The part of a source of that size copied to a target of that size: a centred crop to
    // the target's aspect ratio.
    static RECT SecondaryMonitorSourceRect(UINT sourceWidth, UINT sourceHeight, UINT targetWidth, UINT targetHeight);

    // Monitor power and suspend. The power set-up is the last step but two of Create; the
    // two count-down steps run in the main loop.
    void SetupPowerManagement(float idleSeconds);
    void RunMonitorOffStep();
    void RunSuspendStep();

    // Built with the wallpaper output.
    void FindWallpaperHost();
    HRESULT SetupRenderToDesktop();
    void ReleaseWallpaperOutput();
    HRESULT PresentToDesktop();

protected:
    // Logs "Error in <framework source>, line <line>" and calls g_pfnErrorCallback if set.
    static void RaiseFatalError(unsigned line);
    // The window created for the first monitor driven by the adapter record, or null.
    HWND MonitorWindowOfAdapter(DWORD adapter) const;
    int MonitorIndexOfAdapter(DWORD adapter) const;
    // Releases the device and then Direct3D, each announced in the log, and clears both.
    void ReleaseDeviceAndDirect3D();
    // The loop's millisecond clock, read with the timer resolution raised; frame rates are
    // measured on it.
    DWORD ReadTick();

    // Wallpaper output.
    bool m_bWallpaperMode = false;
    bool m_bWallpaperOutput = false;
    bool m_bDesktopChildWindow = false;
    bool m_bNewDesktopLayout = false;
    CManagedTexture* m_pWallpaperRenderTexture = nullptr;
    IDirect3DTexture9* m_pWallpaperLockableTexture = nullptr;
    bool m_bColorKeyApplied = false;
    bool m_bWallpaperErrorLogged = false;
    RenderToDesktop* m_pRenderToDesktop = nullptr;
    CManagedTexture* m_pOverlayRenderTexture = nullptr;
    IDirect3DPixelShader9* m_pOverlayPixelShader = nullptr;
    HWND m_hWallpaperHost = nullptr;
    // Cleared by the first PresentToDesktop of the process: the desktop is keyed only once a
    // frame has reached the overlay.
    static bool s_bFirstWallpaperFrame;

    // Frames and pacing.
    DWORD m_dwFrameCount = 0;
    float m_fRefreshRate = 30.0f;
    float m_fMaxFrameRate = 100000.0f;
    bool m_bVSync = true;
    DWORD m_dwMinPixelShaderVersion = 0;
    bool m_bMultisampling = false;
    DWORD m_dwMultisampleQuality = 1;
    CTimer* m_pFrameClock = nullptr;
    CTimer* m_pAppTimer = nullptr;

    std::vector<AdapterInfo> m_Adapters;
    DWORD m_dwNumAdapters = 0;
    bool m_bActive = false;
    bool m_bReady = false;
    bool m_bWindowed = false;
    MonitorInfo m_Monitors[kMaxMonitors] = {};
    DWORD m_dwNumMonitors = 0;
    DWORD m_dwCurrentAdapter = 0;
    bool m_bCoverOtherMonitors = true;
    bool m_bMultiHead = false;
    DWORD m_dwVideoMemory = 0xFFFFFFFF;
    bool m_bFrameMoving = true;
    bool m_bSingleStep = false;

    // Monitor power and suspend.
    int m_dwMonitorOffTimeout = 0;
    float m_fMonitorOffCountdown = 0.0f;
    bool m_bMonitorOff = false;
    HANDLE m_hMonitorPowerTimerStopEvent = nullptr;
    HANDLE m_hMonitorPowerTimerStartEvent = nullptr;
    HANDLE m_hMonitorPowerTimerRestartEvent = nullptr;
    HANDLE m_hMonitorPowerOffEvent = nullptr;
    HPOWERNOTIFY m_hPowerNotify = nullptr;
    HANDLE m_hMonitorDevice = nullptr;
    bool m_bMonitorOn = true;
    int m_dwSuspendTimeout = 0;
    float m_fSuspendCountdown = 0.0f;
    bool m_bResetDeviceOnExit = false;
    RECT m_rcMonitorWindow = {};
    DWORD m_dwTimerPeriod = 0;

    // Testing mode ("/TESTINGMODE=shots,lead,interval").
    bool m_bTestingMode = false;
    int m_nTestShots = 0;
    int m_nTestLeadSeconds = 0;
    int m_nTestIntervalSeconds = 0;

    // Device.
    D3DPRESENT_PARAMETERS m_d3dpp = {};
    D3DPRESENT_PARAMETERS* m_pPresentParams = nullptr;
    std::vector<D3DPRESENT_PARAMETERS> m_MultiHeadPresentParams;
    HWND m_hWnd = nullptr;
    HWND m_hWndFocus = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    D3DCAPS9 m_d3dCaps = {};
    D3DSURFACE_DESC m_d3dsdBackBuffer = {};
    DWORD m_dwCreateFlags = 0;
    DWORD m_dwWindowStyle = 0;
    RECT m_rcWindowBounds = {};
    RECT m_rcWindowClient = {};
    WORD m_wNumSwapChains = 0;
    IDirect3DSwapChain9* m_pSwapChains[kMaxSwapChains] = {};

    float m_fFPS = 0.0f;
    // The frame-rate sample m_fFPS was last taken from: its number (0 before the first), its
    // frames and its window in milliseconds of the loop's clock.
    struct FpsSample
    {
        DWORD number = 0;
        DWORD frames = 0;
        DWORD milliseconds = 0;
    };
    FpsSample m_FpsSample;
    // Frames per second over a window, as every sample is computed.
    static float FrameRate(uint64_t frames, uint64_t milliseconds);
    char m_strDeviceStats[kDeviceStatsLength] = {};
    float m_fScaleX = 0.0f;
    float m_fScaleY = 0.0f;
    DWORD m_dwCreationWidth = 400;
    DWORD m_dwCreationHeight = 300;
    const char* m_strWindowTitle = "D3D9 Application";
    bool m_bUseDepthBuffer = true;
    DWORD m_dwMinDepthBits = 16;
    DWORD m_dwMinStencilBits = 0;
    bool m_bShowCursorWhenFullscreen = false;
    bool m_bHwVpNeedsVertexShaders = true;
    bool m_bDisableMonitorSleep = false;

    // Fade-in.
    CRenderToTexture* m_pSplash = nullptr;
    float m_FadeColor[4] = {};
    float m_fFadeLevel = 1.0f;

    // Usage analytics: the client and screen name are the application's to set when the
    // framework asks its ScreensaverServices to start analytics.
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    float m_fLastHeartbeat = 0.0f;
    std::string m_strScreenName;

private:
    // What the main loop and the power handling remember between passes.
    struct LoopState
    {
        bool renderPending = true;
        bool firstFrame = true;
        bool limiterStarted = false;
        DWORD limiterStart = 0;
        float limiterOffset = 0.0f;
        bool fpsStarted = false;
        DWORD lastFpsTick = 0;
        DWORD fpsFrames = 0;
        bool mouseSeen = false;
        SHORT mouseX = 0;
        SHORT mouseY = 0;
        bool monitorOffStepStarted = false;
        float lastMonitorOffStepTime = 0.0f;
        bool suspendStepStarted = false;
        DWORD lastSuspendTick = 0;
        bool idleWaitFailed = false;
    };

    // Dispatches every waiting message of the thread; true when WM_QUIT was among them.
    static bool DispatchWaitingMessages();
    // An inactive pass's wait (GetIdleWait), with the timer resolution raised.
    void WaitWhileInactive();
    void SendHeartbeat();
    void DrawFadeQuad();
    void DrawSplash();
    HRESULT SetWallpaperRenderTarget();
    HRESULT CopyToHead(IDirect3DSwapChain9* chain, IDirect3DSurface9* source, const D3DSURFACE_DESC& sourceDesc,
                       D3DTEXTUREFILTERTYPE filter);
    void TurnMonitorsOff();
    void OnUserInput(HWND window);
    void SetMonitorPowerState(bool on);
    LRESULT HandleDesktopChildMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandlePowerBroadcast(HWND window, WPARAM wParam, LPARAM lParam);
    LRESULT Close(HWND window);

    LoopState m_Loop;

    HRESULT CreateDeviceWithFallbacks(HRESULT firstResult, UINT adapter, D3DDEVTYPE deviceType, DWORD behavior);
    HRESULT FallBackFromMultiHead(HRESULT result, D3DDEVTYPE deviceType, DWORD* behavior);
    HRESULT FallBackFromSingleDevice(HRESULT result, UINT adapter, D3DDEVTYPE deviceType, DWORD behavior);
    HRESULT CreateAdditionalSwapChains();
    void ReleaseAdditionalSwapChains();
    void FinishMultiHeadDevice();
    void FormatDeviceStats(D3DDEVTYPE deviceType, DWORD behavior, const char* adapterDescription);
    void HandleDeviceCreationFailure(HRESULT result);
    void LogAdaptersWithoutDevice();
};

// Asks the shell ("Progman") to rebuild the desktop layer behind the icons, after the wallpaper
// window was hidden or destroyed. Does nothing visible when there is no shell window.
void SendProgmanWorkerMessage();
