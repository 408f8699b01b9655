// A timer at its own speed over a parent clock (not owned; it must outlive the timer). It
// catches up with the parent only when read: the span since the last read counts at the
// speed in force when it is read.
#pragma once

#include "Engine/Timer.h"

class CLocalTimer : public CTimer
{
public:
    CLocalTimer(float speed, float startTime, CTimer* parent);

    // Counts the time so far at the old speed before switching.
    void SetSpeed(float speed) override;
    double GetSpeed() override;
    double GetTime() override;
    void SetTime(float time) override;
    double GetFrameTime() override;
    double GetAverageFrameTime() override;

protected:
    float m_fSpeed;
    double m_fTime;
    double m_fParentLastTime;
    CTimer* m_pParent;
};
