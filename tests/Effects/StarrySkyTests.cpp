// The starry sky with the generated catalogue embedded as "stars.bin": the known stars, the
// rules of the star quads (counts, sizes, alpha, side vectors, rebuilds), the sky turning for
// the observer and the clock (Meeus' Venus), and the stars drawn on the shared device.
#include "PinnedSky.h"
#include "StarrySky.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/Effect.h"
#include "Engine/EffectLoader.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/IStorageFile.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/ResourceStorage.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "ObjectRoom.h"
#include "SharedDeviceTest.h"
#include "SkyAngles.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Width and height of the shared device's back buffer; kSize / 2 is its centre pixel.
constexpr int kSize = 64;

// Writes the live value and then notifies, so every handler linked to the path runs at once; a
// rebuild of the sky happens inside this call.
void SetTuning(::TuningControl::TuningControl& tuning, const std::string& path, float value)
{
    *tuning.GetLiveValue(path) = value;
    tuning.NotifyChanged(path);
}

// The HD number, texts and index stay as a default StarRecord has them; the tests here only need
// position, magnitude and colour.
StarRecord Star(float rightAscension, float declination, float magnitude, uint32_t colour = 0xFFFFFF)
{
    StarRecord star;
    star.rightAscension = rightAscension;
    star.declination = declination;
    star.magnitude = magnitude;
    star.colour = colour;
    return star;
}

// The four corners of quad k of the last build.
std::vector<StarrySky::StarVertex> Quad(const StarrySky& sky, unsigned k)
{
    // Each star has four consecutive vertices, so quad k starts at vertex 4k: quad 1 is vertices 4
    // to 7.
    const auto* vertices = static_cast<const StarrySky::StarVertex*>(sky.GetVertexBuffer()->Lock(false));
    return std::vector<StarrySky::StarVertex>(vertices + 4 * k, vertices + 4 * k + 4);
}

D3DXVECTOR3 Corner(const StarrySky::StarVertex& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

// Distance between corners a and b; 0-1 and 1-2 are sides, 0-2 a diagonal.
float Edge(const std::vector<StarrySky::StarVertex>& quad, int a, int b)
{
    const D3DXVECTOR3 d = Corner(quad[b]) - Corner(quad[a]);
    return D3DXVec3Length(&d);
}

class StarrySkyTest : public SharedDeviceTest
{
protected:
    StarrySkyTest() : SharedDeviceTest(kSize, kSize) {}
    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        // Destroyed first so that GetInstance makes a manager on this fixture's m_Resources
        // instead of returning one from an earlier test.
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(&m_Resources);
    }
    void TearDown() override
    {
        // Goes before m_Resources, which the manager holds by address.
        EffectManager::DestroyInstance();
        SharedDeviceTest::TearDown();
    }
    // A sky with its tuning loaded and initialised on an empty scene.
    void InitSky(StarrySky& sky, Scene& scene)
    {
        sky.LoadTuning(m_Tuning);
        sky.Init(scene);
    }

    Storage::CResourceStorage m_Resources;
    // Pins the clock at J2000.0, Julian day 2451545.0, for every test that makes no PinnedSky of
    // its own.
    PinnedSky m_Pinned{2451545.0};
    ::TuningControl::TuningControl m_Tuning;
};

// Copies an embedded resource's bytes into a string; an unknown name gives an empty string.
std::string ResourceText(const char* name)
{
    Storage::CResourceStorage storage;
    Storage::IStorageFile* file = storage.OpenFile(name);
    if (!file)
        return std::string();
    const uint32_t size = file->GetSize();
    // The string takes exactly size bytes, so the data needs no terminating NUL.
    const std::string text(static_cast<const char*>(file->GetData(size)), size);
    storage.CloseFile(file);
    return text;
}

// "StarsEffect" on a screen-filling quad of white, over black: the pixel is 255 times the alpha
// (StarsParams.x + |sin(phase 1 + y)| / 2 + |sin(phase 2 + z)| / 2) x StarsParams.w, whatever the
// vertex alpha, also for twinkle times far beyond one turn.
TEST_F(StarrySkyTest, StarsEffectTwinklesByTheTwoPhasesAndTheStarsParams)
{
    const std::string text = ResourceText("StarsEffect.xml");
    Effect effect;
    EffectLoader loader;
    ASSERT_TRUE(loader.LoadFromText(text.data(), text.size(), effect));
    EXPECT_EQ(loader.GetMessages(), std::vector<std::string>());
    EXPECT_TRUE(effect.MatchesCondition({"Diffuse"}));
    ASSERT_EQ(effect.GetTechniqueCount(), 1u);
    Technique& technique = effect.GetTechnique(0);
    // Each of these three is set below, so each must be one that pass 0 reads.
    for (const char* name : {"StarsParams", "Diffuse", "WorldViewProjectionMatrix"})
        EXPECT_TRUE(technique.IsVariableUsedInPass(0, name)) << name;

    // A 1x1 white texture, sampled at (0.5, 0.5) by every vertex, so the pixel's level is set by
    // the alpha alone.
    IDirect3DTexture9* white = MakeTexture(1, 1, {0xFFFFFFFF});
    ASSERT_NE(white, nullptr);
    technique.GetVariable("Diffuse")->SetTexture(white);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // With the identity matrix the corners at ±1 cover the whole screen, so the centre pixel lies
    // inside the quad.
    technique.GetVariable("WorldViewProjectionMatrix")->SetMatrix(identity);

    const float half = static_cast<float>(kPi / 2.0);
    const float sixth = static_cast<float>(kPi / 6.0);
    struct Case
    {
        float phase1, phase2;
        D3DXVECTOR4 params;
        int level;
    };
    // With x, y, z, w the params: the first case is 0 + 1/2 + 1/2 = 1, 255; the second 0.2 + 0.25
    // + 0.5 = 0.95, 242; the third (0.1 + 0.25 + 0.25) x 0.5 = 0.3, 77; the fourth has y = 100π +
    // π/2, still |sin| 1, so 0.5, 128; the fifth is x alone, 0.3, 77.
    const Case cases[] = {
        {0.0f, 0.0f, D3DXVECTOR4(0.0f, half, half, 1.0f), 255},
        {sixth, half, D3DXVECTOR4(0.2f, 0.0f, 0.0f, 1.0f), 242},
        {sixth, sixth, D3DXVECTOR4(0.1f, 0.0f, 0.0f, 0.5f), 77},
        {0.0f, 0.0f, D3DXVECTOR4(0.0f, static_cast<float>(100.0 * kPi) + half, 0.0f, 1.0f), 128},
        {0.0f, 0.0f, D3DXVECTOR4(0.3f, 0.0f, 0.0f, 1.0f), 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phases " << c.phase1 << ", " << c.phase2 << ", params " << c.params.x
                                        << ", " << c.params.y << ", " << c.params.z << ", " << c.params.w);
        technique.GetVariable("StarsParams")->SetVector(c.params);
        // The vertex alpha (0x10) is not the star's alpha.
        const D3DCOLOR colour = 0x10FFFFFF;
        const StarrySky::StarVertex quad[4] = {{-1.0f, -1.0f, 0.5f, colour, 0.5f, 0.5f, c.phase1, c.phase2},
                                               {-1.0f, 1.0f, 0.5f, colour, 0.5f, 0.5f, c.phase1, c.phase2},
                                               {1.0f, 1.0f, 0.5f, colour, 0.5f, 0.5f, c.phase1, c.phase2},
                                               {1.0f, -1.0f, 0.5f, colour, 0.5f, 0.5f, c.phase1, c.phase2}};
        const WORD indices[6] = {0, 1, 2, 2, 3, 0};
        // Only the target is cleared; depth testing is turned off next so the depth buffer's old
        // contents cannot reject the quad at z 0.5.
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Push and pop bracket each pass so its states do not carry into the next case or test.
        Manager().PushStates();
        Manager().SetRenderState(D3DRS_ZENABLE, FALSE);
        ASSERT_EQ(Real()->BeginScene(), D3D_OK);
        technique.ApplyPass(0);
        EXPECT_EQ(Real()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad,
                                                 sizeof(StarrySky::StarVertex)),
                  D3D_OK);
        Real()->EndScene();
        Manager().PopStates();
        const std::uint32_t pixel = SharedRealDevice().BackBufferPixel(kSize / 2, kSize / 2);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(Channel(pixel, channel), c.level, 4) << std::hex << pixel;
    }
    // The shared device outlives this test, so the shaders set by ApplyPass are taken off again.
    Real()->SetVertexShader(nullptr);
    Real()->SetPixelShader(nullptr);
    white->Release();
}

TEST_F(StarrySkyTest, TheEmbeddedCatalogueHoldsTheKnownStarsByHd)
{
    Scene scene(&Device());
    StarrySky sky;
    InitSky(sky, scene);
    const std::vector<StarRecord>& catalogue = sky.GetCatalogue();
    // More than 100000 stars, so the tests on this catalogue compute their expected counts from it
    // rather than use fixed numbers.
    ASSERT_GT(catalogue.size(), 100000u);
    const auto find = [&](uint32_t hd) {
        return std::find_if(catalogue.begin(), catalogue.end(), [hd](const StarRecord& s) { return s.hd == hd; });
    };
    const auto vega = find(172167);
    ASSERT_NE(vega, catalogue.end());
    EXPECT_NEAR(vega->rightAscension, 279.2347f, 0.001f);
    EXPECT_NEAR(vega->declination, 38.7837f, 0.001f);
    EXPECT_NEAR(vega->magnitude, 0.0f, 0.005f);
    EXPECT_EQ(vega->spectralClass, "A0Va");
    EXPECT_EQ(vega->constellation, "Lyra");
    EXPECT_EQ(vega->bayerLetter, "Alpha");
    EXPECT_EQ(vega->properName, "Vega");
    EXPECT_EQ(vega->GetName(), "STAR_HD_172167");
    // The colour's top byte is 0 in the catalogue; the quads' alpha is written when the buffer is
    // built.
    EXPECT_EQ(vega->colour & 0xFF000000u, 0u);
    const auto rigil = find(128620);
    ASSERT_NE(rigil, catalogue.end());
    EXPECT_EQ(rigil->bayerLetter, "Alpha");
    EXPECT_EQ(rigil->index, 1u);
    EXPECT_EQ(rigil->properName, "Rigil Kentaurus");
    const auto betelgeuse = find(39801);
    ASSERT_NE(betelgeuse, catalogue.end());
    EXPECT_EQ(betelgeuse->spectralClass, "M1-M2Ia-Iab");
    // A position is the J2000 direction for the sidereal angle at J2000.0.
    const D3DXVECTOR3 expected = SkyDirection(vega->declination, vega->rightAscension - 280.46061837f) * 300000.0f;
    const D3DXVECTOR3 offset = vega->position - expected;
    EXPECT_LT(D3DXVec3Length(&offset), 1.0f);
}

TEST_F(StarrySkyTest, StarCountsAtEachLimitAreTheCataloguesOwn)
{
    Scene scene(&Device());
    StarrySky sky;
    InitSky(sky, scene);
    // Setting the limit rebuilds the initialised sky by itself, with no BuildStarBuffer call here.
    for (float limit : {5.0f, 7.0f, 20.0f}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        SetTuning(m_Tuning, "StarrySky.Stars.EarthMode.MinVisibleMagnitude", limit);
        // Every star at or below the limit counts, magnitudes equal to it included.
        const auto expected = std::count_if(sky.GetCatalogue().begin(), sky.GetCatalogue().end(),
                                            [limit](const StarRecord& s) { return s.magnitude <= limit; });
        EXPECT_EQ(sky.GetStarCount(), static_cast<unsigned>(expected));
        EXPECT_EQ(sky.GetVertexCount(), 4 * sky.GetStarCount());
        // 128 bytes per star are four 32-byte vertices; 24 bytes per star are six 4-byte indices.
        EXPECT_EQ(sky.GetVertexBuffer()->GetSize(), 128 * sky.GetStarCount());
        EXPECT_EQ(sky.GetIndexBuffer()->GetSize(), 24 * sky.GetStarCount());
    }
}

TEST_F(StarrySkyTest, QuadsAreSizedFromTheBrightestToTheLimitAndTheirIndicesMakeTwoTriangles)
{
    StarrySky sky;
    sky.LoadTuning(m_Tuning); // limit 7, scales 0.5 and 2, power 1
    sky.Catalogue() = {Star(10.0f, 20.0f, 3.0f), Star(100.0f, -30.0f, -1.0f), Star(200.0f, 60.0f, 7.0f),
                       Star(300.0f, 0.0f, 7.5f)};
    sky.BuildStarBuffer();
    ASSERT_EQ(sky.GetStarCount(), 3u) << "the star fainter than the limit is left out";
    struct Case
    {
        unsigned quad;
        float size;
    };
    // Side = (t^power x (2 - 0.5) + 0.5) x 1000 with t = (limit - magnitude) / (limit -
    // brightest): magnitude 3 gives t = 4 / 8 and 1250, the brightest, -1, gives 2000, a star at
    // the limit gives 500.
    const Case cases[] = {{0, (4.0f / 8.0f * 1.5f + 0.5f) * 1000.0f}, {1, 2000.0f}, {2, 500.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quad " << c.quad);
        const auto quad = Quad(sky, c.quad);
        EXPECT_NEAR(Edge(quad, 0, 1), c.size, 0.05f);
        EXPECT_NEAR(Edge(quad, 1, 2), c.size, 0.05f);
    }
    const auto* indices = static_cast<const DWORD*>(sky.GetIndexBuffer()->Lock(false));
    // The second quad's two triangles are 4-5-6 and 6-7-4, sharing the diagonal from 4 to 6.
    EXPECT_EQ(std::vector<DWORD>(indices + 6, indices + 12), (std::vector<DWORD>{4, 5, 6, 6, 7, 4}));

    // Both stars at the limit make limit - brightest 0; the size must then still be the maximum,
    // 2000.
    sky.Catalogue() = {Star(10.0f, 20.0f, 7.0f), Star(50.0f, 20.0f, 7.0f)};
    sky.BuildStarBuffer();
    EXPECT_NEAR(Edge(Quad(sky, 1), 0, 1), 2000.0f, 0.05f) << "a limit equal to the brightest gives the maximum";

    SetTuning(m_Tuning, "StarrySky.ScalePowerFactor", 7.0f);
    sky.Catalogue() = {Star(10.0f, 20.0f, -1.0f), Star(50.0f, 20.0f, 3.0f), Star(90.0f, 20.0f, 7.0f)};
    sky.BuildStarBuffer();
    // With power 7, t = 0.5 gives 0.5^7 x 1.5 + 0.5 = 0.51171875, about 511.7 units.
    EXPECT_NEAR(Edge(Quad(sky, 1), 0, 1), (std::pow(0.5f, 7.0f) * 1.5f + 0.5f) * 1000.0f, 0.05f)
        << "a steep fall-off towards the limit";
}

TEST_F(StarrySkyTest, AlphaBytesFollowTheMagnitudeWithinTheAlphaRange)
{
    StarrySky sky;
    sky.LoadTuning(m_Tuning);
    SetTuning(m_Tuning, "StarrySky.Stars.EarthMode.MinVisibleMagnitude", 30.0f);
    struct Case
    {
        float magnitude;
        unsigned alpha;
    };
    // Each case is built alone at limit 30: magnitudes -1 and 5 share 204, so the top is reached
    // by magnitude 5; 27 gives 51 and 20 lies between at 63.
    const Case cases[] = {{20.0f, 63}, {5.0f, 204}, {-1.0f, 204}, {27.0f, 51}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "magnitude " << c.magnitude);
        sky.Catalogue() = {Star(10.0f, 20.0f, c.magnitude, 0x123456)};
        sky.BuildStarBuffer();
        for (const auto& corner : Quad(sky, 0)) {
            EXPECT_EQ(corner.colour >> 24, c.alpha);
            // The colour's low 24 bits pass through unchanged; only the top byte is replaced.
            EXPECT_EQ(corner.colour & 0xFFFFFF, 0x123456u);
        }
    }
}

TEST_F(StarrySkyTest, AStarOnTheXAxisStillGetsAFullSquareQuadFacingTheCentre)
{
    StarrySky sky;
    sky.LoadTuning(m_Tuning);
    // Declination 0 at the angles +90 and -90 of the earth-fixed frame, and one star elsewhere.
    sky.Catalogue() = {Star(280.46061837f + 90.0f, 0.0f, 3.0f), Star(280.46061837f - 90.0f, 0.0f, 3.0f),
                       Star(33.0f, 44.0f, 3.0f)};
    sky.BuildStarBuffer();
    for (unsigned k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "star " << k);
        const auto quad = Quad(sky, k);
        // All three stars have magnitude 3, both the brightest and below limit 7, so t = 1 and
        // each side is the full 2000.
        const float s = 2000.0f;
        for (int e = 0; e < 4; ++e)
            EXPECT_NEAR(Edge(quad, e, (e + 1) % 4), s, 0.1f);
        // Four equal sides and a diagonal of 2000 x √2, about 2828.4, leave only a square.
        EXPECT_NEAR(Edge(quad, 0, 2), s * std::sqrt(2.0f), 0.1f) << "square, not a rhombus";
        D3DXVECTOR3 centre = (Corner(quad[0]) + Corner(quad[2])) / 2.0f;
        const D3DXVECTOR3 side = Corner(quad[1]) - Corner(quad[0]);
        D3DXVECTOR3 n;
        D3DXVec3Normalize(&n, &centre);
        // A side at right angles to the direction from the centre puts the quad in the plane
        // tangent to the sphere.
        EXPECT_NEAR(D3DXVec3Dot(&side, &n), 0.0f, 0.1f) << "the quad faces the sphere's centre";
        EXPECT_NEAR(D3DXVec3Length(&centre), 300000.0f, 1.0f);
        // Corners 0 and 3 carry the same two phases, so the twinkle is one per star.
        EXPECT_EQ(quad[0].phase1, quad[3].phase1) << "one pair of phases per star";
        EXPECT_EQ(quad[0].phase2, quad[3].phase2);
    }
}

// The sky and its bodies take every link they made with them: the tree keeps only the links it
// had before, and a change of the values whose handlers wrote into the sky or its moon writes
// nothing into the ended sky.
TEST_F(StarrySkyTest, AnEndedSkyLeavesNoLinkBehind)
{
    Scene scene(&Device());
    // Counted before the sky exists, so the fixture's own links are in the base.
    const std::size_t before = m_Tuning.GetLinkCount();
    ObjectRoom<StarrySky> room;
    InitSky(room.Make(), scene);
    ASSERT_GT(m_Tuning.GetLinkCount(), before);

    room.End();
    EXPECT_EQ(m_Tuning.GetLinkCount(), before);
    for (const char* path : {"StarrySky.Stars.TwinkleSpeed", "StarrySky.Stars.DrawNames", "StarrySky.MipMapLodBias",
                             "StarrySky.Space.Visible", "StarrySky.Planets.Moon.size"})
        m_Tuning.NotifyEdited(1.0f, path);
    EXPECT_TRUE(room.Untouched()) << "a handler wrote into the ended sky";
}

TEST_F(StarrySkyTest, OnlyTheLimitAlphaPowerAndAmbientRebuildAnInitialisedSky)
{
    Scene scene(&Device());
    StarrySky sky;
    InitSky(sky, scene);
    ASSERT_TRUE(sky.IsInitialised());
    const auto first = sky.GetVertexBuffer();
    ASSERT_NE(first, nullptr);

    SetTuning(m_Tuning, "StarrySky.Stars.EarthMode.MinVisibleScale", 1.5f);
    // The scale is stored at once, but the built vertex buffer stays until something else
    // rebuilds.
    EXPECT_EQ(sky.GetVertexBuffer(), first) << "a scale change alone waits for the next build";
    EXPECT_EQ(sky.GetMinVisibleScale(), 1.5f);
    SetTuning(m_Tuning, "StarrySky.Stars.EarthMode.MinVisibleScale", 3.0f);
    // The maximum scale is 2 here, so 3 is clamped to 2 while 1.5 was kept as given.
    EXPECT_EQ(sky.GetMinVisibleScale(), 2.0f) << "a minimum above the maximum becomes the maximum";

    const char* const rebuilders[] = {"StarrySky.Stars.EarthMode.MinVisibleMagnitude",
                                      "StarrySky.Stars.EarthMode.AlphaBegin", "StarrySky.ScalePowerFactor",
                                      "StarrySky.Stars.TwinkleAmbient"};
    for (const char* path : rebuilders) {
        SCOPED_TRACE(path);
        const auto before = sky.GetVertexBuffer();
        // Each value is halved from its live value, so the change is real and must yield a new
        // vertex buffer.
        SetTuning(m_Tuning, path, *m_Tuning.GetLiveValue(path) * 0.5f);
        EXPECT_NE(sky.GetVertexBuffer(), before);
    }
    SetTuning(m_Tuning, "StarrySky.Stars.EarthMode.AlphaEnd", 1.7f);
    // 1.7 is clamped to the upper end, 1.0.
    EXPECT_EQ(sky.GetAlphaEnd(), 1.0f) << "the alpha range is clamped to [0, 1]";
}

// Meeus, Astronomical Algorithms, example 13.b: Venus at 1987 April 10, 19:21:00 UT seen from
// 38°55'17" N, 77°03'56" W stands at altitude 15.1249° and azimuth 68.0337° west of south. The
// sky turns at the linear sidereal rate from J2000.0, about 0.01° away from the book's apparent
// sidereal time in 1987.
TEST_F(StarrySkyTest, MeeusVenusStandsWhereTheBookSeesItInTheHorizonFrame)
{
    PinnedSky pinned(JulianDayFromDate(1987, 4, 10, 19, 21, 0));
    StarrySky sky;
    sky.LoadTuning(m_Tuning);
    // 38°55'17" in decimal degrees, about 38.9214, north positive.
    SetTuning(m_Tuning, "StarrySky.GeoLocation.Latitude", 38.0f + 55.0f / 60.0f + 17.0f / 3600.0f);
    // West longitudes are negative: 77°03'56" W is about -77.0656.
    SetTuning(m_Tuning, "StarrySky.GeoLocation.Longitude", -(77.0f + 3.0f / 60.0f + 56.0f / 3600.0f));
    // Right ascension 23h09m16.641s at 15 degrees per hour, about 347.3193 degrees.
    const float rightAscension = (23.0f + 9.0f / 60.0f + 16.641f / 3600.0f) * 15.0f;
    // Declination -6°43'11.61", about -6.7199 degrees.
    const float declination = -(6.0f + 43.0f / 60.0f + 11.61f / 3600.0f);
    sky.Catalogue() = {Star(rightAscension, declination, 1.0f)};
    // Update computes the star world matrix for the pinned instant and the observer's place.
    sky.Update(0.0f);

    const D3DXVECTOR3 p = SkyDirection(declination, rightAscension - 280.46061837f) * 300000.0f;
    D3DXVECTOR3 q;
    // The J2000 position is taken into the horizon frame, where +Z is the zenith.
    D3DXVec3TransformCoord(&q, &p, &sky.GetStarWorldMatrix());
    const double length = D3DXVec3Length(&q);
    // Altitude is the angle above the XY plane, the horizon.
    const double altitude = std::asin(q.z / length) * 180.0 / kPi;
    double azimuth = std::atan2(-q.y, q.x) * 180.0 / kPi; // from the south (+X), west (-Y) positive
    // atan2 returns -180 to 180; a negative angle such as -10 becomes 350.
    if (azimuth < 0.0)
        azimuth += 360.0;
    EXPECT_NEAR(altitude, 15.1249, 0.03);
    EXPECT_NEAR(azimuth, 68.0337, 0.03);
}

TEST_F(StarrySkyTest, TheStarFrameRepeatsAfterOneSiderealDayAndStillExistsAtThePole)
{
    StarrySky sky;
    sky.LoadTuning(m_Tuning);
    const double start = 2459000.25;
    D3DXMATRIX first;
    {
        // Each Update runs inside its own PinnedSky scope, and the first matrix is copied out
        // before the next instant is set.
        PinnedSky pinned(start);
        sky.Update(0.0f);
        first = sky.GetStarWorldMatrix();
    }
    {
        // 0.99726957 days is one sidereal day, about 23 h 56 min 4 s, after which the sky stands
        // as it did.
        PinnedSky pinned(start + 0.99726957);
        sky.Update(0.0f);
    }
    const D3DXMATRIX& again = sky.GetStarWorldMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(again[i], first[i], 2e-5f) << "element " << i;
    {
        PinnedSky pinned(start + 0.25);
        sky.Update(0.0f);
    }
    // A quarter day turns the sky by about 90 degrees, so the first entry must change clearly.
    EXPECT_GT(std::fabs(sky.GetStarWorldMatrix()._11 - first._11), 0.1f) << "a quarter day later the sky has turned";

    // At the pole the observer frame still exists: the pole star direction is the zenith.
    SetTuning(m_Tuning, "StarrySky.GeoLocation.Latitude", 90.0f);
    sky.Update(0.0f);
    const D3DXVECTOR3 pole(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 up;
    // TransformNormal ignores the translation, so only the turning of the pole direction is
    // checked.
    D3DXVec3TransformNormal(&up, &pole, &sky.GetStarWorldMatrix());
    EXPECT_NEAR(up.z, 1.0f, 1e-4f);
}

// The sky drawn by Render on the real device, looking at one white star: the star's pixels are
// lit, the background elsewhere stays; with "StarrySky.Stars.Visible" off nothing is drawn.
TEST_F(StarrySkyTest, RenderDrawsTheTwinklingStarsWhereTheyStand)
{
    Scene scene(&Device());
    StarrySky sky;
    InitSky(sky, scene);
    ASSERT_NE(sky.GetMaterial(), nullptr);
    ASSERT_NE(sky.GetMaterial()->GetTechnique(), nullptr) << "StarsEffect is chosen for the sprite";
    EXPECT_EQ(sky.GetMaterial()->GetTechnique()->GetEffectName(), "StarsEffect");
    EXPECT_TRUE(sky.HasStarsParams());
    // One white star of magnitude 0 replaces the catalogue; as the brightest and below the limit
    // it gets the largest quad.
    sky.Catalogue() = {Star(50.0f, 30.0f, 0.0f, 0xFFFFFF)};
    sky.BuildStarBuffer();
    sky.Update(0.0f);

    const D3DXVECTOR3 p = SkyDirection(30.0f, 50.0f - 280.46061837f) * 300000.0f;
    D3DXVECTOR3 target;
    D3DXVec3TransformCoord(&target, &p, &sky.GetStarWorldMatrix());
    const D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
    // LookAt needs an up vector not parallel to the view direction: when the star is within about
    // 26 degrees of the Z axis, X is used instead.
    const D3DXVECTOR3 up = std::fabs(target.z) < 0.9f * D3DXVec3Length(&target) ? D3DXVECTOR3(0.0f, 0.0f, 1.0f)
                                                                                : D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &target, &up);
    // The 2000-unit quad at 300000 units spans about a fifth of a 2-degree view.
    D3DXMatrixPerspectiveFovLH(&projection, static_cast<float>(2.0 * kPi / 180.0), 1.0f, 1000.0f, 1e6f);

    struct Case
    {
        float visible;
        bool lit;
    };
    for (const Case c : {Case{1.0f, true}, Case{0.0f, false}}) {
        SCOPED_TRACE(c.lit ? "stars visible" : "stars hidden");
        SetTuning(m_Tuning, "StarrySky.Stars.Visible", c.visible);
        Manager().SetTransform(D3DTS_VIEW, &view);
        Manager().SetTransform(D3DTS_PROJECTION, &projection);
        // Target and depth are cleared to dark blue, 0x000010 in RGB, which every pixel outside
        // the star must keep.
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000010, 1.0f, 0);
        ASSERT_EQ(Real()->BeginScene(), D3D_OK);
        // Records cleared inside the scene so only Render's calls are counted.
        Device().ClearRecords();
        sky.Render();
        Real()->EndScene();
        EXPECT_EQ(Count(RecordingDevice::Call::DrawIndexedPrimitive), c.lit ? 1u : 0u);
        const std::uint32_t centre = SharedRealDevice().BackBufferPixel(kSize / 2, kSize / 2);
        // Pixel (2, 2) is far outside the star, whose quad covers about a fifth of the 64-pixel
        // view around the centre.
        const std::uint32_t corner = SharedRealDevice().BackBufferPixel(2, 2);
        EXPECT_EQ(corner & 0xFFFFFF, 0x000010u) << "the sky around the star keeps the background";
        if (c.lit)
            EXPECT_GT(Channel(centre, 1), 100) << std::hex << centre;
        else
            EXPECT_EQ(centre & 0xFFFFFF, 0x000010u) << std::hex << centre;
    }
    // After both cases every state Render pushed has been popped.
    EXPECT_EQ(Manager().GetSaveLevel(), 0) << "the sky's states are popped";
    Real()->SetVertexShader(nullptr);
    Real()->SetPixelShader(nullptr);
}

// The backdrop "Space01" of the loaded pack is taken out of normal drawing (hidden with its
// child, never culled), turned with the stars at 10000 times its size and drawn only inside
// Render; the moon's object is shown by the initialisation.
TEST_F(StarrySkyTest, TheBackdropTurnsWithTheStarsAndIsDrawnOnlyByTheSky)
{
    Scene scene(&Device());
    ASSERT_TRUE(scene.LoadScene("Planets.sss", nullptr));
    GeomObject* space = scene.FindGeomObject("Space01");
    GeomObject* band = scene.FindGeomObject("Space01Band");
    GeomObject* moon = scene.FindGeomObject("PLANET_Moon");
    GeomObject* crater = scene.FindGeomObject("PLANET_MoonCrater");
    ASSERT_TRUE(space && band && moon && crater);
    // The moon is hidden first so that its being visible after InitSky shows Init turned it on,
    // with its crater.
    moon->SetVisible(false, true);

    StarrySky sky;
    InitSky(sky, scene);
    EXPECT_EQ(sky.GetSpaceObjects(), std::vector<GeomObject*>{space}) << "Space02 and Space03 are missing";
    EXPECT_FALSE(space->IsVisible());
    EXPECT_FALSE(band->IsVisible());
    EXPECT_FALSE(space->GetMesh(0)->IsCullingEnabled());
    EXPECT_TRUE(moon->IsVisible());
    EXPECT_TRUE(crater->IsVisible());

    sky.Update(0.0f);
    D3DXMATRIX rotation, scaling;
    // D3DX multiplies row vectors from the left, so the backdrop is first rotated by these fixed
    // angles, then scaled 10000 times, then turned with the stars.
    D3DXMatrixRotationYawPitchRoll(&rotation, -1.02f, 0.46f, -0.19f);
    D3DXMatrixScaling(&scaling, 10000.0f, 10000.0f, 10000.0f);
    const D3DXMATRIX expected = rotation * scaling * sky.GetStarWorldMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(space->GetLocalMatrix()[i], expected[i], 0.05f) << "element " << i;

    // Stars off, so every draw counted below is the backdrop's.
    SetTuning(m_Tuning, "StarrySky.Stars.Visible", 0.0f);
    // Indexed by the Space.Visible value: draws[1] with the backdrop on, draws[0] with it off.
    unsigned draws[2] = {};
    for (int visible = 1; visible >= 0; --visible) {
        SetTuning(m_Tuning, "StarrySky.Space.Visible", static_cast<float>(visible));
        Manager().PushStates();
        // Fog is enabled before Render, so a call turning it off can only come from the sky's
        // backdrop draw.
        Manager().SetRenderState(D3DRS_FOGENABLE, TRUE);
        ASSERT_EQ(Real()->BeginScene(), D3D_OK);
        Device().ClearRecords();
        sky.Render();
        Real()->EndScene();
        draws[visible] = Count(RecordingDevice::Call::DrawIndexedPrimitive);
        bool fogOff = false;
        // Scans the recorded calls for fog being set to FALSE.
        for (const RecordingDevice::Record& record : Device().Records())
            fogOff = fogOff || (record.call == RecordingDevice::Call::SetRenderState &&
                                record.type == D3DRS_FOGENABLE && record.value == FALSE);
        Manager().PopStates();
        EXPECT_EQ(fogOff, visible == 1) << "the backdrop draws without fog";
        // Render shows the backdrop only for its own draw and hides it again, so normal scene
        // drawing does not pick it up.
        EXPECT_FALSE(space->IsVisible()) << "hidden again after its draw";
        EXPECT_FALSE(band->IsVisible());
    }
    EXPECT_EQ(draws[1], 1u) << "one draw for the backdrop's mesh";
    EXPECT_EQ(draws[0], 0u);
    Real()->SetVertexShader(nullptr);
    Real()->SetPixelShader(nullptr);
}

} // namespace
