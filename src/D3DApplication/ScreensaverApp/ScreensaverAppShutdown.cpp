#include "ScreensaverApp/ScreensaverApp.h"

#include "DirectSoundDevice.h"
#include "Engine/BufferManager.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/EffectManager.h"
#include "Engine/Timer.h"
#include "Log.h"
#include "MusicPlayer.h"
#include "Registry.h"
#include "RenderToDesktop.h"
#include "ScreensaverApp/TrayPlatform.h"

#include <algorithm>

int CScreensaverApp::Run()
{
    const int result = CD3DApplication::Run();
    if (m_bWallpaperMode && m_bWallpaperOutput) {
        WriteAutorunEntry();
        GetTrayPlatform().NotifyIcon(NIM_DELETE, &m_TrayIconData);
        if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized()) {
            m_pRenderToDesktop->RestoreDesktop();
            m_pRenderToDesktop->Release();
            SetCompositionEnabled(true);
        }
    }
    if (m_OpenSettingsAfterRun)
        StartSettingsAfterRun();
    return result;
}

void CScreensaverApp::LogRunStatistics()
{
    // The average is taken over the samples the lowest and highest came from, on their clock:
    // a run too short for one sample has none, as it has no lowest or highest. The clamp only
    // absorbs the rounding of a weighted mean in single precision.
    if (m_FrameCount > 0 && m_AppClock.GetTime() - m_StatsStartTime > 0.0) {
        float average = 0.0f;
        if (m_StatsSampledMilliseconds > 0)
            average = std::min(std::max(FrameRate(m_StatsSampledFrames, m_StatsSampledMilliseconds), m_LowestFps),
                               m_HighestFps);
        LogPrintf(&g_Log, "\n");
        LogPrintf(&g_Log, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n", static_cast<double>(average),
                  static_cast<double>(m_LowestFps), static_cast<double>(m_HighestFps));
        LogPrintf(&g_Log, "\n");
    }
}

HRESULT CScreensaverApp::DestroyDeviceObjects()
{
    if (m_MusicPlayer)
        m_MusicPlayer->Stop(false);

    LogRunStatistics();

    const std::string key = GetSettingsKey();
    if (m_ShowFpsChanged)
        WriteRegistryString(HKEY_LOCAL_MACHINE, key, "ShowFPS", FormatString("2: %u", m_ShowFps != 0 ? 1u : 0u), true);
    if (m_WidescreenChanged)
        WriteRegistryString(HKEY_LOCAL_MACHINE, key, "WidescreenMode", FormatString("2: %u", m_WidescreenOn ? 1u : 0u),
                            true);

    LogPrintf(&g_Log, "Deleting resources...\n");
    ReleaseRenderTargets();

    LogPrintf(&g_Log, "Delete m_pMainScene\n");
    delete m_pMainScene;
    m_pMainScene = nullptr;

    LogPrintf(&g_Log, "Delete sounds\n");
    UnloadLibraries();

    LogPrintf(&g_Log, "Releasing DirectSound\n");
    ReleaseDirectSound();

    LogPrintf(&g_Log, "Releasing managers\n");
    CVertexBufferManager::SetInstance(nullptr);
    CIndexBufferManager::SetInstance(nullptr);
    EffectManager::DestroyInstance();
    DeviceStateManager::Instance().ReleaseDeviceObjects();

    LogPrintf(&g_Log, "Deleting resources completed\n");

    m_WindowTitleText.clear();
    m_strWindowTitle = nullptr;
    for (HANDLE* handle : {&m_CloseEvent, &m_PauseEvent, &m_DesktopKeyChanged})
        if (*handle) {
            CloseHandle(*handle);
            *handle = nullptr;
        }
    if (m_DesktopKey) {
        RegCloseKey(m_DesktopKey);
        m_DesktopKey = nullptr;
    }
    return 0;
}

void CScreensaverApp::UnloadLibraries()
{
    for (SoundObject*& sound : m_Sounds) {
        if (!sound)
            continue;
        sound->Stop();
        delete sound;
        sound = nullptr;
    }
    if (m_MusicPlayer) {
        delete m_MusicPlayer;
        m_MusicPlayer = nullptr;
    }
}

void CScreensaverApp::SetSoundsVolume(int percent, bool only3D)
{
    for (SoundObject* sound : m_Sounds) {
        if (!sound || (only3D && !sound->Is3D()))
            continue;
        const int volume = GetIntSetting("SoundsVolumePercentage");
        sound->SetVolume(static_cast<int>(static_cast<float>(percent) / 100.0f * static_cast<float>(volume)));
    }
}
