#include "Engine/Material.h"
#include "MaterialTestSupport.h"

#include <algorithm>

namespace {

struct LitVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// A quad of 2 × 2 units facing the camera, textured red above and green below (eight rows, so the halves do not blend
// where it is read), lit from the left: through BasicDiffuse by one fixed-function point light, and through OmniDiffuse
// by three lights, one additive pass each after the ambient pass. Saved as "material_lighting.png".
class MaterialPictureTest : public MaterialTest
{
protected:
    // Draws every pass of the material into the viewport's half of the target.
    void DrawQuad(Material& material, DWORD left)
    {
        const LitVertex quad[4] = {{-1, 1, 0, 0, 0, -1, 0, 0},
                                   {1, 1, 0, 0, 0, -1, 1, 0},
                                   {-1, -1, 0, 0, 0, -1, 0, 1},
                                   {1, -1, 0, 0, 0, -1, 1, 1}};
        const D3DVIEWPORT9 viewport = {left, 0, 64, 64, 0.0f, 1.0f};
        Real()->SetViewport(&viewport);
        const int passes = material.GetPassCount();
        ASSERT_GT(passes, 0);
        for (int pass = 0; pass < passes; ++pass) {
            ASSERT_EQ(material.SetPass(&Device(), pass), S_OK);
            Manager().SetRenderState(D3DRS_ZENABLE, FALSE);
            // Colour only: the clear's opaque alpha stays, so the saved picture shows what is lit.
            Manager().SetRenderState(D3DRS_COLORWRITEENABLE,
                                     D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
            Real()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
            Real()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
        }
    }

    void SetLight(DWORD slot, float y)
    {
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        light.Position = {-1.0f, y, -1.0f};
        light.Range = 1.8f;
        light.Attenuation0 = 1.0f;
        Manager().SetLight(slot, &light);
        Manager().LightEnable(slot, TRUE);
        MaterialLight shaderLight;
        shaderLight.light = light;
        shaderLight.position = D3DXVECTOR4(-1.0f, y, -1.0f, 1.0f);
        shaderLight.range = 1.8f;
        shaderLight.smooth = 1.0f;
        m_Scene.lights.push_back(shaderLight);
        Manager().SetLightManager(FakeLightManager());
    }
};

TEST_F(MaterialPictureTest, LitTexturedQuadsThroughBasicAndOmniEffects)
{
    UseShippedEffects();
    std::vector<std::uint32_t> halves(8 * 8, 0xFFFF0000);
    std::fill(halves.begin() + 32, halves.end(), 0xFF00FF00);
    IDirect3DTexture9* texture = MakeTexture(8, 8, halves);
    ASSERT_NE(texture, nullptr);
    Material basic;
    basic.name = "Basic";
    basic.GetEffect().GetMap(MapDiffuse)->AddFrame(texture);
    basic.SetMapEnabled(MapDiffuse, true);
    Material omni(basic, "Omni");
    omni.SetEffectNameTemplate("Omni.*");

    IDirect3DSurface9* target = SharedRealDevice().CreateRenderTarget(128, 64);
    ASSERT_NE(target, nullptr);
    IDirect3DSurface9* kept = nullptr;
    Real()->GetRenderTarget(0, &kept);
    Real()->SetRenderTarget(0, target);
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Real()->BeginScene();
    Manager().PushStates();
    D3DXMATRIX world, view, projection;
    D3DXMatrixIdentity(&world);
    const D3DXVECTOR3 eye(0.0f, 0.0f, -2.5f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1.0f, 0.1f, 10.0f);
    Manager().SetTransform(D3DTS_WORLD, &world);
    Manager().SetTransform(D3DTS_VIEW, &view);
    Manager().SetTransform(D3DTS_PROJECTION, &projection);
    Manager().SetRenderState(D3DRS_AMBIENT, 0);
    m_Scene.hasEye = true;
    m_Scene.eye = eye;

    SetLight(0, 0.0f);
    DrawQuad(basic, 0);
    EXPECT_EQ(basic.GetEffectName(), "BasicDiffuse");
    SetLight(1, 0.8f);
    SetLight(2, -0.8f);
    DrawQuad(omni, 64);
    EXPECT_EQ(omni.GetEffectName(), "OmniDiffuse");
    EXPECT_EQ(omni.GetPassCount(), 7) << "one ambient pass, two passes for each of three lights";

    Manager().PopStates();
    Real()->EndScene();
    Real()->SetVertexShader(nullptr);
    Real()->SetPixelShader(nullptr);
    Real()->SetTexture(0, nullptr);
    const D3DVIEWPORT9 full = {0, 0, 256, 256, 0.0f, 1.0f};
    Real()->SetRenderTarget(0, kept);
    Real()->SetViewport(&full);
    kept->Release();
    texture->Release();

    EXPECT_EQ(D3DXSaveSurfaceToFileA("material_lighting.png", D3DXIFF_PNG, target, nullptr, nullptr), D3D_OK);
    const std::vector<std::uint32_t> pixels = SharedRealDevice().ReadPixels(target);
    target->Release();
    ASSERT_EQ(pixels.size(), 128u * 64u);
    auto at_ = [&](int x, int y) { return pixels[y * 128 + x]; };
    for (int left : {0, 64}) {
        SCOPED_TRACE(left ? "OmniDiffuse" : "BasicDiffuse");
        const std::uint32_t litTop = at_(left + 12, 14);
        const std::uint32_t litBottom = at_(left + 12, 50);
        EXPECT_GT(Channel(litTop, 2), 80) << std::hex << litTop << ": the lit side shows the red half";
        EXPECT_LT(Channel(litTop, 1), 24) << std::hex << litTop;
        EXPECT_GT(Channel(litBottom, 1), 80) << std::hex << litBottom << ": and the green half";
        EXPECT_LT(Channel(litBottom, 2), 24) << std::hex << litBottom;
        for (int y : {14, 50}) {
            const std::uint32_t unlit = at_(left + 52, y);
            EXPECT_LT(Channel(unlit, 2) + Channel(unlit, 1) + Channel(unlit, 0), 24)
                << std::hex << unlit << ": the far side is out of range";
        }
    }
}

} // namespace
