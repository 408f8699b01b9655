/*
 * Builds a shadow region's walls from a box object's meshes in world space and tests points
 * against them. Build transforms the vertices by the object's current world matrix and forms a
 * triangle from each index triple. AddTriangle drops near-horizontal faces and walls already kept,
 * so m_Triangles and m_Planes grow together, entry for entry. Contains needs only the planes;
 * DrawDebug shows the triangles.
 */
#include "ShadowVolume.h"

#include "DebugInfo.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Log.h"

#include <algorithm>
#include <cmath>

namespace {

// Walls only: a triangle whose normal is steeper than this is a top or bottom face.
constexpr float kFlatNormalZ = 0.8f;
// Planes closer than this (over a, b, c and d) count as one wall.
constexpr float kSamePlaneDistance = 0.001f;

// This is the Euclidean distance over all four coefficients of two normalized planes. Example: (1,
// 0, 0, -5) and (1, 0, 0, -5.0005) differ by 0.0005 and count as one wall. A plane with the
// opposite normal is about 2 away, so it is kept separately.
float PlaneDistance(const D3DXPLANE& a, const D3DXPLANE& b)
{
    const float da = a.a - b.a, db = a.b - b.b, dc = a.c - b.c, dd = a.d - b.d;
    return std::sqrt(da * da + db * db + dc * dc + dd * dd);
}

} // namespace

ShadowVolume::ShadowVolume(GeomObject* object) : m_pObject(object)
{
    // This is only a warning: Build still reads every mesh, and a null object yields no planes.
    if (object && object->GetNumMeshes() != 1)
        LogPrintf(&g_Log, "Warning: Shadow volume \"%s\" must contain one mesh, but it has %d.\n",
                  object->GetName().c_str(), static_cast<int>(object->GetNumMeshes()));
    Build();
}

void ShadowVolume::Build()
{
    m_Triangles.clear();
    m_Planes.clear();
    if (!m_pObject)
        return;
    // The world matrix is read once here, so an object that moves later needs another Build.
    const D3DXMATRIX& world = m_pObject->GetWorldMatrix();
    for (unsigned index = 0; index < m_pObject->GetNumMeshes(); ++index) {
        const Mesh& mesh = *m_pObject->GetMesh(index);
        std::vector<D3DXVECTOR3> positions(mesh.GetVertexCount());
        mesh.CopyVertices(positions.data(), static_cast<UINT>(positions.size() * sizeof(D3DXVECTOR3)), D3DFVF_XYZ);
        for (auto& position : positions)
            D3DXVec3TransformCoord(&position, &position, &world);
        const std::vector<WORD>& indices = mesh.GetIndices();
        // The smaller of the two counts bounds the walk. One or two trailing indices that make no
        // full triple are dropped.
        const UINT count = std::min<UINT>(mesh.GetIndexCount(), static_cast<UINT>(indices.size()));
        for (UINT i = 0; i + 2 < count; i += 3) {
            // A triple that points past the copied vertices is skipped rather than read.
            if (indices[i] >= positions.size() || indices[i + 1] >= positions.size() ||
                indices[i + 2] >= positions.size())
                continue;
            AddTriangle(positions[indices[i]], positions[indices[i + 1]], positions[indices[i + 2]]);
        }
    }
}

void ShadowVolume::AddTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2)
{
    const D3DXVECTOR3 edge1 = p1 - p0, edge2 = p2 - p0;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &edge1, &edge2);
    D3DXVec3Normalize(&normal, &normal);
    // With z up, only walls are kept. A normal (0.6, 0, 0.8) stays, since 0.8 is not above the
    // limit, while (0, 0.5, 0.866) is dropped.
    if (std::fabs(normal.z) > kFlatNormalZ)
        return;
    D3DXPLANE plane;
    D3DXPlaneFromPointNormal(&plane, &p0, &normal);
    D3DXPlaneNormalize(&plane, &plane);
    // Each new plane is compared with every kept plane, so the first triangle found on each wall
    // is the one that represents it.
    for (const D3DXPLANE& kept : m_Planes)
        if (PlaneDistance(kept, plane) < kSamePlaneDistance)
            return;
    m_Triangles.push_back(Triangle{{p0, p1, p2}, normal});
    m_Planes.push_back(plane);
}

bool ShadowVolume::Contains(const D3DXVECTOR3& point) const
{
    // A point on a plane gives 0 and counts as inside. Example: plane (1, 0, 0, -5) rejects x = 4
    // (value -1) and keeps x = 5 (value 0).
    for (const D3DXPLANE& plane : m_Planes)
        if (plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d < 0.0f)
            return false;
    return true;
}

void ShadowVolume::DrawDebug(int triangle) const
{
    static const float kWhite[4] = {1, 1, 1, 1};
    static const float kCornerColours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const D3DXVECTOR3 boxSize(2, 2, 2);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    CDebugInfo& overlay = CDebugInfo::GetInstance();
    for (int index = 0; index < static_cast<int>(m_Triangles.size()); ++index) {
        // An index beyond the triangle count draws nothing.
        if (triangle != -1 && triangle != index)
            continue;
        const Triangle& shown = m_Triangles[static_cast<std::size_t>(index)];
        const D3DXVECTOR3 centre = (shown.corners[0] + shown.corners[1] + shown.corners[2]) / 3.0f;
        overlay.AddBox(centre, boxSize, identity, kWhite);
        // The arrow runs 15 units from the centre along the normal, pointing to the side that
        // counts as inside.
        overlay.AddArrow(0.5f, centre, centre + shown.normal * 15.0f, 0.0f, kWhite);
        for (int corner = 0; corner < 3; ++corner)
            overlay.AddBox(shown.corners[corner], boxSize, identity, kCornerColours[corner]);
    }
}
