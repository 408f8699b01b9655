// MotionProfile: one scalar moved towards a target with a speed limit, acceleration and
// deceleration, planned as a queue of accelerate, cruise and decelerate segments that each
// update plays. It may be retargeted at any moment; it knows no clock of its own.
#pragma once

#include <deque>

struct MotionSegment
{
    enum Phase
    {
        Accelerate = 0,
        Decelerate = 1,
        Cruise = 2
    };
    Phase phase;
    float length; // seconds
    float sign;   // +1 or -1
};

class MotionProfile
{
public:
    MotionProfile() = default;
    // Target = position, at rest.
    MotionProfile(float position, float maxSpeed, float acceleration, float deceleration);

    void MoveTo(float target);
    // Plays the queue for the time step.
    void Update(float timeStep);
    // Plays at most one segment and reduces the time step by the time used.
    void Step(float& timeStep);
    void SetPosition(float position);
    void SetMaxSpeed(float speed);
    // Values not above 0 are ignored.
    void SetAcceleration(float acceleration);
    void SetDeceleration(float deceleration);
    // Target = position and the queue cleared; the speed is kept.
    void Stop();

    float GetPosition() const { return m_fPosition; }
    float GetTarget() const { return m_fTarget; }
    float GetSpeed() const { return m_fSpeed; }
    bool IsMoving() const { return !m_Segments.empty(); }
    const std::deque<MotionSegment>& GetSegments() const { return m_Segments; }

private:
    void Plan(float from, float speed, float to);
    float StoppingDistance(float speed) const;

    std::deque<MotionSegment> m_Segments;
    float m_fElapsed = 0.0f;
    float m_fSign = 1.0f;
    float m_fTarget = 0.0f;
    float m_fPosition = 0.0f;
    float m_fSpeed = 0.0f;
    float m_fMaxSpeed = 0.0f;
    float m_fAcceleration = 1.0f;
    float m_fDeceleration = 1.0f;
};
