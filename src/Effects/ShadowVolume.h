// One shadow region: the wall planes of an invisible box object in world space, open at top and
// bottom, and the ambient minimum inside it. A point is inside when it lies on the positive side
// of every wall, so the box's triangles must face inwards. The box object is not owned.
#pragma once

#include <d3dx9.h>

#include <vector>

class GeomObject;

class ShadowVolume
{
public:
    // A kept wall triangle in world space with its unit normal.
    struct Triangle
    {
        D3DXVECTOR3 corners[3];
        D3DXVECTOR3 normal;
    };

    // Warns when the object has not exactly one mesh, then builds from all of them.
    explicit ShadowVolume(GeomObject* object);

    // Rebuilds triangles and planes from the object's meshes under its current world matrix.
    void Build();
    // True when no plane has the point below it (so always true without planes).
    bool Contains(const D3DXVECTOR3& point) const;
    void SetMinFactor(float factor) { m_fMinFactor = factor; }
    float GetMinFactor() const { return m_fMinFactor; }
    GeomObject* GetObject() const { return m_pObject; }
    const std::vector<Triangle>& GetTriangles() const { return m_Triangles; }
    const std::vector<D3DXPLANE>& GetPlanes() const { return m_Planes; }
    // The selected triangle (-1: all) through the debug overlay: centre box and normal arrow in
    // white, corners 0, 1 and 2 in red, green and blue.
    void DrawDebug(int triangle) const;

private:
    void AddTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2);

    std::vector<Triangle> m_Triangles;
    std::vector<D3DXPLANE> m_Planes;
    float m_fMinFactor = 0.0f;
    GeomObject* m_pObject;
};
