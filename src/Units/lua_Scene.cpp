/*
 * Gives scripts a view of one scene: it looks up scene objects by name and returns script wrappers
 * for them, fills a script table with the names that match a bounded pattern, and clones a
 * character's object tree under a postfix. Every wrapper made here goes into m_Entries with a
 * registry reference, which keeps its script object alive. A lookup returns a listed wrapper
 * before it makes a new one. DeleteListed drops the reference and clears the script object's
 * handle and metatable before the wrapper is freed.
 */
#include "lua_Scene.h"

#include "BoundedExpression.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "LuaArguments.h"
#include "PatternAllowance.h"
#include "lua_GeomObject.h"
#include "lua_Object.h"

#include <deque>
#include <map>
#include <set>
#include <utility>

namespace {

// The row of script methods ends with the null pair.
const LuaMethodEntry<lua_Scene> kSceneMethods[] = {
    {"GetObject", &lua_Scene::GetObject},
    {"GetGeomObject", &lua_Scene::GetGeomObject},
    {"FillTableWithObjectNames", &lua_Scene::FillTableWithObjectNames},
    {"FillTableWithGeomObjectNames", &lua_Scene::FillTableWithGeomObjectNames},
    {"CloneUnitObject", &lua_Scene::CloneUnitObject},
    {"HasObject", &lua_Scene::HasObject},
    {nullptr, nullptr}};

// A character's dummy and bones keep their endings after the postfix: "Man_Dummy01" with "_2"
// becomes "Man_2_Dummy01".
std::string CloneName(const std::string& name, const std::string& postfix)
{
    // Compiled once for all calls; group 1 is the name before the ending and group 2 is the ending
    // itself.
    static const CBoundedExpression ending("(.+)(_Dummy01|_Bip01)");
    std::vector<std::string> groups;
    if (ending.Matches(name, &groups))
        return groups[1] + postfix + groups[2];
    // A name with neither ending gets the postfix at its end: "Sword" with "_2" becomes "Sword_2".
    return name + postfix;
}

} // namespace

const LuaMethodEntry<lua_Scene>* LuaClassTraits<lua_Scene>::Methods()
{
    return kSceneMethods;
}

// The references to the listed wrappers are released through the main thread: a view made
// by a script's coroutine outlives it.
lua_Scene::lua_Scene(lua_State* state) : m_pState(GetLuaMainThread(state)) {}

lua_Scene::~lua_Scene()
{
    // Only the registry references are dropped here; the wrappers are not deleted.
    for (const Entry& entry : m_Entries)
        luaL_unref(m_pState, LUA_REGISTRYINDEX, entry.reference);
}

bool lua_Scene::AddLuaObject(lua_State* state, lua_Object* wrapper, int index)
{
    // A duplicate returns false before anything is pushed, so the stack is untouched in both
    // cases.
    for (const Entry& entry : m_Entries)
        if (entry.wrapper == wrapper)
            return false;
    // luaL_ref pops the copy pushed here, so the stack comes back to its height on entry while the
    // reference holds the object.
    lua_pushvalue(state, index);
    m_Entries.push_back({wrapper, luaL_ref(state, LUA_REGISTRYINDEX)});
    return true;
}

std::vector<lua_Object*> lua_Scene::GetLuaObjects() const
{
    std::vector<lua_Object*> wrappers;
    for (const Entry& entry : m_Entries)
        wrappers.push_back(entry.wrapper);
    return wrappers;
}

void lua_Scene::DeleteLuaObjects(lua_State* state)
{
    // Each call erases the front entry, so the loop ends once every listed wrapper is gone.
    while (!m_Entries.empty())
        DeleteLuaObject(state, m_Entries.front().wrapper);
}

void lua_Scene::DeleteLuaObject(lua_State* state, lua_Object* wrapper)
{
    DeleteListed(state, wrapper, "lua_Scene::DeleteLuaObject");
}

void lua_Scene::DeleteLuaGeomObject(lua_State* state, lua_Object* wrapper)
{
    DeleteListed(state, wrapper, "lua_Scene::DeleteLuaGeomObject");
}

void lua_Scene::DeleteListed(lua_State* state, lua_Object* wrapper, const char* checkName)
{
    const int top = lua_gettop(state);
    int reference = LUA_NOREF;
    for (auto entry = m_Entries.begin(); entry != m_Entries.end(); ++entry)
        if (entry->wrapper == wrapper) {
            reference = entry->reference;
            m_Entries.erase(entry);
            break;
        }
    // The listed script object, else the global named after the object.
    if (reference != LUA_NOREF)
        lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    else
        lua_getfield(state, LUA_GLOBALSINDEX,
                     wrapper->GetSceneObject() ? wrapper->GetSceneObject()->GetName().c_str() : "");
    // A missing global pushes nil and lua_touserdata then gives null; the handle is only
    // dereferenced when the value is a full userdata.
    const bool userdata = lua_type(state, -1) == LUA_TUSERDATA;
    LuaObjectHandle* handle = static_cast<LuaObjectHandle*>(lua_touserdata(state, -1));
    // The pointer is cleared only when it still points at this wrapper.
    if (userdata && handle->object == wrapper)
        handle->object = nullptr;
    // The handle no longer points here, so a later script call cannot reach the freed wrapper
    // through it.
    delete wrapper;
    if (userdata) {
        lua_pushnil(state);
        // Without a metatable the script object has no methods, so scripts that still hold it
        // cannot call into native code.
        lua_setmetatable(state, -2);
    }
    lua_pop(state, 1);
    // For an unlisted wrapper the reference is still LUA_NOREF, and luaL_unref does nothing with
    // it.
    luaL_unref(state, LUA_REGISTRYINDEX, reference);
    CheckLuaStack(state, checkName, top);
}

template <class T> void lua_Scene::PushNewWrapper(lua_State* state, Object* object)
{
    T* wrapper = NewLuaObject<T>(state, object->GetName().c_str());
    // On failure nil is pushed so the script method still returns one value.
    if (!wrapper) {
        lua_pushnil(state);
        return;
    }
    wrapper->SetObject(object);
    wrapper->SetScene(m_pScene);
    // The global is read back to get the object to list; AddLuaObject leaves it on the stack as
    // the return value.
    lua_getfield(state, LUA_GLOBALSINDEX, object->GetName().c_str());
    AddLuaObject(state, wrapper, -1);
}

int lua_Scene::GetObject(lua_State* state)
{
    std::string name;
    if (!GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(state);
        return 1;
    }
    // A listed wrapper is returned as it is, so the same name gives the same script object on
    // every call.
    for (const Entry& entry : m_Entries)
        if (entry.wrapper->GetSceneObject() && entry.wrapper->GetSceneObject()->GetName() == name) {
            lua_rawgeti(state, LUA_REGISTRYINDEX, entry.reference);
            return 1;
        }
    Object* object = m_pScene ? m_pScene->FindObject(name, Object::TypeObject) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error in function Scene:GetObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(state);
        return 1;
    }
    PushNewWrapper<lua_Object>(state, object);
    return 1;
}

int lua_Scene::GetGeomObject(lua_State* state)
{
    std::string name;
    if (!GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(state);
        return 1;
    }
    for (const Entry& entry : m_Entries) {
        if (!entry.wrapper->GetSceneObject() || entry.wrapper->GetSceneObject()->GetName() != name)
            continue;
        if (entry.wrapper->GetKind() == lua_Object::KindGeomObject) {
            lua_rawgeti(state, LUA_REGISTRYINDEX, entry.reference);
            return 1;
        }
        // A plain wrapper with this name does not stop the search, so a second, geometry wrapper
        // can be made for the same scene object.
        LogPrintf(&g_Log, "Warning. There is object and GeomObject in scene with name \"%s\"\n", name.c_str());
    }
    Object* object = m_pScene ? m_pScene->FindObject(name, Object::TypeObject) : nullptr;
    // Only geometry objects get a lua_GeomObject.
    if (!object || object->GetType() != Object::TypeGeometry) {
        LogPrintf(&g_Log, "Error in function Scene:GetGeomObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(state);
        return 1;
    }
    PushNewWrapper<lua_GeomObject>(state, object);
    return 1;
}

int lua_Scene::FillTableWithObjectNames(lua_State* state)
{
    return FillTableWithNames(
        state, false, "Error at function CUnit::FillTableWithObjects bad parameter 1, expected string.\n",
        "Error at function CUnit::FillTableWithObjects invalid parameter count.\n", "Scene::FillTableWithObjects");
}

int lua_Scene::FillTableWithGeomObjectNames(lua_State* state)
{
    return FillTableWithNames(
        state, true, "Error at function Scene::FillTableWithGeomObjectNames bad parameter 1, expected string.\n",
        "Error at function Scene::FillTableWithGeomObjectNames invalid parameter count.\n",
        "Scene::FillTableWithGeomObjectNames");
}

// The call takes the table and then the pattern. After the pattern is read only the table may be
// left. Example: entry top 2; after the table is popped and the count pushed, the top is 1, which
// is top - 1.
int lua_Scene::FillTableWithNames(lua_State* state, bool geometryOnly, const char* readError, const char* countError,
                                  const char* checkName)
{
    const int top = lua_gettop(state);
    std::string pattern;
    if (!GetLuaString(state, -1, &pattern)) {
        LogPrintf(&g_Log, "%s", readError);
        return 0;
    }
    if (lua_gettop(state) != 1) {
        // With a wrong argument count the stack is emptied and nothing is returned.
        lua_settop(state, 0);
        LogPrintf(&g_Log, "%s", countError);
        return 0;
    }
    // A bad table or expression would raise a script error past this frame's C++ objects.
    if (!lua_istable(state, 1)) {
        LogPrintf(&g_Log, "Error at function %s the first parameter is not a table.\n", checkName);
        return 0;
    }
    // The script's pattern gets one call's work; once spent, the names found so far are kept.
    CPatternAllowance allowance(CPatternAllowance::kCallUnits);
    CBoundedExpression expression;
    std::string refusal;
    // A pattern the allowance refuses is logged with its reason; the pattern is cut to 255
    // characters.
    if (!allowance.Compile(pattern, &expression, &refusal)) {
        LogPrintf(&g_Log, "Error at function %s bad pattern \"%.255s\": %s\n", checkName, pattern.c_str(),
                  refusal.c_str());
        return 0;
    }
    int count = 0;
    if (m_pScene)
        for (const auto& [name, object] : m_pScene->GetObjects()) {
            // Null objects are skipped, and with geometryOnly so is everything that is not
            // geometry.
            if (!object || (geometryOnly && object->GetType() != Object::TypeGeometry))
                continue;
            if (!allowance.Matches(expression, name)) {
                // A normal mismatch just moves on; only a mismatch caused by the spent allowance
                // stops the search.
                if (!allowance.Spent())
                    continue;
                LogPrintf(&g_Log,
                          "Error at function %s the pattern \"%.255s\" has spent the work allowed for one call; "
                          "the names from \"%.255s\" on are not searched\n",
                          checkName, pattern.c_str(), name.c_str());
                break;
            }
            lua_pushstring(state, name.c_str());
            // Names fill indices 1..count through raw sets. Entries of the table above count stay
            // as they were.
            lua_rawseti(state, 1, ++count);
        }
    lua_pop(state, 1);
    lua_pushnumber(state, count);
    CheckLuaStack(state, checkName, top - 1);
    return 1;
}

int lua_Scene::CloneUnitObject(lua_State* state)
{
    bool cloneMeshes = true;
    // Arguments are read from the top of the stack down, so the optional boolean comes off before
    // the postfix and the name. Without the boolean, meshes are cloned.
    if (lua_isboolean(state, -1))
        GetLuaBool(state, &cloneMeshes);
    std::string postfix;
    if (!GetLuaString(state, -1, &postfix)) {
        LogPrintf(&g_Log, "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n");
        return 0;
    }
    std::string name;
    if (!GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n");
        return 0;
    }
    GeomObject* object = m_pScene ? m_pScene->FindGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error at function Scene::CloneUnitObject. Failed to find unit object %s in scene.\n",
                  name.c_str());
        return 0;
    }
    // The tree cloned is the unit's, below the scene root: never the root itself.
    Object* root = object->GetParent();
    // The object must have a parent and a grandparent. A unit object hanging straight under the
    // scene root is refused, since its parent has no parent.
    if (!root || !root->GetParent()) {
        LogPrintf(&g_Log, "Error at function Scene::CloneUnitObject. Unit object %s has no parent to clone.\n",
                  name.c_str());
        return 0;
    }
    // On success the name returned follows CloneName, the same rule that named the copy of the
    // unit object.
    if (!CloneTree(root, postfix, cloneMeshes))
        return 0;
    lua_pushstring(state, CloneName(name, postfix).c_str());
    return 1;
}

bool lua_Scene::CloneTree(Object* root, const std::string& postfix, bool cloneMeshes)
{
    std::vector<Object*> listed;
    // Breadth-first, so every parent is listed before its children and its copy exists by the time
    // they are handled.
    std::deque<Object*> pending = {root};
    while (!pending.empty()) {
        Object* object = pending.front();
        pending.pop_front();
        listed.push_back(object);
        for (int i = 0; i < object->GetChildCount(); ++i)
            pending.push_back(object->GetChild(i));
    }

    std::map<Object*, Object*> copies;
    std::set<Object*> skipped;
    std::vector<Object*> made;
    for (Object* source : listed) {
        Object* parent = source->GetParent();
        // A source whose parent was skipped is skipped too, so nothing is copied under the
        // original of a part that failed.
        if (skipped.count(parent)) {
            skipped.insert(source);
            continue;
        }
        Object* copy = nullptr;
        if (source->GetType() == Object::TypeGeometry)
            copy =
                static_cast<GeomObject*>(source)->Clone(postfix, m_pScene, nullptr, false, cloneMeshes, false, false);
        else if (source->GetType() == Object::TypeObject)
            copy = new Object(*source, source->GetName() + postfix);
        else
            LogPrintf(&g_Log,
                      "Error at function Scene::CloneUnitObject. %s is a light or camera: it and what hangs below it "
                      "are not cloned.\n",
                      source->GetName().c_str());
        if (!copy) {
            skipped.insert(source);
            continue;
        }
        const auto copiedParent = copies.find(parent);
        // The root's parent has no copy, so the root's copy hangs under the same parent as the
        // original tree.
        Object* newParent = copiedParent != copies.end() ? copiedParent->second : parent;
        // The name given at creation is replaced by the CloneName form.
        copy->SetName(CloneName(source->GetName(), postfix));
        if (newParent)
            newParent->AddChild(copy);
        // If the scene refuses the copy, it is detached and deleted, and its source is marked
        // skipped so its subtree is left out.
        if (!m_pScene->AddObject(copy)) {
            if (copy->GetParent())
                copy->GetParent()->RemoveChild(copy);
            delete copy;
            skipped.insert(source);
            continue;
        }
        copies[source] = copy;
        made.push_back(copy);
    }
    // Bone name suffixes are added only after the whole tree is copied.
    for (Object* copy : made)
        if (copy->GetType() == Object::TypeGeometry) {
            GeomObject* geometry = static_cast<GeomObject*>(copy);
            for (unsigned i = 0; i < geometry->GetNumMeshes(); ++i)
                geometry->GetMesh(i)->AppendBoneNameSuffix(postfix);
        }
    // A partly copied tree still counts as success.
    return !made.empty();
}

int lua_Scene::HasObject(lua_State* state)
{
    std::string name;
    if (!GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushboolean(state, 0);
        return 1;
    }
    // The scene is searched directly, so a name with no wrapper yet still reports true.
    lua_pushboolean(state, m_pScene && m_pScene->FindObject(name, Object::TypeObject));
    return 1;
}
