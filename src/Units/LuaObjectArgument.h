// How unit methods take the scripts' object wrappers ("lua_Object") as arguments: the scene
// object a wrapper shows, read through a replaceable getter (tests stand in their own wrapper
// classes). It reads arguments only; it never owns or changes a wrapper or its object.
#pragma once

#include <lua.hpp>

class Object;

// The scene object a wrapper shows, or null. By default the wrapper is a lua_Object; null
// puts the default back.
using LuaObjectGetter = Object* (*)(void* wrapper);
void SetLuaObjectGetter(LuaObjectGetter getter);

enum class LuaObjectArgument
{
    NotUserdata, // any other value
    NullWrapper, // a "lua_Object" userdata whose native pointer is null
    NoObject,    // a wrapper that shows no scene object
    Found,
};

// Reads the value at the index without removing it. A userdata of another class notes the
// engine's argument error ("lua_Object expected"), raised when the bound method returns.
LuaObjectArgument ReadLuaObjectArgument(lua_State* state, int index, Object** object);
