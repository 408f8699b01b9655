/*
 * Reads two clocks in 100-nanosecond units: the calling thread's CPU time (kernel plus user) and
 * elapsed wall time from the performance counter.
 */
#include "Engine/ProcessorClock.h"

#include <windows.h>

namespace {

uint64_t FromFileTime(const FILETIME& time)
{
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

} // namespace

uint64_t ProcessorClock::GetThreadTime() const
{
    FILETIME created, exited, kernel, user;
    // If the thread times cannot be read, the wall clock is returned instead.
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return GetWallTime();
    return FromFileTime(kernel) + FromFileTime(user);
}

uint64_t ProcessorClock::GetWallTime() const
{
    static const int64_t frequency = [] {
        LARGE_INTEGER value;
        return QueryPerformanceFrequency(&value) && value.QuadPart > 0 ? value.QuadPart : 1;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const uint64_t ticks = static_cast<uint64_t>(count.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(frequency);
    // Whole seconds and the remainder are scaled separately so that ticks times ten million cannot
    // overflow. Frequency 3,000,000 with 7,500,000 ticks gives 20,000,000 + 5,000,000 =
    // 25,000,000.
    return ticks / perSecond * 10000000 + ticks % perSecond * 10000000 / perSecond;
}
