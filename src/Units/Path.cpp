/*
 * Builds and samples the path a unit follows, stored in one of four shapes chosen by m_Kind. These
 * are polyline samples with running distances, a smooth curve through control points kept in
 * m_Smooth, a straight line, and an arc. The Build methods pick the shape from a net search, given
 * points, two ends, or a blend onto another path, and they switch looping off.
 * GetPositionAtDistance turns a travelled distance into a point and, as a side effect, stores that
 * point in m_Position and the heading there in m_Direction. BuildIntermediatePath relies on that
 * stored heading, while FindNearestPosition and DrawDebug change it as they sample.
 */
#include "Path.h"

#include "DebugInfo.h"
#include "Log.h"
#include "RegularNet.h"

#include <algorithm>
#include <cmath>

namespace {

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 offset = a - b;
    return D3DXVec3Length(&offset);
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result;
    D3DXVec3Normalize(&result, &v);
    return result;
}

bool IsSamePoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

const float kBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
const float kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};

} // namespace

// Clear leaves m_bLoop, the line and arc fields, and the stored position and heading as they were.
void CPath::Clear()
{
    m_Kind = PathKind::None;
    m_Nodes.clear();
    m_Polyline.clear();
    m_Smooth.Clear();
}

void CPath::BuildPolyline(const D3DXVECTOR3& start, const std::vector<D3DXVECTOR3>& points)
{
    m_Kind = PathKind::Polyline;
    m_Polyline.clear();
    // Each sample keeps its running distance from the start along the segments. A start of (0,0,0)
    // followed by (3,4,0) and (3,4,12) gives distances 0, 5 and 17.
    m_Polyline.push_back({0.0f, start});
    for (const D3DXVECTOR3& point : points) {
        const PolylineSample& last = m_Polyline.back();
        m_Polyline.push_back({last.distance + Distance(point, last.position), point});
    }
}

bool CPath::BuildNetPath(const D3DXVECTOR3& start, NetNode* goal)
{
    m_bLoop = false;
    // The kind stays None until a path is built, so after a failed search GetPositionAtDistance
    // returns false.
    m_Kind = PathKind::None;
    if (!goal || !m_pNet || !m_pNet->IsInitialized())
        return false;
    m_Nodes.clear();
    if (!m_pNet->FindPath(start, goal, &m_Nodes, m_bSimplify))
        return false;
    const std::size_t count = m_Nodes.size();
    // Six or more nodes make a curve through the start and the inner nodes, skipping the first and
    // last node; for 6 nodes that is the start plus nodes 1 to 4. One to five nodes make a
    // polyline through the start and every node.
    if (count >= 6) {
        m_Kind = PathKind::Smooth;
        m_Smooth.Clear();
        m_Smooth.AddPoint(start);
        for (std::size_t i = 1; i + 1 < count; ++i)
            m_Smooth.AddPoint(m_Nodes[i]->GetPosition());
    } else if (count >= 1) {
        std::vector<D3DXVECTOR3> points;
        for (const NetNode* node : m_Nodes)
            points.push_back(node->GetPosition());
        BuildPolyline(start, points);
    } else {
        return false;
    }
    return true;
}

bool CPath::BuildPathTo(const D3DXVECTOR3& start, float targetX, float targetY)
{
    m_bLoop = false;
    if (!m_pNet)
        return false;
    NetNode* goal = m_pNet->FindNodeAt(targetX, targetY);
    if (!goal || !BuildNetPath(start, goal))
        return false;
    // The end takes the goal node's height together with the exact target x and y.
    const D3DXVECTOR3 end(targetX, targetY, goal->z);
    if (m_Kind == PathKind::Polyline) {
        const float dx = end.x - goal->x;
        const float dy = end.y - goal->y;
        // Only the horizontal gap to the goal is added to the running distance. A goal at (10,10)
        // and a target at (13,14) add 5, and a target on the goal adds no sample.
        const float horizontal = std::sqrt(dx * dx + dy * dy);
        if (horizontal > 0.0f)
            m_Polyline.push_back({m_Polyline.back().distance + horizontal, end});
    } else if (m_Kind == PathKind::Smooth) {
        m_Smooth.AddPoint(end);
    }
    return true;
}

bool CPath::BuildCustomPath(const std::vector<D3DXVECTOR3>& points)
{
    m_bLoop = false;
    Clear();
    if (points.size() < 2) {
        LogPrintf(&g_Log, "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n");
        return false;
    }
    // Two or three points make a polyline starting from the first point; four or more make a curve
    // through all of them.
    if (points.size() > 3) {
        m_Kind = PathKind::Smooth;
        for (const D3DXVECTOR3& point : points)
            m_Smooth.AddPoint(point);
    } else {
        BuildPolyline(points.front(), std::vector<D3DXVECTOR3>(points.begin() + 1, points.end()));
    }
    return true;
}

bool CPath::BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points)
{
    m_bLoop = false;
    Clear();
    if (points.size() < 2) {
        LogPrintf(&g_Log,
                  "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n");
        return false;
    }
    BuildPolyline(points.front(), std::vector<D3DXVECTOR3>(points.begin() + 1, points.end()));
    return true;
}

bool CPath::BuildLine(const D3DXVECTOR3& start, const D3DXVECTOR3& end)
{
    m_bLoop = false;
    m_LineStart = start;
    m_LineEnd = end;
    m_Kind = PathKind::Line;
    // Equal ends leave m_Direction unchanged, since there is no direction to normalize.
    if (!IsSamePoint(start, end))
        m_Direction = Normalized(end - start);
    return true;
}

bool CPath::BuildArcAround(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, const D3DXVECTOR3& end)
{
    m_bLoop = false;
    m_Kind = PathKind::Smooth;
    m_Smooth.Clear();
    const float d1 = Distance(start, centre);
    const float d2 = Distance(end, centre);
    const D3DXVECTOR3 u1 = Normalized(start - centre);
    const D3DXVECTOR3 u2 = Normalized(end - centre);
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &u1, &u2);
    // atan2 of the cross product's length and the dot product gives the unsigned angle between the
    // two directions, from 0 to pi.
    const float sweep = std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&u1, &u2));
    // w is u2 turned a quarter turn clockwise in the xy plane. If u1 lies within a right angle of
    // w, it is clockwise of u2, so the turn from u1 toward u2 is positive; otherwise it is
    // negative.
    const D3DXVECTOR3 w(u2.y, -u2.x, 0.0f);
    D3DXVec3Cross(&cross, &w, &u1);
    const float side = std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&w, &u1));
    const float sign = side < 1.5707964f ? 1.0f : -1.0f;
    m_Smooth.AddPoint(start);
    // Nine inner points split the sweep into tenths and blend the radius linearly. At i=5 the
    // angle is half the sweep and the radius is the mean of d1 and d2. The rotation is about the z
    // axis and keeps u1's z.
    for (int i = 1; i <= 9; ++i) {
        const float t = static_cast<float>(i) / 10.0f;
        const float angle = sign * static_cast<float>(i) * sweep / 10.0f;
        const D3DXVECTOR3 rotated(u1.x * std::cos(angle) - u1.y * std::sin(angle),
                                  u1.x * std::sin(angle) + u1.y * std::cos(angle), u1.z);
        const float radius = (1.0f - t) * d1 + t * d2;
        m_Smooth.AddPoint(centre + rotated * radius);
    }
    m_Smooth.AddPoint(end);
    return true;
}

bool CPath::BuildIntermediatePath(float distance, CPath* newPath, float* rejoin, float blendLength)
{
    if (!newPath) {
        LogPrintf(&g_Log, "Error at function CPath::BuildIntermediatePath, new path is null.\n");
        return false;
    }
    D3DXVECTOR3 current;
    float here = distance;
    // Sampling this path also sets m_Direction to the heading at that point, and the blend below
    // starts along that heading.
    if (!GetPositionAtDistance(&here, &current)) {
        LogPrintf(&g_Log,
                  "Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n");
        return false;
    }
    const D3DXVECTOR3 heading = m_Direction;
    D3DXVECTOR3 nearest;
    float nearestDistance;
    if (!newPath->FindNearestPosition(&nearest, &nearestDistance, current)) {
        LogPrintf(&g_Log,
                  "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n");
        return false;
    }
    // A zero blend length turns this path into a straight line to the nearest point, and *rejoin
    // is left unwritten.
    if (blendLength == 0.0f)
        return BuildLine(current, nearest);
    m_bLoop = false;
    Clear();
    m_Kind = PathKind::Smooth;
    m_Smooth.AddPoint(current);
    // The curve has four control points: the current point, a third of the blend length ahead
    // along the current heading, a third short of the joint against the new path's heading, and
    // the joint. The curve therefore leaves and joins the two paths along their headings.
    m_Smooth.AddPoint(current + heading * (blendLength / 3.0f));
    float further = nearestDistance + blendLength;
    D3DXVECTOR3 joint = nearest;
    // The joint lies blendLength further along the new path. When that passes a curve's end, the
    // call returns false and this path is cleared.
    if (!newPath->GetPositionAtDistance(&further, &joint)) {
        LogPrintf(&g_Log,
                  "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n");
        Clear();
        return false;
    }
    // This is read only after the sample above, because that call set the new path's m_Direction
    // to the heading at the joint.
    const D3DXVECTOR3 jointHeading = newPath->GetDirection();
    m_Smooth.AddPoint(joint - jointHeading * (blendLength / 3.0f));
    m_Smooth.AddPoint(joint);
    *rejoin = further;
    return true;
}

bool CPath::GetPositionAtDistance(float* distance, D3DXVECTOR3* position)
{
    // A looping path wraps a distance beyond its length and writes it back, so a length of 100 and
    // a distance of 250 give 50.
    if (m_Kind != PathKind::None && m_bLoop) {
        const float length = GetLength();
        if (*distance > length)
            *distance = std::fmod(*distance, length);
    }
    const float d = *distance;
    switch (m_Kind) {
    case PathKind::None:
        return false;
    case PathKind::Smooth: {
        const float length = m_Smooth.GetLength();
        // Past the curve's end, the end point is returned with false. The heading is updated only
        // when the curve yields a point.
        const bool inside = d <= length;
        D3DXVECTOR3 point = m_Position;
        if (m_Smooth.GetPoint(inside ? d : length, &point))
            m_Direction = m_Smooth.GetHeading();
        m_Position = point;
        *position = point;
        return inside;
    }
    case PathKind::Polyline: {
        if (m_Polyline.empty())
            return false;
        const std::size_t count = m_Polyline.size();
        // Past the last sample, the end point and the last segment's heading are returned with
        // false.
        if (d > m_Polyline.back().distance) {
            m_Position = m_Polyline.back().position;
            if (count >= 2)
                m_Direction = Normalized(m_Polyline[count - 1].position - m_Polyline[count - 2].position);
            *position = m_Position;
            return false;
        }
        // next becomes the first sample from index 1 at or beyond d, capped at the last sample.
        // With distances 0, 5, 17 and d = 11, next is 2 and t = (11-5)/12 = 0.5.
        std::size_t next = 1;
        while (next + 1 < count && m_Polyline[next].distance < d)
            ++next;
        // This is reached only when there is a single sample, the start.
        if (next >= count) {
            m_Position = m_Polyline.front().position;
            *position = m_Position;
            return true;
        }
        const PolylineSample& a = m_Polyline[next - 1];
        const PolylineSample& b = m_Polyline[next];
        const float span = b.distance - a.distance;
        // Two samples at the same distance give t = 0 rather than a division by zero.
        const float t = span != 0.0f ? (d - a.distance) / span : 0.0f;
        m_Position = a.position + (b.position - a.position) * t;
        m_Direction = Normalized(b.position - a.position);
        *position = m_Position;
        return true;
    }
    case PathKind::Line: {
        if (IsSamePoint(m_LineStart, m_LineEnd)) {
            m_Position = m_LineStart;
            *position = m_LineStart;
            return false;
        }
        const float length = Distance(m_LineEnd, m_LineStart);
        // At exactly the line's length, the end point is returned but the result is false.
        const bool inside = length > d;
        D3DXVECTOR3 point = inside ? m_LineStart + Normalized(m_LineEnd - m_LineStart) * d : m_LineEnd;
        // With surface following on, the point is moved onto the net's surface at its x and y.
        if (m_bFollowSurface && m_pNet)
            m_pNet->GetSurfacePosition(point.x, point.y, &point);
        m_Position = point;
        *position = point;
        return inside;
    }
    case PathKind::Arc: {
        // The distance counts as arc length, so theta in radians is d divided by the radius. At or
        // past the sweep nothing is written and false is returned.
        const float theta = d / m_fArcRadius;
        if (!(theta < m_fArcSweep))
            return false;
        const float angle = m_nArcSide == kArcDecreasing ? m_fArcStartAngle - theta : m_fArcStartAngle + theta;
        position->x = m_ArcCentre.x + m_fArcRadius * std::cos(angle);
        position->y = m_ArcCentre.y + m_fArcRadius * std::sin(angle);
        // If the surface lookup fails, position has already been written, but m_Position and
        // m_Direction keep their old values.
        if (m_bFollowSurface && m_pNet && !m_pNet->GetSurfacePosition(position->x, position->y, position))
            return false;
        m_Position = *position;
        const D3DXVECTOR3 radial = m_Position - m_ArcCentre;
        // The tangent is the radial vector crossed with up or down, with the sign set by which way
        // the angle runs.
        const D3DXVECTOR3 up(0.0f, 0.0f, m_nArcSide == kArcDecreasing ? 1.0f : -1.0f);
        D3DXVECTOR3 tangent;
        D3DXVec3Cross(&tangent, &radial, &up);
        m_Direction = Normalized(tangent);
        return true;
    }
    }
    return false;
}

float CPath::GetLength()
{
    switch (m_Kind) {
    case PathKind::Smooth:
        return m_Smooth.GetLength();
    case PathKind::Polyline:
        return m_Polyline.empty() ? 0.0f : m_Polyline.back().distance;
    case PathKind::Line:
        return Distance(m_LineEnd, m_LineStart);
    case PathKind::Arc:
        return m_fArcSweep * m_fArcRadius;
    case PathKind::None:
        break;
    }
    return 0.0f;
}

bool CPath::FindNearestPosition(D3DXVECTOR3* position, float* distance, const D3DXVECTOR3& point)
{
    if (m_Kind == PathKind::None)
        return false;
    const float length = GetLength();
    bool found = false;
    float best = 0.0f;
    // Samples 31 evenly spaced distances, in thirtieths from 0 to the length, and keeps the
    // closest point; on a tie the earlier sample wins. Each sample also overwrites m_Position and
    // m_Direction.
    for (int k = 0; k <= 30; ++k) {
        float at = static_cast<float>(k) * length / 30.0f;
        D3DXVECTOR3 sample = point;
        // Only failed arc samples are skipped. Other kinds return a clamped end point along with
        // false, and that point still counts.
        if (!GetPositionAtDistance(&at, &sample) && m_Kind == PathKind::Arc)
            continue;
        const float gap = Distance(sample, point);
        if (!found || gap < best) {
            found = true;
            best = gap;
            *position = sample;
            *distance = at;
        }
    }
    return found;
}

void CPath::DrawMarker(CDebugInfo& overlay, const D3DXVECTOR3& m, float s, const float colour[4]) const
{
    // Draws a stalk of height s rising in z from m, topped by a cross whose arms reach s/4 along x
    // and y.
    const float q = s / 4.0f;
    const D3DXVECTOR3 top = m + D3DXVECTOR3(0.0f, 0.0f, s);
    const D3DXVECTOR3 xPlus = m + D3DXVECTOR3(q, 0.0f, s);
    const D3DXVECTOR3 xMinus = m + D3DXVECTOR3(-q, 0.0f, s);
    const D3DXVECTOR3 yPlus = m + D3DXVECTOR3(0.0f, q, s);
    const D3DXVECTOR3 yMinus = m + D3DXVECTOR3(0.0f, -q, s);
    overlay.AddLine(m, top, colour);
    overlay.AddLine(m, xPlus, colour);
    overlay.AddLine(m, xMinus, colour);
    overlay.AddLine(m, yPlus, colour);
    overlay.AddLine(m, yMinus, colour);
    overlay.AddLine(xPlus, xMinus, colour);
    overlay.AddLine(yPlus, yMinus, colour);
}

void CPath::DrawDebug(CDebugInfo& overlay)
{
    const bool loop = m_bLoop;
    // Looping is switched off while drawing and restored at the end, so the samples read distances
    // as given.
    m_bLoop = false;
    // The marker height is the larger side of the net's grid cell, or 100 when there is no net.
    const float size =
        m_pNet ? std::max(m_pNet->GetGrid().GetCellX(), m_pNet->GetGrid().GetCellY()) : 100.0f;
    switch (m_Kind) {
    case PathKind::Smooth:
        if (m_Smooth.GetPointCount() > 0) {
            m_Smooth.DrawDebug(kBlue);
            D3DXVECTOR3 point;
            float at = 0.0f;
            GetPositionAtDistance(&at, &point);
            DrawMarker(overlay, point, size, kRed);
            at = GetLength() - 0.01f;
            GetPositionAtDistance(&at, &point);
            DrawMarker(overlay, point, size, kRed);
        }
        break;
    case PathKind::Polyline:
        if (m_Polyline.size() >= 2) {
            DrawMarker(overlay, m_Polyline.front().position, size, kRed);
            for (std::size_t k = 0; k + 1 < m_Polyline.size(); ++k)
                overlay.AddLine(m_Polyline[k].position, m_Polyline[k + 1].position, k % 2 == 0 ? kBlue : kRed);
            DrawMarker(overlay, m_Polyline.back().position, size, kRed);
        }
        break;
    case PathKind::Line:
        overlay.AddLine(m_LineStart, m_LineEnd, kBlue);
        break;
    case PathKind::Arc: {
        // Draws nine segments between successive tenths of the arc length, each only when both of
        // its ends sample successfully.
        const float step = m_fArcSweep * m_fArcRadius / 10.0f;
        for (int k = 1; k <= 9; ++k) {
            D3DXVECTOR3 from = m_Position, to = m_Position;
            float a = static_cast<float>(k - 1) * step;
            float b = static_cast<float>(k) * step;
            if (GetPositionAtDistance(&a, &from) && GetPositionAtDistance(&b, &to))
                overlay.AddLine(from, to, kGreen);
        }
        break;
    }
    case PathKind::None:
        break;
    }
    m_bLoop = loop;
}
