// The music player on the stepped clock with the BASS test double (scripted positions, lengths
// and answers), the fake DirectSound for its Ogg tracks, and a platform without DirectShow
// graphs where a test only asks which back end an entry gets.
#include "MusicPlayer.h"

#include "Engine/GlobalTimer.h"
#include "LogWatch.h"
#include "MusicTestSupport.h"
#include "OggStream.h"
#include "SoundTestSupport.h"
#include "TempFolder.h"

#include <fstream>

namespace {

using Entry = CMusicPlayer::QueueEntry;

// The fixture runs the stepped clock from zero and keeps the BASS double in its "full" form loaded
// for the whole test, so a player built on its folder loads the same module and tests script it
// through State().
class MusicPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnableDebugTime();
        GetGlobalTimer()->SetTime(0.0f);
        // A null state means the double's module or its state export was not found, and nothing
        // after this could script it.
        ASSERT_NE(m_Bass.State(), nullptr) << "the BASS double is missing";
    }

    void SetTime(float seconds) { GetGlobalTimer()->SetTime(seconds); }

    // A player over the double with the tracks "t0", "t1", ... as BASS streams.
    std::unique_ptr<CMusicPlayer> PlayerWithTracks(int count)
    {
        // The player looks for bass.dll in the double's folder, so IsBassInUse being true confirms
        // it took the double.
        std::unique_ptr<CMusicPlayer> player(new CMusicPlayer(m_Bass.Folder()));
        EXPECT_TRUE(player->IsBassInUse());
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(player->AddTrack("t" + std::to_string(i), 0, CMusicPlayer::TrackOgg, 0, 100));
        return player;
    }

    BassDoubleLibrary m_Bass{"full"};
};

std::vector<Entry> Queue(const CMusicPlayer& player)
{
    // Copies the player's queue into a vector so that whole queues compare with EXPECT_EQ against
    // a row's entries.
    return std::vector<Entry>(player.GetQueue().begin(), player.GetQueue().end());
}

} // namespace

TEST_F(MusicPlayerTest, PlayQueuesTheSequenceOfItsLoopAndFade)
{
    // Each row gives Play's loop and fade flags, the command it leaves current and the entries
    // left queued behind it, in queue order.
    struct Row
    {
        bool loop;
        bool fade;
        int current;
        std::vector<Entry> queue;
    } rows[] = {
        {true, false, CMusicPlayer::CommandIdle, {}},
        {false, false, CMusicPlayer::CommandWait, {{0, false}, {8, false}}},
        {true, true, CMusicPlayer::CommandFadeIn, {{5, false}, {10, false}}},
        {false,
         true,
         CMusicPlayer::CommandFadeIn,
         {{5, false}, {10, false}, {6, false}, {4, false}, {0, false}, {8, false}}},
    };
    for (const Row& row : rows) {
        // Resetting the double's stream count makes each row's new track start from the double's
        // first stream again.
        m_Bass.State()->streamCount = 0;
        std::unique_ptr<CMusicPlayer> player = PlayerWithTracks(1);
        player->Play(row.loop, row.fade);
        EXPECT_EQ(player->GetCurrentCommand(), row.current) << "loop " << row.loop << " fade " << row.fade;
        EXPECT_EQ(Queue(*player), row.queue) << "loop " << row.loop << " fade " << row.fade;
        EXPECT_EQ(player->GetPlayingTrack(), 0);
    }
}

TEST_F(MusicPlayerTest, OneLoopedTrackWithoutFadePlaysAtOnceAtTheVolume)
{
    std::unique_ptr<CMusicPlayer> player = PlayerWithTracks(1);
    EXPECT_EQ(m_Bass.State()->globalVolume, 0u) << "every track starts silent";
    player->SetVolume(80);
    player->Play(true, false);
    EXPECT_TRUE(player->GetQueue().empty());
    EXPECT_EQ(player->GetCurrentCommand(), CMusicPlayer::CommandIdle);
    EXPECT_EQ(player->GetFirstTrack()->GetVolume(), 80);
    // The player's percent reaches BASS multiplied by 100: 80 gives 8,000, just as 50 gives 5,000
    // in the fade test.
    EXPECT_EQ(m_Bass.State()->globalVolume, 8000u);
    EXPECT_EQ(m_Bass.Stream(0).active, 1u);
    // 4 is BASS's sample loop flag, and a once-played track leaves it clear.
    EXPECT_EQ(m_Bass.Stream(0).flags & 4, 4u) << "looping";

    player->Stop(true);
    EXPECT_EQ(player->GetCurrentCommand(), CMusicPlayer::CommandIdle) << "Stop while idle changes nothing";
    EXPECT_TRUE(player->GetQueue().empty());
    EXPECT_EQ(m_Bass.Stream(0).active, 1u);
}

TEST_F(MusicPlayerTest, ABlockingPushCancelsOnlyTheNonBlockingEntriesInFront)
{
    CMusicPlayer player(m_Bass.Folder());
    // Two non-blocking entries and then a blocking one: the blocking push drops both, while a
    // later blocking push keeps the earlier blocking one.
    player.Push(4, false);
    player.Push(5, false);
    player.Push(11, true);
    EXPECT_EQ(Queue(player), (std::vector<Entry>{{11, true}}));
    player.Push(11, true);
    EXPECT_EQ(Queue(player), (std::vector<Entry>{{11, true}, {11, true}}));
    EXPECT_EQ(player.Pop(), 11);
    EXPECT_EQ(player.Pop(), 11);
    EXPECT_EQ(player.Pop(), 0) << "an empty queue pops 0";
}

TEST_F(MusicPlayerTest, UpdateBeforePlayDoesNothing)
{
    std::unique_ptr<CMusicPlayer> player = PlayerWithTracks(1);
    // Pushing the blocking 11 drops the non-blocking 1, so the single queued entry comes from
    // Push. Update before Play leaves that entry, command 0 and the stream untouched.
    player->Push(1, false);
    player->Push(11, true);
    player->Update();
    EXPECT_EQ(player->GetCurrentCommand(), 0);
    EXPECT_EQ(player->GetQueue().size(), 1u);
    EXPECT_EQ(m_Bass.Stream(0).plays, 0);
}

TEST_F(MusicPlayerTest, OncePlayedTracksTakeTurnsAndCycleBackToTheFirst)
{
    std::unique_ptr<CMusicPlayer> player = PlayerWithTracks(3);
    player->Play(false, false);
    // Three tracks are started at track 0. Each finish moves on to the next, and after track 2
    // play returns to 0, so track 1 plays twice.
    const int order[] = {1, 2, 0, 1};
    for (int next : order) {
        const int previous = player->GetPlayingTrack();
        m_Bass.Stream(previous).active = 0; // the track ran out
        // Each change takes two Updates: the first sees the stream inactive and ends the wait, and
        // the second starts the next track.
        player->Update();
        EXPECT_EQ(player->GetPlayingTrack(), previous) << "the wait only ends in this call";
        player->Update();
        EXPECT_EQ(player->GetPlayingTrack(), next);
        EXPECT_EQ(m_Bass.Stream(next).active, 1u);
        EXPECT_EQ(m_Bass.Stream(next).flags & 4, 0u) << "played once";
    }
    EXPECT_EQ(m_Bass.Stream(1).plays, 2);
}

TEST_F(MusicPlayerTest, ASixtySecondTrackFadesInOverOneSecondAndOutFromTwoBeforeItsEnd)
{
    std::unique_ptr<CMusicPlayer> player = PlayerWithTracks(1);
    BassDoubleStream& stream = m_Bass.Stream(0);
    // Play at 10 s with fade. The fade-in lasts one second, so at 10.5 s the level is halfway, 50,
    // and BASS's global volume is 5,000.
    SetTime(10.0f);
    player->Play(false, true);
    EXPECT_EQ(player->GetFirstTrack()->GetVolume(), 0) << "starts at the minimum";
    SetTime(10.5f);
    player->Update();
    EXPECT_EQ(player->GetFirstTrack()->GetVolume(), 50);
    EXPECT_EQ(m_Bass.State()->globalVolume, 5000u);
    SetTime(11.0f);
    player->Update();
    // At 11.0 s the fade is done and the command falls back to idle. The next Update takes the
    // wait-for-end command and sets the full level.
    EXPECT_EQ(player->GetCurrentCommand(), CMusicPlayer::CommandIdle);
    player->Update();
    EXPECT_EQ(player->GetFirstTrack()->GetVolume(), 100) << "the full level after the fade";
    EXPECT_EQ(player->GetCurrentCommand(), CMusicPlayer::CommandWaitForEnd);

    // Positions are bytes at 176,400 per second. At 57.9 s the sixty-second track has 2.1 s left,
    // more than the two-second lead, so it keeps waiting.
    stream.position = static_cast<uint64_t>(57.9 * 176400);
    player->Update();
    EXPECT_EQ(player->GetCurrentCommand(), CMusicPlayer::CommandWaitForEnd) << "57.9 s";
    stream.position = static_cast<uint64_t>(58.1 * 176400);
    // At 58.1 s only 1.9 s remain. The fade-out starts on the clock's 70 s and runs two seconds,
    // so it is at 50 at 71 s and at 0 at 72 s.
    SetTime(70.0f);
    player->Update();
    player->Update();
    EXPECT_EQ(player->GetCurrentCommand(), CMusicPlayer::CommandFadeOut) << "58.1 s";
    EXPECT_EQ(player->GetFirstTrack()->GetVolume(), 100);
    SetTime(71.0f);
    player->Update();
    EXPECT_EQ(player->GetFirstTrack()->GetVolume(), 50);
    SetTime(72.0f);
    player->Update();
    player->Update();
    EXPECT_EQ(player->GetFirstTrack()->GetVolume(), 0);
    EXPECT_EQ(stream.stops, 1) << "stopped after the fade";
    EXPECT_EQ(stream.plays, 2) << "and, the only track, started again";
}

TEST_F(MusicPlayerTest, PlaysATwoEntryPlaylistInOrder)
{
    TempFolder music("osv_mp_list");
    music.Touch("first.ogg");
    music.Touch("second.mp3");
    // Touch only creates empty files. The player builds each entry's full path from the list's
    // folder, as the streamNames checks show.
    std::ofstream(music.Path() + "list.m3u") << "first.ogg\nsecond.mp3\n";
    CMusicPlayer player(m_Bass.Folder());
    ASSERT_TRUE(player.AddPlaylist(music.Path() + "list.m3u", 0, 100));
    ASSERT_EQ(player.GetTrackCount(), 2);
    EXPECT_STREQ(m_Bass.State()->streamNames[0], (music.Path() + "first.ogg").c_str());
    EXPECT_STREQ(m_Bass.State()->streamNames[1], (music.Path() + "second.mp3").c_str());

    player.Play(false, false);
    EXPECT_EQ(player.GetPlayingTrack(), 0);
    EXPECT_EQ(m_Bass.Stream(1).plays, 0);
    // This is the same two-Update step as the once-played test: track 0 ends and 1 starts, then 1
    // ends and the list cycles back to 0.
    m_Bass.Stream(0).active = 0;
    player.Update();
    player.Update();
    EXPECT_EQ(player.GetPlayingTrack(), 1);
    EXPECT_EQ(m_Bass.Stream(1).plays, 1);
    m_Bass.Stream(1).active = 0;
    player.Update();
    player.Update();
    EXPECT_EQ(player.GetPlayingTrack(), 0);
    EXPECT_EQ(m_Bass.Stream(0).plays, 2);
}

TEST_F(MusicPlayerTest, BassStartUpFailuresLogTheirLinesAndSwitchBassOff)
{
    // Each row gives the double's form, what its init call answers, whether BASS should end in use
    // and the log lines the player must write.
    struct Row
    {
        const char* form;
        BOOL initResult;
        bool inUse;
        std::vector<std::string> lines;
    } rows[] = {
        {"partial", TRUE, false, {"Can't use bass library 2040400\n"}},
        {"full", FALSE, false, {"Using bass library 2040400\n", "Bass init FAILED with error: 23!\n"}},
        {"noplugins", TRUE, true, {"Using bass library 2040400\n", "Bass: no BASS_PluginLoad function found!\n"}},
        {"absent", TRUE, false, {"Loading bass library FAILED!\n"}},
    };
    for (const Row& row : rows) {
        BassDoubleLibrary library(row.form);
        // A form whose module gives no state has nothing to script, so for it the player is
        // pointed at the parent bassdouble folder instead.
        if (library.State()) {
            library.State()->initResult = row.initResult;
            // This is the error code the double reports; the "full" row's init failure must log it
            // as 23.
            library.State()->errorCode = 23;
        }
        LogWatch log;
        const std::string folder = library.State() ? library.Folder() : GetProgramFolder() + "bassdouble\\";
        CMusicPlayer player(folder);
        EXPECT_EQ(player.IsBassInUse(), row.inUse) << row.form;
        for (const std::string& line : row.lines)
            EXPECT_TRUE(log.Contains(line)) << row.form << ": " << line << log.Text();
    }
}

TEST_F(MusicPlayerTest, PluginsAreAskedForByFullPathAndTheirFailuresLogged)
{
    // Every plugin load fails with error 2. The player is still built, asks for all four plugins
    // and logs each failure.
    m_Bass.State()->pluginResult = 0;
    m_Bass.State()->errorCode = 2;
    LogWatch log;
    {
        CMusicPlayer player(m_Bass.Folder());
        ASSERT_EQ(m_Bass.State()->pluginCount, 4);
        const char* names[] = {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(m_Bass.State()->plugins[i], m_Bass.Folder() + names[i]);
            EXPECT_TRUE(log.Contains(std::string("Bass: FAILED to load ") + names[i] + " with error: 2!\n"));
        }
        // The init call asks for device -1, BASS's default device, at 44,100 Hz.
        EXPECT_EQ(m_Bass.State()->initDevice, -1);
        EXPECT_EQ(m_Bass.State()->initFrequency, 44100u);
    }
    EXPECT_EQ(m_Bass.State()->freeCalls, 1) << "freed with the player";
}

TEST_F(MusicPlayerTest, AStreamFromAResourceComesFromMemoryAndARefusedOneFallsBack)
{
    // A refused stream falls back to an Ogg stream played through DirectSound, so the fake device
    // is set up first, without worker threads.
    FakeDirectSound fake;
    FakeSoundDevice device(fake);
    device.Platform().workerThreads = false;
    ASSERT_EQ(device.Init(), S_OK);
    CMusicPlayer player(m_Bass.Folder());

    // A resource name is opened from memory, and the double records a length equal to the
    // resource's bytes.
    ASSERT_TRUE(player.AddTrack("Track.ogg", 0, CMusicPlayer::TrackOgg, 0, 100));
    EXPECT_TRUE(m_Bass.Stream(0).fromMemory);
    EXPECT_EQ(m_Bass.Stream(0).memoryLength, ResourceBytes("Track.ogg").size());

    // The double refuses the next two stream creations, from memory and from the file, each with
    // error 41.
    m_Bass.State()->refuseStreams = 2;
    m_Bass.State()->errorCode = 41;
    LogWatch log;
    ASSERT_TRUE(player.AddTrack("Track.ogg", 0, CMusicPlayer::TrackOgg, 0, 100));
    EXPECT_TRUE(log.Contains("BASS_StreamCreateFile FAILED with error: 41!\n"));
    CMusicTrack* track = player.GetTrack(1);
    EXPECT_EQ(track->GetBassStream(), 0u);
    EXPECT_NE(track->GetOggStream(), nullptr) << "refused from memory and from the file: an Ogg stream";
}

TEST_F(MusicPlayerTest, PlaylistEntriesGetTheirBackEndByACaseSensitiveOggEnding)
{
    // Without BASS; a platform without filter graphs shows each DirectShow attempt in the log.
    class NoGraphPlatform : public FakeDirectSoundPlatform
    {
    public:
        // With no filter graph, every DirectShow attempt fails with REGDB_E_CLASSNOTREG, 80040154,
        // which the player logs.
        HRESULT CreateFilterGraph(IGraphBuilder** graph) override
        {
            *graph = nullptr;
            return REGDB_E_CLASSNOTREG;
        }
    } platform;
    platform.workerThreads = false;
    FakeDirectSound fake;
    // The fake DirectSound and this platform are installed globally for the Ogg streams and
    // removed again at the end.
    FakeDirectSound::Use(&fake);
    SetSoundPlatform(&platform);
    ASSERT_EQ(InitDirectSound(SoundTestWindow()), S_OK);

    TempFolder music("osv_mp_kinds");
    // The same Ogg bytes go under each name, so only the name chooses the back end.
    const std::vector<BYTE> ogg = ResourceBytes("Track.ogg");
    struct Row
    {
        const char* name;
        bool ogg;
    } rows[] = {{"a.ogg", true}, {"a.OGG", false}, {"og", false}};
    for (const Row& row : rows) {
        std::ofstream(music.Path() + row.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
        std::ofstream(music.Path() + "list.m3u") << row.name << "\n";
        // The player sits on the music folder, which holds no bass.dll, so BASS is not in use.
        CMusicPlayer player(music.Path());
        LogWatch log;
        EXPECT_TRUE(player.AddPlaylist(music.Path() + "list.m3u", 0, 100));
        // Only "a.ogg" becomes a track. The other two go to DirectShow, fail to build a graph and
        // are left out, yet AddPlaylist still answers true.
        EXPECT_EQ(player.GetTrackCount(), row.ogg ? 1 : 0) << row.name;
        EXPECT_EQ(log.Contains("CoCreateInstance(CLSID_FilterGraph) FAILED: 80040154\n"), !row.ogg) << row.name;
        if (row.ogg) {
            EXPECT_NE(player.GetFirstTrack()->GetOggStream(), nullptr);
        }
    }
    // Restores the globals so that later tests get their own platform and DirectSound.
    ReleaseDirectSound();
    FakeDirectSound::Use(nullptr);
    SetSoundPlatform(nullptr);
}
