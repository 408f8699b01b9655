// Units moving on the testing-mode frame clock in steps of 0.1 s, off the surface (no net):
// arrival, round paths, pushing, avoidance arcs, smooth turning, the acceleration profiles and
// the radius rules of the collision test. Each unit is linked to a manager as the manager links it.
#include "Engine/GlobalTimer.h"
#include "Engine/Object.h"
#include "LogWatch.h"
#include "LuaTestState.h"
#include "Unit.h"
#include "UnitManager.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr float kPi = 3.1415927f;

// Distance in the x–y plane only, with z left out, so it matches how these tests measure arrival
// and touching.
float Horizontal(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

class UnitMovementTest : public LuaTestState
{
protected:
    // The clock is set back to zero for every test, so speeds, steps and resume times can be
    // checked against fixed numbers. CUnit is registered before the manager and any unit are made,
    // because MakeUnit creates units as Lua objects.
    void SetUp() override
    {
        LuaTestState::SetUp();
        EnableDebugTime();
        m_pClock = GetGlobalTimer();
        m_pClock->SetSpeed(0.1f);
        m_pClock->SetTime(0.0f);
        RegisterLuaClass<CUnit>(L);
        m_pManager.reset(new UnitManager(L));
    }
    // The manager is released first, while the Lua state that holds its units' registry references
    // is still open.
    void TearDown() override
    {
        m_pManager.reset();
        Close();
    }

    // A unit of radius 1 at the point, heading +x, off the surface.
    CUnit* MakeUnit(const char* name, const D3DXVECTOR3& position, float radius = 1.0f)
    {
        // The new object is a Lua global under its name. It is pushed and stored in the registry
        // so that the unit keeps its own reference to its script object.
        CUnit* unit = NewLuaObject<CUnit>(L, name);
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        unit->SetScriptObjectReference(luaL_ref(L, LUA_REGISTRYINDEX));
        unit->SetName(name);
        unit->SetManager(m_pManager.get());
        // Priority is the number of units already managed plus one, so each later unit outranks
        // every earlier one. The push test relies on this by making the pusher second.
        unit->SetPriority(static_cast<int32_t>(m_pManager->GetUnits().size()) + 1);
        unit->SetPositionFromSurface(false);
        unit->SetRadius(radius);
        unit->ForceSetPosition(position);
        // Turning at once toward a point one metre along +x sets the heading without a smoothed
        // turn.
        unit->TurnToPositionAtOnce(position + D3DXVECTOR3(1.0f, 0.0f, 0.0f));
        // The unit is added only after its position, radius and heading are set.
        m_pManager->AddUnit(unit);
        return unit;
    }

    // One frame of the global clock. Every move or speed call in a test follows a Tick and is
    // measured against that frame.
    void Tick() { m_pClock->Update(); }

    CTimer* m_pClock = nullptr;
    std::unique_ptr<UnitManager> m_pManager;
};

TEST_F(UnitMovementTest, MoveToTheOwnPositionArrivesWithoutMovingOrTurning)
{
    CUnit* unit = MakeUnit("Hero", D3DXVECTOR3(2.0f, 3.0f, 0.0f));
    const float angle = unit->GetAngle();
    Tick();
    // The target differs only in z, so the unit counts as already there, with no step and no turn.
    unit->MoveTo(D3DXVECTOR3(2.0f, 3.0f, 7.0f));
    EXPECT_TRUE(unit->OnPosition());
    EXPECT_EQ(unit->GetPosition(), D3DXVECTOR3(2.0f, 3.0f, 0.0f));
    EXPECT_EQ(unit->GetAngle(), angle);
}

TEST_F(UnitMovementTest, MoveToWalksTheLineAtItsSpeedAndArrivesAtTheTarget)
{
    CUnit* unit = MakeUnit("Hero", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    // At speed 10 and 0.1 s a frame, each step covers one metre. The first MoveTo only builds the
    // line, the second reaches y = 1, and two more frames cover the remaining two metres.
    unit->SetSpeed(10.0f);
    const D3DXVECTOR3 target(0.0f, 3.0f, 0.0f);
    Tick();
    unit->MoveTo(target); // builds the line
    EXPECT_FALSE(unit->OnPosition());
    Tick();
    unit->MoveTo(target);
    EXPECT_NEAR(unit->GetPosition().y, 1.0f, 1e-4f);
    for (int i = 0; i < 5 && !unit->OnPosition(); ++i) {
        Tick();
        unit->MoveTo(target);
    }
    EXPECT_TRUE(unit->OnPosition());
    // Arrival lands exactly on the target, not merely near it.
    EXPECT_EQ(unit->GetPosition(), target);
}

TEST_F(UnitMovementTest, AHigherPriorityPusherSetsTheOtherAsideToJustBeyondTouching)
{
    // Made first, this unit gets priority 1 and the pusher gets 2.
    CUnit* pushed = MakeUnit("Pushed", D3DXVECTOR3(2.5f, 0.3f, 0.0f));
    CUnit* pusher = MakeUnit("Pusher", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    pusher->SetPushLowerPriority(true);
    ASSERT_GT(pusher->GetPriority(), pushed->GetPriority());
    const D3DXVECTOR3 target(10.0f, 0.0f, 0.0f);
    Tick();
    pusher->MoveTo(target);
    Tick();
    // At x = 1 the pusher is sqrt(1.5² + 0.3²) ≈ 1.53 from the pushed unit, which is less than the
    // sum of the two radii, 2.
    pusher->MoveTo(target); // one metre on: the circles overlap
    EXPECT_NEAR(pusher->GetPosition().x, 1.0f, 1e-4f);
    // 2.02 is 1.01 times the summed radii of 2.
    EXPECT_NEAR(Horizontal(pushed->GetPosition(), pusher->GetPosition()), 2.02f, 1e-4f);
    EXPECT_GT(pushed->GetPosition().y, 0.3f) << "pushed away on its own side";
    EXPECT_EQ(pushed->GetDestination().x, CUnit::kUnset);
    // The pushed unit loses its destination and waits half a second before it walks again.
    EXPECT_FLOAT_EQ(pushed->GetResumeTime(), static_cast<float>(pushed->GetClock().GetTime()) + 0.5f);

    const D3DXVECTOR3 before = pushed->GetPosition();
    // Four frames cover 0.4 s, which is still inside the wait, so every MoveTo leaves the unit
    // where it is. The fifth frame reaches 0.5 s.
    for (int i = 0; i < 4; ++i) {
        Tick();
        pushed->MoveTo(D3DXVECTOR3(-10.0f, 5.0f, 0.0f));
        EXPECT_EQ(pushed->GetPosition(), before) << "waiting, frame " << i;
    }
    Tick();
    pushed->MoveTo(D3DXVECTOR3(-10.0f, 5.0f, 0.0f));
    EXPECT_FALSE(pushed->OnPosition()) << "after half a second it walks again";
}

TEST_F(UnitMovementTest, ABlockedUnitTakesAnArcAroundTheBlockerOrStaysWhenTheArcIsBlocked)
{
    CUnit* blocker = MakeUnit("Blocker", D3DXVECTOR3(2.49f, 0.0f, 0.0f));
    CUnit* walker = MakeUnit("Walker", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    // At speed 5 a step is 0.5 m, which would bring the walker within 1.99 of the blocker, below
    // the 2 that two unit radii need.
    walker->SetSpeed(5.0f);
    const D3DXVECTOR3 target(10.0f, 0.0f, 0.0f);
    Tick();
    walker->MoveTo(target);
    Tick();
    walker->MoveTo(target); // 0.5 on would be 1.99 from the blocker
    ASSERT_EQ(walker->GetState(), UnitState::Resolve);
    EXPECT_EQ(walker->GetPath().GetKind(), PathKind::Arc);
    const D3DXVECTOR3 from(0.0f, 0.0f, 0.0f); // the blocked step is taken back before the arc is built
    // The arc is centred on the blocker, with a radius of 1.01 × 2.49 ≈ 2.515 from the start
    // point.
    const float radius = 1.01f * Horizontal(from, blocker->GetPosition());
    EXPECT_NEAR(Horizontal(walker->GetPosition(), blocker->GetPosition()), radius, 1e-3f) << "one step on the arc";
    const D3DXVECTOR3 ahead(1.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 toBlocker = blocker->GetPosition() - from;
    // a is the angle between the heading and the direction to the blocker. It is 0 here, so the
    // expected sweep is π.
    const float a = std::acos(D3DXVec3Dot(&ahead, &toBlocker) / D3DXVec3Length(&toBlocker));
    const float sweep = walker->GetPath().GetLength() / radius;
    // Either bound of the sweep is allowed 20 percent either way. The floor of 0.5 applies when π
    // − 2a would fall lower.
    EXPECT_GE(sweep, 0.8f * std::max(0.5f, kPi - 2.0f * a) - 1e-4f);
    EXPECT_LE(sweep, 1.2f * std::max(0.5f, kPi - 2.0f * a) + 1e-4f);

    // This second scene sits 20 m down the y axis, clear of the first. At speed 1 the 0.1 m step
    // would put Stuck 1.9 from Wall.
    CUnit* stuck = MakeUnit("Stuck", D3DXVECTOR3(0.0f, -20.0f, 0.0f));
    MakeUnit("Wall", D3DXVECTOR3(2.0f, -20.0f, 0.0f));
    // Behind is about 1.41 from Stuck, beside where the arc around Wall would begin.
    MakeUnit("Behind", D3DXVECTOR3(-1.0f, -19.0f, 0.0f));
    stuck->SetSpeed(1.0f);
    Tick();
    stuck->MoveTo(D3DXVECTOR3(10.0f, -20.0f, 0.0f));
    Tick();
    stuck->MoveTo(D3DXVECTOR3(10.0f, -20.0f, 0.0f));
    EXPECT_EQ(stuck->GetState(), UnitState::Resolve);
    EXPECT_EQ(stuck->GetPosition(), D3DXVECTOR3(0.0f, -20.0f, 0.0f)) << "the first step on the arc overlaps";
}

TEST_F(UnitMovementTest, FollowRoundPathCirclesTheCentreToTheEndAndStartsAgainForANewEnd)
{
    CUnit* unit = MakeUnit("Rounder", D3DXVECTOR3(5.0f, 0.0f, 0.0f));
    // At speed 5 a step is 0.5 m. A quarter circle of radius 5 is about 7.85 m, which needs about
    // 16 frames, hence the bounds of 15 and 17.
    unit->SetSpeed(5.0f);
    const D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 end(0.0f, 5.0f, 0.0f);
    Tick();
    unit->FollowRoundPath(centre, end); // builds the way
    EXPECT_FALSE(unit->OnPosition());
    EXPECT_EQ(unit->GetPosition(), D3DXVECTOR3(5.0f, 0.0f, 0.0f));
    int frames = 0;
    float heading = 0.0f;
    while (!unit->OnPosition() && frames < 40) {
        Tick();
        unit->FollowRoundPath(centre, end);
        ++frames;
        EXPECT_NEAR(Horizontal(unit->GetPosition(), centre), 5.0f, 0.1f) << "on the circle, frame " << frames;
        const float around = std::atan2(unit->GetPosition().y, unit->GetPosition().x);
        // Since the angle around the centre never decreases, the unit goes anticlockwise from +x
        // to +y.
        EXPECT_GE(around, heading - 1e-4f) << "the short way, anticlockwise, frame " << frames;
        heading = around;
    }
    EXPECT_TRUE(unit->OnPosition());
    EXPECT_EQ(unit->GetPosition(), end);
    EXPECT_GE(frames, 15) << "a quarter circle of 7.85 at 0.5 a frame";
    EXPECT_LE(frames, 17);

    // A new end starts a new way from where the unit stands; a step ends giving way.
    unit->SetState(UnitState::Avoid);
    Tick();
    ASSERT_EQ(Run("Rounder:FollowRoundPathPos(0, 0, 0, -3, 0, 0)"), "");
    EXPECT_EQ(unit->GetState(), UnitState::Moving);
    EXPECT_FALSE(unit->OnPosition());
    EXPECT_EQ(unit->GetPosition(), end);
    // From (0, 5) to (−3, 0) the short way stays in the quadrant where x ≤ 0 and y ≥ 0. The loop
    // gives up after 60 frames.
    for (frames = 0; frames < 60 && !unit->OnPosition(); ++frames) {
        Tick();
        unit->FollowRoundPath(centre, D3DXVECTOR3(-3.0f, 0.0f, 0.0f));
        EXPECT_LE(unit->GetPosition().x, 1e-4f) << "the short way, frame " << frames;
        EXPECT_GE(unit->GetPosition().y, -1e-4f) << "the short way, frame " << frames;
    }
    EXPECT_TRUE(unit->OnPosition());
    EXPECT_EQ(unit->GetPosition(), D3DXVECTOR3(-3.0f, 0.0f, 0.0f));
}

TEST_F(UnitMovementTest, FollowRoundPathStepsAroundABlockerThenTakesItsRoundWayAgain)
{
    const D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 end(5.0f, 0.0f, 0.0f);
    CUnit* unit = MakeUnit("Rounder", D3DXVECTOR3(0.0f, -5.0f, 0.0f));
    // (3.54, −3.54) is about 5 from the centre at −45°, which lies on the quarter circle from (0,
    // −5) to (5, 0).
    MakeUnit("Blocker", D3DXVECTOR3(3.54f, -3.54f, 0.0f)); // half way round
    unit->SetSpeed(5.0f);
    bool resolved = false;
    bool backOnTheWay = false;
    // Frame 0 is always run because the first call only builds the way. After that the loop stops
    // on arrival or after 120 frames.
    for (int frame = 0; frame < 120 && (frame == 0 || !unit->OnPosition()); ++frame) {
        Tick();
        unit->FollowRoundPath(centre, end);
        if (unit->GetState() == UnitState::Resolve) {
            resolved = true;
            EXPECT_EQ(unit->GetPath().GetKind(), PathKind::Arc) << "around the blocker, frame " << frame;
        } else if (resolved) {
            // Set only on a frame that is not in Resolve and comes after at least one frame that
            // was.
            backOnTheWay = true;
        }
    }
    EXPECT_TRUE(resolved) << "the unit met the blocker";
    EXPECT_TRUE(backOnTheWay) << "and took its round way again";
    EXPECT_TRUE(unit->OnPosition());
    EXPECT_EQ(unit->GetPosition(), end);
}

TEST_F(UnitMovementTest, NegativeRadiiNeverCollide)
{
    // With a radius of −100 the unit reports no collision and overlaps nobody, even at 0.5 m from
    // another unit.
    CUnit* ghost = MakeUnit("Ghost", D3DXVECTOR3(0.0f, 0.0f, 0.0f), -100.0f);
    MakeUnit("Other", D3DXVECTOR3(0.5f, 0.0f, 0.0f));
    EXPECT_FALSE(ghost->DetectCollisions());
    EXPECT_FALSE(m_pManager->IsOverlappingAnyUnit(ghost));
    // Pushing is turned on so that the test shows a negative radius pushes nobody as well.
    ghost->SetPushLowerPriority(true);
    Tick();
    ghost->MoveTo(D3DXVECTOR3(5.0f, 0.0f, 0.0f));
    Tick();
    ghost->MoveTo(D3DXVECTOR3(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(ghost->GetState(), UnitState::Moving);
    // Index 1 is Other, the second unit added.
    EXPECT_EQ(m_pManager->GetUnits()[1]->GetPosition(), D3DXVECTOR3(0.5f, 0.0f, 0.0f)) << "nobody is pushed";
}

TEST_F(UnitMovementTest, SmoothTurnsTakeTheShortWayAndSnapWhenWithinOneFrame)
{
    CUnit* unit = MakeUnit("Hero", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    Tick();
    const float start = unit->GetAngle();
    // One frame's turn is 0.1 s times the rotation speed.
    const float step = 0.1f * unit->GetRotationSpeed();
    // A target 350° ahead is the same as 10° behind, so the unit turns one step the negative way.
    const float turned = unit->RotateTowards(start + 350.0f * kPi / 180.0f);
    EXPECT_NEAR(turned, start - step, 1e-4f) << "350 degrees one way are 10 the other";
    const float small = unit->GetAngle() - step * 0.5f;
    // A target only half a step away is reached exactly in this frame.
    EXPECT_FLOAT_EQ(unit->RotateTowards(small), small);
}

TEST_F(UnitMovementTest, AutomaticAccelerationPeaksBelowTheMaximumOnAShortWay)
{
    const struct
    {
        float length;
        // A 10 m way peaks near 5.5. A 40 m way is long enough to reach the cap of 10.
        float peak;
    } cases[] = {{10.0f, 5.5f}, {40.0f, 10.0f}};
    for (const auto& c : cases) {
        // The units are placed at y = 1000 and y = 4000, far enough apart that they never meet.
        CUnit* unit = MakeUnit(c.length < 20.0f ? "Short" : "Long", D3DXVECTOR3(0.0f, 100.0f * c.length, 0.0f));
        unit->SetUseAcceleration(true);
        const D3DXVECTOR3 target = unit->GetPosition() + D3DXVECTOR3(c.length, 0.0f, 0.0f);
        float peak = 0.0f;
        // The loop allows up to 400 frames and always runs frame 0, which only builds the line.
        for (int i = 0; i < 400 && (i == 0 || !unit->OnPosition()); ++i) {
            Tick();
            unit->MoveTo(target);
            if (i > 0) // the first step only builds the line
                peak = std::max(peak, unit->GetSpeed());
        }
        EXPECT_TRUE(unit->OnPosition()) << c.length;
        EXPECT_NEAR(peak, c.peak, 0.35f) << c.length;
        EXPECT_LE(peak, 10.0f) << c.length;
    }
}

TEST_F(UnitMovementTest, ManualAccelerationChangesBySquaredRangeOverTwiceTheDistanceAndStopsAtTheGoal)
{
    CUnit* unit = MakeUnit("Hero", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(unit->SetAccelerationType("Manual"));
    unit->SetUseAcceleration(true);
    unit->SetSpeed(1.0f);
    unit->SetDestSpeed(10.0f);
    // The rate is 81 / 20 = 4.05 per second, so one frame adds 0.405 and takes the speed from 1 to
    // 1.405.
    const float rate = (10.0f - 1.0f) * (10.0f - 1.0f) / (2.0f * 10.0f);
    Tick();
    unit->UpdateSpeed();
    EXPECT_NEAR(unit->GetSpeed(), 1.0f + 0.1f * rate, 1e-4f);
    // About 2.2 s, or 23 frames, reach 10. The remaining frames show that the speed holds at the
    // destination speed and does not overshoot.
    for (int i = 0; i < 40; ++i) {
        Tick();
        unit->UpdateSpeed();
    }
    EXPECT_FLOAT_EQ(unit->GetSpeed(), 10.0f);
    unit->SetDecelerationDist(5.0f);
    unit->SetDestSpeed(2.0f);
    Tick();
    unit->UpdateSpeed();
    // The drop per second is twice the earlier rate, 8.1, which is 81 over twice the 5 m
    // deceleration distance. One frame takes off 0.81, leaving 9.19.
    EXPECT_NEAR(unit->GetSpeed(), 10.0f - 0.1f * 2.0f * rate, 1e-4f);
}

TEST_F(UnitMovementTest, LinkRefusesTheRootDummyAndItsAncestors)
{
    Object parent("Parent");
    // Root hangs under a parent on the stack. Both root and prop are deleted by hand at the end of
    // the test.
    Object* root = new Object("Root");
    parent.AddChild(root);
    Object* prop = new Object("Prop");
    CUnit* unit = MakeUnit("Hero", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    unit->SetRootDummy(root);
    // The root dummy and its ancestor are both refused, and each refusal writes exactly one log
    // message.
    for (Object* refused : {root, &parent}) {
        const LogWatch log;
        EXPECT_FALSE(unit->LinkObject(refused));
        EXPECT_EQ(log.Messages().size(), 1u);
    }
    // A refused link leaves the hierarchy as it was.
    EXPECT_EQ(root->GetParent(), &parent);
    EXPECT_TRUE(unit->LinkObject(prop));
    // An accepted object is attached under the root dummy.
    EXPECT_EQ(prop->GetParent(), root);
    // The unit is removed first. Then prop and root are each detached before they are deleted, and
    // root goes before its stack parent leaves scope.
    m_pManager->DeleteUnit(unit);
    root->RemoveChild(prop);
    delete prop;
    parent.RemoveChild(root);
    delete root;
}

} // namespace
