// The material details on the kit's shared device over the stand-in scene's packs: the bump
// materials' kinds and tuning links, the environment-specular factors, the lamp glass, the
// animated texture objects, the smoke plumes and the flames. The scene is built with the feature
// steps recorded; each test then runs the real step it checks.
#include "RecordingSceneApp.h"

#include "Engine/Camera.h"
#include "LookingCamera.h"
#include "Engine/GeomObject.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/MaxNoiseModifier.h"
#include "Engine/Mesh.h"
#include "Engine/RenderQueue.h"
#include "Engine/RenderQueueObjectPart.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"
#include "LogWatch.h"
#include "SharedDeviceTest.h"
#include "TestPackFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The scene application with the material steps reachable as the application runs them.
class MaterialDetailsApp : public RecordingSceneApp
{
public:
    void RunSetUpBumpMaterials(const std::vector<Scene*>& scenes) { COstrevaneApp::SetUpBumpMaterials(scenes); }
    void RunInitEnvSpecMaterials() { COstrevaneApp::InitEnvSpecMaterials(); }
    void RunRenderHiddenObjects() { COstrevaneApp::RenderHiddenObjects(m_LampObjects); }
    void RunRenderHiddenObjects(const std::vector<GeomObject*>& objects) { COstrevaneApp::RenderHiddenObjects(objects); }
    void RunAnimTextureSetUp()
    {
        COstrevaneApp::AddAnimTextureObject("SnowBack01");
        COstrevaneApp::AddAnimTextureObject("SnowBack02");
        COstrevaneApp::UpdateAnimTextureObjects();
    }
    void RunUpdateAnimTextureObjects() { COstrevaneApp::UpdateAnimTextureObjects(); }
    void RunInitSmoke() { COstrevaneApp::InitSmoke(); }
    void RunInitFlames() { COstrevaneApp::InitFlames(); }
    void RunDrawAdditiveParts() { COstrevaneApp::DrawAdditiveParts(); }

    using COstrevaneApp::m_AnimTextureObjects;
    using COstrevaneApp::m_bEnvBumpDisabled;
    using COstrevaneApp::m_LampObjects;
    using COstrevaneApp::m_MaterialGroups;
    using COstrevaneApp::m_pEnvironmentCube;
    using COstrevaneApp::m_pSpecularCube;
    using COstrevaneApp::m_SmokeModifiers;
};

class MaterialDetails : public SharedDeviceTest
{
protected:
    MaterialDetails() : SharedDeviceTest(256, 256) {}

    // An application on the shared device with its scene built from the embedded packs.
    std::unique_ptr<MaterialDetailsApp> BuildApp(int quality = 3)
    {
        std::srand(7);
        auto app = std::make_unique<MaterialDetailsApp>();
        app->SetDefaultSettings();
        app->SetIntSetting("GraphicsQuality", quality);
        app->SetIntSetting("ShowPeople", 0);
        app->SetIntSetting("DisableSound", 1);
        app->m_pd3dDevice = &Device();
        Real()->GetDeviceCaps(&app->m_d3dCaps);
        app->BuildScene();
        return app;
    }

    static Material* Find(MaterialDetailsApp& app, const std::string& name)
    {
        Material* material = app.m_pMainScene->FindMaterial(name);
        EXPECT_NE(material, nullptr) << name;
        return material;
    }

    static void Change(MaterialDetailsApp& app, const std::string& path, float value)
    {
        *app.m_Tuning.GetLiveValue(path) = value;
        app.m_Tuning.NotifyChanged(path);
    }

    // Component x of the technique's variable, or -1 when the technique lacks it.
    static float VariableX(Technique* technique, const std::string& name)
    {
        if (!technique || technique->GetVariables().count(name) == 0)
            return -1.0f;
        return technique->GetVariables().at(name).variable->GetVector()->x;
    }

    static bool InQueue(Scene* scene, GeomObject* object)
    {
        const auto& parts = scene->GetRenderQueue().GetParts();
        return std::find(parts.begin(), parts.end(), object->GetPart(0)) != parts.end();
    }

    // The device's view and projection from eye to target through a square camera of the
    // test's own; the scene keeps its camera.
    static void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        static Camera camera{std::string("DetailsCamera")};
        camera.SetFov(0.8f);
        camera.SetAspect(1.0f);
        camera.SetNearPlane(0.1f);
        camera.SetFarPlane(100.0f);
        camera.UpdateProjection();
        PlaceLookingAt(camera, eye, target);
        camera.Apply();
    }

    // The middle of a detail object: a 4 m box standing on its position.
    static D3DXVECTOR3 BoxCentre(GeomObject* object)
    {
        const D3DXMATRIX& world = object->GetWorldMatrix();
        return D3DXVECTOR3(world._41, world._42, world._43 + 2.0f);
    }

    // Drawn wherever the test's camera looks: no octree or frustum culling.
    static void KeepDrawn(GeomObject* object)
    {
        object->SetOctreeCulled(false);
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
            object->GetMesh(i)->SetCullingEnabled(false);
    }

    // The back buffer cleared to the background (depth 1), then draw() in one scene.
    std::vector<std::uint32_t> Frame(D3DCOLOR background, const std::function<void()>& draw)
    {
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        Real()->BeginScene();
        draw();
        Real()->EndScene();
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        std::vector<std::uint32_t> pixels = back ? Pixels(back) : std::vector<std::uint32_t>();
        if (back)
            back->Release();
        for (std::uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }

    // A blue quad over the whole target at depth z, drawn only where the depth buffer holds
    // more.
    void DepthTestedQuad(float z)
    {
        struct Vertex
        {
            float x, y, z, rhw;
            D3DCOLOR colour;
        };
        const D3DCOLOR blue = 0xFF0000FF;
        const Vertex quad[4] = {{0, 0, z, 1, blue}, {256, 0, z, 1, blue}, {0, 256, z, 1, blue}, {256, 256, z, 1, blue}};
        Manager().PushStates();
        Manager().SetRenderState(D3DRS_ZENABLE, TRUE);
        Manager().SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        Manager().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        Manager().SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        Manager().SetRenderState(D3DRS_LIGHTING, FALSE);
        Manager().SetRenderState(D3DRS_FOGENABLE, FALSE);
        Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Manager().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        Manager().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        Real()->SetVertexShader(nullptr);
        Real()->SetPixelShader(nullptr);
        Real()->SetTexture(0, nullptr);
        Real()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        Real()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        Manager().PopStates();
    }

    // An 8 x 8 cube texture of one colour on every face; null on failure.
    IDirect3DCubeTexture9* SolidCube(D3DCOLOR colour)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        if (FAILED(Real()->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr)))
            return nullptr;
        for (int face = 0; face < 6; ++face) {
            D3DLOCKED_RECT locked;
            if (FAILED(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0)))
                continue;
            for (int y = 0; y < 8; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch);
                std::fill(row, row + 8, static_cast<std::uint32_t>(colour));
            }
            cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
        }
        return cube;
    }

    // The application's cube replaced by one of the test's colour; the application releases it.
    void GiveSolidCube(IDirect3DCubeTexture9*& slot, D3DCOLOR colour)
    {
        if (slot)
            slot->Release();
        slot = SolidCube(colour);
        ASSERT_NE(slot, nullptr);
    }

    // The mean of one channel (16 red, 8 green, 0 blue) over the 9 x 9 pixels round the centre.
    static int CentreChannel(const std::vector<std::uint32_t>& pixels, int shift)
    {
        if (pixels.size() != 256u * 256u)
            return -1;
        int sum = 0;
        for (int y = 124; y <= 132; ++y)
            for (int x = 124; x <= 132; ++x)
                sum += static_cast<int>((pixels[static_cast<std::size_t>(y) * 256 + x] >> shift) & 0xFF);
        return sum / 81;
    }
};

} // namespace

TEST_F(MaterialDetails, BumpMaterialsFollowTheirKindsAndTuningValues)
{
    // A second scene that shares the chair's material: reached through both, it is set up once,
    // so the set-up makes as many links as over the main scene alone.
    auto single = BuildApp();
    const size_t singleBefore = single->m_Tuning.GetLinkCount();
    single->RunSetUpBumpMaterials({single->m_pMainScene});
    const size_t singleLinks = single->m_Tuning.GetLinkCount() - singleBefore;
    single.reset();

    auto app = BuildApp();
    Material* chair = Find(*app, "Chair_Metal_lm_02");
    ASSERT_NE(chair, nullptr);
    {
        Scene second(&Device());
        second.SetMaterial(chair->name, chair);
        const size_t before = app->m_Tuning.GetLinkCount();
        app->RunSetUpBumpMaterials({app->m_pMainScene, &second});
        EXPECT_EQ(app->m_Tuning.GetLinkCount() - before, singleLinks) << "the shared chair is set up once";
        // The main scene owns the shared material.
        second.GetMaterials().clear();
    }
    EXPECT_EQ(chair->GetEffect().GetEffectNameTemplate(), "Basic.*2\\.0");
    const struct
    {
        const char* path;
        float value;
    } kindChanges[] = {{"Effects.Metal_lm.BumpSpecularPow", 7.0f}, {"Effects.Metal.BumpSpecularPow", 9.0f}};
    for (const auto& change : kindChanges) {
        EXPECT_TRUE(app->m_Tuning.HasParameter(change.path)) << change.path;
        Change(*app, change.path, change.value);
        EXPECT_FLOAT_EQ(VariableX(chair->GetTechnique(), "SpecularPower"), change.value)
            << "a change under " << change.path << " reaches the material";
    }

    Material* door = Find(*app, "Door_Plasticenv_01");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetEffect().GetEffectNameTemplate(), "Basic.*") << "no Bump map: left as loaded";
    EXPECT_FALSE(door->HasMap(MapEnvironment));
    EXPECT_FALSE(app->m_Tuning.HasParameter("Effects.Plasticenv.BumpSpecularPow"));

    Material* pipe = Find(*app, "Pipe_Metalenv_01");
    ASSERT_NE(pipe, nullptr);
    EXPECT_TRUE(pipe->HasMap(MapEnvironment)) << "the reflecting kind gets the environment cube";
    Change(*app, "Effects.Metalenv.FresnelPower", 2.5f);
    EXPECT_FLOAT_EQ(VariableX(pipe->GetTechnique(), "FresnelPower"), 2.5f);

    Material* lamp = Find(*app, "Lamp_Metal_glow_01");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->GetEffect().GetEffectNameTemplate(), "Basic.*Glow2\\.0");
    Change(*app, "Effects.Metal.GlowBrightness", 0.75f);
    EXPECT_FLOAT_EQ(VariableX(lamp->GetTechnique(), "GlowBrightness"), 0.75f)
        << "the glow's second prefix is Effects.Metal";
}

TEST_F(MaterialDetails, BelowPixelShader20TheBumpSetUpIsNotCalled)
{
    std::srand(7);
    auto app = std::make_unique<MaterialDetailsApp>();
    app->SetDefaultSettings();
    app->SetIntSetting("GraphicsQuality", 3);
    app->SetIntSetting("DisableSound", 1);
    app->m_pd3dDevice = &Device();
    Real()->GetDeviceCaps(&app->m_d3dCaps);
    app->m_d3dCaps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    app->BuildScene();
    EXPECT_EQ(std::count_if(app->calls.begin(), app->calls.end(),
                            [](const std::string& call) { return call.rfind("SetUpBumpMaterials", 0) == 0; }),
              0);
}

TEST_F(MaterialDetails, EnvSpecKindsByPrefixAndTheirFactorsPerSwitch)
{
    auto app = BuildApp();
    app->m_bEnvBumpDisabled = true;
    app->RunInitEnvSpecMaterials();
    Material* silver = Find(*app, "Silverware");
    Material* gold = Find(*app, "GoldLeaf_02");
    ASSERT_TRUE(silver && gold);
    EXPECT_EQ(app->m_MaterialGroups["Silver"].count(silver), 1u);
    EXPECT_EQ(app->m_MaterialGroups["Gold"].count(gold), 1u);
    EXPECT_TRUE(gold->HasMap(MapEnvironment));
    EXPECT_TRUE(gold->HasMap(MapSpecular));

    app->SetEnvSpecVariable(0.5f, "SpecularFactor", "Gold");
    Technique* technique = gold->GetTechnique();
    ASSERT_NE(technique, nullptr);
    ASSERT_EQ(technique->GetVariables().count("SpecularFactor"), 1u);
    EXPECT_EQ(*technique->GetVariables().at("SpecularFactor").variable->GetValue(), 0x80808080u);
    {
        LogWatch log;
        app->SetEnvSpecVariable(0.5f, "NoSuchFactor", "Gold");
        EXPECT_TRUE(log.Contains("Error: Can't find variable \"NoSuchFactor\" in effect \"" +
                                 technique->GetEffectName() + "\"\n"))
            << log.Text();
    }

    app->m_bEnvBumpDisabled = false;
    gold->SetMapEnabled(MapBump, true);
    app->SetEnvSpecVariable(0.5f, "SpecularFactor", "Gold");
    technique = gold->GetTechnique();
    ASSERT_NE(technique, nullptr);
    ASSERT_EQ(technique->GetVariables().count("SpecularFactor"), 1u);
    const D3DXVECTOR4 factor = *technique->GetVariables().at("SpecularFactor").variable->GetVector();
    EXPECT_EQ(factor, D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.5f));
}

TEST_F(MaterialDetails, LampGlassIsHiddenListedPerMaterialAndDrawnWithItsFlagsRestored)
{
    auto app = BuildApp();
    app->RunInitEnvSpecMaterials();
    std::vector<std::string> names;
    for (GeomObject* lamp : app->m_LampObjects) {
        names.push_back(lamp->GetName());
        EXPECT_FALSE(lamp->IsVisible()) << lamp->GetName() << " is hidden after the set-up";
    }
    const std::vector<std::string> expected = {"Lamp01_glass", "Lamp02_glass", "Lamp03_glass", "Lamp03_glass"};
    EXPECT_EQ(names, expected) << "the lamp with two glass materials is listed twice";

    // The pass draws whatever the lamps' parts draw; where the scene's camera looks is not its
    // business, so the glass is kept out of frustum and octree culling here.
    for (GeomObject* lamp : app->m_LampObjects) {
        lamp->SetOctreeCulled(false);
        for (unsigned part = 0; part < lamp->GetPartCount(); ++part)
            lamp->GetMesh(part)->SetCullingEnabled(false);
    }
    Device().ClearRecords();
    app->RunRenderHiddenObjects();
    EXPECT_GE(Count(RecordingDevice::Call::DrawIndexedPrimitive), 5u) << "four listings, five glass parts";
    for (GeomObject* lamp : app->m_LampObjects)
        EXPECT_FALSE(lamp->IsVisible()) << lamp->GetName() << " keeps its hidden flag";

    EXPECT_EQ(SanitizeTuningName("Lamp_glass 01"), "Lamp_glass_01");
    EXPECT_EQ(app->m_Tuning.MapPath("Scene.Materials.Lamp_glass_01.FresnelPow"), "LampGlass.FresnelPow");
}

// The glass of "Lamp03_glass" (a 4 m box of one glass material round a 2 m box of another)
// seen from 8 m over a finished frame of blue: the pass blends the glass, coloured by the red
// environment cube, over the blue; the lamp is listed once per glass material, so it is blended
// twice and covers more of the blue than one listing does. The lamps that the pass shows keep
// their own visible flags afterwards, shown or hidden.
TEST_F(MaterialDetails, LampGlassBlendsOverTheFinishedFrameOncePerListing)
{
    auto app = BuildApp();
    GiveSolidCube(app->m_pEnvironmentCube, 0xFFFF0000);
    app->RunInitEnvSpecMaterials();
    // As the scene build binds the scene's tuning values after this set-up; the glass materials'
    // values then answer to the shared "LampGlass." ones.
    app->m_pMainScene->BindTuning(app->m_Tuning, "Scene.");
    ASSERT_EQ(app->m_LampObjects.size(), 4u);
    GeomObject* lamp = app->m_LampObjects[3];
    ASSERT_EQ(lamp->GetName(), "Lamp03_glass");
    for (GeomObject* listed : app->m_LampObjects)
        KeepDrawn(listed);
    app->m_LampObjects[0]->SetVisible(true, true);
    const D3DXVECTOR3 centre = BoxCentre(lamp);
    Look(centre + D3DXVECTOR3(0, -8, 0), centre);

    const std::vector<std::uint32_t> twice = Frame(0xFF0000FF, [&] { app->RunRenderHiddenObjects(); });
    const std::vector<bool> flags = {true, false, false, false};
    for (size_t i = 0; i < flags.size(); ++i)
        EXPECT_EQ(app->m_LampObjects[i]->IsVisible(), flags[i]) << app->m_LampObjects[i]->GetName() << " " << i;
    const std::vector<std::uint32_t> once = Frame(0xFF0000FF, [&] { app->RunRenderHiddenObjects({lamp}); });
    ASSERT_EQ(once.size(), 256u * 256u);
    ASSERT_EQ(twice.size(), 256u * 256u);
    EXPECT_FALSE(lamp->IsVisible());

    EXPECT_EQ(once[4 * 256 + 4], 0x0000FFu) << "beside the glass the frame stays";
    const int onceRed = CentreChannel(once, 16), onceBlue = CentreChannel(once, 0);
    EXPECT_GT(onceRed, 0x40) << "the glass reflects the red cube";
    EXPECT_GT(onceBlue, 0x40) << "the frame shows through the glass";
    EXPECT_LT(onceBlue, 0xE0) << "the glass lies over the frame";
    EXPECT_LT(CentreChannel(twice, 0), onceBlue - 0x10) << "listed twice, the lamp is blended twice";
    EXPECT_GT(CentreChannel(twice, 16), onceRed + 0x10);
}

// The silver spoon's box seen from 8 m with the silver environment factor at 1 and a black
// specular cube: its face takes the colour of the environment cube, red or green, on the
// shader path (quality 3) and on the fixed-function path (quality 2, environment bump off).
TEST_F(MaterialDetails, SilverTakesTheColourOfTheEnvironmentCube)
{
    const struct
    {
        int quality;
        D3DCOLOR cube;
        int shown, other; // channel shifts: the cube's colour, and one it lacks
    } cases[] = {{3, 0xFFFF0000, 16, 8}, {3, 0xFF00FF00, 8, 16}, {2, 0xFFFF0000, 16, 8}, {2, 0xFF00FF00, 8, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", cube " << std::hex << c.cube);
        auto app = BuildApp(c.quality);
        GiveSolidCube(app->m_pEnvironmentCube, c.cube);
        GiveSolidCube(app->m_pSpecularCube, 0xFF000000);
        app->RunInitEnvSpecMaterials();
        Change(*app, "EnvSpecMaterials.Silver.EnvironmentFactor", 1.0f);
        GeomObject* spoon = app->m_pMainScene->FindGeomObject("Spoon01");
        ASSERT_NE(spoon, nullptr);
        // As the end of the scene build does for the materials whose effects need tangents.
        if (spoon->GetMesh(0)->GetMaterial()->NeedsTangents())
            spoon->GetMesh(0)->Rebuild();
        KeepDrawn(spoon);
        const D3DXVECTOR3 centre = BoxCentre(spoon);
        Look(centre + D3DXVECTOR3(0, -8, 0), centre);

        const std::vector<std::uint32_t> frame = Frame(0xFF000000, [&] { spoon->GetPart(0)->Render(); });
        ASSERT_EQ(frame.size(), 256u * 256u);
        EXPECT_GT(CentreChannel(frame, c.shown), CentreChannel(frame, c.other) + 0x40);
    }
}

// A smoke plume's box seen from 8 m over blue and then over red: where the plume is, the
// background still shows, half of it through the half-transparent smoke.
TEST_F(MaterialDetails, ASmokePlumeBlendsOverItsBackground)
{
    auto app = BuildApp();
    app->RunInitSmoke();
    GeomObject* plume = app->m_pMainScene->FindGeomObject("bb_Smoke1_1");
    ASSERT_NE(plume, nullptr);
    KeepDrawn(plume);
    const D3DXVECTOR3 centre = BoxCentre(plume);
    Look(centre + D3DXVECTOR3(0, -8, 0), centre);

    const std::vector<std::uint32_t> overBlue = Frame(0xFF0000FF, [&] { plume->GetPart(0)->Render(); });
    const std::vector<std::uint32_t> overRed = Frame(0xFFFF0000, [&] { plume->GetPart(0)->Render(); });
    ASSERT_EQ(overBlue.size(), 256u * 256u);
    ASSERT_EQ(overRed.size(), 256u * 256u);
    const int blueShown = CentreChannel(overBlue, 0) - CentreChannel(overRed, 0);
    const int redShown = CentreChannel(overRed, 16) - CentreChannel(overBlue, 16);
    EXPECT_GT(blueShown, 0x50) << "the blue behind shows through the plume";
    EXPECT_LT(blueShown, 0xB0) << "the plume lies over the blue";
    EXPECT_GT(redShown, 0x50);
    EXPECT_LT(redShown, 0xB0);
}

// The bonfire's box seen from 8 m over grey: the flame adds its colour to the grey behind it and
// darkens nothing; a blue quad drawn behind the flame afterwards still covers it, since the
// flame wrote no depth.
TEST_F(MaterialDetails, AFlameAddsItsColourOnGreyAndWritesNoDepth)
{
    auto app = BuildApp();
    app->RunInitFlames();
    GeomObject* fire = app->m_pMainScene->FindGeomObject("Bonfire_fire01");
    ASSERT_NE(fire, nullptr);
    KeepDrawn(fire);
    const D3DXVECTOR3 centre = BoxCentre(fire);
    Look(centre + D3DXVECTOR3(0, -8, 0), centre);

    const std::vector<std::uint32_t> flame = Frame(0xFF808080, [&] { app->RunDrawAdditiveParts(); });
    ASSERT_EQ(flame.size(), 256u * 256u);
    EXPECT_GT(CentreChannel(flame, 16), 0x80 + 0x20) << "the flame's colour is added to the grey";
    EXPECT_GT(CentreChannel(flame, 8), 0x80 + 0x20);
    EXPECT_EQ(flame[4 * 256 + 4], 0x808080u) << "beside the flame the grey stays";
    std::size_t darker = 0;
    for (std::uint32_t pixel : flame)
        for (int shift : {16, 8, 0})
            darker += ((pixel >> shift) & 0xFF) < 0x80;
    EXPECT_EQ(darker, 0u) << "an additive flame darkens nothing";

    const std::vector<std::uint32_t> covered = Frame(0xFF808080, [&] {
        app->RunDrawAdditiveParts();
        DepthTestedQuad(0.99f);
    });
    ASSERT_EQ(covered.size(), 256u * 256u);
    EXPECT_EQ(covered[128 * 256 + 128], 0x0000FFu) << "the flame left the depth buffer as it was";
}

TEST_F(MaterialDetails, AnimatedTexturesReadTheirSevenKeysInOrder)
{
    auto app = BuildApp();
    const char* const keys[] = {"RotZ", "RotCenterX", "RotCenterY", "x", "y", "ScalingX", "ScalingY"};
    for (int i = 0; i < 7; ++i)
        *app->m_Tuning.GetLiveValue(std::string("AnimTextureObjects.SnowBack01.") + keys[i]) = i + 1.0f;
    app->RunAnimTextureSetUp();
    ASSERT_EQ(app->m_AnimTextureObjects.size(), 2u);

    Map* alpha = app->m_AnimTextureObjects[0]->GetMesh(0)->GetMaterial()->GetEffect().GetMap(MapAlpha);
    ASSERT_NE(alpha, nullptr);
    const TransformAnimation first = alpha->GetTransformAnimation();
    const float read[] = {first.RotZ, first.RotCenterX, first.RotCenterY, first.x,
                          first.y,    first.ScalingX,   first.ScalingY};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(read[i], i + 1.0f) << keys[i];

    *app->m_Tuning.GetLiveValue("AnimTextureObjects.SnowBack01.y") = -0.5f;
    app->OnTuningChange("AnimTextureObjects.SnowBack01.y");
    EXPECT_EQ(app->calls.back(), "UpdateAnimTextureObjects") << "a change under the prefix runs the update";
    app->RunUpdateAnimTextureObjects();
    EXPECT_FLOAT_EQ(alpha->GetTransformAnimation().y, -0.5f);
}

TEST_F(MaterialDetails, WithoutSnowOrSmokeNothingIsListedOrKeyed)
{
    TestPackFolder bare("bare");
    auto app = BuildApp();
    LogWatch log;
    app->RunAnimTextureSetUp();
    app->RunInitSmoke();
    EXPECT_TRUE(app->m_AnimTextureObjects.empty());
    EXPECT_TRUE(log.Contains("FAILED to find geomobject SnowBack01 in scene\n")) << log.Text();
    EXPECT_FALSE(app->m_Tuning.HasParameter("SmokeTextured.Noise.Scale"));
    EXPECT_TRUE(app->m_SmokeModifiers.empty());
}

TEST_F(MaterialDetails, SmokePlumesGetOwnCopiesSuffixesAndSeeds)
{
    auto app = BuildApp();
    Material* shared = Find(*app, "Smoke");
    ASSERT_NE(shared, nullptr);
    app->RunInitSmoke();

    // Name order: "bb_Smoke 3" comes first.
    const struct
    {
        const char* object;
        const char* copy;
        const char* suffixKey;
    } plumes[] = {{"bb_Smoke 3", "Smoke_Bonfire_01", "SmokeTextured.TextureAnim_Speed.1_1"},
                  {"bb_Smoke1_1", "Smoke_02", "SmokeTextured.TextureAnim_Speed.1_1"},
                  {"bb_Smoke1_2", "Smoke_03", "SmokeTextured.TextureAnim_Speed.1_2"}};
    for (const auto& plume : plumes) {
        GeomObject* object = app->m_pMainScene->FindGeomObject(plume.object);
        ASSERT_NE(object, nullptr) << plume.object;
        Material* copy = object->GetMesh(0)->GetMaterial();
        EXPECT_EQ(copy->name, plume.copy) << plume.object;
        EXPECT_EQ(app->m_pMainScene->FindMaterial(plume.copy), nullptr) << "copies stay out of the scene's table";
        EXPECT_TRUE(app->m_Tuning.HasParameter(plume.suffixKey)) << plume.object;
        EXPECT_EQ(object->GetZWrite(), 0) << plume.object;
        D3DCOLOR fog = 1;
        EXPECT_TRUE(object->GetFogColour(&fog));
        EXPECT_EQ(fog, 0u) << plume.object << " fades to black";
    }
    EXPECT_EQ(shared->name, "Smoke") << "the source stays as loaded";
    EXPECT_EQ(app->m_pMainScene->FindMaterial("Smoke"), shared);

    Change(*app, "SmokeTextured.TextureAnim_Speed.1_2", 0.25f);
    Map* diffuse =
        app->m_pMainScene->FindGeomObject("bb_Smoke1_2")->GetMesh(0)->GetMaterial()->GetEffect().GetMap(MapDiffuse);
    EXPECT_FLOAT_EQ(diffuse->GetTransformAnimation().y, 0.25f);

    ASSERT_EQ(app->m_SmokeModifiers.size(), 3u);
    for (size_t i = 1; i < app->m_SmokeModifiers.size(); ++i) {
        const float step = app->m_SmokeModifiers[i]->GetSeed() - app->m_SmokeModifiers[i - 1]->GetSeed();
        EXPECT_GE(step, 10.0f);
        EXPECT_LE(step, 100.0f);
    }
}

TEST_F(MaterialDetails, FlamesFlickerAtRandomRatesAndMoveToTheAdditiveParts)
{
    auto app = BuildApp();
    const size_t before = app->m_AdditiveParts.size();
    app->RunInitFlames();

    const struct
    {
        const char* name;
        bool flame;
    } names[] = {
        {"bb_Candle_flame01", true}, {"bb_Torch_flame01", true}, {"Bonfire_fire01", true}, {"Candle_flame02", false}};
    std::vector<Map*> maps;
    for (const auto& entry : names) {
        GeomObject* object = app->m_pMainScene->FindGeomObject(entry.name);
        ASSERT_NE(object, nullptr) << entry.name << " stays findable";
        const bool additive = std::find(app->m_AdditiveParts.begin(), app->m_AdditiveParts.end(), object->GetPart(0)) !=
                              app->m_AdditiveParts.end();
        EXPECT_EQ(additive, entry.flame) << entry.name;
        EXPECT_EQ(InQueue(app->m_pMainScene, object), !entry.flame) << entry.name;
        if (!entry.flame)
            continue;
        EXPECT_EQ(object->GetZWrite(), FALSE) << entry.name;
        Map* frames = object->GetMesh(0)->GetMaterial()->GetEffect().GetMap(MapDiffuseAlpha);
        maps.push_back(frames);
        EXPECT_GE(frames->GetFrameSpeed(), 20.0f) << entry.name;
        EXPECT_LE(frames->GetFrameSpeed(), 30.0f) << entry.name;
        EXPECT_GE(frames->GetFrameClockTime(), -10.0) << entry.name;
        EXPECT_LE(frames->GetFrameClockTime(), 0.0) << entry.name;
    }
    EXPECT_EQ(app->m_AdditiveParts.size(), before + 3);

    *app->m_Tuning.GetLiveValue("Flames.FPS_From") = 25.0f;
    Change(*app, "Flames.FPS_To", 25.0f);
    for (Map* frames : maps)
        EXPECT_FLOAT_EQ(frames->GetFrameSpeed(), 25.0f);
    EXPECT_NE(maps[0]->GetFrameClockTime(), maps[1]->GetFrameClockTime()) << "start frames stay random";
}
