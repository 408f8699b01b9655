/*
 * Keeps occluder quads, each built once from the bounding box of an object's first mesh in local
 * space. Each Update turns every quad that reaches the camera frustum into five world-space
 * planes: the quad's own plane, plus one plane through the eye and each quad edge. Occludes
 * reports a point set hidden when every point lies on the non-positive side of all planes of one
 * active occluder. Occludes reads only the list that Update last rebuilt, so Update must run with
 * the current camera first.
 */
#include "Engine/OccluderManager.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Log.h"

namespace {
// a·x + b·y + c·z + d: positive on the side the plane's normal points to.
float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

D3DXPLANE PlaneThrough(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3)
{
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &p1, &p2, &p3);
    return plane;
}

// Returns true only when all four corners lie on the non-positive side of one single frustum
// plane, so a quad outside the frustum near a corner can still be kept.
bool QuadOutsideFrustum(const D3DXVECTOR3 (&corners)[4], const D3DXPLANE* frustum)
{
    for (int p = 0; p < 6; ++p) {
        bool anyInside = false;
        for (const D3DXVECTOR3& corner : corners)
            anyInside = anyInside || PlaneValue(frustum[p], corner) > 0.0f;
        if (!anyInside)
            return true;
    }
    return false;
}
} // namespace

void OccluderManager::AddOccluder(GeomObject* object)
{
    if (!object || object->GetNumMeshes() == 0) {
        LogPrintf(&g_Log, "OccluderManager::AddOccluder: \"%s\" has no mesh; not an occluder\n",
                  object ? object->GetName().c_str() : "(null)");
        return;
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The corners stay in mesh space and Update applies the object's world matrix every frame, so
    // the quad follows the object when it moves.
    const D3DXVECTOR3 low = object->GetMesh(0)->GetBoundingBoxMin(identity);
    const D3DXVECTOR3 high = object->GetMesh(0)->GetBoundingBoxMax(identity);
    OccluderRecord record;
    record.corners[0] = D3DXVECTOR3(low.x, low.y, low.z);
    record.corners[1] = D3DXVECTOR3(low.x, high.y, high.z);
    record.corners[2] = D3DXVECTOR3(high.x, high.y, high.z);
    record.corners[3] = D3DXVECTOR3(high.x, low.y, high.z);
    record.object = object;
    m_Occluders.push_back(record);
    // Adding the first occluder turns Update on; until then Update returns at once and the active
    // list stays empty.
    m_bEnabled = true;
}

void OccluderManager::Update(Camera* camera)
{
    // While disabled, the previous active list is left as it was instead of being cleared.
    if (!m_bEnabled)
        return;
    m_Active.clear();
    m_pCamera = camera;
    // With no camera the active list stays empty, so Occludes returns false.
    if (!camera) {
        m_pFrustumPlanes = nullptr;
        return;
    }
    m_pFrustumPlanes = camera->GetFrustumPlanes();
    m_CameraPosition = *camera->GetPosition();
    const D3DXVECTOR3& eye = m_CameraPosition;
    for (const OccluderRecord& source : m_Occluders) {
        OccluderRecord active;
        active.object = source.object;
        D3DXVECTOR3(&w)[4] = active.corners;
        for (int i = 0; i < 4; ++i)
            D3DXVec3TransformCoord(&w[i], &source.corners[i], &source.object->GetWorldMatrix());
        if (QuadOutsideFrustum(w, m_pFrustumPlanes))
            continue;
        const D3DXPLANE quad = PlaneThrough(w[0], w[3], w[1]);
        // The two branches wind the corners in opposite orders so that, whichever side of the quad
        // the eye is on, the eye lands on the positive side of planes[0] and the space behind the
        // quad falls on its non-positive side.
        if (PlaneValue(quad, eye) > 0.0f) {
            active.planes[0] = quad;
            active.planes[1] = PlaneThrough(eye, w[1], w[0]);
            active.planes[2] = PlaneThrough(eye, w[3], w[2]);
            active.planes[3] = PlaneThrough(eye, w[2], w[1]);
            active.planes[4] = PlaneThrough(eye, w[0], w[3]);
        } else {
            active.planes[0] = PlaneThrough(w[0], w[1], w[3]);
            active.planes[1] = PlaneThrough(eye, w[2], w[3]);
            active.planes[2] = PlaneThrough(eye, w[0], w[1]);
            active.planes[3] = PlaneThrough(eye, w[1], w[2]);
            active.planes[4] = PlaneThrough(eye, w[3], w[0]);
        }
        m_Active.push_back(active);
    }
}

bool OccluderManager::Occludes(const D3DXVECTOR3* points, int count) const
{
    for (const OccluderRecord& record : m_Active) {
        bool allInside = true;
        // A point counts as outside as soon as any plane gives a positive value; with count zero
        // the loop never runs and any active record reports occlusion.
        for (int i = 0; i < count && allInside; ++i)
            for (const D3DXPLANE& plane : record.planes)
                if (PlaneValue(plane, points[i]) > 0.0f) {
                    allInside = false;
                    break;
                }
        if (allInside)
            return true;
    }
    return false;
}
