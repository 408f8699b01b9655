// The benchmarks' clocks: seconds of the wall clock from the performance counter, and of the
// thread's processor time, for timing spans of work.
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

// The calling thread's processor time in seconds, kernel and user together.
inline double ThreadSeconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto count = [](const FILETIME& time) {
        return static_cast<double>(static_cast<unsigned long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    };
    return (count(kernel) + count(user)) / 1e7;
}
