/*
 * Turns mouse messages into an accumulated rotation matrix and translation matrix. On each
 * left-drag move it maps the point onto the unit sphere, folds the turn since the last point into
 * m_mRotation and resets both quaternions. Right and middle drags shift m_mTranslation by the
 * pixel change. The drag point and last mouse position are file-wide, so every ball shares them.
 */
#include "Arcball.h"

#include "D3DHelpers.h"

#include <cmath>

namespace {

// Shared by every ball: where the current drag started and where the mouse last was.
D3DXVECTOR3 g_DragPoint(0.0f, 0.0f, 0.0f);
int g_nLastMouseX = 0;
int g_nLastMouseY = 0;

} // namespace

Arcball::Arcball()
{
    D3DXQuaternionIdentity(&m_qDown);
    D3DXQuaternionIdentity(&m_qNow);
    D3DXMatrixIdentity(&m_mRotation);
    D3DXMatrixIdentity(&m_mTranslation);
}

void Arcball::SetWindow(int width, int height, float radius)
{
    // Clamped to 1 so ScreenToVector never divides by a zero size.
    m_nWidth = width > 0 ? width : 1;
    m_nHeight = height > 0 ? height : 1;
    m_fRadius = radius;
}

D3DXVECTOR3 Arcball::ScreenToVector(int x, int y) const
{
    // In a 200-wide window with radius 1, x = 150 gives nx = (150 - 100) / 100 = 0.5.
    float nx = (static_cast<float>(x) - m_nWidth / 2.0f) / (m_nWidth * m_fRadius * 0.5f);
    float ny = (m_nHeight / 2.0f - static_cast<float>(y)) / (m_nHeight * m_fRadius * 0.5f);
    float z = 0.0f;
    const float lengthSquared = nx * nx + ny * ny;
    // Outside the ball the point is pulled onto the rim at z = 0; inside, z lifts it onto the
    // sphere, so nx 0.6 and ny 0 give z 0.8.
    if (lengthSquared > 1.0f) {
        const float scale = 1.0f / std::sqrt(lengthSquared);
        nx *= scale;
        ny *= scale;
    } else {
        z = std::sqrt(1.0f - lengthSquared);
    }
    return D3DXVECTOR3(nx, ny, z);
}

LRESULT Arcball::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The signed casts keep coordinates left of or above the window negative.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    switch (message) {
    case WM_LBUTTONDOWN:
        m_bDragging = true;
        g_DragPoint = ScreenToVector(x, y);
        return 1;
    case WM_LBUTTONUP:
        m_bDragging = false;
        m_qDown = m_qNow;
        return 1;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        g_nLastMouseX = x;
        g_nLastMouseY = y;
        return 1;
    case WM_MOUSEMOVE:
        if ((wParam & MK_LBUTTON) && m_bDragging) {
            const D3DXVECTOR3 point = ScreenToVector(x, y);
            D3DXVECTOR3 axis;
            D3DXVec3Cross(&axis, &g_DragPoint, &point);
            // The cross product gives the vector part and the dot product the scalar part of the
            // arc from the drag point to the new point.
            const D3DXQUATERNION turn(axis.x, axis.y, axis.z, D3DXVec3Dot(&g_DragPoint, &point));
            m_qNow = QuaternionProduct(m_qDown, turn);
            const D3DXQUATERNION conjugate = QuaternionConjugate(m_qNow);
            D3DXMATRIX step;
            D3DXMatrixRotationQuaternion(&step, &conjugate);
            D3DXMatrixTranspose(&step, &step);
            D3DXMatrixMultiply(&m_mRotation, &m_mRotation, &step);
            // The turn is already in m_mRotation, so the next step starts from identity at the
            // current point.
            D3DXQuaternionIdentity(&m_qDown);
            D3DXQuaternionIdentity(&m_qNow);
            g_DragPoint = point;
            m_bDragging = true;
        } else if (wParam & (MK_RBUTTON | MK_MBUTTON)) {
            if (wParam & MK_RBUTTON) {
                // One window width of right drag pans by twice the translation radius; the middle
                // button moves along z at five times that per window height.
                m_mTranslation._41 += (x - g_nLastMouseX) * m_fTranslationRadius / m_nWidth * 2.0f;
                m_mTranslation._42 += (g_nLastMouseY - y) * m_fTranslationRadius / m_nHeight * 2.0f;
            } else {
                m_mTranslation._43 += (g_nLastMouseY - y) * m_fTranslationRadius / m_nHeight * 5.0f;
            }
            g_nLastMouseX = x;
            g_nLastMouseY = y;
        }
        return 1;
    default:
        return 0;
    }
}
