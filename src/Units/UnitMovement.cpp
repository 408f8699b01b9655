// How a unit moves: its movement steps, speed profile, placing of the model with smooth turning
// and height following, turning, direct placing, and its own collision handling (pushing,
// stepping around a blocker on an arc, giving way, slowing down in a crowd).
#include "DebugInfo.h"
#include "Engine/GeomObject.h"
#include "Engine/Geometry.h"
#include "Engine/Object.h"
#include "Engine/RandomFloat.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "RegularNet.h"
#include "Unit.h"
#include "UnitManager.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 2.0f * kPi;
// The single-precision machine epsilon, used as the floor for "set" times and for target changes.
constexpr float kEpsilon = 1.1920929e-7f;

// The unsigned angle in [0, pi] from atan2 of the cross length and the dot. It needs no normalized
// input and stays stable near 0 and pi. For example, (1,0,0) and (0,1,0) give atan2(1, 0) = pi/2.
float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// Distance in x and y only; z is the height the surface gives.
float HorizontalDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// The heading about +Z of a direction: its yaw turned a quarter, in [0, 2pi).
float Heading(const D3DXVECTOR3& direction)
{
    float yaw = 0.0f;
    DirectionToYawPitch(direction, &yaw, nullptr);
    float heading = yaw + kPi / 2.0f;
    if (heading < 0.0f)
        heading += kTwoPi;
    return heading;
}

// Makes one correction, so it assumes the angle is at most one turn outside the range. Exactly 2pi
// is kept. For example, -0.5 becomes 5.783 and 7.0 becomes 0.717.
float Wrap(float angle)
{
    if (angle > kTwoPi)
        angle -= kTwoPi;
    if (angle < 0.0f)
        angle += kTwoPi;
    return angle;
}

// A linear mix with no clamping: t = 0 gives from, t = 1 gives to, and t outside [0, 1]
// extrapolates.
float Blend(float t, float from, float to)
{
    return (1.0f - t) * from + t * to;
}

// The speed of a ramp up over accelerate and down over decelerate along a way of length total
// at position along it.
float ProfileSpeed(float total, float along, float accelerate, float decelerate, float minimum, float maximum)
{
    float end = accelerate;
    float down = decelerate;
    if (!(total > accelerate + decelerate)) {
        end = accelerate * total / (accelerate + decelerate);
        down = total - end;
    }
    float speed = maximum;
    if (end > along)
        speed = Blend(along / accelerate, minimum, maximum);
    const float rest = total - along;
    if (down > rest)
        speed = Blend(rest / decelerate, minimum, maximum);
    return speed;
}

} // namespace

void CUnit::UpdateSpeed()
{
    // Cleared each frame so that only this frame's DetectCollisions can set it again.
    m_bCollisionDetected = false;
    if (!m_bUseAcceleration)
        return;
    const float length = m_Path.GetLength();
    // In automatic mode the speed is a pure function of the distance along the path; the
    // destination speed is ignored.
    if (m_AccelerationType == AccelerationType::Automatic) {
        m_fSpeed =
            ProfileSpeed(length, m_fPathDistance, m_fAccelerationDist, m_fDecelerationDist, m_fMinSpeed, m_fMaxSpeed);
        return;
    }
    float speed = m_fSpeed;
    if (speed == m_fDestSpeed) {
        m_fStartSpeed = m_fDestSpeed;
        return;
    }
    const float elapsed = static_cast<float>(m_Clock.GetFrameTime());
    const float range = m_fMaxSpeed - m_fMinSpeed;
    if (speed > m_fDestSpeed) {
        // Changes speed by range² / (2 · distance) per second. For example, with minimum 0,
        // maximum 4 and distance 2, the rate is 4 per second, so 0 to 4 takes one second over 2
        // units, following v² = 2ad.
        speed -= std::fabs(elapsed * range * range * 0.5f / m_fDecelerationDist);
        // Overshoot is clamped to the destination speed, and the start speed is set once it is
        // reached.
        if (m_fDestSpeed > speed) {
            speed = m_fDestSpeed;
            m_fStartSpeed = m_fDestSpeed;
        }
    } else if (speed < m_fDestSpeed) {
        speed += std::fabs(elapsed * range * range * 0.5f / m_fAccelerationDist);
        if (speed > m_fDestSpeed) {
            speed = m_fDestSpeed;
            m_fStartSpeed = m_fDestSpeed;
        }
    }
    m_fSpeed = speed;
}

void CUnit::UpdateTransform(float previousHeight)
{
    // The surface snap comes first, so the height limit below compares the snapped height with the
    // height before this frame.
    if (m_bPositionFromSurface && m_pSurface)
        m_pSurface->GetSurfacePosition(m_Position.x, m_Position.y, &m_Position);
    m_Direction = Normalized(m_Direction);
    const float angle = RotateTowards(Heading(m_Direction));
    if (m_bPositionFromSurface && m_Position.z != previousHeight) {
        const float step = static_cast<float>(m_Clock.GetFrameTime()) * m_fHeightChangeSpeed;
        // Caps the height change per frame. For example, previous 1.0, snapped 1.5, a frame of 0.1
        // s and speed 2 give step 0.2, so z becomes 1.2.
        if (m_Position.z > previousHeight && m_Position.z - previousHeight > step)
            m_Position.z = previousHeight + step;
        else if (m_Position.z < previousHeight && previousHeight - m_Position.z > step)
            m_Position.z = previousHeight - step;
    }
    WriteTurnMatrix(angle);
}

void CUnit::WriteTurnMatrix(float angle)
{
    if (!m_pRootDummy)
        return;
    D3DXMATRIX scaling, user, rotation, translation;
    D3DXMatrixScaling(&scaling, m_fScale, m_fScale, m_fScale);
    D3DXMatrixRotationYawPitchRoll(&user, m_UserAngles.y, m_UserAngles.x, m_UserAngles.z);
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXMatrixTranslation(&translation, m_Position.x, m_Position.y, m_Position.z);
    // D3DX uses row vectors, so the product applies left to right: scale, then the user angles,
    // then the heading about Z, then the position.
    m_pRootDummy->SetLocalMatrix(scaling * user * rotation * translation);
}

float CUnit::StepAngle(float target, float step)
{
    // Both angles are non-negative after Wrap, so this is their plain gap. The second test snaps
    // when the target is within one step going across 0/2pi.
    const float difference = std::fabs(std::fabs(target) - std::fabs(m_fAngle));
    if (step >= difference || step >= std::fabs(kTwoPi - difference)) {
        m_fAngle = target;
        return target;
    }
    // Steps the short way round: a gap of pi or more is crossed through 0/2pi. For example, angle
    // 0.2, target 6.0 and step 0.1 move the angle to 0.1, not up toward 6.0. That branch does not
    // clamp, and the next Wrap brings the angle back into range.
    if (m_fAngle > target) {
        if (m_fAngle - target >= kPi)
            m_fAngle += step;
        else {
            m_fAngle -= step;
            if (target > m_fAngle)
                m_fAngle = target;
        }
    } else if (target > m_fAngle) {
        if (target - m_fAngle >= kPi)
            m_fAngle -= step;
        else {
            m_fAngle += step;
            if (m_fAngle > target)
                m_fAngle = target;
        }
    }
    return m_fAngle;
}

float CUnit::RotateTowards(float target)
{
    if (!m_bSmoothRotation) {
        m_fAngle = target;
        return target;
    }
    // With rotation acceleration, the turn rate follows the speed. For example, a speed halfway
    // between minimum and maximum gives the rate halfway between the two rotation speeds.
    float rate = m_fRotationSpeed;
    if (m_bUseAcceleration && m_bUseRotationAcceleration) {
        const float t = (m_fSpeed - m_fMinSpeed) / (m_fMaxSpeed - m_fMinSpeed);
        rate = Blend(t, m_fMinRotationSpeed, m_fMaxRotationSpeed);
    }
    // The first call snaps straight to the target, so a new unit does not swing round from an
    // arbitrary angle.
    if (m_fAngle == kUnset)
        m_fAngle = target;
    m_fAngle = Wrap(m_fAngle);
    target = Wrap(target);
    return StepAngle(target, static_cast<float>(m_Clock.GetFrameTime()) * rate);
}

float CUnit::TurnTowards(float target)
{
    if (!m_bUseRotationAcceleration)
        return RotateTowards(target);
    if (m_fAngle == kUnset)
        m_fAngle = target;
    m_fAngle = Wrap(m_fAngle);
    target = Wrap(target);
    // A turn that finishes this frame snaps without the profile.
    if (static_cast<float>(m_Clock.GetFrameTime()) * m_fRotationSpeed >= std::fabs(target - m_fAngle)) {
        m_fAngle = target;
        return target;
    }
    float startYaw = 0.0f;
    DirectionToYawPitch(m_TurnStartDirection, &startYaw, nullptr);
    // Measures progress from the heading recorded when the turn began, using the same quarter-turn
    // offset as Heading.
    float start = startYaw + kPi / 2.0f;
    if (startYaw < -kPi / 2.0f)
        start += kTwoPi;
    float total = 0.0f;
    float along = 0.0f;
    // Total is the turn length, taken the short way, and along is fed to the speed profile. For
    // example, start 1.0, target 2.0 and angle 1.3 give total 1.0 and along 0.3.
    if (start > target) {
        total = start - target;
        if (total < kPi)
            along = m_fAngle - target;
        else {
            along = Wrap(m_fAngle - start);
            total = kTwoPi - total;
        }
    } else {
        total = target - start;
        if (total < kPi)
            along = m_fAngle - start;
        else {
            along = Wrap(m_fAngle - target);
            total = kTwoPi - total;
        }
    }
    // The same ramp as the speed profile, over angles, so the turn speeds up and slows down
    // between the two rotation speeds.
    const float rate = std::fabs(ProfileSpeed(total, along, m_fRotationAccelerationAngle, m_fRotationDecelerationAngle,
                                              m_fMinRotationSpeed, m_fMaxRotationSpeed));
    return StepAngle(target, static_cast<float>(m_Clock.GetFrameTime()) * rate);
}

bool CUnit::TurnToPoint(const D3DXVECTOR3& point)
{
    if (point == m_Position)
        return true;
    // All-unset marks that no turn is in progress. The start is recorded once, flattened to the
    // horizontal, and reset when the target is reached so the next turn records its own start.
    if (m_TurnStartDirection.x == kUnset && m_TurnStartDirection.y == kUnset && m_TurnStartDirection.z == kUnset)
        m_TurnStartDirection = Normalized(D3DXVECTOR3(m_Direction.x, m_Direction.y, 0.0f));
    m_Direction = Normalized(D3DXVECTOR3(point.x - m_Position.x, point.y - m_Position.y, 0.0f));
    const float target = Heading(m_Direction);
    const float angle = TurnTowards(target);
    // Returns true only on the frame the heading equals the wrapped target, or at once when the
    // point is the unit's own position.
    const bool reached = angle == Wrap(target);
    if (reached)
        m_TurnStartDirection = D3DXVECTOR3(kUnset, kUnset, kUnset);
    WriteTurnMatrix(angle);
    return reached;
}

bool CUnit::TurnToPathDirection(const D3DXVECTOR3& target)
{
    // A new target builds a path. A failed build clears the destination and reports true, so the
    // caller treats the turn as done.
    if (target.x != m_Destination.x || target.y != m_Destination.y) {
        m_Destination = target;
        m_bOnPosition = false;
        if (!m_Path.BuildPathTo(m_Position, target.x, target.y)) {
            m_Destination = D3DXVECTOR3(kUnset, kUnset, kUnset);
            return true;
        }
        m_State = UnitState::Moving;
    }
    float distance = 1.0f;
    D3DXVECTOR3 ahead;
    // Looks one unit ahead along the path and turns toward the path's direction there. The unit
    // itself is not moved.
    if (m_Path.GetPositionAtDistance(&distance, &ahead))
        m_Direction = Normalized(D3DXVECTOR3(m_Path.GetDirection().x, m_Path.GetDirection().y, 0.0f));
    return TurnToPoint(m_Position + m_Direction);
}

// Sets the heading and the model at once, with no smoothing and no change to the turn start.
void CUnit::TurnToPositionAtOnce(const D3DXVECTOR3& point)
{
    if (point == m_Position)
        return;
    m_Direction = Normalized(D3DXVECTOR3(point.x - m_Position.x, point.y - m_Position.y, 0.0f));
    m_fAngle = Heading(m_Direction);
    WriteTurnMatrix(m_fAngle);
}

void CUnit::TurnByAngle(float radians)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, radians);
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &m_Direction, &rotation);
    m_Direction = Normalized(turned);
    // Goes through UpdateTransform, so with smooth rotation on, the model follows the new
    // direction over several frames.
    UpdateTransform(m_Position.z);
}

bool CUnit::MovementPrelude(bool endAvoid)
{
    // The speed updates even while the unit is paused.
    UpdateSpeed();
    // MoveTo and FollowRoundPath pass true and leave Avoid here; FollowPath keeps Avoid as its own
    // state.
    if (endAvoid && m_State == UnitState::Avoid)
        m_State = UnitState::Moving;
    // The pause set by PushTo (0.5 s) or ResolveBlocking (0.3 s). While it runs, the caller skips
    // both the move and the transform for the frame.
    if (m_fResumeTime != 0.0f) {
        if (m_fResumeTime > static_cast<float>(m_Clock.GetTime()))
            return false;
        m_fResumeTime = 0.0f;
    }
    return true;
}

void CUnit::HandleBlocking(float stepLength, float savedDistance, const D3DXVECTOR3& savedPosition,
                           const D3DXVECTOR3& savedDirection)
{
    // Only the first colliding unit is tried. If it cannot be pushed aside, the step is undone and
    // an arc around it is started from the position before the step.
    if (!DetectCollisions() || PushLowerPriority(m_CollidingUnits.front()))
        return;
    m_fPathDistance = savedDistance;
    m_Position = savedPosition;
    m_Direction = savedDirection;
    ResolveBlocking(stepLength);
}

void CUnit::StepMoving(const D3DXVECTOR3& end, bool handleCollisions)
{
    const float savedDistance = m_fPathDistance;
    const D3DXVECTOR3 savedPosition = m_Position;
    const D3DXVECTOR3 savedDirection = m_Direction;
    const float step = static_cast<float>(m_Clock.GetFrameTime()) * m_fSpeed;
    m_fPathDistance += step;
    // A false return means the distance ran past the path's end. The unit is then placed on the
    // end, marked as arrived, and the distance reset.
    const bool ok = m_Path.GetPositionAtDistance(&m_fPathDistance, &m_Position);
    m_Direction = m_Path.GetDirection();
    if (!ok) {
        m_Position = end;
        m_bOnPosition = true;
        m_fPathDistance = 0.0f;
    }
    if (handleCollisions)
        HandleBlocking(step, savedDistance, savedPosition, savedDirection);
}

template <class Rebuild>
void CUnit::StepResolving(Rebuild rebuild, bool clearDestination, bool roundPath, bool handleCollisions)
{
    const float savedDistance = m_fPathDistance;
    const D3DXVECTOR3 savedPosition = m_Position;
    const D3DXVECTOR3 savedDirection = m_Direction;
    const float elapsed = static_cast<float>(m_Clock.GetFrameTime());
    const float step = elapsed * m_fSpeed;
    m_fPathDistance += step;
    const bool ok = m_Path.GetPositionAtDistance(&m_fPathDistance, &m_Position);
    m_Direction = m_Path.GetDirection();
    const D3DXVECTOR3 unset(kUnset, kUnset, kUnset);
    // At the arc's end the unit tries a path to its goal again. The state time is zeroed, so the
    // timer branch below fires in the same frame: the arc's end always hands back to Moving, after
    // a second rebuild.
    if (!ok) {
        if (!rebuild()) {
            m_State = UnitState::Moving;
            m_bOnPosition = false;
            if (roundPath)
                m_RoundPathCentre = m_RoundPathDestination = unset;
        }
        m_fPathDistance = 0.0f;
        m_fStateTime = 0.0f;
    }
    if (handleCollisions)
        HandleBlocking(step, savedDistance, savedPosition, savedDirection);
    m_fStateTime -= elapsed;
    if (m_fStateTime <= 0.0f) {
        const bool built = rebuild();
        m_State = UnitState::Moving;
        m_fPathDistance = 0.0f;
        m_fStateTime = 0.0f;
        // An unset destination makes the next move call see a changed target and build afresh from
        // where the unit now stands.
        if (clearDestination && built)
            m_Destination = unset;
        // An unset centre makes the next FollowRoundPath call rebuild its arc.
        if (roundPath && !built)
            m_RoundPathCentre = m_RoundPathDestination = unset;
    }
}

void CUnit::MoveTo(const D3DXVECTOR3& target)
{
    // Arrival is judged in x and y only, and returns before the speed update and the transform.
    if (target.x == m_Position.x && target.y == m_Position.y) {
        m_bOnPosition = true;
        return;
    }
    if (!MovementPrelude(true))
        return;
    const float previousHeight = m_Position.z;
    if (target.x != m_Destination.x || target.y != m_Destination.y) {
        m_Destination = target;
        m_bOnPosition = false;
        // A new line starts in Moving, but the unit does not step until the next call. A failed
        // build unsets the destination so the next call tries again.
        if (!m_Path.BuildLine(m_Position, m_Destination)) {
            m_Destination = D3DXVECTOR3(kUnset, kUnset, kUnset);
            return;
        }
        m_fPathDistance = 0.0f;
        m_State = UnitState::Moving;
    } else if (m_State == UnitState::Moving) {
        StepMoving(m_Destination, true);
    } else if (m_State == UnitState::Resolve) {
        StepResolving([this] { return m_Path.BuildLine(m_Position, m_Destination); }, true, false, true);
    }
    UpdateTransform(previousHeight);
}

void CUnit::FollowRoundPath(const D3DXVECTOR3& centre, const D3DXVECTOR3& end)
{
    if (!MovementPrelude(true))
        return;
    const float previousHeight = m_Position.z;
    // Compares the full 3-D centre and end, so a change in height alone also rebuilds the arc.
    if (centre != m_RoundPathCentre || end != m_RoundPathDestination) {
        m_RoundPathCentre = centre;
        m_RoundPathDestination = end;
        m_bOnPosition = false;
        if (!m_Path.BuildArcAround(m_Position, centre, end)) {
            m_RoundPathCentre = m_RoundPathDestination = D3DXVECTOR3(kUnset, kUnset, kUnset);
            return;
        }
        m_fPathDistance = 0.0f;
        m_State = UnitState::Moving;
    } else if (m_State == UnitState::Moving) {
        StepMoving(m_RoundPathDestination, true);
    } else if (m_State == UnitState::Resolve) {
        StepResolving([this] { return m_Path.BuildArcAround(m_Position, m_RoundPathCentre, m_RoundPathDestination); },
                      false, true, true);
    }
    UpdateTransform(previousHeight);
}

void CUnit::UpdateCrowd()
{
    const float now = static_cast<float>(m_Clock.GetTime());
    // The blocking radius scale changes by 0.25 per second, so it takes 4 s to go from 1 to 0. It
    // grows when the unit is clear and shrinks when crowded or resolving, which lets crowded units
    // come closer before DetectCollisions counts them as blocking.
    const float change = static_cast<float>(m_Clock.GetFrameTime()) * 0.25f;
    if (!m_bNearUnit && m_State != UnitState::Resolve)
        m_fRadiusScale += change;
    else
        m_fRadiusScale -= change;
    // Once the scale falls below 0.1, a one-second timer starts. Climbing back to 0.1 or more
    // cancels it.
    if (m_fRadiusScale < 0.1f && m_fShrinkTime < kEpsilon)
        m_fShrinkTime = now + 1.0f;
    if (m_fRadiusScale >= 0.1f)
        m_fShrinkTime = 0.0f;
    m_fRadiusScale = std::fmin(std::fmax(m_fRadiusScale, 0.0f), 1.0f);
    // After a full second below 0.1, and not already waiting, the unit slows to a factor of 0.5
    // plus a quarter of rand()/32767, then waits 3 s. It does not slow if any near unit is already
    // held, so two neighbours do not both give way.
    if (m_fWaitTime <= kEpsilon && m_fShrinkTime > kEpsilon && now > m_fShrinkTime) {
        m_fShrinkTime = 0.0f;
        bool anyHeld = false;
        for (const CUnit* unit : m_NearUnits)
            anyHeld = anyHeld || unit->m_bHeld;
        if (!anyHeld) {
            SlowDown(0.5f + 0.25f * static_cast<float>(std::rand()) / 32767.0f);
            m_fWaitTime = now + 3.0f;
        }
    }
    // Once the wait is over and no unit is near, the unit takes back its speed and its full
    // blocking radius.
    if (m_fWaitTime > kEpsilon && now > m_fWaitTime && !m_bNearUnit) {
        m_fWaitTime = 0.0f;
        m_fRadiusScale = 1.0f;
        RestoreMovement();
    }
}

void CUnit::FollowPath(const D3DXVECTOR3& target)
{
    if (!MovementPrelude(false))
        return;
    const bool ownCollisions = !g_EnableUnitCollisions;
    if (ownCollisions)
        UpdateCrowd();
    // The near flag read by UpdateCrowd above is the previous frame's. It is cleared here, and
    // this frame's DetectCollisions sets it again.
    m_bNearUnit = false;
    m_NearUnits.clear();
    const float previousHeight = m_Position.z;
    const float now = static_cast<float>(m_Clock.GetTime());
    const D3DXVECTOR3 unset(kUnset, kUnset, kUnset);
    // Uses an epsilon test, unlike MoveTo, so tiny drifts in a target the script recomputes do not
    // rebuild the path every frame.
    if (std::fabs(target.x - m_Destination.x) > kEpsilon || std::fabs(target.y - m_Destination.y) > kEpsilon) {
        m_Destination = target;
        m_bOnPosition = false;
        if (!m_Path.BuildPathTo(m_Position, target.x, target.y)) {
            if (m_bOutputDebugInfo) {
                static const float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
                m_DebugStrings.push_back("___Debug_Error: Failed to build path");
                CDebugInfo& overlay = CDebugInfo::GetInstance();
                m_Path.DrawMarker(overlay, m_Position, 10.0f, kRed);
                m_Path.DrawMarker(overlay, m_Destination, 10.0f, kRed);
                overlay.AddLine(m_Position, m_Destination, kRed);
            }
            m_Destination = unset;
            // A path that cannot be built is treated as arrival, so the caller does not keep
            // waiting on it.
            m_bOnPosition = true;
            return;
        }
        m_fPathDistance = 0.0f;
        m_State = UnitState::Moving;
    } else if (m_State == UnitState::Moving) {
        StepMoving(m_Destination, ownCollisions);
        if (CUnit* oncoming = FindOncomingUnit()) {
            m_State = UnitState::Avoid;
            // Only the higher priority of the pair picks a side, and gives it to the other. Both
            // then turn with the same sign about Z, which sends two units facing each other to
            // opposite sides of the line between them.
            if (m_nPriority > oncoming->m_nPriority) {
                GetSideOf(oncoming);
                oncoming->m_nSide = m_nSide;
            }
            m_fAvoidTimeLimit = now + 3.0f;
        }
    } else if (m_State == UnitState::Resolve) {
        StepResolving([this] { return m_Path.BuildPathTo(m_Position, m_Destination.x, m_Destination.y); }, true, false,
                      ownCollisions);
    } else if (m_State == UnitState::Avoid) {
        // While the other unit is still oncoming, the heading keeps turning. The unit walks
        // straight along its own direction, and the path distance still advances so it can be
        // compared with the path.
        if (FindOncomingUnit())
            RotateDirection(m_nSide == 1 ? 1.0f : -1.0f);
        const float savedDistance = m_fPathDistance;
        const D3DXVECTOR3 savedPosition = m_Position;
        const D3DXVECTOR3 savedDirection = m_Direction;
        const float step = static_cast<float>(m_Clock.GetFrameTime()) * m_fSpeed;
        m_fPathDistance += step;
        D3DXVECTOR3 onPath = m_Position;
        m_Path.GetPositionAtDistance(&m_fPathDistance, &onPath);
        m_Direction = Normalized(m_Direction);
        m_Position += step * m_Direction;
        const D3DXVECTOR3 away = m_Position - onPath;
        // Drifting more than three radii from the point where the path would be, or passing the 3
        // s limit below, ends the avoidance. The destination is unset so that the path is rebuilt
        // from the current position.
        if (D3DXVec3Length(&away) > 3.0f * m_fRadius) {
            m_Destination = unset;
            m_State = UnitState::Moving;
            m_fPathDistance = 0.0f;
            m_fAvoidTimeLimit = 0.0f;
        }
        if (ownCollisions)
            HandleBlocking(step, savedDistance, savedPosition, savedDirection);
        if (now > m_fAvoidTimeLimit) {
            m_Destination = unset;
            m_fAvoidTimeLimit = 0.0f;
            m_fPathDistance = 0.0f;
            m_State = UnitState::Moving;
        }
    }
    UpdateTransform(previousHeight);
}

void CUnit::Move()
{
    // Plain path following: no resume pause, no collisions and no destination check. m_bOnPosition
    // becomes true once the distance runs past the end, and the last direction is kept there.
    UpdateSpeed();
    m_State = UnitState::Moving;
    float distance = static_cast<float>(m_Clock.GetFrameTime()) * m_fSpeed + m_fPathDistance;
    const float previousHeight = m_Position.z;
    const bool ok = m_Path.GetPositionAtDistance(&distance, &m_Position);
    if (ok)
        m_Direction = m_Path.GetDirection();
    m_bOnPosition = !ok;
    m_fPathDistance = distance;
    UpdateTransform(previousHeight);
}

void CUnit::RotateDirection(float sign)
{
    D3DXMATRIX rotation;
    // Turns at the rotation speed times the frame time. A given sign turns the same way for every
    // unit.
    D3DXMatrixRotationZ(&rotation, sign * static_cast<float>(m_Clock.GetFrameTime()) * m_fRotationSpeed);
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &m_Direction, &rotation);
    m_Direction = Normalized(turned);
}

bool CUnit::DetectCollisions()
{
    m_CollidingUnits.clear();
    bool found = false;
    if (m_pManager) {
        // Iterates over a copy of the manager's list.
        const std::vector<CUnit*> units = m_pManager->GetUnits();
        for (CUnit* other : units) {
            if (!other || other == this)
                continue;
            const float distance = HorizontalDistance(m_Position, other->m_Position);
            // Two tests. Near means within twice the sum of the full radii; blocking uses the
            // scaled radii. For example, radii 1 and 1 at distance 3 are near (4 > 3) but not
            // blocking (2 > 3 fails). At scales of 0.5, blocking needs a distance under 1.
            if (2.0f * (other->m_fRadius + m_fRadius) > distance) {
                m_bNearUnit = true;
                m_NearUnits.insert(other);
            }
            if (other->m_fRadius * other->m_fRadiusScale + m_fRadius * m_fRadiusScale > distance) {
                found = true;
                m_CollidingUnits.push_back(other);
            }
        }
    }
    // With no collision this frame, the collision animation is switched off and a restore of the
    // normal animation is requested.
    if (!found && m_bCollisionAnimationActive) {
        m_bCollisionAnimationActive = false;
        m_bRestoreAnimation = true;
    }
    m_bCollisionDetected = found;
    return found;
}

bool CUnit::PushLowerPriority(CUnit* other)
{
    // Equal priorities push too; only a strictly higher-priority unit is never pushed.
    if (!m_bPushLowerPriority || m_nPriority < other->m_nPriority)
        return false;
    const D3DXVECTOR3 toOther =
        Normalized(D3DXVECTOR3(other->m_Position.x - m_Position.x, other->m_Position.y - m_Position.y, 0.0f));
    const float distance = HorizontalDistance(m_Position, other->m_Position);
    const D3DXVECTOR3 ahead = Normalized(D3DXVECTOR3(m_Direction.x, m_Direction.y, 0.0f));
    const float angle = AngleBetween(ahead, toOther);
    D3DXVECTOR3 side(ahead.y, -ahead.x, 0.0f);
    if (AngleBetween(side, toOther) > kPi / 2.0f)
        side = -side;
    // The other unit is moved to the point beside this unit's heading that lies exactly 1.01
    // radius sums away, keeping its distance along the heading and its side. For example, radii 1
    // and 1 with the other 1.0 ahead give touching 2.02 and across √(4.0804 − 1) ≈ 1.755.
    const float along = std::cos(angle) * distance;
    const float touching = 1.01f * (other->m_fRadius + m_fRadius);
    const float across = std::sqrt(touching * touching - along * along);
    return other->PushTo(m_Position + ahead * along + side * across);
}

bool CUnit::PushTo(const D3DXVECTOR3& point)
{
    D3DXVECTOR3 placed = point;
    if (m_bPositionFromSurface && m_pSurface)
        m_pSurface->GetSurfacePosition(placed.x, placed.y, &placed);
    // Refuses a spot that overlaps any other unit, so a push never creates a new overlap.
    if (m_pManager && m_pManager->IsPositionOverlapping(placed, this))
        return false;
    m_Position = placed;
    m_State = UnitState::Moving;
    // The pushed unit drops its path and pauses for 0.5 s; its next move call rebuilds from the
    // new spot.
    m_Destination = D3DXVECTOR3(kUnset, kUnset, kUnset);
    m_fResumeTime = static_cast<float>(m_Clock.GetTime()) + 0.5f;
    m_fPathDistance = 0.0f;
    m_fStateTime = 0.0f;
    UpdateTransform(placed.z);
    return true;
}

void CUnit::ResolveBlocking(float stepLength)
{
    CUnit* blocker = m_CollidingUnits.front();
    // A blocker that is itself resolving or avoiding passes on its own side, so both units go
    // round the same way.
    const int32_t side = blocker->m_State == UnitState::Moving ? GetSideOf(blocker) : blocker->m_nSide;
    bool ok = false;
    // Against a higher-priority blocker, the arc is set up but not stepped, and the unit waits 0.3
    // s so the blocker can go first.
    if (m_bAllowPriorityWhileResolving && blocker->m_nPriority > m_nPriority) {
        ok = BuildAvoidArc(0.0f, blocker, side);
        m_fResumeTime = static_cast<float>(m_Clock.GetTime()) + 0.3f;
    } else {
        ok = BuildAvoidArc(stepLength, blocker, side);
    }
    // Resolve is entered even when no free arc start was found. In that case the collision
    // animation is switched on, and it is asked to restore once a later arc succeeds.
    m_State = UnitState::Resolve;
    if (m_bCollisionAnimationActive && ok)
        m_bRestoreAnimation = true;
    m_bCollisionAnimationActive = !ok;
}

int32_t CUnit::GetSideOf(CUnit* other)
{
    const D3DXVECTOR3 right(m_Direction.y, -m_Direction.x, 0.0f);
    // Side 1 when the other lies within 90° of (dir.y, −dir.x), side 2 otherwise.
    m_nSide = AngleBetween(right, other->m_Position - m_Position) > kPi / 2.0f ? 2 : 1;
    return m_nSide;
}

bool CUnit::BuildAvoidArc(float stepLength, CUnit* other, int32_t side)
{
    m_fPathDistance = 0.0f;
    const float angle = AngleBetween(m_Direction, other->m_Position - m_Position);
    // Head-on (angle 0) sweeps about pi, half way round the blocker; the sweep falls to a floor of
    // 0.5 rad as the blocker moves off to the side. The random factor of 0.8 to 1.2 keeps units
    // from following identical arcs. For example, angle 0.3 gives 2.54 times 0.8 to 1.2.
    const float sweep = RandomFloat(0.8f, 1.2f) * std::fmax(0.5f, kPi - 2.0f * angle);
    const D3DXVECTOR3 fromCentre = m_Position - other->m_Position;
    // The arc runs round the blocker just outside the current distance, starting at the unit's
    // bearing from it.
    const float radius = 1.01f * D3DXVec3Length(&fromCentre);
    float startAngle = 0.0f;
    DirectionToYawPitch(Normalized(fromCentre), &startAngle, nullptr);
    m_Path.Clear();
    m_Path.SetLoop(false);
    m_Path.SetKind(PathKind::Arc);
    m_Path.SetArc(other->m_Position, radius, startAngle, sweep, side);
    // The resolve timer is half the arc's travel time. For example, radius 2, sweep 1.5 and speed
    // 3 give 0.5 s.
    m_fStateTime = radius * sweep / m_fSpeed * 0.5f;
    const D3DXVECTOR3 savedPosition = m_Position;
    const D3DXVECTOR3 savedDirection = m_Direction;
    m_fPathDistance = stepLength;
    if (m_Path.GetPositionAtDistance(&m_fPathDistance, &m_Position)) {
        m_Direction = m_Path.GetDirection();
        if (!m_pManager || !m_pManager->IsOverlappingAnyUnit(this))
            return true;
    }
    // On failure the unit's pose is restored, but its path stays the arc.
    m_fPathDistance = 0.0f;
    m_Position = savedPosition;
    m_Direction = savedDirection;
    return false;
}

CUnit* CUnit::FindOncomingUnit()
{
    if (!m_bAllowAvoidingCollisions || !m_pManager)
        return nullptr;
    CUnit* nearest = nullptr;
    float best = kUnset;
    for (CUnit* other : m_pManager->GetUnits()) {
        // Both units must allow avoiding. The nearest of the oncoming units is returned.
        if (!other || other == this || !other->m_bAllowAvoidingCollisions || !IsOncoming(other))
            continue;
        const D3DXVECTOR3 offset = other->m_Position - m_Position;
        const float distance = D3DXVec3Length(&offset);
        if (distance < best) {
            best = distance;
            nearest = other;
        }
    }
    return nearest;
}

bool CUnit::IsOncoming(const CUnit* other) const
{
    const D3DXVECTOR3 offset = other->m_Position - m_Position;
    // Oncoming means: headings opposite within 0.349 rad (20°), the other within 0.175 rad (10°)
    // of this unit's heading, and no more than ten radii away. For example, a radius of 0.5 gives
    // 5 units.
    return std::fabs(AngleBetween(m_Direction, other->m_Direction) - kPi) <= 0.34906587f &&
           AngleBetween(m_Direction, Normalized(offset)) <= 0.17453294f && D3DXVec3Length(&offset) <= 10.0f * m_fRadius;
}

bool CUnit::IsInFOV(const CUnit* other) const
{
    if (!other || other == this)
        return false;
    // The field of view is split evenly, half on each side of the heading.
    return AngleBetween(m_Direction, Normalized(other->m_Position - m_Position)) <= m_fFieldOfView * 0.5f;
}

void CUnit::SlowDown(float factor)
{
    // A unit already held or detouring keeps its first saved speed, so nested slow-downs cannot
    // save a reduced speed.
    if (m_bHeld || m_bDetouring)
        return;
    m_fSavedSpeed = m_fSpeed;
    m_bHeld = true;
    m_fSpeed *= factor;
}

void CUnit::Stop()
{
    if (m_bDetouring)
        return;
    // After SlowDown, the speed from before the slow-down is the one saved, so RestoreMovement
    // returns to it.
    if (!m_bHeld)
        m_fSavedSpeed = m_fSpeed;
    m_bHeld = true;
    m_fSpeed = 0.0f;
}

void CUnit::RestoreMovement()
{
    if (m_bHeld)
        m_fSpeed = m_fSavedSpeed;
    // Ending a detour rebuilds the path to the stored destination from where the unit now is.
    if (m_bDetouring) {
        m_Path.BuildPathTo(m_Position, m_Destination.x, m_Destination.y);
        m_State = UnitState::Moving;
        m_fPathDistance = 0.0f;
    }
    m_bHeld = false;
    m_bDetouring = false;
}

void CUnit::Avoid(const D3DXVECTOR3& sideOffset)
{
    if (m_bDetouring)
        return;
    // The detour steps sideways by the offset, then forward by one and two direction lengths. It
    // runs in Resolve with a 10 s limit, and the flag blocks a second detour and any SlowDown or
    // Stop until RestoreMovement.
    const std::vector<D3DXVECTOR3> points = {m_Position, m_Position + sideOffset, m_Position + sideOffset + m_Direction,
                                             m_Position + sideOffset + 2.0f * m_Direction};
    m_Path.BuildCustomPath(points);
    m_bDetouring = true;
    m_State = UnitState::Resolve;
    m_fPathDistance = 0.0f;
    m_fStateTime = 10.0f;
}

CUnit* CUnit::GetBlockingUnit() const
{
    return m_State == UnitState::Resolve && !m_CollidingUnits.empty() ? m_CollidingUnits.front() : nullptr;
}

void CUnit::SetPositionFromSurface(bool on)
{
    m_bPositionFromSurface = on;
    m_Path.SetFollowSurface(on);
}

bool CUnit::SetPosition(const D3DXVECTOR3& point)
{
    // The overlap is tested at the point before surface snapping. A unit that follows the surface
    // fails when there is no surface or the point has no surface below it.
    if (m_pManager && m_pManager->IsPositionOverlapping(point, this)) {
        LogBad("Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n");
        return false;
    }
    D3DXVECTOR3 placed = point;
    if (m_bPositionFromSurface && (!m_pSurface || !m_pSurface->GetSurfacePosition(point.x, point.y, &placed))) {
        LogBad("Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n");
        return false;
    }
    m_Position = placed;
    UpdateTransform(placed.z);
    return true;
}

void CUnit::ForceSetPosition(const D3DXVECTOR3& point)
{
    // Skips the overlap test, and ignores a failed surface lookup.
    m_Position = point;
    if (m_bPositionFromSurface && m_pSurface)
        m_pSurface->GetSurfacePosition(m_Position.x, m_Position.y, &m_Position);
    UpdateTransform(m_Position.z);
}

bool CUnit::PlaceAt(const D3DXVECTOR3& candidate, D3DXVECTOR3* placed)
{
    *placed = candidate;
    if (m_pManager && m_pManager->IsPositionOverlapping(candidate, this))
        return false;
    return !m_bPositionFromSurface || (m_pSurface && m_pSurface->GetSurfacePosition(candidate.x, candidate.y, placed));
}

bool CUnit::SetRandomPosition(const D3DXVECTOR3& centre, float radius)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Each try lies exactly on the circle, at the centre's height, not inside it. Ten failures
        // return false and leave the unit where it was.
        const float phi = RandomFloat(0.0f, kTwoPi);
        D3DXVECTOR3 placed;
        if (PlaceAt(D3DXVECTOR3(centre.x + std::cos(phi) * radius, centre.y + std::sin(phi) * radius, centre.z),
                    &placed)) {
            m_Position = placed;
            UpdateTransform(placed.z);
            return true;
        }
    }
    return false;
}

bool CUnit::FindRandomSurfacePosition(D3DXVECTOR3* point)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Without a ready surface, every try is skipped and the result is false. The unit is not
        // moved; only the point is written.
        if (!m_pSurface || !m_pSurface->IsInitialized())
            continue;
        const NetNode* node = m_pSurface->GetRandomNode();
        D3DXVECTOR3 placed;
        if (node && PlaceAt(node->GetPosition(), &placed)) {
            *point = placed;
            return true;
        }
    }
    return false;
}

bool CUnit::SetPositionOnPath(float distance)
{
    D3DXVECTOR3 placed;
    // The distance is passed by pointer and may come back changed. m_bOnPosition is true only when
    // it equals the path length exactly.
    if (!m_Path.GetPositionAtDistance(&distance, &placed)) {
        LogBad("Warning unable to set new path position, failed to get position from path.\n");
        return false;
    }
    if (m_pManager && m_pManager->IsPositionOverlapping(placed, this)) {
        LogBad("Warning unable to set new path position, collisions detected.\n");
        return false;
    }
    m_fPathDistance = distance;
    m_Position = placed;
    m_Direction = m_Path.GetDirection();
    m_bOnPosition = distance == m_Path.GetLength();
    if (m_bPositionFromSurface && m_pSurface)
        m_pSurface->GetSurfacePosition(m_Position.x, m_Position.y, &m_Position);
    UpdateTransform(m_Position.z);
    return true;
}

void CUnit::SetCustomPath(const std::string& name)
{
    const CPath* path = m_pManager ? m_pManager->FindCustomPath(name) : nullptr;
    if (!path) {
        LogPrintf(&g_Log, "Failed to set custom path '%s' (doesn't exist)\n", name.c_str());
        return;
    }
    // Assigns the manager's path into the unit's own path; the distance along it is left as it
    // was.
    m_Path = *path;
    m_bOnPosition = false;
}

bool CUnit::BuildIntermediatePath(const std::string& name, float* value)
{
    CPath* path = m_pManager ? m_pManager->FindCustomPath(name) : nullptr;
    if (!path) {
        LogPrintf(&g_Log, "Error at function CUnit::BuildIntermediatePath, no path with name %s.\n", name.c_str());
        LogPrintf(&g_Log, "\tUnit name: \"%s\"\n", m_strName.c_str());
        return false;
    }
    // The incoming value is passed as the blend, and the same pointer lets the path write a value
    // back. On success the unit is placed at the start of the new path.
    const float blend = *value;
    if (!m_Path.BuildIntermediatePath(m_fPathDistance, path, value, blend)) {
        LogBad("Error at function CUnit::BuildIntermediatePath failed to build path.\n");
        return false;
    }
    SetPositionOnPath(0.0f);
    return true;
}

namespace {

D3DXMATRIX ParentWorld(const Object* object)
{
    D3DXMATRIX world;
    if (object->GetParent())
        world = object->GetParent()->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&world);
    return world;
}

} // namespace

bool CUnit::LinkObject(Object* object)
{
    if (!m_pRootDummy)
        return false;
    // Linking the root dummy or one of its ancestors under the root dummy would make a loop in the
    // hierarchy, so it is refused.
    for (const Object* link = m_pRootDummy; link; link = link->GetParent())
        if (link == object) {
            LogPrintf(&g_Log,
                      "Error at function CUnit::Link object \"%s\" is the unit's root dummy or one of its "
                      "ancestors: not linked.\n",
                      object->GetName().c_str());
            return false;
        }
    D3DXMATRIX inverseRoot;
    D3DXMatrixInverse(&inverseRoot, nullptr, &m_pRootDummy->GetWorldMatrix());
    // With row vectors, world = local · parent world. The new local, local · parent world ·
    // inverse root world, keeps the object where it is in the world. It is computed before the
    // object is detached, because ParentWorld reads the current parent.
    object->SetLocalMatrix(object->GetLocalMatrix() * ParentWorld(object) * inverseRoot);
    if (object->GetParent())
        object->GetParent()->RemoveChild(object);
    m_pRootDummy->AddChild(object);
    return true;
}

bool CUnit::UnlinkObject(Object* object)
{
    Object* sceneRoot = m_pScene ? m_pScene->GetRoot() : nullptr;
    if (!sceneRoot)
        return false;
    D3DXMATRIX inverseRoot;
    // The scene root's local matrix serves as its world matrix here.
    D3DXMatrixInverse(&inverseRoot, nullptr, &sceneRoot->GetLocalMatrix());
    object->SetLocalMatrix(object->GetLocalMatrix() * ParentWorld(object) * inverseRoot);
    if (m_pRootDummy)
        m_pRootDummy->RemoveChild(object);
    sceneRoot->AddChild(object);
    return true;
}
