// The script view of one scene ("lua_Scene"): finding scene objects by name as script objects
// (lua_Object, lua_GeomObject), listing names by pattern, and cloning a character's object
// tree. It keeps the object wrappers it made alive through registry references but never owns
// the scene or its objects; the script proxy makes it, sets its scene and deletes its wrappers.
#pragma once

#include "LuaClass.h"

// The platform headers make GetObject a macro: every user of this header sees the same name.
#include <windows.h>

#include <lua.hpp>

#include <string>
#include <vector>

class Object;
class Scene;
class lua_Object;

class lua_Scene
{
public:
    explicit lua_Scene(lua_State* state);
    // Releases the references to the listed wrappers; the wrappers stay their script objects'.
    ~lua_Scene();
    lua_Scene(const lua_Scene&) = delete;
    lua_Scene& operator=(const lua_Scene&) = delete;

    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }

    // Lists the wrapper whose script object is at the index of that state's stack (the calling
    // thread, which may be a script's coroutine) and holds a reference to that object; false
    // when the wrapper is listed already.
    bool AddLuaObject(lua_State* state, lua_Object* wrapper, int index);
    // The listed wrappers in the order they were made; the proxy draws their debug output.
    std::vector<lua_Object*> GetLuaObjects() const;
    // At shutdown: destroys every listed wrapper, leaves its script object without metatable
    // (and without native object) and empties the list.
    void DeleteLuaObjects(lua_State* state);
    void DeleteLuaObject(lua_State* state, lua_Object* wrapper);
    void DeleteLuaGeomObject(lua_State* state, lua_Object* wrapper);

    // Script methods.
    int GetObject(lua_State* state);
    int GetGeomObject(lua_State* state);
    int FillTableWithObjectNames(lua_State* state);
    int FillTableWithGeomObjectNames(lua_State* state);
    int CloneUnitObject(lua_State* state);
    int HasObject(lua_State* state);

private:
    struct Entry
    {
        lua_Object* wrapper;
        int reference; // registry reference to the wrapper's script object
    };

    // Makes the script object of the class for the scene object, stores it as the global of
    // its name, lists it and leaves it on the stack.
    template <class T> void PushNewWrapper(lua_State* state, Object* object);
    int FillTableWithNames(lua_State* state, bool geometryOnly, const char* readError, const char* countError,
                           const char* checkName);
    void DeleteListed(lua_State* state, lua_Object* wrapper, const char* checkName);
    // Copies the plain and geometry objects of the tree below root (root included) under the
    // postfix, each copy under the copy of its parent; false when nothing could be copied.
    bool CloneTree(Object* root, const std::string& postfix, bool cloneMeshes);

    lua_State* m_pState;
    Scene* m_pScene = nullptr;
    std::vector<Entry> m_Entries;
};

template <> struct LuaClassTraits<lua_Scene>
{
    static constexpr const char* kName = "lua_Scene";
    static const LuaMethodEntry<lua_Scene>* Methods();
    static lua_Scene* Create(lua_State* state) { return new lua_Scene(state); }
    static void Destroy(lua_Scene* scene) { delete scene; }
};
