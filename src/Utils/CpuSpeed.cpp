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
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & kCpuidTscBit) != 0;
}

} // namespace

CpuSpeed::CpuSpeed() : CpuSpeed(BusyWaitMs, QueryCounterOnce)
{
}

CpuSpeed::CpuSpeed(CpuWaitCallback busyWait, CpuWaitCallback emptyWait)
{
    // The busy wait is measured first, the empty wait second.
    const int64_t busyCycles = MeasureCycles(busyWait);
    const int64_t emptyCycles = MeasureCycles(emptyWait);
    m_nMHz = static_cast<int>((busyCycles - emptyCycles) / kCyclesPerMHz);
}

int64_t MeasureCycles(CpuWaitCallback wait)
{
    if (!HasTimeStampCounter())
        return -1;
    const uint64_t start = __rdtsc();
    wait(kMeasureMilliseconds);
    const uint64_t end = __rdtsc();
    return static_cast<int64_t>(end - start);
}

void BusyWaitMs(unsigned milliseconds)
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency))
        return;
    const int64_t ticks = frequency.QuadPart / 1000 * milliseconds;
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    do {
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < ticks);
}

void QueryCounterOnce(unsigned milliseconds)
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency))
        return;
    const int64_t ticks = frequency.QuadPart / 1000 * milliseconds;
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    do {
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart == ticks);
}

int GetCpuSpeedMHz()
{
    return CpuSpeed().GetMHz();
}
