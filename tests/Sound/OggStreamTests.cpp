// Ogg streaming with the generated tracks: the decoder's passes run by the test on the fake
// DirectSound (play cursor set by the test, stepped clock), and streams torn down while their
// threads run on the real null device.
#include "OggStream.h"

#include "Engine/GlobalTimer.h"
#include "LogWatch.h"
#include "SoundTestSupport.h"

#include <algorithm>
#include <memory>

namespace {

class OggStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both the stepped clock and time zero are needed because the fake derives its play cursor
        // from the global timer. Without them, the byte counts in the tests would not match.
        EnableDebugTime();
        GetGlobalTimer()->SetTime(0.0f);
        // With worker threads off, decode and watch passes run only when a test calls DecodePass
        // or WatchPass. This keeps every queued byte count deterministic.
        m_Device.Platform().workerThreads = false;
        ASSERT_EQ(m_Device.Init(), S_OK);
    }

    // A stream on the track, its ring in m_pBuffer.
    std::unique_ptr<COggStream> Open(const char* track)
    {
        std::unique_ptr<COggStream> stream(new COggStream);
        EXPECT_TRUE(stream->Init());
        EXPECT_TRUE(stream->Open(0, track));
        // Opening the stream creates its ring as the newest secondary buffer, so this captures the
        // buffer the stream writes into.
        m_pBuffer = m_Fake.LastSecondary();
        return stream;
    }

    std::vector<BYTE> RingBytes(size_t from, size_t count) const
    {
        // These are raw offsets into the ring's storage with no wrap-around. The caller must keep
        // from + count within the buffer.
        return std::vector<BYTE>(m_pBuffer->data.begin() + from, m_pBuffer->data.begin() + from + count);
    }

    FakeDirectSound m_Fake;
    FakeSoundDevice m_Device{m_Fake};
    FakeDirectSound::Buffer* m_pBuffer = nullptr;
};

// The track decoded whole.
std::vector<BYTE> DecodedTrack(const char* name)
{
    COggSoundRead reader;
    std::vector<BYTE> pcm;
    if (FAILED(reader.Open(0, name)))
        return pcm;
    BYTE chunk[4096];
    DWORD delivered = 0;
    // Reading stops on the first failure or on a read that delivers nothing, so the result is the
    // whole track as the reader decodes it.
    while (SUCCEEDED(reader.Read(sizeof chunk, chunk, &delivered)) && delivered)
        pcm.insert(pcm.end(), chunk, chunk + delivered);
    return pcm;
}

} // namespace

TEST_F(OggStreamTest, AShortTrackPlaysOnceWithClosingSilenceThenStops)
{
    // ToneShort: 16,000 bytes of PCM at 44,100 bytes per second; 100 ms of silence is 4,410 bytes.
    std::unique_ptr<COggStream> stream = Open("ToneShort.ogg");
    const std::vector<BYTE> pcm = DecodedTrack("ToneShort.ogg");
    ASSERT_EQ(pcm.size(), 16000u);
    ASSERT_TRUE(stream->Play(false));
    EXPECT_EQ(stream->GetState(), COggStream::StatePlayingOnce);
    EXPECT_EQ(stream->GetStream()->GetQueuedBytes(), 16000u + 4410u) << "all of it and 100 ms of silence";
    EXPECT_EQ(RingBytes(0, 16000), pcm);
    EXPECT_EQ(RingBytes(16000, 4410), std::vector<BYTE>(4410, 0));

    EXPECT_EQ(stream->DecodePass(), COggStream::PassAgain);
    EXPECT_EQ(stream->GetState(), COggStream::StateDraining);
    EXPECT_LE(stream->GetStream()->GetAvailableSize(), COggStream::kRefillFreeBytes) << "topped up with silence";
    // The draining pass topped the ring up with seven more 100 ms silences, for 16,000 + 8 × 4,410
    // = 51,280 queued bytes.
    EXPECT_EQ(stream->GetStream()->GetQueuedBytes(), 16000u + 8 * 4410u);
    EXPECT_TRUE(stream->IsPlaying()) << "draining still counts as playing";
    // A second pass while draining has nothing to add, so it answers PassRest and the state stays
    // unchanged.
    EXPECT_EQ(stream->DecodePass(), COggStream::PassRest);
    EXPECT_EQ(stream->GetState(), COggStream::StateDraining);

    GetGlobalTimer()->SetTime(1.2f); // 52,920 bytes played of 51,280
    stream->GetStream()->WatchPass();
    ASSERT_TRUE(stream->GetStream()->IsPlayedOut());
    // Only after the watcher has found the ring played out does the next pass move the stream from
    // draining to stopped.
    stream->DecodePass();
    EXPECT_EQ(stream->GetState(), COggStream::StateStopped);
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_EQ(stream->DecodePass(), COggStream::PassPark);
}

TEST_F(OggStreamTest, ALoopedTrackDecodesOnFromTheFirstSampleWithoutSilence)
{
    std::unique_ptr<COggStream> stream = Open("ToneShort.ogg");
    const std::vector<BYTE> pcm = DecodedTrack("ToneShort.ogg");
    ASSERT_TRUE(stream->Play(true));
    // In looped play, each pass that reaches the end of the track starts decoding again from its
    // first sample. The state therefore stays looped and no silence is added.
    for (int pass = 0; pass < 3; ++pass) {
        stream->DecodePass();
        EXPECT_EQ(stream->GetState(), COggStream::StatePlayingLooped);
    }
    const uint64_t queued = stream->GetStream()->GetQueuedBytes();
    EXPECT_EQ(queued, 4u * 16000u) << "whole tracks only, no silence";
    for (int round = 0; round < 4; ++round)
        EXPECT_EQ(RingBytes(round * 16000, 16000), pcm) << "round " << round;
}

TEST_F(OggStreamTest, AnUnderrunKeepsTheStateAndRestartsOnceEnoughIsQueued)
{
    std::unique_ptr<COggStream> stream = Open("Track.ogg");
    ASSERT_TRUE(stream->Play(false));
    // Play queues two 40,960-byte blocks, and one pass adds nine more, for 450,560 bytes.
    EXPECT_EQ(stream->GetStream()->GetQueuedBytes(), 81920u);
    stream->DecodePass();
    EXPECT_EQ(stream->GetStream()->GetQueuedBytes(), 81920u + 9 * 40960u);

    // The decoder fell behind: the watcher finds everything played and stops the ring.
    GetGlobalTimer()->SetTime(3.0f);
    stream->GetStream()->WatchPass();
    ASSERT_FALSE(stream->GetStream()->IsPlaying());
    ASSERT_TRUE(stream->GetStream()->IsPlayedOut());
    EXPECT_EQ(stream->GetState(), COggStream::StatePlayingOnce);

    stream->DecodePass();
    EXPECT_EQ(stream->GetState(), COggStream::StatePlayingOnce) << "an underrun keeps the state";
    // The pass refills the ring and restarts it itself; nothing else called Play.
    EXPECT_TRUE(stream->GetStream()->IsPlaying()) << "restarted";
    EXPECT_GT(stream->GetStream()->GetQueuedBytes(), 81920u);
}

TEST_F(OggStreamTest, PlayWhilePlayingRestartsFromTheFirstSample)
{
    std::unique_ptr<COggStream> stream = Open("Track.ogg");
    ASSERT_TRUE(stream->Play(false));
    const std::vector<BYTE> start = RingBytes(0, 81920);
    const double position = stream->GetPosition();
    stream->DecodePass();
    ASSERT_GT(stream->GetPosition(), position);

    // Playing again mid-track rewinds to the first sample. It also switches between once and
    // looped play, as the state check shows.
    ASSERT_TRUE(stream->Play(true));
    EXPECT_EQ(stream->GetState(), COggStream::StatePlayingLooped);
    EXPECT_EQ(stream->GetStream()->GetQueuedBytes(), 81920u);
    EXPECT_EQ(RingBytes(0, 81920), start);
    EXPECT_DOUBLE_EQ(stream->GetPosition(), position);
    EXPECT_NEAR(stream->GetDuration(), 10.0, 0.001);
}

TEST_F(OggStreamTest, TenFailedFillsOverItsLifeEndTheDecoder)
{
    std::unique_ptr<COggStream> stream = Open("Track.ogg");
    ASSERT_TRUE(stream->Play(true));
    LogWatch log;
    // Each pass meets a lost ring whose restore fails three times (then once); every failed
    // restore fails one fill, and the ring then fills normally.
    const unsigned failures[] = {3, 3, 3, 1};
    for (unsigned pass = 0; pass < 4; ++pass) {
        // Putting the play cursor at the write cursor leaves the ring free, so each pass tries to
        // fill it and meets the lost buffer.
        m_pBuffer->playCursor = stream->GetStream()->GetWriteCursor();
        m_pBuffer->lost = true;
        // The failures add up to 3 + 3 + 3 + 1 = 10. Because no NumFails line appears in the first
        // three passes, failed fills are shown to accumulate across passes rather than reset per
        // pass.
        m_pBuffer->restoreScript.assign(failures[pass], DSERR_BUFFERLOST);
        const COggStream::PassResult result = stream->DecodePass();
        if (pass < 3) {
            EXPECT_NE(result, COggStream::PassEnded) << "pass " << pass;
            EXPECT_FALSE(log.Contains("NumFails")) << "pass " << pass;
            EXPECT_EQ(stream->GetState(), COggStream::StatePlayingLooped);
        } else {
            EXPECT_EQ(result, COggStream::PassEnded);
        }
    }
    EXPECT_TRUE(log.Contains("OggStream::Run NumFails >= 10\n"));
    EXPECT_TRUE(log.Contains("m_pSoundBuffer->Lock FAILED: 88780096\n"));
    EXPECT_EQ(stream->GetState(), COggStream::StateStopped);
    EXPECT_FALSE(stream->GetStream()->IsPlaying());
    // Once ended, later passes keep answering PassEnded instead of restarting.
    EXPECT_EQ(stream->DecodePass(), COggStream::PassEnded) << "ended for good";
}

// The reader gives up on a track whose codebooks cannot be built: the stream drains the silence
// it closes a track with, and never decodes again.
TEST_F(OggStreamTest, AnUndecodableTrackOnlyDrainsSilence)
{
    std::unique_ptr<COggStream> stream = Open("UndecodableCodebook.ogg");
    LogWatch log;
    ASSERT_TRUE(stream->Play(false));
    // The play cursor is moved to the write cursor on every pass, so the ring always has room and
    // the reader is asked for data each time.
    for (int pass = 0; pass < 20; ++pass) {
        m_pBuffer->playCursor = stream->GetStream()->GetWriteCursor();
        stream->DecodePass();
    }
    EXPECT_TRUE(log.Contains("m_pOggStream->Reset FAILED")) << log.Text();
    EXPECT_EQ(stream->GetState(), COggStream::StateDraining);
    const std::vector<BYTE>& ring = m_pBuffer->data;
    // Every byte of the ring is zero, so no decoded audio was ever written.
    EXPECT_EQ(std::count(ring.begin(), ring.end(), 0), static_cast<std::ptrdiff_t>(ring.size())) << "silence only";
}

// 100 ms of silence of a format over 819,200 bytes a second is more than the fill loop leaves
// free: 64 channels at 22,050 Hz make it 282,240 bytes. The pass ends with the ring holding
// what fits; the track then drains and stops as any other.
TEST_F(OggStreamTest, ClosingSilenceLargerThanTheFreeSpaceEndsThePass)
{
    std::unique_ptr<COggStream> stream = Open("SixtyFourChannels.ogg");
    WAVEFORMATEX format = {};
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, "SixtyFourChannels.ogg"), S_OK);
    reader.GetFormat(&format);
    ASSERT_EQ(format.nChannels, 64);
    const DWORD silence = format.nAvgBytesPerSec / 10;
    ASSERT_EQ(silence, 282240u);
    // This is the track's full PCM length, used as a lower bound on what the ring must have
    // queued.
    const uint64_t pcm = DecodedTrack("SixtyFourChannels.ogg").size();

    LogWatch log;
    ASSERT_TRUE(stream->Play(false));
    // Played a little, as the reader campaign's device had when it met this track.
    m_pBuffer->playCursor = COggStream::kChunkBytes;
    EXPECT_EQ(stream->DecodePass(), COggStream::PassAgain);
    EXPECT_EQ(stream->GetState(), COggStream::StateDraining);
    const DWORD available = stream->GetStream()->GetAvailableSize();
    EXPECT_GT(available, COggStream::kRefillFreeBytes);
    // Available space stays above the refill threshold yet below one silence, so the last 100 ms
    // could not fit and the pass stopped there.
    EXPECT_LT(available, silence) << "every 100 ms that fitted went in";
    EXPECT_GE(stream->GetStream()->GetQueuedBytes(), pcm + silence);
    const DWORD written = stream->GetStream()->GetWriteCursor();
    ASSERT_GE(written, silence);
    // The bytes just before the write cursor are a whole silence, so the last block written was
    // silence.
    EXPECT_EQ(RingBytes(written - silence, silence), std::vector<BYTE>(silence, 0)) << "closed by silence";
    EXPECT_TRUE(log.Contains("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n")) << log.Text();

    EXPECT_EQ(stream->DecodePass(), COggStream::PassRest);
    // At 3 s the fake clock has passed everything queued, so the watcher marks the ring played
    // out.
    GetGlobalTimer()->SetTime(3.0f);
    stream->GetStream()->WatchPass();
    ASSERT_TRUE(stream->GetStream()->IsPlayedOut());
    stream->DecodePass();
    EXPECT_EQ(stream->GetState(), COggStream::StateStopped);
    EXPECT_EQ(stream->DecodePass(), COggStream::PassPark);
}

TEST_F(OggStreamTest, PauseAndResumeKeepHowItPlays)
{
    struct Row
    {
        bool loop;
        int paused;
        int resumed;
    } rows[] = {{true, COggStream::StatePausedLooped, COggStream::StatePlayingLooped},
                {false, COggStream::StatePausedOnce, COggStream::StatePlayingOnce}};
    // The same stream serves both rows, so the second row's Play also starts over from a paused,
    // playing state.
    std::unique_ptr<COggStream> stream = Open("Track.ogg");
    for (const Row& row : rows) {
        ASSERT_TRUE(stream->Play(row.loop));
        EXPECT_TRUE(stream->Pause());
        EXPECT_EQ(stream->GetState(), row.paused) << "loop " << row.loop;
        EXPECT_FALSE(stream->GetStream()->IsPlaying());
        // A paused stream parks its decoder instead of filling the ring.
        EXPECT_EQ(stream->DecodePass(), COggStream::PassPark);
        EXPECT_TRUE(stream->Resume());
        EXPECT_EQ(stream->GetState(), row.resumed) << "loop " << row.loop;
        EXPECT_TRUE(stream->GetStream()->IsPlaying());
    }
}

TEST_F(OggStreamTest, OpenFailsForAMissingTrackWithItsLine)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    LogWatch log;
    EXPECT_FALSE(stream.Open(0, "NoSuchTrack.ogg"));
    EXPECT_TRUE(log.Contains("m_pOggStream->Open 0 NoSuchTrack.ogg FAILED: "));
    // After a failed Open, both Play and Fill must refuse instead of touching an absent decoder.
    EXPECT_FALSE(stream.Play(false));
    EXPECT_FALSE(stream.Fill());
}

class OggStreamThreadTest : public RealSoundTest
{
};

TEST_F(OggStreamThreadTest, DestroyingAStreamWhileItsThreadsRunReturns)
{
    // A hundred rounds alternate looped and one-shot play, and every third round stops the stream
    // first. Each stream is destroyed at the end of its round while its threads may still be
    // running.
    for (int round = 0; round < 100; ++round) {
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        ASSERT_TRUE(stream.Open(0, "Track.ogg"));
        ASSERT_TRUE(stream.Play(round % 2 == 0)) << "round " << round;
        if (round % 3 == 0)
            stream.Stop();
    }
}
