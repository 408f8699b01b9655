// The scene build on the kit's shared device over the packs embedded under the player's pack
// names ("Ostrevane.SSS" from the player-scene recipe, an empty "Space.SSS", "Planets.SSS"
// with the moon), and over the "bare" packs in the working folder (no moon, no rope), with the
// feature steps recorded: the log lines and steps in their order, the loading total, the
// corrections of named objects, and the default settings and colour handlers.
#include "RecordingSceneApp.h"

#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/RenderQueue.h"
#include "Engine/Scene.h"
#include "FreedMemoryPoison.h"
#include "LogWatch.h"
#include "SharedDeviceTest.h"
#include "TestPackFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Fixture that builds the scene on the shared device. The feature steps are recorded rather than
// run, so tests check their order and the state of the scene.
class SceneBuild : public SharedDeviceTest
{
protected:
    SceneBuild() : SharedDeviceTest(256, 256) {}

    // An application on the shared device with the base and scene defaults and these settings.
    std::unique_ptr<RecordingSceneApp> MakeApp(int quality, int showPeople, int disableSound = 1)
    {
        auto app = std::make_unique<RecordingSceneApp>();
        // Defaults go in first, so the three settings below override them.
        app->SetDefaultSettings();
        app->SetIntSetting("GraphicsQuality", quality);
        app->SetIntSetting("ShowPeople", showPeople);
        // disableSound defaults to 1, so sound stays off unless a test passes 0, as the
        // loading-total test does.
        app->SetIntSetting("DisableSound", disableSound);
        // The application borrows the fixture's device, and its destructor clears this pointer.
        app->m_pd3dDevice = &Device();
        // The caps come from Real(), not from anything the application opened itself.
        Real()->GetDeviceCaps(&app->m_d3dCaps);
        return app;
    }

    static bool InQueue(Scene* scene, GeomObject* object)
    {
        const auto& parts = scene->GetRenderQueue().GetParts();
        // Only part 0 is searched for, so an object counts as queued when its first part is in the
        // render queue, whatever its other parts are.
        return std::find(parts.begin(), parts.end(), object->GetPart(0)) != parts.end();
    }
};

// The build's own log lines, in the order logged.
std::vector<std::string> BuildLines(const LogWatch& log)
{
    // Messages outside this set are dropped, so other logging cannot upset the comparisons. Order
    // and repeats of known lines are kept. "Init glow" is known but never expected, so a glow line
    // makes every compared list fail.
    static const std::set<std::string> known = {"Loading scene...",
                                                "Init water",
                                                "InitCameras",
                                                "InitAnimatedTextureObjects",
                                                "Init fog objects",
                                                "Init flames",
                                                "Init skeleton animation",
                                                "InitBackgrounds",
                                                "Init leaves",
                                                "Init glow",
                                                "Init grass",
                                                "Init boids",
                                                "Init units",
                                                "Init sounds"};
    std::vector<std::string> lines;
    for (const std::string& message : log.Messages())
        if (known.count(message))
            lines.push_back(message);
    return lines;
}

} // namespace

TEST_F(SceneBuild, TheLogLinesFollowQualityAndCharacters)
{
    struct Case
    {
        int quality;
        int showPeople;
        bool leaves;
    };
    // Quality 1 builds without leaves and quality 3 with them, each with and without characters.
    // For example, {3, 1} expects both "Init leaves" and "Init units".
    for (const Case& c : {Case{1, 0, false}, Case{1, 1, false}, Case{3, 0, true}, Case{3, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", ShowPeople " << c.showPeople);
        auto app = MakeApp(c.quality, c.showPeople);
        LogWatch log;
        app->BuildScene();
        std::vector<std::string> expected = {"Loading scene...",           "Init water",       "InitCameras",
                                             "InitAnimatedTextureObjects", "Init fog objects", "Init flames",
                                             "Init skeleton animation",    "InitBackgrounds"};
        if (c.leaves)
            expected.push_back("Init leaves");
        // Grass and boids are logged in every case, after the leaves and before the units.
        expected.insert(expected.end(), {"Init grass", "Init boids"});
        if (c.showPeople)
            expected.push_back("Init units");
        expected.push_back("Init sounds");
        EXPECT_EQ(BuildLines(log), expected);
        // The full texture size is kept from quality 2 up: quality 1 gives 0 and quality 3 gives
        // 1.
        EXPECT_EQ(app->m_KeepFullTextureSize, c.quality >= 2 ? 1 : 0);
        EXPECT_EQ(app->m_pMainScene->FindGeomObject("Rope01") != nullptr, c.showPeople == 1)
            << "the rope goes with the characters";
    }
}

// Quality 3 with characters takes the longest path through the build.
TEST_F(SceneBuild, TheFeatureStepsRunInTheirOrder)
{
    auto app = MakeApp(3, 1);
    app->BuildScene();
    const std::vector<std::string> expected = {"InitSmoke",
                                               "InitWater",
                                               "InitCameras",
                                               "UpdateRotationObjects",
                                               "AddAnimTextureObject SnowBack01",
                                               "AddAnimTextureObject SnowBack02",
                                               "UpdateAnimTextureObjects",
                                               "InitFogObjects",
                                               "InitFlames",
                                               "InitSkeletons",
                                               "InitBackgrounds",
                                               "InitLeaves",
                                               "InitLightHalos",
                                               "InitGrass",
                                               "InitEnvSpecMaterials",
                                               "InitRope",
                                               "AddNoiseModifiers Boat01 Boat",
                                               "InitBoids",
                                               "InitProjectedShadows",
                                               "InitFog",
                                               "InitUnits",
                                               "InitShadowVolumes",
                                               "InitStarrySky",
                                               "SetUpBumpMaterials 1",
                                               "InitFallingStar",
                                               "InitSounds"};
    // The whole trace is compared, so a missing, extra or reordered step fails. InitGlow is
    // absent, which matches glow staying off, and InitUnits comes before InitShadowVolumes.
    EXPECT_EQ(app->calls, expected);
    EXPECT_FALSE(app->m_bGlowEnabled);
    EXPECT_EQ(app->m_WaterMode, 2);
}

TEST_F(SceneBuild, WithoutSoundTheLoadingTotalIsTheSoundsFourStepsSmaller)
{
    auto withSound = MakeApp(1, 0, 0);
    withSound->BuildScene();
    auto withoutSound = MakeApp(1, 0, 1);
    withoutSound->BuildScene();
    // Without this, two totals of 0 and 4 would pass. For example, a total of 20 without sound
    // needs 24 with it.
    EXPECT_GT(withoutSound->m_LoadingTotal, 0u);
    EXPECT_EQ(withSound->m_LoadingTotal, withoutSound->m_LoadingTotal + 4);
}

TEST_F(SceneBuild, NamedObjectsAreCorrectedAtTheEnd)
{
    auto app = MakeApp(3, 1);
    app->BuildScene();
    Scene* probe = app->m_pMainScene;

    // Both shadow boxes, spelled with a capital B and a small b, are removed, as is the landscape
    // shadow below.
    EXPECT_EQ(probe->FindGeomObject("Shadow_Box1"), nullptr);
    EXPECT_EQ(probe->FindGeomObject("Shadow_box02"), nullptr);
    GeomObject* lettered = probe->FindGeomObject("Shadow_Box1a");
    ASSERT_NE(lettered, nullptr) << "a letter after the number is not a shadow box";
    // The kept object also stays in the render queue.
    EXPECT_TRUE(InQueue(probe, lettered));
    EXPECT_EQ(probe->FindGeomObject("Landscape_shadow01"), nullptr);

    // The web's parts leave the queue for the additive list.
    ASSERT_EQ(app->m_AdditiveParts.size(), 2u);
    // Neither of the two additive parts may still be in the scene's render queue.
    for (RenderQueueObjectPart* part : app->m_AdditiveParts) {
        const auto& parts = probe->GetRenderQueue().GetParts();
        EXPECT_EQ(std::find(parts.begin(), parts.end(), part), parts.end());
    }

    ASSERT_FALSE(probe->GetLights().empty());
    // Every light is checked, so any light left at another range fails with its name.
    for (Light* light : probe->GetLights())
        EXPECT_FLOAT_EQ(light->GetLight().Range, 10000.0f) << light->GetName();

    EXPECT_TRUE(app->m_Tuning.HasParameter("Redstar_FPS")) << "the red star's frame speed is tuned";
    // The live value starts at 1.0.
    EXPECT_FLOAT_EQ(*app->m_Tuning.GetLiveValue("Redstar_FPS"), 1.0f);

    // The moon moved from the planet scene under the main scene's root.
    GeomObject* moon = probe->FindGeomObject("PLANET_Moon");
    ASSERT_NE(moon, nullptr);
    // Both sides are checked: the moon hangs under the main root, and the planet scene no longer
    // finds it.
    EXPECT_EQ(moon->GetParent(), probe->GetRoot());
    EXPECT_EQ(app->m_pPlanetScene->FindGeomObject("PLANET_Moon"), nullptr);
}

// The red star's frame speed follows its value while the scene lives; once the scene has gone
// (its freed memory poisoned), no link is left under the value and a change of it reaches nothing.
TEST_F(SceneBuild, TheRedStarsFrameSpeedLinkGoesWithTheScene)
{
    auto app = MakeApp(3, 1);
    app->BuildScene();
    Material* star = app->m_pMainScene->FindMaterial("Redstar 01");
    ASSERT_NE(star, nullptr);
    ASSERT_TRUE(star->GetEffect().IsSlotEnabled(MapDiffuse));
    app->m_Tuning.NotifyEdited(4.0f, "Redstar_FPS");
    // An edit to 4 reaches the material's diffuse map at once, which shows the link is live.
    EXPECT_FLOAT_EQ(star->GetEffect().GetMap(MapDiffuse)->GetFrameSpeed(), 4.0f);

    // Set up before the delete, so the scene's memory is poisoned when it is freed.
    FreedMemoryPoison poison;
    // Render targets go before the scene, in the same order as the application's destructor.
    app->ReleaseRenderTargets();
    delete app->m_pMainScene;
    app->m_pMainScene = nullptr;
    // The count is taken after the delete. If a Redstar_FPS link still pointed into the scene,
    // RemoveLinks would drop it and the count would fall.
    const std::size_t links = app->m_Tuning.GetLinkCount();
    app->m_Tuning.NotifyEdited(2.0f, "Redstar_FPS");
    app->m_Tuning.RemoveLinks("Redstar_FPS");
    EXPECT_EQ(app->m_Tuning.GetLinkCount(), links) << "a link into the deleted scene's material is left";
}

TEST_F(SceneBuild, PacksWithoutMoonRopeOrRedStarBuildWithTheLoggedLookups)
{
    // The bare packs are in the working folder only while this object lives.
    TestPackFolder bare("bare");
    auto app = MakeApp(1, 0);
    LogWatch log;
    app->BuildScene();
    // Each missing object is logged with its name and a newline, and the build goes on.
    EXPECT_TRUE(log.Contains("FAILED to find geomobject PLANET_Moon in scene\n")) << log.Text();
    EXPECT_TRUE(log.Contains("FAILED to find geomobject Rope01 in scene\n")) << log.Text();
    EXPECT_FALSE(app->m_Tuning.HasParameter("Redstar_FPS"));
    EXPECT_TRUE(app->m_AdditiveParts.empty());
    EXPECT_NE(app->m_pMainScene->FindGeomObject("Box"), nullptr) << "the bare pack's own objects are there";
    // The last step is still InitSounds, so the missing moon and rope did not end the build early.
    EXPECT_EQ(app->calls.back(), "InitSounds");
}

TEST_F(SceneBuild, TheColourHandlersPackWithoutClamping)
{
    struct Case
    {
        float r, g, b;
        D3DCOLOR packed;
    };
    // Each channel is scaled by 255 and truncated, only its low eight bits land in its byte, and
    // alpha is always FF. So 0.5 gives 127 (7F), 0.999 gives 254 (FE), 1.5 gives 382 (7E), -0.1
    // gives -25 (E7), and -1.0 gives -255 (01).
    const Case cases[] = {
        {1.0f, 0.0f, 0.5f, 0xFFFF007F},
        {0.999f, 0.0039f, 0.0041f, 0xFFFE0001},
        {1.5f, -0.1f, 2.0f, 0xFF7EE7FE},
        {-1.0f, 0.0f, 0.0f, 0xFF010000},
    };
    // One application serves every case, so each call overwrites the colour from the case before.
    RecordingSceneApp app;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << ", " << c.g << ", " << c.b);
        app.SetBackgroundColor(c.r, c.g, c.b);
        EXPECT_EQ(app.m_ClearColour, c.packed);
        app.SetAmbientColor(c.r, c.g, c.b);
        EXPECT_EQ(app.m_AmbientColor, c.packed);
    }
}

TEST_F(SceneBuild, TheDefaultSettingsBeforeDirect3DOpens)
{
    RecordingSceneApp app;
    app.SetDefaultSettings();
    // With no adapter details filled in, the quality default is 0.
    EXPECT_EQ(app.GetIntSetting("GraphicsQuality"), 0);
    EXPECT_EQ(app.GetIntSetting("ModeWidth"), 800);
    EXPECT_EQ(app.GetIntSetting("ModeHeight"), 600);
    EXPECT_EQ(app.GetIntSetting("UseDesktopRes"), 0);
    EXPECT_EQ(app.GetIntSetting("MusicVolumePercentage"), 60);
    EXPECT_EQ(app.GetIntSetting("SoundsVolumePercentage"), 80);
    EXPECT_EQ(app.GetIntSetting("CameraRockingPercentage"), 100);
    EXPECT_EQ(app.GetIntSetting("ShowPeople"), 1);
    EXPECT_EQ(app.GetIntSetting("GammaControl"), 50) << "the shared defaults come first";
}

TEST_F(SceneBuild, TheDefaultSettingsReadTheAdapterInUseAndItsHalDevice)
{
    RecordingSceneApp app;
    // There are two adapters and the second is in use, so the defaults have to read index 1.
    app.m_Adapters.resize(2);
    app.m_dwCurrentAdapter = 1;
    CD3DApplication::AdapterInfo& adapter = app.m_Adapters[1];
    adapter.d3dAdapterIdentifier.VendorId = 0x10DE;
    adapter.dwNumDevices = 2;
    // The REF device is listed first and has the larger caps, yet the quality has to come from the
    // HAL device.
    adapter.devices[0].DeviceType = D3DDEVTYPE_REF;
    adapter.devices[0].d3dCaps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    adapter.devices[0].d3dCaps.MaxTextureWidth = 16384;
    adapter.devices[1].DeviceType = D3DDEVTYPE_HAL;
    adapter.devices[1].d3dCaps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    adapter.devices[1].d3dCaps.MaxTextureWidth = 4096;
    // 512u << 20 is 536870912 bytes, which is 512 MiB.
    app.m_dwVideoMemory = 512u << 20;
    app.SetDefaultSettings();
    EXPECT_EQ(app.GetIntSetting("GraphicsQuality"), 3) << "512 MiB, but only 4096 wide on the HAL device";
    EXPECT_EQ(app.GetIntSetting("UseDesktopRes"), 1);
    EXPECT_EQ(app.GetIntSetting("ModeWidth"), 1024);
    EXPECT_EQ(app.GetIntSetting("ModeFormat"), 22);
}
