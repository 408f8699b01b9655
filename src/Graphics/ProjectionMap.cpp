/*
 * All maps share one view camera and one projector camera, set through static calls.
 * UpdateTransform maps view space to projector texture coordinates: the inverse view gives world
 * space, then the projector view applies, then a bias scales by half the projection size, flips y
 * and shifts by 0.5.
 */
#include "Engine/ProjectionMap.h"

#include "Engine/MapCamera.h"

namespace {

IMapCamera* g_pViewCamera = nullptr;
IMapCamera* g_pProjectorCamera = nullptr;

} // namespace

void ProjectionMap::SetViewCamera(IMapCamera* camera)
{
    g_pViewCamera = camera;
}

void ProjectionMap::SetProjectorCamera(IMapCamera* camera)
{
    g_pProjectorCamera = camera;
}

IMapCamera* ProjectionMap::GetProjectorCamera()
{
    return g_pProjectorCamera;
}

void ProjectionMap::UpdateTransform()
{
    Map::UpdateTransform();
    if (!g_pProjectorCamera || !g_pViewCamera)
        return;
    g_pProjectorCamera->UpdateViewMatrix();
    g_pViewCamera->UpdateViewMatrix();
    // The translation row adds 0.5 to the _31 and _32 that Map::UpdateTransform just left in
    // m_Transform.
    const D3DXMATRIX bias(0.5f / m_fProjectionWidth, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f / m_fProjectionHeight, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f, m_Transform._31 + 0.5f, m_Transform._32 + 0.5f, 0.0f, 1.0f);
    D3DXMATRIX inverseView;
    D3DXMatrixInverse(&inverseView, nullptr, &g_pViewCamera->GetViewMatrix());
    m_Transform = inverseView * g_pProjectorCamera->GetViewMatrix() * bias;
    m_bChanged = true;
}
