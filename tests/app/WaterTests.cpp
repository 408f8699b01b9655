// The water's set-up on the kit's shared device over the stand-in scene: the water mode as a
// table, "Water01" taken out of the scene with the mirror objects, the two object lists and the
// reflection's callbacks; in mode 0 a water is made but nothing else changes and no water pass
// runs; without render targets the water draws the pond itself with the simple water's mix.
#include "RecordingSceneApp.h"

#include "Engine/Camera.h"
#include "Engine/DiskStorage.h"
#include "Engine/GeomObject.h"
#include "Engine/MainStorage.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "SharedDeviceTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The application with the water's real set-up.
class WaterApp : public RecordingSceneApp
{
public:
    void InitWater() override { COstrevaneApp::InitWater(); }
    void UpdateWaterFog() override { COstrevaneApp::UpdateWaterFog(); }
    void RenderWaterTextures(Camera* camera) override { COstrevaneApp::RenderWaterTextures(camera); }
    void RenderWaterSurface(float r, float g, float b) override { COstrevaneApp::RenderWaterSurface(r, g, b); }
    using COstrevaneApp::RenderEnvironment;
    void RenderSkyPass() override { ++skyPasses; }
    void RenderLightHalos() override { ++haloPasses; }

    using COstrevaneApp::GetWaterMode;
    using COstrevaneApp::m_pWater;
    int skyPasses = 0;
    int haloPasses = 0;
};

class WaterSetup : public SharedDeviceTest
{
protected:
    WaterSetup() : SharedDeviceTest(256, 256) {}

    std::unique_ptr<WaterApp> MakeApp()
    {
        auto app = std::make_unique<WaterApp>();
        app->SetDefaultSettings();
        app->SetIntSetting("DisableSound", 1);
        app->m_pd3dDevice = &Device();
        Real()->GetDeviceCaps(&app->m_d3dCaps);
        return app;
    }

    // The stand-in scene from the working folder's "sky" subfolder, found before the embedded
    // packs while it loads.
    void LoadStandInScene(WaterApp& app)
    {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        Storage::CDiskStorage packs;
        packs.SetPath(std::string(folder) + "\\sky");
        Storage::GetMainStorage()->AddStorage(&packs, true);
        app.m_pMainScene = new Scene(&Device());
        const bool loaded = app.m_pMainScene->LoadScene("Ostrevane.SSS", nullptr);
        Storage::GetMainStorage()->RemoveStorage(&packs);
        ASSERT_TRUE(loaded);
    }
};

TEST_F(WaterSetup, WaterModeFollowsPixelShaderAndQuality)
{
    struct Case
    {
        DWORD pixelShader;
        int quality;
        int mode;
    };
    const Case cases[] = {
        {D3DPS_VERSION(1, 4), 4, 0}, {D3DPS_VERSION(2, 0), 0, 1}, {D3DPS_VERSION(2, 0), 2, 1},
        {D3DPS_VERSION(2, 0), 3, 2}, {D3DPS_VERSION(3, 0), 4, 2}, {D3DPS_VERSION(2, 0), 5, 0},
        {D3DPS_VERSION(2, 0), -1, 0},
    };
    auto app = MakeApp();
    for (const Case& c : cases) {
        app->m_d3dCaps.PixelShaderVersion = c.pixelShader;
        app->SetIntSetting("GraphicsQuality", c.quality);
        EXPECT_EQ(app->GetWaterMode(), c.mode) << "pixel shader " << std::hex << c.pixelShader << std::dec
                                               << ", quality " << c.quality;
    }
}

TEST_F(WaterSetup, ShaderWaterTakesThePondAndMirrorsOutOfTheSceneAndFillsItsLists)
{
    auto app = MakeApp();
    LoadStandInScene(*app);
    app->m_WaterMode = 2;
    app->InitWater();
    ASSERT_NE(app->m_pWater, nullptr);
    ShallowWater& water = *app->m_pWater;
    EXPECT_EQ(water.m_nWaterMode, 2);
    EXPECT_EQ(app->m_pMainScene->FindGeomObject("Water01"), nullptr) << "drawn only by the water";
    EXPECT_EQ(app->m_pMainScene->FindGeomObject("Water01_mirror"), nullptr);
    EXPECT_NE(water.m_pWaterObject, nullptr);
    EXPECT_EQ(water.m_BeforeReflection.size(), 1u);
    EXPECT_EQ(water.m_AfterReflection.size(), 1u);
    water.m_BeforeReflection.front()();
    water.m_AfterReflection.front()();
    EXPECT_EQ(app->skyPasses, 1);
    EXPECT_EQ(app->haloPasses, 1);
    std::vector<std::string> under;
    for (const auto& entry : water.m_UnderWaterList)
        under.push_back(entry->GetObject()->GetName());
    EXPECT_EQ(under, (std::vector<std::string>{"Landscape01", "Landscape02", "Boat01"})) << "the list's order";
    EXPECT_EQ(water.m_Pond.m_UnderwaterObjects.size(), under.size());
    EXPECT_FALSE(water.m_AboveWaterQueue.GetParts().empty()) << "the house, ground and firs are reflected";
    EXPECT_TRUE(water.GetReflectionTarget().IsValid());
    app->ReleaseRenderTargets();
    EXPECT_EQ(app->m_pWater, nullptr);
}

// One frame of the water over the stand-in scene from the pack's camera: the reflection holds
// the mirrored scene (not only its clear colour), the refraction what lies under the pond, and
// the pond is drawn into the frame, saved as "water_frame.png".
TEST_F(WaterSetup, AFrameRendersBothTexturesAndDrawsThePond)
{
    auto app = MakeApp();
    LoadStandInScene(*app);
    app->m_WaterMode = 2;
    *app->m_Tuning.RegisterParameter(256.0f, "Water.ReflectionTexture.Hi.Width") = 256.0f;
    *app->m_Tuning.RegisterParameter(256.0f, "Water.ReflectionTexture.Hi.Height") = 256.0f;
    *app->m_Tuning.RegisterParameter(256.0f, "Water.RefractionTexture.Hi.Width") = 256.0f;
    *app->m_Tuning.RegisterParameter(256.0f, "Water.RefractionTexture.Hi.Height") = 256.0f;
    LogWatch setUp;
    app->InitWater();
    ASSERT_NE(app->m_pWater, nullptr);
    ASSERT_EQ(app->m_pWater->m_nWaterMode, 2) << setUp.Text();
    Camera* camera = app->m_pMainScene->GetCamera();
    ASSERT_NE(camera, nullptr);
    LogWatch log;
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(Real()->BeginScene(), D3D_OK);
    app->UpdateWaterFog();
    app->RenderWaterTextures(camera);
    camera->Apply();
    app->RenderWaterSurface(0.0f, 0.0f, 0.0f);
    Real()->EndScene();
    EXPECT_TRUE(log.Contains("Using prebuilt effect Japanesewater.fx.7.fxo")) << log.Text();
    EXPECT_EQ(app->skyPasses, 1) << "the sky before the reflected objects";
    EXPECT_EQ(app->haloPasses, 1) << "the halos after them";

    const std::vector<std::uint32_t> reflection = Pixels(app->m_pWater->GetReflectionTarget().GetTexture());
    ASSERT_FALSE(reflection.empty());
    int drawn = 0;
    for (std::uint32_t pixel : reflection)
        drawn += (pixel & 0xFFFFFF) != (reflection.front() & 0xFFFFFF) ? 1 : 0;
    EXPECT_GT(drawn, static_cast<int>(reflection.size() / 20)) << "more than the clear colour";
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    EXPECT_EQ(D3DXSaveSurfaceToFileA("water_frame.png", D3DXIFF_PNG, backBuffer, nullptr, nullptr), D3D_OK);
    backBuffer->Release();
    Real()->SetVertexShader(nullptr);
    Real()->SetPixelShader(nullptr);
}

TEST_F(WaterSetup, ModeZeroMakesAWaterButChangesNothingElse)
{
    auto app = MakeApp();
    LoadStandInScene(*app);
    app->m_WaterMode = 0;
    app->InitWater();
    ASSERT_NE(app->m_pWater, nullptr);
    EXPECT_TRUE(app->m_bWaterEnabled);
    EXPECT_NE(app->m_pMainScene->FindGeomObject("Water01"), nullptr) << "an ordinary scene object";
    EXPECT_NE(app->m_pMainScene->FindGeomObject("Water01_mirror"), nullptr);
    EXPECT_TRUE(app->m_pWater->m_BeforeReflection.empty());
    EXPECT_TRUE(app->m_pWater->m_UnderWaterList.empty());
}

// Render targets that cannot be made leave the water in mode 0, animating the simple water's
// mix on "Water01"'s own map: the water then draws "Water01" itself, since the scene no longer
// does. A frame of the pond alone from the pack's camera, saved as "simple_water_frame.png".
TEST_F(WaterSetup, WithoutRenderTargetsTheWaterDrawsThePondWithTheMix)
{
    auto app = MakeApp();
    LoadStandInScene(*app);
    app->m_WaterMode = 2;
    for (const char* size : {"Water.ReflectionTexture.Hi.Width", "Water.ReflectionTexture.Hi.Height",
                             "Water.RefractionTexture.Hi.Width", "Water.RefractionTexture.Hi.Height"})
        *app->m_Tuning.RegisterParameter(320.0f, size) = 320.0f;
    // Every texture of the targets' size is refused (a record is noted before the scripts are read).
    Device().SetListener([this](const RecordingDevice::Record& record) {
        if (record.call == RecordingDevice::Call::CreateTexture && record.value == 320)
            Device().ScriptResult(RecordingDevice::Call::CreateTexture, E_OUTOFMEMORY, 1);
    });
    app->InitWater();
    Device().SetListener({});
    Device().ClearScripts();
    ASSERT_NE(app->m_pWater, nullptr);
    ASSERT_EQ(app->m_pWater->m_nWaterMode, 0) << "the fallback";
    GeomObject* pond = app->m_pWater->m_pSimpleWaterObject;
    ASSERT_NE(pond, nullptr);
    EXPECT_EQ(app->m_pMainScene->FindGeomObject("Water01"), nullptr) << "out of the scene's queue";
    app->m_pMainScene->GetRoot()->Update();
    Camera* camera = app->m_pMainScene->GetCamera();
    ASSERT_NE(camera, nullptr);

    for (DWORD light = 0; light < 8; ++light)
        Manager().LightEnable(light, FALSE);
    Manager().SetRenderState(D3DRS_FOGENABLE, FALSE);
    Manager().SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(Real()->BeginScene(), D3D_OK);
    camera->Apply();
    app->RenderWaterTextures(camera);
    camera->Apply();
    app->RenderWaterSurface(0.0f, 0.0f, 0.0f);
    Real()->EndScene();
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    EXPECT_EQ(D3DXSaveSurfaceToFileA("simple_water_frame.png", D3DXIFF_PNG, backBuffer, nullptr, nullptr), D3D_OK);
    const std::vector<std::uint32_t> frame = Pixels(backBuffer);
    backBuffer->Release();
    Real()->SetVertexShader(nullptr);
    Real()->SetPixelShader(nullptr);

    const D3DXMATRIX& world = pond->GetWorldMatrix();
    const D3DXVECTOR3 middle(world._41, world._42, world._43);
    const D3DVIEWPORT9 viewport = {0, 0, 256, 256, 0.0f, 1.0f};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 screen;
    D3DXVec3Project(&screen, &middle, &viewport, &camera->GetProjectionMatrix(), &camera->GetViewMatrix(), &identity);
    ASSERT_TRUE(screen.x >= 0 && screen.x < 256 && screen.y >= 0 && screen.y < 256) << screen.x << " " << screen.y;
    ASSERT_EQ(frame.size(), 256u * 256u);
    const std::uint32_t pixel = frame[static_cast<UINT>(screen.y) * 256 + static_cast<UINT>(screen.x)];
    EXPECT_NE(pixel & 0xFFFFFF, 0u) << "the pond is drawn where the camera sees it";
}

// In water mode 0 the water is made but never set up: its passes must not run, from the frame
// or from the environment render.
TEST_F(WaterSetup, ModeZeroRunsNoWaterPass)
{
    auto app = MakeApp();
    LoadStandInScene(*app);
    app->m_WaterMode = 0;
    app->InitWater();
    ASSERT_NE(app->m_pWater, nullptr);
    Camera* camera = app->m_pMainScene->GetCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(Real()->BeginScene(), D3D_OK);
    const unsigned targets = Count(RecordingDevice::Call::SetRenderTarget);
    app->RenderWaterTextures(camera);
    app->RenderWaterSurface(0.0f, 0.0f, 0.0f);
    app->RenderEnvironment();
    Real()->EndScene();
    Real()->SetVertexShader(nullptr);
    Real()->SetPixelShader(nullptr);
    EXPECT_EQ(Count(RecordingDevice::Call::SetRenderTarget), targets) << "no reflection or refraction pass";
    EXPECT_EQ(app->m_pWater->m_Pond.m_pCamera, nullptr);
    EXPECT_EQ(app->m_pMainScene->GetCamera(), camera) << "the environment render gives the camera back";
}

TEST_F(WaterSetup, NoWater01SwitchesTheWaterOff)
{
    auto app = MakeApp();
    app->m_pMainScene = new Scene(&Device());
    app->m_WaterMode = 2;
    LogWatch log;
    app->InitWater();
    EXPECT_FALSE(app->m_bWaterEnabled);
    EXPECT_EQ(app->m_pWater, nullptr);
    EXPECT_TRUE(log.Contains("FAILED to find geomobject Water01 in scene")) << log.Text();
}

} // namespace
