// The scripts' scene view: script objects found by name (the same one on every request, kept
// while listed), names by pattern, the clone of a character's tree under a postfix, and the
// wrappers' deletion at shutdown, on the generator's scripted-scene pack.
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "HostilePatterns.h"
#include "ScriptedSceneState.h"

#include <algorithm>

namespace {

using Lines = std::vector<std::string>;

// Adds nothing; each test starts from ScriptedSceneState's scene, view and Lua state.
class LuaSceneTest : public ScriptedSceneState
{
};

// The second request returns the very same userdata (rawequal) and also sets the global named
// after the object.
TEST_F(LuaSceneTest, TheSameNameGivesTheSameScriptObjectEvenAfterItsGlobalIsOverwritten)
{
    ASSERT_EQ(Run("first = MainScene:GetObject('Door')"), "");
    EXPECT_EQ(Eval("return rawequal(first, MainScene:GetObject('Door'))"), "true");
    EXPECT_EQ(Eval("return rawequal(first, Door)"), "true") << "stored as the global of the object's name";
    EXPECT_EQ(m_pView->GetLuaObjects().size(), 1u) << "the second request makes no new wrapper";

    const std::string text = Eval("return tostring(first)");
    EXPECT_EQ(text.rfind("lua_Object (", 0), 0u) << text;
    // With both Lua references gone and a full collection done, the view's list still holds the
    // wrapper. The next request therefore gives the same tostring text, address included.
    ASSERT_EQ(Run("first = nil; Door = nil; collectgarbage('collect')"), "");
    EXPECT_EQ(Eval("return tostring(MainScene:GetObject('Door'))"), text) << "the view keeps it while listed";
    EXPECT_EQ(Eval("return MainScene:GetObject('Door'):GetName()"), "Door");
}

// GetObject finds any kind of object, while GetGeomObject finds only geometry: lights and cameras
// give nil and a log line. HasObject is silent for a missing name but logs GetObject's
// bad-parameters line when no name is given, and so does GetGeomObject().
TEST_F(LuaSceneTest, LookUpsByKind)
{
    const struct
    {
        const char* rule;
        const char* chunk;
        const char* result;
        Lines lines;
    } cases[] = {
        {"a missing name gives nil and a line",
         "return MainScene:GetObject('Nobody')",
         "(nil)",
         {"Error in function Scene:GetObject() no object with name \"Nobody\""}},
        {"an unreadable name gives nil",
         "return MainScene:GetObject({})",
         "(nil)",
         {"Error in function Scene:GetObject bad parameters"}},
        {"a geometry object has a geometry script object",
         "return tostring(MainScene:GetGeomObject('Tree')):sub(1, 16)",
         "lua_GeomObject (",
         {}},
        {"a light has no geometry script object",
         "return MainScene:GetGeomObject('Omni01')",
         "(nil)",
         {"Error in function Scene:GetGeomObject() no object with name \"Omni01\""}},
        {"any kind of object has a plain script object",
         "return tostring(MainScene:GetObject('Omni01')):sub(1, 12)",
         "lua_Object (",
         {}},
        {"nor has a camera",
         "return MainScene:GetGeomObject('Camera01')",
         "(nil)",
         {"Error in function Scene:GetGeomObject() no object with name \"Camera01\""}},
        {"an unreadable geometry name gives nil",
         "return MainScene:GetGeomObject()",
         "(nil)",
         {"Error in function Scene:GetObject bad parameters"}},
        {"HasObject of a missing name is false without a line", "return MainScene:HasObject('Nobody')", "false", {}},
        {"HasObject knows every kind", "return MainScene:HasObject('Camera01')", "true", {}},
        {"HasObject without a name is false",
         "return MainScene:HasObject()",
         "false",
         {"Error in function Scene:GetObject bad parameters"}},
    };
    for (const auto& c : cases) {
        std::string result;
        EXPECT_EQ(LinesOf(c.chunk, &result), c.lines) << c.rule;
        EXPECT_EQ(result, c.result) << c.rule;
    }
}

// Once a plain wrapper exists, a geometry request logs a warning and makes a second wrapper. The
// global Tree then holds the geometry one, GetObject still returns the plain one, and the view
// lists both.
TEST_F(LuaSceneTest, AGeometryRequestAfterAPlainOneWarnsAndMakesItsOwnScriptObject)
{
    ASSERT_EQ(Run("plain = MainScene:GetObject('Tree')"), "");
    std::string result;
    EXPECT_EQ(LinesOf("return tostring(MainScene:GetGeomObject('Tree')):sub(1, 16)", &result),
              Lines{"Warning. There is object and GeomObject in scene with name \"Tree\""});
    EXPECT_EQ(result, "lua_GeomObject (");
    EXPECT_EQ(Eval("return rawequal(Tree, plain)"), "false") << "the global now holds the geometry one";
    EXPECT_EQ(Eval("return rawequal(MainScene:GetObject('Tree'), plain)"), "true");
    EXPECT_EQ(m_pView->GetLuaObjects().size(), 2u);
}

// The count is returned, and matching names fill the table from index 1 in byte order. Lantern
// comes before Leaf because 'a' sorts before 'e'. Entries past the count are left as they were.
// Lights match the plain list but not the geometry list.
TEST_F(LuaSceneTest, NamesByPatternInByteOrder)
{
    const struct
    {
        const char* rule;
        const char* chunk;
        const char* result;
    } cases[] = {
        {"matching names in ascending order", "t = {}; n = MainScene:FillTableWithObjectNames(t, 'Dummy_.*')",
         "3:Dummy_A,Dummy_B,Dummy_C"},
        {"the whole name must match", "t = {}; n = MainScene:FillTableWithObjectNames(t, 'Door')", "1:Door"},
        {"entries beyond the count stay", "t = {'x', 'y', 'z'}; n = MainScene:FillTableWithObjectNames(t, 'D.o.')",
         "1:Door,y,z"},
        {"lights count as objects", "t = {}; n = MainScene:FillTableWithObjectNames(t, '[LO].*')",
         "3:Lantern,Leaf,Omni01"},
        {"the geometry list leaves lights out", "t = {}; n = MainScene:FillTableWithGeomObjectNames(t, '[LO].*')",
         "1:Leaf"},
        {"no match", "t = {}; n = MainScene:FillTableWithGeomObjectNames(t, 'Nobody')", "0:"},
    };
    // Run sets the globals t and n; Eval reads them back as "count:names".
    for (const auto& c : cases) {
        ASSERT_EQ(Run(c.chunk), "") << c.rule;
        EXPECT_EQ(Eval("return n .. ':' .. table.concat(t, ',')"), c.result) << c.rule;
    }
}

// A script's patterns that crashed, stalled or cost a matcher seconds, on a small stack with an
// object of a 100,000-character name in the scene: a refused one is a bad pattern that lists
// nothing; one whose match against that name costs more than the call may spend is logged and
// lists what it found before; the others list what RE2 matches.
TEST_F(LuaSceneTest, HostileNamePatternsAreRefusedOrMatchedOnASmallStack)
{
    // A 100,000-character name gives costly patterns enough to work on.
    const std::string longName = HostilePatterns::LongName();
    m_pScene->AddObject(new GeomObject(longName));
    const std::vector<HostilePatterns::Pattern> patterns = HostilePatterns::AllAndCostly();
    for (const HostilePatterns::Pattern& hostile : patterns) {
        SCOPED_TRACE(hostile.rule);
        // A long-bracket literal passes quotes and backslashes in the pattern to the call as
        // written.
        ASSERT_EQ(Run("pattern = [==[" + hostile.text + "]==]"), "");
        Lines lines;
        std::string result;
        std::string longest;
        // The call and the read of its results run inside OnSmallStack, whose result must be true
        // for the test to go on.
        ASSERT_TRUE(HostilePatterns::OnSmallStack([&] {
            lines = LinesOf("t = {}; return MainScene:FillTableWithObjectNames(t, pattern)", &result);
            // The longest listed name: 100000 means the long name was listed.
            longest = Eval("local n = 0 for _, name in ipairs(t) do n = math.max(n, #name) end return n");
        }));
        const bool refused = hostile.outside == HostilePatterns::Outside::Refused;
        const bool spent = hostile.outside == HostilePatterns::Outside::Spent;
        // A refused pattern returns no value; every other pattern returns a count.
        EXPECT_EQ(result == "(nothing)", refused);
        // The long name is listed only if the pattern matches it and was neither refused nor
        // stopped for spending too much work.
        EXPECT_EQ(longest == "100000", !refused && !spent && hostile.matchesLongName);
        ASSERT_EQ(lines.size(), refused || spent ? 1u : 0u);
        // The logged line quotes at most the first 255 characters of the pattern. It says "bad
        // pattern" when the pattern is refused and "the pattern" when it ran out of work.
        const std::string start = "Error at function Scene::FillTableWithObjects " +
                                  std::string(refused ? "bad pattern \"" : "the pattern \"") +
                                  hostile.text.substr(0, 255) + "\"";
        if (refused || spent) {
            EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0].substr(0, 1000);
        }
        if (spent) {
            EXPECT_NE(lines[0].find(" has spent the work allowed for one call; the names from \""), std::string::npos)
                << lines[0].substr(0, 1000);
        }
    }
}

// Each refusal logs one line and returns no value. The three-megabyte and 256-character patterns
// are both quoted cut to 255 'D's and refused for their length.
TEST_F(LuaSceneTest, NamesByPatternRefuseBadArguments)
{
    const struct
    {
        const char* rule;
        const char* chunk;
        Lines lines;
    } cases[] = {
        {"a third argument",
         "return MainScene:FillTableWithObjectNames({}, 'Dummy_.*', 3)",
         {"Error at function CUnit::FillTableWithObjects invalid parameter count."}},
        {"a pattern that is no text",
         "return MainScene:FillTableWithObjectNames({}, {})",
         {"Error at function CUnit::FillTableWithObjects bad parameter 1, expected string."}},
        {"a third argument, geometry",
         "return MainScene:FillTableWithGeomObjectNames({}, 'Dummy_.*', 3)",
         {"Error at function Scene::FillTableWithGeomObjectNames invalid parameter count."}},
        {"a pattern that is no text, geometry",
         "return MainScene:FillTableWithGeomObjectNames({}, nil)",
         {"Error at function Scene::FillTableWithGeomObjectNames bad parameter 1, expected string."}},
        {"a pattern of three megabytes, refused before it is read",
         "return MainScene:FillTableWithObjectNames({}, ('D'):rep(3000000))",
         {"Error at function Scene::FillTableWithObjects bad pattern \"" + std::string(255, 'D') +
          "\": longer than 255 characters"}},
        {"one character longer than a name",
         "return MainScene:FillTableWithGeomObjectNames({}, ('D'):rep(256))",
         {"Error at function Scene::FillTableWithGeomObjectNames bad pattern \"" + std::string(255, 'D') +
          "\": longer than 255 characters"}},
    };
    for (const auto& c : cases) {
        std::string result;
        EXPECT_EQ(LinesOf(c.chunk, &result), c.lines) << c.rule;
        EXPECT_EQ(result, "(nothing)") << c.rule;
    }
}

// CloneUnitObject copies the tree that the named geometry object hangs in and returns the new
// name. Object names take the postfix before their ending (Man_2_Dummy01, Pelvis_2_Bip01), while
// bone references and materials take it at the end (Pelvis_Bip01_2, Cloth_2).
TEST_F(LuaSceneTest, CloneUnitObjectCopiesTheCharactersTreeWithThePostfixBeforeItsEnding)
{
    LogWatch watch;
    // The watch catches the line written when the light Lantern is skipped.
    EXPECT_EQ(Eval("return MainScene:CloneUnitObject('Man', '_2')"), "Man_2");
    EXPECT_TRUE(watch.Contains("Lantern is a light or camera")) << watch.Text();
    // With false as the third argument the copy shares its meshes; by default it gets its own, as
    // the vertex buffer checks below show.
    EXPECT_EQ(Eval("return MainScene:CloneUnitObject('Man', '_3', false)"), "Man_3");

    for (const std::string postfix : {"_2", "_3"}) {
        Object* dummy = Find("Man" + postfix + "_Dummy01");
        Object* pelvis = Find("Pelvis" + postfix + "_Bip01");
        Object* spine = Find("Spine" + postfix + "_Bip01");
        GeomObject* man = m_pScene->FindGeomObject("Man" + postfix);
        ASSERT_TRUE(dummy && pelvis && spine && man) << postfix;
        // Each copy rebuilds the chain dummy, pelvis, spine, with the geometry object under the
        // dummy, and the dummy at the root where the source's hangs.
        EXPECT_EQ(dummy->GetParent(), m_pScene->GetRoot()) << "the copied tree hangs where the source's does";
        EXPECT_EQ(pelvis->GetParent(), dummy);
        EXPECT_EQ(spine->GetParent(), pelvis);
        EXPECT_EQ(man->GetParent(), dummy);
        EXPECT_EQ(Find("Lantern" + postfix), nullptr) << "lights are not copied";
        ASSERT_EQ(man->GetNumMeshes(), 2u);
        EXPECT_EQ(man->GetMesh(0)->GetBoneRef(0).name, "Pelvis_Bip01" + postfix);
        EXPECT_EQ(man->GetMesh(1)->GetMaterial()->name, "Cloth" + postfix);
        EXPECT_NE(m_pScene->FindMaterial("Skin" + postfix), nullptr);
    }
    // Cloning leaves the source's bone references unchanged.
    GeomObject* source = m_pScene->FindGeomObject("Man");
    EXPECT_EQ(source->GetMesh(0)->GetBoneRef(0).name, "Pelvis_Bip01") << "the source's bones stay";
    EXPECT_NE(m_pScene->FindGeomObject("Man_2")->GetMesh(0)->GetVertexBuffer().get(),
              source->GetMesh(0)->GetVertexBuffer().get())
        << "cloned meshes";
    EXPECT_EQ(m_pScene->FindGeomObject("Man_3")->GetMesh(0)->GetVertexBuffer().get(),
              source->GetMesh(0)->GetVertexBuffer().get())
        << "shared meshes";
}

// A long postfix keeps the ending after it, and a clone of a clone takes a second one: the ending
// is found without a matcher that recurses per character of the name (postfixes of 5,000
// characters overflowed the stack).
TEST_F(LuaSceneTest, CloneUnitObjectTakesLongPostfixesOnASmallStack)
{
    std::string first;
    std::string second;
    ASSERT_TRUE(HostilePatterns::OnSmallStack([&] {
        first = Eval("a = MainScene:CloneUnitObject('Man', ('_x'):rep(5000)) return a");
        second = Eval("return MainScene:CloneUnitObject(a, '_y')");
    }));
    std::string postfix;
    // The same 10,000-character postfix as ('_x'):rep(5000).
    for (int i = 0; i < 5000; ++i)
        postfix += "_x";
    EXPECT_EQ(first, "Man" + postfix);
    EXPECT_EQ(second, "Man" + postfix + "_y");
    EXPECT_NE(Find("Man" + postfix + "_y_Dummy01"), nullptr);
    EXPECT_NE(Find("Pelvis" + postfix + "_y_Bip01"), nullptr);
}

// Omni01 is a light, not a geometry object, and Door hangs at the top with no tree above it. Each
// refusal logs one line, returns no value and adds no objects.
TEST_F(LuaSceneTest, CloneUnitObjectRefusals)
{
    const struct
    {
        const char* rule;
        const char* chunk;
        Lines lines;
    } cases[] = {
        {"no object name",
         "return MainScene:CloneUnitObject('_2')",
         {"Error at function Scene::CloneUnitObject bad parameter 1, expected string."}},
        {"no postfix",
         "return MainScene:CloneUnitObject('Man', {})",
         {"Error at function Scene::CloneUnitObject bad parameter 2, expected string."}},
        {"no such geometry object",
         "return MainScene:CloneUnitObject('Omni01', '_2')",
         {"Error at function Scene::CloneUnitObject. Failed to find unit object Omni01 in scene."}},
        {"an object at the top has no unit tree",
         "return MainScene:CloneUnitObject('Door', '_2')",
         {"Error at function Scene::CloneUnitObject. Unit object Door has no parent to clone."}},
    };
    // The object count before the refusals, compared once all cases have run.
    const std::size_t objects = m_pScene->GetObjects().size();
    for (const auto& c : cases) {
        std::string result;
        EXPECT_EQ(LinesOf(c.chunk, &result), c.lines) << c.rule;
        EXPECT_EQ(result, "(nothing)") << c.rule;
    }
    EXPECT_EQ(m_pScene->GetObjects().size(), objects);
}

TEST_F(LuaSceneTest, DeletingTheWrappersLeavesTheirGlobalsWithoutMetatable)
{
    // Three wrappers are made; only Tree's has debug output turned on.
    ASSERT_EQ(Run("MainScene:GetObject('Tree'):OutputDebugInfo(true)\n"
                  "MainScene:GetGeomObject('Door')\n"
                  "MainScene:GetObject('Leaf')\n"),
              "");
    // Geometry wrappers have no OutputDebugInfo row, so Door could not turn its own debug output
    // on.
    ASSERT_EQ(Eval("return Door.OutputDebugInfo"), "(nil)") << "geometry script objects have no such row";
    EXPECT_EQ(m_pView->GetLuaObjects().size(), 3u);
    LogWatch watch;
    // Deletion empties the view's list and leaves the Lua stack as it found it. Only Tree, with
    // debug output on, writes a line.
    m_pView->DeleteLuaObjects(L);
    EXPECT_EQ(watch.Messages(), (Lines{"\tLuaObject \"Tree\" deleted."})) << "only wrappers with debug output say so";
    EXPECT_TRUE(m_pView->GetLuaObjects().empty());
    EXPECT_EQ(lua_gettop(L), 0);
    // The globals still hold the userdata, but without a metatable, so method calls on them no
    // longer work.
    EXPECT_EQ(Eval("return type(Tree) .. ' ' .. type(Door) .. ' ' .. type(Leaf)"), "userdata userdata userdata");
    EXPECT_EQ(Eval("return getmetatable(Tree) == nil and getmetatable(Door) == nil and getmetatable(Leaf) == nil"),
              "true");
    // A collection after deletion leaves the scene objects in place, and a new request builds a
    // new wrapper.
    ASSERT_EQ(Run("collectgarbage('collect')"), "");
    EXPECT_NE(Find("Tree"), nullptr) << "the scene objects stay";
    EXPECT_EQ(Eval("return MainScene:GetObject('Tree'):GetName()"), "Tree") << "a new request makes a new one";
}

} // namespace
