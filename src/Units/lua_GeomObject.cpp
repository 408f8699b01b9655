/*
 * Binds a geometry object to scripts under the class name "lua_GeomObject". The method table maps
 * script names to member functions, several of them the lua_Object ones reached through this
 * class. The methods defined here add cloning, visibility, mesh and skeletal animations, and
 * per-mesh materials. Each method pops its arguments from the top of the Lua stack, so the last
 * script argument is read first. On a bad argument or a missing object it logs and returns early;
 * otherwise it acts on the attached GeomObject.
 */
#include "lua_GeomObject.h"

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "LuaArguments.h"

#include <string>

namespace {

// Rows end at the nullptr pair. "StartUnblockedAnimation" is bound to the same StartAnimation as
// "StartAnimation", so the two script names behave alike.
const LuaMethodEntry<lua_GeomObject> kGeomObjectMethods[] = {
    {"GetPosition", &lua_GeomObject::GetPosition},
    {"SetPosition", &lua_GeomObject::SetPosition},
    {"AddAnimation", &lua_GeomObject::AddAnimation},
    {"StartAnimation", &lua_GeomObject::StartAnimation},
    {"StopAnimation", &lua_GeomObject::StopAnimation},
    {"Link", &lua_GeomObject::Link},
    {"Unlink", &lua_GeomObject::Unlink},
    {"Clone", &lua_GeomObject::Clone},
    {"IsVisible", &lua_GeomObject::IsVisible},
    {"SetVisible", &lua_GeomObject::SetVisible},
    {"AddMeshAnimation", &lua_GeomObject::AddMeshAnimation},
    {"AddSkeletalAnimation", &lua_GeomObject::AddSkeletalAnimation},
    {"GetName", &lua_GeomObject::GetName},
    {"IsAnimationStarted", &lua_GeomObject::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_GeomObject::StartAnimation},
    {"SetStartAnimationFromParent", &lua_GeomObject::SetStartAnimationFromParent},
    {"SetMaterial", &lua_GeomObject::SetMaterial},
    {"GetMaterialName", &lua_GeomObject::GetMaterialName},
    {"GetDistanceToUnit", &lua_GeomObject::GetDistanceToUnit},
    {"GetEulerAngles", &lua_GeomObject::GetEulerAngles},
    {"GetParentName", &lua_GeomObject::GetParentName},
    {nullptr, nullptr}};

} // namespace

const LuaMethodEntry<lua_GeomObject>* LuaClassTraits<lua_GeomObject>::Methods()
{
    return kGeomObjectMethods;
}

// KindGeomObject makes the base destructor use its doubly indented deletion line instead of the
// top-level one.
lua_GeomObject::lua_GeomObject() : lua_Object(KindGeomObject) {}

lua_GeomObject::~lua_GeomObject()
{
    // This body runs before the base destructor, so with debug output on, a deletion logs this
    // line and then the base class's line.
    if (IsDebugOutputOn())
        LogPrintf(&g_Log, "\tLuaGeomObject \"%s\" deleted.\n",
                  GetSceneObject() ? GetSceneObject()->GetName().c_str() : "");
}

// The cast is not checked, so the result holds only when the attached scene object really is a
// GeomObject.
GeomObject* lua_GeomObject::GetGeomObject() const
{
    return static_cast<GeomObject*>(GetSceneObject());
}

void lua_GeomObject::LogGeomObjectName() const
{
    LogPrintf(&g_Log, "\tlua_GeomObject name: \"%s\"\n", GetSceneObject() ? GetSceneObject()->GetName().c_str() : "");
}

// Deep-copies the geometry object through GeomObject::Clone with the suffix and this object's
// scene. It then hangs the copy under the scene object with the given name, if one is found.
// Nothing is returned to the script.
int lua_GeomObject::Clone(lua_State* state)
{
    const char* failure = "Object Error: bad parameters at function lua_GeomObject::Clone\n";
    std::string parentName;
    std::string suffix;
    // The string on top goes to parentName and the one below it to suffix; if the first read
    // fails, the second is skipped.
    if (!GetLuaString(state, -1, &parentName) || !GetLuaString(state, -1, &suffix)) {
        LogPrintf(&g_Log, "%s", failure);
        LogObjectName();
        return 0;
    }
    if (!HasObject(failure))
        return 0;
    GeomObject* copy = GetGeomObject()->Clone(suffix, GetScene(), nullptr, false, true, true, true);
    // When no object has that name, the copy stays wherever Clone placed it.
    Object* parent = GetScene()->FindObject(parentName, Object::TypeObject);
    // Skipping the add when the found object is already the copy's parent keeps it from being
    // added twice.
    if (copy && parent && parent != copy->GetParent())
        parent->AddChild(copy);
    return 0;
}

int lua_GeomObject::IsVisible(lua_State* state)
{
    // Always pushes one boolean; false stands both for an invisible object and for a missing one.
    lua_pushboolean(state, HasObject("Object Error: no scene object at function lua_GeomObject::IsVisible\n") &&
                               GetSceneObject()->IsVisible());
    return 1;
}

int lua_GeomObject::SetVisible(lua_State* state)
{
    const char* failure = "Object Error: bad parameters at function lua_GeomObject::SetVisible\n";
    bool visible = false;
    // The flag is read before the object check, so it is consumed even when the call then fails
    // for lack of an object.
    if (!GetLuaBool(state, &visible)) {
        LogPrintf(&g_Log, "%s", failure);
        LogObjectName();
        return 0;
    }
    if (HasObject(failure))
        GetGeomObject()->SetVisible(visible, true);
    return 0;
}

int lua_GeomObject::AddMeshAnimation(lua_State* state)
{
    const char* failure = "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n";
    // Three arguments are consumed, so the stack should end three below its entry height.
    const int expectedTop = lua_gettop(state) - 3;
    float endFrame = 0.0f;
    float startFrame = 0.0f;
    std::string name;
    // Read top-down as end frame, start frame, then name, so the script passes name, start, end.
    if (!GetLuaNumber(state, &endFrame) || !GetLuaNumber(state, &startFrame) || !GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "%s", failure);
        LogGeomObjectName();
        return 0;
    }
    if (!HasObject(failure))
        return 0;
    // Frames are truncated toward zero, so 12.9 becomes frame 12.
    GetAnimationController().AddMeshAnimation(name, GetGeomObject(), static_cast<int>(startFrame),
                                              static_cast<int>(endFrame));
    CheckLuaStack(state, "lua_GeomObject::AddMeshAnimation", expectedTop);
    return 0;
}

int lua_GeomObject::AddSkeletalAnimation(lua_State* state)
{
    const char* failure = "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n";
    // Four arguments are consumed: after the two frames, the bone name is popped before the
    // animation name. The controller gets the object's name and scene, not the object pointer.
    const int expectedTop = lua_gettop(state) - 4;
    float endFrame = 0.0f;
    float startFrame = 0.0f;
    std::string boneName;
    std::string name;
    if (!GetLuaNumber(state, &endFrame) || !GetLuaNumber(state, &startFrame) || !GetLuaString(state, -1, &boneName) ||
        !GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "%s", failure);
        LogGeomObjectName();
        return 0;
    }
    if (!HasObject(failure))
        return 0;
    GetAnimationController().AddSkeletalAnimation(name, static_cast<int>(startFrame), static_cast<int>(endFrame),
                                                  GetScene(), boneName, GetSceneObject()->GetName());
    CheckLuaStack(state, "lua_GeomObject::AddSkeletalAnimation", expectedTop);
    return 0;
}

int lua_GeomObject::SetMaterial(lua_State* state)
{
    // Two arguments: the mesh number is on top and the material name below; the messages number
    // them 2 and 1 in script order.
    const int expectedTop = lua_gettop(state) - 2;
    float meshNumber = 0.0f;
    if (!GetLuaNumber(state, &meshNumber)) {
        LogPrintf(&g_Log,
                  "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n");
        LogGeomObjectName();
        return 0;
    }
    std::string materialName;
    if (!GetLuaString(state, -1, &materialName)) {
        LogPrintf(&g_Log,
                  "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n");
        LogGeomObjectName();
        return 0;
    }
    if (!HasObject("Object Error: no scene object at function lua_GeomObject::SetMaterial\n"))
        return 0;
    // The material must already exist in the scene under that name; a missing one aborts with
    // nothing changed.
    Material* material = GetScene()->FindMaterial(materialName);
    if (!material) {
        LogPrintf(&g_Log, "Error at function lua_GeomObject::SetMaterial, no material with name %s.\n",
                  materialName.c_str());
        LogGeomObjectName();
        return 0;
    }
    // Truncation toward zero comes before the range check, so 1.7 selects mesh 1 and -0.5 becomes
    // 0 and passes. With 3 meshes, 3 is rejected and the message reads [0, 2].
    const int index = static_cast<int>(meshNumber);
    const int count = static_cast<int>(GetGeomObject()->GetNumMeshes());
    if (index < 0 || index >= count) {
        LogPrintf(&g_Log, "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [%d, %d].\n", 0,
                  count - 1);
        LogGeomObjectName();
        return 0;
    }
    GetGeomObject()->GetMesh(static_cast<unsigned>(index))->SetMaterial(material);
    CheckLuaStack(state, "lua_GeomObject::SetMaterial", expectedTop);
    return 0;
}

int lua_GeomObject::GetMaterialName(lua_State* state)
{
    // One argument is consumed and one string pushed, so the exit height should equal the entry
    // height.
    const int expectedTop = lua_gettop(state);
    float meshNumber = 0.0f;
    if (!GetLuaNumber(state, &meshNumber)) {
        LogPrintf(
            &g_Log,
            "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.\n");
        LogGeomObjectName();
        return 0;
    }
    // Stays empty, giving the script "", when the object is missing, the number is out of range or
    // the mesh has no material.
    std::string name;
    if (HasObject("Object Error: no scene object at function lua_GeomObject::GetMaterialName\n")) {
        const int index = static_cast<int>(meshNumber);
        const int count = static_cast<int>(GetGeomObject()->GetNumMeshes());
        if (index >= 0 && index < count) {
            const Material* material = GetGeomObject()->GetMesh(static_cast<unsigned>(index))->GetMaterial();
            if (material)
                name = material->name;
        } else {
            LogPrintf(&g_Log,
                      "Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [%d, %d].\n", 0,
                      count - 1);
            LogGeomObjectName();
        }
    }
    // Only the bad-argument path above returns without pushing a value.
    lua_pushstring(state, name.c_str());
    CheckLuaStack(state, "lua_GeomObject::GetMaterialName", expectedTop);
    return 1;
}
