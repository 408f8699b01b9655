/*
 * Measures time from the performance counter: the ticks since a start point times the reciprocal
 * of the frequency, plus m_fOffset. SetTime restarts the count from the given time.
 */
#include "Engine/QueryPerformanceTimer.h"

#include "Engine/Clock.h"

CQueryPerformanceTimer::CQueryPerformanceTimer()
{
    LARGE_INTEGER frequency;
    // Without a positive frequency, m_nFrequency and m_fReciprocal keep their initial values.
    if (GetClockPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
        m_nFrequency = frequency.QuadPart;
        m_fReciprocal = 1.0 / static_cast<double>(m_nFrequency);
    }
    m_nStart = ReadNow();
}

int64_t CQueryPerformanceTimer::ReadNow() const
{
    LARGE_INTEGER count;
    if (!GetClockPerformanceCounter(&count))
        return 0;
    return count.QuadPart;
}

double CQueryPerformanceTimer::GetTime()
{
    return static_cast<double>(ReadNow() - m_nStart) * m_fReciprocal + m_fOffset;
}

void CQueryPerformanceTimer::SetTime(float time)
{
    m_nStart = ReadNow();
    m_fOffset = time;
}
