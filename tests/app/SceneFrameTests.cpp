// The frame of the scene application on the kit's shared device, with the feature steps
// recorded: the passes in their order for the switches of the build, the backdrops in this
// frame's fog, the sampler bias and ambient colour sent once while unchanged; the reaction to
// tuning edits by path; and the end of a run whose Create failed.
#include "RecordingSceneApp.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "ShallowWater.h"
#include "SharedDeviceTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fixture that builds a scene app on the shared device and runs it one frame at a time, so that
// the recorded steps and device calls belong to known frames.
class SceneFrame : public SharedDeviceTest
{
protected:
    SceneFrame() : SharedDeviceTest(256, 256) {}

    // Builds an app with the given quality and ShowPeople, with sound disabled and with the real
    // device's caps, so BuildScene sees the hardware the frames will draw on. App may be a
    // subclass, as WaterFogApp is, to reach protected members.
    template <class App = RecordingSceneApp> std::unique_ptr<App> BuildApp(int quality, int showPeople)
    {
        auto app = std::make_unique<App>();
        // The defaults must come first; otherwise they would overwrite the three settings that
        // follow.
        app->SetDefaultSettings();
        app->SetIntSetting("GraphicsQuality", quality);
        app->SetIntSetting("ShowPeople", showPeople);
        app->SetIntSetting("DisableSound", 1);
        app->m_pd3dDevice = &Device();
        Real()->GetDeviceCaps(&app->m_d3dCaps);
        app->BuildScene();
        // Clears the steps BuildScene recorded, so a test's calls hold only what its own frames
        // do.
        app->calls.clear();
        return app;
    }

    // One frame between BeginScene and EndScene, as the render hook runs it.
    void Frame(RecordingSceneApp& app)
    {
        Real()->BeginScene();
        app.Update();
        Real()->EndScene();
    }
};

} // namespace

TEST_F(SceneFrame, ThePassesRunInTheirOrderForTheBuildsSwitches)
{
    struct Case
    {
        int quality;
        int showPeople;
        std::vector<std::string> steps;
    };
    // Quality 3 with people adds five steps: UpdateUnits, the HideUnits pair around the water
    // surface, RenderUnits and RenderShadowCasters. Quality 1 without people leaves out exactly
    // those five and keeps the other sixteen in the same order.
    const Case cases[] = {
        {3, 1, {"UpdateCamera",       "UpdateBoids",       "UpdateShadowVolumes", "UpdateUnits",
                "UpdateSkeletons",    "UpdateFallingStar", "RenderSkyPass",       "RenderBackgrounds",
                "UpdateWaterFog",     "UpdateSmoke",       "RenderWaterTextures", "HideUnits hide",
                "RenderWaterSurface", "HideUnits restore", "RenderUnits",         "RenderShadowCasters",
                "RenderGrass",        "RenderLeaves",      "RenderHiddenObjects", "RenderBats",
                "RenderLightHalos"}},
        {1,
         0,
         {"UpdateCamera", "UpdateBoids", "UpdateShadowVolumes", "UpdateSkeletons", "UpdateFallingStar", "RenderSkyPass",
          "RenderBackgrounds", "UpdateWaterFog", "UpdateSmoke", "RenderWaterTextures", "RenderWaterSurface",
          "RenderGrass", "RenderLeaves", "RenderHiddenObjects", "RenderBats", "RenderLightHalos"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", ShowPeople " << c.showPeople);
        auto app = BuildApp(c.quality, c.showPeople);
        Frame(*app);
        EXPECT_EQ(app->calls, c.steps);
    }
}

TEST_F(SceneFrame, WithWaterModeZeroOnlyTheWaterFogIsHandedOn)
{
    // The assert below confirms that quality 5 yields water mode 0 before any frame runs.
    auto app = BuildApp(5, 0);
    ASSERT_EQ(app->m_WaterMode, 0);
    Frame(*app);
    for (const char* step : {"RenderWaterTextures", "RenderWaterSurface"})
        EXPECT_EQ(std::count(app->calls.begin(), app->calls.end(), step), 0) << step;
    // The fog update still runs exactly once when no water is drawn.
    EXPECT_EQ(std::count(app->calls.begin(), app->calls.end(), "UpdateWaterFog"), 1);
}

TEST_F(SceneFrame, TheBackdropsAreDrawnInThisFramesFog)
{
    auto app = BuildApp(1, 0);
    // A distinct colour, exponential fog and a non-zero density show that the backdrop pass read
    // this frame's fog rather than the fog it started with.
    app->m_SceneFog.colour = 0xFF102030;
    app->m_SceneFog.mode = D3DFOG_EXP;
    app->m_SceneFog.density = 0.25f;
    Frame(*app);
    EXPECT_EQ(app->backdropFogColour, 0xFF102030u);
    EXPECT_EQ(app->backdropFogEnable, static_cast<DWORD>(TRUE));
}

TEST_F(SceneFrame, TheWaterSurfaceGetsThisFramesFogColourChannelByChannel)
{
    auto app = BuildApp(1, 0);
    ASSERT_NE(app->m_WaterMode, 0);
    app->m_SceneFog.colour = 0xFF336699;
    app->m_SceneFog.mode = D3DFOG_EXP;
    app->m_SceneFog.density = 0.25f;
    Frame(*app);
    // Each channel is its byte of the ARGB colour over 255, so 0x33 gives 0.2 for red, 0x66 gives
    // 0.4 for green and 0x99 gives 0.6 for blue.
    EXPECT_FLOAT_EQ(app->waterSurfaceFog[0], 0x33 / 255.0f) << "red";
    EXPECT_FLOAT_EQ(app->waterSurfaceFog[1], 0x66 / 255.0f) << "green";
    EXPECT_FLOAT_EQ(app->waterSurfaceFog[2], 0x99 / 255.0f) << "blue";
}

// The water's own mode decides: a water whose render targets failed fell back to mode 0 and
// draws the simple water in the scene's fog.
TEST_F(SceneFrame, FogIsOffBeforeTheGrassOnlyWhenTheShadedWaterSurfaceIsDrawn)
{
    // Subclass only to expose m_pWater, so that each case can install a water of its own with a
    // chosen mode.
    struct WaterFogApp : RecordingSceneApp
    {
        using COstrevaneApp::m_pWater;
    };
    // Only the first case turns fog off for the grass. A water forced to mode 0, and an app at
    // quality 5 with water mode 0, both leave fog on.
    const struct
    {
        int quality;
        int ownMode;
        DWORD grassFog;
        const char* rule;
    } cases[] = {
        {3, 2, FALSE, "the shaded surface"},
        {3, 0, TRUE, "the simple water of a water without render targets"},
        {5, 2, TRUE, "water mode 0: no surface at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto app = BuildApp<WaterFogApp>(c.quality, 0);
        app->m_pWater = std::make_unique<ShallowWater>();
        app->m_pWater->m_nWaterMode = c.ownMode;
        app->m_SceneFog.mode = D3DFOG_EXP;
        app->m_SceneFog.density = 0.25f;
        Frame(*app);
        EXPECT_EQ(app->grassFogEnable, c.grassFog);
        // Whatever the frame did before the grass, the cached fog state is on again afterwards, as
        // the leaves need.
        EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE)) << "on again for the leaves";
        app->m_pWater.reset();
    }
}

TEST_F(SceneFrame, BiasAndAmbientReachTheDeviceOnceWhileUnchanged)
{
    auto app = BuildApp(1, 0);
    *app->m_Tuning.GetLiveValue("MipMapLODBias") = -0.5f;
    app->m_Tuning.NotifyChanged("MipMapLODBias");
    *app->m_Tuning.GetLiveValue("Ambient.g") = 0.5f;
    app->m_Tuning.NotifyChanged("Ambient.g");
    ASSERT_FLOAT_EQ(app->m_MipMapLodBias, -0.5f);

    // What the frame sends before its first feature step (the camera's).
    std::vector<std::string> sent;
    // The listener records only while calls is still empty, that is, the device calls made before
    // UpdateCamera records the frame's first step.
    Device().SetListener([&](const RecordingDevice::Record& record) {
        if (!app->calls.empty())
            return;
        if (record.call == RecordingDevice::Call::SetSamplerState && record.type == D3DSAMP_MIPMAPLODBIAS) {
            float bias = 0.0f;
            // The sampler value is a DWORD holding the float's bits, so memcpy reads it back as a
            // float.
            std::memcpy(&bias, &record.value, sizeof(bias));
            sent.push_back("bias " + std::to_string(record.index) + " " + std::to_string(bias));
        } else if (record.call == RecordingDevice::Call::SetRenderState && record.type == D3DRS_AMBIENT) {
            sent.push_back("ambient " + std::to_string(record.value));
        }
    });
    // The bias goes once to each of samplers 0 to 3, and the ambient follows once. std::to_string
    // prints six decimals, which gives "-0.500000".
    const std::vector<std::string> first = {"bias 0 -0.500000", "bias 1 -0.500000", "bias 2 -0.500000",
                                            "bias 3 -0.500000", "ambient " + std::to_string(app->m_AmbientColor)};
    Frame(*app);
    EXPECT_EQ(sent, first);
    ASSERT_FALSE(app->calls.empty());
    EXPECT_EQ(app->calls.front(), "UpdateCamera");

    // The scene pass may leave another ambient in the cache; only then is it sent again.
    const DWORD cachedAmbient = Manager().GetRenderState(D3DRS_AMBIENT);
    sent.clear();
    app->calls.clear();
    Frame(*app);
    // Removes the listener before the locals it captures by reference go out of scope.
    Device().SetListener({});
    std::vector<std::string> second;
    if (cachedAmbient != app->m_AmbientColor)
        second.push_back("ambient " + std::to_string(app->m_AmbientColor));
    EXPECT_EQ(sent, second);
}

TEST_F(SceneFrame, TuningEditsReachTheFeatureTheirPathNames)
{
    struct Case
    {
        const char* path;
        std::vector<std::string> steps;
        bool directorReloads;
    };
    // A path reaches a feature when it equals that feature's name or lies under it.
    // Grass.Generation and Grass.Generation.Density both apply the grass tuning, while
    // Grass.Density does not, and the bare "Cam" reaches nothing even though camera paths reload
    // the director.
    const Case cases[] = {
        {"Grass.Density", {}, false},
        {"Grass.Generation.Density", {"ApplyGrassTuning"}, false},
        {"Grass.Generation", {"ApplyGrassTuning"}, false},
        {"Camera.InterpolationTime", {}, true},
        {"CameraRockingPercentage", {}, true},
        {"Cam", {}, false},
        {"RotationObjects.SnowBack01.speed", {"UpdateRotationObjects"}, false},
        {"Sounds.AmbientVolume", {"ApplySoundTuning"}, false},
        {"AnimTextureObjects.SnowBack01.SpeedU", {"UpdateAnimTextureObjects"}, false},
        {"Scene.Lamp01.Range", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingSceneApp app;
        // Camera.BlackTime is absent on a fresh app, so its presence after OnChange shows that the
        // director read its values again.
        ASSERT_FALSE(app.m_Tuning.HasParameter("Camera.BlackTime"));
        app.OnChange(c.path, 1.0f);
        EXPECT_EQ(app.calls, c.steps);
        EXPECT_EQ(app.m_Tuning.HasParameter("Camera.BlackTime"), c.directorReloads)
            << "the director reads its values again";
    }
}

TEST(SceneRun, AFailedCreateEndsWithCodeTwoAndStillLogsTheReleases)
{
    LogWatch log;
    int code = 0;
    {
        // With "/s" and failCreate set, RunToEnd must return 2 and still log the release of the
        // device followed by the release of the Direct3D object.
        RecordingSceneApp app("/s");
        app.failCreate = true;
        code = app.RunToEnd(GetModuleHandleA(nullptr));
    }
    EXPECT_EQ(code, 2);
    const std::vector<std::string> messages = log.Messages();
    const auto device = std::find(messages.begin(), messages.end(), "Release m_pd3dDevice");
    ASSERT_NE(device, messages.end()) << log.Text();
    EXPECT_NE(std::find(device, messages.end(), "Release m_pD3D"), messages.end()) << log.Text();
}

TEST_F(SceneFrame, ATextureQuadIsDrawnWhereItsTuningValuesPlaceItOnlyWhenEnabled)
{
    // Earlier frames left fog on the device: the cache must know what the device holds.
    TeachCacheTheDeviceStates();
    RecordingSceneApp app;
    app.m_pd3dDevice = &Device();
    IDirect3DTexture9* red = MakeTexture(4, 4, std::vector<std::uint32_t>(16, 0xFFFF0000));
    ASSERT_NE(red, nullptr);
    const auto draw = [&](IDirect3DTexture9* texture) {
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Real()->BeginScene();
        app.DrawTextureQuad(texture, "DebugQuad");
        Real()->EndScene();
    };
    // Masks off alpha, so pixels compare as 0xRRGGBB.
    const auto pixel = [](UINT x, UINT y) { return SharedRealDevice().BackBufferPixel(x, y) & 0xFFFFFF; };

    draw(red);
    // With Enable at 0 the cleared black stays, and DebugQuad.X is not created, so the placement
    // values are read only once the quad is enabled.
    EXPECT_EQ(pixel(210, 20), 0u) << "\"DebugQuad.Enable\" is 0";
    EXPECT_FALSE(app.m_Tuning.HasParameter("DebugQuad.X"));

    *app.m_Tuning.GetLiveValue("DebugQuad.Enable") = 1.0f;
    draw(nullptr);
    EXPECT_EQ(pixel(210, 20), 0u) << "no texture, nothing drawn";

    draw(red);
    EXPECT_EQ(pixel(210, 20), 0xFF0000u) << "the defaults place it at 200, 10, 300 x 300";
    *app.m_Tuning.GetLiveValue("DebugQuad.X") = 10.7f;
    *app.m_Tuning.GetLiveValue("DebugQuad.Y") = 20.0f;
    *app.m_Tuning.GetLiveValue("DebugQuad.Width") = 30.0f;
    *app.m_Tuning.GetLiveValue("DebugQuad.Height") = 40.0f;
    draw(red);
    // X 10.7 is truncated to 10, so the quad spans x 10 to 40 and y 20 to 60. Point 25, 40 lies
    // inside it, x 5 and 45 fall to its left and right, and y 65 falls below it.
    EXPECT_EQ(pixel(25, 40), 0xFF0000u);
    EXPECT_EQ(pixel(5, 40), 0u);
    EXPECT_EQ(pixel(45, 40), 0u) << "from X 10 (10.7 truncated) to 40";
    EXPECT_EQ(pixel(25, 65), 0u) << "from Y 20 to 60";
    red->Release();
}
