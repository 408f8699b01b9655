// The scene's occluders: every geometry object the scene marks as one becomes a quad, and each
// frame the quads at least partly inside the camera's frustum get an occlusion volume of five
// planes that meshes test their boxes against. It owns no object and never draws.
#pragma once

#include <d3dx9.h>

#include <vector>

class Camera;
class GeomObject;

struct OccluderRecord
{
    // Object space in the occluder list, world space in the active list.
    D3DXVECTOR3 corners[4];
    GeomObject* object = nullptr;
    // The occlusion volume: a point lies inside when its value is 0 or less for all five.
    D3DXPLANE planes[5] = {};
};

class OccluderManager
{
public:
    // The quad over the object's first mesh box (min.x, max.x by min.y, max.y at min.z and
    // max.z); switches the manager on. An object without a mesh is refused with a log line.
    void AddOccluder(GeomObject* object);
    // Rebuilds the active volumes for this camera; does nothing while switched off.
    void Update(Camera* camera);
    // True when every given point lies inside one active volume (the first that holds them all).
    bool Occludes(const D3DXVECTOR3* points, int count) const;

    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    const std::vector<OccluderRecord>& GetOccluders() const { return m_Occluders; }
    const std::vector<OccluderRecord>& GetActive() const { return m_Active; }
    Camera* GetCamera() const { return m_pCamera; }

private:
    std::vector<OccluderRecord> m_Occluders;
    std::vector<OccluderRecord> m_Active;
    bool m_bEnabled = false;
    const D3DXPLANE* m_pFrustumPlanes = nullptr;
    D3DXVECTOR3 m_CameraPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    Camera* m_pCamera = nullptr;
};
