/*
 * Steers and poses one bat. Update runs five steering rules in a fixed order. Each rule adds a
 * unit correction scaled by its factor and dt, then renormalises the direction. After the rules,
 * vertical movement is damped and the bat moves at its speed. Every call, moved or not, ends in
 * UpdateMatrix, which turns the direction, a smoothed roll from the turn angle and optional noise
 * into the scene object's matrix.
 */
#include "Boid.h"

#include "BoidArea.h"

#include "Engine/GeomObject.h"
#include "Engine/Obstacle.h"
#include "Engine/PerlinNoise.h"
#include "Engine/RandomFloat.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRollKeep = 0.97f;
constexpr float kRollTake = 0.03f;

D3DXVECTOR3 Normalised(const D3DXVECTOR3& vector)
{
    const float length = D3DXVec3Length(&vector);
    // A zero vector stays zero instead of being divided by zero. Because of this, a bat sitting
    // exactly on the centre of mass or an obstacle centre gets no pull.
    return length > 0.0f ? vector / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

bool IsZero(const D3DXVECTOR3& vector)
{
    return vector.x == 0.0f && vector.y == 0.0f && vector.z == 0.0f;
}

// Each component from -1 to 1, x drawn first.
D3DXVECTOR3 RandomStartPosition()
{
    D3DXVECTOR3 position;
    position.x = RandomFloat(-1.0f, 1.0f);
    position.y = RandomFloat(-1.0f, 1.0f);
    position.z = RandomFloat(-1.0f, 1.0f);
    return position;
}

float RandomUnit()
{
    return 2.0f * static_cast<float>(std::rand() / 32767.0) - 1.0f;
}

// Drawn z first, then y, then x; normalised.
D3DXVECTOR3 RandomStartDirection()
{
    D3DXVECTOR3 direction;
    direction.z = RandomUnit();
    direction.y = RandomUnit();
    direction.x = RandomUnit();
    return Normalised(direction);
}

} // namespace

Boid::Boid(GeomObject* geometry, Object* object, BoidArea* area)
    : m_pGeometry(geometry), m_pObject(object), m_Position(RandomStartPosition()), m_Direction(RandomStartDirection()),
      m_PreviousDirection(m_Direction), m_pArea(area), m_NoiseClock(1.0f, 0.0f, area->GetFrameClock())
{
    // A random start between 0 and 1000 seconds puts each bat's wobble out of phase with the
    // others.
    m_NoiseClock.SetTime(static_cast<float>(std::rand() / 32767.0 * 1000.0));
}

void Boid::SetDirection(const D3DXVECTOR3& direction)
{
    m_Direction = Normalised(direction);
}

void Boid::SetRoll(float strength, float maximumAngle)
{
    m_fRollStrength = strength;
    m_fMaxRollAngle = maximumAngle;
}

void Boid::Update(float dt)
{
    // With no delay and dt 0, the delay stays 0, which is not below 0. So a zero step only
    // recomputes the pose. A positive delay runs out on the step that takes it below zero, and
    // that step steers and moves with its full dt.
    m_fDelay -= dt;
    if (m_fDelay < 0.0f) {
        m_fDelay = 0.0f;
        SteerToCenterOfMass(dt);
        SteerAwayFromNeighbours(dt);
        SteerIntoArea(dt);
        AlignWithNeighbours(dt);
        AvoidObstacles(dt);
        // Shrinking z before the final normalisation leans every step toward level flight.
        m_Direction.z *= m_fVerticalMovementFactor;
        m_Direction = Normalised(m_Direction);
        m_Position += m_Direction * m_fSpeed * dt;
    }
    UpdateMatrix();
}

void Boid::SteerToCenterOfMass(float dt)
{
    // Steering rules run one after another, so each later rule starts from the direction the
    // earlier ones left.
    m_Direction += Normalised(m_pArea->GetCenterOfMass() - m_Position) * m_fCenterOfMassFactor * dt;
    m_Direction = Normalised(m_Direction);
}

void Boid::SteerAwayFromNeighbours(float dt)
{
    D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
    // Neighbours read their current positions. In BoidArea::Step, bats earlier in the list have
    // already moved this step.
    for (unsigned i = 0; i < m_pArea->GetNumBoids(); ++i) {
        const Boid* other = m_pArea->GetBoid(i);
        if (other == this)
            continue;
        const D3DXVECTOR3 offset = other->m_Position - m_Position;
        const float distance = D3DXVec3Length(&offset);
        // Each neighbour adds its unit offset divided by its distance, so a closer bat weighs
        // more. For example, one at distance 10 adds 0.1, one at distance 50 adds 0.02. A bat at
        // the very same spot is left out.
        if (distance <= m_fCollisionCheckRadius && distance > 0.0f)
            sum += Normalised(offset) / distance;
    }
    if (IsZero(sum))
        return;
    m_Direction += -Normalised(sum) * m_fCollisionFactor * dt;
    m_Direction = Normalised(m_Direction);
}

void Boid::SteerIntoArea(float dt)
{
    const D3DXVECTOR3& centre = m_pArea->GetAreaPosition();
    const D3DXVECTOR3& size = m_pArea->GetAreaDimension();
    bool inside = true;
    for (int axis = 0; axis < 3; ++axis) {
        const float c = static_cast<const float*>(centre)[axis];
        const float half = static_cast<const float*>(size)[axis] / 2.0f;
        const float p = static_cast<const float*>(m_Position)[axis];
        // The box is open: a position exactly on a face counts as outside and gets pulled toward
        // the centre.
        inside = inside && c - half < p && p < c + half;
    }
    if (inside)
        return;
    m_Direction += Normalised(centre - m_Position) * m_fAreaFactor * dt;
    m_Direction = Normalised(m_Direction);
}

void Boid::AlignWithNeighbours(float dt)
{
    D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
    for (unsigned i = 0; i < m_pArea->GetNumBoids(); ++i) {
        const Boid* other = m_pArea->GetBoid(i);
        if (other == this)
            continue;
        const D3DXVECTOR3 offset = other->m_Position - m_Position;
        // Unlike separation, this includes a neighbour at distance 0 and sums directions, not
        // offsets.
        if (D3DXVec3Length(&offset) <= m_fFlockDirectionCheckRadius)
            sum += other->m_Direction;
    }
    if (IsZero(sum))
        return;
    m_Direction += Normalised(sum) * m_fFlockDirectionFactor * dt;
    m_Direction = Normalised(m_Direction);
}

void Boid::AvoidObstacles(float dt)
{
    for (unsigned i = 0; i < m_pArea->GetNumObstacles(); ++i) {
        IObstacle* obstacle = m_pArea->GetObstacle(i);
        // Within the check distance, the obstacle's avoid direction is added. Within a third of
        // it, a second push straight away from the obstacle's centre follows, so a close bat is
        // corrected twice.
        if (obstacle->Distance(m_Position) <= m_fObstacleCheckDistance) {
            D3DXVECTOR3 avoid;
            obstacle->GetAvoidDirection(&avoid, m_Position, m_Direction);
            m_Direction += Normalised(avoid) * m_fObstacleCorrectionFactor * dt;
            m_Direction = Normalised(m_Direction);
        }
        if (obstacle->Distance(m_Position) <= m_fObstacleCheckDistance / 3.0f) {
            m_Direction += Normalised(m_Position - obstacle->GetCenter()) * m_fObstacleCorrectionFactor * dt;
            m_Direction = Normalised(m_Direction);
        }
    }
}

void Boid::UpdateMatrix()
{
    D3DXVECTOR3 turn;
    D3DXVec3Cross(&turn, &m_Direction, &m_PreviousDirection);
    const float sign = turn.z < 0.0f ? -1.0f : 1.0f;
    // Gives the signed turn about the vertical between frames. For example, previous (1,0,0) and
    // current (0,1,0) give the cross product (0,0,-1), sign -1, dot 0, and atan2(-1, 0) = -π/2.
    const float angle = std::atan2(sign * D3DXVec3Length(&turn), D3DXVec3Dot(&m_Direction, &m_PreviousDirection));

    const float limit = m_fMaxRollAngle * kDegreesToRadians;
    float target = angle * m_fRollStrength;
    if (target < -limit)
        target = -limit;
    // The target is the turn times the strength, clamped to ±limit. With strength 1 and a 30°
    // limit, -π/2 becomes about -0.524 rad.
    if (target > limit)
        target = limit;
    // Exponential smoothing: from a roll of 0, that target gives about -0.0157 on the first frame
    // and approaches it over later frames.
    m_fRoll = m_fRoll * kRollKeep + target * kRollTake;
    m_PreviousDirection = m_Direction;

    m_Translation = m_Position;
    if (m_bNoise) {
        const float t = static_cast<float>(m_NoiseClock.GetTime());
        const float fx = t * m_NoiseFrequency.x;
        const float fy = t * m_NoiseFrequency.y;
        const float fz = t * m_NoiseFrequency.z;
        // Each axis samples the noise along the diagonal (f, f, f), with its own frequency and
        // scale.
        m_Translation.x += PerlinNoise3D(fx, fx, fx) * m_NoiseScale.x;
        m_Translation.y += PerlinNoise3D(fy, fy, fy) * m_NoiseScale.y;
        m_Translation.z += PerlinNoise3D(fz, fz, fz) * m_NoiseScale.z;
    }

    // direction x (0, 0, 1); straight up or down there is none, and the last one stays.
    const D3DXVECTOR3 right = Normalised(D3DXVECTOR3(m_Direction.y, -m_Direction.x, 0.0f));
    if (!IsZero(right))
        m_Right = right;
    D3DXVECTOR3 up;
    // Up is right × direction, which completes a right-handed frame with the kept right axis.
    D3DXVec3Cross(&up, &m_Right, &m_Direction);
    up = Normalised(up);

    // Rows right, direction and up: the inverse of the orthonormal matrix with them as columns.
    const D3DXMATRIX orientation(m_Right.x, m_Right.y, m_Right.z, 0.0f, m_Direction.x, m_Direction.y, m_Direction.z,
                                 0.0f, up.x, up.y, up.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    D3DXMATRIX roll;
    // A roll strength of 0 disables roll even when SetRollAngle left a nonzero angle.
    if (std::fabs(m_fRoll) > 0.0f && m_fRollStrength > 0.0f)
        D3DXMatrixRotationY(&roll, m_fRoll);
    else
        D3DXMatrixIdentity(&roll);
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, m_fScale, m_fScale, m_fScale);
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, m_Translation.x, m_Translation.y, m_Translation.z);
    // The model's Y axis is placed along the flight direction, so the Y rotation rolls around the
    // flight path. Roll, orientation, scale and translation apply in that order. Without a scene
    // object, nothing is written.
    if (m_pObject)
        m_pObject->SetLocalMatrix(roll * orientation * scaling * translation);
}
