// LuaBlockBudget: the work the Lua blocks of one effect text may do together, shared by the
// instruction-count hook of their state, the checked string and table functions
// (LuaCheckedStrings) and the functions that nest native calls. It bounds instructions, bytes
// and pattern steps, compiled bytes, processor time, nesting and the native stack left, and raises
// the error that ends a block over them; it runs no Lua itself. One text at a time, on the render
// thread.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

class NativeStack;
class ProcessorClock;

class LuaBlockBudget
{
public:
    // The most work units the blocks of one text may spend: one per Lua instruction, one per
    // pattern matching step, one per kBytesPerUnit bytes that a string or table function reads
    // or makes.
    static constexpr long kMaxUnits = 20000000;
    static constexpr std::size_t kBytesPerUnit = 8;
    // The most processor time the blocks of one text may use, for work no unit counts (library
    // functions that compare, convert or collect), and the compiles of one effect file together
    // in a run (ShareAcrossTexts), their reading of the texts the blocks generated included. It is checked before every call, so a text may pass it by one
    // call: a conversion of a 30 MB text or a collection of 900,000 tables takes up to half a
    // second, and the whole stays under two seconds.
    static constexpr int kMaxProcessorMilliseconds = 1250;
    // The most native calls that run Lua (xpcall, coroutines, gsub and sort with a function)
    // that may be open inside one another, the library's own C-call limit.
    static constexpr int kMaxNestedCalls = 200;
    // The most bytes one compile takes (a block's text, one load, one module file) and the most
    // the blocks of one text compile together: the compiler cannot be interrupted, and it takes
    // time that grows with the square of a long chain of "and" or "or".
    static constexpr std::size_t kMaxCompileBytes = 64 * 1024;
    static constexpr std::size_t kMaxTextCompileBytes = 1024 * 1024;
    // The native stack that must be left when native code enters Lua or the compiler again: the
    // deepest parse the compiler allows (140 KB, nested functions) twice over, which leaves room
    // for a pattern match at its nesting limit and the unwinding of an error.
    static constexpr std::size_t kStackReserve = 320 * 1024;

    // A text's blocks start: the whole budget and time left, the count hook set on the state.
    static void Begin(lua_State* state);
    // The text's blocks ended: the hook removed.
    static void End(lua_State* state);
    // The clock the time bound reads; null restores the calling thread's own.
    static void SetClock(const ProcessorClock* clock);
    // The stack the guard reads; null restores the calling thread's own.
    static void SetNativeStack(const NativeStack* stack);
    // While shared, the texts run one after another (a material's compile runs its text again
    // until no new static variable is read) are one piece of work: each goes on with the budget
    // and time the texts before it left, counted from the first one's start. The work starts with
    // timeUsedBefore (in the clock's 100-nanosecond units) of its time spent already: what earlier
    // compiles of the same effect file used, which every compile of it shares. A shared text that
    // ends with the time spent leaves the work spent, even when no check inside it saw that.
    static void ShareAcrossTexts(bool shared, uint64_t timeUsedBefore = 0);
    // The processor time the current piece of work has used, from its first text's start to its
    // last text's end, in the clock's units (timeUsedBefore not included).
    static uint64_t GetTimeUsed() { return s_nTimeUsed; }

    // Takes units from the budget; false once it is spent. The caller raises RaiseSpent from a
    // frame that holds no C++ objects.
    static bool Charge(long units);
    static bool ChargeBytes(std::size_t bytes);
    // Raises the Lua error of a spent budget or time, which ends the block with its error line.
    static int RaiseSpent(lua_State* state);
    // Memory the state's allocator handed out while the blocks run (the concatenation operator,
    // new tables, compiled text): charged like made bytes. Allocators may not raise errors, so
    // a spent budget makes the next instruction raise it.
    static void ChargeAllocation(lua_State* state, std::size_t bytes);

    // A native call that runs Lua opens: false (and nothing counted) when kMaxNestedCalls are
    // open already or less than kStackReserve of native stack is left; the caller then raises
    // RaiseTooDeep. Each true is closed by LeaveNested.
    static bool EnterNested();
    static void LeaveNested();
    static int RaiseTooDeep(lua_State* state);
    // True once the budget or time of the current piece of work is spent. Texts run while
    // shared keep the answer until ShareAcrossTexts(false); otherwise End renews the budget.
    static bool IsSpent() { return s_nUnitsLeft < 0; }

    // A text of that many bytes is about to be compiled (a block, a load, a module file): null
    // when it may (its bytes are then counted against kMaxTextCompileBytes), else why not, the
    // text of the error that ends the block: it is longer than kMaxCompileBytes, the text's blocks
    // compiled kMaxTextCompileBytes already, the budget or the time is spent, or the native stack
    // is low. The text stays valid until the next call.
    static const char* RefuseCompile(lua_State* state, std::size_t bytes);
    // True once a compile of the current text was refused for kMaxTextCompileBytes and a text of
    // that many bytes would be as well: a block that long need not be tried.
    static bool IsPastCompileLimit(std::size_t bytes)
    {
        return s_bCompileLimitReached && bytes > kMaxTextCompileBytes - s_nCompiledBytes;
    }

private:
    // The hook: on every call (of library functions too) the time and the native stack are
    // checked, every s_nHookStep instructions the instructions are charged as well.
    static void CountInstructions(lua_State* state, lua_Debug* debug);
    static bool WithinTime(lua_State* state);
    static bool HasStackReserve();
    static void SetHook(lua_State* state, int step);
    // The hook runs after every instruction from now on: after a spent budget, to raise its
    // error again, and once the thread's own time showed library calls to be slow.
    static void HookEveryInstruction(lua_State* state);

    static long s_nUnitsLeft;
    static bool s_bRunning;
    static bool s_bShared;
    static bool s_bSharedBegun;
    static bool s_bOutOfTime;
    static int s_nHookStep;
    static int s_nNestedCalls;
    static bool s_bStackLow;
    static std::size_t s_nCompiledBytes;
    static bool s_bCompileLimitReached;
    static const ProcessorClock* s_pClock;
    static const NativeStack* s_pStack;
    static uint64_t s_nDeadline;
    static uint64_t s_nTimeUsedBefore;
    static uint64_t s_nWorkStart;
    static uint64_t s_nTimeUsed;
    static uint64_t s_nThreadTimeRead;
    static uint64_t s_nWallTimeRead;
    static uint64_t s_nWallTimeHooked;
};
