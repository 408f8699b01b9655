// Raw clock over timeGetTime (millisecond resolution), at an adjustable speed. Raises the
// system timer resolution only around each single read, never for longer. In testing mode
// it reads the debug frame clock instead of the system.
#pragma once

#include "Engine/Timer.h"

#include <cstdint>

class CMultimediaTimer : public CTimer
{
public:
    CMultimediaTimer();

    // Recomputes the reading since the last SetTime at the new speed and keeps it.
    void SetSpeed(float speed) override;
    double GetTime() override;
    void SetTime(float time) override;

private:
    uint32_t ReadNow() const;

    uint32_t m_nStart = 0;
    uint32_t m_nPeriod = 1;
    float m_fOffset = 0.0f;
    float m_fSpeed = 1.0f;
};
