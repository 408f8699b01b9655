/*
 * Helpers that open a Lua library and prune the fields of a global table, or of the globals
 * themselves. PushTable pushes the global named by the table argument, or the globals table when
 * that argument is null. The two pruning functions change anything only when what was pushed is a
 * table, and always pop it again, so they leave the stack as they found it.
 */
#include "Engine/LuaSandbox.h"

#include <cstring>

namespace {

void PushTable(lua_State* state, const char* table)
{
    if (table)
        lua_getfield(state, LUA_GLOBALSINDEX, table);
    else
        lua_pushvalue(state, LUA_GLOBALSINDEX);
}

bool IsKept(const char* name, std::initializer_list<const char*> kept)
{
    for (const char* entry : kept)
        if (std::strcmp(name, entry) == 0)
            return true;
    return false;
}

} // namespace

void OpenLuaLibrary(lua_State* state, lua_CFunction open, const char* name)
{
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

void RemoveLuaFields(lua_State* state, const char* table, std::initializer_list<const char*> names)
{
    PushTable(state, table);
    if (lua_istable(state, -1))
        for (const char* name : names) {
            lua_pushnil(state);
            lua_setfield(state, -2, name);
        }
    lua_pop(state, 1);
}

void KeepOnlyLuaFields(lua_State* state, const char* table, std::initializer_list<const char*> kept)
{
    PushTable(state, table);
    if (lua_istable(state, -1)) {
        lua_pushnil(state);
        while (lua_next(state, -2) != 0) {
            // The value is popped so that the key is on top, where lua_next needs it for the next
            // step; clearing a field that already exists while traversing is allowed.
            lua_pop(state, 1);
            // Only string keys can match a kept name, so any other key is removed.
            if (lua_type(state, -1) != LUA_TSTRING || !IsKept(lua_tostring(state, -1), kept)) {
                lua_pushvalue(state, -1);
                lua_pushnil(state);
                // The table sits at -4, below the key, its copy and the nil.
                lua_rawset(state, -4);
            }
        }
    }
    lua_pop(state, 1);
}
