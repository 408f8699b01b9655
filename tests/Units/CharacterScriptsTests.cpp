// The shipped character scripts on the stand-in scene's main pack and its characters' pack
// "Units.sss", run by the unit controller as the scene application starts it, on the stepped
// testing-mode clock with a seeded rand(): the poses chosen over many camera changes, the walks
// and runs over minutes of frames, and the library's messages for misuse.
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "LuaEval.h"
#include "SceneTestDevice.h"
#include "TuningControl/TuningControl.h"
#include "Unit.h"
#include "UnitController.h"
#include "UnitManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The Lua globals of the four walking units. The walk test strips the leading underscore with
// substr(1) to get each one's mesh name. It reads OrigName to find the pose flag in UseStaticUnits
// that decides whether the person is static.
const char* const kWalkers[] = {"_Father_walk", "_Mother_walk", "_Father_walk_clone1", "_Mother_walk_clone1"};

// The unit manager counts the names AddUnit was given for the whole process (a repeated name
// makes a clone), so the suite shares one start of the scripts; its tests run in their order.
class CharacterScripts : public ::testing::Test
{
protected:
    // Runs once for the whole suite. The clock is set to debug time at speed 0.1, and the walk
    // test counts each frame as 0.1 s. srand(11) fixes the sequence of rand() values the scripts
    // draw, so the poses chosen on camera changes come out the same in every run.
    static void SetUpTestSuite()
    {
        EnableDebugTime();
        GetGlobalTimer()->SetSpeed(0.1f);
        GetGlobalTimer()->SetTime(0.0f);
        std::srand(11);
        s_pScene = new Scene(&BindSceneTestDevice());
        // The main pack is loaded before the characters' pack. The scripts look up objects in it,
        // such as the dog's skeleton, the rope's frames and DoorObjects.Door01.
        s_pScene->LoadScene("Ostrevane.SSS", nullptr);
        // The watch covers only the characters' pack load and the controller start. s_StartLog
        // therefore holds exactly what those steps logged. SetUp prints it when the start failed,
        // and the dog test searches it for animation errors.
        LogWatch log;
        s_pScene->LoadScene("Units.sss", nullptr);
        s_pController = new UnitController();
        s_pController->AddScene(s_pScene, "UnitScene");
        s_pController->ClearInitSurfaceNet();
        s_pController->SetUnitScene(s_pScene);
        // The outcome of Init is read only through IsInitialised below.
        s_pController->Init(s_pScene, &s_Tuning, "Units.lua", "UnitSurface.bin");
        s_StartLog = log.Text();
        // On a failed start the scene and controller stay allocated, so TearDownTestSuite still
        // deletes them. Every test then fails in SetUp with the start log attached.
        if (!s_pController->IsInitialised())
            return;
        s_pController->OnCtrlValueChanged("");
        // What the scene application adds after the start: the characters' scale and speeds.
        Object* matrixObject = new Object("UnitMatrixObject");
        s_pScene->AddObject(matrixObject);
        D3DXMATRIX scaling;
        // The pose test expects the world matrix of each shown posing character to carry this 0.01
        // scale in _11.
        matrixObject->SetLocalMatrix(*D3DXMatrixScaling(&scaling, 0.01f, 0.01f, 0.01f));
        // The speed is chosen by name: any unit whose name contains "_run" gets 3.0, and every
        // other unit gets 1.4. For example, Son_run gets 3.0, while Father_walk and its clone get
        // 1.4.
        for (CUnit* unit : s_pController->GetUnitManager()->GetUnits())
            unit->SetSpeed(unit->GetName().find("_run") != std::string::npos ? 3.0f : 1.4f);
    }
    // The controller is deleted first because it was handed s_pScene in AddScene, SetUnitScene and
    // Init. This way its destructor never runs after the scene is gone.
    static void TearDownTestSuite()
    {
        delete s_pController;
        s_pController = nullptr;
        delete s_pScene;
        s_pScene = nullptr;
    }
    // Suite state carries from test to test, since there is one start for all of them. A failed
    // ASSERT here skips the test body. The single frame then moves every test one step past where
    // the previous one stopped.
    void SetUp() override
    {
        ASSERT_TRUE(s_pController->IsInitialised()) << s_StartLog;
        m_pController = s_pController;
        m_pScene = s_pScene;
        Frames(1);
    }

    // A frame steps the clock, runs the controller's scripts, then updates the scene graph.
    // Because of this order, visibility and world matrices read after Frames already reflect what
    // the scripts set in that frame.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            GetGlobalTimer()->Update();
            m_pController->Update();
            m_pScene->GetRoot()->Update();
        }
    }

    // The chunk runs in the controller's Lua state, and its result comes back as text. Booleans
    // come back as "true" or "false", and nil comes back as "(nil)", which is what the tests
    // compare against.
    std::string Eval(const std::string& chunk)
    {
        return LuaEval(m_pController->GetLuaState(), chunk);
    }

    // Only an entry equal to true counts. A pose with no entry in UseStaticUnits is nil and reads
    // as not in use.
    bool InUse(const std::string& pose) { return Eval("return UseStaticUnits." + pose + " == true") == "true"; }

    // A character's mesh is drawn.
    bool Shown(const std::string& mesh)
    {
        // A mesh that is absent from the scene counts as not shown.
        GeomObject* object = m_pScene->FindGeomObject(mesh);
        return object && object->IsVisible();
    }

    static Scene* s_pScene;
    static UnitController* s_pController;
    static TuningControl::TuningControl s_Tuning;
    static std::string s_StartLog;
    // Per-test copies of the suite pointers, set in SetUp, which the helper methods use.
    Scene* m_pScene = nullptr;
    UnitController* m_pController = nullptr;
};

Scene* CharacterScripts::s_pScene = nullptr;
UnitController* CharacterScripts::s_pController = nullptr;
TuningControl::TuningControl CharacterScripts::s_Tuning;
std::string CharacterScripts::s_StartLog;

TEST_F(CharacterScripts, EveryCharacterOfThePackIsMadeHiddenAtItsParkingPlace)
{
    const std::vector<CUnit*>& units = m_pController->GetUnitManager()->GetUnits();
    EXPECT_EQ(units.size(), 20u + 4u + 2u) << "posing, walking and the two walkers' clones\n" << s_StartLog;
    for (const char* name : {"Son_sit", "Father_photo", "Dog_photo", "Son_run", "Father_walk", "Father_walk_clone1"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Shown(name)) << "nobody is seen before the first camera change";
    }
    // Lua indexes from 1, so [1] is the first coordinate of the position.
    EXPECT_EQ(Eval("return _Son_sit:GetPosition()[1]"), "-1000000");
    // A clone keeps the name of the unit it was made from in OrigName. The walk test uses that
    // name to look up the person's pose flag.
    EXPECT_EQ(Eval("return _Father_walk:GetVariable('OrigName')"), "Father_walk");
    EXPECT_EQ(Eval("return _Mother_walk_clone1:GetVariable('OrigName')"), "Mother_walk");
    EXPECT_EQ(Eval("return type(MainScene) .. ' ' .. tostring(DoorObjects.Door01 ~= nil)"), "userdata true");
}

TEST_F(CharacterScripts, PosesChosenOnCameraChangesKeepTheFamilyRules)
{
    int fatherPhotos = 0;
    int swings = 0;
    // With the seeded rand() the 300 draws are the same on every run, so the counts at the end do
    // not vary.
    for (int change = 0; change < 300; ++change) {
        SCOPED_TRACE("camera change " + std::to_string(change));
        m_pController->OnCameraChanged();
        Frames(1);
        ASSERT_FALSE(Shown("Son_swing") && Shown("Daughter_swing")) << "son and daughter never swing together";
        const bool swinging = Shown("Son_swing") || Shown("Daughter_swing");
        swings += swinging;
        // Rope01 and Rope02 are checked against each other, so exactly one rope is shown on every
        // change.
        EXPECT_EQ(Shown("Rope01"), swinging) << "the rope swings while someone is at its dummy";
        EXPECT_EQ(Shown("Rope02"), !swinging);
        // When the father's photo is chosen, the whole family is shown in photo poses. The four
        // moving people are also flagged static for that change.
        if (InUse("Father_photo")) {
            ++fatherPhotos;
            for (const char* pose : {"Father_photo", "Mother_photo", "Son_photo", "Daughter_photo", "Dog_photo"})
                EXPECT_TRUE(Shown(pose)) << pose;
            for (const char* walker : {"Father_walk", "Mother_walk", "Son_run", "Daughter_run"})
                EXPECT_TRUE(InUse(walker)) << walker << " counts as static: nobody walks";
        }
        // Every shown posing character stands at its dummy, scaled to the scene.
        for (const char* pose : {"Son_stand", "Father_sit", "Mother_photo", "Daughter_fear"}) {
            if (!Shown(pose))
                continue;
            // The character's root is the object named Dummy_<pose>, and its parent is the
            // placement dummy. In the D3DX row layout, _41 and _42 are the x and y translation, so
            // equal values mean the root sits at the dummy.
            Object* root = m_pScene->FindGeomObject(std::string("Dummy_") + pose);
            ASSERT_NE(root, nullptr);
            ASSERT_NE(root->GetParent(), nullptr);
            const D3DXMATRIX& world = root->GetWorldMatrix();
            const D3DXMATRIX& dummy = root->GetParent()->GetWorldMatrix();
            EXPECT_NEAR(world._41, dummy._41, 1e-3f) << pose;
            EXPECT_NEAR(world._42, dummy._42, 1e-3f) << pose;
            EXPECT_NEAR(world._11, 0.01f, 1e-5f) << pose;
        }
    }
    EXPECT_GT(fatherPhotos, 5) << "the father's photo happens now and then";
    EXPECT_GT(swings, 5);
}

TEST_F(CharacterScripts, WalksAndRunsKeepTheirTimingOverMinutesOfFrames)
{
    std::map<std::string, int> walks;
    int changes = 0;
    bool hiddenWhileStaticSeen = false;
    // Ten minutes at 0.1 s a frame, with a camera change every half minute.
    for (int frame = 0; frame < 6000; ++frame) {
        // frame % 300 == 299 fires at frames 299, 599, …, 5999, which gives 20 camera changes in
        // 6000 frames. Each change is made before that frame's update.
        if (frame % 300 == 299) {
            m_pController->OnCameraChanged();
            ++changes;
        }
        Frames(1);
        int walking = 0;
        for (const char* walker : kWalkers) {
            const bool isWalking = Eval(std::string("return ") + walker + ".walking") == "true";
            walking += isWalking;
            const std::string orig = Eval(std::string("return ") + walker + ":GetVariable('OrigName')");
            const std::string mesh = std::string(walker).substr(1);
            // A walker whose person is posing static must stay hidden even if its walking field is
            // set. A walker that is walking and not static must be shown.
            if (InUse(orig)) {
                ASSERT_FALSE(Shown(mesh)) << walker << " is hidden while its person is static (frame " << frame << ")";
                hiddenWhileStaticSeen = hiddenWhileStaticSeen || isWalking;
            } else if (isWalking) {
                ASSERT_TRUE(Shown(mesh)) << walker << " is seen while walking (frame " << frame << ")";
            }
            if (isWalking)
                ++walks[walker];
        }
        // Walkers are counted per frame across all four units, clones included, so at most one
        // walker may move in any frame.
        ASSERT_LE(walking, 1) << "Walk01 and Walk02 never run at the same time (frame " << frame << ")";
    }
    EXPECT_FALSE(walks.empty()) << "someone walked in ten minutes";
    EXPECT_GT(changes, 0);

    // The runners' last round: the same direction, the second one to two seconds after the first.
    const std::string son = Eval("return _Son_run.runStart");
    const std::string daughter = Eval("return _Daughter_run.runStart");
    ASSERT_NE(son, "(nil)") << "the son ran";
    ASSERT_NE(daughter, "(nil)") << "the daughter ran";
    // For example, with starts 12.4 and 13.8 the gap is 1.4, which lies within 1 and 2.2.
    const double gap = std::fabs(std::atof(son.c_str()) - std::atof(daughter.c_str()));
    EXPECT_GE(gap, 1.0 - 1e-3);
    EXPECT_LE(gap, 2.0 + 0.2 + 1e-3) << "two seconds at most, checked in steps of 0.2 s";
    EXPECT_EQ(Eval("return _Son_run.runForwards == _Daughter_run.runForwards"), "true");
    (void)hiddenWhileStaticSeen;
}

TEST_F(CharacterScripts, LibraryMisuseIsLoggedAndDoesNothing)
{
    struct Case
    {
        const char* call;
        std::vector<std::string> lines;
    };
    // Each case lists the lines the call logs, in order.
    const std::vector<Case> cases = {
        {"StartAnimationsParallel(nil)", {"ScriptError: Failed to run parallel animaitions. Animation list is nil. "}},
        {"StartAnimationsParallel({})", {"ScriptError: Failed to run parallel animations. Animation list is empty. "}},
        {"SelectRandomAction(nil)",
         {"ScriptError: Failed to select random action. nil is passed instead of the list. "}},
        {"SelectRandomAction({})", {"ScriptError: Failed to select random action. list is empty. "}},
        {"SelectActionWithProbability(nil, {})",
         {"ScriptError: Failed to select random action with probability. ", "             ActionList is nil.",
          "             ProbabilityList is empty."}},
        {"SelectActionWithProbability({print}, {1, 2})",
         {"ScriptError: Failed to select random action with probability. ", "             List sizes are not equal."}},
        {"SelectActionWithProbability({print}, {0})",
         {"ScriptError: Failed to select random action with probability. ",
          "             Total probability less of equal 0. Must be a positive number greater then 0. "}},
        {"AddSkeletalAnimationsForUnit(nil, 'b', 'm', {})",
         {"Error: Failed to add multiple skeletal animations for Unit. One of parameters is nil. ",
          "Call this function like this. "}},
        {"AddSkeletalAnimationsForUnit(_Son_sit, 'b', 'm', {})",
         {"Error while adding animatios. Animation list is empty. ", "Call this function like this. "}},
        {"AddAnimationsForObject(nil, {})",
         {"Error: Failed to add multiple animations for object. One of paramters is nil. "}},
        {"AddAnimationsForObject(DoorObjects.Door01, {})",
         {"Error: Failed to add multiple animations for object. Animation list is empty. "}},
    };
    // The library writes through "_ToLog"; the messages are caught in the state itself.
    ASSERT_EQ(Eval("RealToLog = _ToLog return 1"), "1");
    // Each call runs in the same chunk with _ToLog replaced by a collector, which is put back
    // before the chunk returns. The collected lines are joined with "|" and end with one, so {"a",
    // "b"} becomes "a|b|".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        std::string expected;
        for (const std::string& line : c.lines)
            expected += line + "|";
        const std::string logged =
            Eval("local lines = {} _ToLog = function(t) lines[#lines + 1] = t end " + std::string(c.call) +
                 " _ToLog = RealToLog return table.concat(lines, '|') .. '|'");
        // Only the expected lines are compared as a prefix, so lines logged after them do not fail
        // the case.
        EXPECT_EQ(logged.substr(0, expected.size()), expected);
    }
    // The weights {0, 3} give a total of 3, all on the second function, so n must end as 2.
    EXPECT_EQ(Eval("local n = 0 SelectActionWithProbability({function() n = 1 end, function() n = 2 end}, {0, 3}) "
                   "return n"),
              "2")
        << "a weight of 0 is never chosen";
}

// The posing dog is the main pack's barking dog and the swing is the main pack's rope: the scripts
// find the dog's skeleton and the rope's frames there, and both move while they are seen.
TEST_F(CharacterScripts, TheMainPacksDogPosesAndItsRopeSwings)
{
    EXPECT_FALSE(s_StartLog.find("Error while adding animation") != std::string::npos) << s_StartLog;
    // The world matrices of an object over ten frames differ somewhere: it is animated.
    const auto moves = [this](const char* name) {
        Object* object = m_pScene->FindObject(name, Object::TypeObject);
        if (!object)
            return false;
        const D3DXMATRIX first = object->GetWorldMatrix();
        bool moved = false;
        for (int i = 0; i < 10; ++i) {
            Frames(1);
            moved = moved || object->GetWorldMatrix() != first;
        }
        return moved;
    };
    LogWatch log;
    bool dogPosed = false;
    bool ropeSwung = false;
    // The loop stops as soon as both the dog pose and the swing have been seen, after at most 300
    // camera changes.
    for (int change = 0; change < 300 && !(dogPosed && ropeSwung); ++change) {
        m_pController->OnCameraChanged();
        Frames(1);
        if (!dogPosed && Shown("Dog_stand")) {
            Object* root = m_pScene->FindObject("Dummy_Dog_stand", Object::TypeObject);
            ASSERT_NE(root, nullptr);
            ASSERT_NE(root->GetParent(), nullptr);
            // The posing dog's root must hang under the main pack's dummy Dummy_Dog_stand01 and
            // sit at its x and y.
            EXPECT_EQ(root->GetParent()->GetName(), "Dummy_Dog_stand01");
            EXPECT_NEAR(root->GetWorldMatrix()._41, root->GetParent()->GetWorldMatrix()._41, 1e-3f);
            EXPECT_NEAR(root->GetWorldMatrix()._42, root->GetParent()->GetWorldMatrix()._42, 1e-3f);
            EXPECT_TRUE(moves("Dog_stand_top")) << "the dog's skeleton plays its pose";
            dogPosed = true;
        }
        if (!ropeSwung && Shown("Rope01")) {
            EXPECT_TRUE(moves("Rope01")) << "the rope swings";
            ropeSwung = true;
        }
    }
    EXPECT_TRUE(dogPosed) << "someone sat down, so the dog stood by";
    EXPECT_TRUE(ropeSwung);
    // This watch was started in this test, so only the frames run here are checked for missing
    // animation names.
    EXPECT_FALSE(log.Contains("no animation with given name")) << log.Text();
}

} // namespace
