// AstronomyClock: the sky's one clock, the Julian day of the current UTC time plus an offset in
// days and the time of a local timer whose speed is days of sky time per frame-clock second.
// It reads the UTC time through one replaceable function; it never draws and never sleeps.
#pragma once

#include "Engine/LocalTimer.h"

#include <windows.h>

namespace TuningControl {
class TuningControl;
}

class AstronomyClock
{
public:
    // Writes the current UTC time.
    using TimeSource = void (*)(FILETIME* utc);

    // The timer runs over the parent at speed 1 from time 0.
    explicit AstronomyClock(CTimer* parent);
    AstronomyClock(const AstronomyClock&) = delete;
    AstronomyClock& operator=(const AstronomyClock&) = delete;

    double GetJulianDay();
    CLocalTimer& GetTimer() { return m_Timer; }
    double GetOffsetDays() const { return m_fOffsetDays; }
    // Links the offset to "TimeOffset.Hours", "TimeOffset.Days" and "TimeOffset.Months".
    void BindTimeOffsets(TuningControl::TuningControl& tuning);

    // Replaces the UTC source of every clock; null restores the default: the system clock, or
    // the testing clock's date taken as UTC while testing mode is on.
    static void SetTimeSource(TimeSource source);

private:
    double m_fOffsetDays = 0.0;
    CLocalTimer m_Timer;
};

// The process-wide clock over the global frame clock, made on first use.
AstronomyClock& GetAstronomyTimer();
