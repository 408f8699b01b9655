// The frame clock of testing mode: every Update advances it by a fixed step, so a run is the
// same on every machine. Its speed is that step in seconds per frame.
#pragma once

#include "Engine/Timer.h"

class CGlobalDebugTimer : public CTimer
{
public:
    // Sets the step, in seconds per frame.
    void SetSpeed(float step) override;
    void Update() override;
    double GetTime() override;
    void SetTime(float time) override;
    double GetFrameTime() override;

private:
    double m_fStep = 0.01f;
    double m_fTime = 0.0;
};
