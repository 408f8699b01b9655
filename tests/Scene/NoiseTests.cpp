// Coherent noise: the Perlin function, the vertex noise of the smoke, the three-axis noise
// source and the rocking and shifting modifiers built on it. Every timer runs on a test clock.
#include "Engine/BufferManager.h"
#include "Engine/Camera.h"
#include "Engine/MaxNoiseModifier.h"
#include "Engine/MeshVertexAccess.h"
#include "Engine/NoiseCoord.h"
#include "Engine/NoiseRotation.h"
#include "Engine/NoiseTranslation.h"
#include "Engine/Object.h"
#include "Engine/PerlinNoise.h"
#include "ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Range = CVertexBufferManager::CManagedBuffer;

// Advances the clock by one frame of the given length.
void Frame(ManualClock& clock, double seconds)
{
    // Moves both the clock's time and its frame length; the modifiers under test read the clock,
    // so every frame here must come through this helper.
    clock.Advance(seconds);
    clock.SetFrameTime(static_cast<float>(seconds));
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

TEST(PerlinNoise, MatchesThePublishedAlgorithm)
{
    // Values of Perlin's reference implementation (in double precision) at the same inputs.
    const struct
    {
        float x, y, z;
        float expected;
    } cases[] = {
        {0.5f, 0.5f, 0.5f, -0.25f},
        {3.14f, 42.0f, 7.0f, 0.136920055f},
        {1.25f, -2.5f, 0.75f, 0.175926685f},
        {-10.3f, 5.7f, -0.2f, -0.403914113f},
        {100.6f, 200.1f, 300.9f, -0.048780272f},
        {0.1f, 0.2f, 0.3f, 0.351229257f},
        {12.5f, 0.0f, -7.25f, -0.487060547f},
        {-0.75f, -0.5f, 257.3f, 0.270349590f},
    };
    for (const auto& test : cases)
        EXPECT_NEAR(PerlinNoise3D(test.x, test.y, test.z), test.expected, 2e-5f)
            << test.x << ", " << test.y << ", " << test.z;

    // Integer inputs sit on the noise lattice, where gradient noise is exactly zero, so these
    // checks need no tolerance.
    for (int i = -3; i <= 3; ++i)
        EXPECT_EQ(PerlinNoise3D(float(i), float(2 * i), float(300 - i)), 0.0f) << "lattice point " << i;
    // Sweeps a diagonal line through several lattice cells to check that the output stays near the
    // unit range.
    for (float t = -5.0f; t < 5.0f; t += 0.37f)
        EXPECT_LE(std::fabs(PerlinNoise3D(t, 1.3f * t, 0.7f - t)), 1.05f) << t;
}

// A geometry object whose meshes are position + colour vertices in pooled ranges, as a mesh
// keeps them. A mesh given no vertices has no vertex data.
class NoisyObject : public Object, public IMeshVertexAccess
{
public:
    // Each non-empty position list becomes its own range of position + colour vertices, filled
    // with one fixed colour. An empty list stores a null range, which stands for a mesh without
    // vertex data.
    NoisyObject(const std::vector<std::vector<D3DXVECTOR3>>& meshes, int type = TypeGeometry)
        : Object("Smoke"), m_nType(type)
    {
        for (const std::vector<D3DXVECTOR3>& positions : meshes) {
            if (positions.empty()) {
                m_Ranges.push_back(nullptr);
                continue;
            }
            auto range = std::make_shared<Range>(UINT(positions.size() * sizeof(Vertex)), kFvf, D3DUSAGE_WRITEONLY,
                                                 D3DPOOL_DEFAULT, "noise test");
            auto* vertices = static_cast<Vertex*>(range->Lock(true));
            for (std::size_t i = 0; i < positions.size(); ++i)
                vertices[i] = {positions[i], 0xFF102030u};
            m_Ranges.push_back(range);
        }
    }

    int GetType() const override { return m_nType; }
    int GetVertexMeshCount() override { return static_cast<int>(m_Ranges.size()); }
    // Counts every call, so tests can check that set-up converts buffers only once. A mesh without
    // vertices returns null.
    Range* MakeVerticesDynamic(int mesh) override
    {
        ++dynamicCalls;
        if (!m_Ranges[mesh])
            return nullptr;
        // As a mesh does: a new range with the added usage and the old copy.
        const std::shared_ptr<Range>& old = m_Ranges[mesh];
        auto range = std::make_shared<Range>(old->GetSize(), kFvf, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                             D3DPOOL_DEFAULT, "noise test");
        // The copy has to happen before the assignment below, because `old` refers to the vector
        // slot and would otherwise already name the new range.
        std::memcpy(range->Lock(true), old->Lock(false), old->GetSize());
        m_Ranges[mesh] = range;
        return range.get();
    }
    Range* GetVertices(int mesh) override { return m_Ranges[mesh].get(); }

    // Reads back through the current range, which is the dynamic copy once the modifier has
    // converted it.
    D3DXVECTOR3 Position(int mesh, int vertex)
    {
        return static_cast<const Vertex*>(m_Ranges[mesh]->Lock(false))[vertex].position;
    }
    D3DCOLOR Colour(int mesh, int vertex)
    {
        return static_cast<const Vertex*>(m_Ranges[mesh]->Lock(false))[vertex].colour;
    }
    // The modifier's writes leave the range not uploaded, which the tests read as "marked for
    // upload".
    bool IsUploaded(int mesh) const { return m_Ranges[mesh]->IsUploaded(); }

    int dynamicCalls = 0;

private:
    struct Vertex
    {
        D3DXVECTOR3 position;
        D3DCOLOR colour;
    };
    // Matches the 16-byte Vertex layout: a three-float position followed by a colour.
    static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

    int m_nType;
    std::vector<std::shared_ptr<Range>> m_Ranges;
};

// The smoke's vertex noise at a rest position, as the modifier computes it.
D3DXVECTOR3 Displaced(const D3DXVECTOR3& rest, float scale, const D3DXVECTOR3& offset, float t,
                      const D3DXVECTOR3& strength, float amount)
{
    // Each axis samples noise over the other two scaled coordinates, with time as the third input.
    // The result is scaled by that axis's strength and by the fade amount, and then added to the
    // rest position.
    const D3DXVECTOR3 n = scale * rest + offset;
    return D3DXVECTOR3(rest.x + PerlinNoise3D(n.y, n.z, t) * strength.x * amount,
                       rest.y + PerlinNoise3D(n.x, n.z, t) * strength.y * amount,
                       rest.z + PerlinNoise3D(n.x, n.y, t) * strength.z * amount);
}

// A tolerance of 0 turns these into exact comparisons, which the tests use for "nothing moved".
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class MaxNoiseTest : public ::testing::Test
{
protected:
    // The camera is static and shared by every modifier, so clearing it here keeps one test's
    // camera out of the next.
    void TearDown() override { MaxNoiseModifier::SetCamera(nullptr); }

    ManualClock clock;
    const D3DXVECTOR3 strength{1.0f, 2.0f, 3.0f};
};

TEST_F(MaxNoiseTest, VerticesMoveFromTheirRestPositionsOncePerClockFrame)
{
    const D3DXVECTOR3 rest[2] = {D3DXVECTOR3(0.3f, 0.6f, 0.9f), D3DXVECTOR3(-1.2f, 0.4f, 2.5f)};
    NoisyObject smoke({{rest[0], rest[1]}});
    MaxNoiseModifier noise(&clock);
    // These parameters match the Displaced call below: scale 0.5, phase speed 2.0 and seed 10,
    // with weighting off.
    noise.SetParameters(0.5f, 2.0f, 10.0f, strength, false);

    // The clock has not moved since the modifier was made: nothing happens but the set-up.
    noise.Apply(&smoke);
    EXPECT_TRUE(noise.IsInitialised());
    // Set-up converts each mesh's vertices to dynamic once; later frames reuse them.
    EXPECT_EQ(smoke.dynamicCalls, 1);
    ExpectNear(smoke.Position(0, 0), rest[0], 0.0f);

    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        Frame(clock, 0.1);
        noise.Apply(&smoke);
        // A 0.1 s frame at speed 2.0 adds 0.2 to the phase. For example, frame 3 gives 0.6.
        EXPECT_NEAR(noise.GetPhase(), 0.2f * frame, 1e-5f);
        EXPECT_FALSE(smoke.IsUploaded(0)) << "marked for upload";
        for (int v = 0; v < 2; ++v) {
            ExpectNear(smoke.Position(0, v),
                       Displaced(rest[v], 0.5f, D3DXVECTOR3(0, 0, 0), noise.GetPhase() + 10.0f, strength, 1.0f), 1e-5f);
            EXPECT_EQ(smoke.Colour(0, v), 0xFF102030u) << "only positions change";
        }
        // A second apply in the same clock frame changes nothing.
        const D3DXVECTOR3 moved = smoke.Position(0, 1);
        // The modifier moves vertices only when the clock frame changes, so this repeat must leave
        // both phase and positions untouched.
        noise.Apply(&smoke);
        EXPECT_NEAR(noise.GetPhase(), 0.2f * frame, 1e-5f);
        ExpectNear(smoke.Position(0, 1), moved, 0.0f);
    }

    // A new seed rebuilds the records from the captured rest shape: nothing accumulates and
    // the buffers are not made dynamic again.
    noise.SetSeed(55.0f);
    EXPECT_FALSE(noise.IsInitialised());
    Frame(clock, 0.1);
    noise.Apply(&smoke);
    // Still one conversion: the rebuild reads the captured rest shape and reuses the dynamic
    // buffers.
    EXPECT_EQ(smoke.dynamicCalls, 1);
    ExpectNear(smoke.Position(0, 0),
               Displaced(rest[0], 0.5f, D3DXVECTOR3(0, 0, 0), noise.GetPhase() + 55.0f, strength, 1.0f), 1e-5f);
}

TEST_F(MaxNoiseTest, OnlyASeedOrWeightingChangeRebuildsTheRecords)
{
    NoisyObject smoke({{D3DXVECTOR3(1, 1, 1)}});
    MaxNoiseModifier noise(&clock);
    noise.Apply(&smoke);
    ASSERT_TRUE(noise.IsInitialised());
    // Changing only scale and speed keeps the records, because seed (0) and weighting (off) match
    // what the first Apply built them with.
    noise.SetParameters(2.0f, 3.0f, 0.0f, strength, false);
    EXPECT_TRUE(noise.IsInitialised()) << "same seed and weighting";
    noise.SetParameters(2.0f, 3.0f, 0.0f, strength, true);
    EXPECT_FALSE(noise.IsInitialised());
    noise.Apply(&smoke);
    noise.SetParameters(2.0f, 3.0f, 4.0f, strength, true);
    EXPECT_FALSE(noise.IsInitialised());
    EXPECT_EQ(noise.GetSeed(), 4.0f);
    noise.Apply(&smoke);
    // The records are dropped here even though weighting was already on.
    noise.EnableWeighting();
    EXPECT_FALSE(noise.IsInitialised());
}

TEST_F(MaxNoiseTest, OtherObjectsAndMeshesWithoutVerticesAreLeftAlone)
{
    const D3DXVECTOR3 rest(0.3f, 0.6f, 0.9f);
    NoisyObject light({{rest}}, Object::TypeLight);
    NoisyObject plain({{rest}});
    Object notGeometry("Node");
    MaxNoiseModifier noise(&clock);
    noise.SetStrength(strength);
    Frame(clock, 0.1);
    // A light and a plain node are skipped entirely: no records are built and the light's vertices
    // stay put.
    noise.Apply(&light);
    noise.Apply(&notGeometry);
    EXPECT_FALSE(noise.IsInitialised());
    ExpectNear(light.Position(0, 0), rest, 0.0f);

    // The first mesh is empty and so has a null range; it still gets a record slot, but that slot
    // is empty.
    NoisyObject partly({{}, {rest}});
    MaxNoiseModifier second(&clock);
    second.SetStrength(strength);
    second.Apply(&partly);
    Frame(clock, 0.1);
    second.Apply(&partly);
    ASSERT_EQ(second.GetVertexRecords().size(), 2u);
    EXPECT_TRUE(second.GetVertexRecords()[0].empty());
    EXPECT_NE(partly.Position(1, 0), rest) << "the mesh with vertices still moves";
}

TEST_F(MaxNoiseTest, TheCameraDistanceFadesTheNoise)
{
    const D3DXVECTOR3 rest(0.3f, 0.6f, 0.9f);
    Camera camera("Camera");
    const struct
    {
        const char* rule;
        // Near distance 10 and far distance 30 give fade = (30 − d) / 20. For example, d = 20
        // gives 0.5.
        float cameraX; // the object stands at the origin
        float fade;    // negative: the vertices keep their last positions
    } cases[] = {
        {"inside the near distance at full strength", 5.0f, 1.0f},
        {"at the near distance at full strength", 10.0f, 1.0f},
        {"halfway to the far distance at half strength", 20.0f, 0.5f},
        {"at the far distance frozen", 30.0f, -1.0f},
        {"beyond the far distance frozen", 40.0f, -1.0f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.rule);
        NoisyObject smoke({{rest}});
        MaxNoiseModifier noise(&clock);
        noise.SetStrength(strength);
        noise.SetDistanceFade(true, 10.0f, 30.0f);
        camera.SetWorldMatrix(Translation(test.cameraX, 0, 0));
        // The camera is a static setting read by every modifier, which is why the fixture clears
        // it.
        MaxNoiseModifier::SetCamera(&camera);
        ASSERT_EQ(MaxNoiseModifier::GetCamera(), &camera);
        noise.Apply(&smoke);
        Frame(clock, 0.1);
        noise.Apply(&smoke);
        const D3DXVECTOR3 expected =
            test.fade < 0 ? rest : Displaced(rest, 1.0f, D3DXVECTOR3(0, 0, 0), noise.GetPhase(), strength, test.fade);
        ExpectNear(smoke.Position(0, 0), expected, 1e-5f);
        // The phase advances at the default speed of 1 even when distance freezes the vertices.
        EXPECT_NEAR(noise.GetPhase(), 0.1f, 1e-6f) << "the phase runs on in every case";
    }

    // Without a scene camera the faded noise does nothing.
    MaxNoiseModifier::SetCamera(nullptr);
    NoisyObject smoke({{rest}});
    MaxNoiseModifier noise(&clock);
    noise.SetStrength(strength);
    noise.SetDistanceFade(true, 10.0f, 30.0f);
    Frame(clock, 0.1);
    noise.Apply(&smoke);
    ExpectNear(smoke.Position(0, 0), rest, 0.0f);
}

TEST_F(MaxNoiseTest, WeightingByDistanceGrowsWithTheSquareOfTheDistanceFromTheMeshOrigin)
{
    const std::vector<D3DXVECTOR3> rest = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.6f, 0.8f, 0),
                                           D3DXVECTOR3(1.2f, 1.6f, 0)};
    // The two identical objects let the weighted displacement be compared with the full one vertex
    // by vertex.
    NoisyObject weighted({rest});
    NoisyObject plain({rest});
    MaxNoiseModifier weighting(&clock);
    MaxNoiseModifier full(&clock);
    weighting.SetParameters(0.7f, 1.0f, 3.0f, strength, true);
    full.SetParameters(0.7f, 1.0f, 3.0f, strength, false);
    Frame(clock, 0.25);
    weighting.Apply(&weighted);
    full.Apply(&plain);
    Frame(clock, 0.25);
    weighting.Apply(&weighted);
    full.Apply(&plain);

    // The rest points lie 0, 1 and 2 from the mesh-space origin. Weight is (d / dmax)², so 0, 1/4
    // and 4/4.
    const float expectedShare[3] = {0.0f, 0.25f, 1.0f};
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(weighting.GetVertexRecords()[0][v].weight, expectedShare[v], 1e-6f);
        const D3DXVECTOR3 weightedMove = weighted.Position(0, v) - rest[v];
        const D3DXVECTOR3 fullMove = plain.Position(0, v) - rest[v];
        ASSERT_GT(D3DXVec3Length(&fullMove), 1e-3f) << "the case must move";
        ExpectNear(weightedMove, expectedShare[v] * fullMove, 1e-5f);
    }

    // A mesh whose vertices all sit at its origin is not weighed to NaN.
    NoisyObject point({{D3DXVECTOR3(0, 0, 0)}});
    MaxNoiseModifier still(&clock);
    still.EnableWeighting();
    still.Apply(&point);
    EXPECT_EQ(still.GetVertexRecords()[0][0].weight, 0.0f);
}

TEST_F(MaxNoiseTest, TheNoiseDriftsByItsSpeedEveryAppliedFrame)
{
    const D3DXVECTOR3 rest(0.3f, 0.6f, 0.9f);
    NoisyObject smoke({{rest}});
    MaxNoiseModifier noise(&clock);
    noise.SetStrength(strength);
    noise.SetDrift(D3DXVECTOR3(0, 0, 1), 0.5f);
    noise.Apply(&smoke);
    // Each frame is applied twice. The offset grows by the speed once per clock frame, whatever
    // the frame's length: 0.5 + 0.5 = 1.0 along z.
    for (const double frame : {0.01, 0.5}) {
        Frame(clock, frame);
        noise.Apply(&smoke);
        noise.Apply(&smoke);
    }
    ExpectNear(noise.GetOffset(), D3DXVECTOR3(0, 0, 1.0f), 1e-6f);
    ExpectNear(smoke.Position(0, 0), Displaced(rest, 1.0f, D3DXVECTOR3(0, 0, 1), noise.GetPhase(), strength, 1.0f),
               1e-5f);
}

TEST(NoiseCoord, EachActiveAxisIsNoiseAlongItsOwnTimerTimesItsStrength)
{
    ManualClock clock;
    CNoiseCoord noise(&clock);
    noise.SetFrequency(1.0f, 2.0f, 0.5f);
    noise.SetScale(D3DXVECTOR3(0.1f, 0.2f, 0.3f));
    noise.SetPhase(0.25f, 0.5f, 0.75f);
    noise.SetPosition(D3DXVECTOR3(3, 5, 7));
    noise.SetStrength(2.0f, 3.0f, 4.0f);
    Frame(clock, 1.3);
    const D3DXVECTOR3 result = noise.Evaluate();
    // Axis x samples (y·sy, z·sz, t·fx + phase x). Its timer here is 1.3 × 1 + 0.25.
    EXPECT_NEAR(result.x, PerlinNoise3D(5 * 0.2f, 7 * 0.3f, 1.3f + 0.25f) * 2.0f, 1e-5f);
    // Axis y puts its own timer, 1.3 × 2 = 2.6 plus 0.5, in the middle argument.
    EXPECT_NEAR(result.y, PerlinNoise3D(3 * 0.1f, 2.6f + 0.5f, 7 * 0.3f) * 3.0f, 1e-5f);
    // Axis z puts its timer first: 1.3 × 0.5 = 0.65 plus 0.75.
    EXPECT_NEAR(result.z, PerlinNoise3D(0.65f + 0.75f, 3 * 0.1f, 5 * 0.2f) * 4.0f, 1e-5f);
    ExpectNear(noise.GetFrequency(), D3DXVECTOR3(1.0f, 2.0f, 0.5f), 0.0f);

    // Start phases count at the first evaluation only.
    noise.SetPhase(100.0f);
    // The start phases were taken at the first evaluation, so the new phase leaves the same
    // instant unchanged.
    EXPECT_NEAR(noise.Evaluate().x, result.x, 1e-6f);
}

TEST(NoiseCoord, StrengthsActivateAxesThatThenStayActive)
{
    ManualClock clock;
    CNoiseCoord fresh(&clock);
    // A zero strength leaves a fresh axis inactive, and inactive axes evaluate to 0.
    fresh.SetStrength(0.0f);
    Frame(clock, 0.7);
    ExpectNear(fresh.Evaluate(), D3DXVECTOR3(0, 0, 0), 0.0f);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_FALSE(fresh.IsAxisActive(axis));

    CNoiseCoord once(&clock);
    once.SetStrength(1.0f, 1e-7f, 1.0f);
    EXPECT_TRUE(once.IsAxisActive(0));
    EXPECT_FALSE(once.IsAxisActive(1)) << "1e-7 is below the threshold";
    // Once active, an axis stays active after its strength drops to zero; it then yields 0.
    once.SetStrength(0.0f);
    EXPECT_TRUE(once.IsAxisActive(0));
    EXPECT_TRUE(once.IsAxisActive(2));
    ExpectNear(once.Evaluate(), D3DXVECTOR3(0, 0, 0), 0.0f);

    // The difference shows in a zero range: an active axis maps to 0, an inactive one stays at
    // the unsigned middle.
    fresh.SetRange(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
    once.SetRange(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
    ExpectNear(fresh.Evaluate(), D3DXVECTOR3(0.5f, 0.5f, 0.5f), 0.0f);
    // Axes x and z are active and map to 0; axis y never became active and stays at 0.5.
    ExpectNear(once.Evaluate(), D3DXVECTOR3(0, 0.5f, 0), 0.0f);
}

TEST(NoiseCoord, ARangeMapsTheNoiseBetweenItsEnds)
{
    ManualClock clock;
    CNoiseCoord noise(&clock);
    noise.SetFrequency(1.7f);
    // The ends are given out of order; the range is kept as per-component minimum and maximum.
    noise.SetRange(D3DXVECTOR3(10, -1, 3), D3DXVECTOR3(5, -2, 0));
    D3DXVECTOR3 low;
    D3DXVECTOR3 high;
    noise.GetRange(&low, &high);
    ExpectNear(low, D3DXVECTOR3(5, -2, 0), 0.0f);
    ExpectNear(high, D3DXVECTOR3(10, -1, 3), 0.0f);
    // Fifty 0.093 s frames sample the noise over about 4.6 s; every output must stay within the
    // range.
    for (int i = 0; i < 50; ++i) {
        Frame(clock, 0.093);
        const D3DXVECTOR3 v = noise.Evaluate();
        EXPECT_TRUE(v.x >= 5 && v.x <= 10 && v.y >= -2 && v.y <= -1 && v.z >= 0 && v.z <= 3)
            << v.x << " " << v.y << " " << v.z;
    }
}

TEST(NoiseCoord, FadesMoveTheAmplitudeLinearlyOverTheClock)
{
    ManualClock clock;
    // Unsigned with no active axis: a constant half, times the amplitude.
    CNoiseCoord constant(&clock);
    // With no active axis and a zero range, every axis gives the constant 0.5, scaled by the
    // amplitude.
    constant.SetRange(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
    ExpectNear(constant.Evaluate(), D3DXVECTOR3(0.5f, 0.5f, 0.5f), 0.0f);

    // The amplitude falls linearly from 1 to 0 over 2 s, so it is 0.75 at 0.5 s. It holds at 0
    // after the end, when the fade stops.
    constant.FadeTo(0.0f, 2.0f);
    EXPECT_TRUE(constant.IsFading());
    const struct
    {
        double at;
        float amplitude;
    } steps[] = {{0.0, 1.0f}, {0.5, 0.75f}, {1.0, 0.5f}, {1.5, 0.25f}, {2.0, 0.0f}, {5.0, 0.0f}};
    double now = 0.0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        Frame(clock, step.at - now);
        now = step.at;
        EXPECT_NEAR(constant.Evaluate().x, 0.5f * step.amplitude, 1e-6f);
        EXPECT_NEAR(constant.GetAmplitude(), step.amplitude, 1e-6f);
    }
    EXPECT_FALSE(constant.IsFading());

    // A zero duration sets the amplitude at once and starts no fade: 0.5 × 3 = 1.5.
    constant.FadeTo(3.0f, 0.0f);
    EXPECT_EQ(constant.GetAmplitude(), 3.0f);
    EXPECT_FALSE(constant.IsFading());
    ExpectNear(constant.Evaluate(), D3DXVECTOR3(1.5f, 1.5f, 1.5f), 0.0f);
}

TEST(NoiseModifiers, RotationTurnsTheObjectInItsOwnSpaceByTheNoiseAtItsPosition)
{
    ManualClock clock;
    CNoiseRotation rotation(&clock);
    // The twin has the same settings and clock as the rotation, so evaluating it at the object's
    // position reproduces the angles the modifier used.
    CNoiseCoord twin(&clock);
    for (CNoiseCoord* noise : {static_cast<CNoiseCoord*>(&rotation), &twin}) {
        noise->SetFrequency(0.8f);
        noise->SetScale(0.01f);
        noise->SetStrength(0.3f, 0.2f, 0.1f);
    }
    Object parent("Parent");
    Object rocking("Rocking");
    Object child("Child");
    parent.AddChild(&rocking);
    rocking.AddChild(&child);
    const D3DXMATRIX world = Translation(5, 6, 7);
    rocking.SetWorldMatrix(world);
    // Both transforms start valid so the test can see that Apply invalidates the object and its
    // child.
    rocking.SetTransformValid(true);
    child.SetTransformValid(true);
    Frame(clock, 2.2);

    rotation.Apply(&rocking);
    twin.SetPosition(D3DXVECTOR3(5, 6, 7));
    const D3DXVECTOR3 n = twin.Evaluate();
    ASSERT_GT(std::fabs(n.x) * std::fabs(n.y) * std::fabs(n.z), 0.0f) << "every axis must turn";
    D3DXMATRIX rx, ry, rz;
    D3DXMatrixRotationX(&rx, n.x);
    D3DXMatrixRotationY(&ry, n.y);
    D3DXMatrixRotationZ(&rz, n.z);
    // With D3DX row vectors, the rotations act in the object's own space before its world matrix,
    // so the pivot stays at (5, 6, 7).
    const D3DXMATRIX expected = ry * rx * rz * world;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(rocking.GetWorldMatrix()[i], expected[i], 1e-6f) << i;
    EXPECT_FALSE(rocking.IsTransformValid());
    EXPECT_FALSE(child.IsTransformValid()) << "the children follow";
    EXPECT_EQ(rotation.GetName(), "NoiseRotation");
}

TEST(NoiseModifiers, TranslationMovesTheObjectAlongTheWorldAxes)
{
    ManualClock clock;
    CNoiseTranslation translation(&clock);
    // With no position set, the twin yields the offset the translation adds.
    CNoiseCoord twin(&clock);
    for (CNoiseCoord* noise : {static_cast<CNoiseCoord*>(&translation), &twin}) {
        noise->SetFrequency(1.1f, 1.2f, 1.3f);
        noise->SetStrength(2.0f);
    }
    Object moving("Moving");
    D3DXMATRIX turned;
    D3DXMatrixRotationZ(&turned, 1.0f);
    const D3DXMATRIX world = turned * Translation(1, 2, 3);
    moving.SetWorldMatrix(world);
    Frame(clock, 0.9);
    translation.Apply(&moving);
    const D3DXVECTOR3 n = twin.Evaluate();
    ASSERT_GT(D3DXVec3Length(&n), 1e-3f);
    const D3DXMATRIX& moved = moving.GetWorldMatrix();
    // The rotation rows and the w column match exactly; only the translation row moves.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(moved[i], world[i]) << "the orientation stays";
    // The noise is added straight to the world translation, so the offset is unaffected by the Z
    // rotation.
    ExpectNear(D3DXVECTOR3(moved._41, moved._42, moved._43), D3DXVECTOR3(1, 2, 3) + n, 1e-6f);
    EXPECT_EQ(translation.GetName(), "NoiseTranslation");
}

} // namespace
