// Reading and writing globals of a Lua state by name. Include it only where Lua's headers are
// available; it neither creates nor closes states.
#pragma once

#include <lua.hpp>

// Pushes the global's value onto the stack.
inline void GetLuaGlobal(lua_State* state, const char* name)
{
    lua_getfield(state, LUA_GLOBALSINDEX, name);
}

// Pops the top value into the global.
inline void SetLuaGlobal(lua_State* state, const char* name)
{
    lua_setfield(state, LUA_GLOBALSINDEX, name);
}
