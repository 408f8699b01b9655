// The DirectSound device suspended while the sound is held, on Wine's real DirectSound (null
// ALSA sink): the sounds and the Ogg music made again where they were held, over several holds,
// a device that cannot be opened again, and a hold while nothing plays.
#include "DirectSoundDevice.h"
#include "MusicPlayer.h"
#include "OggStream.h"
#include "SoundObject.h"

#include "Engine/GlobalTimer.h"
#include "LogWatch.h"
#include "SoundTestSupport.h"
#include "TempFolder.h"

#include <memory>

namespace {

// The system's calls, except that no device can be opened any more.
class NoDevicePlatform : public SystemSoundPlatform
{
public:
    // Runs the hold cycle against the real device and checks the globals g_pDS, g_pDSBPrimary and
    // g_pDSListener at each end. A hold releases every sound buffer and the music's buffers, then
    // suspends the device; a resume brings the device back and makes the buffers again. The
    // fixture opens the device before each test and releases it after. Suspend and Resume make the
    // calls in the order a hold needs: buffers go before the device, and the device comes back
    // before the buffers. One test holds sounds in four states plus a playing Ogg track three
    // times, checking positions, frequency, 3-D properties, mute and the listener after each
    // resume. Another swaps in a platform whose device creation always fails, so one resume fails
    // and a later one succeeds; the last test holds while nothing plays.
    HRESULT CreateDirectSound(LPCGUID, LPDIRECTSOUND8* directSound, LPUNKNOWN) override
    {
        *directSound = nullptr;
        // The out pointer is cleared before the failure code is returned, so a caller finds no
        // stale device in it.
        return DSERR_NODRIVER;
    }
};

// The real device for each test, released after it.
class DeviceSuspendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnableDebugTime();
        // Clearing the platform selects the system's calls for this test, whatever an earlier test
        // installed.
        SetSoundPlatform(nullptr);
        ASSERT_EQ(InitDirectSound(SoundTestWindow()), S_OK);
    }
    void TearDown() override
    {
        // One test installs a platform that lives on its own stack; clearing it here keeps the
        // pointer from outliving that object.
        SetSoundPlatform(nullptr);
        ReleaseDirectSound();
    }

    // What the hold does to the device: the sounds' and the music's buffers, then the device.
    static void Suspend(CMusicPlayer* player)
    {
        // Buffers go before the device they belong to; the music player's buffers are released
        // only when there is a player.
        ReleaseAllSoundBuffers();
        if (player)
            player->ReleaseDeviceBuffers();
        ASSERT_EQ(SuspendDirectSound(), S_OK);
        EXPECT_EQ(g_pDS, nullptr);
        EXPECT_EQ(g_pDSBPrimary, nullptr);
        EXPECT_EQ(g_pDSListener, nullptr);
        EXPECT_TRUE(IsDirectSoundSuspended());
    }
    static void Resume(CMusicPlayer* player)
    {
        // The device must be back before the buffers can be made again on it; ASSERT stops here if
        // it is not.
        ASSERT_EQ(ResumeDirectSound(), S_OK);
        EXPECT_FALSE(IsDirectSoundSuspended());
        RecreateAllSoundBuffers();
        if (player)
            player->RecreateDeviceBuffers();
    }

    // A player of one looped Ogg track through its own stream on the device (no "bass.dll"
    // in the folder), playing.
    std::unique_ptr<CMusicPlayer> PlayingOggTrack()
    {
        // The temp folder holds no bass.dll, so the player uses its own Ogg stream.
        std::unique_ptr<CMusicPlayer> player(new CMusicPlayer(m_Folder.Path()));
        // EXPECT is used rather than ASSERT because gtest's fatal assertions only work in
        // functions that return void.
        EXPECT_FALSE(player->IsBassInUse());
        EXPECT_TRUE(player->AddTrack("LongTrack.ogg", 0, CMusicPlayer::TrackOgg, 0, 100));
        player->Play(true, false);
        // These three updates are what the checks below rely on to have the track playing with its
        // Ogg stream made.
        for (int update = 0; update < 3; ++update)
            player->Update();
        EXPECT_NE(player->GetTrack(0)->GetOggStream(), nullptr);
        EXPECT_TRUE(player->GetTrack(0)->IsPlaying());
        return player;
    }

    TempFolder m_Folder{"osv_devicesuspend"};
};

} // namespace

TEST_F(DeviceSuspendTest, SoundsMusicAndListenerComeBackAsTheyWereHeldOverSeveralHolds)
{
    struct Row
    {
        const char* what;
        bool play;
        bool mutedAtTheHold;
        bool toggledWhileReleased;
        int volume;
        float position;
    } rows[] = {
        {"looping", true, false, false, 60, 0.25f},
        {"stopped", false, false, false, 100, 0.3f},
        {"muted at the hold, unmuted while released", true, true, true, 50, 0.2f},
        {"muted while released", true, false, true, 70, 0.1f},
    };
    const size_t count = sizeof rows / sizeof rows[0];
    std::vector<std::unique_ptr<SoundObject>> sounds;
    for (size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        sounds.emplace_back(new SoundObject);
        SoundObject& sound = *sounds.back();
        ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, true, true), S_OK);
        ASSERT_EQ(sound.SetVolume(row.volume), S_OK);
        // Within the minimum distance of the listener, so that it hears the volume unattenuated.
        ASSERT_EQ(sound.SetObjectProperties(D3DVECTOR{1.0f + 0.5f * float(i), 2.0f, 3.0f}, D3DVECTOR{0.0f, 0.0f, 0.0f}, 5.0f,
                                            50.0f),
                  S_OK);
        // The 30,000 Hz set here is what every resume must give back.
        ASSERT_EQ(sound.SetFrequency(30000), S_OK);
        if (row.play) {
            ASSERT_EQ(sound.PlayBuffer(true), S_OK);
        }
        // The position is set after PlayBuffer, so each row has its own point to be made again at.
        ASSERT_EQ(sound.SetPlayPosition(row.position), S_OK);
        if (row.mutedAtTheHold)
            sound.ToggleMute();
    }
    std::unique_ptr<CMusicPlayer> player = PlayingOggTrack();
    CMusicTrack* track = player->GetTrack(0);
    player->SetVolume(40);
    ASSERT_EQ(SetListenerParameters(D3DVECTOR{1.0f, 2.0f, 3.0f}, D3DVECTOR{0.0f, 0.0f, 0.0f}, D3DVECTOR{0.0f, 1.0f, 0.0f},
                                    D3DVECTOR{0.0f, 0.0f, 1.0f}, 0.0f),
              S_OK);
    ASSERT_EQ(SetRolloffFactor(2.0f), S_OK);
    // The primary buffer is muted before the holds and must still read muted after every resume.
    TogglePrimaryMute();

    for (int hold = 0; hold < 3; ++hold) {
        SCOPED_TRACE("hold " + std::to_string(hold));
        // Sounds and music are paused before their positions are read, so the held values are the
        // ones each resume must reproduce.
        PauseAllSounds();
        player->Pause();
        std::vector<float> held;
        for (auto& sound : sounds)
            held.push_back(sound->GetPlayPosition());
        const float musicHeld = track->GetPosition();
        // The wallpaper's pause mutes the music before the device goes, and its resume unmutes
        // it before the device is back.
        player->ToggleMute();

        Suspend(player.get());
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(rows[i].what);
            EXPECT_TRUE(sounds[i]->IsBufferReleased());
            EXPECT_EQ(sounds[i]->IsPlaying(), rows[i].play) << "a held sound still counts as playing";
            // The toggle happens only at the first hold, so later holds check that the changed
            // mute state is kept.
            if (hold == 0 && rows[i].toggledWhileReleased)
                sounds[i]->ToggleMute();
        }
        EXPECT_TRUE(track->GetOggStream()->GetStream()->IsBufferReleased());
        EXPECT_TRUE(track->IsPlaying()) << "a held track still counts as playing";
        // The music is unmuted while its buffer is released; after the resume its volume must read
        // 40 again.
        player->ToggleMute();

        Resume(player.get());
        for (size_t i = 0; i < count; ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE(row.what);
            SoundObject& sound = *sounds[i];
            ASSERT_FALSE(sound.IsBufferReleased());
            EXPECT_NEAR(sound.GetPlayPosition(), held[i], 1e-4f) << "made again where it was held";
            EXPECT_EQ(sound.GetFrequency(), 30000u);
            DS3DBUFFER parameters = {};
            sound.GetObjectProperties(&parameters);
            // x keeps 1.0 + 0.5 × i, for example 2.0 for the third sound.
            EXPECT_FLOAT_EQ(parameters.vPosition.x, 1.0f + 0.5f * float(i));
            // The scene's z of 3.0 reads back as y, because scene y and z are exchanged on the way
            // to DirectSound.
            EXPECT_FLOAT_EQ(parameters.vPosition.y, 3.0f);
            EXPECT_FLOAT_EQ(parameters.flMaxDistance, 50.0f);
            // A sound is muted after the resume only when exactly one of the two toggles happened.
            // The third row was muted and then unmuted, so it reads 50; the fourth was muted while
            // released, so its volume reads 0.
            const bool muted = row.mutedAtTheHold != row.toggledWhileReleased;
            EXPECT_EQ(sound.IsMuted(), muted);
            EXPECT_EQ(sound.GetVolume(), muted ? 0 : row.volume);
            EXPECT_EQ(sound.IsPlaying(), row.play);
        }
        DS3DLISTENER listener = {};
        listener.dwSize = sizeof listener;
        // The listener was null during the hold, so reading these values back shows that the
        // scene's settings were put on the one made at the resume.
        ASSERT_EQ(g_pDSListener->GetAllParameters(&listener), S_OK);
        EXPECT_FLOAT_EQ(listener.vPosition.y, 3.0f) << "the listener where the scene left it";
        EXPECT_FLOAT_EQ(listener.flRolloffFactor, 2.0f);
        EXPECT_TRUE(g_PrimaryMuted);
        LONG primaryVolume = 0;
        ASSERT_EQ(g_pDSBPrimary->GetVolume(&primaryVolume), S_OK);
        EXPECT_EQ(primaryVolume, DSBVOLUME_MIN) << "still muted";

        // Only the rows that played come back playing; the stopped row stays stopped.
        ResumeAllSounds();
        player->Resume();
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(sounds[i]->IsPlaying(), rows[i].play) << rows[i].what;
        DirectSoundStream* ring = track->GetOggStream()->GetStream();
        EXPECT_TRUE(ring->IsPlaying()) << "the music plays on";
        EXPECT_GE(track->GetPosition(), musicHeld) << "from where it was held, not from its start";
        EXPECT_EQ(ring->GetVolume(), 40);
    }
}

TEST_F(DeviceSuspendTest, AResumeWithoutADeviceLogsAndLeavesTheRunSilentUntilALaterOne)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, true, false), S_OK);
    ASSERT_EQ(sound.PlayBuffer(true), S_OK);
    std::unique_ptr<CMusicPlayer> player = PlayingOggTrack();
    CMusicTrack* track = player->GetTrack(0);
    PauseAllSounds();
    player->Pause();
    Suspend(player.get());

    NoDevicePlatform noDevice;
    SetSoundPlatform(&noDevice);
    LogWatch log;
    // With the failing platform the device cannot be opened, so the resume returns that code, logs
    // both failures and stays suspended.
    EXPECT_EQ(ResumeDirectSound(), DSERR_NODRIVER);
    EXPECT_TRUE(log.Contains("  InitDirectSound error: DirectSoundCreate8 returned DSERR_NODRIVER\n")) << log.Text();
    EXPECT_TRUE(log.Contains("  ResumeDirectSound error: opening the device returned DSERR_NODRIVER\n"));
    EXPECT_EQ(g_pDS, nullptr);
    EXPECT_TRUE(IsDirectSoundSuspended()) << "a later resume tries again";
    // Without a device the sound's buffer cannot be made, and E_FAIL leaves it released.
    EXPECT_EQ(sound.RecreateDeviceBuffer(), E_FAIL);
    // The player's recreate and resume run without a device here, and the updates after them must
    // still go through.
    player->RecreateDeviceBuffers();
    ResumeAllSounds();
    player->Resume();
    for (int update = 0; update < 3; ++update)
        player->Update();
    EXPECT_FALSE(sound.IsPlaying()) << "silent, without a buffer";
    EXPECT_EQ(sound.PlayBuffer(true), E_FAIL);

    // The next hold and resume, with a device again.
    SetSoundPlatform(nullptr);
    PauseAllSounds();
    player->Pause();
    ReleaseAllSoundBuffers();
    player->ReleaseDeviceBuffers();
    // The device never came back, so this suspend has nothing to release and answers S_FALSE.
    EXPECT_EQ(SuspendDirectSound(), S_FALSE) << "nothing left to release";
    Resume(player.get());
    ASSERT_NE(g_pDS, nullptr);
    EXPECT_FALSE(sound.IsBufferReleased());
    // The sound lost its play at the failed resume and has to be played again; the track's Ogg
    // stream is likewise played explicitly below.
    EXPECT_FALSE(sound.IsPlaying()) << "the sound that could not come back stays stopped";
    EXPECT_EQ(sound.PlayBuffer(true), S_OK);
    EXPECT_TRUE(sound.IsPlaying());
    ASSERT_EQ(track->GetOggStream()->Play(true), true);
    EXPECT_TRUE(track->GetOggStream()->GetStream()->IsPlaying());
}

TEST_F(DeviceSuspendTest, AHoldWhileNothingPlaysReleasesTheDeviceAndNothingStartsAfterIt)
{
    {
        SoundObject sound;
        // The sound is created without playing, so the hold finds nothing playing.
        ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), S_OK);
        PauseAllSounds();
        Suspend(nullptr);
        EXPECT_FALSE(sound.IsPlaying());
        EXPECT_EQ(sound.Stop(), S_OK) << "a stop while released only keeps it stopped";
        Resume(nullptr);
        ResumeAllSounds();
        EXPECT_FALSE(sound.IsBufferReleased());
        EXPECT_FALSE(sound.IsPlaying());
        // The buffer keeps its size of 30,000 bytes across the hold.
        EXPECT_EQ(sound.GetCaps().dwBufferBytes, 30000u);
        EXPECT_EQ(sound.PlayBuffer(false), S_OK) << "plays as before";
    }
    // The inner scope has ended, so the sound is gone before the device is released.
    ReleaseDirectSound();
    // With no device, both suspend and resume report S_FALSE and change nothing.
    EXPECT_EQ(SuspendDirectSound(), S_FALSE) << "no device";
    EXPECT_EQ(ResumeDirectSound(), S_FALSE) << "nothing suspended";
    EXPECT_EQ(g_pDS, nullptr);
    // The device is opened again, so TearDown finds the state SetUp left.
    ASSERT_EQ(InitDirectSound(SoundTestWindow()), S_OK);
}
