// A three-axis source of coherent noise over time: each axis runs on its own timer (its speed
// is the axis's frequency) through Perlin noise at a point in noise space, scaled by a strength
// or mapped to a range, with a fading amplitude. Owns nothing but its timers.
#pragma once

#include "Engine/LocalTimer.h"

#include <d3dx9.h>

class CTimer;

class CNoiseCoord
{
public:
    // clock: the parent of every timer; null for the global frame clock.
    explicit CNoiseCoord(CTimer* clock = nullptr);

    void SetFrequency(float frequency);
    void SetFrequency(float x, float y, float z);
    void SetFrequency(const D3DXVECTOR3& frequency);
    void SetScale(float scale);
    void SetScale(const D3DXVECTOR3& scale);
    // Start phases, taken at the first evaluation only.
    void SetPhase(float phase);
    void SetPhase(float x, float y, float z);
    void SetPhase(const D3DXVECTOR3& phase);
    void SetPosition(const D3DXVECTOR3& position) { m_Position = position; }
    // Signed noise times the strength; an axis above 1e-6 becomes active and stays so.
    void SetStrength(float strength);
    void SetStrength(float x, float y, float z);
    void SetStrength(const D3DXVECTOR3& strength);
    // Noise mapped to [low, high] per axis; an axis with either end above 1e-6 becomes active.
    void SetRange(const D3DXVECTOR3& high, const D3DXVECTOR3& low);
    // The amplitude moves linearly to the target over the duration of the clock; at once for
    // a duration below the float epsilon.
    void FadeTo(float target, float duration);

    D3DXVECTOR3 GetFrequency();
    const D3DXVECTOR3& GetScale() const { return m_Scale; }
    const D3DXVECTOR3& GetStrength() const { return m_Strength; }
    const D3DXVECTOR3& GetPhase() const { return m_Phase; }
    void GetRange(D3DXVECTOR3* low, D3DXVECTOR3* high) const;
    bool IsAxisActive(int axis) const { return axis >= 0 && axis < 3 && m_bActive[axis]; }
    float GetAmplitude() const { return m_fAmplitude; }
    bool IsFading() const { return m_bFading; }

    // The noise now. The result lives in one vector shared by every source: copy it at once.
    const D3DXVECTOR3& Evaluate();

private:
    void ActivateAbove(const D3DXVECTOR3& values);

    CLocalTimer m_TimerX;
    CLocalTimer m_TimerY;
    CLocalTimer m_TimerZ;
    // The smallest normal float marks phases not yet taken.
    D3DXVECTOR3 m_CurrentPhase{1.1754944e-38f, 1.1754944e-38f, 1.1754944e-38f};
    D3DXVECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Scale{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Phase{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Strength{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Low{0.0f, 0.0f, 0.0f};
    bool m_bSigned = true;
    bool m_bRangeMode = false;
    bool m_bActive[3] = {false, false, false};
    float m_fAmplitude = 1.0f;
    bool m_bFading = false;
    CLocalTimer m_FadeTimer;
    float m_fFadeFrom = 0.0f;
    float m_fFadeTo = 0.0f;
};
