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
    // Each frame counts with the time up to the next frame's start, as the frame-rate samples
    // count it: the frames after the first over the time from the first frame's start to the
    // last's. A clock stepped by a fixed time a frame (testing mode's, which stands at the last
    // frame's time when the run ends) then gives exactly its rate. A run whose frames were each
    // slower than a frame-rate sample (which then has no sample above one frame a second) shows
    // its average as its lowest and highest.
    if (m_FrameCount < 2)
        return;
    const DWORD elapsed = m_StatsLastTick - m_StatsStartTick;
    if (elapsed == 0)
        return;
    const float average = FrameRate(m_FrameCount - 1, elapsed);
    const float lowest = m_FpsSampled ? m_LowestFps : average;
    const float highest = m_FpsSampled ? m_HighestFps : average;
    LogPrintf(&g_Log, "\n");
    LogPrintf(&g_Log, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n", static_cast<double>(average),
              static_cast<double>(lowest), static_cast<double>(highest));
    LogPrintf(&g_Log, "\n");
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
