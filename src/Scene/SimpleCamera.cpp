/*
 * Keeps a view matrix given from another camera, optionally mirrored by a reflection and a mirror
 * scale.
 */
#include "Engine/SimpleCamera.h"

void CSimpleCamera::UpdateViewMatrix()
{
    if (!m_bMirrored) {
        m_View = m_GivenView;
        return;
    }
    // The reflection applies first, then the given view, then the mirror scale.
    D3DXMatrixMultiply(&m_View, &m_Reflection, &m_GivenView);
    D3DXMatrixMultiply(&m_View, &m_View, &m_MirrorScale);
}

void CSimpleCamera::CopyFrom(const Camera& camera)
{
    CopyCameraState(camera);
    m_GivenView = camera.GetViewMatrix();
    m_Position = *camera.GetPosition();
}
