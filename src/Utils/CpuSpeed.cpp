/*
 * Estimates the processor clock in MHz by reading the time-stamp counter around a 50 ms busy wait
 * and around an empty wait, then dividing the difference by the cycles one MHz gives in 50 ms.
 * SystemCpuCounters supplies the time-stamp counter through RDTSC and the performance counter
 * through QueryPerformanceCounter. The waits and the measurement take a CpuCounters, so that other
 * counters can be handed in. The busy wait spins on the performance counter until the requested
 * ticks pass. The empty wait reads the counter only once, so subtracting its cycles removes the
 * set-up cost.
 */
#include "CpuSpeed.h"

#include <windows.h>

#include <cpuid.h>
#include <x86intrin.h>

namespace {

constexpr unsigned kMeasureMilliseconds = 50;
// Cycles per MHz over the measured 50 ms.
constexpr int64_t kCyclesPerMHz = 50000;
// CPUID leaf 1, EDX: the time-stamp counter.
constexpr unsigned kCpuidTscBit = 1u << 4;

bool HasTimeStampCounter()
{
    unsigned eax, ebx, ecx, edx;
    // __get_cpuid returns 0 when leaf 1 is not supported, which also counts as having no counter.
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & kCpuidTscBit) != 0;
}

class SystemCpuCounters : public CpuCounters
{
public:
    bool ReadCycles(int64_t* cycles) override
    {
        // Asked once: CPUID is slow and its answer does not change.
        static const bool hasCounter = HasTimeStampCounter();
        if (!hasCounter)
            return false;
        *cycles = static_cast<int64_t>(__rdtsc());
        return true;
    }
    bool QueryFrequency(int64_t* ticksPerSecond) override
    {
        LARGE_INTEGER frequency;
        if (!QueryPerformanceFrequency(&frequency))
            return false;
        *ticksPerSecond = frequency.QuadPart;
        return true;
    }
    int64_t QueryCounter() override
    {
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        return count.QuadPart;
    }
};

// Counter ticks in the given milliseconds (the frequency divided by 1000 first); false
// without a performance counter.
bool TicksFor(unsigned milliseconds, CpuCounters& counters, int64_t* ticks)
{
    int64_t frequency = 0;
    if (!counters.QueryFrequency(&frequency))
        return false;
    *ticks = frequency / 1000 * milliseconds;
    return true;
}

} // namespace

CpuCounters& GetSystemCpuCounters()
{
    static SystemCpuCounters counters;
    return counters;
}

CpuSpeed::CpuSpeed() : CpuSpeed(BusyWaitMs, QueryCounterOnce)
{
}

CpuSpeed::CpuSpeed(CpuWaitCallback busyWait, CpuWaitCallback emptyWait, CpuCounters& counters)
{
    // The busy wait is measured first, the empty wait second.
    const int64_t busyCycles = MeasureCycles(busyWait, counters);
    const int64_t emptyCycles = MeasureCycles(emptyWait, counters);
    // For example, 150,000,000 busy cycles less 50,000 empty cycles, divided by 50,000, gives
    // 2,999 MHz. Without a counter both readings are -1, so the result is 0.
    m_nMHz = static_cast<int>((busyCycles - emptyCycles) / kCyclesPerMHz);
}

int64_t MeasureCycles(CpuWaitCallback wait, CpuCounters& counters)
{
    int64_t start = 0;
    if (!counters.ReadCycles(&start))
        return -1;
    wait(kMeasureMilliseconds);
    int64_t end = 0;
    if (!counters.ReadCycles(&end))
        return -1;
    // The subtraction is unsigned, so a wrap of the counter between the reads still yields the
    // elapsed count.
    return static_cast<int64_t>(static_cast<uint64_t>(end) - static_cast<uint64_t>(start));
}

void BusyWaitMs(unsigned milliseconds)
{
    BusyWaitMs(milliseconds, GetSystemCpuCounters());
}

void BusyWaitMs(unsigned milliseconds, CpuCounters& counters)
{
    int64_t ticks = 0;
    if (!TicksFor(milliseconds, counters, &ticks))
        return;
    const int64_t start = counters.QueryCounter();
    // An empty loop body: the loop only spins.
    while (counters.QueryCounter() - start < ticks) {
    }
}

void QueryCounterOnce(unsigned milliseconds)
{
    QueryCounterOnce(milliseconds, GetSystemCpuCounters());
}

void QueryCounterOnce(unsigned milliseconds, CpuCounters& counters)
{
    int64_t ticks = 0;
    if (!TicksFor(milliseconds, counters, &ticks))
        return;
    const int64_t start = counters.QueryCounter();
    // Leaves on the first read whose distance from start differs from ticks, which is normally
    // that first read. The cost is therefore the set-up and two counter reads.
    while (counters.QueryCounter() - start == ticks) {
    }
}

int GetCpuSpeedMHz()
{
    // Each call measures again and spins the calling thread for about 50 ms.
    return CpuSpeed().GetMHz();
}
