// LuaHost: the Lua state in which the Lua blocks of effect text run, with the native functions
// registered in it and the variable table through which blocks read static variables. Every
// state it opens has the same safe library set: base (without dofile, loadfile and newproxy),
// table, math, string and of os only clock, date, time and difftime; never io, package, ffi or jit.
// A state's memory is a LuaStateHeap, released whole after a state that took much from the
// system, handed on after one that took little.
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
    // A heap that has held at most this much from the system at once is left, emptied object by
    // object, to the next state; one that held more is released whole when its state ends,
    // however little the state still holds.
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
    // The current state's heap, with what it took from the system.
    const LuaStateHeap& GetHeap() const { return m_Heap; }
    // True when the current state's heap has held more than a kept heap may: it goes whole with
    // the state, and a user that is done with the state resets at once to give it back.
    bool HoldsMoreThanItKeeps() const { return m_Heap.GetPeakSystemBytes() > kReusedHeapBytes; }

private:
    static void* Allocate(void* host, void* block, std::size_t oldSize, std::size_t newSize);
    static int Panic(lua_State* state);
    void Open();
    // Ends the state; releases its heap or keeps it for the next (kReusedHeapBytes).
    void Close();
    void CreateVariableTable();

    lua_State* m_pState = nullptr;
    LuaStateHeap m_Heap;
    std::size_t m_nAllocated = 0;
    bool m_bReachedMemoryLimit = false;
    std::vector<std::pair<std::string, lua_CFunction>> m_Functions;
    std::string m_strVariableTableName;
};
