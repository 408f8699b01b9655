// The assembled player's projected shadows: the player's own embedded data and shipped values
// file, its scene build on the kit's recording device, one frame; what the device holds at every
// draw of the caster and of the receiver pass is read back from the device itself.
#include "OstrevaneApp.h"

#include "SharedDeviceTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AssembledPlayer : public COstrevaneApp
{
public:
    AssembledPlayer() : COstrevaneApp("/s") {}
    ~AssembledPlayer() override
    {
        // As the device-object clean-up does; the kit's device outlives the application.
        ReleaseRenderTargets();
        delete m_pMainScene;
        m_pMainScene = nullptr;
        m_pd3dDevice = nullptr;
    }
    void DrawLoadingScreen(unsigned) override {}

    using COstrevaneApp::BuildScene;
    using COstrevaneApp::m_bProjectedShadows;
    using COstrevaneApp::m_bWaterEnabled;
    using COstrevaneApp::m_d3dCaps;
    using COstrevaneApp::m_pd3dDevice;
    using COstrevaneApp::m_ShadowTarget;
    using COstrevaneApp::m_Tuning;
    using COstrevaneApp::m_WaterMode;
    using COstrevaneApp::SetDefaultSettings;
    using COstrevaneApp::Update;
};

class PlayerShadowFog : public SharedDeviceTest
{
protected:
    PlayerShadowFog() : SharedDeviceTest(256, 256) {}
};

// A device below pixel shader 2.0 gives water mode 0: the pond is an ordinary object, nothing
// turns the fog off around a water surface, and both shadow passes must turn it off themselves.
TEST_F(PlayerShadowFog, BothProjectedShadowPassesDrawWithoutFogInWaterModeZero)
{
    AssembledPlayer app;
    // As the player's start-up does before its device exists: the shipped values.
    app.m_Tuning.LoadFromResource();
    ASSERT_FLOAT_EQ(*app.m_Tuning.GetLiveValue("Shadow.Color.R"), 0.3508f) << "the shipped values file";
    app.SetDefaultSettings();
    app.SetIntSetting("GraphicsQuality", 3);
    app.SetIntSetting("ShowPeople", 1);
    app.SetIntSetting("DisableSound", 1);
    app.SetIntSetting("DisableMusic", 1);
    Device().OverrideCaps().PixelShaderVersion = D3DPS_VERSION(1, 4);
    app.m_pd3dDevice = &Device();
    Device().GetDeviceCaps(&app.m_d3dCaps);
    app.BuildScene();
    Device().RestoreCaps();
    ASSERT_EQ(app.m_WaterMode, 0);
    ASSERT_TRUE(app.m_bWaterEnabled);
    ASSERT_TRUE(app.m_bProjectedShadows);
    ASSERT_NE(app.m_ShadowTarget.GetTexture(), nullptr);
    IDirect3DSurface9* shadowSurface = nullptr;
    ASSERT_EQ(app.m_ShadowTarget.GetTexture()->GetSurfaceLevel(0, &shadowSurface), D3D_OK);
    shadowSurface->Release();

    struct Draw
    {
        bool caster;
        DWORD fog;
    };
    std::vector<Draw> draws;
    IDirect3DDevice9* real = Real();
    Device().SetListener([&](const RecordingDevice::Record& record) {
        if (record.call != RecordingDevice::Call::DrawIndexedPrimitive)
            return;
        IDirect3DSurface9* target = nullptr;
        real->GetRenderTarget(0, &target);
        if (target)
            target->Release();
        DWORD coordinates = 0, fog = 0;
        real->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX, &coordinates);
        real->GetRenderState(D3DRS_FOGENABLE, &fog);
        if (target == shadowSurface)
            draws.push_back({true, fog});
        else if (coordinates == D3DTSS_TCI_CAMERASPACEPOSITION)
            draws.push_back({false, fog});
    });
    ASSERT_EQ(real->BeginScene(), D3D_OK);
    app.Update();
    real->EndScene();
    Device().SetListener({});
    real->SetVertexShader(nullptr);
    real->SetPixelShader(nullptr);

    unsigned casters = 0, receivers = 0;
    for (const Draw& draw : draws) {
        (draw.caster ? casters : receivers) += 1;
        EXPECT_EQ(draw.fog, static_cast<DWORD>(FALSE)) << (draw.caster ? "a caster" : "a receiver") << " in fog";
    }
    EXPECT_GT(casters, 0u) << "the rope casts a shadow";
    EXPECT_GT(receivers, 0u) << "the ground and the house receive";
}

} // namespace
