// The animation controller over objects with 61 matrix frames at 1/30 s (frame i moves the
// object to x = i), on the testing-mode frame clock stepped by the test: names, lengths, starts
// with offsets, the object's own range, endless cycles and Stop, progress, and the script entry
// points with their messages and stack lines.
#include "AnimationController.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Object.h"
#include "LogWatch.h"
#include "LuaState.h"
#include "WalkerObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class AnimationControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global clock is shared by all tests: testing mode, step and time are reset so that
        // every test starts at time 0.
        EnableDebugTime();
        m_pClock = GetGlobalTimer();
        // Each Update advances 0.1 s, which is 3 of the 1/30 s frames, so x grows by 3 per update
        // at speed 1.
        m_pClock->SetSpeed(kStep);
        m_pClock->SetTime(0.0f);
        m_pObject = MakeWalker();
        // Declared after the object, the controller is destroyed before it.
        m_pController.reset(new AnimationController());
    }

    // Steps the frame clock n frames and updates the object and its children each frame; its x
    // afterwards.
    float Frames(int n)
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The clock advances first, so the object's update reads the new time.
        for (int i = 0; i < n; ++i) {
            m_pClock->Update();
            m_pObject->UpdateTransform(identity);
            m_pObject->Update();
        }
        // _41 is the translation's x in a D3DX row-major matrix.
        return m_pObject->GetLocalMatrix()._41;
    }

    static constexpr float kStep = 0.1f;
    CTimer* m_pClock = nullptr;
    std::unique_ptr<Object> m_pObject;
    std::unique_ptr<AnimationController> m_pController;
};

TEST_F(AnimationControllerTest, TwoAnimationsOfOneNameAddressTheFirst)
{
    m_pController->AddMatrixAnimation("Walk", m_pObject.get(), 0, 60);
    m_pController->AddMatrixAnimation("Walk", m_pObject.get(), 0, 30);
    // The second "Walk" covers 30 frames, which would be 1 s; 2 s (60 frames at 30 per second)
    // shows that the first is found.
    EXPECT_FLOAT_EQ(m_pController->GetAnimationLength("Walk"), 2.0f);
    m_pController->SetAnimationSpeed("Walk", 4.0f);
    ASSERT_NE(m_pController->FindAnimation("Walk"), nullptr);
    EXPECT_EQ(m_pController->FindAnimation("Walk")->endFrame, 60);
    EXPECT_FLOAT_EQ(m_pController->FindAnimation("Walk")->speed, 4.0f);
    EXPECT_EQ(m_pController->FindAnimation("Run"), nullptr);
}

TEST_F(AnimationControllerTest, LengthFollowsTheSpeed)
{
    m_pController->AddMatrixAnimation("Walk", m_pObject.get(), 0, 60);
    const struct
    {
        float speed;
        float length;
    } cases[] = {{1.0f, 2.0f}, {2.0f, 1.0f}, {0.5f, 4.0f}};
    for (const auto& c : cases) {
        m_pController->SetAnimationSpeed("Walk", c.speed);
        EXPECT_FLOAT_EQ(m_pController->GetAnimationLength("Walk"), c.length) << "speed " << c.speed;
    }
}

TEST_F(AnimationControllerTest, StartsPlayTheirRangeOfTheObjectsFrames)
{
    m_pController->AddMatrixAnimation("Whole", m_pObject.get(), AnimationController::kObjectAnimationStart,
                                      AnimationController::kObjectAnimationEnd);
    m_pController->AddMatrixAnimation("Middle", m_pObject.get(), 15, 45);
    const struct
    {
        const char* rule;
        const char* name;
        float offset;
        int frames;
        float x;
    } cases[] = {
        {"the object's own range from its start", "Whole", 0.0f, 5, 15.0f},
        {"frames 15 to 45 start at frame 15", "Middle", 0.0f, 5, 30.0f},
        {"an offset moves into the range", "Middle", 0.2f, 4, 33.0f},
    };
    for (const auto& c : cases) {
        const double now = m_pController->GetClockTime();
        ASSERT_TRUE(m_pController->Start(c.offset, c.name, -1, true, false)) << c.rule;
        EXPECT_EQ(m_pController->GetCurrentAnimation(), m_pController->FindAnimation(c.name)) << c.rule;
        // An offset moves the start time back, not forward.
        EXPECT_FLOAT_EQ(m_pController->GetStartTime(), static_cast<float>(now) - c.offset) << c.rule;
        EXPECT_NEAR(Frames(c.frames), c.x, 1e-3f) << c.rule;
    }
}

TEST_F(AnimationControllerTest, EndlessCyclesPlayUntilStopWhichKeepsThePose)
{
    m_pController->AddMatrixAnimation("Walk", m_pObject.get(), 0, 60);
    EXPECT_FALSE(m_pController->IsAnimationStarted("Walk")) << "nothing started yet";
    ASSERT_TRUE(m_pController->Start(0.0f, "Walk", -1, true, false));
    // 4.7 s in 2 s cycles is 0.7 s into the third cycle, frame 21.
    Frames(47);
    EXPECT_TRUE(m_pController->IsAnimationStarted("Walk")) << "past two whole cycles";
    m_pController->Stop("Walk");
    // The update after Stop leaves the object at frame 21.
    const float pose = Frames(1);
    EXPECT_NEAR(pose, 21.0f, 1e-3f);
    EXPECT_FLOAT_EQ(Frames(30), pose) << "the pose stays over later frames";
}

TEST_F(AnimationControllerTest, StartAndStopReachTheAnimatedChildren)
{
    // The child is made from the walker and its frames, and is destroyed at the test's end before
    // the fixture's object.
    const std::unique_ptr<Object> arm(new Object(*m_pObject, "Arm"));
    m_pObject->AddChild(arm.get());
    m_pController->AddMatrixAnimation("Walk", m_pObject.get(), 0, 60);
    ASSERT_TRUE(m_pController->Start(0.0f, "Walk", -1, true, false));
    Frames(3);
    // 3 updates are 0.3 s, frame 9.
    EXPECT_NEAR(arm->GetLocalMatrix()._41, 9.0f, 1e-3f) << "the child plays with its parent";
    m_pController->Stop("Walk");
    Frames(5);
    EXPECT_NEAR(arm->GetLocalMatrix()._41, 9.0f, 1e-3f) << "and keeps its pose after Stop";
}

TEST_F(AnimationControllerTest, CountedCyclesEndAndProgressFollowsTheObject)
{
    m_pController->AddMatrixAnimation("Walk", m_pObject.get(), 0, 60);
    EXPECT_EQ(m_pController->GetAnimationProgress("Walk"), 0.0f) << "nothing started yet";
    ASSERT_TRUE(m_pController->Start(0.0f, "Walk", 1, true, false));
    Frames(5);
    // 0.5 s of the 2 s cycle.
    EXPECT_NEAR(m_pController->GetAnimationProgress("Walk"), 0.25f, 1e-4f);
    Frames(10);
    // 1.5 s of 2 s.
    EXPECT_NEAR(m_pController->GetAnimationProgress("Walk"), 0.75f, 1e-4f);
    Frames(10);
    // 2.5 s is past the single cycle.
    EXPECT_FALSE(m_pController->IsAnimationStarted("Walk")) << "one cycle has ended";
    EXPECT_EQ(m_pController->GetAnimationProgress("Walk"), 0.0f);
    EXPECT_EQ(m_pController->GetAnimationProgress("Absent"), 0.0f);
}

TEST_F(AnimationControllerTest, SpeedChangesTheRunningPlayback)
{
    m_pController->AddMatrixAnimation("Walk", m_pObject.get(), 0, 60);
    ASSERT_TRUE(m_pController->Start(0.0f, "Walk", -1, true, false));
    Frames(2);
    m_pController->SetAnimationSpeed("Walk", 2.0f);
    // Frame 6 after 0.2 s, then 0.2 s of the clock at speed 2 plays 12 more frames: 18.
    EXPECT_NEAR(Frames(2), 18.0f, 1e-3f) << "0.2 s at speed 1, then 0.2 s of the clock at speed 2";
}

TEST_F(AnimationControllerTest, StartFromParameters)
{
    m_pController->AddMatrixAnimation("Walk", m_pObject.get(), 0, 60);
    // The clock stands at 0.3 s rather than 0, so the start time written back below is told apart
    // from an unset one.
    Frames(3);
    AnimationController::StartParameters empty;
    const LogWatch log;
    // Parameters without a name fail with one logged line.
    EXPECT_FALSE(m_pController->Start(empty));
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"Error at function AnimationController::Start wrong animation parameters."});

    const struct
    {
        const char* rule;
        float blendTime;
    } cases[] = {{"without blending", 0.0f}, {"blended", 0.5f}};
    for (const auto& c : cases) {
        AnimationController::StartParameters parameters;
        parameters.name = "Walk";
        parameters.blendTime = c.blendTime;
        ASSERT_TRUE(m_pController->Start(parameters)) << c.rule;
        // Start writes the clock time it used into the parameters passed.
        EXPECT_FLOAT_EQ(parameters.startTime, static_cast<float>(m_pController->GetClockTime())) << c.rule;
        EXPECT_TRUE(m_pController->IsAnimationStarted("Walk")) << c.rule;
    }
}

TEST_F(AnimationControllerTest, UnknownNamesAreLogged)
{
    m_pController->AddMatrixAnimation("Walk", m_pObject.get(), 0, 60);
    const LogWatch log;
    EXPECT_FALSE(m_pController->Start(0.0f, "Run", 1, true, false));
    EXPECT_FALSE(m_pController->StartBlended(0.5f, "Run", 1, 0.0f, true, false));
    m_pController->Stop("Run");
    m_pController->SetAnimationSpeed("Run", 2.0f);
    EXPECT_EQ(m_pController->GetAnimationLength("Run"), 0.0f);
    EXPECT_FALSE(m_pController->IsAnimationStarted("Run"));
    // Each failing call logs exactly one line, in call order, with its own wording.
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{
                  "Error at function AnimationController::Start no animation with given name \"Run\".",
                  "Error at function AnimationController::StartBlended no animation with given name \"Run\".",
                  "Error at function AnimationController::Stop no animation with given name \"Run\".",
                  "Error at function AnimationController::SetAnimationSpeed no animation with given name \"Run\".",
                  "Error at function AnimationController::GetAnimationLength no animation with name \"Run\".",
                  "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
                  "animation \"Run\".",
              }));
    EXPECT_EQ(m_pController->GetCurrentAnimation(), nullptr) << "a failed start changes nothing";
}

// The script entry points, called as the object wrappers call them: arguments at 1 to n.
class AnimationScriptTest : public AnimationControllerTest
{
protected:
    void TearDown() override { lua_close(L); }

    // Made at construction; the base SetUp still runs, and TearDown closes the state.
    lua_State* L = InitLuaState();
};

TEST_F(AnimationScriptTest, AddAnimationReadsNameStartAndEnd)
{
    const LogWatch log;
    lua_pushstring(L, "Run");
    lua_pushnumber(L, 15.7);
    lua_pushstring(L, "45");
    m_pController->AddAnimation(L, m_pObject.get());
    // The entry point leaves the stack empty after reading its three arguments.
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(log.Messages().empty()) << log.Text();
    const AnimationController::Animation* run = m_pController->FindAnimation("Run");
    ASSERT_NE(run, nullptr);
    // A numeric start is truncated, and the string "45" is read as a number.
    EXPECT_EQ(run->startFrame, 15) << "truncated";
    EXPECT_EQ(run->endFrame, 45);
    EXPECT_EQ(run->object, m_pObject.get());
    EXPECT_EQ(run->kind, MatrixAnimation);
}

TEST_F(AnimationScriptTest, BadArgumentsLogTheFunctionAndTheStackSizes)
{
    const LogWatch log;
    lua_pushstring(L, "Run");
    // A non-numeric start makes the call fail and add no animation.
    lua_pushstring(L, "start");
    lua_pushnumber(L, 45);
    m_pController->AddAnimation(L, m_pObject.get());
    EXPECT_EQ(m_pController->FindAnimation("Run"), nullptr);
    // Clears what the failed call left, so the next call starts from an empty stack.
    lua_settop(L, 0);

    lua_pushstring(L, "Run");
    lua_pushnumber(L, -1);
    // A number stands where a boolean belongs, unlike the good call below, so the arguments are
    // rejected.
    lua_pushnumber(L, 1);
    lua_pushboolean(L, 0);
    EXPECT_FALSE(m_pController->Start(L));
    lua_settop(L, 0);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "Units Error: bad parameters at function AnimationController::AddAnimation",
                                  "ERROR: Function AnimationController:AddAnimation stack size error. ",
                                  "       Stack size before 0 after 2",
                                  "Units Error: bad parameters at function AnimationController::Start",
                                  "ERROR: Function AnimationController:Start stack size error. ",
                                  "       Stack size before 0 after 3",
                              }));
}

TEST_F(AnimationScriptTest, StartReadsNameCyclesChildrenAndReset)
{
    m_pController->AddMatrixAnimation("Walk", m_pObject.get(), 0, 60);
    const LogWatch log;
    lua_pushstring(L, "Walk");
    // 1.9 cycles are truncated to one: 25 updates are 2.5 s, past the 2 s cycle.
    lua_pushnumber(L, 1.9);
    lua_pushboolean(L, 1);
    lua_pushboolean(L, 0);
    EXPECT_TRUE(m_pController->Start(L));
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(log.Messages().empty()) << log.Text();
    Frames(25);
    EXPECT_FALSE(m_pController->IsAnimationStarted("Walk")) << "cycles 1.9 play one cycle";

    lua_pushstring(L, "Absent");
    lua_pushnumber(L, 1);
    lua_pushboolean(L, 1);
    lua_pushboolean(L, 0);
    EXPECT_FALSE(m_pController->Start(L));
    EXPECT_EQ(lua_gettop(L), 0);
    // An unknown name fails after reading the arguments, still leaving the stack empty.
    EXPECT_TRUE(log.Contains("Error at function AnimationController::Start no animation with given name \"Absent\"."));
}

} // namespace
