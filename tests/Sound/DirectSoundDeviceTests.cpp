// The device, the listener and the volume conversions: Wine's DirectSound on the null device
// for start-up and the listener, the fake for caps, speakers and failing start-up steps.
#include "SoundTestSupport.h"

#include "LogWatch.h"

#include <algorithm>
#include <cfloat>

namespace {

// Restores the device pointer a test borrowed for the fake.
class BorrowedDevice
{
public:
    // Tests the device code through its globals and free functions, both against the real
    // DirectSound on the null device and against FakeDirectSound scripted to answer or fail.
    // BorrowedDevice lends a fake to g_pDS for one scope, and its destructor puts the previous
    // pointer back even when a failed ASSERT leaves early. From and HasMessage read the lines
    // LogWatch captured: From takes the run of lines that begins at one exact line, and HasMessage
    // looks for one exact line. The tests cover the percent and attenuation conversions, speaker
    // sentences, the start-up log and release order, a primary buffer retried without volume
    // control, each failing start-up step, primary mute and the listener's swapped axes.
    explicit BorrowedDevice(LPDIRECTSOUND8 device) : m_pSaved(g_pDS) { g_pDS = device; }
    // This also restores the null that the speaker test writes to g_pDS, so later tests see the
    // device they had.
    ~BorrowedDevice() { g_pDS = m_pSaved; }

private:
    LPDIRECTSOUND8 m_pSaved;
};

std::vector<std::string> From(const std::vector<std::string>& messages, const std::string& first)
{
    // If first is not found, find returns end and the result is empty.
    const auto it = std::find(messages.begin(), messages.end(), first);
    return std::vector<std::string>(it, messages.end());
}

bool HasMessage(const LogWatch& log, const std::string& message)
{
    // The captured lines are copied once and matched as whole lines, not as substrings.
    const std::vector<std::string> messages = log.Messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

} // namespace

TEST(VolumeConversion, PercentAndAttenuationConvertBothWays)
{
    struct Row
    {
        int percent;
        // The expected pairs fit 5000 · log10(percent / 100), rounded and floored at -10000. For
        // example, 50 % gives 5000 × -0.30103 ≈ -1505, 80 % gives ≈ -485 and 10 % gives -5000; 1 %
        // already reaches the floor, as does anything at or below 0.
        LONG attenuation;
    };
    // Percent -> attenuation.
    for (const Row& row :
         {Row{0, -10000}, Row{100, 0}, Row{50, -1505}, Row{80, -485}, Row{10, -5000}, Row{1, -10000}, Row{-5, -10000}})
        EXPECT_EQ(PercentToAttenuation(row.percent), row.attenuation) << row.percent << " %";
    // Attenuation -> percent: the ends are exact, 1 % reads back as silence.
    for (const Row& row : {Row{0, -10000}, Row{100, 0}, Row{50, -1505}, Row{80, -485}, Row{10, -5000}})
        EXPECT_EQ(AttenuationToPercent(row.attenuation), row.percent) << row.attenuation;
}

TEST(SpeakerConfig, EachConfigurationHasItsSentence)
{
    struct Row
    {
        DWORD config;
        const char* text;
    };
    // A stereo arc of 15 degrees gets no arc sentence, only the stereo line with its newline; 8
    // and 9 get the fallback text.
    const Row rows[] = {
        {DSSPEAKER_DIRECTOUT, "The audio is passed through directly, without being configured for speakers."},
        {DSSPEAKER_HEADPHONE, "The audio is played through headphones."},
        {DSSPEAKER_MONO, "The audio is played through a single speaker."},
        {DSSPEAKER_QUAD, "The audio is played through quadraphonic speakers."},
        {DSSPEAKER_SURROUND, "The audio is played through surround speakers."},
        {DSSPEAKER_5POINT1,
         "The audio is played through a speaker arrangement of five surround speakers with a subwoofer."},
        {DSSPEAKER_7POINT1,
         "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 5),
         "The audio is played through stereo speakers.\nThe speakers are directed over an arc of 5 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 10),
         "The audio is played through stereo speakers.\nThe speakers are directed over an arc of 10 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 20),
         "The audio is played through stereo speakers.\nThe speakers are directed over an arc of 20 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 180),
         "The audio is played through stereo speakers.\nThe speakers are directed over an arc of 180 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 15), "The audio is played through stereo speakers.\n"},
        {8, "unknown speaker config"},
        {9, "unknown speaker config"},
    };
    FakeDirectSound fake;
    BorrowedDevice device(&fake);
    for (const Row& row : rows) {
        fake.speakerConfig = row.config;
        EXPECT_EQ(GetSoundDeviceSpeakerConfig(), row.text) << "config 0x" << std::hex << row.config;
    }

    LogWatch log;
    // A failing GetSpeakerConfig gives the fallback text and logs the call's error.
    fake.speakerResult = DSERR_UNINITIALIZED;
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
    EXPECT_TRUE(HasMessage(log, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned DSERR_UNINITIALIZED"));
    // Null is written straight to g_pDS; BorrowedDevice puts the saved pointer back when the test
    // ends.
    g_pDS = nullptr;
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config") << "without a device";
}

TEST(DirectSoundDevice, StartsOnTheNullDeviceAndReleasesWithItsThreeLines)
{
    SetSoundPlatform(nullptr);
    LogWatch log;
    ASSERT_EQ(InitDirectSound(SoundTestWindow()), S_OK) << log.Text();
    EXPECT_NE(g_pDS, nullptr);
    EXPECT_NE(g_pDSBPrimary, nullptr);
    EXPECT_NE(g_pDSListener, nullptr);
    EXPECT_EQ(g_ListenerParams.dwSize, sizeof(DS3DLISTENER));
    EXPECT_FLOAT_EQ(g_ListenerParams.flDistanceFactor, DS3D_DEFAULTDISTANCEFACTOR) << "read from the listener";
    EXPECT_GT(g_DeviceCaps.dwMaxSecondarySampleRate, 0u);

    const std::vector<std::string> messages = log.Messages();
    ASSERT_GE(messages.size(), 3u);
    // rfind(prefix, 0) == 0 tests whether the line starts with the prefix.
    EXPECT_EQ(messages[0].rfind(" Sound device: ", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1].rfind(" Device module: ", 0), 0u) << messages[1];
    const std::vector<std::string> caps = From(messages, " Sound device parameters:");
    ASSERT_GE(caps.size(), 2u) << log.Text();
    // The speaker line is found by its position: it is the line right after the last capability
    // line, whose number comes from g_DeviceCaps.
    const auto last =
        std::find(caps.begin(), caps.end(),
                  "  maximum number of static 3-D buffers " + std::to_string(g_DeviceCaps.dwMaxHw3DStaticBuffers));
    ASSERT_NE(last, caps.end()) << log.Text();
    ASSERT_NE(last + 1, caps.end()) << "the speaker line follows the capabilities";
    const std::string speakers = *(last + 1);
    // On the null device, either a named speaker sentence or the fallback may come.
    EXPECT_TRUE(speakers.rfind("The audio is", 0) == 0 || speakers == "unknown speaker config") << speakers;

    LogWatch release;
    EXPECT_EQ(ReleaseDirectSound(), S_OK);
    // Release goes in the order primary buffer, listener, device, and logs one line for each.
    EXPECT_EQ(release.Messages(),
              (std::vector<std::string>{" Release g_pDSBPrimary", " Release g_pDSListener", " Release g_pDS"}));
    EXPECT_EQ(g_pDS, nullptr);
    EXPECT_EQ(g_pDSBPrimary, nullptr);
    EXPECT_EQ(g_pDSListener, nullptr);
}

TEST(DirectSoundDevice, LogsTheFakesCapabilitiesInOrder)
{
    FakeDirectSound fake;
    // Each enumerated device logs its name and its module before the capabilities.
    fake.devices = {{"First card", "first.drv"}, {"Second card", "second.drv"}};
    fake.caps.dwFlags |= DSCAPS_EMULDRIVER;
    fake.caps.dwMinSecondarySampleRate = 4000;
    fake.caps.dwMaxSecondarySampleRate = 96000;
    fake.speakerConfig = DSSPEAKER_HEADPHONE;
    FakeSoundDevice device(fake);
    LogWatch log;
    ASSERT_EQ(device.Init(), S_OK);
    const std::vector<std::string> expected = {
        " Sound device: First card",
        " Device module: first.drv",
        " Sound device: Second card",
        " Device module: second.drv",
        " Sound device parameters:",
        "  is being emulated through the waveform-audio functions",
        "  supports primary sound buffers with 16-bit samples",
        "  supports stereo primary buffers",
        "  supports hardware-mixed secondary sound buffers with 16-bit samples",
        "  supports hardware-mixed stereo secondary buffers",
        "  supports sample rates from 4000 Hz to 96000 Hz",
        "  number of unallocated static buffers 31",
        "  maximum number of static buffers 32",
        "  number of unallocated 3-D buffers 15",
        "  maximum number of static 3-D buffers 16",
        "The audio is played through headphones.",
    };
    // The whole log is compared in order, so any extra, missing or reordered line fails.
    EXPECT_EQ(log.Messages(), expected);
    EXPECT_EQ(fake.CooperativeLevel(), static_cast<DWORD>(DSSCL_PRIORITY));
    ASSERT_NE(fake.Primary(), nullptr);
    const WAVEFORMATEX& format = fake.Primary()->format;
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    // The primary format is 44,100 Hz with 2 channels of 16 bits: block align 2 × 2 = 4 bytes, and
    // 44,100 × 4 = 176,400 bytes per second.
    EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.wBitsPerSample, 16);
}

TEST(DirectSoundDevice, APrimaryBufferRefusedWithVolumeControlIsCreatedWithout)
{
    FakeDirectSound fake;
    // The first CreateSoundBuffer call is refused with DSERR_CONTROLUNAVAIL.
    fake.ScriptCreateSoundBuffer(DSERR_CONTROLUNAVAIL);
    FakeSoundDevice device(fake);
    LogWatch log;
    ASSERT_EQ(device.Init(), S_OK);
    ASSERT_EQ(fake.CreateCalls().size(), 2u);
    EXPECT_EQ(fake.CreateCalls()[0].flags, 0x91u);
    // The retry asks for the same buffer without the 0x80 bit the first request had: 0x91 − 0x80 =
    // 0x11.
    EXPECT_EQ(fake.CreateCalls()[1].flags, 0x11u);
    EXPECT_TRUE(HasMessage(log, "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned "
                                "DSERR_CONTROLUNAVAIL"));
    // Start-up carries on after the retry and still gets the listener.
    EXPECT_NE(g_pDSListener, nullptr);
}

TEST(DirectSoundDevice, AFailingStartUpStepReturnsItsCodeAndReleaseTakesWhatExists)
{
    struct Row
    {
        const char* step;
        void (*script)(FakeDirectSound&);
        HRESULT result;
        const char* message;
        // This is true only for the steps that come after the primary buffer was made, the
        // listener and the format, because their failure leaves the buffer in place.
        bool primaryExists;
    };
    const Row rows[] = {
        {"device", [](FakeDirectSound& f) { f.createResult = DSERR_NODRIVER; }, DSERR_NODRIVER,
         "  InitDirectSound error: DirectSoundCreate8 returned DSERR_NODRIVER", false},
        {"cooperative level", [](FakeDirectSound& f) { f.cooperativeResult = DSERR_PRIOLEVELNEEDED; },
         DSERR_PRIOLEVELNEEDED, "  InitDirectSound error: SetCooperativeLevel returned DSERR_PRIOLEVELNEEDED", false},
        {"primary buffer", [](FakeDirectSound& f) { f.ScriptCreateSoundBuffer(DSERR_ALLOCATED, 2); }, DSERR_ALLOCATED,
         "  InitDirectSound error: CreateSoundBuffer returned DSERR_ALLOCATED", false},
        {"listener", [](FakeDirectSound& f) { f.listenerQueryResult = E_NOINTERFACE; }, E_NOINTERFACE,
         "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned E_NOINTERFACE", true},
        {"format", [](FakeDirectSound& f) { f.primaryFormatResult = DSERR_BADFORMAT; }, DSERR_BADFORMAT,
         "  InitDirectSound error: SetFormat returned DSERR_BADFORMAT", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        FakeDirectSound fake;
        // Each row gets a fresh fake with only its own step scripted to fail.
        row.script(fake);
        {
            // The inner scope ends with the device's destructor, and the checks after it see what
            // that release did.
            FakeSoundDevice device(fake);
            LogWatch log;
            EXPECT_EQ(device.Init(), row.result);
            EXPECT_TRUE(HasMessage(log, row.message)) << log.Text();
            EXPECT_EQ(fake.Primary() != nullptr, row.primaryExists);
            EXPECT_EQ(g_pDSBPrimary != nullptr, row.primaryExists) << "left in place for the release";
        }
        // Reference counts of 0 show that every interface Init took was let go, even after a
        // partial start.
        EXPECT_EQ(fake.RefCount(), 0u) << "the release let go of the device";
        if (fake.Primary()) {
            EXPECT_EQ(fake.Primary()->RefCount(), 0u) << "the release let go of the primary buffer";
        }
        EXPECT_EQ(g_pDS, nullptr);
        EXPECT_EQ(g_pDSBPrimary, nullptr);
        EXPECT_EQ(g_pDSListener, nullptr);
    }
}

TEST(DirectSoundDevice, PrimaryMuteSilencesAndReleaseRestoresTheVolume)
{
    FakeDirectSound fake;
    FakeSoundDevice device(fake);
    ASSERT_EQ(device.Init(), S_OK);
    FakeDirectSound::Buffer* primary = fake.Primary();
    // The fake buffer and g_PrimaryVolume both start at -300, so the unmute has a value other than
    // 0 to restore.
    primary->volume = -300;
    g_PrimaryVolume = -300;
    TogglePrimaryMute();
    EXPECT_EQ(primary->volume, DSBVOLUME_MIN);
    EXPECT_TRUE(g_PrimaryMuted);
    TogglePrimaryMute();
    EXPECT_EQ(primary->volume, -300);
    TogglePrimaryMute();
    // The release happens while the primary buffer is muted.
    ReleaseDirectSound();
    EXPECT_EQ(primary->volume, -300) << "the release unmutes first";
    EXPECT_FALSE(g_PrimaryMuted);
    ASSERT_EQ(device.Init(), S_OK) << "the destructor releases again";
}

TEST(DirectSoundDevice, SettersFailWithoutAListener)
{
    // The test requires that no earlier test in this run left a listener.
    ASSERT_EQ(g_pDSListener, nullptr);
    const D3DVECTOR zero = {};
    EXPECT_EQ(SetRolloffFactor(2.0f), E_FAIL);
    EXPECT_EQ(SetDistanceFactor(2.0f), E_FAIL);
    // Without a listener, the distance factor reads 0.
    EXPECT_EQ(GetDistanceFactor(), 0.0f);
    EXPECT_EQ(SetListenerParameters(zero, zero, zero, zero, 0.0f), E_FAIL);
}

// These tests run on RealSoundTest's fixture.
class ListenerTest : public RealSoundTest
{
};

TEST_F(ListenerTest, TheListenerGetsSceneVectorsWithYAndZExchanged)
{
    const D3DVECTOR position = {1.0f, 2.0f, 3.0f};
    const D3DVECTOR velocity = {0.0f, 0.0f, 0.0f};
    const D3DVECTOR front = {0.0f, 1.0f, 0.0f};
    const D3DVECTOR top = {0.0f, 0.0f, 1.0f};
    // The scene position (1, 2, 3) goes to DirectSound as (1, 3, 2); front (0, 1, 0) becomes (0,
    // 0, 1), and top (0, 0, 1) becomes (0, 1, 0).
    ASSERT_EQ(SetListenerParameters(position, velocity, front, top, 0.0f), S_OK);

    // The scene position is kept as given, without the swap.
    EXPECT_EQ(g_ListenerScenePosition.x, 1.0f);
    EXPECT_EQ(g_ListenerScenePosition.y, 2.0f);
    EXPECT_EQ(g_ListenerScenePosition.z, 3.0f);
    D3DVECTOR heard = {};
    ASSERT_EQ(g_pDSListener->GetPosition(&heard), S_OK);
    EXPECT_EQ(heard.x, 1.0f);
    EXPECT_EQ(heard.y, 3.0f);
    EXPECT_EQ(heard.z, 2.0f);
    D3DVECTOR heardFront = {}, heardTop = {};
    ASSERT_EQ(g_pDSListener->GetOrientation(&heardFront, &heardTop), S_OK);
    EXPECT_EQ(heardFront.z, 1.0f);
    EXPECT_EQ(heardTop.y, 1.0f);
}

TEST_F(ListenerTest, FactorsSetBeforeTheFirstUpdateAreSentWithIt)
{
    // Both factors are set before any listener update, yet they must reach the listener along with
    // SetListenerParameters.
    ASSERT_EQ(SetRolloffFactor(2.5f), S_OK);
    ASSERT_EQ(SetDistanceFactor(0.5f), S_OK);
    const D3DVECTOR position = {4.0f, 5.0f, 6.0f};
    const D3DVECTOR zero = {};
    const D3DVECTOR front = {1.0f, 0.0f, 0.0f};
    const D3DVECTOR top = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(SetListenerParameters(position, zero, front, top, 0.0f), S_OK);
    D3DVALUE rolloff = 0.0f;
    ASSERT_EQ(g_pDSListener->GetRolloffFactor(&rolloff), S_OK);
    EXPECT_FLOAT_EQ(rolloff, 2.5f);
    EXPECT_FLOAT_EQ(GetDistanceFactor(), 0.5f);
    SetRolloffFactor(DS3D_DEFAULTROLLOFFFACTOR);
    SetDistanceFactor(DS3D_DEFAULTDISTANCEFACTOR);
}
