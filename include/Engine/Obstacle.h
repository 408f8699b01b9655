// What moving agents (the bat flock) ask of a fixed thing in the scene: whether it lies ahead,
// how far it is and which way to turn. All tests work in the ground plane (x-y, z up); the
// owner of an obstacle list owns its obstacles.
#pragma once

#include <d3dx9.h>

class IObstacle
{
public:
    virtual ~IObstacle() = default;

    // Whether the heading points into the obstacle as seen from the position.
    virtual bool IsInPath(const D3DXVECTOR3& position, const D3DXVECTOR3& direction) = 0;
    virtual bool Contains(const D3DXVECTOR3& position) = 0;
    // The side-step perpendicular to the heading that points away from the obstacle.
    virtual void GetAvoidDirection(D3DXVECTOR3* out, const D3DXVECTOR3& position, const D3DXVECTOR3& direction) = 0;
    // From the position to the obstacle's edge; negative inside.
    virtual float Distance(const D3DXVECTOR3& position) = 0;
    virtual void DrawDebug() {}
    virtual D3DXVECTOR3 GetCenter() { return m_Center; }
    virtual void SetCenter(const D3DXVECTOR3& center) { m_Center = center; }

    // The owner's switch; the obstacle's own operations do not consult it.
    bool IsEnabled() const { return m_bEnabled != 0; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled ? 1 : 0; }

protected:
    int m_bEnabled = 1;
    D3DXVECTOR3 m_Center{0.0f, 0.0f, 0.0f};
};
