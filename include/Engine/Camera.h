// A scene node that turns its world transform into a view matrix and keeps a projection:
// applied, it becomes the current camera, sets view and projection through the device-state
// cache and publishes its frustum planes. It owns no device resource; the scene or its maker
// owns the camera.
#pragma once

#include "Engine/Object.h"
#include "Engine/MapCamera.h"
#include "InfoCamera.h"

class Camera : public Object, public IInfoCamera, public IMapCamera
{
public:
    // From a pack; call MessageError first and skip the camera when it names a reason.
    explicit Camera(const ScenePack::Camera& message);
    explicit Camera(const std::string& name);
    // A camera that goes while current leaves no current camera behind.
    ~Camera() override;

    // Why a camera message cannot become a camera (its node, or a projection whose decode
    // divides by zero); empty when it can.
    static std::string MessageError(const ScenePack::Camera& message);

    // The last applied camera (none before the first) and its frustum planes.
    static Camera* GetCurrent();
    static const D3DXPLANE* GetCurrentFrustumPlanes();

    int GetType() const override { return TypeCamera; }
    const D3DXVECTOR3* GetPosition() const override;
    virtual void Apply();
    virtual void SetPosition(float x, float y, float z);
    virtual void UpdateViewMatrix();

    void UpdateProjection();
    void UpdateFrustumPlanes(D3DXPLANE planes[6]) const;
    const D3DXPLANE* GetFrustumPlanes() const { return m_FrustumPlanes; }
    D3DXVECTOR3 GetViewDirection() const { return D3DXVECTOR3(m_View._13, m_View._23, m_View._33); }
    D3DXVECTOR3 GetUpVector() const { return m_UpVector; }

    void SetFov(float radians);
    void SetNearPlane(float distance);
    void SetFarPlane(float distance);
    void SetAspect(float aspect);
    float GetFov() const { return m_fFov; }
    float GetNearPlane() const { return m_fNear; }
    float GetFarPlane() const { return m_fFar; }
    float GetAspect() const { return m_fAspect; }
    bool IsOrthographic() const { return m_bOrthographic; }
    void SetOrthographic(bool orthographic) { m_bOrthographic = orthographic; }
    float GetOrthographicWidth() const { return m_fOrthoWidth; }
    float GetOrthographicHeight() const { return m_fOrthoHeight; }

    void SetTargetObject(Object* target) { m_pTargetObject = target; }
    Object* GetTargetObject() const { return m_pTargetObject; }
    void SetTargetPoint(float x, float y, float z);
    void SetUseTargetPoint(bool use) { m_bUseTargetPoint = use; }
    void SetReflectionPlane(const D3DXPLANE& plane);
    void SetMirrored(bool mirrored) { m_bMirrored = mirrored; }
    bool IsMirrored() const { return m_bMirrored; }

    // Others may write the projection directly; Apply uses whatever it holds.
    D3DXMATRIX& Projection() { return m_Projection; }

    // IInfoCamera and IMapCamera
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return m_Projection; }
    D3DXVECTOR3 GetEyePosition() const override { return *GetPosition(); }

protected:
    void InitialiseFields();
    // The source's object matrices, projection, view and every camera parameter.
    void CopyCameraState(const Camera& source);

    Object* m_pTargetObject = nullptr;
    D3DXVECTOR3 m_TargetPoint;
    bool m_bUseTargetPoint = false;
    D3DXPLANE m_FrustumPlanes[6];
    bool m_bMirrored = false;
    bool m_bOrthographic = false;
    D3DXMATRIX m_MirrorScale;
    D3DXMATRIX m_Reflection;
    D3DXMATRIX m_Projection;
    D3DXMATRIX m_View;
    D3DXVECTOR3 m_UpVector;
    float m_fFov = 1.5707964f;
    float m_fNear = 10.0f;
    float m_fFar = 10000.0f;
    float m_fAspect = 1.3333334f;
    bool m_bCursorCaptured = false;
    int m_nSavedCursorX = 0;
    int m_nSavedCursorY = 0;
    float m_fOrthoWidth = 1.0f;
    float m_fOrthoHeight = 1.0f;
};
