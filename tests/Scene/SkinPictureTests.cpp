// Pictures: a two-bone strip with its upper bone turned, drawn through the software skinning and
// through "SkinDiffuse" (the same silhouette), the same strip through the casters' "DiffuseSkinShadow"
// (flat in the ambient colour), a cube through "BasicDiffuseBump" lit on the side facing the
// light, and the strip through both skinning effects in thin and in thick vertex fog. Saved as
// "skinned_strip.png", "skin_shadow_strip.png", "bump_cube.png" and "skinned_fog_<effect>.png".
#include "Engine/DeviceStateManager.h"
#include "Engine/MaterialScene.h"
#include "Engine/SkeletalAnimationModifierSSE.h"
#include "ManualClock.h"
#include "SkinTestScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr UINT kSize = 64;

class OneLightScene : public IMaterialScene
{
public:
    bool GetEyePosition(D3DXVECTOR3*) override { return false; }
    void GetLights(LightManager*, std::vector<MaterialLight>* lights) override { *lights = {light}; }
    MaterialLight light;
};

class SkinPictureTest : public SkinTest
{
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        IDirect3DDevice9* real = m_pDevice->Real();
        ASSERT_EQ(real->CreateRenderTarget(2 * kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_pTarget,
                                           nullptr),
                  D3D_OK);
        real->GetRenderTarget(0, &m_pKept);
        real->SetRenderTarget(0, m_pTarget);
        real->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        real->BeginScene();
        DeviceStateManager::Instance().PushStates();
    }
    void TearDown() override
    {
        IDirect3DDevice9* real = m_pDevice->Real();
        DeviceStateManager::Instance().PopStates();
        real->EndScene();
        real->SetVertexShader(nullptr);
        real->SetPixelShader(nullptr);
        for (DWORD stage = 0; stage < 2; ++stage)
            real->SetTexture(stage, nullptr);
        for (UINT stream = 0; stream < 3; ++stream)
            real->SetStreamSource(stream, nullptr, 0, 0);
        real->SetIndices(nullptr);
        if (m_pKept) {
            real->SetRenderTarget(0, m_pKept);
            m_pKept->Release();
        }
        if (m_pTarget)
            m_pTarget->Release();
        SetMaterialScene(nullptr);
        DeviceStateManager::Instance().SetLightManager(nullptr);
        SkinTest::TearDown();
    }

    // The view of a camera at eye looking at the origin, into the left or right half.
    void Look(const D3DXVECTOR3& eye, DWORD left)
    {
        const D3DVIEWPORT9 viewport = {left, 0, kSize, kSize, 0.0f, 1.0f};
        m_pDevice->Real()->SetViewport(&viewport);
        const D3DXVECTOR3 at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixIdentity(&m_World);
        D3DXMatrixLookAtLH(&m_View, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&m_Projection, 0.9f, 1.0f, 0.1f, 50.0f);
        DeviceStateManager& states = DeviceStateManager::Instance();
        states.SetTransform(D3DTS_WORLD, &m_World);
        states.SetTransform(D3DTS_VIEW, &m_View);
        states.SetTransform(D3DTS_PROJECTION, &m_Projection);
        states.SetRenderState(D3DRS_ZENABLE, FALSE);
        states.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        states.SetRenderState(D3DRS_LIGHTING, FALSE);
        states.SetRenderState(D3DRS_COLORWRITEENABLE,
                              D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
    }

    // Where a world point lands in the target (inside its half).
    POINT Project(const D3DXVECTOR3& point, DWORD left)
    {
        const D3DXMATRIX viewProjection = m_World * m_View * m_Projection;
        D3DXVECTOR3 clip;
        D3DXVec3TransformCoord(&clip, &point, &viewProjection);
        const auto x = static_cast<LONG>((clip.x + 1.0f) * 0.5f * kSize);
        const auto y = static_cast<LONG>((1.0f - clip.y) * 0.5f * kSize);
        return POINT{static_cast<LONG>(left) + std::min<LONG>(std::max<LONG>(x, 0), kSize - 1),
                     std::min<LONG>(std::max<LONG>(y, 0), kSize - 1)};
    }

    // Ends the scene, saves the target and returns its pixels row by row.
    std::vector<std::uint32_t> Finish(const char* file)
    {
        IDirect3DDevice9* real = m_pDevice->Real();
        real->EndScene();
        EXPECT_EQ(D3DXSaveSurfaceToFileA(file, D3DXIFF_PNG, m_pTarget, nullptr, nullptr), D3D_OK);
        std::vector<std::uint32_t> pixels;
        IDirect3DSurface9* copy = nullptr;
        if (SUCCEEDED(real->CreateOffscreenPlainSurface(2 * kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                        nullptr)) &&
            SUCCEEDED(real->GetRenderTargetData(m_pTarget, copy))) {
            D3DLOCKED_RECT rect;
            if (SUCCEEDED(copy->LockRect(&rect, nullptr, D3DLOCK_READONLY))) {
                for (UINT y = 0; y < kSize; ++y) {
                    const auto* row =
                        reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(rect.pBits) + y * rect.Pitch);
                    pixels.insert(pixels.end(), row, row + 2 * kSize);
                }
                copy->UnlockRect();
            }
        }
        if (copy)
            copy->Release();
        real->BeginScene();
        return pixels;
    }

    D3DXMATRIX m_World, m_View, m_Projection;
    IDirect3DSurface9* m_pTarget = nullptr;
    IDirect3DSurface9* m_pKept = nullptr;
};

int Brightness(std::uint32_t pixel)
{
    return static_cast<int>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3;
}

// A strip one unit wide and four high standing on the origin: rows 0 and 1 on bone "Root", row 2
// (the joint) half on each, rows 3 and 4 on "Tip".
ScenePack::Mesh StripMessage(const std::string& material)
{
    VertexBytes bytes;
    std::vector<WORD> indices;
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 2; ++column) {
            const float weight = row < 2 ? 1.0f : (row == 2 ? 0.5f : 0.0f);
            bytes.Floats({column - 0.5f, static_cast<float>(row), 0, weight, 1 - weight, 0})
                .Bytes({0, 1, 255, 255})
                .Floats({0, 0, -1, static_cast<float>(column), row / 4.0f});
        }
    for (WORD row = 0; row < 4; ++row) {
        const WORD a = static_cast<WORD>(2 * row);
        indices.insert(indices.end(), {a, static_cast<WORD>(a + 2), static_cast<WORD>(a + 1), static_cast<WORD>(a + 1),
                                       static_cast<WORD>(a + 2), static_cast<WORD>(a + 3)});
    }
    return MakeMeshMessage(0x111C, 10, bytes, indices, material, {{"Root", 0}, {"Tip", 1}});
}
} // namespace

TEST_F(SkinPictureTest, TurnedStripHasOneSilhouetteThroughSoftwareAndShaderSkinning)
{
    UseShippedEffects();
    AddTexturedMaterial("Skin", false, "Skin.*");
    AddObject("Root");
    Object* tip = AddObject("Tip");
    Object* softwareOwner = AddObject("Software");
    Object* hardwareOwner = AddObject("Hardware");
    HeldMesh software = Load(StripMessage(""), softwareOwner);
    HeldMesh hardware = Load(StripMessage("Skin"), hardwareOwner);
    ASSERT_TRUE(software && hardware);

    ManualClock clock;
    clock.Set(1.0);
    std::vector<Mesh*> meshes = {software.get()};
    SkeletalAnimationModifierSSE modifier(
        m_pScene.get(), &clock,
        SkeletalAnimationModifierSSE::GeometryAccess{[&meshes](Object*) { return meshes; }, [](Object*) {}});
    modifier.Setup(softwareOwner);
    hardware->SetEnableHardwareSkinning(true);

    // The tip turns a quarter to the left about the joint.
    D3DXMATRIX toJoint, turn, back;
    D3DXMatrixTranslation(&toJoint, 0, -2, 0);
    D3DXMatrixRotationZ(&turn, D3DX_PI / 2);
    D3DXMatrixTranslation(&back, 0, 2, 0);
    tip->SetWorldMatrix(toJoint * turn * back);
    clock.Advance(0.04);
    modifier.Apply(softwareOwner);

    const D3DXVECTOR3 eye(0, 2, -7);
    Look(eye, 0);
    software->SetUseMaterial(false);
    software->Render(m_pDevice);
    Look(eye, kSize);
    ASSERT_GT(hardware->GetMaterial()->GetPassCount(), 0);
    ASSERT_EQ(hardware->GetMaterial()->GetEffectName(), "SkinDiffuse");
    hardware->Render(m_pDevice);
    const std::vector<std::uint32_t> pixels = Finish("skinned_strip.png");
    ASSERT_EQ(pixels.size(), 2u * kSize * kSize);

    unsigned covered = 0, differing = 0;
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) {
            const bool left = Brightness(pixels[y * 2 * kSize + x]) > 40;
            const bool right = Brightness(pixels[y * 2 * kSize + kSize + x]) > 40;
            covered += left;
            differing += left != right;
        }
    EXPECT_GT(covered, 100u);
    EXPECT_LE(differing, covered / 50) << "outside the edges the two paths cover the same pixels";
    // The turned tip reaches left of the strip at the joint's height, not above it.
    const POINT turnedTip = Project(D3DXVECTOR3(-1.5f, 2.0f, 0), 0);
    const POINT unturnedTip = Project(D3DXVECTOR3(0, 3.5f, 0), 0);
    for (DWORD half : {0u, kSize}) {
        EXPECT_GT(Brightness(pixels[turnedTip.y * 2 * kSize + turnedTip.x + half]), 40) << half;
        EXPECT_LT(Brightness(pixels[unturnedTip.y * 2 * kSize + unturnedTip.x + half]), 40) << half;
    }
}

// The shadow casters' skinning effect: the same turned strip, drawn flat in whatever ambient
// colour is set at the time (one colour for each half), whatever its texture and material say.
TEST_F(SkinPictureTest, SkinShadowDrawsTheTurnedStripFlatInTheAmbientColourOfTheMoment)
{
    UseShippedEffects();
    Material* material = AddTexturedMaterial("SkinShadow", false, "DiffuseSkinShadow");
    material->colours.Diffuse = D3DCOLORVALUE{0.9f, 0.1f, 0.1f, 1};
    material->colours.Emissive = D3DCOLORVALUE{0.2f, 0.9f, 0.2f, 1};
    AddObject("Root");
    Object* tip = AddObject("Tip");
    HeldMesh strip = Load(StripMessage("SkinShadow"), AddObject("Caster"));
    ASSERT_TRUE(strip);
    strip->SetEnableHardwareSkinning(true);
    D3DXMATRIX toJoint, turn, back;
    D3DXMatrixTranslation(&toJoint, 0, -2, 0);
    D3DXMatrixRotationZ(&turn, D3DX_PI / 2);
    D3DXMatrixTranslation(&back, 0, 2, 0);
    tip->SetWorldMatrix(toJoint * turn * back);

    const D3DXVECTOR3 eye(0, 2, -7);
    const D3DCOLOR ambients[2] = {0xFF336699, 0xFFC08040};
    for (DWORD half = 0; half < 2; ++half) {
        Look(eye, half * kSize);
        DeviceStateManager::Instance().SetRenderState(D3DRS_AMBIENT, ambients[half]);
        strip->Render(m_pDevice);
    }
    ASSERT_EQ(strip->GetMaterial()->GetEffectName(), "DiffuseSkinShadow");
    const std::vector<std::uint32_t> pixels = Finish("skin_shadow_strip.png");
    ASSERT_EQ(pixels.size(), 2u * kSize * kSize);

    for (DWORD half = 0; half < 2; ++half) {
        SCOPED_TRACE(half);
        unsigned covered = 0, offColour = 0;
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x) {
                const std::uint32_t pixel = pixels[y * 2 * kSize + half * kSize + x];
                if ((pixel & 0xFFFFFF) == 0)
                    continue;
                ++covered;
                for (int shift : {0, 8, 16}) {
                    const int drawn = static_cast<int>(pixel >> shift & 0xFF);
                    const int wanted = static_cast<int>(ambients[half] >> shift & 0xFF);
                    if (drawn < wanted - 1 || drawn > wanted + 1) {
                        ++offColour;
                        break;
                    }
                }
            }
        EXPECT_GT(covered, 100u);
        EXPECT_EQ(offColour, 0u) << "every drawn pixel in the ambient colour";
        // Skinned: the turned tip reaches left of the strip at the joint's height.
        const POINT turnedTip = Project(D3DXVECTOR3(-1.5f, 2.0f, 0), half * kSize);
        const POINT unturnedTip = Project(D3DXVECTOR3(0, 3.5f, 0), half * kSize);
        EXPECT_EQ(pixels[turnedTip.y * 2 * kSize + turnedTip.x] & 0xFFFFFF, ambients[half] & 0xFFFFFF);
        EXPECT_EQ(pixels[unturnedTip.y * 2 * kSize + unturnedTip.x] & 0xFFFFFF, 0u);
    }
}

TEST_F(SkinPictureTest, BumpCubeIsLitOnTheSideFacingTheLight)
{
    UseShippedEffects();
    AddTexturedMaterial("Bumpy", true, "");
    OneLightScene lights;
    lights.light.light.Type = D3DLIGHT_DIRECTIONAL;
    lights.light.light.Diffuse = {1, 1, 1, 1};
    // Shining towards -x, onto the side that faces +x.
    lights.light.light.Direction = {-1, 0, 0};
    SetMaterialScene(&lights);
    static int managerTag = 0;
    DeviceStateManager& states = DeviceStateManager::Instance();
    states.SetLightManager(reinterpret_cast<LightManager*>(&managerTag));
    // The effect reads the light of the first enabled device slot.
    states.SetLight(0, &lights.light.light);
    states.LightEnable(0, TRUE);

    // Twenty-four vertices: each face its own four, s and t across the face.
    const D3DXVECTOR3 normals[6] = {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}};
    VertexBytes bytes;
    std::vector<WORD> indices;
    for (WORD f = 0; f < 6; ++f) {
        const D3DXVECTOR3& n = normals[f];
        D3DXVECTOR3 u = std::fabs(n.y) > 0.5f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
        D3DXVECTOR3 s;
        D3DXVec3Cross(&s, &u, &n);
        D3DXVECTOR3 t;
        D3DXVec3Cross(&t, &n, &s);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            const D3DXVECTOR3 p = n + c[0] * s + c[1] * t;
            bytes.Floats({p.x, p.y, p.z, n.x, n.y, n.z, (c[0] + 1) / 2, (1 - c[1]) / 2});
        }
        const WORD a = static_cast<WORD>(4 * f);
        indices.insert(indices.end(), {a, static_cast<WORD>(a + 1), static_cast<WORD>(a + 2), a,
                                       static_cast<WORD>(a + 2), static_cast<WORD>(a + 3)});
    }
    HeldMesh cube =
        Load(MakeMeshMessage(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 24, bytes, indices, "Bumpy"), AddObject("Cube"));
    ASSERT_TRUE(cube);

    const D3DXVECTOR3 eye(4, 3, -5);
    Look(eye, 0);
    // The mesh's own cull mode (applied after the material's) drops the far faces.
    cube->SetCullMode(D3DCULL_CCW);
    cube->Render(m_pDevice);
    states.LightEnable(0, FALSE);
    EXPECT_EQ(cube->GetMaterial()->GetEffectName(), "BasicDiffuseBump");
    EXPECT_TRUE(cube->GetTangentBuffer()) << "the draw built the tangents";
    const std::vector<std::uint32_t> pixels = Finish("bump_cube.png");
    ASSERT_EQ(pixels.size(), 2u * kSize * kSize);

    auto at = [&](const D3DXVECTOR3& point) {
        const POINT p = Project(point, 0);
        return Brightness(pixels[p.y * 2 * kSize + p.x]);
    };
    const int facing = at(D3DXVECTOR3(1, 0, 0));
    const int front = at(D3DXVECTOR3(0, 0, -1));
    const int top = at(D3DXVECTOR3(0, 1, 0));
    EXPECT_GT(facing, 180) << "the +x side faces the light";
    EXPECT_LT(front, 60);
    EXPECT_LT(top, 60);
}

// The scene is drawn in vertex fog, whose factor a vertex shader must write itself: a skinned
// strip seven units away stays in its white texture in thin fog and takes the red fog colour in
// thick fog, through both skinning effects.
TEST_F(SkinPictureTest, SkinnedStripTakesTheVertexFogByItsDepthAndTheDensity)
{
    UseShippedEffects();
    AddObject("Root");
    AddObject("Tip");
    const struct
    {
        const char* effectTemplate;
        const char* effect;
        const char* picture;
    } effects[] = {{"Skin.*", "SkinDiffuse", "skinned_fog_SkinDiffuse.png"},
                   {"DiffuseSkin", "DiffuseSkin", "skinned_fog_DiffuseSkin.png"}};
    DeviceStateManager& states = DeviceStateManager::Instance();
    const auto density = [&states](float value) {
        DWORD bits;
        std::memcpy(&bits, &value, sizeof(bits));
        states.SetRenderState(D3DRS_FOGDENSITY, bits);
    };
    for (const auto& entry : effects) {
        SCOPED_TRACE(entry.effect);
        AddTexturedMaterial(entry.effect, false, entry.effectTemplate);
        HeldMesh strip = Load(StripMessage(entry.effect), AddObject(std::string("Strip") + entry.effect));
        ASSERT_TRUE(strip);
        strip->SetEnableHardwareSkinning(true);
        m_pDevice->Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);

        states.SetRenderState(D3DRS_FOGENABLE, TRUE);
        states.SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
        states.SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        states.SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
        const D3DXVECTOR3 eye(0, 2, -7);
        const D3DXVECTOR3 middle(0, 2, 0);
        Look(eye, 0);
        density(0.001f);
        strip->Render(m_pDevice);
        Look(eye, kSize);
        density(0.5f);
        strip->Render(m_pDevice);
        states.SetRenderState(D3DRS_FOGENABLE, FALSE);
        ASSERT_EQ(strip->GetMaterial()->GetEffectName(), entry.effect);
        const std::vector<std::uint32_t> pixels = Finish(entry.picture);
        ASSERT_EQ(pixels.size(), 2u * kSize * kSize);

        const POINT at = Project(middle, 0);
        const std::uint32_t thin = pixels[at.y * 2 * kSize + at.x];
        const std::uint32_t thick = pixels[at.y * 2 * kSize + at.x + kSize];
        EXPECT_GT((thin >> 8) & 0xFF, 220u) << "thin fog leaves the white texture: " << std::hex << thin;
        EXPECT_GT((thick >> 16) & 0xFF, 220u) << "thick fog covers it in red: " << std::hex << thick;
        EXPECT_LT((thick >> 8) & 0xFF, 30u) << "thick fog covers it in red: " << std::hex << thick;
    }
}
