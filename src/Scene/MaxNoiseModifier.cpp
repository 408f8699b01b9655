/*
 * Deforms the vertex positions of a geometry object with Perlin noise that moves over time. The
 * noise is optionally weighted by each vertex's distance from its mesh origin and faded by the
 * object's distance from a camera shared by all modifiers. Initialise captures the rest shape once
 * and builds per-vertex records. Apply writes rest position plus noise into each mesh's vertex
 * buffer on every new timer step. Setters that change the seed or the weighting clear
 * m_bInitialised, so the records are rebuilt on the next Apply, but the rest shape is never
 * captured again.
 */
#include "Engine/MaxNoiseModifier.h"

#include "Engine/Camera.h"
#include "Engine/GlobalTimer.h"
#include "Engine/MeshVertexAccess.h"
#include "Engine/Object.h"
#include "Engine/PerlinNoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr float kEpsilon = 1.1920929e-7f;
// One camera for every modifier, set and read through the static pair below.
Camera* g_pNoiseCamera = nullptr;
} // namespace

// Without a given clock, the global timer drives the noise.
MaxNoiseModifier::MaxNoiseModifier(CTimer* clock) : m_Timer(1.0f, 0.0f, clock ? clock : GetGlobalTimer()) {}

void MaxNoiseModifier::SetCamera(Camera* camera)
{
    g_pNoiseCamera = camera;
}

Camera* MaxNoiseModifier::GetCamera()
{
    return g_pNoiseCamera;
}

void MaxNoiseModifier::SetDrift(const D3DXVECTOR3& direction, float speed)
{
    m_DriftDirection = direction;
    m_fDriftSpeed = speed;
}

void MaxNoiseModifier::SetDistanceFade(bool enabled, float nearDistance, float farDistance)
{
    m_bFadeByDistance = enabled;
    m_fNearDistance = nearDistance;
    m_fFarDistance = farDistance;
}

void MaxNoiseModifier::SetSeed(float seed)
{
    m_fSeed = seed;
    m_bInitialised = false;
}

void MaxNoiseModifier::SetParameters(float scale, float frequency, float seed, const D3DXVECTOR3& strength,
                                     bool weightByDistance)
{
    // Only a change of seed or weighting forces the records to be rebuilt. Scale, frequency and
    // strength simply take effect on the next Apply.
    if (seed != m_fSeed || weightByDistance != m_bWeightByDistance) {
        m_fSeed = seed;
        m_bWeightByDistance = weightByDistance;
        m_bInitialised = false;
    }
    m_fScale = scale;
    m_fFrequency = frequency;
    m_Strength = strength;
}

void MaxNoiseModifier::EnableWeighting()
{
    m_bWeightByDistance = true;
    m_bInitialised = false;
}

void MaxNoiseModifier::Initialise(IMeshVertexAccess& meshes)
{
    m_bInitialised = true;
    m_Records.clear();
    const int meshCount = meshes.GetVertexMeshCount();
    // The rest shape is taken once, so that later rebuilds start from the undeformed meshes.
    if (!m_bRestCaptured) {
        m_bRestCaptured = true;
        // The rest shape belongs to the first object this modifier initialises on; applying one
        // modifier to several objects reuses that shape.
        m_RestPositions.assign(meshCount, {});
        for (int k = 0; k < meshCount; ++k) {
            CVertexBufferManager::CManagedBuffer* vertices = meshes.MakeVerticesDynamic(k);
            // A mesh with no buffer, or with records shorter than a position, keeps an empty rest
            // list and is skipped later.
            if (!vertices || vertices->GetElementSize() < sizeof(D3DXVECTOR3))
                continue;
            const auto* data = static_cast<const unsigned char*>(vertices->Lock(false));
            for (UINT j = 0; j < vertices->GetElementCount(); ++j) {
                D3DXVECTOR3 position;
                // Only the first 12 bytes of each record, the position, are read.
                std::memcpy(&position, data + std::size_t(j) * vertices->GetElementSize(), sizeof(position));
                m_RestPositions[k].push_back(position);
            }
        }
    }

    m_Records.resize(m_RestPositions.size());
    for (std::size_t k = 0; k < m_RestPositions.size(); ++k) {
        float largest = 0.0f;
        for (const D3DXVECTOR3& rest : m_RestPositions[k]) {
            const float distance = m_bWeightByDistance ? D3DXVec3Length(&rest) : 0.0f;
            largest = std::max(largest, distance);
            m_Records[k].push_back({rest.x, rest.y, rest.z, distance, 1.0f});
        }
        if (!m_bWeightByDistance)
            continue;
        // A mesh whose vertices all sit at its origin has nothing to weigh: it stays still.
        for (VertexRecord& record : m_Records[k]) {
            // The weight is the squared share of the farthest distance. With largest 4, a vertex
            // at distance 2 gets 0.25 and the farthest vertex gets 1.
            const float share = largest > 0.0f ? record.distance / largest : 0.0f;
            record.weight = share * share;
        }
    }
}

void MaxNoiseModifier::Apply(Object* object)
{
    if (object->GetType() != Object::TypeGeometry)
        return;
    auto* meshes = dynamic_cast<IMeshVertexAccess*>(object);
    if (!meshes)
        return;
    if (!m_bInitialised)
        Initialise(*meshes);

    const float time = static_cast<float>(m_Timer.GetTime());
    // A second call within the same timer step, such as another pass in one frame, changes
    // nothing.
    if (std::fabs(time - m_fLastTime) < kEpsilon)
        return;
    // The phase grows by frame time times frequency. It advances even when the camera or fade
    // checks below return early.
    m_fPhase += static_cast<float>(m_Timer.GetFrameTime()) * m_fFrequency;
    m_fLastTime = time;

    float fade = 1.0f;
    if (m_bFadeByDistance) {
        // With fading on but no camera set, the vertices are left as they are.
        if (!g_pNoiseCamera)
            return;
        const D3DXVECTOR3 between = *object->GetPosition() - *g_pNoiseCamera->GetPosition();
        const float distance = D3DXVec3Length(&between);
        if (distance > m_fNearDistance) {
            // Beyond the far distance the vertices keep their last positions.
            if (distance >= m_fFarDistance)
                return;
            // The fade falls linearly from 1 at the near distance to 0 at the far one: near 10,
            // far 30 and distance 20 give 0.5.
            fade = (m_fFarDistance - distance) / (m_fFarDistance - m_fNearDistance);
        }
    }

    // The drift is added once per applied step and is not scaled by frame time.
    m_Offset += m_fDriftSpeed * m_DriftDirection;
    const float t = m_fPhase + m_fSeed;
    const int meshCount = std::min(meshes->GetVertexMeshCount(), static_cast<int>(m_Records.size()));
    for (int k = 0; k < meshCount; ++k) {
        CVertexBufferManager::CManagedBuffer* vertices = meshes->GetVertices(k);
        const std::vector<VertexRecord>& records = m_Records[k];
        // A mesh whose buffer now holds fewer vertices than its records is left untouched.
        if (!vertices || records.empty() || vertices->GetElementCount() < records.size())
            continue;
        auto* data = static_cast<unsigned char*>(vertices->Lock(true));
        for (std::size_t j = 0; j < records.size(); ++j) {
            const VertexRecord& r = records[j];
            const float nx = m_fScale * r.x + m_Offset.x;
            const float ny = m_fScale * r.y + m_Offset.y;
            const float nz = m_fScale * r.z + m_Offset.z;
            const float amount = (m_bWeightByDistance ? r.weight : 1.0f) * fade;
            // Each axis is displaced by noise sampled from the other two scaled coordinates and t,
            // so the x shift depends on y and z.
            const D3DXVECTOR3 position(r.x + PerlinNoise3D(ny, nz, t) * m_Strength.x * amount,
                                       r.y + PerlinNoise3D(nx, nz, t) * m_Strength.y * amount,
                                       r.z + PerlinNoise3D(nx, ny, t) * m_Strength.z * amount);
            // Only the position bytes are overwritten; the rest of each vertex keeps its data.
            std::memcpy(data + j * vertices->GetElementSize(), &position, sizeof(position));
        }
    }
}
