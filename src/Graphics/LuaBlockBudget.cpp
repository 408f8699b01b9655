#include "Engine/LuaBlockBudget.h"

namespace {

// The hook runs every kHookStep instructions and charges them at once.
constexpr int kHookStep = 1000;

} // namespace

long LuaBlockBudget::s_nUnitsLeft = LuaBlockBudget::kMaxUnits;
bool LuaBlockBudget::s_bRunning = false;

void LuaBlockBudget::Begin(lua_State* state)
{
    s_nUnitsLeft = kMaxUnits;
    s_bRunning = true;
    lua_sethook(state, &LuaBlockBudget::CountInstructions, LUA_MASKCOUNT, kHookStep);
}

void LuaBlockBudget::End(lua_State* state)
{
    lua_sethook(state, nullptr, 0, 0);
    s_nUnitsLeft = kMaxUnits;
    s_bRunning = false;
}

bool LuaBlockBudget::Charge(long units)
{
    // Once spent, the budget stays spent: a pcall inside the block cannot buy it back.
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

void LuaBlockBudget::RaiseOnEveryInstruction(lua_State* state)
{
    lua_sethook(state, &LuaBlockBudget::CountInstructions, LUA_MASKCOUNT, 1);
}

int LuaBlockBudget::RaiseSpent(lua_State* state)
{
    // From now on every instruction raises the error again, so that a pcall that caught it
    // returns into code that fails at once, and the block unwinds to its end.
    RaiseOnEveryInstruction(state);
    return luaL_error(state, "instruction limit: a block runs at most %d instructions", static_cast<int>(kMaxUnits));
}

void LuaBlockBudget::CountInstructions(lua_State* state, lua_Debug*)
{
    if (!Charge(kHookStep))
        RaiseSpent(state);
}

void LuaBlockBudget::ChargeAllocation(lua_State* state, std::size_t bytes)
{
    // Setting a hook is safe at any point of the interpreter, an allocation's too.
    if (s_bRunning && state && !ChargeBytes(bytes))
        RaiseOnEveryInstruction(state);
}
