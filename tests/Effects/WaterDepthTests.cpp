// The pond's depth texture drawn with our "WaterDepth" effect, read back by its pixels on the
// shared device: a small pond made in code with a box under it, seen from above through the
// whole water. The texture stays white where nothing lies under the surface and holds, over the
// box, the length of the view ray under the water times the depth factor; what lies above the
// clip plane is cut away, the pass follows the water's zoom onto its screen rectangle and it
// draws again after a device reset.
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "GeomTestScene.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "ShallowWater.h"
#include "SharedDeviceTest.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kSize = 64;
constexpr float kWaterZ = 2.0f;
// The view ray through the texture's centre, from the eye at (0, -1, 10) to the water's centre,
// is this much longer than its vertical drop.
const float kCentreRaySlope = std::sqrt(1.0f + 64.0f) / 8.0f;

// A closed box of size × size × height whose top lies at z, each face stored clockwise as seen
// from outside, as the exporter writes the scene's meshes (front faces under the default cull).
ScenePack::Mesh BoxMesh(float size, float top, float height, const std::string& material)
{
    const float h = size / 2;
    const float hz = height / 2;
    const D3DXVECTOR3 centre(0.0f, 0.0f, top - hz);
    struct Face
    {
        D3DXVECTOR3 normal, a, b; // a × b = normal: corners a, b, -a, -b run counter-clockwise
    };
    const D3DXVECTOR3 x(h, 0, 0), y(0, h, 0), z(0, 0, hz);
    const Face faces[6] = {{D3DXVECTOR3(0, 0, 1), x, y},  {D3DXVECTOR3(0, 0, -1), y, x}, {D3DXVECTOR3(1, 0, 0), y, z},
                           {D3DXVECTOR3(-1, 0, 0), z, y}, {D3DXVECTOR3(0, 1, 0), z, x},  {D3DXVECTOR3(0, -1, 0), x, z}};
    std::string bytes;
    std::vector<uint16_t> indices;
    for (const Face& face : faces)
    {
        D3DXVECTOR3 offset;
        D3DXVec3Normalize(&offset, &face.normal);
        offset = centre + D3DXVECTOR3(offset.x * h, offset.y * h, offset.z * hz);
        const D3DXVECTOR3 corners[4] = {offset - face.a - face.b, offset + face.a - face.b, offset + face.a + face.b,
                                        offset - face.a + face.b};
        const auto first = static_cast<uint16_t>(indices.size() / 6 * 4);
        for (const D3DXVECTOR3& corner : corners)
        {
            const float vertex[8] = {corner.x, corner.y, corner.z, face.normal.x, face.normal.y, face.normal.z, 0, 0};
            bytes.append(reinterpret_cast<const char*>(vertex), sizeof vertex);
        }
        for (uint16_t index : {0, 2, 1, 0, 3, 2})
            indices.push_back(static_cast<uint16_t>(first + index));
    }
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    mesh.set_numvertices(24);
    mesh.set_vertices(bytes);
    mesh.set_numindices(static_cast<uint32_t>(indices.size()));
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * sizeof(uint16_t)));
    return mesh;
}

class WaterDepthTest : public SharedDeviceTest
{
protected:
    WaterDepthTest() : SharedDeviceTest(kSize, kSize) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        m_pScene = std::make_unique<GeomTestScene>(&Device());
        m_pRoot = std::make_unique<GeomObject>("SceneRoot");
        m_pScene->AddBlankMaterial("Water");
        m_pScene->AddBlankMaterial("Stone");
        m_pWater = AddObject("Water01", {SquareMesh(4.0f, 0.0f, "Water")}, D3DXVECTOR3(0, 0, kWaterZ));
        m_Camera.SetPosition(0.0f, -1.0f, 10.0f);
        D3DXMATRIX identity;
        m_Camera.UpdateTransform(*D3DXMatrixIdentity(&identity));
        m_Camera.SetTargetPoint(0.0f, 0.0f, kWaterZ);
        m_Camera.SetUseTargetPoint(true);
        m_Camera.SetAspect(1.0f);
        m_Camera.SetFov(D3DX_PI / 3);
        m_Camera.SetNearPlane(1.0f);
        m_Camera.UpdateViewMatrix();
        m_Camera.UpdateProjection();
    }
    void TearDown() override
    {
        m_pShallowWater.reset();
        m_pRoot.reset();
        m_pScene.reset();
        SharedDeviceTest::TearDown();
    }

    GeomObject* AddObject(const std::string& name, const std::vector<ScenePack::Mesh>& meshes,
                          const D3DXVECTOR3& position = D3DXVECTOR3(0, 0, 0))
    {
        auto* object = new GeomObject(GeomMessage(name, position, meshes), *m_pScene);
        m_pScene->AddObject(object);
        m_pRoot->AddChild(object);
        m_pRoot->Update();
        return object;
    }

    // The water as the scene sets it up, its textures kSize square, the objects under it.
    ShallowWater& MakeWater(const std::string& values, const std::vector<GeomObject*>& underwater)
    {
        m_pShallowWater.reset();
        m_pTuning = std::make_unique<TuningControl::TuningControl>();
        const std::string sizes = "Water.RefractionTexture.Hi.Width 64\nWater.RefractionTexture.Hi.Height 64\n"
                                  "Water.ReflectionTexture.Hi.Width 64\nWater.ReflectionTexture.Hi.Height 64\n"
                                  "Water.DepthTexture.Hi.Width 64\nWater.DepthTexture.Hi.Height 64\n";
        m_pTuning->LoadFromText(sizes + values, TuningControl::SkipDisabled);
        m_pShallowWater = std::make_unique<ShallowWater>(&m_Clock);
        ShallowWater& water = *m_pShallowWater;
        water.m_nWaterMode = 2;
        water.m_pWaterObject = m_pWater;
        water.m_pSimpleWaterObject = m_pWater;
        water.m_Pond.m_strEffectFileName = "Japanesewater.fx";
        water.UpdateClipPlane();
        water.Init(m_pTuning.get(), "Water", 1);
        for (GeomObject* object : underwater)
        {
            water.m_UnderWaterList.push_back(std::make_unique<WaterPassObject>(object));
            water.m_Pond.m_UnderwaterObjects.push_back(object);
        }
        return water;
    }

    // One frame of the water: its passes before the scene, the surface after it.
    void DrawFrame(ShallowWater& water)
    {
        ASSERT_TRUE(SUCCEEDED(Real()->BeginScene()));
        water.RenderTextures(&m_Camera);
        water.Render();
        Real()->EndScene();
    }

    std::vector<float> Depths(ShallowWater& water)
    {
        std::vector<float> depths = RedFloats(water.m_Pond.GetDepthTarget().GetTexture());
        EXPECT_EQ(depths.size(), static_cast<size_t>(kSize * kSize)) << "the depth texture reads back";
        if (depths.size() != static_cast<size_t>(kSize * kSize))
            depths.assign(kSize * kSize, -1.0f);
        return depths;
    }
    static float At(const std::vector<float>& depths, float u, float v)
    {
        return depths[static_cast<size_t>(v * kSize) * kSize + static_cast<size_t>(u * kSize)];
    }

    std::unique_ptr<GeomTestScene> m_pScene;
    std::unique_ptr<GeomObject> m_pRoot;
    GeomObject* m_pWater = nullptr;
    std::unique_ptr<TuningControl::TuningControl> m_pTuning;
    std::unique_ptr<ShallowWater> m_pShallowWater;
    Camera m_Camera{"Eye"};
    ManualClock m_Clock;
};

TEST_F(WaterDepthTest, WhiteWhereNothingLiesUnderTheSurfaceAndTheRayUnderWaterOverTheBox)
{
    LogWatch watch;
    GeomObject* box = AddObject("Stone010", {BoxMesh(2.0f, kWaterZ - 1.0f, 0.5f, "Stone")});
    ShallowWater& water = MakeWater("Water.Refraction.DepthFactor 0.1\n", {box});
    DrawFrame(water);
    EXPECT_FALSE(watch.Contains("Can't find variable")) << watch.Text();
    EXPECT_FALSE(watch.Contains("Can't find WaterDepth effect")) << watch.Text();
    ASSERT_TRUE(water.m_Pond.m_bDepthTexture);
    ASSERT_TRUE(water.m_Pond.HasDepthEffect());

    std::vector<float> depths = Depths(water);
    for (float corner : {At(depths, 0, 0), At(depths, 0.99f, 0), At(depths, 0, 0.99f), At(depths, 0.99f, 0.99f)})
        EXPECT_FLOAT_EQ(corner, 1.0f) << "nothing under the surface: the farthest depth";
    EXPECT_NEAR(At(depths, 0.5f, 0.5f), 0.1f * kCentreRaySlope, 0.002f) << "one unit under the water, factor 0.1";
    unsigned white = 0, boxTexels = 0;
    for (float depth : depths)
    {
        white += depth == 1.0f;
        boxTexels += depth > 0.09f && depth < 0.17f;
    }
    EXPECT_EQ(white + boxTexels, depths.size()) << "only the farthest depth and the box, 1 to 1.5 units down";
    EXPECT_GT(boxTexels, 50u);
    EXPECT_GT(white, boxTexels);
    for (unsigned i = 0; i < box->GetNumMeshes(); ++i)
    {
        EXPECT_TRUE(box->GetMesh(i)->UsesMaterial()) << "the box draws with its material again in the scene";
        EXPECT_TRUE(box->GetMesh(i)->SetsVertexFormat());
    }

    // The depth factor's key takes effect at the next depth pass.
    m_pTuning->NotifyEdited(0.2f, "Water.Refraction.DepthFactor");
    DrawFrame(water);
    EXPECT_NEAR(At(Depths(water), 0.5f, 0.5f), 0.2f * kCentreRaySlope, 0.004f);
}

TEST_F(WaterDepthTest, ADeviceResetLeavesTheDepthPassDrawing)
{
    GeomObject* box = AddObject("Stone010", {BoxMesh(2.0f, kWaterZ - 1.0f, 0.5f, "Stone")});
    ShallowWater& water = MakeWater("Water.Refraction.DepthFactor 0.1\n", {box});
    DrawFrame(water);
    ASSERT_TRUE(ResetThroughManager());
    DrawFrame(water);
    EXPECT_TRUE(water.m_Pond.m_bDepthTexture);
    EXPECT_NEAR(At(Depths(water), 0.5f, 0.5f), 0.1f * kCentreRaySlope, 0.002f);
}

TEST_F(WaterDepthTest, OnlyWhatLiesBelowTheClipPlaneIsDrawn)
{
    struct Case
    {
        const char* name;
        float top;   // of a flat box under the texture's centre, from the water surface
        float shift; // "Water.ClipPlaneShift"
        float depth; // read at the centre
    };
    const Case cases[] = {
        {"one unit under the surface", -1.0f, 0.0f, 0.1f * kCentreRaySlope},
        {"three units under: three times as deep", -3.0f, 0.0f, 0.3f * kCentreRaySlope},
        {"above the surface: cut away", 0.5f, 0.0f, 1.0f},
        {"above the surface but under the shifted plane: its distance", 0.5f, 1.0f, 0.05f * kCentreRaySlope},
        {"above the shifted plane: cut away", 1.5f, 1.0f, 1.0f},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GeomObject* box = AddObject("Box" + std::to_string(n++), {BoxMesh(2.0f, kWaterZ + c.top, 0.2f, "Stone")});
        ShallowWater& water = MakeWater(
            "Water.Refraction.DepthFactor 0.1\nWater.ClipPlaneShift " + std::to_string(c.shift) + "\n", {box});
        DrawFrame(water);
        EXPECT_NEAR(At(Depths(water), 0.5f, 0.5f), c.depth, 0.003f);
    }
}

TEST_F(WaterDepthTest, FollowsTheWatersZoomOntoItsScreenRectangle)
{
    // A floor under the whole pond: with the zoom the water's rectangle fills the texture.
    GeomObject* floor = AddObject("Underwater01", {BoxMesh(4.0f, kWaterZ - 1.0f, 0.2f, "Stone")});
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    m_pWater->GetScreenExtents(&m_Camera, &minX, &minY, &maxX, &maxY);
    ASSERT_GT(minX / kSize, 0.25f) << "unzoomed, the pond leaves a white band at the texture's edge";

    struct Case
    {
        const char* values;
        float depthAtEdge; // a fifth of the texture in from the left, half way down
    };
    const Case cases[] = {
        {"Water.UseTextureSpaceOptimization 0\n", 1.0f},
        {"Water.UseTextureSpaceOptimization 1\n", 0.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.values);
        ShallowWater& water = MakeWater("Water.Refraction.DepthFactor 0.1\n" + std::string(c.values), {floor});
        DrawFrame(water);
        EXPECT_NEAR(At(Depths(water), 0.2f, 0.5f), c.depthAtEdge, 0.02f);
    }
}

} // namespace
