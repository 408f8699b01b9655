// Sound objects on the kit's fake DirectSound: refused Locks, lost buffers and their restore,
// repeated plays, the loading-progress calls and the missing device.
#include "SoundObject.h"
#include "WaveSoundRead.h"

#include "LogWatch.h"
#include "SoundTestSupport.h"

#include <algorithm>

namespace {

bool HasMessage(const LogWatch& log, const std::string& message)
{
    // Unlike Contains, this needs one logged message to match exactly.
    const std::vector<std::string> messages = log.Messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

std::vector<BYTE> DecodedWave(const char* name)
{
    CWaveSoundRead reader;
    std::vector<BYTE> pcm;
    if (FAILED(reader.Open(0, name)))
        return pcm;
    // The buffer is sized to the reader's reported size and then cut to what Read actually
    // delivered, so a short read cannot leave trailing zeros.
    pcm.resize(reader.GetSize());
    DWORD delivered = 0;
    reader.Read(static_cast<DWORD>(pcm.size()), pcm.data(), &delivered);
    pcm.resize(delivered);
    return pcm;
}

class CountingProgress : public SoundObject::CLoadingProgressHandler
{
public:
    void OnLoadingProgress(int index, int count) override
    {
        ++calls;
        // nonZero counts calls whose index or count is not zero, so a load reported only as (0, 0)
        // leaves it at 0.
        if (index != 0 || count != 0)
            ++nonZero;
    }
    int calls = 0;
    int nonZero = 0;
};

class SoundObjectFakeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_Device.Init(), S_OK); }

    FakeDirectSound m_Fake;

private:
    // m_Device is constructed with a reference to m_Fake. It is declared after m_Fake, so the fake
    // is already constructed when the device receives it.
    FakeSoundDevice m_Device{m_Fake};
};

} // namespace

TEST(SoundObjectWithoutDevice, CreateSaysThereIsNoDevice)
{
    // No fixture initializes a device here, so the global DirectSound interface is still null.
    ASSERT_EQ(g_pDS, nullptr);
    SoundObject sound;
    LogWatch log;
    EXPECT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), E_FAIL);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"  SoundObject error: No DirectSound interface"});
    EXPECT_EQ(sound.CreateStaticBuffer(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), E_FAIL);
    EXPECT_TRUE(HasMessage(log, "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface"));
}

TEST_F(SoundObjectFakeTest, ABufferIsFilledWithTheDecodedSoundInItsFormat)
{
    SoundObject sound;
    CountingProgress progress;
    SetLoadingProgressHandler(&progress);
    ASSERT_EQ(sound.Create(0, "ChimeStereo.wav", SoundObject::ReaderWave, false, true), S_OK);
    SetLoadingProgressHandler(nullptr);
    FakeDirectSound::Buffer* buffer = m_Fake.LastSecondary();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->flags, static_cast<DWORD>(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GLOBALFOCUS));
    EXPECT_EQ(buffer->format.nChannels, 2);
    EXPECT_EQ(buffer->format.nSamplesPerSec, 44100u);
    EXPECT_EQ(buffer->data, DecodedWave("ChimeStereo.wav"));
    // The chime's 44,100 bytes fit in one chunk, so the progress handler is called exactly once.
    EXPECT_EQ(progress.calls, 1) << "44,100 bytes: one chunk";
    EXPECT_EQ(progress.nonZero, 0);

    SoundObject track;
    SetLoadingProgressHandler(&progress);
    ASSERT_EQ(track.Create(0, "Track.ogg", SoundObject::ReaderOgg, false, false), S_OK);
    SetLoadingProgressHandler(nullptr);
    // 1,764,000 bytes in 100,000-byte chunks means 17.64 chunks, rounded up to 18 further calls.
    EXPECT_EQ(progress.calls, 1 + 18) << "1,764,000 bytes in chunks of 100,000";
}

TEST_F(SoundObjectFakeTest, ARefusedLockMakesCreateFailWithoutABuffer)
{
    // Every Lock on the fake now fails with DSERR_INVALIDCALL, so Create cannot fill the buffer it
    // has just made.
    m_Fake.lockResult = DSERR_INVALIDCALL;
    SoundObject sound;
    LogWatch log;
    EXPECT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, true, false), DSERR_INVALIDCALL);
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{
                  "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for ToneMono.wav returned DSERR_INVALIDCALL",
                  "  SoundObject::Create error: FillBuffer for ToneMono.wav returned DSERR_INVALIDCALL"}));
    ASSERT_NE(m_Fake.LastSecondary(), nullptr);
    EXPECT_EQ(m_Fake.LastSecondary()->RefCount(), 0u) << "buffer and 3D interface released";
    EXPECT_FALSE(sound.Is3D());
    EXPECT_EQ(sound.PlayBuffer(false), E_FAIL);
    // With no buffer left, the getters fall back to 0 and false.
    EXPECT_EQ(sound.GetVolume(), 0);
    EXPECT_FALSE(sound.IsPlaying());
}

TEST_F(SoundObjectFakeTest, ALostBufferIsRestoredAndRefilledOrGivenUp)
{
    struct Row
    {
        const char* name;
        std::vector<HRESULT> restores;
        HRESULT statusResult;
        HRESULT result;
        unsigned restoreCalls;
        const char* message;
    };
    // Each row scripts the fake's Restore answers and its GetStatus result, then gives the
    // expected PlayBuffer result, the number of Restore calls and the single log line. Once the
    // script runs out, Restore succeeds: two lost answers followed by success make 3 calls. With
    // 60 lost answers scripted, the count of 50 shows where the attempts stop.
    const Row rows[] = {
        {"restored after two lost answers", {DSERR_BUFFERLOST, DSERR_BUFFERLOST}, S_OK, S_OK, 3, nullptr},
        {"another answer ends at once",
         {DSERR_BUFFERLOST, DSERR_PRIOLEVELNEEDED},
         S_OK,
         DSERR_PRIOLEVELNEEDED,
         2,
         "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for ToneMono.wav returned DSERR_PRIOLEVELNEEDED"},
        {"lost for good: 50 attempts", std::vector<HRESULT>(60, DSERR_BUFFERLOST), S_OK, DSERR_BUFFERLOST, 50,
         "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for ToneMono.wav returned DSERR_BUFFERLOST"},
        {"status unreadable",
         {},
         DSERR_INVALIDCALL,
         DSERR_INVALIDCALL,
         0,
         "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for ToneMono.wav returned DSERR_INVALIDCALL"},
    };
    const std::vector<BYTE> pcm = DecodedWave("ToneMono.wav");
    ASSERT_EQ(pcm.size(), 30000u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SoundObject sound;
        ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), S_OK);
        FakeDirectSound::Buffer* buffer = m_Fake.LastSecondary();
        // The data is zeroed before the buffer is marked lost, so a successful restore must refill
        // it from the sound for the byte comparison to pass.
        std::fill(buffer->data.begin(), buffer->data.end(), 0);
        buffer->lost = true;
        buffer->restoreScript.assign(row.restores.begin(), row.restores.end());
        buffer->statusResult = row.statusResult;
        LogWatch log;
        EXPECT_EQ(sound.PlayBuffer(false), row.result);
        EXPECT_EQ(buffer->restoreCalls, row.restoreCalls);
        if (row.message) {
            EXPECT_EQ(log.Messages(), std::vector<std::string>{row.message});
            EXPECT_EQ(buffer->status, 0u) << "not played";
        } else {
            EXPECT_EQ(log.Text(), "");
            EXPECT_EQ(buffer->data, pcm) << "refilled byte for byte";
            EXPECT_EQ(buffer->status, static_cast<DWORD>(DSBSTATUS_PLAYING));
        }
    }
}

TEST_F(SoundObjectFakeTest, PlayRepeatedPlaysTheCountInAllThroughUpdates)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), S_OK);
    FakeDirectSound::Buffer* buffer = m_Fake.LastSecondary();
    // PlayRepeated starts the first play itself, so the counter begins at 1.
    ASSERT_EQ(sound.PlayRepeated(3), S_OK);
    int plays = 1;
    for (int frame = 0; frame < 10; ++frame) {
        sound.Update();
        if (buffer->status & DSBSTATUS_PLAYING) {
            buffer->status = 0; // the play ends before the next frame
            // Frame 0 only clears the play PlayRepeated started. From frame 1 on, each time Update
            // finds the buffer stopped it plays again, which is one more play, until three have
            // happened.
            if (frame > 0)
                ++plays;
        }
    }
    // The ten frames leave room for extra plays to show up, but none do.
    EXPECT_EQ(plays, 3);
    EXPECT_FALSE(sound.IsPlaying());
}

TEST_F(SoundObjectFakeTest, PlayBufferOnAPlaying2DSoundDoesNotRestartIt)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), S_OK);
    FakeDirectSound::Buffer* buffer = m_Fake.LastSecondary();
    ASSERT_EQ(sound.PlayBuffer(false), S_OK);
    buffer->playCursor = 1000;
    ASSERT_EQ(sound.PlayBuffer(true), S_OK);
    // playCursor staying at 1000 shows PlayBuffer did not rewind this 2D sound.
    EXPECT_EQ(buffer->playCursor, 1000u) << "the rewind needs a 3D buffer";
    EXPECT_EQ(buffer->status, static_cast<DWORD>(DSBSTATUS_PLAYING)) << "not restarted";
}

TEST_F(SoundObjectFakeTest, APausedSoundStopsItsBufferWhereItIsAndPlaysOnAsItPlayed)
{
    struct Row
    {
        const char* what;
        bool play;
        bool loop;
        DWORD resumedStatus;
    } rows[] = {{"looped", true, true, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING},
                {"once", true, false, DSBSTATUS_PLAYING},
                {"not playing: left alone", false, false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SoundObject sound;
        ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), S_OK);
        FakeDirectSound::Buffer* buffer = m_Fake.LastSecondary();
        if (row.play) {
            ASSERT_EQ(sound.PlayBuffer(row.loop), S_OK);
        }
        buffer->playCursor = 1234;
        sound.Pause();
        EXPECT_EQ(buffer->status, 0u) << "nothing left for the mixer";
        EXPECT_EQ(buffer->playCursor, 1234u) << "not rewound";
        // A sound that was never played is left as it was by Pause and Update, and Resume does not
        // start it.
        EXPECT_EQ(sound.IsPlaying(), row.play) << "a held sound still counts as playing";
        sound.Update();
        EXPECT_EQ(sound.IsPlaying(), row.play) << "the per-frame step does not end a held sound";
        sound.Resume();
        EXPECT_EQ(buffer->status, row.resumedStatus);
        EXPECT_EQ(buffer->playCursor, 1234u);
        EXPECT_FALSE(sound.IsPaused());
    }
}

TEST_F(SoundObjectFakeTest, StopEndsTheHoldAndTheRegistryHoldsEverySound)
{
    SoundObject first;
    SoundObject second;
    ASSERT_EQ(first.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), S_OK);
    FakeDirectSound::Buffer* firstBuffer = m_Fake.LastSecondary();
    ASSERT_EQ(second.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), S_OK);
    FakeDirectSound::Buffer* secondBuffer = m_Fake.LastSecondary();
    ASSERT_EQ(first.PlayBuffer(true), S_OK);
    ASSERT_EQ(second.PlayBuffer(true), S_OK);

    PauseAllSounds();
    EXPECT_EQ(firstBuffer->status | secondBuffer->status, 0u);
    // Stopping a held sound takes it out of the hold, so ResumeAllSounds does not restart it.
    ASSERT_EQ(second.Stop(), S_OK);
    EXPECT_FALSE(second.IsPlaying());
    ResumeAllSounds();
    EXPECT_EQ(firstBuffer->status, static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    EXPECT_EQ(secondBuffer->status, 0u) << "a sound stopped while held stays stopped";
}
