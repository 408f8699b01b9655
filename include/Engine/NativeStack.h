// NativeStack: how much of the calling thread's native stack is left below the caller. The Lua
// blocks' guard reads it before native code enters Lua or the compiler again; tests derive from
// it to script the reading. It reserves and changes nothing.
#pragma once

#include <cstddef>

class NativeStack
{
public:
    virtual ~NativeStack() = default;

    // Bytes between the caller's frame and the lowest address the thread's stack may reach.
    virtual std::size_t GetBytesLeft() const;
};
