// The scripts' object views: their method tables, moving, turning and scaling by script, links
// that keep the world matrix (and refuse cycles), materials by mesh number, the hierarchy log,
// stopping animations, clones, visibility, the distance to a unit, and wrappers without an
// object, on the generator's scripted-scene pack.
#include "DebugInfo.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "ScriptedSceneState.h"

#include <cmath>

// A stand-in for the characters' script class, for the distance to a unit.
struct FakeUnit
{
    // The point that ReadFakeUnitPosition hands back to lua_Object when a script asks for the
    // distance to this unit.
    D3DXVECTOR3 position;
};

// Lets RegisterLuaClass<FakeUnit> expose the struct to scripts under the class name "Unit", so a
// chunk can pass Unit() where a character is expected.
template <> struct LuaClassTraits<FakeUnit>
{
    static constexpr const char* kName = "Unit";
    static const LuaMethodEntry<FakeUnit>* Methods()
    {
        // No script methods: the table holds only the null end row that marks where the rows stop.
        static const LuaMethodEntry<FakeUnit> rows[] = {{nullptr, nullptr}};
        return rows;
    }
    // Each unit made here sits at (3, -6, 0), which is 3 across and 4 up from Tree's world
    // position (0, -10, 0); that puts it a distance of 5 from Tree.
    static FakeUnit* Create(lua_State*) { return new FakeUnit{D3DXVECTOR3(3, -6, 0)}; }
    static void Destroy(FakeUnit* unit) { delete unit; }
};

namespace {

using Lines = std::vector<std::string>;

constexpr float kRadiansPerDegree = 0.017453294f;

// With D3DX row vectors the offset lands in _41, _42 and _43, the cells the parent-turn check
// below reads.
D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Takes degrees, like the script's RotateX, so expected matrices can be written with the same
// numbers the chunks use.
D3DXMATRIX TurnX(float degrees)
{
    D3DXMATRIX m;
    D3DXMatrixRotationX(&m, degrees * kRadiansPerDegree);
    return m;
}

// Takes degrees, like RotateZ and RotateParentZ, and turns about the Z axis.
D3DXMATRIX TurnZ(float degrees)
{
    D3DXMATRIX m;
    D3DXMatrixRotationZ(&m, degrees * kRadiansPerDegree);
    return m;
}

// Uniform scaling on all three axes, the way SetScale is expected to scale.
D3DXMATRIX Scale(float factor)
{
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, factor, factor, factor);
    return m;
}

::testing::AssertionResult Near(const D3DXMATRIX& actual, const D3DXMATRIX& expected)
{
    // Compares all sixteen cells in row-major order with a tolerance of 1e-4. The first cell out
    // of range is reported by its index, so element 12 is _41, the X offset.
    for (int i = 0; i < 16; ++i)
        if (std::fabs(actual[i] - expected[i]) > 1e-4f)
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << actual[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

// Installed as lua_Object's unit position reader. It treats the opaque pointer as a FakeUnit and
// always reports success.
bool ReadFakeUnitPosition(void* unit, D3DXVECTOR3* position)
{
    *position = static_cast<FakeUnit*>(unit)->position;
    return true;
}

// Every test starts with four globals: Tree, Branch and Leaf as plain script objects, and Door as
// a geometry script object.
class LuaObjectTest : public ScriptedSceneState
{
protected:
    void SetUp() override
    {
        ScriptedSceneState::SetUp();
        // Run returns the error text, so an empty string means all four lookups worked. A fatal
        // failure here keeps the test body from running.
        ASSERT_EQ(Run("Tree = MainScene:GetObject('Tree'); Branch = MainScene:GetObject('Branch')\n"
                      "Leaf = MainScene:GetObject('Leaf'); Door = MainScene:GetGeomObject('Door')"),
                  "");
    }
};

// Walks the rows until the null name that ends the table. There are two overloads because each
// class has its own entry type.
std::vector<std::string> RowNames(const LuaMethodEntry<lua_Object>* rows)
{
    std::vector<std::string> names;
    for (; rows->name; ++rows)
        names.push_back(rows->name);
    return names;
}

std::vector<std::string> RowNames(const LuaMethodEntry<lua_GeomObject>* rows)
{
    std::vector<std::string> names;
    for (; rows->name; ++rows)
        names.push_back(rows->name);
    return names;
}

// Both lists are compared in full and in order, so adding, dropping or moving a row in either
// table fails here.
TEST(LuaObjectTables, RowsInTheirOrder)
{
    EXPECT_EQ(RowNames(LuaClassTraits<lua_Object>::Methods()), (Lines{"GetPosition",
                                                                      "SetPosition",
                                                                      "AddAnimation",
                                                                      "StartAnimation",
                                                                      "StopAnimation",
                                                                      "Link",
                                                                      "Unlink",
                                                                      "Clone",
                                                                      "GetName",
                                                                      "IsAnimationStarted",
                                                                      "StartUnblockedAnimation",
                                                                      "OutputDebugInfo",
                                                                      "SetBoundingBoxSize",
                                                                      "SetStartAnimationFromParent",
                                                                      "GetDistanceToUnit",
                                                                      "GetDistanceToCamera",
                                                                      "SetAnimationSpeed",
                                                                      "PrintHierarchyToLog",
                                                                      "SetMatrixFromObject",
                                                                      "SetMatrixFromObjectAbs",
                                                                      "RotateX",
                                                                      "RotateY",
                                                                      "RotateZ",
                                                                      "RotateParentZ",
                                                                      "SetScale",
                                                                      "GetEulerAngles",
                                                                      "GetParentName"}));
    // The geometry table has visibility, mesh and skeletal animation and material rows. It has
    // none of the turn, scale, matrix-copy or debug rows, so those names resolve to nil on a
    // geometry script object.
    EXPECT_EQ(RowNames(LuaClassTraits<lua_GeomObject>::Methods()), (Lines{"GetPosition",
                                                                          "SetPosition",
                                                                          "AddAnimation",
                                                                          "StartAnimation",
                                                                          "StopAnimation",
                                                                          "Link",
                                                                          "Unlink",
                                                                          "Clone",
                                                                          "IsVisible",
                                                                          "SetVisible",
                                                                          "AddMeshAnimation",
                                                                          "AddSkeletalAnimation",
                                                                          "GetName",
                                                                          "IsAnimationStarted",
                                                                          "StartUnblockedAnimation",
                                                                          "SetStartAnimationFromParent",
                                                                          "SetMaterial",
                                                                          "GetMaterialName",
                                                                          "GetDistanceToUnit",
                                                                          "GetEulerAngles",
                                                                          "GetParentName"}));
}

// SetPosition replaces the whole local matrix with a plain translation, so an earlier turn and
// scale are lost rather than kept.
TEST_F(LuaObjectTest, SetPositionReplacesTurnAndScale)
{
    ASSERT_EQ(Run("Tree:RotateZ(30); Tree:SetScale(2); Tree:SetPosition(1, 2, 3)"), "");
    EXPECT_TRUE(Near(Find("Tree")->GetLocalMatrix(), Translation(1, 2, 3)));
    // GetPosition gives the new position straight away as a table with the Vector metatable. The
    // extra argument 5 has no effect.
    EXPECT_EQ(Eval("local p = Tree:GetPosition(5)\n"
                   "return string.format('%g %g %g %s', p[1], p[2], p[3], tostring(getmetatable(p) == Vector))"),
              "1 2 3 true")
        << "the world position at once, as a Vector; surplus arguments ignored";

    // Two coordinates instead of three are refused and logged, and the matrix keeps the previous
    // position.
    EXPECT_EQ(LinesOf("Tree:SetPosition(4, 5)"),
              (Lines{"Object Error: bad parameters at function Object::SetPosition", "\tObject name: \"Tree\""}));
    EXPECT_TRUE(Near(Find("Tree")->GetLocalMatrix(), Translation(1, 2, 3)));
    // Moving an object leaves its children where they hang: Branch is still under Tree.
    EXPECT_EQ(Eval("return Branch:GetParentName()"), "Tree");
}

TEST_F(LuaObjectTest, TurnsAndScales)
{
    const struct
    {
        const char* rule;
        const char* object;
        const char* chunk;
        // The expected local matrix after the chunk, built with the helpers above. Branch starts
        // at Translation(1, 0, 0) and Leaf at Translation(0, 1, 0).
        D3DXMATRIX local;
    } cases[] = {
        {"RotateZ(90) then (-90) restores", "Branch", "Branch:RotateZ(90); Branch:RotateZ(-90)", Translation(1, 0, 0)},
        {"RotateZ turns in place", "Branch", "Branch:RotateZ(90)", TurnZ(90) * Translation(1, 0, 0)},
        {"RotateParentZ(90) moves (1, 0, 0) to (0, 1, 0)", "Branch", "Branch:RotateParentZ(90)",
         Translation(1, 0, 0) * TurnZ(90)},
        {"RotateX turns about the own axis", "Leaf", "Leaf:RotateX(45)", TurnX(45) * Translation(0, 1, 0)},
        {"SetScale(2) twice gives 4", "Leaf", "Leaf:SetScale(2); Leaf:SetScale('2')", Scale(4) * Translation(0, 1, 0)},
    };
    // Each case puts the object's original matrix back afterwards, so every case starts from the
    // same local matrix. A RotateZ(90) left on Branch would otherwise skew the next expectation.
    for (const auto& c : cases) {
        Object* object = Find(c.object);
        const D3DXMATRIX original = object->GetLocalMatrix();
        ASSERT_EQ(Run(c.chunk), "") << c.rule;
        EXPECT_TRUE(Near(object->GetLocalMatrix(), c.local)) << c.rule;
        object->SetLocalMatrix(original);
    }
    // What the parent turn's row means: the position (1, 0, 0) ends at (0, 1, 0).
    const D3DXMATRIX parentTurn = Translation(1, 0, 0) * TurnZ(90);
    // A position of (1, 0, 0) turned 90 degrees about Z becomes (cos 90, sin 90, 0) = (0, 1, 0).
    // The turn is applied after the translation, so the offset itself moves.
    EXPECT_NEAR(parentTurn._41, 0.0f, 1e-5f);
    EXPECT_NEAR(parentTurn._42, 1.0f, 1e-5f);
}

// 'far' is not a numeric string, unlike the '2' that SetScale accepts above. Every turn and scale
// row logs its own name and leaves the matrix as it was.
TEST_F(LuaObjectTest, TurnsAndScalesRefuseWhatIsNoNumber)
{
    const D3DXMATRIX original = Find("Leaf")->GetLocalMatrix();
    for (const char* row : {"RotateX", "RotateY", "RotateZ", "RotateParentZ", "SetScale"}) {
        EXPECT_EQ(
            LinesOf(std::string("Leaf:") + row + "('far')"),
            (Lines{std::string("Object Error: bad parameter (1) at function lua_Object::") + row + " expected number",
                   "\tObject name: \"Leaf\""}))
            << row;
        EXPECT_TRUE(Near(Find("Leaf")->GetLocalMatrix(), original)) << row;
    }
}

// After Tree is turned 30 degrees, linking Dummy_A under Tree must change Dummy_A's local matrix
// so that its world matrix stays the same. Unlinking must do the same when Dummy_A goes back to
// the root.
TEST_F(LuaObjectTest, LinkThenUnlinkKeepsTheWorldMatrix)
{
    ASSERT_EQ(Run("Tree:RotateZ(30); Plain = MainScene:GetObject('Dummy_A')"), "");
    // The turn changes only Tree's local matrix, so world matrices are read after UpdateWorld.
    UpdateWorld();
    Object* dummy = Find("Dummy_A");
    const D3DXMATRIX world = dummy->GetWorldMatrix();

    ASSERT_EQ(Run("Tree:Link(Plain)"), "");
    EXPECT_EQ(dummy->GetParent(), Find("Tree"));
    EXPECT_EQ(dummy->GetParentName(), "Tree");
    UpdateWorld();
    EXPECT_TRUE(Near(dummy->GetWorldMatrix(), world)) << "linked";

    // The receiver of Unlink plays no part: the argument goes back under the scene root whatever
    // it hung under before.
    ASSERT_EQ(Run("Door:Unlink(Plain)"), "") << "whichever object it hung under";
    EXPECT_EQ(dummy->GetParent(), m_pScene->GetRoot());
    UpdateWorld();
    EXPECT_TRUE(Near(dummy->GetWorldMatrix(), world)) << "unlinked";

    // Link's argument must be a lua_Object. The geometry wrapper in Door fails the argument check
    // with a Lua error, which Run returns as text.
    EXPECT_NE(Run("Tree:Link(Door)").find("lua_Object expected"), std::string::npos)
        << "a geometry script object is the wrong class";
}

// The receiver becomes the parent. Leaf:Link(Tree) would hang Tree under its own grandchild, and
// Tree:Link(Tree) would hang it under itself; both are logged and nothing changes.
TEST_F(LuaObjectTest, ALinkThatWouldMakeACycleChangesNothing)
{
    const D3DXMATRIX local = Find("Tree")->GetLocalMatrix();
    const struct
    {
        const char* chunk;
        const char* line;
    } cases[] = {
        {"Leaf:Link(Tree)",
         "lua_Object::Link \"Tree\" cannot hang under \"Leaf\", which is itself or below it; nothing changed"},
        {"Tree:Link(Tree)",
         "lua_Object::Link \"Tree\" cannot hang under \"Tree\", which is itself or below it; nothing changed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinesOf(c.chunk), Lines{c.line}) << c.chunk;
        // All three checks confirm the refused link left no trace: Tree's parent, Tree's local
        // matrix and Leaf's child count.
        EXPECT_EQ(Find("Tree")->GetParent(), m_pScene->GetRoot()) << c.chunk;
        EXPECT_TRUE(Near(Find("Tree")->GetLocalMatrix(), local)) << c.chunk;
        EXPECT_EQ(Find("Leaf")->GetChildCount(), 0) << c.chunk;
    }
}

// Scaling Leaf by 0 leaves its matrix without an inverse, so the local matrix that would keep
// Dummy_A's world matrix cannot be found. Link logs this and leaves Dummy_A at the root with its
// matrix as it was.
TEST_F(LuaObjectTest, ALinkUnderAFlattenedObjectChangesNothing)
{
    ASSERT_EQ(Run("Plain = MainScene:GetObject('Dummy_A'); Leaf:SetScale(0)"), "");
    UpdateWorld();
    const D3DXMATRIX local = Find("Dummy_A")->GetLocalMatrix();
    EXPECT_EQ(LinesOf("Leaf:Link(Plain)"),
              Lines{"lua_Object::Link the matrix of \"Leaf\" has no inverse; nothing changed"});
    EXPECT_EQ(Find("Dummy_A")->GetParent(), m_pScene->GetRoot());
    EXPECT_TRUE(Near(Find("Dummy_A")->GetLocalMatrix(), local));
}

// Door has two meshes, so valid mesh numbers are 0 and 1. 1.7 reads mesh 1 ("Cloth"), so the
// number is cut down rather than rounded up to an out-of-range 2. The cases share state: after
// SetMaterial('Bone', 1), mesh 1 reads "Bone" and mesh 0 still reads "Skin".
TEST_F(LuaObjectTest, MaterialsByMeshNumber)
{
    const struct
    {
        const char* chunk;
        const char* result;
        Lines lines;
    } cases[] = {
        {"return Door:GetMaterialName(1.7)", "Cloth", {}},
        {"return Door:GetMaterialName(5)",
         "",
         {"Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [0, 1].",
          "\tlua_GeomObject name: \"Door\""}},
        {"return Door:GetMaterialName(-1)",
         "",
         {"Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [0, 1].",
          "\tlua_GeomObject name: \"Door\""}},
        {"return Door:GetMaterialName('first')",
         "(nothing)",
         {"lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.",
          "\tlua_GeomObject name: \"Door\""}},
        {"Door:SetMaterial('Bone', 2)",
         "(nothing)",
         {"Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, 1].",
          "\tlua_GeomObject name: \"Door\""}},
        {"Door:SetMaterial('Velvet', 0)",
         "(nothing)",
         {"Error at function lua_GeomObject::SetMaterial, no material with name Velvet.",
          "\tlua_GeomObject name: \"Door\""}},
        {"Door:SetMaterial({}, 0)",
         "(nothing)",
         {"lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.",
          "\tlua_GeomObject name: \"Door\""}},
        {"Door:SetMaterial('Bone')",
         "(nothing)",
         {"lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.",
          "\tlua_GeomObject name: \"Door\""}},
        {"Door:SetMaterial('Bone', 1)", "(nothing)", {}},
        {"return Door:GetMaterialName(1)", "Bone", {}},
        {"return Door:GetMaterialName(0)", "Skin", {}},
    };
    // LinesOf returns the log lines the chunk wrote and puts the chunk's result text in result.
    // "(nothing)" marks a chunk that returned no value, unlike the empty string that a failed
    // GetMaterialName returns.
    for (const auto& c : cases) {
        std::string result;
        EXPECT_EQ(LinesOf(c.chunk, &result), c.lines) << c.chunk;
        EXPECT_EQ(result, c.result) << c.chunk;
    }
}

// Each level below the starting object adds one dash before the quoted name.
TEST_F(LuaObjectTest, HierarchyLog)
{
    EXPECT_EQ(LinesOf("Tree:PrintHierarchyToLog()"), (Lines{"Hierarchy.", "\"Tree\"", "-\"Branch\"", "--\"Leaf\""}));
}

TEST_F(LuaObjectTest, StoppingStopsTheChildrenWhateverTheFlag)
{
    // This start also sets the children going: Branch gets a non-zero animation speed.
    ASSERT_EQ(Run("Tree:AddAnimation('Rise', 0, 30); Tree:StartUnblockedAnimation('Rise', -1, true, false)"), "");
    EXPECT_EQ(Eval("return Tree:IsAnimationStarted('Rise')"), "true");
    ASSERT_NE(Find("Branch")->GetAnimationSpeed(), 0.0f);
    // With only the name, the call is refused further down, in the animation controller. The log
    // shows that refusal and a stack size warning, and the animation keeps running.
    EXPECT_EQ(
        LinesOf("Tree:StopAnimation('Rise')"),
        (Lines{"Units Error: bad parameters at function AnimationController::Stop",
               "ERROR: Function AnimationController:Stop stack size error. ", "       Stack size before -1 after 1"}));
    // Passing false still stops Branch as well as Tree.
    ASSERT_EQ(Run("Tree:StopAnimation('Rise', false)"), "");
    EXPECT_EQ(Find("Tree")->GetAnimationSpeed(), 0.0f);
    EXPECT_EQ(Find("Branch")->GetAnimationSpeed(), 0.0f);
    // SetStartAnimationFromParent needs two booleans; with one it logs a complaint about parameter
    // 1.
    EXPECT_EQ(LinesOf("Tree:SetStartAnimationFromParent(true)"),
              (Lines{"Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.",
                     "\tObject name: \"Tree\""}));
    ASSERT_EQ(Run("Tree:SetStartAnimationFromParent(false, true)"), "");
    EXPECT_FALSE(Find("Leaf")->IsAnimated());
}

// Leaf:Clone copies only Leaf, as a plain object named with the postfix under Leaf's own parent.
// The geometry Clone copies the whole subtree and hangs the copy under the named object: Tree_g
// goes under Door, and its children get the same postfix.
TEST_F(LuaObjectTest, ClonesVisibilityAndAngles)
{
    ASSERT_EQ(Run("Leaf:Clone('_c'); MainScene:GetGeomObject('Tree'):Clone('_g', 'Door')"), "");
    ASSERT_NE(Find("Leaf_c"), nullptr);
    EXPECT_EQ(Find("Leaf_c")->GetType(), Object::TypeObject) << "a plain copy";
    EXPECT_EQ(Find("Leaf_c")->GetParent(), Find("Branch"));
    ASSERT_NE(Find("Leaf_g"), nullptr) << "the geometry clone copies the subtree";
    EXPECT_EQ(Find("Tree_g")->GetParent(), Find("Door"));
    EXPECT_EQ(Find("Leaf_g")->GetParent(), Find("Branch_g"));

    // Hiding Tree through its geometry wrapper also hides the geometry below it, and Branch's
    // geometry wrapper then reports false.
    ASSERT_EQ(Run("MainScene:GetGeomObject('Tree'):SetVisible(false)"), "");
    EXPECT_FALSE(Find("Tree")->IsVisible());
    EXPECT_FALSE(Find("Leaf")->IsVisible()) << "the geometry below too";
    EXPECT_EQ(Eval("return MainScene:GetGeomObject('Branch'):IsVisible()"), "false");
    // SetVisible takes a boolean; the number 1 is refused and logged.
    EXPECT_EQ(
        LinesOf("Door:SetVisible(1)"),
        (Lines{"Object Error: bad parameters at function lua_GeomObject::SetVisible", "\tObject name: \"Door\""}));

    // Requesting the geometry wrapper rebinds the global Tree to it, so Tree is fetched again as
    // the plain wrapper that has RotateZ. A 30-degree RotateZ reads back as 0.5236 radians in the
    // second component of GetEulerAngles.
    ASSERT_EQ(Run("Tree = MainScene:GetObject('Tree'); Tree:RotateZ(30)"), "") << "the first script object of the name";
    UpdateWorld();
    EXPECT_EQ(Eval("local e = Tree:GetEulerAngles()\n"
                   "return string.format('%.4f %.4f %g %s', e[1], e[2], e[3], tostring(getmetatable(e) == Vector))"),
              "0.0000 0.5236 0 true");
}

TEST_F(LuaObjectTest, DistanceToAUnit)
{
    // Registers the Unit class and installs the reader for this test only; the reader is removed
    // at the end.
    RegisterLuaClass<FakeUnit>(L);
    lua_Object::SetUnitPositionReader(&ReadFakeUnitPosition);
    std::string result;
    EXPECT_EQ(LinesOf("return Tree:GetDistanceToUnit(Unit())", &result), Lines{});
    // Tree at (0, -10, 0) and the unit at (3, -6, 0) differ by (3, 4, 0), so the distance is
    // sqrt(9 + 16) = 5.
    EXPECT_EQ(result, "5") << "from (0, -10, 0) to (3, -6, 0)";
    // A plain number is not a unit. The call logs the problem and returns 0.
    EXPECT_EQ(LinesOf("return Tree:GetDistanceToUnit(5)", &result),
              (Lines{"Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.",
                     "\tObject name: \"Tree\""}));
    EXPECT_EQ(result, "0");
    // Leaf is a lua_Object, not a Unit, so the argument check raises a Lua error instead of
    // logging.
    EXPECT_NE(Run("Tree:GetDistanceToUnit(Leaf)").find("Unit expected"), std::string::npos);
    lua_Object::SetUnitPositionReader(nullptr);
}

// Every refused call writes its own two lines, spelled as the row writes them, and returns the
// result shown. IsAnimationStarted without a name still returns false. The geometry Clone refuses
// a postfix given without the parent name.
TEST_F(LuaObjectTest, WrongCallsLogTheirRowsLines)
{
    const struct
    {
        const char* chunk;
        const char* result;
        Lines lines;
    } cases[] = {
        {"return Tree:IsAnimationStarted()",
         "false",
         {"Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string",
          "\tObject name: \"Tree\""}},
        {"Tree:SetAnimationSpeed('Rise')",
         "(nothing)",
         {"Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number",
          "\tObject name: \"Tree\""}},
        {"Tree:SetAnimationSpeed({}, 2)",
         "(nothing)",
         {"Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string",
          "\tObject name: \"Tree\""}},
        {"Tree:OutputDebugInfo(0)",
         "(nothing)",
         {"Object Error: bad parameters at function lua_Object::OutputDebugInfo", "\tObject name: \"Tree\""}},
        {"Tree:SetBoundingBoxSize('big')",
         "(nothing)",
         {"Object Error: bad parameters at function lua_Object::SetBoundingBoxSize", "\tObject name: \"Tree\""}},
        {"Tree:SetStartAnimationFromParent(true, 1)",
         "(nothing)",
         {"Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.",
          "\tObject name: \"Tree\""}},
        {"Tree:Clone({})",
         "(nothing)",
         {"Object Error: bad parameters at function lua_Object::Clone", "\tObject name: \"Tree\""}},
        {"Door:Clone('_x')",
         "(nothing)",
         {"Object Error: bad parameters at function lua_GeomObject::Clone", "\tObject name: \"Door\""}},
        {"Door:AddMeshAnimation('Open', 0)",
         "(nothing)",
         {"lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation",
          "\tlua_GeomObject name: \"Door\""}},
        {"Door:AddSkeletalAnimation('Walk', {}, 0, 30)",
         "(nothing)",
         {"lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation",
          "\tlua_GeomObject name: \"Door\""}},
    };
    for (const auto& c : cases) {
        std::string result;
        EXPECT_EQ(LinesOf(c.chunk, &result), c.lines) << c.chunk;
        EXPECT_EQ(result, c.result) << c.chunk;
    }
}

// Branch's local matrix is Translation(1, 0, 0). Its world matrix adds Tree's (0, -10, 0), which
// gives (1, -10, 0). SetMatrixFromObject copies the first and SetMatrixFromObjectAbs copies the
// second into Leaf's local matrix.
TEST_F(LuaObjectTest, MatrixCopies)
{
    ASSERT_EQ(Run("Leaf:SetMatrixFromObject(Branch)"), "");
    EXPECT_TRUE(Near(Find("Leaf")->GetLocalMatrix(), Translation(1, 0, 0))) << "the other's local matrix";
    ASSERT_EQ(Run("Leaf:SetMatrixFromObjectAbs(Branch)"), "");
    EXPECT_TRUE(Near(Find("Leaf")->GetLocalMatrix(), Translation(1, -10, 0))) << "the other's world matrix";
    // As with Link, the source must be a lua_Object, not a geometry wrapper.
    EXPECT_NE(Run("Leaf:SetMatrixFromObject(Door)").find("lua_Object expected"), std::string::npos);
}

TEST_F(LuaObjectTest, DebugOutputShowsTheNameAndABoxOnlyWhileOn)
{
    // The view moves Tree's world position (0, -10, 0) to (0, 0, 5). With an identity projection,
    // x and y stay 0, which is the middle of the viewport.
    const D3DXMATRIX view = Translation(0, 10, 5);
    const D3DXMATRIX projection = Scale(1);
    DeviceStateManager::Instance().SetTransform(D3DTS_VIEW, &view);
    DeviceStateManager::Instance().SetTransform(D3DTS_PROJECTION, &projection);
    D3DVIEWPORT9 viewport = {};
    m_pScene->GetDevice()->GetViewport(&viewport);
    CDebugInfo& debug = CDebugInfo::GetInstance();
    debug.ClearFrame();
    // The view lists wrappers in request order, and SetUp asked for Tree first.
    lua_Object* tree = m_pView->GetLuaObjects().front();
    ASSERT_EQ(tree->GetSceneObject(), Find("Tree"));

    // Until OutputDebugInfo(true), DrawDebug adds neither lines nor text.
    tree->DrawDebug();
    EXPECT_EQ(debug.GetLines().GetVertexCount(), 0u) << "off";
    EXPECT_TRUE(debug.GetFrameText().GetItems().empty()) << "off";

    ASSERT_EQ(Run("Tree:OutputDebugInfo(true); Tree:SetBoundingBoxSize(4)"), "");
    tree->DrawDebug();
    // A box of size 4 reaches 2 either way from Tree, so its first corner is (0 - 2, -10 - 2, 0 -
    // 2). Twelve edges need two vertices each, 24 in all.
    ASSERT_EQ(debug.GetLines().GetVertexCount(), 24u) << "twelve edges";
    const auto* corner = static_cast<const float*>(debug.GetLines().GetVertex(0));
    EXPECT_EQ(corner[0], -2.0f);
    EXPECT_EQ(corner[1], -12.0f);
    EXPECT_EQ(corner[2], -2.0f);
    ASSERT_EQ(debug.GetFrameText().GetItems().size(), 1u);
    const auto& label = debug.GetFrameText().GetItems().front();
    EXPECT_EQ(label.text, "Tree");
    EXPECT_NEAR(label.x, viewport.X + viewport.Width / 2.0f, 1.0f) << "in the middle: straight ahead";
    EXPECT_NEAR(label.y, viewport.Y + viewport.Height / 2.0f, 1.0f);
    // CDebugInfo is a single shared instance, so it is cleared before other tests draw into it.
    debug.ClearFrame();
}

// lua_Object() and lua_GeomObject.new(lua_GeomObject) make wrappers tied to no scene object. Each
// call logs and returns its failure value: nil for the getters, false for IsVisible, an empty
// string for GetMaterialName. SetPosition logs its bad-parameters line instead, and Tree:Link(o)
// logs Link's own line.
TEST_F(LuaObjectTest, AWrapperWithoutAnObjectLogsAndGivesItsFailureResult)
{
    ASSERT_EQ(Run("o = lua_Object(); g = lua_GeomObject.new(lua_GeomObject)"), "");
    const struct
    {
        const char* chunk;
        const char* result;
        Lines lines;
    } cases[] = {
        {"return o:GetName()", "(nil)", {"Object Error: no scene object at function lua_Object::GetName"}},
        {"return o:GetPosition()", "(nil)", {"Object Error: no scene object at function lua_Object::GetPosition"}},
        {"return o:GetEulerAngles()",
         "(nil)",
         {"Object Error: no scene object at function lua_Object::GetEulerAngles"}},
        {"o:SetPosition(1, 2, 3)", "(nothing)", {"Object Error: bad parameters at function Object::SetPosition"}},
        {"o:RotateZ(5)", "(nothing)", {"Object Error: no scene object at function lua_Object::RotateZ"}},
        {"o:Link(Leaf)", "(nothing)", {"Object Error: no scene object at function lua_Object::Link"}},
        {"Tree:Link(o)", "(nothing)", {"lua_Object::Link lua_Object does not have attached Object"}},
        {"o:PrintHierarchyToLog()",
         "(nothing)",
         {"Object Error: no scene object at function lua_Object::PrintHierarchyToLog"}},
        {"return g:GetMaterialName(0)",
         "",
         {"Object Error: no scene object at function lua_GeomObject::GetMaterialName"}},
        {"return g:IsVisible()", "false", {"Object Error: no scene object at function lua_GeomObject::IsVisible"}},
    };
    for (const auto& c : cases) {
        std::string result;
        EXPECT_EQ(LinesOf(c.chunk, &result), c.lines) << c.chunk;
        EXPECT_EQ(result, c.result) << c.chunk;
    }
    // o:Link(Leaf) is refused, so Leaf stays under Branch.
    EXPECT_EQ(Find("Leaf")->GetParent(), Find("Branch"));
}

} // namespace
