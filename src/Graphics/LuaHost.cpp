#include "Engine/LuaHost.h"

#include "Engine/LuaBlockBudget.h"
#include "Engine/LuaBlockEnvironment.h"
#include "Engine/LuaCheckedStrings.h"
#include "Engine/LuaSandbox.h"
#include "Log.h"

#include <windows.h>

#include <cstring>

namespace {

// Called protected with a reader function given to load at 1: calls it until it returns nil or
// an empty text and leaves what it returned joined, every piece charged when it comes. Past
// LuaBlockBudget::kMaxCompileBytes it stops and leaves nil and the length read. The compiler is
// given the whole text afterwards, so no Lua runs while a text compiles: a reader that loads
// again nests only as a counted call, never inside a parse that holds native stack.
int ReadWholeText(lua_State* state)
{
    luaL_Buffer text;
    luaL_buffinit(state, &text);
    std::size_t length = 0;
    for (;;) {
        lua_pushvalue(state, 1);
        LuaCheckedStrings::CallCounted(state, 0, 1);
        if (lua_isnil(state, -1))
            break;
        if (!lua_isstring(state, -1))
            return luaL_error(state, "reader function must return a string");
        std::size_t piece = 0;
        lua_tolstring(state, -1, &piece);
        if (piece == 0)
            break;
        if (!LuaBlockBudget::ChargeBytes(piece))
            return LuaBlockBudget::RaiseSpent(state);
        if (piece > LuaBlockBudget::kMaxCompileBytes - length) {
            lua_pushnil(state);
            lua_pushnumber(state, static_cast<lua_Number>(length + piece));
            return 2;
        }
        length += piece;
        luaL_addvalue(&text);
    }
    lua_pop(state, 1);
    luaL_pushresult(&text);
    lua_pushnumber(state, static_cast<lua_Number>(length));
    return 2;
}

// load and loadstring also take precompiled bytecode, which can break out of any sandbox:
// text from effect files may load source text only. Upvalue 1 is the library's load. A reader
// function is read to its end first (ReadWholeText); its failure is load's, nil and the error.
// Compiling reads the whole text, which the budget is charged for first, and which must be
// allowed to compile (LuaBlockBudget::RefuseCompile).
int LoadSourceTextOnly(lua_State* state)
{
    lua_settop(state, 4);
    std::size_t length = 0;
    if (lua_type(state, 1) == LUA_TFUNCTION) {
        lua_pushcfunction(state, &ReadWholeText);
        lua_pushvalue(state, 1);
        if (lua_pcall(state, 1, 2, 0) != 0) {
            lua_pushnil(state);
            lua_insert(state, -2);
            return 2;
        }
        length = static_cast<std::size_t>(lua_tonumber(state, -1));
        lua_pop(state, 1);
        lua_replace(state, 1);
        if (lua_isnil(state, 2)) {
            lua_pushliteral(state, "=(load)");
            lua_replace(state, 2);
        }
    } else if (lua_isstring(state, 1)) {
        length = lua_objlen(state, 1);
        if (!LuaBlockBudget::ChargeBytes(length))
            return LuaBlockBudget::RaiseSpent(state);
    }
    if (lua_isstring(state, 1) || lua_isnil(state, 1)) {
        const char* refusal = LuaBlockBudget::RefuseCompile(state, length);
        if (refusal)
            return luaL_error(state, "%s", refusal);
    }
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
// other code. Both calls are native calls that run Lua, so their nesting is bounded: a handler
// that calls xpcall again would otherwise nest until the native stack overflows. Returns true
// and the call's results, or false and the handler's one result (or the handler's own error).
int XpcallWithCountedHandler(lua_State* state)
{
    luaL_checkany(state, 2);
    const int arguments = lua_gettop(state) - 2;
    if (!lua_checkstack(state, arguments + 2))
        return luaL_error(state, "stack overflow");
    if (!LuaBlockBudget::EnterNested())
        return LuaBlockBudget::RaiseTooDeep(state);
    // Nothing between here and LeaveNested raises: both calls are protected and the pushes fit.
    lua_pushvalue(state, 1);
    for (int i = 0; i < arguments; ++i)
        lua_pushvalue(state, 3 + i);
    const int base = lua_gettop(state) - arguments - 1;
    if (lua_pcall(state, arguments, LUA_MULTRET, 0) == 0) {
        LuaBlockBudget::LeaveNested();
        lua_pushboolean(state, 1);
        lua_insert(state, base + 1);
        return lua_gettop(state) - base;
    }
    lua_pushvalue(state, 2);
    lua_insert(state, -2);
    lua_pcall(state, 1, 1, 0);
    LuaBlockBudget::LeaveNested();
    lua_pushboolean(state, 0);
    lua_insert(state, -2);
    return 2;
}

// Upvalue 1 (coroutine.resume, or a function coroutine.wrap made) called with the same
// arguments as a counted nested call: each resume runs the coroutine on the native stack, so
// coroutines that resume one another without end would overflow it.
int NestedCall(lua_State* state)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    LuaCheckedStrings::CallCounted(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

// coroutine.wrap: the library's function (upvalue 1) made, then counted as NestedCall.
int NestedWrap(lua_State* state)
{
    lua_settop(state, 1);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 1, 1);
    lua_pushcclosure(state, &NestedCall, 1);
    return 1;
}

// collectgarbage walks every object the state holds, whatever it is asked to do, and cannot be
// interrupted: each call but a count is first charged the bytes the state holds, so that a loop
// of collections over a full state ends after a few. Upvalue 1 is the library's function.
int ChargedCollect(lua_State* state)
{
    const char* option = luaL_optstring(state, 1, "collect");
    if (std::strcmp(option, "count") != 0 &&
        !LuaBlockBudget::ChargeBytes(static_cast<std::size_t>(lua_gc(state, LUA_GCCOUNT, 0)) * 1024))
        return LuaBlockBudget::RaiseSpent(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

// The registry's key of the function CollectGarbage calls, made with the state: pushing a
// native function makes a new closure, which the state's allocator refuses at its ceiling.
const char kCollectorKey[] = "LuaHost.CollectGarbage";

int CollectAll(lua_State* state)
{
    lua_gc(state, LUA_GCCOLLECT, 0);
    return 0;
}

void CountCoroutineNesting(lua_State* state)
{
    lua_getfield(state, LUA_GLOBALSINDEX, "coroutine");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "resume");
        lua_pushcclosure(state, &NestedCall, 1);
        lua_setfield(state, -2, "resume");
        lua_getfield(state, -1, "wrap");
        lua_pushcclosure(state, &NestedWrap, 1);
        lua_setfield(state, -2, "wrap");
    }
    lua_pop(state, 1);
}

} // namespace

LuaHost::LuaHost()
{
    Open();
}

LuaHost::~LuaHost()
{
    Close();
}

void* LuaHost::Allocate(void* host, void* block, std::size_t oldSize, std::size_t newSize)
{
    LuaHost& self = *static_cast<LuaHost*>(host);
    const std::size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        self.m_Heap.Reallocate(block, oldSize, 0);
        self.m_nAllocated -= held;
        return nullptr;
    }
    if (newSize > held && newSize - held > kMemoryLimit - self.m_nAllocated) {
        self.m_bReachedMemoryLimit = true;
        return nullptr;
    }
    void* moved = self.m_Heap.Reallocate(block, held, newSize);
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
    m_bReachedMemoryLimit = false;
    if (!m_Heap.IsCreated() && !m_Heap.Create()) {
        LogPrintf(&g_Log, "Error LuaHost: HeapCreate failed = %lu\n", static_cast<unsigned long>(GetLastError()));
        return;
    }
    m_pState = lua_newstate(&LuaHost::Allocate, this);
    if (!m_pState) {
        LogPrintf(&g_Log, "Error LuaHost: luaL_newstate failed\n");
        Close();
        return;
    }
    lua_atpanic(m_pState, &LuaHost::Panic);
    // Blocks are short; interpreted code is where the instruction-count hook that bounds a
    // block's run is always called (compiled traces skip hooks).
    luaJIT_setmode(m_pState, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    OpenLuaLibrary(m_pState, luaopen_base, "");
    // newproxy makes the only objects a block could give a finaliser, and finalisers run
    // where nothing bounds them: with hooks off, and at collections outside any protected call.
    RemoveLuaFields(m_pState, nullptr, {"dofile", "loadfile", "newproxy"});
    RestrictLoadToSourceText(m_pState);
    lua_getfield(m_pState, LUA_GLOBALSINDEX, "collectgarbage");
    lua_pushcclosure(m_pState, &ChargedCollect, 1);
    lua_setfield(m_pState, LUA_GLOBALSINDEX, "collectgarbage");
    lua_pushcfunction(m_pState, &XpcallWithCountedHandler);
    lua_setfield(m_pState, LUA_GLOBALSINDEX, "xpcall");
    CountCoroutineNesting(m_pState);
    lua_pushcfunction(m_pState, &CollectAll);
    lua_setfield(m_pState, LUA_REGISTRYINDEX, kCollectorKey);
    OpenLuaLibrary(m_pState, luaopen_table, LUA_TABLIBNAME);
    OpenLuaLibrary(m_pState, luaopen_math, LUA_MATHLIBNAME);
    OpenLuaLibrary(m_pState, luaopen_string, LUA_STRLIBNAME);
    OpenLuaLibrary(m_pState, luaopen_os, LUA_OSLIBNAME);
    KeepOnlyLuaFields(m_pState, LUA_OSLIBNAME, {"clock", "date", "time", "difftime"});
    // String and table functions count their work in C code against the block's budget.
    LuaCheckedStrings::Install(m_pState);
}

bool LuaHost::CollectGarbage()
{
    if (!m_pState)
        return false;
    const int top = lua_gettop(m_pState);
    // The hook that bounds the blocks refuses calls once their time or native stack is spent;
    // the collection after a failed block runs all the same.
    const lua_Hook hook = lua_gethook(m_pState);
    const int mask = lua_gethookmask(m_pState);
    const int count = lua_gethookcount(m_pState);
    lua_sethook(m_pState, nullptr, 0, 0);
    lua_getfield(m_pState, LUA_REGISTRYINDEX, kCollectorKey);
    const int result = lua_pcall(m_pState, 0, 0, 0);
    lua_sethook(m_pState, hook, mask, count);
    if (result != 0) {
        const char* error = lua_tostring(m_pState, -1);
        LogPrintf(&g_Log, "Error LuaHost::CollectGarbage: lua_gc failed = %i: %s\n", result, error ? error : "");
    }
    lua_settop(m_pState, top);
    return result == 0;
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

void LuaHost::Close()
{
    // A state whose heap never held more than kReusedHeapBytes is freed object by object into
    // the heap's free lists, where the next state finds them: a fresh heap costs a text's run more
    // than its blocks. Any other heap goes whole, whatever its state holds at the end: its chunks
    // stay until then however many of their blocks are free, so a heap kept after each text that
    // filled another block size would grow to every size's worth. Nor does a state of millions
    // of objects free them: lua_close still walks every object, so that the state ends as Lua
    // ends it, but frees none.
    const bool whole = HoldsMoreThanItKeeps();
    if (whole)
        m_Heap.StopFreeing();
    if (m_pState)
        lua_close(m_pState);
    m_pState = nullptr;
    if (whole)
        m_Heap.Release();
    m_nAllocated = 0;
}

void LuaHost::Reset()
{
    Close();
    Open();
    CreateVariableTable();
    if (!m_pState)
        return;
    for (const auto& entry : m_Functions) {
        lua_pushcfunction(m_pState, entry.second);
        lua_setfield(m_pState, LUA_GLOBALSINDEX, entry.first.c_str());
    }
}
