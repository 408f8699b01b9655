// Paths over small triangle surfaces (1-unit cells over 10 × 10 units) and from given points:
// which kind each builder makes, evaluation by distance at and past the ends and with loop,
// lines on the surface, arcs, intermediate paths, the nearest sampled position and the debug
// lines of nets and paths.
#include "DebugInfo.h"
#include "LogWatch.h"
#include "Path.h"
#include "RegularNet.h"
#include "TriangleSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Height functions handed to AddGridMesh; Flat keeps every node at z 0, so positions on it can be
// compared with z 0.
float Flat(float, float) { return 0.0f; }
// A plane rising 0.1 per unit of x and 0.2 per unit of y, so (4, 1) lies at 0.6 and (8, 1) at 1.0,
// the heights the line test expects.
float Slope(float x, float y) { return 0.1f * x + 0.2f * y; }

// Fixture with a surface, a net generated over it and a path bound to that net; tests that use the
// net call Build first. Members are destroyed in reverse order: path, then net, then surface.
class PathTest : public ::testing::Test
{
protected:
    // The order matters: the net samples the mesh, so the mesh must exist first, and the path
    // builds net paths only once it has the net. Ten cells each way over 10 units give 1-unit
    // cells, with GetNode(row, column) at x = column, y = row.
    void Build(float (*height)(float, float))
    {
        m_Surface.AddGridMesh(0.0f, 0.0f, 10.0f, 10.0f, 10, 10, height);
        ASSERT_TRUE(m_Net.Generate(&m_Surface, 10, 10));
        m_Path.SetNet(&m_Net);
    }

    TriangleSurface m_Surface;
    RegularNet m_Net;
    CPath m_Path;
};

// Compares each component within 1e-4 and tags every failure with the case's description, since
// sines, roots and interpolated values rarely match exactly.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

} // namespace

// The start (0, 5) lies on node row 5, column 0, so the straight row to (5, 5) has six nodes and
// to (5, 4) five; six nodes are expected to give a smooth curve and five a polyline.
TEST_F(PathTest, NetPathsOfSixNodesAreSmoothAndOfFiveAPolyline)
{
    Build(Flat);
    // Without simplification the node list keeps every node of the row, which the node counts
    // below rely on.
    m_Path.SetSimplify(false);
    const D3DXVECTOR3 start(0.0f, 5.0f, 0.0f);
    ASSERT_TRUE(m_Path.BuildNetPath(start, m_Net.GetNode(5, 5)));
    EXPECT_EQ(m_Path.GetKind(), PathKind::Smooth);
    EXPECT_EQ(m_Path.GetNodes().size(), 6u);
    EXPECT_EQ(m_Path.GetSmooth().GetPointCount(), 5) << "the start and the inner four nodes";
    EXPECT_GT(m_Path.GetLength(), 3.0f);

    ASSERT_TRUE(m_Path.BuildNetPath(start, m_Net.GetNode(5, 4)));
    EXPECT_EQ(m_Path.GetKind(), PathKind::Polyline);
    const std::vector<CPath::PolylineSample>& samples = m_Path.GetPolyline();
    ASSERT_EQ(samples.size(), 6u);
    // The start coincides with the first node, so the first two samples share distance 0; each
    // further node adds its 1-unit cell, reaching 4 at (4, 5).
    const float distances[6] = {0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(samples[i].distance, distances[i]) << "sample " << i;
    EXPECT_FLOAT_EQ(m_Path.GetLength(), 4.0f);

    // Loop is switched on before a failing build to show that the failure clears it together with
    // the kind.
    m_Path.SetLoop(true);
    EXPECT_FALSE(m_Path.BuildNetPath(start, nullptr));
    EXPECT_EQ(m_Path.GetKind(), PathKind::None);
    EXPECT_FALSE(m_Path.GetLoop());
    // A path that was never given a net cannot build a net path, even towards a valid node.
    CPath withoutNet;
    EXPECT_FALSE(withoutNet.BuildNetPath(start, m_Net.GetNode(5, 4)));
}

// The target (3.4, 5.2) lies just right of node row 5, column 3, so the path runs along row 5 to x
// = 3 and then leaves the nodes for the exact point.
TEST_F(PathTest, PathToATargetEndsAtTheTargetItself)
{
    Build(Flat);
    m_Path.SetSimplify(false);
    ASSERT_TRUE(m_Path.BuildPathTo(D3DXVECTOR3(0.0f, 5.0f, 0.0f), 3.4f, 5.2f));
    ASSERT_EQ(m_Path.GetKind(), PathKind::Polyline);
    const std::vector<CPath::PolylineSample>& samples = m_Path.GetPolyline();
    ASSERT_EQ(samples.size(), 6u) << "start, four nodes and the target";
    EXPECT_EQ(samples.back().position, D3DXVECTOR3(3.4f, 5.2f, 0.0f));
    // Three unit steps to (3, 5), then the last leg to (3.4, 5.2): 3 + hypot(0.4, 0.2), about
    // 3.447.
    EXPECT_NEAR(samples.back().distance, 3.0f + std::hypot(0.4f, 0.2f), 1e-5f);
    // (40, 40) lies outside the 10 × 10 net, and the build is expected to fail.
    EXPECT_FALSE(m_Path.BuildPathTo(D3DXVECTOR3(0.0f, 5.0f, 0.0f), 40.0f, 40.0f));
}

// The five points turn at right angles with legs of 3, 4, 3 and 4 units; each case takes the first
// count points.
TEST(CustomPaths, MoreThanThreePointsMakeASmoothPathFewerAPolyline)
{
    const std::vector<D3DXVECTOR3> points = {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}, {6, 4, 0}, {6, 8, 0}};
    struct Case
    {
        std::size_t count;
        bool polylineOnly;
        PathKind kind;
    };
    const Case cases[] = {
        {5, false, PathKind::Smooth}, {4, false, PathKind::Smooth},     {3, false, PathKind::Polyline},
        {2, false, PathKind::Polyline}, {5, true, PathKind::Polyline}, {4, true, PathKind::Polyline},
    };
    for (const Case& test : cases) {
        CPath path;
        const std::vector<D3DXVECTOR3> given(points.begin(), points.begin() + test.count);
        // BuildCustomPathPolyline makes a polyline whatever the count, while BuildCustomPath picks
        // the kind from the count.
        ASSERT_TRUE(test.polylineOnly ? path.BuildCustomPathPolyline(given) : path.BuildCustomPath(given));
        EXPECT_EQ(path.GetKind(), test.kind) << test.count << " points";
        if (test.kind == PathKind::Smooth) {
            EXPECT_EQ(path.GetSmooth().GetPointCount(), static_cast<int>(test.count));
        } else {
            ASSERT_EQ(path.GetPolyline().size(), test.count);
            // The end distance is the sum of the legs used, each bool term adding its leg when
            // that point is present: 2 points give 3, 3 give 7, 4 give 10 and 5 give 14.
            EXPECT_FLOAT_EQ(path.GetPolyline().back().distance, 3.0f + 4.0f * (test.count > 2) +
                                                                    3.0f * (test.count > 3) + 4.0f * (test.count > 4));
        }
    }
}

TEST(CustomPaths, OnePointIsRefusedWithItsMessage)
{
    LogWatch log;
    CPath path;
    // A successful build comes first, so the refused build must reset the kind rather than find it
    // at None already.
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {1, 0, 0}}));
    EXPECT_FALSE(path.BuildCustomPath({{0, 0, 0}}));
    EXPECT_EQ(path.GetKind(), PathKind::None);
    EXPECT_FALSE(path.BuildCustomPathPolyline({}));
    EXPECT_TRUE(log.Contains("Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n"));
    EXPECT_TRUE(
        log.Contains("Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n"));
    // The path left empty by the failed builds answers false to both queries, and the position
    // passed in must come back unchanged.
    D3DXVECTOR3 position(1.0f, 2.0f, 3.0f);
    float distance = 0.0f;
    EXPECT_FALSE(path.GetPositionAtDistance(&distance, &position));
    EXPECT_EQ(position, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(path.FindNearestPosition(&position, &distance, position));
}

// Legs (0, 0)-(3, 0) of length 3 and (3, 0)-(3, 4) of length 4, 7 in all.
TEST(CustomPaths, APolylineAnswersAtItsEndPastItAndWithLoop)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}));
    ASSERT_FLOAT_EQ(path.GetLength(), 7.0f);
    // inside is the expected return value; position and direction are the expected results;
    // written is the value the call leaves in its in-out distance.
    struct Case
    {
        const char* rule;
        bool loop;
        float distance;
        bool inside;
        D3DXVECTOR3 position;
        D3DXVECTOR3 direction;
        float written;
    };
    // With loop 10.5 wraps to 10.5 − 7 = 3.5, half a unit into the second leg at (3, 0.5), and 3.5
    // is written back; exactly 7 does not wrap. Past the end the call answers false yet still
    // gives the last point, and before the start it extends the first leg back to (−1, 0).
    const Case cases[] = {
        {"inside the first segment", false, 1.5f, true, {1.5f, 0, 0}, {1, 0, 0}, 1.5f},
        {"at a corner: the segment that ends there", false, 3.0f, true, {3, 0, 0}, {1, 0, 0}, 3.0f},
        {"exactly at the length: the last point", false, 7.0f, true, {3, 4, 0}, {0, 1, 0}, 7.0f},
        {"past the end: the last point", false, 8.0f, false, {3, 4, 0}, {0, 1, 0}, 8.0f},
        {"before the start: extrapolated", false, -1.0f, true, {-1, 0, 0}, {1, 0, 0}, -1.0f},
        {"with loop 1.5 lengths: half the length", true, 10.5f, true, {3, 0.5f, 0}, {0, 1, 0}, 3.5f},
        {"with loop exactly the length: no wrap", true, 7.0f, true, {3, 4, 0}, {0, 1, 0}, 7.0f},
    };
    for (const Case& test : cases) {
        // The same path serves every case, so loop is set anew each time.
        path.SetLoop(test.loop);
        float distance = test.distance;
        D3DXVECTOR3 position;
        EXPECT_EQ(path.GetPositionAtDistance(&distance, &position), test.inside) << test.rule;
        ExpectNear(position, test.position, test.rule);
        // GetDirection reports the leg used by the last position query, so it is read only after
        // GetPositionAtDistance.
        ExpectNear(path.GetDirection(), test.direction, test.rule);
        EXPECT_FLOAT_EQ(distance, test.written) << test.rule;
    }
}

// From (1, 1) to (8, 1) along x: 7 units measured between the given points, not along the slope.
TEST_F(PathTest, ALineFollowsTheSurfaceWhenAsked)
{
    Build(Slope);
    ASSERT_TRUE(m_Path.BuildLine(D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(8, 1, 0)));
    EXPECT_EQ(m_Path.GetKind(), PathKind::Line);
    EXPECT_FLOAT_EQ(m_Path.GetLength(), 7.0f);
    D3DXVECTOR3 position;
    float distance = 3.0f;
    // Three units in is (4, 1), lifted onto the slope to 0.4 + 0.2 = 0.6.
    EXPECT_TRUE(m_Path.GetPositionAtDistance(&distance, &position));
    ExpectNear(position, D3DXVECTOR3(4, 1, Slope(4, 1)), "on the surface");
    ExpectNear(m_Path.GetDirection(), D3DXVECTOR3(1, 0, 0), "direction");
    // Unlike the polyline, a line answers false at exactly its length, while still giving the end
    // (8, 1) at 0.8 + 0.2 = 1.0.
    distance = 7.0f;
    EXPECT_FALSE(m_Path.GetPositionAtDistance(&distance, &position));
    ExpectNear(position, D3DXVECTOR3(8, 1, Slope(8, 1)), "the end, on the surface");

    // With surface following off, the interpolated z of the given points, both 0, is kept.
    m_Path.SetFollowSurface(false);
    distance = 3.0f;
    EXPECT_TRUE(m_Path.GetPositionAtDistance(&distance, &position));
    ExpectNear(position, D3DXVECTOR3(4, 1, 0), "off the surface");

    // A line of zero length answers false even at distance 0 and gives its single point.
    ASSERT_TRUE(m_Path.BuildLine(D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(2, 2, 2)));
    distance = 0.0f;
    EXPECT_FALSE(m_Path.GetPositionAtDistance(&distance, &position));
    EXPECT_EQ(position, D3DXVECTOR3(2, 2, 2));
}

// Centre (5, 5), radius 2, sweep 0 to π/2: the length is 2 · π/2 = π, and half of it is the angle
// π/4.
TEST_F(PathTest, AnArcRunsAroundItsCentreWithTheTangentOfTravel)
{
    Build(Flat);
    // Off the surface the arc keeps the z of the position passed in, 3 here.
    m_Path.SetFollowSurface(false);
    const float pi = 3.14159265f;
    const float r = std::sqrt(2.0f);
    struct Case
    {
        int side;
        D3DXVECTOR3 position;
        D3DXVECTOR3 direction;
    };
    // Increasing side: angle +π/4 gives (5 + √2, 5 + √2) with tangent (−√½, √½); decreasing side:
    // angle −π/4 gives (5 + √2, 5 − √2) with tangent (−√½, −√½), each pointing the way of travel.
    const Case cases[] = {
        {CPath::kArcIncreasing, {5 + r, 5 + r, 3}, {-0.70710678f, 0.70710678f, 0}},
        {CPath::kArcDecreasing, {5 + r, 5 - r, 3}, {-0.70710678f, -0.70710678f, 0}},
    };
    for (const Case& test : cases) {
        m_Path.SetArc(D3DXVECTOR3(5, 5, 0), 2.0f, 0.0f, pi / 2.0f, test.side);
        m_Path.SetKind(PathKind::Arc);
        EXPECT_FLOAT_EQ(m_Path.GetLength(), pi);
        float distance = pi / 2.0f;
        D3DXVECTOR3 position(0, 0, 3);
        EXPECT_TRUE(m_Path.GetPositionAtDistance(&distance, &position)) << "side " << test.side;
        ExpectNear(position, test.position, "arc position");
        ExpectNear(m_Path.GetDirection(), test.direction, "arc tangent");

        // At the end of the sweep the call answers false and leaves the position untouched, unlike
        // the line, which writes its end point.
        distance = pi;
        D3DXVECTOR3 untouched(9, 9, 9);
        EXPECT_FALSE(m_Path.GetPositionAtDistance(&distance, &untouched)) << "the end of the sweep";
        EXPECT_EQ(untouched, D3DXVECTOR3(9, 9, 9));
    }
    // Distance 0 is angle 0, the point (7, 5), and following the surface replaces z 3 by the flat
    // surface's 0.
    m_Path.SetFollowSurface(true);
    float distance = 0.0f;
    D3DXVECTOR3 position(0, 0, 3);
    EXPECT_TRUE(m_Path.GetPositionAtDistance(&distance, &position));
    ExpectNear(position, D3DXVECTOR3(7, 5, 0), "placed on the surface");
}

// Start (2, 0) at radius 2 and end (0, 4) at radius 4 around the origin; the turn is built as a
// smooth curve through eleven points.
TEST(CustomPaths, ATurnAroundACentreHasElevenPointsOnTheShortSide)
{
    CPath path;
    ASSERT_TRUE(path.BuildArcAround(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 4, 0)));
    EXPECT_EQ(path.GetKind(), PathKind::Smooth);
    EXPECT_EQ(path.GetSmooth().GetPointCount(), 11);
    // Counter-clockwise, the radius growing from 2 to 4: the middle point lies at 45 degrees, radius 3.
    float distance = 0.0f;
    D3DXVECTOR3 position;
    EXPECT_TRUE(path.GetPositionAtDistance(&distance, &position));
    ExpectNear(position, D3DXVECTOR3(2, 0, 0), "start");
    // At its full length the path reaches (0, 4); only the position is checked.
    distance = path.GetLength();
    path.GetPositionAtDistance(&distance, &position);
    ExpectNear(position, D3DXVECTOR3(0, 4, 0), "end");
    D3DXVECTOR3 nearest;
    float at;
    // The nearest sampled point to (3, 3) is expected on the counter-clockwise turn, with both
    // coordinates above 1.5.
    ASSERT_TRUE(path.FindNearestPosition(&nearest, &at, D3DXVECTOR3(3, 3, 0)));
    EXPECT_GT(nearest.x, 1.5f);
    EXPECT_GT(nearest.y, 1.5f);

    CPath clockwise;
    // Ending at (0, −4), the turn goes clockwise through negative y, so the nearest point to (3,
    // −3) lies below y = −1.5.
    ASSERT_TRUE(clockwise.BuildArcAround(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -4, 0)));
    ASSERT_TRUE(clockwise.FindNearestPosition(&nearest, &at, D3DXVECTOR3(3, -3, 0)));
    EXPECT_LT(nearest.y, -1.5f);
}

// The target is the segment y = 5 from x 0 to 30; each source path runs along the x axis and is
// left at distance 3.2, the point (3.2, 0).
TEST(CustomPaths, IntermediatePathsLeadOntoTheNewPath)
{
    CPath target;
    ASSERT_TRUE(target.BuildCustomPathPolyline({{0, 5, 0}, {30, 5, 0}}));

    CPath straight;
    ASSERT_TRUE(straight.BuildCustomPathPolyline({{0, 0, 0}, {10, 0, 0}}));
    float rejoin = -1.0f;
    // Blend length 0 joins the target at its nearest sample with a straight line and leaves the
    // rejoin distance unwritten.
    ASSERT_TRUE(straight.BuildIntermediatePath(3.2f, &target, &rejoin, 0.0f));
    EXPECT_EQ(straight.GetKind(), PathKind::Line);
    EXPECT_FLOAT_EQ(rejoin, -1.0f) << "not written with blend length 0";
    float distance = 0.0f;
    D3DXVECTOR3 position;
    straight.SetFollowSurface(false);
    EXPECT_TRUE(straight.GetPositionAtDistance(&distance, &position));
    ExpectNear(position, D3DXVECTOR3(3.2f, 0, 0), "from the current point");
    EXPECT_FLOAT_EQ(straight.GetLength(), std::hypot(0.2f, 5.0f)) << "to the nearest sample (3, 5)";

    CPath blended;
    ASSERT_TRUE(blended.BuildCustomPathPolyline({{0, 0, 0}, {10, 0, 0}}));
    // With blend length 4 the path becomes a smooth curve of four points and rejoins at 3 + 4 = 7:
    // the nearest sample's distance plus the blend.
    ASSERT_TRUE(blended.BuildIntermediatePath(3.2f, &target, &rejoin, 4.0f));
    EXPECT_EQ(blended.GetKind(), PathKind::Smooth);
    EXPECT_EQ(blended.GetSmooth().GetPointCount(), 4);
    EXPECT_FLOAT_EQ(rejoin, 7.0f);

    // Three failures, each with its own message: no new path; distance 12 past the end of the
    // 10-unit source; a blend of 40 that would rejoin at 43, past the target's 30 units.
    LogWatch log;
    CPath failing;
    ASSERT_TRUE(failing.BuildCustomPathPolyline({{0, 0, 0}, {10, 0, 0}}));
    EXPECT_FALSE(failing.BuildIntermediatePath(3.2f, nullptr, &rejoin, 4.0f));
    EXPECT_TRUE(log.Contains("Error at function CPath::BuildIntermediatePath, new path is null.\n"));
    EXPECT_FALSE(failing.BuildIntermediatePath(12.0f, &target, &rejoin, 4.0f));
    EXPECT_TRUE(log.Contains(
        "Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n"));
    EXPECT_FALSE(failing.BuildIntermediatePath(3.2f, &target, &rejoin, 40.0f));
    EXPECT_TRUE(log.Contains(
        "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n"));
    EXPECT_EQ(failing.GetKind(), PathKind::None) << "left cleared";
}

// The samples the test expects lie one unit apart; (10.5, 1) is equally far from those at 10 and
// 11, and the first, 10, is returned.
TEST(CustomPaths, TheNearestPositionIsTheFirstOfEqualSamples)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPathPolyline({{0, 0, 0}, {30, 0, 0}}));
    D3DXVECTOR3 nearest;
    float distance = -1.0f;
    ASSERT_TRUE(path.FindNearestPosition(&nearest, &distance, D3DXVECTOR3(10.5f, 1.0f, 0.0f)));
    EXPECT_FLOAT_EQ(distance, 10.0f);
    EXPECT_EQ(nearest, D3DXVECTOR3(10, 0, 0));
    // (40, 0) lies past the end, nearest to the last sample at distance 30.
    ASSERT_TRUE(path.FindNearestPosition(&nearest, &distance, D3DXVECTOR3(40.0f, 0.0f, 0.0f)));
    EXPECT_FLOAT_EQ(distance, 30.0f) << "the end sample counts with the end position";
    EXPECT_EQ(nearest, D3DXVECTOR3(30, 0, 0));
}

TEST_F(PathTest, DebugDrawingShowsEveryLinkAndThePolylineWithItsEndMarkers)
{
    // Mirrors the overlay's line vertex, three floats and a colour, so drawn vertices can be read
    // back.
    struct LineVertex
    {
        float x, y, z;
        D3DCOLOR colour;
    };
    // The overlay is one shared instance, so it is cleared before each count of drawn vertices.
    CDebugInfo& overlay = CDebugInfo::GetInstance();
    overlay.ClearFrame();
    RegularNet empty;
    empty.DrawDebug(overlay);
    EXPECT_EQ(overlay.GetLines().GetVertexCount(), 0u) << "a net that is not initialized draws nothing";

    Build(Flat);
    m_Net.DrawDebug(overlay);
    // Each node holds its own link to each neighbour, so a neighbouring pair counts twice, and
    // each link draws one white line of two vertices.
    UINT links = 0;
    for (const NetNode* node : m_Net.GetGrid().GetNodeList())
        links += static_cast<UINT>(node->links.size());
    ASSERT_EQ(overlay.GetLines().GetVertexCount(), 2 * links) << "both directions of every pair";
    for (UINT i = 0; i < overlay.GetLines().GetVertexCount(); ++i)
        EXPECT_EQ(static_cast<const LineVertex*>(overlay.GetLines().GetVertex(i))->colour, 0xFFFFFFFFu);

    overlay.ClearFrame();
    ASSERT_TRUE(m_Path.BuildCustomPathPolyline({{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}));
    m_Path.SetLoop(true);
    // Loop is on, yet only the two given legs are drawn: 7 lines of start marker, the two legs,
    // then 7 lines of end marker, two vertices each, 32 in all.
    m_Path.DrawDebug(overlay);
    EXPECT_TRUE(m_Path.GetLoop()) << "loop is restored after drawing";
    ASSERT_EQ(overlay.GetLines().GetVertexCount(), 2u * (7 + 2 + 7));
    const auto vertex = [&](UINT i) { return static_cast<const LineVertex*>(overlay.GetLines().GetVertex(i)); };
    // Vertex 0 opens the start marker and vertex 1 is its top; vertices 14 to 17 are the two legs,
    // the second ending at (3, 4).
    EXPECT_EQ(vertex(0)->colour, 0xFFFF0000u) << "red start marker";
    EXPECT_FLOAT_EQ(vertex(1)->z, 1.0f) << "the marker's height is the net's cell size";
    EXPECT_EQ(vertex(14)->colour, 0xFF0000FFu) << "first segment blue";
    EXPECT_EQ(vertex(16)->colour, 0xFFFF0000u) << "second segment red";
    EXPECT_EQ(vertex(17)->y, 4.0f);
}
