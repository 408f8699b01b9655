/*
 * Spins an object about one axis at a set speed, driven by its own timer whose speed is set to the
 * rotation speed. Each Apply reads the timer, wraps the value into an angle and combines the
 * rotation with the object's matrices according to m_nMode. Stop and Resume pause and restart the
 * timer, and a stopped modifier skips Apply.
 */
#include "Engine/RotationModifier.h"

#include "Engine/Object.h"
#include "Engine/RandomFloat.h"

#include <cfloat>
#include <cmath>

namespace {
constexpr double kTwoPi = 6.283185307179586;
} // namespace

// A random start time gives separate instances different starting angles.
CRotationModifier::CRotationModifier(CTimer* clock) : m_Timer(1.0f, RandomFloat(0.0f, 10000.0f), clock) {}

void CRotationModifier::SetSpeed(float radiansPerSecond)
{
    m_fSpeed = radiansPerSecond;
    m_Timer.SetSpeed(radiansPerSecond);
    // A speed within FLT_EPSILON of zero counts as stopped, so Apply then leaves the matrix alone.
    m_bStopped = std::fabs(radiansPerSecond) < FLT_EPSILON;
}

void CRotationModifier::SetAxis(int axis)
{
    if (axis >= AxisX && axis <= AxisZ)
        m_nAxis = axis;
}

void CRotationModifier::SetAngle(float radians)
{
    // Speeds not above FLT_EPSILON, including negative ones, set the time to the angle unscaled.
    m_Timer.SetTime(m_fSpeed > FLT_EPSILON ? radians / m_fSpeed : radians);
}

void CRotationModifier::Stop()
{
    m_bStopped = true;
    m_Timer.Pause();
}

void CRotationModifier::Resume()
{
    m_bStopped = false;
    m_Timer.Resume();
}

void CRotationModifier::Apply(Object* object)
{
    if (m_bStopped)
        return;
    // Wrapping by 2π keeps the angle small before it is narrowed to float.
    m_fAngle = std::fmod(m_Timer.GetTime(), kTwoPi);
    const float angle = static_cast<float>(m_fAngle);
    D3DXMATRIX rotation;
    if (m_nAxis == AxisX)
        D3DXMatrixRotationX(&rotation, angle);
    else if (m_nAxis == AxisY)
        D3DXMatrixRotationY(&rotation, angle);
    else
        D3DXMatrixRotationZ(&rotation, angle);

    D3DXMATRIX result;
    const D3DXMATRIX& world = object->GetWorldMatrix();
    if (m_nMode == ModeLocal) {
        D3DXMatrixMultiply(&result, &rotation, &world);
    } else if (m_nMode == ModeWorld) {
        D3DXMatrixMultiply(&result, &world, &rotation);
    } else if (m_nMode == ModeLocalUnderParent) {
        D3DXMATRIX parentWorld;
        D3DXMatrixIdentity(&parentWorld);
        if (const Object* parent = object->GetParent())
            parentWorld = parent->GetWorldMatrix();
        // Rebuilt from the local matrix as local × rotation × parent world, with identity for an
        // object without a parent. Any earlier change to the world matrix is discarded.
        D3DXMatrixMultiply(&result, &object->GetLocalMatrix(), &rotation);
        D3DXMatrixMultiply(&result, &result, &parentWorld);
    } else {
        // An unknown mode leaves the world matrix untouched.
        return;
    }
    object->SetWorldMatrix(result);
}
