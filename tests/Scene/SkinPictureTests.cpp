// Pictures: a two-bone strip with its upper bone turned, drawn through the software skinning and
// through "SkinDiffuse" (the same silhouette), the same strip through the casters' "DiffuseSkinShadow"
// (flat in the ambient colour), a cube through "BasicDiffuseBump" lit on the side facing the
// light, the strip through both skinning effects in thin and in thick vertex fog, and the strip
// skinned beside the same strip rigid in the same lights and fog, and in a directional, a point
// or a spot light given the same attenuations. Saved as "skinned_strip.png", "skin_shadow_strip.png",
// "bump_cube.png", "skinned_fog_<effect>.png", "skinned_vs_rigid_<effect>_<mode>.png" and
// "skinned_light_type_<effect>_<light>_<mode>.png".
#include "Engine/DeviceStateManager.h"
#include "Engine/MaterialScene.h"
#include "Engine/SkeletalAnimationModifierSSE.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "SkinTestScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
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

// A float render state's value.
DWORD FloatBits(float value)
{
    DWORD result;
    std::memcpy(&result, &value, sizeof(result));
    return result;
}

// The two skinning effects, each with the effect-name template a material picks it by.
struct SkinEffect
{
    const char* effectTemplate;
    const char* effect;
};
const SkinEffect kSkinEffects[] = {{"DiffuseSkin", "DiffuseSkin"}, {"Skin.*", "SkinDiffuse"}};

// Expects the picture's two halves (rigid left, skinned right) to agree: of the pixels either
// covers, no more than one in 25 off by over 6 in a channel.
void ExpectHalvesAgree(const std::vector<std::uint32_t>& pixels)
{
    unsigned covered = 0, differing = 0;
    int worst = 0;
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) {
            const std::uint32_t left = pixels[y * 2 * kSize + x] & 0xFFFFFF;
            const std::uint32_t right = pixels[y * 2 * kSize + kSize + x] & 0xFFFFFF;
            if (left == 0 && right == 0)
                continue;
            ++covered;
            int off = 0;
            for (int shift : {0, 8, 16})
                off = std::max(
                    off, std::abs(static_cast<int>(left >> shift & 0xFF) - static_cast<int>(right >> shift & 0xFF)));
            worst = std::max(worst, off);
            differing += off > 6 ? 1 : 0;
        }
    EXPECT_GT(covered, 100u);
    EXPECT_LE(differing, covered / 25) << "worst channel difference " << worst;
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
    // The skinning effect lights the strip: white in a white global ambient.
    AddTexturedMaterial("Skin", false, "Skin.*");
    DeviceStateManager::Instance().SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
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
// strip seven units away stays white (its texture, or the casters' ambient colour) in thin fog
// and takes the red fog colour in thick fog, through both skinning effects and the casters' one.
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
                   {"DiffuseSkin", "DiffuseSkin", "skinned_fog_DiffuseSkin.png"},
                   {"DiffuseSkinShadow", "DiffuseSkinShadow", "skinned_fog_DiffuseSkinShadow.png"}};
    DeviceStateManager& states = DeviceStateManager::Instance();
    const auto density = [&states](float value) {
        DWORD bits;
        std::memcpy(&bits, &value, sizeof(bits));
        states.SetRenderState(D3DRS_FOGDENSITY, bits);
    };
    // The skinning effects light the strip: white in a white global ambient.
    states.SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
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

namespace {

class LightListScene : public IMaterialScene
{
public:
    bool GetEyePosition(D3DXVECTOR3*) override { return false; }
    void GetLights(LightManager*, std::vector<MaterialLight>* out) override { *out = lights; }
    std::vector<MaterialLight> lights;
};

// The skinning tests' strip without bones: position, normal and one texture set.
ScenePack::Mesh RigidStripMessage(const std::string& material)
{
    VertexBytes bytes;
    std::vector<WORD> indices;
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 2; ++column)
            bytes.Floats({column - 0.5f, static_cast<float>(row), 0, 0, 0, -1, static_cast<float>(column), row / 4.0f});
    for (WORD row = 0; row < 4; ++row) {
        const WORD a = static_cast<WORD>(2 * row);
        indices.insert(indices.end(), {a, static_cast<WORD>(a + 2), static_cast<WORD>(a + 1), static_cast<WORD>(a + 1),
                                       static_cast<WORD>(a + 2), static_cast<WORD>(a + 3)});
    }
    return MakeMeshMessage(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 10, bytes, indices, material);
}

void SetColours(Material* material)
{
    material->colours.Diffuse = D3DCOLORVALUE{0.9f, 0.7f, 0.5f, 1};
    material->colours.Ambient = D3DCOLORVALUE{0.6f, 0.6f, 0.8f, 1};
    material->colours.Specular = D3DCOLORVALUE{0, 0, 0, 0};
    material->colours.Emissive = D3DCOLORVALUE{0, 0, 0, 0};
}

} // namespace

// A character drawn skinned must look as an unskinned mesh of the same material in the same
// lights and fog: the strip at rest, left as a rigid mesh through the material's plain effect
// (the fixed-function lights and vertex fog), right through each skinning effect, lit by a
// point light that fades with distance and a directional light over the global ambient, in
// each vertex fog mode at about half strength. Saved as "skinned_vs_rigid_<effect>_<mode>.png".
TEST_F(SkinPictureTest, ASkinnedStripMatchesARigidOneInTheSameLightsAndEachFogMode)
{
    UseShippedEffects();
    AddObject("Root");
    AddObject("Tip");
    SetColours(AddTexturedMaterial("Rigid", false, "BasicDiffuse"));
    HeldMesh rigid = Load(RigidStripMessage("Rigid"), AddObject("RigidStrip"));
    ASSERT_TRUE(rigid);

    LightListScene scene;
    MaterialLight point;
    point.light.Type = D3DLIGHT_POINT;
    point.light.Diffuse = {1.0f, 0.9f, 0.6f, 1};
    point.light.Position = {2, 3, -4};
    point.light.Range = 100;
    point.light.Attenuation0 = 1;
    point.light.Attenuation1 = 0.1f;
    point.light.Attenuation2 = 0.02f;
    point.position = D3DXVECTOR4(2, 3, -4, 1);
    point.range = 100;
    MaterialLight directional;
    directional.light.Type = D3DLIGHT_DIRECTIONAL;
    directional.light.Diffuse = {0.2f, 0.25f, 0.4f, 1};
    directional.light.Direction = {0.3f, -0.4f, 1};
    scene.lights = {point, directional};
    SetMaterialScene(&scene);
    static int managerTag = 0;
    DeviceStateManager& states = DeviceStateManager::Instance();
    states.SetLightManager(reinterpret_cast<LightManager*>(&managerTag));
    states.SetLight(0, &point.light);
    states.LightEnable(0, TRUE);
    states.SetLight(1, &directional.light);
    states.LightEnable(1, TRUE);
    states.SetRenderState(D3DRS_AMBIENT, 0xFF303848);

    const struct
    {
        D3DFOGMODE mode;
        const char* name;
        float density;
    } fogs[] = {{D3DFOG_EXP, "exp", 0.1f}, {D3DFOG_EXP2, "exp2", 0.12f}, {D3DFOG_LINEAR, "linear", 0.0f}};
    for (const SkinEffect& effect : kSkinEffects) {
        SetColours(AddTexturedMaterial(effect.effect, false, effect.effectTemplate));
        HeldMesh skinned = Load(StripMessage(effect.effect), AddObject(std::string("Skinned") + effect.effect));
        ASSERT_TRUE(skinned);
        skinned->SetEnableHardwareSkinning(true);
        for (const auto& fog : fogs) {
            SCOPED_TRACE(std::string(effect.effect) + " " + fog.name);
            m_pDevice->Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            states.SetRenderState(D3DRS_FOGENABLE, TRUE);
            states.SetRenderState(D3DRS_FOGCOLOR, 0xFF2060C0);
            states.SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
            states.SetRenderState(D3DRS_FOGVERTEXMODE, fog.mode);
            states.SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.density));
            states.SetRenderState(D3DRS_FOGSTART, FloatBits(2.0f));
            states.SetRenderState(D3DRS_FOGEND, FloatBits(12.0f));
            const D3DXVECTOR3 eye(0, 2, -7);
            const LogWatch log;
            Look(eye, 0);
            rigid->Render(m_pDevice);
            Look(eye, kSize);
            skinned->Render(m_pDevice);
            states.SetRenderState(D3DRS_FOGENABLE, FALSE);
            ASSERT_EQ(rigid->GetMaterial()->GetEffectName(), "BasicDiffuse");
            ASSERT_EQ(skinned->GetMaterial()->GetEffectName(), effect.effect) << log.Text();
            EXPECT_EQ(log.Text(), "") << "the effects load and draw without a complaint";
            const std::string picture = std::string("skinned_vs_rigid_") + effect.effect + "_" + fog.name + ".png";
            const std::vector<std::uint32_t> pixels = Finish(picture.c_str());
            ASSERT_EQ(pixels.size(), 2u * kSize * kSize);

            ExpectHalvesAgree(pixels);
            // Lit and half fogged: the point light brightens the strip's top, nearer to it, and
            // the red of the lit colour (about 0xB5) is about halfway to the fog's (0x20).
            const POINT top = Project(D3DXVECTOR3(0, 3.5f, 0), 0);
            const POINT foot = Project(D3DXVECTOR3(0, 0.5f, 0), 0);
            const std::uint32_t upper = pixels[top.y * 2 * kSize + top.x];
            const std::uint32_t lower = pixels[foot.y * 2 * kSize + foot.x];
            EXPECT_GT(Brightness(upper), Brightness(lower) + 3) << std::hex << upper << " " << lower;
            EXPECT_GT(upper >> 16 & 0xFF, 0x40u) << std::hex << upper;
            EXPECT_LT(upper >> 16 & 0xFF, 0x98u) << std::hex << upper;
        }
    }
    states.LightEnable(0, FALSE);
    states.LightEnable(1, FALSE);
}

// A light's type, not its attenuations, says whether it is a directional light: one given
// attenuations (as the tuning editor gives any light) lights a skinned character along its
// direction, unattenuated, as the fixed-function pipeline lights an unskinned mesh, while a point
// light at the same place with the same attenuations lights the strip otherwise, and so does a
// spot light there whose inner cone holds the whole strip, turned off the strip's middle (lit as
// a directional light, the strip would take its direction's one cosine, unattenuated). The
// rigid strip left, the skinned one right, through both skinning effects and in each vertex fog
// mode (each with its own shader and light loop; the fog too thin to show). Saved as
// "skinned_light_type_<effect>_<light>_<mode>.png".
TEST_F(SkinPictureTest, ADirectionalLightGivenAttenuationsLightsASkinnedStripAsADirectionalLight)
{
    UseShippedEffects();
    AddObject("Root");
    AddObject("Tip");
    SetColours(AddTexturedMaterial("Rigid", false, "BasicDiffuse"));
    HeldMesh rigid = Load(RigidStripMessage("Rigid"), AddObject("RigidStrip"));
    ASSERT_TRUE(rigid);

    // In front of the strip's middle, shining at it: the same light there, and the same
    // attenuation of 1 at the middle's distance of 2, for both types.
    const auto lightOfType = [](D3DLIGHTTYPE type) {
        MaterialLight light;
        light.light.Type = type;
        light.light.Diffuse = {0.8f, 0.7f, 0.6f, 1};
        light.light.Position = {0, 2, -2};
        light.light.Direction = {0, 0, 1};
        light.light.Range = 100;
        light.light.Attenuation0 = 0.5f;
        light.light.Attenuation1 = 0.25f;
        light.position = D3DXVECTOR4(0, 2, -2, 1);
        light.range = 100;
        return light;
    };
    // The strip's corners are at most about 60 degrees off this direction: inside the inner cone.
    MaterialLight spot = lightOfType(D3DLIGHT_SPOT);
    spot.light.Direction = {0.4f, -0.3f, 1};
    spot.light.Theta = 2.4f;
    spot.light.Phi = 2.8f;
    spot.light.Falloff = 1;
    const struct
    {
        const char* name;
        MaterialLight light;
    } lights[] = {
        {"directional", lightOfType(D3DLIGHT_DIRECTIONAL)}, {"point", lightOfType(D3DLIGHT_POINT)}, {"spot", spot}};
    constexpr int kLights = static_cast<int>(sizeof lights / sizeof lights[0]);
    LightListScene scene;
    SetMaterialScene(&scene);
    static int managerTag = 0;
    DeviceStateManager& states = DeviceStateManager::Instance();
    states.SetLightManager(reinterpret_cast<LightManager*>(&managerTag));
    states.SetRenderState(D3DRS_AMBIENT, 0xFF303848);

    const struct
    {
        D3DFOGMODE mode;
        const char* name;
    } fogs[] = {{D3DFOG_NONE, "none"}, {D3DFOG_EXP, "exp"}, {D3DFOG_EXP2, "exp2"}, {D3DFOG_LINEAR, "linear"}};
    // The rigid strip's brightness near its top under each light.
    int rigidTop[kLights] = {};
    for (const SkinEffect& effect : kSkinEffects) {
        SetColours(AddTexturedMaterial(effect.effect, false, effect.effectTemplate));
        HeldMesh skinned = Load(StripMessage(effect.effect), AddObject(std::string("Skinned") + effect.effect));
        ASSERT_TRUE(skinned);
        skinned->SetEnableHardwareSkinning(true);
        for (int l = 0; l < kLights; ++l) {
            scene.lights = {lights[l].light};
            states.SetLight(0, &lights[l].light.light);
            states.LightEnable(0, TRUE);
            for (const auto& fog : fogs) {
                SCOPED_TRACE(std::string(effect.effect) + " " + lights[l].name + " " + fog.name);
                m_pDevice->Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
                states.SetRenderState(D3DRS_FOGENABLE, fog.mode != D3DFOG_NONE);
                states.SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
                states.SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
                states.SetRenderState(D3DRS_FOGVERTEXMODE, fog.mode);
                states.SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.0001f));
                states.SetRenderState(D3DRS_FOGSTART, FloatBits(100.0f));
                states.SetRenderState(D3DRS_FOGEND, FloatBits(200.0f));
                const D3DXVECTOR3 eye(0, 2, -7);
                Look(eye, 0);
                rigid->Render(m_pDevice);
                Look(eye, kSize);
                skinned->Render(m_pDevice);
                states.SetRenderState(D3DRS_FOGENABLE, FALSE);
                ASSERT_EQ(rigid->GetMaterial()->GetEffectName(), "BasicDiffuse");
                ASSERT_EQ(skinned->GetMaterial()->GetEffectName(), effect.effect);
                const std::string picture =
                    std::string("skinned_light_type_") + effect.effect + "_" + lights[l].name + "_" + fog.name + ".png";
                const std::vector<std::uint32_t> pixels = Finish(picture.c_str());
                ASSERT_EQ(pixels.size(), 2u * kSize * kSize);

                ExpectHalvesAgree(pixels);
                const POINT top = Project(D3DXVECTOR3(0, 3.5f, 0), 0);
                rigidTop[l] = Brightness(pixels[top.y * 2 * kSize + top.x]);
            }
        }
    }
    EXPECT_GT(rigidTop[0], rigidTop[1] + 20) << "the directional light lights the strip's top fully, the point light "
                                                "at a slant and from further away";
    EXPECT_NEAR(rigidTop[2], rigidTop[1], 3) << "the strip lies inside the spot light's inner cone";
    states.LightEnable(0, FALSE);
}
