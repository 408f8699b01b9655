// Units on the testing-mode frame clock, stepped by the tests, in a character Lua state with the
// "Unit" class and a unit manager: behaviour coroutines, speed-dependent animations, animation
// sets over an object with 61 matrix frames at 1/30 s and their debug text, frustum culling of
// the generator's skinned character, and the script methods' messages, stack lines and settled
// values.
#include "DebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/SkeletalAnimationModifierSSE.h"
#include "LogWatch.h"
#include "LuaTestState.h"
#include "SceneTestDevice.h"
#include "Unit.h"
#include "UnitManager.h"
#include "WalkerObject.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Fixture for the unit tests: each test gets a Lua state with the Unit class registered, a
// UnitManager over that state, the global timer stepping by a fixed amount per update, and the
// walker object whose matrix frames the animation tests play; Frames advances all of them
// together.
class UnitTest : public LuaTestState
{
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        // Debug time is switched on before the timer is set up, so the SetSpeed call below sets
        // the seconds each Update adds: with 0.3, a one-second animation reaches progress 0.6 two
        // frames after it starts, as the set tests check.
        EnableDebugTime();
        m_pClock = GetGlobalTimer();
        m_pClock->SetSpeed(m_fStep);
        // Every test starts at time zero, whatever an earlier test left in the shared global
        // timer.
        m_pClock->SetTime(0.0f);
        // The class is registered before any unit is made, so NewLuaObject can build script
        // objects and scripts can call methods such as Hero:SetSpeed.
        RegisterLuaClass<CUnit>(L);
        // The manager works on the same state L; TearDown destroys it before that state is closed.
        m_pManager.reset(new UnitManager(L));
        m_pWalker = MakeWalker();
    }
    void TearDown() override
    {
        // The manager and its units go first, while L is still open; Close then ends the state.
        m_pManager.reset();
        Close();
    }

    // A unit made by the script constructor and linked as the manager links it, without objects.
    CUnit* MakeUnit(const char* name)
    {
        // Creates the script object and stores it as a global under the unit's name, which is why
        // the next line can fetch it by that name.
        CUnit* unit = NewLuaObject<CUnit>(L, name);
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        // luaL_ref pops the object pushed just above and keeps it in the registry, so the unit
        // still holds its script object when the global is cleared, as the deletion test does.
        unit->SetScriptObjectReference(luaL_ref(L, LUA_REGISTRYINDEX));
        unit->SetName(name);
        unit->SetManager(m_pManager.get());
        // Priorities follow creation order: the first unit gets 1 and the second 2, because the
        // count is taken before AddUnit adds this one.
        unit->SetPriority(static_cast<int32_t>(m_pManager->GetUnits().size()) + 1);
        m_pManager->AddUnit(unit);
        return unit;
    }

    // Advances one frame in a fixed order: the clock first, so the walker and the units all read
    // the new time; then the walker takes an identity parent transform and plays its frames; then
    // the manager updates every unit.
    void Frames(int n)
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        for (int i = 0; i < n; ++i) {
            m_pClock->Update();
            m_pWalker->UpdateTransform(identity);
            m_pWalker->Update();
            m_pManager->Update();
        }
    }

    // Seconds added per frame by default, so twenty frames cover the walker's two seconds; tests
    // may change the clock's speed without touching this field.
    float m_fStep = 0.1f;
    // Borrowed from GetGlobalTimer; the fixture neither owns nor deletes it.
    CTimer* m_pClock = nullptr;
    std::unique_ptr<UnitManager> m_pManager;
    // Owned by the fixture and by no scene; the animation tests bind their matrix animations to
    // it.
    std::unique_ptr<Object> m_pWalker;
};

TEST_F(UnitTest, BehaviourAndAddedCoroutinesResumeInOrderUnderTheirGlobals)
{
    MakeUnit("Hero");
    ASSERT_EQ(Run("order = {}\n"
                  "Hero.Behave = function(self) while true do order[#order + 1] = 'behave ' .. self:GetName(); "
                  "coroutine.yield() end end\n"
                  "Hero.Extra = function(self) while true do order[#order + 1] = 'extra'; coroutine.yield() end end"),
              "");
    // The first coroutine is made from C++ and the second from script through AddCoroutine; both
    // belong to the same unit.
    m_pManager->GetUnits()[0]->CreateCoroutine(L, "Behave");
    ASSERT_EQ(Run("Hero:AddCoroutine('Extra')"), "");
    Frames(2);
    // Each frame resumes the unit's coroutines in the order they were added, so two frames give
    // Behave, Extra, Behave, Extra, and self inside Behave is the Hero object.
    EXPECT_EQ(Eval("return table.concat(order, ', ')"), "behave Hero, extra, behave Hero, extra");
    // The threads are kept in globals named after the unit, with a number added from the second
    // one on.
    EXPECT_EQ(Eval("return type(Hero_coroutine) .. ' ' .. type(Hero_coroutine2)"), "thread thread");
}

TEST_F(UnitTest, FinishedOrFailedCoroutinesAreLoggedEveryLaterFrame)
{
    CUnit* unit = MakeUnit("Hero");
    ASSERT_EQ(Run("Hero.Once = function(self) coroutine.yield() end"), "");
    unit->CreateCoroutine(L, "Once");
    Frames(2); // yields, then returns
    {
        const LogWatch log;
        // The dead coroutine stays in the unit and is resumed again every frame, logging the same
        // two lines each time, so two frames give four.
        Frames(2);
        const std::vector<std::string> once = {"Error while updating units (coroutine Hero_coroutine).",
                                               "LUA: cannot resume dead coroutine"};
        std::vector<std::string> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(log.Messages(), twice);
    }

    CUnit* broken = MakeUnit("Broken");
    const LogWatch log;
    // No function Missing is defined on Broken, so creation fails during this call, before any
    // frame runs.
    broken->CreateCoroutine(L, "Missing");
    ASSERT_GE(log.Messages().size(), 2u);
    EXPECT_EQ(log.Messages()[0], "Error in CUnit::CreateCoroutine (unit: Broken, coroutine: Missing).");
    EXPECT_EQ(log.Messages()[1].rfind("LUA: ", 0), 0u);
    EXPECT_EQ(Eval("return type(Broken_coroutine)"), "string") << "the error text takes the coroutine's place";
    // The failed entry still counts as one of the unit's coroutines, so the next frame tries to
    // resume it and logs it under its global's name.
    ASSERT_EQ(broken->GetCoroutines().size(), 1u);
    const LogWatch later;
    Frames(1);
    EXPECT_TRUE(later.Contains("Error while updating units (coroutine Broken_coroutine).\n"));
}

TEST_F(UnitTest, AccelerationTypesAreTakenExactly)
{
    CUnit* unit = MakeUnit("Hero");
    // Each case holds the text passed, the type the unit should have afterwards and whether the
    // call logs a refusal.
    const struct
    {
        const char* type;
        AccelerationType expected;
        bool refused;
    } cases[] = {{"Manual", AccelerationType::Manual, false},
                 {"automatic", AccelerationType::Manual, true},
                 {"Automatic", AccelerationType::Automatic, false},
                 {"MANUAL", AccelerationType::Automatic, true}};
    // The cases run in order on one unit, and a refused text leaves the type unchanged: automatic
    // keeps the Manual set by the first case, and MANUAL keeps the Automatic set by the third.
    for (const auto& c : cases) {
        const LogWatch log;
        ASSERT_EQ(Run(std::string("Hero:SetAccelerationType('") + c.type + "')"), "");
        EXPECT_EQ(unit->GetAccelerationType(), c.expected) << c.type;
        EXPECT_EQ(log.Messages(), c.refused ? std::vector<std::string>{"Error at function CUnit::SetAccelerationType, "
                                                                       "bad acceleration type, only valid values are "
                                                                       "(Automatic, Manual)."}
                                            : std::vector<std::string>{})
            << c.type;
    }
}

TEST_F(UnitTest, SpeedDependentAnimationsKeepOneBaseSpeedAboveAThousandthAndFollowTheUnit)
{
    CUnit* unit = MakeUnit("Hero");
    AnimationController& controller = *unit->GetAnimationController();
    // Walk spans walker frames 0 to 60, the whole two seconds.
    controller.AddMatrixAnimation("Walk", m_pWalker.get(), 0, 60);
    {
        const LogWatch log;
        // A base speed of zero is refused, and so is an unknown name such as Run; neither leaves
        // an entry.
        unit->AddSpeedDependentAnimation(0.0f, "Walk");
        unit->AddSpeedDependentAnimation(2.0f, "Run");
        EXPECT_EQ(log.Messages(),
                  (std::vector<std::string>{"Failed to add speed dependent animation, unit speed must be > 0.",
                                            "Failed to add speed dependent animation, no animation with name Run at "
                                            "unit Hero."}));
        EXPECT_TRUE(unit->GetSpeedDependentAnimations().empty());
    }
    // A positive base speed below 0.001 is raised to 0.001, not refused.
    unit->AddSpeedDependentAnimation(0.0005f, "Walk");
    ASSERT_EQ(unit->GetSpeedDependentAnimations().size(), 1u);
    EXPECT_FLOAT_EQ(unit->GetSpeedDependentAnimations()[0].baseSpeed, 0.001f);
    // Adding the same animation again updates its entry in place and adds no second one.
    unit->AddSpeedDependentAnimation(2.5f, "Walk");
    ASSERT_EQ(unit->GetSpeedDependentAnimations().size(), 1u) << "a second add replaces the base speed";
    EXPECT_FLOAT_EQ(unit->GetSpeedDependentAnimations()[0].baseSpeed, 2.5f);

    ASSERT_TRUE(controller.Start(0.0f, "Walk", -1, true, false));
    unit->SetSpeed(10.0f);
    unit->SetScale(2.0f);
    // During the frame the unit sets Walk's speed from its own speed, the entry's base speed and
    // its scale.
    Frames(1);
    EXPECT_FLOAT_EQ(controller.FindAnimation("Walk")->speed, 2.0f) << "10 / 2.5 / scale 2";
    EXPECT_FLOAT_EQ(m_pWalker->GetAnimationSpeed(), 2.0f) << "the playing animation follows";
}

TEST_F(UnitTest, AnimationSetsRunTheirEntriesWithParameterSpeedsAndCarryTheOvershoot)
{
    CUnit* unit = MakeUnit("Hero");
    AnimationController& controller = *unit->GetAnimationController();
    controller.AddMatrixAnimation("Step", m_pWalker.get(), 0, 30); // one second
    controller.AddMatrixAnimation("Rest", m_pWalker.get(), 30, 60);
    {
        const LogWatch log;
        // Jump was never added to the controller, so the set refuses it and logs two lines.
        unit->AddAnimationToSet("Jump");
        EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Error at CUnit::AddAnimationToSet failed to add animation "
                                                            "Jump to set,",
                                                            " animation with given name was not added to controller"}));
    }
    unit->AddAnimationToSet("Step");
    unit->AddAnimationToSet("Rest");
    // Step's unit speed runs linearly from the first value to the second across its progress; Rest
    // gets no parameters.
    unit->AddSetAnimationParameters("Step", 2.0f, 4.0f);
    unit->SetUseAnimationSet(true);
    // Each frame now adds 0.3 s, and Step lasts one second.
    m_pClock->SetSpeed(0.3f);

    Frames(1); // "Step" starts
    EXPECT_EQ(unit->GetCurrentSetAnimation(), "Step");
    EXPECT_FLOAT_EQ(unit->GetSpeed(), 2.0f) << "the first parameter at progress 0";
    // Two more frames add 0.6 s, so Step is at progress 0.6 and the unit's speed is 2 + 2 × 0.6 =
    // 3.2.
    Frames(2);
    const float progress = controller.GetAnimationProgress("Step");
    EXPECT_NEAR(progress, 0.6f, 1e-3f);
    EXPECT_NEAR(unit->GetSpeed(), 2.0f + 2.0f * progress, 1e-4f);

    Frames(1); // 0.1 s of "Step" left: "Rest" starts 0.2 s in
    EXPECT_EQ(unit->GetCurrentSetAnimation(), "Rest");
    EXPECT_EQ(unit->GetNumAnimationsInSet(), 1u) << "without loop the finished entry leaves the set";
    // The 0.3 s frame less the 0.1 s that Step still had leaves 0.2 s, and Rest lasts one second
    // (frames 30 to 60), so its progress is 0.2.
    EXPECT_NEAR(controller.GetAnimationProgress("Rest"), 0.2f, 1e-3f);
    EXPECT_FLOAT_EQ(unit->GetSpeed(), 0.0f) << "an entry without parameters stops the unit";
}

TEST_F(UnitTest, ALoopedSetCyclesThroughItsEntries)
{
    CUnit* unit = MakeUnit("Hero");
    AnimationController& controller = *unit->GetAnimationController();
    controller.AddMatrixAnimation("Step", m_pWalker.get(), 0, 30);
    controller.AddMatrixAnimation("Rest", m_pWalker.get(), 30, 60);
    unit->AddAnimationToSet("Step");
    unit->AddAnimationToSet("Rest");
    unit->SetAnimationSetLoop(true);
    unit->SetUseAnimationSet(true);
    m_pClock->SetSpeed(0.25f);
    std::vector<std::string> seen;
    // With 0.25 s frames and one-second entries, the first frame starts Step and the next twelve
    // cover three seconds: Rest, Step again, then Rest again on the last frame.
    for (int i = 0; i < 13; ++i) {
        Frames(1);
        if (seen.empty() || seen.back() != unit->GetCurrentSetAnimation())
            seen.push_back(unit->GetCurrentSetAnimation());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Step", "Rest", "Step", "Rest"}));
    // With the loop on, finished entries stay in the set.
    EXPECT_EQ(unit->GetNumAnimationsInSet(), 2u);
}

TEST_F(UnitTest, AnimationSetDebugTextShowsTheSetInTheUnitsColumn)
{
    CUnit* unit = MakeUnit("Hero");
    AnimationController& controller = *unit->GetAnimationController();
    controller.AddMatrixAnimation("Step", m_pWalker.get(), 0, 30);
    controller.AddMatrixAnimation("Rest", m_pWalker.get(), 30, 60);
    // Rest's speed shows in the debug text as the number in brackets.
    controller.FindAnimation("Rest")->speed = 2.0f;
    unit->AddAnimationToSet("Step");
    unit->AddAnimationToSet("Rest");
    unit->SetUseAnimationSet(true);
    unit->SetOutputDebugInfo(true);
    CDebugInfo& debug = CDebugInfo::GetInstance();
    // The debug text is one instance shared by all tests, so it is emptied before this frame and
    // again after the check.
    debug.ClearFrame();
    Frames(1); // "Step" starts: progress 0
    std::vector<std::pair<float, std::string>> column;
    // Only the items of one column are kept, each with its row floored.
    for (const TextItem& item : debug.GetFrameText().GetItems())
        if (std::floor(item.x) == 310.0f) // texts sit on pixel centres
            column.emplace_back(std::floor(item.y), item.text);
    // The bar has 100 cells between the brackets; at progress 0 the first cell is marked and the
    // other 99 are blank.
    const std::string bar = "[[[|" + std::string(99, ' ') + "]]]";
    EXPECT_EQ(column, (std::vector<std::pair<float, std::string>>{{90.0f, "Hero"},
                                                                  {100.0f, "Num animations in set: 2"},
                                                                  {110.0f, "Step, progress: " + bar},
                                                                  {130.0f, "Step (1.000000)"},
                                                                  {140.0f, "Rest (2.000000)"}}))
        << "the first unit's column; the bar marks every percent up to the progress";
    debug.ClearFrame();
}

// The generator's character: "Body" skinned by "Hips", seen by a camera at (0, -20, 5).
class UnitCullingTest : public UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        // The scene is built on the bound test device; LoadScene must succeed before Body can be
        // looked up.
        m_pScene.reset(new Scene(&BindSceneTestDevice()));
        ASSERT_TRUE(m_pScene->LoadScene("Units.sss", nullptr));
        m_pBody = m_pScene->FindGeomObject("Body");
        ASSERT_TRUE(m_pBody);
        m_pCamera.reset(new Camera("Eye"));
        // The camera sits 20 units back along -y and 5 up, looking at the origin, so an object at
        // the origin is in view and one at y = -100 is behind it.
        m_pCamera->SetPosition(0.0f, -20.0f, 5.0f);
        m_pCamera->SetTargetPoint(0.0f, 0.0f, 0.0f);
        m_pCamera->SetUseTargetPoint(true);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The camera's world transform is built and applied before any frame, so the first Frames
        // call already culls against this view.
        m_pCamera->UpdateTransform(identity);
        m_pCamera->Apply();
    }
    void TearDown() override
    {
        // Units hold pointers to Body, which belongs to the scene, so the base TearDown removes
        // the manager and its units before the scene is destroyed.
        UnitTest::TearDown();
        m_pCamera.reset();
        m_pScene.reset();
    }

    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<Camera> m_pCamera;
    // Found in m_pScene, so it is valid only while the scene lives.
    GeomObject* m_pBody = nullptr;
};

TEST_F(UnitCullingTest, CulledUnitsHideAndStopSkinningUntilCullingIsSwitchedOff)
{
    CUnit* unit = MakeUnit("Hero");
    unit->SetRootDummy(m_pBody);
    unit->SetMesh(m_pBody);
    // Hips skins Body through one binding, whose modifier the test watches being switched off and
    // on.
    unit->GetAnimationController()->AddSkeletalAnimation("Walk", 0, 60, m_pScene.get(), "Hips", "Body");
    ASSERT_EQ(unit->GetAnimationController()->GetBindings().size(), 1u);
    const SkeletalAnimationModifierSSE& skinning = *unit->GetAnimationController()->GetBindings()[0]->modifier;
    unit->SetUsageFrustumCulling(true);

    // At the origin Body lies in front of the camera, so it stays visible and skinned.
    Frames(1);
    EXPECT_TRUE(unit->LyingInFrustum());
    EXPECT_TRUE(m_pBody->IsVisible());
    EXPECT_TRUE(skinning.IsActive());

    D3DXMATRIX behind;
    D3DXMatrixTranslation(&behind, 0.0f, -100.0f, 0.0f);
    // Body moves to y = -100, behind the camera at y = -20, which looks towards +y.
    m_pBody->SetLocalMatrix(behind);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Frames transforms only the walker, so Body's world matrix is rebuilt here from its new local
    // matrix.
    m_pBody->UpdateTransform(identity);
    Frames(1);
    EXPECT_FALSE(unit->LyingInFrustum());
    EXPECT_FALSE(m_pBody->IsVisible());
    EXPECT_FALSE(skinning.IsActive());

    unit->SetUsageFrustumCulling(false);
    EXPECT_TRUE(m_pBody->IsVisible()) << "at once, before the next frame";
    EXPECT_TRUE(skinning.IsActive());
}

TEST_F(UnitCullingTest, APlainRootDummyKeepsItsOwnStateWhenTheUnitHides)
{
    // A plain Object with no geometry, added to the scene, serves as the root dummy while Body
    // stays the mesh.
    Object* dummy = new Object("Dummy");
    m_pScene->AddObject(dummy);
    CUnit* unit = MakeUnit("Hero");
    unit->SetRootDummy(dummy);
    unit->SetMesh(m_pBody);
    // Hiding through the script hides the mesh, and the plain dummy is left as it was, still of
    // type TypeObject.
    ASSERT_EQ(Run("Hero:SetVisible(false)"), "");
    EXPECT_FALSE(m_pBody->IsVisible());
    EXPECT_EQ(dummy->GetType(), Object::TypeObject);
    ASSERT_EQ(Run("Hero:SetVisible(true)"), "");
    EXPECT_TRUE(m_pBody->IsVisible());
}

// The script methods of the unit that need no movement: per row a call and the lines it logs.
TEST_F(UnitTest, ScriptMethodsLogTheirRowsMessagesAndStackLines)
{
    MakeUnit("Hero");
    const std::string name = "\tUnit name: \"Hero\"";
    // Each row pairs a call with wrong types, values or counts of arguments and the lines it must
    // log, in order; a row with no lines, such as GetUnitState with an extra argument, must log
    // nothing.
    const struct
    {
        const char* call;
        std::vector<std::string> lines;
    } rows[] = {
        {"Hero:SetSpeed('fast')", {"Units Error: bad parameters at function Unit::SetSpeed ", name}},
        {"Hero:SetZPosChangeSpeed(-1)", {"Units Error: Unable to set ZPosChangeSpeed as negative value. "}},
        {"Hero:SetMaxSpeed(true)",
         {"Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number ", name,
          "Error: Stack size error at function \"CUnit::SetMaxSpeed\".",
          "       Correct stack size: 0, current size: 1."}},
        {"Hero:SetUseAcceleration(1)",
         {"Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean ", name,
          "Error: Stack size error at function \"CUnit::SetUseAcceleration\".",
          "       Correct stack size: 0, current size: 1."}},
        {"Hero:AddSpeedDependentAnimation(1.5, 'Walk')",
         {"Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.", name,
          "Error: Stack size error at function \"CUnit::AddSpeedDependentAnimation\".",
          "       Correct stack size: 0, current size: 2."}},
        {"Hero:SetVariable('Count', {})",
         {"Error at function CUnit::SetVariable bad parameter 2, expected string.", name,
          "Error: Stack size error at function \"CUnit::SetVariable\".",
          "       Correct stack size: 0, current size: 2."}},
        {"Hero:AddAnimationToSet(nil)",
         {"Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.", name,
          "Error: Stack size error at function \"CUnit::AddAnimationToSet\".",
          "       Correct stack size: 0, current size: 1."}},
        {"Hero:SetFOV('wide')",
         {"Error at function CUnit::SetFOV bad parameter 1, expected number.", name,
          "Error: Stack size error at function \"CUnit::SetFOV\".", "       Correct stack size: 0, current size: 1."}},
        {"Hero:GetUnitState(1)", {}},
        {"Hero:SetPosition(1, 2)", {"Units Error: bad parameters at function Unit::SetPosition", name}},
        {"Hero:SetRandomPosition(0, 0, 0, 'far')",
         {"Units Error: bad parameter(4) at function Unit::SetRandomPosition expected number.", name,
          "Error: Stack size error at function \"Unit::SetRandomPosition\".",
          "       Correct stack size: 1, current size: 5."}},
        {"Hero:StopAnimation('Walk')",
         {"Units Error: bad parameters at function Unit::StopAnimation", name,
          "ERROR: Function Unit:StopAnimation stack size error. ", "       Stack size before -1 after 1"}},
        {"Hero:TurnToPositionAtOnce(1, 'y', 3)",
         {"Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)",
          "Error: Stack size error at function \"CUnit::TurnToPositionAtOnce\".",
          "       Correct stack size: 0, current size: 2."}},
    };
    // Each row gets its own LogWatch, so only its own lines are compared, and Run must return an
    // empty string: the methods log bad arguments and raise no Lua error.
    for (const auto& row : rows) {
        const LogWatch log;
        EXPECT_EQ(Run(row.call), "") << row.call;
        EXPECT_EQ(log.Messages(), row.lines) << row.call;
    }
}

TEST_F(UnitTest, ScriptMethodsStoreTheSettledValues)
{
    CUnit* unit = MakeUnit("Hero");
    // The negative call follows a valid one, so the check below shows that it kept the earlier 2.
    ASSERT_EQ(Run("Hero:SetZPosChangeSpeed(2) Hero:SetZPosChangeSpeed(-1)"), "");
    EXPECT_FLOAT_EQ(unit->GetHeightChangeSpeed(), 2.0f) << "a negative value keeps the old one";
    // Zero is accepted; only negative values are refused.
    ASSERT_EQ(Run("Hero:SetZPosChangeSpeed(0)"), "");
    EXPECT_FLOAT_EQ(unit->GetHeightChangeSpeed(), 0.0f);
    // Zero and negative distances both end up as 0.1.
    ASSERT_EQ(Run("Hero:SetAccelerationDist(0) Hero:SetDecelerationDist(-3)"), "");
    EXPECT_FLOAT_EQ(unit->GetAccelerationDist(), 0.1f);
    EXPECT_FLOAT_EQ(unit->GetDecelerationDist(), 0.1f);
    ASSERT_EQ(Run("Hero:SetRotationSpeed(90)"), "");
    // The speed is given in degrees and stored in radians (90 × 0.017453294), and the script
    // getter returns degrees again, so it reads back about 90.
    EXPECT_FLOAT_EQ(unit->GetRotationSpeed(), 90.0f * 0.017453294f);
    EXPECT_NEAR(std::stod(Eval("return Hero:GetRotationSpeed()")), 90.0, 1e-4);
    // The stored number comes back through GetVariable; an unknown name gives nil.
    EXPECT_EQ(Eval("Hero:SetVariable('Count', 3) return Hero:GetVariable('Count')"), "3");
    EXPECT_EQ(Eval("return Hero:GetVariable('unknown')"), "(nil)");
    // A fresh unit reports Moving.
    EXPECT_EQ(Eval("return Hero:GetUnitState()"), "Moving");

    // Speed 3 is set while acceleration is on; switching acceleration off sets the speed to the
    // maximum of 7.
    ASSERT_EQ(Run("Hero:SetMaxSpeed(7) Hero:SetUseAcceleration(true) Hero:SetSpeed(3) Hero:SetUseAcceleration(false)"),
              "");
    EXPECT_FLOAT_EQ(unit->GetSpeed(), 7.0f) << "switching acceleration off restores the maximum speed";
    ASSERT_EQ(Run("Hero:SetSpeed(4) Hero:SetDestSpeed(9)"), "");
    EXPECT_FLOAT_EQ(unit->GetDestSpeed(), 9.0f);
}

TEST_F(UnitTest, ScriptAnimationStartsTruncateCyclesAndStopsNeedTheFlag)
{
    CUnit* unit = MakeUnit("Hero");
    // Walk covers all 61 walker frames, two seconds, which is 20 frames at 0.1 s.
    unit->GetAnimationController()->AddMatrixAnimation("Walk", m_pWalker.get(), 0, 60);
    EXPECT_EQ(Eval("return Hero:IsAnimationStarted()"), "false") << "nothing started yet";
    // The frames a start plays until nothing of the unit plays any more.
    const auto framesPlayed = [this](const std::string& cycles) {
        EXPECT_EQ(Run("Hero:StartUnblockedAnimation('Walk', " + cycles + ", true, false)"), "");
        int frames = 0;
        // The 200-frame cap ends the loop even if the animation never stops.
        while (frames < 200 && Eval("return Hero:IsAnimationStarted()") == "true") {
            Frames(1);
            ++frames;
        }
        return frames;
    };
    // A cycle count of 2.9 plays as many frames as 2 and fewer than 3, so the fraction is dropped.
    const int truncated = framesPlayed("2.9");
    EXPECT_EQ(truncated, framesPlayed("2"));
    EXPECT_LT(truncated, framesPlayed("3"));
    EXPECT_GT(truncated, 20) << "more than one cycle of two seconds";

    // StopAnimation with only the name leaves the endless start playing.
    ASSERT_EQ(Run("Hero:StartUnblockedAnimation('Walk', -1, true, false) Hero:StopAnimation('Walk')"), "");
    // _41 is the x translation, which frame i of the walker sets to i, so a changing value means
    // the frames still advance.
    float x = m_pWalker->GetLocalMatrix()._41;
    Frames(3);
    EXPECT_NE(m_pWalker->GetLocalMatrix()._41, x) << "without the flag nothing stops";
    // Passing false as the second argument does stop it.
    ASSERT_EQ(Run("Hero:StopAnimation('Walk', false)"), "");
    x = m_pWalker->GetLocalMatrix()._41;
    Frames(3);
    EXPECT_EQ(m_pWalker->GetLocalMatrix()._41, x) << "stopped: the pose is kept";
    EXPECT_EQ(
        Eval("local v = Hero:GetRandomSurfacePositionEx(0, 0, 0, 1, 2) return v[1] .. ',' .. v[2] .. ',' .. v[3]"),
        "0,0,0")
        << "no net: the origin";
}

TEST_F(UnitTest, DeletedUnitsLeaveScriptObjectsThatOnlyLog)
{
    CUnit* unit = MakeUnit("Hero");
    ASSERT_EQ(Run("Hero.Behave = function(self) while true do coroutine.yield() end end"), "");
    unit->CreateCoroutine(L, "Behave");
    // The global Hero and its registry reference outlive the deleted unit.
    m_pManager->DeleteUnit(unit);
    EXPECT_TRUE(m_pManager->GetUnits().empty());
    const LogWatch log;
    // A method called on the emptied object logs one line and returns no values.
    EXPECT_EQ(Eval("return Hero:GetSpeed()"), "(nothing)");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Error: the unit of this script object was deleted."});
    EXPECT_EQ(Run("Hero = nil collectgarbage()"), "") << "collecting the emptied object skips the unit";
}

} // namespace
