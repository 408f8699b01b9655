/*
 * Cameras are made from a name, or from a scene pack message whose projection matrix is read back
 * into field of view, aspect and near and far planes. Apply makes a camera current. It derives the
 * view from a target or from the world matrix, mirrors it if asked, passes view and projection to
 * the DeviceStateManager, and copies the frustum planes to a file-wide array. That array and the
 * current-camera pointer are what GetCurrent and GetCurrentFrustumPlanes return. The destructor
 * clears the pointer when it is current.
 */
#include "Engine/Camera.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/Geometry.h"
#include "Engine/ScenePackReader.h"

#include <cmath>
#include <utility>

namespace
{
Camera* g_pCurrentCamera = nullptr;
// Copied at each Apply, so the planes stay in place after their camera is destroyed.
D3DXPLANE g_CurrentFrustumPlanes[6];
} // namespace

Camera::Camera(const std::string& name)
    : Object(name)
{
    InitialiseFields();
    UpdateProjection();
}

Camera::Camera(const ScenePack::Camera& message)
    : Object(message.object())
{
    InitialiseFields();
    const D3DXMATRIX p = MatrixFromMessage(message.projectionmatrix());
    m_Projection = p;
    // In these left-handed projections _11 is _22 divided by the aspect, for perspective and
    // orthographic alike.
    m_fAspect = p._22 / p._11;
    // _44 is 1 in an orthographic matrix and 0 in a perspective one.
    m_bOrthographic = p._44 > 0.0f;
    if (m_bOrthographic) {
        m_fOrthoHeight = 2.0f / p._22;
        m_fOrthoWidth = 2.0f / p._11;
        // _33 is 1/(far-near) and _43 is -near/(far-near). Near 1 and far 11 give 0.1 and -0.1,
        // which read back as 1 and 11.
        m_fNear = -p._43 / p._33;
        m_fFar = 1.0f / p._33 + m_fNear;
    } else {
        // Here _33 is far/(far-near) and _43 is -near times _33. Near 1 and far 10 give 10/9 and
        // -10/9, so far reads back as 10 and near as (1 - 0.9) times 10, which is 1.
        m_fFar = p._43 / (1.0f - p._33);
        m_fNear = (1.0f - 1.0f / p._33) * m_fFar;
    }
    // _22 is the cotangent of half the field of view. An orthographic camera gets a value here
    // that UpdateProjection does not use.
    m_fFov = 2.0f * std::atan(1.0f / p._22);
    UpdateProjection();
}

Camera::~Camera()
{
    if (g_pCurrentCamera == this)
        g_pCurrentCamera = nullptr;
}

void Camera::InitialiseFields()
{
    m_TargetPoint = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    for (D3DXPLANE& plane : m_FrustumPlanes)
        plane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    D3DXMatrixScaling(&m_MirrorScale, 1.0f, -1.0f, 1.0f);
    const D3DXPLANE ground(0.0f, 0.0f, 1.0f, 0.0f);
    D3DXMatrixReflect(&m_Reflection, &ground);
    D3DXMatrixIdentity(&m_Projection);
    D3DXMatrixIdentity(&m_View);
    m_UpVector = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
}

std::string Camera::MessageError(const ScenePack::Camera& message)
{
    const std::string objectError = PropertiesError(message.object());
    if (!objectError.empty())
        return objectError;
    const std::string matrixError = MatrixMessageError(message.projectionmatrix());
    if (!matrixError.empty())
        return "projection: " + matrixError;
    const D3DXMATRIX p = MatrixFromMessage(message.projectionmatrix());
    // These are the values the constructor divides by. A perspective _33 of 1 makes 1 - _33 zero
    // there.
    if (p._11 == 0.0f || p._22 == 0.0f || p._33 == 0.0f)
        return "projection with _11, _22 or _33 of 0";
    if (!(p._44 > 0.0f) && p._33 == 1.0f)
        return "perspective projection with _33 of 1";
    return std::string();
}

Camera* Camera::GetCurrent()
{
    return g_pCurrentCamera;
}

const D3DXPLANE* Camera::GetCurrentFrustumPlanes()
{
    return g_CurrentFrustumPlanes;
}

const D3DXVECTOR3* Camera::GetPosition() const
{
    // _41, _42 and _43 lie next to each other, so the world matrix's translation row reads as a
    // vector.
    return reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._41);
}

void Camera::UpdateProjection()
{
    if (m_bOrthographic)
        D3DXMatrixOrthoLH(&m_Projection, m_fOrthoWidth, m_fOrthoHeight, m_fNear, m_fFar);
    else
        D3DXMatrixPerspectiveFovLH(&m_Projection, m_fFov, m_fAspect, m_fNear, m_fFar);
}

void Camera::UpdateViewMatrix()
{
    const D3DXVECTOR3* target = nullptr;
    if (m_pTargetObject)
        target = m_pTargetObject->GetPosition();
    else if (m_bUseTargetPoint)
        target = &m_TargetPoint;

    if (target) {
        // Looked at with X and Y exchanged, then the exchange undone on the view's rows: the
        // same mirror image an untargeted camera gets from its node.
        const D3DXVECTOR3 eye(*GetPosition());
        const D3DXVECTOR3 swappedEye(eye.y, eye.x, eye.z);
        const D3DXVECTOR3 swappedTarget(target->y, target->x, target->z);
        const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
        D3DXMatrixLookAtLH(&m_View, &swappedEye, &swappedTarget, &up);
        for (int column = 0; column < 3; ++column)
            std::swap(m_View.m[0][column], m_View.m[1][column]);
    } else {
        // The exported camera looks along its node's negative Z axis.
        D3DXMATRIX node = m_WorldMatrix;
        node._31 = -node._31;
        node._32 = -node._32;
        node._33 = -node._33;
        node._34 = -node._34;
        D3DXMatrixInverse(&m_View, nullptr, &node);
    }
    if (m_bMirrored) {
        // The reflection is applied before the view, and the Y flip of m_MirrorScale after it.
        D3DXMatrixMultiply(&m_View, &m_Reflection, &m_View);
        D3DXMatrixMultiply(&m_View, &m_View, &m_MirrorScale);
    }
    // The view's second column holds the camera's up axis in world terms.
    D3DXVECTOR3 up(m_View._12, m_View._22, m_View._32);
    D3DXVec3Normalize(&m_UpVector, &up);
}

void Camera::UpdateFrustumPlanes(D3DXPLANE planes[6]) const
{
    D3DXMATRIX viewProjection;
    // View times projection, in row-vector order, so the planes come out in world space.
    D3DXMatrixMultiply(&viewProjection, &m_View, &m_Projection);
    FrustumPlanesFromMatrix(planes, viewProjection);
}

void Camera::Apply()
{
    g_pCurrentCamera = this;
    UpdateViewMatrix();
    // The view goes into the manager's cache and, when there is a device, to the device directly,
    // then is marked changed. The projection goes through SetTransform.
    DeviceStateManager& states = DeviceStateManager::Instance();
    *states.CachedTransform(D3DTS_VIEW) = m_View;
    if (IDirect3DDevice9* device = states.GetDevice())
        device->SetTransform(D3DTS_VIEW, &m_View);
    states.MarkViewProjectionChanged();
    states.SetTransform(D3DTS_PROJECTION, &m_Projection);
    UpdateFrustumPlanes(m_FrustumPlanes);
    for (int i = 0; i < 6; ++i)
        g_CurrentFrustumPlanes[i] = m_FrustumPlanes[i];
}

void Camera::SetPosition(float x, float y, float z)
{
    // Sets the translation of the local matrix, relative to any parent, before Update is called.
    m_LocalMatrix._41 = x;
    m_LocalMatrix._42 = y;
    m_LocalMatrix._43 = z;
    Update();
}

void Camera::SetFov(float radians)
{
    m_fFov = radians;
    UpdateProjection();
}

void Camera::SetNearPlane(float distance)
{
    m_fNear = distance;
    UpdateProjection();
}

void Camera::SetFarPlane(float distance)
{
    m_fFar = distance;
    UpdateProjection();
}

void Camera::SetAspect(float aspect)
{
    m_fAspect = aspect;
    UpdateProjection();
}

void Camera::SetTargetPoint(float x, float y, float z)
{
    m_TargetPoint = D3DXVECTOR3(x, y, z);
    m_bUseTargetPoint = true;
    // Clears any target object, which UpdateViewMatrix would otherwise prefer to the point.
    m_pTargetObject = nullptr;
}

void Camera::CopyCameraState(const Camera& source)
{
    SetName(source.GetName());
    SetLocalMatrix(source.GetLocalMatrix());
    SetWorldMatrix(source.GetWorldMatrix());
    m_pTargetObject = source.m_pTargetObject;
    m_TargetPoint = source.m_TargetPoint;
    m_bUseTargetPoint = source.m_bUseTargetPoint;
    for (int i = 0; i < 6; ++i)
        m_FrustumPlanes[i] = source.m_FrustumPlanes[i];
    m_bMirrored = source.m_bMirrored;
    m_bOrthographic = source.m_bOrthographic;
    m_MirrorScale = source.m_MirrorScale;
    m_Reflection = source.m_Reflection;
    m_Projection = source.m_Projection;
    m_View = source.m_View;
    m_UpVector = source.m_UpVector;
    m_fFov = source.m_fFov;
    m_fNear = source.m_fNear;
    m_fFar = source.m_fFar;
    m_fAspect = source.m_fAspect;
    m_fOrthoWidth = source.m_fOrthoWidth;
    m_fOrthoHeight = source.m_fOrthoHeight;
}

void Camera::SetReflectionPlane(const D3DXPLANE& plane)
{
    // Replaces the ground-plane reflection that InitialiseFields set. It has an effect only while
    // m_bMirrored is set.
    D3DXMatrixReflect(&m_Reflection, &plane);
}
