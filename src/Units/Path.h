// The path a character follows, sampled by distance: a smooth Bezier chain, a polyline, a
// straight line or an arc, built from a search over a surface net, from given points or around
// a centre. It owns its samples and curve; the net it searches and follows is its owner's.
// Main thread only.
#pragma once

#include "Engine/BezierPath.h"
#include "NetNode.h"

#include <cstdint>
#include <vector>

class CDebugInfo;
class RegularNet;

enum class PathKind
{
    None = 0,
    Smooth = 1,
    Polyline = 2,
    Line = 3,
    Arc = 4,
};

class CPath
{
public:
    struct PolylineSample
    {
        float distance; // path length up to the sample
        D3DXVECTOR3 position;
    };

    // The arc sides: the angle decreases along the path (1) or grows (2).
    static constexpr int32_t kArcDecreasing = 1;
    static constexpr int32_t kArcIncreasing = 2;

    CPath() = default;

    // Kind None with every list emptied; the flags and the net stay.
    void Clear();
    // Over the net from the start position to the goal; false without a goal, net or way.
    bool BuildNetPath(const D3DXVECTOR3& start, NetNode* goal);
    // To the net node near the target, ending at the target itself.
    bool BuildPathTo(const D3DXVECTOR3& start, float targetX, float targetY);
    // At least 2 points: 2 or 3 make a polyline, more a smooth chain.
    bool BuildCustomPath(const std::vector<D3DXVECTOR3>& points);
    bool BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points);
    bool BuildLine(const D3DXVECTOR3& start, const D3DXVECTOR3& end);
    // A smooth turn of eleven points from start to end around the centre, the short way round.
    bool BuildArcAround(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    // From where a character stands at distance on this path onto the new path; rejoin gets the
    // distance on the new path where the blend ends.
    bool BuildIntermediatePath(float distance, CPath* newPath, float* rejoin, float blendLength);

    // With loop, distances past the length wrap and are written back. Past the end: the end
    // position and false.
    bool GetPositionAtDistance(float* distance, D3DXVECTOR3* position);
    float GetLength();
    // The nearest of 31 evenly spaced samples (first of equals).
    bool FindNearestPosition(D3DXVECTOR3* position, float* distance, const D3DXVECTOR3& point);
    void DrawDebug(CDebugInfo& overlay);
    // A pin of seven lines standing size high on the point, with a cross at its top.
    void DrawMarker(CDebugInfo& overlay, const D3DXVECTOR3& point, float size, const float colour[4]) const;

    void SetNet(RegularNet* net) { m_pNet = net; }
    RegularNet* GetNet() const { return m_pNet; }
    void SetFollowSurface(bool follow) { m_bFollowSurface = follow; }
    bool GetFollowSurface() const { return m_bFollowSurface; }
    void SetLoop(bool loop) { m_bLoop = loop; }
    bool GetLoop() const { return m_bLoop; }
    void SetSimplify(bool simplify) { m_bSimplify = simplify; }
    bool GetSimplify() const { return m_bSimplify; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    const D3DXVECTOR3& GetPosition() const { return m_Position; }
    PathKind GetKind() const { return m_Kind; }
    const std::vector<NetNode*>& GetNodes() const { return m_Nodes; }
    const BezierPath& GetSmooth() const { return m_Smooth; }
    const std::vector<PolylineSample>& GetPolyline() const { return m_Polyline; }

    // Written by the avoidance of a moving unit, which also sets the kind to Arc.
    void SetKind(PathKind kind) { m_Kind = kind; }
    void SetArc(const D3DXVECTOR3& centre, float radius, float startAngle, float sweep, int32_t side)
    {
        m_ArcCentre = centre;
        m_fArcRadius = radius;
        m_fArcStartAngle = startAngle;
        m_fArcSweep = sweep;
        m_nArcSide = side;
    }

private:
    void BuildPolyline(const D3DXVECTOR3& start, const std::vector<D3DXVECTOR3>& points);

    RegularNet* m_pNet = nullptr;
    std::vector<NetNode*> m_Nodes;
    BezierPath m_Smooth;
    std::vector<PolylineSample> m_Polyline;
    D3DXVECTOR3 m_LineStart{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_LineEnd{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_ArcCentre{0.0f, 0.0f, 0.0f};
    float m_fArcRadius = 0.0f;
    float m_fArcStartAngle = 0.0f;
    float m_fArcSweep = 0.0f;
    int32_t m_nArcSide = kArcDecreasing;
    D3DXVECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Direction{0.0f, 0.0f, 0.0f};
    PathKind m_Kind = PathKind::None;
    bool m_bFollowSurface = true;
    bool m_bLoop = false;
    bool m_bSimplify = true;
};
