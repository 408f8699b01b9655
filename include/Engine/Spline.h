// A Catmull-Rom curve through its points, measured by arc length so that it can be sampled by
// distance; it rebuilds its segments lazily after points change. It owns only its points and
// segments and draws nothing but debug lines.
#pragma once

#include <d3dx9.h>

#include <memory>
#include <vector>

class CSpline
{
public:
    struct TSplinePoint
    {
        float distance; // arc length from the first point, as the last build measured it
        D3DXVECTOR3 position;
    };

    // One piece of the curve, from p1 to p2, with p0 and p3 as outer neighbours.
    class TSplineSegment
    {
    public:
        TSplineSegment(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& d,
                       float startDistance);

        // The position at a share of the segment's length in [0, 1]; keeps its heading.
        D3DXVECTOR3 Evaluate(float share);

        const D3DXVECTOR3& GetHeading() const { return m_Heading; }
        float GetLength() const { return m_fLength; }
        // Control point 0 to 3; any other index gives p0.
        const D3DXVECTOR3& GetControlPoint(int index) const;
        float GetStartDistance() const { return m_fStartDistance; }
        float GetEndDistance() const { return m_fEndDistance; }
        const std::vector<float>& GetDistanceTable() const { return m_DistanceTable; }

    private:
        D3DXVECTOR3 PointAt(float t) const;
        void Measure();

        float m_fStartDistance;
        float m_fEndDistance;
        int m_nSampleCount = 10;
        D3DXVECTOR3 m_Points[4];
        float m_fLength = 0.0f;
        std::vector<float> m_DistanceTable;
        D3DXVECTOR3 m_Heading{0.0f, 0.0f, 0.0f};
    };

    void AddPoint(const D3DXVECTOR3& position);
    // An index outside the points changes nothing.
    void RemovePoint(int index);
    int GetPointCount() const { return static_cast<int>(m_Points.size()); }
    // Null outside the points.
    const TSplinePoint* GetPointRecord(int index) const;
    // Removes points and segments; the dirty flag keeps its value.
    void Clear();
    bool IsDirty() const { return m_bDirty; }

    // Measures the segments anew; fewer than two points log an error and leave it dirty.
    void Build();
    // False, with the output untouched, when no segment holds the distance.
    bool GetPoint(float distance, D3DXVECTOR3* position);
    float GetLength();
    // The heading at the point of the last successful GetPoint.
    const D3DXVECTOR3& GetHeading() const { return m_Heading; }
    int GetSegmentCount() const { return static_cast<int>(m_Segments.size()); }
    const TSplineSegment& GetSegment(int index) const { return *m_Segments[index]; }

    // The curve as 1000 debug lines and a marker at every point.
    void DrawDebug(const float colour[4]);

private:
    void BuildSegment(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& d,
                      std::size_t cIndex);

    std::vector<TSplinePoint> m_Points;
    D3DXVECTOR3 m_Heading{0.0f, 0.0f, 0.0f};
    std::vector<std::shared_ptr<TSplineSegment>> m_Segments;
    bool m_bDirty = true;
};

// t a + (1 - t) b.
D3DXVECTOR3 Lerp(float t, const D3DXVECTOR3& a, const D3DXVECTOR3& b);
