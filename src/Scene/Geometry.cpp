/*
 * Helpers with no shared state: yaw and pitch from a direction, sphere-against-box tests, and the
 * six clip planes of a combined matrix. SphereIntersectsTransformedBox carries the sphere into the
 * box's own space and then hands it to SphereIntersectsBox; the other functions stand alone.
 */
#include "Engine/Geometry.h"

#include <cmath>

void DirectionToYawPitch(const D3DXVECTOR3& direction, float* yaw, float* pitch)
{
    if (yaw) {
        // horizontal is the direction's length in the x-y plane. When it is zero, the division
        // gives NaN or an infinity, asin then gives NaN, and the NaN check below turns that into
        // yaw 0.
        const float horizontal = std::sqrt(direction.x * direction.x + direction.y * direction.y);
        float angle = std::asin(direction.y / horizontal);
        // asin alone spans only -pi/2 to pi/2, so a negative x mirrors the angle: (-1, 0, 0) gives
        // asin(0) = 0 and then yaw pi.
        if (std::isnan(angle))
            angle = 0.0f;
        else if (direction.x < 0.0f)
            angle = 3.1415927f - angle;
        *yaw = angle;
    }
    if (pitch) {
        // A z outside -1 to 1 makes asin NaN, and the pitch then falls back to 0. A positive z
        // gives a negative pitch.
        const float angle = -std::asin(direction.z);
        *pitch = std::isnan(angle) ? 0.0f : angle;
    }
}

bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                         const D3DXVECTOR3& centre)
{
    // distance gathers the squared gap from the centre to the box on each axis, and an axis where
    // the centre lies inside the box adds nothing. Centre (3, 0, 0), box -1 to 1 and radius 2 give
    // a gap of 2; 4 <= 4, so they touch.
    float distance = 0.0f;
    // The vectors are read through their float conversion as three consecutive axes.
    const float* low = boxMin;
    const float* high = boxMax;
    const float* point = centre;
    for (int axis = 0; axis < 3; ++axis) {
        if (point[axis] < low[axis])
            distance += (point[axis] - low[axis]) * (point[axis] - low[axis]);
        else if (point[axis] > high[axis])
            distance += (point[axis] - high[axis]) * (point[axis] - high[axis]);
    }
    return distance <= radius * radius;
}

bool SphereIntersectsTransformedBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                    const D3DXMATRIX& matrix, const D3DXVECTOR3& centre)
{
    D3DXMATRIX inverse;
    // The inverse takes world points into the box's own space; the determinant is not requested.
    D3DXMatrixInverse(&inverse, nullptr, &matrix);
    D3DXVECTOR3 boxCentre;
    D3DXVec3TransformCoord(&boxCentre, &centre, &inverse);
    // The radius is carried over as the box-space length of an offset of radius along world z, so
    // only the matrix's effect on that direction sets it.
    const D3DXVECTOR3 edge = centre + radius * D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 boxEdge;
    D3DXVec3TransformCoord(&boxEdge, &edge, &inverse);
    const D3DXVECTOR3 span = boxEdge - boxCentre;
    return SphereIntersectsBox(boxMin, boxMax, D3DXVec3Length(&span), boxCentre);
}

namespace
{
// Column k (0 to 3) of a matrix: (m._1k, m._2k, m._3k, m._4k).
D3DXVECTOR4 Column(const D3DXMATRIX& m, int k)
{
    return D3DXVECTOR4(m.m[0][k], m.m[1][k], m.m[2][k], m.m[3][k]);
}

D3DXPLANE Plane(const D3DXVECTOR4& v)
{
    return D3DXPLANE(v.x, v.y, v.z, v.w);
}
} // namespace

// Each plane is a sum or difference of the matrix columns, so for a point (x, y, z, 1) the plane
// values equal the clip-space terms w + x, w - x, w - y, w + y, z and w - z, in that order. Each
// value is positive inside that clip bound. The planes are not normalised, so a value is not a
// distance.
void FrustumPlanesFromMatrix(D3DXPLANE planes[6], const D3DXMATRIX& matrix)
{
    const D3DXVECTOR4 x = Column(matrix, 0);
    const D3DXVECTOR4 y = Column(matrix, 1);
    const D3DXVECTOR4 z = Column(matrix, 2);
    const D3DXVECTOR4 w = Column(matrix, 3);
    planes[0] = Plane(w + x);
    planes[1] = Plane(w - x);
    planes[2] = Plane(w - y);
    planes[3] = Plane(w + y);
    planes[4] = Plane(z);
    planes[5] = Plane(w - z);
}
