// LuaHost: the Lua state in which the Lua blocks of effect text run, with the native functions
// registered in it and the variable table through which blocks read static variables. Every
// state it opens has the same safe library set: base (without dofile, loadfile and newproxy),
// table, math, string and of os only clock, date, time and difftime; never io, package, ffi or jit.
// A state's memory is a LuaStateHeap, released whole after a large state, handed on after a small one.
#pragma once

#include "Engine/LuaStateHeap.h"

#include <lua.hpp>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class LuaHost
{
public:
    // The most memory one state may hold: its allocator refuses more, which Lua reports as
    // "not enough memory" to the block that asked.
    static constexpr std::size_t kMemoryLimit = 64 * 1024 * 1024;
    // A state that holds at most this much at its end leaves its heap, emptied object by object,
    // to the next state; a larger one's heap is released whole.
    static constexpr std::size_t kReusedHeapBytes = 4 * 1024 * 1024;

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

    // A full collection of the current state in a protected call, made at the memory ceiling
    // too: it allocates nothing to start. False, with the error logged, when it failed.
    bool CollectGarbage();

    // Bytes the current state holds now.
    std::size_t GetAllocatedBytes() const { return m_nAllocated; }
    // True once the current state's allocator refused memory at kMemoryLimit.
    bool ReachedMemoryLimit() const { return m_bReachedMemoryLimit; }

private:
    static void* Allocate(void* host, void* block, std::size_t oldSize, std::size_t newSize);
    static int Panic(lua_State* state);
    void Open();
    // Ends the state and releases its heap.
    void Close();
    void CreateVariableTable();

    lua_State* m_pState = nullptr;
    LuaStateHeap m_Heap;
    std::size_t m_nAllocated = 0;
    bool m_bReachedMemoryLimit = false;
    std::vector<std::pair<std::string, lua_CFunction>> m_Functions;
    std::string m_strVariableTableName;
};
