// The methods of the script class "UnitManager": adding, cloning, finding and deleting units,
// the custom paths, the node collections and the switches passed on to every unit.
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "LuaArguments.h"
#include "Path.h"
#include "RegularNet.h"
#include "Unit.h"
#include "UnitManager.h"

#include <map>
#include <string>

bool UnitManager::ReadTwoStrings(lua_State* state, const char* secondMessage, const char* firstMessage,
                                 std::string* first, std::string* second)
{
    if (!GetLuaString(state, -1, second)) {
        LogPrintf(&g_Log, "%s", secondMessage);
        return false;
    }
    if (!GetLuaString(state, -1, first)) {
        LogPrintf(&g_Log, "%s", firstMessage);
        return false;
    }
    return true;
}

// Arguments are taken from the top down (ai, name, mesh, model), so the script passes them as
// model, mesh, name, ai. On bad input nothing is pushed, so the script sees no result rather than
// nil.
int UnitManager::Lua_AddUnit(lua_State* state)
{
    std::string model, mesh, name, ai;
    if (!GetLuaString(state, -1, &ai) || !GetLuaString(state, -1, &name) || !GetLuaString(state, -1, &mesh) ||
        !GetLuaString(state, -1, &model)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function UnitManager::AddUnit\n");
        return 0;
    }
    // How often each unit name was added, for the life of the process.
    static std::map<std::string, int> s_NameCounts;
    const int repeats = s_NameCounts[name]++;
    // A repeated name gets cloned objects. For example, the second add of model "M", mesh "Body"
    // gives suffix "_01", model "M_01", mesh "Body_01" and unit name "_Body_01". The name comes
    // from the mesh, not from the name the script gave. Without a scene the count still rises, but
    // the plain name is reused.
    if (repeats >= 1 && m_pScene) {
        const std::string suffix = FormatString("_%02i", repeats);
        CloneObjectHierarchy(m_pScene->FindObject(model, Object::TypeObject), suffix);
        GeomObject* original = m_pScene->FindGeomObject(mesh);
        mesh += suffix;
        // The model's hierarchy clone already yields "Body_01" when the mesh hangs under the
        // model. The mesh is cloned on its own only when that name is still missing, so no second
        // copy is made.
        if (!m_pScene->FindGeomObject(mesh))
            CloneObjectHierarchy(original, suffix);
        model += suffix;
        name = "_" + mesh;
    }
    // AddUnitObject stores the unit as a global of its final name. Reading that global back
    // returns the script object, under the suffixed name for a repeat.
    CUnit* unit = AddUnitObject(model, mesh, name, ai, state);
    if (unit)
        lua_getfield(state, LUA_GLOBALSINDEX, name.c_str());
    else
        lua_pushnil(state);
    return 1;
}

int UnitManager::Lua_SetUsageFrustumCulling(lua_State* state)
{
    // The one argument is consumed while it is read, so after a good call the stack is one lower
    // than on entry.
    const int expectedTop = lua_gettop(state) - 1;
    bool on = false;
    if (!GetLuaBool(state, &on)) {
        LogPrintf(&g_Log,
                  "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n");
        return 0;
    }
    CheckLuaStack(state, "UnitManager::SetUsageFrustumCulling", expectedTop);
    // Only the units in the list now are switched; a unit added later keeps its own setting.
    for (CUnit* unit : m_Units)
        unit->SetUsageFrustumCulling(on);
    return 0;
}

int UnitManager::Lua_SetBoundingBoxScale(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1;
    float scale = 0.0f;
    if (!GetLuaNumber(state, &scale)) {
        LogPrintf(&g_Log, "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n");
        return 0;
    }
    CheckLuaStack(state, "UnitManager::SetBoundingBoxScale", expectedTop);
    // The scale is passed on unchecked, so zero or a negative value reaches every unit as given.
    for (CUnit* unit : m_Units)
        unit->SetBoundingBoxScale(scale);
    return 0;
}

int UnitManager::Lua_OutputDebugInfo(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1;
    bool on = false;
    if (!GetLuaBool(state, &on)) {
        LogPrintf(&g_Log, "Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n");
        return 0;
    }
    CheckLuaStack(state, "UnitManager::OutputDebugInfo", expectedTop);
    // Kept on the manager as well as pushed to each current unit.
    m_bOutputDebugInfo = on;
    for (CUnit* unit : m_Units)
        unit->SetOutputDebugInfo(on);
    return 0;
}

int UnitManager::Lua_Clone(lua_State* state)
{
    // Three arguments are consumed and one boolean is pushed, so the stack ends two lower: for
    // example, 3 - 3 + 1 = 1 = 3 - 2.
    const int expectedTop = lua_gettop(state) - 2;
    std::string name, postfix, ai;
    const char* failure = nullptr;
    // Read last argument first, so the failure message names the first bad parameter counted from
    // the end.
    if (!GetLuaString(state, -1, &ai))
        failure = "Error at function UnitManager::Clone() bad parameter 3 string expected.\n";
    else if (!GetLuaString(state, -1, &postfix))
        failure = "Error at function UnitManager::Clone() bad parameter 2 string expected.\n";
    else if (!GetLuaString(state, -1, &name))
        failure = "Error at function UnitManager::Clone() bad parameter 1 string expected.\n";
    if (failure) {
        LogPrintf(&g_Log, "%s", failure);
        lua_pushboolean(state, false);
        return 1;
    }
    // True only when Clone returned a unit; the log carries the reason for a false.
    lua_pushboolean(state, Clone(name, postfix, ai, state) != nullptr);
    CheckLuaStack(state, "UnitManager::Clone", expectedTop);
    return 1;
}

int UnitManager::Lua_GetUnit(lua_State* state)
{
    std::string name;
    if (!GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "Error at function UnitManager::GetUnit bad parameter 1 expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    // Checks the manager's list before the global, so a global of that name with no living unit
    // gives nil.
    if (!FindUnit(name)) {
        LogPrintf(&g_Log, "Error at function UnitManager::GetUnit no unit with name %s.\n", name.c_str());
        lua_pushnil(state);
        return 1;
    }
    CheckLuaStack(state, "UnitManager::GetUnit", lua_gettop(state));
    lua_getfield(state, LUA_GLOBALSINDEX, name.c_str());
    return 1;
}

int UnitManager::Lua_AddCustomPathPoint(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3;
    D3DXVECTOR3 point;
    const char* failure = nullptr;
    // The coordinates are read z, y, x because the last argument lies on top. The point only joins
    // the pending list, which a later build uses and clears.
    if (!GetLuaNumber(state, &point.z))
        failure = "Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected number.\n";
    else if (!GetLuaNumber(state, &point.y))
        failure = "Error at function UnitManager::AddCustomPathPoint bad parameter 2 expected number.\n";
    else if (!GetLuaNumber(state, &point.x))
        failure = "Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n";
    if (failure) {
        LogPrintf(&g_Log, "%s", failure);
        return 0;
    }
    CheckLuaStack(state, "UnitManager::AddCustomPathPoint", expectedTop);
    AddCustomPathPoint(point);
    return 0;
}

int UnitManager::Lua_BuildCustomPath(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 2;
    std::string name, type;
    // The messages are given second first, matching ReadTwoStrings, which reads the type before
    // the name.
    if (!ReadTwoStrings(state, "Error at function UnitManager::BuildCustomPath bad parameter 2, string expected. \n",
                        "Error at function UnitManager::BuildCustomPath bad parameter 1, string expected. \n", &name,
                        &type))
        return 0;
    CheckLuaStack(state, "UnitManager::BuildCustomPath", expectedTop);
    BuildCustomPath(name, type);
    return 0;
}

int UnitManager::Lua_RebuildCustomPath(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 2;
    std::string name, type;
    if (!ReadTwoStrings(state, "Error at function UnitManager::RebuildCustomPath bad parameter 2, string expected. \n",
                        "Error at function UnitManager::RebuildCustomPath bad parameter 1, string expected. \n", &name,
                        &type))
        return 0;
    CheckLuaStack(state, "UnitManager::RebuildCustomPath", expectedTop);
    RebuildCustomPath(name, type);
    return 0;
}

int UnitManager::Lua_SetPathLoop(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 2;
    bool loop = false;
    std::string name;
    // The boolean is the second argument and so is read first.
    if (!GetLuaBool(state, &loop)) {
        LogPrintf(&g_Log, "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n");
        return 0;
    }
    if (!GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n");
        return 0;
    }
    CheckLuaStack(state, "UnitManager::SetPathLoop", expectedTop);
    // An unknown path name is ignored without a log line.
    if (CPath* path = FindCustomPath(name))
        path->SetLoop(loop);
    return 0;
}

int UnitManager::Lua_GetCustomPathLength(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1;
    std::string name;
    if (!GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n");
        return 0;
    }
    CheckLuaStack(state, "UnitManager::GetCustomPathLength", expectedTop);
    CPath* path = FindCustomPath(name);
    if (!path)
        LogPrintf(&g_Log, "Error at function UnitManager::GetCustomPathLength no path with name %s\n", name.c_str());
    // A missing path yields 0 after the log line, so a script cannot tell it from an empty path
    // except by the log.
    lua_pushnumber(state, path ? path->GetLength() : 0.0f);
    return 1;
}

int UnitManager::Lua_AddNodesToCollectionByPosition(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 5;
    float radius = 0.0f;
    D3DXVECTOR3 position;
    std::string name;
    // The order is name, x, y, z, radius. A bad argument returns quietly with no log line.
    if (!GetLuaNumber(state, &radius) || !GetLuaNumber(state, &position.z) || !GetLuaNumber(state, &position.y) ||
        !GetLuaNumber(state, &position.x) || !GetLuaString(state, -1, &name))
        return 0;
    // Without a net the arguments are still consumed, but no nodes are added.
    if (m_pNet)
        m_pNet->GetGrid().AddNodesToCollectionByPosition(radius, name, position);
    CheckLuaStack(state, "UnitManager::AddNodesToCollectionByPosition", expectedTop);
    return 0;
}

int UnitManager::Lua_AddNodesToCollectionByBoundingBox(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 2;
    std::string name, objectName;
    if (!GetLuaString(state, -1, &objectName) || !GetLuaString(state, -1, &name))
        return 0;
    GeomObject* area = m_pScene ? m_pScene->FindGeomObject(objectName) : nullptr;
    // A found object with no net is dropped silently; only a missing object is logged.
    if (area && m_pNet)
        m_pNet->GetGrid().AddNodesToCollectionByBoundingBox(name, area);
    else if (!area)
        LogPrintf(&g_Log, "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name %s.\n",
                  objectName.c_str());
    CheckLuaStack(state, "UnitManager::AddNodesToCollectionByBoundingBox", expectedTop);
    return 0;
}

int UnitManager::Lua_ReversePathPoints(lua_State*)
{
    // Takes no arguments; it only reverses the pending points.
    ReversePathPoints();
    return 0;
}

int UnitManager::Lua_SetCloneUnitMeshes(lua_State* state)
{
    bool on = false;
    if (GetLuaBool(state, &on))
        m_bCloneUnitMeshes = on;
    else
        LogPrintf(&g_Log, "Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n");
    return 0;
}

int UnitManager::Lua_DeleteUnit(lua_State* state)
{
    std::string name;
    // Reads argument 1 in place instead of popping it. A missing or non-string argument returns
    // without a log line.
    if (lua_gettop(state) < 1 || !lua_isstring(state, 1))
        return 0;
    name = lua_tostring(state, 1);
    // Deletion is only scheduled: the script may be running inside a unit's own step, so the unit
    // is destroyed at the manager's next safe point.
    if (CUnit* unit = FindUnit(name))
        ScheduleUnitDeletion(unit, state);
    else
        LogPrintf(&g_Log, "Error while deleting unit. No unit with name. \"%s\"\n", name.c_str());
    return 0;
}

const LuaMethodEntry<UnitManager>* LuaClassTraits<UnitManager>::Methods()
{
    static const LuaMethodEntry<UnitManager> kMethods[] = {
        {"AddUnit", &UnitManager::Lua_AddUnit},
        {"SetUsageFrustumCulling", &UnitManager::Lua_SetUsageFrustumCulling},
        {"SetBoundingBoxScale", &UnitManager::Lua_SetBoundingBoxScale},
        {"OutputDebugInfo", &UnitManager::Lua_OutputDebugInfo},
        {"Clone", &UnitManager::Lua_Clone},
        {"GetUnit", &UnitManager::Lua_GetUnit},
        {"AddCustomPathPoint", &UnitManager::Lua_AddCustomPathPoint},
        {"BuildCustomPath", &UnitManager::Lua_BuildCustomPath},
        {"RebuildCustomPath", &UnitManager::Lua_RebuildCustomPath},
        {"SetPathLoop", &UnitManager::Lua_SetPathLoop},
        {"GetCustomPathLength", &UnitManager::Lua_GetCustomPathLength},
        {"AddNodesToCollectionByPosition", &UnitManager::Lua_AddNodesToCollectionByPosition},
        {"AddNodesToCollectionByBoundingBox", &UnitManager::Lua_AddNodesToCollectionByBoundingBox},
        {"ReversePathPoints", &UnitManager::Lua_ReversePathPoints},
        {"SetCloneUnitMeshes", &UnitManager::Lua_SetCloneUnitMeshes},
        {"DeleteUnit", &UnitManager::Lua_DeleteUnit},
        {nullptr, nullptr},
    };
    return kMethods;
}
