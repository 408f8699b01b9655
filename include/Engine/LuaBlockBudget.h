// LuaBlockBudget: the work one Lua block of effect text may do, shared by the instruction-count
// hook of the block's state and the checked string and table functions (LuaCheckedStrings),
// which count the bytes and pattern steps they spend in C code. It raises the error that ends
// a block over budget; it runs no Lua itself. One block at a time, on the render thread.
#pragma once

#include <lua.hpp>

#include <cstddef>

class LuaBlockBudget
{
public:
    // The most work units one block may spend: one per Lua instruction, one per pattern
    // matching step, one per kBytesPerUnit bytes that a string or table function reads or makes.
    static constexpr long kMaxUnits = 20000000;
    static constexpr std::size_t kBytesPerUnit = 8;

    // A block starts: the whole budget left and the count hook set on the state.
    static void Begin(lua_State* state);
    // The block ended: the hook removed and the whole budget back.
    static void End(lua_State* state);

    // Takes units from the budget; false once it is spent. The caller raises RaiseSpent from a
    // frame that holds no C++ objects.
    static bool Charge(long units);
    static bool ChargeBytes(std::size_t bytes);
    // Raises the Lua error of a spent budget, which ends the block with its error line.
    static int RaiseSpent(lua_State* state);
    // Memory the state's allocator handed out while a block runs (the concatenation operator,
    // new tables, compiled text): charged like made bytes. Allocators may not raise errors, so
    // a spent budget makes the next instruction raise it.
    static void ChargeAllocation(lua_State* state, std::size_t bytes);

private:
    static void CountInstructions(lua_State* state, lua_Debug* debug);

    static void RaiseOnEveryInstruction(lua_State* state);

    static long s_nUnitsLeft;
    static bool s_bRunning;
};
