/*
 * Sets up and drives the application's sound side: DirectSound and the music player are started
 * once and lazily, sounds are loaded and kept in a list, and the 3D listener follows the current
 * camera. Two pending flags let InitSounds run its sound and music set-up once each. When a start
 * fails, the matching Disable setting is written, so later reads of it see the feature as off.
 * Wallpaper mode adds per-feature "in wallpaper" switches. Mute state across stop and start is
 * tracked in m_SoundsMutedByStop and m_MusicMutedByStop. HoldSoundWhileInactive pauses whatever
 * the current state says should be silent and may suspend the whole device.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "DirectSoundDevice.h"
#include "Engine/Camera.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "MusicPlayer.h"
#include "Registry.h"

#include <cmath>

namespace {

// Only the file and line are logged; the failing HRESULT is not.
void LogSoundError(unsigned line)
{
    LogPrintf(&g_Log, "Error in %s, line %u\n", __FILE__, line);
}

// Only these two spellings of the suffix, after at least one character, select the WAV reader.
bool IsWaveName(const std::string& name)
{
    // A name of four characters or fewer cannot hold a name before the suffix; for example
    // "rain.Wav" is longer but still goes to the Ogg reader, since only the two exact spellings
    // match.
    if (name.size() <= 4)
        return false;
    const std::string suffix = name.substr(name.size() - 4);
    return suffix == ".wav" || suffix == ".WAV";
}

} // namespace

// Replaces any existing node under the name with a fresh integer node, so the setting's earlier
// kind is not kept.
void CScreensaverApp::SetIntSetting(const std::string& name, int value)
{
    SettingsNode node;
    node.InitInt(value);
    m_Settings.GetOrAdd(name) = std::move(node);
}

Object* CScreensaverApp::FindSceneObject(const std::string& name)
{
    // Without a main scene the lookup yields null, which InitSounds treats as a missing marker.
    return m_pMainScene ? m_pMainScene->FindObject(name, Object::TypeObject) : nullptr;
}

void CScreensaverApp::InitSounds()
{
    // The sound branch runs on the first call only; the music branch below has its own flag and
    // also runs only once.
    if (m_SoundInitPending) {
        m_SoundInitPending = false;
        const bool disabled = GetIntSetting("DisableSound") != 0;
        // When sound is disabled nothing is tried and nothing is logged; only a real start failure
        // writes DisableSound.
        if (!disabled && SUCCEEDED(InitDirectSound(m_hWnd))) {
            m_SoundReady = true;
            // The scene's author places the two markers one metre apart.
            Object* first = FindSceneObject("Dummy_meter01");
            Object* second = FindSceneObject("Dummy_meter02");
            if (first && second) {
                const D3DXMATRIX& a = first->GetWorldMatrix();
                const D3DXMATRIX& b = second->GetWorldMatrix();
                const float dx = b._41 - a._41;
                const float dy = b._42 - a._42;
                const float dz = b._43 - a._43;
                // DirectSound's distance factor is metres per world unit; with markers 2.5 units
                // apart the factor is 0.4, so 2.5 units are heard as one metre.
                const float factor = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
                if (SUCCEEDED(SetDistanceFactor(factor)))
                    LogPrintf(&g_Log, " SetDistanceFactor: %f\n", factor);
                else
                    LogSoundError(__LINE__);
            }
        } else if (!disabled) {
            LogPrintf(&g_Log, "Warning: DirectSound init failed!\n");
            // Stored in the in-memory settings, so the rest of this run sees sound as disabled.
            SetIntSetting("DisableSound", 1);
        }
    }

    if (!m_MusicInitPending)
        return;
    m_MusicInitPending = false;
    // The player object exists even when music is disabled or DirectSound fails, so code that only
    // checks m_MusicPlayer for null still finds one.
    m_MusicPlayer = new CMusicPlayer;
    if (GetIntSetting("DisableMusic") != 0)
        return;
    // A device already started for sounds is reused instead of starting DirectSound a second time.
    if (m_SoundReady || SUCCEEDED(InitDirectSound(m_hWnd))) {
        m_MusicReady = true;
        return;
    }
    LogPrintf(&g_Log, "Warning: DirectSound init failed!\n");
    SetIntSetting("DisableMusic", 1);
}

SoundObject* CScreensaverApp::LoadSound(const std::string& name, bool is3D, bool frequencyControl)
{
    // A SoundObject is returned and listed even when sound is not ready; it is then left
    // uncreated.
    auto* sound = new SoundObject;
    if (m_SoundReady) {
        LogPrintf(&g_Log, "Loading sound %s\n", name.c_str());
        // Any name that is not a WAV name, including one with no suffix, goes to the Ogg reader.
        const int reader = IsWaveName(name) ? SoundObject::ReaderWave : SoundObject::ReaderOgg;
        if (FAILED(sound->Create(0, name, reader, is3D, frequencyControl)))
            LogSoundError(__LINE__);
        else if (FAILED(sound->SetVolume(GetIntSetting("SoundsVolumePercentage"))))
            LogSoundError(__LINE__);
    }
    // Only the first sound loaded in a run takes this silent play; its own volume is put back
    // afterwards.
    if (m_Sounds.empty()) {
        // The first play of a run wakes the device up; heard by nobody.
        const int volume = sound->GetVolume();
        sound->SetVolume(0);
        sound->PlayBuffer(false);
        sound->Stop();
        sound->SetVolume(volume);
    }
    m_Sounds.push_back(sound);
    return sound;
}

void CScreensaverApp::UpdateSounds()
{
    // The sound objects are updated before the listener, and they are updated even when there is
    // no camera.
    UpdateAllSounds();
    Camera* camera = Camera::GetCurrent();
    if (!camera)
        return;
    camera->UpdateViewMatrix();
    // The listener is placed at the camera with zero velocity and the camera's front and up
    // vectors; the last argument, Doppler, is 0.
    const D3DXVECTOR3 position = *camera->GetPosition();
    const D3DXVECTOR3 front = camera->GetViewDirection();
    const D3DXVECTOR3 top = camera->GetUpVector();
    const D3DVECTOR still = {0.0f, 0.0f, 0.0f};
    SetListenerParameters(position, still, front, top, 0.0f);
}

bool CScreensaverApp::IsSoundsInWallpaper()
{
    return GetIntSetting("SoundsInWallpaper") > 0;
}

bool CScreensaverApp::IsMusicInWallpaper()
{
    return GetIntSetting("MusicInWallpaper") > 0;
}

void CScreensaverApp::SetSoundsInWallpaper()
{
    // Flips the setting: 1 when sounds were off in the wallpaper, else 0.
    const unsigned value = IsSoundsInWallpaper() ? 0 : 1;
    SetIntSetting("SoundsInWallpaper", static_cast<int>(value));
    // While running, the mute takes effect at once; while stopped, the flag decides whether
    // UnmuteWallpaperSounds toggles on the next start, so enabling then is heard when the
    // wallpaper starts again.
    if (m_bActive)
        ToggleMuteAllSounds();
    else
        m_SoundsMutedByStop = value != 0;
    // Also persisted to the settings key, so the choice outlives the process.
    WriteRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "SoundsInWallpaper", FormatString("2: %u", value), true);
}

void CScreensaverApp::SetMusicInWallpaper()
{
    // With no player yet, the music switch does nothing, not even saving the setting.
    if (!m_MusicPlayer)
        return;
    const unsigned value = IsMusicInWallpaper() ? 0 : 1;
    SetIntSetting("MusicInWallpaper", static_cast<int>(value));
    if (m_bActive)
        m_MusicPlayer->ToggleMute();
    else
        m_MusicMutedByStop = value != 0;
    WriteRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "MusicInWallpaper", FormatString("2: %u", value), true);
}

void CScreensaverApp::MuteWallpaperSounds()
{
    // Only features enabled in the wallpaper are toggled; the flag records that this stop did the
    // muting.
    if (m_SoundReady && IsSoundsInWallpaper()) {
        ToggleMuteAllSounds();
        m_SoundsMutedByStop = true;
    }
    if (m_MusicPlayer && IsMusicInWallpaper()) {
        m_MusicPlayer->ToggleMute();
        m_MusicMutedByStop = true;
    }
}

void CScreensaverApp::UnmuteWallpaperSounds()
{
    // Toggles back only what a stop muted, so a stop and a start pair up and do not double-toggle.
    if (m_SoundReady && IsSoundsInWallpaper() && m_SoundsMutedByStop) {
        ToggleMuteAllSounds();
        m_SoundsMutedByStop = false;
    }
    if (m_MusicPlayer && IsMusicInWallpaper() && m_MusicMutedByStop) {
        m_MusicPlayer->ToggleMute();
        m_MusicMutedByStop = false;
    }
}

void CScreensaverApp::HoldSoundWhileInactive()
{
    // Sound keeps playing while inactive only when a wallpaper has its monitors off, its
    // in-wallpaper setting is on, and no stop muted it.
    const bool systemMonitorsOff = m_bWallpaperMode && !m_bMonitorOn;
    const bool holdSounds = !m_bActive && !(systemMonitorsOff && IsSoundsInWallpaper() && !m_SoundsMutedByStop);
    const bool holdMusic = !m_bActive && !(systemMonitorsOff && IsMusicInWallpaper() && !m_MusicMutedByStop);
    // With everything held the device goes too, so that DirectSound's mixer stops.
    const bool releaseDevice = holdSounds && (holdMusic || !m_MusicPlayer);
    // The device is resumed and buffers are rebuilt before any sound or music is resumed below;
    // resuming first would play on released buffers.
    if (!releaseDevice && m_SoundDeviceReleased) {
        m_SoundDeviceReleased = false;
        if (SUCCEEDED(ResumeDirectSound())) {
            RecreateAllSoundBuffers();
            if (m_MusicPlayer)
                m_MusicPlayer->RecreateDeviceBuffers();
        }
    }
    // The held flags make pause and resume happen once per change, not on every call.
    if (holdSounds != m_SoundsHeld) {
        if (holdSounds)
            PauseAllSounds();
        else
            ResumeAllSounds();
        m_SoundsHeld = holdSounds;
    }
    if (m_MusicPlayer && holdMusic != m_MusicHeld) {
        if (holdMusic)
            m_MusicPlayer->Pause();
        else
            m_MusicPlayer->Resume();
        m_MusicHeld = holdMusic;
    }
    // The device is released last, after pausing, and only when a device or a suspended one
    // exists.
    if (releaseDevice && !m_SoundDeviceReleased && (GetDirectSound() || IsDirectSoundSuspended())) {
        ReleaseAllSoundBuffers();
        if (m_MusicPlayer)
            m_MusicPlayer->ReleaseDeviceBuffers();
        SuspendDirectSound();
        m_SoundDeviceReleased = true;
    }
}
