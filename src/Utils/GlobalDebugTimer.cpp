/*
 * A clock stepped by hand: each Update adds a fixed step, and that step is also its frame time.
 */
#include "Engine/GlobalDebugTimer.h"

void CGlobalDebugTimer::SetSpeed(float step)
{
    m_fStep = step;
}

void CGlobalDebugTimer::Update()
{
    m_fTime += m_fStep;
}

double CGlobalDebugTimer::GetTime()
{
    return m_fTime;
}

void CGlobalDebugTimer::SetTime(float time)
{
    m_fTime = time;
}

double CGlobalDebugTimer::GetFrameTime()
{
    return m_fStep;
}
