// A point that moves from where it is to a target over a duration with a cosine ease, and the
// ease itself as free functions for the cameras. It holds plain values and reads no clock:
// its owner advances it by the frame time.
#pragma once

#include <d3dx9.h>

// 0.5 - cos(t pi) / 2: 0 at t = 0, 1 at t = 1, flat at both ends.
float EaseWeight(float t);
// a + (b - a) x EaseWeight(t).
D3DXVECTOR3 EaseVec3(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t);

class EasedVector
{
public:
    void SetStart(const D3DXVECTOR3& start) { m_Start = start; }
    void SetTarget(const D3DXVECTOR3& target) { m_Target = target; }
    // Also resets.
    void SetDuration(float seconds);
    // Back at the start with no move running.
    void Reset();
    // From the current point to the target; nothing when already there or already heading there.
    void StartMove();
    void Advance(float seconds);

    // A move runs while the current point differs from the move's end in any component.
    bool IsMoving() const { return m_Current != m_To; }
    const D3DXVECTOR3& GetCurrent() const { return m_Current; }
    float GetDuration() const { return m_fDuration; }
    float GetElapsed() const { return m_fElapsed; }

private:
    D3DXVECTOR3 m_Start{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Target{0.0f, 0.0f, 0.0f};
    float m_fDuration = 15.0f;
    D3DXVECTOR3 m_Current{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_From{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_To{0.0f, 0.0f, 0.0f};
    float m_fElapsed = 15.0f;
};
