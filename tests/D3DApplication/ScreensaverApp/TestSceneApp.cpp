/*
 * The test application's hooks record the order of calls. Each scene hook pushes its name onto
 * calls. The input, aspect, key and tray hooks push their name and arguments and also defer to the
 * base: the input hooks call the base first so they can record its result, and the others record
 * before calling it. The constructor fills the product fields the base builds its titles from. The
 * destructor detaches the windows and closes the instance mutex and the mode events that tests
 * obtain through AcquireInstance and CreateModeEvents.
 */
#include "TestSceneApp.h"

#include "DetachWindows.h"

#include <algorithm>

TestSceneApp::TestSceneApp(const std::string& commandLine) : CScreensaverApp(commandLine)
{
    m_ProductName = "Ostrevane";
    m_Title = m_ProductName + " 3D Screensaver";
    m_WallpaperTitle = m_ProductName + " 3D Animated Wallpaper";
    m_ProductTag = "ostrevane";
    m_Version = "1.0";
}

TestSceneApp::~TestSceneApp()
{
    // The windows are detached first, and only then are the handles closed.
    DetachWindows(m_hWnd, m_Monitors);
    if (m_InstanceMutex)
        CloseHandle(m_InstanceMutex);
    for (HANDLE handle : {m_CloseEvent, m_PauseEvent})
        if (handle)
            CloseHandle(handle);
}

HRESULT TestSceneApp::UpdateFrame()
{
    calls.push_back("UpdateFrame");
    return S_OK;
}

void TestSceneApp::BuildScene()
{
    calls.push_back("BuildScene");
}

void TestSceneApp::ReleaseRenderTargets()
{
    calls.push_back("ReleaseRenderTargets");
}

void TestSceneApp::Update()
{
    calls.push_back("Update");
}

void TestSceneApp::SetDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();
    // The value -1 means the scene gives no default. Any value of 0 or more is written over
    // whatever the base put under GraphicsQuality, because GetOrAdd returns the existing entry or
    // a new one.
    if (graphicsQualityDefault >= 0) {
        SettingsNode value;
        value.InitInt(graphicsQualityDefault);
        m_Settings.GetOrAdd("GraphicsQuality") = std::move(value);
    }
}

void TestSceneApp::ApplyAspectToSceneCameras(float aspect)
{
    calls.push_back("Aspect " + std::to_string(aspect));
    CScreensaverApp::ApplyAspectToSceneCameras(aspect);
}

bool TestSceneApp::IsControlledCameraKey(int virtualKey)
{
    calls.push_back("ControlKey " + std::to_string(virtualKey));
    // An empty list leaves the decision to the base. Otherwise only the listed virtual keys count,
    // for example {65} accepts 65 and refuses 66.
    if (controlKeys.empty())
        return CScreensaverApp::IsControlledCameraKey(virtualKey);
    return std::find(controlKeys.begin(), controlKeys.end(), virtualKey) != controlKeys.end();
}

void TestSceneApp::ShowTrayBalloon(const std::string& text, float seconds)
{
    // Seconds are truncated, so 3.0f is recorded as "3" and 2.9f as "2".
    calls.push_back("Balloon " + text + " " + std::to_string(static_cast<int>(seconds)));
    CScreensaverApp::ShowTrayBalloon(text, seconds);
}

void TestSceneApp::OnTrayCommand(UINT command)
{
    calls.push_back("TrayCommand " + std::to_string(command));
    CScreensaverApp::OnTrayCommand(command);
}

LRESULT TestSceneApp::OnTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    calls.push_back("TrayMessage " + std::to_string(message));
    // A set answer returns before the base runs, so none of the base's tray handling takes place.
    if (trayAnswer)
        return *trayAnswer;
    return CScreensaverApp::OnTrayMessage(window, message, wParam, lParam);
}

bool TestSceneApp::OnKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The base runs first so that the recorded flag is its actual result.
    const bool consumed = CScreensaverApp::OnKey(window, message, wParam, lParam);
    calls.push_back(std::string("OnKey ") + (consumed ? "1" : "0"));
    return consumed;
}

bool TestSceneApp::OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool consumed = CScreensaverApp::OnMouseMove(window, message, wParam, lParam);
    calls.push_back(std::string("OnMouseMove ") + (consumed ? "1" : "0"));
    return consumed;
}

void TestSceneApp::DrawLoadingScreenExtras()
{
    // The value recorded is the percentage the base last stored before drawing the extras.
    calls.push_back("Screen " + std::to_string(m_LoadingLastPercent));
}
