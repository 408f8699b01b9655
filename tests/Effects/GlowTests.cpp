// Glow: the screen window as a pure function (the worked example, and the whole viewport
// without objects or optimisation), then the glow pass over a small scene made in code on the
// shared device: a lamp square seen by a camera, a wall square in front of it, an object without
// meshes. Saves "glow_scene.png": the lamp with its halo. Last, the object-name lists that pick
// the glow's objects.
#include "BoundedExpression.h"
#include "Engine/Camera.h"
#include "Engine/DiskStorage.h"
#include "Engine/MainStorage.h"
#include "Engine/Scene.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "GeomObjectList.h"
#include "Glow.h"
#include "HostilePatterns.h"
#include "LogWatch.h"
#include "GeomTestScene.h"
#include "ManagedTexture.h"
#include "NameListBounds.h"
#include "PatternAllowance.h"
#include "SharedDeviceTest.h"
#include "TempFolder.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// Width and height of the shared device's back buffer and of the screen the glow is set up for.
constexpr UINT kSize = 128;
// Clear colour of every test's frame; its red channel 0x20 is the baseline that pixels away from
// the lamp are compared with.
constexpr D3DCOLOR kBackground = 0xFF202020;

// A size × size square in the XZ plane, facing the camera on -Y.
ScenePack::Mesh FacingSquare(float size, const std::string& material)
{
    // Half the side: the corners sit at ±h in x and z, with y = 0.
    const float h = size / 2;
    // Each vertex is a position, then the normal (0, -1, 0), in the order D3DFVF_XYZ |
    // D3DFVF_NORMAL lays them out; the normal faces the camera on -Y.
    const float vertices[4][6] = {{-h, 0, -h, 0, -1, 0}, {h, 0, -h, 0, -1, 0}, {h, 0, h, 0, -1, 0}, {-h, 0, h, 0, -1, 0}};
    std::string bytes;
    for (const auto& vertex : vertices)
        bytes.append(reinterpret_cast<const char*>(vertex), sizeof vertex);
    // Two triangles over the square, sharing the 0–2 diagonal, as 16-bit indices.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL);
    mesh.set_numvertices(4);
    mesh.set_vertices(bytes);
    mesh.set_numindices(6);
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof indices));
    return mesh;
}

// One row: the viewport, whether objects bound the window, their pixel bounds, a margin used on
// all four sides, and the window expected in viewport fractions, as a translation and scaling, and
// as a pixel rectangle.
struct WindowCase
{
    const char* rule;
    D3DVIEWPORT9 viewport;
    bool fromObjects;
    D3DXVECTOR2 minimum, maximum;
    float extents;
    float umin, umax, vmin, vmax;
    D3DXVECTOR3 translation, scaling;
    RECT rect;
};

TEST(GlowWindow, ScreenWindowFromObjectsAndExtents)
{
    // Worked example: a 1024×512 viewport with objects in pixels 256..512 × 128..256 and a margin
    // of 0.125 gives u = 256/1024 - 0.125 = 0.125 to 512/1024 + 0.125 = 0.625 and v likewise;
    // scaling is 1/0.5 = 2; the rectangle is 0.125 × 1024 = 128, 0.125 × 512 = 64, 640, 320;
    // translation (0.25, -0.25) moves the window's centre, at clip (-0.25, 0.25), to the origin.
    const WindowCase cases[] = {
        {"the worked example", {0, 0, 1024, 512, 0, 1}, true, {256, 128}, {512, 256}, 0.125f, 0.125f, 0.625f,
         0.125f, 0.625f, {0.25f, -0.25f, 0}, {2, 2, 1}, {128, 64, 640, 320}},
        {"no objects: the whole viewport, extents ignored", {0, 0, 1024, 512, 0, 1}, false, {256, 128},
         {512, 256}, 0.125f, 0, 1, 0, 1, {0, 0, 0}, {1, 1, 1}, {0, 0, 1024, 512}},
        {"the viewport's origin moves the rectangle only", {100, 50, 1024, 512, 0, 1}, true, {256, 128},
         {512, 256}, 0.0f, 0.25f, 0.5f, 0.25f, 0.5f, {0.25f, -0.25f, 0}, {4, 4, 1}, {356, 178, 612, 306}},
        {"nothing is clamped", {0, 0, 100, 100, 0, 1}, true, {0, 0}, {100, 100}, 0.5f, -0.5f, 1.5f, -0.5f, 1.5f,
         {0, 0, 0}, {0.5f, 0.5f, 1}, {-50, -50, 150, 150}},
    };
    for (const WindowCase& c : cases) {
        // The one margin value is passed for all four sides.
        const float extents[4] = {c.extents, c.extents, c.extents, c.extents};
        // In the third case the origin (100, 50) moves only the rectangle (356..612 × 178..306),
        // with scaling 1/0.25 = 4; in the last the window runs from -0.5 to 1.5 and the rectangle
        // from -50 to 150, past the viewport.
        const GlowWindow window = Glow::ComputeWindow(c.viewport, c.fromObjects, c.minimum, c.maximum, extents);
        EXPECT_FLOAT_EQ(window.umin, c.umin) << c.rule;
        EXPECT_FLOAT_EQ(window.umax, c.umax) << c.rule;
        EXPECT_FLOAT_EQ(window.vmin, c.vmin) << c.rule;
        EXPECT_FLOAT_EQ(window.vmax, c.vmax) << c.rule;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(window.translation[i], c.translation[i], 1e-6f) << c.rule << " translation " << i;
            EXPECT_NEAR(window.scaling[i], c.scaling[i], 1e-6f) << c.rule << " scaling " << i;
        }
        EXPECT_EQ(window.rect.left, c.rect.left) << c.rule;
        EXPECT_EQ(window.rect.top, c.rect.top) << c.rule;
        EXPECT_EQ(window.rect.right, c.rect.right) << c.rule;
        EXPECT_EQ(window.rect.bottom, c.rect.bottom) << c.rule;
        // The window's corners go to the target's corners.
        D3DXVECTOR3 corner;
        // (umin, vmin) in clip space: x = 2u - 1 and y = 1 - 2v, since v grows downward; in the
        // worked example (-0.75, 0.75), translated to (-0.5, 0.5) and scaled by 2 to (-1, 1).
        const D3DXVECTOR3 topLeft(2 * c.umin - 1, 1 - 2 * c.vmin, 0);
        D3DXVec3TransformCoord(&corner, &topLeft, &window.textureSpace);
        EXPECT_NEAR(corner.x, -1.0f, 1e-5f) << c.rule;
        EXPECT_NEAR(corner.y, 1.0f, 1e-5f) << c.rule;
    }
}

class GlowTest : public SharedDeviceTest
{
protected:
    // The shared device's back buffer is kSize × kSize, so Frame returns kSize × kSize pixels.
    GlowTest() : SharedDeviceTest(kSize, kSize) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        m_pScene = std::make_unique<GeomTestScene>(&Device());
        // The materials carry the names the squares' meshes ask for, and the assertion below
        // checks that the lamp's mesh took its material.
        m_pLampMaterial = m_pScene->AddBlankMaterial("Lamp");
        m_pWallMaterial = m_pScene->AddBlankMaterial("Wall");
        m_pRoot = std::make_unique<GeomObject>("SceneRoot");
        // The lamp, 2 units wide at the origin; the wall, 6 units wide at y = -3, between the
        // camera at y = -10 and the lamp; an object without meshes, for the occluder tests.
        m_pLamp = Add(GeomMessage("Lamp", D3DXVECTOR3(0, 0, 0), {FacingSquare(2, "Lamp")}));
        m_pWall = Add(GeomMessage("Wall", D3DXVECTOR3(0, -3, 0), {FacingSquare(6, "Wall")}));
        m_pEmpty = Add(GeomMessage("Empty", D3DXVECTOR3(0, 0, 0), {}));
        // Add returns null when the scene refuses an object, so this stops the test before any
        // pointer is used.
        ASSERT_TRUE(m_pLamp && m_pWall && m_pEmpty);
        ASSERT_EQ(m_pLamp->GetMesh(0)->GetMaterial(), m_pLampMaterial);
        // Drawn with the fixed-function states below: white, unlit, both faces.
        for (GeomObject* object : {m_pLamp, m_pWall})
            object->GetMesh(0)->SetUseMaterial(false);
        // Computes world matrices from the root down before any draw or glow window reads them.
        m_pRoot->Update();

        m_pCamera = std::make_unique<Camera>("Eye");
        D3DXMATRIX place, identity;
        // The camera sits 10 units in front of the lamp on -Y and aims at the origin; with aspect
        // 1 the field of view is the same across and up.
        D3DXMatrixTranslation(&place, 0, -10, 0);
        D3DXMatrixIdentity(&identity);
        m_pCamera->SetLocalMatrix(place);
        m_pCamera->UpdateTransform(identity);
        m_pCamera->SetTargetPoint(0, 0, 0);
        m_pCamera->SetFov(0.9f);
        m_pCamera->SetAspect(1.0f);
        m_pCamera->SetNearPlane(1.0f);
        m_pCamera->SetFarPlane(100.0f);
        m_pCamera->UpdateProjection();
        m_pCamera->UpdateViewMatrix();
        m_pCamera->Apply();

        // Saves the device states, so PopStates in TearDown takes back these and any a test leaves
        // behind.
        Manager().PushStates();
        Manager().SetRenderState(D3DRS_LIGHTING, FALSE);
        Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Manager().SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        Manager().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        Manager().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        Manager().SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        Manager().SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        Manager().SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        Manager().SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        // Linear filtering on all eight samplers.
        for (DWORD sampler = 0; sampler < 8; ++sampler) {
            Manager().SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            Manager().SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        }
        // Clears colour and depth before each test, so a frame read before Render holds the
        // background and only what the test itself drew.
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        // Every test draws inside this scene; TearDown ends it.
        ASSERT_EQ(Real()->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        // Ends the scene and restores the states before the camera, the root and then the scene it
        // was built from are released, all before the shared device's own teardown.
        Real()->EndScene();
        Manager().PopStates();
        m_pCamera.reset();
        m_pRoot.reset();
        m_pScene.reset();
        SharedDeviceTest::TearDown();
    }

    GeomObject* Add(const ScenePack::GeomObject& message)
    {
        GeomObject* object = new GeomObject(message, *m_pScene);
        // A refused object is deleted here; an accepted one becomes a child of the root, so the
        // root's Update places it.
        if (!m_pScene->AddObject(object)) {
            delete object;
            return nullptr;
        }
        m_pRoot->AddChild(object);
        return object;
    }

    // A glow of the lamp with a visible blur and the given number of added blurs.
    void SetUpGlow(Glow& glow, int adds)
    {
        // The third argument sets the glow target's size: NoAddsLeavesTheFrameButBlursTheTarget
        // expects a 64 × 64 blurred texture.
        ASSERT_EQ(glow.Init(&Device(), kSize, kSize, 64), D3D_OK);
        ASSERT_TRUE(glow.IsInitialized());
        glow.AddObject(m_pLamp);
        glow.SetNumAdds(static_cast<float>(adds));
        // Widens the window past the lamp by 0.1 of the viewport on each side: the lamp's pixels
        // 51..77 (see kBesideLamp) grow by about 13 pixels each way to roughly 38..90, which
        // leaves pixel (2, 2) outside.
        glow.SetViewportExtents(0.1f, 0.1f, 0.1f, 0.1f);
        glow.SetUseAdvancedSettings(1.0f);
        // AdvancedSettingsWithoutSamplesAddTheUnblurredTarget passes 0 as the third value and then
        // expects the target itself as the blurred texture.
        glow.SetAdvancedBlurParams(0.03f, 4.0f, 4.0f);
    }

    // The back buffer's colours (without alpha), row by row.
    std::vector<std::uint32_t> Frame()
    {
        IDirect3DSurface9* backBuffer = nullptr;
        // A failed read gives an empty frame, which then fails every comparison with a real one.
        if (FAILED(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
            return {};
        std::vector<std::uint32_t> pixels = Pixels(backBuffer);
        backBuffer->Release();
        // Alpha is masked off, so two frames compare by colour alone.
        for (std::uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }
    // Pixels are row-major, (x, y) at y × kSize + x; channel 2 is the red byte of a D3DCOLOR.
    static int Red(const std::vector<std::uint32_t>& frame, UINT x, UINT y) { return Channel(frame[y * kSize + x], 2); }

    std::unique_ptr<GeomTestScene> m_pScene;
    std::unique_ptr<GeomObject> m_pRoot;
    std::unique_ptr<Camera> m_pCamera;
    Material* m_pLampMaterial = nullptr;
    Material* m_pWallMaterial = nullptr;
    GeomObject* m_pLamp = nullptr;
    GeomObject* m_pWall = nullptr;
    GeomObject* m_pEmpty = nullptr;
};

// The lamp (2 units at 10 units, fov 0.9) covers about the middle 20 pixels of 128.
constexpr UINT kMiddle = kSize / 2;
// With the camera 10 units off and a field of view of 0.9, tan(0.45) × 10 ≈ 4.83 units fill the 64
// pixels from centre to edge, so the lamp's half-width of 1 covers about 13 pixels: it spans
// roughly 51..77, and x = 78 is just beside it.
constexpr UINT kBesideLamp = kMiddle + 14;

TEST_F(GlowTest, WithoutInitOnlyTheViewportIsTouched)
{
    Glow glow;
    glow.AddObject(m_pLamp);
    glow.SetNumAdds(3);
    const std::vector<std::uint32_t> before = Frame();
    // A viewport offset from the corner and smaller than the buffer, so a Render that reset the
    // viewport would show in X and Width.
    const D3DVIEWPORT9 viewport = {4, 4, 100, 100, 0.0f, 1.0f};
    Real()->SetViewport(&viewport);
    glow.Render();
    D3DVIEWPORT9 after = {};
    Real()->GetViewport(&after);
    EXPECT_EQ(after.X, 4u);
    EXPECT_EQ(after.Width, 100u);
    EXPECT_FALSE(glow.IsInitialized());
    // Not one pixel of the frame may change.
    EXPECT_EQ(Frame(), before);
}

TEST_F(GlowTest, NoAddsLeavesTheFrameButBlursTheTarget)
{
    Glow glow;
    SetUpGlow(glow, 0);
    const std::vector<std::uint32_t> before = Frame();
    glow.Render();
    // With no adds, Render leaves the back buffer exactly as it was.
    EXPECT_EQ(Frame(), before);
    ASSERT_NE(glow.GetBlurredTexture(), nullptr);
    const std::vector<std::uint32_t> blurred = Pixels(glow.GetBlurredTexture());
    ASSERT_EQ(blurred.size(), 64u * 64u);
    // Pixel (32, 32) is the middle of the 64 × 64 target; the window stretches the lamp over the
    // target, so its middle stays bright after the blur.
    EXPECT_GT(Channel(blurred[32 * 64 + 32], 2), 100) << "the lamp, stretched over the target, blurred";
}

TEST_F(GlowTest, AdvancedSettingsWithoutSamplesAddTheUnblurredTarget)
{
    Glow glow;
    SetUpGlow(glow, 1);
    glow.SetAdvancedBlurParams(0.03f, 2.0f, 0.0f);
    const std::vector<std::uint32_t> before = Frame();
    glow.Render();
    // With no samples, the texture that gets added is the target itself.
    EXPECT_EQ(glow.GetBlurredTexture(), glow.GetTarget().GetTexture());
    const std::vector<std::uint32_t> after = Frame();
    // The lamp was never drawn into this frame, so the 255 at the centre comes only from the added
    // target.
    EXPECT_EQ(Red(after, kMiddle, kMiddle), 255) << "the lamp, added unblurred";
    // Pixel 82 lies past the lamp's edge near 77; unblurred, nothing reaches it.
    EXPECT_EQ(Red(after, kMiddle + 18, kMiddle), Red(before, kMiddle + 18, kMiddle)) << "no halo without a blur";
}

TEST_F(GlowTest, OneAddBrightensThePixelsAroundTheLamp)
{
    Glow glow;
    SetUpGlow(glow, 1);
    // The frame: the lamp drawn white into the dark background.
    const D3DXMATRIX world = m_pLamp->GetWorldMatrix();
    // The lamp is drawn into the frame with its own world matrix, as the scene would draw it,
    // before the glow runs.
    Manager().SetTransform(D3DTS_WORLD, &world);
    m_pLamp->RenderPart(&Device(), 0);
    const std::vector<std::uint32_t> before = Frame();
    ASSERT_EQ(Red(before, kMiddle, kMiddle), 255) << "the lamp is drawn";
    // Confirms kBesideLamp lies on the background and not on the lamp.
    ASSERT_EQ(Red(before, kBesideLamp, kMiddle), 0x20);

    glow.Render();
    const std::vector<std::uint32_t> after = Frame();
    // More than 8 above the background in both directions shows the blur spreading past the lamp's
    // edge.
    EXPECT_GT(Red(after, kBesideLamp, kMiddle), 0x20 + 8) << "the halo beside the lamp";
    EXPECT_GT(Red(after, kMiddle, kBesideLamp), 0x20 + 8);
    // Pixel (2, 2) lies outside the window of roughly 38..90, so the pass does not touch it.
    EXPECT_EQ(Red(after, 2, 2), 0x20) << "far from the lamp, outside the glow window";
    EXPECT_EQ(Red(after, kMiddle, kMiddle), 255);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    // Writes the frame to a PNG for a person to look at; the comparisons above already decide the
    // test.
    EXPECT_EQ(D3DXSaveSurfaceToFileA("glow_scene.png", D3DXIFF_PNG, backBuffer, nullptr, nullptr), D3D_OK);
    backBuffer->Release();

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The window is narrower than the viewport, so the matrix that maps it onto the target is not
    // the identity.
    EXPECT_NE(glow.GetTextureSpaceMatrix(), identity) << "the window is the lamp's, widened";
}

TEST_F(GlowTest, WithoutObjectsTheWholeViewportAndTheProjectionUnchanged)
{
    Glow glow;
    ASSERT_EQ(glow.Init(&Device(), kSize, kSize, 64), D3D_OK);
    // The projection is saved before Render, so the check after it shows the pass set it back.
    const D3DXMATRIX projection = *Manager().CachedTransform(D3DTS_PROJECTION);
    glow.Render();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // With no objects, the window is the whole viewport, as in ComputeWindow's case with
    // fromObjects false: scaling 1, translation 0.
    EXPECT_EQ(glow.GetTextureSpaceMatrix(), identity);
    EXPECT_EQ(D3DXMATRIX(*Manager().CachedTransform(D3DTS_PROJECTION)), projection) << "set back after the pass";

    glow.AddObject(m_pLamp);
    // With an object but the optimisation off, the window again stays the whole viewport.
    glow.SetUseTextureSpaceOptimization(0.0f);
    glow.Render();
    EXPECT_EQ(glow.GetTextureSpaceMatrix(), identity) << "optimisation off";
}

TEST_F(GlowTest, AnOccluderInFrontHidesTheGlow)
{
    Glow glow;
    SetUpGlow(glow, 2);
    // The wall is 6 units wide at 7 units from the camera, about 57 pixels each side of the
    // centre, so it covers the lamp and its halo.
    glow.AddOccluder(m_pWall);
    ASSERT_EQ(glow.GetOccluders().size(), 1u);
    const std::vector<std::uint32_t> before = Frame();
    glow.Render();
    const std::vector<std::uint32_t> after = Frame();
    for (UINT x : {kMiddle, kBesideLamp})
        EXPECT_LE(Red(after, x, kMiddle), Red(before, x, kMiddle) + 2) << "column " << x;
    // Using the wall as an occluder leaves its visibility flag as it was.
    EXPECT_TRUE(m_pWall->IsVisible());

    glow.RemoveOccluder(m_pWall);
    EXPECT_TRUE(glow.GetOccluders().empty());
    glow.Render();
    // The same render without the wall brightens the pixel beside the lamp by more than 8.
    EXPECT_GT(Red(Frame(), kBesideLamp, kMiddle), Red(after, kBesideLamp, kMiddle) + 8) << "without the wall";
}

TEST_F(GlowTest, AHiddenObjectStillGlowsAndStaysHidden)
{
    Glow glow;
    SetUpGlow(glow, 1);
    // Hides the lamp from the frame; the glow is still expected to draw it into its target.
    m_pLamp->SetVisible(false, true);
    const std::vector<std::uint32_t> before = Frame();
    glow.Render();
    EXPECT_GT(Red(Frame(), kMiddle, kMiddle), Red(before, kMiddle, kMiddle) + 8);
    // The pass may change the flag while it draws, but puts it back as the test set it.
    EXPECT_FALSE(m_pLamp->IsVisible()) << "its flag is put back";
}

TEST_F(GlowTest, OccludersWithoutMeshesAreNotAdded)
{
    Glow glow;
    // Neither an object without meshes nor a null pointer becomes an occluder; the wall, with its
    // one mesh, does.
    glow.AddOccluder(m_pEmpty);
    glow.AddOccluder(nullptr);
    EXPECT_TRUE(glow.GetOccluders().empty());
    glow.AddOccluder(m_pWall);
    EXPECT_EQ(glow.GetOccluders().size(), 1u);
}

// One row: a label, whether the wall's mesh uses hardware skinning, whether its material has a
// diffuse-alpha map, and which material the draw is expected to use.
struct OccluderMaterialCase
{
    const char* rule;
    bool skinned;
    bool alphaMap;
    enum
    {
        Own,
        Plain,
        AlphaTested
    } drawnWith;
};

TEST_F(GlowTest, OccludersDrawWithTheDepthMaterialUnlessHardwareSkinned)
{
    const OccluderMaterialCase cases[] = {
        {"plain occluder: the plain occluder material", false, false, OccluderMaterialCase::Plain},
        {"an alpha map: the alpha-tested material", false, true, OccluderMaterialCase::AlphaTested},
        {"hardware skinned: its own material", true, false, OccluderMaterialCase::Own},
    };
    for (const OccluderMaterialCase& c : cases) {
        Glow glow;
        SetUpGlow(glow, 0);
        // A fresh glow each row; the wall and its material are shared, so the skinning flag is
        // reset at the end of each row.
        glow.AddOccluder(m_pWall);
        Mesh* mesh = m_pWall->GetMesh(0);
        mesh->SetEnableHardwareSkinning(c.skinned);
        m_pWallMaterial->SetMapEnabled(MapDiffuseAlpha, c.alphaMap);
        m_pWallMaterial->SetAlphaRef(77);
        std::vector<Material*> drawnWith;
        // At each indexed draw, records the material the wall's mesh holds at that moment, which
        // shows what the glow swapped in for the draw.
        Device().SetListener([&](const RecordingDevice::Record& record) {
            if (record.call == RecordingDevice::Call::DrawIndexedPrimitive)
                drawnWith.push_back(mesh->GetMaterial());
        });
        glow.Render();
        // The listener captures locals of this row, so it is cleared before they go out of scope.
        Device().SetListener(nullptr);
        Material* expected = c.drawnWith == OccluderMaterialCase::Own     ? m_pWallMaterial
                             : c.drawnWith == OccluderMaterialCase::Plain ? glow.GetOccluderMaterial()
                                                                           : glow.GetAlphaOccluderMaterial();
        ASSERT_FALSE(drawnWith.empty()) << c.rule;
        EXPECT_EQ(drawnWith.front(), expected) << c.rule;
        EXPECT_EQ(mesh->GetMaterial(), m_pWallMaterial) << c.rule << ": its own material is set back";
        if (c.alphaMap) {
            // The alpha-tested material takes the wall material's alpha reference of 77.
            EXPECT_EQ(glow.GetAlphaOccluderMaterial()->GetAlphaRef(), 77u) << c.rule;
        }
        mesh->SetEnableHardwareSkinning(false);
    }
}

TEST_F(GlowTest, TuningDeclaresItsDefaultsAndBindsTheHandlers)
{
    Glow glow;
    ASSERT_EQ(glow.Init(&Device(), kSize, kSize, 64), D3D_OK);
    ::TuningControl::TuningControl tuning;
    // The text gives only NumAdds and ModulateFactor; every other value comes from what LoadTuning
    // declares.
    ASSERT_TRUE(tuning.LoadFromText("Glow.NumAdds 0\nGlow.ModulateFactor 0.5\n", ::TuningControl::SkipDisabled));
    // Set off before loading; the true expected below shows the loaded default replaces it.
    glow.SetUseTextureSpaceOptimization(0.0f);
    glow.LoadTuning(tuning, "Glow");
    // TotalBlur is not in the text, so the declared default of 10 applies.
    EXPECT_EQ(glow.GetTotalBlur(), 10) << "declared default";
    EXPECT_EQ(glow.GetNumAdds(), 0) << "the loaded value wins over the default";
    EXPECT_TRUE(glow.GetUseTextureSpaceOptimization());
    EXPECT_FLOAT_EQ(glow.GetBlur()->GetModulateFactor(), 0.5f);
    // A declared value is readable from the tuning, here the bottom viewport extent of 0.1.
    EXPECT_FLOAT_EQ(*tuning.GetLiveValue("Glow.ViewportExtents.Bottom"), 0.1f);
}

TEST_F(GlowTest, ObjectListsMatchWholeNamesLineByLineInNameOrder)
{
    TempFolder folder("osv_glow_lists_");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    Storage::GetMainStorage()->AddStorage(&disk, true);
    // Lines end in "\r\n" and "\n", and the last has no line end at all; "Lamp.*\r" would not
    // match Lamp1, so the expected names need the "\r" stripped.
    std::FILE* file = std::fopen((folder.Path() + "glow_objects.txt").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("Lamp.*\r\nWindow\nNothing\n(unclosed\nLamp2", file);
    std::fclose(file);

    Scene scene(&Device());
    // Objects are added out of name order, with "WindowFrame" to show that "Window" must match the
    // whole name, not a prefix.
    for (const char* name : {"Lamp2", "Window", "Lamp1", "WindowFrame"})
        ASSERT_TRUE(scene.AddObject(new GeomObject(GeomMessage(name, D3DXVECTOR3(0, 0, 0), {FacingSquare(1, "")}),
                                                   scene)));
    // A camera whose name "Lamp.*" would match; it is not geometry, so it is left out.
    ASSERT_TRUE(scene.AddObject(new Camera("LampCamera")));

    LogWatch log;
    std::vector<std::string> names;
    for (GeomObject* object : LoadGeomObjectList("glow_objects.txt", scene))
        names.push_back(object->GetName());
    // "Lamp.*" lists Lamp1 and Lamp2, "Window" lists Window, "Nothing" lists nothing, "(unclosed"
    // is refused, and the last "Lamp2" finds its object already listed.
    EXPECT_EQ(names, (std::vector<std::string>{"Lamp1", "Lamp2", "Window"}))
        << "file order, then name order; whole names only; geometry only; once when two lines match";
    EXPECT_TRUE(log.Contains("line 4 of \"glow_objects.txt\"")) << log.Text();
    EXPECT_TRUE(log.Contains("(unclosed")) << log.Text();

    LogWatch missing;
    // No such file was written, so the list is empty and the failure to open it is logged.
    EXPECT_TRUE(LoadGeomObjectList("glow_occluders.txt", scene).empty());
    EXPECT_TRUE(missing.Contains("Error: Failed to open strings file name \"glow_occluders.txt\".\n"))
        << missing.Text();
    // The disk storage is a local of this test and is removed before it goes out of scope.
    Storage::GetMainStorage()->RemoveStorage(&disk);
}

// A name list is a text file anyone can edit: a line that would take the pattern library
// exponential time, too many states or a recursion per character is refused with its line
// number, or matched in time that grows only with the sizes of pattern and name.
TEST_F(GlowTest, ObjectListLinesAreMatchedInBoundedTimeOrRefused)
{
    TempFolder folder("osv_glow_lists_");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    Storage::GetMainStorage()->AddStorage(&disk, true);
    // Forty 'a's: long enough that backtracking the first line would take far too long.
    const std::string longName(40, 'a');
    const std::string lines[] = {
        "(a|a)*(a|a)*(a|a)*b",                 // backtracking would try 2^40 ways on the long name
        "(a|aa)*(a|aa)*" + std::string(1, 'a'), // matches the long name, found without backtracking
        "a{1001}",                              // a repeat past the 1,000 the library takes
        std::string(20000, '('),                // one recursion of the compiler per group
        std::string(300, 'a'),
        "Lamp1",
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    std::FILE* file = std::fopen((folder.Path() + "glow_objects.txt").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);

    Scene scene(&Device());
    for (const std::string& name : {longName, std::string("Lamp1")})
        ASSERT_TRUE(scene.AddObject(
            new GeomObject(GeomMessage(name.c_str(), D3DXVECTOR3(0, 0, 0), {FacingSquare(1, "")}), scene)));
    LogWatch log;
    std::vector<std::string> names;
    for (GeomObject* object : LoadGeomObjectList("glow_objects.txt", scene))
        names.push_back(object->GetName());
    // Only the second line matches the long name and the last lists Lamp1; the refusals do not
    // stop the lines after them from being read.
    EXPECT_EQ(names, (std::vector<std::string>{longName, "Lamp1"}));
    const struct
    {
        unsigned line;
        const char* reason;
    } refused[] = {{3, ""}, {4, "longer than 255 characters"}, {5, "longer than 255 characters"}};
    // An empty reason stands for the pattern library's own words.
    for (const auto& r : refused)
        EXPECT_TRUE(log.Contains("LoadGeomObjectList: line " + std::to_string(r.line) +
                                 " of \"glow_objects.txt\" is not a valid pattern (" + r.reason +
                                 (*r.reason ? ")" : "")))
            << r.line << "\n"
            << log.Text().substr(0, 2000);
    Storage::GetMainStorage()->RemoveStorage(&disk);
}

// Lines that crashed or stalled a matcher, each as a list of its own, read on a small stack over
// a scene holding an object of a 100,000-character name: a line RE2 refuses, or one too long
// for a name, is refused with its line number and lists nothing; the others list what RE2 matches.
TEST_F(GlowTest, HostileObjectListLinesAreRefusedOrMatchedOnASmallStack)
{
    TempFolder folder("osv_glow_hostile_");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    Storage::GetMainStorage()->AddStorage(&disk, true);
    // A name of 100,000 characters, per the comment above.
    const std::string longName = HostilePatterns::LongName();
    Scene scene(&Device());
    ASSERT_TRUE(scene.AddObject(new GeomObject(GeomMessage(longName, D3DXVECTOR3(0, 0, 0), {FacingSquare(1, "")}), scene)));
    for (const HostilePatterns::Pattern& hostile : HostilePatterns::All()) {
        // Each pattern's name is attached to any failure inside the loop.
        SCOPED_TRACE(hostile.rule);
        std::FILE* file = std::fopen((folder.Path() + "glow_objects.txt").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs((hostile.text + "\n").c_str(), file);
        std::fclose(file);
        LogWatch log;
        std::vector<GeomObject*> objects;
        // The load runs on a small stack; the assertion requires it to come back from there.
        ASSERT_TRUE(HostilePatterns::OnSmallStack([&] { objects = LoadGeomObjectList("glow_objects.txt", scene); }));
        // A line is taken when RE2 accepts it and it is at most 255 characters long; only a taken
        // line that matches the long name may list it.
        const bool taken = hostile.outside != HostilePatterns::Outside::Refused && hostile.text.size() <= 255;
        EXPECT_EQ(!objects.empty(), taken && hostile.matchesLongName);
        EXPECT_EQ(log.Contains("LoadGeomObjectList: line 1 of \"glow_objects.txt\" is not a valid pattern ("), !taken)
            << log.Text().substr(0, 2000);
    }
    Storage::GetMainStorage()->RemoveStorage(&disk);
}

// Each object is listed once, at the first line that matches it, however many lines match it
// again: a list of nothing but ".*" lines gives each object once.
TEST(GeomObjectList, EachObjectIsListedOnceAtTheFirstLineThatMatchesIt)
{
    TempFolder folder("osv_glow_once_");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    Storage::GetMainStorage()->AddStorage(&disk, true);
    Scene scene(nullptr);
    for (const char* name : {"Lamp1", "Lamp2", "Window"})
        scene.AddObject(new GeomObject(std::string(name)));
    std::string everything;
    for (std::size_t i = 0; i < NameListBounds::kMaxLines; ++i)
        everything += ".*\r\n";
    const struct
    {
        const char* rule;
        std::string text;
        std::vector<std::string> names;
    } rows[] = {
        {"in the order of the first line that matches", "Lamp2\nWindow\nLamp.*\n.*\n", {"Lamp2", "Window", "Lamp1"}},
        {"a line matching only listed objects adds nothing",
         "Lamp.*\nLamp1\nLamp2\nWindow\n",
         {"Lamp1", "Lamp2", "Window"}},
        {"every line \".*\"", everything, {"Lamp1", "Lamp2", "Window"}},
    };
    for (const auto& row : rows) {
        // The stream is a temporary, so the file is flushed and closed before it is read back.
        std::ofstream(folder.Path() + "glow_objects.txt", std::ios::binary) << row.text;
        std::vector<std::string> names;
        for (GeomObject* object : LoadGeomObjectList("glow_objects.txt", scene))
            names.push_back(object->GetName());
        EXPECT_EQ(names, row.names) << row.rule;
    }
    Storage::GetMainStorage()->RemoveStorage(&disk);
}

// A list is read within the name lists' bounds, each at its value and one past it: lines,
// the length of a line and the bytes read from the file, where the line the bound cuts is left
// out. Each passing is logged with the file's name.
TEST(GeomObjectList, ListsAreReadWithinTheLineCountLineLengthAndByteBounds)
{
    TempFolder folder("osv_glow_bounds_");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    Storage::GetMainStorage()->AddStorage(&disk, true);
    const std::size_t length = NameListBounds::kMaxLineLength;
    const std::string longName(length, 'a');
    Scene scene(nullptr);
    for (const std::string& name : {std::string("Lamp1"), std::string("Lamp2"), longName, longName + "a"})
        scene.AddObject(new GeomObject(name));

    // count lines in all: fillers that match nothing, then last.
    const auto list = [](std::size_t count, const std::string& last) {
        std::string text;
        for (std::size_t i = 1; i < count; ++i)
            text += "Nothing\r\n";
        return text + last + "\r\n";
    };
    // One line of filler that makes the file, ending in "\n" + last, exactly bytes long.
    const auto sized = [](std::size_t bytes, const std::string& last) {
        // A filler of bytes - 1 - last.size() x's, then "\n" and last without a line end, adds up
        // to exactly bytes; the filler is far longer than a line may be, so it is refused and
        // logged by its first length x's.
        return std::string(bytes - 1 - last.size(), 'x') + "\n" + last;
    };
    // The messages spell the bounds as 1024 lines and 263168 bytes.
    const std::string tooMany =
        "LoadGeomObjectList: \"glow_objects.txt\" has more than 1024 lines; the lines after line 1024 are ignored";
    const std::string tooLarge = "LoadGeomObjectList: \"glow_objects.txt\" is larger than 263168 bytes; only the "
                                 "lines in its first 263168 are read";
    const std::string tooLong =
        "LoadGeomObjectList: line 1 of \"glow_objects.txt\" is not a valid pattern (longer than 255 characters): ";
    const struct
    {
        const char* rule;
        std::string text;
        std::vector<std::string> names;
        std::vector<std::string> messages;
    } rows[] = {
        {"the line at the count bound is read", list(NameListBounds::kMaxLines, "Lamp1"), {"Lamp1"}, {}},
        {"the line past it is not", list(NameListBounds::kMaxLines + 1, "Lamp1"), {}, {tooMany}},
        {"empty lines are not counted", "\r\n\r\n" + list(NameListBounds::kMaxLines, "Lamp1") + "\r\n", {"Lamp1"}, {}},
        {"a line at the length bound", longName + "\r\n", {longName}, {}},
        {"a line past it, logged up to the bound", longName + "a\r\n", {}, {tooLong + longName}},
        {"a file of exactly the byte bound is read to its end",
         sized(NameListBounds::kMaxBytes, "Lamp.*"),
         {"Lamp1", "Lamp2"},
         {tooLong + std::string(length, 'x')}},
        {"one byte past it, the line the bound cuts is left out",
         sized(NameListBounds::kMaxBytes + 1, "Lamp.*1"),
         {},
         {tooLarge, tooLong + std::string(length, 'x')}},
    };
    for (const auto& row : rows) {
        std::ofstream(folder.Path() + "glow_objects.txt", std::ios::binary) << row.text;
        LogWatch log;
        std::vector<std::string> names;
        for (GeomObject* object : LoadGeomObjectList("glow_objects.txt", scene))
            names.push_back(object->GetName());
        EXPECT_EQ(names, row.names) << row.rule;
        // The log must hold these messages and no others, in this order.
        EXPECT_EQ(log.Messages(), row.messages) << row.rule;
    }
    Storage::GetMainStorage()->RemoveStorage(&disk);
}

// Lists of 1,024 lines within every bound whose patterns cost seconds without a bound on their
// work, over a scene of 300 objects: the lines share one list's allowance, so the list is cut
// where that is spent, logged once with the line, and the objects the lines before it found
// are kept. Lines refused for their program's size are logged each until then. Lines refused
// for their Unicode classes or their syntax cost their parse: the whole list pays for it, and
// each line is logged.
TEST(GeomObjectList, ACostlyListIsCutWhereItsAllowanceIsSpent)
{
    TempFolder folder("osv_glow_costly_");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    Storage::GetMainStorage()->AddStorage(&disk, true);
    Scene scene(nullptr);
    for (int i = 0; i < 300; ++i)
        scene.AddObject(new GeomObject("Window_Frame_" + std::to_string(1000 + i)));
    for (const char* name : {"Lamp1", "Lamp2"})
        scene.AddObject(new GeomObject(std::string(name)));
    // A long alternation, within the line length as the assertion below checks.
    const std::string folded = HostilePatterns::FoldedAlternation();
    const struct
    {
        const char* rule;
        std::string line;
        bool refused;
        bool cut;
    } rows[] = {
        {"a program within the size, matched against every object", "(?:.?){660}\\x01", false, true},
        {"a repeated optional class past the size", "(?:" + HostilePatterns::SparseClass() + "?){500}\\x01", true,
         true},
        {"a repeated class past the size", HostilePatterns::SparseClass() + "{500}", true, true},
        {"folded Perl classes, whose parse is the dearest", folded, false, true},
        {"the same refused for its syntax", folded.substr(0, folded.size() - 3) + "|(", true, false},
        {"folded Unicode classes", HostilePatterns::UnicodeAlternation(), true, false},
    };
    const std::string spent = "LoadGeomObjectList: the patterns of \"glow_objects.txt\" have spent the work "
                              "allowed for one list at line ";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        ASSERT_LE(row.line.size(), NameListBounds::kMaxLineLength);
        // The first line lists Lamp1 and Lamp2 before any costly line is read; the 1023 lines
        // after it all repeat the row's line.
        std::string text = "Lamp\\d\n";
        for (std::size_t i = 1; i < NameListBounds::kMaxLines; ++i)
            text += row.line + "\n";
        std::ofstream(folder.Path() + "glow_objects.txt", std::ios::binary) << text;
        LogWatch log;
        std::vector<std::string> names;
        for (GeomObject* object : LoadGeomObjectList("glow_objects.txt", scene))
            names.push_back(object->GetName());
        EXPECT_EQ(names, (std::vector<std::string>{"Lamp1", "Lamp2"}));
        const std::vector<std::string> messages = log.Messages();
        ASSERT_FALSE(messages.empty());
        if (!row.cut) {
            // Every line after the first refused, and the list read to its end.
            EXPECT_EQ(messages.size(), NameListBounds::kMaxLines - 1) << log.Text().substr(0, 2000);
            EXPECT_EQ(messages.back().rfind("LoadGeomObjectList: line 1024 of \"glow_objects.txt\" is not a valid "
                                            "pattern (",
                                            0),
                      0u)
                << messages.back();
            continue;
        }
        EXPECT_EQ(messages.back().rfind(spent, 0), 0u) << messages.back();
        // The number after the prefix is the line at which the allowance ran out.
        const unsigned line = static_cast<unsigned>(std::stoul(messages.back().substr(spent.size())));
        EXPECT_GT(line, 2u);
        EXPECT_LT(line, NameListBounds::kMaxLines);
        // Each refused line before it is logged; no line is both.
        EXPECT_EQ(messages.size(), row.refused ? line - 1u : 1u) << log.Text().substr(0, 2000);
    }
    Storage::GetMainStorage()->RemoveStorage(&disk);
}

// The whole list shares one list file's allowance, not one call's: a list that costs more than a
// call and less than a file is read to its end without a word; one that costs more is cut at the
// compile that cannot be paid, which is logged as the allowance spent, never as an invalid line.
TEST(GeomObjectList, TheLinesShareOneListFilesAllowance)
{
    TempFolder folder("osv_glow_share_");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    Storage::GetMainStorage()->AddStorage(&disk, true);
    Scene scene(nullptr);
    for (const char* name : {"Lamp1", "Lamp2", "Window"})
        scene.AddObject(new GeomObject(std::string(name)));
    // A costly line that matches no name here, since none holds the byte \x01.
    const std::string costly = "(?:.?){665}\\x01";
    // What one costly line costs: its compile, and its match of each object left.
    const auto lineUnits = [&](const std::vector<std::string>& names) {
        // A fresh allowance of a whole file's units, so what the line spends is read back as
        // kFileUnits - Left().
        CPatternAllowance allowance(CPatternAllowance::kFileUnits);
        CBoundedExpression expression;
        std::string reason;
        EXPECT_TRUE(allowance.Compile(costly, &expression, &reason)) << reason;
        for (const std::string& name : names)
            EXPECT_FALSE(allowance.Matches(expression, name));
        return CPatternAllowance::kFileUnits - allowance.Left();
    };
    // Enough costly lines to spend more than one call's units when each is matched against Window,
    // the one object "Lamp\d" leaves; the assertion checks those lines and one more still stay
    // within a file's units.
    const std::int64_t pastACall = CPatternAllowance::kCallUnits / lineUnits({"Window"}) + 1;
    ASSERT_LT((pastACall + 1) * lineUnits({"Window"}), CPatternAllowance::kFileUnits);
    // After ".*" has listed every object, a costly line costs only its compile; this many such
    // lines pass a file's units, and the assertion checks they fit, with the first and last lines,
    // within the line bound.
    const std::int64_t pastAFile = CPatternAllowance::kFileUnits / lineUnits({}) + 1;
    ASSERT_LT(pastAFile + 2, static_cast<std::int64_t>(NameListBounds::kMaxLines));

    const auto list = [&](const std::string& first, std::int64_t count, const std::string& last) {
        // The first line, count costly lines, then last, each ending in "\n".
        std::string text = first + "\n";
        for (std::int64_t i = 0; i < count; ++i)
            text += costly + "\n";
        return text + last + "\n";
    };
    const std::string spent = "LoadGeomObjectList: the patterns of \"glow_objects.txt\" have spent the work "
                              "allowed for one list at line ";
    const struct
    {
        const char* rule;
        std::string text;
        bool cut;
    } rows[] = {
        {"more than a call's work and less than a file's: read to its end", list("Lamp\\d", pastACall, "Window"),
         false},
        {"more than a file's, once the first line listed every object: spent at a compile",
         list(".*", pastAFile, "Window"), true},
        // A costly line that matches nothing left costs about 501,000 units (its parse, and its
        // program of about 2,000 instructions at 250 units each): a list's 48 million pay for 95.
        {"94 costly lines, about 47 million units: read to its end", list(".*", 94, "Window"), false},
        {"100 costly lines, about 50 million units: cut", list(".*", 100, "Window"), true},
    };
    for (const auto& row : rows) {
        std::ofstream(folder.Path() + "glow_objects.txt", std::ios::binary) << row.text;
        LogWatch log;
        std::vector<std::string> names;
        for (GeomObject* object : LoadGeomObjectList("glow_objects.txt", scene))
            names.push_back(object->GetName());
        // Every row lists all three objects: in the cut rows ".*" has already listed them, and in
        // the others "Window" is listed by the last line.
        EXPECT_EQ(names, (std::vector<std::string>{"Lamp1", "Lamp2", "Window"})) << row.rule;
        const std::vector<std::string> messages = log.Messages();
        ASSERT_EQ(messages.size(), row.cut ? 1u : 0u) << row.rule << "\n" << log.Text().substr(0, 2000);
        if (row.cut) {
            // The one message is the allowance spent, never a line refused as invalid.
            EXPECT_EQ(messages[0].rfind(spent, 0), 0u) << messages[0];
        }
    }
    Storage::GetMainStorage()->RemoveStorage(&disk);
}

} // namespace
