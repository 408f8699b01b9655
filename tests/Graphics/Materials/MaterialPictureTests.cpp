#include "Engine/EnvironmentMap.h"
#include "Engine/Material.h"
#include "Engine/Technique.h"
#include "MaterialTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct LitVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// The vertex streams of a bump-mapped quad: position, normal and coordinates, then the tangent
// frame on stream 1.
struct BumpVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
struct TangentFrame
{
    float tx, ty, tz;
    float bx, by, bz;
};

// One device light of a bump picture's row. A directional light's attenuations and position are
// what the tuning editor can give any light; the fixed-function pipeline ignores them.
struct RowLight
{
    D3DLIGHTTYPE type;
    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    D3DXVECTOR3 colour;
    float attenuation0, attenuation1, attenuation2;
};

// A white light's colour at this brightness.
D3DXVECTOR3 Grey(float brightness)
{
    return D3DXVECTOR3(brightness, brightness, brightness);
}

// A bump effect as a material picks it: the effect's name, the effect-name template, the
// technique chosen (null: the first) and whether it wants an environment cube.
struct BumpEffect
{
    const char* name;
    const char* pattern;
    const char* technique;
    bool environment;
};

// A quad of 2 × 2 units facing the camera, textured red above and green below (eight rows, so the halves do not blend
// where it is read), lit from the left: through BasicDiffuse by one fixed-function point light, and through OmniDiffuse
// by three lights, one additive pass each after the ambient pass. Saved as "material_lighting.png".
class MaterialPictureTest : public MaterialTest
{
protected:
    // Draws every pass of the material into the viewport's half of the target, the quad's normal
    // at every vertex the one given.
    void DrawQuad(Material& material, DWORD left, DWORD top = 0, const D3DXVECTOR3& normal = D3DXVECTOR3(0, 0, -1))
    {
        const float nx = normal.x, ny = normal.y, nz = normal.z;
        const LitVertex quad[4] = {{-1, 1, 0, nx, ny, nz, 0, 0},
                                   {1, 1, 0, nx, ny, nz, 1, 0},
                                   {-1, -1, 0, nx, ny, nz, 0, 1},
                                   {1, -1, 0, nx, ny, nz, 1, 1}};
        const D3DVIEWPORT9 viewport = {left, top, 64, 64, 0.0f, 1.0f};
        Real()->SetViewport(&viewport);
        const int passes = material.GetPassCount();
        ASSERT_GT(passes, 0);
        // Blending is left as the last material's pass left it.
        Manager().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        for (int pass = 0; pass < passes; ++pass) {
            // As a mesh draws: a pass without a vertex shader leaves the last one bound.
            Real()->SetVertexShader(nullptr);
            ASSERT_EQ(material.SetPass(&Device(), pass), S_OK);
            Manager().SetRenderState(D3DRS_ZENABLE, FALSE);
            // Colour only: the clear's opaque alpha stays, so the saved picture shows what is lit.
            Manager().SetRenderState(D3DRS_COLORWRITEENABLE,
                                     D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
            Real()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
            Real()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
        }
    }

    // A picture (64 pixels high unless given) on a render target of its own, cleared black, with
    // the camera 2.5 units in front of the quads and the given ambient light; the scene is begun.
    IDirect3DSurface9* BeginPicture(UINT width, D3DCOLOR ambient, UINT height = 64)
    {
        IDirect3DSurface9* target = SharedRealDevice().CreateRenderTarget(width, height);
        if (!target)
            return nullptr;
        Real()->GetRenderTarget(0, &m_pKeptTarget);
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
        Manager().SetRenderState(D3DRS_AMBIENT, ambient);
        m_Scene.hasEye = true;
        m_Scene.eye = eye;
        return target;
    }

    // Ends the picture's scene and gives the device its own target, viewport, shaders and
    // textures back.
    void EndPicture()
    {
        Manager().PopStates();
        Real()->EndScene();
        Real()->SetVertexShader(nullptr);
        Real()->SetPixelShader(nullptr);
        Real()->SetTexture(0, nullptr);
        Real()->SetTexture(1, nullptr);
        for (UINT s = 0; s < 2; ++s) {
            Real()->SetStreamSource(s, nullptr, 0, 0);
            if (m_pBumpStreams[s])
                m_pBumpStreams[s]->Release();
            m_pBumpStreams[s] = nullptr;
        }
        const D3DVIEWPORT9 full = {0, 0, 256, 256, 0.0f, 1.0f};
        Real()->SetRenderTarget(0, m_pKeptTarget);
        Real()->SetViewport(&full);
        m_pKeptTarget->Release();
        m_pKeptTarget = nullptr;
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

    // The bump pictures' quad of 2 × 2 units facing the camera, with its tangent frame on a
    // second stream; EndPicture releases it.
    void MakeBumpQuad()
    {
        const UINT sizes[2] = {4 * sizeof(BumpVertex), 4 * sizeof(TangentFrame)};
        for (int s = 0; s < 2; ++s)
            ASSERT_EQ(Real()->CreateVertexBuffer(sizes[s], 0, 0, D3DPOOL_MANAGED, &m_pBumpStreams[s], nullptr), D3D_OK);
    }

    // Gives the bump quad this normal at every vertex, with the tangent frame turned to it: the
    // tangent the quad's x axis made square to the normal, the binormal normal x tangent
    // ((0, -1, 0) for the normal (0, 0, -1)).
    void FaceBumpQuad(const D3DXVECTOR3& normal)
    {
        BumpVertex quad[4] = {
            {-1, 1, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 1, 0}, {-1, -1, 0, 0, 0, 0, 0, 1}, {1, -1, 0, 0, 0, 0, 1, 1}};
        TangentFrame frame[4] = {};
        const D3DXVECTOR3 across(1.0f, 0.0f, 0.0f);
        D3DXVECTOR3 tangent = across - D3DXVec3Dot(&across, &normal) * normal, binormal;
        D3DXVec3Normalize(&tangent, &tangent);
        D3DXVec3Cross(&binormal, &normal, &tangent);
        for (int v = 0; v < 4; ++v) {
            quad[v].nx = normal.x;
            quad[v].ny = normal.y;
            quad[v].nz = normal.z;
            frame[v] = {tangent.x, tangent.y, tangent.z, binormal.x, binormal.y, binormal.z};
        }
        const void* data[2] = {quad, frame};
        const UINT sizes[2] = {sizeof quad, sizeof frame};
        for (int s = 0; s < 2; ++s) {
            void* bytes = nullptr;
            ASSERT_EQ(m_pBumpStreams[s]->Lock(0, 0, &bytes, 0), D3D_OK);
            std::memcpy(bytes, data[s], sizes[s]);
            m_pBumpStreams[s]->Unlock();
        }
    }

    // The row's lights in the device slots from 0 on and in the scene, every other slot off,
    // from a fresh device's shader constants (all 0): a slot left empty keeps the attenuations
    // nobody writes for it at 0.
    void LightRow(const std::vector<RowLight>& lights)
    {
        const std::vector<float> freshConstants(4 * 64, 0.0f);
        Real()->SetVertexShaderConstantF(0, freshConstants.data(), 64);
        for (DWORD slot = 0; slot < 8; ++slot)
            Manager().LightEnable(slot, FALSE);
        m_Scene.lights.clear();
        for (DWORD slot = 0; slot < lights.size(); ++slot) {
            const RowLight& own = lights[slot];
            D3DLIGHT9 light = {};
            light.Type = own.type;
            light.Diffuse = {own.colour.x, own.colour.y, own.colour.z, 1.0f};
            light.Position = own.position;
            light.Direction = own.direction;
            light.Range = own.type == D3DLIGHT_DIRECTIONAL ? 0.0f : 100.0f;
            light.Attenuation0 = own.attenuation0;
            light.Attenuation1 = own.attenuation1;
            light.Attenuation2 = own.attenuation2;
            Manager().SetLight(slot, &light);
            Manager().LightEnable(slot, TRUE);
            MaterialLight shaderLight;
            shaderLight.light = light;
            shaderLight.position = D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 1.0f);
            shaderLight.range = light.Range;
            shaderLight.smooth = 1.0f;
            m_Scene.lights.push_back(shaderLight);
        }
        Manager().SetLightManager(FakeLightManager());
    }

    // Makes the material (a copy of a plain one) bump-mapped with this normal map through the
    // effect, a black environment cube given when the effect wants one, with neither specular
    // light nor glow.
    void MakeBumpy(Material& bumpy, IDirect3DTexture9* normalMap, const BumpEffect& effect,
                   IDirect3DCubeTexture9* black)
    {
        bumpy.GetEffect().GetMap(MapBump)->AddFrame(normalMap);
        bumpy.SetMapEnabled(MapBump, true);
        if (effect.environment) {
            static_cast<EnvironmentMap*>(bumpy.GetEffect().GetMap(MapEnvironment))->SetCubeTexture(black);
            bumpy.SetMapEnabled(MapEnvironment, true);
        }
        bumpy.SetEffectNameTemplate(effect.pattern);
        ASSERT_GT(bumpy.GetPassCount(), 0) << effect.name;
        EXPECT_EQ(bumpy.GetEffectName(), effect.name);
        if (effect.technique)
            bumpy.SelectTechnique(effect.technique);
        ASSERT_NE(bumpy.GetTechnique(), nullptr);
        if (effect.technique) {
            EXPECT_EQ(bumpy.GetTechnique()->GetName(), effect.technique);
        }
        bumpy.GetTechnique()->SetVector("DiffuseLevel", D3DXVECTOR4(1, 1, 1, 1));
        bumpy.GetTechnique()->SetVector("SpecularLevel", D3DXVECTOR4(0, 0, 0, 0));
        bumpy.GetTechnique()->SetVector("SpecularPower", D3DXVECTOR4(20, 20, 20, 20));
        bumpy.GetTechnique()->SetVector("FresnelPower", D3DXVECTOR4(1, 1, 1, 1));
        bumpy.GetTechnique()->SetVector("GlowBrightness", D3DXVECTOR4(0, 0, 0, 0));
        bumpy.GetTechnique()->SetVector("GlowColor", D3DXVECTOR4(0, 0, 0, 0));
    }

    // Draws every pass of the bump material over the bump quad into the picture's cell at this
    // column and row (64 pixels a side).
    void DrawBumpQuad(Material& bumpy, int column, int row)
    {
        const D3DVIEWPORT9 viewport = {
            static_cast<DWORD>(64 * column), static_cast<DWORD>(64 * row), 64, 64, 0.0f, 1.0f};
        Real()->SetViewport(&viewport);
        Manager().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        for (int pass = 0; pass < bumpy.GetPassCount(); ++pass) {
            ASSERT_EQ(bumpy.SetPass(&Device(), pass), S_OK);
            Manager().SetRenderState(D3DRS_ZENABLE, FALSE);
            Manager().SetRenderState(D3DRS_FOGENABLE, FALSE);
            Manager().SetRenderState(D3DRS_COLORWRITEENABLE,
                                     D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
            Real()->SetStreamSource(0, m_pBumpStreams[0], 0, sizeof(BumpVertex));
            Real()->SetStreamSource(1, m_pBumpStreams[1], 0, sizeof(TangentFrame));
            Real()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
    }

    IDirect3DSurface9* m_pKeptTarget = nullptr;
    IDirect3DVertexBuffer9* m_pBumpStreams[2] = {};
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

    IDirect3DSurface9* target = BeginPicture(128, 0);
    ASSERT_NE(target, nullptr);

    SetLight(0, 0.0f);
    DrawQuad(basic, 0);
    EXPECT_EQ(basic.GetEffectName(), "BasicDiffuse");
    SetLight(1, 0.8f);
    SetLight(2, -0.8f);
    DrawQuad(omni, 64);
    EXPECT_EQ(omni.GetEffectName(), "OmniDiffuse");
    EXPECT_EQ(omni.GetPassCount(), 7) << "one ambient pass, two passes for each of three lights";

    EndPicture();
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

struct BumpRow
{
    const char* name;
    std::vector<RowLight> lights;
    // The quad's normal, the same at every vertex.
    D3DXVECTOR3 normal = D3DXVECTOR3(0.0f, 0.0f, -1.0f);
};

// A light shining at the quad (normal -z) from its left, the cosine to it given.
D3DXVECTOR3 ShiningAtCosine(float cosine)
{
    return D3DXVECTOR3(std::sqrt(1.0f - cosine * cosine), 0.0f, cosine);
}

// A black environment cube of 4 × 4 texels a face; null when it cannot be made.
IDirect3DCubeTexture9* MakeBlackCube(IDirect3DDevice9* device)
{
    IDirect3DCubeTexture9* cube = nullptr;
    if (FAILED(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr)))
        return nullptr;
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked = {};
        if (FAILED(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0))) {
            cube->Release();
            return nullptr;
        }
        for (int y = 0; y < 4; ++y)
            std::memset(static_cast<char*>(locked.pBits) + y * locked.Pitch, 0, 16);
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    return cube;
}

// White quads facing the camera, drawn through BasicDiffuse (the fixed-function lights) and
// through each of our five bump effects with a flat normal map (BasicDiffuseBump through both its
// techniques), one row of pictures for each set of lights, over a grey ambient that the
// material's ambient halves; no vertex's light saturates. Each row starts from a fresh device's
// shader constants (all 0), so a light slot left empty has the attenuations nobody writes for
// it at 0. Each bump quad must take the lights as the plain one does, channel by channel: every
// light by its own type, direction and colour, the bright and the grazing ones too, each of four
// lights in its own slot, the material's ambient, and nothing from the empty slots whatever way
// the normal faces. Saved as "material_bump_lighting.png".
TEST_F(MaterialPictureTest, EveryBumpEffectIsLitByTheLightsLikeThePlainSurface)
{
    UseShippedEffects();
    IDirect3DTexture9* white = MakeTexture(8, 8, std::vector<std::uint32_t>(64, 0xFFFFFFFF));
    IDirect3DTexture9* flat = MakeTexture(8, 8, std::vector<std::uint32_t>(64, 0xFF8080FF));
    ASSERT_NE(white, nullptr);
    ASSERT_NE(flat, nullptr);
    IDirect3DCubeTexture9* black = MakeBlackCube(Real());
    ASSERT_NE(black, nullptr);
    Material basic;
    basic.name = "Plain";
    basic.GetEffect().GetMap(MapDiffuse)->AddFrame(white);
    basic.SetMapEnabled(MapDiffuse, true);
    basic.colours.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    // BasicDiffuseBump twice: its vertex shader 2.0 technique, and the one that cards with vertex
    // shader 1.1 only are left with.
    const BumpEffect bumpEffects[] = {{"BasicDiffuseBump", "BasicDiffuseBump", "DiffuseBump", false},
                                      {"BasicDiffuseBump", "BasicDiffuseBump", "DiffuseBump1_1", false},
                                      {"BasicDiffuseBump2.0", "BasicDiffuseBump2\\.0", nullptr, false},
                                      {"BasicDiffuseBumpGlow2.0", "BasicDiffuseBumpGlow2\\.0", nullptr, false},
                                      {"BasicDiffuseBumpEnv2.0", "BasicDiffuseBumpEnv2\\.0", nullptr, true},
                                      {"BasicDiffuseBumpEnvGlow2.0", "BasicDiffuseBumpEnvGlow2\\.0", nullptr, true}};
    constexpr int kEffects = 6;
    constexpr int kWidth = 64 * (kEffects + 1);
    // The lamp in front of the quad's left edge, dimmer than white.
    const RowLight lamp = {
        D3DLIGHT_POINT, D3DXVECTOR3(-1.0f, 0.0f, -1.0f), D3DXVECTOR3(0.0f, -1.0f, 0.0f), Grey(0.6f), 1.0f, 0.0f, 0.0f};
    const BumpRow rows[] = {
        // Light 0 a far point light whose direction lies in the quad's plane (as a lamp hanging
        // straight down beside a wall): not only light 0's direction counts.
        {"two lamps",
         {{D3DLIGHT_POINT, D3DXVECTOR3(40.0f, 0.0f, -40.0f), D3DXVECTOR3(0.0f, -1.0f, 0.0f), Grey(1.0f), 1.0f, 0.0f,
           10.0f},
          lamp}},
        // Behind the quad as a point light, and 1 / d as its attenuation: a light whose type
        // were guessed from its attenuations would leave the quad unlit.
        {"a directional light given attenuations beside a lamp",
         {{D3DLIGHT_DIRECTIONAL, D3DXVECTOR3(10.0f, 0.0f, 10.0f), D3DXVECTOR3(0.7071f, 0.0f, 0.7071f), Grey(0.35f),
           0.0f, 1.0f, 0.0f},
          {lamp.type, lamp.position, lamp.direction, Grey(0.4f), 1.0f, 0.0f, 0.0f}}},
        // Light that arrives at twice what white shows, at a slant.
        {"a bright light at cosine 0.45",
         {{D3DLIGHT_DIRECTIONAL, D3DXVECTOR3(0.0f, 0.0f, 0.0f), ShiningAtCosine(0.45f), Grey(1.6f), 0.0f, 0.0f, 0.0f}}},
        // Light that only grazes the surface.
        {"a grazing light at cosine 0.06",
         {{D3DLIGHT_DIRECTIONAL, D3DXVECTOR3(0.0f, 0.0f, 0.0f), ShiningAtCosine(0.06f), Grey(3.5f), 0.0f, 0.0f, 0.0f}}},
        // A light in each of the four slots that the vertex shader 1.1 technique writes out one
        // by one, each of its own colour and adding to every part of the quad: a lamp on either
        // side, a directional light at a slant and, in slot 3 after a point light in slot 2, a
        // directional light given attenuations behind the quad, which a slot taking another's
        // type would leave out.
        {"four lights of their own colours, slots 2 and 3 of different types",
         {{D3DLIGHT_POINT, D3DXVECTOR3(-1.0f, 0.0f, -1.0f), D3DXVECTOR3(0.0f, -1.0f, 0.0f),
           D3DXVECTOR3(0.3f, 0.15f, 0.1f), 1.0f, 0.0f, 0.0f},
          {D3DLIGHT_DIRECTIONAL, D3DXVECTOR3(0.0f, 0.0f, 0.0f), ShiningAtCosine(0.8f), D3DXVECTOR3(0.1f, 0.25f, 0.15f),
           0.0f, 0.0f, 0.0f},
          {D3DLIGHT_POINT, D3DXVECTOR3(1.0f, 0.0f, -1.0f), D3DXVECTOR3(0.0f, -1.0f, 0.0f),
           D3DXVECTOR3(0.1f, 0.15f, 0.3f), 1.0f, 0.0f, 0.0f},
          {D3DLIGHT_DIRECTIONAL, D3DXVECTOR3(10.0f, 0.0f, 10.0f), D3DXVECTOR3(0.7071f, 0.0f, 0.7071f),
           D3DXVECTOR3(0.35f, 0.3f, 0.15f), 0.0f, 1.0f, 0.0f}}},
        // One light, and the normal turned towards the empty slots' positions (FLT_MAX in x, y and
        // z: x + y + z > 0), where a cosine times an attenuation unclamped overflows.
        {"one light, the normal towards the empty slots",
         {{D3DLIGHT_DIRECTIONAL, D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f), Grey(0.6f), 0.0f, 0.0f,
           0.0f}},
         D3DXVECTOR3(0.5f, 0.5f, -0.7071068f)},
    };
    constexpr int kRows = static_cast<int>(sizeof rows / sizeof rows[0]);

    IDirect3DSurface9* target = BeginPicture(kWidth, 0xFF606060, 64 * kRows);
    ASSERT_NE(target, nullptr);
    MakeBumpQuad();
    for (int row = 0; row < kRows; ++row) {
        SCOPED_TRACE(rows[row].name);
        FaceBumpQuad(rows[row].normal);
        LightRow(rows[row].lights);
        DrawQuad(basic, 0, 64 * row, rows[row].normal);
        EXPECT_EQ(basic.GetEffectName(), "BasicDiffuse");
        for (int column = 1; column <= kEffects; ++column) {
            Material bumpy(basic, "Bumpy");
            MakeBumpy(bumpy, flat, bumpEffects[column - 1], black);
            DrawBumpQuad(bumpy, column, row);
        }
    }
    EndPicture();
    white->Release();
    flat->Release();
    black->Release();

    EXPECT_EQ(D3DXSaveSurfaceToFileA("material_bump_lighting.png", D3DXIFF_PNG, target, nullptr, nullptr), D3D_OK);
    const std::vector<std::uint32_t> pixels = SharedRealDevice().ReadPixels(target);
    target->Release();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * 64u * kRows);
    const auto brightness = [&](int x, int y) {
        const std::uint32_t p = pixels[y * kWidth + x];
        return Channel(p, 0) + Channel(p, 1) + Channel(p, 2);
    };
    for (int row = 0; row < kRows; ++row) {
        SCOPED_TRACE(rows[row].name);
        const int y = 64 * row + 32;
        for (int column = 1; column <= kEffects; ++column) {
            SCOPED_TRACE(std::string(bumpEffects[column - 1].name) + " " +
                         (bumpEffects[column - 1].technique ? bumpEffects[column - 1].technique : ""));
            // The ambient alone gives 3 x 48 (0x60 halved by the material); the lights add more.
            for (int x : {8, 20, 32, 44, 56}) {
                SCOPED_TRACE(x);
                const int plain = brightness(x, y), bumped = brightness(64 * column + x, y);
                EXPECT_GT(plain, 3 * 48 + 60) << "the lights light the plain quad";
                EXPECT_GE(bumped, plain - 12) << "the bump quad is not darker than the plain one";
                EXPECT_LE(bumped, plain + 12) << "a flat normal map lights the quad as the plain one";
                for (int channel = 0; channel < 3; ++channel) {
                    EXPECT_NEAR(Channel(pixels[y * kWidth + 64 * column + x], channel),
                                Channel(pixels[y * kWidth + x], channel), 5)
                        << "channel " << channel << ": each light brings its own colour";
                }
            }
        }
    }
}

// BasicDiffuseBump's four-light technique (vertex shader 1.1) lights a tilted normal map as its
// eight-light one does with up to four lights: the map's normal against the sum of the
// directions to the lights, each weighted by how much light it brings, times the light that
// arrives. Four directional lights of their own colours, each from its own side, slots 0 and 1
// from the left and 2 and 3 from the right, over a normal map tilted left and down: a slot whose
// direction were left out of the sum or taken from another slot turns the sum, and with it the
// tilted map's colour. The eight-light technique left, the four-light one in the middle, the
// four-light one with a flat map right (the tilt shows). Saved as "material_bump_tilted.png".
TEST_F(MaterialPictureTest, TheFourLightBumpTechniqueTiltsANormalMapAsTheEightLightOne)
{
    UseShippedEffects();
    // The map's normal (-0.5, 0.3, 0.81) in the tangent frame (x along the quad's x, y down it,
    // z towards the camera), packed as a colour.
    const D3DXVECTOR3 tilt(-0.5f, 0.3f, 0.81f);
    const auto packed = [](float value) {
        return static_cast<std::uint32_t>(std::lround((value * 0.5f + 0.5f) * 255));
    };
    const std::uint32_t tiltedTexel = 0xFF000000 | packed(tilt.x) << 16 | packed(tilt.y) << 8 | packed(tilt.z);
    IDirect3DTexture9* white = MakeTexture(8, 8, std::vector<std::uint32_t>(64, 0xFFFFFFFF));
    IDirect3DTexture9* tilted = MakeTexture(8, 8, std::vector<std::uint32_t>(64, tiltedTexel));
    IDirect3DTexture9* flat = MakeTexture(8, 8, std::vector<std::uint32_t>(64, 0xFF8080FF));
    ASSERT_NE(white, nullptr);
    ASSERT_NE(tilted, nullptr);
    ASSERT_NE(flat, nullptr);
    Material basic;
    basic.name = "Plain";
    basic.GetEffect().GetMap(MapDiffuse)->AddFrame(white);
    basic.SetMapEnabled(MapDiffuse, true);
    basic.colours.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    // The directions the lights shine in (the quad faces -z; the tangent frame's y is -y).
    const std::vector<RowLight> lights = {{D3DLIGHT_DIRECTIONAL, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.6f, 0.3f, 0.74f),
                                           D3DXVECTOR3(0.4f, 0.12f, 0.08f), 0, 0, 0},
                                          {D3DLIGHT_DIRECTIONAL, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.3f, -0.5f, 0.81f),
                                           D3DXVECTOR3(0.08f, 0.35f, 0.12f), 0, 0, 0},
                                          {D3DLIGHT_DIRECTIONAL, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(-0.5f, 0.2f, 0.84f),
                                           D3DXVECTOR3(0.12f, 0.08f, 0.4f), 0, 0, 0},
                                          {D3DLIGHT_DIRECTIONAL, D3DXVECTOR3(0, 0, 0),
                                           D3DXVECTOR3(-0.75f, -0.3f, 0.59f), D3DXVECTOR3(0.25f, 0.2f, 0.05f), 0, 0,
                                           0}};

    IDirect3DSurface9* target = BeginPicture(3 * 64, 0xFF606060);
    ASSERT_NE(target, nullptr);
    MakeBumpQuad();
    FaceBumpQuad(D3DXVECTOR3(0.0f, 0.0f, -1.0f));
    LightRow(lights);
    const struct
    {
        const char* technique;
        IDirect3DTexture9* map;
    } columns[] = {{"DiffuseBump", tilted}, {"DiffuseBump1_1", tilted}, {"DiffuseBump1_1", flat}};
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        Material bumpy(basic, "Bumpy");
        MakeBumpy(bumpy, columns[column].map,
                  BumpEffect{"BasicDiffuseBump", "BasicDiffuseBump", columns[column].technique, false}, nullptr);
        DrawBumpQuad(bumpy, column, 0);
    }
    EndPicture();
    white->Release();
    tilted->Release();
    flat->Release();

    EXPECT_EQ(D3DXSaveSurfaceToFileA("material_bump_tilted.png", D3DXIFF_PNG, target, nullptr, nullptr), D3D_OK);
    const std::vector<std::uint32_t> pixels = SharedRealDevice().ReadPixels(target);
    target->Release();
    ASSERT_EQ(pixels.size(), 3u * 64u * 64u);

    // What the lights give the tilted map, channel by channel (blue, green, red): over the
    // ambient (0x60 halved), the light arriving at the flat surface, times the tilted normal's
    // cosine to the summed direction over the flat one's.
    const D3DXVECTOR3 surfaceNormal(0.0f, 0.0f, -1.0f), tangent(1.0f, 0.0f, 0.0f), binormal(0.0f, -1.0f, 0.0f);
    D3DXVECTOR3 tiltNormal = tilt.x * tangent + tilt.y * binormal + tilt.z * surfaceNormal;
    D3DXVec3Normalize(&tiltNormal, &tiltNormal);
    D3DXVECTOR3 arriving(0, 0, 0), sum(0, 0, 0);
    for (const RowLight& light : lights) {
        D3DXVECTOR3 toLight;
        D3DXVec3Normalize(&toLight, &light.direction);
        toLight = -toLight;
        const float cosine = std::max(0.0f, D3DXVec3Dot(&toLight, &surfaceNormal));
        arriving += cosine * light.colour;
        sum += (0.3f * light.colour.x + 0.59f * light.colour.y + 0.11f * light.colour.z) * cosine * toLight;
    }
    D3DXVec3Normalize(&sum, &sum);
    const float gain = D3DXVec3Dot(&tiltNormal, &sum) / D3DXVec3Dot(&surfaceNormal, &sum);
    const float ambient = 0.5f * 0x60 / 255.0f;
    const float expected[3] = {ambient + gain * arriving.z, ambient + gain * arriving.y, ambient + gain * arriving.x};
    int tiltShows = 0;
    for (int x : {8, 20, 32, 44, 56}) {
        for (int y : {8, 32, 56}) {
            SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
            const std::uint32_t eight = pixels[y * 192 + x], four = pixels[y * 192 + 64 + x],
                                flatFour = pixels[y * 192 + 128 + x];
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(Channel(four, channel), Channel(eight, channel), 2) << "channel " << channel;
                EXPECT_NEAR(Channel(eight, channel), expected[channel] * 255.0f, 4) << "channel " << channel;
                tiltShows = std::max(tiltShows, std::abs(Channel(flatFour, channel) - Channel(four, channel)));
            }
        }
    }
    EXPECT_GT(tiltShows, 24) << "the tilted map is lit otherwise than the flat one";
}

// The reeds' kind of material, a diffuse map with an environment cube, through our effect set:
// the quad lit as through BasicDiffuse, with a quarter of the grey cube added over it.
TEST_F(MaterialPictureTest, ADiffuseMapWithAnEnvironmentCubeIsLitAndReflects)
{
    UseShippedEffects();
    IDirect3DTexture9* texture = MakeTexture(8, 8, std::vector<std::uint32_t>(64, 0xFF808080));
    ASSERT_NE(texture, nullptr);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(Real()->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked = {};
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF808080;
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    Material basic;
    basic.name = "Plain";
    basic.GetEffect().GetMap(MapDiffuse)->AddFrame(texture);
    basic.SetMapEnabled(MapDiffuse, true);
    Material glossy(basic, "Glossy");
    static_cast<EnvironmentMap*>(glossy.GetEffect().GetMap(MapEnvironment))->SetCubeTexture(cube);
    glossy.SetMapEnabled(MapEnvironment, true);

    IDirect3DSurface9* target = BeginPicture(128, 0xFF404040);
    ASSERT_NE(target, nullptr);
    DrawQuad(basic, 0);
    DrawQuad(glossy, 64);
    EXPECT_EQ(basic.GetEffectName(), "BasicDiffuse");
    EXPECT_EQ(glossy.GetEffectName(), "BasicDiffuseEnv");
    EndPicture();
    texture->Release();
    cube->Release();

    EXPECT_EQ(D3DXSaveSurfaceToFileA("material_environment.png", D3DXIFF_PNG, target, nullptr, nullptr), D3D_OK);
    const std::vector<std::uint32_t> pixels = SharedRealDevice().ReadPixels(target);
    target->Release();
    ASSERT_EQ(pixels.size(), 128u * 64u);
    // The grey map in the grey ambient gives 32 a channel; the cube adds a quarter of 128.
    for (int channel = 0; channel < 3; ++channel) {
        const int plain = Channel(pixels[32 * 128 + 32], channel),
                  glossyValue = Channel(pixels[32 * 128 + 96], channel);
        EXPECT_NEAR(plain, 32, 4) << channel;
        EXPECT_NEAR(glossyValue, plain + 32, 4) << channel;
    }
}

} // namespace
