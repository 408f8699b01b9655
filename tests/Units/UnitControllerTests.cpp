// The unit controller and the script proxy over small scripts written to a storage folder and
// the generator's scripted-scene pack on the scene tests' device: the start-up steps and where
// they stop, the per-frame and camera hooks, control values, named scenes and the teardown.
#include "Engine/DiskStorage.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/MainStorage.h"
#include "Engine/Scene.h"
#include "GeomTestScene.h"
#include "LogWatch.h"
#include "LuaEval.h"
#include "LuaFreedPoison.h"
#include "LuaProxy.h"
#include "SceneTestDevice.h"
#include "TempFolder.h"
#include "TuningControl/TuningControl.h"
#include "UnitController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Hooks that count their runs; each test adds or replaces what it needs.
const char kHooks[] = "function lua_Proxy:Init() MainScene = self:GetScene() end\r\n"
                      "renders = 0\r\n"
                      "function lua_Proxy:Render() renders = renders + 1 end\r\n"
                      "function UnitManager:Init() managerReady = true end\r\n";

// Fixture shared by every test: a fresh temp folder registered as a storage that holds the
// scripts, the scripted scene loaded into one scene, and a second scene that stays empty. The
// tuning tree lives in the fixture, so its link count can be compared across controllers made and
// deleted within one test.
class UnitControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Timer speed 0.1 from time zero, set before any frame, so every test starts its frames
        // from the same clock.
        EnableDebugTime();
        GetGlobalTimer()->SetSpeed(0.1f);
        GetGlobalTimer()->SetTime(0.0f);
        // Init loads "Units.lua" and "UnitUtil.lua" by name, and adding the folder to the main
        // storage is what lets those loads find the files written here.
        m_Storage.SetPath(m_Folder.Path());
        Storage::GetMainStorage()->AddStorage(&m_Storage, true);
        m_pScene.reset(new Scene(&BindSceneTestDevice()));
        // A fatal failure in SetUp skips the test body, so no test runs against a scene without
        // the scripted objects such as 'Door'.
        ASSERT_TRUE(m_pScene->LoadScene("ScriptedScene.sss", nullptr));
        m_pOther.reset(new Scene(&BindSceneTestDevice()));
        // The library is present by default, so a start gets past it to the main script unless a
        // case deletes it.
        WriteScript("UnitUtil.lua", "utilRan = true\r\n");
    }
    void TearDown() override
    {
        // The controller is handed raw scene pointers, so it is deleted before either scene; the
        // storage is removed last.
        m_pController.reset();
        m_pOther.reset();
        m_pScene.reset();
        Storage::GetMainStorage()->RemoveStorage(&m_Storage);
    }

    void WriteScript(const std::string& name, const std::string& text)
    {
        // Binary mode keeps the scripts' CRLF endings byte for byte; the stream closes at scope
        // end, before any Init reads the file.
        std::ofstream file(m_Folder.Path() + name, std::ios::binary);
        file << text;
    }

    // A controller as the scene application makes it, with the net flag cleared unless asked.
    UnitController& Start(const std::string& mainScript, TuningControl::TuningControl* tuning, bool net = false)
    {
        // Rewrites the main script each time, so a later Start in the same test never reads an
        // earlier test's text.
        WriteScript("Units.lua", mainScript);
        // reset constructs the new controller first and only then deletes the previous one, so the
        // old controller's teardown runs while the new one already exists.
        m_pController.reset(new UnitController());
        // Scenes must be named before Init; the scene-name test shows that a name added after the
        // start is not seen by scripts.
        m_pController->AddScene(m_pScene.get(), "UnitScene");
        m_pController->AddScene(m_pOther.get(), "Other");
        if (!net)
            m_pController->ClearInitSurfaceNet();
        m_pController->SetUnitScene(m_pScene.get());
        m_pController->Init(m_pScene.get(), tuning, "Units.lua", "UnitSurface.bin");
        // The empty name pushed after a good start is the second OnSpeed call counted in the
        // control-value test, and it is what ValueChanged('') reports during the first frame only.
        if (m_pController->IsInitialised())
            m_pController->OnCtrlValueChanged("");
        return *m_pController;
    }

    // Valid only once a controller exists; after a failed start it returns null, so Eval must not
    // be used then.
    lua_State* L() const { return m_pController->GetLuaState(); }

    // The text of a chunk's one result, "(nil)" for nil, or the error.
    std::string Eval(const std::string& chunk)
    {
        return LuaEval(L(), chunk);
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The timer advances before the controller's update, so each frame's hooks run at the
            // new time.
            GetGlobalTimer()->Update();
            m_pController->Update();
        }
    }

    TempFolder m_Folder{"osv_unit_controller"};
    Storage::CDiskStorage m_Storage;
    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<Scene> m_pOther;
    TuningControl::TuningControl m_Tuning;
    std::unique_ptr<UnitController> m_pController;
};

// A main script of 45 CRLF lines with the given text on line 40.
std::string ScriptWithLine40(const std::string& line)
{
    std::string text = kHooks;
    for (int i = 5; i <= 45; ++i)
        text += (i == 40 ? line : "-- line " + std::to_string(i)) + "\r\n";
    return text;
}

// Each case makes a bare controller with only the net flag cleared and calls Init directly, with
// no named scenes and no control push, then checks the outcome, the log and, for a stopped start,
// that no part is left.
TEST_F(UnitControllerTest, StartUpStopsAtTheFirstFailingStepAndClosesWhatItMade)
{
    // rule is the SCOPED_TRACE label; logged and notLogged are substrings that the captured log
    // must or must not contain.
    struct Case
    {
        const char* rule;
        bool withLibrary;
        bool withMain;
        std::string main;
        bool initialised;
        std::vector<std::string> logged;
        std::vector<std::string> notLogged;
        const char* rendersAfterTwoFrames; // of a controller that started
    };
    const std::vector<Case> cases = {
        {"a missing main script logs its open error",
         true,
         false,
         "",
         false,
         {"Error at UnitController::RunLuaFiles failed to open file 'Units.lua'"},
         {},
         nullptr},
        {"a missing library stops before the main script is read",
         false,
         true,
         std::string(kHooks) + "mainRan = 1\r\n",
         false,
         {"failed to open file 'UnitUtil.lua'"},
         {"'Units.lua'"},
         nullptr},
        {"a syntax error on line 40 quotes lines 38 to 42",
         true,
         true,
         ScriptWithLine40("x = = 1"),
         false,
         {"[Units.lua]", "38: -- line 38", "39: -- line 39", "40: x = = 1 <<<---", "41: -- line 41", "42: -- line 42"},
         {"37: ", "43: "},
         nullptr},
        {"a raising manager Init is reported with the script's lines",
         true,
         true,
         std::string(kHooks) + "function UnitManager:Init() error('no units') end\r\n",
         false,
         {"Error in UnitManager:Init()", "[Units.lua]", "5: function UnitManager:Init() error('no units') end <<<---"},
         {},
         nullptr},
        {"a manager Init that yields still initialises",
         true,
         true,
         std::string(kHooks) + "function UnitManager:Init() coroutine.yield() managerReady = true end\r\n",
         true,
         {},
         {"LUA:"},
         "2"},
        {"a missing proxy Init stops the start",
         true,
         true,
         "function UnitManager:Init() end\r\n",
         false,
         {"LUA: "},
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // The cases share one folder, so the library is deleted or rewritten each time to match
        // the case.
        if (!c.withLibrary)
            DeleteFileA((m_Folder.Path() + "UnitUtil.lua").c_str());
        else
            WriteScript("UnitUtil.lua", "utilRan = true\r\n");
        // Deleting first means a case without a main script cannot find one left by an earlier
        // case.
        DeleteFileA((m_Folder.Path() + "Units.lua").c_str());
        LogWatch log;
        // The previous case's controller is deleted here, after the new one is made.
        m_pController.reset(new UnitController());
        m_pController->ClearInitSurfaceNet();
        if (c.withMain)
            WriteScript("Units.lua", c.main);
        m_pController->Init(m_pScene.get(), &m_Tuning, "Units.lua", "UnitSurface.bin");
        EXPECT_EQ(m_pController->IsInitialised(), c.initialised);
        for (const std::string& line : c.logged)
            EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.Text();
        for (const std::string& line : c.notLogged)
            EXPECT_FALSE(log.Contains(line)) << line << "\n" << log.Text();
        // A stopped start must leave the state, manager and proxy null; frames and a camera change
        // are still run so the hooks are exercised on a controller that has none of its parts.
        if (!c.initialised) {
            EXPECT_EQ(L(), nullptr) << "a stop closes the state";
            EXPECT_EQ(m_pController->GetUnitManager(), nullptr);
            EXPECT_EQ(m_pController->GetProxy(), nullptr);
            Frames(2);
            m_pController->OnCameraChanged();
            continue;
        }
        ASSERT_NE(L(), nullptr);
        // "2" after two frames means the Render hook from kHooks ran once per frame.
        Frames(2);
        EXPECT_EQ(Eval("return renders"), c.rendersAfterTwoFrames);
        EXPECT_EQ(Eval("return managerReady"), "(nil)") << "a yielding Init is never resumed";
    }
}

// Whatever step fails, the start takes down what it made before it returns: the units and their
// manager, the proxy, the scripts' tuning links and the state itself. The library leaves a
// finaliser that reports the state's close. The same controller then starts afresh.
TEST_F(UnitControllerTest, AFailedStartLeavesNothingBehindAndTheNextStartSucceeds)
{
    // The library adds a tuning link of its own and a newproxy userdata whose __gc logs when the
    // Lua state is closed and collects it.
    const std::string library = "utilRan = true\r\n"
                                "Ctrl:AddParameterLink('Units.Speed', function(v) speed = v end)\r\n"
                                "closeWatch = newproxy(true)\r\n"
                                "getmetatable(closeWatch).__gc = function() _ToLog('script state closed') end\r\n";
    // A second link, made by the main script, plus the Idle state hook that AddUnit names.
    const std::string withUnit = std::string(kHooks) + "function Unit:Idle() end\r\n"
                                                       "Ctrl:AddParameterLink('Units.Other', function(v) end)\r\n";
    struct Case
    {
        const char* rule;
        std::string main;
        std::vector<std::string> logged;
    };
    // In the two manager cases the unit is created with debug output on, so its deletion appears
    // in the log as the "Unit ... deleted." line.
    const std::vector<Case> cases = {
        {"a syntax error in the script", ScriptWithLine40("x = = 1"), {"[Units.lua]", "40: x = = 1 <<<---"}},
        {"an error while the manager is made",
         withUnit + "function UnitManager:Init()\r\n"
                    "  Manager:AddUnit('Man_Dummy01', 'Man', 'Walker', 'Idle'):OutputDebugInfo(true)\r\n"
                    "  error('no manager')\r\n"
                    "end\r\n",
         {"Error in UnitManager:Init()", "no manager", "\tUnit \"Walker\" deleted."}},
        {"an error in a unit's start",
         withUnit + "function Unit:Start() error('the unit will not start') end\r\n"
                    "function UnitManager:Init()\r\n"
                    "  local unit = Manager:AddUnit('Man_Dummy01', 'Man', 'Runner', 'Idle')\r\n"
                    "  unit:OutputDebugInfo(true)\r\n"
                    "  unit:Start()\r\n"
                    "end\r\n",
         {"Error in UnitManager:Init()", "the unit will not start", "\tUnit \"Runner\" deleted."}},
    };
    // Written once, since every case uses the same library.
    WriteScript("UnitUtil.lua", library);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // The baseline is taken per case, so each case checks only the links its own start added.
        const std::size_t links = m_Tuning.GetLinkCount();
        LogWatch log;
        Start(c.main, &m_Tuning);
        ASSERT_FALSE(m_pController->IsInitialised());
        for (const std::string& line : c.logged)
            EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.Text();
        EXPECT_TRUE(log.Contains("Unit manager deleted.")) << log.Text();
        EXPECT_TRUE(log.Contains("Lua proxy deleted.")) << log.Text();
        EXPECT_TRUE(log.Contains("script state closed")) << log.Text();
        EXPECT_EQ(L(), nullptr);
        EXPECT_EQ(m_pController->GetUnitManager(), nullptr);
        EXPECT_EQ(m_pController->GetProxy(), nullptr);
        EXPECT_EQ(m_Tuning.GetLinkCount(), links) << "no link of the failed scripts is left";
        // Editing a value that the failed library had linked must not log a link error, which
        // shows its link was removed along with the closed state.
        m_Tuning.NotifyEdited(3.0f, "Units.Speed");
        EXPECT_FALSE(log.Contains("Error at TuningControl link")) << log.Text();

        // Same controller, fresh Init: with a plain main script only the library's one link is
        // added, giving links + 1.
        WriteScript("Units.lua", kHooks);
        m_pController->Init(m_pScene.get(), &m_Tuning, "Units.lua", "UnitSurface.bin");
        ASSERT_TRUE(m_pController->IsInitialised()) << log.Text();
        EXPECT_EQ(m_Tuning.GetLinkCount(), links + 1) << "only the new state's link";
        *m_Tuning.GetLiveValue("Units.Speed") = 4.0f;
        m_Tuning.NotifyChanged("Units.Speed");
        EXPECT_EQ(Eval("return speed"), "4");
        EXPECT_EQ(Eval("return managerReady"), "true");
        // Deleting here removes this start's link before the next case takes its baseline.
        m_pController.reset();
    }
}

// Scripts may rebind the globals "Manager" and "Proxy"; the controller's own references still
// reach the objects it made. The teardown of a started controller hands its manager to the
// Destroy hook and detaches the manager and the proxy, so closing the state collects neither
// (nor the manager's unit a second time); a failed start deletes both, its unit with them, while
// the state is still open. The library leaves a finaliser that reports the state's close.
TEST_F(UnitControllerTest, ScriptsThatRebindManagerAndProxyLeaveTheControllersObjectsToIt)
{
    // A library without links, keeping only the close-reporting finaliser.
    WriteScript("UnitUtil.lua", "utilRan = true\r\n"
                                "closeWatch = newproxy(true)\r\n"
                                "getmetatable(closeWatch).__gc = function() _ToLog('script state closed') end\r\n");
    struct Rebinding
    {
        const char* rule;
        const char* chunk;
        // Objects of the script's own, which closing the state collects.
        int scriptObjects;
    };
    // Only the third rebinding creates a manager and a proxy that belong to the script, so each
    // adds one extra deletion message when the state closes.
    const Rebinding rebindings[] = {
        {"rebound to nil", "Manager, Proxy = nil, nil", 0},
        {"rebound to tables", "Manager, Proxy = {}, {}", 0},
        {"rebound to objects of the script's own", "Manager, Proxy = UnitManager(), lua_Proxy()", 1},
    };
    // Counts the messages that contain the text anywhere.
    const auto count = [](const std::vector<std::string>& messages, const std::string& text) {
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& message) { return message.find(text) != std::string::npos; });
    };
    // Index of the first message containing the text, or messages.size() when none does.
    const auto position = [](const std::vector<std::string>& messages, const std::string& text) {
        return std::find_if(messages.begin(), messages.end(),
                            [&](const std::string& message) { return message.find(text) != std::string::npos; }) -
               messages.begin();
    };
    // Three rebindings, each ended once by teardown and once by a failing start: six runs.
    for (const Rebinding& rebinding : rebindings) {
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(std::string(rebinding.rule) + (failing ? ", then the start fails" : ", then the teardown"));
            // Destroy logs whether it received the same manager Init recorded as firstManager.
            // Init adds one unit with debug output on, applies the rebinding, and raises
            // afterwards only in the failing run.
            const std::string script =
                std::string(kHooks) +
                "function Unit:Idle() end\r\n"
                "function UnitManager:Destroy() _ToLog('destroying the first manager: ' .. "
                "tostring(rawequal(self, firstManager))) end\r\n"
                "function UnitManager:Init()\r\n"
                "  firstManager = self\r\n"
                "  self:AddUnit('Man_Dummy01', 'Man', 'Swinger', 'Idle'):OutputDebugInfo(true)\r\n"
                "  " +
                rebinding.chunk + "\r\n" + (failing ? "  error('no start')\r\n" : "") + "end\r\n";
            LogWatch log;
            Start(script, &m_Tuning);
            ASSERT_EQ(m_pController->IsInitialised(), !failing) << log.Text();
            // Deleting the controller closes the state of a started run, so the close message must
            // appear in both kinds of run.
            m_pController.reset();
            const std::vector<std::string> messages = log.Messages();
            const auto closed = position(messages, "script state closed");
            // Fails when the close message is missing, since position then equals messages.size().
            ASSERT_LT(closed, static_cast<std::ptrdiff_t>(messages.size())) << log.Text();
            // The unit is named afresh when an earlier one of this process kept its name.
            EXPECT_EQ(count(messages, "\tUnit \""), 1) << "the unit is deleted once\n" << log.Text();
            if (failing) {
                // A failed start deletes the controller's own manager and proxy, plus any that
                // belong to the script, and all of these deletions come before the close.
                EXPECT_EQ(count(messages, "Unit manager deleted."), 1 + rebinding.scriptObjects) << log.Text();
                EXPECT_EQ(count(messages, "Lua proxy deleted."), 1 + rebinding.scriptObjects) << log.Text();
                EXPECT_LT(position(messages, "Unit manager deleted."), closed) << "deleted before the close";
                EXPECT_LT(position(messages, "Lua proxy deleted."), closed) << "deleted before the close";
            } else {
                // Teardown passes the first manager to Destroy even after the global was rebound,
                // and closing the state then deletes only the script's own objects.
                EXPECT_EQ(count(messages, "destroying the first manager: true"), 1) << log.Text();
                EXPECT_EQ(count(messages, "Unit manager deleted."), rebinding.scriptObjects) << log.Text();
                EXPECT_EQ(count(messages, "Lua proxy deleted."), rebinding.scriptObjects) << log.Text();
                EXPECT_EQ(count(messages, "Unit controller deleted."), 1);
            }
        }
    }
}

// The proxy's hooks are looked up on "Proxy" as the scripts left it: whatever they bound it to,
// a frame and a camera change log the failed lookup and go on.
TEST_F(UnitControllerTest, ProxyHooksOfAReboundProxyFailInTheirLogLine)
{
    const struct
    {
        const char* rule;
        const char* chunk;
    } rebindings[] = {
        {"nil", "Proxy = nil"},
        {"a number", "Proxy = 7"},
        {"a table whose lookups raise", "Proxy = setmetatable({}, {__index = function() error('no hooks') end})"},
    };
    for (const auto& rebinding : rebindings) {
        SCOPED_TRACE(rebinding.rule);
        // Each Start deletes the previous run's controller, so every rebinding starts from an
        // unmodified Proxy.
        Start(kHooks, &m_Tuning);
        ASSERT_TRUE(m_pController->IsInitialised());
        // "1" shows the rebinding chunk ran without error before the hooks look Proxy up.
        EXPECT_EQ(Eval(std::string(rebinding.chunk) + " return 1"), "1");
        LogWatch log;
        Frames(2);
        m_pController->OnCameraChanged();
        // Both hooks log their failed lookup and return; the test goes on to the next rebinding.
        EXPECT_TRUE(log.Contains("LUA: Proxy.Render: ")) << log.Text();
        EXPECT_TRUE(log.Contains("LUA: Proxy.CameraChanged: ")) << log.Text();
        m_pController.reset();
    }
}

TEST_F(UnitControllerTest, GlobalsAfterTheStartNameEveryPartForTheScripts)
{
    Start(kHooks, &m_Tuning);
    ASSERT_TRUE(m_pController->IsInitialised());
    // utilRan shows the library ran; managerReady shows UnitManager:Init ran during the start.
    EXPECT_EQ(Eval("return utilRan"), "true");
    EXPECT_EQ(Eval("return managerReady"), "true");
    EXPECT_EQ(Eval("return type(Proxy) .. ' ' .. type(Manager)"), "userdata userdata");
    EXPECT_EQ(Eval("return type(UnitScene) .. type(Ctrl)"), "userdatauserdata");
    // The proxy and manager hooks run on coroutines that are published as thread globals.
    EXPECT_EQ(Eval("return type(Proxy_Coroutine) .. ' ' .. type(Manager_Coroutine)"), "thread thread");
    EXPECT_EQ(Eval("return type(_ToLog) .. type(_DebugBreak) .. type(dofileFromStorage)"), "functionfunctionfunction");
    // GetScene returns the same userdata on every call, and the same one that Init stored in
    // MainScene.
    EXPECT_EQ(Eval("return rawequal(Proxy:GetScene(), Proxy:GetScene()) and rawequal(MainScene, Proxy:GetScene())"),
              "true")
        << "GetScene gives one view";
    // 'Door' is an object of the scripted scene pack loaded in SetUp.
    EXPECT_EQ(Eval("return MainScene:HasObject('Door')"), "true");
}

TEST_F(UnitControllerTest, WithoutTuningTreeCtrlIsNilAndControlValuesRefuse)
{
    // Without a tuning tree, the registration in Init is refused and the start still succeeds.
    Start(std::string(kHooks) +
              "function UnitManager:Init() Proxy:RegisterInCtrl('speed', 'Speed', false, 'f') end\r\n",
          nullptr);
    ASSERT_TRUE(m_pController->IsInitialised());
    EXPECT_EQ(Eval("return Ctrl"), "(nil)");
    EXPECT_EQ(m_pController->GetProxy()->GetNumCtrlValues(), 0u);
    LogWatch log;
    // Both calls return nil and log that the control is unset, rather than raising.
    EXPECT_EQ(Eval("return Proxy:GetCtrlValue('A.B')"), "(nil)");
    EXPECT_EQ(Eval("return Proxy:ValueChanged('')"), "(nil)");
    EXPECT_TRUE(log.Contains("Error at function lua_Proxy::GetCtrlValue TunningControl is not set."));
    EXPECT_TRUE(log.Contains("Error at function lua_Proxy::ValueChanged TunningControl is not set."));
}

TEST_F(UnitControllerTest, ControlValuesFollowTheTreeAndChangedNamesLastOneFrame)
{
    // OnSpeed counts its calls and then yields, so late is never set. Registering with the run
    // flag calls it once immediately. Render records ValueChanged('') on each frame.
    Start(std::string(kHooks) +
              "seen = ''\r\n"
              "function OnSpeed(v) calls = (calls or 0) + 1 coroutine.yield() late = true end\r\n"
              "function UnitManager:Init() Proxy:RegisterInCtrl('speed', 'Speed', true, 'OnSpeed') end\r\n"
              "function lua_Proxy:Render() seen = seen .. tostring(self:ValueChanged('')) .. ' ' end\r\n",
          &m_Tuning);
    ASSERT_TRUE(m_pController->IsInitialised());
    // The parameter is created under "LuaVariables." plus the given name, and the Lua variable
    // 'speed' gets its value 0.
    EXPECT_TRUE(m_Tuning.HasParameter("LuaVariables.Speed"));
    EXPECT_EQ(Eval("return speed"), "0");
    EXPECT_EQ(Eval("return calls"), "2") << "once at registration, once after the start";
    EXPECT_EQ(Eval("return late"), "(nil)");
    Frames(2);
    EXPECT_EQ(Eval("return seen"), "true false ") << "the empty name lasts the first frame only";

    *m_Tuning.GetLiveValue("LuaVariables.Speed") = 7.0f;
    // 101 names are pushed; only the first 100 are kept, but each push still runs OnSpeed, so
    // calls becomes 2 + 101 = 103.
    for (int i = 1; i <= 101; ++i)
        m_pController->OnCtrlValueChanged("name" + std::to_string(i));
    const std::vector<std::string>& changed = m_pController->GetProxy()->GetChangedValues();
    ASSERT_EQ(changed.size(), 100u);
    EXPECT_EQ(changed.back(), "name100") << "the 101st name is dropped";
    EXPECT_EQ(Eval("return speed"), "7") << "but the values are still pushed";
    EXPECT_EQ(Eval("return calls"), "103");

    // An unknown name yields 0 and is added to the tree.
    EXPECT_EQ(Eval("return Proxy:GetCtrlValue('Some.New.Value')"), "0");
    EXPECT_TRUE(m_Tuning.HasParameter("Some.New.Value")) << "GetCtrlValue creates the parameter";
}

TEST_F(UnitControllerTest, RegisterInCtrlChecksItsArgumentsFromTheLast)
{
    Start(kHooks, &m_Tuning);
    struct Case
    {
        const char* call;
        const char* message;
    };
    // Each call has exactly one bad argument, and the check that argument fails logs its position
    // and expected type.
    const Case cases[] = {
        {"Proxy:RegisterInCtrl('v', 'C', true, 5 > 6)",
         "Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string"},
        {"Proxy:RegisterInCtrl('v', 'C', 3, 'f')",
         "Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean"},
        {"Proxy:RegisterInCtrl('v', {}, true, 'f')",
         "Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string"},
        {"Proxy:RegisterInCtrl(nil, 'C', true, 'f')",
         "Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        LogWatch log;
        // A bad call logs and returns, so the chunk goes on to its own return value.
        EXPECT_EQ(Eval(std::string(c.call) + " return 'went on'"), "went on");
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_EQ(m_pController->GetProxy()->GetNumCtrlValues(), 0u) << "nothing registered";
    }
    m_Tuning.GetLiveValue("LuaVariables.Quiet");
    *m_Tuning.GetLiveValue("LuaVariables.Quiet") = 3.0f;
    EXPECT_EQ(Eval("function Q(v) ran = v end Proxy:RegisterInCtrl('quiet', 'Quiet', false, 'Q') return quiet"), "3");
    EXPECT_EQ(Eval("return ran"), "(nil)") << "without the run flag only the variable is set";
}

TEST_F(UnitControllerTest, HooksThatYieldAreAbandonedAndFailuresAreLoggedEveryFrame)
{
    // Both hooks count and then yield; the code after each yield would set resumed.
    Start(
        std::string(kHooks) +
            "function lua_Proxy:Render() renders = renders + 1 coroutine.yield() resumed = true end\r\n"
            "function lua_Proxy:CameraChanged() cameras = (cameras or 0) + 1 coroutine.yield() resumed = true end\r\n",
        &m_Tuning);
    ASSERT_TRUE(m_pController->IsInitialised());
    // Three frames, two camera changes and one more frame: Render runs 3 + 1 = 4 times and
    // CameraChanged twice, and neither is ever resumed.
    Frames(3);
    m_pController->OnCameraChanged();
    m_pController->OnCameraChanged();
    Frames(1);
    EXPECT_EQ(Eval("return renders"), "4");
    EXPECT_EQ(Eval("return cameras"), "2");
    EXPECT_EQ(Eval("return resumed"), "(nil)");

    LogWatch log;
    // Render now raises and CameraChanged is removed; the chunk returns 1 to show both changes
    // were applied.
    EXPECT_EQ(Eval("function lua_Proxy:Render() error('broken') end lua_Proxy.CameraChanged = nil return 1"), "1");
    Frames(2);
    m_pController->OnCameraChanged();
    const std::vector<std::string> messages = log.Messages();
    int failures = 0;
    for (const std::string& line : messages)
        failures += line.find("Proxy:Render() failed : ") == 0 && line.find("broken") != std::string::npos;
    EXPECT_EQ(failures, 2) << log.Text();

    LogWatch missing;
    // With Render gone, one frame logs exactly two "LUA: " lines, and the failed lookup leaves the
    // Lua stack balanced.
    EXPECT_EQ(Eval("lua_Proxy.Render = nil return 1"), "1");
    Frames(1);
    int luaLines = 0;
    for (const std::string& line : missing.Messages())
        luaLines += line.find("LUA: ") == 0;
    EXPECT_EQ(luaLines, 2) << "a missing Render logs two lines a frame\n" << missing.Text();
    EXPECT_FALSE(missing.Contains("ERROR stack size is changing."));
}

TEST_F(UnitControllerTest, ScenesByNameAreMadeOnceAndOnlyThoseAddedBeforeTheStartAreSeen)
{
    WriteScript("Units.lua", kHooks);
    m_pController.reset(new UnitController());
    m_pController->ClearInitSurfaceNet();
    // 'Twice' names two scenes and 'Other' shares a scene with it.
    m_pController->AddScene(m_pScene.get(), "Twice");
    m_pController->AddScene(m_pOther.get(), "Twice");
    m_pController->AddScene(m_pOther.get(), "Other");
    m_pController->Init(m_pScene.get(), &m_Tuning, "Units.lua", "UnitSurface.bin");
    ASSERT_TRUE(m_pController->IsInitialised());
    // Added after the start, so scripts never see 'Late'.
    m_pController->AddScene(m_pOther.get(), "Late");

    // The scene returned for 'Other' is the same userdata as the global Other, and repeated
    // lookups return it again.
    EXPECT_EQ(Eval("local s = Proxy:GetSceneByName('Other') return tostring(rawequal(s, Other)) .. ' ' .. "
                   "tostring(rawequal(s, Proxy:GetSceneByName('Other')))"),
              "true true");
    EXPECT_EQ(Eval("return Proxy:GetSceneByName('Late')"), "(nil)");
    EXPECT_EQ(Eval("return Proxy:GetSceneByName('Nowhere')"), "(nil)");
    LogWatch log;
    // A doubly registered name still returns one value, but the lookup logs a stack size error.
    EXPECT_EQ(Eval("local t = {Proxy:GetSceneByName('Twice')} return #t"), "1");
    EXPECT_TRUE(log.Contains("Error: Stack size error at function \"lua_Proxy::GetSceneByName\".")) << log.Text();
}

TEST_F(UnitControllerTest, ASceneViewMadeInAHookOutlivesItsCoroutineAndClosesThroughTheMainThread)
{
    // CameraChanged builds a scene view inside the hook's coroutine and keeps an object from it in
    // the global door.
    Start(std::string(kHooks) + "function lua_Proxy:CameraChanged()\r\n"
                                "  door = self:GetSceneByName('UnitScene'):GetObject('Door')\r\n"
                                "end\r\n",
          &m_Tuning);
    ASSERT_TRUE(m_pController->IsInitialised());
    // Every block the state frees from here on is poisoned: a dead thread in use faults.
    LuaFreedPoison poison(L());
    // The camera change runs the hook, so the view is made on that coroutine.
    m_pController->OnCameraChanged();
    // The stored object is the same userdata as one fetched through the main thread's UnitScene.
    ASSERT_EQ(Eval("return tostring(door ~= nil and rawequal(door, UnitScene:GetObject('Door')))"), "true");
    // The weak-keyed table empties only if the coroutine was collected once its global was
    // cleared; two full collections are run before the check.
    EXPECT_EQ(Eval("local weak = setmetatable({}, {__mode = 'k'}) weak[Proxy_Coroutine] = true\n"
                   "Proxy_Coroutine = nil collectgarbage('collect') collectgarbage('collect')\n"
                   "return tostring(next(weak) == nil)"),
              "true")
        << "the hook's coroutine was collected";
    Frames(2);
    // Poisoning ends before the controller is deleted, so only the frees up to this point are
    // poisoned.
    poison.Stop();
    LogWatch log;
    m_pController.reset();
    EXPECT_TRUE(log.Contains("Unit controller deleted.")) << log.Text();
    EXPECT_FALSE(log.Contains("Stack size")) << log.Text();
}

TEST_F(UnitControllerTest, NetFlagBuildsTheNetOnTheNamedSurfaceWithTheGivenCounts)
{
    // Counts are given as 4 by 3, and the metatable on _G records any read of the unset CellSize;
    // it stays nil, so CellSize is not read when counts are set.
    Start(std::string(kHooks) +
              "UnitSurface = 'Door' WidthCells = 4 HeightCells = 3\r\n"
              "setmetatable(_G, {__index = function(t, k) if k == 'CellSize' then cellSizeRead = true end end})\r\n",
          &m_Tuning, true);
    ASSERT_TRUE(m_pController->IsInitialised());
    GeomObject* door = m_pScene->FindGeomObject("Door");
    // The net is built on 'Door', which the start hides.
    ASSERT_EQ(m_pController->GetSurfaceObject(), door);
    EXPECT_FALSE(door->IsVisible()) << "the walk surface is not drawn";
    ASSERT_TRUE(m_pController->GetSurfaceNet()->IsInitialized());
    EXPECT_EQ(m_pController->GetSurfaceNet()->GetGrid().GetWidthCells(), 4);
    EXPECT_EQ(m_pController->GetSurfaceNet()->GetGrid().GetHeightCells(), 3);
    EXPECT_EQ(Eval("return cellSizeRead"), "(nil)");

    LogWatch log;
    // A numeric surface name is rejected with the two log lines below, yet the start still
    // succeeds.
    Start(std::string(kHooks) + "UnitSurface = 12\r\n", &m_Tuning, true);
    EXPECT_TRUE(m_pController->IsInitialised()) << "the net's result does not stop the start";
    EXPECT_TRUE(log.Contains("Error while initializing units. \"UnitSurface\" was not set."));
    EXPECT_TRUE(log.Contains("\tSet value like UnitSurface = \"Plane01\";."));
}

TEST_F(UnitControllerTest, WithoutCountsTheNetDividesTheSurfacesExtentByTheCellSize)
{
    // Wider than deep, so columns and rows cannot stand in for each other.
    ASSERT_TRUE(m_pScene->AddObject(
        new GeomObject(GeomMessage("Ground", D3DXVECTOR3(0, 0, 0), {RectangleMesh(40, 20, 0, "Skin")}), *m_pScene)));
    // With both counts zero, CellSize is used: a 40 by 20 ground in cells of 10 gives 4 columns
    // and 2 rows.
    Start(std::string(kHooks) + "UnitSurface = 'Ground' WidthCells = 0 HeightCells = 0 CellSize = 10\r\n", &m_Tuning,
          true);
    ASSERT_TRUE(m_pController->IsInitialised());
    ASSERT_TRUE(m_pController->GetSurfaceNet()->IsInitialized());
    EXPECT_EQ(m_pController->GetSurfaceNet()->GetGrid().GetWidthCells(), 4) << "40 across in cells of 10";
    EXPECT_EQ(m_pController->GetSurfaceNet()->GetGrid().GetHeightCells(), 2) << "20 deep in cells of 10";
}

TEST_F(UnitControllerTest, TeardownRunsDestroyAndRemovesTheScriptsLinks)
{
    const std::size_t links = m_Tuning.GetLinkCount();
    // Destroy logs, so its run during teardown can be seen.
    Start(std::string(kHooks) + "function UnitManager:Destroy() _ToLog('destroyed') end\r\n", &m_Tuning);
    ASSERT_TRUE(m_pController->IsInitialised());
    // A link added by the script after the start, which the teardown must remove.
    EXPECT_EQ(Eval("Ctrl:AddParameterLink('Links.Value', function(v) linked = v end) return 1"), "1");
    {
        LogWatch log;
        m_pController.reset();
        EXPECT_TRUE(log.Contains("destroyed"));
        EXPECT_TRUE(log.Contains("Unit controller deleted."));
        EXPECT_FALSE(log.Contains("Stack size"));
    }
    // The count is back to the baseline, and editing the linked value afterwards reaches no closed
    // state.
    EXPECT_EQ(m_Tuning.GetLinkCount(), links);
    m_Tuning.NotifyEdited(5.0f, "Links.Value");

    LogWatch raising;
    // A raising Destroy is reported during teardown.
    Start(std::string(kHooks) + "function UnitManager:Destroy() error('cannot') end\r\n", &m_Tuning);
    m_pController.reset();
    EXPECT_TRUE(raising.Contains("Error in UnitManager:Destroy()"));

    // A controller that was never initialised still takes a camera change and a frame update.
    UnitController idle;
    idle.OnCameraChanged();
    idle.Update();
}

} // namespace
