// ManualClock: a clock whose time the test sets, to stand as the parent of local timers and
// animation clocks; nothing advances it but the test.
#pragma once

#include "Engine/Timer.h"

class ManualClock : public CTimer
{
public:
    double GetTime() override { return m_fTime; }
    void SetTime(float time) override { m_fTime = time; }
    void Set(double time) { m_fTime = time; }
    void Advance(double seconds) { m_fTime += seconds; }
    // The length of the last frame, as the frame clock would report it.
    double GetFrameTime() override { return m_fFrameTime; }
    void SetFrameTime(float seconds) override { m_fFrameTime = seconds; }

private:
    double m_fTime = 0.0;
    double m_fFrameTime = 0.0;
};
