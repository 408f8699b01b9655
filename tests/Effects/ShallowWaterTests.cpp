// The water over a small square pond made in code, on the shared device: which size and blur
// keys each mode reads, the blur made only when its deciding key is above 0, the clip planes
// from "Water.ClipPlaneShift", the projection zoom onto the water's screen rectangle, the
// under-water meshes of the refraction pass, the simple water that render targets failing on
// the recording device fall back to, and the tuning links an ended water takes with it.
#include "Engine/Camera.h"
#include "Engine/DiffuseMap.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "GeomTestScene.h"
#include "ManualClock.h"
#include "ObjectRoom.h"
#include "ShallowWater.h"
#include "SharedDeviceTest.h"
#include "TuningControl/TuningControl.h"
#include "WaterPassObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// This is the size of the test target. The screen extents in the zoom test are divided by it to
// get coordinates in 0..1.
constexpr UINT kSize = 64;

class ShallowWaterTest : public SharedDeviceTest
{
protected:
    ShallowWaterTest() : SharedDeviceTest(kSize, kSize) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        m_pScene = std::make_unique<GeomTestScene>(&Device());
        // The root is kept apart from the scene. The water hangs under it, so the root's Update
        // sets the water's world matrix.
        m_pRoot = std::make_unique<GeomObject>("SceneRoot");
        m_pScene->AddBlankMaterial("Water");
        // A 4-wide square at z = 2; the surface and clip planes checked below come from this
        // height.
        m_pWater = new GeomObject(GeomMessage("Water01", D3DXVECTOR3(0, 0, 2), {SquareMesh(4.0f, 0.0f, "Water")}),
                                  *m_pScene);
        m_pScene->AddObject(m_pWater);
        m_pRoot->AddChild(m_pWater);
        m_pRoot->Update();
    }
    void TearDown() override
    {
        // The root, the water's parent, goes first, then the scene, then the shared device state.
        m_pRoot.reset();
        m_pScene.reset();
        SharedDeviceTest::TearDown();
    }

    std::unique_ptr<ShallowWater> MakeWater(int mode, const std::string& values)
    {
        // The water takes its frame times from m_Clock, which the fallback test sets to 0.5 s.
        auto water = std::make_unique<ShallowWater>(&m_Clock);
        InitWater(*water, mode, values);
        return water;
    }

    // A new tuning tree from the values, and the water set up over it.
    void InitWater(ShallowWater& water, int mode, const std::string& values)
    {
        // Each call makes a fresh tree that replaces the previous one, so each water links only
        // into its own tree.
        m_pTuning = std::make_unique<TuningControl::TuningControl>();
        m_pTuning->LoadFromText(values, TuningControl::SkipDisabled);
        water.m_nWaterMode = mode;
        // The same object serves as both the water and the simple fallback water, which is why the
        // fallback test expects it visible.
        water.m_pWaterObject = m_pWater;
        water.m_pSimpleWaterObject = m_pWater;
        water.m_Pond.m_strEffectFileName = "Japanesewater.fx";
        water.UpdateClipPlane();
        // Init reads the "Water" keys from the tree and links handlers to them. Those links are
        // what the ended-water test counts.
        water.Init(m_pTuning.get(), "Water", 1);
    }

    // From above and in front of the pond, down at its centre at the height.
    static void LookAt(Camera& camera, float height)
    {
        D3DXMATRIX place, identity;
        // The eye is at y = -8 and z = 6, in front of and above the pond's centre.
        D3DXMatrixTranslation(&place, 0.0f, -8.0f, 6.0f);
        D3DXMatrixIdentity(&identity);
        camera.SetLocalMatrix(place);
        // The parent is the identity, so the local matrix is also the world matrix.
        camera.UpdateTransform(identity);
        camera.SetTargetPoint(0.0f, 0.0f, height);
        camera.SetUseTargetPoint(true);
        camera.SetAspect(1.0f);
        camera.SetNearPlane(1.0f);
        camera.SetFarPlane(100.0f);
        camera.UpdateViewMatrix();
        camera.UpdateProjection();
    }

    std::unique_ptr<GeomTestScene> m_pScene;
    std::unique_ptr<GeomObject> m_pRoot;
    GeomObject* m_pWater = nullptr;
    std::unique_ptr<TuningControl::TuningControl> m_pTuning;
    ManualClock m_Clock;
};

TEST_F(ShallowWaterTest, EachModeReadsItsOwnSizeAndBlurKeys)
{
    struct Case
    {
        const char* name;
        int mode;
        const char* values;
        unsigned reflectionWidth;
        bool blur;
    };
    // The first two cases share their values, and only the mode picks the keys. Mode 1 reads
    // Low.Width 64 and Smooth.Low.IterNum 2, so it blurs. Mode 2 reads Hi.Width 128 and
    // Smooth.IterNum, which is absent, so it does not. Without a width key the width is 512.
    const Case cases[] = {
        {"mode 1 reads Low.Width and Smooth.Low.IterNum", 1,
         "Water.ReflectionTexture.Low.Width 64\nWater.ReflectionTexture.Hi.Width 128\n"
         "Water.ReflectionTexture.Smooth.UseAdvancedSettings 1\nWater.ReflectionTexture.Smooth.Low.IterNum 2\n",
         64, true},
        {"mode 2 reads Hi.Width and Smooth.IterNum", 2,
         "Water.ReflectionTexture.Low.Width 64\nWater.ReflectionTexture.Hi.Width 128\n"
         "Water.ReflectionTexture.Smooth.UseAdvancedSettings 1\nWater.ReflectionTexture.Smooth.Low.IterNum 2\n",
         128, false},
        {"the shipped values make no blur", 2,
         "Water.ReflectionTexture.Smooth.UseAdvancedSettings 1\nWater.ReflectionTexture.Smooth.IterNum 0\n", 512,
         false},
        {"TotalBlur above 0 makes one", 2,
         "Water.ReflectionTexture.Smooth.UseAdvancedSettings 0\nWater.ReflectionTexture.Smooth.TotalBlur 3\n", 512,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ShallowWater> water = MakeWater(c.mode, c.values);
        EXPECT_EQ(water->m_nWaterMode, c.mode);
        EXPECT_EQ(water->GetReflectionWidth(), c.reflectionWidth);
        // A blur object exists only when the deciding key is above 0.
        EXPECT_EQ(water->GetReflectionBlur() != nullptr, c.blur);
        EXPECT_TRUE(water->GetReflectionTarget().IsValid());
        EXPECT_TRUE(water->GetRefractionTarget().IsValid());
    }
}

// The water and its pond take every link they made with them, the blur's too: the tree is left
// without links, and a change of the values whose handlers wrote into the water or the pond
// writes nothing into the ended water.
TEST_F(ShallowWaterTest, AnEndedWaterLeavesNoLinkBehind)
{
    struct Case
    {
        const char* name;
        const char* values;
        bool blur;
    };
    const Case cases[] = {
        {"without the reflection blur", "", false},
        {"with the reflection blur", "Water.ReflectionTexture.Smooth.TotalBlur 3\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectRoom<ShallowWater> room;
        ShallowWater& water = room.Make(&m_Clock);
        InitWater(water, 2, c.values);
        ASSERT_EQ(water.GetReflectionBlur() != nullptr, c.blur);
        // Init must have linked something, or the check after End would prove nothing.
        ASSERT_GT(m_pTuning->GetLinkCount(), 0u);

        room.End();
        EXPECT_EQ(m_pTuning->GetLinkCount(), 0u);
        // These three keys have handlers that wrote into the water or the pond while it lived, and
        // each is edited again once it has ended.
        for (const char* path :
             {"Water.UseTextureSpaceOptimization", "Water.WireframeMode", "Water.Bump.TexCoord.Displ_X"})
            m_pTuning->NotifyEdited(1.0f, path);
        EXPECT_TRUE(room.Untouched()) << "a handler wrote into the ended water";
    }
}

TEST_F(ShallowWaterTest, ClipPlanesFollowTheShift)
{
    std::unique_ptr<ShallowWater> water = MakeWater(2, "Water.ClipPlaneShift 0\n");
    // The plane is (0, 0, 1, -2), that is z - 2 = 0 for the water at z = 2.
    const D3DXPLANE surface = water->GetSurfacePlane();
    EXPECT_FLOAT_EQ(surface.c, 1.0f);
    EXPECT_FLOAT_EQ(surface.d, -2.0f) << "the water lies at z = 2";
    EXPECT_FLOAT_EQ(water->GetReflectionClipPlane().d, -2.0f) << "shift 0: on the surface";
    EXPECT_FLOAT_EQ(water->GetRefractionClipPlane().c, -1.0f);
    EXPECT_FLOAT_EQ(water->GetRefractionClipPlane().d, 2.0f) << "shift 0: on the surface, facing down";

    // A shift of 0.5 moves each plane 0.5 past the surface towards the other side: z - 1.5 for
    // reflection and -z + 2.5 for refraction. The two kept regions overlap between 1.5 and 2.5.
    m_pTuning->NotifyEdited(0.5f, "Water.ClipPlaneShift");
    EXPECT_FLOAT_EQ(water->GetReflectionClipPlane().d, -1.5f) << "keeps what lies above z = 1.5";
    EXPECT_FLOAT_EQ(water->GetRefractionClipPlane().d, 2.5f) << "keeps what lies below z = 2.5";
}

TEST_F(ShallowWaterTest, ProjectionZoomsOntoTheWatersScreenRectangle)
{
    std::unique_ptr<ShallowWater> water =
        MakeWater(2, "Water.UseTextureSpaceOptimization 1\nWater.ProjectionScale.X 0.9\n");
    Camera camera("Eye");
    LookAt(camera, 2.0f);
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The pixel bounds of the water are read first, since RenderTextures then hides the water
    // object.
    m_pWater->GetScreenExtents(&camera, &minX, &minY, &maxX, &maxY);
    water->RenderTextures(&camera);

    // The bounds go to 0..1 with a margin of 0.04 on each side, and then scale = 1 / width and
    // shift = 1 - a - b. A rectangle from 0.3 to 0.7 gives a scale of 2.5 and a shift of 0.
    const float a = minX / kSize - 0.04f, b = maxX / kSize + 0.04f, c = minY / kSize - 0.04f, e = maxY / kSize + 0.04f;
    const D3DXVECTOR4 scale = water->m_Pond.GetProjectionScale();
    const D3DXVECTOR4 shift = water->m_Pond.GetProjectionShift();
    EXPECT_NEAR(scale.x, 1.0f / (b - a), 1e-4f);
    EXPECT_NEAR(scale.y, 1.0f / (e - c), 1e-4f);
    EXPECT_NEAR(shift.x, 1.0f - a - b, 1e-4f);
    EXPECT_NEAR(shift.y, 1.0f - c - e, 1e-4f);
    EXPECT_FALSE(m_pWater->IsVisible()) << "the scene does not draw the water object";

    m_pTuning->NotifyEdited(0.0f, "Water.UseTextureSpaceOptimization");
    EXPECT_FLOAT_EQ(water->m_Pond.GetProjectionScale().x, 1.0f) << "switched off: back to 1 over the key's 0.9";
    EXPECT_FLOAT_EQ(water->m_Pond.GetProjectionShift().x, 0.0f);
    *m_pTuning->GetLiveValue("Water.ProjectionScale.X") = 0.8f;
    m_pTuning->NotifyChanged("Water.ProjectionScale.X");
    EXPECT_FLOAT_EQ(water->m_Pond.GetProjectionScale().x, 0.8f) << "the next key change applies again";
}

TEST_F(ShallowWaterTest, TheRefractionPassDrawsUnderWaterMeshesUnculledAndGivesBackTheirCullMode)
{
    m_pScene->AddBlankMaterial("Floor");
    GeomObject* floor =
        new GeomObject(GeomMessage("Floor01", D3DXVECTOR3(0, 0, 0), {SquareMesh(4.0f, 0.0f, "Floor")}), *m_pScene);
    m_pScene->AddObject(floor);
    m_pRoot->AddChild(floor);
    m_pRoot->Update();
    // The floor has no material and its own CCW cull mode, so the pass's override and the restore
    // can both be seen.
    floor->GetMesh(0)->SetUseMaterial(false);
    floor->GetMesh(0)->SetCullMode(D3DCULL_CCW);
    std::unique_ptr<ShallowWater> water = MakeWater(2, "");
    ASSERT_TRUE(water->GetRefractionTarget().IsValid());
    // The floor at z = 0 lies under the water at z = 2. The under-water list holds what the
    // refraction pass draws.
    water->m_UnderWaterList.push_back(std::make_unique<WaterPassObject>(floor));
    Camera camera("Eye");
    // The camera is aimed at z = 0, at the floor.
    LookAt(camera, 0.0f);

    Device().ClearRecords();
    water->RenderTextures(&camera);
    bool drawnUnculled = false;
    for (const RecordingDevice::Record& record : Device().Records())
        drawnUnculled = drawnUnculled || (record.call == RecordingDevice::Call::SetRenderState &&
                                          record.type == D3DRS_CULLMODE && record.value == D3DCULL_NONE);
    EXPECT_TRUE(drawnUnculled) << "the floor is drawn from below the surface, both faces";
    EXPECT_GE(Count(RecordingDevice::Call::DrawIndexedPrimitive), 1u);
    EXPECT_EQ(floor->GetMesh(0)->GetCullMode(), DWORD(D3DCULL_CCW)) << "the mesh's own cull mode, again";
}

// Render targets that cannot be made: mode 2 tries once more, mode 1 does not; after the
// failure the water keeps to the simple fallback for good. The fallback mixes the water's
// diffuse texture with itself into a texture of its own, which the water's map now shows, and
// only scrolls that mix each frame: the pond is never drawn.
TEST_F(ShallowWaterTest, FailedRenderTargetsFallBackToTheSimpleWater)
{
    // Each target gets its own width (refraction 128, reflection 64, depth 32, diffuse 16), so
    // only refraction attempts record a value of 128.
    constexpr UINT kRefraction = 128, kDiffuse = 16;
    const std::string values = "Water.RefractionTexture.Hi.Width 128\nWater.RefractionTexture.Low.Width 128\n"
                               "Water.ReflectionTexture.Hi.Width 64\nWater.ReflectionTexture.Low.Width 64\n"
                               "Water.DepthTexture.Hi.Width 32\nWater.DepthTexture.Low.Width 32\n"
                               "Water.TextureMixer.MoveSpeed1.X 0.25\nWater.TextureMixer.MoveSpeed2.Y -0.5\n"
                               "Water.TextureMixer.Alpha 0.5\n";
    constexpr D3DCOLOR kColour = 0xFF3080C0;
    TeachCacheTheDeviceStates();
    IDirect3DTexture9* diffuse =
        MakeTexture(kDiffuse, kDiffuse, std::vector<std::uint32_t>(kDiffuse * kDiffuse, kColour));
    ASSERT_NE(diffuse, nullptr);
    // This is the diffuse map of the water's material, which the fallback points at its mix.
    Map* map = m_pWater->GetMesh(0)->GetMaterial()->GetEffect().GetMap(MapDiffuse);
    map->AddFrame(diffuse);

    struct Case
    {
        const char* rule;
        int mode;
        unsigned failures;
        unsigned attempts;
        int modeAfter;
        bool thenReset;
    };
    const Case cases[] = {
        {"mode 2 retries once and keeps its targets when the retry succeeds", 2, 1, 2, 2, false},
        {"mode 2 gives up after the retry", 2, 2, 2, 0, false},
        {"mode 1 gives up at once, and stays with the fallback over a device reset", 1, 1, 1, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rule);
        // Each case starts with the map showing the diffuse texture and the water visible, undoing
        // the previous case's fallback.
        map->ClearFrames();
        map->AddFrame(diffuse);
        m_pWater->SetVisible(true, true);
        Device().ClearRecords();
        // The next c.failures calls to CreateTexture fail with E_OUTOFMEMORY.
        Device().ScriptResult(RecordingDevice::Call::CreateTexture, E_OUTOFMEMORY, c.failures);
        std::unique_ptr<ShallowWater> water = MakeWater(c.mode, values);
        // The scripts are cleared so that an unused failure cannot hit later texture creation.
        Device().ClearScripts();
        unsigned attempts = 0;
        for (const RecordingDevice::Record& record : Device().Records())
            attempts += record.call == RecordingDevice::Call::CreateTexture && record.value == kRefraction ? 1 : 0;
        EXPECT_EQ(attempts, c.attempts) << "refraction targets tried";
        EXPECT_EQ(water->m_nWaterMode, c.modeAfter);
        if (c.modeAfter != 0)
        {
            EXPECT_EQ(water->GetTextureMixer(), nullptr) << "no fallback while the targets exist";
            EXPECT_EQ(map->GetFrames(), std::vector<IDirect3DTexture9*>{diffuse});
            continue;
        }
        ASSERT_NE(water->GetTextureMixer(), nullptr);
        IDirect3DTexture9* mixed = water->GetTextureMixer()->GetTarget();
        ASSERT_NE(mixed, nullptr);
        D3DSURFACE_DESC description = {};
        mixed->GetLevelDesc(0, &description);
        EXPECT_EQ(description.Width, kDiffuse) << "the diffuse texture's size";
        EXPECT_EQ(description.Format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(water->GetSimpleWaterMap(), map);
        EXPECT_EQ(map->GetFrames(), std::vector<IDirect3DTexture9*>{mixed}) << "the water shows the mix";
        EXPECT_TRUE(map->IsChanged());
        EXPECT_EQ(static_cast<DiffuseMap*>(map)->GetOpacity(), 127) << "Alpha 0.5 of 255, truncated";
        EXPECT_TRUE(m_pWater->IsVisible()) << "the water object is its own simple water";

        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(mixed->GetSurfaceLevel(0, &surface), D3D_OK);
        // The mix is filled with black first, so the pixels checked below come from the frames
        // drawn here.
        Real()->ColorFill(surface, nullptr, 0xFF000000);
        surface->Release();
        Camera camera("Eye");
        Device().ClearRecords();
        for (int frame = 0; frame < 2; ++frame)
        {
            // Each 0.5 s frame moves tu1 by 0.25 x 0.5 = 0.125 and tv2 by -0.5 x 0.5 = -0.25,
            // totalling 0.25 and -0.5 after two frames.
            m_Clock.SetFrameTime(0.5f);
            ASSERT_EQ(Real()->BeginScene(), D3D_OK);
            water->RenderTextures(&camera);
            water->Render();
            Real()->EndScene();
        }
        const TextureMixer::MixerVertex& corner = water->GetTextureMixer()->GetVertices()[0];
        EXPECT_FLOAT_EQ(corner.tu1, 0.25f) << "two frames of 0.5 s at 0.25";
        EXPECT_FLOAT_EQ(corner.tv2, -0.5f);
        EXPECT_EQ(Count(RecordingDevice::Call::DrawIndexedPrimitive), 0u) << "the pond is not drawn";
        EXPECT_EQ(water->m_Pond.GetEffect(), nullptr);
        EXPECT_EQ(Count(RecordingDevice::Call::SetRenderTarget), 4u) << "into the mix and back, each frame";
        const std::vector<std::uint32_t> pixels = Pixels(mixed);
        ASSERT_EQ(pixels.size(), kDiffuse * kDiffuse);
        // The water's colour mixed with itself: blue strongest and red weakest, as in the water.
        const std::uint32_t first = pixels.front();
        EXPECT_GT(Channel(first, 0), Channel(first, 1)) << std::hex << first;
        EXPECT_GT(Channel(first, 1), Channel(first, 2)) << std::hex << first;
        // ASSERT stops at the first pixel that differs, so a wrong mix does not produce one
        // failure for each of the 256 pixels.
        for (std::uint32_t pixel : pixels)
            ASSERT_EQ(pixel & 0xFFFFFF, first & 0xFFFFFF) << "one colour all over";
        if (!c.thenReset)
            continue;

        // The reset drops the mix; the next frame makes it again and shows it on the water.
        ASSERT_TRUE(ResetThroughManager());
        Device().ClearRecords();
        ASSERT_EQ(Real()->BeginScene(), D3D_OK);
        water->RenderTextures(&camera);
        water->Render();
        Real()->EndScene();
        EXPECT_EQ(water->m_nWaterMode, 0);
        EXPECT_EQ(Count(RecordingDevice::Call::CreateTexture), 1u) << "the mix, made again";
        EXPECT_EQ(Count(RecordingDevice::Call::DrawIndexedPrimitive), 0u);
        IDirect3DTexture9* remade = water->GetTextureMixer()->GetTarget();
        EXPECT_EQ(map->GetFrames(), std::vector<IDirect3DTexture9*>{remade});
        const std::vector<std::uint32_t> again = Pixels(remade);
        ASSERT_EQ(again.size(), kDiffuse * kDiffuse);
        EXPECT_EQ(again.front() & 0xFFFFFF, first & 0xFFFFFF) << "the mix drawn into the new texture";
    }
    // The frames are cleared before the release, so the map keeps no pointer to the released
    // texture.
    map->ClearFrames();
    diffuse->Release();
}

} // namespace
