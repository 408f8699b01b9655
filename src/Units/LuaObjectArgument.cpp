/*
 * Reads a script argument as a scene object. It compares the userdata's metatable with the
 * registered "lua_Object" one, takes the wrapper pointer from the handle, and asks the current
 * getter for the object.
 */
#include "LuaObjectArgument.h"

#include "LuaClass.h"
#include "lua_Object.h"

namespace {

Object* SceneObjectOf(void* wrapper)
{
    return static_cast<lua_Object*>(wrapper)->GetSceneObject();
}

LuaObjectGetter g_LuaObjectGetter = &SceneObjectOf;

} // namespace

void SetLuaObjectGetter(LuaObjectGetter getter)
{
    g_LuaObjectGetter = getter ? getter : &SceneObjectOf;
}

LuaObjectArgument ReadLuaObjectArgument(lua_State* state, int index, Object** object)
{
    *object = nullptr;
    if (lua_type(state, index) != LUA_TUSERDATA)
        return LuaObjectArgument::NotUserdata;
    bool ofClass = false;
    // A userdata with no metatable counts as no class; both metatables are popped, so the stack is
    // left as it was.
    if (lua_getmetatable(state, index)) {
        luaL_getmetatable(state, "lua_Object");
        ofClass = lua_rawequal(state, -1, -2) != 0;
        lua_pop(state, 2);
    }
    if (!ofClass) {
        // Only a userdata of another class is noted; it is answered as NullWrapper, while
        // non-userdata values return NotUserdata unnoted.
        NoteLuaArgumentError(state, index, "lua_Object");
        return LuaObjectArgument::NullWrapper;
    }
    void* wrapper = static_cast<LuaObjectHandle*>(lua_touserdata(state, index))->object;
    if (!wrapper)
        return LuaObjectArgument::NullWrapper;
    *object = g_LuaObjectGetter ? g_LuaObjectGetter(wrapper) : nullptr;
    return *object ? LuaObjectArgument::Found : LuaObjectArgument::NoObject;
}
