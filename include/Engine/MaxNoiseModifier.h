// Moves the vertices of a geometry object with coherent noise over time (the smoke): rest
// positions are captured once, and each clock frame writes rest + noise into the meshes' vertex
// copies. It owns no scene object; its distance fade reads the camera the scene publishes.
#pragma once

#include "Engine/LocalTimer.h"
#include "Engine/ObjectModifier.h"

#include <d3dx9.h>

#include <vector>

class Camera;
class CTimer;
class IMeshVertexAccess;

class MaxNoiseModifier final : public ObjectModifier
{
public:
    // One vertex: its rest position, its distance from the mesh origin and its weight.
    struct VertexRecord
    {
        float x, y, z;
        float distance;
        float weight;
    };

    // clock: the parent of the modifier's timer; null for the global frame clock.
    explicit MaxNoiseModifier(CTimer* clock = nullptr);

    // The scene's current camera, for the distance fade of every noise modifier; null for none.
    static void SetCamera(Camera* camera);
    static Camera* GetCamera();

    void SetScale(float scale) { m_fScale = scale; }
    void SetFrequency(float frequency) { m_fFrequency = frequency; }
    void SetStrength(const D3DXVECTOR3& strength) { m_Strength = strength; }
    void SetDrift(const D3DXVECTOR3& direction, float speed);
    void SetDistanceFade(bool enabled, float nearDistance, float farDistance);
    // Rebuilds the vertex records at the next apply.
    void SetSeed(float seed);
    // A changed seed or weighting rebuilds the records at the next apply.
    void SetParameters(float scale, float frequency, float seed, const D3DXVECTOR3& strength, bool weightByDistance);
    void EnableWeighting();

    // Geometry objects with vertex access only; at most once per frame of the clock.
    void Apply(Object* object) override;

    bool IsInitialised() const { return m_bInitialised; }
    float GetPhase() const { return m_fPhase; }
    float GetSeed() const { return m_fSeed; }
    const D3DXVECTOR3& GetOffset() const { return m_Offset; }
    const std::vector<std::vector<VertexRecord>>& GetVertexRecords() const { return m_Records; }

private:
    void Initialise(IMeshVertexAccess& meshes);

    float m_fScale = 1.0f;
    float m_fFrequency = 1.0f;
    float m_fSeed = 0.0f;
    D3DXVECTOR3 m_Strength{0.0f, 0.0f, 0.0f};
    std::vector<std::vector<VertexRecord>> m_Records;
    std::vector<std::vector<D3DXVECTOR3>> m_RestPositions;
    bool m_bInitialised = false;
    bool m_bRestCaptured = false;
    bool m_bWeightByDistance = false;
    float m_fPhase = 0.0f;
    CLocalTimer m_Timer;
    bool m_bFadeByDistance = false;
    float m_fNearDistance = 0.0f;
    float m_fFarDistance = 100.0f;
    float m_fLastTime = 0.0f;
    D3DXVECTOR3 m_Offset{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_DriftDirection{0.0f, 0.0f, 0.0f};
    float m_fDriftSpeed = 0.0f;
};
