// Spins an object steadily about one of its axes: the spin timer's time is the angle. It only
// rotates the world matrix the object's update has just computed and keeps no state in the
// object; the scene assembly owns one per spinning object.
#pragma once

#include "Engine/GlobalTimer.h"
#include "Engine/LocalTimer.h"
#include "Engine/ObjectModifier.h"

class CRotationModifier final : public ObjectModifier
{
public:
    enum Axis
    {
        AxisX = 0,
        AxisY = 1,
        AxisZ = 2
    };
    enum Mode
    {
        // About the object's own axis through its origin.
        ModeLocal = 0,
        // About the world axis through the world origin.
        ModeWorld = 1,
        // About the local axis inside the parent's frame.
        ModeLocalUnderParent = 2
    };

    // The spin timer runs over the given clock from a random time in [0, 10000] s, so that
    // every spinning object has its own phase.
    explicit CRotationModifier(CTimer* clock = GetGlobalTimer());

    // Radians per second; a speed of (about) 0 stops the spin.
    void SetSpeed(float radiansPerSecond);
    float GetSpeed() const { return m_fSpeed; }
    // 0 = X, 1 = Y, 2 = Z; any other axis is ignored.
    void SetAxis(int axis);
    int GetAxis() const { return m_nAxis; }
    void SetLocalMode() { m_nMode = ModeLocal; }
    // One of Mode; any other value leaves the object unrotated.
    void SetMode(int mode) { m_nMode = mode; }
    int GetMode() const { return m_nMode; }
    void ResetTime() { m_Timer.SetTime(0.0f); }
    void SetAngle(float radians);
    // The angle of the last apply.
    float GetAngle() const { return static_cast<float>(m_fAngle); }
    void Stop();
    void Resume();
    bool IsStopped() const { return m_bStopped; }

    void Apply(Object* object) override;

private:
    CLocalTimer m_Timer;
    float m_fSpeed = 0.0f;
    double m_fAngle = 0.0;
    int m_nAxis = AxisZ;
    int m_nMode = ModeWorld;
    bool m_bStopped = false;
};
