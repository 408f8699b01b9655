// A look-at camera: eye, look-at point and up vector with the view matrix, its billboard
// inverse and a perspective projection. It only computes matrices; nothing reaches a device.
#pragma once

#include <d3dx9.h>

class ViewCamera
{
public:
    // Eye at the origin looking along +z with +y up; field of view pi/4, aspect 1, planes 1 and 1000.
    ViewCamera();

    void SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up);
    void SetProjParams(float fieldOfView, float aspect, float nearPlane, float farPlane);

    const D3DXVECTOR3& GetEye() const { return m_vEye; }
    const D3DXVECTOR3& GetLookAt() const { return m_vLookAt; }
    const D3DXVECTOR3& GetUp() const { return m_vUp; }
    const D3DXVECTOR3& GetViewDirection() const { return m_vView; }
    const D3DXVECTOR3& GetCross() const { return m_vCross; }
    const D3DXMATRIX& GetViewMatrix() const { return m_mView; }
    // The inverse view without its translation, to face billboards to the camera.
    const D3DXMATRIX& GetBillboardMatrix() const { return m_mBillboard; }
    const D3DXMATRIX& GetProjMatrix() const { return m_mProjection; }

private:
    D3DXVECTOR3 m_vEye;
    D3DXVECTOR3 m_vLookAt;
    D3DXVECTOR3 m_vUp;
    D3DXVECTOR3 m_vView;
    D3DXVECTOR3 m_vCross;
    D3DXMATRIX m_mView;
    D3DXMATRIX m_mBillboard;
    D3DXMATRIX m_mProjection;
};
