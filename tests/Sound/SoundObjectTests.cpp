// Sound objects on Wine's real DirectSound (null ALSA sink): creation from resources, volume
// range and mute, play position, frequency, 3D placement, binding to scene objects, global
// mute and virtual playback on the stepped testing-mode clock.
#include "SoundObject.h"

#include "Engine/GlobalTimer.h"
#include "Engine/Object.h"
#include "LogWatch.h"
#include "SoundTestSupport.h"

#include <cfloat>
#include <cmath>

namespace {

class SoundObjectTest : public RealSoundTest
{
};

// A distance rule the test switches between audible and inaudible.
class SwitchedVolumeModel : public SoundObject::CVolumeModel
{
public:
    // The distance arguments are ignored, so the test switches audibility through the audible
    // field alone.
    float GetVolumeFactor(float, float, float) override { return audible ? 1.0f : 0.0f; }
    bool audible = true;
};

D3DVECTOR Vector(float x, float y, float z)
{
    D3DVECTOR v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

void ExpectVector(const D3DVECTOR& v, float x, float y, float z, const char* what)
{
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

} // namespace

TEST_F(SoundObjectTest, AMono3DSoundIsCreatedFromAResource)
{
    SoundObject sound;
    LogWatch log;
    ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, true, true), S_OK) << log.Text();
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(sound.Is3D());
    EXPECT_EQ(sound.GetName(), "ToneMono.wav");
    // 30,000 bytes of mono 16-bit audio at 22,050 Hz take 44,100 bytes a second, about 0.68 s.
    EXPECT_NEAR(sound.GetDuration(), 30000.0f / 44100.0f, 1e-6);
    EXPECT_EQ(sound.GetInitialFrequency(), 22050u);
    EXPECT_EQ(sound.GetFrequency(), 22050u);
    EXPECT_TRUE(sound.IsSoftwareBuffer());
    EXPECT_EQ(sound.GetCaps().dwBufferBytes, 30000u);
    EXPECT_FALSE(sound.IsPlaying());
    ASSERT_EQ(sound.PlayBuffer(true), S_OK);
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_EQ(sound.Stop(), S_OK);
    EXPECT_FALSE(sound.IsPlaying());

    SoundObject effect;
    ASSERT_EQ(effect.Create(0, "Effect.ogg", SoundObject::ReaderOgg, true, false), S_OK);
    EXPECT_NEAR(effect.GetDuration(), 0.5f, 1e-6);
}

TEST_F(SoundObjectTest, ASoundWithoutANameIsNamedAfterItsResourceId)
{
    SoundObject sound;
    // With an empty name, the sound is named from its resource id, 7 here.
    ASSERT_EQ(sound.Create(7, "", SoundObject::ReaderWave, false, false), S_OK);
    EXPECT_EQ(sound.GetName(), "Sound id 7");
    EXPECT_FALSE(sound.Is3D());
}

TEST_F(SoundObjectTest, ASoundThatCannotBeCreatedHasNoBufferAndAnswersFailure)
{
    SoundObject sound;
    LogWatch log;
    EXPECT_EQ(sound.Create(0, "NoSuchSound.ogg", SoundObject::ReaderOgg, true, false), E_FAIL);
    // The first Create fails on a missing file and the second on reader kind 5, for which no
    // reader exists. Both leave the sound with no buffer, and the calls below rely on that.
    EXPECT_EQ(sound.Create(0, "ToneMono.wav", 5, true, false), E_FAIL);
    EXPECT_TRUE(log.Contains("  SoundObject::CreateStaticBuffer error: no reader of kind 5 for ToneMono.wav\n"));
    EXPECT_EQ(sound.PlayBuffer(false), E_FAIL);
    EXPECT_EQ(sound.Stop(), E_FAIL);
    EXPECT_EQ(sound.SetVolume(50), E_FAIL);
    EXPECT_EQ(sound.GetVolume(), 0);
    EXPECT_EQ(sound.GetFrequency(), 0u);
    EXPECT_EQ(sound.SetPlayPosition(0.0f), E_FAIL);
    // -1 is the answer when there is no buffer, which sets it apart from a real position of 0.
    EXPECT_EQ(sound.GetPlayPosition(), -1.0f);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_FALSE(sound.Is3D());
    EXPECT_FALSE(sound.IsSoftwareBuffer());
}

TEST_F(SoundObjectTest, TheVolumeRangeMapsRequestedPercentages)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), S_OK);
    sound.SetVolumeRange(20, 80);
    struct Row
    {
        int requested;
        int heard;
    };
    // The heard level is the minimum plus the requested share of the span: 20 + 0.5 × 60 = 50, 100
    // percent gives 80, and 0 percent gives 20.
    for (const Row& row : {Row{50, 50}, Row{100, 80}, Row{0, 20}}) {
        ASSERT_EQ(sound.SetVolume(row.requested), S_OK);
        EXPECT_EQ(sound.GetVolume(), row.heard) << row.requested << " % in 20..80";
    }
    sound.SetVolume(50);
    // SetMaxVolume re-applies the stored 50 percent at once, with no new SetVolume call.
    sound.SetMaxVolume(40);
    EXPECT_EQ(sound.GetVolume(), 20) << "50 % of 0..40 at once";
}

TEST_F(SoundObjectTest, SetVolumeWhileMutedIsStoredAndAppliedOnUnmute)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), S_OK);
    ASSERT_EQ(sound.SetVolume(80), S_OK);
    sound.ToggleMute();
    EXPECT_TRUE(sound.IsMuted());
    EXPECT_EQ(sound.GetVolume(), 0);
    // While muted, SetVolume answers E_FAIL, but the unmute below shows the 50 was still kept.
    EXPECT_EQ(sound.SetVolume(50), E_FAIL);
    EXPECT_EQ(sound.GetVolume(), 0) << "still silent";
    sound.ToggleMute();
    EXPECT_FALSE(sound.IsMuted());
    EXPECT_EQ(sound.GetVolume(), 50);
}

TEST_F(SoundObjectTest, SetPlayPositionAtTheDurationFailsAndKeepsTheCursor)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, true, false), S_OK);
    ASSERT_EQ(sound.SetPlayPosition(0.25f), S_OK);
    const float kept = sound.GetPlayPosition();
    EXPECT_NEAR(kept, 0.25f, 0.001f);
    // A position equal to the duration or below zero is refused, and the cursor stays where it
    // was.
    EXPECT_EQ(sound.SetPlayPosition(sound.GetDuration()), E_FAIL);
    EXPECT_EQ(sound.SetPlayPosition(-0.1f), E_FAIL);
    EXPECT_EQ(sound.GetPlayPosition(), kept);
}

TEST_F(SoundObjectTest, SetFrequencyIsClampedToTheDeviceRates)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, true), S_OK);
    ASSERT_LT(g_DeviceCaps.dwMinSecondarySampleRate, g_DeviceCaps.dwMaxSecondarySampleRate);
    EXPECT_EQ(sound.SetFrequency(g_DeviceCaps.dwMaxSecondarySampleRate + 50000), S_OK);
    EXPECT_EQ(sound.GetFrequency(), g_DeviceCaps.dwMaxSecondarySampleRate);
    // The lower clamp can only be seen when the device's minimum is above 1.
    if (g_DeviceCaps.dwMinSecondarySampleRate > 1) {
        EXPECT_EQ(sound.SetFrequency(1), S_OK);
        EXPECT_EQ(sound.GetFrequency(), g_DeviceCaps.dwMinSecondarySampleRate);
    }
    EXPECT_EQ(sound.SetFrequency(11025), S_OK);
    EXPECT_EQ(sound.GetFrequency(), 11025u);
}

TEST_F(SoundObjectTest, PositionsReachTheBufferExchangedAndReadBackInSceneAxes)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, true, false), S_OK);
    sound.SetPosition(Vector(1.0f, 2.0f, 3.0f));
    sound.SetVelocity(4.0f, 5.0f, 6.0f);
    ExpectVector(sound.GetPosition(), 1.0f, 2.0f, 3.0f, "position");
    ExpectVector(sound.GetVelocity(), 4.0f, 5.0f, 6.0f, "velocity");
    DS3DBUFFER heard = {};
    sound.GetObjectProperties(&heard);
    // The buffer receives scene y and z exchanged, so (1, 2, 3) is heard as (1, 3, 2). The getters
    // read back in scene order.
    ExpectVector(heard.vPosition, 1.0f, 3.0f, 2.0f, "the buffer's position");
    ExpectVector(heard.vVelocity, 4.0f, 6.0f, 5.0f, "the buffer's velocity");

    ASSERT_EQ(sound.SetObjectProperties(Vector(7.0f, 8.0f, 9.0f), Vector(0, 0, 0), 0.0f, 50.0f), S_OK);
    sound.GetObjectProperties(&heard);
    ExpectVector(heard.vPosition, 7.0f, 9.0f, 8.0f, "the buffer's position");
    // A minimum distance of 0 is raised to FLT_EPSILON before it reaches the buffer.
    EXPECT_FLOAT_EQ(heard.flMinDistance, FLT_EPSILON) << "the minimum is raised above 0";
    EXPECT_FLOAT_EQ(heard.flMaxDistance, 50.0f);
    EXPECT_EQ(heard.dwMode, static_cast<DWORD>(DS3DMODE_NORMAL));
    float minimum = 0, maximum = 0;
    sound.GetDistanceRange(&minimum, &maximum);
    EXPECT_FLOAT_EQ(minimum, FLT_EPSILON);
    EXPECT_FLOAT_EQ(maximum, 50.0f);

    // The two-argument form sets only the distances and keeps the position set above.
    ASSERT_EQ(sound.SetObjectProperties(2.0f, 30.0f), S_OK);
    sound.GetObjectProperties(&heard);
    ExpectVector(heard.vPosition, 7.0f, 9.0f, 8.0f, "kept by the distance-only form");
    EXPECT_FLOAT_EQ(heard.flMinDistance, 2.0f);
    EXPECT_FLOAT_EQ(heard.flMaxDistance, 30.0f);
}

TEST_F(SoundObjectTest, ABoundSoundFollowsItsSceneObject)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    Object root("Root");
    Object dog("Dog");
    root.AddChild(&dog);
    root.SetLocalPosition(10.0f, 0.0f, 0.0f);
    dog.SetLocalPosition(1.0f, 2.0f, 3.0f);
    // With an identity parent, the dog's world position is the root's (10, 0, 0) plus its own (1,
    // 2, 3), giving (11, 2, 3).
    root.UpdateTransform(identity);
    root.Update();

    SoundObject unbound;
    SoundObject bark;
    ASSERT_EQ(bark.Create(0, "ToneMono.wav", SoundObject::ReaderWave, true, false), S_OK);
    // Binding to null leaves the sound unbound.
    bark.BindToObject(nullptr);
    EXPECT_EQ(bark.GetBoundObject(), nullptr) << "null binds nothing";
    bark.BindToObject(&dog);
    EXPECT_EQ(bark.GetBoundObject(), &dog);
    // Binding copies the object's position at once, without waiting for an update.
    ExpectVector(bark.GetPosition(), 11.0f, 2.0f, 3.0f, "at once on binding");
    EXPECT_EQ(FindSoundByObject(&dog), &bark);
    EXPECT_EQ(FindSoundByObject(&root), nullptr);

    root.SetLocalPosition(-5.0f, 0.0f, 1.0f);
    // The root is invalidated before its transform is recomputed, so the dog's world position
    // becomes (-5, 0, 1) + (1, 2, 3) = (-4, 2, 4). UpdateAllSounds then passes that position to
    // the bound sound.
    root.InvalidateTransform();
    root.UpdateTransform(identity);
    root.Update();
    UpdateAllSounds();
    ExpectVector(bark.GetPosition(), -4.0f, 2.0f, 4.0f, "after the object moved");
    DS3DBUFFER heard = {};
    bark.GetObjectProperties(&heard);
    ExpectVector(heard.vPosition, -4.0f, 4.0f, 2.0f, "the buffer hears it exchanged");

    // Unbinding removes the sound from the lookup by object.
    bark.Unbind();
    EXPECT_EQ(FindSoundByObject(&dog), nullptr);
}

TEST_F(SoundObjectTest, ToggleMuteAllSoundsFlipsEachSoundsOwnFlag)
{
    SoundObject sounds[3];
    for (SoundObject& sound : sounds) {
        ASSERT_EQ(sound.Create(0, "ToneMono.wav", SoundObject::ReaderWave, false, false), S_OK);
        sound.SetVolume(50);
    }
    sounds[1].ToggleMute();
    // ToggleMuteAllSounds flips each sound's own mute flag rather than setting one shared state,
    // so the sound muted beforehand becomes audible.
    ToggleMuteAllSounds();
    EXPECT_TRUE(sounds[0].IsMuted());
    EXPECT_FALSE(sounds[1].IsMuted()) << "muted on its own before, audible now";
    EXPECT_TRUE(sounds[2].IsMuted());
    EXPECT_EQ(sounds[1].GetVolume(), 50);
    EXPECT_EQ(sounds[0].GetVolume(), 0);
    ToggleMuteAllSounds();
    EXPECT_FALSE(sounds[0].IsMuted());
    EXPECT_TRUE(sounds[1].IsMuted());
    EXPECT_FALSE(sounds[2].IsMuted());
    EXPECT_EQ(sounds[0].GetVolume(), 50);
    EXPECT_EQ(sounds[1].GetVolume(), 0);
}

TEST_F(SoundObjectTest, AnInaudibleSoundPlaysOnVirtuallyByTheClock)
{
    EnableDebugTime();
    CTimer* clock = GetGlobalTimer();
    SwitchedVolumeModel model;

    // Once only, inaudible for longer than it lasts: never heard again.
    SoundObject once;
    ASSERT_EQ(once.Create(0, "ToneMono.wav", SoundObject::ReaderWave, true, false), S_OK);
    once.SetVolumeModel(&model);
    once.SetObjectProperties(1.0f, 10.0f);
    // Moving the clock to 100 s starts the play at a known time. The jump to 102 s is well past
    // the sound's 0.68 s length.
    clock->SetTime(100.0f);
    ASSERT_EQ(once.PlayBuffer(false), S_OK);
    once.Update();
    EXPECT_TRUE(once.IsPlaying());
    model.audible = false;
    // When the volume model gives 0, the sound goes virtual: it reports playing at volume 0 while
    // the clock keeps its place.
    once.Update();
    EXPECT_TRUE(once.IsPlaying()) << "virtual: still playing as far as the caller knows";
    EXPECT_EQ(once.GetVolume(), 0);
    clock->SetTime(102.0f);
    model.audible = true;
    once.Update();
    EXPECT_FALSE(once.IsPlaying()) << "ran out while inaudible";
    once.Update();
    EXPECT_FALSE(once.IsPlaying());

    // Once only, silenced part-way and heard again after the rest of its length: over too.
    SoundObject tail;
    ASSERT_EQ(tail.Create(0, "ToneMono.wav", SoundObject::ReaderWave, true, false), S_OK);
    tail.SetVolumeModel(&model);
    tail.SetObjectProperties(1.0f, 10.0f);
    const float duration = tail.GetDuration();
    ASSERT_GT(duration, 0.0f);
    clock->SetTime(300.0f);
    ASSERT_EQ(tail.PlayBuffer(false), S_OK);
    model.audible = false;
    tail.Update();
    // The sound is moved to 60 percent of its length while inaudible. The clock then advances by
    // 70 percent of the length, which is more than the remaining 40 percent, so the sound has
    // ended by the time it is heard again.
    ASSERT_EQ(tail.SetPlayPosition(0.6f * duration), S_OK) << "silenced 60 % of the way in";
    clock->SetTime(300.0f + 0.7f * duration);
    model.audible = true;
    tail.Update();
    EXPECT_FALSE(tail.IsPlaying()) << "the remaining 40 % passed while silent";

    // Looped: comes back where the clock says.
    SoundObject loop;
    ASSERT_EQ(loop.Create(0, "ToneMono.wav", SoundObject::ReaderWave, true, false), S_OK);
    loop.SetVolumeModel(&model);
    clock->SetTime(200.0f);
    ASSERT_EQ(loop.PlayBuffer(true), S_OK);
    // Stop followed by a second PlayBuffer checks that a restart begins the clock again from 200
    // s.
    loop.Stop();
    ASSERT_EQ(loop.PlayBuffer(true), S_OK);
    model.audible = false;
    loop.Update();
    ASSERT_TRUE(loop.IsPlaying());
    ASSERT_EQ(loop.SetPlayPosition(0.1f), S_OK) << "a virtual sound keeps its position by the clock";
    clock->SetTime(201.0f);
    model.audible = true;
    loop.Update();
    EXPECT_TRUE(loop.IsPlaying());
    // The virtual position was set to 0.1 s, and one more second passed by the clock. With a 0.68
    // s loop this gives 1.1 mod 0.68, about 0.42 s.
    const float expected = std::fmod(0.1f + 1.0f, loop.GetDuration());
    EXPECT_NEAR(loop.GetPlayPosition(), expected, 0.1f);
    // Once the model makes the sound audible again, it returns at the full volume.
    EXPECT_EQ(loop.GetVolume(), 100);
}
