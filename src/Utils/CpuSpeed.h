// Estimate of the processor clock in MHz: time-stamp-counter cycles over a 50 ms busy wait,
// less the cycles of an empty wait. Construction spins the calling thread for about 50 ms;
// construct it once where the figure is needed. The counters it reads come through CpuCounters.
#pragma once

#include <cstdint>

// A wait that MeasureCycles times; it receives the number of milliseconds to wait.
using CpuWaitCallback = void (*)(unsigned milliseconds);

// The processor's and the system's counters that the estimate reads: the system's own unless
// a caller hands in others.
class CpuCounters
{
public:
    virtual ~CpuCounters() = default;
    // The time-stamp counter; false when the processor has none.
    virtual bool ReadCycles(int64_t* cycles) = 0;
    // The performance counter's ticks per second; false when there is no performance counter.
    virtual bool QueryFrequency(int64_t* ticksPerSecond) = 0;
    virtual int64_t QueryCounter() = 0;
};

// The time-stamp counter and QueryPerformanceCounter/QueryPerformanceFrequency.
CpuCounters& GetSystemCpuCounters();

class CpuSpeed
{
public:
    CpuSpeed();
    // Measures over the given waits in place of BusyWaitMs and QueryCounterOnce, counting the
    // cycles on the given counters.
    CpuSpeed(CpuWaitCallback busyWait, CpuWaitCallback emptyWait, CpuCounters& counters = GetSystemCpuCounters());

    int GetMHz() const { return m_nMHz; }

private:
    int m_nMHz = -1;
};

// Time-stamp-counter cycles spent in wait(50); -1 when the processor has no counter.
int64_t MeasureCycles(CpuWaitCallback wait, CpuCounters& counters = GetSystemCpuCounters());
// Spins on the performance counter for the given milliseconds; returns at once without one.
void BusyWaitMs(unsigned milliseconds);
void BusyWaitMs(unsigned milliseconds, CpuCounters& counters);
// The set-up of BusyWaitMs and a single counter read: the overhead CpuSpeed subtracts.
void QueryCounterOnce(unsigned milliseconds);
void QueryCounterOnce(unsigned milliseconds, CpuCounters& counters);
int GetCpuSpeedMHz();
