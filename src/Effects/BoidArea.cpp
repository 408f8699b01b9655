/*
 * Owns a flock of Boids inside a tuned box and drives it. The constructor reads the box and the
 * per-quality count from the tuning, clones a template bat in the scene for each boid, and links
 * tuning parameters to setters that act on every boid. Update times one zero step when asked to,
 * splits the frame time into steps, and computes the centre of mass before each step updates the
 * boids in order. RenderBats takes the bats out of the scene on first use and draws them with one
 * shared material under alpha blending; the destructor unlinks and deletes them.
 */
#include "BoidArea.h"

#include "DebugInfo.h"
#include "Engine/CylinderObstacle.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/RandomFloat.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "TuningControl/TuningControl.h"

#include <algorithm>
#include <cstdio>

namespace {

// A random point of the box centre ± half the size, x drawn first.
D3DXVECTOR3 RandomPointIn(const D3DXVECTOR3& centre, const D3DXVECTOR3& size)
{
    D3DXVECTOR3 point;
    point.x = RandomFloat(centre.x - size.x * 0.5f, centre.x + size.x * 0.5f);
    point.y = RandomFloat(centre.y - size.y * 0.5f, centre.y + size.y * 0.5f);
    point.z = RandomFloat(centre.z - size.z * 0.5f, centre.z + size.z * 0.5f);
    return point;
}

} // namespace

BoidArea::BoidArea(Scene* scene, TuningControl::TuningControl* tuning, int quality, const std::string& templateName,
                   const std::string& areaName, CTimer* frameClock, CTimer* measuringTimer)
    : m_pScene(scene), m_pMeasuringTimer(measuringTimer ? measuringTimer : &m_OwnMeasuringTimer),
      m_FlockClock(1.0f, 0.0f, frameClock ? frameClock : GetGlobalTimer()), m_pTuning(tuning), m_nQuality(quality),
      m_strTemplateName(templateName), m_strKeySuffix(areaName.empty() ? std::string() : areaName + ".")
{
    m_FlockClock.SetTime(0.0f);
    // CreateBoids registers the box and count parameters and fills m_Boids before LoadTuning links
    // the lambdas that act on those boids.
    CreateBoids();
    LoadTuning();
}

BoidArea::~BoidArea()
{
    // Every link was registered with this as its owner. Removing them first means no lambda that
    // captured this runs after the area is gone.
    m_pTuning->RemoveLinksOf(this);
    // Bats taken over by RenderBats were released from the scene, so the area detaches and deletes
    // them itself.
    for (GeomObject* bat : m_DrawnBats) {
        if (Object* parent = bat->GetParent())
            parent->RemoveChild(bat);
        delete bat;
    }
}

std::string BoidArea::BoxKey(const char* prefix, const char* axis) const
{
    return std::string(prefix) + m_strKeySuffix + axis;
}

void BoidArea::CorrectWingWaveSpeeds(float* minimum, float* maximum)
{
    *minimum = std::max(0.0f, *minimum);
    if (*minimum > *maximum)
        *maximum = *minimum + 0.01f;
}

void BoidArea::CreateBoids()
{
    static const char* const kAxes[3] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        static_cast<float*>(m_AreaPosition)[axis] =
            *m_pTuning->RegisterParameter(0.0f, BoxKey("Boids.AreaPosition.", kAxes[axis]));
        static_cast<float*>(m_AreaDimension)[axis] =
            *m_pTuning->RegisterParameter(0.0f, BoxKey("Boids.AreaDimension.", kAxes[axis]));
    }

    float counts[5];
    for (int i = 0; i < 5; ++i)
        counts[i] =
            *m_pTuning->RegisterParameter(3.0f * static_cast<float>(i + 1), "Boids.NumBoids_" + std::to_string(i + 1));
    // Quality 0 to 4 picks "Boids.NumBoids_1" to "_5", which default to 3, 6, 9, 12 and 15. Any
    // other quality gives no boids, and a negative or fractional count is clamped to 0 or
    // truncated.
    const int count = m_nQuality >= 0 && m_nQuality <= 4 ? static_cast<int>(std::max(0.0f, counts[m_nQuality])) : 0;

    GeomObject* bat = m_pScene->FindGeomObject(m_strTemplateName);

    // Registered before the template check, so the wing-speed parameters exist even when no bat is
    // found.
    m_fWingWaveSpeedMin = *m_pTuning->RegisterParameter(4.0f, "Boids.WingWaveSpeed.Min");
    m_fWingWaveSpeedMax = *m_pTuning->RegisterParameter(5.0f, "Boids.WingWaveSpeed.Max");
    CorrectWingWaveSpeeds(&m_fWingWaveSpeedMin, &m_fWingWaveSpeedMax);

    if (!bat) {
        LogPrintf(&g_Log, "Error while generating boids. no bat instance with name '%s'.\n", m_strTemplateName.c_str());
        return;
    }

    int counter = 1;
    for (int i = 0; i < count; ++i) {
        char suffix[32];
        std::string name;
        // One counter runs across all boids and skips names already in the scene. If "Bat_clone01"
        // exists, the next name tried is "Bat_clone02". From 100 on, the number takes three
        // digits.
        do {
            std::snprintf(suffix, sizeof suffix, "_clone%02i", counter++);
            name = m_strTemplateName + suffix;
        } while (m_pScene->FindObject(name, Object::TypeObject));

        if (GeomObject* clone = bat->Clone(suffix, m_pScene, nullptr, false, true, true, true))
            clone->SetVisible(true, true);
        // The clone is found again by name. If it or its object is missing, the boid is skipped,
        // and the counter has still advanced.
        GeomObject* geometry = m_pScene->FindGeomObject(name);
        Object* object = m_pScene->FindObject(name, Object::TypeObject);
        if (!geometry || !object)
            continue;

        AppendBoid(geometry, object);
        geometry->PlayMeshAnimation(0, static_cast<unsigned>(bat->GetFrameTime() * 1000.0f * 30.0f), 0,
                                    RandomFloat(m_fWingWaveSpeedMin, m_fWingWaveSpeedMax), -1, false);
        D3DXVECTOR3 direction;
        direction.y = RandomFloat(-1.0f, 1.0f);
        direction.x = RandomFloat(-1.0f, 1.0f);
        direction.z = 0.1f;
        // Overrides the direction the Boid constructor drew. Normalising x and y with z fixed at
        // 0.1 gives a slight upward tilt.
        m_Boids.back()->SetDirection(direction);
    }

    // The template is hidden only after every clone has been made visible, and only when it was
    // found.
    bat->SetVisible(false, true);
}

Boid* BoidArea::AppendBoid(GeomObject* geometry, Object* object)
{
    m_Boids.push_back(std::make_unique<Boid>(geometry, object, this));
    // Replaces the -1 to 1 start position from the Boid constructor with a point inside the tuned
    // box.
    m_Boids.back()->SetPosition(RandomPointIn(m_AreaPosition, m_AreaDimension));
    // A larger flock makes a step slower, so the next Update times it again.
    m_bMeasureAgain = true;
    return m_Boids.back().get();
}

void BoidArea::Link(const std::string& path, void (Boid::*setter)(float))
{
    m_pTuning->AddParameterLink(
        path,
        [this, setter](float value) {
            // Calls the member setter on every boid present when the value changes.
            for (const std::unique_ptr<Boid>& boid : m_Boids)
                (boid.get()->*setter)(value);
        },
        this);
}

void BoidArea::LoadTuning()
{
    TuningControl::TuningControl& tuning = *m_pTuning;
    tuning.AddParameterLink(
        "Boids.SetUsageSmoothedUpdate", [this](float value) { m_bSmoothedUpdate = value != 0.0f; }, this);
    tuning.AddParameterLink(
        "Boids.MaxUpdateDelta",
        [this](float value) {
            m_fMaxUpdateDelta = value;
            // A new delta is raised again to at least twice the measured step time by the next
            // Update.
            m_bMeasureAgain = true;
        },
        this);
    tuning.AddParameterLink(
        "Boids.MaxUpdates",
        [this](float value) {
            m_nMaxUpdates = static_cast<int>(value);
            // At least one update, so SplitFrame never divides by zero or returns no step.
            if (m_nMaxUpdates <= 0)
                m_nMaxUpdates = 1;
        },
        this);

    Link("Boids.SetToAll.CenterOfMassFactor", &Boid::SetCenterOfMassFactor);
    Link("Boids.SetToAll.FlockSpeedFactor", &Boid::SetFlockSpeedFactor);
    Link("Boids.SetToAll.CollisionFactor", &Boid::SetCollisionFactor);
    Link("Boids.SetToAll.CollisionCheckRadius", &Boid::SetCollisionCheckRadius);
    Link("Boids.SetToAll.AreaDimensionsFactor", &Boid::SetAreaFactor);
    Link("Boids.SetToAll.FlockDirectionFactor", &Boid::SetFlockDirectionFactor);
    Link("Boids.SetToAll.FlockDirectionCheckRadius", &Boid::SetFlockDirectionCheckRadius);
    Link("Boids.SetToAll.ZAxizMovementFactor", &Boid::SetVerticalMovementFactor);
    Link("Boids.SetToAll.ObstacleCheckDistance", &Boid::SetObstacleCheckDistance);
    Link("Boids.SetToAll.ObstacleCorrectionFactor", &Boid::SetObstacleCorrectionFactor);
    Link("Boids.SetToAll.Speed", &Boid::SetSpeed);
    Link("Boids.SetToAll.Scale", &Boid::SetScale);

    const std::string px = BoxKey("Boids.AreaPosition.", "x"), py = BoxKey("Boids.AreaPosition.", "y"),
                      pz = BoxKey("Boids.AreaPosition.", "z");
    tuning.AddParameterLink3(
        px, py, pz, [this](float x, float y, float z) { m_AreaPosition = D3DXVECTOR3(x, y, z); }, this);
    const std::string dx = BoxKey("Boids.AreaDimension.", "x"), dy = BoxKey("Boids.AreaDimension.", "y"),
                      dz = BoxKey("Boids.AreaDimension.", "z");
    tuning.AddParameterLink3(
        dx, dy, dz, [this](float x, float y, float z) { m_AreaDimension = D3DXVECTOR3(x, y, z); }, this);

    tuning.AddParameterLink3(
        "Boids.Noise.Scale.x", "Boids.Noise.Scale.y", "Boids.Noise.Scale.z",
        [this](float x, float y, float z) {
            for (const std::unique_ptr<Boid>& boid : m_Boids)
                boid->SetNoiseScale(D3DXVECTOR3(x, y, z));
        },
        this);
    tuning.AddParameterLink3(
        "Boids.Noise.Frequency.x", "Boids.Noise.Frequency.y", "Boids.Noise.Frequency.z",
        [this](float x, float y, float z) {
            for (const std::unique_ptr<Boid>& boid : m_Boids)
                boid->SetNoiseFrequency(D3DXVECTOR3(x, y, z));
        },
        this);

    tuning.AddParameterLink2(
        "Boids.WingWaveSpeed.Min", "Boids.WingWaveSpeed.Max",
        [this](float minimum, float maximum) {
            m_fWingWaveSpeedMin = minimum;
            m_fWingWaveSpeedMax = maximum;
            for (const std::unique_ptr<Boid>& boid : m_Boids)
                if (GeomObject* geometry = boid->GetGeometryObject())
                    geometry->GetMeshTrack().GetClock().SetSpeed(RandomFloat(minimum, maximum));
        },
        this);

    tuning.AddParameterLink2(
        "Boids.Roll.Strength", "Boids.Roll.MaxAngle",
        [this](float strength, float angle) {
            for (const std::unique_ptr<Boid>& boid : m_Boids)
                boid->SetRoll(strength, angle);
        },
        this);
}

std::vector<float> BoidArea::SplitFrame(float frameTime, bool smoothed, float maximumDelta, int maximumUpdates)
{
    if (!smoothed || frameTime <= maximumDelta)
        return {frameTime};
    // Compared before truncating, so that a zero delta gives the most steps.
    const float ratio = frameTime / maximumDelta;
    // For example, frame time 0.05, delta 0.02 and at most 5 updates give a ratio of 2.5 and steps
    // 0.02, 0.02 and 0.01. Frame time 0.2 gives a ratio of 10, so five even steps of 0.04 instead.
    if (ratio > static_cast<float>(maximumUpdates))
        return std::vector<float>(static_cast<std::size_t>(maximumUpdates),
                                  frameTime / static_cast<float>(maximumUpdates));
    const int count = static_cast<int>(ratio);
    std::vector<float> steps(static_cast<std::size_t>(count), maximumDelta);
    // The remainder comes last and can be zero, such as 0.04 over 0.02. With no delay left, that
    // step only recomputes the poses.
    steps.push_back(frameTime - static_cast<float>(count) * maximumDelta);
    return steps;
}

void BoidArea::Update()
{
    if (m_bMeasureAgain) {
        const double before = m_pMeasuringTimer->GetTime();
        // A zero step moves no bat without a delay, but it costs the centre of mass and every
        // pose.
        Step(0.0f);
        const double after = m_pMeasuringTimer->GetTime();
        m_fMeasuredStepTime = static_cast<float>(after - before);
        // The delta is only ever raised: a measured step of 0.004 sets a floor of 0.008, so the
        // split never asks for steps much shorter than a step takes.
        m_fMaxUpdateDelta = std::max(m_fMaxUpdateDelta, 2.0f * m_fMeasuredStepTime);
        m_bMeasureAgain = false;
    }
    const float frameTime = static_cast<float>(m_FlockClock.GetFrameTime());
    for (float dt : SplitFrame(frameTime, m_bSmoothedUpdate, m_fMaxUpdateDelta, m_nMaxUpdates))
        Step(dt);
}

void BoidArea::Step(float dt)
{
    if (!m_Boids.empty()) {
        D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
        for (const std::unique_ptr<Boid>& boid : m_Boids)
            sum += boid->GetPosition();
        // Computed once before any bat moves, so every bat in the step steers to the same centre.
        // An empty flock keeps the previous centre.
        m_CenterOfMass = sum / static_cast<float>(m_Boids.size());
    }
    for (const std::unique_ptr<Boid>& boid : m_Boids)
        boid->Update(dt);
}

void BoidArea::StartWingAnimations()
{
    for (const std::unique_ptr<Boid>& boid : m_Boids)
        if (GeomObject* geometry = boid->GetGeometryObject())
            geometry->PlayMeshAnimation(0, static_cast<unsigned>(geometry->GetFrameTime() * 18000.0f), 0,
                                        RandomFloat(m_fWingWaveSpeedMin, m_fWingWaveSpeedMax), -1, false);
}

void BoidArea::OutputDebugInfo()
{
    CDebugInfo& debug = CDebugInfo::GetInstance();
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const D3DXVECTOR3 low = m_AreaPosition - m_AreaDimension * 0.5f;
    const D3DXVECTOR3 high = m_AreaPosition + m_AreaDimension * 0.5f;
    const D3DXVECTOR3 bottom[4] = {
        {low.x, low.y, low.z}, {high.x, low.y, low.z}, {high.x, high.y, low.z}, {low.x, high.y, low.z}};
    // The box's twelve edges are drawn as three rings: the top face at high.z, the bottom face at
    // low.z, and the four vertical edges between them.
    for (int i = 0; i < 4; ++i) {
        const D3DXVECTOR3& a = bottom[i];
        const D3DXVECTOR3& b = bottom[(i + 1) % 4];
        debug.AddLine(D3DXVECTOR3(a.x, a.y, high.z), D3DXVECTOR3(b.x, b.y, high.z), white);
    }
    for (int i = 0; i < 4; ++i)
        debug.AddLine(bottom[i], bottom[(i + 1) % 4], white);
    for (int i = 0; i < 4; ++i)
        debug.AddLine(bottom[i], D3DXVECTOR3(bottom[i].x, bottom[i].y, high.z), white);
}

void BoidArea::DrawObstacles()
{
    for (const std::unique_ptr<IObstacle>& obstacle : m_Obstacles)
        obstacle->DrawDebug();
}

void BoidArea::AddCylinderObstacle(const std::string& objectName)
{
    GeomObject* object = m_pScene->FindGeomObject(objectName);
    D3DXVECTOR3 boxMin(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 boxMax(0.0f, 0.0f, 0.0f);
    if (object) {
        object->GetBoundingBoxMin(&boxMin, false);
        object->GetBoundingBoxMax(&boxMax, false);
    }
    ::AddCylinderObstacle(m_Obstacles, objectName, object, boxMin, boxMax);
}

Boid* BoidArea::AddBoid(const std::string& geometryName, const std::string& objectName)
{
    GeomObject* geometry = m_pScene->FindGeomObject(geometryName);
    Object* object = m_pScene->FindObject(objectName, Object::TypeObject);
    // Unlike CreateBoids, nothing is cloned; both names must already resolve, or the result is
    // null.
    if (!geometry || !object)
        return nullptr;
    return AppendBoid(geometry, object);
}

void BoidArea::EnableNoise()
{
    for (const std::unique_ptr<Boid>& boid : m_Boids)
        boid->EnableNoise();
}

Boid* BoidArea::GetBoid(unsigned index) const
{
    // An index past the end gives null instead of throwing.
    return index < m_Boids.size() ? m_Boids[index].get() : nullptr;
}

IObstacle* BoidArea::GetObstacle(unsigned index) const
{
    return index < m_Obstacles.size() ? m_Obstacles[index].get() : nullptr;
}

std::vector<Boid*> BoidArea::GetBoids() const
{
    std::vector<Boid*> boids;
    for (const std::unique_ptr<Boid>& boid : m_Boids)
        boids.push_back(boid.get());
    return boids;
}

void BoidArea::TakeOverBats(const std::vector<Boid*>& boids)
{
    for (std::size_t n = 0; n < boids.size(); ++n) {
        GeomObject* bat = boids[n]->GetGeometryObject();
        m_DrawnBats.push_back(bat);
        // From here on the area owns the bat, and the destructor deletes it.
        m_pScene->ReleaseObject(bat);
        // The first bat's first mesh supplies the material that every bat is drawn with.
        if (n == 0 && !m_pSharedMaterial && bat->GetNumMeshes() > 0)
            m_pSharedMaterial = bat->GetMesh(0)->GetMaterial();
        for (unsigned i = 0; i < bat->GetNumMeshes(); ++i)
            bat->GetMesh(i)->SetUseMaterial(false);
    }
}

void BoidArea::RenderBats()
{
    // Happens on the first render. With no boids the list stays empty, so the takeover is retried,
    // with the material cleared, every frame.
    if (m_DrawnBats.empty()) {
        m_pSharedMaterial = nullptr;
        TakeOverBats(GetBoids());
    }
    IDirect3DDevice9* device = m_pScene->GetDevice();
    DeviceStateManager& states = DeviceStateManager::Instance();
    // Pushing before and popping after keeps the alpha-blend states from reaching later drawing.
    states.PushStates();
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Only pass 0 is set. Without a shared material, the meshes draw with whatever state is
    // already bound.
    if (m_pSharedMaterial)
        m_pSharedMaterial->SetPass(device, 0);
    for (GeomObject* bat : m_DrawnBats)
        for (unsigned i = 0; i < bat->GetNumMeshes(); ++i)
            bat->RenderPart(device, i);
    states.PopStates();
}
