// A camera whose view matrix and position its owner sets directly (the application's copy of
// a scene camera); it only reads them.
#pragma once

#include "Engine/Camera.h"

class CSimpleCamera : public Camera
{
public:
    explicit CSimpleCamera(const std::string& name) : Camera(name) { D3DXMatrixIdentity(&m_GivenView); }

    const D3DXVECTOR3* GetPosition() const override { return &m_Position; }
    // The given view, or reflection × view × mirror scale while mirrored; the up vector stays.
    void UpdateViewMatrix() override;

    void SetSimplePosition(const D3DXVECTOR3& position) { m_Position = position; }
    void SetGivenView(const D3DXMATRIX& view) { m_GivenView = view; }
    // The camera's whole state (name, matrices, projection and parameters); its view and
    // position become the given ones.
    void CopyFrom(const Camera& camera);

private:
    D3DXVECTOR3 m_Position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXMATRIX m_GivenView;
};
