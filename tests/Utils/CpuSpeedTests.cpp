/*
 * Tests the CPU clock-speed measurement against scripted counters and injected waits instead of
 * the hardware. The fixture points g_Counters at its own ScriptedCounters so that the free wait
 * functions can add cycles to it. Each test then calls MeasureCycles, CpuSpeed or a wait with
 * those counters and checks the figure, the order of wait calls and how many times each counter
 * was read. The last test runs the system wait on the real performance counter.
 */
#include "CpuSpeed.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

namespace {

// Counters that move only when told to: the cycle count by what the injected waits spend, the
// performance counter by a fixed step on every read.
class ScriptedCounters : public CpuCounters
{
public:
    bool ReadCycles(int64_t* value) override
    {
        ++cycleReads;
        if (!hasCycles)
            return false;
        *value = cycles;
        return true;
    }
    bool QueryFrequency(int64_t* ticksPerSecond) override
    {
        if (!hasFrequency)
            return false;
        *ticksPerSecond = frequency;
        return true;
    }
    int64_t QueryCounter() override
    {
        ++counterReads;
        const int64_t now = counter;
        counter += step;
        return now;
    }

    bool hasCycles = true;
    // The cycle count starts well above zero, so every expected figure depends only on the cycles
    // the waits add.
    int64_t cycles = 1000000;
    int cycleReads = 0;
    bool hasFrequency = true;
    int64_t frequency = 10000;
    int64_t counter = 5000;
    // Each QueryCounter call returns the current value and then advances it by this step, so a
    // wait's read count follows from its tick target.
    int64_t step = 1;
    int counterReads = 0;
};

// The injected waits are plain function pointers and cannot capture state, so they reach the
// fixture's counters through this global, set in SetUp and cleared in TearDown.
ScriptedCounters* g_Counters = nullptr;
std::vector<unsigned> g_Calls;
int64_t g_BusyCycles = 0;
int64_t g_EmptyCycles = 0;

// The injected waits note their argument (the empty one plus 1000, to tell the two apart) and
// spend their cycles on the scripted counter.
void InjectedBusyWait(unsigned milliseconds)
{
    g_Calls.push_back(milliseconds);
    g_Counters->cycles += g_BusyCycles;
}

void InjectedEmptyWait(unsigned milliseconds)
{
    g_Calls.push_back(1000 + milliseconds);
    g_Counters->cycles += g_EmptyCycles;
}

class CpuSpeedCounted : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Counters = &m_Counters;
        g_Calls.clear();
    }
    void TearDown() override { g_Counters = nullptr; }

    ScriptedCounters m_Counters;
};

} // namespace

TEST_F(CpuSpeedCounted, MeasureCyclesCountsTheCyclesSpentInTheCallbackWith50Ms)
{
    g_BusyCycles = 123457;
    EXPECT_EQ(MeasureCycles(InjectedBusyWait, m_Counters), 123457);
    EXPECT_EQ(g_Calls, std::vector<unsigned>{50});
    // With cycles at 1,000,000 before the wait and 1,123,457 after, the two reads give 123457.
    EXPECT_EQ(m_Counters.cycleReads, 2) << "one read before the wait, one after";
}

TEST_F(CpuSpeedCounted, MeasureCyclesWithoutATimeStampCounterIsMinusOne)
{
    m_Counters.hasCycles = false;
    g_BusyCycles = 123457;
    EXPECT_EQ(MeasureCycles(InjectedBusyWait, m_Counters), -1);
    // A failed first cycle read returns -1 before the wait runs, so no call is recorded.
    EXPECT_TRUE(g_Calls.empty()) << "the wait is not timed without a counter";
}

TEST_F(CpuSpeedCounted, SubtractsTheEmptyWaitFromTheBusyWaitPerMicrosecond)
{
    struct Case
    {
        const char* rule;
        int64_t busyCycles;
        int64_t emptyCycles;
        int expectedMHz;
    } cases[] = {
        {"the empty wait's cycles are subtracted", 100 * 50000, 20 * 50000, 80},
        {"cycles per microsecond are truncated, not rounded", 80 * 50000 + 49999, 0, 80},
        {"a slower busy wait truncates towards zero", 1000000, 1049999, 0},
        {"a negative difference stays negative", 0, 100000, -2},
    };
    // Worked rows over 50 ms (50,000 µs): (5,000,000 − 1,000,000) / 50,000 is 80; 4,049,999 /
    // 50,000 is 80.99, kept as 80; −49,999 / 50,000 is −0.99, kept as 0; −100,000 / 50,000 is −2.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rule);
        // g_Calls is cleared for each row because every row builds a new CpuSpeed that calls both
        // waits again.
        g_Calls.clear();
        g_BusyCycles = row.busyCycles;
        g_EmptyCycles = row.emptyCycles;
        const CpuSpeed speed(InjectedBusyWait, InjectedEmptyWait, m_Counters);
        EXPECT_EQ(speed.GetMHz(), row.expectedMHz);
        // The empty wait's argument is recorded plus 1000, so 1050 is the empty wait called with
        // 50 ms.
        EXPECT_EQ(g_Calls, (std::vector<unsigned>{50, 1050})) << "busy wait first, empty wait second";
    }
}

TEST_F(CpuSpeedCounted, WithoutATimeStampCounterBothCountsAreMinusOneAndTheFigureZero)
{
    m_Counters.hasCycles = false;
    const CpuSpeed speed(InjectedBusyWait, InjectedEmptyWait, m_Counters);
    // With both measurements failing, the two counts are equal, so the difference, and with it the
    // figure, is 0.
    EXPECT_EQ(speed.GetMHz(), 0);
}

TEST_F(CpuSpeedCounted, BusyWaitReadsTheCounterUntilTheTicksHavePassedAndTheEmptyWaitOnce)
{
    struct Case
    {
        const char* rule;
        void (*wait)(unsigned, CpuCounters&);
        bool hasFrequency;
        int64_t frequency;
        unsigned milliseconds;
        int64_t step;
        int expectedReads;
    } cases[] = {
        {"busy: the start and 20 ticks of 1", BusyWaitMs, true, 10000, 2, 1, 21},
        {"busy: the frequency is divided by 1000 before the product", BusyWaitMs, true, 2999, 3, 1, 7},
        {"busy: a read past the target ends it", BusyWaitMs, true, 10000, 2, 7, 4},
        {"busy: no performance counter, no wait", BusyWaitMs, false, 10000, 2, 1, 0},
        {"empty: the start and one read", QueryCounterOnce, true, 10000, 50, 1, 2},
        {"empty: a read that meets the target exactly goes on", QueryCounterOnce, true, 1000, 1, 1, 3},
        {"empty: no performance counter, no read", QueryCounterOnce, false, 10000, 50, 1, 0},
    };
    // Busy rows: 10,000/s over 2 ms is 20 ticks, so reads 5000 through 5020 make 21. 2999/1000 is
    // 2, times 3 is 6, giving 7 reads, where 2999·3/1000 would give 8. With a step of 7 the reads
    // are 5000, 5007, 5014 and 5021, making 4. Empty rows: at 1000/s, 1 ms is 1 tick, and a first
    // read landing exactly on it is followed by a third.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rule);
        // Fresh counters for each row reset the read counts and the counter start at 5000.
        ScriptedCounters counters;
        counters.hasFrequency = row.hasFrequency;
        counters.frequency = row.frequency;
        counters.step = row.step;
        row.wait(row.milliseconds, counters);
        EXPECT_EQ(counters.counterReads, row.expectedReads);
        EXPECT_EQ(counters.cycleReads, 0) << "the waits read no cycles";
    }
}

TEST(CpuSpeed, TheSystemBusyWaitSpinsAtLeastTheAskedTimeOnThePerformanceCounter)
{
    LARGE_INTEGER frequency, start, end;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    QueryPerformanceCounter(&start);
    BusyWaitMs(2);
    QueryPerformanceCounter(&end);
    // The target is computed the same way as the wait computes it: the frequency divided by 1000
    // first, then multiplied by the milliseconds.
    EXPECT_GE(end.QuadPart - start.QuadPart, frequency.QuadPart / 1000 * 2);
    int64_t cycles = 0;
    EXPECT_TRUE(GetSystemCpuCounters().ReadCycles(&cycles)) << "x86-64 processors have a time-stamp counter";
}
