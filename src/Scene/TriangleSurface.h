// A net surface made of plain triangle lists in world space, one list per mesh: the geometry of
// nets built without a scene (tools, tests, benchmarks). It owns its vertex and index copies and
// nothing else; ray casts test every triangle.
#pragma once

#include "NetSurface.h"

#include <functional>

class TriangleSurface : public INetSurface
{
public:
    // Appends a mesh; every three indices make a triangle (a trailing partial one is ignored,
    // indices past the vertices are skipped).
    void AddMesh(const std::vector<D3DXVECTOR3>& vertices, const std::vector<unsigned>& indices);
    // Appends a mesh of columns × rows quads (two triangles each) over the rectangle from
    // (x0, y0) to (x1, y1), each vertex at the height the function gives for its x and y.
    void AddGridMesh(float x0, float y0, float x1, float y1, unsigned columns, unsigned rows,
                     const std::function<float(float, float)>& height);

    void GetBoundingBox(D3DXVECTOR3* minimum, D3DXVECTOR3* maximum) const override;
    bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) const override;
    unsigned GetMeshCount() const override { return static_cast<unsigned>(m_Meshes.size()); }
    bool GetMeshPositions(unsigned index, std::vector<D3DXVECTOR3>* positions) const override;

private:
    struct MeshData
    {
        std::vector<D3DXVECTOR3> vertices;
        std::vector<unsigned> indices;
    };
    std::vector<MeshData> m_Meshes;
};
