// Music tracks: the volume range, BASS muting through the double's global volume, and the
// answers of the WAV and Ogg back ends (fake DirectSound) and of a track without any.
#include "MusicTrack.h"

#include "BassApi.h"
#include "Engine/GlobalTimer.h"
#include "MusicPlayer.h"
#include "MusicTestSupport.h"
#include "OggStream.h"
#include "SoundObject.h"
#include "SoundTestSupport.h"

// Each row gives a range, a requested percentage and the level GetVolume should report. The level
// is the minimum plus that share of the span, so 20..60 at 50 percent gives 20 + 0.5 × 40 = 40,
// and 0 percent gives the minimum itself.
TEST(MusicTrack, MapsPercentagesIntoItsRange)
{
    struct Row
    {
        int minimum;
        int maximum;
        int percent;
        int level;
    } rows[] = {{0, 60, 100, 60}, {0, 60, 50, 30}, {0, 100, 37, 37}, {20, 60, 50, 40}, {20, 60, 0, 20}};
    for (const Row& row : rows) {
        CMusicTrack track;
        track.SetVolumeRange(row.minimum, row.maximum);
        track.SetVolume(row.percent);
        EXPECT_EQ(track.GetVolume(), row.level) << row.minimum << "-" << row.maximum << " at " << row.percent;
    }
}

TEST(MusicTrack, AMutedBassTrackStoresItsLevelUntilUnmuted)
{
    EnableDebugTime();
    BassDoubleLibrary bass("full");
    ASSERT_NE(bass.State(), nullptr);
    // The player loads its tracks from the BASS double's folder, so the track added here is backed
    // by the double's stream 0, which the later checks read.
    CMusicPlayer player(bass.Folder());
    ASSERT_TRUE(player.AddTrack("t", 0, CMusicPlayer::TrackOgg, 0, 100));
    CMusicTrack* track = player.GetFirstTrack();
    // Each percent appears as 100 in the double's global volume: 70 gives 7000 here and 40 gives
    // 4000 after the unmute.
    track->SetVolume(70);
    EXPECT_EQ(bass.State()->globalVolume, 7000u);
    track->ToggleMute();
    EXPECT_EQ(bass.State()->globalVolume, 0u);
    // While muted, SetVolume only records the level. The second ToggleMute then applies the
    // recorded 40, not the 70 that was set before muting.
    track->SetVolume(40);
    EXPECT_EQ(bass.State()->globalVolume, 0u) << "stored only";
    track->ToggleMute();
    EXPECT_EQ(bass.State()->globalVolume, 4000u);

    // With every bit set, the double answers as if it failed to report a position.
    bass.Stream(0).position = ~uint64_t(0);
    EXPECT_EQ(track->GetPosition(), 0.0f) << "a failed position reads 0";
    // The stream position is counted in bytes at 176,400 per second, so three seconds' worth reads
    // back as 3.0.
    bass.Stream(0).position = 176400 * 3;
    EXPECT_FLOAT_EQ(track->GetPosition(), 3.0f);
    EXPECT_FLOAT_EQ(track->GetDuration(), 60.0f);
    // Release must free the BASS stream and clear the track's handle to it.
    track->Release();
    EXPECT_TRUE(bass.Stream(0).freed);
    EXPECT_EQ(track->GetBassStream(), 0u);
}

TEST(MusicTrack, WaveAndOggBackEndsOnTheFakeDevice)
{
    FakeDirectSound fake;
    FakeSoundDevice device(fake);
    // With worker threads off, nothing decodes or watches the ring by itself, so each pass below
    // runs only when the test calls it.
    device.Platform().workerThreads = false;
    ASSERT_EQ(device.Init(), S_OK);

    CMusicTrack wave;
    SoundObject* sound = new SoundObject;
    ASSERT_EQ(sound->Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), S_OK);
    wave.SetSound(sound);
    ASSERT_TRUE(wave.Play(false));
    // Moving the play cursor would change any position read from the buffer, so reading 0
    // afterwards shows the WAV back end reports none.
    fake.LastSecondary()->playCursor = 10000;
    EXPECT_EQ(wave.GetPosition(), 0.0f) << "a WAV track's position is always 0";
    EXPECT_GT(wave.GetDuration(), 0.0f);

    CMusicTrack ogg;
    COggStream* stream = new COggStream;
    ASSERT_TRUE(stream->Init());
    ASSERT_TRUE(stream->Open(0, "ToneShort.ogg"));
    ogg.SetOggStream(stream);
    ASSERT_TRUE(ogg.Play(false));
    // For this short track, one decode pass is enough to reach the draining state checked next.
    stream->DecodePass();
    ASSERT_EQ(stream->GetState(), COggStream::StateDraining);
    EXPECT_TRUE(ogg.IsPlaying()) << "draining its closing silence";
    ogg.SetVolume(50);
    // The track's percentage reaches the Ogg ring's secondary buffer as the attenuation
    // PercentToAttenuation gives for 50.
    EXPECT_EQ(fake.LastSecondary()->volume, PercentToAttenuation(50));
}

TEST(MusicTrack, WithoutABackEndAnswersFalseAndIgnoresTheRest)
{
    // A default track has no BASS stream, sound or Ogg stream, so none of the calls below has
    // anything to drive.
    CMusicTrack track;
    EXPECT_FALSE(track.Play(true));
    EXPECT_FALSE(track.IsPlaying());
    // Stop, ToggleMute and Release are called only to show that they return on a track with no
    // back end.
    track.Stop();
    track.ToggleMute();
    track.SetVolume(30);
    EXPECT_EQ(track.GetVolume(), 30) << "the level is kept";
    EXPECT_EQ(track.GetPosition(), 0.0f);
    EXPECT_EQ(track.GetDuration(), 0.0f);
    track.Release();
}

TEST(MusicTrack, AHeldTrackStopsItsBackEndAndPlaysOnFromWhereItWas)
{
    EnableDebugTime();
    BassDoubleLibrary bass("full");
    ASSERT_NE(bass.State(), nullptr);
    CMusicPlayer player(bass.Folder());
    ASSERT_TRUE(player.AddTrack("t", 0, CMusicPlayer::TrackOgg, 0, 100));
    CMusicTrack* track = player.GetFirstTrack();
    // Pausing before Play checks that the player holds only tracks that are playing.
    player.Pause();
    EXPECT_EQ(bass.Stream(0).stops, 0) << "a track that does not play is left alone";
    ASSERT_TRUE(track->Play(true));
    // The test places the stream five seconds in, so that Resume can be checked for keeping this
    // position.
    bass.Stream(0).position = 176400 * 5;

    player.Pause();
    EXPECT_EQ(bass.Stream(0).active, 0u);
    EXPECT_TRUE(track->IsPlaying()) << "the player's waits hold with the track";
    // A second Pause on a track that is already held must not stop the stream again.
    player.Pause();
    EXPECT_EQ(bass.Stream(0).stops, 1) << "held once";
    player.Resume();
    EXPECT_EQ(bass.Stream(0).active, 1u);
    EXPECT_EQ(bass.Stream(0).position, 176400u * 5) << "played on without a restart";
    EXPECT_FALSE(track->IsPaused());
    // The count includes the first Play, so 2 means the second Resume did not start the stream a
    // third time.
    player.Resume();
    EXPECT_EQ(bass.Stream(0).plays, 2) << "resumed once";
}

TEST(MusicTrack, AHeldOggTrackStopsItsRingAndParksItsDecoder)
{
    FakeDirectSound fake;
    FakeSoundDevice device(fake);
    device.Platform().workerThreads = false;
    ASSERT_EQ(device.Init(), S_OK);
    CMusicTrack track;
    COggStream* stream = new COggStream;
    ASSERT_TRUE(stream->Init());
    ASSERT_TRUE(stream->Open(0, "Track.ogg"));
    track.SetOggStream(stream);
    ASSERT_TRUE(track.Play(true));
    // This is the decoder's position before the hold; the check after Resume compares against it.
    const double position = stream->GetPosition();

    track.Pause();
    EXPECT_EQ(fake.LastSecondary()->status, 0u) << "the ring's buffer is stopped";
    // While the track is held, the decoder answers PassPark and the watcher's pass reports false.
    EXPECT_EQ(stream->DecodePass(), COggStream::PassPark) << "the decoder waits for its wake";
    EXPECT_FALSE(stream->GetStream()->WatchPass()) << "and so does the ring's watcher";
    EXPECT_TRUE(track.IsPlaying());
    track.Resume();
    EXPECT_EQ(stream->GetState(), COggStream::StatePlayingLooped);
    // Resume restarts the ring empty and refills it with two chunks, so the decoder's position
    // moves on by that many bytes at 176,400 per second.
    EXPECT_NEAR(stream->GetPosition(), position + 2.0 * COggStream::kChunkBytes / 176400.0, 1e-6)
        << "decoding goes on where it stopped, two chunks ahead in the emptied ring";
    EXPECT_NE(fake.LastSecondary()->status & DSBSTATUS_PLAYING, 0u);
    EXPECT_TRUE(stream->GetStream()->WatchPass());
    EXPECT_TRUE(stream->GetStream()->IsPlaying()) << "its watcher does not find the emptied ring played out";
}
