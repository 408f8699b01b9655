// Paths sampled by distance: the Catmull-Rom spline measured by arc length and the Bezier chain
// resampled into one.
#include "DebugInfo.h"
#include "Engine/BezierPath.h"
#include "Engine/Spline.h"
#include "LogWatch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// RGBA colour handed to DrawDebug by both the spline and the Bezier path tests.
const float kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
// Count compares whole messages, so this text must match the logged message exactly, with no extra
// prefix or suffix.
const char kTooFewPoints[] = "Error: spline must have more than one point!";

// Compares each component on its own, so a tolerance of 0.0f demands exact equality of x, y and z.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Counts exact matches only, so a test can tell how many times a build was attempted and failed.
int Count(const std::vector<std::string>& messages, const std::string& text)
{
    int count = 0;
    for (const std::string& message : messages)
        count += message == text ? 1 : 0;
    return count;
}

TEST(Spline, TwoPointsMakeAStraightSegmentSampledByDistance)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    EXPECT_NEAR(spline.GetLength(), 10.0f, 1e-4f);
    ASSERT_EQ(spline.GetSegmentCount(), 1);
    EXPECT_NEAR(spline.GetSegment(0).GetLength(), 10.0f, 1e-4f);

    D3DXVECTOR3 point;
    // With only two points both outer neighbours repeat the ends, so the segment is straight and
    // distance 5 of 10 lands on the midpoint.
    ASSERT_TRUE(spline.GetPoint(5.0f, &point));
    ExpectNear(point, D3DXVECTOR3(5, 0, 0), 1e-4f);
    ExpectNear(spline.GetHeading(), D3DXVECTOR3(1, 0, 0), 1e-5f);

    // Every distance lands on the line, in order.
    float previous = -1.0f;
    // A step of 0.5 is exact in float, so the loop visits 21 distances and reaches 10.0 itself; x
    // must strictly increase, so the distance lookup never runs backwards.
    for (float d = 0.0f; d <= 10.0f; d += 0.5f) {
        ASSERT_TRUE(spline.GetPoint(d, &point)) << d;
        EXPECT_NEAR(point.x, d, 0.1f) << d;
        EXPECT_GT(point.x, previous) << d;
        previous = point.x;
    }
}

TEST(Spline, TheEndsAreFoundAndDistancesOffThePathAreNot)
{
    CSpline spline;
    for (const D3DXVECTOR3& p : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 10, 0)})
        spline.AddPoint(p);
    const float length = spline.GetLength();
    D3DXVECTOR3 point;
    // Both ends are inclusive: distance 0 gives the first point and the measured length gives the
    // last, whose heading is +Y.
    ASSERT_TRUE(spline.GetPoint(0.0f, &point));
    ExpectNear(point, D3DXVECTOR3(0, 0, 0), 1e-5f);
    ASSERT_TRUE(spline.GetPoint(length, &point));
    ExpectNear(point, D3DXVECTOR3(10, 10, 0), 1e-4f);
    ExpectNear(spline.GetHeading(), D3DXVECTOR3(0, 1, 0), 1e-2f);

    const D3DXVECTOR3 untouched(7, 7, 7);
    // Just 0.01 outside either end, GetPoint returns false and leaves the output vector as it was,
    // checked with zero tolerance.
    for (const float distance : {-0.01f, length + 0.01f}) {
        point = untouched;
        EXPECT_FALSE(spline.GetPoint(distance, &point)) << distance;
        ExpectNear(point, untouched, 0.0f);
    }
}

TEST(Spline, SegmentsRepeatTheEndPointsAsOuterNeighbours)
{
    const D3DXVECTOR3 p[4] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 1, 0), D3DXVECTOR3(3, 1, 1)};
    const struct
    {
        int points;
        std::vector<std::vector<int>> controls;
    } cases[] = {
        {2, {{0, 0, 1, 1}}},
        {3, {{0, 0, 1, 2}, {0, 1, 2, 2}}},
        {4, {{0, 0, 1, 2}, {0, 1, 2, 3}, {1, 2, 3, 3}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.points);
        CSpline spline;
        for (int i = 0; i < test.points; ++i)
            spline.AddPoint(p[i]);
        spline.Build();
        ASSERT_EQ(spline.GetSegmentCount(), static_cast<int>(test.controls.size()));
        for (int s = 0; s < spline.GetSegmentCount(); ++s) {
            const CSpline::TSplineSegment& segment = spline.GetSegment(s);
            for (int c = 0; c < 4; ++c)
                ExpectNear(segment.GetControlPoint(c), p[test.controls[s][c]], 0.0f);
            // Each segment ends where the next starts, and the point it reaches records that distance.
            EXPECT_FLOAT_EQ(segment.GetEndDistance(), segment.GetStartDistance() + segment.GetLength());
            // Point record s + 1 holds the cumulative distance at the end of segment s, and record
            // 0 always sits at 0.
            EXPECT_FLOAT_EQ(spline.GetPointRecord(s + 1)->distance, segment.GetEndDistance());
            EXPECT_EQ(segment.GetDistanceTable().size(), 11u);
            EXPECT_EQ(segment.GetDistanceTable().back(), 1.0f);
        }
        EXPECT_EQ(spline.GetPointRecord(0)->distance, 0.0f);
        // The first segment's first two controls are both p[0], so indices 4 and -1 both yielding
        // p[0] here is consistent with either of those slots.
        ExpectNear(spline.GetSegment(0).GetControlPoint(4), p[0], 0.0f);
        ExpectNear(spline.GetSegment(0).GetControlPoint(-1), p[0], 0.0f);
    }
}

TEST(Spline, AddingOrRemovingAPointRebuildsAtTheNextQuery)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    EXPECT_NEAR(spline.GetLength(), 10.0f, 1e-4f);
    EXPECT_FALSE(spline.IsDirty());

    // AddPoint only marks the spline dirty; distances are measured when the next query (here
    // GetLength) rebuilds it.
    spline.AddPoint(D3DXVECTOR3(10, 10, 0));
    EXPECT_TRUE(spline.IsDirty());
    EXPECT_EQ(spline.GetPointRecord(2)->distance, 0.0f) << "not measured before the query";
    const float length = spline.GetLength();
    // The curve through (0,0), (10,0) and (10,10) bends, so it is longer than the 20 units of its
    // two chords.
    EXPECT_GT(length, 20.0f);
    EXPECT_EQ(spline.GetSegmentCount(), 2);
    // The curve now bends toward the third point, so the middle point lies further along.
    EXPECT_GT(spline.GetPointRecord(1)->distance, 10.0f);
    EXPECT_FLOAT_EQ(spline.GetPointRecord(2)->distance, length);

    // Without the first point, the old middle point starts the path at distance 0.
    spline.RemovePoint(0);
    // With two points left, index 5 removes nothing, as the count of 2 below shows.
    spline.RemovePoint(5);
    EXPECT_EQ(spline.GetPointCount(), 2);
    EXPECT_NEAR(spline.GetLength(), 10.0f, 1e-4f);
    EXPECT_EQ(spline.GetPointRecord(0)->distance, 0.0f);
    // A record index past the last point gives nullptr.
    EXPECT_EQ(spline.GetPointRecord(2), nullptr);
}

TEST(Spline, FewerThanTwoPointsLogAtEveryBuildAndAnswerNothing)
{
    for (const int points : {0, 1}) {
        SCOPED_TRACE(points);
        CSpline spline;
        for (int i = 0; i < points; ++i)
            spline.AddPoint(D3DXVECTOR3(1, 2, 3));
        LogWatch log;
        D3DXVECTOR3 point;
        EXPECT_FALSE(spline.GetPoint(0.0f, &point));
        EXPECT_EQ(spline.GetLength(), 0.0f);
        EXPECT_TRUE(spline.IsDirty());
        // Two messages: GetPoint and GetLength each try a build, and since a failed build leaves
        // the spline dirty, every query retries and logs again.
        EXPECT_EQ(Count(log.Messages(), kTooFewPoints), 2);
    }
}

TEST(Spline, AShareBeyondTheTableLogsAndGivesTheSegmentsEnd)
{
    // A segment built alone with start distance 2 over a 4-unit straight run, so it ends at 6.
    CSpline::TSplineSegment segment(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(4, 0, 0),
                                    D3DXVECTOR3(4, 0, 0), 2.0f);
    EXPECT_FLOAT_EQ(segment.GetStartDistance(), 2.0f);
    EXPECT_NEAR(segment.GetEndDistance(), 6.0f, 1e-5f);
    LogWatch log;
    // A share of 1.5 lies past the table: Evaluate logs it with %f formatting and returns the last
    // control point, (4,0,0).
    ExpectNear(segment.Evaluate(1.5f), D3DXVECTOR3(4, 0, 0), 0.0f);
    EXPECT_TRUE(log.Contains("Error! 1.500000")) << log.Text();
}

TEST(Spline, ClearKeepsTheDirtyFlag)
{
    CSpline built;
    built.AddPoint(D3DXVECTOR3(0, 0, 0));
    built.AddPoint(D3DXVECTOR3(1, 0, 0));
    built.Build();
    // Clear leaves the dirty flag as it was; a built spline stays clean, so the later queries do
    // not rebuild and log nothing.
    built.Clear();
    EXPECT_FALSE(built.IsDirty());
    EXPECT_EQ(built.GetSegmentCount(), 0);
    LogWatch log;
    D3DXVECTOR3 point;
    EXPECT_FALSE(built.GetPoint(0.0f, &point));
    EXPECT_EQ(built.GetLength(), 0.0f);
    EXPECT_EQ(log.Text(), "") << "a clean spline is not rebuilt";

    CSpline fresh;
    fresh.Clear();
    // A fresh spline starts dirty and Clear does not reset that.
    EXPECT_TRUE(fresh.IsDirty());
}

TEST(Spline, DebugDrawingJoinsASampledCurveAndMarksEveryPoint)
{
    CDebugInfo& debug = CDebugInfo::GetInstance();
    // CDebugInfo is a shared instance, so each frame is cleared before drawing and again at the
    // end to keep vertex counts from reaching other tests.
    debug.ClearFrame();
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    spline.DrawDebug(kGreen);
    // 1000 lines of two vertices, then two point markers of twelve lines each.
    EXPECT_EQ(debug.GetLines().GetVertexCount(), 2000u + 2u * 24u);

    // A spline that cannot be built only marks its point, and logs once.
    debug.ClearFrame();
    CSpline single;
    single.AddPoint(D3DXVECTOR3(1, 1, 1));
    LogWatch log;
    single.DrawDebug(kGreen);
    EXPECT_EQ(debug.GetLines().GetVertexCount(), 24u);
    // DrawDebug tries one build, which logs once, and then still draws the single point's
    // 24-vertex marker.
    EXPECT_EQ(Count(log.Messages(), kTooFewPoints), 1);
    debug.ClearFrame();
}

TEST(Spline, LerpWeighsTheFirstVectorByT)
{
    // Lerp(t, a, b) gives t*a + (1-t)*b: 0.25*(4,8,0) + 0.75*(0,0,4) = (1,2,3).
    ExpectNear(Lerp(0.25f, D3DXVECTOR3(4, 8, 0), D3DXVECTOR3(0, 0, 4)), D3DXVECTOR3(1, 2, 3), 1e-6f);
}

BezierPath PathThrough(std::initializer_list<D3DXVECTOR3> points)
{
    BezierPath path;
    for (const D3DXVECTOR3& p : points)
        path.AddPoint(p);
    return path;
}

TEST(BezierPath, FourPointsMakeOnePieceResampledIntoAtMostFourSplinePoints)
{
    BezierPath path =
        PathThrough({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(30, 0, 0)});
    ASSERT_EQ(path.GetPieces().size(), 1u);
    EXPECT_NEAR(path.GetRawLength(), 30.0f, 1e-3f);
    EXPECT_FALSE(path.IsBuilt());
    // GetLength builds on demand: IsBuilt flips from false to true, and the path is resampled into
    // a CSpline of three or four points.
    EXPECT_NEAR(path.GetLength(), 30.0f, 0.05f);
    EXPECT_TRUE(path.IsBuilt());
    EXPECT_GE(path.GetSpline().GetPointCount(), 3);
    EXPECT_LE(path.GetSpline().GetPointCount(), 4);
    // The samples run from the first point and end at the last point added.
    ExpectNear(path.GetSpline().GetPointRecord(0)->position, D3DXVECTOR3(0, 0, 0), 1e-5f);
    ExpectNear(path.GetSpline().GetPointRecord(path.GetSpline().GetPointCount() - 1)->position, D3DXVECTOR3(30, 0, 0),
               0.0f);

    D3DXVECTOR3 point;
    ASSERT_TRUE(path.GetPoint(15.0f, &point));
    EXPECT_NEAR(point.x, 15.0f, 0.2f);
    ExpectNear(path.GetHeading(), D3DXVECTOR3(1, 0, 0), 1e-4f);
    EXPECT_FALSE(path.GetPoint(-1.0f, &point));
}

TEST(BezierPath, AFifthPointStartsASecondPieceInTheMiddleOfTheFirst)
{
    const D3DXVECTOR3 p[5] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(20, 10, 0),
                              D3DXVECTOR3(20, 20, 0), D3DXVECTOR3(10, 30, 0)};
    BezierPath path = PathThrough({p[0], p[1], p[2], p[3]});
    // Copied, so the comparison after AddPoint uses the first piece's values from before the fifth
    // point.
    const BezierPath::Piece first = path.GetPieces()[0];
    path.AddPoint(p[4]);
    ASSERT_EQ(path.GetPieces().size(), 2u);
    const BezierPath::Piece& older = path.GetPieces()[0];
    const BezierPath::Piece& second = path.GetPieces()[1];
    for (int i = 0; i < 4; ++i)
        ExpectNear(older.q[i], first.q[i], 0.0f);
    // The new piece starts halfway along the first piece's distance range, which matches starting
    // at t = 0.5.
    EXPECT_FLOAT_EQ(second.startDistance, first.endDistance * 0.5f);
    EXPECT_FLOAT_EQ(path.GetRawLength(), second.endDistance);
    // It starts on the first piece's curve at t = 0.5, leaves along the same tangent and ends
    // at the newest point, with the previous end point as its handle.
    ExpectNear(second.q[0], BezierPath::BezierPoint(first, 0.5), 1e-4f);
    // The tangent is a finite difference between t = 0.5 and 0.51; a dot of 0.999 between unit
    // vectors allows about 2.6 degrees.
    D3DXVECTOR3 tangentOld = BezierPath::BezierPoint(first, 0.51) - BezierPath::BezierPoint(first, 0.5);
    D3DXVECTOR3 tangentNew = second.q[1] - second.q[0];
    D3DXVec3Normalize(&tangentOld, &tangentOld);
    D3DXVec3Normalize(&tangentNew, &tangentNew);
    EXPECT_GT(D3DXVec3Dot(&tangentOld, &tangentNew), 0.999f);
    ExpectNear(second.q[2], p[3], 0.0f);
    ExpectNear(second.q[3], p[4], 0.0f);

    // The piece length sums 20 chords of the curve.
    float chords = 0.0f;
    // The piece length must equal this same sum of 20 chords at t = i/20, within 1e-3.
    for (int i = 0; i < 20; ++i) {
        const D3DXVECTOR3 step =
            BezierPath::BezierPoint(second, (i + 1) / 20.0) - BezierPath::BezierPoint(second, i / 20.0);
        chords += D3DXVec3Length(&step);
    }
    EXPECT_NEAR(second.endDistance - second.startDistance, chords, 1e-3f);

    // The resampled path ends at the newest point.
    D3DXVECTOR3 point;
    ASSERT_TRUE(path.GetPoint(path.GetLength(), &point));
    ExpectNear(point, p[4], 1e-3f);
}

TEST(BezierPath, SamplesPerPieceRebuildAndBadCountsAreRefused)
{
    BezierPath path = PathThrough({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(10, 10, 0),
                                   D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(20, 0, 0)});
    // SetSamplesPerPiece rebuilds at once, with no query needed: five points make two pieces,
    // giving 16 or 17 spline points at 8 samples each.
    path.SetSamplesPerPiece(8);
    EXPECT_TRUE(path.IsBuilt());
    const int samples = path.GetSpline().GetPointCount();
    EXPECT_GE(samples, 2 * 8);
    EXPECT_LE(samples, 2 * 8 + 1);

    LogWatch log;
    // A count of 0 is logged and refused, and the spline keeps the points built at 8 samples.
    path.SetSamplesPerPiece(0);
    EXPECT_EQ(path.GetSpline().GetPointCount(), samples);
    EXPECT_TRUE(log.Contains("BezierPath: 0 samples per piece refused")) << log.Text();
}

TEST(BezierPath, UnderFourPointsThereIsNoPathAndNothingIsLogged)
{
    // Three points make no piece: queries fail without touching the output, and neither Build nor
    // DrawDebug logs anything.
    BezierPath path = PathThrough({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0)});
    LogWatch log;
    D3DXVECTOR3 point(9, 9, 9);
    EXPECT_FALSE(path.GetPoint(0.0f, &point));
    ExpectNear(point, D3DXVECTOR3(9, 9, 9), 0.0f);
    EXPECT_EQ(path.GetLength(), 0.0f);
    path.Build();
    path.DrawDebug(kGreen);
    EXPECT_TRUE(path.GetPieces().empty());
    EXPECT_EQ(log.Text(), "");
}

TEST(BezierPath, ClearEmptiesThePathButKeepsTheRawLength)
{
    BezierPath path =
        PathThrough({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(30, 0, 0)});
    path.GetLength();
    // Clear drops the points, pieces, samples and built flag, yet GetRawLength still reports the
    // old 30.
    path.Clear();
    EXPECT_EQ(path.GetPointCount(), 0);
    EXPECT_TRUE(path.GetPieces().empty());
    EXPECT_EQ(path.GetSpline().GetPointCount(), 0);
    EXPECT_FALSE(path.IsBuilt());
    EXPECT_NEAR(path.GetRawLength(), 30.0f, 1e-3f);
    EXPECT_EQ(path.GetLength(), 0.0f);

    // It grows again from its new points.
    for (const D3DXVECTOR3& p :
         {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 5, 0), D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(0, 15, 0)})
        path.AddPoint(p);
    // After Clear the path rebuilds only from the four new points, 15 units along Y.
    EXPECT_NEAR(path.GetLength(), 15.0f, 0.05f);
}

} // namespace
