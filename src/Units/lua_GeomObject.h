// The script object of one geometry object ("lua_GeomObject"): the shared rows of lua_Object
// plus visibility, mesh and skeletal animations, materials by mesh number and a deep clone.
// Its object is always a GeomObject; like its base it never owns the object or the scene.
#pragma once

#include "lua_Object.h"

class GeomObject;

class lua_GeomObject : public lua_Object
{
public:
    lua_GeomObject();
    // Logs the deletion when the debug output is on; the geometry object stays.
    ~lua_GeomObject() override;

    GeomObject* GetGeomObject() const;

    // Script methods of "lua_GeomObject" only.
    int Clone(lua_State* state);
    int IsVisible(lua_State* state);
    int SetVisible(lua_State* state);
    int AddMeshAnimation(lua_State* state);
    int AddSkeletalAnimation(lua_State* state);
    int SetMaterial(lua_State* state);
    int GetMaterialName(lua_State* state);

private:
    // "\tlua_GeomObject name: ..." after a failure line of a geometry-only row.
    void LogGeomObjectName() const;
};

template <> struct LuaClassTraits<lua_GeomObject>
{
    static constexpr const char* kName = "lua_GeomObject";
    static const LuaMethodEntry<lua_GeomObject>* Methods();
    static lua_GeomObject* Create(lua_State*) { return new lua_GeomObject(); }
    static void Destroy(lua_GeomObject* object) { delete object; }
};
