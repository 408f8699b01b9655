/*
 * Tests the texture-map behaviour that needs no device. These cover the frame index from speed,
 * offset and fixed frame on a manually set clock, the animated texture transform, the sphere-map
 * bias of an environment map, and the projection-map matrix built from two cameras. Textures are
 * fake pointers that are only compared and never used, so the maps run without Direct3D. The
 * projection test sets static cameras and resets them to null at the end, so later tests see none.
 */
#include "Engine/DiffuseMap.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/MapCamera.h"
#include "Engine/ProjectionMap.h"
#include "ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Gives distinct, never-dereferenced pointers (0x1000, 0x1010, …), so a frame can be identified by
// comparing GetCurrentTexture with FakeFrame(i).
IDirect3DTexture9* FakeFrame(std::size_t i)
{
    return reinterpret_cast<IDirect3DTexture9*>(0x1000 + 0x10 * i);
}

// A camera with a fixed view matrix that counts how often the map asks it to update.
class TestCamera : public IMapCamera
{
public:
    explicit TestCamera(const D3DXMATRIX& view) : m_View(view) {}
    void UpdateViewMatrix() override { ++updates; }
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    int updates = 0;

private:
    D3DXMATRIX m_View;
};

// Compares all 16 elements with a tolerance of 1e-5 and names the failing row and column.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << what << " row " << r << " column " << c;
}

// One row of the frame table. The fields are the rule, the number of frames, frames per second, a
// time offset, the fixed frame (-1 for none), the clock time in seconds and the expected index.
struct FrameCase
{
    const char* rule;
    std::size_t frames;
    float speed;
    float timeOffset; // SetFrameTimeOffset when not 0
    int fixedFrame;
    double time;
    unsigned expected;
};

TEST(MapFrames, IndexFollowsSpeedOffsetAndFixedFrame)
{
    // At 2 frames per second the index is floor(2·t) modulo the frame count. So 0.49 s gives
    // floor(0.98) = 0, 1.0 s gives 2, and 1.5 s gives 3 mod 3 = 0. The last row expects 1: an
    // index of -3 taken as unsigned 32-bit is 2^32 − 3, and that modulo 4 is 1.
    const FrameCase cases[] = {
        {"three frames at 2/s start on frame 0", 3, 2.0f, 0.0f, -1, 0.0, 0},
        {"frame 0 lasts the first half second", 3, 2.0f, 0.0f, -1, 0.49, 0},
        {"frame 1 after half a second", 3, 2.0f, 0.0f, -1, 0.5, 1},
        {"frame 2 after a second", 3, 2.0f, 0.0f, -1, 1.0, 2},
        {"the animation wraps to frame 0", 3, 2.0f, 0.0f, -1, 1.5, 0},
        {"a fixed frame wins over the animation", 3, 2.0f, 0.0f, 1, 1.0, 1},
        {"speed 0 stays on frame 0", 3, 0.0f, 0.0f, -1, 5.0, 0},
        {"a negative speed stays on frame 0", 3, -1.0f, 0.0f, -1, 5.0, 0},
        {"no frames gives 0", 0, 2.0f, 0.0f, -1, 5.0, 0},
        {"a negative index wraps through 2^32", 4, 2.0f, 1.5f, -1, 0.0, 1},
    };
    // Each case gets a fresh clock and map, so nothing carries from one row to the next.
    for (const FrameCase& c : cases) {
        ManualClock clock;
        DiffuseMap map;
        map.SetClockParent(&clock);
        for (std::size_t i = 0; i < c.frames; ++i)
            map.AddFrame(FakeFrame(i));
        map.SetFrameSpeed(c.speed);
        // An offset of 0 means no SetFrameTimeOffset call at all. Only the last row calls it.
        if (c.timeOffset != 0.0f)
            map.SetFrameTimeOffset(c.timeOffset);
        map.SetFixedFrame(c.fixedFrame);
        clock.Set(c.time);
        EXPECT_EQ(map.GetFrameIndex(), c.expected) << c.rule;
        // With no frames there is nothing to return as a texture, so only the index is checked.
        if (c.frames > 0) {
            EXPECT_EQ(map.GetCurrentTexture(), FakeFrame(c.expected)) << c.rule;
        }
    }
}

TEST(MapTransform, WithoutAnimationTheIdentityStaysAndNoFlags)
{
    DiffuseMap map;
    map.AddFrame(FakeFrame(0));
    map.UpdateTransform();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectMatrixNear(map.GetTransform(), identity, "identity");
    EXPECT_EQ(map.GetTransformFlags(), 0u);
}

TEST(MapTransform, ScrollRunsOnTheInjectedClockInThirdAndFourthRow)
{
    ManualClock clock;
    DiffuseMap map;
    map.SetClockParent(&clock);
    map.AddFrame(FakeFrame(0));
    TransformAnimation animation;
    animation.x = 0.1f;
    map.SetTransformAnimation(animation, 0.0f);
    EXPECT_TRUE(map.TakeChanged());
    // At 0.1 per second, 2 s gives a shift of 0.2. It appears in both _31 and _41, while _42 stays
    // 0 and the scale _11 stays 1.
    clock.Advance(2.0);
    map.UpdateTransform();
    EXPECT_TRUE(map.TakeChanged());
    EXPECT_EQ(map.GetTransformFlags(), 2u);
    EXPECT_NEAR(map.GetTransform()._41, 0.2f, 1e-6f);
    EXPECT_NEAR(map.GetTransform()._31, 0.2f, 1e-6f);
    EXPECT_NEAR(map.GetTransform()._42, 0.0f, 1e-6f);
    EXPECT_NEAR(map.GetTransform()._11, 1.0f, 1e-6f);

    // After 102 s in total the shift is 10.2, not 0.2. The expected values show the translation
    // grows without limit and is never reduced modulo 1.
    clock.Advance(100.0);
    map.UpdateTransform();
    EXPECT_NEAR(map.GetTransform()._41, 10.2f, 1e-4f) << "the scroll is not wrapped";
}

TEST(MapTransform, RotationTurnsAboutTheCentreAndScales)
{
    ManualClock clock;
    DiffuseMap map;
    map.SetClockParent(&clock);
    map.AddFrame(FakeFrame(0));
    TransformAnimation animation;
    // π/2 radians, a quarter turn. Turning the edge point (1, 0.5) a quarter turn about the centre
    // (0.5, 0.5) gives (0.5, 1.0), while the centre stays where it is.
    animation.RotZ = 1.5707964f;
    animation.RotCenterX = 0.5f;
    animation.RotCenterY = 0.5f;
    map.SetTransformAnimation(animation, 1.0f);
    map.UpdateTransform();
    D3DXVECTOR3 centre(0.5f, 0.5f, 0.0f);
    D3DXVECTOR3 edge(1.0f, 0.5f, 0.0f);
    D3DXVec3TransformCoord(&centre, &centre, &map.GetTransform());
    D3DXVec3TransformCoord(&edge, &edge, &map.GetTransform());
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    EXPECT_NEAR(edge.x, 0.5f, 1e-5f) << "a quarter turn after the start time of 1 s";
    EXPECT_NEAR(edge.y, 1.0f, 1e-5f);

    // A second animation replaces the first. Its sixth and seventh values, 2.0 and 0.5, are
    // expected as the scales on _11 and _22.
    map.SetTransformAnimation({0, 0, 0, 0, 0, 2.0f, 0.5f}, 0.0f);
    map.UpdateTransform();
    EXPECT_NEAR(map.GetTransform()._11, 2.0f, 1e-6f);
    EXPECT_NEAR(map.GetTransform()._22, 0.5f, 1e-6f);
}

TEST(EnvironmentMapTransform, WithoutCubeSphereMapCoordinatesAndBias)
{
    EnvironmentMap map;
    // 0x10000 is the Direct3D texture-coordinate index D3DTSS_TCI_CAMERASPACENORMAL. With no cube
    // loaded, the map uses the camera-space normal.
    EXPECT_EQ(map.GetTexCoordIndex(), 0x10000u);
    EXPECT_EQ(map.GetTransformFlags(), 2u);
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);
    map.AddFrame(FakeFrame(0));
    EXPECT_EQ(map.GetCurrentTexture(), FakeFrame(0));
    map.UpdateTransform();
    // Maps x and y from −1…1 to 0…1 with y flipped: u = 0.5x + 0.5 and v = −0.5y + 0.5.
    const D3DXMATRIX bias(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
    ExpectMatrixNear(map.GetTransform(), bias, "sphere-map bias");
}

TEST(ProjectionMapTransform, ProjectsFromTheProjectorIntoTheViewNumerically)
{
    ProjectionMap map;
    D3DXMATRIX viewMatrix;
    D3DXMATRIX projectorMatrix;
    D3DXMatrixTranslation(&viewMatrix, 0.0f, 0.0f, 5.0f);
    D3DXMatrixTranslation(&projectorMatrix, 1.0f, 0.0f, 0.0f);
    TestCamera view(viewMatrix);
    TestCamera projector(projectorMatrix);

    // The cameras are static members shared by all projection maps. With only a view camera set,
    // UpdateTransform does nothing and does not ask it to update.
    ProjectionMap::SetViewCamera(&view);
    map.UpdateTransform();
    EXPECT_EQ(view.updates, 0) << "nothing without a projector camera";

    ProjectionMap::SetProjectorCamera(&projector);
    map.UpdateTransform();
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(projector.updates, 1);
    // Inverting the view gives a translation of (0, 0, −5). Following it with the projector's +1
    // on x gives (1, 0, −5). The bias then turns x = 1 into 0.5 + 0.5/1024 and y = 0 into 0.5, and
    // leaves z at −5.
    const D3DXMATRIX expected(0.5f / 1024, 0, 0, 0, 0, -0.5f / 768, 0, 0, 0, 0, 1, 0, 0.5f + 0.5f / 1024, 0.5f, -5.0f,
                              1);
    ExpectMatrixNear(map.GetTransform(), expected, "inverse view x projector view x bias");
    // Both static cameras are cleared, so no later test runs with pointers to these stack objects.
    ProjectionMap::SetViewCamera(nullptr);
    ProjectionMap::SetProjectorCamera(nullptr);
}

} // namespace
