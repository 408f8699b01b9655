/*
 * A local timer that starts at speed 1 and time 0 under a parent, can be pushed forward by hand,
 * and reports no average frame time.
 */
#include "Engine/AdjustableLocalTimer.h"

CAdjustableLocalTimer::CAdjustableLocalTimer(CTimer* parent) : CLocalTimer(1.0f, 0.0f, parent)
{
}

void CAdjustableLocalTimer::SetSpeed(float speed)
{
    m_fSpeed = speed;
}

double CAdjustableLocalTimer::GetAverageFrameTime()
{
    return 0.0;
}

void CAdjustableLocalTimer::AddTime(float seconds)
{
    m_fTime += seconds;
}
