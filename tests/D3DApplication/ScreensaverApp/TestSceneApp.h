// The small scene application of the screensaver-application tests: empty scene hooks that
// record their calls, the product's names as the player sets them, and the members the tests
// read and set. Its destructor leaves the process-wide frame clock alone and hands its windows
// to DefWindowProcA, so one test process can make many applications.
#pragma once

#include "GuardedTransport.h"
#include "ScreensaverApp/ScreensaverApp.h"
#include "ScreensaverApp/ScreensaverPlatform.h"
#include "ServiceSettings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TestSceneApp : public CScreensaverApp
{
public:
    explicit TestSceneApp(const std::string& commandLine = "");
    ~TestSceneApp() override;

    HRESULT UpdateFrame() override;
    void BuildScene() override;
    void ReleaseRenderTargets() override;
    void Update() override;
    void SetDefaultSettings() override;
    // The base's input handlers, their results recorded ("OnKey 1", "OnMouseMove 0").
    bool OnKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Every drawn loading screen, as "Screen <percentage>".
    void DrawLoadingScreenExtras() override;
    // The scene's and the tray's hooks, recorded with their arguments ("Aspect 1.600000",
    // "ControlKey 65", "TrayCommand 1001", "Balloon <text> <seconds>", "TrayMessage 1234"), then
    // left to the application's own (the controlled camera's keys and the tray's answer taken
    // from the fields below when they are set).
    void ApplyAspectToSceneCameras(float aspect) override;
    bool IsControlledCameraKey(int virtualKey) override;
    void ShowTrayBalloon(const std::string& text, float seconds) override;
    void OnTrayCommand(UINT command) override;
    LRESULT OnTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // A scene default on top of the base's, as a scene application gives one; none when unset.
    int graphicsQualityDefault = -1;
    std::vector<std::string> calls;
    // Keys the controlled camera steers with; none when empty.
    std::vector<int> controlKeys;
    // What OnTrayMessage answers (0: handled there); the application's own answer when unset.
    std::optional<LRESULT> trayAnswer;

    using CD3DApplication::m_Adapters;
    using CD3DApplication::m_bActive;
    using CD3DApplication::m_bCoverOtherMonitors;
    using CD3DApplication::m_bDesktopChildWindow;
    using CD3DApplication::m_bMultiHead;
    using CD3DApplication::m_bResetDeviceOnExit;
    using CD3DApplication::m_bVSync;
    using CD3DApplication::m_bWallpaperMode;
    using CD3DApplication::m_bWallpaperOutput;
    using CD3DApplication::m_bWindowed;
    using CD3DApplication::m_d3dCaps;
    using CD3DApplication::m_d3dpp;
    using CD3DApplication::m_d3dsdBackBuffer;
    using CD3DApplication::m_dwCurrentAdapter;
    using CD3DApplication::m_dwNumAdapters;
    using CD3DApplication::m_dwNumMonitors;
    using CD3DApplication::m_fFPS;
    using CD3DApplication::m_fMaxFrameRate;
    using CD3DApplication::m_hWnd;
    using CD3DApplication::m_hWndFocus;
    using CD3DApplication::m_Monitors;
    using CD3DApplication::m_pAppTimer;
    using CD3DApplication::m_pD3D;
    using CD3DApplication::m_pd3dDevice;
    using CD3DApplication::m_pFrameClock;
    using CD3DApplication::m_pRenderToDesktop;
    using CD3DApplication::m_pSplash;
    using CD3DApplication::m_rcWindowClient;
    using CD3DApplication::m_strWindowTitle;
    using CScreensaverApp::LogRunStatistics;
    using CScreensaverApp::m_AppClock;
    using CScreensaverApp::m_AspectRatio;
    using CScreensaverApp::m_ClearColour;
    using CScreensaverApp::m_CloseEvent;
    using CScreensaverApp::m_EmulatedAspectRatio;
    using CScreensaverApp::m_FirstFrameRendered;
    using CScreensaverApp::m_FpsLocked;
    using CScreensaverApp::m_FpsSampled;
    using CScreensaverApp::m_FrameCount;
    using CScreensaverApp::m_FullViewport;
    using CScreensaverApp::m_Gamma;
    using CScreensaverApp::m_HighestFps;
    using CScreensaverApp::m_InstanceMutex;
    using CScreensaverApp::m_KeepFullTextureSize;
    using CScreensaverApp::m_LastMouseX;
    using CScreensaverApp::m_LastMouseY;
    using CScreensaverApp::m_LetterboxViewport;
    using CScreensaverApp::m_LoadingIndex;
    using CScreensaverApp::m_LoadingTotal;
    using CScreensaverApp::m_LogoRect;
    using CScreensaverApp::m_LogoTried;
    using CScreensaverApp::m_LowestFps;
    using CScreensaverApp::m_MonitorIsWide;
    using CScreensaverApp::m_MusicPlayer;
    using CScreensaverApp::m_OpenSettingsAfterRun;
    using CScreensaverApp::m_PauseEvent;
    using CScreensaverApp::m_pLogoTexture;
    using CScreensaverApp::m_pMainScene;
    using CScreensaverApp::m_pTextFader;
    using CScreensaverApp::m_ReloadMessage;
    using CScreensaverApp::m_RunAtStartup;
    using CScreensaverApp::m_RunAtStartupChanged;
    using CScreensaverApp::m_Settings;
    using CScreensaverApp::m_ShowFps;
    using CScreensaverApp::m_ShowFpsChanged;
    using CScreensaverApp::m_Sounds;
    using CScreensaverApp::m_StatsStartTick;
    using CScreensaverApp::m_StatsLastTick;
    using CScreensaverApp::m_TextBatch;
    using CScreensaverApp::m_TextScale;
    using CScreensaverApp::m_Title;
    using CScreensaverApp::m_Tuning;
    using CScreensaverApp::m_UltraWide;
    using CScreensaverApp::m_Version;
    using CScreensaverApp::m_WidescreenChanged;
    using CScreensaverApp::m_WidescreenOn;
};

// The screensaver application's system calls as the tests script them: programs are never
// started (each request is recorded and answered as scripted), the shell opens nothing, and
// the file system of C:, the system and the Windows folders are what the test says.
class ScriptedScreensaverPlatform : public ScreensaverPlatform
{
public:
    ScriptedScreensaverPlatform() { SetScreensaverPlatform(this); }
    ~ScriptedScreensaverPlatform() override { SetScreensaverPlatform(nullptr); }

    struct Start
    {
        std::string commandLine;
        DWORD waitMilliseconds;
    };
    std::vector<Start> starts;
    std::vector<std::string> opened;
    std::vector<std::string> openedParameters;
    bool startSucceeds = false;
    DWORD startError = ERROR_FILE_NOT_FOUND;
    std::string fileSystem = "NTFS";
    std::string systemFolder = "C:\\windows\\system32";
    std::string windowsFolder = "C:\\windows";

    bool StartProcess(const std::string& commandLine, DWORD waitMilliseconds, DWORD* error) override
    {
        starts.push_back({commandLine, waitMilliseconds});
        *error = startSucceeds ? 0 : startError;
        return startSucceeds;
    }
    void ShellOpen(const std::string& path, const std::string& parameters) override
    {
        opened.push_back(path);
        openedParameters.push_back(parameters);
    }
    std::string GetVolumeFileSystem(const char*) override { return fileSystem; }
    std::string GetSystemFolder() override { return systemFolder; }
    std::string GetWindowsFolder() override { return windowsFolder; }
    // With a record, the system's transport behind a guard that reports into it.
    std::unique_ptr<AnalyticsTransport> CreateAnalyticsTransport(const std::string& agent,
                                                                 const AnalyticsSettings& settings) override
    {
        if (!transportRecord)
            return ScreensaverPlatform::CreateAnalyticsTransport(agent, settings);
        return std::make_unique<GuardedTransport>(ScreensaverPlatform::CreateAnalyticsTransport(agent, settings),
                                                  *transportRecord);
    }
    GuardedTransport::Record* transportRecord = nullptr;
};
