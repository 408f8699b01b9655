// The units of the characters' scene: it names, links, clones, deletes and updates them, keeps
// the custom paths and node collections scripts build, and gives each unit its debug column.
// It owns its units and paths, never the scene, the net or the Lua state. Main thread only.
#pragma once

#include "Engine/LocalTimer.h"

#include <d3dx9.h>

#include <lua.hpp>

#include "LuaClass.h"
#include <cstdint>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CPath;
class CUnit;
class GeomObject;
class Object;
class RegularNet;
class Scene;

// One predicted meeting of two units in the manager's collision step.
struct SimpleCollision
{
    CUnit* unitA;
    CUnit* unitB;
    D3DXVECTOR3 point;
    int32_t state; // 0 detected, 1 resolving, 2 waiting
    float startTime;
    float duration;
};

// The manager's pairwise collision step runs while this is set; the units' own collision
// handling runs while it is not. Nothing in the product sets it.
extern bool g_EnableUnitCollisions;

class UnitManager
{
public:
    // Told about a unit that "DeleteUnit" removed, at the safe point just before the unit is
    // destroyed, so that whoever keeps its address (the application's render entries and speed
    // links) lets go of it. Units destroyed with the manager are not reported.
    class CUnitDeletionHandler
    {
    public:
        virtual ~CUnitDeletionHandler() = default;
        virtual void OnUnitDeleting(CUnit* unit) = 0;
    };

    // With a state, the registry keeps "coroutine.resume" for the units' resumes.
    explicit UnitManager(lua_State* state);
    ~UnitManager();
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }
    void SetNet(RegularNet* net) { m_pNet = net; }
    RegularNet* GetNet() const { return m_pNet; }
    lua_State* GetState() const { return m_pState; }
    int32_t GetResumeReference() const { return m_nResumeReference; }

    // A unit over the scene objects, made through the "Unit" class and stored as the global of
    // its name, with its behaviour coroutine; null after a log line.
    CUnit* AddUnitObject(const std::string& modelName, const std::string& meshName, const std::string& unitName,
                         const std::string& aiFunction, lua_State* state);
    // A copy of the unit over copies of its objects named with the postfix, with its settings.
    CUnit* Clone(const std::string& unitName, const std::string& postfix, const std::string& aiFunction,
                 lua_State* state);
    void CloneUnitHierarchy(const std::string& unitName, const std::string& postfix);
    // Copies the root and its descendants (plain and geometry objects; a light or camera is left
    // out with its subtree) under the names with the suffix, hung where the originals hang.
    void CloneObjectHierarchy(Object* root, const std::string& suffix);
    void SetCloneUnitMeshes(bool on) { m_bCloneUnitMeshes = on; }

    // Custom paths from the pending points; type "Points", "Polyline", "PointsSurface" or
    // "FilletRect". A rebuild keeps the path object, and its old shape when the build fails.
    void AddCustomPathPoint(const D3DXVECTOR3& point) { m_PendingPoints.push_back(point); }
    void ReversePathPoints();
    const std::vector<D3DXVECTOR3>& GetPendingPoints() const { return m_PendingPoints; }
    void BuildCustomPath(const std::string& name, const std::string& type);
    void RebuildCustomPath(const std::string& name, const std::string& type);
    D3DXVECTOR3 GetRandomCollectionPoint(const std::string& name) const;
    // The racetrack of "FilletRect" from the first three pending points (half circles around the
    // first two, radius and steps from the third), which are then cleared; false after a log
    // line, keeping them, with fewer than three.
    bool BuildFilletRect(std::vector<D3DXVECTOR3>* points);

    // The pairwise collision step (only while g_EnableUnitCollisions is set).
    void DetectCollisions();
    bool ResolveCollision(SimpleCollision& collision);
    bool PredictCollision(CUnit* a, CUnit* b, D3DXVECTOR3* point, bool undisturbedSpeeds);
    const std::vector<std::shared_ptr<SimpleCollision>>& GetCollisions() const { return m_Collisions; }
    void UpdateDebugInfo();

    // The script class "UnitManager".
    int Lua_AddUnit(lua_State* state);
    int Lua_SetUsageFrustumCulling(lua_State* state);
    int Lua_SetBoundingBoxScale(lua_State* state);
    int Lua_OutputDebugInfo(lua_State* state);
    int Lua_Clone(lua_State* state);
    int Lua_GetUnit(lua_State* state);
    int Lua_AddCustomPathPoint(lua_State* state);
    int Lua_BuildCustomPath(lua_State* state);
    int Lua_RebuildCustomPath(lua_State* state);
    int Lua_SetPathLoop(lua_State* state);
    int Lua_GetCustomPathLength(lua_State* state);
    int Lua_AddNodesToCollectionByPosition(lua_State* state);
    int Lua_AddNodesToCollectionByBoundingBox(lua_State* state);
    int Lua_ReversePathPoints(lua_State* state);
    int Lua_SetCloneUnitMeshes(lua_State* state);
    int Lua_DeleteUnit(lua_State* state);

    // Appends the unit (not yet owned: see the unit's destructor) and keeps the list sorted by
    // ascending priority.
    void AddUnit(CUnit* unit);
    // Takes the unit out of the list; its destructor calls this.
    void RemoveUnit(CUnit* unit);
    const std::vector<CUnit*>& GetUnits() const { return m_Units; }
    // Destroys the unit after emptying its script object (whose later calls and collection then
    // skip it) and releasing the registry references the unit holds.
    void DeleteUnit(CUnit* unit);
    // What "DeleteUnit" does while the frame may still use the unit: takes it out of the list,
    // empties its script object (through the calling thread) and marks it; it is destroyed at
    // the next safe point.
    void ScheduleUnitDeletion(CUnit* unit, lua_State* state);
    // The safe point: destroys the units scheduled for deletion, after telling the handler and
    // dropping the collision records, debug columns and other units' links that name them.
    // Update runs it before and after the units' steps; the controller after the proxy's frame.
    void DeleteScheduledUnits();
    void SetUnitDeletionHandler(CUnitDeletionHandler* handler) { m_pDeletionHandler = handler; }
    // Every unit's frame step, in list order; a unit marked for deletion meanwhile is skipped.
    void Update();

    CUnit* FindUnit(const std::string& name) const;
    // Another unit closer in the horizontal plane than the sum of the two plain radii.
    bool IsOverlappingAnyUnit(const CUnit* unit) const;
    // The same with the position standing in for the unit's own.
    bool IsPositionOverlapping(const D3DXVECTOR3& position, const CUnit* unit) const;
    // The other unit nearest in 3-D (the first of equals), or null.
    CUnit* GetNearestUnit(const CUnit* unit) const;
    CPath* FindCustomPath(const std::string& name) const;

    // The x of the unit's column of debug text, given on its first use.
    unsigned GetDebugColumn(const CUnit* unit);

private:
    // Leaves the unit's script object without its unit, so that its later calls and its
    // collection skip it.
    static void EmptyScriptObject(lua_State* state, CUnit* unit);
    // The path a builder fills: in rebuild mode a copy of the existing one (swapped in only on
    // success), else a new one. Stores it on success; the pending points are cleared.
    void RunBuilder(const std::string& name, const std::string& type, bool rebuild);
    bool BuildPoints(CPath* path, const std::vector<D3DXVECTOR3>& points, bool polyline);
    bool BuildPointsSurface(CPath* path);
    // Two strings read last first, with the two messages; false after a log line.
    bool ReadTwoStrings(lua_State* state, const char* secondMessage, const char* firstMessage, std::string* first,
                        std::string* second);

    lua_State* m_pState;
    int32_t m_nResumeReference = -1;
    Scene* m_pScene = nullptr;
    RegularNet* m_pNet = nullptr;
    std::vector<CUnit*> m_Units;
    std::vector<CUnit*> m_ScheduledDeletions;
    CUnitDeletionHandler* m_pDeletionHandler = nullptr;
    std::map<std::string, CPath*> m_CustomPaths;
    std::vector<D3DXVECTOR3> m_PendingPoints;
    std::vector<std::shared_ptr<SimpleCollision>> m_Collisions;
    CLocalTimer m_Timer;
    int32_t m_nNextPriority = 1;
    bool m_bOutputDebugInfo = false;
    bool m_bCloneUnitMeshes = true;
    std::map<const CUnit*, unsigned> m_DebugColumns;
    unsigned m_nNextDebugColumn = 10;
};

template <> struct LuaClassTraits<UnitManager>
{
    static constexpr const char* kName = "UnitManager";
    static const LuaMethodEntry<UnitManager>* Methods();
    static UnitManager* Create(lua_State* state) { return new UnitManager(state); }
    static void Destroy(UnitManager* manager) { delete manager; }
};
