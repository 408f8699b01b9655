/*
 * Measures time from the clock's millisecond tick count since a start point, scaled by m_fSpeed
 * and shifted by m_fOffset. SetTime restarts the count so that the reading continues from the
 * given time.
 */
#include "Engine/MultimediaTimer.h"

#include "Engine/Clock.h"

#include <windows.h>
#include <mmsystem.h>

CMultimediaTimer::CMultimediaTimer()
{
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR)
        m_nPeriod = caps.wPeriodMin;
    m_nStart = ReadNow();
}

uint32_t CMultimediaTimer::ReadNow() const
{
    // The finer timer period is requested only around the read and released right after it.
    timeBeginPeriod(m_nPeriod);
    const uint32_t now = GetClockTickCount();
    timeEndPeriod(m_nPeriod);
    return now;
}

double CMultimediaTimer::GetTime()
{
    // A signed difference keeps the reading right across the 49.7-day wrap of the counter.
    const int32_t elapsed = static_cast<int32_t>(ReadNow() - m_nStart);
    return elapsed * 0.001 * m_fSpeed + m_fOffset;
}

void CMultimediaTimer::SetTime(float time)
{
    m_nStart = ReadNow();
    m_fOffset = time;
}

void CMultimediaTimer::SetSpeed(float speed)
{
    m_fSpeed = speed;
    SetTime(static_cast<float>(GetTime()));
}
