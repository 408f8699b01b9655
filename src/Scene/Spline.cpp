/*
 * Builds a Catmull-Rom spline through added points and samples it by distance along the curve.
 * Adding or removing a point marks the spline dirty, and GetPoint and GetLength rebuild it lazily
 * with one segment per pair of adjacent points. Each point stores the distance along the curve at
 * which it sits. Each segment measures its own length and keeps a table of length shares at evenly
 * spaced parameters. Evaluate uses that table to turn a share of the segment's length into a curve
 * parameter, and records the heading there.
 */
#include "Engine/Spline.h"

#include "DebugInfo.h"
#include "Engine/DeviceStateManager.h"
#include "Log.h"

namespace {
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 difference = b - a;
    return D3DXVec3Length(&difference);
}
} // namespace

// Measure sets m_fLength, so the end distance can only be computed after it; segments chain by
// receiving the previous segment's end as startDistance.
CSpline::TSplineSegment::TSplineSegment(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                                        const D3DXVECTOR3& d, float startDistance)
    : m_fStartDistance(startDistance), m_Points{a, b, c, d}
{
    Measure();
    m_fEndDistance = m_fStartDistance + m_fLength;
}

D3DXVECTOR3 CSpline::TSplineSegment::PointAt(float t) const
{
    D3DXVECTOR3 point;
    D3DXVec3CatmullRom(&point, &m_Points[0], &m_Points[1], &m_Points[2], &m_Points[3], t);
    return point;
}

// The length is a sum of chords between samples. The table then holds, for each i up to
// m_nSampleCount, the fraction of that length covered at parameter i/m_nSampleCount. Its last
// entry is forced to 1 so that any share up to 1 finds a bracket in Evaluate.
void CSpline::TSplineSegment::Measure()
{
    D3DXVECTOR3 previous = PointAt(0.0f);
    m_fLength = 0.0f;
    for (float t = 0.1f; t < 1.000001f; t += 0.05f) {
        const D3DXVECTOR3 point = PointAt(t);
        m_fLength += Distance(previous, point);
        previous = point;
    }

    m_DistanceTable.assign(m_nSampleCount + 1, 0.0f);
    // The curve starts at the second control point, so the first step adds about nothing and the
    // table starts near 0.
    previous = m_Points[1];
    float covered = 0.0f;
    for (int i = 0; i <= m_nSampleCount; ++i) {
        const D3DXVECTOR3 point = PointAt(static_cast<float>(i) / static_cast<float>(m_nSampleCount));
        covered += Distance(previous, point);
        previous = point;
        m_DistanceTable[i] = covered / m_fLength;
    }
    m_DistanceTable[m_nSampleCount] = 1.0f;
}

// Finds the first table step whose share reaches the request and interpolates linearly inside it.
// Example with 10 samples: table[3] = 0.28, table[4] = 0.40 and share 0.34 give within = 0.5 and t
// = 3.5 / 10 = 0.35. The heading is the normalised step from the point 0.01 earlier in t.
D3DXVECTOR3 CSpline::TSplineSegment::Evaluate(float share)
{
    for (int i = 1; i <= m_nSampleCount; ++i) {
        if (share <= m_DistanceTable[i]) {
            const float within = (share - m_DistanceTable[i - 1]) / (m_DistanceTable[i] - m_DistanceTable[i - 1]);
            const float t = (within + static_cast<float>(i - 1)) / static_cast<float>(m_nSampleCount);
            const D3DXVECTOR3 point = PointAt(t);
            const D3DXVECTOR3 step = point - PointAt(t - 0.01f);
            D3DXVec3Normalize(&m_Heading, &step);
            return point;
        }
    }
    // Reached only for a share above the last table entry; the segment's end control point is
    // returned and the heading is left as it was.
    LogPrintf(&g_Log, "Error! %f\n", share);
    return m_Points[2];
}

const D3DXVECTOR3& CSpline::TSplineSegment::GetControlPoint(int index) const
{
    // An out-of-range index yields the first control point instead of failing.
    return index >= 0 && index < 4 ? m_Points[index] : m_Points[0];
}

void CSpline::AddPoint(const D3DXVECTOR3& position)
{
    // A new point's distance stays 0 until the next Build fills it in.
    m_Points.push_back({0.0f, position});
    m_bDirty = true;
}

void CSpline::RemovePoint(int index)
{
    if (index < 0 || index >= GetPointCount())
        return;
    m_Points.erase(m_Points.begin() + index);
    m_bDirty = true;
}

const CSpline::TSplinePoint* CSpline::GetPointRecord(int index) const
{
    return index >= 0 && index < GetPointCount() ? &m_Points[index] : nullptr;
}

void CSpline::Clear()
{
    m_Points.clear();
    m_Segments.clear();
}

// With fewer than two points this logs, leaves no segments and stays dirty, so every later query
// tries again. Otherwise each point's distance becomes the running length at it, filled in by
// BuildSegment.
void CSpline::Build()
{
    m_Segments.clear();
    const std::size_t count = m_Points.size();
    if (count < 2) {
        LogPrintf(&g_Log, "Error: spline must have more than one point!\n");
        return;
    }
    m_bDirty = false;
    m_Points[0].distance = 0.0f;
    // The end points stand in for their missing outer neighbours.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        // Example with three points: segment 0 uses points 0, 0, 1, 2 and segment 1 uses points 0,
        // 1, 2, 2.
        const std::size_t before = i == 0 ? 0 : i - 1;
        const std::size_t after = i + 2 < count ? i + 2 : count - 1;
        BuildSegment(m_Points[before].position, m_Points[i].position, m_Points[i + 1].position,
                     m_Points[after].position, i + 1);
    }
}

void CSpline::BuildSegment(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& d,
                           std::size_t cIndex)
{
    // Each segment starts where the previous one ends, and point cIndex, the segment's far end,
    // takes that end distance.
    const float start = m_Segments.empty() ? 0.0f : m_Segments.back()->GetEndDistance();
    m_Segments.push_back(std::make_shared<TSplineSegment>(a, b, c, d, start));
    m_Points[cIndex].distance = m_Segments.back()->GetEndDistance();
}

// Returns the first segment whose range holds the distance, so a distance on a shared end uses the
// earlier segment. Distances outside the spline, or a spline that cannot be built, give false and
// leave the position and heading untouched.
bool CSpline::GetPoint(float distance, D3DXVECTOR3* position)
{
    if (m_bDirty)
        Build();
    for (const std::shared_ptr<TSplineSegment>& segment : m_Segments) {
        const float start = segment->GetStartDistance();
        const float end = segment->GetEndDistance();
        if (start <= distance && distance <= end) {
            *position = segment->Evaluate((distance - start) / (end - start));
            m_Heading = segment->GetHeading();
            return true;
        }
    }
    return false;
}

float CSpline::GetLength()
{
    if (m_bDirty)
        Build();
    // Once built, the last point's distance is the total length; with no points the length is 0.
    return m_Points.empty() ? 0.0f : m_Points.back().distance;
}

void CSpline::DrawDebug(const float colour[4])
{
    DeviceStateManager::Instance();
    CDebugInfo& debug = CDebugInfo::GetInstance();
    const float length = GetLength();
    // A spline that cannot be built has no curve to sample (and would log at every sample).
    if (!m_bDirty) {
        D3DXVECTOR3 previous = m_Points.front().position;
        // Takes 1000 samples from 0 up to 0.999 of the length; each line joins two consecutive
        // successful samples.
        for (int i = 0; i < 1000; ++i) {
            D3DXVECTOR3 point;
            if (GetPoint(static_cast<float>(i) * 0.001f * length, &point)) {
                debug.AddLine(previous, point, colour);
                previous = point;
            }
        }
    }
    for (const TSplinePoint& point : m_Points)
        debug.AddPointMarker(5.0f, point.position, colour);
}

// t = 1 gives a and t = 0 gives b.
D3DXVECTOR3 Lerp(float t, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return t * a + (1.0f - t) * b;
}
