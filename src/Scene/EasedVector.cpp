/*
 * Eases a 3D vector between two points along a half-cosine curve over a set duration. Reset puts
 * the vector on its start and marks the move finished. StartMove begins a move toward m_Target
 * unless the vector is already there or already heading there, and Advance steps it by elapsed
 * seconds.
 */
#include "Engine/EasedVector.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kPi = 3.14159265f;
} // namespace

float EaseWeight(float t)
{
    return 0.5f - std::cos(t * kPi) * 0.5f;
}

D3DXVECTOR3 EaseVec3(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t)
{
    return a + (b - a) * EaseWeight(t);
}

void EasedVector::SetDuration(float seconds)
{
    m_fDuration = seconds;
    Reset();
}

void EasedVector::Reset()
{
    m_Current = m_From = m_To = m_Start;
    m_fElapsed = m_fDuration;
}

void EasedVector::StartMove()
{
    if (m_Current == m_Target || m_To == m_Target)
        return;
    m_From = m_Current;
    m_To = m_Target;
    m_fElapsed = 0.0f;
}

void EasedVector::Advance(float seconds)
{
    if (!IsMoving())
        return;
    m_fElapsed = std::min(m_fElapsed + seconds, m_fDuration);
    if (m_fElapsed < m_fDuration) {
        const float s = m_fElapsed / m_fDuration;
        // This is the same curve as EaseWeight: s = 0.25 gives about 0.146.
        const float w = (std::cos((1.0f - s) * -kPi) + 1.0f) * 0.5f;
        m_Current = m_From + (m_To - m_From) * w;
    } else {
        m_Current = m_To;
    }
}
