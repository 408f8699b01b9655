// LuaCheckedStrings: the string and table functions of the state in which Lua blocks of effect
// text run, replaced by versions that count their work against the block's budget
// (LuaBlockBudget). The pattern functions (find, match, gmatch, gsub) are a copy of Lua 5.1's
// matcher, the same matches, that counts every step, so a pattern that backtracks without end
// stops at the budget; the others call the library's own function and charge the bytes they
// read and made. It changes nothing else of the state.
#pragma once

#include <lua.hpp>

class LuaCheckedStrings
{
public:
    // Replaces the functions in the state's "string" and "table" tables (strings' methods are
    // the "string" table's, so both ways of calling are checked). The libraries must be open.
    static void Install(lua_State* state);
    // lua_call of the function below the arguments, counted as a nested native call
    // (LuaBlockBudget::EnterNested): every native function of the state that runs Lua calls it
    // this way, so that one calling itself back stops at the nesting limit, not at the end of
    // the native stack. The call's error is raised again once the nesting is closed.
    static void CallCounted(lua_State* state, int arguments, int results);
};
