// The night sky of the scene application on the kit's shared device, over the stand-in scene's
// packs in the working folder: the sky pass draws with a projection without a far plane and
// leaves the projection, the save level and the sky objects as it found them, picks up a late
// falling star, draws the gradient and the moon with the stars off, and draws a loaded skybox
// under the main scene's first light; the backdrops leave the name table and are still drawn;
// the halos fade by their distance from the camera, each in its own material, and read their
// distances once; the falling star waits, flies, hides, stays up at speed 0 and keeps its
// direction without its centre; a whole frame shows stars, moon and backdrops in its picture; the
// milky way's ring lies on the galactic plane of the stars the sky places.
#include "RecordingSceneApp.h"

#include "DXUtil.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiffuseMap.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "PinnedSky.h"
#include "SharedDeviceTest.h"
#include "SkyAngles.h"
#include "TestPackFolder.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The recording application with the real sky steps callable and their state visible.
class SkySceneApp : public RecordingSceneApp
{
public:
    // Each Real call names the COstrevaneApp step with its class, so the base step itself runs
    // rather than any override the recording application puts in its place. The tests can then
    // drive one real step at a time.
    void RealInitBackgrounds() { COstrevaneApp::InitBackgrounds(); }
    void RealRenderBackgrounds() { COstrevaneApp::RenderBackgrounds(); }
    void RealInitLightHalos() { COstrevaneApp::InitLightHalos(); }
    void RealRenderLightHalos() { COstrevaneApp::RenderLightHalos(); }
    void RealRenderSkyPass() { COstrevaneApp::RenderSkyPass(); }
    void RealInitFallingStar() { COstrevaneApp::InitFallingStar(); }
    void RealUpdateFallingStar() { COstrevaneApp::UpdateFallingStar(); }

    using COstrevaneApp::AddBackground;
    using COstrevaneApp::FindSkybox;
    using COstrevaneApp::LightHaloFade;
    using COstrevaneApp::LoadSkybox;
    using COstrevaneApp::m_Backgrounds;
    using COstrevaneApp::m_bFallingStarActive;
    using COstrevaneApp::m_bStarrySkyEnabled;
    using COstrevaneApp::m_FallingStarAngleMax;
    using COstrevaneApp::m_FallingStarAngleMin;
    using COstrevaneApp::m_FallingStarDelayMax;
    using COstrevaneApp::m_FallingStarDelayMin;
    using COstrevaneApp::m_FallingStarTimer;
    using COstrevaneApp::m_LightHaloDisappearDist;
    using COstrevaneApp::m_LightHalos;
    using COstrevaneApp::m_LightHaloStartDisappearDist;
    using COstrevaneApp::m_pFallingStarModifier;
    using COstrevaneApp::m_pSkyGradient;
    using COstrevaneApp::m_pSkyMoon;
    using COstrevaneApp::m_pSkyScene;
    using COstrevaneApp::m_StarrySky;
    using COstrevaneApp::m_Tuning;
};

// The same with the starry sky set up, the sky pass and the backdrops running for real in the
// frame, as in a run of the player.
class SkyPictureApp : public SkySceneApp
{
public:
    // These overrides send the virtual steps back to COstrevaneApp, so BuildScene and Update run
    // the real starry sky, sky pass and backdrops. The picture and milky way tests rely on this to
    // find the sky initialised and three backdrops taken right after BuildScene.
    void InitStarrySky() override { COstrevaneApp::InitStarrySky(); }
    void RenderSkyPass() override { COstrevaneApp::RenderSkyPass(); }
    void InitBackgrounds() override { COstrevaneApp::InitBackgrounds(); }
    void RenderBackgrounds() override { COstrevaneApp::RenderBackgrounds(); }
};

class SkyScene : public SharedDeviceTest
{
protected:
    // Every test draws on the shared device at 256 by 256. The sampling loops, the centre pixel at
    // 128, 128, the 256 * 256 size check and the width passed to Compare all assume that size.
    SkyScene() : SharedDeviceTest(256, 256) {}

    // Builds an application the way a run would before its first frame: settings first, then the
    // device and its caps ahead of BuildScene, then the scene and the moon disc. The calls
    // recorded while building are cleared, so a test sees only the calls its own steps make.
    std::unique_ptr<SkySceneApp> BuildApp()
    {
        auto app = std::make_unique<SkySceneApp>();
        app->SetDefaultSettings();
        app->SetIntSetting("DisableSound", 1);
        app->m_pd3dDevice = &Device();
        // The caps are read from the real device, not through the recording wrapper that the app
        // is handed as its device.
        Real()->GetDeviceCaps(&app->m_d3dCaps);
        app->BuildScene();
        AddSkyDisc(*app);
        app->calls.clear();
        return app;
    }

    // The sky pass's own moon disc, "Moon01", which the stand-in sky leaves out, into the main scene.
    static void AddSkyDisc(SkySceneApp& app)
    {
        // The disc comes from its own pack file; a missing file or a pack without Moon01 stops
        // here rather than at a later lookup.
        ASSERT_TRUE(app.m_pMainScene->LoadScene("SkyDisc.SSS", nullptr));
        ASSERT_NE(app.m_pMainScene->FindGeomObject("Moon01"), nullptr);
    }

    // Looks for the object's first part among the parts of the scene's render queue, so the object
    // needs at least one part. An object with only other parts queued counts as absent.
    static bool InQueue(Scene* scene, GeomObject* object)
    {
        const auto& parts = scene->GetRenderQueue().GetParts();
        return std::find(parts.begin(), parts.end(), object->GetPart(0)) != parts.end();
    }

    // The stand-in scene's packs, found before the embedded ones.
    TestPackFolder m_Packs{"sky"};
};

bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// A camera of the scene (which owns it) at the point given, looking at the target.
Camera* AddLookingCamera(Scene* scene, const std::string& name, const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
{
    // Both the local and the world matrix are set, so the camera stands at eye without an update
    // of the scene root. The aspect of 1 matches the square back buffer.
    auto* camera = new Camera(name);
    scene->AddObject(camera);
    D3DXMATRIX placed;
    D3DXMatrixTranslation(&placed, eye.x, eye.y, eye.z);
    camera->SetLocalMatrix(placed);
    camera->SetWorldMatrix(placed);
    camera->SetTargetPoint(target.x, target.y, target.z);
    camera->SetUseTargetPoint(true);
    camera->SetAspect(1.0f);
    return camera;
}

// The colour channels of a back-buffer pixel, and whether it is lit at all.
bool IsLit(std::uint32_t pixel)
{
    // The mask drops the top byte, the alpha, so the 0xFF000000 that the tests clear to reads as
    // unlit, and any colour at all reads as lit.
    return (pixel & 0xFFFFFF) != 0;
}

} // namespace

TEST_F(SkyScene, TheSkyPassRestoresProjectionAndSaveLevelAndLeavesTheSkyObjectsHidden)
{
    auto app = BuildApp();
    Scene* scene = app->m_pMainScene;
    GeomObject* gradient = scene->FindGeomObject("Skygradient01");
    GeomObject* moon = scene->FindGeomObject("Moon01");
    GeomObject* fallingStar = scene->FindGeomObject("FallingStar01");
    ASSERT_TRUE(gradient && moon && fallingStar);
    // The falling star starts in the render queue, so the check after the loop shows that the sky
    // pass takes it out.
    ASSERT_TRUE(InQueue(scene, fallingStar));

    // One run with the stars on and one with them off; each run must leave the save level and the
    // projection as it found them.
    for (bool starsOn : {true, false}) {
        app->m_bStarrySkyEnabled = starsOn;
        // Applying the camera loads its projection into the state manager's cache, and that is the
        // value the pass must give back.
        if (Camera* camera = scene->GetCamera())
            camera->Apply();
        const D3DXMATRIX projection(*Manager().CachedTransform(D3DTS_PROJECTION));
        const int level = Manager().GetSaveLevel();
        // The pass draws, so it runs between BeginScene and EndScene on the real device.
        Real()->BeginScene();
        app->RealRenderSkyPass();
        Real()->EndScene();
        EXPECT_EQ(Manager().GetSaveLevel(), level) << "stars " << starsOn;
        EXPECT_TRUE(SameMatrix(*Manager().CachedTransform(D3DTS_PROJECTION), projection)) << "stars " << starsOn;
        // The gradient and the moon are hidden once the pass returns, in both runs.
        EXPECT_FALSE(gradient->IsVisible());
        EXPECT_FALSE(moon->IsVisible());
    }
    EXPECT_FALSE(InQueue(scene, fallingStar)) << "only the sky pass draws the falling star";
}

TEST_F(SkyScene, BackdropsLeaveTheNameTableAndQueueAndAreStillDrawn)
{
    auto app = BuildApp();
    Scene* scene = app->m_pMainScene;
    GeomObject* landscape = scene->FindGeomObject("Landscape02");
    ASSERT_NE(landscape, nullptr);
    // The real InitBackgrounds takes the three backdrops out of the scene's name table and render
    // queue into m_Backgrounds, with Landscape02 first.
    app->RealInitBackgrounds();
    ASSERT_EQ(app->m_Backgrounds.size(), 3u);
    EXPECT_EQ(app->m_Backgrounds[0], landscape);
    for (const char* name : {"Landscape02", "SnowBack02", "SnowBack01"})
        EXPECT_EQ(scene->FindGeomObject(name), nullptr) << name;
    for (GeomObject* backdrop : app->m_Backgrounds)
        EXPECT_FALSE(InQueue(scene, backdrop)) << backdrop->GetName();

    TeachCacheTheDeviceStates();
    Manager().SetRenderState(D3DRS_FOGENABLE, FALSE);
    // With the clear to opaque black, any pixel with colour was drawn by the backdrops.
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Real()->BeginScene();
    // The root is updated and the camera applied before drawing, so the world matrices and the
    // view are current.
    scene->GetRoot()->Update();
    if (Camera* camera = scene->GetCamera())
        camera->Apply();
    app->RealRenderBackgrounds();
    Real()->EndScene();
    // Every eighth pixel in each direction gives 32 by 32 = 1024 samples; one lit sample is
    // enough.
    unsigned drawn = 0;
    for (UINT y = 0; y < 256; y += 8)
        for (UINT x = 0; x < 256; x += 8)
            drawn += (SharedRealDevice().BackBufferPixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(drawn, 0u) << "the backdrops are drawn though no longer found by name";
}

TEST_F(SkyScene, HalosFadeLinearlyBetweenTheDistancesReadOnce)
{
    // The formula is tested on an application without a scene, with the two distances set straight
    // into the members.
    SkySceneApp app;
    app.m_LightHaloDisappearDist = 10.0f;
    app.m_LightHaloStartDisappearDist = 25.0f;
    struct Case
    {
        float distance;
        float fade;
    };
    // Between 10 and 25 the fade is linear: 17.5 gives (17.5 - 10) / (25 - 10) = 0.5. Below 10 it
    // is 0, and from 25 on it is 1.
    const Case cases[] = {{0.0f, 0.0f}, {9.99f, 0.0f}, {10.0f, 0.0f}, {17.5f, 0.5f}, {25.0f, 1.0f}, {400.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(app.LightHaloFade(c.distance), c.fade) << "distance " << c.distance;
    // With both distances at 10 the ramp has no width, so the fade steps from 0 to 1 at 10.
    app.m_LightHaloStartDisappearDist = 10.0f;
    EXPECT_FLOAT_EQ(app.LightHaloFade(9.0f), 0.0f) << "equal distances: transparent below";
    EXPECT_FLOAT_EQ(app.LightHaloFade(10.0f), 1.0f) << "equal distances: opaque from there";

    auto built = BuildApp();
    // The real InitLightHalos moves the halos out of the name table and the render queue into
    // m_LightHalos.
    built->RealInitLightHalos();
    EXPECT_FALSE(built->m_LightHalos.empty());
    for (GeomObject* halo : built->m_LightHalos) {
        EXPECT_EQ(built->m_pMainScene->FindGeomObject(halo->GetName()), nullptr) << halo->GetName();
        EXPECT_FALSE(InQueue(built->m_pMainScene, halo)) << halo->GetName();
    }
    const int level = Manager().GetSaveLevel();
    Real()->BeginScene();
    // The first draw reads the distances from the tuning. The live value is then set to 3 before a
    // second draw, and the member still holds 10.
    built->RealRenderLightHalos();
    *built->m_Tuning.GetLiveValue("LightHalo.DisappearDist") = 3.0f;
    built->RealRenderLightHalos();
    Real()->EndScene();
    EXPECT_EQ(Manager().GetSaveLevel(), level);
    EXPECT_FLOAT_EQ(built->m_LightHaloDisappearDist, 10.0f) << "read on the first draw only";
}

TEST_F(SkyScene, TheFallingStarWaitsFliesTiltedAndHidesAfterItsArc)
{
    auto app = BuildApp();
    // InitFallingStar finds the star dummy and the streak, hides the streak and sets up the
    // rotation modifier.
    app->RealInitFallingStar();
    GeomObject* star = app->m_pMainScene->FindGeomObject("Dummy_FallingStar01");
    GeomObject* streak = app->m_pMainScene->FindGeomObject("FallingStar01");
    ASSERT_TRUE(star && streak && app->m_pFallingStarModifier);
    EXPECT_FALSE(streak->IsVisible()) << "the star starts hidden";
    EXPECT_EQ(app->m_pFallingStarModifier->GetAxis(), 0);
    EXPECT_EQ(app->m_pFallingStarModifier->GetMode(), 0);

    // Equal delay bounds make the pause after each arc exactly 15, and each tilt is drawn from 50
    // to 80 degrees, to either side.
    app->m_FallingStarDelayMin = 15.0f;
    app->m_FallingStarDelayMax = 15.0f;
    app->m_FallingStarAngleMin = 50.0f;
    app->m_FallingStarAngleMax = 80.0f;
    bool sides[2] = {false, false};
    // A fixed seed makes the rand draws, and so the tilts and their sides, the same on every run.
    std::srand(7);
    for (int round = 0; round < 12; ++round) {
        // With the timer at 0 the wait is over, so the next update starts a flight and shows the
        // streak.
        app->m_FallingStarTimer.SetTime(0.0f);
        app->RealUpdateFallingStar();
        ASSERT_TRUE(app->m_bFallingStarActive) << round;
        EXPECT_TRUE(streak->IsVisible());
        const D3DXMATRIX& tilt = star->GetLocalMatrix();
        // The tilt is the rotation held in the star's local matrix: atan2(_12, _11) in radians,
        // times 57.29578 for degrees.
        const float degrees = std::atan2(tilt._12, tilt._11) * 57.29578f;
        EXPECT_GE(std::fabs(degrees), 50.0f - 1e-3f) << round;
        EXPECT_LE(std::fabs(degrees), 80.0f + 1e-3f) << round;
        // Index 0 marks a negative tilt and 1 a positive one.
        sides[degrees > 0.0f] = true;

        // 2.0 radians is about 114.6 degrees, under the 120-degree end of the arc. 2.1 radians is
        // about 120.3 degrees, past it, so the next update ends the flight, hides the streak and
        // sets the timer to the pause.
        app->m_pFallingStarModifier->SetAngle(2.0f);
        app->m_pFallingStarModifier->Apply(star);
        app->RealUpdateFallingStar();
        EXPECT_TRUE(app->m_bFallingStarActive) << "below 120 degrees the star flies on";
        app->m_pFallingStarModifier->SetAngle(2.1f);
        app->m_pFallingStarModifier->Apply(star);
        app->RealUpdateFallingStar();
        EXPECT_FALSE(app->m_bFallingStarActive);
        EXPECT_FALSE(streak->IsVisible());
        EXPECT_DOUBLE_EQ(app->m_FallingStarTimer.GetTime(), 15.0) << "equal pauses are exact";
    }
    EXPECT_TRUE(sides[0] && sides[1]) << "stars tilt to either side";
}

TEST_F(SkyScene, TheSkyboxPackIsLoadedAndDrawnByTheSkyPass)
{
    // The skybox pack folder is set up before the app is built, so its file is there for
    // LoadSkybox.
    TestPackFolder skybox("skybox");
    auto app = BuildApp();
    LogWatch log;
    ASSERT_TRUE(app->LoadSkybox()) << log.Text();
    EXPECT_TRUE(log.Contains("Loading Skybox2048.sss\n")) << log.Text();
    EXPECT_FALSE(log.Contains("FAILED to find skybox object.\n")) << log.Text();

    TeachCacheTheDeviceStates();
    // With the stars off, the lit samples come from what the pass still draws, including the
    // skybox that LoadSkybox put in place.
    app->m_bStarrySkyEnabled = false;
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Real()->BeginScene();
    app->RealRenderSkyPass();
    Real()->EndScene();
    // The same 1024-sample count of lit pixels as for the backdrops.
    unsigned drawn = 0;
    for (UINT y = 0; y < 256; y += 8)
        for (UINT x = 0; x < 256; x += 8)
            drawn += (SharedRealDevice().BackBufferPixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(drawn, 0u) << "the skybox is drawn by the sky pass";
}

TEST_F(SkyScene, TheSkyboxLoaderLogsItsPackAndAMissingSkybox)
{
    auto app = BuildApp();
    LogWatch log;
    // Without the skybox folder the loader still logs the pack it opens, and then logs the missing
    // object and returns false.
    EXPECT_FALSE(app->LoadSkybox());
    EXPECT_TRUE(log.Contains("Loading Skybox2048.sss\n")) << log.Text();
    EXPECT_TRUE(log.Contains("FAILED to find skybox object.\n")) << log.Text();
    EXPECT_EQ(app->FindSkybox(), false) << "the lookup-only variant finds nothing either";
    const std::size_t before = app->m_Backgrounds.size();
    // AddBackground moves a found object out of the name table into m_Backgrounds. An unknown name
    // adds nothing, so the size grows by one.
    app->AddBackground("SnowBack01");
    app->AddBackground("NoSuchBackdrop");
    ASSERT_EQ(app->m_Backgrounds.size(), before + 1);
    EXPECT_EQ(app->m_pMainScene->FindGeomObject("SnowBack01"), nullptr);
}

TEST_F(SkyScene, AFallingStarAddedLaterIsPickedUpAndAMoonMissingAtTheFirstPassNeverDrawn)
{
    auto app = BuildApp();
    Scene* scene = app->m_pMainScene;
    GeomObject* fallingStar = scene->FindGeomObject("FallingStar01");
    GeomObject* moon = scene->FindGeomObject("Moon01");
    ASSERT_TRUE(fallingStar && moon);
    // Both objects are taken out before the first pass, and the moon is left visible so that a
    // hide by the pass would show.
    scene->RemoveObject(fallingStar);
    scene->RemoveObject(moon);
    moon->SetVisible(true, true);

    Real()->BeginScene();
    // This first pass looks both objects up and misses them.
    app->RealRenderSkyPass();
    ASSERT_TRUE(scene->AddObject(fallingStar));
    ASSERT_TRUE(scene->AddObject(moon));
    EXPECT_TRUE(InQueue(scene, fallingStar));
    // The second pass finds the falling star again and takes it out of the queue. The moon, missed
    // at the first pass, is not looked up again and stays visible.
    app->RealRenderSkyPass();
    Real()->EndScene();
    EXPECT_FALSE(InQueue(scene, fallingStar)) << "found by the next pass";
    EXPECT_TRUE(moon->IsVisible()) << "the moon looked up once and missed is left alone";
}

TEST_F(SkyScene, EveryDrawOfTheSkyPassSeesAProjectionWithoutAFarPlane)
{
    auto app = BuildApp();
    Camera* camera = app->m_pMainScene->GetCamera();
    ASSERT_NE(camera, nullptr);
    camera->Apply();
    const D3DXMATRIX sceneProjection(*Manager().CachedTransform(D3DTS_PROJECTION));
    // The camera's projection has a far plane, so its _33 is not 0; the pass must draw with a _33
    // of 0.
    ASSERT_NE(sceneProjection._33, 0.0f);

    // The projection the real device holds at each draw the pass makes.
    std::vector<D3DMATRIX> atDraws;
    // The records are cleared first, so the projection count below counts only the pass's own
    // SetTransform calls.
    Device().ClearRecords();
    // At each indexed draw the listener reads the projection straight from the real device, not
    // from the manager's cache, so it sees what that draw uses.
    Device().SetListener([&](const RecordingDevice::Record& record) {
        if (record.call != RecordingDevice::Call::DrawIndexedPrimitive)
            return;
        D3DMATRIX projection;
        Real()->GetTransform(D3DTS_PROJECTION, &projection);
        atDraws.push_back(projection);
    });
    Real()->BeginScene();
    app->RealRenderSkyPass();
    Real()->EndScene();
    Device().SetListener(nullptr);

    ASSERT_FALSE(atDraws.empty()) << "the gradient and the moon are drawn";
    // At each draw _33 is 0 and _43 is 0.999, while _11, _22 and _34 keep the values the camera
    // set.
    for (const D3DMATRIX& projection : atDraws) {
        EXPECT_EQ(projection._33, 0.0f);
        EXPECT_EQ(projection._43, 0.999f);
        EXPECT_EQ(projection._11, sceneProjection._11) << "the rest is the camera's own";
        EXPECT_EQ(projection._22, sceneProjection._22);
        EXPECT_EQ(projection._34, sceneProjection._34);
    }
    D3DMATRIX after;
    Real()->GetTransform(D3DTS_PROJECTION, &after);
    EXPECT_TRUE(SameMatrix(after, sceneProjection)) << "the device has the camera's projection back";
    // The pass needs at least two projection sets: one for its own draws and one to put the
    // camera's projection back.
    unsigned projections = 0;
    for (const RecordingDevice::Record& record : Device().Records())
        projections += record.call == RecordingDevice::Call::SetTransform && record.type == D3DTS_PROJECTION;
    EXPECT_GE(projections, 2u) << "set for the pass and set back";
}

TEST_F(SkyScene, TheSkyboxIsLitByTheMainScenesFirstLightAlone)
{
    TestPackFolder skybox("skybox");
    auto app = BuildApp();
    Scene* scene = app->m_pMainScene;
    const std::vector<Light*>& lights = scene->GetLightManager()->GetLights();
    ASSERT_GE(lights.size(), 2u) << "the stand-in scene has several lights";
    const Light* first = lights[0];
    ASSERT_TRUE(first->IsEnabled());
    // Only the skybox is left for the pass to draw.
    for (const char* name : {"Skygradient01", "Moon01", "FallingStar01"})
        if (GeomObject* object = scene->FindGeomObject(name))
            scene->RemoveObject(object);
    // With the stars off and the skybox loaded straight into the sky scene, every draw the
    // listener sees belongs to the skybox.
    app->m_bStarrySkyEnabled = false;
    ASSERT_TRUE(app->m_pSkyScene->LoadScene("Skybox2048.sss", nullptr));

    struct Lighting
    {
        std::vector<int> enabledSlots;
        D3DLIGHT9 firstSlot;
    };
    std::vector<Lighting> atDraws;
    TeachCacheTheDeviceStates();
    // At each indexed draw the listener lists which of the manager's light slots are enabled on
    // the real device, and copies the light in the first enabled slot.
    Device().SetListener([&](const RecordingDevice::Record& record) {
        if (record.call != RecordingDevice::Call::DrawIndexedPrimitive)
            return;
        Lighting lighting = {};
        for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot) {
            BOOL enabled = FALSE;
            if (SUCCEEDED(Real()->GetLightEnable(slot, &enabled)) && enabled)
                lighting.enabledSlots.push_back(static_cast<int>(slot));
        }
        if (!lighting.enabledSlots.empty())
            Real()->GetLight(static_cast<DWORD>(lighting.enabledSlots[0]), &lighting.firstSlot);
        atDraws.push_back(lighting);
    });
    Real()->BeginScene();
    app->RealRenderSkyPass();
    Real()->EndScene();
    Device().SetListener(nullptr);

    ASSERT_FALSE(atDraws.empty()) << "the skybox is found and drawn by the pass";
    for (const Lighting& lighting : atDraws) {
        // Exactly one slot may be on, the first light's own index. The light in it must match that
        // light in type, diffuse colour and position, compared byte for byte.
        EXPECT_EQ(lighting.enabledSlots, std::vector<int>{first->GetIndex()});
        const D3DLIGHT9& light = first->GetLight();
        EXPECT_EQ(lighting.firstSlot.Type, light.Type) << "the light in that slot is the first light";
        EXPECT_EQ(std::memcmp(&lighting.firstSlot.Diffuse, &light.Diffuse, sizeof(D3DCOLORVALUE)), 0);
        EXPECT_EQ(std::memcmp(&lighting.firstSlot.Position, &light.Position, sizeof(D3DVECTOR)), 0);
    }
}

TEST_F(SkyScene, AHalosOpacityFollowsItsDistanceFromTheSceneCamera)
{
    auto app = BuildApp();
    *app->m_Tuning.GetLiveValue("LightHalo.DisappearDist") = 10.0f;
    *app->m_Tuning.GetLiveValue("LightHalo.StartDisappearDist") = 30.0f;
    // The live distances of 10 and 30 are set before the first draw, which reads them.
    app->RealInitLightHalos();
    ASSERT_GE(app->m_LightHalos.size(), 2u);
    Scene* scene = app->m_pMainScene;
    // The root update gives the halos their world positions before one is read.
    scene->GetRoot()->Update();
    GeomObject* halo = app->m_LightHalos[0];
    // diffuseOf reads mesh 0, so the halo needs a mesh. The lambda gives nullptr for a mesh
    // without a material or with some other map in the diffuse slot.
    ASSERT_GT(halo->GetNumMeshes(), 0u);
    const auto diffuseOf = [](GeomObject* object) {
        Material* material = object->GetMesh(0)->GetMaterial();
        return material ? dynamic_cast<DiffuseMap*>(material->GetEffect().GetMap(MapDiffuse)) : nullptr;
    };
    DiffuseMap* diffuse = diffuseOf(halo);
    ASSERT_NE(diffuse, nullptr);
    const D3DXVECTOR3 at(*halo->GetPosition());
    // The camera stands on the halo and looks up +y; below, only its world matrix moves, along z
    // by each distance.
    Camera* eye = AddLookingCamera(scene, "HaloEye", at, at + D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    scene->SetCamera(eye);

    struct Case
    {
        float distance;
        BYTE opacity;
    };
    // With 10 and 30, a distance of 20 gives (20 - 10) / (30 - 10) = 0.5, and 0.5 of 255 shows as
    // opacity 127. Distances of 10 and below give 0, and 30 and beyond give 255.
    const Case cases[] = {{0.0f, 0}, {5.0f, 0}, {10.0f, 0}, {20.0f, 127}, {30.0f, 255}, {500.0f, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        D3DXMATRIX placed;
        D3DXMatrixTranslation(&placed, at.x, at.y, at.z + c.distance);
        eye->SetWorldMatrix(placed);
        Real()->BeginScene();
        app->RealRenderLightHalos();
        Real()->EndScene();
        EXPECT_EQ(diffuse->GetOpacity(), c.opacity);
    }

    // Each halo fades by its own distance, in its own material: the farthest from the first.
    GeomObject* other = nullptr;
    float farthest = 0.0f;
    // The farthest halo that has a diffuse map is picked. At 12 units or more it fades at least
    // (12 - 10) / 20 = 0.1, so its opacity is above 0, while the first halo, under the camera,
    // stays at 0.
    for (GeomObject* candidate : app->m_LightHalos) {
        const D3DXVECTOR3 offset = *candidate->GetPosition() - at;
        if (D3DXVec3Length(&offset) > farthest && diffuseOf(candidate)) {
            farthest = D3DXVec3Length(&offset);
            other = candidate;
        }
    }
    ASSERT_GT(farthest, 12.0f) << "the halos stand apart";
    D3DXMATRIX placed;
    D3DXMatrixTranslation(&placed, at.x, at.y, at.z);
    eye->SetWorldMatrix(placed);
    Real()->BeginScene();
    app->RealRenderLightHalos();
    Real()->EndScene();
    EXPECT_EQ(diffuse->GetOpacity(), 0);
    EXPECT_GT(diffuseOf(other)->GetOpacity(), 0) << other->GetName() << " at " << farthest;
}

TEST_F(SkyScene, WithoutItsCentreAStarKeepsTheLoadedDirectionAndAtSpeedZeroItStaysUp)
{
    auto app = BuildApp();
    Scene* scene = app->m_pMainScene;
    GeomObject* centre = scene->FindGeomObject("Dummy_FallingStar_center01");
    ASSERT_NE(centre, nullptr);
    const D3DXMATRIX loaded = centre->GetLocalMatrix();
    // The centre dummy is taken out before InitFallingStar, which logs the failed lookup and still
    // sets up the star.
    scene->RemoveObject(centre);
    LogWatch log;
    app->RealInitFallingStar();
    EXPECT_TRUE(log.Contains("FAILED to find geomobject Dummy_FallingStar_center01 in scene\n")) << log.Text();
    GeomObject* star = scene->FindGeomObject("Dummy_FallingStar01");
    GeomObject* streak = scene->FindGeomObject("FallingStar01");
    ASSERT_TRUE(star && streak && app->m_pFallingStarModifier);
    CRotationModifier& swing = *app->m_pFallingStarModifier;

    // A fixed seed keeps the random draws of the rounds the same on every run.
    std::srand(11);
    for (int round = 0; round < 6; ++round) {
        app->m_FallingStarTimer.SetTime(0.0f);
        app->RealUpdateFallingStar();
        ASSERT_TRUE(app->m_bFallingStarActive) << round;
        // The removed centre's loaded matrix is compared byte for byte, so no flight may change
        // it.
        EXPECT_TRUE(SameMatrix(centre->GetLocalMatrix(), loaded)) << "the direction stays, round " << round;
        // 2.1 radians is past the end of the arc, so the next update ends the flight.
        swing.SetAngle(2.1f);
        swing.Apply(star);
        app->RealUpdateFallingStar();
        EXPECT_FALSE(app->m_bFallingStarActive) << round;
    }

    // A star in flight when the speed becomes 0 stays up whatever its clock says.
    app->m_FallingStarTimer.SetTime(0.0f);
    app->RealUpdateFallingStar();
    ASSERT_TRUE(app->m_bFallingStarActive);
    swing.SetAngle(1.0f);
    // The star is in flight at 1 radian when the speed is set to 0.
    swing.Apply(star);
    *app->m_Tuning.GetLiveValue("FallingStar.Speed") = 0.0f;
    // The live value is written first and then announced, so what reacts to the change reads the
    // new speed, and the modifier stops.
    app->m_Tuning.NotifyChanged("FallingStar.Speed");
    EXPECT_TRUE(swing.IsStopped());
    // Though 2.5 radians, past the arc's end, is set, the stopped modifier's angle reads back near
    // 1.0 after the applies, and every update keeps the star up and visible.
    swing.SetAngle(2.5f);
    for (int frame = 0; frame < 10; ++frame) {
        swing.Apply(star);
        app->RealUpdateFallingStar();
        ASSERT_TRUE(app->m_bFallingStarActive) << frame;
        EXPECT_TRUE(streak->IsVisible()) << frame;
    }
    EXPECT_NEAR(swing.GetAngle(), 1.0f, 1e-2f) << "the angle keeps its last value";

    *app->m_Tuning.GetLiveValue("FallingStar.Speed") = -2.0f;
    app->m_Tuning.NotifyChanged("FallingStar.Speed");
    // Once the speed of -2 is announced the modifier moves again, and 2.2 radians ends the arc.
    swing.SetAngle(2.2f);
    swing.Apply(star);
    app->RealUpdateFallingStar();
    EXPECT_FALSE(app->m_bFallingStarActive) << "moving again, the star ends its arc";
}

TEST_F(SkyScene, WithTheStarsSwitchedOffTheGradientAndTheMoonAreStillDrawn)
{
    auto app = BuildApp();
    Scene* scene = app->m_pMainScene;
    GeomObject* moon = scene->FindGeomObject("Moon01");
    ASSERT_NE(moon, nullptr);
    // The root update gives the moon its world position, and the camera at (0, 0, 2) then looks at
    // it, which puts the moon at the centre of the view.
    scene->GetRoot()->Update();
    const D3DXVECTOR3 moonAt(*moon->GetPosition());
    scene->SetCamera(AddLookingCamera(scene, "MoonEye", D3DXVECTOR3(0.0f, 0.0f, 2.0f), moonAt));
    app->m_bStarrySkyEnabled = false;

    TeachCacheTheDeviceStates();
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Real()->BeginScene();
    app->RealRenderSkyPass();
    Real()->EndScene();

    // At the centre pixel, 128 by 128, each of the three channels must be over 120.
    const std::uint32_t centre = SharedRealDevice().BackBufferPixel(128, 128);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_GT(Channel(centre, channel), 120) << "the moon fills the middle: " << std::hex << centre;
    // The stand-in's gradient lies below the horizon, which crosses the view 34 rows under the moon.
    unsigned sky = 0;
    // Rows 176 to 240 and columns 0 to 240, in steps of 16, give 5 by 16 = 80 samples. Every one
    // must be lit, with channel 0 at least as high as channel 2.
    for (UINT y = 176; y < 256; y += 16)
        for (UINT x = 0; x < 256; x += 16) {
            const std::uint32_t pixel = SharedRealDevice().BackBufferPixel(x, y);
            sky += IsLit(pixel) && Channel(pixel, 0) >= Channel(pixel, 2);
        }
    EXPECT_EQ(sky, 80u) << "the blue gradient covers the view below the horizon";
}

namespace {

// The back buffer's pixels, row by row.
std::vector<std::uint32_t> BackBufferPixels(IDirect3DDevice9* device)
{
    // GetBackBuffer adds a reference, which is released once the pixels are read; a failure gives
    // an empty vector.
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        return {};
    std::vector<std::uint32_t> pixels = SharedRealDevice().ReadPixels(backBuffer);
    backBuffer->Release();
    return pixels;
}

// Saves the back buffer as a PNG for a person to look at; the D3DX result.
HRESULT SaveBackBuffer(IDirect3DDevice9* device, const char* path)
{
    // The back buffer is copied to system memory first and then saved. The copy is released on
    // either path, and the first failing result is returned.
    IDirect3DSurface9* copy = nullptr;
    HRESULT result = CopyBackBufferToSystemMemory(device, &copy);
    if (SUCCEEDED(result))
        result = D3DXSaveSurfaceToFileA(path, D3DXIFF_PNG, copy, nullptr, nullptr);
    ReleaseAndClear(copy);
    return result;
}

// Where two pictures differ: the count, and how many of those lie in the upper half.
struct Difference
{
    unsigned pixels = 0;
    unsigned upperHalf = 0;
};

// Only the pixels that both pictures hold are compared, with the alpha masked off. Pixel i lies in
// row i / width and counts as upper when that row is in the first half: with width 256 and 65536
// pixels, that is rows 0 to 127, so i below 32768.
Difference Compare(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, UINT width)
{
    Difference difference;
    const std::size_t count = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i)
        if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF)) {
            ++difference.pixels;
            difference.upperHalf += i / width < count / width / 2;
        }
    return difference;
}

} // namespace

TEST_F(SkyScene, AFramesPictureShowsTheStarsTheMoonAndTheBackdrops)
{
    // A fixed night, as a testing-mode run has: the sky clock stands still.
    PinnedSky night(PinnedSky::FromDate(2026, 1, 15, 22, 0, 0));
    // With SkyPictureApp, BuildScene sets up the starry sky and the backdrops for real.
    auto app = std::make_unique<SkyPictureApp>();
    app->SetDefaultSettings();
    app->SetIntSetting("DisableSound", 1);
    app->m_pd3dDevice = &Device();
    Real()->GetDeviceCaps(&app->m_d3dCaps);
    // The log is watched across BuildScene, so a failed read of the star catalogue shows up.
    LogWatch log;
    app->BuildScene();
    AddSkyDisc(*app);
    ASSERT_FALSE(log.Contains("FAILED to open star catalogue")) << log.Text();
    ASSERT_TRUE(app->m_StarrySky.IsInitialised()) << log.Text();
    ASSERT_GT(app->m_StarrySky.GetStarCount(), 1000u);
    ASSERT_NE(app->m_StarrySky.GetMaterial(), nullptr);
    ASSERT_EQ(app->m_Backgrounds.size(), 3u);
    Scene* scene = app->m_pMainScene;
    Camera* main = scene->FindCamera("MainCamera01");
    ASSERT_NE(main, nullptr);
    scene->SetCamera(main);

    // Each frame clears to opaque black, runs a whole Update between BeginScene and EndScene, and
    // returns the back buffer.
    const auto frame = [&]() {
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Real()->BeginScene();
        app->Update();
        Real()->EndScene();
        return BackBufferPixels(Real());
    };
    frame();
    const std::vector<std::uint32_t> whole = frame();
    ASSERT_EQ(whole.size(), 256u * 256u);
    EXPECT_EQ(SaveBackBuffer(Real(), "SkyPicture.png"), D3D_OK) << "the picture for a person to open";

    // The moon and the backdrops, each by the pixels that change when it alone is left out.
    GeomObject* moon = app->m_pSkyMoon;
    ASSERT_NE(moon, nullptr);
    // The moon is left out by clearing m_pSkyMoon, and it stays null while the backdrops are
    // cleared too. So withoutBackdrops lacks both, and comparing it with withoutMoon leaves only
    // the backdrops' pixels.
    app->m_pSkyMoon = nullptr;
    const std::vector<std::uint32_t> withoutMoon = frame();
    const std::vector<GeomObject*> backdrops = app->m_Backgrounds;
    app->m_Backgrounds.clear();
    const std::vector<std::uint32_t> withoutBackdrops = frame();
    app->m_Backgrounds = backdrops;
    // The moon and the backdrops are restored before the star frame, so that frame differs from
    // whole by the stars alone.
    app->m_pSkyMoon = moon;
    // The stand-in's horizon dome is drawn after the stars and leaves the sky above it open.
    ASSERT_NE(app->m_pSkyGradient, nullptr);
    app->m_bStarrySkyEnabled = false;
    const std::vector<std::uint32_t> withoutStars = frame();
    app->m_bStarrySkyEnabled = true;

    // Stars are counted in the upper half only, and every changed pixel of the moon must lie
    // there.
    const Difference stars = Compare(whole, withoutStars, 256);
    const Difference moonPixels = Compare(whole, withoutMoon, 256);
    const Difference backdropPixels = Compare(withoutMoon, withoutBackdrops, 256);
    EXPECT_GT(stars.upperHalf, 10u) << "stars in the sky";
    EXPECT_GT(moonPixels.pixels, 20u) << "the moon";
    EXPECT_EQ(moonPixels.upperHalf, moonPixels.pixels) << "the moon stands in the sky";
    EXPECT_GT(backdropPixels.pixels, 20u) << "the backdrops behind the scene";
}

TEST_F(SkyScene, TheMilkyWayRingsTheGalacticPoleOfThePlacedStars)
{
    auto app = std::make_unique<SkyPictureApp>();
    app->SetDefaultSettings();
    app->SetIntSetting("DisableSound", 1);
    app->m_pd3dDevice = &Device();
    Real()->GetDeviceCaps(&app->m_d3dCaps);
    app->BuildScene();
    // BuildScene of SkyPictureApp initialises the starry sky, and Update(0.0f) then places the
    // stars.
    ASSERT_TRUE(app->m_StarrySky.IsInitialised());
    app->m_StarrySky.Update(0.0f);

    // Where the sky puts a catalogue star at the galactic north pole (J2000 declination
    // 27.12825°, right ascension 192.85948°, turned by the sidereal angle of J2000.0 as every
    // catalogue star is), as a direction from the observer.
    const D3DXVECTOR3 catalogue = SkyDirection(27.12825f, 192.85948f - 280.46061837f);
    D3DXVECTOR3 pole;
    // TransformNormal applies only the rotation part of the star world matrix, and the result is
    // normalised into a unit direction.
    D3DXVec3TransformNormal(&pole, &catalogue, &app->m_StarrySky.GetStarWorldMatrix());
    D3DXVec3Normalize(&pole, &pole);

    // The ring's band is 12° to either side of its circle: seen from the observer, every vertex
    // of its three arcs lies within that of the plane square to the pole, and the band reaches
    // both edges.
    const std::vector<GeomObject*>& arcs = app->m_StarrySky.GetSpaceObjects();
    ASSERT_EQ(arcs.size(), 3u);
    // sin 12 degrees is about 0.208. A unit direction's dot product with the pole is the sine of
    // its angle off the plane square to the pole.
    const float edge = std::sin(12.0f * D3DX_PI / 180.0f);
    float highest = -1.0f;
    float lowest = 1.0f;
    std::size_t vertices = 0;
    for (GeomObject* arc : arcs)
        for (unsigned m = 0; m < arc->GetNumMeshes(); ++m) {
            const Mesh* mesh = arc->GetMesh(m);
            const std::vector<BYTE>& bytes = mesh->GetVertices();
            // The size check keeps the reads below inside the vertex bytes.
            ASSERT_GE(bytes.size(), static_cast<std::size_t>(mesh->GetVertexCount()) * mesh->GetStride());
            for (UINT v = 0; v < mesh->GetVertexCount(); ++v) {
                D3DXVECTOR3 local;
                // The first 12 bytes of each vertex are read as its position.
                std::memcpy(&local, bytes.data() + static_cast<std::size_t>(v) * mesh->GetStride(), sizeof(local));
                D3DXVECTOR3 seen;
                // Each vertex is turned by its own arc's local matrix and normalised, and its dot
                // product with the pole goes into the highest and lowest seen.
                D3DXVec3TransformNormal(&seen, &local, &arc->GetLocalMatrix());
                D3DXVec3Normalize(&seen, &seen);
                const float across = D3DXVec3Dot(&seen, &pole);
                highest = std::max(highest, across);
                lowest = std::min(lowest, across);
                ++vertices;
            }
        }
    ASSERT_GT(vertices, 0u);
    EXPECT_NEAR(highest, edge, 0.01f) << "the band's edge towards the galactic north pole";
    EXPECT_NEAR(lowest, -edge, 0.01f) << "the band's edge towards the south pole";
}
