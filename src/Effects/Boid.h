// One bat of the bat flock: its flight direction steered by five rules (centre of mass,
// separation, area, alignment, obstacles), its movement, and the pose it writes into its scene
// object. Its area owns it and updates it; it never touches the wing animation or the scene.
#pragma once

#include "Engine/LocalTimer.h"

#include <d3dx9.h>

class BoidArea;
class GeomObject;
class Object;

class Boid
{
public:
    // Position and direction drawn from rand(); the noise clock runs over the area's frame clock.
    Boid(GeomObject* geometry, Object* object, BoidArea* area);
    Boid(const Boid&) = delete;
    Boid& operator=(const Boid&) = delete;

    // One step of dt seconds (0 is allowed): steer and move unless delayed, then the pose.
    void Update(float dt);

    const D3DXVECTOR3& GetPosition() const { return m_Position; }
    void SetPosition(const D3DXVECTOR3& position) { m_Position = position; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    const D3DXVECTOR3& GetPreviousDirection() const { return m_PreviousDirection; }
    // Normalised; a zero vector stays zero.
    void SetDirection(const D3DXVECTOR3& direction);
    float GetRoll() const { return m_fRoll; }
    void SetRollAngle(float roll) { m_fRoll = roll; }
    GeomObject* GetGeometryObject() const { return m_pGeometry; }
    Object* GetSceneObject() const { return m_pObject; }
    // The translation of the last pose: the position, plus the wobble when noise is on.
    const D3DXVECTOR3& GetTranslation() const { return m_Translation; }

    void SetDelay(float seconds) { m_fDelay = seconds; }
    void EnableNoise() { m_bNoise = true; }
    void SetNoiseScale(const D3DXVECTOR3& scale) { m_NoiseScale = scale; }
    void SetNoiseFrequency(const D3DXVECTOR3& frequency) { m_NoiseFrequency = frequency; }
    // strength: roll target per radian of turn; maximumAngle: the target's limit in degrees.
    void SetRoll(float strength, float maximumAngle);

    void SetSpeed(float speed) { m_fSpeed = speed; }
    void SetScale(float scale) { m_fScale = scale; }
    void SetCenterOfMassFactor(float factor) { m_fCenterOfMassFactor = factor; }
    void SetFlockSpeedFactor(float factor) { m_fFlockSpeedFactor = factor; }
    void SetCollisionFactor(float factor) { m_fCollisionFactor = factor; }
    void SetCollisionCheckRadius(float radius) { m_fCollisionCheckRadius = radius; }
    void SetAreaFactor(float factor) { m_fAreaFactor = factor; }
    void SetFlockDirectionFactor(float factor) { m_fFlockDirectionFactor = factor; }
    void SetFlockDirectionCheckRadius(float radius) { m_fFlockDirectionCheckRadius = radius; }
    void SetObstacleCorrectionFactor(float factor) { m_fObstacleCorrectionFactor = factor; }
    void SetObstacleCheckDistance(float distance) { m_fObstacleCheckDistance = distance; }
    void SetVerticalMovementFactor(float factor) { m_fVerticalMovementFactor = factor; }

    // The pose from the current position, direction and roll, given to the scene object.
    void UpdateMatrix();

private:
    void SteerToCenterOfMass(float dt);
    void SteerAwayFromNeighbours(float dt);
    void SteerIntoArea(float dt);
    void AlignWithNeighbours(float dt);
    void AvoidObstacles(float dt);

    GeomObject* m_pGeometry;
    Object* m_pObject;
    D3DXVECTOR3 m_Position;
    D3DXVECTOR3 m_Direction;
    D3DXVECTOR3 m_PreviousDirection;
    float m_fRoll = 0.0f;
    float m_fSpeed = 100.0f;
    BoidArea* m_pArea;
    float m_fCenterOfMassFactor = 1.0f;
    float m_fFlockSpeedFactor = 1.0f;
    float m_fCollisionFactor = 1.0f;
    float m_fCollisionCheckRadius = 100.0f;
    float m_fAreaFactor = 1.0f;
    float m_fFlockDirectionFactor = 1.0f;
    float m_fFlockDirectionCheckRadius = 150.0f;
    float m_fObstacleCorrectionFactor = 1.0f;
    float m_fObstacleCheckDistance = 100.0f;
    float m_fVerticalMovementFactor = 0.98f;
    float m_fDelay = 0.0f;
    CLocalTimer m_NoiseClock;
    D3DXVECTOR3 m_NoiseScale{1.0f, 1.0f, 1.0f};
    D3DXVECTOR3 m_NoiseFrequency{1.0f, 1.0f, 1.0f};
    bool m_bNoise = false;
    float m_fScale = 1.0f;
    float m_fMaxRollAngle = 0.0f;
    float m_fRollStrength = 0.0f;
    // The right axis of the last pose: kept for a flight straight up or down, which has none.
    D3DXVECTOR3 m_Right{1.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Translation{0.0f, 0.0f, 0.0f};
};
