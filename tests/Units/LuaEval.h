// Runs a Lua chunk in a test's state and gives its one result as text, for tests that read
// script state back; the stack is left as it was.
#pragma once

#include <lua.hpp>

#include <string>

// The text of the chunk's one result: "(nil)", "true"/"false", the string or number, the type
// name of anything else, or "error: " and the error message.
inline std::string LuaEval(lua_State* state, const std::string& chunk)
{
    const int top = lua_gettop(state);
    std::string text;
    if (luaL_loadbuffer(state, chunk.c_str(), chunk.size(), "=test") != 0 || lua_pcall(state, 0, 1, 0) != 0) {
        const char* message = lua_tostring(state, -1);
        text = std::string("error: ") + (message ? message : "(no message)");
    } else if (lua_isnil(state, -1)) {
        text = "(nil)";
    } else if (lua_isboolean(state, -1)) {
        text = lua_toboolean(state, -1) ? "true" : "false";
    } else {
        text = lua_tostring(state, -1) ? lua_tostring(state, -1) : luaL_typename(state, -1);
    }
    lua_settop(state, top);
    return text;
}
