// The unit manager in a character Lua state with the "Unit" and "UnitManager" classes, its
// script object stored as "Manager", over the generator's character pack ("Hips" with "Head",
// "Body" skinned by both) and a flat net of 20 x 20 cells of 1: adding and cloning units with
// their object trees, finding and deleting them, custom paths, node collections, debug output,
// height following on a step, and the pairwise collision step.
#include "DebugInfo.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "FreedMemoryPoison.h"
#include "LogWatch.h"
#include "LuaObjectArgument.h"
#include "LuaTestState.h"
#include "NodeCollection.h"
#include "Path.h"
#include "RegularNet.h"
#include "SceneTestDevice.h"
#include "TriangleSurface.h"
#include "Unit.h"
#include "UnitManager.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Stand-ins for the scripts' object wrappers, as unit methods see them.
struct StubObjectView
{
    // The Object this wrapper refers to; the getter installed in ObjectArgumentsOfUnitMethods
    // returns it, so a wrapper made by Create, with null here, reaches unit methods as a wrapper
    // without an attached Object.
    Object* object;
};
// Carries no data: it only gives scripts a userdata of a second registered class, so passing it
// where a lua_Object is expected fails the type check.
struct StubGeomView
{
};

// Registered under the class name the unit methods check for, so a StubObjectView userdata passes
// as an object argument.
template <> struct LuaClassTraits<StubObjectView>
{
    static constexpr const char* kName = "lua_Object";
    static const LuaMethodEntry<StubObjectView>* Methods()
    {
        // Only the terminating null entry, so scripts get no methods on these views; the tests set
        // the views' fields from C++.
        static const LuaMethodEntry<StubObjectView> kMethods[] = {{nullptr, nullptr}};
        return kMethods;
    }
    // A view created this way has a null object, which is how EmptyView reaches Link without an
    // attached Object.
    static StubObjectView* Create(lua_State*) { return new StubObjectView{nullptr}; }
    static void Destroy(StubObjectView* view) { delete view; }
};

// Registered under a second class name, so a StubGeomView userdata is refused where a lua_Object
// is required, and the error reports it as plain userdata.
template <> struct LuaClassTraits<StubGeomView>
{
    static constexpr const char* kName = "lua_GeomObject";
    static const LuaMethodEntry<StubGeomView>* Methods()
    {
        static const LuaMethodEntry<StubGeomView> kMethods[] = {{nullptr, nullptr}};
        return kMethods;
    }
    static StubGeomView* Create(lua_State*) { return new StubGeomView(); }
    static void Destroy(StubGeomView* view) { delete view; }
};

namespace {

// Height function for the grid mesh: zero everywhere, so the fixture's net lies in the plane z = 0
// and heights taken from the ground come out as 0.
float Flat(float, float)
{
    return 0.0f;
}

class UnitManagerTest : public LuaTestState
{
protected:
    // Order matters here: both classes are registered before the manager object is created, and
    // the scene is loaded and the net generated before they are handed to the manager. The script
    // Behave loop is defined last, so each unit added with 'Behave' gets a coroutine that yields
    // forever and never ends.
    void SetUp() override
    {
        LuaTestState::SetUp();
        EnableDebugTime();
        // Timer speed 0.1: the tests treat each GetGlobalTimer()->Update() as 0.1 s, for example
        // 0.1f * ticks as elapsed time and 30 frames as three seconds.
        GetGlobalTimer()->SetSpeed(0.1f);
        GetGlobalTimer()->SetTime(0.0f);
        RegisterLuaClass<CUnit>(L);
        RegisterLuaClass<UnitManager>(L);
        m_pScene.reset(new Scene(&BindSceneTestDevice()));
        ASSERT_TRUE(m_pScene->LoadScene("Units.sss", nullptr));
        // Twenty cells across the 20-unit span from -10 to 10, so every cell is (10 - (-10)) / 20
        // = 1 wide in x and y.
        m_Surface.AddGridMesh(-10.0f, -10.0f, 10.0f, 10.0f, 20, 20, Flat);
        ASSERT_TRUE(m_Net.Generate(&m_Surface, 20, 20));
        // Creates the manager as a script object under the global name "Manager"; m_pManager is
        // the same object the scripts reach, so C++ and Lua calls act on one manager.
        m_pManager = NewLuaObject<UnitManager>(L, "Manager");
        ASSERT_TRUE(m_pManager);
        m_pManager->SetScene(m_pScene.get());
        m_pManager->SetNet(&m_Net);
        // Run returns an empty string on success, so any script error text fails the setup here.
        ASSERT_EQ(Run("function Unit:Behave() while true do coroutine.yield() end end"), "");
    }
    // The collision switch is a global, so it is reset here or one test's setting would carry into
    // the next. The Lua state is closed before the scene is released, so the scene handed to the
    // manager still exists while the state shuts down.
    void TearDown() override
    {
        g_EnableUnitCollisions = false;
        Close();
        m_pScene.reset();
    }

    std::unique_ptr<Scene> m_pScene;
    TriangleSurface m_Surface;
    RegularNet m_Net;
    UnitManager* m_pManager = nullptr;
};

// Three adds with the same arguments: the first keeps the names as given, and each later one
// clones the Hips tree under numbered suffixes (_01, _02) and names the unit "_" plus the mesh
// name plus that suffix.
TEST_F(UnitManagerTest, RepeatedAddUnitClonesTheTreesUnderNumberedNames)
{
    // Because the counts outlive a test, a name used nowhere else keeps the expected numbering at
    // 01 and 02.
    const std::string name = "Repeated"; // the name counts live as long as the process
    const std::string call = "return Manager:AddUnit('Hips', 'Body', '" + name + "', 'Behave')";
    EXPECT_EQ(Eval(call + ":GetName()"), name) << "the first add uses the names as given";
    EXPECT_EQ(Eval(call + ":GetName()"), "_Body_01");
    EXPECT_EQ(Eval(call + ":GetRootDummyName()"), "Hips_02");
    // Each clone copies the whole tree: root Hips, its child Head and the skinned Body, all with
    // the same suffix.
    for (const char* object : {"Hips_01", "Head_01", "Body_01", "Hips_02", "Head_02", "Body_02"})
        EXPECT_TRUE(m_pScene->FindObject(object, Object::TypeObject)) << object;
    // Parent links are rebuilt inside the cloned tree: Head_01 hangs under Hips_01, not under the
    // original Hips.
    EXPECT_EQ(m_pScene->FindObject("Head_01", Object::TypeObject)->GetParent(),
              m_pScene->FindObject("Hips_01", Object::TypeObject));
    GeomObject* body = m_pScene->FindGeomObject("Body_01");
    ASSERT_TRUE(body && body->GetNumMeshes() > 0);
    // The cloned unit is reachable as a Lua global named after the unit.
    EXPECT_EQ(Eval("return _Body_01:GetGeomObjectName()"), "Body_01");
    ASSERT_EQ(m_pManager->GetUnits().size(), 3u);
    // Priority grows with the order of adding; only the first and third units are compared.
    EXPECT_LT(m_pManager->GetUnits()[0]->GetPriority(), m_pManager->GetUnits()[2]->GetPriority());
    EXPECT_EQ(Eval("return Manager:GetUnit('_Body_01') == _Body_01"), "true");
}

// Each row gives a call, the first log line it must cause, and what Eval prints for the result:
// "(nil)" for a returned nil and "(nothing)" for a call that returns no value at all.
TEST_F(UnitManagerTest, AddUnitWithMissingObjectsLogsAndGivesNil)
{
    const struct
    {
        const char* call;
        const char* line;
        const char* result;
    } rows[] = {
        {"return Manager:AddUnit('Nobody', 'Body', 'MissingModel', 'Behave')",
         "Error while adding unit. Unit dummy name \"Nobody\" is incorrect", "(nil)"},
        {"return Manager:AddUnit('Hips', 'Nothing', 'MissingMesh', 'Behave')",
         "Error while adding unit. Unit mesh name \"Nothing\" is incorrect", "(nil)"},
        {"return Manager:AddUnit('Hips', 'Body', 7)", "Units Error: bad parameters at function UnitManager::AddUnit",
         "(nothing)"},
    };
    // A new LogWatch for each row, so the first message checked comes from that row's call alone.
    for (const auto& row : rows) {
        const LogWatch log;
        EXPECT_EQ(Eval(row.call), row.result) << row.call;
        ASSERT_FALSE(log.Messages().empty()) << row.call;
        EXPECT_EQ(log.Messages()[0], row.line) << row.call;
    }
    // None of the failing calls may leave a unit behind.
    EXPECT_TRUE(m_pManager->GetUnits().empty());
}

// Clone copies the unit, its root dummy and its mesh, each name followed by the postfix 3, and
// also copies settings such as the maximum speed.
TEST_F(UnitManagerTest, CloneCopiesTheUnitUnderThePostfixOnce)
{
    ASSERT_EQ(Eval("Hero = Manager:AddUnit('Hips', 'Head', 'CloneSource', 'Behave') return Hero:GetName()"),
              "CloneSource");
    ASSERT_EQ(Run("Hero:SetMaxSpeed(7)"), "");
    // Eval prints the boolean result as "true" or "false".
    EXPECT_EQ(Eval("return Manager:Clone('CloneSource', 3, 'Behave')"), "true");
    CUnit* clone = m_pManager->FindUnit("CloneSource3");
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetRootDummy()->GetName(), "Hips3");
    EXPECT_EQ(clone->GetMesh()->GetName(), "Head3");
    // The cloned mesh hangs under the cloned root dummy, not under the original.
    EXPECT_EQ(clone->GetMesh()->GetParent(), clone->GetRootDummy());
    EXPECT_FLOAT_EQ(clone->GetMaxSpeed(), 7.0f) << "settings are copied";
    const LogWatch log;
    // A second clone with the same postfix would repeat the name CloneSource3, so it is refused,
    // returns false and logs exactly one line.
    EXPECT_EQ(Eval("return Manager:Clone('CloneSource', 3, 'Behave')"), "false");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Error at function UnitManager::Clone bad clone name postfix "
                                                       "(unit with name CloneSource3 already exist)."});
}

// Each row gives a call, its single log line, and how many pending points are left after it: 2
// where the call fails before it uses the points (bad type, or fewer than three points for
// FilletRect), and 0 where the failed build still clears them.
TEST_F(UnitManagerTest, CustomPathErrorsAndWhatTheyLeaveOfThePendingPoints)
{
    const struct
    {
        const char* call;
        const char* line;
        size_t pointsAfter;
    } rows[] = {
        {"Manager:BuildCustomPath('Walk', 'points')",
         "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.", 2},
        {"Manager:BuildCustomPath('', 'Points')",
         "Error at function UnitManager::BuildCustomPath failed to build new path, path name is empty string.", 0},
        {"Manager:BuildCustomPath('Walk', 'Points')",
         "Error at function UnitManager::BuildCustomPath failed to build new path, no added path points.", 0},
        {"Manager:BuildCustomPath('Made', 'Polyline')",
         "Error at function UnitManager::BuildCustomPath failed to build new path, path with name Made already exist.",
         0},
        {"Manager:BuildCustomPath('Walk', 'FilletRect')",
         "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of points for fillet "
         "rect path must be 3.",
         2},
    };
    // 'Made' runs from (0,0,0) to (4,0,0), so its length is 4, as checked once the rows are done.
    ASSERT_EQ(Run("Manager:AddCustomPathPoint(0, 0, 0) Manager:AddCustomPathPoint(4, 0, 0) "
                  "Manager:BuildCustomPath('Made', 'Polyline')"),
              "");
    ASSERT_TRUE(m_pManager->FindCustomPath("Made"));
    for (const auto& row : rows) {
        // Only the rows that expect two points left over and the duplicate-name row get pending
        // points; the empty-name and no-points rows run with none.
        if (row.pointsAfter == 2 || std::string(row.call).find("Made") != std::string::npos) {
            ASSERT_EQ(Run("Manager:AddCustomPathPoint(1, 1, 0) Manager:AddCustomPathPoint(2, 2, 0)"), "");
        }
        const LogWatch log;
        ASSERT_EQ(Run(row.call), "") << row.call;
        EXPECT_EQ(log.Messages(), std::vector<std::string>{row.line}) << row.call;
        EXPECT_EQ(m_pManager->GetPendingPoints().size(), row.pointsAfter) << row.call;
        // This depends on the empty-name failure clearing the pending points, as the second row
        // shows by leaving 0.
        m_pManager->RebuildCustomPath("", "Points"); // empties the pending points for the next row
    }
    // The failed calls leave the existing 'Made' path unchanged.
    EXPECT_EQ(Eval("return Manager:GetCustomPathLength('Made')"), "4");
    const LogWatch log;
    // Setting the loop flag of a path that does not exist logs nothing.
    ASSERT_EQ(Run("Manager:SetPathLoop('Nothing', true)"), "");
    EXPECT_TRUE(log.Messages().empty());
}

// From P0 (0,0), P1 (10,0) and P2 (2,4) the expected points trace a racetrack: sides at y = ±2,
// half of P2's distance of 4 from the line through P0 and P1, joined by bends around P1 and P0.
// The points start at the midpoint (5,2) of the upper side and come back to it.
TEST_F(UnitManagerTest, FilletRectRunsRoundTheRacetrackInTwentyFourPoints)
{
    m_pManager->AddCustomPathPoint(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    m_pManager->AddCustomPathPoint(D3DXVECTOR3(10.0f, 0.0f, 0.0f));
    m_pManager->AddCustomPathPoint(D3DXVECTOR3(2.0f, 4.0f, 0.0f));
    std::vector<D3DXVECTOR3> points;
    ASSERT_TRUE(m_pManager->BuildFilletRect(&points));
    // 24 = 3 on the upper side to x = 10, 6 round P1, 6 along the lower side from x = 10 to 0 in
    // steps of 2 (so index 11 is at x = 6), 6 round P0, and 3 back along the upper side to (5,2).
    ASSERT_EQ(points.size(), 24u);
    const struct
    {
        size_t index;
        D3DXVECTOR3 point;
    } expected[] = {{0, {5, 2, 0}},   {1, {7.5f, 2, 0}}, {2, {10, 2, 0}},    {9, {10, -2, 0}}, {11, {6, -2, 0}},
                    {14, {0, -2, 0}}, {21, {0, 2, 0}},   {22, {2.5f, 2, 0}}, {23, {5, 2, 0}}};
    for (const auto& e : expected) {
        EXPECT_NEAR(points[e.index].x, e.point.x, 1e-4f) << e.index;
        EXPECT_NEAR(points[e.index].y, e.point.y, 1e-4f) << e.index;
    }
    for (size_t i = 3; i < 9; ++i)
        EXPECT_GT(points[i].x, 10.0f) << "the bend around P1 on the side of larger x, " << i;
    for (size_t i = 15; i < 21; ++i)
        EXPECT_LT(points[i].x, 0.0f) << "the bend around P0 on the side of smaller x, " << i;
    // Building the path uses up the pending points.
    EXPECT_TRUE(m_pManager->GetPendingPoints().empty());
}

// The last of the four points repeats the first, so the surface path must end where it starts.
TEST_F(UnitManagerTest, SurfacePathsBackToTheirStartCloseAndFailedRebuildsKeepTheOldShape)
{
    for (const D3DXVECTOR3& point :
         {D3DXVECTOR3(-5, -5, 0), D3DXVECTOR3(5, -5, 0), D3DXVECTOR3(5, 5, 0), D3DXVECTOR3(-5, -5, 0)})
        m_pManager->AddCustomPathPoint(point);
    m_pManager->BuildCustomPath("Loop", "PointsSurface");
    CPath* path = m_pManager->FindCustomPath("Loop");
    ASSERT_TRUE(path);
    // The distance goes in by pointer; 0 and the full length give the two ends of the path.
    float start = 0.0f, end = path->GetLength();
    D3DXVECTOR3 first, last;
    path->GetPositionAtDistance(&start, &first);
    path->GetPositionAtDistance(&end, &last);
    EXPECT_NEAR(first.x, last.x, 1e-3f);
    EXPECT_NEAR(first.y, last.y, 1e-3f);

    const float length = path->GetLength();
    // The earlier build used up the pending points, so this one point is the only one left and the
    // rebuild fails with "not enough points".
    m_pManager->AddCustomPathPoint(D3DXVECTOR3(0, 0, 0));
    const LogWatch log;
    m_pManager->RebuildCustomPath("Loop", "PointsSurface");
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"Error at function UnitManager::BuildCustomPathPointsSurface not "
                                       "enough points."});
    // A failed rebuild keeps both the path object and its old length.
    EXPECT_EQ(m_pManager->FindCustomPath("Loop"), path);
    EXPECT_FLOAT_EQ(path->GetLength(), length);
    // Now two points are pending, which is enough for a Polyline, so the rebuild succeeds and
    // changes the length while keeping the same CPath object.
    m_pManager->AddCustomPathPoint(D3DXVECTOR3(-5, 5, 0));
    m_pManager->RebuildCustomPath("Loop", "Polyline");
    EXPECT_EQ(m_pManager->FindCustomPath("Loop"), path) << "a rebuild keeps the path object";
    EXPECT_NE(path->GetLength(), length);
}

TEST_F(UnitManagerTest, NodeCollectionRowsFillTheNetsNamedCollections)
{
    NetBounds& grid = m_Net.GetGrid();
    // Counts the net nodes whose distance from centre is at most radius, which is how many nodes a
    // collection should get from a call with that centre and radius.
    const auto within = [&](float radius, const D3DXVECTOR3& centre) {
        size_t count = 0;
        for (const NetNode* node : grid.GetNodeList()) {
            const D3DXVECTOR3 offset = node->GetPosition() - centre;
            count += D3DXVec3Length(&offset) <= radius ? 1 : 0;
        }
        return count;
    };
    const size_t bench = within(1.5f, D3DXVECTOR3(2, 3, 0));
    // The two discs are about 10.6 apart, since (2,3) to (-5,-5) gives sqrt(49 + 64), while their
    // radii add up to 2.5, so no node is counted twice and the sum is exact.
    const size_t both = bench + within(1.0f, D3DXVECTOR3(-5, -5, 0));
    ASSERT_GT(bench, 1u);
    // Marks rows after which no collection of that name may exist.
    const int kNone = -1;
    const struct
    {
        const char* call;
        std::vector<std::string> lines;
        const char* collection;
        int nodes; // kNone: no such collection
    } rows[] = {
        {"Manager:AddNodesToCollectionByPosition('Bench', 2, 3, 0, 1.5)", {}, "Bench", static_cast<int>(bench)},
        {"Manager:AddNodesToCollectionByPosition('Bench', -5, -5, 0, 1)", {}, "Bench", static_cast<int>(both)},
        {"Manager:AddNodesToCollectionByPosition('Yard', 0, 0, 0, 'far')", {}, "Yard", kNone},
        {"Manager:AddNodesToCollectionByPosition({}, 0, 0, 0, 1)", {}, "Yard", kNone},
        {"Manager:AddNodesToCollectionByPosition('Yard', 0, 0, 0, -1)", {}, "Yard", 0},
        {"Manager:AddNodesToCollectionByBoundingBox('Area', 'Body')",
         {"NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. "},
         "Area",
         0},
        {"Manager:AddNodesToCollectionByBoundingBox('Lost', 'Nobody')",
         {"Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name Nobody."},
         "Lost",
         kNone},
        {"Manager:AddNodesToCollectionByBoundingBox('Lost', {})", {}, "Lost", kNone},
    };
    // Rows run in order and share the net, so the second 'Bench' row adds to the nodes of the
    // first. A non-number radius or a non-string name makes no collection and logs nothing, while
    // a radius of -1 makes an empty one.
    for (const auto& row : rows) {
        const LogWatch log;
        ASSERT_EQ(Run(row.call), "") << row.call;
        EXPECT_EQ(log.Messages(), row.lines) << row.call;
        const NodeCollection* collection = grid.FindCollection(row.collection);
        if (row.nodes == kNone) {
            EXPECT_FALSE(collection) << row.call;
            continue;
        }
        ASSERT_TRUE(collection) << row.call;
        EXPECT_EQ(collection->GetNodes().size(), static_cast<size_t>(row.nodes)) << row.call;
    }
    // Each random point must be a node of one of the two discs that went into 'Bench'.
    for (int draw = 0; draw < 20; ++draw) {
        const D3DXVECTOR3 point = m_pManager->GetRandomCollectionPoint("Bench");
        const D3DXVECTOR3 a = point - D3DXVECTOR3(2, 3, 0), b = point - D3DXVECTOR3(-5, -5, 0);
        EXPECT_TRUE(D3DXVec3Length(&a) <= 1.5f || D3DXVec3Length(&b) <= 1.0f) << point.x << ", " << point.y;
    }
    // For a collection without nodes the manager returns the zero vector.
    EXPECT_EQ(m_pManager->GetRandomCollectionPoint("Area"), D3DXVECTOR3(0, 0, 0)) << "an empty collection";
}

// The view looks at the point straight ahead from 5 units, so that it projects to the middle of
// the viewport.
class UnitDebugTest : public UnitManagerTest
{
protected:
    // The view moves the point to (0, 0, 5) and the projection is the identity, so the point lands
    // at the viewport's centre.
    void LookAt(const D3DXVECTOR3& point)
    {
        D3DXMATRIX view, projection;
        D3DXMatrixTranslation(&view, -point.x, -point.y, 5.0f - point.z);
        D3DXMatrixIdentity(&projection);
        DeviceStateManager::Instance().SetTransform(D3DTS_VIEW, &view);
        DeviceStateManager::Instance().SetTransform(D3DTS_PROJECTION, &projection);
        // The viewport is read so that text positions can be checked against its centre.
        m_pScene->GetDevice()->GetViewport(&m_Viewport);
    }
    static std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const TextItem& item : CDebugInfo::GetInstance().GetFrameText().GetItems())
            texts.push_back(item.text);
        return texts;
    }
    // Layout the tests assume for the debug line vertices: a position, then a colour.
    struct LineVertex
    {
        float x, y, z;
        D3DCOLOR colour;
    };
    // Reinterprets the stored vertex through LineVertex, so it relies on the layout above.
    static const LineVertex& Vertex(UINT index)
    {
        return *static_cast<const LineVertex*>(CDebugInfo::GetInstance().GetLines().GetVertex(index));
    }
    static D3DCOLOR Colour(UINT index) { return Vertex(index).colour; }
    static UINT LineVertices() { return CDebugInfo::GetInstance().GetLines().GetVertexCount(); }

    D3DVIEWPORT9 m_Viewport = {};
};

TEST_F(UnitDebugTest, TheUnitShowsItsTextsAtItsPlaceWithItsHeadingPathMarkerAndBoxForOneFrame)
{
    CDebugInfo& debug = CDebugInfo::GetInstance();
    CUnit* unit = m_pManager->AddUnitObject("Hips", "Body", "Shown", "Behave", L);
    ASSERT_TRUE(unit);
    // Radius 1, so the drawn shapes have a known size.
    unit->SetRadius(1.0f);
    const D3DXVECTOR3 at(2.0f, 3.0f, 0.0f);
    unit->ForceSetPosition(at);
    // Facing +x; the debug text reports this heading as an angle of 90.
    unit->TurnToPositionAtOnce(at + D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    LookAt(at);
    // Variables and a debug string are set while output is off, so the next Update must draw
    // nothing at all.
    ASSERT_EQ(Run("Shown:SetVariable('Count', 3) Shown:SetVariable('Alpha', 'a') Shown:AddDebugString('note')"), "");
    debug.ClearFrame();
    unit->Update(L);
    EXPECT_TRUE(Texts().empty()) << "off";
    EXPECT_EQ(LineVertices(), 0u) << "off";

    // The first debug string was shown in no frame, so a new one is added after output is switched
    // on.
    ASSERT_EQ(Run("Shown:OutputDebugInfo(true) Shown:AddDebugString('note')"), "");
    unit->Update(L);
    const std::vector<std::string> texts = Texts();
    // Eight texts: the name, angle, speed, state, position, the frame's one debug string, then the
    // two variables.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0], "Shown");
    ASSERT_EQ(texts[1].substr(0, 7), "Angle: ");
    EXPECT_NEAR(std::stof(texts[1].substr(7)), 90.0f, 1e-3f) << "heading +x";
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()),
              (std::vector<std::string>{"Speed: 10.000000", "State: Moving", "Position: 2.0, 3.0, 0.0", "note",
                                        "Alpha: a", "Count: 3"}))
        << "the frame's debug strings, then the variables in name order";
    const auto& items = debug.GetFrameText().GetItems();
    for (size_t k = 0; k < items.size(); ++k) {
        // Every text sits at the horizontal centre of the viewport, and item k lies 10k pixels
        // below the centre, so the eighth item (k = 7) is 70 below.
        EXPECT_NEAR(items[k].x, m_Viewport.X + m_Viewport.Width / 2.0f, 1.0f) << k;
        EXPECT_NEAR(items[k].y, m_Viewport.Y + m_Viewport.Height / 2.0f + 10.0f * k, 1.0f) << k;
    }
    // Heading lines (red), the destination's point marker and the box (white); the empty path
    // draws nothing.
    ASSERT_EQ(LineVertices(), 6u + 24u + 24u);
    const struct
    {
        UINT vertex;
        D3DXVECTOR3 point;
    } heading[] = {{0, at}, {1, at + D3DXVECTOR3(5, 0, 0)}, {3, at + D3DXVECTOR3(0, 0, 2.5f)}};
    for (const auto& h : heading) {
        EXPECT_NEAR(Vertex(h.vertex).x, h.point.x, 1e-4f) << h.vertex;
        EXPECT_NEAR(Vertex(h.vertex).y, h.point.y, 1e-4f) << h.vertex;
        EXPECT_NEAR(Vertex(h.vertex).z, h.point.z, 1e-4f) << h.vertex;
        EXPECT_EQ(Colour(h.vertex), 0xFFFF0000u) << h.vertex;
    }
    D3DXVECTOR3 corner;
    // The box's first corner is taken from the unit's bounding box into world space through the
    // root dummy's world matrix.
    D3DXVec3TransformCoord(&corner, &unit->GetBoundingBox()[0], &unit->GetRootDummy()->GetWorldMatrix());
    EXPECT_NEAR(Vertex(30).x, corner.x, 1e-3f) << "the box's first edge starts at its first corner";
    EXPECT_NEAR(Vertex(30).y, corner.y, 1e-3f);
    for (UINT v = 6; v < LineVertices(); ++v)
        EXPECT_EQ(Colour(v), 0xFFFFFFFFu) << v;

    debug.ClearFrame();
    unit->Update(L);
    // Eight texts become seven: the debug string lasted only the frame it was added for.
    EXPECT_EQ(Texts().size(), 7u) << "the debug string lived one frame";

    debug.ClearFrame();
    const LogWatch log;
    // A script DeleteUnit logs nothing at once; the unit is removed, and the deletion logged, on
    // the manager's next Update.
    ASSERT_EQ(Run("Manager:DeleteUnit('Shown')"), "");
    EXPECT_TRUE(log.Messages().empty()) << "destroyed at the manager's next safe point";
    m_pManager->Update();
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"\tUnit \"Shown\" deleted."});
    debug.ClearFrame();
}

// The target is far off the 20 by 20 net, so no net path can be built to it.
TEST_F(UnitDebugTest, AFailedNetPathIsMarkedInRedAndEndsTheWait)
{
    CDebugInfo& debug = CDebugInfo::GetInstance();
    CUnit* unit = m_pManager->AddUnitObject("Hips", "Body", "Lost", "Behave", L);
    const D3DXVECTOR3 at(-2.0f, -2.0f, 0.0f);
    unit->ForceSetPosition(at);
    LookAt(at);
    unit->SetOutputDebugInfo(true);
    debug.ClearFrame();
    GetGlobalTimer()->Update();
    const D3DXVECTOR3 away(50.0f, 50.0f, 0.0f); // off the net
    // The failed build sets the unit back to being on position and clears its destination to
    // kUnset, so the unit does not wait for a path.
    unit->FollowPath(away);
    EXPECT_TRUE(unit->OnPosition());
    EXPECT_EQ(unit->GetDestination().x, CUnit::kUnset);
    // 30 vertices: a pin of 7 lines at the start (vertices 0 to 13), one at the target (14 to 27),
    // then the line between them (28 and 29); each pin rises 10 in z.
    ASSERT_EQ(LineVertices(), 2u * (7u + 7u + 1u)) << "two pins and the line between";
    const struct
    {
        UINT vertex;
        D3DXVECTOR3 point;
    } expected[] = {
        {0, at}, {1, at + D3DXVECTOR3(0, 0, 10)}, {14, away}, {15, away + D3DXVECTOR3(0, 0, 10)}, {28, at}, {29, away}};
    for (const auto& e : expected) {
        EXPECT_NEAR(Vertex(e.vertex).x, e.point.x, 1e-4f) << e.vertex;
        EXPECT_NEAR(Vertex(e.vertex).y, e.point.y, 1e-4f) << e.vertex;
        EXPECT_NEAR(Vertex(e.vertex).z, e.point.z, 1e-4f) << e.vertex;
    }
    for (UINT v = 0; v < LineVertices(); ++v)
        EXPECT_EQ(Colour(v), 0xFFFF0000u) << v;
    debug.ClearFrame();
    // On the next Update the failure also shows up as an error text among the unit's texts.
    unit->Update(L);
    const std::vector<std::string> texts = Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "___Debug_Error: Failed to build path"), texts.end());
    debug.ClearFrame();
}

// Manager debug output draws its custom paths only while switched on, and each frame's lines are
// cleared before the next check.
TEST_F(UnitDebugTest, TheManagerDrawsItsPathsWhileOnAndGivesEachUnitItsOwnColumn)
{
    CDebugInfo& debug = CDebugInfo::GetInstance();
    ASSERT_EQ(Run("Manager:AddCustomPathPoint(-4, 1, 0) Manager:AddCustomPathPoint(4, 1, 0) "
                  "Manager:BuildCustomPath('Made', 'Polyline')"),
              "");
    debug.ClearFrame();
    m_pManager->Update();
    EXPECT_EQ(LineVertices(), 0u) << "off";
    ASSERT_EQ(Run("Manager:OutputDebugInfo(true)"), "");
    m_pManager->Update();
    // 2 * (7 + 1 + 7) = 30: a pin of 7 lines at each end of 'Made' and one line for its single
    // segment; vertex 0 is at the first point, x = -4.
    EXPECT_EQ(LineVertices(), 2u * (7u + 1u + 7u)) << "end pins and the one segment";
    EXPECT_EQ(Vertex(0).x, -4.0f);
    ASSERT_EQ(Run("Manager:OutputDebugInfo(false)"), "");
    debug.ClearFrame();
    m_pManager->Update();
    EXPECT_EQ(LineVertices(), 0u);

    // The two units use different root objects, Hips and Flag.
    CUnit* first = m_pManager->AddUnitObject("Hips", "Body", "First", "Behave", L);
    CUnit* second = m_pManager->AddUnitObject("Flag", "Body", "Second", "Behave", L);
    // The first unit asked for gets column 310 and the next 640, 330 further right; asking again
    // returns the stored column.
    EXPECT_EQ(m_pManager->GetDebugColumn(first), 310u);
    EXPECT_EQ(m_pManager->GetDebugColumn(second), 640u);
    EXPECT_EQ(m_pManager->GetDebugColumn(first), 310u) << "a unit keeps its column";
    // A new manager with no scene starts its own columns at 310.
    UnitManager other(nullptr);
    EXPECT_EQ(other.GetDebugColumn(second), 310u) << "columns are counted per manager";
}

// A unit's script object outlives the unit: a method call on it logs an error instead of failing,
// and deleting the name again logs that no unit has it.
TEST_F(UnitManagerTest, DeletedUnitsLeaveObjectsThatLogAndCloseQuietly)
{
    ASSERT_EQ(Run("Hero = Manager:AddUnit('Hips', 'Body', 'Doomed', 'Behave')"), "");
    ASSERT_EQ(Run("Manager:DeleteUnit('Doomed')"), "");
    EXPECT_FALSE(m_pManager->FindUnit("Doomed"));
    const LogWatch log;
    ASSERT_EQ(Run("Hero:SetSpeed(3) Manager:DeleteUnit('Doomed')"), "");
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Error: the unit of this script object was deleted.",
                                                        "Error while deleting unit. No unit with name. \"Doomed\""}));
    // The later Update and Close must run without failing once the unit is gone.
    m_pManager->Update();
    Close();
}

TEST_F(UnitManagerTest, ObjectArgumentsOfUnitMethods)
{
    RegisterLuaClass<StubObjectView>(L);
    RegisterLuaClass<StubGeomView>(L);
    // Tells the unit methods how to get an Object from a lua_Object wrapper; it is cleared at the
    // end of the test so later tests do not use it.
    SetLuaObjectGetter([](void* wrapper) { return static_cast<StubObjectView*>(wrapper)->object; });
    ASSERT_EQ(Run("Hero = Manager:AddUnit('Hips', 'Body', 'Linker', 'Behave')"), "");
    Object* hips = m_pScene->FindObject("Hips", Object::TypeObject);
    Object* flag = m_pScene->FindObject("Flag", Object::TypeObject);
    NewLuaObject<StubObjectView>(L, "HipsView")->object = hips;
    NewLuaObject<StubObjectView>(L, "FlagView")->object = flag;
    NewLuaObject<StubObjectView>(L, "EmptyView");
    NewLuaObject<StubGeomView>(L, "GeomView");
    // After each bad-parameters error a second log line names the unit.
    const std::string name = "\tUnit name: \"Linker\"";
    const struct
    {
        const char* call;
        std::vector<std::string> lines;
        const char* result;
    } rows[] = {
        {"return Hero:TurnToObject(5)",
         {"Units Error: bad parameters at function Unit::TurnToObject (TurnTo)", name},
         "false"},
        {"return Hero:GetDistanceToObject('Flag')",
         {"Units Error: bad parameters at function Unit::GetDistanceToObject()", name},
         "false"},
        {"return Hero:Link(EmptyView)", {"CUnit::Link lua_Object does not have attached Object", name}, "(nothing)"},
        {"return Hero:Unlink(3)", {"Units Error: bad parameters at function Unit::UnLink", name}, "(nothing)"},
        {"return Hero:Link(HipsView)",
         {"Error at function CUnit::Link object \"Hips\" is the unit's root dummy or one of its ancestors: not "
          "linked."},
         "(nothing)"},
        {"return Hero:GetDistanceToObject(FlagView)", {}, "5"},
    };
    // Each row gives the call, every line it logs and what Eval prints. Bad arguments log and
    // return false or nothing, and a view without an Object is refused. Linking the unit's own
    // root is refused too, and a proper view gives a distance of 5.
    for (const auto& row : rows) {
        const LogWatch log;
        EXPECT_EQ(Eval(row.call), row.result) << row.call;
        EXPECT_EQ(log.Messages(), row.lines) << row.call;
    }
    // The refused link left Hips under the scene root.
    EXPECT_EQ(hips->GetParent(), m_pScene->GetRoot()) << "the refused link changed nothing";
    // GeomView is a userdata of another class, so the argument check fails with a Lua error naming
    // the expected class.
    EXPECT_NE(Run("Hero:TurnToObject(GeomView)").find("lua_Object expected, got userdata"), std::string::npos);

    // SetPositionFromObject raises a Lua error for a non-object argument rather than logging one.
    EXPECT_NE(Run("Hero:SetPositionFromObject(5)").find("lua_Object expected, got number"), std::string::npos);
    ASSERT_EQ(Run("Hero:SetPositionFromObject(FlagView)"), "");
    CUnit* unit = m_pManager->FindUnit("Linker");
    EXPECT_NEAR(unit->GetPosition().x, 5.0f, 1e-4f);
    EXPECT_NEAR(unit->GetPosition().y, 0.0f, 1e-4f);
    // The unit takes Flag's position, (5, 0), and turns toward -y.
    EXPECT_NEAR(unit->GetDirection().y, -1.0f, 1e-4f) << "an unturned object faces the unit along -y";

    // Flag's world matrix before the link: its local matrix times its parent's world matrix.
    const D3DXMATRIX before = flag->GetLocalMatrix() * flag->GetParent()->GetWorldMatrix();
    // The link moves Flag under the unit's root Hips and keeps its world x and y, so the local
    // matrix changes to match the new parent.
    ASSERT_EQ(Run("Hero:Link(FlagView)"), "");
    EXPECT_EQ(flag->GetParent(), hips);
    const D3DXMATRIX after = flag->GetLocalMatrix() * hips->GetWorldMatrix();
    EXPECT_NEAR(after._41, before._41, 1e-4f);
    EXPECT_NEAR(after._42, before._42, 1e-4f);
    SetLuaObjectGetter(nullptr);
}

// Units of radius 1 walking net paths on their own (the switch off), stepped 0.1 s a frame.
class UnitNetPathTest : public UnitManagerTest
{
protected:
    // A unit of radius 1 at the given place, already turned toward the given point.
    CUnit* Walker(const char* model, const char* name, const D3DXVECTOR3& at, const D3DXVECTOR3& facing)
    {
        CUnit* unit = m_pManager->AddUnitObject(model, "Body", name, "Behave", L);
        unit->SetRadius(1.0f);
        unit->ForceSetPosition(at);
        unit->TurnToPositionAtOnce(facing);
        return unit;
    }
};

TEST_F(UnitNetPathTest, BuildPathTwiceToTheSameGroundPointKeepsThePath)
{
    // Both targets are the same ground point (5,5); the second differs only in height.
    CUnit* unit = Walker("Hips", "Planner", D3DXVECTOR3(-5.0f, -5.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Eval("return Planner:BuildPath(5, 5, 0)"), "true");
    const float length = unit->GetPath().GetLength();
    EXPECT_GT(length, 0.0f);
    EXPECT_EQ(Eval("return Planner:BuildPath(5, 5, 9)"), "true");
    // The destination keeps z = 0 from the first build, since the height 9 is neither compared nor
    // taken.
    EXPECT_EQ(unit->GetDestination().z, 0.0f) << "the height is neither compared nor taken";
    EXPECT_EQ(unit->GetPath().GetLength(), length);
    // The unit still has a path, so it is not on its position.
    EXPECT_FALSE(unit->OnPosition());
}

// The units start 9 apart on the x axis, each walking toward the other's side at speed 1, with
// collision avoidance allowed.
TEST_F(UnitNetPathTest, HeadOnUnitsGiveWayForAtMostThreeSeconds)
{
    CUnit* a = Walker("Hips", "Left", D3DXVECTOR3(-4.5f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    CUnit* b = Walker("Flag", "Right", D3DXVECTOR3(4.5f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    for (CUnit* unit : {a, b}) {
        unit->SetAllowAvoidingCollisions(true);
        unit->SetSpeed(1.0f);
    }
    int avoiding = 0, longest = 0;
    bool avoided = false;
    // 80 frames of 0.1 s are 8 seconds. avoiding counts A's unbroken run of frames in Avoid and
    // drops to 0 when the run ends; longest keeps the longest run.
    for (int frame = 0; frame < 80; ++frame) {
        GetGlobalTimer()->Update();
        a->FollowPath(D3DXVECTOR3(8.5f, 0.0f, 0.0f));
        b->FollowPath(D3DXVECTOR3(-8.5f, 0.0f, 0.0f));
        avoiding = a->GetState() == UnitState::Avoid ? avoiding + 1 : 0;
        avoided = avoided || avoiding > 0;
        longest = std::max(longest, avoiding);
    }
    EXPECT_TRUE(avoided);
    // Three seconds are 30 frames of 0.1 s; 31 allows the frame in which the limit is reached.
    EXPECT_LE(longest, 31) << "at most three seconds in a row";
    EXPECT_GT(std::fabs(a->GetPosition().y - b->GetPosition().y), 0.0f) << "they veered apart";
}

TEST_F(UnitNetPathTest, ACrowdedUnitShrinksThenSlowsDownForThreeSecondsThenRecovers)
{
    // The walker moves at speed 1 toward (9, 0), while the companion is placed again every frame.
    CUnit* walker = Walker("Hips", "Crowded", D3DXVECTOR3(-9.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    CUnit* companion = Walker("Flag", "Companion", D3DXVECTOR3(-9.0f, 3.0f, 0.0f), D3DXVECTOR3(0.0f, 3.0f, 0.0f));
    walker->SetSpeed(1.0f);
    const D3DXVECTOR3 target(9.0f, 0.0f, 0.0f);
    // Three metres apart: near (closer than twice the radii) but not colliding.
    const auto step = [&](bool beside) {
        GetGlobalTimer()->Update();
        walker->FollowPath(target);
        companion->ForceSetPosition(walker->GetPosition() + D3DXVECTOR3(0.0f, beside ? 3.0f : 9.0f, 0.0f));
    };
    int frames = 0;
    // Runs until the walker is held, at most 100 frames (10 seconds).
    while (frames < 100 && !walker->IsHeld()) {
        step(true);
        ++frames;
    }
    ASSERT_TRUE(walker->IsHeld());
    // Shrinking the radius scale from 1 to 0.1 at 0.25 a second takes 0.9 / 0.25 = 3.6 s, or 36
    // frames; one second more makes 46, and 45 leaves one frame of slack.
    EXPECT_GE(frames, 45) << "shrinking to 0.1 at 0.25 a second, then one second more";
    EXPECT_EQ(walker->GetRadiusScale(), 0.0f);
    // Once held, the walker moves at between half and three quarters of its speed of 1.
    EXPECT_GE(walker->GetSpeed(), 0.5f - 1e-4f);
    EXPECT_LE(walker->GetSpeed(), 0.75f + 1e-4f);
    // The companion is moved 9 away, out of range, yet the walker stays held for the next 29
    // frames, 2.9 s.
    for (int i = 0; i < 29; ++i)
        step(false);
    EXPECT_TRUE(walker->IsHeld()) << "slowed for three seconds";
    // Three more frames make 32, 3.2 s since the hold began; by then it is lifted and the speed is
    // back to 1.
    for (int i = 0; i < 3; ++i)
        step(false);
    EXPECT_FALSE(walker->IsHeld());
    EXPECT_FLOAT_EQ(walker->GetSpeed(), 1.0f);
}

// Two units of radius 1 on custom paths, as the collision step sees them.
class UnitCollisionTest : public UnitManagerTest
{
protected:
    // The first unit takes the Hips tree and any later one the Flag tree, so each walker has its
    // own root object. Each walker gets a two-point Polyline path named after it, starts at the
    // beginning of that path, and has radius 1 and speed 5.
    CUnit* Walker(const char* name, const D3DXVECTOR3& from, const D3DXVECTOR3& to)
    {
        CUnit* unit =
            m_pManager->AddUnitObject(m_pManager->GetUnits().empty() ? "Hips" : "Flag", "Body", name, "Behave", L);
        m_pManager->AddCustomPathPoint(from);
        m_pManager->AddCustomPathPoint(to);
        // Building the path uses up the two pending points, so the next walker starts with none.
        m_pManager->BuildCustomPath(name, "Polyline");
        unit->SetCustomPath(name);
        unit->SetPositionOnPath(0.0f);
        unit->SetRadius(1.0f);
        unit->SetSpeed(5.0f);
        return unit;
    }
};

// The two walkers head straight at each other, yet with g_EnableUnitCollisions off no record is
// made.
TEST_F(UnitCollisionTest, NoRecordWhileTheSwitchIsOff)
{
    Walker("A", D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(5, 0, 0));
    Walker("B", D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(-5, 0, 0));
    m_pManager->Update();
    EXPECT_TRUE(m_pManager->GetCollisions().empty());
}

// A walks +x from x = -3 and B walks -x from x = 3: 6 apart, closing at 5 + 5 = 10 a second.
TEST_F(UnitCollisionTest, HeadOnUnitsStepAsideToTheRightWhereTheNetAllows)
{
    CUnit* a = Walker("A", D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(5, 0, 0));
    CUnit* b = Walker("B", D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(-5, 0, 0));
    g_EnableUnitCollisions = true;
    // A single Update both records the collision and resolves it, leaving its state at 1.
    m_pManager->Update(); // detected and resolved at once
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u);
    EXPECT_EQ(m_pManager->GetCollisions()[0]->state, 1);
    EXPECT_TRUE(a->IsDetouring());
    EXPECT_FALSE(b->IsDetouring()) << "equal speeds: the earlier unit steps aside";
    EXPECT_EQ(a->GetState(), UnitState::Resolve);
    D3DXVECTOR3 start;
    float distance = 1.0f;
    // Distance 1 along A's new path has y < 0: for a unit heading +x, the right-hand side is -y.
    ASSERT_TRUE(a->GetPath().GetPositionAtDistance(&distance, &start));
    EXPECT_LT(start.y, 0.0f) << "to the right of +x";
}

// A crosses the origin along x and B along y; the later unit, B, is held at half of 5.
TEST_F(UnitCollisionTest, OfCrossingUnitsTheLaterOneIsSlowedToHalfSpeed)
{
    CUnit* a = Walker("A", D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(5, 0, 0));
    CUnit* b = Walker("B", D3DXVECTOR3(0, -3.5f, 0), D3DXVECTOR3(0, 5, 0));
    g_EnableUnitCollisions = true;
    m_pManager->Update();
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u);
    EXPECT_FLOAT_EQ(a->GetSpeed(), 5.0f);
    EXPECT_FLOAT_EQ(b->GetSpeed(), 2.5f);
    EXPECT_TRUE(b->IsHeld());
}

// The record's duration is below one second, so the loop of at most 20 frames (2 s) must see it
// end.
TEST_F(UnitCollisionTest, ARecordPastItsDurationEndsWithBothUnitsRestored)
{
    CUnit* a = Walker("A", D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(5, 0, 0));
    CUnit* b = Walker("B", D3DXVECTOR3(0, -3.5f, 0), D3DXVECTOR3(0, 5, 0));
    g_EnableUnitCollisions = true;
    m_pManager->Update();
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u);
    const float duration = m_pManager->GetCollisions()[0]->duration;
    ASSERT_GT(duration, 0.0f);
    ASSERT_LT(duration, 1.0f) << "so that only the duration can end it";
    ASSERT_TRUE(b->IsHeld());
    int ticks = 0;
    while (!m_pManager->GetCollisions().empty() && ticks < 20) {
        GetGlobalTimer()->Update();
        ++ticks;
        m_pManager->Update();
    }
    EXPECT_TRUE(m_pManager->GetCollisions().empty());
    // With ticks frames of 0.1 s, the record ends at the first frame whose elapsed time is past
    // the duration and not in an earlier frame.
    EXPECT_GT(0.1f * ticks, duration - 1e-4f) << "not before its duration";
    EXPECT_LE(0.1f * (ticks - 1), duration + 1e-4f) << "at the first frame past it";
    // The units would still meet, so only the duration ended the record; both speeds go back to 5.
    EXPECT_TRUE(m_pManager->PredictCollision(a, b, nullptr, true)) << "the units would still meet";
    EXPECT_FALSE(b->IsHeld());
    EXPECT_FLOAT_EQ(b->GetSpeed(), 5.0f);
    EXPECT_FLOAT_EQ(a->GetSpeed(), 5.0f);
}

TEST_F(UnitCollisionTest, ARecordWaitsWhileAUnitResolvesAndEndsOnceTheyNoLongerMeet)
{
    CUnit* a = Walker("A", D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(5, 0, 0));
    CUnit* b = Walker("B", D3DXVECTOR3(0, -3.5f, 0), D3DXVECTOR3(0, 5, 0));
    // A is resolving before the first collision step, which puts the record into state 2.
    a->SetState(UnitState::Resolve);
    g_EnableUnitCollisions = true;
    m_pManager->Update();
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u);
    // The reference stays valid while the record exists; it is not read after the record is
    // removed.
    const SimpleCollision& record = *m_pManager->GetCollisions()[0];
    EXPECT_EQ(record.state, 2);
    EXPECT_TRUE(b->IsHeld());
    // Unlike state 1, which halves the later unit's speed, in state 2 the unit that is not
    // resolving stops at speed 0.
    EXPECT_FLOAT_EQ(b->GetSpeed(), 0.0f) << "the unit that is not resolving stops";
    EXPECT_FALSE(a->IsHeld());
    m_pManager->Update();
    EXPECT_EQ(record.state, 2) << "waits while A resolves";

    a->SetState(UnitState::Moving);
    m_pManager->Update();
    // A stopped resolving while the units would still meet: the record goes to state 0 and B stays
    // held.
    EXPECT_EQ(record.state, 0) << "they would still meet: handled afresh next frame";
    EXPECT_TRUE(b->IsHeld());

    a->SetState(UnitState::Resolve);
    m_pManager->Update();
    ASSERT_EQ(record.state, 2);
    a->SetState(UnitState::Moving);
    // With surface placement off, the forced position is kept even though (0, 45) is off the net.
    b->SetPositionFromSurface(false);
    // The record ends once the units are more than 20 * (1 + 1) = 40 apart; at 45 the record is
    // removed and B gets back its speed of 5.
    b->ForceSetPosition(D3DXVECTOR3(0.0f, 45.0f, 0.0f)); // beyond 20 times the two radii
    m_pManager->Update();
    EXPECT_TRUE(m_pManager->GetCollisions().empty());
    EXPECT_FALSE(b->IsHeld());
    EXPECT_FLOAT_EQ(b->GetSpeed(), 5.0f);
}

// "DeleteUnit" called by the units' own coroutines while the frame runs, with every block freed
// meanwhile poisoned and held back, so that a unit used after its deletion faults at once. Each
// unit's coroutine logs "ran <name>" and, when the table "victims" names a unit under its own
// name, deletes that one and logs "<name> returned"; A has a second coroutine that logs.
class UnitDeletionTest : public UnitCollisionTest, public UnitManager::CUnitDeletionHandler
{
protected:
    // After the base setup, the test Behave loop replaces the one from UnitManagerTest. A is added
    // first, so in a frame its Behave runs, then its Second, then B's Behave. The handler is set
    // last, so adding the walkers reports nothing.
    void SetUp() override
    {
        UnitCollisionTest::SetUp();
        // _ToLog sends a script string to the log, which LogWatch then sees.
        lua_register(L, "_ToLog", &ScriptToLog);
        ASSERT_EQ(
            Run("victims = {}\n"
                "function Unit:Behave()\n"
                "  local name = self:GetName()\n"
                "  while true do\n"
                "    _ToLog('ran ' .. name)\n"
                "    local victim = victims[name]\n"
                "    if victim then victims[name] = nil Manager:DeleteUnit(victim) _ToLog(name .. ' returned') end\n"
                "    coroutine.yield()\n"
                "  end\n"
                "end\n"
                "function Unit:Second() while true do _ToLog('second of A') coroutine.yield() end end"),
            "");
        Walker("A", D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(5, 0, 0))->AddCoroutine(L, "Second");
        Walker("B", D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(-5, 0, 0));
        m_pManager->SetUnitDeletionHandler(this);
    }

    // Told while the unit still lives, so its name and mark can be read.
    void OnUnitDeleting(CUnit* unit) override
    {
        // Records each unit the manager reports, adding a note when the unit is not yet marked for
        // deletion.
        told.push_back(unit->GetName() + (unit->IsMarkedForDeletion() ? "" : " (not marked)"));
    }

    std::vector<std::string> Remaining() const
    {
        std::vector<std::string> names;
        for (const CUnit* unit : m_pManager->GetUnits())
            names.push_back(unit->GetName());
        return names;
    }

    // One frame in which the deleter's coroutine deletes the victim, with the lines the
    // coroutines log in it; the victim is told, out of the list, and absent the next frame.
    void CheckFrame(const std::string& deleter, const std::string& victim, const std::vector<std::string>& ran)
    {
        // Arms the victims table for one frame; the deleter's coroutine clears its own entry, so
        // the deletion happens once.
        ASSERT_EQ(Run("victims['" + deleter + "'] = '" + victim + "'"), "");
        const LogWatch log;
        m_pManager->Update();
        EXPECT_EQ(log.Messages(), ran);
        EXPECT_EQ(told, std::vector<std::string>{victim});
        // One of the two walkers remains; with A gone, only B's single coroutine runs the next
        // frame.
        const std::string survivor = victim == "A" ? "B" : "A";
        EXPECT_EQ(Remaining(), std::vector<std::string>{survivor});
        EXPECT_EQ(m_pManager->FindUnit(victim), nullptr);
        const LogWatch next;
        GetGlobalTimer()->Update();
        m_pManager->Update();
        // A runs both coroutines, Behave and then Second; B runs only Behave.
        const std::vector<std::string> survivorRan =
            survivor == "A" ? std::vector<std::string>{"ran A", "second of A"} : std::vector<std::string>{"ran B"};
        EXPECT_EQ(next.Messages(), survivorRan);
        EXPECT_EQ(told.size(), 1u) << "told once";
    }

    FreedMemoryPoison m_Poison;
    std::vector<std::string> told;
};

// A deletes itself in Behave: its Second no longer runs in that frame, but B still does.
TEST_F(UnitDeletionTest, AUnitThatDeletesItselfStopsAfterThatCoroutineAndGoesAtTheEndOfTheFrame)
{
    CheckFrame("A", "A", {"ran A", "A returned", "ran B"});
}

// A deletes B: A's Second still runs and B's Behave is skipped in that frame.
TEST_F(UnitDeletionTest, AUnitDeletedByAnEarlierOneIsNotUpdatedAndGoesAtTheEndOfTheFrame)
{
    CheckFrame("A", "B", {"ran A", "A returned", "second of A"});
}

// B deletes A after A's two coroutines have already run, so that frame's log shows A in full.
TEST_F(UnitDeletionTest, AUnitDeletedByALaterOneGoesAtTheEndOfTheFrame)
{
    CheckFrame("B", "A", {"ran A", "second of A", "ran B", "B returned"});
}

// The walkers start 6 apart head-on, so the first frame with collisions on records them.
TEST_F(UnitDeletionTest, AUnitInACollisionRecordTakesTheRecordWithIt)
{
    g_EnableUnitCollisions = true;
    m_pManager->Update();
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u) << "A and B walk at each other";
    ASSERT_EQ(Run("victims['A'] = 'B'"), "");
    m_pManager->Update();
    EXPECT_TRUE(m_pManager->GetCollisions().empty());
    EXPECT_EQ(told, std::vector<std::string>{"B"});
    // A few more frames with only A left, to check that nothing refers to the removed B.
    for (int i = 0; i < 3; ++i) {
        GetGlobalTimer()->Update();
        m_pManager->Update();
    }
    EXPECT_EQ(Remaining(), std::vector<std::string>{"A"});

    // Asked outside the frame: gone before the collision step of the next one.
    ASSERT_EQ(Run("Manager:DeleteUnit('A')"), "");
    // Outside the frame, the script's DeleteUnit takes A out of the list at once, while the
    // handler hears of it only on the next Update.
    EXPECT_TRUE(m_pManager->GetUnits().empty());
    m_pManager->Update();
    EXPECT_EQ(told, (std::vector<std::string>{"B", "A"}));
}

// Height 4 for x > 0.5: on the 1-wide grid the vertex at x = 0 gets 0 and the one at x = 1 gets 4,
// so the ground rises across the cell between them.
float Step(float x, float)
{
    return x > 0.5f ? 4.0f : 0.0f;
}

// A second net over a ground that rises by 4 between x = 0 and x = 1.
class UnitHeightTest : public UnitManagerTest
{
protected:
    void SetUp() override
    {
        UnitManagerTest::SetUp();
        m_StepSurface.AddGridMesh(-10.0f, -10.0f, 10.0f, 10.0f, 20, 20, Step);
        ASSERT_TRUE(m_StepNet.Generate(&m_StepSurface, 20, 20));
        // The manager now uses the step net; m_Net from the base setup is no longer used by these
        // tests.
        m_pManager->SetNet(&m_StepNet);
    }

    TriangleSurface m_StepSurface;
    RegularNet m_StepNet;
};

// The height change speed is the mean cell size, (1 + 1) / 2 = 1 a second, or 0.1 a frame, so a
// rise of 4 takes 40 frames.
TEST_F(UnitHeightTest, TheHeightFollowsTheGroundAtTheHeightChangeSpeedBothWays)
{
    CUnit* unit = m_pManager->AddUnitObject("Hips", "Body", "Climber", "Behave", L);
    const float rate = unit->GetHeightChangeSpeed();
    EXPECT_FLOAT_EQ(rate, (m_StepNet.GetGrid().GetCellX() + m_StepNet.GetGrid().GetCellY()) / 2.0f);
    unit->SetSpeed(1.0f);
    // The given height 9 is dropped; the unit starts at the ground's height.
    unit->ForceSetPosition(D3DXVECTOR3(-2.0f, 0.0f, 9.0f));
    EXPECT_FLOAT_EQ(unit->GetPosition().z, 0.0f) << "a placement takes the ground's height at once";
    const struct
    {
        float toX;
        float endHeight;
    } walks[] = {{6.0f, 4.0f}, {-6.0f, 0.0f}};
    // Walks from x = -2 to 6 and back to -6 at speed 1. The step is crossed in about one second,
    // far faster than 4 of height can be followed, so the unit must fall more than 1 behind the
    // ground.
    for (const auto& walk : walks) {
        const D3DXVECTOR3 target(walk.toX, 0.0f, 0.0f);
        bool lagged = false;
        // At most 200 frames, and at least one, even if the unit is already on position before the
        // walk starts.
        for (int frame = 0; frame < 200 && (frame == 0 || !unit->OnPosition()); ++frame) {
            const float before = unit->GetPosition().z;
            GetGlobalTimer()->Update();
            unit->MoveTo(target);
            const float z = unit->GetPosition().z;
            EXPECT_LE(std::fabs(z - before), 0.1f * rate + 1e-4f) << walk.toX << ", frame " << frame;
            D3DXVECTOR3 ground = unit->GetPosition();
            // The ground height under the unit, used to detect the lag.
            m_StepNet.GetSurfacePosition(ground.x, ground.y, &ground);
            lagged = lagged || std::fabs(ground.z - z) > 1.0f;
            // The unit's height is also the root dummy's local z translation, so the model moves
            // with it.
            EXPECT_FLOAT_EQ(unit->GetRootDummy()->GetLocalMatrix()._43, z) << "the model stands at that height";
        }
        EXPECT_TRUE(unit->OnPosition()) << walk.toX;
        EXPECT_TRUE(lagged) << "the ground changed faster than the unit may follow, " << walk.toX;
        EXPECT_FLOAT_EQ(unit->GetPosition().z, walk.endHeight) << walk.toX;
    }
    // With surface placement off, ForceSetPosition and MoveTo keep the z given to them instead of
    // the ground's.
    unit->SetPositionFromSurface(false);
    unit->ForceSetPosition(D3DXVECTOR3(2.0f, 0.0f, 9.0f));
    GetGlobalTimer()->Update();
    unit->MoveTo(D3DXVECTOR3(-2.0f, 0.0f, 9.0f));
    GetGlobalTimer()->Update();
    unit->MoveTo(D3DXVECTOR3(-2.0f, 0.0f, 9.0f));
    EXPECT_FLOAT_EQ(unit->GetPosition().z, 9.0f) << "off the surface the height is the unit's own";
}

} // namespace
