/*
 * Tests the engine's timers with GoogleTest: first a frame clock driven by a fake raw clock whose
 * reading is a shared static the tests move by hand, then local timers layered on that frame
 * clock, then the process-wide frame clock, and last the process-wide testing mode. FrameClockTest
 * builds its RawClockStart member before m_Clock, so the raw reading is already set when the frame
 * clock is constructed. Each Frame call advances the raw reading and then calls Update, which is
 * where elapsed raw time enters the frame clock. Testing mode is checked in a death-test child
 * process, whose ChildChecks report mismatches through stderr and the exit code.
 */
#include "Engine/AdjustableLocalTimer.h"
#include "Engine/Clock.h"
#include "Engine/GlobalDebugTimer.h"
#include "Engine/GlobalRealTimer.h"
#include "Engine/GlobalTimer.h"
#include "Engine/LocalTimer.h"
#include "Engine/MultimediaTimer.h"
#include "Engine/QueryPerformanceTimer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Raw clock whose reading the test sets: the frame clock reads it once per Update.
class FakeRawClock : public CTimer
{
public:
    // Every instance returns the same static, so the frame clock's private copy reads whatever the
    // test last set.
    double GetTime() override { return s_fNow; }
    static double s_fNow;
};
double FakeRawClock::s_fNow = 0.0;

class FrameClockTest : public testing::Test
{
protected:
    // Lets the raw clock run for the given seconds, then ends the frame.
    void Frame(double seconds)
    {
        // The advance must come before Update so that Update takes the whole span as one frame.
        FakeRawClock::s_fNow += seconds;
        m_Clock.Update();
    }

    // Sets the raw clock before the frame clock takes its first reading.
    struct RawClockStart
    {
        // Members are built in declaration order, so this runs before m_Clock is constructed; with
        // a start of 100, a 0.25 s frame still reads 0.25, showing time is counted from the
        // clock's own first reading.
        RawClockStart() { FakeRawClock::s_fNow = 100.0; }
    } m_RawClockStart;
    CGlobalRealTimer<FakeRawClock> m_Clock;
};

} // namespace

TEST_F(FrameClockTest, TimeChangesOnlyAtUpdate)
{
    Frame(0.25);
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 0.25);
    // The raw clock moves a second without an Update, and reads stay at 0.25; the next Update
    // takes the whole second as one frame, 0.25 + 1.0 = 1.25.
    FakeRawClock::s_fNow += 1.0;
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 0.25) << "readers within a frame see one time";
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 0.25);
    m_Clock.Update();
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 1.25);
    EXPECT_DOUBLE_EQ(m_Clock.GetFrameTime(), 1.0);

    // Only the reported frame length changes; the accumulated time stays 1.25.
    m_Clock.SetFrameTime(0.5f);
    EXPECT_DOUBLE_EQ(m_Clock.GetFrameTime(), 0.5);
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 1.25) << "overriding the frame length leaves the time";
}

TEST_F(FrameClockTest, PausedSpanIsNotCounted)
{
    m_Clock.SetTime(0.0f);
    Frame(0.1);
    Frame(0.1);
    const double before = m_Clock.GetTime();
    const double averageBefore = m_Clock.GetAverageFrameTime();

    m_Clock.Pause();
    EXPECT_EQ(m_Clock.GetFrameTime(), 0.0);
    Frame(5.0);
    Frame(5.0);
    EXPECT_EQ(m_Clock.GetTime(), before) << "updates while paused change nothing";
    EXPECT_EQ(m_Clock.GetFrameTime(), 0.0);
    EXPECT_EQ(m_Clock.GetAverageFrameTime(), averageBefore) << "nor count as frames";

    // The 3 s that pass while still paused, just before Resume, are also left out: the next frame
    // counts only 0.1 s.
    FakeRawClock::s_fNow += 3.0;
    m_Clock.Resume();
    Frame(0.1);
    EXPECT_NEAR(m_Clock.GetFrameTime(), 0.1, 1e-9) << "the first frame after resuming excludes the pause";
    EXPECT_NEAR(m_Clock.GetTime(), before + 0.1, 1e-9);
}

TEST_F(FrameClockTest, SetTimeStartsNewAverage)
{
    Frame(2.0);
    // After a 2 s frame, SetTime clears the frame time and the average; the three 0.1 s frames
    // then give 10.3 and an average of 0.1, with the earlier 2.0 not mixed in.
    m_Clock.SetTime(10.0f);
    EXPECT_EQ(m_Clock.GetFrameTime(), 0.0);
    EXPECT_EQ(m_Clock.GetAverageFrameTime(), 0.0) << "no frames yet";
    for (int i = 0; i < 3; ++i)
        Frame(0.1);
    EXPECT_NEAR(m_Clock.GetTime(), 10.3, 1e-9);
    EXPECT_NEAR(m_Clock.GetAverageFrameTime(), 0.1, 1e-9);
}

TEST_F(FrameClockTest, SpeedScalesFramesFromNextUpdate)
{
    Frame(1.0);
    FakeRawClock::s_fNow += 1.0;
    // The second that elapsed before SetSpeed is still unmeasured, so the next Update scales it by
    // the new speed: 1 s × 2 = 2, and time goes 1 + 2 = 3.
    m_Clock.SetSpeed(2.0f);
    EXPECT_EQ(m_Clock.GetSpeed(), 2.0);
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 1.0);
    m_Clock.Update();
    EXPECT_DOUBLE_EQ(m_Clock.GetFrameTime(), 2.0);
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 3.0);
}

TEST_F(FrameClockTest, LocalTimersRunAtTheirOwnSpeed)
{
    Frame(1.0);
    // Speed 2, start time 5: one parent second later it reads 5 + 2 = 7.
    CLocalTimer local(2.0f, 5.0f, &m_Clock);
    CAdjustableLocalTimer adjustable(&m_Clock);
    EXPECT_EQ(local.GetTime(), 5.0) << "starts at its start time, whatever the parent reads";
    EXPECT_EQ(adjustable.GetTime(), 0.0);

    Frame(1.0);
    EXPECT_DOUBLE_EQ(local.GetTime(), 7.0) << "one parent second at speed 2";
    EXPECT_DOUBLE_EQ(local.GetFrameTime(), 2.0);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 1.0);

    Frame(1.0);
    Frame(1.0);
    // Two parent seconds pass unread and are counted in one step: 7 + 2 × 2 = 11.
    EXPECT_DOUBLE_EQ(local.GetTime(), 11.0) << "an unread timer catches up over the whole span";

    // The adjustable timer has followed three parent seconds at speed 1, so 3.0 − 0.5 = 2.5; after
    // both SetTime(1) calls, one parent second gives 1 + 2 = 3 and 1 + 1 = 2.
    adjustable.AddTime(-0.5f);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 2.5);
    local.SetTime(1.0f);
    adjustable.SetTime(1.0f);
    Frame(1.0);
    EXPECT_DOUBLE_EQ(local.GetTime(), 3.0);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 2.0);
}

TEST_F(FrameClockTest, SpeedChangeOfTheTwoLocalKinds)
{
    // Speed 2, one parent second unread, then speed 0.5: a CLocalTimer counts that second at
    // the old speed, a CAdjustableLocalTimer at the new one.
    Frame(1.0);
    CLocalTimer local(2.0f, 0.0f, &m_Clock);
    CAdjustableLocalTimer adjustable(&m_Clock);
    adjustable.SetSpeed(2.0f);
    Frame(1.0);
    local.SetSpeed(0.5f);
    adjustable.SetSpeed(0.5f);
    EXPECT_DOUBLE_EQ(local.GetTime(), 2.0);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 0.5);
    EXPECT_EQ(local.GetSpeed(), 0.5);
    EXPECT_EQ(adjustable.GetSpeed(), 0.5);

    Frame(1.0);
    Frame(3.0);
    // The local timer's average is the parent's average scaled by its current speed of 0.5.
    EXPECT_NEAR(local.GetAverageFrameTime(), 0.5 * m_Clock.GetAverageFrameTime(), 1e-12);
    EXPECT_EQ(adjustable.GetAverageFrameTime(), 0.0) << "an adjustable timer keeps no average";
}

TEST(GlobalTimer, RealFrameClockRunsOnThePerformanceCounter)
{
    // Requires a process where testing mode is off.
    ASSERT_FALSE(IsDebugTime());
    CTimer* clock = GetGlobalTimer();
    EXPECT_EQ(GetGlobalTimer(), clock) << "one frame clock for the process";
    // Outside testing mode the process-wide frame clock runs over the performance counter.
    EXPECT_NE(dynamic_cast<CGlobalRealTimer<CQueryPerformanceTimer>*>(clock), nullptr);

    CQueryPerformanceTimer raw;
    EXPECT_EQ(raw.GetSpeed(), 0.0) << "the performance counter runs at one speed only";
    raw.SetTime(5.0f);
    // At least 5, since real time keeps passing after SetTime.
    EXPECT_GE(raw.GetTime(), 5.0);
}

namespace {

// Collects mismatches in the testing-mode child process, where GoogleTest reports nothing.
class ChildChecks
{
public:
    // Mismatches are collected rather than stopping the run, and both types must be streamable for
    // the message.
    template <class Got, class Want>
    void Equal(const char* what, const Got& got, const Want& want)
    {
        if (!(got == want))
            m_Failures << what << ": got " << got << ", want " << want << "\n";
    }

    void Near(const char* what, double got, double want, double tolerance)
    {
        // An inclusive range test; a NaN reading fails it because every comparison with NaN is
        // false.
        if (!(got >= want - tolerance && got <= want + tolerance))
            m_Failures << what << ": got " << got << ", want " << want << "\n";
    }

    [[noreturn]] void Exit()
    {
        const std::string failures = m_Failures.str();
        // stderr is flushed by hand because _Exit ends the process without flushing streams or
        // running destructors.
        std::fputs(failures.c_str(), stderr);
        std::fflush(stderr);
        // Exit code 0 only when no failure text was collected, which the EXPECT_EXIT below
        // requires.
        std::_Exit(failures.empty() ? 0 : 1);
    }

private:
    std::ostringstream m_Failures;
};

std::string DateText(const SYSTEMTIME& t)
{
    char text[64];
    // The day of week is included so that one string comparison covers every field.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u day %u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
    return text;
}

uint64_t FileTimeValue(const FILETIME& t)
{
    // Joins the two 32-bit halves into one 64-bit count so file times compare as numbers.
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Testing mode is process-wide and cannot be left again, so it runs in a child process.
void CheckTestingMode()
{
    ChildChecks check;
    EnableDebugTime();
    check.Equal("testing mode on", IsDebugTime(), true);
    CTimer* clock = GetGlobalTimer();
    check.Equal("the frame clock is the debug clock", dynamic_cast<CGlobalDebugTimer*>(clock) != nullptr, true);
    check.Equal("created once", GetGlobalTimer() == clock, true);

    SYSTEMTIME date;
    GetClockLocalTime(&date);
    check.Equal("start date", DateText(date), std::string("2022-08-01 01:35:25.000 day 1"));
    const time_t startSeconds = GetClockTime(nullptr);

    // The float step widened to double, so the frame time compares exactly with what each Update
    // adds.
    const double step = static_cast<double>(0.01f);
    for (int i = 0; i < 100; ++i)
        clock->Update();
    check.Near("100 updates", clock->GetTime(), 100 * step, 1e-12);
    check.Equal("frame time is the step", clock->GetFrameTime(), step);
    check.Equal("the debug clock has no speed to read", clock->GetSpeed(), 0.0);

    // Raw clocks created now start at 1000 ms of the debug clock.
    clock->SetTime(1.0f);
    // Created after SetTime(1.0), these clocks measure from 1.0 s, so later they read the debug
    // time minus 1.0.
    CMultimediaTimer multimedia;
    CQueryPerformanceTimer performance;
    CGlobalRealTimer<CMultimediaTimer> realOverMultimedia;

    // One debug hour shows in every clock function: 3600000 ms of tick count, and a counter of
    // 3600000 at a frequency of 1000.
    clock->SetTime(3600.0f);
    GetClockLocalTime(&date);
    check.Equal("local date after an hour", DateText(date), std::string("2022-08-01 02:35:25.000 day 1"));
    SYSTEMTIME systemDate;
    GetClockSystemTime(&systemDate);
    check.Equal("system date, no time-zone shift", DateText(systemDate), DateText(date));
    check.Equal("tick count", GetClockTickCount(), DWORD(3600000));
    LARGE_INTEGER counter, frequency;
    check.Equal("counter read", GetClockPerformanceCounter(&counter), TRUE);
    check.Equal("counter", counter.QuadPart, LONGLONG(3600000));
    check.Equal("frequency read", GetClockPerformanceFrequency(&frequency), TRUE);
    check.Equal("frequency", frequency.QuadPart, LONGLONG(1000));
    FILETIME fileTime, expectedFileTime;
    GetClockFileTime(&fileTime);
    // The expected value is converted from the same local date, so only agreement with that
    // conversion is tested.
    SystemTimeToFileTime(&date, &expectedFileTime);
    check.Equal("file time", FileTimeValue(fileTime), FileTimeValue(expectedFileTime));
    time_t untouched = 12345;
    check.Equal("time() in whole seconds", GetClockTime(&untouched) - startSeconds, time_t(3600));
    check.Equal("time() leaves its argument", untouched, time_t(12345));
    // 3600.75 s still gives time() 3600 whole seconds after the start.
    clock->SetTime(3600.75f);
    check.Equal("time() drops the fraction", GetClockTime(nullptr) - startSeconds, time_t(3600));

    check.Near("multimedia timer", multimedia.GetTime(), 3600.75 - 1.0, 1e-9);
    check.Near("performance timer", performance.GetTime(), 3600.75 - 1.0, 1e-9);
    // A new speed re-counts the whole span since the last SetTime.
    multimedia.SetTime(0.0f);
    // Reset to 0 at 3600.75, then one debug second; SetSpeed(2) counts that second at speed 2,
    // giving 2, and one more second gives 4.
    clock->SetTime(3601.75f);
    multimedia.SetSpeed(2.0f);
    check.Near("multimedia timer re-counted at speed 2", multimedia.GetTime(), 2.0, 1e-6);
    clock->SetTime(3602.75f);
    check.Near("then runs at speed 2", multimedia.GetTime(), 4.0, 1e-6);

    // The frame clock over timeGetTime resolves whole milliseconds only.
    realOverMultimedia.SetTime(0.0f);
    // Reset at 3602.75, so 0.2505 s have passed, and whole milliseconds give 0.25.
    clock->SetTime(3603.0005f);
    realOverMultimedia.Update();
    check.Near("millisecond resolution", realOverMultimedia.GetTime(), 0.25, 1e-9);

    // The 49.7-day wrap of the millisecond counter: 4294966500 ms, then 204 ms after the wrap.
    clock->SetTime(4294966.5f);
    // Created before the wrap; one debug second later the counter reads 204, yet the timer still
    // reports 1.0.
    CMultimediaTimer acrossWrap;
    clock->SetTime(4294967.5f);
    check.Equal("counter wrapped", GetClockTickCount(), DWORD(204));
    check.Near("multimedia timer across the wrap", acrossWrap.GetTime(), 1.0, 1e-9);

    // On the debug clock SetSpeed sets the per-Update step, so one Update from 0 reads 0.04.
    clock->SetSpeed(0.04f);
    clock->SetTime(0.0f);
    clock->Update();
    check.Equal("SetSpeed sets the step", clock->GetTime(), static_cast<double>(0.04f));
    check.Exit();
}

} // namespace

TEST(TestingModeDeathTest, EveryClockFollowsTheDebugFrameClock)
{
    // Runs the checks in a child process; the empty pattern accepts any stderr, so only the exit
    // code decides, and any mismatch text appears in the failure report.
    EXPECT_EXIT(CheckTestingMode(), testing::ExitedWithCode(0), "");
    // The parent process never enabled testing mode.
    EXPECT_FALSE(IsDebugTime()) << "the child's testing mode stays in the child";
}
