// The small scene application of the screensaver-application tests: empty scene hooks that
// record their calls, the product's names as the player sets them, and the members the tests
// read and set. Its destructor leaves the process-wide frame clock alone and hands its windows
// to DefWindowProcA, so one test process can make many applications.
#pragma once

#include "ScreensaverApp/ScreensaverApp.h"
#include "ScreensaverApp/ScreensaverPlatform.h"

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

    // A scene default on top of the base's, as a scene application gives one; none when unset.
    int graphicsQualityDefault = -1;
    std::vector<std::string> calls;

    using CD3DApplication::m_Adapters;
    using CD3DApplication::m_bCoverOtherMonitors;
    using CD3DApplication::m_bMultiHead;
    using CD3DApplication::m_bVSync;
    using CD3DApplication::m_bWallpaperMode;
    using CD3DApplication::m_bWallpaperOutput;
    using CD3DApplication::m_bWindowed;
    using CD3DApplication::m_d3dCaps;
    using CD3DApplication::m_d3dpp;
    using CD3DApplication::m_dwCurrentAdapter;
    using CD3DApplication::m_dwNumAdapters;
    using CD3DApplication::m_dwNumMonitors;
    using CD3DApplication::m_fMaxFrameRate;
    using CD3DApplication::m_hWnd;
    using CD3DApplication::m_hWndFocus;
    using CD3DApplication::m_Monitors;
    using CD3DApplication::m_pD3D;
    using CD3DApplication::m_pRenderToDesktop;
    using CD3DApplication::m_rcWindowClient;
    using CD3DApplication::m_strWindowTitle;
    using CScreensaverApp::m_AppClock;
    using CScreensaverApp::m_CloseEvent;
    using CScreensaverApp::m_FpsLocked;
    using CScreensaverApp::m_FrameCount;
    using CScreensaverApp::m_InstanceMutex;
    using CScreensaverApp::m_KeepFullTextureSize;
    using CScreensaverApp::m_OpenSettingsAfterRun;
    using CScreensaverApp::m_PauseEvent;
    using CScreensaverApp::m_RunAtStartup;
    using CScreensaverApp::m_RunAtStartupChanged;
    using CScreensaverApp::m_Settings;
    using CScreensaverApp::m_ShowFps;
    using CScreensaverApp::m_ShowFpsChanged;
    using CScreensaverApp::m_Sounds;
    using CScreensaverApp::m_StatsStartTime;
    using CScreensaverApp::m_Title;
    using CScreensaverApp::m_Tuning;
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
};
