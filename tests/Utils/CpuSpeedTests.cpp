#include "CpuSpeed.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <x86intrin.h>

#include <vector>

namespace {

// Cycles that the injected busy wait spends: 100 MHz worth over the measured 50 ms; the
// injected empty wait spends 20 MHz worth, so a result near 80 shows the subtraction.
constexpr uint64_t kInjectedCycles = 100 * 50000;
constexpr uint64_t kInjectedEmptyCycles = 20 * 50000;
// The time around each wait (the calls, and the scheduler under a loaded test run) is
// measured too; this many MHz of it are tolerated.
constexpr int64_t kToleranceMHz = 5;

std::vector<unsigned> g_Calls;
uint64_t g_BusyCycles = 0;
uint64_t g_EmptyCycles = 0;
uint64_t g_InnerCycles = 0;

uint64_t Spin(uint64_t cycles)
{
    const uint64_t start = __rdtsc();
    uint64_t now;
    do {
        now = __rdtsc();
    } while (now - start < cycles);
    return now - start;
}

void InjectedBusyWait(unsigned milliseconds)
{
    g_Calls.push_back(milliseconds);
    g_BusyCycles = Spin(kInjectedCycles);
}

void InjectedEmptyWait(unsigned milliseconds)
{
    g_Calls.push_back(1000 + milliseconds);
    g_EmptyCycles = Spin(kInjectedEmptyCycles);
}

void TimedWait(unsigned milliseconds)
{
    g_Calls.push_back(milliseconds);
    const uint64_t start = __rdtsc();
    for (volatile int i = 0; i < 10000; i = i + 1) {
    }
    g_InnerCycles = __rdtsc() - start;
}

int64_t ElapsedTicks(void (*wait)(unsigned), unsigned milliseconds)
{
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    wait(milliseconds);
    QueryPerformanceCounter(&end);
    return end.QuadPart - start.QuadPart;
}

} // namespace

TEST(CpuSpeed, MeasureCyclesCountsTheCallbackWith50Ms)
{
    g_Calls.clear();
    const int64_t cycles = MeasureCycles(TimedWait);
    EXPECT_EQ(g_Calls, std::vector<unsigned>{50});
    EXPECT_GE(cycles, static_cast<int64_t>(g_InnerCycles)) << "the count brackets the whole call";
    EXPECT_GT(g_InnerCycles, 0u);
}

TEST(CpuSpeed, SubtractsTheEmptyWaitFromTheBusyWaitPerMicrosecond)
{
    g_Calls.clear();
    const CpuSpeed speed(InjectedBusyWait, InjectedEmptyWait);
    EXPECT_EQ(g_Calls, (std::vector<unsigned>{50, 1050})) << "busy wait first, empty wait second";
    const int64_t expected = static_cast<int64_t>((g_BusyCycles - g_EmptyCycles) / 50000);
    EXPECT_GE(speed.GetMHz(), expected - kToleranceMHz);
    EXPECT_LE(speed.GetMHz(), expected + kToleranceMHz);
}

TEST(CpuSpeed, BusyWaitSpinsTheAskedTimeAndTheEmptyWaitDoesNot)
{
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    const int64_t ticksPerMs = frequency.QuadPart / 1000;
    EXPECT_GE(ElapsedTicks(BusyWaitMs, 2), 2 * ticksPerMs);
    EXPECT_LT(ElapsedTicks(QueryCounterOnce, 50), 50 * ticksPerMs) << "one counter read, no wait";
}
