// The methods of the script class "Unit" that need no movement: names, speeds and their
// limits, turning speeds, switches, the animation set, variables, debug text and coroutines.
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Log.h"
#include "LuaArguments.h"
#include "LuaObjectArgument.h"
#include "RegularNet.h"
#include "Unit.h"
#include "UnitManager.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr float kDegreesToRadians = 0.017453294f;
constexpr float kRadiansToDegrees = 57.295776f;

} // namespace

// Writes the message to the global log exactly as given, and the message carries its own newline.
// When nameLine is set, a second tab-indented line quotes m_strName, so errors coming from many
// units can be told apart. Most callers pass only the message and so get the name line.
void CUnit::LogBad(const char* message, bool nameLine) const
{
    LogPrintf(&g_Log, "%s", message);
    if (nameLine)
        LogPrintf(&g_Log, "\tUnit name: \"%s\"\n", m_strName.c_str());
}

// Shared body of the one-number setters. The expected top is taken before reading and is one below
// the current top, because reading the argument is expected to take it off the stack. When
// stackName is null, the stack check is skipped.
bool CUnit::ReadNumberArgument(lua_State* state, const char* message, const char* stackName, float* value)
{
    const int expectedTop = lua_gettop(state) - 1;
    // The value is written only when the read succeeds. Each caller keeps its own default and
    // assigns its field only when this returns true.
    const bool read = GetLuaNumber(state, value);
    if (!read)
        LogBad(message);
    // The stack check runs whether or not the read succeeded, so a failed read that left the
    // argument on the stack is also reported under stackName.
    if (stackName)
        CheckLuaStack(state, stackName, expectedTop);
    return read;
}

// Same pattern as ReadNumberArgument, but for one boolean argument. Callers with a null stackName
// get no stack check.
bool CUnit::ReadBoolArgument(lua_State* state, const char* message, const char* stackName, bool* value)
{
    const int expectedTop = lua_gettop(state) - 1;
    const bool read = GetLuaBool(state, value);
    if (!read)
        LogBad(message);
    if (stackName)
        CheckLuaStack(state, stackName, expectedTop);
    return read;
}

int CUnit::Lua_GetName(lua_State* state)
{
    // Pushes one string result and reads no argument.
    lua_pushstring(state, m_strName.c_str());
    return 1;
}

// Stores the number as given, with no range check. A non-number leaves m_fSpeed unchanged and logs
// the unit name. No stack check is made here.
int CUnit::Lua_SetSpeed(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state, "Units Error: bad parameters at function Unit::SetSpeed \n", nullptr, &value))
        m_fSpeed = value;
    return 0;
}

int CUnit::Lua_GetSpeed(lua_State* state)
{
    lua_pushnumber(state, m_fSpeed);
    return 1;
}

// Only the flag is stored here; the turning that uses it happens elsewhere. The flag is also
// switched off briefly by SetPositionFromObject.
int CUnit::Lua_SetUseSmoothRotation(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(state, "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
                         "CUnit::SetUseSmoothRotation", &value))
        m_bSmoothRotation = value;
    return 0;
}
// Scripts give this speed in degrees and the unit keeps it in radians. For example, 180 is stored
// as about 3.1416.
int CUnit::Lua_SetRotationSpeed(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state, "Units Error: bad parameters at function Unit::SetRotationSpeed \n", nullptr, &value))
        m_fRotationSpeed = value * kDegreesToRadians;
    return 0;
}

int CUnit::Lua_GetRotationSpeed(lua_State* state)
{
    // Converts back to degrees, so a script that sets 90 reads 90 again, up to float rounding.
    lua_pushnumber(state, m_fRotationSpeed * kRadiansToDegrees);
    return 1;
}

// Unlike SetSpeed, this setter refuses negatives. For example, -1 is logged without the unit-name
// line and the old speed is kept. Zero is accepted.
int CUnit::Lua_SetZPosChangeSpeed(lua_State* state)
{
    float value = 0.0f;
    if (!ReadNumberArgument(state,
                            "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n",
                            nullptr, &value))
        return 0;
    // This is reached only after a successful read, so the negative-value message never mixes with
    // the bad-type message.
    if (value < 0.0f)
        LogBad("Units Error: Unable to set ZPosChangeSpeed as negative value. \n", false);
    else
        m_fHeightChangeSpeed = value;
    return 0;
}

int CUnit::Lua_GetZPosChangeSpeed(lua_State* state)
{
    lua_pushnumber(state, m_fHeightChangeSpeed);
    return 1;
}

int CUnit::Lua_GetRadius(lua_State* state)
{
    lua_pushnumber(state, m_fRadius);
    return 1;
}

// Stored as given, with no check on sign; no stack check is made.
int CUnit::Lua_SetRadius(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state, "Units Error: bad parameters at function Unit::SetRadius \n", nullptr, &value))
        m_fRadius = value;
    return 0;
}
// The unit's flag and its path are updated together, so after this call they hold the same value.
int CUnit::Lua_SetGetPositionFromSurface(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(state, "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n", nullptr,
                         &value)) {
        m_bPositionFromSurface = value;
        m_Path.SetFollowSurface(value);
    }
    return 0;
}
// Stores the flag only. A non-boolean leaves the old value in place.
int CUnit::Lua_SetAllowPriorityWhileResolving(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(state, "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n",
                         nullptr, &value))
        m_bAllowPriorityWhileResolving = value;
    return 0;
}
// Turns per-unit debug output on or off. A bad argument logs the message and keeps the previous
// setting.
int CUnit::Lua_OutputDebugInfo(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(state, "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n",
                         nullptr, &value))
        m_bOutputDebugInfo = value;
    return 0;
}

// Reads one string from the top of the stack (-1). The stack check runs before the append, so it
// also covers the failure case.
int CUnit::Lua_AddDebugString(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1;
    std::string text;
    const bool read = GetLuaString(state, -1, &text);
    if (!read)
        LogBad("Error at function CUnit::AddDebugString bad parameter 1, expected string.\n");
    CheckLuaStack(state, "CUnit::AddDebugString", expectedTop);
    // Appends only after a successful read. Repeated strings are appended again, so the list grows
    // by one each call.
    if (read)
        m_DebugStrings.push_back(text);
    return 0;
}

// Stores the flag directly. A non-boolean logs the unit name and changes nothing.
int CUnit::Lua_AllowAvoidingCollisions(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(state,
                         "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n",
                         nullptr, &value))
        m_bAllowAvoidingCollisions = value;
    return 0;
}
// Goes through SetVisible rather than writing a field, so any work that method does on a change
// also happens here.
int CUnit::Lua_SetVisible(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(state, "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n",
                         nullptr, &value))
        SetVisible(value);
    return 0;
}
// The maximum is stored as given. SetMinSpeed below does not compare the two.
int CUnit::Lua_SetMaxSpeed(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state, "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n",
                           "CUnit::SetMaxSpeed", &value))
        m_fMaxSpeed = value;
    return 0;
}
int CUnit::Lua_SetMinSpeed(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state, "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n",
                           "CUnit::SetMinSpeed", &value))
        m_fMinSpeed = value;
    return 0;
}
// Passes the distance to SetAccelerationDist rather than storing a field here.
int CUnit::Lua_SetAccelerationDist(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state,
                           "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n",
                           "CUnit::SetAccelerationDist", &value))
        SetAccelerationDist(value);
    return 0;
}
int CUnit::Lua_SetDecelerationDist(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state,
                           "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n",
                           "CUnit::SetDecelerationDist", &value))
        SetDecelerationDist(value);
    return 0;
}
int CUnit::Lua_SetUseAcceleration(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(state,
                         "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n",
                         "CUnit::SetUseAcceleration", &value))
        SetUseAcceleration(value);
    return 0;
}

// Reads one string and hands it to SetAccelerationType without interpreting it. The stack check
// sits between the read and the call, as in AddDebugString.
int CUnit::Lua_SetAccelerationType(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1;
    std::string type;
    const bool read = GetLuaString(state, -1, &type);
    if (!read)
        LogBad("Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n");
    CheckLuaStack(state, "CUnit::SetAccelerationType", expectedTop);
    if (read)
        SetAccelerationType(type);
    return 0;
}

// The number goes to SetDestSpeed unchanged, with no degree-style conversion.
int CUnit::Lua_SetDestSpeed(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state, "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n",
                           "CUnit::SetDestSpeed", &value))
        SetDestSpeed(value);
    return 0;
}
// Unlike SetRotationSpeed, the rotation limits and angles below are stored exactly as read, with
// no conversion from degrees.
int CUnit::Lua_SetMaxRotSpeed(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state, "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n",
                           "CUnit::SetMaxRotSpeed", &value))
        m_fMaxRotationSpeed = value;
    return 0;
}
int CUnit::Lua_SetMinRotSpeed(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state, "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n",
                           "CUnit::SetMinRotSpeed", &value))
        m_fMinRotationSpeed = value;
    return 0;
}
int CUnit::Lua_SetRotAccelerationDist(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state,
                           "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n",
                           "CUnit::SetRotAccelerationDist", &value))
        m_fRotationAccelerationAngle = value;
    return 0;
}
int CUnit::Lua_SetRotDecelerationDist(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state,
                           "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n",
                           "CUnit::SetRotDecelerationDist", &value))
        m_fRotationDecelerationAngle = value;
    return 0;
}
int CUnit::Lua_SetUseRotAcceleration(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(state,
                         "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n",
                         "CUnit::SetUseRotAcceleration", &value))
        SetUseRotationAcceleration(value);
    return 0;
}
// Stores the flag for the path code. The stack is checked under this method's name.
int CUnit::Lua_PushLowerPriorityFromPath(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(
            state, "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n",
            "CUnit::PushLowerPriorityFromPath", &value))
        m_bPushLowerPriority = value;
    return 0;
}
int CUnit::Lua_SetUsageFrustumCulling(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(state,
                         "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n",
                         "CUnit::SetUsageFrustumCulling", &value))
        SetUsageFrustumCulling(value);
    return 0;
}

// The expected top is one above the current top, because nothing is read and one boolean is
// pushed.
int CUnit::Lua_LyingInFrustum(lua_State* state)
{
    const int expectedTop = lua_gettop(state) + 1;
    lua_pushboolean(state, LyingInFrustum());
    CheckLuaStack(state, "CUnit::LyingInFrustum", expectedTop);
    return 1;
}

int CUnit::Lua_SetBoundingBoxScale(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state,
                           "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n",
                           "CUnit::SetBoundingBoxScale", &value))
        SetBoundingBoxScale(value);
    return 0;
}

// Takes two arguments, so the expected top is two below the current one. A number is read from the
// top first and a string second. The first failed read names its parameter and stops. The call
// runs only after the stack check.
int CUnit::Lua_AddSpeedDependentAnimation(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 2;
    float baseSpeed = 0.0f;
    std::string name;
    bool read = false;
    if (!GetLuaNumber(state, &baseSpeed))
        LogBad("Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n");
    else if (!GetLuaString(state, -1, &name))
        LogBad("Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected string.\n");
    else
        read = true;
    CheckLuaStack(state, "CUnit::AddSpeedDependentAnimation", expectedTop);
    if (read)
        AddSpeedDependentAnimation(baseSpeed, name);
    return 0;
}

// The field of view is stored as given, in whatever unit IsInFOV uses.
int CUnit::Lua_SetFOV(lua_State* state)
{
    float value = 0.0f;
    if (ReadNumberArgument(state, "Error at function CUnit::SetFOV bad parameter 1, expected number.\n",
                           "CUnit::SetFOV", &value))
        m_fFieldOfView = value;
    return 0;
}

// Pushes an empty string when there is no mesh, so this method gives a string result whether or
// not a mesh exists.
int CUnit::Lua_GetGeomObjectName(lua_State* state)
{
    const int expectedTop = lua_gettop(state) + 1;
    lua_pushstring(state, m_pMesh ? m_pMesh->GetName().c_str() : "");
    CheckLuaStack(state, "CUnit::GetGeomObjectName", expectedTop);
    return 1;
}

// Same pattern as GetGeomObjectName, applied to the root dummy.
int CUnit::Lua_GetRootDummyName(lua_State* state)
{
    const int expectedTop = lua_gettop(state) + 1;
    lua_pushstring(state, m_pRootDummy ? m_pRootDummy->GetName().c_str() : "");
    CheckLuaStack(state, "CUnit::GetRootDummyName", expectedTop);
    return 1;
}

// Arguments come off the top in reverse order, so the value (parameter 2) is read before the name
// (parameter 1). SetVariable runs only when both reads succeed.
int CUnit::Lua_SetVariable(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 2;
    std::string name, value;
    if (!GetLuaString(state, -1, &value))
        LogBad("Error at function CUnit::SetVariable bad parameter 2, expected string.\n");
    else if (!GetLuaString(state, -1, &name))
        LogBad("Error at function CUnit::SetVariable bad parameter 1, expected string.\n");
    else
        SetVariable(name, value);
    CheckLuaStack(state, "CUnit::SetVariable", expectedTop);
    return 0;
}

// Consumes one argument and pushes one result, so the expected top equals the current top.
int CUnit::Lua_GetVariable(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1 + 1;
    std::string name, value;
    if (!GetLuaString(state, -1, &name))
        LogBad("Error at function CUnit::GetVariable bad parameter 1, expected string.\n");
    // An empty or unreadable name skips GetVariable. An empty name, a bad argument and an unknown
    // variable all give nil, so scripts cannot tell these cases apart.
    if (!name.empty() && GetVariable(name, &value))
        lua_pushstring(state, value.c_str());
    else
        lua_pushnil(state);
    CheckLuaStack(state, "CUnit::GetVariable", expectedTop);
    return 1;
}

int CUnit::Lua_GetScale(lua_State* state)
{
    lua_pushnumber(state, m_fScale);
    return 1;
}

// The flag goes to SetUseAnimationSet, and the stack is checked under this method's name.
int CUnit::Lua_SetUseAnimationSet(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(state, "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n",
                         "CUnit::SetUseAnimationSet", &value))
        SetUseAnimationSet(value);
    return 0;
}

// Adds one named animation to the set. A bad argument logs the message and adds nothing.
int CUnit::Lua_AddAnimationToSet(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1;
    std::string name;
    if (GetLuaString(state, -1, &name))
        AddAnimationToSet(name);
    else
        LogBad("Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n");
    CheckLuaStack(state, "CUnit::AddAnimationToSet", expectedTop);
    return 0;
}

// Takes no arguments and checks no stack.
int CUnit::Lua_ClearAnimationSet(lua_State*)
{
    ClearAnimationSet();
    return 0;
}

// Three arguments are read last-first: the second number, then the first number, then the name.
// The first failure names its position. For example, a string where parameter 3 belongs logs "bad
// parameter 3" and reads nothing further.
int CUnit::Lua_AddSetAnimationParameters(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3;
    float first = 0.0f, second = 0.0f;
    std::string name;
    if (!GetLuaNumber(state, &second))
        LogBad("Error at function CUnit::AddSetAnimationParameters bad parameter 3, expected number.\n");
    else if (!GetLuaNumber(state, &first))
        LogBad("Error at function CUnit::AddSetAnimationParameters bad parameter 2, expected number.\n");
    else if (!GetLuaString(state, -1, &name))
        LogBad("Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n");
    else
        AddSetAnimationParameters(name, first, second);
    CheckLuaStack(state, "CUnit::AddSetAnimationParameters", expectedTop);
    return 0;
}

int CUnit::Lua_SetAnimationSetLoop(lua_State* state)
{
    bool value = false;
    if (ReadBoolArgument(state, "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n",
                         "CUnit::SetAnimationSetLoop", &value))
        SetAnimationSetLoop(value);
    return 0;
}

// The size is cast to lua_Number, so the count reaches scripts as a Lua number.
int CUnit::Lua_GetNumAnimationsInSet(lua_State* state)
{
    const int expectedTop = lua_gettop(state) + 1;
    lua_pushnumber(state, static_cast<lua_Number>(m_AnimationSet.size()));
    CheckLuaStack(state, "CUnit::GetNumAnimationsInSet", expectedTop);
    return 1;
}

// The expected top assumes one argument is consumed and one result pushed. On a bad argument
// nothing is pushed and the method returns no results.
int CUnit::Lua_GetNumAnimationsInSetName(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1 + 1;
    std::string name;
    int results = 0;
    if (GetLuaString(state, -1, &name)) {
        lua_pushnumber(state, GetNumAnimationsInSetName(name));
        results = 1;
    } else {
        LogBad("Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n");
    }
    CheckLuaStack(state, "CUnit::GetNumAnimationsInSetName", expectedTop);
    return results;
}

int CUnit::Lua_GetCurrentSetAnimation(lua_State* state)
{
    const int expectedTop = lua_gettop(state) + 1;
    lua_pushstring(state, GetCurrentSetAnimation().c_str());
    CheckLuaStack(state, "CUnit::GetCurrentSetAnimation", expectedTop);
    return 1;
}

// The same lua_State goes to AddCoroutine along with the function name. Looking up and running
// that function is left to AddCoroutine.
int CUnit::Lua_AddCoroutine(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1;
    std::string function;
    if (GetLuaString(state, -1, &function))
        AddCoroutine(state, function);
    else
        LogBad("Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n");
    CheckLuaStack(state, "CUnit::AddCoroutine", expectedTop);
    return 0;
}

// UnitStateText turns the state value into the string scripts receive.
int CUnit::Lua_GetUnitState(lua_State* state)
{
    const int expectedTop = lua_gettop(state) + 1;
    lua_pushstring(state, UnitStateText(m_State));
    CheckLuaStack(state, "CUnit::GetUnitState", expectedTop);
    return 1;
}

// Pushes the collision flag as it stands. Nothing here clears it.
int CUnit::Lua_WasCollisionDetected(lua_State* state)
{
    const int expectedTop = lua_gettop(state) + 1;
    lua_pushboolean(state, m_bCollisionDetected);
    CheckLuaStack(state, "CUnit::WasCollisiontDetected", expectedTop);
    return 1;
}

// Pushes the same m_fSpeed field that GetSpeed returns.
int CUnit::Lua_GetCurrentMoveSpeed(lua_State* state)
{
    lua_pushnumber(state, m_fSpeed);
    return 1;
}

namespace {

// A Vector for scripts: x, y and z at 1, 2 and 3 under the metatable of the global "Vector".
void PushVector(lua_State* state, const D3DXVECTOR3& v)
{
    // Preallocates three array slots and no hash part, matching the three raw integer keys set
    // below.
    lua_createtable(state, 3, 0);
    lua_pushnumber(state, v.x);
    lua_rawseti(state, -2, 1);
    lua_pushnumber(state, v.y);
    lua_rawseti(state, -2, 2);
    lua_pushnumber(state, v.z);
    lua_rawseti(state, -2, 3);
    // When the global "Vector" is nil, it is popped and a plain table is returned. Otherwise
    // lua_setmetatable pops it, and in both cases only the new table stays on top.
    lua_getfield(state, LUA_GLOBALSINDEX, "Vector");
    if (lua_isnil(state, -1))
        lua_pop(state, 1);
    else
        lua_setmetatable(state, -2);
}

// Reads z, y and x from the top; the number of values read before a refusal.
int ReadPoint(lua_State* state, D3DXVECTOR3* point)
{
    // Z is read first because the last argument is on top. The count returned lets callers name
    // the bad parameter as 3 minus the count. For example, a bad x gives 2, so the message names
    // parameter 1.
    if (!GetLuaNumber(state, &point->z))
        return 0;
    if (!GetLuaNumber(state, &point->y))
        return 1;
    if (!GetLuaNumber(state, &point->x))
        return 2;
    return 3;
}

} // namespace

// Reads three numbers and calls SetPosition only when all three are good. No stack check is made
// here.
int CUnit::Lua_SetPosition(lua_State* state)
{
    D3DXVECTOR3 point;
    if (ReadPoint(state, &point) == 3)
        SetPosition(point);
    else
        LogBad("Units Error: bad parameters at function Unit::SetPosition\n");
    return 0;
}

// Same reading as SetPosition, but calls ForceSetPosition and checks the stack three below its
// starting height.
int CUnit::Lua_ForceSetPosition(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3;
    D3DXVECTOR3 point;
    if (ReadPoint(state, &point) == 3)
        ForceSetPosition(point);
    else
        LogBad("Units Error: bad parameters at function Unit::ForceSetPosition\n");
    CheckLuaStack(state, "CUnit::ForceSetPosition", expectedTop);
    return 0;
}

// Takes four arguments with the radius on top, and pushes one boolean on every path. The boolean
// is false when an argument is bad or when SetRandomPosition refuses.
int CUnit::Lua_SetRandomPosition(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 4 + 1;
    float radius = 0.0f;
    D3DXVECTOR3 centre;
    bool placed = false;
    if (!GetLuaNumber(state, &radius)) {
        LogBad("Units Error: bad parameter(4) at function Unit::SetRandomPosition expected number.\n");
    } else {
        // With the radius read, any shortfall in the centre is named as 3 minus the count read.
        // For example, a bad y leaves one value read and names parameter 2.
        const int read = ReadPoint(state, &centre);
        if (read == 3)
            placed = SetRandomPosition(centre, radius);
        else {
            // A 128-byte buffer holds the formatted message, and snprintf truncates rather than
            // overruns if it is ever longer.
            char message[128];
            std::snprintf(message, sizeof(message),
                          "Units Error: bad parameter(%d) at function Unit::SetRandomPosition expected number.\n",
                          3 - read);
            LogBad(message);
        }
    }
    lua_pushboolean(state, placed);
    CheckLuaStack(state, "Unit::SetRandomPosition", expectedTop);
    return 1;
}

// Returns the position as a Vector table through PushVector.
int CUnit::Lua_GetPosition(lua_State* state)
{
    PushVector(state, m_Position);
    return 1;
}

// Normalizes into a local copy, so m_Direction itself keeps its length.
int CUnit::Lua_GetDirection(lua_State* state)
{
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &m_Direction);
    PushVector(state, direction);
    return 1;
}

// Takes three numbers and pushes one boolean on success. Bad arguments log the message, check the
// stack and return no result.
int CUnit::Lua_BuildPath(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3 + 1;
    D3DXVECTOR3 point;
    if (ReadPoint(state, &point) != 3) {
        LogBad("Units Error: bad parameters at function Unit::BuildPath\n");
        CheckLuaStack(state, "CUnit::BuildPath", expectedTop);
        return 0;
    }
    // Starts true, so a point matching the current destination returns true without rebuilding the
    // path.
    bool built = true;
    // Only x and y are compared, each within 1.1920929e-7 (float epsilon), so a change in z alone
    // does not count as a new destination.
    if (!(std::fabs(point.x - m_Destination.x) <= 1.1920929e-7f &&
          std::fabs(point.y - m_Destination.y) <= 1.1920929e-7f)) {
        // The destination is set and the on-position flag cleared before the build is tried. If
        // the build fails, the destination is reset below.
        m_Destination = point;
        m_bOnPosition = false;
        // BuildPathTo starts from the current position and takes the target's x and y only. On
        // success the unit enters the Moving state and the distance covered along the path starts
        // again at 0.
        if (m_Path.BuildPathTo(m_Position, point.x, point.y)) {
            m_State = UnitState::Moving;
            m_fPathDistance = 0.0f;
        } else {
            // Setting the destination to kUnset after a failure means a later call with the same
            // point does not match the equality test above, so the build is tried again.
            m_Destination = D3DXVECTOR3(kUnset, kUnset, kUnset);
            built = false;
        }
    }
    lua_pushboolean(state, built);
    CheckLuaStack(state, "CUnit::BuildPath", expectedTop);
    return 1;
}

// The stack is checked after the three reads and before FollowPath runs.
int CUnit::Lua_FollowPath(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3;
    D3DXVECTOR3 point;
    const bool read = ReadPoint(state, &point) == 3;
    if (!read)
        LogBad("Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n");
    CheckLuaStack(state, "CUnit::FollowPath", expectedTop);
    if (read)
        FollowPath(point);
    return 0;
}

// Takes six numbers: the centre's x, y and z, then the end's x, y and z, with the end on top and
// read first. The centre is read only when the end is complete. No stack check is made here.
int CUnit::Lua_FollowRoundPathPos(lua_State* state)
{
    D3DXVECTOR3 end, centre;
    const int readEnd = ReadPoint(state, &end);
    const int readCentre = readEnd == 3 ? ReadPoint(state, &centre) : 0;
    if (readEnd == 3 && readCentre == 3) {
        FollowRoundPath(centre, end);
        return 0;
    }
    // A failure in the end names 6 minus its count (a bad end z gives 6). A failure in the centre
    // names 3 minus its count (a bad centre x gives 1).
    const int missing = readEnd < 3 ? 6 - readEnd : 3 - readCentre;
    char message[128];
    std::snprintf(message, sizeof(message),
                  "Units Error: bad parameter(%d) at function Unit::FollowRoundPathPos expected number\n", missing);
    LogBad(message);
    return 0;
}

// Same pattern as FollowPath, calling MoveTo once the stack is checked.
int CUnit::Lua_MoveTo(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3;
    D3DXVECTOR3 point;
    const bool read = ReadPoint(state, &point) == 3;
    if (!read)
        LogBad("Units Error: bad parameters at function Unit::MoveTo (GoTo)\n");
    CheckLuaStack(state, "CUnit::MoveTo", expectedTop);
    if (read)
        MoveTo(point);
    return 0;
}

// Takes no arguments and leaves the stack alone.
int CUnit::Lua_Move(lua_State*)
{
    Move();
    return 0;
}

// Pushes m_bOnPosition. BuildPath clears this flag whenever it sets a new destination.
int CUnit::Lua_OnPosition(lua_State* state)
{
    lua_pushboolean(state, m_bOnPosition);
    return 1;
}

// One boolean is pushed only when the point reads. Bad arguments return no results. The stack is
// compared directly here and both sizes are logged, rather than going through CheckLuaStack.
int CUnit::Lua_TurnToPosition(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3 + 1;
    D3DXVECTOR3 point;
    int results = 0;
    if (ReadPoint(state, &point) == 3) {
        lua_pushboolean(state, TurnToPoint(point));
        results = 1;
    } else {
        LogBad("Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n");
    }
    if (lua_gettop(state) != expectedTop) {
        LogPrintf(&g_Log, "ERROR: Function Unit:TurnToUnit stack size error. \n");
        LogPrintf(&g_Log, "       Stack size before %d after %d\n", expectedTop, lua_gettop(state));
    }
    return results;
}

// The message array is indexed by the count read: 0 means z failed, 1 means y and 2 means x. A
// count of 3 never reaches the array. Messages are logged without the unit-name line.
int CUnit::Lua_TurnToPositionAtOnce(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3;
    D3DXVECTOR3 point;
    const int read = ReadPoint(state, &point);
    static const char* const kMessages[] = {
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n"};
    if (read == 3)
        TurnToPositionAtOnce(point);
    else
        LogBad(kMessages[read], false);
    CheckLuaStack(state, "CUnit::TurnToPositionAtOnce", expectedTop);
    return 0;
}

// Pushes one boolean on every path. The stack is checked before that push.
int CUnit::Lua_TurnToPathDirection(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3 + 1;
    D3DXVECTOR3 point;
    const bool read = ReadPoint(state, &point) == 3;
    if (!read)
        LogBad("Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n");
    CheckLuaStack(state, "CUnit::TurnToPathDirection", read ? lua_gettop(state) : expectedTop);
    // Short-circuit evaluation means TurnToPathDirection runs only when all three numbers were
    // read, and bad input gives false.
    lua_pushboolean(state, read && TurnToPathDirection(point));
    return 1;
}

// The number is passed to TurnByAngle unchanged, with no degree conversion, unlike SetUserAngleX.
int CUnit::Lua_TurnByAngle(lua_State* state)
{
    float radians = 0.0f;
    if (ReadNumberArgument(state, "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n",
                           "CUnit::TurnByAngle", &radians))
        TurnByAngle(radians);
    return 0;
}

// The three angles go to SetUserAngles exactly as read. The single-axis setters below convert from
// degrees.
int CUnit::Lua_SetUserAngles(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3;
    D3DXVECTOR3 angles;
    if (ReadPoint(state, &angles) == 3)
        SetUserAngles(angles.x, angles.y, angles.z);
    else
        LogBad("Units Error: bad parameters at function Unit::SetUserAngles\n");
    CheckLuaStack(state, "CUnit::SetUserAngles", expectedTop);
    return 0;
}

// Converts degrees to radians before storing. For example, 45 becomes about 0.785. The other two
// axes are left unchanged.
int CUnit::Lua_SetUserAngleX(lua_State* state)
{
    float degrees = 0.0f;
    if (ReadNumberArgument(state, "Units Error: bad parameters at function Unit::SetUserAngleX \n",
                           "CUnit::SetUserAngleX", &degrees))
        m_UserAngles.x = degrees * kDegreesToRadians;
    return 0;
}

int CUnit::Lua_SetUserAngleY(lua_State* state)
{
    float degrees = 0.0f;
    if (ReadNumberArgument(state, "Units Error: bad parameters at function Unit::SetUserAngleY \n",
                           "CUnit::SetUserAngleY", &degrees))
        m_UserAngles.y = degrees * kDegreesToRadians;
    return 0;
}

int CUnit::Lua_SetUserAngleZ(lua_State* state)
{
    float degrees = 0.0f;
    if (ReadNumberArgument(state, "Units Error: bad parameters at function Unit::SetUserAngleZ \n",
                           "CUnit::SetUserAngleZ", &degrees))
        m_UserAngles.z = degrees * kDegreesToRadians;
    return 0;
}

// Reads no argument and pushes the path length from m_Path.
int CUnit::Lua_GetPathLength(lua_State* state)
{
    const int expectedTop = lua_gettop(state) + 1;
    lua_pushnumber(state, m_Path.GetLength());
    CheckLuaStack(state, "CUnit::GetPathLength", expectedTop);
    return 1;
}

// Pushes m_fPathDistance, which BuildPath resets to 0 after a successful build.
int CUnit::Lua_GetPositionOnPath(lua_State* state)
{
    const int expectedTop = lua_gettop(state) + 1;
    lua_pushnumber(state, m_fPathDistance);
    CheckLuaStack(state, "CUnit::GetPositionOnPath", expectedTop);
    return 1;
}

// Pushes SetPositionOnPath's boolean result. A bad argument pushes nothing and returns no results.
int CUnit::Lua_SetPositionOnPath(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1 + 1;
    float distance = 0.0f;
    int results = 0;
    if (GetLuaNumber(state, &distance)) {
        lua_pushboolean(state, SetPositionOnPath(distance));
        results = 1;
    } else {
        LogBad("Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n");
    }
    CheckLuaStack(state, "CUnit::SetPositionOnPath", expectedTop);
    return results;
}

// Reads one name and calls SetCustomPath after the stack check. A bad argument changes nothing.
int CUnit::Lua_SetCustomPath(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1;
    std::string name;
    const bool read = GetLuaString(state, -1, &name);
    if (!read)
        LogBad("Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n");
    CheckLuaStack(state, "CUnit::SetCustomPath", expectedTop);
    if (read)
        SetCustomPath(name);
    return 0;
}

// The flag is passed straight to the path's SetLoop.
int CUnit::Lua_SetPathLoop(lua_State* state)
{
    bool loop = false;
    if (ReadBoolArgument(state, "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n",
                         "CUnit::SetPathLoop", &loop))
        m_Path.SetLoop(loop);
    return 0;
}

// The script's "smooth" flag is what the path receives as SetSimplify.
int CUnit::Lua_SetUseSmoothPath(lua_State* state)
{
    bool simplify = false;
    if (ReadBoolArgument(state, "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n",
                         "CUnit::SetUseSmoothPath", &simplify))
        m_Path.SetSimplify(simplify);
    return 0;
}

// Takes two arguments, the name and a number, with the number on top and read first. The value is
// in/out: it is seeded with the script's number and pushed as BuildIntermediatePath leaves it when
// the call succeeds. Nil is pushed when the call fails.
int CUnit::Lua_BuildIntermediatePath(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 2 + 1;
    float blend = 0.0f;
    std::string name;
    int results = 0;
    if (!GetLuaNumber(state, &blend)) {
        LogBad("Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n");
    } else if (!GetLuaString(state, -1, &name)) {
        LogBad("Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n");
    } else {
        float value = blend;
        if (BuildIntermediatePath(name, &value))
            lua_pushnumber(state, value);
        else
            lua_pushnil(state);
        results = 1;
    }
    CheckLuaStack(state, "CUnit::BuildIntermediatePath", expectedTop);
    return results;
}

// Pushes false when there is no surface or when GetHeightAt refuses the point's x and y. The
// height found is discarded, and only success counts. A bad argument names parameter 3 minus the
// count read.
int CUnit::Lua_IsValidSurfacePosition(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3 + 1;
    D3DXVECTOR3 point;
    const int read = ReadPoint(state, &point);
    bool valid = false;
    if (read == 3) {
        D3DXVECTOR3 onSurface;
        valid = m_pSurface && m_pSurface->GetHeightAt(point.x, point.y, &onSurface);
    } else {
        char message[128];
        std::snprintf(message, sizeof(message),
                      "Units Error: bad parameter(%d) at function Unit::IsValidSurfacePosition\n", 3 - read);
        LogBad(message);
    }
    lua_pushboolean(state, valid);
    CheckLuaStack(state, "CUnit::IsValidSurfacePosition", expectedTop);
    return 1;
}

// An optional single argument, if present and not nil, must be a number. It is checked and then
// discarded. A non-number logs the message and returns no result.
int CUnit::Lua_GetRandomSurfacePosition(lua_State* state)
{
    if (lua_gettop(state) == 1 && !lua_isnil(state, 1)) {
        float unused = 0.0f;
        if (!GetLuaNumber(state, &unused)) {
            LogBad("Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n");
            return 0;
        }
    }
    D3DXVECTOR3 point;
    // Pushes a Vector when a position is found and nil otherwise.
    if (FindRandomSurfacePosition(&point))
        PushVector(state, point);
    else
        lua_pushnil(state);
    return 1;
}

// Takes five arguments: the centre's x, y and z, then a minimum and a maximum, with the maximum on
// top. The missing parameter is numbered from the first read that failed. For example, a bad
// minimum gives 4 and a bad centre z gives 3.
int CUnit::Lua_GetRandomSurfacePositionEx(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 5 + 1;
    float minimum = 0.0f, maximum = 0.0f;
    D3DXVECTOR3 centre;
    int missing = 0;
    if (!GetLuaNumber(state, &maximum))
        missing = 5;
    else if (!GetLuaNumber(state, &minimum))
        missing = 4;
    else
        missing = 3 - ReadPoint(state, &centre);
    if (missing) {
        char message[128];
        std::snprintf(message, sizeof(message),
                      "Units Error: bad parameter(%d) at function Unit::GetRandomSurfacePositionEx expected number \n",
                      missing);
        LogBad(message);
        CheckLuaStack(state, "CUnit::GetRandomSurfacePositionEx", expectedTop);
        return 0;
    }
    // Starts at the origin as the last fallback. A node in the ring is used when an initialized
    // surface gives one, otherwise FindRandomSurfacePosition is tried. In every case reached here
    // a Vector is pushed, never nil.
    D3DXVECTOR3 result(0.0f, 0.0f, 0.0f);
    const NetNode* node =
        m_pSurface && m_pSurface->IsInitialized() ? m_pSurface->GetRandomNodeInRing(minimum, maximum, centre) : nullptr;
    if (node) {
        result = node->GetPosition();
    } else {
        D3DXVECTOR3 found;
        if (FindRandomSurfacePosition(&found))
            result = found;
    }
    PushVector(state, result);
    CheckLuaStack(state, "CUnit::GetRandomSurfacePositionEx", expectedTop);
    return 1;
}

// CheckLuaObject is called only on userdata. Any other argument logs the message and pushes false,
// leaving the argument on the stack.
int CUnit::Lua_GetDistanceToUnit(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1 + 1;
    CUnit* other = lua_isuserdata(state, -1) ? CheckLuaObject<CUnit>(state, -1) : nullptr;
    if (!lua_isuserdata(state, -1)) {
        LogBad("Units Error: bad parameters at function Unit::GetDistanceToUnit()\n");
        lua_pushboolean(state, false);
        return 1;
    }
    lua_pop(state, 1);
    if (!other)
        return 0;
    // The result is the full 3D distance between the two units' positions.
    const D3DXVECTOR3 offset = other->m_Position - m_Position;
    lua_pushnumber(state, D3DXVec3Length(&offset));
    if (lua_gettop(state) != expectedTop) {
        LogPrintf(&g_Log, "ERROR: Function Unit:GetDistanceToUnit stack size error. \n");
        LogPrintf(&g_Log, "       Stack size before %d after %d\n", expectedTop, lua_gettop(state));
    }
    return 1;
}

// Reads no argument. The nearest unit reaches the script through the global named after it, and
// lua_getfield pushes nil when no such global exists.
int CUnit::Lua_GetNearestUnit(lua_State* state)
{
    const int expectedTop = lua_gettop(state) + 1;
    const CUnit* nearest = m_pManager ? m_pManager->GetNearestUnit(this) : nullptr;
    if (nearest)
        lua_getfield(state, LUA_GLOBALSINDEX, nearest->GetName().c_str());
    else
        lua_pushnil(state);
    CheckLuaStack(state, "CUnit::GetNearestUnit", expectedTop);
    return 1;
}

// Takes one unit argument. A non-userdata argument logs the message and pushes false.
int CUnit::Lua_IsInFOV(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1 + 1;
    if (!lua_isuserdata(state, -1)) {
        LogBad("Error at function CUnit::IsInfront bad parameter 1, expected unit.\n");
        lua_pushboolean(state, false);
        CheckLuaStack(state, "CUnit::IsInfront", expectedTop + 1);
        return 1;
    }
    // The argument is popped only after CheckLuaObject has read it. A null result returns no
    // value.
    CUnit* other = CheckLuaObject<CUnit>(state, -1);
    lua_pop(state, 1);
    if (!other)
        return 0;
    lua_pushboolean(state, IsInFOV(other));
    CheckLuaStack(state, "CUnit::IsInfront", expectedTop);
    return 1;
}

namespace {

// Logs only on a mismatch, using the caller's heading line as given, then both stack sizes.
void LogStackB(lua_State* state, const char* firstLine, int expectedTop)
{
    if (lua_gettop(state) == expectedTop)
        return;
    LogPrintf(&g_Log, "%s", firstLine);
    LogPrintf(&g_Log, "       Stack size before %d after %d\n", expectedTop, lua_gettop(state));
}

} // namespace

// Takes five arguments: the name, the root name, the geometry name, a start and an end, with the
// end on top. The && chain stops at the first failed read, so later arguments are not consumed.
// Frames are truncated to int, so 10.9 becomes 10.
int CUnit::Lua_AddSkeletalAnimation(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 5;
    float start = 0.0f, end = 0.0f;
    std::string name, rootName, geomName;
    if (GetLuaNumber(state, &end) && GetLuaNumber(state, &start) && GetLuaString(state, -1, &geomName) &&
        GetLuaString(state, -1, &rootName) && GetLuaString(state, -1, &name))
        m_pAnimationController->AddSkeletalAnimation(name, static_cast<int>(start), static_cast<int>(end), m_pScene,
                                                     rootName, geomName);
    else
        LogBad("Units Error: bad parameters at function Unit::AddSkeletalAnimation\n");
    LogStackB(state, "ERROR: Function Unit:InitAnimation stack size error. \n", expectedTop);
    return 0;
}

// Three arguments are read as for skeletal animations. The mesh animation is tied to m_pMesh, and
// frames are truncated.
int CUnit::Lua_AddMeshAnimation(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3;
    float start = 0.0f, end = 0.0f;
    std::string name;
    if (GetLuaNumber(state, &end) && GetLuaNumber(state, &start) && GetLuaString(state, -1, &name))
        m_pAnimationController->AddMeshAnimation(name, m_pMesh, static_cast<int>(start), static_cast<int>(end));
    else
        LogBad("Units Error: bad parameters at function Unit::AddMeshAnimation\n");
    LogStackB(state, "ERROR: Function Unit:AddMeshAnimation stack size error. \n", expectedTop);
    return 0;
}

// Same reading as AddMeshAnimation, but the animation is tied to m_pRootDummy.
int CUnit::Lua_AddMatrixAnimation(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 3;
    float start = 0.0f, end = 0.0f;
    std::string name;
    if (GetLuaNumber(state, &end) && GetLuaNumber(state, &start) && GetLuaString(state, -1, &name))
        m_pAnimationController->AddMatrixAnimation(name, m_pRootDummy, static_cast<int>(start), static_cast<int>(end));
    else
        LogBad("Units Error: bad parameters at function Unit::AddMatrixAnimation\n");
    LogStackB(state, "ERROR: Function Unit:AddMatrixAnimation stack size error. \n", expectedTop);
    return 0;
}

// Takes four arguments: the name, the cycle count, the child flag and the reset flag, with the
// reset flag on top. Each failure names its parameter and stops. Start receives 0.0f as its first
// value and the cycle count truncated, so 2.7 becomes 2.
int CUnit::Lua_StartUnblockedAnimation(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 4;
    bool resetOnEnd = false, startChildren = false;
    float cycles = 0.0f;
    std::string name;
    if (!GetLuaBool(state, &resetOnEnd))
        LogBad("Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n");
    else if (!GetLuaBool(state, &startChildren))
        LogBad("Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n");
    else if (!GetLuaNumber(state, &cycles))
        LogBad("Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n");
    else if (!GetLuaString(state, -1, &name))
        LogBad("Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n");
    else if (m_pAnimationController->Start(0.0f, name, static_cast<int>(cycles), startChildren, resetOnEnd)) {
        // m_LastAnimation is rebuilt from a default before filling, so fields not set here, such
        // as blendTime from an earlier blended start, go back to their defaults.
        m_LastAnimation = AnimationController::StartParameters();
        m_LastAnimation.name = name;
        m_LastAnimation.cycles = static_cast<int>(cycles);
        m_LastAnimation.startChildren = startChildren;
        m_LastAnimation.resetOnEnd = resetOnEnd;
    } else {
        // A refused start is logged with both the animation name and the unit name, and
        // m_LastAnimation keeps its earlier contents.
        LogPrintf(&g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_strName.c_str());
    }
    LogStackB(state, "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n", expectedTop);
    return 0;
}

// Takes five arguments, like the unblocked start plus a blend time as parameter 3. The stack is
// checked before StartBlended, so a failed read returns only after that check.
int CUnit::Lua_StartUnblockedAnimationBlending(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 5;
    bool resetOnEnd = false, startChildren = false;
    float cycles = 0.0f, blendTime = 0.0f;
    std::string name;
    int missing = 0;
    if (!GetLuaBool(state, &resetOnEnd))
        missing = 5;
    else if (!GetLuaBool(state, &startChildren))
        missing = 4;
    else if (!GetLuaNumber(state, &blendTime))
        missing = 3;
    else if (!GetLuaNumber(state, &cycles))
        missing = 2;
    else if (!GetLuaString(state, -1, &name))
        missing = 1;
    if (missing) {
        char message[128];
        std::snprintf(message, sizeof(message),
                      "Units Error: bad parameter %d at function Unit::StartUnblockedAnimationBlending\n", missing);
        LogBad(message);
    }
    CheckLuaStack(state, "CUnit::StartUnblockedAnimationBlending", expectedTop);
    if (missing)
        return 0;
    if (m_pAnimationController->StartBlended(blendTime, name, static_cast<int>(cycles), 0.0f, startChildren,
                                             resetOnEnd)) {
        // As in StartUnblockedAnimation, m_LastAnimation is reset first, but here the blend time
        // is also recorded.
        m_LastAnimation = AnimationController::StartParameters();
        m_LastAnimation.name = name;
        m_LastAnimation.cycles = static_cast<int>(cycles);
        m_LastAnimation.blendTime = blendTime;
        m_LastAnimation.startChildren = startChildren;
        m_LastAnimation.resetOnEnd = resetOnEnd;
    } else {
        LogPrintf(&g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_strName.c_str());
    }
    return 0;
}

// A bad name pushes 0 and logs without the unit-name line, so this method always gives one number.
int CUnit::Lua_GetAnimationLength(lua_State* state)
{
    std::string name;
    if (!GetLuaString(state, -1, &name)) {
        LogBad("Units Error: bad parameters at function AnimationController::GetAnimationLength\n", false);
        lua_pushnumber(state, 0.0);
        return 1;
    }
    lua_pushnumber(state, m_pAnimationController->GetAnimationLength(name));
    return 1;
}

// Takes two arguments, the name and a boolean on top. The boolean is read and popped, but only the
// name is passed to Stop.
int CUnit::Lua_StopAnimation(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 2;
    bool flag = false;
    std::string name;
    if (GetLuaBool(state, &flag) && GetLuaString(state, -1, &name))
        m_pAnimationController->Stop(name);
    else
        LogBad("Units Error: bad parameters at function Unit::StopAnimation\n");
    LogStackB(state, "ERROR: Function Unit:StopAnimation stack size error. \n", expectedTop);
    return 0;
}

// A string or number on top asks about that named animation, and a number is read as its string
// form. Otherwise every animation is scanned while a current animation exists. GetAnimation
// returning null ends the loop, and the result is true if any one animation plays.
int CUnit::Lua_IsAnimationStarted(lua_State* state)
{
    std::string name;
    if (lua_gettop(state) > 0 && (lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER)) {
        GetLuaString(state, -1, &name);
        lua_pushboolean(state, m_pAnimationController->IsAnimationStarted(name));
        return 1;
    }
    bool playing = false;
    if (m_pAnimationController->GetCurrentAnimation()) {
        for (int i = 0; AnimationController::Animation* animation = m_pAnimationController->GetAnimation(i); ++i) {
            // Mesh animations report through the mesh's track, and only when a mesh exists. Other
            // kinds ask their object, passing whether the kind is skeletal.
            if (animation->kind == MeshAnimation)
                playing = playing || (m_pMesh && m_pMesh->GetMeshTrack().IsPlaying());
            else
                playing = playing || animation->object->IsAnimationPlaying(animation->kind == SkeletalAnimation);
        }
    }
    lua_pushboolean(state, playing);
    return 1;
}

// The speed is on top and the name below it. The first failure names its parameter. No stack check
// is made here.
int CUnit::Lua_SetAnimationSpeed(lua_State* state)
{
    float speed = 0.0f;
    std::string name;
    if (!GetLuaNumber(state, &speed))
        LogBad("Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n");
    else if (!GetLuaString(state, -1, &name))
        LogBad("Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n");
    else
        m_pAnimationController->SetAnimationSpeed(name, speed);
    return 0;
}

// An unknown name pushes 0 rather than nil. A bad argument returns no result.
int CUnit::Lua_GetAnimationSpeed(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1 + 1;
    std::string name;
    int results = 0;
    if (GetLuaString(state, -1, &name)) {
        const AnimationController::Animation* animation = m_pAnimationController->FindAnimation(name);
        lua_pushnumber(state, animation ? animation->speed : 0.0f);
        results = 1;
    } else {
        LogBad("Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n");
    }
    CheckLuaStack(state, "CUnit::GetAnimationSpeed", expectedTop);
    return results;
}

// Takes five arguments in the same order as StartUnblockedAnimationBlending, read straight into a
// StartParameters. The cycle count passes through a float and is truncated to int only when every
// read has succeeded.
int CUnit::Lua_SetCollisionExternalAnimation(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 5;
    AnimationController::StartParameters parameters;
    float cycles = 0.0f;
    int missing = 0;
    if (!GetLuaBool(state, &parameters.resetOnEnd))
        missing = 5;
    else if (!GetLuaBool(state, &parameters.startChildren))
        missing = 4;
    else if (!GetLuaNumber(state, &parameters.blendTime))
        missing = 3;
    else if (!GetLuaNumber(state, &cycles))
        missing = 2;
    else if (!GetLuaString(state, -1, &parameters.name))
        missing = 1;
    if (missing) {
        char message[128];
        std::snprintf(message, sizeof(message),
                      "Units Error: bad parameter %d at function Unit::SetCollisionExternalAnimation\n", missing);
        LogBad(message);
    } else {
        parameters.cycles = static_cast<int>(cycles);
        SetCollisionExternalAnimation(parameters);
    }
    CheckLuaStack(state, "CUnit::SetCollisionExternalAnimation", expectedTop);
    return 0;
}

// Stores the flag that switches the collision animation on or off.
int CUnit::Lua_EnableCollisionExtarnalAnimation(lua_State* state)
{
    bool enabled = false;
    if (ReadBoolArgument(
            state, "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n",
            "CUnit::EnableCollisionExtarnalAnimation", &enabled))
        m_bCollisionAnimationEnabled = enabled;
    return 0;
}

// The new scale is stored and then applied at once through UpdateTransform at the current height.
int CUnit::Lua_SetScale(lua_State* state)
{
    float scale = 0.0f;
    if (ReadNumberArgument(state, "Error at function CUnit::SetScale bad parameter 1, expected float.\n",
                           "CUnit::SetScale", &scale)) {
        m_fScale = scale;
        UpdateTransform(m_Position.z);
    }
    return 0;
}

namespace {

// D3DX matrices are row-major with the translation in the fourth row, so _41, _42 and _43 give the
// object's world position.
D3DXVECTOR3 WorldPosition(const Object* object)
{
    const D3DXMATRIX& world = object->GetWorldMatrix();
    return D3DXVECTOR3(world._41, world._42, world._43);
}

} // namespace

// Takes two object arguments, the centre and then the end, with the end on top. Each argument is
// popped only after it is found. A failure returns with that argument still on the stack and no
// stack check. The world positions are taken at the moment of the call.
int CUnit::Lua_FollowRoundPath(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 2;
    Object* end = nullptr;
    Object* centre = nullptr;
    if (ReadLuaObjectArgument(state, -1, &end) != LuaObjectArgument::Found) {
        LogBad("Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n", false);
        return 0;
    }
    lua_pop(state, 1);
    if (ReadLuaObjectArgument(state, -1, &centre) != LuaObjectArgument::Found) {
        LogBad("Error at function CUnit::FollowRoundPath bad parameter(1). Expected lua_Object. \n", false);
        return 0;
    }
    lua_pop(state, 1);
    CheckLuaStack(state, "CUnit::FollowRoundPath", expectedTop);
    FollowRoundPath(WorldPosition(centre), WorldPosition(end));
    return 0;
}

// Anything other than Found pushes false. Only NotUserdata and NoObject are logged, so a null
// wrapper fails silently. The argument is not popped on this path.
int CUnit::Lua_TurnToObject(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1 + 1;
    Object* object = nullptr;
    const LuaObjectArgument argument = ReadLuaObjectArgument(state, -1, &object);
    if (argument != LuaObjectArgument::Found) {
        if (argument == LuaObjectArgument::NotUserdata || argument == LuaObjectArgument::NoObject)
            LogBad("Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n");
        lua_pushboolean(state, false);
        return 1;
    }
    lua_pop(state, 1);
    lua_pushboolean(state, TurnToPoint(WorldPosition(object)));
    LogStackB(state, "ERROR: Function Unit:TurnTo stack size error. \n", expectedTop);
    return 1;
}

// The target is the other unit's root dummy in world space, not its m_Position. False is pushed
// when the argument is not userdata, is not a unit, or has no root dummy.
int CUnit::Lua_c_TurnToUnit(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1 + 1;
    if (!lua_isuserdata(state, -1)) {
        LogBad("Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n");
        lua_pushboolean(state, false);
        return 1;
    }
    CUnit* other = CheckLuaObject<CUnit>(state, -1);
    if (!other || !other->m_pRootDummy) {
        lua_pushboolean(state, false);
        return 1;
    }
    lua_pop(state, 1);
    lua_pushboolean(state, TurnToPoint(WorldPosition(other->m_pRootDummy)));
    LogStackB(state, "ERROR: Function Unit:TurnToUnit stack size error. \n", expectedTop);
    return 1;
}

// Measures the 3D distance from m_Position to the object's world translation. Failures push false,
// as in TurnToObject.
int CUnit::Lua_GetDistanceToObject(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1 + 1;
    Object* object = nullptr;
    const LuaObjectArgument argument = ReadLuaObjectArgument(state, -1, &object);
    if (argument != LuaObjectArgument::Found) {
        if (argument == LuaObjectArgument::NotUserdata || argument == LuaObjectArgument::NoObject)
            LogBad("Units Error: bad parameters at function Unit::GetDistanceToObject()\n");
        lua_pushboolean(state, false);
        return 1;
    }
    lua_pop(state, 1);
    const D3DXVECTOR3 offset = WorldPosition(object) - m_Position;
    lua_pushnumber(state, D3DXVec3Length(&offset));
    CheckLuaStack(state, "CUnit::GetDistanceToObject", expectedTop);
    return 1;
}

// Each failure kind logs its own message and returns without popping. Only a found object is
// popped and linked.
int CUnit::Lua_Link(lua_State* state)
{
    Object* object = nullptr;
    switch (ReadLuaObjectArgument(state, -1, &object)) {
    case LuaObjectArgument::NotUserdata:
        LogBad("Units Error: bad parameters at function Unit::Link\n");
        return 0;
    case LuaObjectArgument::NullWrapper:
        LogBad("CUnit::Link wrong argument passed\n");
        return 0;
    case LuaObjectArgument::NoObject:
        LogBad("CUnit::Link lua_Object does not have attached Object\n");
        return 0;
    case LuaObjectArgument::Found:
        break;
    }
    lua_pop(state, 1);
    LinkObject(object);
    return 0;
}

// Mirrors Link, calling UnlinkObject with the same case-by-case messages.
int CUnit::Lua_Unlink(lua_State* state)
{
    Object* object = nullptr;
    switch (ReadLuaObjectArgument(state, -1, &object)) {
    case LuaObjectArgument::NotUserdata:
        LogBad("Units Error: bad parameters at function Unit::UnLink\n");
        return 0;
    case LuaObjectArgument::NullWrapper:
        LogBad("CUnit::Unlink wrong argument passed\n");
        return 0;
    case LuaObjectArgument::NoObject:
        LogBad("CUnit::Unlink lua_Object does not have attached Object\n");
        return 0;
    case LuaObjectArgument::Found:
        break;
    }
    lua_pop(state, 1);
    UnlinkObject(object);
    return 0;
}

// Without a manager the origin is pushed, so a good name always gives a Vector. A bad argument
// gives no result.
int CUnit::Lua_GetRandomSurfacePositionCollection(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1 + 1;
    std::string name;
    if (!GetLuaString(state, -1, &name)) {
        LogBad("Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n");
        CheckLuaStack(state, "CUnit::GetRandomSurfacePositionCollection", expectedTop);
        return 0;
    }
    PushVector(state, m_pManager ? m_pManager->GetRandomCollectionPoint(name) : D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    CheckLuaStack(state, "CUnit::GetRandomSurfacePositionCollection", expectedTop);
    return 1;
}

// Only a non-userdata argument is reported, through NoteLuaArgumentError. Other failures return
// silently with no result. The position is copied from the object's world translation.
int CUnit::Lua_SetPositionFromObject(lua_State* state)
{
    const int expectedTop = lua_gettop(state) - 1;
    Object* object = nullptr;
    const LuaObjectArgument argument = ReadLuaObjectArgument(state, -1, &object);
    if (argument == LuaObjectArgument::NotUserdata)
        NoteLuaArgumentError(state, -1, "lua_Object");
    if (argument != LuaObjectArgument::Found)
        return 0;
    lua_pop(state, 1);
    CheckLuaStack(state, "lua_Object::SetPositionFromObject", expectedTop);
    const D3DXMATRIX& world = object->GetWorldMatrix();
    m_Position = WorldPosition(object);
    // The heading as the object binding's Euler angles give it.
    const float tilt = std::asin(world._13);
    const float heading = tilt < 1.5707964f ? -std::atan2(world._21, world._22) : std::atan2(world._21, world._22);
    D3DXMATRIX rotation;
    // A quarter turn is taken off before rotating +X about Z. For example, a heading of pi/2
    // leaves the direction at (1,0,0), and a heading of pi gives (0,1,0).
    D3DXMatrixRotationZ(&rotation, heading - 1.5707964f);
    const D3DXVECTOR3 ahead(1.0f, 0.0f, 0.0f);
    D3DXVec3TransformNormal(&m_Direction, &ahead, &rotation);
    // Smooth rotation is switched off only around UpdateTransform, so the new heading is applied
    // without it, and the script's setting is restored afterwards.
    const bool smooth = m_bSmoothRotation;
    m_bSmoothRotation = false;
    UpdateTransform(m_Position.z);
    m_bSmoothRotation = smooth;
    return 0;
}

// Maps each script-visible name to its handler, usually the C++ name without the Lua_ prefix. The
// list ends with a {nullptr, nullptr} entry that marks where it stops.
const LuaMethodEntry<CUnit>* LuaClassTraits<CUnit>::Methods()
{
    static const LuaMethodEntry<CUnit> kMethods[] = {
        {"SetPosition", &CUnit::Lua_SetPosition},
        {"ForceSetPosition", &CUnit::Lua_ForceSetPosition},
        {"SetRandomPosition", &CUnit::Lua_SetRandomPosition},
        {"GetPosition", &CUnit::Lua_GetPosition},
        {"GetDirection", &CUnit::Lua_GetDirection},
        {"GetName", &CUnit::Lua_GetName},
        {"AddSkeletalAnimation", &CUnit::Lua_AddSkeletalAnimation},
        {"AddMeshAnimation", &CUnit::Lua_AddMeshAnimation},
        {"AddMatrixAnimation", &CUnit::Lua_AddMatrixAnimation},
        {"StartUnblockedAnimation", &CUnit::Lua_StartUnblockedAnimation},
        {"StartUnblockedAnimationBlending", &CUnit::Lua_StartUnblockedAnimationBlending},
        {"GetAnimationLength", &CUnit::Lua_GetAnimationLength},
        {"StopAnimation", &CUnit::Lua_StopAnimation},
        {"IsAnimationStarted", &CUnit::Lua_IsAnimationStarted},
        {"BuildPath", &CUnit::Lua_BuildPath},
        {"FollowPath", &CUnit::Lua_FollowPath},
        {"FollowRoundPath", &CUnit::Lua_FollowRoundPath},
        {"FollowRoundPathPos", &CUnit::Lua_FollowRoundPathPos},
        {"MoveTo", &CUnit::Lua_MoveTo},
        {"Move", &CUnit::Lua_Move},
        {"OnPosition", &CUnit::Lua_OnPosition},
        {"TurnToObject", &CUnit::Lua_TurnToObject},
        {"c_TurnToUnit", &CUnit::Lua_c_TurnToUnit},
        {"TurnToPosition", &CUnit::Lua_TurnToPosition},
        {"TurnToPositionAtOnce", &CUnit::Lua_TurnToPositionAtOnce},
        {"TurnToPathDirection", &CUnit::Lua_TurnToPathDirection},
        {"GetDistanceToUnit", &CUnit::Lua_GetDistanceToUnit},
        {"GetDistanceToObject", &CUnit::Lua_GetDistanceToObject},
        {"Link", &CUnit::Lua_Link},
        {"Unlink", &CUnit::Lua_Unlink},
        {"SetSpeed", &CUnit::Lua_SetSpeed},
        {"GetSpeed", &CUnit::Lua_GetSpeed},
        {"SetUseSmoothRotation", &CUnit::Lua_SetUseSmoothRotation},
        {"SetRotationSpeed", &CUnit::Lua_SetRotationSpeed},
        {"GetRotationSpeed", &CUnit::Lua_GetRotationSpeed},
        {"SetZPosChangeSpeed", &CUnit::Lua_SetZPosChangeSpeed},
        {"GetZPosChangeSpeed", &CUnit::Lua_GetZPosChangeSpeed},
        {"GetRadius", &CUnit::Lua_GetRadius},
        {"SetRadius", &CUnit::Lua_SetRadius},
        {"SetGetPositionFromSurface", &CUnit::Lua_SetGetPositionFromSurface},
        {"SetAllowPriorityWhileResolving", &CUnit::Lua_SetAllowPriorityWhileResolving},
        {"SetAnimationSpeed", &CUnit::Lua_SetAnimationSpeed},
        {"OutputDebugInfo", &CUnit::Lua_OutputDebugInfo},
        {"AddDebugString", &CUnit::Lua_AddDebugString},
        {"AllowAvoidingCollisions", &CUnit::Lua_AllowAvoidingCollisions},
        {"SetVisible", &CUnit::Lua_SetVisible},
        {"SetMaxSpeed", &CUnit::Lua_SetMaxSpeed},
        {"SetMinSpeed", &CUnit::Lua_SetMinSpeed},
        {"SetAccelerationDist", &CUnit::Lua_SetAccelerationDist},
        {"SetDecelerationDist", &CUnit::Lua_SetDecelerationDist},
        {"SetUseAcceleration", &CUnit::Lua_SetUseAcceleration},
        {"SetAccelerationType", &CUnit::Lua_SetAccelerationType},
        {"SetDestSpeed", &CUnit::Lua_SetDestSpeed},
        {"SetMaxRotSpeed", &CUnit::Lua_SetMaxRotSpeed},
        {"SetMinRotSpeed", &CUnit::Lua_SetMinRotSpeed},
        {"SetRotAccelerationDist", &CUnit::Lua_SetRotAccelerationDist},
        {"SetRotDecelerationDist", &CUnit::Lua_SetRotDecelerationDist},
        {"SetUseRotAcceleration", &CUnit::Lua_SetUseRotAcceleration},
        {"IsValidSurfacePosition", &CUnit::Lua_IsValidSurfacePosition},
        {"PushLowerPriorityFromPath", &CUnit::Lua_PushLowerPriorityFromPath},
        {"SetUsageFrustumCulling", &CUnit::Lua_SetUsageFrustumCulling},
        {"LyingInFrustum", &CUnit::Lua_LyingInFrustum},
        {"SetBoundingBoxScale", &CUnit::Lua_SetBoundingBoxScale},
        {"GetRandomSurfacePosition", &CUnit::Lua_GetRandomSurfacePosition},
        {"GetRandomSurfacePositionEx", &CUnit::Lua_GetRandomSurfacePositionEx},
        {"GetPathLength", &CUnit::Lua_GetPathLength},
        {"GetPositionOnPath", &CUnit::Lua_GetPositionOnPath},
        {"SetPositionOnPath", &CUnit::Lua_SetPositionOnPath},
        {"SetCustomPath", &CUnit::Lua_SetCustomPath},
        {"SetPathLoop", &CUnit::Lua_SetPathLoop},
        {"BuildIntermediatePath", &CUnit::Lua_BuildIntermediatePath},
        {"AddSpeedDependentAnimation", &CUnit::Lua_AddSpeedDependentAnimation},
        {"GetNearestUnit", &CUnit::Lua_GetNearestUnit},
        {"IsInFOV", &CUnit::Lua_IsInFOV},
        {"SetFOV", &CUnit::Lua_SetFOV},
        {"GetGeomObjectName", &CUnit::Lua_GetGeomObjectName},
        {"GetRootDummyName", &CUnit::Lua_GetRootDummyName},
        {"SetVariable", &CUnit::Lua_SetVariable},
        {"GetVariable", &CUnit::Lua_GetVariable},
        {"SetCollisionExternalAnimation", &CUnit::Lua_SetCollisionExternalAnimation},
        {"EnableCollisionExtarnalAnimation", &CUnit::Lua_EnableCollisionExtarnalAnimation},
        {"GetRandomSurfacePositionCollection", &CUnit::Lua_GetRandomSurfacePositionCollection},
        {"SetUseSmoothPath", &CUnit::Lua_SetUseSmoothPath},
        {"SetScale", &CUnit::Lua_SetScale},
        {"GetScale", &CUnit::Lua_GetScale},
        {"SetUseAnimationSet", &CUnit::Lua_SetUseAnimationSet},
        {"AddAnimationToSet", &CUnit::Lua_AddAnimationToSet},
        {"ClearAnimationSet", &CUnit::Lua_ClearAnimationSet},
        {"AddSetAnimationParameters", &CUnit::Lua_AddSetAnimationParameters},
        {"GetAnimationSpeed", &CUnit::Lua_GetAnimationSpeed},
        {"SetAnimationSetLoop", &CUnit::Lua_SetAnimationSetLoop},
        {"GetNumAnimationsInSet", &CUnit::Lua_GetNumAnimationsInSet},
        {"GetNumAnimationsInSetName", &CUnit::Lua_GetNumAnimationsInSetName},
        {"GetCurrentSetAnimation", &CUnit::Lua_GetCurrentSetAnimation},
        {"AddCoroutine", &CUnit::Lua_AddCoroutine},
        {"GetUnitState", &CUnit::Lua_GetUnitState},
        {"WasCollisionDetected", &CUnit::Lua_WasCollisionDetected},
        {"SetUserAngles", &CUnit::Lua_SetUserAngles},
        {"SetUserAngleX", &CUnit::Lua_SetUserAngleX},
        {"SetUserAngleY", &CUnit::Lua_SetUserAngleY},
        {"SetUserAngleZ", &CUnit::Lua_SetUserAngleZ},
        {"GetCurrentMoveSpeed", &CUnit::Lua_GetCurrentMoveSpeed},
        {"TurnByAngle", &CUnit::Lua_TurnByAngle},
        {"SetPositionFromObject", &CUnit::Lua_SetPositionFromObject},
        {nullptr, nullptr},
    };
    // The table is a function-local static, so the pointer stays valid for the life of the
    // program.
    return kMethods;
}
