// A chain of cubic Bezier pieces that grows one point at a time, each new point bending the end
// of the curve smoothly; it is sampled by distance through an inner spline of equal-distance
// samples, rebuilt lazily. It owns its points, pieces and that spline only.
#pragma once

#include "Engine/Spline.h"

#include <d3dx9.h>

#include <vector>

class BezierPath
{
public:
    struct Piece
    {
        float startDistance;
        float endDistance;
        D3DXVECTOR3 q[4];
    };

    // The curve passes through the first and the newest point; a fifth and later point starts a
    // new piece in the middle of the previous one. Fewer than four points give no piece.
    void AddPoint(const D3DXVECTOR3& position);
    // Removes points, pieces and the samples; the length keeps its value.
    void Clear();
    // Resamples the chain into the inner spline; without pieces it does nothing.
    void Build();
    // False without pieces or when the distance is off the path.
    bool GetPoint(float distance, D3DXVECTOR3* position);
    // 0 without pieces.
    float GetLength();
    // Below 1 is refused with a log line; otherwise stores the count and builds.
    void SetSamplesPerPiece(int samples);
    void DrawDebug(const float colour[4]);

    const D3DXVECTOR3& GetHeading() const { return m_Heading; }
    // The end distance of the last piece, as the pieces measure it.
    float GetRawLength() const { return m_fLength; }
    bool IsBuilt() const { return m_bBuilt; }
    int GetPointCount() const { return static_cast<int>(m_Points.size()); }
    const std::vector<Piece>& GetPieces() const { return m_Pieces; }
    CSpline& GetSpline() { return m_Spline; }

    static D3DXVECTOR3 BezierPoint(const Piece& piece, double t);

private:
    float SegmentLength(const Piece& piece) const;
    // The chain's point at a distance: the last piece whose range holds it, at a linear parameter.
    bool ChainPoint(float distance, D3DXVECTOR3* position) const;

    std::vector<D3DXVECTOR3> m_Points;
    std::vector<Piece> m_Pieces;
    float m_fLength = 0.0f;
    int m_nLengthSteps = 20;
    CSpline m_Spline;
    bool m_bBuilt = false;
    int m_nSamplesPerPiece = 3;
    D3DXVECTOR3 m_Heading{0.0f, 0.0f, 0.0f};
};
