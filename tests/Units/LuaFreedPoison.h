// LuaFreedPoison: a Lua state's allocator wrapped so that every block the state frees from then
// on is filled with 0xDB bytes and never given back, so that a collected thread or object still
// in use faults at once, which ends the program (UnhandledFaultExit). Stop puts the state's own
// allocator back before the state closes; the blocks held so far stay poisoned and go with the
// state's memory when it closes.
#pragma once

#include "UnhandledFaultExit.h"

#include <lua.hpp>

#include <cstddef>
#include <cstring>

class LuaFreedPoison
{
public:
    explicit LuaFreedPoison(lua_State* state) : m_pState(state)
    {
        m_Allocator = lua_getallocf(state, &m_pData);
        lua_setallocf(state, &Allocate, this);
    }
    ~LuaFreedPoison() { Stop(); }
    LuaFreedPoison(const LuaFreedPoison&) = delete;
    LuaFreedPoison& operator=(const LuaFreedPoison&) = delete;

    void Stop()
    {
        if (m_pState)
            lua_setallocf(m_pState, m_Allocator, m_pData);
        m_pState = nullptr;
    }

private:
    static void* Allocate(void* data, void* block, std::size_t oldSize, std::size_t newSize)
    {
        LuaFreedPoison* self = static_cast<LuaFreedPoison*>(data);
        if (newSize != 0)
            return self->m_Allocator(self->m_pData, block, oldSize, newSize);
        if (block)
            std::memset(block, 0xDB, oldSize);
        return nullptr;
    }

    lua_State* m_pState;
    lua_Alloc m_Allocator = nullptr;
    void* m_pData = nullptr;
    UnhandledFaultExit m_FaultExit;
};
