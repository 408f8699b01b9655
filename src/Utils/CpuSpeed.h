// Estimate of the processor clock in MHz: time-stamp-counter cycles over a 50 ms busy wait,
// less the cycles of an empty wait. Construction spins the calling thread for about 50 ms;
// construct it once where the figure is needed.
#pragma once

#include <cstdint>

// A wait that MeasureCycles times; it receives the number of milliseconds to wait.
using CpuWaitCallback = void (*)(unsigned milliseconds);

class CpuSpeed
{
public:
    CpuSpeed();
    // Measures over the given waits in place of BusyWaitMs and QueryCounterOnce.
    CpuSpeed(CpuWaitCallback busyWait, CpuWaitCallback emptyWait);

    int GetMHz() const { return m_nMHz; }

private:
    int m_nMHz = -1;
};

// Time-stamp-counter cycles spent in wait(50); -1 when the processor has no counter.
int64_t MeasureCycles(CpuWaitCallback wait);
// Spins on the performance counter for the given milliseconds; returns at once without one.
void BusyWaitMs(unsigned milliseconds);
// The set-up of BusyWaitMs and a single counter read: the overhead CpuSpeed subtracts.
void QueryCounterOnce(unsigned milliseconds);
int GetCpuSpeedMHz();
