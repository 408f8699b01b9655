/*
 * A timer driven by a parent timer at its own speed. Each reading adds the parent time elapsed
 * since the last reading, scaled by the speed. Frame times are the parent's, scaled the same way.
 */
#include "Engine/LocalTimer.h"

CLocalTimer::CLocalTimer(float speed, float startTime, CTimer* parent)
    : m_fSpeed(speed), m_fTime(startTime), m_fParentLastTime(parent->GetTime()), m_pParent(parent)
{
}

double CLocalTimer::GetTime()
{
    const double parentTime = m_pParent->GetTime();
    // For example, if the parent moved 0.5 s at speed 2, the local time advances by 1.0 s.
    m_fTime += (parentTime - m_fParentLastTime) * m_fSpeed;
    m_fParentLastTime = parentTime;
    return m_fTime;
}

void CLocalTimer::SetTime(float time)
{
    m_fTime = time;
    // Resyncs with the parent, so the next GetTime does not add parent time that passed before
    // this set.
    m_fParentLastTime = m_pParent->GetTime();
}

void CLocalTimer::SetSpeed(float speed)
{
    // Brings the time up to date at the old speed first, so the interval already passed is not
    // rescaled by the new one.
    GetTime();
    m_fSpeed = speed;
}

double CLocalTimer::GetSpeed()
{
    return m_fSpeed;
}

double CLocalTimer::GetFrameTime()
{
    return m_pParent->GetFrameTime() * m_fSpeed;
}

double CLocalTimer::GetAverageFrameTime()
{
    return m_pParent->GetAverageFrameTime() * m_fSpeed;
}
