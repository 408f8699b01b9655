// The water's building blocks on the shared device: which meshes of a pass object get a clone
// material and how the clones swap in and out, and the surface copy of a large grid in world
// space, checked in its pooled buffers and by the pixels it draws.
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "GeomTestScene.h"
#include "LogWatch.h"
#include "SharedDeviceTest.h"
#include "WaterPassObject.h"
#include "WaterSurfaceObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// This is the side in pixels of the shared device's square back buffer; the pixel checks index a
// frame as row × kSize + column.
constexpr UINT kSize = 64;

// The slots a clone does without; every other slot stays as it was.
constexpr int kCloneSlots[] = {MapEnvironment, MapBump, MapEnvironmentAlpha, MapProjection, MapSpecular};

// Linear search over the five slots, used to predict slot by slot which of a material's maps its
// clone keeps.
bool IsCloneSlot(int slot)
{
    for (int cloneSlot : kCloneSlots)
        if (cloneSlot == slot)
            return true;
    return false;
}

// A world matrix that rotates, scales and moves, so that a copy left in object space shows.
D3DXMATRIX TiltedWorld()
{
    // With D3DX row-vector matrices, scaling × rotation × translation scales first and moves last.
    // The translation row (3, -1, 7) is therefore the world position that the surface test expects
    // from GetPosition.
    D3DXMATRIX rotation, scaling, translation, world;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, -0.2f, 0.5f);
    D3DXMatrixScaling(&scaling, 2.0f, 0.5f, 1.5f);
    D3DXMatrixTranslation(&translation, 3.0f, -1.0f, 7.0f);
    world = scaling * rotation * translation;
    return world;
}

// Overwrites the 16 values of the message's first matrix frame in place. Set does not append, so
// that frame and its 16 values must already exist.
void SetFrameMatrix(ScenePack::GeomObject& message, const D3DXMATRIX& matrix)
{
    auto* values = message.mutable_object()->mutable_matrixframe(0)->mutable_matrix()->mutable_values();
    for (int i = 0; i < 16; ++i)
        values->Set(i, static_cast<const float*>(matrix)[i]);
}

// A grid of columns × rows vertices in the XY plane (position, normal, one texture set) whose
// normals and texture coordinates carry the vertex number, so that moved bytes show.
ScenePack::Mesh GridMesh(UINT columns, UINT rows, const std::string& material)
{
    // Each vertex is 8 floats, 32 bytes: position (column, row, 0), normal (n, -n, 1) and texture
    // coordinates (n / 2, n / 4). In a 3-column grid, row 1 column 2 gives n = 5, normal (5, -5,
    // 1) and coordinates (2.5, 1.25).
    std::string bytes;
    for (UINT row = 0; row < rows; ++row)
        for (UINT column = 0; column < columns; ++column) {
            const float number = static_cast<float>(row * columns + column);
            const float vertex[8] = {static_cast<float>(column),
                                     static_cast<float>(row),
                                     0.0f,
                                     number,
                                     -number,
                                     1.0f,
                                     number * 0.5f,
                                     number * 0.25f};
            bytes.append(reinterpret_cast<const char*>(vertex), sizeof vertex);
        }
    std::vector<uint16_t> indices;
    // Each cell gives two triangles, six indices, over (columns - 1) × (rows - 1) cells. Vertex
    // numbers are cut to 16 bits, so a grid must stay within 65536 vertices.
    for (UINT row = 0; row + 1 < rows; ++row)
        for (UINT column = 0; column + 1 < columns; ++column) {
            const auto corner = static_cast<uint16_t>(row * columns + column);
            const auto right = static_cast<uint16_t>(corner + 1);
            const auto up = static_cast<uint16_t>(corner + columns);
            indices.insert(indices.end(),
                           {corner, right, static_cast<uint16_t>(up + 1), corner, static_cast<uint16_t>(up + 1), up});
        }
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    mesh.set_numvertices(columns * rows);
    mesh.set_vertices(bytes);
    mesh.set_numindices(static_cast<UINT>(indices.size()));
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * sizeof(uint16_t)));
    return mesh;
}

class WaterBlocksTest : public SharedDeviceTest
{
protected:
    WaterBlocksTest() : SharedDeviceTest(kSize, kSize) {}

    void SetUp() override
    {
        // The base set-up runs first because the scene is built on its device.
        SharedDeviceTest::SetUp();
        m_pScene = std::make_unique<GeomTestScene>(&Device());
        m_pRoot = std::make_unique<GeomObject>("SceneRoot");
    }
    void TearDown() override
    {
        // Teardown runs in reverse: the root and its objects, then the scene, then the shared
        // device's own teardown.
        m_pRoot.reset();
        m_pScene.reset();
        SharedDeviceTest::TearDown();
    }

    // A material named name with the slots' maps switched on.
    Material* MaterialWithMaps(const std::string& name, const std::vector<int>& slots)
    {
        Material* material = m_pScene->AddBlankMaterial(name);
        for (int slot : slots)
            material->SetMapEnabled(slot, true);
        return material;
    }

    // If the scene refuses the object, it is deleted and nullptr is returned, which the tests
    // assert against. An accepted object is hung under the root, and the root is updated at once
    // before any test reads the object.
    GeomObject* Add(const ScenePack::GeomObject& message)
    {
        auto* object = new GeomObject(message, *m_pScene);
        if (!m_pScene->AddObject(object)) {
            delete object;
            return nullptr;
        }
        m_pRoot->AddChild(object);
        m_pRoot->Update();
        return object;
    }

    std::unique_ptr<GeomTestScene> m_pScene;
    std::unique_ptr<GeomObject> m_pRoot;
};

// rule names the case in every failure message; slots are the maps on the mesh's own material;
// clone says whether a clone is expected.
struct CloneCase
{
    const char* rule;
    std::vector<int> slots;
    bool clone;
};

// A material with any of the five slots in kCloneSlots gets a clone; one with only diffuse, alpha,
// light or diffuse-alpha maps does not. Each case has its own names, so no two cases share a
// material in the scene.
TEST_F(WaterBlocksTest, OnlyReflectionAndSurfaceMapsMakeAClone)
{
    const CloneCase cases[] = {
        {"no maps: no clone", {}, false},
        {"diffuse maps only: no clone", {MapDiffuse, MapDiffuse2, MapDiffuse3}, false},
        {"alpha, light and diffuse-alpha maps: no clone", {MapDiffuse, MapAlpha, MapLight, MapDiffuseAlpha}, false},
        {"environment", {MapDiffuse, MapEnvironment}, true},
        {"bump", {MapBump}, true},
        {"environment alpha", {MapDiffuse, MapEnvironmentAlpha}, true},
        {"projection", {MapProjection, MapLight}, true},
        {"specular", {MapDiffuse, MapSpecular}, true},
        {"all five with diffuse and alpha",
         {MapDiffuse, MapAlpha, MapEnvironment, MapBump, MapEnvironmentAlpha, MapProjection, MapSpecular},
         true},
    };
    int number = 0;
    for (const CloneCase& c : cases) {
        const std::string name = "Case" + std::to_string(number++);
        Material* own = MaterialWithMaps(name + "Material", c.slots);
        GeomObject* object = Add(GeomMessage(name, D3DXVECTOR3(0, 0, 0), {SquareMesh(1, 0, name + "Material")}));
        ASSERT_NE(object, nullptr) << c.rule;
        const WaterPassObject pass(object);
        EXPECT_EQ(pass.GetObject(), object) << c.rule;
        EXPECT_EQ(pass.HasClones(), c.clone) << c.rule;
        if (!c.clone) {
            EXPECT_TRUE(pass.GetOwnMaterials().empty()) << c.rule;
            EXPECT_TRUE(pass.GetClones().empty()) << c.rule;
            continue;
        }
        ASSERT_EQ(pass.GetOwnMaterials().size(), 1u) << c.rule;
        ASSERT_EQ(pass.GetClones().size(), 1u) << c.rule;
        EXPECT_EQ(pass.GetOwnMaterials()[0], own) << c.rule;
        const Material* clone = pass.GetClones()[0];
        ASSERT_NE(clone, nullptr) << c.rule;
        EXPECT_NE(clone, own) << c.rule;
        // The clone is a new material named after its source plus "_clone", with the Basic.*
        // effect template.
        EXPECT_EQ(clone->name, name + "Material_clone") << c.rule;
        EXPECT_EQ(clone->GetEffect().GetEffectNameTemplate(), "Basic.*") << c.rule;
        EXPECT_TRUE(clone->IsDirty()) << c.rule << ": the copy selects its effect again";
        // The clone has a map only where the source had one and the slot is not among the five.
        // For example, diffuse plus environment leaves the clone with diffuse only.
        for (int slot = 0; slot < MapSlotCount; ++slot) {
            const bool had = own->HasMap(slot);
            EXPECT_EQ(clone->HasMap(slot), had && !IsCloneSlot(slot)) << c.rule << ", slot " << slot;
        }
        EXPECT_EQ(object->GetMesh(0)->GetMaterial(), own) << c.rule << ": the mesh keeps its material";
    }
}

// Both lists hold one entry per mesh, with nullptr where no clone is needed. Plain has only a
// diffuse map, so meshes 0 and 2 stay empty; Shiny (environment) and Glass (specular) get clones.
TEST_F(WaterBlocksTest, ListsTakeTheMeshCountWithEmptyEntriesAndSwapOnlyClonedMeshes)
{
    Material* plain = MaterialWithMaps("Plain", {MapDiffuse});
    Material* shiny = MaterialWithMaps("Shiny", {MapDiffuse, MapEnvironment});
    Material* glass = MaterialWithMaps("Glass", {MapDiffuseAlpha, MapSpecular});
    GeomObject* object = Add(GeomMessage(
        "Boat", D3DXVECTOR3(0, 0, 0),
        {SquareMesh(1, 0, "Plain"), SquareMesh(1, 1, "Shiny"), SquareMesh(1, 2, "Plain"), SquareMesh(1, 3, "Glass")}));
    ASSERT_NE(object, nullptr);
    const WaterPassObject pass(object);
    ASSERT_EQ(pass.GetOwnMaterials().size(), 4u);
    ASSERT_EQ(pass.GetClones().size(), 4u);
    EXPECT_EQ(pass.GetOwnMaterials(), (std::vector<Material*>{nullptr, shiny, nullptr, glass}));
    EXPECT_EQ(pass.GetClones()[0], nullptr);
    EXPECT_EQ(pass.GetClones()[2], nullptr);
    ASSERT_NE(pass.GetClones()[1], nullptr);
    ASSERT_NE(pass.GetClones()[3], nullptr);
    EXPECT_EQ(pass.GetClones()[3]->name, "Glass_clone");

    // Only meshes that have a clone are swapped. Glass's clone keeps the diffuse-alpha map, which
    // keeps mesh 3 blended, and UseOwnMaterials then restores all four.
    pass.UseClones();
    EXPECT_EQ(object->GetMesh(0)->GetMaterial(), plain);
    EXPECT_EQ(object->GetMesh(1)->GetMaterial(), pass.GetClones()[1]);
    EXPECT_EQ(object->GetMesh(2)->GetMaterial(), plain);
    EXPECT_EQ(object->GetMesh(3)->GetMaterial(), pass.GetClones()[3]);
    EXPECT_TRUE(object->GetMesh(3)->IsTransparent()) << "the clone keeps the diffuse-alpha map: blended";
    pass.UseOwnMaterials();
    for (unsigned index = 0; index < 4; ++index)
        EXPECT_EQ(object->GetMesh(index)->GetMaterial(), (std::vector<Material*>{plain, shiny, plain, glass})[index]);
}

// 255 × 257 vertices give 254 × 256 × 2 = 130048 triangles. Each triangle holds three 16-bit
// indices, six bytes, which sets the index buffer size.
TEST_F(WaterBlocksTest, SurfaceCopyOfAFullGridIsInWorldSpaceWithBytesAndIndicesKept)
{
    m_pScene->AddBlankMaterial("Water");
    // 255 × 257 = 65535 vertices: the most a mesh's 16-bit count holds.
    ScenePack::GeomObject message = GeomMessage("Water01", D3DXVECTOR3(0, 0, 0), {GridMesh(255, 257, "Water")});
    const D3DXMATRIX world = TiltedWorld();
    SetFrameMatrix(message, world);
    GeomObject* water = Add(message);
    ASSERT_NE(water, nullptr);
    ASSERT_EQ(water->GetNumMeshes(), 1u);
    const Mesh& mesh = *water->GetMesh(0);
    ASSERT_EQ(mesh.GetVertexCount(), 65535u);

    WaterSurfaceObject surface;
    ASSERT_EQ(surface.Create(water), 0);
    EXPECT_EQ(surface.GetVertexCount(), 65535u);
    EXPECT_EQ(surface.GetVertexSize(), 32u);
    EXPECT_EQ(surface.GetTriangleCount(), 254u * 256u * 2u);
    EXPECT_EQ(surface.GetVertexFormat(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_FLOAT_EQ(surface.GetPosition()[0], 3.0f);
    EXPECT_FLOAT_EQ(surface.GetPosition()[1], -1.0f);
    EXPECT_FLOAT_EQ(surface.GetPosition()[2], 7.0f);

    ASSERT_TRUE(surface.GetVertices() && surface.GetIndices());
    EXPECT_EQ(surface.GetVertices()->GetSize(), 65535u * 32u);
    EXPECT_EQ(surface.GetVertices()->GetName(), "WaterSurfaceObject_Vertices");
    EXPECT_EQ(surface.GetVertices()->GetKey(), surface.GetVertexFormat());
    EXPECT_EQ(surface.GetVertices()->GetPool(), D3DPOOL_DEFAULT);
    EXPECT_EQ(surface.GetVertices()->GetUsage(), static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(surface.GetIndices()->GetSize(), surface.GetTriangleCount() * 6u);
    EXPECT_EQ(surface.GetIndices()->GetName(), "WaterSurfaceObject_Indices");
    EXPECT_EQ(surface.GetIndices()->GetKey(), D3DFMT_INDEX16);

    // Matches are counted so that a failure prints one line. The first 12 bytes, the position,
    // must equal the source transformed by the world matrix within 1e-3; the next 20 bytes, normal
    // and texture coordinates, must be identical.
    const auto* copied = static_cast<const BYTE*>(surface.GetVertices()->Lock(false));
    const std::vector<BYTE>& source = mesh.GetVertices();
    UINT moved = 0, kept = 0;
    for (UINT vertex = 0; vertex < 65535u; ++vertex) {
        const BYTE* in = source.data() + vertex * 32;
        const BYTE* out = copied + vertex * 32;
        D3DXVECTOR3 expected, got;
        std::memcpy(&expected, in, sizeof expected);
        D3DXVec3TransformCoord(&expected, &expected, &world);
        std::memcpy(&got, out, sizeof got);
        moved += std::fabs(got.x - expected.x) < 1e-3f && std::fabs(got.y - expected.y) < 1e-3f &&
                 std::fabs(got.z - expected.z) < 1e-3f;
        kept += std::memcmp(in + 12, out + 12, 20) == 0;
    }
    EXPECT_EQ(moved, 65535u) << "every position in world space, the last one too";
    EXPECT_EQ(kept, 65535u) << "normals and texture coordinates byte for byte";
    const auto* indices = static_cast<const WORD*>(surface.GetIndices()->Lock(false));
    // The comparison runs over the mesh's own index count, so the indices must be copied
    // unchanged.
    EXPECT_EQ(std::vector<WORD>(indices, indices + mesh.GetIndexCount()), mesh.GetIndices());
}

// The grid spans 0 to 2; placed at (-1, -1, 0.5) it covers -1 to 1, and the 0.5 projection scaling
// shrinks that to -0.5 to 0.5, pixels 16 to 48 of 64. With identity world and view it lands there
// only if the copy carries the object's placement.
TEST_F(WaterBlocksTest, SurfaceCopyDrawsWithAnIdentityWorld)
{
    m_pScene->AddBlankMaterial("Water");
    // A 3 × 3 grid spanning 2 × 2 units, moved from the corner to the middle of the view.
    ScenePack::Mesh grid = GridMesh(3, 3, "Water");
    GeomObject* water = Add(GeomMessage("Water01", D3DXVECTOR3(-1, -1, 0.5f), {grid}));
    ASSERT_NE(water, nullptr);
    WaterSurfaceObject surface;
    ASSERT_EQ(surface.Create(water), 0);

    D3DXMATRIX identity, scaling;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixScaling(&scaling, 0.5f, 0.5f, 1.0f);
    Manager().SetTransform(D3DTS_WORLD, &identity);
    Manager().SetTransform(D3DTS_VIEW, &identity);
    Manager().SetTransform(D3DTS_PROJECTION, &scaling);
    Manager().PushStates();
    Manager().SetRenderState(D3DRS_LIGHTING, FALSE);
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Manager().SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // Lighting, culling and depth test are off, and stage 0 outputs the texture factor. Every
    // covered pixel is then pure red whatever the normals, winding or depth.
    Manager().SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
    Manager().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Manager().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    // With no shaders and the surface's FVF, the fixed-function pipeline draws the copy.
    Real()->SetVertexShader(nullptr);
    Real()->SetPixelShader(nullptr);
    Real()->SetFVF(surface.GetVertexFormat());
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(Real()->BeginScene(), D3D_OK);
    surface.Draw();
    Real()->EndScene();
    Manager().PopStates();

    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    const std::vector<std::uint32_t> frame = Pixels(backBuffer);
    backBuffer->Release();
    ASSERT_EQ(frame.size(), kSize * kSize);
    // The copy covers the middle half of the view (-0.5 … 0.5 after the scaling).
    EXPECT_EQ(frame[(kSize / 2) * kSize + kSize / 2] & 0xFFFFFF, 0xFF0000u) << "middle";
    // Column kSize / 4 + 2 = 18 lies just inside the left edge at 16, and column 4 lies outside.
    // The 0xFFFFFF mask ignores alpha.
    EXPECT_EQ(frame[(kSize / 2) * kSize + kSize / 4 + 2] & 0xFFFFFF, 0xFF0000u) << "inside, left";
    EXPECT_EQ(frame[(kSize / 2) * kSize + 4] & 0xFFFFFF, 0u) << "outside, left";
    EXPECT_EQ(frame[4 * kSize + kSize / 2] & 0xFFFFFF, 0u) << "outside, top";
}

TEST_F(WaterBlocksTest, SurfaceCopyRefusesWhatItCannotCopy)
{
    m_pScene->AddBlankMaterial("Water");
    GeomObject* empty = Add(GeomMessage("Empty", D3DXVECTOR3(0, 0, 0), {}));
    // Screen-space vertices have no position to move: the skinning set-up's way to swap a buffer.
    GeomObject* screen = Add(GeomMessage("Screen", D3DXVECTOR3(0, 0, 0), {SquareMesh(1, 0, "Water", false)}));
    ASSERT_NE(screen, nullptr);
    // XYZRHW (four floats) plus a diffuse DWORD make a 20-byte vertex, so the replacement buffer
    // holds four of them in 80 bytes.
    const DWORD screenFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    screen->GetMesh(0)->ReplaceVertexBuffer(
        CVertexBufferManager::Instance()->CreateBuffer(4 * 20, screenFormat, 0, D3DPOOL_DEFAULT, false, "Screen"),
        screenFormat, 20);
    GeomObject* water = Add(GeomMessage("Water01", D3DXVECTOR3(0, 0, 0), {SquareMesh(1, 0, "Water")}));
    ASSERT_TRUE(empty && water);

    {
        LogWatch log;
        WaterSurfaceObject surface;
        EXPECT_EQ(surface.Create(empty), E_FAIL);
        EXPECT_TRUE(log.Contains("WaterSurfaceObject::Create: object Empty has no mesh\n")) << log.Text();
        EXPECT_FALSE(surface.GetVertices());
        // Draw is called on a surface whose Create failed; the test only needs it to return.
        surface.Draw();
    }
    {
        LogWatch log;
        WaterSurfaceObject surface;
        EXPECT_EQ(surface.Create(screen), E_FAIL);
        EXPECT_TRUE(log.Contains("object Screen has no vertex position")) << log.Text();
    }
    {
        WaterSurfaceObject surface;
        // Without a device Create fails. Once the device is set back, the same surface object
        // creates successfully, so a failed Create leaves it usable.
        Manager().SetDevice(nullptr);
        EXPECT_EQ(surface.Create(water), E_FAIL) << "no device yet";
        surface.Draw();
        Manager().SetDevice(&Device());
        EXPECT_EQ(surface.Create(water), 0) << "once the device is there";
    }
}

} // namespace
