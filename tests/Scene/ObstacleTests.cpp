// Cylinder obstacles around scene objects: the cone test ahead, inside and distance, the
// side-step away, following the object, debug outline and adding by name.
#include "DebugInfo.h"
#include "Engine/CylinderObstacle.h"
#include "Engine/Object.h"
#include "LogWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Multiplying by this turns degrees into radians, e.g. 20 * kDegrees is about 0.349, the step
// angle the debug outline test checks.
const float kDegrees = 3.14159265f / 180.0f;

// Gives a pure translation matrix so each test can place an object's world matrix at a point
// without building the matrix by hand.
D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// A cylinder of radius 1 and height 4 standing on an object at (100, 50, 2).
struct Pillar
{
    // Declared before the obstacle, so it is destroyed after it; the obstacle keeps a pointer to
    // this object and must not outlive it.
    Object object{"Pillar"};
    std::unique_ptr<CylinderObstacle> obstacle;
    Pillar()
    {
        // The world matrix is set before the obstacle is built so the obstacle starts centred on
        // (100, 50, 2). The box from (97, 49, 2) to (103, 51, 6) gives height 6 - 2 = 4 and radius
        // (51 - 49) / 2 = 1.
        object.SetWorldMatrix(Translation(100, 50, 2));
        obstacle = std::make_unique<CylinderObstacle>(&object, D3DXVECTOR3(97, 49, 2), D3DXVECTOR3(103, 51, 6));
    }
};

// The test expects the height to be max z minus min z and the radius to be half the y extent, not
// the wider x extent of 6. The centre is expected to be the object's translation, not the box's
// middle.
TEST(CylinderObstacle, StandsOnTheObjectWithTheBoxHeightAndHalfItsYExtent)
{
    Pillar pillar;
    EXPECT_EQ(pillar.obstacle->GetHeight(), 4.0f);
    EXPECT_EQ(pillar.obstacle->GetRadius(), 1.0f) << "the x extent of 6 does not count";
    EXPECT_EQ(pillar.obstacle->GetCenter(), D3DXVECTOR3(100, 50, 2));
    EXPECT_TRUE(pillar.obstacle->IsEnabled());
    EXPECT_EQ(pillar.obstacle->GetGeometryObject(), &pillar.object);
}

TEST(CylinderObstacle, AHeadingIsInThePathWithinTheConeTheCylinderCovers)
{
    Pillar pillar;
    // The point sits 10 units west of the axis, so the cylinder of radius 1 covers a cone of
    // half-angle atan(1 / 10), about 5.71 degrees. That is why 5 degrees falls inside and 10
    // degrees falls outside.
    const D3DXVECTOR3 west(90, 50, 30); // 10 units away; its height does not matter
    const struct
    {
        const char* rule;
        float headingDegrees; // from +x, about z
        float climb;          // the heading's z, ignored
        bool inPath;
    } cases[] = {
        {"straight at it", 0, 0, true},
        {"straight at it while climbing", 0, 5, true},
        {"5 degrees off, inside atan(0.1)", 5, 0, true},
        {"5 degrees off the other way", -5, 0, true},
        {"10 degrees off", 10, 0, false},
        {"away from it", 180, 0, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.rule);
        const float angle = test.headingDegrees * kDegrees;
        // The heading has length 3 in x and y, not 1, so the expected results hold only if the
        // direction counts. At 5 degrees it is about (2.989, 0.261, climb).
        const D3DXVECTOR3 heading(3 * std::cos(angle), 3 * std::sin(angle), test.climb);
        EXPECT_EQ(pillar.obstacle->IsInPath(west, heading), test.inPath);
    }
}

TEST(CylinderObstacle, InsideTheDistanceIsNegativeAndTheRimIsOutside)
{
    Pillar pillar;
    const struct
    {
        const char* rule;
        D3DXVECTOR3 position;
        bool contains;
        float distance;
    } cases[] = {
        {"at the centre", D3DXVECTOR3(100, 50, 0), true, -1.0f},
        {"half way out, above", D3DXVECTOR3(100, 50.5f, 40), true, -0.5f},
        {"on the rim", D3DXVECTOR3(101, 50, 2), false, 0.0f},
        {"outside", D3DXVECTOR3(97, 46, 2), false, 4.0f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.rule);
        // Going by the expected values, the distance is the xy distance to the axis minus the
        // radius, and z is ignored. At the centre it is 0 - 1 = -1, and at (100, 50.5, 40) it is
        // 0.5 - 1 = -0.5. On the rim it is 0, and Contains is expected false there. At (97, 46) it
        // is hypot(3, 4) - 1 = 4.
        EXPECT_EQ(pillar.obstacle->Contains(test.position), test.contains);
        EXPECT_NEAR(pillar.obstacle->Distance(test.position), test.distance, 1e-5f);
    }
}

TEST(CylinderObstacle, TheAvoidDirectionSideStepsAwayFromTheObstacle)
{
    Pillar pillar;
    const struct
    {
        const char* rule;
        D3DXVECTOR3 position;
        D3DXVECTOR3 heading;
        D3DXVECTOR3 expected;
    } cases[] = {
        {"west heading north turns west", D3DXVECTOR3(90, 50, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(-1, 0, 0)},
        {"east heading north turns east", D3DXVECTOR3(110, 50, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 0, 0)},
        {"west of it heading east, a bit north, turns north", D3DXVECTOR3(90, 51, 0), D3DXVECTOR3(5, 0, 2),
         D3DXVECTOR3(0, 1, 0)},
        {"south heading east turns south", D3DXVECTOR3(100, 40, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, -1, 0)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.rule);
        // Filled with 9s so the test can see that the call writes every component, including z,
        // which must come back as exactly 0.
        D3DXVECTOR3 out(9, 9, 9);
        // The expected result is the unit xy vector perpendicular to the heading, on the side away
        // from the axis. From (90, 51) heading (5, 0, 2), the perpendiculars are plus and minus y.
        // The point lies 1 north of the axis, so north wins. The heading's length of 5 and its
        // climb of 2 do not show up in the result.
        pillar.obstacle->GetAvoidDirection(&out, test.position, test.heading);
        EXPECT_NEAR(out.x, test.expected.x, 1e-6f);
        EXPECT_NEAR(out.y, test.expected.y, 1e-6f);
        EXPECT_EQ(out.z, 0.0f);
    }
}

TEST(CylinderObstacle, MovingTheObjectMovesTheObstacleAtTheNextQuery)
{
    Pillar pillar;
    pillar.object.SetWorldMatrix(Translation(0, 0, 0));
    // GetCenter is expected to keep the old centre until a query such as Contains picks up the
    // object's new world matrix.
    EXPECT_EQ(pillar.obstacle->GetCenter(), D3DXVECTOR3(100, 50, 2)) << "until asked";
    EXPECT_TRUE(pillar.obstacle->Contains(D3DXVECTOR3(0.5f, 0, 0)));
    EXPECT_EQ(pillar.obstacle->GetCenter(), D3DXVECTOR3(0, 0, 0));
    // The pillar is now at the origin, so the distance is hypot(100, 50) - 1, about 110.80. The z
    // offset of 2 is ignored.
    EXPECT_NEAR(pillar.obstacle->Distance(D3DXVECTOR3(100, 50, 2)), std::hypot(100.0f, 50.0f) - 1.0f, 1e-3f);
}

TEST(CylinderObstacle, DebugOutlineHasEighteenStepsOfThreeWhiteLines)
{
    // Assumed vertex layout of the debug line buffer: three floats then a colour, read back by
    // casting the raw vertex pointer.
    struct LineVertex
    {
        float x, y, z;
        D3DCOLOR colour;
    };
    CDebugInfo& debug = CDebugInfo::GetInstance();
    // The debug info is a shared singleton, so it is cleared first to drop lines left by earlier
    // tests. It is cleared again at the end for later tests.
    debug.ClearFrame();
    Pillar pillar;
    pillar.obstacle->DrawDebug();
    // 360 / 18 = 20 degrees per step; each step adds three lines of two vertices, giving 108
    // vertices.
    ASSERT_EQ(debug.GetLines().GetVertexCount(), 18u * 3u * 2u);
    // The first step: the upright at 20 degrees, then the bottom edge from angle 0.
    const auto* v = static_cast<const LineVertex*>(debug.GetLines().GetVertex(0));
    EXPECT_NEAR(v[0].x, 100 + std::cos(20 * kDegrees), 1e-4f);
    EXPECT_NEAR(v[0].y, 50 + std::sin(20 * kDegrees), 1e-4f);
    // The bottom of the upright is at the centre's z of 2. Its top, checked next, is at 2 + 4 = 6.
    EXPECT_EQ(v[0].z, 2.0f);
    EXPECT_EQ(v[1].z, 6.0f);
    EXPECT_EQ(v[2].x, 101.0f);
    EXPECT_EQ(v[2].y, 50.0f);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    // The outline closes where it began.
    const auto* last = static_cast<const LineVertex*>(debug.GetLines().GetVertex(18 * 6 - 1));
    EXPECT_NEAR(last->x, 101.0f, 1e-4f);
    EXPECT_NEAR(last->y, 50.0f, 1e-4f);
    debug.ClearFrame();
}

TEST(CylinderObstacle, AddingByNameWithoutAnObjectLogsAndAddsNothing)
{
    std::vector<std::unique_ptr<IObstacle>> obstacles;
    LogWatch log;
    // A null object returns false and logs the name it was asked for. The vector is expected to be
    // left untouched.
    EXPECT_FALSE(AddCylinderObstacle(obstacles, "Tower", nullptr, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)));
    EXPECT_TRUE(obstacles.empty());
    EXPECT_TRUE(log.Contains("Error trying to add null as cylinder obstacle. No object with name \"Tower\"\n"))
        << log.Text();

    Object tower("Tower");
    EXPECT_TRUE(AddCylinderObstacle(obstacles, "Tower", &tower, D3DXVECTOR3(-1, -2, 0), D3DXVECTOR3(1, 2, 10)));
    ASSERT_EQ(obstacles.size(), 1u);
    // The y extent of 4 gives radius 2, so a point 1.5 from the axis counts as inside.
    EXPECT_TRUE(obstacles[0]->Contains(D3DXVECTOR3(0, 1.5f, 0)));
}

} // namespace
