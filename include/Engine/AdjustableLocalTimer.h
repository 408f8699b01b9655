// A local timer whose speed change also applies to the span since its last read, and whose
// time can be pushed forward or back; it keeps no average frame time. Starts at 0, speed 1.
#pragma once

#include "Engine/LocalTimer.h"

class CAdjustableLocalTimer : public CLocalTimer
{
public:
    explicit CAdjustableLocalTimer(CTimer* parent);

    // Only sets the speed: the span since the last read is counted at the new one.
    void SetSpeed(float speed) override;
    double GetAverageFrameTime() override;

    void AddTime(float seconds);
};
