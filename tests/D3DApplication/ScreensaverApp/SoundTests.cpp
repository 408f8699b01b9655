// Application sounds: DirectSound and music brought up by the settings, the sound scale from the
// scene's markers, the effects' reader and first silent play, the listener at the camera, and
// the wallpaper's sound switches in memory, in the registry and in what is audible.
#include "ScreensaverRegistry.h"
#include "TestSceneApp.h"

#include "../../Sound/SoundTestSupport.h"
#include "Engine/Camera.h"
#include "LogWatch.h"
#include "Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// The test scene application with named scene objects and the sound members open to the test.
class SoundSceneApp : public TestSceneApp
{
public:
    using TestSceneApp::TestSceneApp;
    // Sounds are unloaded before DirectSound is released, so no buffer outlives its device.
    ~SoundSceneApp() override
    {
        UnloadLibraries();
        ReleaseDirectSound();
    }

    // Name lookup in the test's own map; unknown names give null, as a missing marker does.
    Object* FindSceneObject(const std::string& name) override
    {
        const auto found = objects.find(name);
        return found == objects.end() ? nullptr : found->second.get();
    }
    // The object stands at (x, y, z) through a translation world matrix; adding a name again
    // replaces the earlier object.
    void AddObject(const std::string& name, float x, float y, float z)
    {
        auto object = std::make_unique<Object>(name);
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, x, y, z);
        object->SetWorldMatrix(world);
        objects[name] = std::move(object);
    }

    // Owns the scene objects for the application's lifetime.
    std::map<std::string, std::unique_ptr<Object>> objects;

    using CD3DApplication::m_bActive;
    using CScreensaverApp::m_MusicMutedByStop;
    using CScreensaverApp::m_MusicPlayer;
    using CScreensaverApp::m_MusicReady;
    using CScreensaverApp::m_SoundReady;
    using CScreensaverApp::m_SoundsMutedByStop;
};

// The registry's text of a value of the product key; "" when there is none.
std::string ProductValue(const char* name)
{
    // A missing value and a failed read both come back as "".
    std::string value;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, value, true)))
        return "";
    return value;
}

} // namespace

TEST(ScreensaverSoundInit, TheSettingsDecideWhatStartsOnTheNullDevice)
{
    // No sound platform: the cases run on the null device.
    SetSoundPlatform(nullptr);
    struct Case
    {
        int disableSound;
        int disableMusic;
        bool soundReady;
        bool musicReady;
        bool deviceStarted;
    };
    // The device starts unless both sound and music are disabled.
    const Case cases[] = {
        {0, 0, true, true, true},
        {1, 0, false, true, true},
        {0, 1, true, false, true},
        {1, 1, false, false, false},
    };
    // Restores MusicInWallpaper after the loop; each case deletes it first.
    RegistryValueGuard music(kProductKey, "MusicInWallpaper");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "DisableSound " << c.disableSound << ", DisableMusic " << c.disableMusic);
        SoundSceneApp app("/w");
        app.m_hWnd = SoundTestWindow();
        app.SetIntSetting("DisableSound", c.disableSound);
        app.SetIntSetting("DisableMusic", c.disableMusic);
        LogWatch log;
        app.InitSounds();
        EXPECT_EQ(app.m_SoundReady, c.soundReady);
        EXPECT_EQ(app.m_MusicReady, c.musicReady);
        EXPECT_EQ(g_pDS != nullptr, c.deviceStarted);
        EXPECT_FALSE(log.Contains("DirectSound init failed")) << log.Text();
        // The player exists even when music is disabled.
        ASSERT_NE(app.m_MusicPlayer, nullptr) << "the music player is made whatever the settings say";

        SoundObject* sound = app.LoadSound("ToneMono.wav", false, false);
        ASSERT_NE(sound, nullptr);
        // A buffer plays only when sounds were made ready.
        EXPECT_EQ(SUCCEEDED(sound->PlayBuffer(false)), c.soundReady) << "a buffer only with sounds ready";
        sound->Stop();

        // The music switch works on the player even when nothing was started.
        music.Delete();
        app.SetMusicInWallpaper();
        EXPECT_TRUE(app.IsMusicInWallpaper());
        EXPECT_EQ(ProductValue("MusicInWallpaper"), "2: 1");

        // Once per run.
        app.InitSounds();
        EXPECT_EQ(app.m_SoundReady, c.soundReady);
    }
}

TEST(ScreensaverSoundInit, AFailingDeviceSwitchesSoundAndMusicOffForTheRunOnly)
{
    RegistryValueGuard disableSound(kProductKey, "DisableSound");
    RegistryValueGuard disableMusic(kProductKey, "DisableMusic");
    disableSound.Delete();
    disableMusic.Delete();
    FakeDirectSound fake;
    // Creation fails with no driver, for both sound and music.
    fake.createResult = DSERR_NODRIVER;
    FakeSoundDevice device(fake);
    SoundSceneApp app("/s");
    LogWatch log;
    app.InitSounds();
    EXPECT_FALSE(app.m_SoundReady);
    EXPECT_FALSE(app.m_MusicReady);
    EXPECT_NE(app.m_MusicPlayer, nullptr);
    size_t warnings = 0;
    // The warning is counted exactly, so it must appear twice, not once or three times.
    for (const std::string& line : log.Messages())
        warnings += line == "Warning: DirectSound init failed!";
    EXPECT_EQ(warnings, 2u) << log.Text();
    // The failure switches both off in memory only; the registry values stay absent.
    EXPECT_EQ(app.GetIntSetting("DisableSound"), 1);
    EXPECT_EQ(app.GetIntSetting("DisableMusic"), 1);
    EXPECT_EQ(ProductValue("DisableSound"), "") << "the run's setting reached the registry";
    EXPECT_EQ(ProductValue("DisableMusic"), "");
}

TEST(ScreensaverSoundInit, TheMarkersSetTheDistanceFactorOnlyWhenBothExist)
{
    FakeDirectSound fake;
    FakeSoundDevice device(fake);
    struct Case
    {
        const char* name;
        bool second;
        const char* line;
    };
    const Case cases[] = {
        {"half a unit apart", true, " SetDistanceFactor: 2.000000"},
        {"a marker missing", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundSceneApp app("/s");
        // Marker 1 at (1, 2, 3) and the other at (1, 2.3, 3.4): the distance is sqrt(0.3² + 0.4²)
        // = 0.5, so the factor is 1 / 0.5 = 2.
        app.AddObject("Dummy_meter01", 1.0f, 2.0f, 3.0f);
        // Half a unit from the first marker; the second marker's name only in the first case.
        app.AddObject(c.second ? "Dummy_meter02" : "Dummy_meter2", 1.0f, 2.3f, 3.4f);
        LogWatch log;
        app.InitSounds();
        ASSERT_TRUE(app.m_SoundReady);
        bool found = false;
        for (const std::string& line : log.Messages())
            found |= line.find("SetDistanceFactor") != std::string::npos;
        if (c.line) {
            EXPECT_TRUE(log.Contains(std::string(c.line) + "\n")) << log.Text();
            EXPECT_FLOAT_EQ(GetDistanceFactor(), 2.0f);
        } else {
            EXPECT_FALSE(found) << log.Text();
            // With one marker only, the factor must not be the 2 the first case sets.
            EXPECT_NE(GetDistanceFactor(), 2.0f) << "set from one marker";
        }
    }
}

TEST(ScreensaverLoadSound, OnlyTheTwoPlainWaveSuffixesSelectTheWaveReader)
{
    FakeDirectSound fake;
    FakeSoundDevice device(fake);
    SoundSceneApp app("/s");
    app.InitSounds();
    ASSERT_TRUE(app.m_SoundReady);
    struct Case
    {
        const char* name;
        bool wave;
    };
    // None of these exists: the reader that was chosen says so in its own words.
    const Case cases[] = {
        {".wav", false}, {"missing.wav", true}, {"missing.WAV", true}, {"missing.Wav", false}, {"missing.ogg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogWatch log;
        app.LoadSound(c.name, false, false);
        EXPECT_TRUE(log.Contains(std::string("Loading sound ") + c.name + "\n"));
        EXPECT_EQ(log.Contains("WaveOpenFile error"), c.wave) << log.Text();
        EXPECT_EQ(log.Contains("OggSoundRead::Open error"), !c.wave) << log.Text();
        // Whichever reader failed, the failed creation is reported.
        EXPECT_TRUE(log.Contains("Error in ")) << "the failed creation was not reported";
    }
}

TEST(ScreensaverLoadSound, TheFirstSoundIsPlayedSilentlyOnceAndEverySoundGetsTheVolumeSetting)
{
    FakeDirectSound fake;
    FakeSoundDevice device(fake);
    SoundSceneApp app("/s");
    // Every sound loaded after this gets the volume 50.
    app.SetIntSetting("SoundsVolumePercentage", 50);
    app.InitSounds();
    ASSERT_TRUE(app.m_SoundReady);

    SoundObject* first = app.LoadSound("ToneMono.wav", true, false);
    // LastSecondary after each load ties each sound to its own buffer; the two must differ.
    FakeDirectSound::Buffer* firstBuffer = fake.LastSecondary();
    SoundObject* second = app.LoadSound("ToneMono.wav", false, true);
    FakeDirectSound::Buffer* secondBuffer = fake.LastSecondary();
    ASSERT_NE(firstBuffer, secondBuffer);
    EXPECT_EQ(app.m_Sounds, (std::vector<SoundObject*>{first, second}));

    // The first sound is played once at DSBVOLUME_MIN, stopped, and its cursor left at the start.
    EXPECT_EQ(firstBuffer->plays, std::vector<LONG>{DSBVOLUME_MIN}) << "one play at volume 0";
    EXPECT_EQ(firstBuffer->status & DSBSTATUS_PLAYING, 0u) << "left playing";
    EXPECT_EQ(firstBuffer->playCursor, 0u);
    // Only the first sound loaded gets the silent play.
    EXPECT_TRUE(secondBuffer->plays.empty()) << "a later sound was played";
    for (SoundObject* sound : {first, second})
        EXPECT_EQ(sound->GetVolume(), 50);
    EXPECT_TRUE(first->Is3D());
}

TEST(ScreensaverUpdateSounds, TheListenerFollowsTheCurrentCamera)
{
    FakeDirectSound fake;
    FakeSoundDevice device(fake);
    SoundSceneApp app("/s");
    app.InitSounds();
    ASSERT_TRUE(app.m_SoundReady);

    // A camera at (1, 2, 3) looking along the scene's x axis with z up.
    Camera camera("Camera01");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    camera.SetWorldMatrix(world);
    camera.SetTargetPoint(11.0f, 2.0f, 3.0f);
    camera.SetUseTargetPoint(true);
    camera.Apply();
    app.UpdateSounds();

    const DS3DLISTENER& listener = fake.Primary()->listener;
    const D3DXVECTOR3 front = camera.GetViewDirection();
    const D3DXVECTOR3 top = camera.GetUpVector();
    // The scene's (x, y, z) reach DirectSound as (x, z, y).
    EXPECT_FLOAT_EQ(listener.vPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(listener.vPosition.y, 3.0f);
    EXPECT_FLOAT_EQ(listener.vPosition.z, 2.0f);
    EXPECT_FLOAT_EQ(listener.vOrientFront.x, front.x);
    EXPECT_FLOAT_EQ(listener.vOrientFront.y, front.z);
    EXPECT_FLOAT_EQ(listener.vOrientFront.z, front.y);
    EXPECT_FLOAT_EQ(listener.vOrientTop.x, top.x);
    EXPECT_FLOAT_EQ(listener.vOrientTop.y, top.z);
    EXPECT_FLOAT_EQ(listener.vOrientTop.z, top.y);
    // The listener gets no velocity and no Doppler effect.
    EXPECT_FLOAT_EQ(listener.vVelocity.x + listener.vVelocity.y + listener.vVelocity.z, 0.0f);
    EXPECT_FLOAT_EQ(listener.flDopplerFactor, 0.0f);
    // Checks the set-up itself, so the swapped comparisons above test a real direction and not a
    // degenerate one.
    EXPECT_NEAR(std::fabs(front.x), 1.0f, 1e-4f) << "the camera does not look along x";
    EXPECT_NEAR(std::fabs(top.z), 1.0f, 1e-4f) << "the camera's top is not z";
}

namespace {

// A wallpaper run with one sound effect, muted as a fresh wallpaper start mutes it.
class WallpaperSwitches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both switch values are deleted, so the run starts as a fresh install with both switches
        // off.
        m_SoundsGuard.Delete();
        m_MusicGuard.Delete();
        m_App.InitSounds();
        ASSERT_TRUE(m_App.m_SoundReady && m_App.m_MusicReady);
        m_Effect = m_App.LoadSound("ToneMono.wav", false, false);
        // The switches as a wallpaper start finds them: off, so the sounds are muted.
        ToggleMuteAllSounds();
        // Active, so switch changes take effect at once.
        m_App.m_bActive = true;
    }

    // Declared first so they are destroyed last; the fake sound objects come before m_App so the
    // application is destroyed while its device still exists.
    RegistryValueGuard m_SoundsGuard{kProductKey, "SoundsInWallpaper"};
    RegistryValueGuard m_MusicGuard{kProductKey, "MusicInWallpaper"};
    FakeDirectSound m_Fake;
    FakeSoundDevice m_Device{m_Fake};
    SoundSceneApp m_App{"/w"};
    SoundObject* m_Effect = nullptr;
};

} // namespace

TEST_F(WallpaperSwitches, AFreshInstallIsSilentAndSwitchesFlipAtOnceWhileActive)
{
    EXPECT_FALSE(m_App.IsSoundsInWallpaper());
    EXPECT_FALSE(m_App.IsMusicInWallpaper());
    EXPECT_TRUE(m_Effect->IsMuted());

    // While active, turning sounds on unmutes the effect at once and stores "2: 1".
    m_App.SetSoundsInWallpaper();
    EXPECT_TRUE(m_App.IsSoundsInWallpaper());
    EXPECT_FALSE(m_Effect->IsMuted());
    EXPECT_EQ(ProductValue("SoundsInWallpaper"), "2: 1");
    EXPECT_FALSE(m_App.m_SoundsMutedByStop);

    // Storing the music switch leaves the sounds value as it was.
    m_App.SetMusicInWallpaper();
    EXPECT_EQ(ProductValue("MusicInWallpaper"), "2: 1");
    EXPECT_EQ(ProductValue("SoundsInWallpaper"), "2: 1");

    // Turning sounds off again mutes the effect and stores "2: 0".
    m_App.SetSoundsInWallpaper();
    EXPECT_TRUE(m_Effect->IsMuted());
    EXPECT_EQ(ProductValue("SoundsInWallpaper"), "2: 0");
}

TEST_F(WallpaperSwitches, TwoTogglesWhileStoppedLeaveTheStartAsAudibleAsBefore)
{
    for (bool onAtStop : {false, true}) {
        SCOPED_TRACE(onAtStop ? "on when stopped" : "off when stopped");
        // Brings the sounds switch to the state wanted at the stop: off in the first round, on in
        // the second.
        if (m_App.IsSoundsInWallpaper() != onAtStop)
            m_App.SetSoundsInWallpaper();
        const bool mutedBefore = m_Effect->IsMuted();
        m_App.m_bActive = false;
        m_App.MuteWallpaperSounds();
        EXPECT_TRUE(m_Effect->IsMuted()) << "audible while stopped";

        // Two toggles while stopped leave the switch as it was and the effect muted.
        m_App.SetSoundsInWallpaper();
        m_App.SetSoundsInWallpaper();
        EXPECT_TRUE(m_Effect->IsMuted()) << "a toggle while stopped made it audible";
        m_App.m_bActive = true;
        // The start restores the audibility the effect had before the stop.
        m_App.UnmuteWallpaperSounds();
        EXPECT_EQ(m_Effect->IsMuted(), mutedBefore);
        EXPECT_FALSE(m_App.m_SoundsMutedByStop);
    }
}

TEST_F(WallpaperSwitches, ASwitchTurnedOnWhileStoppedIsHeardFromTheStart)
{
    m_App.m_bActive = false;
    m_App.MuteWallpaperSounds();
    // Switches turned on while stopped stay silent until the start, which then makes them heard,
    // and leaves music not muted by the stop.
    m_App.SetSoundsInWallpaper();
    m_App.SetMusicInWallpaper();
    EXPECT_TRUE(m_Effect->IsMuted());
    m_App.m_bActive = true;
    m_App.UnmuteWallpaperSounds();
    EXPECT_FALSE(m_Effect->IsMuted());
    EXPECT_FALSE(m_App.m_MusicMutedByStop);
}
