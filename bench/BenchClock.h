// The benchmarks' wall clock: seconds from the performance counter, for timing spans of work.
// Benchmarks only: tests take injected clocks and never time themselves.
#pragma once

#include <windows.h>

inline double BenchSeconds()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}
