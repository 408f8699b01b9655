// PinnedSky: pins the process-wide astronomy clock to one UTC instant for a test's lifetime
// (its timer stopped at time 0, no offset), then gives the clock back its default source.
#pragma once

#include "AstronomyClock.h"

#include <windows.h>

#include <cstdint>

class PinnedSky
{
public:
    explicit PinnedSky(const FILETIME& utc) { Pin(utc); }
    explicit PinnedSky(double julianDay) { Pin(FromJulianDay(julianDay)); }
    ~PinnedSky() { AstronomyClock::SetTimeSource(nullptr); }
    PinnedSky(const PinnedSky&) = delete;
    PinnedSky& operator=(const PinnedSky&) = delete;

    static FILETIME FromDate(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms = 0)
    {
        const SYSTEMTIME date = {year, month, 0, day, hour, minute, second, ms};
        FILETIME utc;
        SystemTimeToFileTime(&date, &utc);
        return utc;
    }
    static FILETIME FromJulianDay(double julianDay)
    {
        // 100 ns units from 1601 to the Unix epoch, then the day count from there.
        const double units = (julianDay - 2440587.5) * 86400.0 * 1e7 + 116444736000000000.0;
        const uint64_t value = static_cast<uint64_t>(units + 0.5);
        FILETIME utc;
        utc.dwLowDateTime = static_cast<DWORD>(value);
        utc.dwHighDateTime = static_cast<DWORD>(value >> 32);
        return utc;
    }

private:
    static FILETIME& Instant()
    {
        static FILETIME instant = {};
        return instant;
    }
    static void Read(FILETIME* utc) { *utc = Instant(); }
    static void Pin(const FILETIME& utc)
    {
        Instant() = utc;
        AstronomyClock::SetTimeSource(&Read);
        CLocalTimer& timer = GetAstronomyTimer().GetTimer();
        timer.SetSpeed(0.0f);
        timer.SetTime(0.0f);
    }
};
