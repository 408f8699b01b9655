// ProcessorClock: how much processor time the calling thread has used, with a cheap wall clock
// that tells when a new reading is worth taking (reading processor time costs microseconds).
// The time bound of Lua blocks reads it; tests derive from it to script both readings.
#pragma once

#include <cstdint>

class ProcessorClock
{
public:
    virtual ~ProcessorClock() = default;

    // User and kernel time of the calling thread, in 100-nanosecond units.
    virtual uint64_t GetThreadTime() const;
    // A monotonic wall clock in 100-nanosecond units, cheap enough to read every few hundred
    // instructions. The thread's processor time never grows faster than it.
    virtual uint64_t GetWallTime() const;
};
