#include "Engine/LuaBlockBudget.h"

#include "Engine/NativeStack.h"
#include "Engine/ProcessorClock.h"

#include <cstdio>

namespace {

// The hook runs every kHookStep instructions and charges them at once.
constexpr int kHookStep = 100;

constexpr uint64_t kClockUnitsPerMillisecond = 10000;

// kHookStep instructions take microseconds. When the thread spent longer than this of its own
// time on them, they were library calls that each take long (a compare of two 50 MB texts takes
// tens of milliseconds): from then on the hook runs after every instruction, so that a loop of
// such calls passes the time limit by one call, not by a hundred instructions' worth. A longer
// wait on the wall clock alone is no sign: the system may have taken the thread off its core,
// and a hook after every instruction would then make a busy machine's blocks cost ten times the
// processor time and run into the limit where a quiet machine's do not.
constexpr uint64_t kSlowHookInterval = kClockUnitsPerMillisecond;

// How far a reading of the thread's time may be off: GetThreadTimes counts whole clock ticks,
// 15.6 ms on Windows and 10 ms under Wine. A wait shows a slow call only when the thread's time
// grew by more than kSlowHookInterval past this.
constexpr uint64_t kThreadTimeGrain = 16 * kClockUnitsPerMillisecond;

const ProcessorClock& ThreadClock()
{
    static const ProcessorClock clock;
    return clock;
}

const NativeStack& ThreadStack()
{
    static const NativeStack stack;
    return stack;
}

// The text of the last error message made here (a refusal to compile, a spent budget).
char g_Refusal[160];

const char* Refusal(const char* format, long value)
{
    std::snprintf(g_Refusal, sizeof(g_Refusal), format, value);
    return g_Refusal;
}

} // namespace

long LuaBlockBudget::s_nUnitsLeft = LuaBlockBudget::kMaxUnits;
bool LuaBlockBudget::s_bRunning = false;
bool LuaBlockBudget::s_bShared = false;
bool LuaBlockBudget::s_bSharedBegun = false;
bool LuaBlockBudget::s_bOutOfTime = false;
int LuaBlockBudget::s_nHookStep = kHookStep;
int LuaBlockBudget::s_nNestedCalls = 0;
bool LuaBlockBudget::s_bStackLow = false;
std::size_t LuaBlockBudget::s_nCompiledBytes = 0;
bool LuaBlockBudget::s_bCompileLimitReached = false;
const ProcessorClock* LuaBlockBudget::s_pClock = nullptr;
const NativeStack* LuaBlockBudget::s_pStack = nullptr;
uint64_t LuaBlockBudget::s_nDeadline = 0;
uint64_t LuaBlockBudget::s_nTimeUsedBefore = 0;
uint64_t LuaBlockBudget::s_nWorkStart = 0;
uint64_t LuaBlockBudget::s_nTimeUsed = 0;
uint64_t LuaBlockBudget::s_nThreadTimeRead = 0;
uint64_t LuaBlockBudget::s_nWallTimeRead = 0;
uint64_t LuaBlockBudget::s_nWallTimeHooked = 0;

void LuaBlockBudget::SetClock(const ProcessorClock* clock)
{
    s_pClock = clock;
}

void LuaBlockBudget::SetNativeStack(const NativeStack* stack)
{
    s_pStack = stack;
}

void LuaBlockBudget::ShareAcrossTexts(bool shared, uint64_t timeUsedBefore)
{
    s_bShared = shared;
    s_bSharedBegun = false;
    s_nUnitsLeft = kMaxUnits;
    s_bOutOfTime = false;
    s_nTimeUsedBefore = shared ? timeUsedBefore : 0;
    s_nTimeUsed = 0;
}

void LuaBlockBudget::Begin(lua_State* state)
{
    const ProcessorClock& clock = s_pClock ? *s_pClock : ThreadClock();
    const bool goOn = s_bShared && s_bSharedBegun;
    s_bSharedBegun = s_bShared;
    s_bRunning = true;
    s_nNestedCalls = 0;
    s_nCompiledBytes = 0;
    s_bCompileLimitReached = false;
    s_nWallTimeRead = clock.GetWallTime();
    s_nWallTimeHooked = s_nWallTimeRead;
    s_nThreadTimeRead = clock.GetThreadTime();
    if (!goOn) {
        const uint64_t limit = kMaxProcessorMilliseconds * kClockUnitsPerMillisecond;
        s_nUnitsLeft = kMaxUnits;
        s_bOutOfTime = false;
        s_nWorkStart = s_nThreadTimeRead;
        s_nTimeUsed = 0;
        s_nDeadline = s_nThreadTimeRead + (s_nTimeUsedBefore < limit ? limit - s_nTimeUsedBefore : 0);
    }
    SetHook(state, kHookStep);
    // A shared piece of work already spent: the first instruction raises the error.
    if (s_nUnitsLeft < 0 || s_bOutOfTime || s_nThreadTimeRead >= s_nDeadline)
        HookEveryInstruction(state);
}

void LuaBlockBudget::End(lua_State* state)
{
    lua_sethook(state, nullptr, 0, 0);
    s_bRunning = false;
    s_nNestedCalls = 0;
    const ProcessorClock& clock = s_pClock ? *s_pClock : ThreadClock();
    const uint64_t now = clock.GetThreadTime();
    s_nTimeUsed = now > s_nWorkStart ? now - s_nWorkStart : 0;
    // The work's time may run out between two checks, in the last calls of its last block: the
    // next compile of the same file must find it spent all the same.
    if (s_bShared && now >= s_nDeadline) {
        s_bOutOfTime = true;
        s_nUnitsLeft = -1;
    }
    if (!s_bShared) {
        s_nUnitsLeft = kMaxUnits;
        s_bOutOfTime = false;
    }
}

bool LuaBlockBudget::Charge(long units)
{
    // Once spent, the budget stays spent: a pcall inside a block cannot buy it back.
    if (units < 0)
        units = 0;
    if (units > s_nUnitsLeft) {
        s_nUnitsLeft = -1;
        return false;
    }
    s_nUnitsLeft -= units;
    return true;
}

bool LuaBlockBudget::ChargeBytes(std::size_t bytes)
{
    const std::size_t units = bytes / kBytesPerUnit;
    return Charge(units > static_cast<std::size_t>(kMaxUnits) ? kMaxUnits + 1 : static_cast<long>(units));
}

bool LuaBlockBudget::WithinTime(lua_State* state)
{
    if (s_bOutOfTime)
        return false;
    const ProcessorClock& clock = s_pClock ? *s_pClock : ThreadClock();
    const uint64_t wall = clock.GetWallTime();
    const uint64_t hooked = s_nWallTimeHooked;
    s_nWallTimeHooked = wall;
    // A long wait since the last check is a slow call or the thread off its core: one reading
    // of the thread's time tells which.
    const bool longWait = s_nHookStep > 1 && (wall < hooked || wall - hooked > kSlowHookInterval);
    // The thread cannot have used more processor time since the last reading than has passed
    // on the wall clock: the costly reading waits until that could reach the deadline.
    if (!longWait && wall >= s_nWallTimeRead && s_nThreadTimeRead + (wall - s_nWallTimeRead) < s_nDeadline)
        return true;
    const uint64_t thread = clock.GetThreadTime();
    if (longWait) {
        // Of the thread's time since the last reading, at most the wall time from that reading
        // to the last check went before the wait; the rest is the wait's own.
        const uint64_t before = hooked > s_nWallTimeRead ? hooked - s_nWallTimeRead : 0;
        const uint64_t used = thread > s_nThreadTimeRead ? thread - s_nThreadTimeRead : 0;
        if (used > before + kThreadTimeGrain + kSlowHookInterval)
            HookEveryInstruction(state);
    }
    s_nWallTimeRead = wall;
    s_nThreadTimeRead = thread;
    if (s_nThreadTimeRead < s_nDeadline)
        return true;
    // Out of time, the budget is spent as well, so that the checked functions stop at once.
    s_bOutOfTime = true;
    s_nUnitsLeft = -1;
    return false;
}

bool LuaBlockBudget::HasStackReserve()
{
    const NativeStack& stack = s_pStack ? *s_pStack : ThreadStack();
    return stack.GetBytesLeft() >= kStackReserve;
}

void LuaBlockBudget::SetHook(lua_State* state, int step)
{
    s_nHookStep = step;
    lua_sethook(state, &LuaBlockBudget::CountInstructions, LUA_MASKCOUNT | LUA_MASKCALL, step);
}

void LuaBlockBudget::HookEveryInstruction(lua_State* state)
{
    SetHook(state, 1);
}

namespace {

const char* SpentMessage(bool outOfTime)
{
    if (outOfTime)
        return Refusal("time limit: the blocks of a text run for at most %ld ms of processor time",
                       LuaBlockBudget::kMaxProcessorMilliseconds);
    return Refusal("instruction limit: the blocks of a text run at most %ld instructions", LuaBlockBudget::kMaxUnits);
}

const char* StackLowMessage()
{
    return Refusal("native stack low: native code enters Lua or the compiler only while %ld KB of stack are left",
                   static_cast<long>(LuaBlockBudget::kStackReserve / 1024));
}

} // namespace

int LuaBlockBudget::RaiseSpent(lua_State* state)
{
    // From now on every instruction raises the error again, so that a pcall that caught it
    // returns into code that fails at once, and every block unwinds to its end.
    HookEveryInstruction(state);
    return luaL_error(state, "%s", SpentMessage(s_bOutOfTime));
}

void LuaBlockBudget::CountInstructions(lua_State* state, lua_Debug* debug)
{
    // A call of a library function may take long whatever it was given, and one calling Lua
    // from native code (a metamethod of a value os.time reads, say) takes native stack that
    // no count bounds: each call is checked before it runs.
    if (debug->event == LUA_HOOKCALL) {
        if (!HasStackReserve()) {
            s_bStackLow = true;
            RaiseTooDeep(state);
        }
        if (s_nUnitsLeft < 0 || !WithinTime(state))
            RaiseSpent(state);
        return;
    }
    if (!Charge(s_nHookStep) || !WithinTime(state))
        RaiseSpent(state);
}

void LuaBlockBudget::ChargeAllocation(lua_State* state, std::size_t bytes)
{
    // Setting a hook is safe at any point of the interpreter, an allocation's too.
    if (s_bRunning && state && !ChargeBytes(bytes))
        HookEveryInstruction(state);
}

bool LuaBlockBudget::EnterNested()
{
    s_bStackLow = !HasStackReserve();
    if (s_bStackLow || s_nNestedCalls >= kMaxNestedCalls)
        return false;
    ++s_nNestedCalls;
    return true;
}

void LuaBlockBudget::LeaveNested()
{
    if (s_nNestedCalls > 0)
        --s_nNestedCalls;
}

int LuaBlockBudget::RaiseTooDeep(lua_State* state)
{
    if (s_bStackLow)
        return luaL_error(state, "%s", StackLowMessage());
    return luaL_error(state, "nesting limit: calls that run Lua from native code nest at most %d deep",
                      kMaxNestedCalls);
}

const char* LuaBlockBudget::RefuseCompile(lua_State* state, std::size_t bytes)
{
    if (bytes > kMaxCompileBytes)
        return Refusal("compile limit: a text compiled at once has at most %ld bytes",
                       static_cast<long>(kMaxCompileBytes));
    if (bytes > kMaxTextCompileBytes - s_nCompiledBytes) {
        s_bCompileLimitReached = true;
        return Refusal("compile limit: the blocks of a text compile at most %ld bytes together",
                       static_cast<long>(kMaxTextCompileBytes));
    }
    if (s_bRunning && (s_nUnitsLeft < 0 || !WithinTime(state))) {
        HookEveryInstruction(state);
        return SpentMessage(s_bOutOfTime);
    }
    if (!HasStackReserve())
        return StackLowMessage();
    s_nCompiledBytes += bytes;
    return nullptr;
}
