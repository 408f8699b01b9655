/*
 * Moves a one-dimensional position towards a target along a trapezoidal or triangular speed
 * profile. MoveTo plans a queue of timed segments (accelerate, cruise, decelerate), each with a
 * direction sign, and Update consumes them in time steps, advancing speed and position piecewise.
 * A target change while moving first plans a stop when the mover cannot stop short of the target
 * or is heading away from it, then plans onwards from that stop point. Stop, and a change to the
 * speed limit or a rate, drop the plan and set the target to the current position.
 */
#include "MotionProfile.h"

#include <algorithm>
#include <cmath>

namespace {

float Sign(float x)
{
    return x >= 0.0f ? 1.0f : -1.0f;
}

float TimeToChangeSpeed(float from, float to, float rate)
{
    return std::fabs(to - from) / rate;
}

float DistanceToChangeSpeed(float from, float to, float rate)
{
    // From v²-u² = 2as: slowing from 4 to 0 at rate 2 takes 4 units.
    return std::fabs((to * to - from * from) / (2.0f * rate));
}

} // namespace

MotionProfile::MotionProfile(float position, float maxSpeed, float acceleration, float deceleration)
    : m_fTarget(position), m_fPosition(position), m_fMaxSpeed(maxSpeed), m_fAcceleration(acceleration),
      m_fDeceleration(deceleration)
{
}

float MotionProfile::StoppingDistance(float speed) const
{
    return DistanceToChangeSpeed(speed, 0.0f, m_fDeceleration);
}

// With max speed 10, both rates 5 and a start at rest, full speed needs 10 + 10 = 20 units. A
// distance of 30 plans 2 s accelerating, 1 s cruising and 2 s decelerating. A distance of 10 peaks
// at sqrt(100/2) ≈ 7.07, giving about 1.41 s up and 1.41 s down, with 5 units covered in each.
void MotionProfile::Plan(float from, float speed, float to)
{
    const float distance = to - from;
    const float sign = Sign(distance);
    // When the target lies within the stopping distance, only a deceleration of speed/deceleration
    // from the current speed is planned.
    if (std::fabs(distance) <= StoppingDistance(speed)) {
        m_Segments.push_back({MotionSegment::Decelerate, speed / m_fDeceleration, sign});
        return;
    }
    const float fullSpeedDistance = DistanceToChangeSpeed(speed, m_fMaxSpeed, m_fAcceleration) +
                                    DistanceToChangeSpeed(m_fMaxSpeed, 0.0f, m_fDeceleration);
    if (std::fabs(distance) > fullSpeedDistance) {
        m_Segments.push_back({MotionSegment::Accelerate, TimeToChangeSpeed(speed, m_fMaxSpeed, m_fAcceleration), sign});
        // The clamp keeps rounding from producing a negative cruise time.
        m_Segments.push_back(
            {MotionSegment::Cruise, std::max(0.0f, (std::fabs(distance) - fullSpeedDistance) / m_fMaxSpeed), sign});
        m_Segments.push_back({MotionSegment::Decelerate, m_fMaxSpeed / m_fDeceleration, sign});
        return;
    }
    const float peak = std::sqrt((2.0f * m_fAcceleration * std::fabs(distance) + speed * speed) /
                                 (m_fAcceleration / m_fDeceleration + 1.0f));
    m_Segments.push_back({MotionSegment::Accelerate, TimeToChangeSpeed(speed, peak, m_fAcceleration), sign});
    m_Segments.push_back({MotionSegment::Decelerate, peak / m_fDeceleration, sign});
}

void MotionProfile::MoveTo(float target)
{
    if (target == m_fTarget)
        return;
    m_fTarget = target;
    m_fElapsed = 0.0f;
    m_Segments.clear();
    float from = m_fPosition;
    float speed = m_fSpeed;
    const float distance = target - from;
    // Moving too fast to stop in time, or moving away from the target, first brings the mover to
    // rest at its stopping point, and the plan starts from there at zero speed.
    if (speed != 0.0f && (std::fabs(distance) <= StoppingDistance(speed) || Sign(distance) != m_fSign)) {
        const float stopPoint = from + StoppingDistance(speed) * m_fSign;
        Plan(from, speed, stopPoint);
        from = stopPoint;
        speed = 0.0f;
    }
    Plan(from, speed, target);
}

void MotionProfile::Step(float& timeStep)
{
    if (m_Segments.empty() || timeStep == 0.0f)
        return;
    const MotionSegment segment = m_Segments.front();
    float used;
    // A segment that ends within the step uses only its remaining time; the rest of the step is
    // handed back through timeStep so that Update goes on with the next segment.
    if (m_fElapsed + timeStep >= segment.length) {
        used = segment.length - m_fElapsed;
        m_fElapsed = 0.0f;
        timeStep = std::max(0.0f, timeStep - used);
        m_Segments.pop_front();
    } else {
        m_fElapsed += timeStep;
        used = timeStep;
        timeStep = 0.0f;
    }
    m_fSign = segment.sign;
    switch (segment.phase) {
    case MotionSegment::Accelerate:
        m_fSpeed = std::min(m_fMaxSpeed, m_fSpeed + used * m_fAcceleration);
        // The position advances at the speed reached at the end of the slice.
        m_fPosition += m_fSpeed * segment.sign * used;
        break;
    case MotionSegment::Decelerate:
        // The speed is clamped to the range from 0 to the maximum.
        m_fSpeed = std::max(0.0f, std::min(m_fMaxSpeed, m_fSpeed - used * m_fDeceleration));
        m_fPosition += m_fSpeed * segment.sign * used;
        break;
    case MotionSegment::Cruise:
        m_fPosition += segment.sign * m_fSpeed * used;
        break;
    }
}

void MotionProfile::Update(float timeStep)
{
    // Once the plan is empty, any remaining time is dropped.
    while (!m_Segments.empty() && timeStep != 0.0f)
        Step(timeStep);
}

void MotionProfile::SetPosition(float position)
{
    m_fPosition = position;
    m_fTarget = position;
    m_fElapsed = 0.0f;
    m_fSign = 1.0f;
    m_Segments.clear();
}

void MotionProfile::SetMaxSpeed(float speed)
{
    m_fMaxSpeed = speed;
    Stop();
}

void MotionProfile::SetAcceleration(float acceleration)
{
    // Zero, negative and NaN rates are rejected, since times and distances are divided by them.
    if (!(acceleration > 0.0f))
        return;
    m_fAcceleration = acceleration;
    Stop();
}

void MotionProfile::SetDeceleration(float deceleration)
{
    if (!(deceleration > 0.0f))
        return;
    m_fDeceleration = deceleration;
    Stop();
}

void MotionProfile::Stop()
{
    m_fTarget = m_fPosition;
    m_fElapsed = 0.0f;
    m_fSign = 1.0f;
    m_Segments.clear();
}
