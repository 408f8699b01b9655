/*
 * Names the product and its version, and makes an empty scene on the device. It does nothing each
 * frame. Its one change to the base defaults turns on the desktop's resolution.
 */
#include "PlayerApp.h"

CPlayerApp::CPlayerApp(std::string commandLine) : CScreensaverApp(std::move(commandLine))
{
    m_ProductName = "Ostrevane";
    m_Title = m_ProductName + " 3D Screensaver";
    m_WallpaperTitle = m_ProductName + " 3D Animated Wallpaper";
    m_ProductTag = "ostrevane";
    m_Version = "1.0";
}

HRESULT CPlayerApp::UpdateFrame()
{
    return S_OK;
}

void CPlayerApp::BuildScene()
{
    m_pMainScene = new Scene(m_pd3dDevice);
}

void CPlayerApp::ReleaseRenderTargets() {}

void CPlayerApp::Update() {}

void CPlayerApp::SetDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();
    SettingsNode useDesktop;
    useDesktop.InitInt(1);
    m_Settings.GetOrAdd("UseDesktopRes") = std::move(useDesktop);
}
