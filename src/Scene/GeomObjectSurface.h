// A geometry object of the scene seen as a net surface: its world box without children, its
// nearest ray hit and its meshes' vertex positions. It refers to the object and never owns it;
// the object must outlive every net made over it.
#pragma once

#include "NetSurface.h"

class GeomObject;

class GeomObjectSurface : public INetSurface
{
public:
    explicit GeomObjectSurface(GeomObject* object) : m_pObject(object) {}

    GeomObject* GetGeomObject() const { return m_pObject; }

    void GetBoundingBox(D3DXVECTOR3* minimum, D3DXVECTOR3* maximum) const override;
    bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) const override;
    unsigned GetMeshCount() const override;
    // As many positions as the mesh's 16-bit vertex count.
    bool GetMeshPositions(unsigned index, std::vector<D3DXVECTOR3>* positions) const override;

private:
    GeomObject* m_pObject;
};
