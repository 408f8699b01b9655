/*
 * Builds a chain of cubic Bézier pieces from a stream of points and samples it into m_Spline for
 * lookups by distance. The first four points make one piece. Each later point adds a piece
 * starting halfway along the previous one, and where pieces overlap the newest wins. Adding a
 * point clears m_bBuilt, and the first GetPoint, GetLength or DrawDebug after that resamples the
 * chain.
 */
#include "Engine/BezierPath.h"

#include "Log.h"

namespace {
D3DXVECTOR3 Midpoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a + (b - a) * 0.5f;
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 difference = b - a;
    return D3DXVec3Length(&difference);
}
} // namespace

// Cubic Bernstein weights, worked in double precision; at t 0.5 they are 1/8, 3/8, 3/8 and 1/8.
D3DXVECTOR3 BezierPath::BezierPoint(const Piece& piece, double t)
{
    const double s = 1.0 - t;
    const double weights[4] = {s * s * s, 3.0 * t * s * s, 3.0 * t * t * s, t * t * t};
    double result[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        result[0] += weights[i] * piece.q[i].x;
        result[1] += weights[i] * piece.q[i].y;
        result[2] += weights[i] * piece.q[i].z;
    }
    return D3DXVECTOR3(static_cast<float>(result[0]), static_cast<float>(result[1]), static_cast<float>(result[2]));
}

// Sums m_nLengthSteps chords. With 4 steps it samples t 0.25, 0.5 and 0.75, then closes with the
// chord to q[3].
float BezierPath::SegmentLength(const Piece& piece) const
{
    const float step = 1.0f / static_cast<float>(m_nLengthSteps);
    D3DXVECTOR3 previous = piece.q[0];
    float length = 0.0f;
    for (float t = step; t < 1.0f; t += step) {
        const D3DXVECTOR3 point = BezierPoint(piece, t);
        length += Distance(previous, point);
        previous = point;
    }
    return length + Distance(previous, piece.q[3]);
}

void BezierPath::AddPoint(const D3DXVECTOR3& position)
{
    m_bBuilt = false;
    m_Points.push_back(position);
    const std::size_t n = m_Points.size();
    if (n < 4)
        return;
    if (n == 4) {
        Piece first{0.0f, 0.0f, {m_Points[0], m_Points[1], m_Points[2], m_Points[3]}};
        first.endDistance = SegmentLength(first);
        m_Pieces.push_back(first);
        m_fLength = first.endDistance;
        return;
    }
    // Halve the last piece, with the newest handle in place of its end, and continue from the
    // middle with a matching tangent.
    const Piece last = m_Pieces.back();
    // The previous piece's q[2] and q[3] are the points now at n-3 and n-2, so the halving below
    // is de Casteljau's at t 0.5 on the previous piece itself.
    const D3DXVECTOR3& handle = m_Points[n - 3];
    const D3DXVECTOR3& end = m_Points[n - 2];
    const D3DXVECTOR3 m01 = Midpoint(last.q[0], last.q[1]);
    const D3DXVECTOR3 m12 = Midpoint(last.q[1], handle);
    const D3DXVECTOR3 m23 = Midpoint(handle, end);
    const D3DXVECTOR3 m012 = Midpoint(m01, m12);
    const D3DXVECTOR3 m123 = Midpoint(m12, m23);
    const D3DXVECTOR3 middle = Midpoint(m012, m123);
    // The new piece starts at the midpoint of the previous piece's distance range: 10 to 30 gives
    // 20.
    const float start = last.endDistance - (last.endDistance - last.startDistance) * 0.5f;
    Piece next{start, 0.0f, {middle, m123, end, m_Points[n - 1]}};
    next.endDistance = start + SegmentLength(next);
    m_Pieces.push_back(next);
    m_fLength = next.endDistance;
}

void BezierPath::Clear()
{
    m_Points.clear();
    m_Pieces.clear();
    m_Spline.Clear();
    m_bBuilt = false;
}

bool BezierPath::ChainPoint(float distance, D3DXVECTOR3* position) const
{
    if (m_Points.size() < 4 || distance < 0.0f || distance > m_fLength)
        return false;
    // Newest first, so where a piece overlaps the second half of the one before it, the newer
    // piece gives the point.
    for (auto piece = m_Pieces.rbegin(); piece != m_Pieces.rend(); ++piece) {
        if (piece->startDistance <= distance && distance <= piece->endDistance) {
            // t grows linearly with distance inside the piece, not with arc length.
            const float t = (distance - piece->startDistance) / (piece->endDistance - piece->startDistance);
            *position = BezierPoint(*piece, t);
            return true;
        }
    }
    return false;
}

void BezierPath::Build()
{
    if (m_Pieces.empty())
        return;
    m_Spline.Clear();
    // With length 30, 3 pieces and 10 samples per piece, the step is 1. That gives samples at 0 to
    // 28, then the last point at 30.
    const float step = m_fLength / static_cast<float>(m_Pieces.size() * m_nSamplesPerPiece);
    if (m_fLength > step) {
        float covered = 0.0f;
        do {
            D3DXVECTOR3 point;
            if (ChainPoint(covered, &point))
                m_Spline.AddPoint(point);
            covered += step;
        } while (m_fLength - covered > step);
    }
    // The newest point ends the newest piece, so the spline ends exactly there.
    m_Spline.AddPoint(m_Points.back());
    m_bBuilt = true;
}

bool BezierPath::GetPoint(float distance, D3DXVECTOR3* position)
{
    if (m_Pieces.empty())
        return false;
    if (!m_bBuilt)
        Build();
    if (!m_Spline.GetPoint(distance, position))
        return false;
    m_Heading = m_Spline.GetHeading();
    return true;
}

float BezierPath::GetLength()
{
    if (m_Pieces.empty())
        return 0.0f;
    if (!m_bBuilt)
        Build();
    return m_Spline.GetLength();
}

void BezierPath::SetSamplesPerPiece(int samples)
{
    // Counts below 1 are logged and ignored, and the previous count stays.
    if (samples < 1) {
        LogPrintf(&g_Log, "BezierPath: %d samples per piece refused\n", samples);
        return;
    }
    m_nSamplesPerPiece = samples;
    // Resamples at once rather than on the next lookup. Without pieces, Build does nothing.
    Build();
}

void BezierPath::DrawDebug(const float colour[4])
{
    if (m_Pieces.empty())
        return;
    if (!m_bBuilt)
        Build();
    m_Spline.DrawDebug(colour);
}
