/*
 * Produces a three-axis noise value that drifts over time. Each active axis samples 3D Perlin
 * noise at the stored position scaled per axis, with one coordinate replaced by that axis's timer
 * time plus a phase, so the timer speed sets the frequency. SetStrength gives signed values scaled
 * per axis; SetRange maps the noise into a low–high range per axis. A separate fade timer ramps an
 * overall amplitude that multiplies the result. Evaluate returns a reference to one file-level
 * vector shared by every instance.
 */
#include "Engine/NoiseCoord.h"

#include "Engine/GlobalTimer.h"
#include "Engine/PerlinNoise.h"

#include <cmath>

namespace {
// This is the smallest normal float. Evaluate treats an x phase equal to it as not yet copied from
// m_Phase.
constexpr float kUntakenPhase = 1.1754944e-38f;
constexpr float kActiveThreshold = 1e-6f;
// One result is shared by all instances, and each Evaluate overwrites it. Callers must copy the
// value before evaluating any instance again.
D3DXVECTOR3 g_NoiseResult;

CTimer* ClockOrGlobal(CTimer* clock)
{
    // A null clock falls back to the global timer, for all four timers.
    return clock ? clock : GetGlobalTimer();
}
} // namespace

CNoiseCoord::CNoiseCoord(CTimer* clock)
    : m_TimerX(1.0f, 0.0f, ClockOrGlobal(clock)), m_TimerY(1.0f, 0.0f, ClockOrGlobal(clock)),
      m_TimerZ(1.0f, 0.0f, ClockOrGlobal(clock)), m_FadeTimer(1.0f, 0.0f, ClockOrGlobal(clock))
{
}

void CNoiseCoord::SetFrequency(float frequency)
{
    SetFrequency(frequency, frequency, frequency);
}

void CNoiseCoord::SetFrequency(float x, float y, float z)
{
    m_TimerX.SetSpeed(x);
    m_TimerY.SetSpeed(y);
    m_TimerZ.SetSpeed(z);
}

void CNoiseCoord::SetFrequency(const D3DXVECTOR3& frequency)
{
    SetFrequency(frequency.x, frequency.y, frequency.z);
}

void CNoiseCoord::SetScale(float scale)
{
    m_Scale = D3DXVECTOR3(scale, scale, scale);
}

void CNoiseCoord::SetScale(const D3DXVECTOR3& scale)
{
    m_Scale = scale;
}

void CNoiseCoord::SetPhase(float phase)
{
    m_Phase = D3DXVECTOR3(phase, phase, phase);
}

void CNoiseCoord::SetPhase(float x, float y, float z)
{
    m_Phase = D3DXVECTOR3(x, y, z);
}

void CNoiseCoord::SetPhase(const D3DXVECTOR3& phase)
{
    m_Phase = phase;
}

void CNoiseCoord::ActivateAbove(const D3DXVECTOR3& values)
{
    // Axes are only ever switched on here, never off. A strength of (0.5, 0, 0) activates x only,
    // and a later SetStrength(0) leaves x active.
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(values[axis]) > kActiveThreshold)
            m_bActive[axis] = true;
    }
}

void CNoiseCoord::SetStrength(float strength)
{
    SetStrength(D3DXVECTOR3(strength, strength, strength));
}

void CNoiseCoord::SetStrength(float x, float y, float z)
{
    SetStrength(D3DXVECTOR3(x, y, z));
}

void CNoiseCoord::SetStrength(const D3DXVECTOR3& strength)
{
    m_Strength = strength;
    m_bSigned = true;
    m_bRangeMode = false;
    ActivateAbove(strength);
}

void CNoiseCoord::SetRange(const D3DXVECTOR3& high, const D3DXVECTOR3& low)
{
    m_Strength = high;
    m_Low = low;
    m_bSigned = false;
    // In range mode the noise is first moved from about -1..1 to 0..1 by (v + 1) / 2 and then
    // mapped from low to high. With v = 0, low 2 and high 4, the result is 3.
    m_bRangeMode = true;
    ActivateAbove(high);
    ActivateAbove(low);
}

void CNoiseCoord::FadeTo(float target, float duration)
{
    // Durations below float epsilon set the amplitude at once instead of starting a fade.
    if (duration < 1.1920929e-7f) {
        m_fAmplitude = target;
        return;
    }
    m_fFadeFrom = m_fAmplitude;
    m_fFadeTo = target;
    m_bFading = true;
    m_FadeTimer.SetTime(0.0f);
    // At speed 1/duration the fade timer reaches 1 after duration seconds: a duration of 2 gives
    // speed 0.5.
    m_FadeTimer.SetSpeed(1.0f / duration);
}

D3DXVECTOR3 CNoiseCoord::GetFrequency()
{
    return D3DXVECTOR3(static_cast<float>(m_TimerX.GetSpeed()), static_cast<float>(m_TimerY.GetSpeed()),
                       static_cast<float>(m_TimerZ.GetSpeed()));
}

void CNoiseCoord::GetRange(D3DXVECTOR3* low, D3DXVECTOR3* high) const
{
    *low = m_Low;
    *high = m_Strength;
}

const D3DXVECTOR3& CNoiseCoord::Evaluate()
{
    // The phase is copied only on the first evaluation, so later SetPhase calls do not change
    // m_CurrentPhase here.
    if (m_CurrentPhase.x == kUntakenPhase)
        m_CurrentPhase = m_Phase;

    const float tx = static_cast<float>(m_TimerX.GetTime());
    const float ty = static_cast<float>(m_TimerY.GetTime());
    const float tz = static_cast<float>(m_TimerZ.GetTime());
    const D3DXVECTOR3& p = m_Position;
    const D3DXVECTOR3& s = m_Scale;
    // Each axis puts time on a different coordinate and reads the position from the other two, so
    // the three axes sample different parts of the noise field.
    float value[3] = {
        m_bActive[0] ? PerlinNoise3D(p.y * s.y, p.z * s.z, tx + m_CurrentPhase.x) : 0.0f,
        m_bActive[1] ? PerlinNoise3D(p.x * s.x, ty + m_CurrentPhase.y, p.z * s.z) : 0.0f,
        m_bActive[2] ? PerlinNoise3D(tz + m_CurrentPhase.z, p.x * s.x, p.y * s.y) : 0.0f,
    };
    for (int axis = 0; axis < 3; ++axis) {
        if (!m_bSigned)
            value[axis] = (value[axis] + 1.0f) * 0.5f;
        if (!m_bActive[axis])
            continue;
        if (m_bRangeMode)
            value[axis] = m_Low[axis] + (m_Strength[axis] - m_Low[axis]) * value[axis];
        else
            value[axis] *= m_Strength[axis];
    }

    if (m_bFading) {
        const double s = m_FadeTimer.GetTime();
        // The amplitude moves linearly with the fade timer: from 0 to 1 at s = 0.25 gives 0.25.
        // Once s reaches 1, the fade ends exactly at the target.
        if (s < 1.0) {
            m_fAmplitude = static_cast<float>(m_fFadeFrom + s * (double(m_fFadeTo) - m_fFadeFrom));
        } else {
            m_bFading = false;
            m_fAmplitude = m_fFadeTo;
        }
    }

    g_NoiseResult = D3DXVECTOR3(value[0], value[1], value[2]) * m_fAmplitude;
    return g_NoiseResult;
}
