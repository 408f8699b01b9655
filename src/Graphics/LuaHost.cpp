#include "Engine/LuaHost.h"

#include "Engine/LuaBlockEnvironment.h"
#include "Log.h"

#include <cstring>

namespace {

const char* const kBaseRemoved[] = {"dofile", "loadfile"};
const char* const kOsKept[] = {"clock", "date", "time", "difftime"};

void OpenLibrary(lua_State* state, lua_CFunction open, const char* name)
{
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

bool IsKeptOsFunction(const char* name)
{
    for (const char* kept : kOsKept)
        if (std::strcmp(name, kept) == 0)
            return true;
    return false;
}

// Clears every field of the global os table but the time functions. The table is the one the
// library registered, so no other reference to the dropped functions is left.
void TrimOsLibrary(lua_State* state)
{
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_OSLIBNAME);
    lua_pushnil(state);
    while (lua_next(state, -2) != 0) {
        lua_pop(state, 1);
        if (lua_type(state, -1) != LUA_TSTRING || !IsKeptOsFunction(lua_tostring(state, -1))) {
            lua_pushvalue(state, -1);
            lua_pushnil(state);
            lua_rawset(state, -4);
        }
    }
    lua_pop(state, 1);
}

// load and loadstring also take precompiled bytecode, which can break out of any sandbox:
// text from effect files may load source text only. Upvalue 1 is the library's load.
int LoadSourceTextOnly(lua_State* state)
{
    lua_settop(state, 4);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_pushvalue(state, 1);
    lua_pushvalue(state, 2);
    lua_pushliteral(state, "t");
    lua_pushvalue(state, 4);
    lua_call(state, 4, LUA_MULTRET);
    return lua_gettop(state) - 4;
}

void RestrictLoadToSourceText(lua_State* state)
{
    lua_getfield(state, LUA_GLOBALSINDEX, "load");
    lua_pushcclosure(state, LoadSourceTextOnly, 1);
    lua_pushvalue(state, -1);
    lua_setfield(state, LUA_GLOBALSINDEX, "load");
    lua_setfield(state, LUA_GLOBALSINDEX, "loadstring");
}

} // namespace

LuaHost::LuaHost()
{
    Open();
}

LuaHost::~LuaHost()
{
    if (m_pState)
        lua_close(m_pState);
}

void LuaHost::Open()
{
    m_pState = luaL_newstate();
    if (!m_pState) {
        LogPrintf(&g_Log, "Error LuaHost: luaL_newstate failed\n");
        return;
    }
    OpenLibrary(m_pState, luaopen_base, "");
    for (const char* name : kBaseRemoved) {
        lua_pushnil(m_pState);
        lua_setfield(m_pState, LUA_GLOBALSINDEX, name);
    }
    RestrictLoadToSourceText(m_pState);
    OpenLibrary(m_pState, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(m_pState, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(m_pState, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(m_pState, luaopen_os, LUA_OSLIBNAME);
    TrimOsLibrary(m_pState);
}

void LuaHost::SetVariableTableName(const std::string& name)
{
    m_strVariableTableName = name;
    CreateVariableTable();
}

void LuaHost::CreateVariableTable()
{
    if (m_strVariableTableName.empty() || !m_pState)
        return;
    lua_newtable(m_pState);
    lua_setfield(m_pState, LUA_GLOBALSINDEX, m_strVariableTableName.c_str());
    lua_pushcfunction(m_pState, &LuaBlockEnvironment::VariableIndex);
    lua_setfield(m_pState, LUA_GLOBALSINDEX, "__variable_index");

    lua_getfield(m_pState, LUA_GLOBALSINDEX, m_strVariableTableName.c_str());
    lua_newtable(m_pState);
    lua_pushcfunction(m_pState, &LuaBlockEnvironment::VariableIndex);
    lua_setfield(m_pState, -2, "__index");
    lua_setmetatable(m_pState, -2);
    lua_pop(m_pState, 1);
}

void LuaHost::RegisterFunction(lua_CFunction function, const std::string& name)
{
    m_Functions.emplace_back(name, function);
    if (!m_pState)
        return;
    lua_pushcfunction(m_pState, function);
    lua_setfield(m_pState, LUA_GLOBALSINDEX, name.c_str());
}

void LuaHost::Reset()
{
    if (m_pState)
        lua_close(m_pState);
    Open();
    CreateVariableTable();
    if (!m_pState)
        return;
    for (const auto& entry : m_Functions) {
        lua_pushcfunction(m_pState, entry.second);
        lua_setfield(m_pState, LUA_GLOBALSINDEX, entry.first.c_str());
    }
}
