/*
 * Treats a scene object as an upright cylinder for obstacle avoidance, taking the height from the
 * box's z extent and the radius from half its y extent. Every query reads the object's position
 * again, so the cylinder follows the object. All tests work in the horizontal xy plane and ignore
 * z. AddCylinderObstacle wraps a found object into an obstacle list and logs a missing one by
 * name.
 */
#include "Engine/CylinderObstacle.h"

#include "DebugInfo.h"
#include "Engine/Object.h"
#include "Log.h"

#include <cmath>

namespace {
float Length(const D3DXVECTOR3& v)
{
    return D3DXVec3Length(&v);
}

// The angle between two vectors, 0 to pi.
float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    // Taking atan2 of the cross product's length and the dot product needs no normalizing of a and
    // b.
    return std::atan2(Length(cross), D3DXVec3Dot(&a, &b));
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result;
    D3DXVec3Normalize(&result, &v);
    return result;
}
} // namespace

CylinderObstacle::CylinderObstacle(Object* object, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax)
    : m_pObject(object), m_fHeight(boxMax.z - boxMin.z), m_fRadius((boxMax.y - boxMin.y) * 0.5f)
{
    m_Center = *object->GetPosition();
}

void CylinderObstacle::RefreshCenter()
{
    m_Center = *m_pObject->GetPosition();
}

float CylinderObstacle::PlanarDistance(const D3DXVECTOR3& position, float* dx, float* dy)
{
    RefreshCenter();
    *dx = m_Center.x - position.x;
    *dy = m_Center.y - position.y;
    return std::sqrt(*dx * *dx + *dy * *dy);
}

bool CylinderObstacle::IsInPath(const D3DXVECTOR3& position, const D3DXVECTOR3& direction)
{
    float dx = 0.0f;
    float dy = 0.0f;
    const float distance = PlanarDistance(position, &dx, &dy);
    const D3DXVECTOR3 toCenter = Normalized(D3DXVECTOR3(dx, dy, 0.0f));
    const D3DXVECTOR3 heading(direction.x, direction.y, 0.0f);
    // Seen from the position, the cylinder covers a cone of half-angle atan(radius / distance):
    // radius 2 at distance 2 covers 45 degrees either side of the line to the centre.
    return AngleBetween(toCenter, heading) <= std::atan(m_fRadius / distance);
}

bool CylinderObstacle::Contains(const D3DXVECTOR3& position)
{
    float dx = 0.0f;
    float dy = 0.0f;
    return PlanarDistance(position, &dx, &dy) < m_fRadius;
}

float CylinderObstacle::Distance(const D3DXVECTOR3& position)
{
    float dx = 0.0f;
    float dy = 0.0f;
    // Negative inside the cylinder, zero on its wall.
    return PlanarDistance(position, &dx, &dy) - m_fRadius;
}

void CylinderObstacle::GetAvoidDirection(D3DXVECTOR3* out, const D3DXVECTOR3& position, const D3DXVECTOR3& direction)
{
    RefreshCenter();
    const D3DXVECTOR3 away = Normalized(D3DXVECTOR3(position.x - m_Center.x, position.y - m_Center.y, 0.0f));
    // Of the two sides of the heading, the one more than 90 degrees from the direction to the
    // centre is chosen, which turns away from it. Heading +x gives side (0,-1), and with the
    // centre at +y that side is kept.
    const D3DXVECTOR3 heading = Normalized(D3DXVECTOR3(direction.x, direction.y, 0.0f));
    // The heading turned by -90 degrees about z.
    const D3DXVECTOR3 side = Normalized(D3DXVECTOR3(heading.y, -heading.x, 0.0f));
    *out = AngleBetween(-away, side) > 1.5707964f ? side : -side;
}

void CylinderObstacle::DrawDebug()
{
    RefreshCenter();
    CDebugInfo& debug = CDebugInfo::GetInstance();
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The drawn cylinder stands on the object's position and reaches m_fHeight above it.
    const float bottom = m_Center.z;
    const float top = m_Center.z + m_fHeight;
    D3DXVECTOR3 previousBottom(m_Center.x + m_fRadius, m_Center.y, bottom);
    D3DXVECTOR3 previousTop(m_Center.x + m_fRadius, m_Center.y, top);
    // Eighteen steps of 20 degrees each draw one vertical edge and the bottom and top rim segments
    // back to the previous point. The step at 360 degrees closes both rings at the starting point.
    for (int degrees = 20; degrees <= 360; degrees += 20) {
        const float angle = static_cast<float>(degrees) * 3.1415927f / 180.0f;
        const float x = m_Center.x + std::cos(angle) * m_fRadius;
        const float y = m_Center.y + std::sin(angle) * m_fRadius;
        const D3DXVECTOR3 lower(x, y, bottom);
        const D3DXVECTOR3 upper(x, y, top);
        debug.AddLine(lower, upper, white);
        debug.AddLine(previousBottom, lower, white);
        debug.AddLine(previousTop, upper, white);
        previousBottom = lower;
        previousTop = upper;
    }
}

bool AddCylinderObstacle(std::vector<std::unique_ptr<IObstacle>>& obstacles, const std::string& name, Object* object,
                         const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax)
{
    if (!object) {
        LogPrintf(&g_Log, "Error trying to add null as cylinder obstacle. No object with name \"%s\"\n", name.c_str());
        return false;
    }
    obstacles.push_back(std::make_unique<CylinderObstacle>(object, boxMin, boxMax));
    return true;
}
