/*
 * Implements the triangle-list net surface. Meshes are stored as given or generated as
 * height-field grids. The bounding box spans every stored vertex. A ray cast tests each triangle
 * of each mesh, skipping triangles that name a vertex their mesh lacks, and keeps the hit nearest
 * the origin.
 */
#include "TriangleSurface.h"

#include <cfloat>
#include <cmath>

namespace {

// Points on a shared edge must hit one of the two triangles despite rounding.
constexpr float kEdgeTolerance = 1e-5f;

// The line parameter of the hit with one triangle (Moller-Trumbore), over the whole line.
bool IntersectTriangle(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& a,
                       const D3DXVECTOR3& b, const D3DXVECTOR3& c, float* t)
{
    // u and v are the hit's barycentric coordinates, and the tolerance widens the triangle
    // slightly so shared edges are not missed. t is not checked for sign, so hits behind the
    // origin are reported too. A determinant near zero means the line is parallel to the
    // triangle's plane.
    const D3DXVECTOR3 edge1 = b - a;
    const D3DXVECTOR3 edge2 = c - a;
    D3DXVECTOR3 p;
    D3DXVec3Cross(&p, &direction, &edge2);
    const float determinant = D3DXVec3Dot(&edge1, &p);
    if (std::fabs(determinant) < 1e-12f)
        return false;
    const float inverse = 1.0f / determinant;
    const D3DXVECTOR3 s = origin - a;
    const float u = D3DXVec3Dot(&s, &p) * inverse;
    if (u < -kEdgeTolerance || u > 1.0f + kEdgeTolerance)
        return false;
    D3DXVECTOR3 q;
    D3DXVec3Cross(&q, &s, &edge1);
    const float v = D3DXVec3Dot(&direction, &q) * inverse;
    if (v < -kEdgeTolerance || u + v > 1.0f + kEdgeTolerance)
        return false;
    *t = D3DXVec3Dot(&edge2, &q) * inverse;
    return true;
}

} // namespace

void TriangleSurface::AddMesh(const std::vector<D3DXVECTOR3>& vertices, const std::vector<unsigned>& indices)
{
    m_Meshes.push_back({vertices, indices});
}

void TriangleSurface::AddGridMesh(float x0, float y0, float x1, float y1, unsigned columns, unsigned rows,
                                  const std::function<float(float, float)>& height)
{
    std::vector<D3DXVECTOR3> vertices;
    std::vector<unsigned> indices;
    for (unsigned row = 0; row <= rows; ++row) {
        for (unsigned col = 0; col <= columns; ++col) {
            // With columns or rows equal to 0, every vertex sits at x0 or y0 and no quads are
            // made; with both equal to 0 the mesh is one vertex.
            const float x = columns ? x0 + (x1 - x0) * col / columns : x0;
            const float y = rows ? y0 + (y1 - y0) * row / rows : y0;
            vertices.emplace_back(x, y, height(x, y));
        }
    }
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned col = 0; col < columns; ++col) {
            // Vertices are row-major, with columns + 1 per row. Example with columns = 2: quad (0,
            // 0) has a = 0, b = 1, c = 4 and d = 3, giving triangles 0-1-4 and 0-4-3.
            const unsigned a = row * (columns + 1) + col;
            const unsigned b = a + 1;
            const unsigned c = a + columns + 2;
            const unsigned d = a + columns + 1;
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    }
    AddMesh(vertices, indices);
}

void TriangleSurface::GetBoundingBox(D3DXVECTOR3* minimum, D3DXVECTOR3* maximum) const
{
    D3DXVECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX);
    D3DXVECTOR3 high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    bool any = false;
    for (const MeshData& mesh : m_Meshes) {
        for (const D3DXVECTOR3& v : mesh.vertices) {
            D3DXVec3Minimize(&low, &low, &v);
            D3DXVec3Maximize(&high, &high, &v);
            any = true;
        }
    }
    // A surface with no vertices reports a zero box rather than inverted infinities.
    if (!any)
        low = high = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    *minimum = low;
    *maximum = high;
}

bool TriangleSurface::IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) const
{
    bool found = false;
    float best = FLT_MAX;
    for (const MeshData& mesh : m_Meshes) {
        const std::size_t count = mesh.vertices.size();
        for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            const unsigned a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
            if (a >= count || b >= count || c >= count)
                continue;
            float t;
            if (IntersectTriangle(origin, direction, mesh.vertices[a], mesh.vertices[b], mesh.vertices[c], &t) &&
                std::fabs(t) < best) {
                best = std::fabs(t);
                *hit = origin + direction * t;
                found = true;
            }
        }
    }
    return found;
}

bool TriangleSurface::GetMeshPositions(unsigned index, std::vector<D3DXVECTOR3>* positions) const
{
    if (index >= m_Meshes.size())
        return false;
    *positions = m_Meshes[index].vertices;
    return true;
}
