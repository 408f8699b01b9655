// The clock interface of the engine: every time is in seconds as a double. Raw clocks read
// the system, the frame clock advances once per frame, local timers run at their own speed
// over a parent. Operations a clock does not support keep these empty bodies.
#pragma once

class CTimer
{
public:
    virtual ~CTimer() = default;

    virtual void SetSpeed(float) {}
    virtual double GetSpeed() { return 0.0; }
    // Advances the clock by one frame; only the frame clock's owner calls it, once per frame.
    virtual void Update() {}
    virtual double GetTime() = 0;
    virtual void SetTime(float) {}
    // Length of the last frame.
    virtual double GetFrameTime() { return 0.0; }
    virtual double GetAverageFrameTime() { return 0.0; }
    // Overrides the length of the last frame without touching the time.
    virtual void SetFrameTime(float) {}
    virtual void Pause() {}
    virtual void Resume() {}
};
