// The script object of one scene object ("lua_Object"): moving, turning, linking, cloning,
// animating and inspecting it from Lua, and its debug label and box. It owns its animation
// controller, never the scene object or the scene; a scene wrapper (lua_Scene) links it.
#pragma once

#include "AnimationController.h"
#include "LuaClass.h"

#include <d3dx9.h>
#include <lua.hpp>

class Object;
class Scene;

class lua_Object
{
public:
    enum Kind
    {
        KindObject = 1,
        KindGeomObject = 2
    };

    // Reads the position of the native unit of a "Unit" script object: by default a CUnit's;
    // tests stand in their own unit class. Null puts the default back.
    using UnitPositionReader = bool (*)(void* unit, D3DXVECTOR3* position);
    static void SetUnitPositionReader(UnitPositionReader reader);

    lua_Object();
    // Logs the deletion when the debug output is on; the scene object stays.
    virtual ~lua_Object();
    lua_Object(const lua_Object&) = delete;
    lua_Object& operator=(const lua_Object&) = delete;

    // Every frame while the debug output is on: the object's name at its screen position and a
    // box of the bounding-box size around it, through the debug overlay.
    virtual void DrawDebug();

    void SetObject(Object* object) { m_pObject = object; }
    void SetScene(Scene* scene) { m_pScene = scene; }
    Object* GetSceneObject() const { return m_pObject; }
    Scene* GetScene() const { return m_pScene; }
    int GetKind() const { return m_nKind; }
    bool IsDebugOutputOn() const { return m_bOutputDebugInfo; }
    float GetBoundingBoxSize() const { return m_fBoundingBoxSize; }
    AnimationController& GetAnimationController() { return m_AnimationController; }

    // Script methods of both classes.
    int GetPosition(lua_State* state);
    int SetPosition(lua_State* state);
    int AddAnimation(lua_State* state);
    int StartAnimation(lua_State* state);
    int StopAnimation(lua_State* state);
    int Link(lua_State* state);
    int Unlink(lua_State* state);
    int GetName(lua_State* state);
    int GetParentName(lua_State* state);
    int IsAnimationStarted(lua_State* state);
    int SetStartAnimationFromParent(lua_State* state);
    int GetDistanceToUnit(lua_State* state);
    int GetEulerAngles(lua_State* state);

    // Script methods of "lua_Object" only.
    int Clone(lua_State* state);
    int OutputDebugInfo(lua_State* state);
    int SetBoundingBoxSize(lua_State* state);
    int GetDistanceToCamera(lua_State* state);
    int SetAnimationSpeed(lua_State* state);
    int PrintHierarchyToLog(lua_State* state);
    int SetMatrixFromObject(lua_State* state);
    int SetMatrixFromObjectAbs(lua_State* state);
    int RotateX(lua_State* state);
    int RotateY(lua_State* state);
    int RotateZ(lua_State* state);
    int RotateParentZ(lua_State* state);
    int SetScale(lua_State* state);

protected:
    explicit lua_Object(Kind kind);

    // False after logging the message when the wrapper shows no scene object.
    bool HasObject(const char* message) const;
    // "\tObject name: ..." after a failure line of a shared row.
    void LogObjectName() const;

private:
    enum class MatrixSide
    {
        Before, // R × local: in the object's own frame
        After   // local × R: in the parent's frame
    };
    // Reads one number for the row named function and multiplies the local matrix by what
    // make gives for it.
    int Transform(lua_State* state, const char* function, D3DXMATRIX (*make)(float value), MatrixSide side);
    int CopyMatrix(lua_State* state, const char* function, bool world);
    // Link and Unlink: moves the argument's object under the new parent keeping its world
    // matrix. Refuses a move that would hang an object under itself or its own subtree.
    int Relink(lua_State* state, const char* function, bool toRoot);

    bool m_bOutputDebugInfo = false;
    float m_fBoundingBoxSize = 50.0f;
    Object* m_pObject = nullptr;
    Scene* m_pScene = nullptr;
    AnimationController m_AnimationController;
    int m_nKind;
};

template <> struct LuaClassTraits<lua_Object>
{
    static constexpr const char* kName = "lua_Object";
    static const LuaMethodEntry<lua_Object>* Methods();
    static lua_Object* Create(lua_State*) { return new lua_Object(); }
    static void Destroy(lua_Object* object) { delete object; }
};
