// Matrix-frame animation of objects: the slot grids built from pack times, playback on an
// injected clock (loops, rewinds, reversed ranges, blends), time callbacks and billboards.
#include "Engine/Camera.h"
#include "Engine/Object.h"
#include "Engine/ScenePackReader.h"
#include "ManualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
void AddFrame(ScenePack::ObjectProperties& properties, int time, float x, float y, float z)
{
    ScenePack::MatrixFrame& frame = *properties.add_matrixframe();
    frame.set_time(time);
    // The sixteen values fill the matrix row by row, so x, y and z land in _41, _42 and _43; ZAt
    // reads _43 as the frame's z.
    const float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    for (float value : values)
        frame.mutable_matrix()->add_values(value);
}

// An object from the animated pack, its clock replaced by the test's.
std::unique_ptr<Object> PackObject(const char* name, ManualClock& clock)
{
    ScenePack::Scene pack;
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
    // value; a failed parse leaves the pack empty and ends at the ADD_FAILURE below.
    EXPECT_TRUE(ParseScenePack("Animated.sss", pack));
    for (const ScenePack::GeomObject& object : pack.geomobject())
        if (object.object().name() == name) {
            std::unique_ptr<Object> result(new Object(object.object()));
            // The clock is swapped in after construction, so every playback time in these tests
            // comes from ManualClock::Set or Advance.
            result->SetAnimationClock(&clock);
            return result;
        }
    ADD_FAILURE() << name << " is not in the pack";
    // A bare object named after the missing one keeps the caller's dereferences valid while the
    // failure is still recorded.
    return std::unique_ptr<Object>(new Object(name));
}

// Moves the clock and runs one tree update of the object under an identity parent.
float ZAt(Object& object, ManualClock& clock, double time)
{
    // Set takes an absolute time in seconds, so the cases below give times measured from the
    // clock's zero, where PlayAnimation was called.
    clock.Set(time);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    object.UpdateTransform(identity);
    // The tests expect the animated frame in the local matrix after UpdateTransform; z alone is
    // enough because every key frame here moves only in z.
    return object.GetLocalMatrix()._43;
}

TEST(ObjectAnimation, ThirtyHertzFramesLieOnTheThirtyHertzGrid)
{
    ManualClock clock;
    const std::unique_ptr<Object> swing = PackObject("Swing", clock);
    // 1000 ms over 30 frames gives 33.33 ms, stored as the nearest float.
    EXPECT_FLOAT_EQ(swing->GetSlotLength(), 33.333332f);
    // Evenly spaced frames get one slot each, so slot n shows frame n.
    EXPECT_EQ(swing->GetSlotFrameTable(), (std::vector<int>{0, 1, 2, 3}));
    const std::vector<float>& times = swing->GetFrameTimes();
    ASSERT_EQ(times.size(), 4u);
    // Frame times are read in seconds, so a 33 ms key comes back as 0.033.
    EXPECT_FLOAT_EQ(times[1], 0.033f);
    EXPECT_FLOAT_EQ(times[2], 0.067f);
    EXPECT_FLOAT_EQ(times[3], 0.1f);
}

TEST(ObjectAnimation, UnevenFramesGetSlotsOfTheSmallestGap)
{
    ManualClock clock;
    const std::unique_ptr<Object> hop = PackObject("Hop", clock);
    EXPECT_FLOAT_EQ(hop->GetSlotLength(), 40.0f) << "animTimeEnd 120 over three slots";
    // Hop's gaps are 40 and 80 ms, so the slot is 40 ms and the longer gap takes two slots; both
    // point at frame 1, the frame the gap starts from.
    EXPECT_EQ(hop->GetSlotFrameTable(), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_FLOAT_EQ(hop->GetFrameTimes()[1], 0.04f);
    EXPECT_FLOAT_EQ(hop->GetFrameTimes()[2], 0.12f);
}

TEST(ObjectAnimation, PlaybackOnAnInjectedClock)
{
    // Hop: z 0 at 0 ms, 4 at 40 ms, 12 at 120 ms.
    const struct
    {
        const char* rule;
        int from, to, loops;
        bool rewind;
        double time;
        float z;
        bool playing;
    } cases[] = {
        {"inside the first gap", 0, 120, -1, false, 0.02, 2.0f, true},
        {"inside the second gap", 0, 120, -1, false, 0.08, 8.0f, true},
        {"looping for ever wraps", 0, 120, -1, false, 0.14, 2.0f, true},
        {"two loops, rewound: the start", 0, 120, 2, true, 0.25, 0.0f, false},
        {"two loops, not rewound: the end", 0, 120, 2, false, 0.25, 12.0f, false},
        {"second pass of two still plays", 0, 120, 2, true, 0.20, 8.0f, true},
        {"from > to starts at from", 100, 40, -1, false, 0.01, 11.0f, true},
        {"from > to: past animTimeEnd shows the last frame", 100, 40, -1, false, 0.03, 12.0f, true},
    };
    // Each case builds its own clock and object, so loop counts and playback state never carry
    // over into the next case.
    for (const auto& c : cases) {
        ManualClock clock;
        const std::unique_ptr<Object> hop = PackObject("Hop", clock);
        hop->PlayAnimation(c.from, c.to, 0.0f, 1.0f, c.loops, false, c.rewind);
        // Worked examples: at 80 ms z lies between 4 and 12, 4 + 8 * 40 / 80 = 8; at 140 ms the
        // loop wraps to 20 ms, giving 2; for from 100, 10 ms later is 110 ms, 4 + 8 * 70 / 80 =
        // 11; at 130 ms that range is past animTimeEnd and shows frame 2, z 12.
        EXPECT_NEAR(ZAt(*hop, clock, c.time), c.z, 1e-4f) << c.rule;
        EXPECT_EQ(hop->IsAnimationPlaying(false), c.playing) << c.rule;
    }
}

TEST(ObjectAnimation, NoAnimTimeEndShowsTheLastFrame)
{
    ScenePack::ObjectProperties properties;
    properties.set_name("NoEnd");
    AddFrame(properties, 0, 0, 0, 0);
    AddFrame(properties, 50, 0, 0, 5);
    AddFrame(properties, 100, 0, 0, 9);
    ManualClock clock;
    Object object(properties);
    object.SetAnimationClock(&clock);
    // With no animTimeEnd set, 10 ms into the range is expected to show the last key frame (z 9),
    // not the value of 1 that interpolating toward the 50 ms frame would give.
    object.PlayAnimation(0, 100, 0.0f, 1.0f, -1, false, false);
    EXPECT_FLOAT_EQ(ZAt(object, clock, 0.01), 9.0f);
}

TEST(ObjectAnimation, SlotsOutsideTheTableAreClamped)
{
    // A 30 Hz grid whose animTimeEnd lies far past the last key frame.
    ScenePack::ObjectProperties properties;
    properties.set_name("LongEnd");
    properties.set_animtimeend(200);
    AddFrame(properties, 0, 0, 0, 0);
    AddFrame(properties, 33, 0, 0, 1);
    AddFrame(properties, 66, 0, 0, 2);
    ManualClock clock;
    Object object(properties);
    object.SetAnimationClock(&clock);
    object.PlayAnimation(0, 200, 0.0f, 1.0f, -1, false, false);
    // At 150 ms the slot index passes the end of the slot table, and the test expects the last key
    // frame rather than an out-of-range read.
    EXPECT_FLOAT_EQ(ZAt(object, clock, 0.15), 2.0f) << "past the table: the last key frame";
    // Restarted while the clock reads 0.15, so at 0.16 the range time is -50 + 10 = -40 ms.
    object.PlayAnimation(-50, 66, 0.0f, 1.0f, -1, false, false);
    // Slot 0 holds frames 0 and 1 (z 0 at 0 ms, z 1 at 33 ms), so -40 ms extrapolates their line:
    // -40 / 33 = -1.21.
    EXPECT_NEAR(ZAt(object, clock, 0.16), -0.04f / 0.033f, 1e-3f) << "a negative slot reads slot 0";
}

TEST(ObjectAnimation, SingleFrameDoesNotPlay)
{
    ScenePack::ObjectProperties properties;
    properties.set_name("Still");
    AddFrame(properties, 0, 0, 0, 7);
    ManualClock clock;
    Object object(properties);
    object.SetAnimationClock(&clock);
    object.PlayAnimation(0, 100, 0.0f, 1.0f, -1, false, false);
    // With a single key frame there is nothing to interpolate, so PlayAnimation leaves the object
    // stopped.
    EXPECT_FALSE(object.IsAnimationPlaying(false));
    EXPECT_FLOAT_EQ(ZAt(object, clock, 0.05), 7.0f);
}

TEST(ObjectAnimation, BlendFromTheCurrentPoseThenPlays)
{
    ManualClock clock;
    const std::unique_ptr<Object> hop = PackObject("Hop", clock);
    D3DXMATRIX pose;
    D3DXMatrixTranslation(&pose, 0, 0, 100);
    hop->SetLocalMatrix(pose);
    // The fifth argument is the blend length in seconds: 0.1 s from the pose set just above to the
    // start of the range.
    hop->PlayAnimationBlended(0, 120, 0.0f, 1.0f, 0.1f, -1, false, false);
    // At 50 ms the blend is half done between z 100 and key frame 1 (z 4): (100 + 4) / 2 = 52.
    EXPECT_NEAR(ZAt(*hop, clock, 0.05), 52.0f, 1e-3f) << "half way from the pose to key frame 1";
    // The blend ends at 100 ms, so 120 ms is 20 ms into the range: half of the first 40 ms gap, z
    // 2.
    EXPECT_NEAR(ZAt(*hop, clock, 0.12), 2.0f, 1e-3f) << "after the blend the range plays from its start";
}

TEST(ObjectAnimation, RecursiveStartReachesAnimatedChildrenOnly)
{
    ManualClock clock;
    const std::unique_ptr<Object> parent = PackObject("Hop", clock);
    const std::unique_ptr<Object> child = PackObject("Swing", clock);
    const std::unique_ptr<Object> still = PackObject("Swing", clock);
    parent->AddChild(child.get());
    parent->AddChild(still.get());
    // Marking the second Swing as not animated keeps the recursive start below from reaching it.
    still->SetAnimated(false, false);
    parent->PlayAnimation(0, 100, 0.0f, 1.0f, -1, true, false);
    EXPECT_TRUE(child->IsAnimationPlaying(false));
    EXPECT_FALSE(still->IsAnimationPlaying(false));
    // Stops the parent alone; the child keeps playing.
    parent->StopAnimation(false, false);
    EXPECT_TRUE(parent->IsAnimationPlaying(true)) << "a playing descendant counts";
    // Stopping recursively with reset is expected to put the child back on its first frame, which
    // the last check reads from _41.
    parent->StopAnimation(true, true);
    EXPECT_FALSE(parent->IsAnimationPlaying(true));
    EXPECT_FLOAT_EQ(child->GetLocalMatrix()._41, 0.0f) << "reset to the first frame";
}

TEST(ObjectAnimation, CallbackAtTheEndOfALoopingRangeFiresAfterEachWrap)
{
    ManualClock clock;
    const std::unique_ptr<Object> hop = PackObject("Hop", clock);
    std::vector<float> fired;
    // The callback time is in seconds; 0.12 is Hop's 120 ms end, so it can only be crossed as the
    // loop wraps.
    hop->AddTimeCallback(0.12f, [&](void*, Object* object, float time) {
        EXPECT_EQ(object, hop.get());
        fired.push_back(time);
    });
    hop->PlayAnimation(0, 120, 0.0f, 1.0f, -1, false, false);
    // The range time passes 120 ms first between 0.11 and 0.13 and again between 0.2 and 0.25 (240
    // ms); at 0.3 it is 60 ms into the third pass, so the count stays at 2.
    const double times[] = {0.05, 0.11, 0.13, 0.2, 0.25, 0.3};
    std::vector<std::size_t> counts;
    for (double time : times) {
        ZAt(*hop, clock, time);
        counts.push_back(fired.size());
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 1, 1, 2, 2}));
}

// Billboards turned toward a camera at (10, 0, 5) looking at the origin.
class Billboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D3DXMATRIX place;
        D3DXMatrixTranslation(&place, 10, 0, 5);
        m_Camera.reset(new Camera("Eye"));
        m_Camera->SetLocalMatrix(place);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The camera's world matrix is built from its placement before the target point and view
        // matrix are set.
        m_Camera->UpdateTransform(identity);
        m_Camera->SetTargetPoint(0, 0, 0);
        m_Camera->UpdateViewMatrix();
        // The billboard camera is static, shared by every Object, so TearDown clears it before
        // m_Camera is destroyed along with the fixture.
        Object::SetBillboardCamera(m_Camera.get());
    }
    void TearDown() override { Object::SetBillboardCamera(nullptr); }

    // Rows 0 to 2 of a world matrix are the object's X, Y and Z axes, scale included, and row 3 is
    // its position.
    static D3DXVECTOR3 Row(const Object& object, int row)
    {
        const D3DXMATRIX& m = object.GetWorldMatrix();
        return D3DXVECTOR3(m.m[row][0], m.m[row][1], m.m[row][2]);
    }
    static void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what)
    {
        EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
        EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
        EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
    }
    // One key frame keeps the animation from playing, as SingleFrameDoesNotPlay shows, so the
    // scaling set as the local matrix stays until placement.
    std::unique_ptr<Object> Make(const char* name, float scale)
    {
        ScenePack::ObjectProperties properties;
        properties.set_name(name);
        AddFrame(properties, 0, 0, 0, 0);
        std::unique_ptr<Object> object(new Object(properties));
        D3DXMATRIX scaling;
        D3DXMatrixScaling(&scaling, scale, scale, scale);
        object->SetLocalMatrix(scaling);
        return object;
    }
    void Place(Object& object)
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        object.UpdateTransform(identity);
    }

    std::unique_ptr<Camera> m_Camera;
};

TEST_F(Billboard, AroundZTurnsLocalYTowardTheCamera)
{
    const std::unique_ptr<Object> tree = Make("bb_Tree", 1.0f);
    tree->SetBillboard(true);
    Place(*tree);
    // The camera lies in direction (10, 0) in the ground plane, normalized to (1, 0, 0), so
    // turning about Z points local +Y there.
    ExpectNear(Row(*tree, 1), D3DXVECTOR3(1, 0, 0), "local +Y points at the camera in the ground plane");
    // (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
    ExpectNear(Row(*tree, 0), D3DXVECTOR3(0, -1, 0), "local X is Y x Z");
    ExpectNear(Row(*tree, 2), D3DXVECTOR3(0, 0, 1), "local Z stays up");
}

TEST_F(Billboard, FullFacingTurnsLocalYAtTheCameraKeepingScale)
{
    const std::unique_ptr<Object> sign = Make("bb2_Sign", 2.0f);
    sign->SetBillboard(true);
    sign->SetBillboardSpherical();
    Place(*sign);
    D3DXVECTOR3 toCamera(10, 0, 5);
    D3DXVec3Normalize(&toCamera, &toCamera);
    // Full facing aims +Y straight along (10, 0, 5) normalized, with the 2x scale still on each
    // axis.
    ExpectNear(Row(*sign, 1), 2.0f * toCamera, "local +Y faces the camera");
    ExpectNear(Row(*sign, 2), 2.0f * m_Camera->GetUpVector(), "local Z follows the camera's up");
}

TEST_F(Billboard, ScreenUpTurnsLocalMinusYWithTheCameraUp)
{
    const std::unique_ptr<Object> moon = Make("bb3Moon", 1.0f);
    // Unlike the two tests above, no SetBillboard call is made; the name alone is expected to turn
    // it on.
    ASSERT_TRUE(moon->IsBillboard()) << "a bb3 name makes a billboard by itself";
    Place(*moon);
    D3DXVECTOR3 up = m_Camera->GetUpVector();
    // The camera's up is tilted because it looks down from z = 5, so it is flattened onto the
    // ground plane and renormalized before comparing.
    up.z = 0;
    D3DXVec3Normalize(&up, &up);
    ExpectNear(-Row(*moon, 1), up, "local -Y along the camera's up in the ground plane");
    ExpectNear(Row(*moon, 2), D3DXVECTOR3(0, 0, 1), "local Z stays");
}
} // namespace
