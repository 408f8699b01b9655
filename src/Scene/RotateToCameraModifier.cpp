/*
 * Turns an object so that its local +Y axis looks at the current camera, easing the turn in and
 * out over timed phases. BindTuning registers defaults and links them to fields, converting angles
 * from degrees to radians, and Rearm draws a random wait and look duration. Each Apply computes
 * the full look rotation. It then moves m_fLookAmount toward 1 during the look window while the
 * camera is close and within the view angle, and back toward 0 otherwise. Finally it applies a
 * slerped fraction of the turn on top of the world matrix.
 */
#include "Engine/RotateToCameraModifier.h"

#include "Engine/Camera.h"
#include "Engine/Object.h"
#include "Engine/RandomFloat.h"
#include "TuningControl/TuningControl.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kPi = 3.14159265f;

float ClampedAcos(float cosine)
{
    return std::acos(std::max(-1.0f, std::min(1.0f, cosine)));
}

// The rotation about the axis, normalised first; the identity when the axis has no length
// (the two directions it was built from are parallel).
D3DXMATRIX AxisRotation(const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixIdentity(&rotation);
    if (D3DXVec3LengthSq(&axis) > 0.0f) {
        D3DXVECTOR3 unit;
        D3DXVec3Normalize(&unit, &axis);
        D3DXMatrixRotationAxis(&rotation, &unit, angle);
    }
    return rotation;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &v);
    return unit;
}
} // namespace

CRotateToCameraModifier::CRotateToCameraModifier(CTimer* clock) : m_Timer(1.0f, 0.0f, clock) {}

void CRotateToCameraModifier::BindTuning(TuningControl::TuningControl& tuning, const std::string& prefix)
{
    const std::string distance = prefix + ".CameraDistance";
    const std::string angleSpeed = prefix + ".AngleSpeed";
    const std::string viewAngle = prefix + ".ViewAngle";
    const std::string waitMin = prefix + ".WaitTimeMin";
    const std::string waitMax = prefix + ".WaitTimeMax";
    const std::string lookMin = prefix + ".LookTimeMin";
    const std::string lookMax = prefix + ".LookTimeMax";
    const std::string several = prefix + ".LookSeveralTimes";
    tuning.RegisterParameter(5000.0f, distance);
    tuning.RegisterParameter(200.0f, angleSpeed);
    tuning.RegisterParameter(60.0f, viewAngle);
    tuning.RegisterParameter(2.0f, waitMin);
    tuning.RegisterParameter(10.0f, waitMax);
    tuning.RegisterParameter(3.0f, lookMin);
    tuning.RegisterParameter(6.0f, lookMax);
    tuning.RegisterParameter(1.0f, several);

    tuning.AddParameterLink3(distance, angleSpeed, viewAngle, [this](float d, float speed, float angle) {
        m_fCameraDistance = d;
        m_fAngleSpeed = speed * kDegreesToRadians;
        m_fViewAngle = angle * kDegreesToRadians;
    });
    tuning.AddParameterLink4(waitMin, waitMax, lookMin, lookMax,
                             [this](float waitMinimum, float waitMaximum, float lookMinimum, float lookMaximum) {
                                 m_fWaitTimeMin = waitMinimum;
                                 m_fWaitTimeMax = waitMaximum;
                                 m_fLookTimeMin = lookMinimum;
                                 m_fLookTimeMax = lookMaximum;
                                 Rearm();
                             });
    tuning.AddParameterLink(several, [this](float value) { m_bLookSeveralTimes = value > 0.5f; });
}

// The timer restarts at minus the wait, so it counts up to 0 before the look window [0, lookTime)
// opens.
void CRotateToCameraModifier::Rearm()
{
    m_Timer.SetTime(-RandomFloat(m_fWaitTimeMin, m_fWaitTimeMax));
    m_fLookTime = RandomFloat(m_fLookTimeMin, m_fLookTimeMax);
}

void CRotateToCameraModifier::Apply(Object* object)
{
    // On a scene's first frame the tree updates before any camera has been applied.
    const Camera* camera = Camera::GetCurrent();
    if (!camera)
        return;
    const D3DXVECTOR3 p = *object->GetPosition();
    const D3DXVECTOR3 e = *camera->GetPosition();
    const D3DXVECTOR3 toCamera = e - p;
    const float d = D3DXVec3Length(&toCamera);

    const D3DXMATRIX& world = object->GetWorldMatrix();
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &world);
    D3DXVECTOR3 c, u;
    // The inverse world matrix maps the object's position to the local origin. So c and u are
    // local directions to the camera and to a point 100 units above the object.
    D3DXVec3TransformCoord(&c, &e, &inverse);
    c = Normalized(c);
    const D3DXVECTOR3 above = p + D3DXVECTOR3(0.0f, 0.0f, 100.0f);
    D3DXVec3TransformCoord(&u, &above, &inverse);
    u = Normalized(u);

    // The full look: +Y turned onto the camera, then rolled so that the object's up stays up.
    const float alpha = ClampedAcos(c.y);
    // The axis (c.z, 0, −c.x) is +Y × c, so r1 turns +Y onto c by alpha.
    const D3DXMATRIX r1 = AxisRotation(D3DXVECTOR3(c.z, 0.0f, -c.x), alpha);
    const D3DXVECTOR3 zAxis(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 zTurned, w;
    D3DXVec3TransformNormal(&zTurned, &zAxis, &r1);
    zTurned = Normalized(zTurned);
    D3DXVec3Cross(&w, &u, &c);
    w = Normalized(w);
    D3DXVECTOR3 rollAxis;
    D3DXVec3Cross(&rollAxis, &zTurned, &w);
    const D3DXMATRIX r2 = AxisRotation(rollAxis, ClampedAcos(D3DXVec3Dot(&zTurned, &w)));
    D3DXMATRIX full;
    D3DXMatrixMultiply(&full, &r1, &r2);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &full);

    const float t = static_cast<float>(m_Timer.GetTime());
    const float dt = static_cast<float>(m_Timer.GetFrameTime());
    const bool inReach = d < m_fCameraDistance && alpha < m_fViewAngle;
    // The turn takes alpha / angle speed seconds: straight along +Y it is done in one frame.
    // A frame without time turns nothing (and keeps infinity times zero out of the amount).
    const float step = dt != 0.0f ? m_fAngleSpeed / alpha * dt : 0.0f;
    if (m_fLookAmount < 1.0f && inReach && t >= 0.0f && t < m_fLookTime)
        m_fLookAmount = std::min(1.0f, m_fLookAmount + step);
    if (m_fLookAmount > 0.0f && (!inReach || t >= m_fLookTime)) {
        m_fLookAmount -= step;
        if (m_fLookAmount <= 0.0f) {
            m_fLookAmount = 0.0f;
            if (m_bLookSeveralTimes)
                Rearm();
        }
    }
    // Out of reach, the wait is redrawn every frame, so the timer can reach the look window only
    // while the camera is in reach.
    if (!inReach)
        Rearm();

    // Cosine easing: amounts 0, 0.5 and 1 give k of 0, 0.5 and 1, with zero slope at both ends.
    const float k = 0.5f - std::cos(m_fLookAmount * kPi) * 0.5f;
    const D3DXQUATERNION identity(0.0f, 0.0f, 0.0f, 1.0f);
    D3DXQUATERNION blended;
    D3DXQuaternionSlerp(&blended, &identity, &q, k);
    D3DXMATRIX turn, result;
    D3DXMatrixRotationQuaternion(&turn, &blended);
    // The turn is multiplied in before world, so it rotates in the object's own frame.
    D3DXMatrixMultiply(&result, &turn, &world);
    object->SetWorldMatrix(result);
}
