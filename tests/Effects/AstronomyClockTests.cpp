#include "AstronomyClock.h"
#include "Engine/GlobalTimer.h"
#include "SkyAngles.h"

#include "ManualClock.h"
#include "PinnedSky.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

// Each test pins its own instant on a clock over a manual frame clock.
class AstronomyClockTest : public ::testing::Test
{
protected:
    void Pin(const FILETIME& utc)
    {
        m_Pinned.reset();
        m_Pinned.reset(new PinnedSky(utc));
    }

    ManualClock m_FrameClock;
    std::unique_ptr<PinnedSky> m_Pinned;
};

TEST_F(AstronomyClockTest, WithSpeedZeroTheSkyFollowsThePinnedInstant)
{
    AstronomyClock clock(&m_FrameClock);
    clock.GetTimer().SetSpeed(0.0f);
    Pin(PinnedSky::FromDate(1987, 4, 10, 19, 21, 0));
    EXPECT_NEAR(clock.GetJulianDay(), JulianDayFromDate(1987, 4, 10, 19, 21, 0), 1e-9);
    m_FrameClock.Advance(5.0);
    EXPECT_NEAR(clock.GetJulianDay(), JulianDayFromDate(1987, 4, 10, 19, 21, 0), 1e-9)
        << "frame-clock time does not move a stopped sky";
    Pin(PinnedSky::FromDate(1987, 4, 10, 20, 21, 0, 500));
    EXPECT_NEAR(clock.GetJulianDay(), JulianDayFromDate(1987, 4, 10, 20, 21, 0) + 0.5 / 86400.0, 1e-9)
        << "the real time moves it, fractions of a second included";
}

TEST_F(AstronomyClockTest, WithSpeedOneTheSkyGainsADayPerFrameClockSecond)
{
    AstronomyClock clock(&m_FrameClock);
    Pin(PinnedSky::FromDate(2000, 1, 1, 12, 0, 0));
    EXPECT_NEAR(clock.GetJulianDay(), kJ2000, 1e-9);
    m_FrameClock.Advance(2.0);
    EXPECT_NEAR(clock.GetJulianDay(), kJ2000 + 2.0, 1e-9);
    clock.GetTimer().SetSpeed(0.5f);
    m_FrameClock.Advance(2.0);
    EXPECT_NEAR(clock.GetJulianDay(), kJ2000 + 3.0, 1e-9);
}

TEST_F(AstronomyClockTest, DatesAfter2038StayRight)
{
    AstronomyClock clock(&m_FrameClock);
    clock.GetTimer().SetSpeed(0.0f);
    for (const WORD year : {2038, 2040, 2107}) {
        SCOPED_TRACE(year);
        Pin(PinnedSky::FromDate(year, 2, 28, 6, 30, 15));
        EXPECT_NEAR(clock.GetJulianDay(), JulianDayFromDate(year, 2, 28, 6, 30, 15), 1e-8);
    }
}

TEST_F(AstronomyClockTest, TimeOffsetsAddMonthsOfThirtyDaysDaysAndHours)
{
    AstronomyClock clock(&m_FrameClock);
    clock.GetTimer().SetSpeed(0.0f);
    Pin(PinnedSky::FromDate(2000, 1, 1, 12, 0, 0));
    ::TuningControl::TuningControl tuning;
    clock.BindTimeOffsets(tuning);
    EXPECT_EQ(clock.GetOffsetDays(), 0.0);
    for (const auto& value : {std::make_pair("TimeOffset.Months", 2.0f), std::make_pair("TimeOffset.Days", 3.0f),
                              std::make_pair("TimeOffset.Hours", 12.0f)}) {
        *tuning.GetLiveValue(value.first) = value.second;
        tuning.NotifyChanged(value.first);
    }
    EXPECT_DOUBLE_EQ(clock.GetOffsetDays(), 63.5);
    EXPECT_NEAR(clock.GetJulianDay(), kJ2000 + 63.5, 1e-9);
}

TEST_F(AstronomyClockTest, TheProcessClockIsOneAndReadsTheSource)
{
    EXPECT_EQ(&GetAstronomyTimer(), &GetAstronomyTimer());
    Pin(PinnedSky::FromDate(1957, 10, 4, 19, 26, 24));
    EXPECT_NEAR(GetAstronomyTimer().GetJulianDay(), 2436116.31, 1e-6);
    const double T = (2436116.31 - kJ2000) / kDaysPerJulianCentury;
    EXPECT_NEAR(MeanSiderealTime(), MeanSiderealTime(2436116.31, T), 1e-6);
    Pin(PinnedSky::FromDate(2000, 1, 1, 12, 0, 0));
    EXPECT_NEAR(MeanObliquity(), 23.43929111111111, 1e-9) << "the mean obliquity at J2000.0";
}

// The default source: the system clock, and in testing mode the testing clock's date taken as
// UTC. Testing mode cannot be left again, so both halves live in this one test.
TEST_F(AstronomyClockTest, TheDefaultSourceIsTheSystemClockOrInTestingModeTheTestingClock)
{
    AstronomyClock clock(&m_FrameClock);
    clock.GetTimer().SetSpeed(0.0f);
    AstronomyClock::SetTimeSource(nullptr);
    ASSERT_FALSE(IsDebugTime());
    // Read between two readings of the system clock, however long apart a loaded machine puts
    // them; the later one counts whole milliseconds only, so one more is allowed.
    const auto julianDay = [](const SYSTEMTIME& t) {
        return JulianDayFromDate(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond) +
               t.wMilliseconds / 86400000.0;
    };
    SYSTEMTIME before, after;
    GetSystemTime(&before);
    const double read = clock.GetJulianDay();
    GetSystemTime(&after);
    EXPECT_GE(read, julianDay(before) - 1e-9);
    EXPECT_LE(read, julianDay(after) + 1.0 / 86400000.0 + 1e-9);

    EnableDebugTime();
    GetGlobalTimer()->SetTime(90.0f);
    EXPECT_NEAR(clock.GetJulianDay(), JulianDayFromDate(2022, 8, 1, 1, 36, 55), 1e-6)
        << "the testing clock starts at 2022-08-01 01:35:25 and runs with the frame clock";
}

} // namespace
