/*
 * Binds any scene Object to scripts under "lua_Object". Each instance holds the object and scene
 * pointers, an animation controller, a debug flag and a bounding box size. Script methods pop
 * their arguments from the top of the Lua stack and check through HasObject that both object and
 * scene are attached. They log any failure, then act on the object's matrices, hierarchy or
 * animations. Link and Unlink share Relink, the rotations and SetScale share Transform, and the
 * two matrix copies share CopyMatrix. Unit distances go through one replaceable reader, and
 * DrawDebug labels and boxes the object while debug output is on.
 */
#include "lua_Object.h"

#include "DebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "LuaArguments.h"
#include "Unit.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Degrees to radians as the scripts have always been given them.
constexpr float kDegreesToRadians = 0.017453294f;

// Default reader: treats the pointer as a CUnit and always reports success.
bool ReadUnitPosition(void* unit, D3DXVECTOR3* position)
{
    *position = static_cast<CUnit*>(unit)->GetPosition();
    return true;
}

// One reader is shared by every lua_Object; SetUnitPositionReader swaps it.
lua_Object::UnitPositionReader g_UnitPositionReader = &ReadUnitPosition;

// Supplies the parent transform for SetPosition and Relink. An object without a parent is placed
// as if under identity, so its local matrix is also its world matrix.
const D3DXMATRIX& WorldOrIdentity(const Object* object)
{
    static const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return object ? object->GetWorldMatrix() : identity;
}

// Whether the object is candidate itself or hangs somewhere below it.
bool IsInSubtreeOf(const Object* object, const Object* candidate)
{
    // Stops at the first null parent, so the walk costs the depth of object.
    for (const Object* node = object; node; node = node->GetParent())
        if (node == candidate)
            return true;
    return false;
}

// The userdata at the index when it carries the metatable registered under the class name.
LuaObjectHandle* ToHandleOfClass(lua_State* state, int index, const char* className)
{
    // Light userdata fails the type test, and a value without a metatable pushes nothing, so only
    // the path past this test needs the pop of two.
    void* data = lua_touserdata(state, index);
    if (!data || lua_type(state, index) != LUA_TUSERDATA || !lua_getmetatable(state, index))
        return nullptr;
    luaL_getmetatable(state, className);
    // Raw equality with the registry entry accepts only userdata carrying exactly the metatable
    // registered under className.
    const bool ofClass = lua_rawequal(state, -1, -2) != 0;
    lua_pop(state, 2);
    return ofClass ? static_cast<LuaObjectHandle*>(data) : nullptr;
}

// A new table {x, y, z} with the scripts' "Vector" class as its metatable.
void PushVector(lua_State* state, float x, float y, float z)
{
    // Values go to array slots 1 to 3, the positions the scripts index.
    lua_createtable(state, 3, 0);
    const float values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        lua_pushnumber(state, values[i]);
        lua_rawseti(state, -2, i + 1);
    }
    // The metatable is fetched as a global on every push; if "Vector" is nil, the table is left
    // without one.
    lua_getfield(state, LUA_GLOBALSINDEX, "Vector");
    lua_setmetatable(state, -2);
}

D3DXMATRIX RotationX(float degrees)
{
    D3DXMATRIX matrix;
    // Scripts pass degrees; 90 becomes about 1.5708 radians.
    D3DXMatrixRotationX(&matrix, degrees * kDegreesToRadians);
    return matrix;
}

D3DXMATRIX RotationY(float degrees)
{
    D3DXMATRIX matrix;
    D3DXMatrixRotationY(&matrix, degrees * kDegreesToRadians);
    return matrix;
}

D3DXMATRIX RotationZ(float degrees)
{
    D3DXMATRIX matrix;
    D3DXMatrixRotationZ(&matrix, degrees * kDegreesToRadians);
    return matrix;
}

D3DXMATRIX Scaling(float factor)
{
    D3DXMATRIX matrix;
    // One factor on all three axes keeps the scale uniform.
    D3DXMatrixScaling(&matrix, factor, factor, factor);
    return matrix;
}

const LuaMethodEntry<lua_Object> kObjectMethods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_Object::Clone},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartAnimation},
    {"OutputDebugInfo", &lua_Object::OutputDebugInfo},
    {"SetBoundingBoxSize", &lua_Object::SetBoundingBoxSize},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetDistanceToCamera", &lua_Object::GetDistanceToCamera},
    {"SetAnimationSpeed", &lua_Object::SetAnimationSpeed},
    {"PrintHierarchyToLog", &lua_Object::PrintHierarchyToLog},
    {"SetMatrixFromObject", &lua_Object::SetMatrixFromObject},
    {"SetMatrixFromObjectAbs", &lua_Object::SetMatrixFromObjectAbs},
    {"RotateX", &lua_Object::RotateX},
    {"RotateY", &lua_Object::RotateY},
    {"RotateZ", &lua_Object::RotateZ},
    {"RotateParentZ", &lua_Object::RotateParentZ},
    {"SetScale", &lua_Object::SetScale},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr}};

} // namespace

const LuaMethodEntry<lua_Object>* LuaClassTraits<lua_Object>::Methods()
{
    return kObjectMethods;
}

void lua_Object::SetUnitPositionReader(UnitPositionReader reader)
{
    // Null restores the default, so the shared reader is never left null.
    g_UnitPositionReader = reader ? reader : &ReadUnitPosition;
}

lua_Object::lua_Object() : lua_Object(KindObject) {}

// The kind picks the indentation of the deletion line in the destructor.
lua_Object::lua_Object(Kind kind) : m_nKind(kind) {}

lua_Object::~lua_Object()
{
    // Needs the flag set by OutputDebugInfo; KindObject logs with one tab, any other kind with
    // two.
    if (m_bOutputDebugInfo)
        LogPrintf(&g_Log, m_nKind == KindObject ? "\tLuaObject \"%s\" deleted.\n" : "\t\tLuaObject \"%s\" deleted.\n",
                  m_pObject ? m_pObject->GetName().c_str() : "");
}

bool lua_Object::HasObject(const char* message) const
{
    // Both the object and the scene must be attached. Otherwise the message is logged as a %s
    // argument, so percent signs in it print as text.
    if (m_pObject && m_pScene)
        return true;
    LogPrintf(&g_Log, "%s", message);
    return false;
}

void lua_Object::LogObjectName() const
{
    LogPrintf(&g_Log, "\tObject name: \"%s\"\n", m_pObject ? m_pObject->GetName().c_str() : "");
}

void lua_Object::DrawDebug()
{
    // Returns silently without the debug flag, object, scene or device, since each of them is used
    // below.
    if (!m_bOutputDebugInfo || !m_pObject || !m_pScene || !m_pScene->GetDevice())
        return;
    const D3DXVECTOR3 position = *m_pObject->GetPosition();
    DeviceStateManager& states = DeviceStateManager::Instance();
    D3DXVECTOR3 view;
    // The position goes to view space and then to projected coordinates, using the view and
    // projection matrices that DeviceStateManager caches.
    D3DXVec3TransformCoord(&view, &position, static_cast<const D3DXMATRIX*>(states.CachedTransform(D3DTS_VIEW)));
    D3DXVECTOR3 projected;
    D3DXVec3TransformCoord(&projected, &view, static_cast<const D3DXMATRIX*>(states.CachedTransform(D3DTS_PROJECTION)));
    D3DVIEWPORT9 viewport = {};
    m_pScene->GetDevice()->GetViewport(&viewport);

    const float white[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    CDebugInfo& debug = CDebugInfo::GetInstance();
    // The label is drawn only inside the open -1 to 1 square and in front of the camera, where
    // view z is positive.
    if (projected.x > -1.0f && projected.x < 1.0f && projected.y > -1.0f && projected.y < 1.0f && view.z > 0.0f) {
        // Maps projected coordinates to pixels with y flipped. On an 800 by 600 viewport at 0,0,
        // (0.5, 0.5) lands at x 600, y 150.
        const float x = static_cast<float>(viewport.X) + (projected.x + 1.0f) * static_cast<float>(viewport.Width) / 2;
        const float y = static_cast<float>(viewport.Y) + (1.0f - projected.y) * static_cast<float>(viewport.Height) / 2;
        debug.AddText(static_cast<unsigned>(x), static_cast<unsigned>(y), m_pObject->GetName().c_str(), white, false);
    }

    // The box is a cube with edge m_fBoundingBoxSize centred on the position, and it is drawn even
    // when the label is off screen.
    const float h = m_fBoundingBoxSize / 2;
    const D3DXVECTOR3 corners[8] = {position + D3DXVECTOR3(-h, -h, -h), position + D3DXVECTOR3(h, -h, -h),
                                    position + D3DXVECTOR3(h, h, -h),   position + D3DXVECTOR3(-h, h, -h),
                                    position + D3DXVECTOR3(-h, -h, h),  position + D3DXVECTOR3(h, -h, h),
                                    position + D3DXVECTOR3(h, h, h),    position + D3DXVECTOR3(-h, h, h)};
    // Corners 0 to 3 form the face at -h along z and corners 4 to 7 the face at +h. The first
    // eight edges close those two loops and the last four join them.
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : edges)
        debug.AddLine(corners[edge[0]], corners[edge[1]], white);
}

int lua_Object::GetPosition(lua_State* state)
{
    // Pushes nil without an attached object, else a Vector of the object's position.
    if (!HasObject("Object Error: no scene object at function lua_Object::GetPosition\n")) {
        lua_pushnil(state);
        return 1;
    }
    const D3DXVECTOR3& position = *m_pObject->GetPosition();
    PushVector(state, position.x, position.y, position.z);
    return 1;
}

int lua_Object::SetPosition(lua_State* state)
{
    const char* failure = "Object Error: bad parameters at function Object::SetPosition\n";
    // The object is checked before the arguments are read, so when it fails here the three numbers
    // stay on the stack.
    if (!HasObject(failure))
        return 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Popped as z, then y, then x, so scripts pass x, y, z.
    if (!GetLuaNumber(state, &z) || !GetLuaNumber(state, &y) || !GetLuaNumber(state, &x)) {
        LogPrintf(&g_Log, "%s", failure);
        LogObjectName();
        return 0;
    }
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, x, y, z);
    // The local matrix becomes a pure translation, dropping any rotation or scale it held. The
    // world transform is then rebuilt from the parent's world matrix, or identity.
    m_pObject->SetLocalMatrix(translation);
    m_pObject->UpdateTransform(WorldOrIdentity(m_pObject->GetParent()));
    return 0;
}

int lua_Object::AddAnimation(lua_State* state)
{
    // The controller reads its own arguments from the stack.
    if (HasObject("Units Error: bad parameters at function AnimationController::AddAnimation\n"))
        m_AnimationController.AddAnimation(state, m_pObject);
    return 0;
}

int lua_Object::StartAnimation(lua_State* state)
{
    // There is no object check here; the controller takes the arguments itself.
    m_AnimationController.Start(state);
    return 0;
}

int lua_Object::StopAnimation(lua_State* state)
{
    // Two arguments: a boolean on top, then the animation name. The height is compared afterwards,
    // and both heights are logged on a mismatch.
    const int expectedTop = lua_gettop(state) - 2;
    bool stopChildren = false;
    std::string name;
    if (GetLuaBool(state, &stopChildren) && GetLuaString(state, -1, &name))
        m_AnimationController.Stop(name);
    else
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::Stop\n");
    if (lua_gettop(state) != expectedTop) {
        LogPrintf(&g_Log, "ERROR: Function AnimationController:Stop stack size error. \n");
        LogPrintf(&g_Log, "       Stack size before %d after %d\n", expectedTop, lua_gettop(state));
    }
    return 0;
}

int lua_Object::Link(lua_State* state)
{
    return Relink(state, "lua_Object::Link", false);
}

int lua_Object::Unlink(lua_State* state)
{
    return Relink(state, "lua_Object::Unlink", true);
}

// Moves the object held by the top argument under this object (Link) or under the scene root
// (Unlink), keeping its world placement. Every refusal returns before any matrix or parent
// changes.
int lua_Object::Relink(lua_State* state, const char* function, bool toRoot)
{
    // Only userdata with lua_Object's own registered metatable passes; the argument is popped only
    // after it is known to hold a lua_Object.
    if (!ToHandleOfClass(state, -1, LuaClassTraits<lua_Object>::kName)) {
        NoteLuaArgumentError(state, -1, LuaClassTraits<lua_Object>::kName);
        return 0;
    }
    const lua_Object* argument =
        static_cast<const lua_Object*>(static_cast<LuaObjectHandle*>(lua_touserdata(state, -1))->object);
    if (!argument) {
        LogPrintf(&g_Log, "%s wrong argument passed\n", function);
        return 0;
    }
    lua_pop(state, 1);
    Object* moved = argument->m_pObject;
    if (!moved) {
        LogPrintf(&g_Log, "%s lua_Object does not have attached Object\n", function);
        return 0;
    }
    const std::string noObject = std::string("Object Error: no scene object at function ") + function + "\n";
    if (!HasObject(noObject.c_str()))
        return 0;
    Object* target = toRoot ? static_cast<Object*>(m_pScene->GetRoot()) : m_pObject;
    // Refuses a cycle: linking B under A when A already hangs below B walks from A up to B and
    // stops here.
    if (!target || IsInSubtreeOf(target, moved)) {
        LogPrintf(&g_Log, "%s \"%s\" cannot hang under \"%s\", which is itself or below it; nothing changed\n",
                  function, moved->GetName().c_str(), target ? target->GetName().c_str() : "");
        return 0;
    }

    Object* parent = moved->GetParent();
    // For Unlink, the root's local matrix is inverted; for Link, the target's world matrix.
    const D3DXMATRIX& targetMatrix = toRoot ? target->GetLocalMatrix() : target->GetWorldMatrix();
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &targetMatrix)) {
        LogPrintf(&g_Log, "%s the matrix of \"%s\" has no inverse; nothing changed\n", function,
                  target->GetName().c_str());
        return 0;
    }
    // D3DX row vectors compose world = local * parent world, so the new local times the target
    // matrix gives back the old world. Example: the old parent world moves by (5,0,0), the target
    // world by (2,0,0) and the local matrix is identity; the new local moves by (3,0,0).
    const D3DXMATRIX local = moved->GetLocalMatrix() * WorldOrIdentity(parent) * inverse;
    moved->SetLocalMatrix(local);
    // Unlink takes the object out of this object's children; Link takes it out of whatever parent
    // it had.
    if (toRoot)
        m_pObject->RemoveChild(moved);
    else if (parent)
        parent->RemoveChild(moved);
    target->AddChild(moved);
    return 0;
}

int lua_Object::GetName(lua_State* state)
{
    // Pushes nil when no object is attached, as GetParentName below does.
    if (!HasObject("Object Error: no scene object at function lua_Object::GetName\n")) {
        lua_pushnil(state);
        return 1;
    }
    lua_pushstring(state, m_pObject->GetName().c_str());
    return 1;
}

int lua_Object::GetParentName(lua_State* state)
{
    if (!HasObject("Object Error: no scene object at function lua_Object::GetParentName\n")) {
        lua_pushnil(state);
        return 1;
    }
    lua_pushstring(state, m_pObject->GetParentName().c_str());
    return 1;
}

int lua_Object::IsAnimationStarted(lua_State* state)
{
    std::string name;
    // There is no object check here; a bad name argument pushes false, so the script still gets
    // one value.
    if (!GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log,
                  "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n");
        LogObjectName();
        lua_pushboolean(state, 0);
        return 1;
    }
    lua_pushboolean(state, m_AnimationController.IsAnimationStarted(name));
    return 1;
}

int lua_Object::SetStartAnimationFromParent(lua_State* state)
{
    // The top argument is withChildren and the one below it is the value; the messages number them
    // 2 and 1. Both are read before the object check, so a call without an object still consumes
    // them.
    const int expectedTop = lua_gettop(state) - 2;
    bool withChildren = false;
    bool value = false;
    if (!GetLuaBool(state, &withChildren)) {
        LogPrintf(&g_Log,
                  "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n");
        LogObjectName();
        return 0;
    }
    if (!GetLuaBool(state, &value)) {
        LogPrintf(&g_Log,
                  "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n");
        LogObjectName();
        return 0;
    }
    CheckLuaStack(state, "lua_Object::SetStartAnimationFromParent", expectedTop);
    if (HasObject("Object Error: no scene object at function lua_Object::SetStartAnimationFromParent\n"))
        m_pObject->SetAnimated(value, withChildren);
    return 0;
}

int lua_Object::GetDistanceToUnit(lua_State* state)
{
    // A non-userdata argument gets 0 pushed, but userdata of another class goes to
    // NoteLuaArgumentError and nothing is pushed.
    if (lua_type(state, -1) != LUA_TUSERDATA) {
        LogPrintf(&g_Log, "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n");
        LogObjectName();
        lua_pushnumber(state, 0);
        return 1;
    }
    LuaObjectHandle* handle = ToHandleOfClass(state, -1, "Unit");
    if (!handle) {
        NoteLuaArgumentError(state, -1, "Unit");
        return 0;
    }
    // The unit is taken and the distance given back.
    const int expectedTop = lua_gettop(state);
    // The height taken above includes the unit, which is popped here and replaced by the distance.
    void* unit = handle->object;
    lua_pop(state, 1);
    D3DXVECTOR3 unitPosition(0, 0, 0);
    float distance = 0.0f;
    // Only m_pObject is required, not the scene; a missing object or a failed reader leaves the
    // distance at 0.
    if (!m_pObject || !unit || !g_UnitPositionReader || !g_UnitPositionReader(unit, &unitPosition))
        LogPrintf(&g_Log, "Error at function lua_Object::GetDistanceToUnit no object or unit to measure.\n");
    else {
        // Straight-line distance: a unit at (3,4,0) and the object at the origin give 5.
        const D3DXVECTOR3 between = unitPosition - *m_pObject->GetPosition();
        distance = D3DXVec3Length(&between);
    }
    lua_pushnumber(state, distance);
    CheckLuaStack(state, "lua_Object::GetDistanceToUnit", expectedTop);
    return 1;
}

int lua_Object::GetEulerAngles(lua_State* state)
{
    // Nothing is consumed and one value is pushed, so the height should grow by one.
    const int expectedTop = lua_gettop(state) + 1;
    if (!HasObject("Object Error: no scene object at function lua_Object::GetEulerAngles\n")) {
        lua_pushnil(state);
        return 1;
    }
    const D3DXMATRIX& world = m_pObject->GetWorldMatrix();
    // asin and atan2 return radians, unlike the degrees the Rotate methods take; the third
    // component is always 0.
    const float a = std::asin(world._13);
    const float turn = std::atan2(world._21, world._22);
    // b is the negated turn for any a below the constant, and the turn itself otherwise.
    const float b = a < 1.5707964f ? -turn : turn;
    PushVector(state, a, b, 0.0f);
    CheckLuaStack(state, "lua_Object::GetEulerAngles", expectedTop);
    return 1;
}

int lua_Object::Clone(lua_State* state)
{
    const char* failure = "Object Error: bad parameters at function lua_Object::Clone\n";
    std::string suffix;
    if (!GetLuaString(state, -1, &suffix)) {
        LogPrintf(&g_Log, "%s", failure);
        LogObjectName();
        return 0;
    }
    if (!HasObject(failure))
        return 0;
    // The copy is named after the original plus the suffix: "Door" with "_2" gives "Door_2".
    Object* copy = new Object(*m_pObject, m_pObject->GetName() + suffix);
    // Only when the scene refuses the copy is it removed from any parent it was given and deleted
    // here.
    if (!m_pScene->AddObject(copy)) {
        if (copy->GetParent())
            copy->GetParent()->RemoveChild(copy);
        delete copy;
    }
    return 0;
}

int lua_Object::OutputDebugInfo(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1;
    bool flag = false;
    if (!GetLuaBool(state, &flag)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n");
        LogObjectName();
        return 0;
    }
    // Turns DrawDebug and the deletion log on or off; no attached object is needed.
    m_bOutputDebugInfo = flag;
    CheckLuaStack(state, "lua_Object::OutputDebugInfo", expectedTop);
    return 0;
}

int lua_Object::SetBoundingBoxSize(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1;
    float size = 0.0f;
    if (!GetLuaNumber(state, &size)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n");
        LogObjectName();
        return 0;
    }
    // Sets the edge length of DrawDebug's box, which reaches size/2 from the position along each
    // axis.
    m_fBoundingBoxSize = size;
    CheckLuaStack(state, "lua_Object::SetBoundingBoxSize", expectedTop);
    return 0;
}

int lua_Object::GetDistanceToCamera(lua_State* state)
{
    float distance = 0.0f;
    // Pushes 0 when the object or the camera is missing, the same value as for an object at the
    // camera's position.
    if (HasObject("Object Error: no scene object at function lua_Object::GetDistanceToCamera\n") &&
        m_pScene->GetCamera()) {
        const D3DXVECTOR3 between = *m_pScene->GetCamera()->GetPosition() - *m_pObject->GetPosition();
        distance = D3DXVec3Length(&between);
    }
    lua_pushnumber(state, distance);
    return 1;
}

int lua_Object::SetAnimationSpeed(lua_State* state)
{
    // The speed is popped first, then the name; no attached object is needed.
    float speed = 0.0f;
    if (!GetLuaNumber(state, &speed)) {
        LogPrintf(&g_Log, "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n");
        LogObjectName();
        return 0;
    }
    std::string name;
    if (!GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n");
        LogObjectName();
        return 0;
    }
    m_AnimationController.SetAnimationSpeed(name, speed);
    return 0;
}

int lua_Object::PrintHierarchyToLog(lua_State*)
{
    if (!HasObject("Object Error: no scene object at function lua_Object::PrintHierarchyToLog\n"))
        return 0;
    LogPrintf(&g_Log, "Hierarchy.\n");
    // A depth-first walk with an explicit stack, so deep hierarchies do not recurse.
    std::vector<std::pair<const Object*, int>> pending = {{m_pObject, 0}};
    while (!pending.empty()) {
        const auto [object, depth] = pending.back();
        pending.pop_back();
        LogPrintf(&g_Log, "%s\"%s\"\n", std::string(static_cast<std::size_t>(depth), '-').c_str(),
                  object->GetName().c_str());
        // Children are pushed last to first, so the first child is popped next. A with children B
        // (holding D) and C logs "A", "-B", "--D", "-C".
        for (int i = object->GetChildCount() - 1; i >= 0; --i)
            pending.emplace_back(object->GetChild(i), depth + 1);
    }
    return 0;
}

int lua_Object::SetMatrixFromObject(lua_State* state)
{
    return CopyMatrix(state, "lua_Object::SetMatrixFromObject", false);
}

int lua_Object::SetMatrixFromObjectAbs(lua_State* state)
{
    return CopyMatrix(state, "lua_Object::SetMatrixFromObjectAbs", true);
}

int lua_Object::CopyMatrix(lua_State* state, const char* function, bool world)
{
    const int expectedTop = lua_gettop(state) - 1;
    const lua_Object* source = CheckLuaObject<lua_Object>(state, -1);
    // A null result ends the call with nothing more logged here.
    if (!source)
        return 0;
    lua_pop(state, 1);
    const std::string noObject = std::string("Object Error: no scene object at function ") + function + "\n";
    if (!source->m_pObject) {
        LogPrintf(&g_Log, "%s", noObject.c_str());
        return 0;
    }
    if (!HasObject(noObject.c_str()))
        return 0;
    // Only the local matrix is written, and no UpdateTransform follows, unlike in SetPosition. The
    // Abs variant copies the source's world matrix into it, which matches the source in world
    // space only when this object's parent world is identity.
    m_pObject->SetLocalMatrix(world ? source->m_pObject->GetWorldMatrix() : source->m_pObject->GetLocalMatrix());
    CheckLuaStack(state, function, expectedTop);
    return 0;
}

int lua_Object::RotateX(lua_State* state)
{
    // Before means change * local, so the rotation applies in the object's own frame.
    return Transform(state, "RotateX", RotationX, MatrixSide::Before);
}

int lua_Object::RotateY(lua_State* state)
{
    return Transform(state, "RotateY", RotationY, MatrixSide::Before);
}

int lua_Object::RotateZ(lua_State* state)
{
    return Transform(state, "RotateZ", RotationZ, MatrixSide::Before);
}

int lua_Object::RotateParentZ(lua_State* state)
{
    // After means local * change, so the rotation applies in the parent's frame. A local
    // translation (10,0,0) turned 90 degrees about Z moves to (0,10,0), where RotateZ would keep
    // it in place and spin the object.
    return Transform(state, "RotateParentZ", RotationZ, MatrixSide::After);
}

int lua_Object::SetScale(lua_State* state)
{
    // The factor multiplies the current local matrix instead of replacing its scale, so
    // SetScale(2) twice scales by 4.
    return Transform(state, "SetScale", Scaling, MatrixSide::Before);
}

int lua_Object::Transform(lua_State* state, const char* function, D3DXMATRIX (*make)(float value), MatrixSide side)
{
    // One number is consumed.
    const int expectedTop = lua_gettop(state) - 1;
    float value = 0.0f;
    if (!GetLuaNumber(state, &value)) {
        LogPrintf(&g_Log, "Object Error: bad parameter (1) at function lua_Object::%s expected number\n", function);
        LogObjectName();
        return 0;
    }
    const std::string name = std::string("lua_Object::") + function;
    if (!HasObject(("Object Error: no scene object at function " + name + "\n").c_str()))
        return 0;
    const D3DXMATRIX change = make(value);
    const D3DXMATRIX& local = m_pObject->GetLocalMatrix();
    m_pObject->SetLocalMatrix(side == MatrixSide::Before ? change * local : local * change);
    CheckLuaStack(state, name.c_str(), expectedTop);
    return 0;
}
