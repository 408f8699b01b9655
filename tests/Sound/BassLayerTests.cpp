// Our "bass.dll" (beside the test program) on the null device, loaded by the music player and
// called through the entry points it looked up: Ogg streams from memory and from a file, the
// loop flag, lengths and positions in bytes and seconds, option 5, and refused formats.
#include "BassApi.h"
#include "Engine/GlobalTimer.h"
#include "LogWatch.h"
#include "MusicPlayer.h"
#include "SoundTestSupport.h"
#include "TempFolder.h"

#include <fstream>

namespace {

using HoldsDeviceQuery = BOOL(WINAPI*)();

// Our library's own answer to whether it holds its DirectSound device now; null when the
// loaded "bass.dll" has no such entry point.
HoldsDeviceQuery HoldsDevice()
{
    // Drives the library the music player loaded on the null device, through the entry points the
    // player looked up into g_Bass. The first test makes one stream from memory and one from a
    // written file. It checks that both report the same 10 s length, toggle the loop flag, play,
    // decode ahead and stop, then checks the volume option, two refused files and freeing. The
    // second test asks the library, through its own BassLayerHoldsDevice export, whether it holds
    // the DirectSound device. It shows that a stop releases the device and parks the decoder,
    // while a later play reopens the device and continues.
    const HMODULE library = GetModuleHandleA("bass.dll");
    if (!library)
        return nullptr;
    // GetProcAddress returns a generic function pointer; going through void* turns it into the
    // query's type. A missing export gives null, which the caller asserts against.
    return reinterpret_cast<HoldsDeviceQuery>(reinterpret_cast<void*>(GetProcAddress(library, "BassLayerHoldsDevice")));
}

} // namespace

TEST(BassLayer, PlaysOggStreamsFromMemoryAndFilesAndRefusesOtherFormats)
{
    EnableDebugTime();
    LogWatch log;
    CMusicPlayer player(GetProgramFolder());
    ASSERT_TRUE(player.IsBassInUse()) << log.Text();
    // These two lines show which library the player loaded: the version it reported and that it
    // has no plugin entry point.
    EXPECT_TRUE(log.Contains("Using bass library 2040000\n"));
    EXPECT_TRUE(log.Contains("Bass: no BASS_PluginLoad function found!\n"));

    TempFolder folder("osv_basslayer");
    const std::vector<BYTE> track = ResourceBytes("Track.ogg");
    ASSERT_FALSE(track.empty());
    // The resource is written to disk so the second stream can open the same track by path.
    std::ofstream(folder.Path() + "Track.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(track.data()), static_cast<std::streamsize>(track.size()));

    const DWORD streams[] = {g_Bass.StreamCreateFile(TRUE, track.data(), 0, track.size(), 0),
                             g_Bass.StreamCreateFile(FALSE, (folder.Path() + "Track.ogg").c_str(), 0, 0, 0)};
    for (DWORD stream : streams) {
        ASSERT_NE(stream, 0u) << "error " << g_Bass.ErrorGetCode();
        EXPECT_EQ(g_Bass.ChannelIsActive(stream), 0u);
        const BassQword length = g_Bass.ChannelGetLength(stream, kBassPosByte);
        // 441,000 frames of 4 bytes (16-bit stereo) give 1,764,000 bytes.
        EXPECT_EQ(length, BassQword(441000) * 4) << "10 s of 44,100 Hz stereo";
        // 1,764,000 bytes at 176,400 bytes per second is exactly 10 s.
        EXPECT_DOUBLE_EQ(g_Bass.ChannelBytes2Seconds(stream, length), 10.0);
        EXPECT_EQ(g_Bass.ChannelFlags(stream, kBassSampleLoop, kBassSampleLoop), kBassSampleLoop);
        ASSERT_TRUE(g_Bass.ChannelPlay(stream, TRUE));
        EXPECT_EQ(g_Bass.ChannelIsActive(stream), kBassActivePlaying);
        const BassQword position = g_Bass.ChannelGetPosition(stream, kBassPosByte);
        // Right after a play from the start, the position already reads at least 81,920 bytes, yet
        // stays below the full length.
        EXPECT_GE(position, 81920u) << "two chunks decoded ahead";
        EXPECT_LT(position, length);
        EXPECT_EQ(position % 4, 0u) << "whole frames";
        // Clearing only the loop bit leaves no flag set, because the stream was made with flags 0.
        EXPECT_EQ(g_Bass.ChannelFlags(stream, 0, kBassSampleLoop), 0u);
        EXPECT_TRUE(g_Bass.ChannelStop(stream));
        EXPECT_EQ(g_Bass.ChannelIsActive(stream), 0u);
    }

    EXPECT_TRUE(g_Bass.SetConfig(kBassConfigGlobalStreamVolume, 2500));
    EXPECT_EQ(g_Bass.GetConfig(kBassConfigGlobalStreamVolume), 2500u);
    EXPECT_TRUE(g_Bass.SetConfig(kBassConfigGlobalStreamVolume, 20000));
    // A value above the range is stored as 10,000 rather than refused, and SetConfig still reports
    // success.
    EXPECT_EQ(g_Bass.GetConfig(kBassConfigGlobalStreamVolume), 10000u) << "at most 10,000";

    struct Refused
    {
        const char* file;
        int error;
    } refused[] = {{"data\\ToneMono.wav", kBassErrorFileForm}, {"data\\NoSuchFile.ogg", 2}};
    for (const Refused& row : refused) {
        EXPECT_EQ(g_Bass.StreamCreateFile(FALSE, row.file, 0, 0, 0), 0u) << row.file;
        EXPECT_EQ(g_Bass.ErrorGetCode(), row.error) << row.file;
    }

    for (DWORD stream : streams)
        EXPECT_TRUE(g_Bass.StreamFree(stream));
    // A freed handle is no longer known: a second free fails, and its position reads
    // kBassNoPosition.
    EXPECT_FALSE(g_Bass.StreamFree(streams[0])) << "freed already";
    EXPECT_EQ(g_Bass.ChannelGetPosition(streams[0], kBassPosByte), kBassNoPosition);
}

TEST(BassLayer, AStoppedStreamParksItsDecoderAndPlaysOnFromItsPosition)
{
    EnableDebugTime();
    CMusicPlayer player(GetProgramFolder());
    ASSERT_TRUE(player.IsBassInUse());
    const std::vector<BYTE> track = ResourceBytes("Track.ogg");
    const HoldsDeviceQuery holdsDevice = HoldsDevice();
    ASSERT_NE(holdsDevice, nullptr);
    // Creating the player alone opens no device; only a playing channel does.
    EXPECT_FALSE(holdsDevice()) << "no channel yet: no device";
    const DWORD stream = g_Bass.StreamCreateFile(TRUE, track.data(), 0, track.size(), 0);
    ASSERT_NE(stream, 0u) << "error " << g_Bass.ErrorGetCode();
    EXPECT_FALSE(holdsDevice()) << "a made stream that does not play keeps no device";
    ASSERT_TRUE(g_Bass.ChannelPlay(stream, TRUE));
    EXPECT_TRUE(holdsDevice()) << "the device is opened for the play";
    const BassQword started = g_Bass.ChannelGetPosition(stream, kBassPosByte);

    // Stopped and played on, several times: the device goes with the stop and comes back
    // with the play.
    BassQword previous = started;
    for (int stop = 0; stop < 3; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        ASSERT_TRUE(g_Bass.ChannelStop(stream));
        EXPECT_EQ(g_Bass.ChannelIsActive(stream), 0u);
        EXPECT_FALSE(holdsDevice()) << "no channel plays: the device is released";
        const BassQword stopped = g_Bass.ChannelGetPosition(stream, kBassPosByte);
        EXPECT_GE(stopped, previous) << "the position is kept";
        // A thousand reads in a row must return the same position, which shows that nothing
        // decodes while the stream is stopped.
        for (int look = 0; look < 1000; ++look)
            ASSERT_EQ(g_Bass.ChannelGetPosition(stream, kBassPosByte), stopped) << "the decoder went on after the stop";
        EXPECT_EQ(g_Bass.ChannelGetLength(stream, kBassPosByte), BassQword(441000) * 4) << "answered while released";
        // FALSE asks to continue rather than restart, so the position must not fall back to 0.
        ASSERT_TRUE(g_Bass.ChannelPlay(stream, FALSE));
        EXPECT_EQ(g_Bass.ChannelIsActive(stream), kBassActivePlaying);
        EXPECT_TRUE(holdsDevice()) << "the device is open again";
        // The position after each play becomes the lower bound for the next stop.
        previous = g_Bass.ChannelGetPosition(stream, kBassPosByte);
        EXPECT_GE(previous, stopped) << "played on, not from the start";
    }
    EXPECT_TRUE(g_Bass.StreamFree(stream));
    EXPECT_FALSE(holdsDevice()) << "the freed playing stream left no device";
}
