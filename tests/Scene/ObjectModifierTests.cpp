// The rotating modifiers: the spin modes on a translated child, stopping and the angle range;
// the head that turns to the camera through its wait, turn, look and turn back, out of reach
// and with no camera applied yet. Clocks are manual and rand() is seeded.
#include "Engine/Camera.h"
#include "Engine/Object.h"
#include "Engine/RotateToCameraModifier.h"
#include "Engine/RotationModifier.h"
#include "ManualClock.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
constexpr float kPi = 3.14159265f;

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Row 3 of a D3DX matrix is the translation; rows 0 to 2 are the axes.
D3DXVECTOR3 Row(const D3DXMATRIX& m, int row)
{
    return D3DXVECTOR3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

void ExpectVectorNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A parent at (10, 0, 0) with a child at (0, 5, 0) under it; one frame of the scene's update
// recomputes both world matrices and runs the child's modifiers.
struct SpinScene
{
    ManualClock clock;
    std::unique_ptr<Object> parent{new Object("Parent")};
    std::unique_ptr<Object> child{new Object("Child")};
    SpinScene()
    {
        parent->SetLocalMatrix(Translation(10.0f, 0.0f, 0.0f));
        child->SetLocalMatrix(Translation(0.0f, 5.0f, 0.0f));
        parent->AddChild(child.get());
    }
    // World matrices are recomputed before Update runs the modifiers, so each rotation starts from
    // the matrix the animation just produced.
    void Frame()
    {
        parent->UpdateTransform(Identity());
        parent->Update();
    }
};

TEST(RotationModifier, ModesRotateAboutTheirAxisNumerically)
{
    const struct
    {
        const char* rule;
        int mode;
        D3DXVECTOR3 position;
        D3DXVECTOR3 xAxis;
    } cases[] = {
        {"local: turns in place about its own origin", CRotationModifier::ModeLocal, {10, 5, 0}, {0, 1, 0}},
        {"world: swings about the world origin", CRotationModifier::ModeWorld, {-5, 10, 0}, {0, 1, 0}},
        {"local under the parent: the offset turns inside the parent's frame",
         CRotationModifier::ModeLocalUnderParent,
         {5, 0, 0},
         {0, 1, 0}},
        {"an unknown mode leaves the object as its update made it", 3, {10, 5, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SpinScene scene;
        // Seeded before constructing the modifier, which draws a random starting phase (see
        // StartsAtARandomPhase below), so each case is reproducible.
        std::srand(1);
        CRotationModifier spin(&scene.clock);
        spin.SetMode(c.mode);
        spin.SetSpeed(kPi / 2.0f);
        // Clears that random phase, so after one second the angle is exactly speed times time:
        // pi/2.
        spin.ResetTime();
        scene.child->AddModifier(&spin);
        scene.clock.Advance(1.0);
        scene.Frame();
        const D3DXMATRIX& world = scene.child->GetWorldMatrix();
        // Worked positions for 90 degrees about Z: local keeps (10, 5, 0); world turns (10, 5, 0)
        // into (-5, 10, 0); under the parent the offset (0, 5, 0) becomes (-5, 0, 0), plus the
        // parent's 10 in x gives (5, 0, 0).
        ExpectVectorNear(Row(world, 3), c.position, 1e-4f, c.rule);
        ExpectVectorNear(Row(world, 0), c.xAxis, 1e-5f, c.rule);
        ExpectVectorNear(Row(world, 2), D3DXVECTOR3(0, 0, 1), 1e-5f, c.rule);
        // Only modes 0 to 2 advance the angle checked below; mode 3 is expected to leave the world
        // matrix as the update made it.
        if (c.mode <= 2) {
            EXPECT_NEAR(spin.GetAngle(), kPi / 2.0f, 1e-5f) << c.rule;
        }
    }
}

TEST(RotationModifier, AxesAndAnglesFollowTheSetters)
{
    SpinScene scene;
    std::srand(2);
    CRotationModifier spin(&scene.clock);
    EXPECT_EQ(spin.GetAxis(), CRotationModifier::AxisZ);
    // 5 and -1 both lie outside 0 to 2, so the axis must stay Z after these two calls.
    spin.SetAxis(5);
    spin.SetAxis(-1);
    EXPECT_EQ(spin.GetAxis(), CRotationModifier::AxisZ) << "an axis outside 0 to 2 is ignored";
    spin.SetAxis(CRotationModifier::AxisX);
    spin.SetLocalMode();
    spin.SetSpeed(1.0f);
    // A set angle adds to the time term, so 0.5 + 0.5 s * 1 rad/s = 1.0.
    spin.SetAngle(0.5f);
    scene.child->AddModifier(&spin);
    scene.clock.Advance(0.5);
    scene.Frame();
    EXPECT_NEAR(spin.GetAngle(), 1.0f, 1e-5f) << "half a radian set, then half a second at 1 rad/s";
    // About its own X axis by 1 radian: Y turns towards Z.
    ExpectVectorNear(Row(scene.child->GetWorldMatrix(), 1), D3DXVECTOR3(0, std::cos(1.0f), std::sin(1.0f)), 1e-5f,
                     "Y axis after 1 radian about X");

    // A long run stays within one turn.
    scene.clock.Advance(1.0e6);
    // A million seconds at 1 rad/s is far beyond 2 pi, so this checks that the angle is wrapped
    // into [0, 2 pi).
    scene.Frame();
    EXPECT_GE(spin.GetAngle(), 0.0f);
    EXPECT_LT(spin.GetAngle(), 2.0f * kPi);
}

TEST(RotationModifier, StartsAtARandomPhaseAndStopsAtSpeedZero)
{
    SpinScene scene;
    std::srand(3);
    CRotationModifier first(&scene.clock);
    // Both phases come from the same seeded rand() sequence one after the other, so they differ.
    CRotationModifier second(&scene.clock);
    scene.child->AddModifier(&first);
    scene.Frame();
    const float firstAngle = first.GetAngle();
    scene.child->RemoveModifier(&first);
    scene.child->AddModifier(&second);
    scene.Frame();
    EXPECT_NE(firstAngle, second.GetAngle()) << "each spinning object has its own phase";
    scene.child->RemoveModifier(&second);

    CRotationModifier spin(&scene.clock);
    spin.SetSpeed(0.0f);
    EXPECT_TRUE(spin.IsStopped());
    scene.child->AddModifier(&spin);
    scene.clock.Advance(3.0);
    scene.Frame();
    const D3DXMATRIX animated = Translation(10.0f, 5.0f, 0.0f);
    // Byte comparison: a stopped spin must leave the matrix exactly as composed, parent (10, 0, 0)
    // times child (0, 5, 0).
    EXPECT_EQ(0, memcmp(&scene.child->GetWorldMatrix(), &animated, sizeof animated))
        << "a stopped spin keeps the world matrix of the animation";

    spin.SetSpeed(1.0f);
    EXPECT_FALSE(spin.IsStopped());
    spin.Stop();
    scene.Frame();
    EXPECT_EQ(0, memcmp(&scene.child->GetWorldMatrix(), &animated, sizeof animated)) << "stopped by Stop";
    spin.Resume();
    scene.Frame();
    EXPECT_NE(0, memcmp(&scene.child->GetWorldMatrix(), &animated, sizeof animated)) << "spinning again";
}

// A head at the origin looking along +Y, a camera placed by the test and applied as the scene
// applies its camera, and the modifier bound to the default tuning values. Frames of 10 ms.
class RotateToCamera : public ::testing::Test
{
protected:
    static constexpr float kFrame = 0.01f;

    void SetUp() override
    {
        // Seeded before the modifier is built, so its drawn wait and look time are the same in
        // each run.
        std::srand(7);
        clock.SetFrameTime(kFrame);
        modifier.reset(new CRotateToCameraModifier(&clock));
        // Reads the SkeletonHeads tuning values and stays bound to them, so later changes made
        // through NotifyChanged reach the modifier.
        modifier->BindTuning(tuning, "SkeletonHeads");
        head->AddModifier(modifier.get());
        PlaceCamera(30.0f, 100.0f, 0.0f);
    }

    void PlaceCamera(float x, float y, float z)
    {
        camera->SetLocalMatrix(Translation(x, y, z));
        camera->UpdateTransform(Identity());
        // Apply makes this the current camera that the modifier looks at; WithoutACurrentCamera
        // expects resetting it to leave none current.
        camera->Apply();
    }

    // One frame: the head's world matrix recomputed from its animation, then the modifier.
    void Frame()
    {
        clock.Advance(kFrame);
        head->UpdateTransform(Identity());
        head->Update();
    }

    // Frames until the predicate holds, at most the given seconds; the seconds taken.
    template <typename Predicate> float RunUntil(Predicate done, float limit)
    {
        float elapsed = 0.0f;
        // The predicate is checked before each frame, so an already-true predicate returns 0; the
        // 0.01 sums drift a little, which is why the tests allow two frames of error.
        while (!done() && elapsed < limit) {
            Frame();
            elapsed += kFrame;
        }
        return elapsed;
    }

    ManualClock clock;
    ::TuningControl::TuningControl tuning;
    std::unique_ptr<CRotateToCameraModifier> modifier;
    std::unique_ptr<Object> head{new Object("Head")};
    std::unique_ptr<Camera> camera{new Camera("Camera01")};
};

TEST_F(RotateToCamera, TuningValuesAreConvertedAndArmTheFirstWait)
{
    EXPECT_FLOAT_EQ(modifier->GetCameraDistance(), 5000.0f);
    EXPECT_FLOAT_EQ(modifier->GetAngleSpeed(), 200.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(modifier->GetViewAngle(), 60.0f * 0.017453292f);
    EXPECT_TRUE(modifier->GetLookSeveralTimes());
    EXPECT_GE(modifier->GetLookTime(), 3.0f);
    EXPECT_LE(modifier->GetLookTime(), 6.0f);
    // A negative time is the wait still to run: 2 to 10 s, counted up toward 0.
    EXPECT_LE(modifier->GetTime(), -2.0);
    EXPECT_GE(modifier->GetTime(), -10.0);

    *tuning.GetLiveValue("SkeletonHeads.ViewAngle") = 90.0f;
    tuning.NotifyChanged("SkeletonHeads.ViewAngle");
    *tuning.GetLiveValue("SkeletonHeads.LookSeveralTimes") = 0.0f;
    tuning.NotifyChanged("SkeletonHeads.LookSeveralTimes");
    EXPECT_FLOAT_EQ(modifier->GetViewAngle(), 90.0f * 0.017453292f);
    EXPECT_FALSE(modifier->GetLookSeveralTimes());
}

TEST_F(RotateToCamera, AFullLookWaitsTurnsInLooksAndTurnsBack)
{
    const float wait = static_cast<float>(-modifier->GetTime());
    const float lookTime = modifier->GetLookTime();
    // alpha = atan2(30, 100) = 0.29 rad; at 200 deg/s (3.49 rad/s) the turn takes about 0.084 s,
    // eight or nine frames.
    const float alpha = std::atan2(30.0f, 100.0f);
    const float turn = alpha / modifier->GetAngleSpeed();

    const D3DXMATRIX still = Identity();
    const float waited = RunUntil([&] { return modifier->GetLookAmount() > 0.0f; }, 20.0f);
    EXPECT_NEAR(waited, wait, 2 * kFrame) << "the head waits the drawn wait time";
    const float turnedIn = RunUntil([&] { return modifier->GetLookAmount() >= 1.0f; }, 5.0f);
    EXPECT_NEAR(turnedIn, turn, 2 * kFrame) << "the turn takes alpha / angle speed";

    // Fully turned: its +Y axis points at the camera and the matrix stays a rotation.
    const D3DXMATRIX& world = head->GetWorldMatrix();
    D3DXVECTOR3 toCamera(30.0f, 100.0f, 0.0f);
    D3DXVec3Normalize(&toCamera, &toCamera);
    ExpectVectorNear(Row(world, 1), toCamera, 1e-4f, "+Y onto the camera");
    for (int row = 0; row < 3; ++row) {
        const D3DXVECTOR3 axis = Row(world, row);
        EXPECT_NEAR(D3DXVec3Length(&axis), 1.0f, 1e-4f) << "row " << row;
    }
    ExpectVectorNear(Row(world, 3), D3DXVECTOR3(0, 0, 0), 1e-5f, "the head stays where it is");

    const float looked = RunUntil([&] { return modifier->GetLookAmount() < 1.0f; }, 10.0f);
    // The look time is counted from the start of the turn-in, so the turn and the time spent fully
    // turned add up to it.
    EXPECT_NEAR(looked + turnedIn, lookTime, 2 * kFrame) << "looks until the look time";
    const float turnedOut = RunUntil([&] { return modifier->GetLookAmount() <= 0.0f; }, 5.0f);
    EXPECT_NEAR(turnedOut, turn, 2 * kFrame);
    // Turned fully back, the modifier must leave the animation's identity matrix byte for byte.
    EXPECT_EQ(0, memcmp(&head->GetWorldMatrix(), &still, sizeof still)) << "back to the animation's matrix";
    EXPECT_LT(modifier->GetTime(), 0.0) << "looking several times: a new wait is armed";
    // The shortest wait that can be drawn is 2 s, so the next look cannot start before then.
    EXPECT_GT(RunUntil([&] { return modifier->GetLookAmount() > 0.0f; }, 20.0f), 1.9f) << "and the head looks again";
}

TEST_F(RotateToCamera, StraightAlongTheAxisTheTurnTakesOneFrame)
{
    PlaceCamera(0.0f, 100.0f, 0.0f);
    RunUntil([&] { return modifier->GetTime() >= 0.0; }, 20.0f);
    Frame();
    // With the camera straight along +Y, alpha is 0, so turning in finishes within a single frame
    // and the amount is exactly 1.
    EXPECT_EQ(modifier->GetLookAmount(), 1.0f) << "turning in at alpha 0";
    RunUntil([&] { return modifier->GetLookAmount() < 1.0f; }, 10.0f);
    EXPECT_EQ(modifier->GetLookAmount(), 0.0f) << "turning out at alpha 0";
}

TEST_F(RotateToCamera, OutOfReachTheWaitIsArmedAgainEveryFrame)
{
    const struct
    {
        const char* rule;
        D3DXVECTOR3 camera;
    } cases[] = {
        {"behind the head (alpha beyond the view angle)", {0.0f, -100.0f, 0.0f}},
        {"in view but beyond the camera distance", {0.0f, 6000.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        PlaceCamera(c.camera.x, c.camera.y, c.camera.z);
        // 1500 frames is 15 s, longer than the longest wait of 10 s, so a wait that ran out would
        // show up here; the two cases share one fixture, and the second goes on from the first's
        // state.
        for (int frame = 0; frame < 1500; ++frame) {
            Frame();
            ASSERT_EQ(modifier->GetLookAmount(), 0.0f) << c.rule << ", frame " << frame;
            // Re-armed at -2 s or less and then advanced by one frame, the time can never rise
            // above -2 + kFrame.
            ASSERT_LE(modifier->GetTime(), -2.0 + kFrame) << c.rule << ", frame " << frame;
        }
    }
}

TEST_F(RotateToCamera, LookingOnceWaitsForTheCameraToLeaveAndComeBack)
{
    *tuning.GetLiveValue("SkeletonHeads.LookSeveralTimes") = 0.0f;
    tuning.NotifyChanged("SkeletonHeads.LookSeveralTimes");
    RunUntil([&] { return modifier->GetLookAmount() >= 1.0f; }, 20.0f);
    RunUntil([&] { return modifier->GetLookAmount() <= 0.0f; }, 20.0f);
    // Returning more than 29 s means the 30 s limit was reached without a second look.
    EXPECT_GT(RunUntil([&] { return modifier->GetLookAmount() > 0.0f; }, 30.0f), 29.0f)
        << "one look per approach of the camera";

    PlaceCamera(0.0f, -100.0f, 0.0f);
    // One frame with the camera behind the head counts as the camera having left.
    Frame();
    PlaceCamera(30.0f, 100.0f, 0.0f);
    // A fresh wait is at most 10 s, so a look must start within 10.5 s.
    EXPECT_LT(RunUntil([&] { return modifier->GetLookAmount() > 0.0f; }, 30.0f), 10.5f)
        << "after the camera left and came back it looks again";
}

TEST_F(RotateToCamera, WithoutACurrentCameraNothingHappens)
{
    // Destroying the only camera is expected to leave no current camera, which the assert checks.
    camera.reset();
    ASSERT_EQ(Camera::GetCurrent(), nullptr);
    const D3DXMATRIX placed = Translation(1.0f, 2.0f, 3.0f);
    head->SetLocalMatrix(placed);
    for (int frame = 0; frame < 1500; ++frame)
        Frame();
    // With no camera the modifier must leave the world matrix byte-for-byte equal to the local
    // placement.
    EXPECT_EQ(0, memcmp(&head->GetWorldMatrix(), &placed, sizeof placed));
    EXPECT_EQ(modifier->GetLookAmount(), 0.0f);
}
} // namespace
