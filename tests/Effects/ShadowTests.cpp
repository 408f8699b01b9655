// The shadows on the shared device: the shadow volumes' walls and their fades on a stepped clock
// (also by the pixels of a quad drawn in the faded colours), and the projected shadows' texture
// matrix, receiver pass and set-up edge cases over small scenes made in code.
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "GeomTestScene.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "ProjectionShadowManager.h"
#include "ShadowVolumeManager.h"
#include "SharedDeviceTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using Call = RecordingDevice::Call;

// Side of the square render target in pixels. The centre pixel read in
// TheFadedAmbientDarkensTheDrawnObject sits at index (128 / 2) * 128 + 128 / 2 = 8256.
constexpr UINT kSize = 128;

// A box of sizeX x sizeY x sizeZ standing on z = 0 around the origin, its triangles wound so
// that (p1 - p0) x (p2 - p0) points into the box, or out of it when outward.
ScenePack::Mesh BoxMesh(float sizeX, float sizeY, float sizeZ, const std::string& material, bool outward = false)
{
    // These are the half widths in x and y and the full height in z. BoxMesh(4, 3, 3) spans x
    // -2..2, y -1.5..1.5 and z 0..3 before the object's position moves it.
    const float x = sizeX / 2, y = sizeY / 2, z = sizeZ;
    // There are six faces of four corners each: top, bottom, then the -y, +y, +x and -x walls.
    // Each face lists its corners so that its first triangle faces out. For the top, (2x, 0, 0) x
    // (2x, 2y, 0) = (0, 0, 4xy), which points up.
    const float faces[6][4][3] = {
        {{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}},   {{-x, y, 0}, {x, y, 0}, {x, -y, 0}, {-x, -y, 0}},
        {{-x, -y, 0}, {x, -y, 0}, {x, -y, z}, {-x, -y, z}}, {{x, y, 0}, {-x, y, 0}, {-x, y, z}, {x, y, z}},
        {{x, -y, 0}, {x, y, 0}, {x, y, z}, {x, -y, z}},     {{-x, y, 0}, {-x, -y, 0}, {-x, -y, z}, {-x, y, z}}};
    std::string bytes;
    std::vector<uint16_t> indices;
    // Each face adds four vertices of its own, 24 in all, so first = face * 4 is the index of the
    // face's first corner in the vertex bytes.
    for (int face = 0; face < 6; ++face) {
        const auto first = static_cast<uint16_t>(face * 4);
        for (const auto& corner : faces[face]) {
            // Each vertex is a position plus a normal, and the normal is (0, 0, 1) on every face.
            // Six floats make 24 bytes, the layout of the D3DFVF_XYZ | D3DFVF_NORMAL format set
            // below.
            const float vertex[6] = {corner[0], corner[1], corner[2], 0, 0, 1};
            bytes.append(reinterpret_cast<const char*>(vertex), sizeof vertex);
        }
        // The corners run so that (c1 - c0) x (c2 - c0) points out of the box.
        const uint16_t out[6] = {first, uint16_t(first + 1), uint16_t(first + 2),
                                 first, uint16_t(first + 2), uint16_t(first + 3)};
        // These are the same two triangles with the last two corners swapped, which turns each
        // cross product to point into the box.
        const uint16_t in[6] = {first, uint16_t(first + 2), uint16_t(first + 1),
                                first, uint16_t(first + 3), uint16_t(first + 2)};
        // Two triangles per face give 36 indices. The array is chosen per face, but the choice is
        // the same for all six faces.
        indices.insert(indices.end(), outward ? out : in, (outward ? out : in) + 6);
    }
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL);
    mesh.set_numvertices(24);
    mesh.set_vertices(bytes);
    mesh.set_numindices(static_cast<uint32_t>(indices.size()));
    // The indices are 16-bit, so the byte string holds two bytes per index.
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return mesh;
}

class ShadowTest : public SharedDeviceTest
{
protected:
    // Every test of this fixture renders into a kSize by kSize target of the shared device.
    ShadowTest() : SharedDeviceTest(kSize, kSize) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        // Each test gets a fresh scene on the shared device, so objects and materials never carry
        // over between tests.
        m_pScene = std::make_unique<Scene>(&Device());
    }
    void TearDown() override
    {
        // The scene is released before the base tear-down runs, while the shared device state is
        // still in place.
        m_pScene.reset();
        SharedDeviceTest::TearDown();
    }

    // The material gets only a name and an emissive colour. SetMaterial registers it in the scene
    // under that name, the name the test meshes give as their material.
    Material* AddMaterial(const std::string& name, const D3DCOLORVALUE& emissive = {0, 0, 0, 1})
    {
        auto* material = new Material();
        material->name = name;
        material->colours.Emissive = emissive;
        m_pScene->SetMaterial(name, material);
        return material;
    }
    GeomObject* AddObject(const std::string& name, const D3DXVECTOR3& position,
                          const std::vector<ScenePack::Mesh>& meshes)
    {
        // A refused AddObject fails the test through EXPECT, but the object is still returned. The
        // root update afterwards refreshes the world matrices, so later checks see the object at
        // its position.
        auto* object = new GeomObject(GeomMessage(name, position, meshes), *m_pScene);
        EXPECT_TRUE(m_pScene->AddObject(object));
        m_pScene->GetRoot()->Update();
        return object;
    }
    // With no meshes the object is only a position. The tests use it as the point that is tested
    // against the volumes for a shadowed object.
    Object* AddDummy(const std::string& name, const D3DXVECTOR3& position) { return AddObject(name, position, {}); }
    // This replaces the local matrix with a pure translation. The world matrix follows only at the
    // next root Update, which Frames runs before each manager update.
    static void MoveTo(Object* object, const D3DXVECTOR3& position)
    {
        D3DXMATRIX matrix;
        D3DXMatrixTranslation(&matrix, position.x, position.y, position.z);
        object->SetLocalMatrix(matrix);
    }
    // A camera at the eye looking at the target, with the field of view and aspect 1.
    Camera* AddCamera(const std::string& name, const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float fov)
    {
        auto* camera = new Camera(name);
        EXPECT_TRUE(m_pScene->AddObject(camera));
        MoveTo(camera, eye);
        camera->SetTargetPoint(target.x, target.y, target.z);
        camera->SetAspect(1.0f);
        camera->SetNearPlane(1.0f);
        camera->SetFarPlane(1000.0f);
        camera->SetFov(fov);
        // The root update comes before UpdateViewMatrix, so the view is built from the moved
        // camera.
        m_pScene->GetRoot()->Update();
        camera->UpdateViewMatrix();
        return camera;
    }

    std::unique_ptr<Scene> m_pScene;
};

// ---------------------------------------------------------------------------------------------
// Shadow volumes.

TEST_F(ShadowTest, AVerticalBoxGivesFourWallPlanesAndIsOpenAboveAndBelow)
{
    AddMaterial("Volume");
    GeomObject* box = AddObject("Shadow_Box01", D3DXVECTOR3(-2, 18, 0), {BoxMesh(4, 3, 3, "Volume")});
    // The volume is built straight from the object, without a manager.
    const ShadowVolume volume(box);
    // The 4 x 3 x 3 box at (-2, 18, 0) spans x -4..0, y 16.5..19.5 and z 0..3. Only its four side
    // walls become planes, so height never decides containment.
    EXPECT_EQ(volume.GetPlanes().size(), 4u) << "eight wall triangles, two to a wall; top and bottom left out";
    EXPECT_EQ(volume.GetTriangles().size(), 4u);

    const struct
    {
        D3DXVECTOR3 point;
        bool inside;
        const char* rule;
    } cases[] = {
        {{-2, 18, 1.5f}, true, "the centre is inside"},
        {{-2, 18, 50}, true, "high above the box counts as inside: the volume is open upwards"},
        {{-2, 18, -9}, true, "below it too"},
        {{-3.9f, 16.6f, 1}, true, "just inside a corner"},
        {{0.1f, 18, 1}, false, "just beyond the east wall"},
        {{-2, 19.6f, 1}, false, "just beyond the north wall"},
        {{-4.1f, 18, 1}, false, "just beyond the west wall"},
        {{-2, 16.4f, 1}, false, "just beyond the south wall"},
    };
    // Each edge case sits 0.1 inside or outside a wall. x = 0.1 is past the east wall at 0, and y
    // = 16.4 is past the south wall at 16.5. (-3.9, 16.6) is 0.1 inside both the west and the
    // south wall.
    for (const auto& c : cases)
        EXPECT_EQ(volume.Contains(c.point), c.inside) << c.rule;

    // Wound outwards, every wall faces away from the centre: nothing is inside.
    GeomObject* outward = AddObject("Outward01", D3DXVECTOR3(0, 0, 0), {BoxMesh(4, 3, 3, "Volume", true)});
    // This is the same box shape at the origin, and the point (0, 0, 1) lies behind every flipped
    // wall.
    EXPECT_FALSE(ShadowVolume(outward).Contains(D3DXVECTOR3(0, 0, 1)));
}

TEST_F(ShadowTest, MissingObjectsAreLoggedAndNothingIsAdded)
{
    AddMaterial("Volume");
    // The quad has a material of its own, so the check at the end can see that a refused
    // AddShadowedObject leaves it alone.
    AddObject("Walker01", D3DXVECTOR3(0, 0, 0), {SquareMesh(1, 0, "Volume", false)});
    AddDummy("Dummy01", D3DXVECTOR3(0, 0, 0));
    // A shadow volume expects one mesh. This object has two, yet it is still added, with a
    // warning.
    AddObject("Twin01", D3DXVECTOR3(0, 0, 0), {BoxMesh(1, 1, 1, "Volume"), BoxMesh(2, 2, 2, "Volume")});
    ShadowVolumeManager manager(m_pScene.get());
    const struct
    {
        std::function<void()> call;
        std::string log;
    } cases[] = {
        {[&] { EXPECT_FALSE(manager.AddShadowVolume("Shadow_Box09")); },
         "Error: trying to add NULL as shadow volume. Volume name: \"Shadow_Box09\""},
        {[&] { manager.AddShadowedObject("Nobody01", "Dummy01"); },
         "Error: trying to add NULL as shadowed object. Object name: \"Nobody01\""},
        {[&] { manager.AddShadowedObject("Walker01", "Nowhere01"); },
         "Error: trying to add NULL as position object. Object name: \"Nowhere01\""},
        {[&] { EXPECT_TRUE(manager.AddShadowVolume("Twin01")); },
         "Warning: Shadow volume \"Twin01\" must contain one mesh, but it has 2."},
    };
    // A new LogWatch is made for each case, so each message is looked for only in what its own
    // call logged.
    for (const auto& c : cases) {
        const LogWatch watch;
        c.call();
        EXPECT_TRUE(watch.Contains(c.log)) << watch.Text();
    }
    // Both AddShadowedObject calls name a missing object, so no record is made.
    EXPECT_TRUE(manager.GetShadowedObjects().empty());
    EXPECT_EQ(manager.GetGroupCount(), 1u) << "only the box with two meshes was added";
    EXPECT_EQ(m_pScene->FindGeomObject("Walker01")->GetMesh(0)->GetMaterial()->name, "Volume")
        << "a refused object keeps its material";
}

// A walker whose light fades in the volumes: a quad drawn in its own material, watched through
// its dummy, on a clock the test steps.
class VolumeFadeTest : public ShadowTest
{
protected:
    void SetUp() override
    {
        ShadowTest::SetUp();
        AddMaterial("Volume");
        Material* skin = AddMaterial("Skin");
        skin->colours.Diffuse = D3DCOLORVALUE{0.2f, 0.3f, 0.4f, 0.5f};
        // A 40 x 40 quad sits at the origin. "Skin" gets a distinct diffuse colour, which the
        // manager's copy, starting at 1, 1, 1, 1, does not keep.
        m_pWalker = AddObject("Walker01", D3DXVECTOR3(0, 0, 0), {SquareMesh(40, 0, "Skin", false)});
        // The dummy starts at x = 20, far outside any 4-wide box at the origin, so the walker
        // begins in full light.
        m_pDummy = AddDummy("Dummy_Walker01", D3DXVECTOR3(20, 0, 0));
        // The manager is given the test's clock. With a frame time of 0.05 s, each manager update
        // advances the fades by that much.
        m_pManager = std::make_unique<ShadowVolumeManager>(m_pScene.get(), &m_Clock);
        m_Clock.SetFrameTime(0.05f);
    }

    // Each step is a root Update, so the dummy's new matrix reaches its world position, followed
    // by the manager's update, which tests that position against the volumes and moves the
    // factors.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            m_pScene->GetRoot()->Update();
            m_pManager->Update();
        }
    }
    // (0, 0, 1) lies inside a 4 x 4 x 3 box at the origin, and Leave puts the dummy at x = 20,
    // outside it.
    void Enter() { MoveTo(m_pDummy, D3DXVECTOR3(0, 0, 1)); }
    void Leave() { MoveTo(m_pDummy, D3DXVECTOR3(20, 0, 1)); }
    // After AddShadowedObject this is the manager's copy, not "Skin" itself.
    Material* WalkerMaterial() const { return m_pWalker->GetMesh(0)->GetMaterial(); }

    ManualClock m_Clock;
    GeomObject* m_pWalker = nullptr;
    Object* m_pDummy = nullptr;
    std::unique_ptr<ShadowVolumeManager> m_pManager;
};

TEST_F(VolumeFadeTest, TheShadowedObjectDrawsInACopyOfItsMaterialRegisteredInTheScene)
{
    Material* own = WalkerMaterial();
    m_pManager->AddShadowedObject("Walker01", "Dummy_Walker01");
    Material* copy = WalkerMaterial();
    ASSERT_NE(copy, own);
    // The name is the original's, then "_ShadVol", then at least two digits.
    EXPECT_TRUE(std::regex_match(copy->name, std::regex("Skin_ShadVol\\d\\d+"))) << copy->name;
    EXPECT_EQ(m_pScene->FindMaterial(copy->name), copy);
    const D3DMATERIAL9& c = copy->colours;
    // The copy starts at full light, with diffuse and ambient 1 and no specular, emissive or
    // power, whatever "Skin" held.
    EXPECT_EQ(
        std::vector<float>({c.Diffuse.r, c.Diffuse.a, c.Ambient.g, c.Ambient.a, c.Specular.r, c.Emissive.b, c.Power}),
        std::vector<float>({1, 1, 1, 1, 0, 0, 0}));
    ShadowedObjectInfo* record = m_pManager->FindShadowedObject("Walker01");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetPositionObject(), m_pDummy);
    // The factors start at 1 and the fade time at 1 s until a volume or SetFadeTime changes them.
    EXPECT_EQ(record->GetDirectFactor(), 1.0f);
    EXPECT_EQ(record->GetFadeTime(), 1.0f);
}

TEST_F(VolumeFadeTest, EnteringAndLeavingFadeAtTheRatesOfTheMinimumAndTheFadeTime)
{
    AddObject("Shadow_Box01", D3DXVECTOR3(0, 0, 0), {BoxMesh(4, 4, 3, "Volume")});
    ASSERT_TRUE(m_pManager->AddShadowVolume("Shadow_Box01"));
    EXPECT_FALSE(m_pScene->FindGeomObject("Shadow_Box01")->IsVisible()) << "the box is hidden";
    // Group 0 is the first volume, here the only one. Its minimum of 0.3 is the floor ambient
    // falls to, and 0.2 s is its fade time.
    m_pManager->SetMinFactor(0, 0.3f);
    m_pManager->SetFadeTime(0, 0.2f);
    m_pManager->AddShadowedObject("Walker01", "Dummy_Walker01");
    ShadowedObjectInfo& record = *m_pManager->FindShadowedObject("Walker01");

    // Ambient falls at max(0.7, 0.3) / 0.2 = 3.5 per second, direct at 1 / 0.2 = 5; outside
    // (minimum 1) both rise at 5 per second.
    const struct
    {
        bool inside;
        float ambient;
        float direct;
    } frames[] = {{true, 0.825f, 0.75f}, {true, 0.65f, 0.5f},  {true, 0.475f, 0.25f},
                  {true, 0.3f, 0.0f},    {true, 0.3f, 0.0f},   {false, 0.55f, 0.25f},
                  {false, 0.8f, 0.5f},   {false, 1.0f, 0.75f}, {false, 1.0f, 1.0f}};
    int number = 0;
    // Per 0.05 s frame, ambient drops 0.175 (1, 0.825, 0.65, 0.475, then held at 0.3) and direct
    // drops 0.25 to 0. Outside, both climb 0.25 a frame: ambient goes 0.55, 0.8, then clamps at
    // 1.0, while direct goes 0.25, 0.5, 0.75, 1.0.
    for (const auto& frame : frames) {
        SCOPED_TRACE("frame " + std::to_string(++number));
        // Enter and Leave only move the dummy; the factors change in Frames.
        frame.inside ? Enter() : Leave();
        Frames(1);
        EXPECT_NEAR(record.GetAmbientFactor(), frame.ambient, 1e-4f);
        EXPECT_NEAR(record.GetDirectFactor(), frame.direct, 1e-4f);
        const D3DMATERIAL9& colours = WalkerMaterial()->colours;
        EXPECT_NEAR(colours.Diffuse.r, frame.direct, 1e-4f) << "diffuse follows the direct factor";
        EXPECT_NEAR(colours.Ambient.g, frame.ambient, 1e-4f) << "ambient follows the ambient factor";
        EXPECT_EQ(colours.Diffuse.a, 1.0f) << "alpha stays";
    }
}

TEST_F(VolumeFadeTest, FadeTimeZeroJumpsAndTheFirstContainingVolumeSetsTheTarget)
{
    AddObject("Shadow_Box01", D3DXVECTOR3(0, 0, 0), {BoxMesh(4, 4, 3, "Volume")});
    // Box02 at x = 1 spans x -1..3, so it overlaps Box01's -2..2 between -1 and 2.
    AddObject("Shadow_Box02", D3DXVECTOR3(1, 0, 0), {BoxMesh(4, 4, 3, "Volume")});
    ASSERT_TRUE(m_pManager->AddShadowVolume("Shadow_Box01"));
    ASSERT_TRUE(m_pManager->AddShadowVolume("Shadow_Box02"));
    m_pManager->FindVolume("Shadow_Box01")->SetMinFactor(0.3f);
    m_pManager->FindVolume("Shadow_Box02")->SetMinFactor(0.6f);
    // With a fade time of 0, every factor reaches its target within a single frame.
    m_pManager->SetFadeTime(0, 0.0f);
    m_pManager->AddShadowedObject("Walker01", "Dummy_Walker01");
    ShadowedObjectInfo& record = *m_pManager->FindShadowedObject("Walker01");

    Enter();
    Frames(1);
    EXPECT_FLOAT_EQ(record.GetAmbientFactor(), 0.3f) << "both boxes hold the point; the first one counts";
    EXPECT_FLOAT_EQ(record.GetDirectFactor(), 0.0f);
    // x = 2.5 is past Box01's east wall at 2 but still inside Box02.
    MoveTo(m_pDummy, D3DXVECTOR3(2.5f, 0, 1));
    Frames(1);
    EXPECT_FLOAT_EQ(record.GetAmbientFactor(), 0.6f) << "only the second box holds it";
    // The object's own minimum of 0.1 is below Box02's 0.6, and the ambient factor ends at the
    // lower of the two.
    m_pManager->SetObjectMinFactor("Walker01", 0.1f);
    Frames(1);
    EXPECT_FLOAT_EQ(record.GetAmbientFactor(), 0.1f) << "the object's own cap is lower";
    Leave();
    Frames(1);
    EXPECT_FLOAT_EQ(record.GetAmbientFactor(), 1.0f);
    EXPECT_FLOAT_EQ(record.GetDirectFactor(), 1.0f);
}

TEST_F(VolumeFadeTest, SteadyRecordsDoNotRewriteTheirMaterials)
{
    AddObject("Shadow_Box01", D3DXVECTOR3(0, 0, 0), {BoxMesh(4, 4, 3, "Volume")});
    ASSERT_TRUE(m_pManager->AddShadowVolume("Shadow_Box01"));
    m_pManager->SetMinFactor(0, 0.5f);
    m_pManager->SetFadeTime(0, 0.0f);
    m_pManager->AddShadowedObject("Walker01", "Dummy_Walker01");
    // The manager never writes this colour, so finding it again shows the material was not
    // rewritten.
    const D3DCOLORVALUE marker{0.125f, 0.25f, 0.375f, 0.5f};

    // This writes into the manager's copy directly. Two frames outside at full light then leave it
    // as it is.
    WalkerMaterial()->colours.Diffuse = marker;
    Frames(2);
    EXPECT_EQ(WalkerMaterial()->colours.Diffuse.g, marker.g) << "outside at full light";
    Enter();
    Frames(1);
    // On the frame the factors change, the diffuse is written again, here with the direct factor 0
    // over the marker.
    EXPECT_EQ(WalkerMaterial()->colours.Diffuse.g, 0.0f);
    WalkerMaterial()->colours.Diffuse = marker;
    // Once the factors rest at their targets, further frames skip the write and the marker
    // survives.
    Frames(2);
    EXPECT_EQ(WalkerMaterial()->colours.Diffuse.g, marker.g) << "inside at the targets";
}

TEST_F(VolumeFadeTest, TheFadedAmbientDarkensTheDrawnObject)
{
    // Lit by the ambient light alone, the quad shows ambient factor x 255.
    AddObject("Shadow_Box01", D3DXVECTOR3(0, 0, 0), {BoxMesh(4, 4, 3, "Volume")});
    ASSERT_TRUE(m_pManager->AddShadowVolume("Shadow_Box01"));
    m_pManager->SetMinFactor(0, 0.3f);
    m_pManager->SetFadeTime(0, 0.2f);
    m_pManager->AddShadowedObject("Walker01", "Dummy_Walker01");
    // The camera stands 60 up and 10 south of the origin, looking at it, so the centre pixel falls
    // on the 40-wide quad.
    Camera* camera = AddCamera("Eye01", D3DXVECTOR3(0, -10, 60), D3DXVECTOR3(0, 0, 0), 0.8f);

    // This renders the walker's first mesh into a cleared back buffer and reads the green of the
    // centre pixel. It returns -1 when no pixels could be read, so that case fails the check
    // instead of indexing an empty vector.
    const auto centreGreen = [&] {
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Real()->BeginScene();
        camera->Apply();
        // Lighting is white ambient only, with all eight lights and fog off. The pixel then shows
        // the copy's ambient colour, which follows the ambient factor.
        Manager().SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        Manager().SetRenderState(D3DRS_FOGENABLE, FALSE);
        for (DWORD light = 0; light < 8; ++light)
            Manager().LightEnable(light, FALSE);
        m_pWalker->RenderPart(&Device(), 0);
        Real()->EndScene();
        IDirect3DSurface9* back = nullptr;
        Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        const std::vector<uint32_t> pixels = Pixels(back);
        back->Release();
        return pixels.empty() ? -1 : Channel(pixels[(kSize / 2) * kSize + kSize / 2], 1);
    };
    EXPECT_NEAR(centreGreen(), 255, 1) << "full light before";
    Enter();
    // Two frames of 0.175 each take ambient to 1 - 0.35 = 0.65.
    Frames(2);
    EXPECT_NEAR(centreGreen(), 0.65f * 255, 2) << "halfway down";
    // Two more frames give 0.475, then 0.3, where the minimum holds it.
    Frames(2);
    EXPECT_NEAR(centreGreen(), 0.3f * 255, 2) << "at the volume's minimum";
    Leave();
    // Four frames at 0.25 each would lift 0.3 to 1.3; the factor is held at 1.
    Frames(4);
    EXPECT_NEAR(centreGreen(), 255, 1) << "full light again";
}

// ---------------------------------------------------------------------------------------------
// Projected shadows.

TEST_F(ShadowTest, TheTextureMatrixTakesViewSpaceToTheProjectionCamerasTexture)
{
    // The projector looks at the origin, so the origin must land in the middle of its texture.
    Camera* projector = AddCamera("Cam_shadow01", D3DXVECTOR3(-10, -20, 100), D3DXVECTOR3(0, 0, 0), 0.5f);
    // Two viewers in different places with different fields of view must both give the texture
    // coordinates the projector itself sees.
    Camera* viewers[] = {AddCamera("Viewer01", D3DXVECTOR3(0, -40, 20), D3DXVECTOR3(0, 5, 0), 0.8f),
                         AddCamera("Viewer02", D3DXVECTOR3(30, 30, 5), D3DXVECTOR3(-5, 0, 2), 1.2f)};
    // Some points lie off the projector's axis and some off the plane z = 0.
    const D3DXVECTOR3 points[] = {{0, 0, 0}, {8, 0, 0}, {0, -8, 0}, {-5, 6, 3}, {12, 12, -4}};
    ProjectionShadowManager manager(m_pScene.get());
    manager.SetProjectionCamera(projector);
    for (Camera* viewer : viewers) {
        SCOPED_TRACE(viewer->GetName());
        manager.SetCamera(viewer);
        manager.UpdateTextureMatrix();
        for (const D3DXVECTOR3& point : points) {
            // Where the projection camera sees the point, in its texture.
            D3DXVECTOR4 clip;
            // This takes the point from world to projector clip space. The vectors are rows, as in
            // D3DX, so view comes before projection.
            D3DXMATRIX viewProjection = projector->GetViewMatrix() * projector->GetProjectionMatrix();
            D3DXVec3Transform(&clip, &point, &viewProjection);
            // Clip x / w maps from -1..1 to u in 0..1, and y is flipped because texture v runs
            // downwards. For example, x / w = 0.4 gives u = 0.7.
            const float u = 0.5f * clip.x / clip.w + 0.5f, v = -0.5f * clip.y / clip.w + 0.5f;
            // What the receiver pass computes from the viewing camera's space.
            D3DXVECTOR4 inView, texture;
            D3DXVec3Transform(&inView, &point, &viewer->GetViewMatrix());
            // The matrix is applied to the point in the viewer's view space, so it must undo the
            // viewer's view before the projector's view and projection.
            D3DXVec4Transform(&texture, &inView, &manager.GetTextureMatrix());
            // The comparison is made after dividing by w, so the matrix may scale all four
            // components.
            EXPECT_NEAR(texture.x / texture.w, u, 1e-3f);
            EXPECT_NEAR(texture.y / texture.w, v, 1e-3f);
        }
        // The point the projection camera looks at lands in the middle of its texture.
        D3DXVECTOR4 inView, texture;
        D3DXVec3Transform(&inView, &points[0], &viewer->GetViewMatrix());
        D3DXVec4Transform(&texture, &inView, &manager.GetTextureMatrix());
        EXPECT_NEAR(texture.x / texture.w, 0.5f, 1e-3f);
        EXPECT_NEAR(texture.y / texture.w, 0.5f, 1e-3f);
    }
}

TEST_F(ShadowTest, EmptyListsInitAndTheReceiverPassOnlyPushesAndPops)
{
    Camera* projector = AddCamera("Cam_shadow01", D3DXVECTOR3(0, -20, 100), D3DXVECTOR3(0, 0, 0), 0.5f);
    Camera* viewer = AddCamera("Viewer01", D3DXVECTOR3(0, -40, 20), D3DXVECTOR3(0, 5, 0), 0.8f);
    ProjectionShadowManager manager(m_pScene.get());
    EXPECT_FALSE(manager.Init()) << "no cameras yet";
    EXPECT_FALSE(manager.IsEnabled());
    manager.SetCamera(viewer);
    manager.SetProjectionCamera(projector);
    EXPECT_TRUE(manager.Init());
    EXPECT_TRUE(manager.IsEnabled());
    // From here on, only the receiver pass's own device calls are recorded.
    Device().ClearRecords();
    // No shadowed objects were added, so the pass has nothing to set or draw.
    manager.RenderShadowedObjects(viewer);
    EXPECT_TRUE(Device().Records().empty()) << "nothing set, nothing drawn";
    EXPECT_EQ(Manager().GetSaveLevel(), 0);
}

TEST_F(ShadowTest, ANullCameraDrawsNothingUntilACameraComesBack)
{
    AddMaterial("White", {1, 1, 1, 1});
    GeomObject* ground = AddObject("Ground01", D3DXVECTOR3(0, 0, 0), {SquareMesh(40, 0, "White", false)});
    Camera* projector = AddCamera("Cam_shadow01", D3DXVECTOR3(0, -20, 100), D3DXVECTOR3(0, 0, 0), 0.5f);
    Camera* viewer = AddCamera("Viewer01", D3DXVECTOR3(0, -40, 60), D3DXVECTOR3(0, 0, 0), 0.8f);
    ProjectionShadowManager manager(m_pScene.get());
    manager.SetCamera(viewer);
    manager.SetProjectionCamera(projector);
    ASSERT_TRUE(manager.Init());
    // The ground is the only receiver and has one mesh, so one draw is expected once a camera is
    // set.
    manager.AddShadowedObject(ground);
    EXPECT_TRUE(manager.IsShadowedObject(ground));

    {
        const LogWatch watch;
        // The call is logged, yet the null is stored, as GetCamera shows below.
        manager.SetCamera(nullptr);
        EXPECT_TRUE(watch.Contains("ERROR: Trying to add NULL as camera for projection shadows")) << watch.Text();
    }
    {
        const LogWatch watch;
        manager.SetProjectionCamera(nullptr);
        EXPECT_TRUE(watch.Contains("ERROR: Trying to add NULL as proj camera for projection shadows")) << watch.Text();
        // The projector is set again, so only the viewing camera is missing.
        manager.SetProjectionCamera(projector);
    }
    Real()->BeginScene();
    viewer->Apply();
    Device().ClearRecords();
    // With no stored camera and none passed in, the pass draws nothing.
    manager.RenderShadowedObjects(nullptr);
    EXPECT_EQ(Count(Call::DrawIndexedPrimitive), 0u);
    EXPECT_EQ(manager.GetCamera(), nullptr);
    // UpdateForCamera stores the viewer as the camera again, and the next pass draws.
    manager.UpdateForCamera(viewer);
    EXPECT_EQ(manager.GetCamera(), viewer);
    manager.RenderShadowedObjects(viewer);
    Real()->EndScene();
    EXPECT_EQ(Count(Call::DrawIndexedPrimitive), 1u);
    EXPECT_EQ(Manager().GetSaveLevel(), 0);
}

TEST_F(ShadowTest, ReceiversDrawWithoutTheirMaterialAndGetItBack)
{
    Material* white = AddMaterial("White", {1, 1, 1, 1});
    GeomObject* ground = AddObject("Ground01", D3DXVECTOR3(0, 0, 0),
                                   {SquareMesh(40, 0, "White", false), SquareMesh(10, 1, "White", false)});
    // The second mesh has no material, to show that it is still drawn and stays without one.
    ground->GetMesh(1)->SetMaterial(nullptr);
    Camera* projector = AddCamera("Cam_shadow01", D3DXVECTOR3(0, -20, 100), D3DXVECTOR3(0, 0, 0), 0.5f);
    Camera* viewer = AddCamera("Viewer01", D3DXVECTOR3(0, -40, 60), D3DXVECTOR3(0, 0, 0), 0.8f);
    ProjectionShadowManager manager(m_pScene.get());
    manager.SetCamera(viewer);
    manager.SetProjectionCamera(projector);
    ASSERT_TRUE(manager.Init());
    {
        const LogWatch watch;
        manager.AddShadowedObject("Ground01");
        // Missing01 is logged and skipped, so Ground01 stays the only receiver.
        manager.AddShadowedObject("Missing01");
        EXPECT_TRUE(watch.Contains("ERROR: Trying to add NULL to shadowed objects. Object name: \"Missing01\""))
            << watch.Text();
    }
    ASSERT_EQ(manager.GetShadowedObjects().size(), 1u);

    Real()->BeginScene();
    viewer->Apply();
    Device().ClearRecords();
    // The meshes draw in order: the n-th draw is mesh n's.
    std::vector<const Material*> drawnWith;
    // The listener runs for each recorded call. At each indexed draw it notes the material of the
    // mesh at the same position, and it stops once every mesh has been noted.
    Device().SetListener([&](const RecordingDevice::Record& record) {
        if (record.call == Call::DrawIndexedPrimitive && drawnWith.size() < ground->GetNumMeshes())
            drawnWith.push_back(ground->GetMesh(static_cast<unsigned>(drawnWith.size()))->GetMaterial());
    });
    manager.RenderShadowedObjects(viewer);
    // The listener captures locals of this test, so it is removed before EndScene and before they
    // go out of scope.
    Device().SetListener({});
    Real()->EndScene();
    EXPECT_EQ(Count(Call::DrawIndexedPrimitive), 2u) << "both meshes, the one without material too";
    for (const Material* material : drawnWith)
        EXPECT_EQ(material, nullptr) << "no material while drawn";
    EXPECT_EQ(ground->GetMesh(0)->GetMaterial(), white) << "the material comes back";
    EXPECT_EQ(ground->GetMesh(1)->GetMaterial(), nullptr) << "a mesh without material stays without";
    EXPECT_EQ(Manager().GetSaveLevel(), 0);
}

TEST_F(ShadowTest, InitDropsTheReceiversLightMapsOrDisablesForGoodWhenTheDeviceRefuses)
{
    Material* lit = AddMaterial("Lit", {1, 1, 1, 1});
    // The light map is switched on so that Init's removal of it can be seen.
    lit->SetMapEnabled(MapLight, true);
    AddObject("Ground01", D3DXVECTOR3(0, 0, 0), {SquareMesh(40, 0, "Lit", false)});
    Camera* projector = AddCamera("Cam_shadow01", D3DXVECTOR3(0, -20, 100), D3DXVECTOR3(0, 0, 0), 0.5f);
    Camera* viewer = AddCamera("Viewer01", D3DXVECTOR3(0, -40, 60), D3DXVECTOR3(0, 0, 0), 0.8f);

    ProjectionShadowManager refused(m_pScene.get());
    refused.SetCamera(viewer);
    refused.SetProjectionCamera(projector);
    refused.AddShadowedObject("Ground01");
    // This scripts the recording device's ValidateDevice to fail with that code.
    Device().ScriptValidateDevice(D3DERR_UNSUPPORTEDTEXTUREFILTER, 0);
    {
        const LogWatch watch;
        EXPECT_FALSE(refused.Init());
        EXPECT_NE(watch.Text().find("D3DERR_UNSUPPORTEDTEXTUREFILTER"), std::string::npos) << watch.Text();
    }
    EXPECT_FALSE(refused.IsEnabled());
    EXPECT_EQ(Manager().GetSaveLevel(), 0) << "the saved states are back";
    EXPECT_TRUE(lit->HasMap(MapLight)) << "a refused manager changes no material";

    ProjectionShadowManager accepted(m_pScene.get());
    accepted.SetCamera(viewer);
    accepted.SetProjectionCamera(projector);
    accepted.AddShadowedObject("Ground01");
    EXPECT_TRUE(accepted.Init());
    // No records are cleared between the two Init calls, so the count covers the validations of
    // both managers.
    EXPECT_GE(Count(Call::ValidateDevice), 2u);
    EXPECT_FALSE(lit->HasMap(MapLight));
    EXPECT_TRUE(lit->IsDirty()) << "the next use chooses an effect without the light map";
}

TEST_F(ShadowTest, AMissingProjectionTextureFileIsLogged)
{
    ProjectionShadowManager manager(m_pScene.get());
    const LogWatch watch;
    manager.LoadProjectionTexture("NoSuchShadow.png");
    EXPECT_TRUE(watch.Contains("Error: Failed to open projection texture file name \"NoSuchShadow.png\"."))
        << watch.Text();
    // After a failed load the manager holds no texture.
    EXPECT_EQ(manager.GetProjectionTexture(), nullptr);
}

} // namespace
