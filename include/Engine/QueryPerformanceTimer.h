// Raw clock over the performance counter. No speed: SetSpeed is ignored, GetSpeed is 0.
// In testing mode it reads the debug frame clock (a counter of milliseconds) instead.
#pragma once

#include "Engine/Timer.h"

#include <cstdint>

class CQueryPerformanceTimer : public CTimer
{
public:
    CQueryPerformanceTimer();

    double GetTime() override;
    void SetTime(float time) override;

private:
    int64_t ReadNow() const;

    int64_t m_nStart = 0;
    int64_t m_nFrequency = 0;
    double m_fReciprocal = 0.0;
    float m_fOffset = 0.0f;
};
