// A character Lua state for tests, made by InitLuaState and closed at the end, with a runner
// for chunks given as text.
#pragma once

#include "LuaState.h"

#include <gtest/gtest.h>

#include <string>

class LuaTestState : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(L, nullptr); }
    void TearDown() override { Close(); }

    void Close()
    {
        if (L)
            lua_close(L);
        L = nullptr;
    }

    // Runs the chunk protected with all results left on the stack; the error text, empty when
    // it ran.
    std::string Run(const std::string& chunk)
    {
        if (luaL_loadbuffer(L, chunk.c_str(), chunk.size(), "=test") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            const char* message = lua_tostring(L, -1);
            const std::string error = message ? message : "(no message)";
            lua_pop(L, 1);
            return error.empty() ? "(empty error)" : error;
        }
        return std::string();
    }

    // Runs a chunk that returns one value and gives that value's text ("(nil)" for nil).
    std::string Eval(const std::string& chunk)
    {
        lua_settop(L, 0);
        const std::string error = Run(chunk);
        if (!error.empty())
            return "error: " + error;
        const std::string text = lua_gettop(L) > 0 ? TextOf(-1) : "(nothing)";
        lua_settop(L, 0);
        return text;
    }

    std::string TextOf(int index)
    {
        if (lua_isnil(L, index))
            return "(nil)";
        if (lua_isboolean(L, index))
            return lua_toboolean(L, index) ? "true" : "false";
        const char* text = lua_tostring(L, index);
        return text ? text : luaL_typename(L, index);
    }

    lua_State* L = InitLuaState();
};
