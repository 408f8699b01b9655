/*
 * Keeps a look-at camera's vectors and matrices in step. Setting the view recomputes the
 * normalised view direction, its cross with up, the view matrix and the billboard matrix. The
 * projection is set on its own.
 */
#include "ViewCamera.h"

ViewCamera::ViewCamera()
{
    SetViewParams(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    SetProjParams(D3DX_PI / 4.0f, 1.0f, 1.0f, 1000.0f);
}

void ViewCamera::SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up)
{
    m_vEye = eye;
    m_vLookAt = lookAt;
    m_vUp = up;
    const D3DXVECTOR3 direction = m_vLookAt - m_vEye;
    D3DXVec3Normalize(&m_vView, &direction);
    D3DXVec3Cross(&m_vCross, &m_vView, &m_vUp);
    D3DXMatrixLookAtLH(&m_mView, &m_vEye, &m_vLookAt, &m_vUp);
    // Inverting the view gives the camera's world orientation. Zeroing the translation row next
    // keeps only the rotation, so billboards turn to face the camera without moving.
    D3DXMatrixInverse(&m_mBillboard, nullptr, &m_mView);
    m_mBillboard._41 = 0.0f;
    m_mBillboard._42 = 0.0f;
    m_mBillboard._43 = 0.0f;
}

void ViewCamera::SetProjParams(float fieldOfView, float aspect, float nearPlane, float farPlane)
{
    D3DXMatrixPerspectiveFovLH(&m_mProjection, fieldOfView, aspect, nearPlane, farPlane);
}
