/*
 * Estimates how much stack the calling thread has left, as the distance from a local variable down
 * to the thread's low stack limit.
 */
#include "Engine/NativeStack.h"

#include <windows.h>

#include <cstdint>

std::size_t NativeStack::GetBytesLeft() const
{
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    volatile char here = 0;
    const uintptr_t address = reinterpret_cast<uintptr_t>(&here);
    return address > low ? static_cast<std::size_t>(address - low) : 0;
}
