// The bat flock: clones a template bat into boids by quality, binds the "Boids." tuning, steps
// the boids each frame (in sub-steps after long frames) and draws box, obstacles and bats. It owns
// its boids, obstacles and the bats it took out of the scene, never the template or other clones.
#pragma once

#include "Boid.h"

#include "Engine/LocalTimer.h"
#include "Engine/QueryPerformanceTimer.h"

#include <d3dx9.h>

#include <memory>
#include <string>
#include <vector>

class GeomObject;
class IObstacle;
class Material;
class Scene;

namespace TuningControl {
class TuningControl;
}

class BoidArea
{
public:
    // frameClock: the clock whose frame length drives the updates (null: the frame clock);
    // measuringTimer: the clock that times one step (null: the area's performance timer).
    BoidArea(Scene* scene, TuningControl::TuningControl* tuning, int quality, const std::string& templateName,
             const std::string& areaName, CTimer* frameClock = nullptr, CTimer* measuringTimer = nullptr);
    // Removes the area's tuning links, all of which name the area as their owner, and deletes the
    // boids, the obstacles and the bats it took over.
    ~BoidArea();
    BoidArea(const BoidArea&) = delete;
    BoidArea& operator=(const BoidArea&) = delete;

    // One frame of the flock, from the flock clock's frame length.
    void Update();
    // Restarts every boid's wing animation at a new random speed.
    void StartWingAnimations();
    // The box's twelve edges in the debug overlay.
    void OutputDebugInfo();
    void DrawObstacles();
    void AddCylinderObstacle(const std::string& objectName);
    // A boid for an existing clone, placed at random in the box; null when either is missing.
    Boid* AddBoid(const std::string& geometryName, const std::string& objectName);
    void EnableNoise();
    // Takes the boids' objects out of the scene for the bat pass and turns their own materials off.
    void TakeOverBats(const std::vector<Boid*>& boids);
    // The bat pass: every bat blended with the shared material, taking them over on the first call.
    void RenderBats();

    // The lengths of the steps of one frame: one step unless smoothed and longer than the
    // maximum delta; never more than maximumUpdates steps.
    static std::vector<float> SplitFrame(float frameTime, bool smoothed, float maximumDelta, int maximumUpdates);
    // The wing speeds as the boids are made: the minimum at least 0, the maximum above it.
    static void CorrectWingWaveSpeeds(float* minimum, float* maximum);

    const D3DXVECTOR3& GetAreaPosition() const { return m_AreaPosition; }
    void SetAreaPosition(const D3DXVECTOR3& position) { m_AreaPosition = position; }
    const D3DXVECTOR3& GetAreaDimension() const { return m_AreaDimension; }
    void SetAreaDimension(const D3DXVECTOR3& dimension) { m_AreaDimension = dimension; }
    const D3DXVECTOR3& GetCenterOfMass() const { return m_CenterOfMass; }
    unsigned GetNumBoids() const { return static_cast<unsigned>(m_Boids.size()); }
    // Null outside the list.
    Boid* GetBoid(unsigned index) const;
    unsigned GetNumObstacles() const { return static_cast<unsigned>(m_Obstacles.size()); }
    IObstacle* GetObstacle(unsigned index) const;
    std::vector<Boid*> GetBoids() const;
    CTimer* GetFrameClock() { return &m_FlockClock; }
    bool IsSmoothedUpdate() const { return m_bSmoothedUpdate; }
    float GetMaximumUpdateDelta() const { return m_fMaxUpdateDelta; }
    int GetMaximumUpdates() const { return m_nMaxUpdates; }
    float GetWingWaveSpeedMin() const { return m_fWingWaveSpeedMin; }
    float GetWingWaveSpeedMax() const { return m_fWingWaveSpeedMax; }
    const std::vector<GeomObject*>& GetDrawnBats() const { return m_DrawnBats; }
    Material* GetSharedMaterial() const { return m_pSharedMaterial; }

private:
    void CreateBoids();
    void LoadTuning();
    // One step: the centre of mass, then every boid in order.
    void Step(float dt);
    // A boid for the clone, at a random point of the box, appended.
    Boid* AppendBoid(GeomObject* geometry, Object* object);
    std::string BoxKey(const char* prefix, const char* axis) const;
    // Links the path to the setter of every boid.
    void Link(const std::string& path, void (Boid::*setter)(float));

    Scene* m_pScene;
    std::vector<std::unique_ptr<Boid>> m_Boids;
    D3DXVECTOR3 m_AreaPosition{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_AreaDimension{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_CenterOfMass{0.0f, 0.0f, 0.0f};
    std::vector<std::unique_ptr<IObstacle>> m_Obstacles;
    CQueryPerformanceTimer m_OwnMeasuringTimer;
    CTimer* m_pMeasuringTimer;
    CLocalTimer m_FlockClock;
    bool m_bMeasureAgain = true;
    bool m_bSmoothedUpdate = false;
    float m_fMeasuredStepTime = 0.0f;
    float m_fMaxUpdateDelta = 0.1f;
    int m_nMaxUpdates = 10;
    TuningControl::TuningControl* m_pTuning;
    int m_nQuality;
    std::string m_strTemplateName;
    std::vector<GeomObject*> m_DrawnBats;
    Material* m_pSharedMaterial = nullptr;
    std::string m_strKeySuffix;
    float m_fWingWaveSpeedMin = 0.0f;
    float m_fWingWaveSpeedMax = 0.0f;
};
