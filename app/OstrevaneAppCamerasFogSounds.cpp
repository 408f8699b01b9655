// The scene's cameras (the director's positions, the aspect-fitted fields of view and the main
// camera's rocking), its fog, the fog-free and spinning objects, and its sounds and music with
// the fade-in at the start of the run.
#include "OstrevaneApp.h"

#include "BoundedExpression.h"
#include "DirectSoundDevice.h"
#include "Engine/Camera.h"
#include "Engine/ControlledCamera.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "MusicPlayer.h"
#include "Playlist.h"
#include "Registry.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kPi = 3.1415927f;
// Length of the start-up ramp in seconds on the app clock; FadeInAudio ramps until then and sets
// the final volumes once afterwards.
constexpr float kFadeSeconds = 3.0f;
// Jaw animation frames at which a bark is scheduled; AddBarkCallbacks turns each into a time by
// multiplying it by the jaw's frame time.
constexpr int kBarkFrames[3] = {420, 436, 452};

// Uniform in [-10, 10].
float RandomPhase()
{
    // std::rand() divided by 32767, stretched to a width of 20 and shifted by -10: 0 gives -10 and
    // 32767 gives 10.
    return static_cast<float>(std::rand()) / 32767.0f * 20.0f - 10.0f;
}

} // namespace

// Ordered by rising ratio, which FindAspectFovEntry relies on because it takes the first entry
// wide enough for the screen; the name is the part of the tuning path that holds each aspect's FOV
// scale.
const COstrevaneApp::AspectFovEntry COstrevaneApp::kAspectFovTable[4] = {
    {1.25f, 0, "5_4"},
    {1.3333334f, 1, "4_3"},
    {1.6f, 3, "16_10"},
    {1.7777778f, 2, "16_9"},
};

// Returns the first entry whose ratio reaches the screen aspect (within FLT_EPSILON) or whose
// monitor setting equals the given one. Example: aspect 1.5 with no monitor match skips 5_4 and
// 4_3 and returns 16_10; an aspect above 1.7777778 with no match returns null.
const COstrevaneApp::AspectFovEntry* COstrevaneApp::FindAspectFovEntry(float screenAspect, int monitorAspectRatio)
{
    for (const AspectFovEntry& entry : kAspectFovTable)
        if (entry.ratio + FLT_EPSILON > screenAspect || entry.monitorAspectRatio == monitorAspectRatio)
            return &entry;
    return nullptr;
}

void COstrevaneApp::ApplyAspectFovScale(Camera* camera)
{
    if (!camera)
        return;
    // emplace never overwrites, so the map keeps the FOV a camera name had at its first call, and
    // later calls scale that value again instead of compounding: FOV 1.0 with scale 0.9 gives 0.9
    // on every call, not 0.81 on the second. The FOV is recorded even when no table entry fits.
    const auto seen = m_FirstSeenFov.emplace(camera->GetName(), camera->GetFov()).first;
    const AspectFovEntry* entry = FindAspectFovEntry(m_AspectRatio, GetIntSetting("MonitorAspectRatio"));
    if (!entry)
        return;
    // Registers 'Camera.Aspect_<name>.FOVScale' with default 1.0, so an untuned aspect keeps the
    // first-seen FOV.
    const float scale = *m_Tuning.RegisterParameter(1.0f, FormatString("Camera.Aspect_%s.FOVScale", entry->name));
    camera->SetFov(seen->second * scale);
}

void COstrevaneApp::InitCameras()
{
    for (const auto& entry : m_pMainScene->GetObjects()) {
        if (!entry.second || entry.second->GetType() != Object::TypeCamera)
            continue;
        auto* camera = static_cast<Camera*>(entry.second);
        ApplyAspectFovScale(camera);
        camera->SetAspect(m_AspectRatio);
    }

    // Group numbers count up from 1. Inside a group, fixed cameras come in numbered pairs with a
    // dummy object, then animated cameras follow by number. Each numbering stops at its first gap,
    // and the group loop stops at the first group that adds no camera. Example: Camera_d01_01 and
    // Camera_d01_02 with their dummies plus one Camera_t01_..._01 register three cameras for group
    // 1; if group 2 has none of either kind, the search ends.
    for (int group = 1;; ++group) {
        bool registered = false;
        for (int n = 1;; ++n) {
            Camera* camera = m_pMainScene->FindCamera(FormatString("Camera_d%02i_%02i", group, n));
            Object* dummy =
                m_pMainScene->FindObject(FormatString("Camera_dummy%02i_%02i", group, n), Object::TypeObject);
            // A camera without its dummy, or a dummy without its camera, ends this group's fixed
            // cameras even if higher numbers exist.
            if (!camera || !dummy)
                break;
            m_CameraDirector.AddCamera(camera, dummy);
            registered = true;
        }
        for (int n = 1;; ++n) {
            const CBoundedExpression pattern(FormatString("Camera_t%02i_(.*)_%02i", group, n));
            Camera* animated = nullptr;
            // The first camera in the scene's iteration order whose name matches is taken; any
            // other camera matching the same number is not registered.
            for (const auto& entry : m_pMainScene->GetObjects()) {
                if (entry.second && entry.second->GetType() == Object::TypeCamera &&
                    pattern.Matches(entry.first)) {
                    animated = static_cast<Camera*>(entry.second);
                    break;
                }
            }
            if (!animated)
                break;
            m_CameraDirector.AddCamera(animated, nullptr);
            registered = true;
        }
        if (!registered)
            break;
    }

    Camera* mainCamera = m_pMainScene->FindCamera("MainCamera01");
    if (!mainCamera)
        LogPrintf(&g_Log, "InitCameras: no camera MainCamera01; the scene keeps its own camera\n");
    m_CameraDirector.SetMainCamera(mainCamera);
    m_CameraDirector.ForbidTransition(1, 4);
    m_CameraDirector.ForbidTransition(2, 4);
    m_CameraDirector.ForbidTransition(2, 6);
    m_CameraDirector.UseInterpolationSpeed();

    // The percentage scales only the strengths, not the frequencies, and is captured once here: 50
    // halves every tuned strength, 0 stops the rocking.
    const float rocking = static_cast<float>(GetIntSetting("CameraRockingPercentage")) / 100.0f;
    m_Tuning.AddParameterLink3("Camera.Translation.Strength.x", "Camera.Translation.Strength.y",
                               "Camera.Translation.Strength.z", [this, rocking](float x, float y, float z) {
                                   m_CameraTranslationNoise.SetStrength(x * rocking, y * rocking, z * rocking);
                               });
    m_Tuning.AddParameterLink3("Camera.Translation.Frequency.x", "Camera.Translation.Frequency.y",
                               "Camera.Translation.Frequency.z",
                               [this](float x, float y, float z) { m_CameraTranslationNoise.SetFrequency(x, y, z); });
    m_Tuning.AddParameterLink3("Camera.Rotation.Strength.x", "Camera.Rotation.Strength.y", "Camera.Rotation.Strength.z",
                               [this, rocking](float x, float y, float z) {
                                   m_CameraRotationNoise.SetStrength(x * rocking, y * rocking, z * rocking);
                               });
    m_Tuning.AddParameterLink3("Camera.Rotation.Frequency.x", "Camera.Rotation.Frequency.y",
                               "Camera.Rotation.Frequency.z",
                               [this](float x, float y, float z) { m_CameraRotationNoise.SetFrequency(x, y, z); });

    // Random start phases in [-10, 10] per axis, so the rocking does not begin at the same point
    // on every run.
    const float tx = RandomPhase();
    const float ty = RandomPhase();
    const float tz = RandomPhase();
    m_CameraTranslationNoise.SetPhase(tx, ty, tz);
    const float rx = RandomPhase();
    const float ry = RandomPhase();
    const float rz = RandomPhase();
    m_CameraRotationNoise.SetPhase(rx, ry, rz);

    if (mainCamera) {
        mainCamera->SetAspect(m_AspectRatio);
        // The loop above already scaled this camera; the first-seen FOV keeps the result the same
        // on this second call.
        ApplyAspectFovScale(mainCamera);
        mainCamera->AddModifier(&m_CameraRotationNoise);
        mainCamera->AddModifier(&m_CameraTranslationNoise);
    }

    m_CameraDirector.LoadTuning(m_Tuning);
    m_CameraDirector.Start();
}

void COstrevaneApp::UpdateCamera()
{
    // The whole block runs only while the director has a current camera; a current object of
    // another type leaves the scene camera as it is but still gets the clip planes and the
    // director update.
    if (Object* current = m_CameraDirector.GetCurrentCamera()) {
        if (current->GetType() == Object::TypeCamera)
            m_pMainScene->SetCamera(static_cast<Camera*>(current));
        // The clip planes are copied once, on the first frame with a director camera, and those
        // copies are forced onto the scene camera each frame.
        if (!m_bClipPlanesRead) {
            m_CameraNearPlane = *m_Tuning.GetLiveValue("ControlledCamera.NearPlane");
            m_CameraFarPlane = *m_Tuning.GetLiveValue("ControlledCamera.FarPlane");
            m_bClipPlanesRead = true;
            // The user's free camera sees as far as the scene's cameras, also without one to replace.
            CControlledCamera::SetStartClipPlanes(m_CameraNearPlane, m_CameraFarPlane);
        }
        if (Camera* camera = m_pMainScene->GetCamera()) {
            camera->SetFarPlane(m_CameraFarPlane);
            camera->SetNearPlane(m_CameraNearPlane);
        }
        m_CameraDirector.Update(static_cast<float>(m_AppClock.GetFrameTime()));
    }
    Camera* camera = m_pMainScene->GetCamera();
    // Compared by pointer, so NotifyCameraChanged fires once per switch, whether the director or
    // other code changed the camera.
    if (camera != m_pLastSceneCamera) {
        NotifyCameraChanged();
        m_pLastSceneCamera = camera;
    }
}

DWORD COstrevaneApp::FogColourByte(float component)
{
    // Clamps to [0, 1] and rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, 1.2 gives 255,
    // -0.1 gives 0.
    if (component >= 1.0f)
        return 255;
    if (component <= 0.0f)
        return 0;
    return static_cast<DWORD>(component * 255.0f + 0.5f);
}

void COstrevaneApp::InitFog()
{
    // The mode is registered with default 1 before it is linked; the linked float is truncated to
    // an int and cast to D3DFOGMODE.
    m_Tuning.RegisterParameter(1.0f, "Fog.Mode");
    m_Tuning.AddParameterLink(
        "Fog.Mode", [this](float mode) { m_SceneFog.mode = static_cast<D3DFOGMODE>(static_cast<int>(mode)); });
    m_Tuning.AddParameterLink3("Fog.Color.r", "Fog.Color.g", "Fog.Color.b", [this](float r, float g, float b) {
        // Packs opaque alpha with the red, green and blue bytes in A8R8G8B8 order: r = 1, g = 0.5,
        // b = 0 give 0xFFFF8000.
        m_SceneFog.colour = 0xFF000000u + FogColourByte(r) * 0x10000u + FogColourByte(g) * 0x100u + FogColourByte(b);
    });
    m_Tuning.AddParameterLink("Fog.Density", [this](float density) { m_SceneFog.density = density; });
    m_Tuning.AddParameterLink("Fog.WaterDensity", [this](float density) { m_WaterFogDensity = density; });
}

FogSettings COstrevaneApp::ReadFogSettings(const std::string& prefix)
{
    // The prefix is joined to the key without a separator, so callers pass it with its trailing
    // dot: 'Fog.' gives 'Fog.ColorR'.
    const auto value = [this, &prefix](const char* name) { return *m_Tuning.GetLiveValue(prefix + name); };
    FogSettings fog;
    fog.colour = D3DCOLOR_ARGB(255, FogColourByte(value("ColorR")), FogColourByte(value("ColorG")),
                               FogColourByte(value("ColorB")));
    // The mode is truncated as in InitFog; range fog is off, and density, start and end are all
    // filled whatever the mode.
    fog.mode = static_cast<D3DFOGMODE>(static_cast<int>(value("Mode")));
    fog.rangeFog = FALSE;
    fog.density = value("Density");
    fog.start = value("LinearStart");
    fog.end = value("LinearEnd");
    return fog;
}

void COstrevaneApp::ApplyFogSettings(const std::string& prefix)
{
    ReadFogSettings(prefix).Apply();
}

void COstrevaneApp::InitFogObjects()
{
    // Only these two backdrops lose fog; a missing one is skipped.
    for (const char* name : {"SnowBack01", "SnowBack02"})
        if (GeomObject* object = m_pMainScene->FindGeomObject(name))
            object->SetFogEnable(false);
}

void COstrevaneApp::ClearFogOverride(const std::string& name)
{
    if (GeomObject* object = FindGeomObject(m_pMainScene, name))
        object->ClearFogEnable();
}

void COstrevaneApp::AddRotationObject(const std::string& name)
{
    GeomObject* object = FindGeomObject(m_pMainScene, name);
    if (!object)
        return;
    // The object holds only a raw pointer to the modifier; m_RotationObjects owns it, and moving
    // the unique_ptr leaves that pointer valid.
    auto modifier = std::make_unique<CRotationModifier>();
    object->AddModifier(modifier.get());
    modifier->SetAxis(CRotationModifier::AxisZ);
    modifier->SetMode(CRotationModifier::ModeLocal);
    modifier->SetSpeed(kPi);
    m_RotationObjects.push_back({object, std::move(modifier)});
}

void COstrevaneApp::UpdateRotationObjects()
{
    for (RotationObject& entry : m_RotationObjects) {
        // Speeds are tuned in degrees under 'RotationObjects.<name>.speed' and converted to
        // radians: 90 gives pi / 2, and 180 gives the start speed set in AddRotationObject.
        const float degrees = *m_Tuning.GetLiveValue("RotationObjects." + entry.object->GetName() + ".speed");
        entry.modifier->SetSpeed(degrees * kPi / 180.0f);
    }
}

void COstrevaneApp::AddBarkCallbacks(Object* jaw, GeomObject* dog)
{
    for (int frame : kBarkFrames) {
        jaw->AddTimeCallback(jaw->GetFrameTime() * static_cast<float>(frame), [this, dog](void*, Object*, float) {
            // The bark plays only while the dog is visible; m_pDogSound is read when the callback
            // fires, not when it is added.
            if (dog->IsVisible())
                m_pDogSound->PlayBuffer(false);
        });
    }
}

int COstrevaneApp::PlaylistTrackKind(const std::string& entry)
{
    // Only the last three characters are compared, case-sensitively: 'a.ogg' is Ogg, while 'a.OGG'
    // and 'a.mp3' go through DirectShow.
    const bool ogg = entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0;
    return ogg ? CMusicPlayer::TrackOgg : CMusicPlayer::TrackDirectShow;
}

void COstrevaneApp::InitSounds()
{
    CScreensaverApp::InitSounds();

    if (m_SoundReady) {
        m_pAmbientSound = LoadSound("ambient01.ogg", false, false);
        m_pDogSound = LoadSound("Dog_Barking_mono.ogg", true, false);
        if (Object* dummy = m_pMainScene->FindObject("Dummy_Dog_stand", Object::TypeObject)) {
            // The binding and one Update place the bark at the dummy's position; without the dummy
            // the sound stays unbound.
            m_pDogSound->BindToObject(dummy);
            m_pDogSound->Update();
        }
        GeomObject* dog = FindGeomObject(m_pMainScene, "Dog_stand");
        Object* jaw = m_pMainScene->FindObject("Dog_standJaw", Object::TypeObject);
        if (jaw && dog)
            AddBarkCallbacks(jaw, dog);
        ApplySoundTuning();
    }

    if (!m_MusicReady || !m_MusicPlayer)
        return;
    if (GetIntSetting("UsePlaylist") == 0) {
        // Without a playlist, the single track's volume range tops out at the tuned maximum,
        // truncated to an int.
        m_MusicPlayer->AddTrack("Music01.ogg", 0, CMusicPlayer::TrackOgg, 0, 100);
        if (CMusicTrack* first = m_MusicPlayer->GetFirstTrack())
            first->SetVolumeRange(0, TuningControl::TruncateToInt(*m_Tuning.GetLiveValue("Sounds.Music.MaxVolume")));
        return;
    }
    std::string text;
    // The playlist text is the 'PlayList' value under the settings key; a list that yields no
    // entries adds no tracks.
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "PlayList", text, true);
    Playlist playlist;
    ParsePlaylistText(playlist, std::string(), text);
    for (int i = 0; i < playlist.GetEntryCount(); ++i) {
        const std::string entry = playlist.GetEntry(i);
        m_MusicPlayer->AddTrack(entry, 0, PlaylistTrackKind(entry), 0, 100);
    }
}

void COstrevaneApp::ApplySoundTuning()
{
    if (!m_pAmbientSound || !m_pDogSound)
        return;
    m_pAmbientSound->SetVolumeRange(0,
                                    TuningControl::TruncateToInt(*m_Tuning.GetLiveValue("Sounds.Ambient.MaxVolume")));
    // Sets the current volume again after the range change, so the new maximum applies to it.
    m_pAmbientSound->SetVolume(m_pAmbientSound->GetVolume());
    m_pDogSound->SetObjectProperties(*m_Tuning.GetLiveValue("Sounds.BarkingDog.MinDistance"),
                                     *m_Tuning.GetLiveValue("Sounds.BarkingDog.MaxDistance"));
    SetRolloffFactor(*m_Tuning.RegisterParameter(1.0f, "Sounds.RolloffFactor"));
}

HRESULT COstrevaneApp::FadeInAudio()
{
    // The settings are latched on the first call and kept for the whole fade.
    if (!m_bFadeStarted) {
        m_FadeMusicVolume = GetIntSetting("MusicVolumePercentage");
        m_bFadeUsePlaylist = GetIntSetting("UsePlaylist") != 0;
        m_bFadeStarted = true;
    }
    const float t = static_cast<float>(m_AppClock.GetTime());
    // During the ramp, effects rise linearly and music follows a quarter sine. Example at t = 1.5
    // s: ratio 0.5, effects at 50, factor sin(pi/4) ≈ 0.707, so a music setting of 80 gives volume
    // 56.
    if (t < kFadeSeconds) {
        const float ratio = t / kFadeSeconds;
        const float factor = std::sin(ratio * kPi / 2.0f);
        m_fFadeLevel = factor;
        if (m_SoundReady)
            SetSoundsVolume(static_cast<int>(ratio * 100.0f), false);
        if (m_MusicReady && m_MusicPlayer) {
            // The first call in the ramp only starts playback at volume 0; the volume climbs from
            // the next call on.
            if (!m_bMusicStarted) {
                m_MusicPlayer->SetVolume(0);
                m_MusicPlayer->Play(!m_bFadeUsePlaylist, false);
                m_bMusicStarted = true;
            } else {
                const int volume = static_cast<int>(static_cast<float>(m_FadeMusicVolume) * factor);
                m_MusicPlayer->SetVolume(volume);
                if (CMusicTrack* track = m_MusicPlayer->GetTrack(m_MusicPlayer->GetPlayingTrack()))
                    track->SetVolume(volume);
            }
        }
    } else if (!m_bFadeFinished) {
        // The last frame of the ramp may have fallen well before 3 s: the end values once.
        m_bFadeFinished = true;
        m_fFadeLevel = 1.0f;
        if (m_SoundReady)
            SetSoundsVolume(100, false);
        if (m_MusicReady && m_MusicPlayer) {
            // A run whose first frame came after the ramp still gets its music.
            if (!m_bMusicStarted) {
                m_MusicPlayer->Play(!m_bFadeUsePlaylist, false);
                m_bMusicStarted = true;
            }
            m_MusicPlayer->SetVolume(m_FadeMusicVolume);
            if (CMusicTrack* track = m_MusicPlayer->GetTrack(m_MusicPlayer->GetPlayingTrack()))
                track->SetVolume(m_FadeMusicVolume);
        }
    }
    StartAmbientSoundOnce();
    if (m_MusicPlayer)
        m_MusicPlayer->Update();
    return S_OK;
}

void COstrevaneApp::StartAmbientSoundOnce()
{
    if (!m_SoundReady || m_bAmbientStarted || !m_pAmbientSound)
        return;
    // The flag is set before playing, so the ambient loop is started at most once.
    m_bAmbientStarted = true;
    m_pAmbientSound->PlayBuffer(true);
}
