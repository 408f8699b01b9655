// The shared geometry tests: direction angles, spheres against plain and placed boxes, and
// frustum planes, as one table per function.
#include "Engine/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Pi in float precision, the base of every expected angle below; the checks allow 1e-5.
constexpr float kPi = 3.1415927f;

TEST(Geometry, DirectionToYawPitch)
{
    // Each case pins one rule of DirectionToYawPitch. Pitch has the opposite sign of z, so (0,0,1)
    // gives -pi/2 and (0.866,0,-0.5) gives +pi/6. Yaw is not folded into one half-turn either way:
    // -Y gives -pi/2, but (-0.707,-0.707,0) gives 5pi/4.
    const struct
    {
        const char* rule;
        D3DXVECTOR3 direction;
        float yaw, pitch;
    } cases[] = {
        {"straight up: no horizontal part gives yaw 0", {0, 0, 1}, 0.0f, -kPi / 2},
        {"along -X: yaw pi", {-1, 0, 0}, kPi, 0.0f},
        {"along +Y: yaw pi/2", {0, 1, 0}, kPi / 2, 0.0f},
        {"along -Y: yaw -pi/2", {0, -1, 0}, -kPi / 2, 0.0f},
        {"back and left: yaw past pi", {-0.70710677f, -0.70710677f, 0}, 5 * kPi / 4, 0.0f},
        {"not normalised, |z| > 1: pitch 0", {0, 0, 2}, 0.0f, 0.0f},
        {"down 30 degrees", {0.8660254f, 0, -0.5f}, 0.0f, kPi / 6},
    };
    for (const auto& c : cases) {
        // Both outputs start at -100, so an output left unwritten fails the check.
        float yaw = -100, pitch = -100;
        DirectionToYawPitch(c.direction, &yaw, &pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-5f) << c.rule;
        EXPECT_NEAR(pitch, c.pitch, 1e-5f) << c.rule;
    }
    float pitch = 0;
    DirectionToYawPitch(D3DXVECTOR3(0, 0, -1), nullptr, &pitch);
    EXPECT_NEAR(pitch, kPi / 2, 1e-6f) << "yaw may be null";
}

TEST(Geometry, SphereAgainstBox)
{
    // (3,0,0) lies 2 from the face x = 1, so radius 2 touches and counts as a hit while 1.999
    // misses. (2,2,2) lies sqrt(3) ≈ 1.73205 from corner (1,1,1), which falls between 1.7 and
    // 1.7321.
    const D3DXVECTOR3 low(-1, -1, -1), high(1, 1, 1);
    const struct
    {
        const char* rule;
        D3DXVECTOR3 centre;
        float radius;
        bool hits;
    } cases[] = {
        {"centre inside", {0.5f, 0, 0}, 0.1f, true},
        {"touching a face exactly", {3, 0, 0}, 2.0f, true},
        {"just short of a face", {3, 0, 0}, 1.999f, false},
        {"near a corner but outside it", {2, 2, 2}, 1.7f, false},
        {"reaching the corner", {2, 2, 2}, 1.7321f, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SphereIntersectsBox(low, high, c.radius, c.centre), c.hits) << c.rule;

    // The scaling comes first and then the move, so -1..1 becomes -2..2 and then 8..12 along x. A
    // sphere at x = 14 needs radius 2 to reach it, and the box's unplaced spot at the origin must
    // not count.
    D3DXMATRIX placed, scale, move;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    D3DXMatrixTranslation(&move, 10, 0, 0);
    D3DXMatrixMultiply(&placed, &scale, &move); // the box spans x 8..12
    const struct
    {
        const char* rule;
        D3DXVECTOR3 centre;
        float radius;
        bool hits;
    } placedCases[] = {
        {"world sphere touching the scaled box", {14, 0, 0}, 2.0f, true},
        {"world sphere short of it", {14, 0, 0}, 1.9f, false},
        {"at the untransformed box, far from the placed one", {0, 0, 0}, 1.0f, false},
    };
    for (const auto& c : placedCases)
        EXPECT_EQ(SphereIntersectsTransformedBox(low, high, c.radius, placed, c.centre), c.hits) << c.rule;
}

TEST(Geometry, FrustumPlanesFromMatrix)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXPLANE planes[6];
    FrustumPlanesFromMatrix(planes, identity);
    // With an identity matrix the six planes face inward and bound x and y to -1..1 and z to 0..1,
    // in this order.
    const D3DXPLANE expected[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1},
                                   {0, 1, 0, 1}, {0, 0, 1, 0},  {0, 0, -1, 1}};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(planes[i] == expected[i]) << "plane " << i;

    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, kPi / 2, 1.0f, 1.0f, 100.0f);
    FrustumPlanesFromMatrix(planes, projection);
    // A point is inside when it is on or in front of all six planes. With a 90-degree view the
    // sides at depth 10 lie at ±10, so x = -11 is out and y = 9.9 is in. Depth 0.5 is before the
    // near plane at 1, and 101 is past the far plane at 100.
    const struct
    {
        const char* rule;
        D3DXVECTOR3 point;
        bool inside;
    } points[] = {
        {"straight ahead", {0, 0, 50}, true},
        {"behind the near plane", {0, 0, 0.5f}, false},
        {"past the far plane", {0, 0, 101}, false},
        {"left of a 90 degree view", {-11, 0, 10}, false},
        {"just inside the top", {0, 9.9f, 10}, true},
    };
    for (const auto& p : points) {
        bool inside = true;
        for (const D3DXPLANE& plane : planes)
            inside = inside && plane.a * p.point.x + plane.b * p.point.y + plane.c * p.point.z + plane.d >= 0.0f;
        EXPECT_EQ(inside, p.inside) << p.rule;
    }
}
} // namespace
