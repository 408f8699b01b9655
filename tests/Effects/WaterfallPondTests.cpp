// The pond on the shared device with the effect the build ships: under Wine the text cannot be
// compiled, so the pond takes the prebuilt binary of the same define set; the values it sends
// are read back from the effect by semantic; a light system without lights drops the light
// pass; the text path runs through the replaceable creation function; the tuning links are
// added once, whatever the number of restores.
#include "Engine/Camera.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "GeomTestScene.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "SharedDeviceTest.h"
#include "ShortBuffer.h"
#include "TuningControl/TuningControl.h"
#include "WaterfallPond.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT kSize = 64;

// Counts the log messages containing text, once per message however often it occurs in it, so one
// report of an error can be told from several.
int CountLines(const LogWatch& watch, const std::string& text)
{
    int count = 0;
    for (const std::string& line : watch.Messages())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

class WaterfallPondTest : public SharedDeviceTest
{
protected:
    WaterfallPondTest() : SharedDeviceTest(kSize, kSize) {}

    // The lamp is registered in the fixture's light manager so the light pass finds a light; a
    // test that passes another manager gets none.
    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        m_Lights.AddLight(&m_Lamp, true);
    }
    void TearDown() override
    {
        // Puts back a default-constructed creator so a test that replaced effect creation does not
        // change the path the next test takes.
        CWaterfallPond::SetEffectCreator(CWaterfallPond::EffectCreator());
        SharedDeviceTest::TearDown();
    }

    // The scene's set-up of the pond: its effect, the specular planar and light switches.
    void SetUpLikeTheScene(CWaterfallPond& pond, LightManager* lights)
    {
        pond.m_strEffectFileName = "Japanesewater.fx";
        pond.m_bSpecularLightSource = true;
        // Planar specular and light source set bits 1 and 2; the refraction bit 4 also ends up
        // set, as the prebuilt names checked below show.
        pond.m_bSpecularPlanar = true;
        pond.m_pLightSystem = lights;
        pond.m_pCamera = &m_Camera;
        // Binding adds the pond's tuning links; the restore test checks that a second binding adds
        // no more.
        pond.BindTuning("Water", &m_Tuning, true);
    }

    D3DXVECTOR4 Vector(CWaterfallPond& pond, const char* semantic)
    {
        // Starts from -9 in every component, so a missing effect or semantic also shows up as a
        // wrong value besides the failed handle check.
        D3DXVECTOR4 value(-9, -9, -9, -9);
        ID3DXEffect* effect = pond.GetEffect();
        D3DXHANDLE handle = effect ? effect->GetParameterBySemantic(nullptr, semantic) : nullptr;
        EXPECT_NE(handle, nullptr) << semantic;
        if (handle)
            effect->GetVector(handle, &value);
        return value;
    }
    float Float(CWaterfallPond& pond, const char* semantic)
    {
        float value = -9.0f;
        ID3DXEffect* effect = pond.GetEffect();
        D3DXHANDLE handle = effect ? effect->GetParameterBySemantic(nullptr, semantic) : nullptr;
        EXPECT_NE(handle, nullptr) << semantic;
        if (handle)
            effect->GetFloat(handle, &value);
        return value;
    }
    UINT Passes(CWaterfallPond& pond)
    {
        D3DXTECHNIQUE_DESC description = {};
        if (!pond.GetEffect())
            return 0;
        // Reads the pass count of the first technique: 2 with the light pass, 1 without it.
        pond.GetEffect()->GetTechniqueDesc(pond.GetEffect()->GetTechnique(0), &description);
        return description.Passes;
    }

    TuningControl::TuningControl m_Tuning;
    LightManager m_Lights;
    Light m_Lamp{PointLightMessage("Lamp", D3DXVECTOR3(1, 2, 3), 10)};
    Camera m_Camera{"Eye"};
    // Frame time is set by hand so the bump offsets advance by a known step on each Render.
    ManualClock m_Clock;
};

void ExpectVector(const D3DXVECTOR4& actual, const D3DXVECTOR4& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-6f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-6f) << what;
    EXPECT_NEAR(actual.w, expected.w, 1e-6f) << what;
}

TEST_F(WaterfallPondTest, TakesThePrebuiltBinaryOfTheScenesDefinesAndSendsItsValues)
{
    LogWatch watch;
    CWaterfallPond pond(&m_Clock);
    SetUpLikeTheScene(pond, &m_Lights);
    // The first Render creates the effect: the text fails to compile, and the binary for the same
    // define set is loaded instead.
    pond.Render();
    ASSERT_NE(pond.GetEffect(), nullptr) << watch.Text();
    EXPECT_TRUE(watch.Contains("FAILED to compile effect Japanesewater.fx ("));
    EXPECT_TRUE(watch.Contains("Using prebuilt effect Japanesewater.fx.7.fxo"))
        << "planar, light source and refraction: mask 1 + 2 + 4";
    EXPECT_EQ(Passes(pond), 2u);

    // Defaults without a values file: red fog, green refraction colours, red reflection.
    ExpectVector(Vector(pond, "FogColor"), D3DXVECTOR4(1, 0, 0, 1), "FogColor");
    ExpectVector(Vector(pond, "RefractFogColor"), D3DXVECTOR4(0, 1, 0, 1), "RefractFogColor");
    ExpectVector(Vector(pond, "RefractShadeColor"), D3DXVECTOR4(0, 1, 0, 1), "RefractShadeColor");
    ExpectVector(Vector(pond, "ReflectShadeColor"), D3DXVECTOR4(1, 0, 0, 1), "ReflectShadeColor");
    // FogDensity2 holds the square of the fog density: the default 0.00001 gives 1e-10, and 0.5
    // below gives 0.25.
    EXPECT_NEAR(Float(pond, "FogDensity2"), 0.00001f * 0.00001f, 1e-15f);

    // The setters reach the loaded effect at once, with no Render in between.
    pond.SetProjectionScale(0.9f, 0.8f, 1.0f, 1.0f);
    pond.SetProjectionShift(0.1f, 0.2f);
    pond.SetFogDensity(0.5f);
    // x and y of the scale are halved, 0.9 to 0.45 and 0.8 to 0.4, while z and w pass through
    // unchanged.
    ExpectVector(Vector(pond, "ProjectionScale"), D3DXVECTOR4(0.45f, 0.4f, 1, 1), "ProjectionScale carries 0.5");
    ExpectVector(Vector(pond, "ProjectionShift"), D3DXVECTOR4(0.1f, -0.2f, 0, 0), "ProjectionShift's y negated");
    EXPECT_FLOAT_EQ(Float(pond, "FogDensity"), 0.5f);
    EXPECT_FLOAT_EQ(Float(pond, "FogDensity2"), 0.25f);

    // Bump offsets advance with their speeds (declared 0.1 per second) on each frame's time.
    m_Clock.SetFrameTime(0.5f);
    // Two frames of 0.5 s at 0.1 per second move both x and y by 0.1.
    pond.Render();
    pond.Render();
    ExpectVector(Vector(pond, "BumpTexCoordDispl1"), D3DXVECTOR4(0.1f, 0.1f, 0, 0), "two frames of 0.5 s at 0.1");
    const D3DLIGHT9& lamp = m_Lamp.GetLight();
    // The w component of LightPosition carries the light's Direction.x, as the pond packs it.
    ExpectVector(Vector(pond, "LightPosition"),
                 D3DXVECTOR4(lamp.Position.x, lamp.Position.y, lamp.Position.z, lamp.Direction.x), "first light");
    ExpectVector(Vector(pond, "LightColor"),
                 D3DXVECTOR4(lamp.Specular.r, lamp.Specular.g, lamp.Specular.b, lamp.Specular.a), "its specular colour");
}

TEST_F(WaterfallPondTest, LightSystemWithoutLightsDropsTheLightPassOnce)
{
    LightManager empty;
    LogWatch watch;
    CWaterfallPond pond(&m_Clock);
    SetUpLikeTheScene(pond, &empty);
    // Three Renders log the missing-light error only once: after the first, the pond reloads
    // without the light define and no longer asks for lights.
    pond.Render();
    pond.Render();
    pond.Render();
    EXPECT_EQ(CountLines(watch, "Error: WaterfallPond effect needs to setup light parameters but scene (LightSystem) "
                                "hasn't light sources."),
              1);
    // Mask 5 is 1 + 4: the light bit 2 is dropped, while planar and refraction stay.
    EXPECT_TRUE(watch.Contains("Using prebuilt effect Japanesewater.fx.5.fxo")) << "recompiled without the light";
    EXPECT_EQ(Passes(pond), 1u);
}

TEST_F(WaterfallPondTest, NoWaterDepthEffectSwitchesTheDepthTextureOff)
{
    LogWatch watch;
    CWaterfallPond pond(&m_Clock);
    SetUpLikeTheScene(pond, &m_Lights);
    pond.Render();
    EXPECT_TRUE(watch.Contains("ERROR: Can't find WaterDepth effect")) << "this program embeds no WaterDepth";
    EXPECT_FALSE(pond.m_bDepthTexture);
    EXPECT_NE(pond.GetEffect(), nullptr) << "the surface is still drawn";
}

TEST_F(WaterfallPondTest, TextPathRunsThroughTheCreationFunctionWithTheScenesDefines)
{
    std::vector<std::vector<std::string>> calls;
    // The creator records each call's define names up to the entry with a null name and always
    // fails, so the text load and the binary load both go through it.
    CWaterfallPond::SetEffectCreator([&calls](IDirect3DDevice9*, const void*, UINT, const D3DXMACRO* defines,
                                              ID3DXEffect** effect, ID3DXBuffer** errors) {
        std::vector<std::string> names;
        for (const D3DXMACRO* d = defines; d && d->Name; ++d)
            names.push_back(d->Name);
        calls.push_back(names);
        *effect = nullptr;
        if (errors)
            *errors = nullptr;
        return D3DXERR_INVALIDDATA;
    });
    LogWatch watch;
    CWaterfallPond pond(&m_Clock);
    SetUpLikeTheScene(pond, &m_Lights);
    pond.Render();
    pond.Render();
    // Once both loads have failed, the second Render makes no new attempt while the settings stay
    // unchanged.
    ASSERT_EQ(calls.size(), 2u) << "the text, then the binary; nothing more while nothing changes";
    EXPECT_EQ(calls[0], (std::vector<std::string>{"USE_SPECULAR_PLANAR_TEXTURE", "USE_SPECULAR_LIGHTSOURCE",
                                                  "USE_REFRACTION_TEXTURE"}));
    EXPECT_TRUE(calls[1].empty()) << "a binary takes no defines";
    EXPECT_EQ(pond.GetEffect(), nullptr);
    EXPECT_EQ(CountLines(watch, "FAILED to compile effect Japanesewater.fx (D3DXERR_INVALIDDATA)"), 1);
}

TEST_F(WaterfallPondTest, CompilerMessagesAreReadToTheirBuffersSizeAndNoFurther)
{
    // The buffer reports only the message as its size, with the stray bytes following it in
    // memory, so reading past the size would put them in the log.
    ShortBuffer messages("(12): error X3000: syntax error", "STRAY BYTES");
    CWaterfallPond::SetEffectCreator([&messages](IDirect3DDevice9*, const void*, UINT, const D3DXMACRO*,
                                                 ID3DXEffect** effect, ID3DXBuffer** errors) {
        *effect = nullptr;
        if (errors) {
            // AddRef for the reference handed out, as a compiler buffer would carry it; the pond
            // is expected to release it.
            messages.AddRef();
            *errors = &messages;
        }
        return D3DXERR_INVALIDDATA;
    });
    LogWatch watch;
    CWaterfallPond pond(&m_Clock);
    SetUpLikeTheScene(pond, &m_Lights);
    pond.Render();
    EXPECT_EQ(pond.GetErrorText(), "(12): error X3000: syntax error");
    EXPECT_TRUE(watch.Contains(
        "FAILED to compile effect Japanesewater.fx (D3DXERR_INVALIDDATA): (12): error X3000: syntax error\n"))
        << watch.Text();
    EXPECT_EQ(CountLines(watch, "STRAY"), 0) << "no byte past the buffer's size reaches the log";
    // 1 is the buffer's own reference, left once the pond has released the one it was given.
    EXPECT_EQ(messages.References(), 1u) << "the pond releases what the compiler handed it";
}

TEST_F(WaterfallPondTest, RestoresAfterReleaseWithoutAddingLinks)
{
    CWaterfallPond pond(&m_Clock);
    SetUpLikeTheScene(pond, &m_Lights);
    pond.Render();
    const std::size_t links = m_Tuning.GetLinkCount();
    // More than 20 links come from the first binding; the exact number is not fixed here.
    EXPECT_GT(links, 20u);
    for (int reset = 0; reset < 3; ++reset)
    {
        // Each release and Render recreates the effect; the links added at binding must not be
        // added again.
        pond.ReleaseDeviceObjects();
        pond.Render();
        ASSERT_NE(pond.GetEffect(), nullptr);
    }
    pond.BindTuning("Water", &m_Tuning, true);
    EXPECT_EQ(m_Tuning.GetLinkCount(), links) << "restores and a second binding add no links";
    // An edit through the tuning path reaches the effect created by the last restore.
    m_Tuning.NotifyEdited(5.0f, "Water.Reflection.FresnelPow");
    EXPECT_FLOAT_EQ(Float(pond, "FresnelPow"), 5.0f) << "the new effect follows the pond's one link";
}

} // namespace
