/*
 * Tests MotionProfile's planning. MoveTo turns a target into segments (phase, length, sign) that
 * GetSegments exposes, and Update or Step plays them against time. Plan copies those segments so
 * they can be compared, and PlayOut runs a profile in small steps until it stops. The numbers fit
 * a profile built as (start 0, top speed 2, rate 1, rate 1), with segment lengths in seconds. For
 * a 10 m move, accelerating to 2 takes 2 s over 2 m, decelerating does the same, and the remaining
 * 6 m cruise takes 3 s.
 */
#include "MotionProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Length is a duration: the 10 m case expects 2, 3 and 2 seconds.
struct Planned
{
    MotionSegment::Phase phase;
    float length;
    float sign;
};

std::vector<Planned> Plan(const MotionProfile& profile)
{
    std::vector<Planned> plan;
    for (const MotionSegment& segment : profile.GetSegments())
        plan.push_back({segment.phase, segment.length, segment.sign});
    return plan;
}

void ExpectPlan(const MotionProfile& profile, const std::vector<Planned>& expected)
{
    const std::vector<Planned> plan = Plan(profile);
    ASSERT_EQ(plan.size(), expected.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].phase, expected[i].phase) << i;
        // Lengths such as root 2 come out of float arithmetic, hence the tolerance.
        EXPECT_NEAR(plan[i].length, expected[i].length, 1e-5f) << i;
        EXPECT_EQ(plan[i].sign, expected[i].sign) << i;
    }
}

// Plays the profile in small steps until it stops; the most steps it may take.
void PlayOut(MotionProfile& profile, float step = 0.01f)
{
    // The cap of 100000 steps (1000 s at 0.01) ends the loop for a profile that never stops, so
    // the checks fail instead of hanging.
    for (int i = 0; i < 100000 && profile.IsMoving(); ++i)
        profile.Update(step);
}

TEST(MotionProfile, PlansFromRest)
{
    struct Case
    {
        const char* rule;
        float target;
        std::vector<Planned> plan;
    };
    // For a 2 m move, each half covers 1 m at rate 1: t = sqrt(2 * 1 / 1), which is root 2 seconds
    // at a peak speed of root 2.
    const float root2 = std::sqrt(2.0f);
    const std::vector<Case> cases = {
        {"far: accelerate, cruise, decelerate",
         10.0f,
         {{MotionSegment::Accelerate, 2, 1}, {MotionSegment::Cruise, 3, 1}, {MotionSegment::Decelerate, 2, 1}}},
        {"near: a triangle with peak speed root 2",
         2.0f,
         {{MotionSegment::Accelerate, root2, 1}, {MotionSegment::Decelerate, root2, 1}}},
        {"just the full-speed distance: no cruise",
         4.0f,
         {{MotionSegment::Accelerate, 2, 1}, {MotionSegment::Decelerate, 2, 1}}},
        {"backwards",
         -10.0f,
         {{MotionSegment::Accelerate, 2, -1}, {MotionSegment::Cruise, 3, -1}, {MotionSegment::Decelerate, 2, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        MotionProfile profile(0.0f, 2.0f, 1.0f, 1.0f);
        profile.MoveTo(c.target);
        ExpectPlan(profile, c.plan);
        EXPECT_TRUE(profile.IsMoving());
        PlayOut(profile);
        // Fine steps still end slightly off the target, because speed is updated before position.
        EXPECT_NEAR(profile.GetPosition(), c.target, 0.03f);
        EXPECT_FALSE(profile.IsMoving());
        EXPECT_NEAR(profile.GetSpeed(), 0.0f, 1e-5f);
    }
}

TEST(MotionProfile, TheCurrentTargetChangesNothingEvenWhileMoving)
{
    MotionProfile profile(0.0f, 2.0f, 1.0f, 1.0f);
    profile.MoveTo(10.0f);
    // 2.5 s is the 2 s acceleration plus 0.5 s of cruising, so the move is in progress.
    profile.Update(2.5f);
    MotionProfile twin = profile;
    profile.MoveTo(10.0f);
    ExpectPlan(profile, Plan(twin));
    profile.Update(1.0f);
    twin.Update(1.0f);
    // An exact comparison: if retargeting had reset the time into the segment, the two positions
    // would differ.
    EXPECT_EQ(profile.GetPosition(), twin.GetPosition()) << "the time into the segment is kept";
}

TEST(MotionProfile, RetargetingBehindBrakesFirstThenMovesBack)
{
    MotionProfile profile(0.0f, 2.0f, 1.0f, 1.0f);
    profile.MoveTo(10.0f);
    // From rest at 10, MoveTo(20) accelerates for 2 s and then cruises. 300 steps of 0.01 s leave
    // the profile 1 s into the cruise, near position 14 at speed 2.
    PlayOut(profile, 0.01f);
    profile.MoveTo(20.0f);
    for (int i = 0; i < 300; ++i)
        profile.Update(0.01f);
    ASSERT_NEAR(profile.GetSpeed(), 2.0f, 1e-3f) << "cruising forwards";
    const float position = profile.GetPosition();
    profile.MoveTo(position - 5.0f);
    const std::vector<Planned> plan = Plan(profile);
    ASSERT_GE(plan.size(), 2u);
    EXPECT_EQ(plan[0].phase, MotionSegment::Decelerate);
    EXPECT_EQ(plan[0].sign, 1.0f) << "braking keeps the current direction";
    // Braking from speed 2 at rate 1 takes 2 s and covers 2 * 2 / (2 * 1) = 2 m, the overshoot
    // checked below.
    EXPECT_NEAR(plan[0].length, 2.0f, 1e-4f);
    for (size_t i = 1; i < plan.size(); ++i)
        EXPECT_EQ(plan[i].sign, -1.0f) << i;
    // Tracks the furthest point forward, to measure the overshoot past the retarget point.
    float furthest = position;
    for (int i = 0; i < 100000 && profile.IsMoving(); ++i) {
        profile.Update(0.01f);
        furthest = std::max(furthest, profile.GetPosition());
    }
    EXPECT_NEAR(furthest, position + 2.0f, 0.05f) << "the stopping distance from speed 2";
    EXPECT_NEAR(profile.GetPosition(), position - 5.0f, 0.05f);

    // A target closer than the stopping distance in the same direction also stops first.
    MotionProfile near(0.0f, 2.0f, 1.0f, 1.0f);
    // After 3 s the speed is 2, so the stopping distance of 2 m exceeds the 1 m left to the
    // target.
    near.MoveTo(100.0f);
    near.Update(3.0f);
    near.MoveTo(near.GetPosition() + 1.0f);
    EXPECT_EQ(Plan(near)[0].phase, MotionSegment::Decelerate);
    EXPECT_NEAR(Plan(near)[0].length, 2.0f, 1e-4f);
}

TEST(MotionProfile, SettersStopOrAreIgnored)
{
    struct Case
    {
        const char* rule;
        // Captureless lambdas convert to this plain function pointer.
        void (*set)(MotionProfile&);
        bool stops;
    };
    const std::vector<Case> cases = {
        {"acceleration 0 is ignored", [](MotionProfile& p) { p.SetAcceleration(0.0f); }, false},
        {"deceleration -1 is ignored", [](MotionProfile& p) { p.SetDeceleration(-1.0f); }, false},
        {"a new acceleration stops", [](MotionProfile& p) { p.SetAcceleration(2.0f); }, true},
        {"a new deceleration stops", [](MotionProfile& p) { p.SetDeceleration(2.0f); }, true},
        {"a new speed limit stops", [](MotionProfile& p) { p.SetMaxSpeed(3.0f); }, true},
        {"stop", [](MotionProfile& p) { p.Stop(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        MotionProfile profile(0.0f, 2.0f, 1.0f, 1.0f);
        profile.MoveTo(10.0f);
        // After 1 s at rate 1 the speed is 1; each setter must leave it there.
        profile.Update(1.0f);
        c.set(profile);
        EXPECT_EQ(profile.IsMoving(), !c.stops);
        // A stopping setter moves the target to the current position; an ignored one keeps 10.
        EXPECT_EQ(profile.GetTarget(), c.stops ? profile.GetPosition() : 10.0f);
        EXPECT_EQ(profile.GetSpeed(), 1.0f) << "the speed is left as it was";
    }
    MotionProfile profile(0.0f, 2.0f, 1.0f, 1.0f);
    profile.MoveTo(10.0f);
    profile.Update(1.0f);
    // SetPosition moves both the position and the target and ends the move.
    profile.SetPosition(-3.0f);
    EXPECT_EQ(profile.GetPosition(), -3.0f);
    EXPECT_EQ(profile.GetTarget(), -3.0f);
    EXPECT_FALSE(profile.IsMoving());
}

// The speed is updated before the position, so a move played in large steps ends near, not
// exactly at, its target; Step plays one segment at most.
TEST(MotionProfile, LargeStepsEndNearTheTargetAndStepPlaysOneSegment)
{
    // With a deceleration rate of 3 and 0.7 s steps, the stop can overshoot. The tolerance of 2 *
    // 0.7 is one step's travel at top speed.
    MotionProfile coarse(0.0f, 2.0f, 1.0f, 3.0f);
    coarse.MoveTo(10.0f);
    PlayOut(coarse, 0.7f);
    EXPECT_NEAR(coarse.GetPosition(), 10.0f, 2.0f * 0.7f);

    MotionProfile stepped(0.0f, 2.0f, 1.0f, 1.0f);
    stepped.MoveTo(10.0f);
    float time = 10.0f;
    // Step takes the time by reference and subtracts what it played. Only the 2 s acceleration
    // segment runs, leaving 8, and the plan drops from three segments to two.
    stepped.Step(time);
    EXPECT_FLOAT_EQ(time, 8.0f) << "the accelerate segment took 2 s";
    EXPECT_EQ(stepped.GetSegments().size(), 2u);
    stepped.Update(0.0f);
    EXPECT_EQ(stepped.GetSegments().size(), 2u) << "no time, no play";
}

} // namespace
