// One boid's step without a device: what each steering rule counts and ignores, the roll and
// the pose it writes into its scene object, including a flight straight up.
#include "Boid.h"
#include "BoidArea.h"

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Absolute tolerance used by ExpectNear for each vector component.
constexpr float kTolerance = 1e-5f;

// An area with no boids of its own (a box of 1000 around the origin) and boids added by name.
class BoidStep : public ::testing::Test
{
protected:
    // Runs before each test, so every test gets its own scene, tuning, clock and area, and boids
    // of one test never meet those of another.
    void SetUp() override
    {
        // Seeds rand() with a fixed value, so anything that draws from it while the area and its
        // boids are built repeats the same sequence on every run.
        std::srand(7);
        // The tuning text asks for no boids of the area's own (NumBoids_1 0) and a box of 1000 on
        // each axis; if the load fails, the test stops before the area is built.
        ASSERT_TRUE(m_Tuning.LoadFromText("Boids.NumBoids_1 0\n"
                                          "Boids.AreaDimension.x 1000\nBoids.AreaDimension.y 1000\n"
                                          "Boids.AreaDimension.z 1000\n",
                                          TuningControl::KeepDisabled));
        // The area is given "Bird01" as a name below, so the scene holds an object of that name
        // before the area is made.
        m_Scene.AddObject(new GeomObject(std::string("Bird01")));
        // Both time arguments are the one manual clock, so SetFrameTime and Advance in a test
        // drive every time the area and its boids are handed.
        m_pArea = std::make_unique<BoidArea>(&m_Scene, &m_Tuning, 0, "Bird01", "", &m_Clock, &m_Clock);
    }

    // A boid at the position flying along the direction, its centre-of-mass rule off.
    Boid* Add(const D3DXVECTOR3& position, const D3DXVECTOR3& direction)
    {
        // m_nBoids makes the names Bat0, Bat1 and so on, so each boid added in one test has a
        // scene object of its own name.
        const std::string name = "Bat" + std::to_string(m_nBoids++);
        m_Scene.AddObject(new GeomObject(name));
        Boid* boid = m_pArea->AddBoid(name, name);
        boid->SetPosition(position);
        boid->SetDirection(direction);
        // With this factor at 0, the flock's centre does not pull on the headings a test checks;
        // ALoneBoidGetsNothingFromAnyRule turns it back on.
        boid->SetCenterOfMassFactor(0.0f);
        // Writes the starting pose into the scene object at once, so Carried and the determinant
        // checks see a pose even before any step.
        boid->UpdateMatrix();
        return boid;
    }

    // A model axis as the boid's last pose carries it (translation left out).
    static D3DXVECTOR3 Carried(const Boid& boid, const D3DXVECTOR3& axis)
    {
        D3DXVECTOR3 out;
        // D3DXVec3TransformNormal treats the axis as a direction (w = 0), so the matrix's
        // translation row never reaches the result; only rotation and scale do.
        D3DXVec3TransformNormal(&out, &axis, &boid.GetSceneObject()->GetLocalMatrix());
        return out;
    }

    // The scene gets no device: nothing in these tests is drawn.
    Scene m_Scene{nullptr};
    ::TuningControl::TuningControl m_Tuning;
    // Time moves only when a test sets a frame time or advances the clock, so every step length
    // here is exact.
    ManualClock m_Clock;
    std::unique_ptr<BoidArea> m_pArea;
    // Grows by one for each Add and is never reset within a test, which keeps the Bat names
    // unique.
    int m_nBoids = 0;
};

// Compares each component on its own, so a failure names the axis and carries the label.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

TEST_F(BoidStep, AZeroStepKeepsPlaceAndHeadingButDecaysTheRollAndTakesTheHeadingAsPrevious)
{
    Boid* boid = Add(D3DXVECTOR3(10, 20, 30), D3DXVECTOR3(1, 0, 0));
    // The boid is posed heading +x, then given +y without a new pose; after the zero step the
    // previous heading is expected to be +y, the heading at the step, not the +x of the earlier
    // pose.
    boid->SetDirection(D3DXVECTOR3(0, 1, 0));
    boid->SetRollAngle(0.5f);
    boid->Update(0.0f);
    ExpectNear(boid->GetPosition(), D3DXVECTOR3(10, 20, 30), "position");
    ExpectNear(boid->GetDirection(), D3DXVECTOR3(0, 1, 0), "direction");
    ExpectNear(boid->GetPreviousDirection(), D3DXVECTOR3(0, 1, 0), "previous direction");
    // With roll strength 0 the target is 0, and the expected 0.485 fits a roll that moves 3% of
    // the way to its target in one step: 0.5 + (0 - 0.5) × 0.03 = 0.5 × 0.97.
    EXPECT_FLOAT_EQ(boid->GetRoll(), 0.5f * 0.97f) << "roll strength 0 gives a zero target";
}

TEST_F(BoidStep, ALoneBoidGetsNothingFromAnyRule)
{
    Boid* boid = Add(D3DXVECTOR3(10, 20, 30), D3DXVECTOR3(1, 0, 0));
    // Even a large factor gives no pull here: with one boid, the centre of mass is the boid's own
    // position.
    boid->SetCenterOfMassFactor(5.0f);
    boid->SetSpeed(50.0f);
    // The area's Update takes its step from this frame time: 50 units a second × 0.1 s = 5 units
    // along +x, from x = 10 to x = 15.
    m_Clock.SetFrameTime(0.1f);
    m_pArea->Update();
    ExpectNear(m_pArea->GetCenterOfMass(), D3DXVECTOR3(10, 20, 30), "the centre of mass is its own position");
    ExpectNear(boid->GetDirection(), D3DXVECTOR3(1, 0, 0), "direction");
    ExpectNear(boid->GetPosition(), D3DXVECTOR3(15, 20, 30), "moved 50 x 0.1 along its heading");
}

// One row: a label for failure messages, the rule under test, the neighbour's distance along +y,
// and whether the neighbour is expected to turn the boid.
struct NeighbourCase
{
    const char* rule;
    bool separation; // else alignment
    float distance;
    bool counts;
};

class BoidNeighbours : public BoidStep, public ::testing::WithParamInterface<NeighbourCase>
{
};

TEST_P(BoidNeighbours, ANeighbourCountsUpToTheCheckRadiusInclusive)
{
    const NeighbourCase& row = GetParam();
    Boid* boid = Add(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
    // Separation: a neighbour heading the same way (alignment adds nothing). Alignment: a
    // neighbour heading along +y with separation off.
    Boid* other = Add(D3DXVECTOR3(0, row.distance, 0), row.separation ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0));
    for (Boid* b : {boid, other}) {
        // A collision radius of 0 switches separation off in the alignment rows; the
        // flock-direction radius is 150 in every row and is set on both boids alike.
        b->SetCollisionCheckRadius(row.separation ? 100.0f : 0.0f);
        b->SetFlockDirectionCheckRadius(150.0f);
    }
    boid->Update(0.1f);
    // Only y is checked: the neighbour lies on the y axis and, in alignment rows, heads along y,
    // so either rule shows up in y alone.
    const float y = boid->GetDirection().y;
    // Out of range, y has to stay exactly 0, not merely near it.
    if (!row.counts)
        EXPECT_EQ(y, 0.0f) << row.rule;
    else if (row.separation)
        EXPECT_LT(y, -0.01f) << row.rule << ": turned away from the neighbour";
    else
        EXPECT_GT(y, 0.01f) << row.rule << ": turned toward the neighbour's heading";
}

// Each radius is tried exactly at its value and just past it, which pins the distance test as
// inclusive.
INSTANTIATE_TEST_SUITE_P(Radii, BoidNeighbours,
                         ::testing::Values(NeighbourCase{"separation exactly at 100", true, 100.0f, true},
                                           NeighbourCase{"separation just beyond 100", true, 100.01f, false},
                                           NeighbourCase{"alignment exactly at 150", false, 150.0f, true},
                                           NeighbourCase{"alignment just beyond 150", false, 150.02f, false}));

TEST_F(BoidStep, ABoidOnAFaceOfTheBoxIsOutsideAndTurnsToTheCentre)
{
    m_pArea->SetAreaPosition(D3DXVECTOR3(0, 0, 0));
    // With the box at the origin and a dimension of 100, the rows treat ±50 as the faces and 49.99
    // as inside.
    m_pArea->SetAreaDimension(D3DXVECTOR3(100, 100, 100));
    struct Row
    {
        const char* where;
        D3DXVECTOR3 position;
        bool turns;
    };
    const Row rows[] = {{"on the +x face", {50, 0, 0}, true},
                        {"on the -z face", {0, 0, -50}, true},
                        {"just inside the +x face", {49.99f, 0, 0}, false}};
    for (const Row& row : rows) {
        // Every row heads along +y, at right angles to the way to the centre from its position, so
        // the dot product starts at 0 and any turn toward the centre makes it positive.
        Boid* boid = Add(row.position, D3DXVECTOR3(0, 1, 0));
        // Speed 0 keeps the boid on its row's position during the step.
        boid->SetSpeed(0.0f);
        boid->SetVerticalMovementFactor(1.0f);
        boid->Update(0.1f);
        const D3DXVECTOR3 toCentre = -row.position;
        const float turn = D3DXVec3Dot(&boid->GetDirection(), &toCentre);
        if (row.turns)
            EXPECT_GT(turn, 0.0f) << row.where;
        else
            EXPECT_EQ(turn, 0.0f) << row.where;
        // The finished boid still sits in the area, so it is moved far off to keep it from acting
        // as a neighbour of the next row's boid.
        boid->SetPosition(D3DXVECTOR3(5000, 5000, 5000)); // out of the next rows' way
    }
}

TEST_F(BoidStep, TheRollTargetIsClampedToTheMaximumAngle)
{
    // Five degrees in radians (π/180 ≈ 0.017453292 per degree), to match the 5 passed to SetRoll
    // below.
    const float limit = 5.0f * 0.017453292f;
    struct Row
    {
        const char* turn;
        D3DXVECTOR3 to;
        float strength;
        float target;
    };
    // From +x a quarter turn to +y (a left turn seen from above) rolls negative, to -y positive.
    const Row rows[] = {{"left, strong", {0, 1, 0}, 10.0f, -limit},
                        {"right, strong", {0, -1, 0}, 10.0f, limit},
                        {"left, weak: not clamped", {0, 1, 0}, 0.01f, -0.01f * 1.5707964f}};
    for (const Row& row : rows) {
        Boid* boid = Add(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
        boid->SetRoll(row.strength, 5.0f);
        // The quarter turn from the +x heading of the pose Add wrote to row.to is what the roll
        // target comes from.
        boid->SetDirection(row.to);
        boid->UpdateMatrix();
        // The roll starts at 0 and moves 3% toward its target, so the expected roll is target ×
        // 0.03: ±0.0873 × 0.03 ≈ ±0.0026 for the clamped rows, and 0.01 × π/2 ≈ 0.0157 (below the
        // 0.0873 limit) × 0.03 for the weak one.
        EXPECT_NEAR(boid->GetRoll(), row.target * 0.03f, 1e-6f) << row.turn;
    }
}

TEST_F(BoidStep, TheTranslationIsThePositionWithoutNoiseAndWobblesWithIt)
{
    Boid* boid = Add(D3DXVECTOR3(10, 20, 30), D3DXVECTOR3(1, 0, 0));
    boid->SetNoiseScale(D3DXVECTOR3(5, 5, 5));
    boid->SetNoiseFrequency(D3DXVECTOR3(0.37f, 0.41f, 0.43f));
    // Advance puts the clock at 12.3 s, so noise taken from the time is not sampled at its start.
    m_Clock.Advance(12.3);
    // Scale and frequency are set but noise is not yet enabled, so this pose has to carry the
    // stored position unchanged.
    boid->Update(0.0f);
    // local is bound once; after the second Update the test reads it again and expects the new
    // pose there.
    const D3DXMATRIX& local = boid->GetSceneObject()->GetLocalMatrix();
    ExpectNear(D3DXVECTOR3(local._41, local._42, local._43), D3DXVECTOR3(10, 20, 30), "noise off");

    boid->EnableNoise();
    boid->Update(0.0f);
    const D3DXVECTOR3 wobble = D3DXVECTOR3(local._41, local._42, local._43) - D3DXVECTOR3(10, 20, 30);
    EXPECT_GT(D3DXVec3Length(&wobble), 1e-3f) << "noise on wobbles";
    // Noise moves only the pose's translation; the position the steering works from stays where it
    // was.
    ExpectNear(boid->GetPosition(), D3DXVECTOR3(10, 20, 30), "the stored position stays");
}

TEST_F(BoidStep, ThePoseCarriesModelXToRightYToTheHeadingAndZToUp)
{
    // All three components are nonzero, so no model axis lines up with a world axis by chance.
    D3DXVECTOR3 heading(1, 2, 0.5f);
    D3DXVec3Normalize(&heading, &heading);
    Boid* boid = Add(D3DXVECTOR3(0, 0, 0), heading);
    // Scale 1 keeps the carried axes unit length, so they compare directly with the normalised
    // vectors below.
    boid->SetScale(1.0f);
    boid->UpdateMatrix();
    // The expected right axis is horizontal and at right angles to the heading: (hy, -hx, 0),
    // which gives -y for a +x heading.
    D3DXVECTOR3 right(heading.y, -heading.x, 0);
    D3DXVec3Normalize(&right, &right);
    D3DXVECTOR3 up;
    // up = right × heading, which the last check requires to point to +z.
    D3DXVec3Cross(&up, &right, &heading);
    ExpectNear(Carried(*boid, D3DXVECTOR3(1, 0, 0)), right, "x to right");
    ExpectNear(Carried(*boid, D3DXVECTOR3(0, 1, 0)), heading, "y to the heading");
    ExpectNear(Carried(*boid, D3DXVECTOR3(0, 0, 1)), up, "z to up");
    EXPECT_GT(up.z, 0.0f) << "up points up";
}

TEST_F(BoidStep, AFlightStraightUpKeepsTheLastRightAxisAndAnInvertiblePose)
{
    // A first pose straight up (+z) has no horizontal part to build a right axis from; the test
    // expects model x to stay x and the matrix to stay invertible.
    Boid* first = Add(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
    EXPECT_NE(D3DXMatrixDeterminant(&first->GetSceneObject()->GetLocalMatrix()), 0.0f);
    ExpectNear(Carried(*first, D3DXVECTOR3(1, 0, 0)), D3DXVECTOR3(1, 0, 0), "before any pose: model x");

    // Posed along +x first, this boid gets right = (0, -1, 0); turning it straight down has to
    // keep that right axis while y follows the new heading.
    Boid* boid = Add(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
    boid->SetDirection(D3DXVECTOR3(0, 0, -1));
    boid->UpdateMatrix();
    EXPECT_NE(D3DXMatrixDeterminant(&boid->GetSceneObject()->GetLocalMatrix()), 0.0f);
    ExpectNear(Carried(*boid, D3DXVECTOR3(1, 0, 0)), D3DXVECTOR3(0, -1, 0), "the right axis of the +x pose");
    ExpectNear(Carried(*boid, D3DXVECTOR3(0, 1, 0)), D3DXVECTOR3(0, 0, -1), "y to the heading");
}

} // namespace
