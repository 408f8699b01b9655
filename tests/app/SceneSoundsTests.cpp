// The scene's sounds and music on Wine's real DirectSound device (the harness's null ALSA sink),
// with the application clock stepped: the effect and music volumes along the three-second fade
// and their end values set once, the loading picture deleted once, the scene track started
// once and looped only without the playlist, the "PlayList" registry value read into tracks,
// and the dog's barks at frames 420, 436 and 452 of the stand-in scene's jaw animation.
#include "RecordingSceneApp.h"

#include "../settings/RegistryValueGuard.h"
#include "DirectSoundDevice.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "MusicPlayer.h"
#include "OggStream.h"
#include "Registry.h"
#include "RenderToTexture/RenderToTexture.h"
#include "SharedDeviceTest.h"
#include "SoundObject.h"
#include "SoundPlatform.h"
#include "TempFolder.h"
#include "TestPackFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The system's DirectSound with two things held back: no "bass.dll" is loaded (a full build
// puts our BASS layer beside the test program, so the music would not reach the Ogg streams
// looked at here), and no DirectShow graph is made (a process that played DirectShow media may
// crash at exit), so every DirectShow entry shows in the log as a refused graph.
class RealSoundWithoutBassOrGraphs : public SystemSoundPlatform
{
public:
    HRESULT CreateFilterGraph(IGraphBuilder** graph) override
    {
        *graph = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    HMODULE LoadLibraryPath(const std::string&) override { return nullptr; }
};

constexpr char kRefusedGraph[] = "CoCreateInstance(CLSID_FilterGraph) FAILED: 80040154\n";

// A hidden window of the test's thread for DirectSound's cooperative level.
HWND AudioWindow()
{
    static const HWND window = CreateWindowExA(0, "STATIC", "Scene audio", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                               GetModuleHandleA(nullptr), nullptr);
    return window;
}

// The application with this feature's sound steps running for real and the drawing of a frame
// left out, so that a stepped frame is the fade and the framework's loading picture alone.
class AudioApp : public RecordingSceneApp
{
public:
    ~AudioApp() override
    {
        UnloadLibraries();
        ReleaseDirectSound();
    }

    HRESULT FadeInAudio() override { return COstrevaneApp::FadeInAudio(); }
    void StartAmbientSoundOnce() override { COstrevaneApp::StartAmbientSoundOnce(); }
    void ApplySoundTuning() override { COstrevaneApp::ApplySoundTuning(); }
    HRESULT Render() override { return S_OK; }

    // One frame of the framework's loop at the application time given.
    HRESULT StepAt(float seconds)
    {
        m_AppClock.SetTime(seconds);
        return StepFrame();
    }

    using CD3DApplication::m_fFadeLevel;
    using CD3DApplication::m_hWnd;
    using CD3DApplication::m_pSplash;
    using COstrevaneApp::m_pAmbientSound;
    using COstrevaneApp::m_pDogSound;
    using CScreensaverApp::m_AppClock;
    using CScreensaverApp::m_MusicPlayer;
    using CScreensaverApp::m_MusicReady;
    using CScreensaverApp::m_SoundReady;
};

// The bytes of one of the program's raw-data resources.
std::vector<char> ResourceBytes(const char* name)
{
    const HRSRC resource = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));
    const HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes)
        return {};
    return std::vector<char>(bytes, bytes + SizeofResource(nullptr, resource));
}

class SceneAudio : public SharedDeviceTest
{
protected:
    SceneAudio() : SharedDeviceTest(256, 256) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        SetSoundPlatform(&m_Platform);
    }
    void TearDown() override
    {
        SetSoundPlatform(nullptr);
        SharedDeviceTest::TearDown();
    }

    // An application on the real sound device, effects at 80 % and music at 60 %, its
    // application clock stopped for the test to set; the main scene is empty unless it is built.
    std::unique_ptr<AudioApp> MakeApp(bool sound, bool music, int usePlaylist, bool emptyScene = true)
    {
        auto app = std::make_unique<AudioApp>();
        app->SetDefaultSettings();
        app->SetIntSetting("DisableSound", sound ? 0 : 1);
        app->SetIntSetting("DisableMusic", music ? 0 : 1);
        app->SetIntSetting("UsePlaylist", usePlaylist);
        app->SetIntSetting("SoundsVolumePercentage", 80);
        app->SetIntSetting("MusicVolumePercentage", 60);
        // Full ranges, so the volumes read back are the percentages themselves.
        *app->m_Tuning.GetLiveValue("Sounds.Ambient.MaxVolume") = 100.0f;
        *app->m_Tuning.GetLiveValue("Sounds.Music.MaxVolume") = 100.0f;
        app->m_pd3dDevice = &Device();
        Real()->GetDeviceCaps(&app->m_d3dCaps);
        app->m_hWnd = AudioWindow();
        if (emptyScene)
            app->m_pMainScene = new Scene(&Device());
        app->m_AppClock.SetSpeed(0.0f);
        return app;
    }

    RealSoundWithoutBassOrGraphs m_Platform;
};

} // namespace

TEST_F(SceneAudio, TheFadeRaisesEffectsLinearlyAndMusicAlongTheSineThenSetsTheEndValuesOnce)
{
    auto app = MakeApp(true, true, 0);
    app->COstrevaneApp::InitSounds();
    ASSERT_TRUE(app->m_SoundReady && app->m_MusicReady);
    ASSERT_NE(app->m_pAmbientSound, nullptr);
    ASSERT_NE(app->m_pDogSound, nullptr);
    CMusicPlayer& player = *app->m_MusicPlayer;
    ASSERT_EQ(player.GetTrackCount(), 1);
    ASSERT_NE(player.GetFirstTrack()->GetOggStream(), nullptr) << "the scene track is an Ogg stream";

    struct Step
    {
        float time;
        float fade;
        int effects; // SoundsVolumePercentage 80 times the linear ramp, truncated
        int music;   // MusicVolumePercentage 60 times the sine, truncated
    };
    const Step steps[] = {
        {0.0f, 0.0f, 0, 0},
        {1.5f, 0.70710677f, 40, 42},
        {2.96f, 0.99978068f, 78, 59},
        {3.0f, 1.0f, 80, 60},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "t = " << step.time);
        app->m_AppClock.SetTime(step.time);
        ASSERT_EQ(app->FadeInAudio(), S_OK);
        EXPECT_NEAR(app->m_fFadeLevel, step.fade, 1e-5f);
        // The buffers' volumes are read back from DirectSound's attenuation.
        EXPECT_NEAR(app->m_pAmbientSound->GetVolume(), step.effects, 1);
        EXPECT_NEAR(app->m_pDogSound->GetVolume(), step.effects, 1);
        EXPECT_EQ(player.GetVolume(), step.music);
        ASSERT_EQ(player.GetPlayingTrack(), 0);
        EXPECT_EQ(player.GetTrack(0)->GetVolume(), step.music);
    }

    // From then on nothing is touched: what someone else sets stays.
    player.SetVolume(10);
    app->SetSoundsVolume(50, false);
    app->m_AppClock.SetTime(3.5f);
    app->FadeInAudio();
    EXPECT_EQ(player.GetVolume(), 10);
    EXPECT_NEAR(app->m_pDogSound->GetVolume(), 40, 1);
    EXPECT_FLOAT_EQ(app->m_fFadeLevel, 1.0f);
    EXPECT_TRUE(app->m_pAmbientSound->IsPlaying()) << "the ambient loop started with the first frame";
}

TEST_F(SceneAudio, TheLoadingPictureIsDeletedOnceOnTheFirstFrameFromThreeSeconds)
{
    // Frames far apart: none falls between 2.83 s and 3 s, where the ramp alone would end.
    auto app = MakeApp(true, false, 0);
    app->COstrevaneApp::InitSounds();
    app->m_pSplash = new CRenderToTexture;
    LogWatch log;
    for (float time : {0.0f, 1.0f, 2.5f}) {
        ASSERT_EQ(app->StepAt(time), S_OK) << time;
        EXPECT_NE(app->m_pSplash, nullptr) << "still shown at " << time;
    }
    ASSERT_EQ(app->StepAt(3.4f), S_OK);
    EXPECT_EQ(app->m_pSplash, nullptr);
    ASSERT_EQ(app->StepAt(4.0f), S_OK);
    ASSERT_EQ(app->StepAt(9.0f), S_OK);
    size_t deletions = 0;
    for (const std::string& line : log.Messages())
        deletions += line == "Deleting splash screen";
    EXPECT_EQ(deletions, 1u) << log.Text();
}

TEST_F(SceneAudio, TheMusicStartsOnceAtVolumeZeroAndLoopsOnlyTheSceneTrack)
{
    TempFolder music("osv_scene_music");
    const std::vector<char> ogg = ResourceBytes("Music01.ogg");
    ASSERT_FALSE(ogg.empty());
    for (const char* name : {"first.ogg", "second.ogg"})
        std::ofstream(music.Path() + name, std::ios::binary).write(ogg.data(), static_cast<std::streamsize>(ogg.size()));
    RegistryValueGuard playlist(RecordingSceneApp().GetSettingsKey(), "PlayList");
    playlist.Set(music.Path() + "first.ogg\n" + music.Path() + "second.ogg\n");

    struct Case
    {
        int usePlaylist;
        int tracks;
        bool looped;
    };
    for (const Case& c : {Case{0, 1, true}, Case{1, 2, false}}) {
        SCOPED_TRACE(testing::Message() << "UsePlaylist " << c.usePlaylist);
        auto app = MakeApp(false, true, c.usePlaylist);
        app->COstrevaneApp::InitSounds();
        CMusicPlayer& player = *app->m_MusicPlayer;
        ASSERT_EQ(player.GetTrackCount(), c.tracks);
        EXPECT_EQ(player.GetPlayingTrack(), -1) << "nothing plays before the first frame";
        for (float time : {0.0f, 0.5f, 1.0f, 2.0f, 3.1f, 5.0f}) {
            SCOPED_TRACE(time);
            app->m_AppClock.SetTime(time);
            app->FadeInAudio();
            if (time == 0.0f) {
                EXPECT_EQ(player.GetVolume(), 0) << "started at volume 0";
            }
            // A second start would have moved on to the playlist's next track.
            ASSERT_EQ(player.GetPlayingTrack(), 0);
            const int state = player.GetTrack(0)->GetOggStream()->GetState();
            if (c.looped) {
                EXPECT_EQ(state, COggStream::StatePlayingLooped);
            } else {
                EXPECT_TRUE(state == COggStream::StatePlayingOnce || state == COggStream::StateDraining) << state;
            }
        }
        EXPECT_EQ(player.GetVolume(), 60);
    }
}

TEST_F(SceneAudio, ThePlayListValueBecomesTracksByTheRulesOfItsEntries)
{
    TempFolder music("osv_scene_playlist");
    const std::vector<char> ogg = ResourceBytes("Music01.ogg");
    ASSERT_FALSE(ogg.empty());
    for (const char* name : {"night.ogg", "NIGHT.OGG", "night.wav"})
        std::ofstream(music.Path() + name, std::ios::binary).write(ogg.data(), static_cast<std::streamsize>(ogg.size()));
    const std::string key = RecordingSceneApp().GetSettingsKey();
    RegistryValueGuard playlist(key, "PlayList");

    struct Case
    {
        const char* rule;
        std::vector<std::string> entries;
        int oggTracks;
        bool directShow;
    };
    const Case cases[] = {
        {"a lower-case .ogg entry is an Ogg stream", {"night.ogg"}, 1, false},
        {"\".OGG\" in capitals goes to DirectShow", {"NIGHT.OGG"}, 0, true},
        {"a .wav entry goes to DirectShow", {"night.wav"}, 0, true},
        {"a missing file is dropped", {"gone.ogg", "night.ogg"}, 1, false},
        {"an empty value gives no tracks", {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::string text;
        for (const std::string& entry : c.entries)
            text += music.Path() + entry + "\n";
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "PlayList", text, true), S_OK);
        auto app = MakeApp(false, true, 1);
        LogWatch log;
        app->COstrevaneApp::InitSounds();
        CMusicPlayer& player = *app->m_MusicPlayer;
        EXPECT_EQ(player.GetTrackCount(), c.oggTracks);
        for (int i = 0; i < player.GetTrackCount(); ++i)
            EXPECT_NE(player.GetTrack(i)->GetOggStream(), nullptr);
        EXPECT_EQ(log.Contains(kRefusedGraph), c.directShow) << log.Text();
        app->m_AppClock.SetTime(0.5f);
        app->FadeInAudio();
        EXPECT_EQ(player.GetPlayingTrack(), c.oggTracks > 0 ? 0 : -1) << "nothing plays without tracks";
    }
}

TEST_F(SceneAudio, TheDogBarksAtTheJawsThreeFramesOnlyWhileItIsVisible)
{
    TestPackFolder standIn("sky");
    auto app = MakeApp(true, false, 0, false);
    app->BuildScene();
    app->COstrevaneApp::InitSounds();
    ASSERT_TRUE(app->m_SoundReady);
    SoundObject* bark = app->m_pDogSound;
    ASSERT_NE(bark, nullptr);
    ASSERT_TRUE(bark->Is3D()) << "a positional sound";
    Scene* scene = app->m_pMainScene;
    Object* jaw = scene->FindObject("Dog_standJaw", Object::TypeObject);
    GeomObject* dog = scene->FindGeomObject("Dog_stand");
    ASSERT_TRUE(jaw && dog);
    ASSERT_GT(jaw->GetFrameTime(), 0.0f);
    EXPECT_EQ(bark->GetBoundObject(), scene->FindObject("Dummy_Dog_stand", Object::TypeObject));

    ManualClock clock;
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "dog shown" : "dog hidden");
        dog->SetVisible(visible, false);
        clock.Set(0.0);
        jaw->SetAnimationClock(&clock);
        jaw->PlayAnimation(jaw->GetAnimTimeStart(), jaw->GetAnimTimeEnd(), 0.0f, 1.0f, -1, false, false);
        bark->Stop();
        // Each frame of the jaw animation in turn, with a look after each step.
        std::vector<int> barks;
        for (int frame = 400; frame <= 459; ++frame) {
            clock.Set((frame + 0.5) * jaw->GetFrameTime());
            scene->GetRoot()->Update();
            if (bark->IsPlaying()) {
                barks.push_back(frame);
                bark->Stop();
            }
        }
        const std::vector<int> expected = visible ? std::vector<int>{420, 436, 452} : std::vector<int>{};
        EXPECT_EQ(barks, expected);
    }
    jaw->SetAnimationClock(GetGlobalTimer());
}
