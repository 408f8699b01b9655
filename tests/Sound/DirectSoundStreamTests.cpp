// The streaming ring on the kit's fake DirectSound, whose play cursor the test sets, with the
// watcher's passes run by the test on the stepped clock.
#include "DirectSoundStream.h"

#include "Engine/GlobalTimer.h"
#include "LogWatch.h"
#include "SoundTestSupport.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace {

// Stereo 16-bit PCM at 44,100 frames per second with 4-byte frames, so 176,400 bytes per second;
// every byte-to-time figure below uses this rate.
const WAVEFORMATEX kCdFormat = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
// Three seconds of that format, 3 × 176,400 bytes, is the ring size Create is expected to choose.
const DWORD kRing = 529200;

class DirectSoundStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts the stepped clock at zero, and the tests that play do so at that time,
        // so a later SetTime is the time played.
        EnableDebugTime();
        GetGlobalTimer()->SetTime(0.0f);
        // With no worker threads, the stream's watcher runs only when a test calls WatchPass, so
        // each check sees just the state left by the test's own calls.
        m_Device.Platform().workerThreads = false;
        ASSERT_EQ(m_Device.Init(), S_OK);
        m_pStream.reset(new DirectSoundStream);
        ASSERT_TRUE(m_pStream->Create(g_pDS, kCdFormat));
        // This is the secondary buffer Create just made on the fake; tests move its play cursor
        // and read its bytes, status and volume directly.
        m_pBuffer = m_Fake.LastSecondary();
        ASSERT_NE(m_pBuffer, nullptr);
    }
    void TearDown() override { m_pStream.reset(); }

    // Queues size bytes all set to value and returns AddSoundData's answer, which is false when
    // the data does not fit.
    bool Append(DWORD size, BYTE value = 0)
    {
        const std::vector<BYTE> data(size, value);
        return m_pStream->AddSoundData(data.data(), size);
    }

    FakeDirectSound m_Fake;
    FakeSoundDevice m_Device{m_Fake};
    std::unique_ptr<DirectSoundStream> m_pStream;
    FakeDirectSound::Buffer* m_pBuffer = nullptr;
};

} // namespace

TEST_F(DirectSoundStreamTest, IsThreeSecondsOfTheFormatInOneVolumeControlledBuffer)
{
    EXPECT_EQ(m_pStream->GetBufferSize(), kRing);
    EXPECT_EQ(m_Fake.CreateCalls().back().bytes, kRing);
    EXPECT_EQ(m_Fake.CreateCalls().back().flags, DWORD(0x10182));
    EXPECT_EQ(m_pStream->GetState(), DirectSoundStream::StateReady);
}

TEST_F(DirectSoundStreamTest, FreeSpaceFollowsTheCursors)
{
    // Each row gives the bytes appended to a fresh stream, the play cursor set afterwards and the
    // free space expected. For example, write at 1,000 and play at 200 leave 800 bytes unplayed,
    // so 528,400 are free.
    struct Row
    {
        const char* rule;
        DWORD appended;
        DWORD playCursor;
        DWORD free;
    } rows[] = {
        {"equal cursors: the whole ring is free", 0, 0, kRing},
        {"write ahead of play: the ring minus the gap", 1000, 200, kRing - 1000 + 200},
        {"write behind play: the gap up to play", 200, 1000, 800},
    };
    for (const Row& row : rows) {
        // Each row gets a new stream so that both cursors start at zero, which the rows' figures
        // assume.
        m_pStream.reset(new DirectSoundStream);
        ASSERT_TRUE(m_pStream->Create(g_pDS, kCdFormat));
        m_pBuffer = m_Fake.LastSecondary();
        if (row.appended) {
            ASSERT_TRUE(Append(row.appended)) << row.rule;
        }
        m_pBuffer->playCursor = row.playCursor;
        EXPECT_EQ(m_pStream->GetAvailableSize(), row.free) << row.rule;
    }
}

TEST_F(DirectSoundStreamTest, AcceptsExactlyTheFreeSpaceAndWrapsByteForByte)
{
    // The write cursor ends at 529,100. With play at 1,000, the free space is the 100 bytes to the
    // ring's end plus the 1,000 before play, 1,100 in all.
    ASSERT_TRUE(Append(kRing - 100, 1));
    m_pBuffer->playCursor = 1000;
    ASSERT_EQ(m_pStream->GetAvailableSize(), 1100u);

    LogWatch log;
    // One byte over is refused whole and logged, and the later 1,100-byte append still fits.
    EXPECT_FALSE(Append(1101));
    EXPECT_TRUE(log.Contains("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n"));

    std::vector<BYTE> wrapping(1100);
    // Counting bytes up from 7 makes each position distinct, so the two comparisons show exactly
    // which bytes landed where.
    std::iota(wrapping.begin(), wrapping.end(), BYTE(7));
    ASSERT_TRUE(m_pStream->AddSoundData(wrapping.data(), 1100)) << "exactly the free space";
    EXPECT_TRUE(std::equal(wrapping.begin(), wrapping.begin() + 100, m_pBuffer->data.end() - 100)) << "first region";
    EXPECT_TRUE(std::equal(wrapping.begin() + 100, wrapping.end(), m_pBuffer->data.begin())) << "second region";
    // The first 100 bytes filled the ring's tail and the other 1,000 its head, so the write cursor
    // wraps to 1,000 and equals the play cursor.
    EXPECT_EQ(m_pStream->GetWriteCursor(), 1000u);
    EXPECT_EQ(m_pStream->GetAvailableSize(), kRing) << "full reads as free again";
    // The queued count keeps growing across the wrap: 529,100 + 1,100 = 530,200.
    EXPECT_EQ(m_pStream->GetQueuedBytes(), uint64_t(kRing + 1000));
}

TEST_F(DirectSoundStreamTest, WatcherStopsOnceTheClockSaysEverythingQueuedHasPlayed)
{
    // A full ring holds exactly three seconds of data.
    ASSERT_TRUE(Append(kRing));
    ASSERT_TRUE(m_pStream->Play());
    EXPECT_EQ(m_pBuffer->status & DSBSTATUS_LOOPING, DWORD(DSBSTATUS_LOOPING));

    // 2.9995 s counts as 2,999 ms, and 2,999 × 176.4 = 529,023 bytes, short of the 529,200 queued,
    // so the pass keeps playing.
    GetGlobalTimer()->SetTime(2.9995f);
    EXPECT_TRUE(m_pStream->WatchPass());
    EXPECT_TRUE(m_pStream->IsPlaying()) << "2,999 ms: 529,023 bytes played";

    // 3,001 ms is 529,376 bytes, past the queued total, so this pass stops the buffer and resets
    // both cursors and the count.
    GetGlobalTimer()->SetTime(3.0015f);
    EXPECT_TRUE(m_pStream->WatchPass());
    EXPECT_FALSE(m_pStream->IsPlaying()) << "3,001 ms";
    EXPECT_TRUE(m_pStream->IsPlayedOut());
    EXPECT_EQ(m_pBuffer->status, 0u);
    EXPECT_EQ(m_pStream->GetWriteCursor(), 0u);
    EXPECT_EQ(m_pStream->GetQueuedBytes(), 0u);
    EXPECT_FALSE(m_pStream->WatchPass()) << "not playing: the watcher parks";
}

TEST_F(DirectSoundStreamTest, StopWhenNotPlayingKeepsTheCursors)
{
    ASSERT_TRUE(Append(1000));
    m_pBuffer->playCursor = 500;
    // Stop answers false when not playing and leaves the write cursor, the count and the buffer's
    // play cursor as they were.
    EXPECT_FALSE(m_pStream->Stop());
    EXPECT_EQ(m_pStream->GetWriteCursor(), 1000u);
    EXPECT_EQ(m_pStream->GetQueuedBytes(), 1000u);
    EXPECT_EQ(m_pBuffer->playCursor, 500u);
}

TEST_F(DirectSoundStreamTest, VolumeSetWhileMutedIsOnlyStoredUntilUnmuted)
{
    ASSERT_TRUE(m_pStream->SetVolume(50));
    EXPECT_EQ(m_pBuffer->volume, PercentToAttenuation(50));
    m_pStream->ToggleMute();
    EXPECT_EQ(m_pBuffer->volume, DSBVOLUME_MIN);
    // While muted, SetVolume succeeds but only stores the level, and the unmute applies the latest
    // one, 80, not 50.
    EXPECT_TRUE(m_pStream->SetVolume(80));
    EXPECT_EQ(m_pBuffer->volume, DSBVOLUME_MIN);
    m_pStream->ToggleMute();
    EXPECT_EQ(m_pBuffer->volume, PercentToAttenuation(80));
}

TEST_F(DirectSoundStreamTest, AQueuedCountBeyond32BitsDoesNotStopEarly)
{
    // 8,117 full rings: 4,295,516,400 bytes, which a 32-bit count would hold as 549,104.
    const std::vector<BYTE> ring(kRing);
    for (int i = 0; i < 8117; ++i)
        ASSERT_TRUE(m_pStream->AddSoundData(ring.data(), kRing));
    EXPECT_EQ(m_pStream->GetQueuedBytes(), uint64_t(8117) * kRing);
    ASSERT_TRUE(m_pStream->Play());
    // 3.2 s is 3,200 × 176.4 = 564,480 bytes, above the 549,104 a wrapped 32-bit count would hold,
    // so only a full-width count keeps it playing here.
    GetGlobalTimer()->SetTime(3.2f);
    m_pStream->WatchPass();
    EXPECT_TRUE(m_pStream->IsPlaying()) << "564,480 bytes played of over 4 GB";
}

TEST_F(DirectSoundStreamTest, WithoutABufferEveryOperationAnswersNo)
{
    // Constructed without Create, so it has no buffer.
    DirectSoundStream empty;
    LogWatch log;
    EXPECT_EQ(empty.GetAvailableSize(), 0u);
    EXPECT_FALSE(empty.AddSoundData(reinterpret_cast<const BYTE*>("x"), 1));
    EXPECT_FALSE(empty.Play());
    EXPECT_TRUE(log.Contains("DirectSoundStream == Can't play!\n"));
    EXPECT_FALSE(empty.Stop());
    EXPECT_FALSE(empty.SetVolume(10));
    EXPECT_EQ(empty.GetVolume(), 0);
}
