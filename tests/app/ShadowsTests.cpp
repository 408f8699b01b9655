// The characters' shadows on the kit's shared device, over a small scene made in code: the
// projected-shadow set-up (target sizes, its failures, the receiver copies from "shadowed.txt"),
// the caster pass and the receiver pass by their pixels, the caster colour as a table, and the
// shadow-volume set-up with a character fading out of its shadow inside a box; and a stand-in
// character's soft shadow in a frame of the stand-in scene from its main camera.
#include "RecordingSceneApp.h"

#include "../Scene/GeomTestScene.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiskStorage.h"
#include "Engine/GeomObject.h"
#include "Engine/MainStorage.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SceneMaterialLink.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "ProjectionShadowManager.h"
#include "Scene.pb.h"
#include "ShadowVolumeManager.h"
#include "SharedDeviceTest.h"
#include "TempFolder.h"
#include "TestPackFolder.h"
#include "Unit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Call = RecordingDevice::Call;

// Side of the shared device's square back buffer, used for the row * kSize + column pixel indexing
// below.
constexpr UINT kSize = 256;

// The Real* wrappers call the COstrevaneApp steps with a qualified name, which runs that class's
// own versions whatever the classes in between override.
class ShadowsApp : public RecordingSceneApp
{
public:
    // Releases whatever RealInitUnits set up, since the application owns the units it makes.
    ~ShadowsApp() override { ReleaseUnits(); }

    void RealInitUnits() { COstrevaneApp::InitUnits(); }
    void RealHideUnits(bool restore) { COstrevaneApp::HideUnits(restore); }
    void RealRenderUnits() { COstrevaneApp::RenderUnits(); }
    void RealInitProjectedShadows() { COstrevaneApp::InitProjectedShadows(); }
    void RealRenderShadowCasters() { COstrevaneApp::RenderShadowCasters(); }
    void RealInitShadowVolumes() { COstrevaneApp::InitShadowVolumes(); }
    void RealUpdateShadowVolumes() { COstrevaneApp::UpdateShadowVolumes(); }

    using COstrevaneApp::m_pShadowBlur;
    using COstrevaneApp::m_pShadowCamera;
    using COstrevaneApp::m_pShadowManager;
    using COstrevaneApp::m_pShadowVolumes;
    using COstrevaneApp::m_ShadowDetail;
    using COstrevaneApp::m_ShadowReceiverChildren;
    using COstrevaneApp::m_ShadowReceivers;
    using COstrevaneApp::m_ShadowTarget;
    using COstrevaneApp::m_UnitRenderEntries;
    using COstrevaneApp::ShadowCasterColour;
    using COstrevaneApp::UnitRenderEntry;
};

// A square of size x size in the XY plane at height z facing +Z, position and normal only.
ScenePack::Mesh Square(float size, float z, const std::string& material)
{
    const float h = size / 2;
    // Six floats per vertex, position then the +Z normal, matching D3DFVF_XYZ | D3DFVF_NORMAL; the
    // indices make the two triangles 0-1-2 and 0-2-3.
    const float vertices[4][6] = {{-h, -h, z, 0, 0, 1}, {h, -h, z, 0, 0, 1}, {h, h, z, 0, 0, 1}, {-h, h, z, 0, 0, 1}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL);
    mesh.set_numvertices(4);
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(vertices), sizeof vertices));
    mesh.set_numindices(6);
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof indices));
    return mesh;
}

// A box of 4 x 4 x 3 on z = 0 around the origin with its walls wound inwards.
ScenePack::Mesh InwardBox(const std::string& material)
{
    // Half extents 2 and 2 and height 3, so the box spans x and y from -2 to 2 about its object's
    // position; it has four walls and no floor or lid.
    const float x = 2, y = 2, z = 3;
    const float faces[4][4][3] = {{{-x, -y, 0}, {x, -y, 0}, {x, -y, z}, {-x, -y, z}},
                                  {{x, y, 0}, {-x, y, 0}, {-x, y, z}, {x, y, z}},
                                  {{x, -y, 0}, {x, y, 0}, {x, y, z}, {x, -y, z}},
                                  {{-x, y, 0}, {-x, -y, 0}, {-x, -y, z}, {-x, y, z}}};
    std::string bytes;
    std::vector<uint16_t> indices;
    for (int face = 0; face < 4; ++face) {
        for (const auto& corner : faces[face]) {
            // Every vertex carries the same +Z normal; only the winding is meant to matter for the
            // walls.
            const float vertex[6] = {corner[0], corner[1], corner[2], 0, 0, 1};
            bytes.append(reinterpret_cast<const char*>(vertex), sizeof vertex);
        }
        const auto first = static_cast<uint16_t>(face * 4);
        // The order 0, 2, 1 and 0, 3, 2 reverses each wall's corner order, so its faces point
        // inwards. For face 2, first is 8, giving 8, 10, 9, 8, 11, 10.
        for (int k : {0, 2, 1, 0, 3, 2})
            indices.push_back(static_cast<uint16_t>(first + k));
    }
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL);
    mesh.set_numvertices(16);
    mesh.set_vertices(bytes);
    mesh.set_numindices(static_cast<uint32_t>(indices.size()));
    // Two bytes per 16-bit index.
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return mesh;
}

// Eight upper-case hex digits, so a failed colour check prints readable text; for example,
// 0xFF336699 becomes "FF336699".
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

class Shadows : public SharedDeviceTest
{
protected:
    Shadows() : SharedDeviceTest(kSize, kSize), m_Folder("osvshadows")
    {
        // The folder path ends in a separator, which substr drops before it is handed to the
        // storage.
        m_Storage.SetPath(m_Folder.Path().substr(0, m_Folder.Path().size() - 1));
        // Registering the folder lets the application find the shadowed.txt written below.
        Storage::GetMainStorage()->AddStorage(&m_Storage, true);
        // The default list names Ground01, which MakeApp builds, and Missing01, which no scene
        // here contains.
        WriteReceiverList("Ground01\r\nMissing01\r\n");
    }
    // Unregisters the member storage before it is destroyed after this body.
    ~Shadows() override { Storage::GetMainStorage()->RemoveStorage(&m_Storage); }

    void WriteReceiverList(const std::string& text)
    {
        // If the file cannot be opened, nothing is written and the previous list stays.
        if (FILE* file = std::fopen((m_Folder.Path() + "shadowed.txt").c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    }

    // The application over a white ground, a caster above it, the shadow camera and the scene
    // camera looking down on both; a light-less, fog-less device.
    std::unique_ptr<ShadowsApp> MakeApp(bool withShadowCamera = true)
    {
        auto app = std::make_unique<ShadowsApp>();
        app->m_pd3dDevice = &Device();
        Scene* scene = new Scene(&Device());
        app->m_pMainScene = scene;
        auto* white = new Material();
        white->name = "White";
        // An emissive white material shows as full white with every light off, so drawn pixels
        // read 255 before any shadow touches them.
        white->colours.Emissive = D3DCOLORVALUE{1, 1, 1, 1};
        scene->SetMaterial("White", white);
        AddGeom(*scene, "Ground01", D3DXVECTOR3(0, 0, 0), {Square(200, 0, "White")});
        // An 8 x 8 square two units above the origin, which is both cameras' target point.
        AddGeom(*scene, "Caster01", D3DXVECTOR3(0, 0, 2), {Square(8, 0, "White")});
        if (withShadowCamera)
            AddCamera(*scene, "Cam_shadow01", D3DXVECTOR3(0, -30, 100), 0.5f);
        scene->SetCamera(AddCamera(*scene, "MainCamera01", D3DXVECTOR3(0, -20, 100), 0.6f));
        // Updating the root computes the world matrices before the shadow set-up and drawing read
        // them.
        scene->GetRoot()->Update();
        // With all eight lights and fog off, only the emissive colour and the shadow pass decide a
        // pixel.
        for (DWORD light = 0; light < 8; ++light)
            Manager().LightEnable(light, FALSE);
        Manager().SetRenderState(D3DRS_FOGENABLE, FALSE);
        return app;
    }
    static GeomObject* AddGeom(Scene& scene, const std::string& name, const D3DXVECTOR3& position,
                               const std::vector<ScenePack::Mesh>& meshes)
    {
        auto* object = new GeomObject(GeomMessage(name, position, meshes), scene);
        // Added to the scene's table so that FindGeomObject can find it by name.
        scene.AddObject(object);
        return object;
    }
    static Camera* AddCamera(Scene& scene, const std::string& name, const D3DXVECTOR3& eye, float fov)
    {
        auto* camera = new Camera(name);
        scene.AddObject(camera);
        D3DXMATRIX matrix;
        D3DXMatrixTranslation(&matrix, eye.x, eye.y, eye.z);
        camera->SetLocalMatrix(matrix);
        // Every camera looks at the origin from its eye; an aspect of 1 matches the square
        // targets.
        camera->SetTargetPoint(0, 0, 0);
        camera->SetAspect(1.0f);
        camera->SetNearPlane(1.0f);
        camera->SetFarPlane(1000.0f);
        camera->SetFov(fov);
        return camera;
    }
    static void SetValue(ShadowsApp& app, const std::string& path, float value)
    {
        *app.m_Tuning.GetLiveValue(path) = value;
    }
    // Small targets, no blur, the shadow camera's view and a shadow colour of (0.2, 0.4, 0.6).
    static void SetSmallShadows(ShadowsApp& app)
    {
        // Detail 1 takes the full-size path, but the tuning width and height of 128 set the size.
        // The colour packs as 0x336699: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153.
        app.m_ShadowDetail = 1;
        SetValue(app, "Shadow.Texture.Width", 128);
        SetValue(app, "Shadow.Texture.Height", 128);
        SetValue(app, "Shadow.Blur.TotalBlur", 0);
        SetValue(app, "Shadow.CameraFov", 0.5f);
        SetValue(app, "Shadow.AspectRatio", 1.0f);
        SetValue(app, "Shadow.Color.R", 0.2f);
        SetValue(app, "Shadow.Color.G", 0.4f);
        SetValue(app, "Shadow.Color.B", 0.6f);
    }
    // One frame's end: the ground drawn from the scene camera, then the caster pass.
    void DrawFrame(ShadowsApp& app)
    {
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Real()->BeginScene();
        // No culling, so the ground draws whichever way its square faces the camera.
        Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        app.m_pMainScene->GetCamera()->Apply();
        // Only the ground's first part is drawn, so the caster square never hides the ground's
        // pixels under it.
        app.m_pMainScene->FindGeomObject("Ground01")->RenderPart(&Device(), 0);
        app.RealRenderShadowCasters();
        Real()->EndScene();
    }
    std::vector<uint32_t> BackBuffer()
    {
        IDirect3DSurface9* back = nullptr;
        Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        // Pixels copies the surface, so the reference can be released at once.
        std::vector<uint32_t> pixels = Pixels(back);
        back->Release();
        return pixels;
    }

    // Declared before m_Storage, so the folder exists when the constructor gives its path to the
    // storage.
    TempFolder m_Folder;
    Storage::CDiskStorage m_Storage;
};

TEST_F(Shadows, TheCasterColourBlendsToNeutralGreyByTheDirectFactorAndPacksClampedBytes)
{
    const struct
    {
        D3DXCOLOR colour;
        float direct;
        uint32_t packed;
        const char* rule;
    } cases[] = {
        {{0.2f, 0.4f, 0.6f, 1}, 1.0f, 0xFF336699, "in full light the shadow colour"},
        {{0.2f, 0.4f, 0.6f, 1}, 0.0f, 0xFF808080, "in full shadow neutral grey, which leaves a receiver as it is"},
        {{0.2f, 0.4f, 0.6f, 1}, 0.5f, 0xFF59738C, "halfway the mean of both"},
        {{1.5f, -0.5f, 0.5f, 1}, 1.0f, 0xFFFF0080, "components above 1 pack as 255, below 0 as 0"},
        {{0.2f, 0.4f, 0.6f, 0.0f}, 1.0f, 0x00336699, "alpha packs in the top byte"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(ShadowsApp::ShadowCasterColour(c.colour, c.direct)), Hex(c.packed)) << c.rule;
}

TEST_F(Shadows, TheShadowTargetIsHalfSizeBelowFullDetailAndFallsBackOnce)
{
    const struct
    {
        int detail;
        unsigned refusals;
        unsigned size;
        const char* rule;
    } cases[] = {
        {0, 0, 512, "GraphicsQuality 2: half of the default 1024"},
        {1, 0, 1024, "GraphicsQuality 3 and more: the full 1024"},
        {1, 1, 512, "a refused 1024 target falls back to 512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto app = MakeApp();
        app->m_ShadowDetail = c.detail;
        if (c.refusals)
            Device().ScriptResult(Call::CreateTexture, E_OUTOFMEMORY, c.refusals);
        app->RealInitProjectedShadows();
        // Clearing the scripts keeps unused failures from reaching the next case or test.
        Device().ClearScripts();
        EXPECT_TRUE(app->m_bProjectedShadows);
        EXPECT_TRUE(app->m_ShadowTarget.IsValid());
        EXPECT_EQ(app->m_ShadowTarget.GetWidth(), c.size);
        EXPECT_EQ(app->m_ShadowTarget.GetHeight(), c.size);
    }
}

TEST_F(Shadows, EachSetUpFailureSwitchesTheProjectedShadowsOff)
{
    {
        SCOPED_TRACE("no shadow camera");
        auto app = MakeApp(false);
        app->RealInitProjectedShadows();
        EXPECT_FALSE(app->m_bProjectedShadows);
        EXPECT_EQ(app->m_pShadowManager, nullptr);
    }
    {
        SCOPED_TRACE("no target at half size, and no second try");
        auto app = MakeApp();
        app->m_ShadowDetail = 0;
        // At half size, one refusal is already fatal, because no size below 512 is tried.
        Device().ScriptResult(Call::CreateTexture, E_OUTOFMEMORY, 1);
        app->RealInitProjectedShadows();
        Device().ClearScripts();
        EXPECT_FALSE(app->m_bProjectedShadows);
        EXPECT_FALSE(app->m_ShadowTarget.IsValid());
    }
    {
        SCOPED_TRACE("no target at either size");
        auto app = MakeApp();
        app->m_ShadowDetail = 1;
        // Two refusals make both the 1024 target and the 512 retry fail.
        Device().ScriptResult(Call::CreateTexture, E_OUTOFMEMORY, 2);
        app->RealInitProjectedShadows();
        Device().ClearScripts();
        EXPECT_FALSE(app->m_bProjectedShadows);
    }
    {
        SCOPED_TRACE("no blurred texture");
        auto app = MakeApp();
        SetSmallShadows(*app);
        // The target's set-up reads the render target once; the blur's read, the second, is
        // refused (a record is noted before the call looks at the scripts).
        unsigned reads = 0;
        Device().SetListener([&](const RecordingDevice::Record& record) {
            if (record.call == Call::GetRenderTarget && ++reads == 2)
                Device().ScriptResult(Call::GetRenderTarget, D3DERR_INVALIDCALL, 1);
        });
        app->RealInitProjectedShadows();
        // Removes the listener before reads goes out of scope and before later calls are recorded.
        Device().SetListener({});
        Device().ClearScripts();
        EXPECT_TRUE(app->m_ShadowTarget.IsValid()) << "the target itself was made";
        EXPECT_FALSE(app->m_bProjectedShadows);
    }
}

TEST_F(Shadows, TheCasterPassDrawsTheShadowColourOverGreyAndTheReceiverPassDarkensByTwiceTheTexel)
{
    // An empty line and Mapped01 follow Missing01. Mapped01 stands at x = 500, out of both
    // cameras' views, so it adds a receiver without changing any checked pixel.
    WriteReceiverList("Ground01\r\nMissing01\r\n\r\nMapped01\r\n");
    auto app = MakeApp();
    SetSmallShadows(*app);
    auto* mapped = new Material();
    mapped->name = "Mapped";
    // With every map on in the source, the check below can show which maps the copy drops.
    for (int slot : {MapDiffuse, MapLight, MapAlpha, MapEnvironmentAlpha, MapEnvironment, MapBump})
        mapped->SetMapEnabled(slot, true);
    app->m_pMainScene->SetMaterial("Mapped", mapped);
    AddGeom(*app->m_pMainScene, "Mapped01", D3DXVECTOR3(500, 0, 0), {Square(1, 0, "Mapped")});
    app->m_pMainScene->GetRoot()->Update();
    {
        const LogWatch watch;
        app->RealInitProjectedShadows();
        // Comparing with false means the message was found in the log.
        EXPECT_EQ(watch.Text().find("FAILED to find geomobject Missing01 in scene\n") == std::string::npos, false)
            << watch.Text();
    }
    ASSERT_TRUE(app->m_bProjectedShadows);
    EXPECT_EQ(app->m_ShadowTarget.GetWidth(), 128u);

    // The receivers: copies outside the scene, in copies of their materials without the maps a
    // receiver does without.
    ASSERT_EQ(app->m_ShadowReceivers.size(), 2u) << "a line naming nothing and an empty line are skipped";
    // Copies are named with the suffix "ShadowedObject" and kept out of the scene's table.
    EXPECT_EQ(app->m_ShadowReceivers[0]->GetName(), "Ground01ShadowedObject");
    EXPECT_EQ(app->m_pMainScene->FindGeomObject("Ground01ShadowedObject"), nullptr);
    EXPECT_EQ(app->m_pShadowManager->GetShadowedObjects().size(), 2u);
    Material* copy = app->m_ShadowReceivers[1]->GetMesh(0)->GetMaterial();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name, "MappedShadowedObject");
    EXPECT_EQ(app->m_pMainScene->FindMaterial("MappedShadowedObject"), copy);
    EXPECT_TRUE(copy->HasMap(MapDiffuse));
    for (int slot : {MapLight, MapAlpha, MapEnvironmentAlpha, MapEnvironment, MapBump}) {
        EXPECT_FALSE(copy->HasMap(slot)) << "slot " << slot;
        EXPECT_TRUE(mapped->HasMap(slot)) << "the source keeps slot " << slot;
    }
    // The copy's maps changed after it was made, so it is marked dirty.
    EXPECT_TRUE(copy->IsDirty());

    // The caster, and a null object that the pass must step over.
    GeomObject* caster = app->m_pMainScene->FindGeomObject("Caster01");
    Material* casterMaterial = caster->GetMesh(0)->GetMaterial();
    // The entry has no unit and lists a null mesh before the caster; the pass must skip the null
    // and still draw the caster.
    app->m_UnitRenderEntries.push_back(ShadowsApp::UnitRenderEntry{nullptr, {nullptr, caster}, nullptr});
    DrawFrame(*app);
    EXPECT_EQ(caster->GetMesh(0)->GetMaterial(), casterMaterial) << "the caster gets its material back";
    EXPECT_FALSE(caster->IsAmbientEnabled()) << "and its ambient override as it was";
    // A save level of 0 shows that each device-state save in the pass was matched by a restore.
    EXPECT_EQ(Manager().GetSaveLevel(), 0);

    const std::vector<uint32_t> target = Pixels(app->m_ShadowTarget.GetTexture());
    ASSERT_EQ(target.size(), 128u * 128u);
    // Texel 64, 64 of the 128 target lies under the caster, and the corners show the cleared grey.
    // Masking with 0xFFFFFF drops alpha from the comparison.
    EXPECT_EQ(Hex(target[64 * 128 + 64] & 0xFFFFFF), "00336699") << "the shadow colour under the caster";
    EXPECT_EQ(Hex(target[0] & 0xFFFFFF), "007F7F7F") << "neutral grey around it";
    EXPECT_EQ(Hex(target[127 * 128 + 127] & 0xFFFFFF), "007F7F7F");

    const std::vector<uint32_t> frame = BackBuffer();
    ASSERT_EQ(frame.size(), kSize * kSize);
    // The back buffer's centre shows the origin under the caster. Channel 2 takes red's 0x33
    // doubled, channel 1 green's 0x66 doubled, and blue's 2 × 0x99 = 306 clamps to 255.
    const uint32_t under = frame[(kSize / 2) * kSize + kSize / 2];
    EXPECT_NEAR(Channel(under, 2), 2 * 0x33, 2) << "white times twice the texel: " << Hex(under);
    EXPECT_NEAR(Channel(under, 1), 2 * 0x66, 2) << Hex(under);
    EXPECT_EQ(Channel(under, 0), 255) << Hex(under);
    // Points along the middle row away from the caster's shadow: grey 0x7F doubled gives 254, so
    // the white ground stays within one level.
    for (unsigned x : {8u, 60u, 200u, 248u}) {
        const uint32_t aside = frame[(kSize / 2) * kSize + x];
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_GE(Channel(aside, channel), 254) << "unchanged within one level at x " << x << ": " << Hex(aside);
    }

    // The colour was read on the first pass; later edits do not reach the shadows.
    SetValue(*app, "Shadow.Color.R", 1.0f);
    // Red is now 1.0 in the tuning values, yet the texel still shows 0x33 red.
    DrawFrame(*app);
    EXPECT_EQ(Hex(Pixels(app->m_ShadowTarget.GetTexture())[64 * 128 + 64] & 0xFFFFFF), "00336699");
}

// A receiver is copied with its children: each child's copy takes the receivers' suffix and a
// material copy of that suffix, hangs beside its source and stays out of the scene's table.
TEST_F(Shadows, AReceiverIsCopiedWithItsChildren)
{
    WriteReceiverList("Ground01\r\n");
    auto app = MakeApp();
    SetSmallShadows(*app);
    Scene& scene = *app->m_pMainScene;
    auto* grey = new Material();
    grey->name = "Grey";
    scene.SetMaterial("Grey", grey);
    GeomObject* ground = scene.FindGeomObject("Ground01");
    // A one-unit square one unit from the ground's origin in its own Grey material, made both a
    // child of the ground and a member of the scene's table.
    auto* kerb = new GeomObject(GeomMessage("Kerb01", D3DXVECTOR3(1, 0, 0), {Square(1, 0, "Grey")}), scene);
    ground->AddChild(kerb);
    scene.AddObject(kerb);
    scene.GetRoot()->Update();

    app->RealInitProjectedShadows();
    ASSERT_TRUE(app->m_bProjectedShadows);
    ASSERT_EQ(app->m_ShadowReceivers.size(), 1u);
    GeomObject* copy = nullptr;
    // The copy is looked for only among the ground's children, beside its source.
    for (int index = 0; index < ground->GetChildCount(); ++index)
        if (ground->GetChild(index)->GetName() == "Kerb01ShadowedObject")
            copy = dynamic_cast<GeomObject*>(ground->GetChild(index));
    ASSERT_NE(copy, nullptr) << "the child's copy";
    EXPECT_EQ(copy->GetMesh(0)->GetMaterial(), scene.FindMaterial("GreyShadowedObject"));
    EXPECT_NE(copy->GetMesh(0)->GetMaterial(), grey);
    EXPECT_EQ(scene.FindGeomObject("Kerb01ShadowedObject"), nullptr);
    ASSERT_EQ(app->m_ShadowReceiverChildren.size(), 1u) << "owned by the application";
    // The list holds owning pointers; get() is compared with the child found above.
    EXPECT_EQ(app->m_ShadowReceiverChildren[0].get(), copy);
    EXPECT_EQ(app->m_pShadowManager->GetShadowedObjects().size(), 1u) << "the receivers are the copies of the list";
}

TEST_F(Shadows, WithoutShadowBoxesTheVolumesHaveNoGroupAndNoLinks)
{
    auto app = MakeApp();
    // Nothing in this scene is named Shadow_Box, so no group is made and no per-group tuning
    // values are registered.
    app->RealInitShadowVolumes();
    ASSERT_NE(app->m_pShadowVolumes, nullptr);
    EXPECT_EQ(app->m_pShadowVolumes->GetGroupCount(), 0u);
    EXPECT_FALSE(app->m_Tuning.HasParameter("ShadowVolumes.MinFactor_01"));
    EXPECT_FALSE(app->m_Tuning.HasParameter("ShadowVolumes.FadeTime_01"));
    // Updating with no groups must still run without failing.
    app->RealUpdateShadowVolumes();
}

TEST_F(Shadows, ACharacterInAShadowBoxLosesItsDirectLightAndItsShadowSmoothly)
{
    // Declared before app, so the walker outlives the application's entry that points to it.
    CUnit walker;
    auto app = MakeApp();
    SetSmallShadows(*app);
    Scene& scene = *app->m_pMainScene;
    AddGeom(scene, "Shadow_Box01", D3DXVECTOR3(20, 0, 0), {InwardBox("White")});
    // Shadow_Box01 spans x from 18 to 22. Shadow_Box1a has letters after its digits and so is not
    // taken as a box.
    AddGeom(scene, "Shadow_Box1a", D3DXVECTOR3(40, 0, 0), {InwardBox("White")});
    // A mesh-less object at the caster's place serves as the walker's root dummy, the position the
    // volumes test.
    Object* dummy = AddGeom(scene, "Dummy_Caster01", D3DXVECTOR3(0, 0, 2), {});
    GeomObject* caster = scene.FindGeomObject("Caster01");
    walker.SetMesh(caster);
    walker.SetRootDummy(dummy);
    SetValue(*app, "ShadowVolumes.MinFactor_01", 0.3f);
    // With frames of 0.05 s, a fade time of 0.2 s moves the direct factor by 0.25 per frame.
    SetValue(*app, "ShadowVolumes.FadeTime_01", 0.2f);
    app->m_UnitRenderEntries.push_back(ShadowsApp::UnitRenderEntry{&walker, {caster}, nullptr});

    app->RealInitProjectedShadows();
    app->RealInitShadowVolumes();
    ShadowVolumeManager& volumes = *app->m_pShadowVolumes;
    ASSERT_EQ(volumes.GetGroupCount(), 1u);
    EXPECT_EQ(volumes.GetGroup(0).size(), 1u) << "a name going on after the digits is no shadow box";
    EXPECT_FALSE(scene.FindGeomObject("Shadow_Box01")->IsVisible());
    EXPECT_FLOAT_EQ(volumes.GetGroup(0)[0]->GetMinFactor(), 0.3f);
    ASSERT_EQ(volumes.GetFadeTimes().size(), 1u);
    EXPECT_FLOAT_EQ(volumes.GetFadeTimes()[0], 0.2f);
    ShadowedObjectInfo* record = volumes.FindShadowedObject("Caster01");
    ASSERT_NE(record, nullptr);
    // Set-up links the render entry to the volumes' record of its caster.
    EXPECT_EQ(app->m_UnitRenderEntries[0].shadowInfo, record);
    EXPECT_EQ(record->GetPositionObject(), dummy);

    ManualClock clock;
    clock.SetFrameTime(0.05f);
    volumes.SetClock(&clock);
    const auto casterTexel = [&] {
        scene.GetRoot()->Update();
        app->RealUpdateShadowVolumes();
        DrawFrame(*app);
        return Hex(Pixels(app->m_ShadowTarget.GetTexture())[64 * 128 + 64] & 0xFFFFFF);
    };
    EXPECT_EQ(casterTexel(), "00336699") << "outside: the shadow colour";
    D3DXMATRIX inside;
    // The point (20, 0, 1) lies inside Shadow_Box01, whose walls reach z = 3.
    D3DXMatrixTranslation(&inside, 20, 0, 1);
    dummy->SetLocalMatrix(inside);
    // Direct 0.75 moves each component a quarter of the way to 0.5: red 0.275 gives 70, 0x46;
    // green 0.425 gives 108, 0x6C; blue 0.575 gives 147, 0x93.
    EXPECT_EQ(casterTexel(), "00466C93") << "a quarter of the way to grey";
    EXPECT_NEAR(record->GetDirectFactor(), 0.75f, 1e-4f);
    // These frames bring the factor to 0.5 and 0.25; the next frame reaches 0.
    casterTexel();
    casterTexel();
    EXPECT_EQ(casterTexel(), "00808080") << "in full shadow the caster leaves the receivers alone";
    EXPECT_EQ(record->GetDirectFactor(), 0.0f);
    // The ambient red settles at MinFactor 0.3.
    EXPECT_NEAR(caster->GetMesh(0)->GetMaterial()->colours.Ambient.r, 0.3f, 1e-4f) << "dimmed to the minimum";
}

} // namespace

// The stand-in scene's shadow boxes are wound inwards: each holds its own middle, open upwards.
TEST_F(Shadows, TheStandInScenesShadowBoxesHoldTheirMiddles)
{
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    Storage::CDiskStorage standIn;
    // The flock folder beside the working directory is registered only while the scene loads, then
    // removed before any check can fail.
    standIn.SetPath(std::string(folder) + "\\flock");
    Storage::GetMainStorage()->AddStorage(&standIn, true);
    auto app = std::make_unique<ShadowsApp>();
    app->m_pd3dDevice = &Device();
    app->m_pMainScene = new Scene(&Device());
    const bool loaded = app->m_pMainScene->LoadScene("Flock.SSS", nullptr);
    Storage::GetMainStorage()->RemoveStorage(&standIn);
    ASSERT_TRUE(loaded);

    app->RealInitShadowVolumes();
    ShadowVolumeManager& volumes = *app->m_pShadowVolumes;
    // Shadow_box02 with a lower-case b still joins group 01, making two boxes.
    ASSERT_EQ(volumes.GetGroupCount(), 1u);
    ASSERT_EQ(volumes.GetGroup(0).size(), 2u);
    const struct
    {
        const char* name;
        D3DXVECTOR3 middle;
    } boxes[] = {{"Shadow_Box01", {-2, 18, 1.5f}}, {"Shadow_box02", {3, 18.5f, 1.5f}}};
    for (const auto& box : boxes) {
        const ShadowVolume* volume = volumes.FindVolume(box.name);
        ASSERT_NE(volume, nullptr) << box.name;
        EXPECT_EQ(volume->GetPlanes().size(), 4u) << box.name;
        EXPECT_TRUE(volume->Contains(box.middle)) << box.name;
        // Forty units above the middle is still inside, since the four planes are walls with no
        // lid; three units towards -y is outside.
        EXPECT_TRUE(volume->Contains(box.middle + D3DXVECTOR3(0, 0, 40))) << box.name;
        EXPECT_FALSE(volume->Contains(box.middle + D3DXVECTOR3(0, -3, 0))) << box.name;
    }
    // A scene with a box group registers that group's minimum-factor and fade-time values.
    EXPECT_TRUE(app->m_Tuning.HasParameter("ShadowVolumes.MinFactor_01"));
    EXPECT_TRUE(app->m_Tuning.HasParameter("ShadowVolumes.FadeTime_01"));
}

// A stand-in character posing on the meadow, drawn as the frame draws it from the main camera
// with the shipped shadow values, in its own colours: its soft shadow darkens the ground beside
// it, where the moon's direction casts it, by up to twice the shadow colour, and the ground away
// from it keeps its colour. The frame is saved as "character_shadow.png".
TEST_F(Shadows, AStandInCharacterDarkensTheGroundBesideItWithItsSoftShadow)
{
    const TestPackFolder units("units");
    // Both names exist in this scene, which gives the two receivers checked below.
    WriteReceiverList("Landscape_shadow01\r\nHouse01_shadow01\r\n");
    // Seeds the C library's random sequence for any set-up step that draws from rand, so each run
    // draws the same frame.
    std::srand(3);
    auto app = std::make_unique<ShadowsApp>();
    app->m_pd3dDevice = &Device();
    app->m_pMainScene = new Scene(&Device());
    ASSERT_TRUE(app->m_pMainScene->LoadScene("UnitsMain.SSS", nullptr));
    app->m_ShadowDetail = 1;
    SetValue(*app, "Shadow.Texture.Width", 256);
    SetValue(*app, "Shadow.Texture.Height", 256);
    // The shipped values: a 256 target, a blur of 8, and shadow colour components from 0.35 to
    // 0.40.
    SetValue(*app, "Shadow.Blur.ResultTextureSize", 256);
    SetValue(*app, "Shadow.Blur.TotalBlur", 8);
    SetValue(*app, "Shadow.CameraFov", 0.22f);
    SetValue(*app, "Shadow.AspectRatio", 1.0f);
    SetValue(*app, "Shadow.Color.R", 0.3508f);
    SetValue(*app, "Shadow.Color.G", 0.3588f);
    SetValue(*app, "Shadow.Color.B", 0.3988f);
    app->RealInitProjectedShadows();
    ASSERT_TRUE(app->m_bProjectedShadows);
    app->RealInitUnits();
    app->RealInitShadowVolumes();
    ASSERT_EQ(app->m_ShadowReceivers.size(), 2u);

    // Only the father stands, on a pose dummy in front of the house.
    CUnit* father = nullptr;
    // Every unit's mesh is hidden; entries without a unit or a mesh are skipped, and the father is
    // found by his OrigName variable.
    for (const ShadowsApp::UnitRenderEntry& entry : app->m_UnitRenderEntries) {
        if (!entry.unit || !entry.unit->GetMesh())
            continue;
        entry.unit->GetMesh()->SetVisible(false, true);
        const auto name = entry.unit->GetVariables().find("OrigName");
        if (name != entry.unit->GetVariables().end() && name->second == "Father_stand")
            father = entry.unit;
    }
    ASSERT_NE(father, nullptr);
    const D3DXVECTOR3 feet(4, 2, 0);
    D3DXMATRIX scale, place;
    D3DXMatrixScaling(&scale, 0.01f, 0.01f, 0.01f);
    D3DXMatrixTranslation(&place, feet.x, feet.y, feet.z);
    // With D3DX's row vectors, scale * place shrinks the figure to a hundredth first, then moves
    // it to the feet.
    father->GetRootDummy()->SetLocalMatrix(scale * place);
    Scene& scene = *app->m_pMainScene;
    scene.GetRoot()->Update();
    Camera* camera = scene.GetCamera();
    ASSERT_NE(camera, nullptr);
    Camera* shadowCamera = scene.FindCamera("Cam_shadow01");
    ASSERT_NE(shadowCamera, nullptr);

    // The frame with the father drawn, once without and once with the caster pass's casters;
    // the materials read the scene's lights as in the player.
    father->GetMesh()->SetVisible(true, true);
    SceneMaterialLink lights;
    IMaterialScene* const previousLink = GetMaterialScene();
    // The material scene is swapped for this link during drawing and restored after both frames.
    SetMaterialScene(&lights);
    const auto drawFrame = [&](bool casting) {
        Manager().SetRenderState(D3DRS_FOGENABLE, FALSE);
        Manager().SetRenderState(D3DRS_AMBIENT, 0xFF4C516B);
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Real()->BeginScene();
        camera->Apply();
        // Units are hidden while the scene renders and restored afterwards, so the father is drawn
        // by RenderUnits alone.
        app->RealHideUnits(false);
        scene.Render();
        app->RealHideUnits(true);
        app->RealRenderUnits();
        std::vector<ShadowsApp::UnitRenderEntry> casters;
        // For the bare frame, the caster pass runs on an empty list; the second swap puts the
        // entries back.
        if (!casting)
            casters.swap(app->m_UnitRenderEntries);
        app->RealRenderShadowCasters();
        if (!casting)
            casters.swap(app->m_UnitRenderEntries);
        Real()->EndScene();
        return BackBuffer();
    };
    const std::vector<uint32_t> bare = drawFrame(false);
    const std::vector<uint32_t> shadowed = drawFrame(true);
    SetMaterialScene(previousLink);
    IDirect3DSurface9* back = nullptr;
    // The back buffer still holds the shadowed frame, which is the one saved.
    ASSERT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(D3DXSaveSurfaceToFileA("character_shadow.png", D3DXIFF_PNG, back, nullptr, nullptr), D3D_OK);
    back->Release();
    // Clears the shaders so later tests on the shared device start without them.
    Real()->SetVertexShader(nullptr);
    Real()->SetPixelShader(nullptr);
    ASSERT_EQ(shadowed.size(), kSize * kSize);

    // The ground where the ray from the shadow camera through the father's middle meets it.
    const D3DXVECTOR3 eye = *shadowCamera->GetPosition();
    const D3DXVECTOR3 middle = feet + D3DXVECTOR3(0, 0, 0.9f);
    // Scaling by eye.z / (eye.z - middle.z) carries the ray from the eye through the middle down
    // to z = 0. With the eye at height 100 and the middle at 0.9, the factor is about 1.009.
    const D3DXVECTOR3 shade = eye + (middle - eye) * (eye.z / (eye.z - middle.z));
    const D3DVIEWPORT9 viewport = {0, 0, kSize, kSize, 0.0f, 1.0f};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const auto pixelAt = [&](const std::vector<uint32_t>& frame, const D3DXVECTOR3& world) {
        D3DXVECTOR3 screen;
        D3DXVec3Project(&screen, &world, &viewport, &camera->GetProjectionMatrix(), &camera->GetViewMatrix(),
                        &identity);
        const auto column = static_cast<UINT>(screen.x), row = static_cast<UINT>(screen.y);
        EXPECT_TRUE(column < kSize && row < kSize) << world.x << " " << world.y;
        // A point off screen fails the check above and reads as 0.
        return column < kSize && row < kSize ? frame[row * kSize + column] : 0u;
    };
    const uint32_t body = pixelAt(shadowed, middle);
    // Green leading both red and blue by more than 20 marks his cloth.
    EXPECT_GT(Channel(body, 1), Channel(body, 2) + 20) << "the father in his green cloth: " << Hex(body);
    EXPECT_GT(Channel(body, 1), Channel(body, 0) + 20) << Hex(body);
    const uint32_t lit = pixelAt(bare, shade), dark = pixelAt(shadowed, shade);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_GT(Channel(lit, channel), 20) << "the ground there is lit: " << Hex(lit);
        // The shadow must darken by more than a tenth. It cannot go below the ground times twice
        // the darkest shadow component, about 0.70, less two levels.
        EXPECT_LT(Channel(dark, channel), Channel(lit, channel) * 0.9) << Hex(dark) << " against " << Hex(lit);
        EXPECT_GT(Channel(dark, channel), Channel(lit, channel) * 2 * 0.35 - 2) << Hex(dark) << " against " << Hex(lit);
    }
    for (const D3DXVECTOR3& away : {D3DXVECTOR3(-4, -4, 0), D3DXVECTOR3(8, -6, 0)}) {
        const uint32_t before = pixelAt(bare, away), after = pixelAt(shadowed, away);
        // Ground away from the father keeps its colour within one level.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(Channel(after, channel), Channel(before, channel), 1)
                << Hex(after) << " against " << Hex(before);
    }
}
