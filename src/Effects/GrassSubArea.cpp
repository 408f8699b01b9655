/*
 * Records the grass instances placed in one rectangle, keeps the lowest and highest instance
 * height, turns that range into an eight-corner box and measures the nearest corner to a viewer.
 * UpdateBox needs the instances added first, and UpdateDistance needs UpdateBox, since the
 * distance stays FLT_MAX until corners exist.
 */
#include "GrassSubArea.h"

#include <algorithm>
#include <cfloat>

// Lowest starts at FLT_MAX and highest at -FLT_MAX, so the first AddInstance sets both to its own
// height.
GrassSubArea::GrassSubArea(GrassField* field, Scene* scene, float minX, float maxX, float minY, float maxY)
    : m_pField(field), m_pScene(scene), m_fMinX(minX), m_fMaxX(maxX), m_fMinY(minY), m_fMaxY(maxY), m_fLowest(FLT_MAX),
      m_fHighest(-FLT_MAX), m_fDistance(FLT_MAX)
{
    for (D3DXVECTOR3& corner : m_Corners)
        corner = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

void GrassSubArea::AddInstance(const D3DXVECTOR3& point, float scale)
{
    m_Instances.push_back({point.x, point.y, point.z, scale});
    // The count is kept apart from the vector so it survives FreeInstances.
    ++m_nInstances;
    m_fLowest = std::min(m_fLowest, point.z);
    m_fHighest = std::max(m_fHighest, point.z);
}

bool GrassSubArea::Contains(float x, float y) const
{
    return x >= m_fMinX && x <= m_fMaxX && y >= m_fMinY && y <= m_fMaxY;
}

void GrassSubArea::UpdateBox(float halfFootprint, float sampleHeight)
{
    // Example: rectangle 0..10 by 0..10, half footprint 1, heights 2..5, sample height 3 give
    // corners from -1 to 11 in x and y and from 2 to 8 in z.
    GrassBoxCorners(m_fMinX, m_fMinY, m_fMaxX, m_fMaxY, halfFootprint, m_fLowest, m_fHighest + sampleHeight, m_Corners);
    m_bHasCorners = true;
}

void GrassSubArea::UpdateDistance(const D3DXVECTOR3& viewer)
{
    // Reset first, so a sub-area whose box was never built reports FLT_MAX.
    m_fDistance = FLT_MAX;
    if (!m_bHasCorners)
        return;
    for (const D3DXVECTOR3& corner : m_Corners) {
        const D3DXVECTOR3 offset = corner - viewer;
        m_fDistance = std::min(m_fDistance, D3DXVec3Length(&offset));
    }
}

void GrassSubArea::FreeInstances()
{
    // Swapping with an empty vector gives up the capacity, which clear would keep.
    std::vector<GrassInstance>().swap(m_Instances);
}

void GrassBoxCorners(float x0, float y0, float x1, float y1, float l, float zLow, float zTop, D3DXVECTOR3 corners[8])
{
    corners[0] = D3DXVECTOR3(x0 - l, y0 - l, zLow);
    corners[1] = D3DXVECTOR3(x1 + l, y0 - l, zLow);
    corners[2] = D3DXVECTOR3(x1 + l, y1 + l, zLow);
    corners[3] = D3DXVECTOR3(x0 - l, y1 + l, zLow);
    for (int i = 0; i < 4; ++i)
        corners[i + 4] = D3DXVECTOR3(corners[i].x, corners[i].y, zTop);
}
