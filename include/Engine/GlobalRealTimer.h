// The real frame clock over a raw clock T (CQueryPerformanceTimer or CMultimediaTimer, held
// by value): reads T once per Update, so every reader sees the same time within a frame.
// A paused span is never added to the time and is left out of the average frame time.
#pragma once

#include "Engine/Timer.h"

#include <cstdint>

template <class T>
class CGlobalRealTimer : public CTimer
{
public:
    CGlobalRealTimer() { m_fLastRawTime = m_RawTimer.GetTime(); }

    // Applies from the next Update on.
    void SetSpeed(float speed) override { m_fSpeed = speed; }
    double GetSpeed() override { return m_fSpeed; }

    void Update() override
    {
        if (m_bPaused)
            return;
        const double raw = m_RawTimer.GetTime();
        ++m_nFrameCount;
        m_fFrameTime = (raw - m_fLastRawTime) * m_fSpeed;
        m_fLastRawTime = raw;
        m_fTime += m_fFrameTime;
    }

    double GetTime() override { return m_fTime; }

    // Starts a new time base: the frame count and the average start over from here.
    void SetTime(float time) override
    {
        m_fTime = time;
        m_fAverageBase = time;
        m_fFrameTime = 0.0;
        m_fLastRawTime = m_RawTimer.GetTime();
        m_nFrameCount = 0;
        m_fPauseStart = 0.0;
    }

    double GetFrameTime() override { return m_fFrameTime; }

    double GetAverageFrameTime() override
    {
        if (m_nFrameCount == 0)
            return 0.0;
        return (m_fTime - m_fAverageBase) / m_nFrameCount;
    }

    void SetFrameTime(float frameTime) override { m_fFrameTime = frameTime; }

    void Pause() override
    {
        m_bPaused = true;
        m_fFrameTime = 0.0;
        m_fPauseStart = m_RawTimer.GetTime();
    }

    // Meant to follow Pause.
    void Resume() override
    {
        m_bPaused = false;
        m_fLastRawTime = m_RawTimer.GetTime();
        m_fAverageBase += m_RawTimer.GetTime() - m_fPauseStart;
    }

private:
    double m_fSpeed = 1.0;
    double m_fTime = 0.0;
    double m_fLastRawTime = 0.0;
    double m_fFrameTime = 0.0;
    T m_RawTimer;
    double m_fPauseStart = 0.0;
    bool m_bPaused = false;
    uint32_t m_nFrameCount = 0;
    double m_fAverageBase = 0.0;
};
