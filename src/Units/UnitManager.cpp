/*
 * Keeps the scene's units in priority order, creates them from scene objects and Lua, clones their
 * object hierarchies, builds named paths from points queued in m_PendingPoints, and steers pairs
 * of units around predicted collisions. A unit leaves in two steps. ScheduleUnitDeletion cuts it
 * from its script object and the live list at once. DeleteScheduledUnits, which Update runs before
 * and after the unit pass, frees it once the deletion handler, the collision records, the debug
 * columns and the other units have dropped it. Each unit's script object and coroutines are held
 * as references in the shared Lua registry.
 */
#include "UnitManager.h"

#include "DebugInfo.h"
#include "Engine/GeomObject.h"
#include "Engine/Geometry.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "LuaArguments.h"
#include "LuaClass.h"
#include "NodeCollection.h"
#include "Path.h"
#include "RegularNet.h"
#include "Unit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

// Off by default: while false, Update neither detects nor resolves collisions, so units pass
// through each other. Records naming a deleted unit are still cleared.
bool g_EnableUnitCollisions = false;

namespace {

// Distance in the x-y plane only. z is the up axis here (RightOf crosses with (0,0,1)), so height
// differences never count toward an overlap.
float HorizontalDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

} // namespace

// Fetches coroutine.resume from the globals and keeps it as a registry reference, then pops the
// coroutine table so the stack ends as it began. Without a state no reference is taken, and the
// destructor releases none.
UnitManager::UnitManager(lua_State* state) : m_pState(state), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    if (state) {
        lua_getfield(state, LUA_GLOBALSINDEX, "coroutine");
        lua_getfield(state, -1, "resume");
        m_nResumeReference = luaL_ref(state, LUA_REGISTRYINDEX);
        lua_pop(state, 1);
    }
}

UnitManager::~UnitManager()
{
    // The handler is cleared first, so units still scheduled for deletion are freed without
    // notifying it while the manager goes away.
    m_pDeletionHandler = nullptr;
    DeleteScheduledUnits();
    // Each remaining live unit then goes through DeleteUnit, which releases its script references
    // before deleting it.
    while (!m_Units.empty())
        DeleteUnit(m_Units.front());
    // Custom paths are heap copies owned by the map (see RunBuilder); this is where they are
    // deleted.
    for (auto& path : m_CustomPaths)
        delete path.second;
    m_CustomPaths.clear();
    if (m_pState)
        luaL_unref(m_pState, LUA_REGISTRYINDEX, m_nResumeReference);
    LogPrintf(&g_Log, "Unit manager deleted. \n");
}

// Units stay sorted by ascending priority, and the stable sort keeps equal priorities in insertion
// order. Update and the collision pass walk them in this order. Example: priorities 1 and 3 plus a
// new 2 give 1, 2, 3.
void UnitManager::AddUnit(CUnit* unit)
{
    m_Units.push_back(unit);
    std::stable_sort(m_Units.begin(), m_Units.end(),
                     [](const CUnit* a, const CUnit* b) { return a->GetPriority() < b->GetPriority(); });
}

// Removes only the first occurrence, and does nothing when the unit is not in the live list, as
// for units already scheduled for deletion.
void UnitManager::RemoveUnit(CUnit* unit)
{
    const auto found = std::find(m_Units.begin(), m_Units.end(), unit);
    if (found != m_Units.end())
        m_Units.erase(found);
}

// Finds the unit's script userdata through its registry reference, or through the global of its
// name when the reference is -1. It then nulls the handle's object pointer so scripts keeping that
// value no longer reach the unit. The handle is touched only if it still wraps this exact unit,
// and the pop leaves the stack balanced.
void UnitManager::EmptyScriptObject(lua_State* state, CUnit* unit)
{
    if (unit->GetScriptObjectReference() != -1)
        lua_rawgeti(state, LUA_REGISTRYINDEX, unit->GetScriptObjectReference());
    else
        lua_getfield(state, LUA_GLOBALSINDEX, unit->GetName().c_str());
    if (ToLuaObject<CUnit>(state, -1) == unit)
        static_cast<LuaObjectHandle*>(lua_touserdata(state, -1))->object = nullptr;
    lua_pop(state, 1);
}

// Releases the unit's script-object reference and every coroutine reference in the manager's
// state, then deletes the unit. It does not touch m_Units or other units' knowledge of it;
// DeleteScheduledUnits handles those first.
void UnitManager::DeleteUnit(CUnit* unit)
{
    if (m_pState) {
        EmptyScriptObject(m_pState, unit);
        luaL_unref(m_pState, LUA_REGISTRYINDEX, unit->GetScriptObjectReference());
        for (const CUnit::UnitCoroutine& coroutine : unit->GetCoroutines())
            luaL_unref(m_pState, LUA_REGISTRYINDEX, coroutine.reference);
    }
    delete unit;
}

// A second call for an already marked unit does nothing. The script object is emptied at once
// through the calling state, which may be a coroutine rather than the manager's state, and the
// unit leaves the live list. Freeing waits for DeleteScheduledUnits, so a unit can schedule itself
// inside its own Update without being freed under it.
void UnitManager::ScheduleUnitDeletion(CUnit* unit, lua_State* state)
{
    if (unit->IsMarkedForDeletion())
        return;
    if (state)
        EmptyScriptObject(state, unit);
    RemoveUnit(unit);
    unit->MarkForDeletion();
    m_ScheduledDeletions.push_back(unit);
}

void UnitManager::DeleteScheduledUnits()
{
    // Takes one unit from the front per round instead of iterating. Units scheduled while this
    // runs, for example by the deletion handler, are picked up by the same loop.
    while (!m_ScheduledDeletions.empty()) {
        CUnit* unit = m_ScheduledDeletions.front();
        m_ScheduledDeletions.erase(m_ScheduledDeletions.begin());
        if (m_pDeletionHandler)
            m_pDeletionHandler->OnUnitDeleting(unit);
        // Drops every collision record naming the unit on either side, so ResolveCollision never
        // reaches a freed unit.
        m_Collisions.erase(std::remove_if(m_Collisions.begin(), m_Collisions.end(),
                                          [unit](const std::shared_ptr<SimpleCollision>& record) {
                                              return record->unitA == unit || record->unitB == unit;
                                          }),
                           m_Collisions.end());
        m_DebugColumns.erase(unit);
        // Both live units and units still waiting in the queue forget this one before it is freed.
        for (CUnit* other : m_Units)
            other->ForgetUnit(unit);
        for (CUnit* other : m_ScheduledDeletions)
            other->ForgetUnit(unit);
        DeleteUnit(unit);
    }
}

void UnitManager::Update()
{
    // Stack height before the frame, compared at the end to log values that units or scripts left
    // behind.
    const int top = m_pState ? lua_gettop(m_pState) : 0;
    // Frees units scheduled since the last frame before collisions are looked for, so no new
    // record names them.
    DeleteScheduledUnits();
    if (g_EnableUnitCollisions) {
        DetectCollisions();
        // ResolveCollision returns true when a record is finished. Because erase returns the next
        // iterator, finished records go without skipping the one after them.
        for (auto record = m_Collisions.begin(); record != m_Collisions.end();)
            record = ResolveCollision(**record) ? m_Collisions.erase(record) : record + 1;
    }
    // A copy, because a unit's update may add units (re-sorting m_Units) or schedule deletions
    // (erasing from it). Units marked during this pass are skipped but not yet freed.
    const std::vector<CUnit*> units = m_Units;
    for (CUnit* unit : units)
        if (!unit->IsMarkedForDeletion())
            unit->Update(m_pState);
    // Frees units scheduled during the pass, so they are gone before the next frame's collision
    // pass.
    DeleteScheduledUnits();
    if (m_pState && lua_gettop(m_pState) != top) {
        LogPrintf(&g_Log, "ERROR: Function UnitManager:Update stack size error. \n");
        LogPrintf(&g_Log, "       Stack size before %d after %d\n", top, lua_gettop(m_pState));
    }
    if (m_bOutputDebugInfo)
        UpdateDebugInfo();
}

void UnitManager::UpdateDebugInfo()
{
    for (auto& path : m_CustomPaths)
        path.second->DrawDebug(CDebugInfo::GetInstance());
}

// Gives each unit a fixed x offset for its debug output the first time it asks: 300, then 630,
// then 960, in steps of 330. Entries of deleted units are erased, but their columns are not handed
// out again.
unsigned UnitManager::GetDebugColumn(const CUnit* unit)
{
    const auto found = m_DebugColumns.find(unit);
    if (found != m_DebugColumns.end())
        return found->second;
    const unsigned x = m_nNextDebugColumn + 300;
    m_nNextDebugColumn += 330;
    m_DebugColumns[unit] = x;
    return x;
}

// Searches only the live list, so a unit scheduled for deletion is no longer found and its name
// can be reused at once.
CUnit* UnitManager::FindUnit(const std::string& name) const
{
    for (CUnit* unit : m_Units)
        if (unit->GetName() == name)
            return unit;
    return nullptr;
}

bool UnitManager::IsOverlappingAnyUnit(const CUnit* unit) const
{
    return IsPositionOverlapping(unit->GetPosition(), unit);
}

// Overlap means the horizontal distance is below the sum of both radii. With radii 1.0 and 0.5,
// units 1.4 apart overlap and units 1.5 apart do not. The unit itself is skipped, but it must not
// be null, since its radius is read.
bool UnitManager::IsPositionOverlapping(const D3DXVECTOR3& position, const CUnit* unit) const
{
    for (const CUnit* other : m_Units)
        if (other && other != unit &&
            HorizontalDistance(other->GetPosition(), position) < other->GetRadius() + unit->GetRadius())
            return true;
    return false;
}

// Uses full 3D distance, unlike the overlap test. Returns null when no other unit exists; with
// equal distances the earlier unit in priority order wins, because the comparison is strict.
CUnit* UnitManager::GetNearestUnit(const CUnit* unit) const
{
    CUnit* nearest = nullptr;
    // Largest finite float, so any real distance replaces it.
    float best = 3.4028235e38f;
    for (CUnit* other : m_Units) {
        if (!other || other == unit)
            continue;
        const D3DXVECTOR3 offset = other->GetPosition() - unit->GetPosition();
        const float distance = D3DXVec3Length(&offset);
        if (distance < best) {
            best = distance;
            nearest = other;
        }
    }
    return nearest;
}

CPath* UnitManager::FindCustomPath(const std::string& name) const
{
    const auto found = m_CustomPaths.find(name);
    return found == m_CustomPaths.end() ? nullptr : found->second;
}

// Returns the origin when there is no net, no collection of that name, or an empty one. Otherwise
// a node is picked with rand() modulo the node count.
D3DXVECTOR3 UnitManager::GetRandomCollectionPoint(const std::string& name) const
{
    const NodeCollection* collection = m_pNet ? m_pNet->GetGrid().FindCollection(name) : nullptr;
    if (!collection || collection->GetNodes().empty())
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return collection->GetNodes()[std::rand() % collection->GetNodes().size()]->GetPosition();
}

// Needs the root object and the mesh to exist in the scene and the unit name to be unused. Each
// failure is logged and yields null with nothing created.
CUnit* UnitManager::AddUnitObject(const std::string& modelName, const std::string& meshName,
                                  const std::string& unitName, const std::string& aiFunction, lua_State* state)
{
    Object* model = m_pScene ? m_pScene->FindObject(modelName, Object::TypeObject) : nullptr;
    if (!model) {
        LogPrintf(&g_Log, "Error while adding unit. Unit dummy name \"%s\" is incorrect\n", modelName.c_str());
        return nullptr;
    }
    GeomObject* mesh = m_pScene->FindGeomObject(meshName);
    if (!mesh) {
        LogPrintf(&g_Log, "Error while adding unit. Unit mesh name \"%s\" is incorrect\n", meshName.c_str());
        return nullptr;
    }
    if (FindUnit(unitName)) {
        LogPrintf(&g_Log, "Error while adding unit. Unit with name \"%s\" already exist.\n", unitName.c_str());
        return nullptr;
    }
    // The unit is created through the Lua binding under the unit's name; a null result returns
    // before anything else is set.
    CUnit* unit = NewLuaObject<CUnit>(state, unitName.c_str());
    if (!unit)
        return nullptr;
    // The global of that name is fetched and moved into the registry (luaL_ref pops it).
    // EmptyScriptObject and DeleteUnit can then reach this userdata even if scripts later rebind
    // the global.
    lua_getfield(state, LUA_GLOBALSINDEX, unitName.c_str());
    unit->SetScriptObjectReference(luaL_ref(state, LUA_REGISTRYINDEX));
    unit->SetRootDummy(model);
    unit->SetMesh(mesh);
    unit->SetName(unitName);
    unit->SetScene(m_pScene);
    unit->SetSurface(m_pNet);
    // Each new unit gets the next priority number, so by default it sorts after every unit added
    // earlier.
    unit->SetPriority(m_nNextPriority++);
    unit->SetManager(this);
    // The AI coroutine is created before the unit joins the live list.
    unit->CreateCoroutine(state, aiFunction);
    AddUnit(unit);
    return unit;
}

// Copies a unit under the name unitName+postfix by cloning its object hierarchy with the postfix
// and building a new unit on the copies. Example: unit Guard with root GuardRoot, mesh GuardMesh
// and postfix _2 yields GuardRoot_2, GuardMesh_2 and unit Guard_2, which then takes the source's
// settings.
CUnit* UnitManager::Clone(const std::string& unitName, const std::string& postfix, const std::string& aiFunction,
                          lua_State* state)
{
    CUnit* source = FindUnit(unitName);
    if (!source) {
        LogPrintf(&g_Log, "Error at function UnitManager::Clone no unit with name %s.\n", unitName.c_str());
        return nullptr;
    }
    if (postfix.empty()) {
        LogPrintf(&g_Log, "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n");
        return nullptr;
    }
    if (aiFunction.empty()) {
        LogPrintf(&g_Log,
                  "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n");
        return nullptr;
    }
    if (FindUnit(unitName + postfix)) {
        LogPrintf(&g_Log,
                  "Error at function UnitManager::Clone bad clone name postfix (unit with name %s already exist).\n",
                  (unitName + postfix).c_str());
        return nullptr;
    }
    // The copied objects must exist before AddUnitObject, which looks up the root and the mesh by
    // their suffixed names.
    CloneUnitHierarchy(unitName, postfix);
    CUnit* unit = AddUnitObject(source->GetRootDummy()->GetName() + postfix, source->GetMesh()->GetName() + postfix,
                                unitName + postfix, aiFunction, state);
    if (unit)
        unit->CopySettings(*source);
    return unit;
}

void UnitManager::CloneUnitHierarchy(const std::string& unitName, const std::string& postfix)
{
    CUnit* source = FindUnit(unitName);
    if (!source) {
        LogPrintf(&g_Log, "Error at function UnitManager::CloneUnitHierarchy no unit with name %s.\n",
                  unitName.c_str());
        return;
    }
    if (postfix.empty()) {
        LogPrintf(&g_Log, "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (postfix is empty "
                          "string).\n");
        return;
    }
    if (FindUnit(unitName + postfix)) {
        LogPrintf(&g_Log,
                  "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (unit with name %s "
                  "already exist).\n",
                  (unitName + postfix).c_str());
        return;
    }
    CloneObjectHierarchy(source->GetRootDummy(), postfix);
}

// Collects the subtree breadth first. An object of any other type is skipped together with all its
// children, which are never queued.
void UnitManager::CloneObjectHierarchy(Object* root, const std::string& suffix)
{
    if (!root || !m_pScene)
        return;
    std::vector<Object*> originals;
    std::deque<Object*> queue{root};
    while (!queue.empty()) {
        Object* object = queue.front();
        queue.pop_front();
        const int type = object->GetType();
        if (type != Object::TypeGeometry && type != Object::TypeObject) {
            LogPrintf(&g_Log, "[Clone] Skipping \"%s\" and its children: only plain and geometry objects are cloned\n",
                      object->GetName().c_str());
            continue;
        }
        originals.push_back(object);
        for (int i = 0; i < object->GetChildCount(); ++i)
            queue.push_back(object->GetChild(i));
    }
    // All copies are made before any is linked, so each original parent's copy can be looked up
    // regardless of visiting order.
    std::map<Object*, Object*> copies;
    for (Object* object : originals) {
        const std::string name = object->GetName() + suffix;
        if (object->GetType() == Object::TypeGeometry)
            copies[object] = new GeomObject(*static_cast<GeomObject*>(object), name, m_bCloneUnitMeshes);
        else
            copies[object] = new Object(*object, name);
    }
    // A copy hangs under its parent's copy. The root's copy, whose parent was not cloned, hangs
    // under the original's parent, beside the original. A name clash is logged, but the copy is
    // still added.
    for (Object* object : originals) {
        Object* copy = copies[object];
        Object* parent = object->GetParent();
        const auto parentCopy = copies.find(parent);
        if (parentCopy != copies.end())
            parent = parentCopy->second;
        if (parent)
            parent->AddChild(copy);
        if (m_pScene->FindObject(copy->GetName(), Object::TypeObject))
            LogPrintf(&g_Log, "[Clone] ERROR: Scene already contains object with name %s\n", copy->GetName().c_str());
        m_pScene->AddObject(copy);
    }
    // Bone names in the copied meshes get the same suffix as the copied objects.
    for (Object* object : originals) {
        if (object->GetType() != Object::TypeGeometry)
            continue;
        GeomObject* copy = static_cast<GeomObject*>(copies[object]);
        for (unsigned i = 0; i < copy->GetNumMeshes(); ++i)
            copy->GetMesh(i)->AppendBoneNameSuffix(suffix);
    }
}

void UnitManager::ReversePathPoints()
{
    std::reverse(m_PendingPoints.begin(), m_PendingPoints.end());
}

// Validates before building. An empty name or an existing path name discards the queued points. A
// missing point list or an unknown type keeps them, so a script can retry with another type.
void UnitManager::BuildCustomPath(const std::string& name, const std::string& type)
{
    const char* failure = nullptr;
    bool clear = false;
    if (name.empty()) {
        failure = "path name is empty string.";
        clear = true;
    } else if (FindCustomPath(name)) {
        LogPrintf(&g_Log,
                  "Error at function UnitManager::BuildCustomPath failed to build new path, path with name %s already "
                  "exist.\n",
                  name.c_str());
        m_PendingPoints.clear();
        return;
    } else if (m_PendingPoints.empty()) {
        failure = "no added path points.";
    } else if (type != "Points" && type != "Polyline" && type != "PointsSurface" && type != "FilletRect") {
        failure = "bad path type.";
    }
    if (failure) {
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, %s\n", failure);
        if (clear)
            m_PendingPoints.clear();
        return;
    }
    RunBuilder(name, type, false);
}

// Like BuildCustomPath but without the duplicate check: an existing path of that name is rebuilt,
// and a missing one is created. Only an empty name discards the queued points here.
void UnitManager::RebuildCustomPath(const std::string& name, const std::string& type)
{
    const char* failure = nullptr;
    if (name.empty()) {
        failure = "path name is empty string.";
        m_PendingPoints.clear();
    } else if (m_PendingPoints.empty()) {
        failure = "no added path points.";
    } else if (type != "Points" && type != "Polyline" && type != "PointsSurface" && type != "FilletRect") {
        failure = "bad path type.";
    }
    if (failure) {
        LogPrintf(&g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new path, %s\n", failure);
        return;
    }
    RunBuilder(name, type, true);
}

// The queued points are copied, and FilletRect replaces the copy with the generated outline. A
// FilletRect with too few points returns with the queue kept.
void UnitManager::RunBuilder(const std::string& name, const std::string& type, bool rebuild)
{
    std::vector<D3DXVECTOR3> points = m_PendingPoints;
    if (type == "FilletRect" && !BuildFilletRect(&points))
        return;
    // A rebuild starts from a copy of the existing path so its settings carry over. The existing
    // path is overwritten only when the build succeeds, so a failed rebuild leaves it as it was.
    CPath* existing = rebuild ? FindCustomPath(name) : nullptr;
    CPath built = existing ? *existing : CPath();
    built.SetNet(m_pNet);
    bool ok = false;
    if (type == "PointsSurface") {
        // PointsSurface needs at least one pair of points; with fewer, the queue is kept.
        if (m_PendingPoints.size() < 2) {
            LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n");
            return;
        }
        ok = BuildPointsSurface(&built);
    } else {
        ok = BuildPoints(&built, points, type == "Polyline");
    }
    // Once a build has been tried, the queue is emptied whether it succeeded or not.
    m_PendingPoints.clear();
    if (!ok)
        return;
    // New paths are heap-allocated and owned by m_CustomPaths until the destructor.
    if (existing)
        *existing = built;
    else
        m_CustomPaths[name] = new CPath(built);
}

bool UnitManager::BuildPoints(CPath* path, const std::vector<D3DXVECTOR3>& points, bool polyline)
{
    const bool ok = polyline ? path->BuildCustomPathPolyline(points) : path->BuildCustomPath(points);
    if (!ok)
        LogPrintf(&g_Log, polyline
                              ? "Error at function UnitManager::BuildCustomPathPolyline failed to build new path.\n"
                              : "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n");
    return ok;
}

// Joins surface routes between each pair of consecutive queued points. The goal is the net node at
// the next point's x and y, and the found node positions are appended in order. A point without a
// node is skipped with a warning, but a route that cannot be found fails the whole path.
bool UnitManager::BuildPointsSurface(CPath* path)
{
    std::vector<D3DXVECTOR3> combined;
    for (size_t i = 0; i + 1 < m_PendingPoints.size(); ++i) {
        const D3DXVECTOR3& to = m_PendingPoints[i + 1];
        NetNode* goal = m_pNet ? m_pNet->FindNodeAt(to.x, to.y) : nullptr;
        if (!goal) {
            LogPrintf(&g_Log,
                      "Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n");
            continue;
        }
        std::vector<NetNode*> nodes;
        if (!m_pNet->FindPath(m_PendingPoints[i], goal, &nodes, path->GetSimplify())) {
            LogPrintf(&g_Log,
                      "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths.\n");
            return false;
        }
        for (const NetNode* node : nodes)
            combined.push_back(node->GetPosition());
    }
    // When the queued list starts and ends at the same point, the result is closed by repeating
    // its first position, unless it is closed already.
    if (m_PendingPoints.front() == m_PendingPoints.back() && !combined.empty() && combined.front() != combined.back())
        combined.push_back(combined.front());
    if (!path->BuildCustomPath(combined)) {
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface failed to build new path.\n");
        return false;
    }
    return true;
}

// Reads three queued points: the first two are the centres of the end arcs, and the third carries
// the arc radius in x and the point count n in y, raised to at least 5. The outline runs from the
// middle of the -normal side to p1, around p1, back along the +normal side, around p0 and along
// the rest of the first side, then closes on its first point.
bool UnitManager::BuildFilletRect(std::vector<D3DXVECTOR3>* points)
{
    if (m_PendingPoints.size() < 3) {
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of "
                          "points for fillet rect path must be 3.\n");
        return false;
    }
    const D3DXVECTOR3 p0 = m_PendingPoints[0];
    const D3DXVECTOR3 p1 = m_PendingPoints[1];
    const float r = m_PendingPoints[2].x;
    int n = static_cast<int>(m_PendingPoints[2].y);
    if (n < 5)
        n = 5;
    const D3DXVECTOR3 span = p1 - p0;
    const float length = D3DXVec3Length(&span);
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &span);
    const D3DXVECTOR3 normal(d.y, -d.x, 0.0f);
    const D3DXVECTOR3 middle = (p0 + p1) / 2.0f;
    // Example n = 6: h = 3, m = 8, and the arc step is pi/8. The sections give 4, 7, 7, 8 and 2
    // points plus the closing copy, 29 in all.
    const int h = n / 2;
    const int m = n + 2;
    const float step = 3.1415927f / static_cast<float>(m);
    float a = 0.0f, b = 0.0f;
    // Arc angles start from the yaw of -normal around p1 and of +normal around p0, and step down
    // by pi/m.
    DirectionToYawPitch(-normal, &a, nullptr);
    DirectionToYawPitch(normal, &b, nullptr);
    std::vector<D3DXVECTOR3>& out = *points;
    out.clear();
    for (int i = 0; i <= h; ++i)
        out.push_back(middle - r * normal + d * (length / 2.0f / static_cast<float>(h)) * static_cast<float>(i));
    for (int j = 1; j <= m - 1; ++j) {
        const float angle = a - static_cast<float>(j) * step;
        out.push_back(D3DXVECTOR3(p1.x + r * std::cos(angle), p1.y + r * std::sin(angle), p1.z));
    }
    for (int i = 0; i <= n; ++i)
        out.push_back(middle + r * normal + d * length / 2.0f -
                      d * (length / static_cast<float>(n)) * static_cast<float>(i));
    for (int j = 1; j <= m; ++j) {
        const float angle = b - static_cast<float>(j) * step;
        out.push_back(D3DXVECTOR3(p0.x + r * std::cos(angle), p0.y + r * std::sin(angle), p0.z));
    }
    for (int i = 1; i <= h - 1; ++i)
        out.push_back(p0 - r * normal + d * (length / 2.0f / static_cast<float>(h)) * static_cast<float>(i));
    out.push_back(out.front());
    // On success the queue is already emptied here; RunBuilder then builds from the returned
    // outline.
    m_PendingPoints.clear();
    return true;
}

// Steps both units along their paths for 1.5 seconds in 1/30-second steps and reports the first
// step where they are closer than the sum of their radii, with the midpoint as the collision
// point. Pairs farther apart than 20 times that sum are rejected at once, and so is any pair once
// either path can give no position.
bool UnitManager::PredictCollision(CUnit* a, CUnit* b, D3DXVECTOR3* point, bool undisturbedSpeeds)
{
    const float reach = a->GetRadius() + b->GetRadius();
    const D3DXVECTOR3 apart = a->GetPosition() - b->GetPosition();
    if (D3DXVec3Length(&apart) > 20.0f * reach)
        return false;
    float distanceA = a->GetPathDistance();
    float distanceB = b->GetPathDistance();
    const float speedA = undisturbedSpeeds ? a->GetUndisturbedSpeed() : a->GetSpeed();
    const float speedB = undisturbedSpeeds ? b->GetUndisturbedSpeed() : b->GetSpeed();
    for (float t = 0.0f; t < 1.5f; t += 0.033333335f) {
        D3DXVECTOR3 atA, atB;
        if (!a->GetPath().GetPositionAtDistance(&distanceA, &atA) ||
            !b->GetPath().GetPositionAtDistance(&distanceB, &atB))
            return false;
        const D3DXVECTOR3 between = atA - atB;
        if (D3DXVec3LengthSq(&between) < reach * reach) {
            if (point)
                *point = (atA + atB) * 0.5f;
            return true;
        }
        // Each step advances by a thirtieth of the speed, matching the 1/30 time step: speed 3
        // moves 0.1 along the path.
        distanceA += speedA / 30.0f;
        distanceB += speedB / 30.0f;
    }
    return false;
}

// Tests each unordered pair once and opens a record in state 0 for a predicted collision, unless
// the pair already has a record in either order.
void UnitManager::DetectCollisions()
{
    for (size_t i = 0; i < m_Units.size(); ++i)
        for (size_t j = i + 1; j < m_Units.size(); ++j) {
            CUnit* a = m_Units[i];
            CUnit* b = m_Units[j];
            const bool known = std::any_of(m_Collisions.begin(), m_Collisions.end(), [a, b](const auto& record) {
                return (record->unitA == a && record->unitB == b) || (record->unitA == b && record->unitB == a);
            });
            D3DXVECTOR3 point;
            if (!known && PredictCollision(a, b, &point, false))
                m_Collisions.push_back(std::make_shared<SimpleCollision>(SimpleCollision{a, b, point, 0, 0.0f, 0.0f}));
        }
}

namespace {

// Horizontal right-hand side of the unit's direction: facing (1,0,0) gives (0,-1,0).
D3DXVECTOR3 RightOf(const CUnit* unit)
{
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 side;
    D3DXVec3Cross(&side, &unit->GetDirection(), &up);
    D3DXVec3Normalize(&side, &side);
    return side;
}

} // namespace

// Advances one collision record and returns true when it is done and may be erased. State 0 plans
// the avoidance, state 1 waits for it to take effect, and state 2 waits while either unit is in
// the Resolve state.
bool UnitManager::ResolveCollision(SimpleCollision& collision)
{
    CUnit* a = collision.unitA;
    CUnit* b = collision.unitB;
    const bool resolving = a->GetState() == UnitState::Resolve || b->GetState() == UnitState::Resolve;
    if (collision.state == 0) {
        // A unit already resolving is left alone; the other unit is stopped, and the record waits
        // in state 2.
        if (resolving) {
            collision.state = 2;
            for (CUnit* unit : {a, b})
                if (unit->GetState() != UnitState::Resolve)
                    unit->Stop();
            return false;
        }
        D3DXVECTOR3 directionA(a->GetDirection().x, a->GetDirection().y, 0.0f);
        D3DXVECTOR3 directionB(b->GetDirection().x, b->GetDirection().y, 0.0f);
        D3DXVec3Normalize(&directionA, &directionA);
        D3DXVec3Normalize(&directionB, &directionB);
        // Angle between the horizontal headings, clamped so rounding never takes acos out of its
        // domain.
        const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, D3DXVec3Dot(&directionA, &directionB))));
        const D3DXVECTOR3 toPointA = collision.point - a->GetPosition();
        const D3DXVECTOR3 toPointB = collision.point - b->GetPosition();
        const float timeA = D3DXVec3Length(&toPointA) / a->GetSpeed();
        const float timeB = D3DXVec3Length(&toPointB) / b->GetSpeed();
        // Between 20 and 150 degrees the paths cross, and the unit that would reach the point
        // later slows down. Nearly parallel or head-on pairs step aside instead.
        if (angle >= 0.34906587f && angle <= 2.6179938f) {
            (timeB > timeA ? b : a)->SlowDown(0.5f);
        } else {
            // The faster unit keeps its course. Unit a steps aside unless b is faster, trying one
            // unit to its right and then to its left. If both are blocked, b steps aside instead:
            // to its right when that is free, otherwise to its left without a check.
            bool bStepsAside = b->GetSpeed() > a->GetSpeed();
            if (!bStepsAside) {
                const D3DXVECTOR3 side = RightOf(a);
                if (m_pNet && m_pNet->IsFree(a->GetPosition() + side))
                    a->Avoid(side);
                else if (m_pNet && m_pNet->IsFree(a->GetPosition() - side))
                    a->Avoid(-side);
                else
                    bStepsAside = true;
            }
            if (bStepsAside) {
                const D3DXVECTOR3 side = RightOf(b);
                b->Avoid(m_pNet && m_pNet->IsFree(b->GetPosition() + side) ? side : -side);
            }
        }
        // The avoidance lasts at most as long as the later of the two arrival times at the
        // collision point.
        collision.state = 1;
        collision.startTime = static_cast<float>(m_Timer.GetTime());
        collision.duration = std::fmax(timeA, timeB);
        return false;
    }
    // Once no unit is resolving, the pair is planned again if its undisturbed movement would still
    // collide; otherwise both units get their movement back.
    if (collision.state == 2) {
        if (resolving)
            return false;
        if (PredictCollision(a, b, nullptr, true)) {
            collision.state = 0;
            return false;
        }
        a->RestoreMovement();
        b->RestoreMovement();
        return true;
    }
    // State 1 ends after its duration, or earlier once the first second has passed and the
    // undisturbed movement no longer collides. Example: with a duration of 2.5, a clear prediction
    // at 1.2 seconds ends it then.
    const float elapsed = static_cast<float>(m_Timer.GetTime() - static_cast<double>(collision.startTime));
    if (elapsed > collision.duration) {
        a->RestoreMovement();
        b->RestoreMovement();
        return true;
    }
    if (elapsed <= 1.0f || PredictCollision(a, b, nullptr, true))
        return false;
    a->RestoreMovement();
    b->RestoreMovement();
    return true;
}
