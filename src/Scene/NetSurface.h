// The geometry a surface net is laid over, as the net sees it: a world box, a nearest-hit ray
// cast and the vertex positions of its meshes for the net file's fingerprint. Scene objects and
// plain triangle lists implement it; the net never owns one.
#pragma once

#include <d3dx9.h>

#include <vector>

class INetSurface
{
public:
    // The world-space corners of the geometry (without children).
    virtual void GetBoundingBox(D3DXVECTOR3* minimum, D3DXVECTOR3* maximum) const = 0;
    // The hit nearest to the origin; false, with the output untouched, when nothing is hit.
    virtual bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) const = 0;
    virtual unsigned GetMeshCount() const = 0;
    // The positions of one mesh's vertices; false when there is no mesh at that index.
    virtual bool GetMeshPositions(unsigned index, std::vector<D3DXVECTOR3>* positions) const = 0;
    virtual ~INetSurface() = default;
};
