/*
 * Turns the current UTC time into the sky's Julian day. A replaceable source writes a FILETIME;
 * GetJulianDay turns it into Unix seconds, then days, and adds the tuned offset in days and the
 * local timer's time. Every clock shares the one source, and the process-wide clock is a
 * function-local static over the global timer.
 */
#include "AstronomyClock.h"

#include "SkyAngles.h"

#include "Engine/Clock.h"
#include "Engine/GlobalTimer.h"
#include "TuningControl/TuningControl.h"

#include <cstdint>

namespace {

// 1601-01-01 to 1970-01-01.
constexpr uint64_t kMicrosecondsTo1970 = 11644473600000000ULL;

void ReadDefaultUtc(FILETIME* utc)
{
    if (!IsDebugTime()) {
        GetSystemTimeAsFileTime(utc);
        return;
    }
    SYSTEMTIME now;
    GetClockLocalTime(&now);
    SystemTimeToFileTime(&now, utc);
}

// Shared by every AstronomyClock; SetTimeSource swaps it and passing null puts this default back.
AstronomyClock::TimeSource g_TimeSource = &ReadDefaultUtc;

} // namespace

AstronomyClock::AstronomyClock(CTimer* parent) : m_Timer(1.0f, 0.0f, parent) {}

void AstronomyClock::SetTimeSource(TimeSource source)
{
    g_TimeSource = source ? source : &ReadDefaultUtc;
}

double AstronomyClock::GetJulianDay()
{
    FILETIME utc;
    g_TimeSource(&utc);
    // A FILETIME counts 100 ns units since 1601. Dividing by 10 gives microseconds, and
    // subtracting the constant moves the count to 1970.
    const uint64_t units = (static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
    const int64_t microseconds = static_cast<int64_t>(units / 10 - kMicrosecondsTo1970);
    // The fraction and the whole seconds keep the same sign. For example, -1,500,000 microseconds
    // gives -0.5 and -1, which add up to -1.5 seconds.
    const double fraction = static_cast<double>(microseconds % 1000000) / 1e6;
    // Whole seconds in 64 bits, so the sky stays right after 2038.
    const int64_t whole = static_cast<int64_t>(static_cast<double>(microseconds) * 1e-6);
    return (static_cast<double>(whole) + fraction) / kSecondsPerDay + kUnixEpochJulianDay + m_fOffsetDays +
           m_Timer.GetTime();
}

void AstronomyClock::BindTimeOffsets(TuningControl::TuningControl& tuning)
{
    tuning.RegisterParameter(0.0f, "TimeOffset.Hours");
    tuning.RegisterParameter(0.0f, "TimeOffset.Days");
    tuning.RegisterParameter(0.0f, "TimeOffset.Months");
    // A month counts as 30 days. For example, 1 month, 2 days and 12 hours give an offset of 32.5
    // days.
    tuning.AddParameterLink3(
        "TimeOffset.Hours", "TimeOffset.Days", "TimeOffset.Months",
        [this](float hours, float days, float months) { m_fOffsetDays = months * 30.0f + days + hours / 24.0f; });
}

AstronomyClock& GetAstronomyTimer()
{
    // Built on the first call and lives until exit; later calls return the same clock.
    static AstronomyClock clock(GetGlobalTimer());
    return clock;
}
