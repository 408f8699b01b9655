// Turns an object (the skeletons' heads) toward the camera last applied while that camera is
// near and within view of the object's +Y axis: it waits, turns in with an ease, looks, and
// turns back. It only rotates the world matrix the object's update has just computed.
#pragma once

#include "Engine/GlobalTimer.h"
#include "Engine/LocalTimer.h"
#include "Engine/ObjectModifier.h"

#include <string>

namespace TuningControl {
class TuningControl;
}

class CRotateToCameraModifier final : public ObjectModifier
{
public:
    // The look timer runs over the given clock.
    explicit CRotateToCameraModifier(CTimer* clock = GetGlobalTimer());

    // Registers prefix + ".CameraDistance", ".AngleSpeed", ".ViewAngle", ".WaitTimeMin",
    // ".WaitTimeMax", ".LookTimeMin", ".LookTimeMax" and ".LookSeveralTimes" and links them,
    // which applies their values at once and again whenever they change.
    void BindTuning(TuningControl::TuningControl& tuning, const std::string& prefix);
    // Does nothing while no camera has been applied yet.
    void Apply(Object* object) override;

    // 0: not turned, 1: fully turned to the camera.
    float GetLookAmount() const { return m_fLookAmount; }
    float GetLookTime() const { return m_fLookTime; }
    float GetCameraDistance() const { return m_fCameraDistance; }
    // Radians.
    float GetViewAngle() const { return m_fViewAngle; }
    // Radians per second.
    float GetAngleSpeed() const { return m_fAngleSpeed; }
    bool GetLookSeveralTimes() const { return m_bLookSeveralTimes; }
    // Seconds into the current look; negative while waiting.
    double GetTime() { return m_Timer.GetTime(); }

private:
    // A fresh wait (the timer set back by a random wait time) and a fresh look time.
    void Rearm();

    float m_fCameraDistance = 4000.0f;
    float m_fViewAngle = 60.0f;
    float m_fAngleSpeed = 5.0f;
    float m_fWaitTimeMin = 0.0f;
    float m_fWaitTimeMax = 0.0f;
    float m_fLookTimeMin = 0.0f;
    float m_fLookTimeMax = 0.0f;
    bool m_bLookSeveralTimes = false;
    CLocalTimer m_Timer;
    float m_fLookAmount = 0.0f;
    float m_fLookTime = 0.0f;
};
