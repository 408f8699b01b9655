#include "Engine/LuaHost.h"

#include "Engine/LuaBlockBudget.h"
#include "Engine/LuaBlockEnvironment.h"
#include "Engine/LuaCheckedStrings.h"
#include "Engine/LuaSandbox.h"
#include "Log.h"

#include <cstdlib>

namespace {

// load and loadstring also take precompiled bytecode, which can break out of any sandbox:
// text from effect files may load source text only. Upvalue 1 is the library's load.
// Compiling reads the whole text, which the block's budget is charged for first.
int LoadSourceTextOnly(lua_State* state)
{
    if (lua_type(state, 1) == LUA_TSTRING && !LuaBlockBudget::ChargeBytes(lua_objlen(state, 1)))
        return LuaBlockBudget::RaiseSpent(state);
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

// xpcall with its handler run after the failed call has unwound. Lua runs the handler inside
// the failing call, and when the budget's hook raised the error that is inside the hook, where
// no hook runs: a handler that looped would never be stopped. Here the budget counts it as any
// other code. Returns true and the call's results, or false and the handler's one result (or
// the handler's own error).
int XpcallWithCountedHandler(lua_State* state)
{
    luaL_checkany(state, 2);
    const int arguments = lua_gettop(state) - 2;
    lua_pushvalue(state, 1);
    for (int i = 0; i < arguments; ++i)
        lua_pushvalue(state, 3 + i);
    const int base = lua_gettop(state) - arguments - 1;
    if (lua_pcall(state, arguments, LUA_MULTRET, 0) == 0) {
        lua_pushboolean(state, 1);
        lua_insert(state, base + 1);
        return lua_gettop(state) - base;
    }
    lua_pushvalue(state, 2);
    lua_insert(state, -2);
    lua_pcall(state, 1, 1, 0);
    lua_pushboolean(state, 0);
    lua_insert(state, -2);
    return 2;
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

void* LuaHost::Allocate(void* host, void* block, std::size_t oldSize, std::size_t newSize)
{
    LuaHost& self = *static_cast<LuaHost*>(host);
    const std::size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        self.m_nAllocated -= held;
        return nullptr;
    }
    if (newSize > held && newSize - held > kMemoryLimit - self.m_nAllocated)
        return nullptr;
    void* moved = std::realloc(block, newSize);
    if (moved) {
        self.m_nAllocated = self.m_nAllocated - held + newSize;
        if (newSize > held)
            LuaBlockBudget::ChargeAllocation(self.m_pState, newSize - held);
    }
    return moved;
}

int LuaHost::Panic(lua_State* state)
{
    const char* message = lua_tostring(state, -1);
    LogPrintf(&g_Log, "Error LuaHost: unprotected Lua error: %s\n", message ? message : "");
    return 0;
}

void LuaHost::Open()
{
    m_nAllocated = 0;
    m_pState = lua_newstate(&LuaHost::Allocate, this);
    if (!m_pState) {
        LogPrintf(&g_Log, "Error LuaHost: luaL_newstate failed\n");
        return;
    }
    lua_atpanic(m_pState, &LuaHost::Panic);
    // Blocks are short; interpreted code is where the instruction-count hook that bounds a
    // block's run is always called (compiled traces skip hooks).
    luaJIT_setmode(m_pState, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    OpenLuaLibrary(m_pState, luaopen_base, "");
    RemoveLuaFields(m_pState, nullptr, {"dofile", "loadfile"});
    RestrictLoadToSourceText(m_pState);
    lua_pushcfunction(m_pState, &XpcallWithCountedHandler);
    lua_setfield(m_pState, LUA_GLOBALSINDEX, "xpcall");
    OpenLuaLibrary(m_pState, luaopen_table, LUA_TABLIBNAME);
    OpenLuaLibrary(m_pState, luaopen_math, LUA_MATHLIBNAME);
    OpenLuaLibrary(m_pState, luaopen_string, LUA_STRLIBNAME);
    OpenLuaLibrary(m_pState, luaopen_os, LUA_OSLIBNAME);
    KeepOnlyLuaFields(m_pState, LUA_OSLIBNAME, {"clock", "date", "time", "difftime"});
    // String and table functions count their work in C code against the block's budget.
    LuaCheckedStrings::Install(m_pState);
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
