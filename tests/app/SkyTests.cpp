// The night sky of the scene application on the kit's shared device, over the stand-in scene's
// packs in the working folder: the sky pass leaves the projection, the save level and the sky
// objects as it found them, picks up a late falling star and draws a loaded skybox; the
// backdrops leave the name table and are still drawn; the halos fade with distance and read
// their distances once; the falling star waits, flies and hides.
#include "RecordingSceneApp.h"

#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiskStorage.h"
#include "Engine/GeomObject.h"
#include "Engine/MainStorage.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "SharedDeviceTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The recording application with the real sky steps callable and their state visible.
class SkySceneApp : public RecordingSceneApp
{
public:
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
    using COstrevaneApp::m_pSkyScene;
};

// The stand-in packs in the test's working folder, found before the embedded ones while it lives.
class StandInPacks
{
public:
    StandInPacks()
    {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        m_Folder.SetPath(std::string(folder) + "\\sky");
        Storage::GetMainStorage()->AddStorage(&m_Folder, true);
    }
    ~StandInPacks() { Storage::GetMainStorage()->RemoveStorage(&m_Folder); }

private:
    Storage::CDiskStorage m_Folder;
};

// The skybox pack in the working folder's "skybox" subfolder while it lives.
class SkyboxPack
{
public:
    SkyboxPack()
    {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        m_Folder.SetPath(std::string(folder) + "\\skybox");
        Storage::GetMainStorage()->AddStorage(&m_Folder, true);
    }
    ~SkyboxPack() { Storage::GetMainStorage()->RemoveStorage(&m_Folder); }

private:
    Storage::CDiskStorage m_Folder;
};

class SkyScene : public SharedDeviceTest
{
protected:
    SkyScene() : SharedDeviceTest(256, 256) {}

    std::unique_ptr<SkySceneApp> BuildApp()
    {
        auto app = std::make_unique<SkySceneApp>();
        app->SetDefaultSettings();
        app->SetIntSetting("DisableSound", 1);
        app->m_pd3dDevice = &Device();
        Real()->GetDeviceCaps(&app->m_d3dCaps);
        app->BuildScene();
        app->calls.clear();
        return app;
    }

    static bool InQueue(Scene* scene, GeomObject* object)
    {
        const auto& parts = scene->GetRenderQueue().GetParts();
        return std::find(parts.begin(), parts.end(), object->GetPart(0)) != parts.end();
    }

    StandInPacks m_Packs;
};

bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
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
    ASSERT_TRUE(InQueue(scene, fallingStar));

    for (bool starsOn : {true, false}) {
        app->m_bStarrySkyEnabled = starsOn;
        if (Camera* camera = scene->GetCamera())
            camera->Apply();
        const D3DXMATRIX projection(*Manager().CachedTransform(D3DTS_PROJECTION));
        const int level = Manager().GetSaveLevel();
        Real()->BeginScene();
        app->RealRenderSkyPass();
        Real()->EndScene();
        EXPECT_EQ(Manager().GetSaveLevel(), level) << "stars " << starsOn;
        EXPECT_TRUE(SameMatrix(*Manager().CachedTransform(D3DTS_PROJECTION), projection)) << "stars " << starsOn;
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
    app->RealInitBackgrounds();
    ASSERT_EQ(app->m_Backgrounds.size(), 3u);
    EXPECT_EQ(app->m_Backgrounds[0], landscape);
    for (const char* name : {"Landscape02", "SnowBack02", "SnowBack01"})
        EXPECT_EQ(scene->FindGeomObject(name), nullptr) << name;
    for (GeomObject* backdrop : app->m_Backgrounds)
        EXPECT_FALSE(InQueue(scene, backdrop)) << backdrop->GetName();

    TeachCacheTheDeviceStates();
    Manager().SetRenderState(D3DRS_FOGENABLE, FALSE);
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Real()->BeginScene();
    scene->GetRoot()->Update();
    if (Camera* camera = scene->GetCamera())
        camera->Apply();
    app->RealRenderBackgrounds();
    Real()->EndScene();
    unsigned drawn = 0;
    for (UINT y = 0; y < 256; y += 8)
        for (UINT x = 0; x < 256; x += 8)
            drawn += (SharedRealDevice().BackBufferPixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(drawn, 0u) << "the backdrops are drawn though no longer found by name";
}

TEST_F(SkyScene, HalosFadeLinearlyBetweenTheDistancesReadOnce)
{
    SkySceneApp app;
    app.m_LightHaloDisappearDist = 10.0f;
    app.m_LightHaloStartDisappearDist = 25.0f;
    struct Case
    {
        float distance;
        float fade;
    };
    const Case cases[] = {{0.0f, 0.0f}, {9.99f, 0.0f}, {10.0f, 0.0f}, {17.5f, 0.5f}, {25.0f, 1.0f}, {400.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(app.LightHaloFade(c.distance), c.fade) << "distance " << c.distance;
    app.m_LightHaloStartDisappearDist = 10.0f;
    EXPECT_FLOAT_EQ(app.LightHaloFade(9.0f), 0.0f) << "equal distances: transparent below";
    EXPECT_FLOAT_EQ(app.LightHaloFade(10.0f), 1.0f) << "equal distances: opaque from there";

    auto built = BuildApp();
    built->RealInitLightHalos();
    EXPECT_FALSE(built->m_LightHalos.empty());
    for (GeomObject* halo : built->m_LightHalos) {
        EXPECT_EQ(built->m_pMainScene->FindGeomObject(halo->GetName()), nullptr) << halo->GetName();
        EXPECT_FALSE(InQueue(built->m_pMainScene, halo)) << halo->GetName();
    }
    const int level = Manager().GetSaveLevel();
    Real()->BeginScene();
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
    app->RealInitFallingStar();
    GeomObject* star = app->m_pMainScene->FindGeomObject("Dummy_FallingStar01");
    GeomObject* streak = app->m_pMainScene->FindGeomObject("FallingStar01");
    ASSERT_TRUE(star && streak && app->m_pFallingStarModifier);
    EXPECT_FALSE(streak->IsVisible()) << "the star starts hidden";
    EXPECT_EQ(app->m_pFallingStarModifier->GetAxis(), 0);
    EXPECT_EQ(app->m_pFallingStarModifier->GetMode(), 0);

    app->m_FallingStarDelayMin = 15.0f;
    app->m_FallingStarDelayMax = 15.0f;
    app->m_FallingStarAngleMin = 50.0f;
    app->m_FallingStarAngleMax = 80.0f;
    bool sides[2] = {false, false};
    std::srand(7);
    for (int round = 0; round < 12; ++round) {
        app->m_FallingStarTimer.SetTime(0.0f);
        app->RealUpdateFallingStar();
        ASSERT_TRUE(app->m_bFallingStarActive) << round;
        EXPECT_TRUE(streak->IsVisible());
        const D3DXMATRIX& tilt = star->GetLocalMatrix();
        const float degrees = std::atan2(tilt._12, tilt._11) * 57.29578f;
        EXPECT_GE(std::fabs(degrees), 50.0f - 1e-3f) << round;
        EXPECT_LE(std::fabs(degrees), 80.0f + 1e-3f) << round;
        sides[degrees > 0.0f] = true;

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
    SkyboxPack skybox;
    auto app = BuildApp();
    LogWatch log;
    ASSERT_TRUE(app->LoadSkybox()) << log.Text();
    EXPECT_TRUE(log.Contains("Loading Skybox2048.sss\n")) << log.Text();
    EXPECT_FALSE(log.Contains("FAILED to find skybox object.\n")) << log.Text();

    TeachCacheTheDeviceStates();
    app->m_bStarrySkyEnabled = false;
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Real()->BeginScene();
    app->RealRenderSkyPass();
    Real()->EndScene();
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
    EXPECT_FALSE(app->LoadSkybox());
    EXPECT_TRUE(log.Contains("Loading Skybox2048.sss\n")) << log.Text();
    EXPECT_TRUE(log.Contains("FAILED to find skybox object.\n")) << log.Text();
    EXPECT_EQ(app->FindSkybox(), false) << "the lookup-only variant finds nothing either";
    const std::size_t before = app->m_Backgrounds.size();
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
    scene->RemoveObject(fallingStar);
    scene->RemoveObject(moon);
    moon->SetVisible(true, true);

    Real()->BeginScene();
    app->RealRenderSkyPass();
    ASSERT_TRUE(scene->AddObject(fallingStar));
    ASSERT_TRUE(scene->AddObject(moon));
    EXPECT_TRUE(InQueue(scene, fallingStar));
    app->RealRenderSkyPass();
    Real()->EndScene();
    EXPECT_FALSE(InQueue(scene, fallingStar)) << "found by the next pass";
    EXPECT_TRUE(moon->IsVisible()) << "the moon looked up once and missed is left alone";
}
