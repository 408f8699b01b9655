// LuaHost: the Lua state in which the Lua blocks of effect text run, with the native functions
// registered in it and the variable table through which blocks read static variables. Every
// state it opens has the same safe library set: base (without dofile and loadfile), table, math,
// string and of os only clock, date, time and difftime; never io, package, ffi or jit.
#pragma once

#include <lua.hpp>

#include <string>
#include <utility>
#include <vector>

class LuaHost
{
public:
    LuaHost();
    ~LuaHost();
    LuaHost(const LuaHost&) = delete;
    LuaHost& operator=(const LuaHost&) = delete;

    // Null only when Lua could not allocate a state.
    lua_State* GetState() const { return m_pState; }
    // Stores the name, then creates the table (nothing for an empty name).
    void SetVariableTableName(const std::string& name);
    // Remembers the function and sets the global of that name to it.
    void RegisterFunction(lua_CFunction function, const std::string& name);
    // A fresh state: the same libraries, the variable table and every remembered function, in
    // registration order.
    void Reset();

private:
    void Open();
    void CreateVariableTable();

    lua_State* m_pState = nullptr;
    std::vector<std::pair<std::string, lua_CFunction>> m_Functions;
    std::string m_strVariableTableName;
};
