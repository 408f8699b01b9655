// A mouse-driven virtual trackball: the left button rotates, the right button pans and the
// middle button moves along the view, accumulated into a rotation and a translation matrix.
// It only interprets the mouse messages it is given; it never captures the mouse.
#pragma once

#include <d3dx9.h>
#include <windows.h>

class Arcball
{
public:
    Arcball();

    // The window's client size and the ball's radius relative to half the window.
    void SetWindow(int width, int height, float radius);
    void SetTranslationRadius(float radius) { m_fTranslationRadius = radius; }

    // 1 for the mouse messages it handles, 0 for any other message.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    const D3DXMATRIX& GetRotationMatrix() const { return m_mRotation; }
    const D3DXMATRIX& GetTranslationMatrix() const { return m_mTranslation; }
    bool IsDragging() const { return m_bDragging; }

    // The point of the unit sphere under a window point (on its rim outside the ball).
    D3DXVECTOR3 ScreenToVector(int x, int y) const;

private:
    int m_nWidth = 1;
    int m_nHeight = 1;
    float m_fRadius = 1.0f;
    float m_fTranslationRadius = 1.0f;
    D3DXQUATERNION m_qDown;
    D3DXQUATERNION m_qNow;
    D3DXMATRIX m_mRotation;
    D3DXMATRIX m_mTranslation;
    bool m_bDragging = false;
};
