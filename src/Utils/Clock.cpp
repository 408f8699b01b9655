/*
 * Clock readings that return the system's own times unless debug time is on. In that case every
 * reading comes from the global debug timer's seconds, counted from one fixed base date, so a
 * testing run sees the same dates each time. Local and system time are then the same value. The
 * performance counter then ticks in milliseconds at a frequency of 1000.
 */
#include "Engine/Clock.h"

#include "Engine/GlobalTimer.h"

#include <mmsystem.h>

#include <cstdint>

namespace {

// File times count 100-nanosecond units.
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;
constexpr int64_t kFileTimeUnitsPerMillisecond = 10000;

// The date every testing run starts from: Monday, 2022-08-01 01:35:25.000.
const SYSTEMTIME kDebugBaseDate = {2022, 8, 1, 1, 1, 35, 25, 0};

// Only called after IsDebugTime() is true, so the global timer here is the stepped debug timer.
double DebugSeconds()
{
    return GetGlobalTimer()->GetTime();
}

int64_t DebugMilliseconds()
{
    // Truncates toward zero: 1.2345 s gives 1234 ms.
    return static_cast<int64_t>(DebugSeconds() * 1000.0);
}

uint64_t ToUInt64(const FILETIME& time)
{
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME ToFileTime(uint64_t value)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

} // namespace

void GetClockLocalTime(SYSTEMTIME* time)
{
    if (!IsDebugTime()) {
        GetLocalTime(time);
        return;
    }
    FILETIME base;
    SystemTimeToFileTime(&kDebugBaseDate, &base);
    // For example, 2.5 debug seconds add 25,000,000 units to the base.
    const int64_t elapsed = static_cast<int64_t>(DebugSeconds() * static_cast<double>(kFileTimeUnitsPerSecond));
    const FILETIME now = ToFileTime(ToUInt64(base) + static_cast<uint64_t>(elapsed));
    FileTimeToSystemTime(&now, time);
}

void GetClockSystemTime(SYSTEMTIME* time)
{
    if (!IsDebugTime()) {
        GetSystemTime(time);
        return;
    }
    // No time-zone offset is applied in debug time, so system time equals local time.
    GetClockLocalTime(time);
}

time_t GetClockTime(time_t* time)
{
    static_assert(sizeof(time_t) == 8, "the clock counts seconds in 64 bits");
    if (!IsDebugTime())
        return std::time(time);
    // std::mktime reads these fields as local time, with daylight saving off.
    std::tm base = {};
    base.tm_year = kDebugBaseDate.wYear - 1900;
    base.tm_mon = kDebugBaseDate.wMonth - 1;
    base.tm_mday = kDebugBaseDate.wDay;
    base.tm_hour = kDebugBaseDate.wHour;
    base.tm_min = kDebugBaseDate.wMinute;
    base.tm_sec = kDebugBaseDate.wSecond;
    base.tm_isdst = 0;
    const int64_t start = std::mktime(&base);
    // Only whole debug seconds are added, because the integer division truncates: a start S with
    // 2,500 ms gives (S*10^7 + 25,000,000) / 10^7 = S + 2.
    return (start * kFileTimeUnitsPerSecond + DebugMilliseconds() * kFileTimeUnitsPerMillisecond) /
           kFileTimeUnitsPerSecond;
}

DWORD GetClockTickCount()
{
    if (!IsDebugTime())
        return timeGetTime();
    // The millisecond count wraps at 2^32, as a tick count does.
    return static_cast<DWORD>(DebugMilliseconds());
}

void GetClockFileTime(FILETIME* time)
{
    if (!IsDebugTime()) {
        GetSystemTimeAsFileTime(time);
        return;
    }
    SYSTEMTIME now;
    GetClockLocalTime(&now);
    SystemTimeToFileTime(&now, time);
}

BOOL GetClockPerformanceCounter(LARGE_INTEGER* count)
{
    if (!IsDebugTime())
        return QueryPerformanceCounter(count);
    // Paired with the frequency of 1000 below, count divided by frequency still gives seconds.
    count->QuadPart = DebugMilliseconds();
    return TRUE;
}

BOOL GetClockPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!IsDebugTime())
        return QueryPerformanceFrequency(frequency);
    frequency->QuadPart = 1000;
    return TRUE;
}
