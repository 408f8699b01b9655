// The second, fogged render of the surroundings: its fog colour read from the "Fog." leaves,
// clamped and rounded as the scene fog's colour is, and its static camera, a copy of the scene
// camera made on the first call, current while the call lasts.
#include "RecordingSceneApp.h"

#include "Engine/Camera.h"
#include "Engine/Scene.h"
#include "SharedDeviceTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class EnvironmentApp : public RecordingSceneApp
{
public:
    void InitFog() override { COstrevaneApp::InitFog(); }
    // What the sky step sees of the scene camera while the environment is drawn.
    void RenderSkyPass() override
    {
        RecordingSceneApp::RenderSkyPass();
        const Camera* camera = m_pMainScene->GetCamera();
        skyCamera = camera;
        if (camera) {
            skyCameraName = camera->GetName();
            skyFov = camera->GetFov();
            skyNear = camera->GetNearPlane();
            skyFar = camera->GetFarPlane();
            skyAspect = camera->GetAspect();
        }
    }

    const Camera* skyCamera = nullptr;
    std::string skyCameraName;
    float skyFov = 0.0f;
    float skyNear = 0.0f;
    float skyFar = 0.0f;
    float skyAspect = 0.0f;
};

class EnvironmentRender : public SharedDeviceTest
{
protected:
    EnvironmentRender() : SharedDeviceTest(256, 256) {}

    std::unique_ptr<EnvironmentApp> MakeApp()
    {
        auto app = std::make_unique<EnvironmentApp>();
        app->SetDefaultSettings();
        app->SetIntSetting("DisableSound", 1);
        app->m_pd3dDevice = &Device();
        app->m_pMainScene = new Scene(&Device());
        return app;
    }
};

} // namespace

// Each colour component becomes a byte the same way on both paths: 0 at or below 0, 255 at or
// above 1, else rounded.
TEST_F(EnvironmentRender, TheFogColourIsClampedAndRoundedLikeTheSceneFog)
{
    struct Case
    {
        const char* rule;
        float value;
        DWORD byte;
    };
    const Case cases[] = {
        {"above 1 is full, not wrapped", 1.2f, 0xFF},
        {"below 0 is none, not wrapped", -0.1f, 0x00},
        {"a half rounds up", 0.5f, 0x80},
        {"just below 1 rounds to full", 0.999f, 0xFF},
        {"a small value rounds to the nearest", 0.003f, 0x01},
        {"1 is full", 1.0f, 0xFF},
        {"0 is none", 0.0f, 0x00},
        {"the shipped blue", 0.05f, 0x0D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        auto app = MakeApp();
        for (const char* path : {"Fog.ColorR", "Fog.ColorG", "Fog.ColorB", "Fog.Color.r", "Fog.Color.g", "Fog.Color.b"})
            *app->m_Tuning.GetLiveValue(path) = c.value;
        const FogSettings environment = app->ReadFogSettings("Fog.");
        EXPECT_EQ(environment.colour, 0xFF000000u | c.byte << 16 | c.byte << 8 | c.byte)
            << std::hex << environment.colour;
        app->InitFog();
        EXPECT_EQ(app->m_SceneFog.colour, environment.colour) << "the scene fog packs the same colour";
    }
}

TEST_F(EnvironmentRender, TheStaticCameraCopiesTheSceneCameraAndIsCurrentOnlyDuringTheCall)
{
    auto app = MakeApp();
    auto* own = new Camera(std::string("MainCamera01"));
    own->SetFov(0.7f);
    own->SetNearPlane(0.25f);
    own->SetFarPlane(321.0f);
    own->SetAspect(1.5f);
    ASSERT_TRUE(app->m_pMainScene->AddObject(own));
    app->m_pMainScene->SetCamera(own);

    Real()->BeginScene();
    app->RenderEnvironment();
    Real()->EndScene();

    ASSERT_NE(app->skyCamera, nullptr);
    EXPECT_NE(app->skyCamera, own) << "the sky step ran with the static camera";
    EXPECT_EQ(app->skyCameraName, "MainCamera01");
    EXPECT_FLOAT_EQ(app->skyFov, 0.7f);
    EXPECT_FLOAT_EQ(app->skyNear, 0.25f);
    EXPECT_FLOAT_EQ(app->skyFar, 321.0f);
    EXPECT_FLOAT_EQ(app->skyAspect, 1.5f);
    EXPECT_EQ(app->m_pMainScene->GetCamera(), own) << "the scene's own camera is put back";
}
