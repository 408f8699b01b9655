/*
 * Exposes a GeomObject's world bounds, ray hits, mesh count and vertex positions by forwarding
 * each query to that object.
 */
#include "GeomObjectSurface.h"

#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"

void GeomObjectSurface::GetBoundingBox(D3DXVECTOR3* minimum, D3DXVECTOR3* maximum) const
{
    m_pObject->GetBoundingBoxMin(minimum, false);
    m_pObject->GetBoundingBoxMax(maximum, false);
}

bool GeomObjectSurface::IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) const
{
    return m_pObject->IntersectRay(hit, origin, direction);
}

unsigned GeomObjectSurface::GetMeshCount() const { return m_pObject->GetNumMeshes(); }

bool GeomObjectSurface::GetMeshPositions(unsigned index, std::vector<D3DXVECTOR3>* positions) const
{
    if (index >= m_pObject->GetNumMeshes())
        return false;
    const Mesh* mesh = m_pObject->GetMesh(index);
    if (!mesh)
        return false;
    // The count is cut to a WORD, and both the vector and the byte size passed to CopyVertices use
    // it: 100 vertices give 1200 bytes of D3DFVF_XYZ positions.
    const WORD count = static_cast<WORD>(mesh->GetVertexCount());
    positions->assign(count, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    mesh->CopyVertices(positions->data(), static_cast<UINT>(count * sizeof(D3DXVECTOR3)), D3DFVF_XYZ);
    return true;
}
