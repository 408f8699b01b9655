// Meshes from the generated meshes pack: pooled buffers equal to the system copies after the
// vertex-cache reordering, the bone split, the material rules, refused meshes, and what one
// draw sends to the device.
#include "Engine/DeviceStateManager.h"
#include "Engine/LightMap.h"
#include "Engine/SoftwareMesh.h"
#include "FifoCacheMisses.h"
#include "LogWatch.h"
#include "MeshPackTest.h"
#include "SceneTestDevice.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
using Call = RecordingDevice::Call;

// Copies numindices 16-bit values out of the message's raw index bytes.
std::vector<WORD> IndicesOf(const ScenePack::Mesh& message)
{
    std::vector<WORD> indices(static_cast<size_t>(message.numindices()));
    std::memcpy(indices.data(), message.indices().data(), indices.size() * sizeof(WORD));
    return indices;
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Copies size bytes from data into a new vector.
std::vector<BYTE> BytesOf(const void* data, size_t size)
{
    const auto* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
}

// The device's copy of a pooled range, read back through a lock of its Direct3D buffer.
template <class Range> std::vector<BYTE> ReadBack(Range& range)
{
    // Locks read-only just the range at its offset. A missing buffer, failed lock or null pointer
    // gives an empty vector, so the comparison fails rather than reading nothing.
    auto* buffer = range.GetBuffer();
    const UINT offset = range.GetOffset();
    void* data = nullptr;
    if (!buffer || FAILED(buffer->Lock(offset, range.GetSize(), &data, D3DLOCK_READONLY)) || !data)
        return {};
    std::vector<BYTE> bytes = BytesOf(data, range.GetSize());
    // Unlocks only after a successful lock, once the bytes are copied.
    buffer->Unlock();
    return bytes;
}

// Each triangle as its three corner positions, turned to start at the smallest corner (the
// winding is kept), the list sorted: equal for meshes that draw the same triangles.
using Corner = std::array<float, 3>;
using Triangle = std::array<Corner, 3>;
// Positions are the first 12 bytes of each vertex. A trailing group of fewer than 3 indices is
// skipped.
std::vector<Triangle> Triangles(const BYTE* vertices, UINT stride, const std::vector<WORD>& indices)
{
    std::vector<Triangle> triangles;
    for (size_t f = 0; f + 2 < indices.size(); f += 3) {
        Triangle triangle;
        for (int k = 0; k < 3; ++k)
            std::memcpy(triangle[k].data(), vertices + static_cast<size_t>(indices[f + k]) * stride, 12);
        // Rotating keeps the cyclic order. Example: corners (B, A, C) with A smallest become (A,
        // C, B), so a flipped winding still compares unequal.
        std::rotate(triangle.begin(), std::min_element(triangle.begin(), triangle.end()), triangle.end());
        triangles.push_back(triangle);
    }
    // Sorting makes the comparison blind to triangle order and vertex numbering.
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// Keeps only the calls that bind streams, indices, format and shader or draw, so other state calls
// do not disturb the expected sequence.
std::vector<RecordingDevice::Record> DrawRecords(const RecordingDevice& device)
{
    std::vector<RecordingDevice::Record> records;
    for (const RecordingDevice::Record& record : device.Records())
        if (record.call == Call::SetFVF || record.call == Call::SetStreamSource || record.call == Call::SetIndices ||
            record.call == Call::DrawIndexedPrimitive || record.call == Call::SetVertexShader)
            records.push_back(record);
    return records;
}

// The numeric fields are given in the order stream, offset, stride, with the buffer stored as the
// record's object.
RecordingDevice::Record Stream(DWORD stream, const void* buffer, DWORD offset, DWORD stride)
{
    RecordingDevice::Record record = {Call::SetStreamSource, stream, offset, stride};
    record.object = buffer;
    return record;
}

RecordingDevice::Record WithObject(Call call, const void* object)
{
    RecordingDevice::Record record = {call, 0, 0, 0};
    record.object = object;
    return record;
}

TEST_F(MeshPackTest, ReorderedMeshKeepsItsTrianglesAndItsDeviceCopiesEqualTheSystemCopies)
{
    const ScenePack::Mesh& message = MeshMessage("Shuffled");
    MeshRef mesh = Load("Shuffled", 0, true);
    ASSERT_TRUE(mesh);
    const std::vector<WORD> stored = IndicesOf(message);
    const std::vector<WORD>& indices = mesh->GetIndices();
    const std::vector<BYTE>& vertices = mesh->GetVertices();

    EXPECT_EQ(Triangles(vertices.data(), mesh->GetStride(), indices),
              Triangles(reinterpret_cast<const BYTE*>(message.vertices().data()), 32, stored));
    // The reordered list must miss a FIFO vertex cache less than two thirds as often as the stored
    // order.
    EXPECT_LT(FifoCacheMisses(indices) * 3, FifoCacheMisses(stored) * 2) << "the order suits a vertex cache";
    // Each index may be at most one past the highest seen so far. For example 0,1,0,2 passes, but
    // 0,2 fails at 2.
    WORD next = 0;
    for (WORD index : indices) {
        ASSERT_LE(index, next) << "vertices are numbered by first use";
        next = std::max<WORD>(next, static_cast<WORD>(index + 1));
    }

    const std::vector<BYTE> indexBytes = BytesOf(indices.data(), indices.size() * sizeof(WORD));
    // The device copy read through Direct3D and the pooled range's own lock must both equal the
    // system copies.
    EXPECT_EQ(ReadBack(*mesh->GetVertexBuffer()), vertices);
    EXPECT_EQ(ReadBack(*mesh->GetIndexBuffer()), indexBytes);
    EXPECT_EQ(BytesOf(mesh->GetVertexBuffer()->Lock(false), vertices.size()), vertices);
    EXPECT_EQ(BytesOf(mesh->GetIndexBuffer()->Lock(false), indexBytes.size()), indexBytes);
}

TEST_F(MeshPackTest, OnlyMeshesWithoutBonesAreReorderedAndOnlyWhenAsked)
{
    const struct
    {
        const char* rule;
        const char* object;
        bool optimise;
        bool reordered;
    } cases[] = {
        {"a mesh of several mesh frames keeps its order", "Shuffled", false, false},
        {"a single mesh frame without bones is reordered", "Shuffled", true, true},
        {"a mesh with bones keeps its order", "Skinned", true, false},
    };
    for (const auto& c : cases) {
        // The last argument of Load is what EveryOtherMeshAndKeyframeOfThePackLoads passes as "the
        // object has a single mesh frame". false here stands for several frames.
        MeshRef mesh = Load(c.object, 0, c.optimise);
        ASSERT_TRUE(mesh) << c.rule;
        // Reordering is seen as indices that differ from the stored ones.
        EXPECT_EQ(mesh->GetIndices() != IndicesOf(MeshMessage(c.object)), c.reordered) << c.rule;
    }
}

TEST_F(MeshPackTest, BoneSplitKeepsPositionAndRestAndCutsOutWeightsAndBoneIndices)
{
    const ScenePack::Mesh& message = MeshMessage("Skinned");
    ASSERT_EQ(message.vertexformat(), 0x111C);
    MeshRef mesh = Load("Skinned");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetVertexFormat(), 0x112u);
    EXPECT_EQ(mesh->GetStride(), 32u);
    ASSERT_EQ(mesh->GetVertexCount(), static_cast<UINT>(message.numvertices()));

    std::vector<BYTE> expected;
    const auto* stored = reinterpret_cast<const BYTE*>(message.vertices().data());
    for (int i = 0; i < message.numvertices(); ++i) {
        // The stored stride is 48. Bytes 0 to 12 (position) and 28 to 48 are kept; the 16 bytes
        // between them go to the bone data. That leaves 12 + 20 = 32.
        const BYTE* vertex = stored + 48 * i;
        expected.insert(expected.end(), vertex, vertex + 12);
        expected.insert(expected.end(), vertex + 28, vertex + 48);
    }
    EXPECT_EQ(mesh->GetVertices(), expected);
    ASSERT_EQ(mesh->GetBoneData().size(), mesh->GetVertexCount());
    for (const Mesh::BoneWeights& bone : mesh->GetBoneData()) {
        EXPECT_FLOAT_EQ(bone.weights[0], 0.5f);
        EXPECT_FLOAT_EQ(bone.weights[2], 0.2f);
        EXPECT_EQ(bone.bones[1], 1);
    }
    ASSERT_EQ(mesh->GetBoneCount(), 2u);
    EXPECT_EQ(mesh->GetBoneRef(0).name, "BoneA");
    EXPECT_EQ(mesh->GetPaletteIndex(0), 0) << "the low byte of 0x100";
    EXPECT_EQ(mesh->GetPaletteIndex(1), 1);
    // The skinned mesh's vertex buffer is dynamic as well as write-only; PartialFace's below is
    // write-only alone.
    EXPECT_EQ(mesh->GetVertexBuffer()->GetUsage(), static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), 32 * mesh->GetVertexCount());

    MeshRef partial = Load("PartialFace");
    ASSERT_TRUE(partial);
    // 7 indices make 2 whole triangles, and the seventh index is dropped.
    EXPECT_EQ(partial->GetFaceCount(), 2u) << "7 indices";
    EXPECT_EQ(partial->GetIndexCount(), 6u);
    EXPECT_EQ(partial->GetBoneCount(), 0u) << "bones are read only for meshes with bone data";
    EXPECT_EQ(partial->GetVertexBuffer()->GetUsage(), static_cast<DWORD>(D3DUSAGE_WRITEONLY));
}

TEST_F(MeshPackTest, MissingMaterialIsAnEmptyOneOfThatNameSharedByCopiesAndClones)
{
    MeshRef mesh = Load("UnknownMaterial");
    ASSERT_TRUE(mesh);
    Material* material = mesh->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->name, "NoSuchMaterial");
    EXPECT_FALSE(mesh->IsTransparent());
    EXPECT_EQ(m_pScene->FindMaterial("NoSuchMaterial"), nullptr) << "the scene does not learn of it";

    // A copy made with new starts at reference count 0. The held clone counts 1.
    Mesh* copy = new Mesh(*mesh);
    EXPECT_EQ(copy->GetReferenceCount(), 0);
    MeshRef heldCopy = Hold(copy);
    MeshRef clone = Hold(mesh->Clone());
    EXPECT_EQ(clone->GetReferenceCount(), 1);
    // Copy and clone share the very same placeholder material.
    EXPECT_EQ(heldCopy->GetMaterial(), material);
    EXPECT_EQ(clone->GetMaterial(), material);
    mesh.reset();
    heldCopy.reset();
    // The original and the copy are released first, so the name is read through the clone's
    // reference alone.
    EXPECT_EQ(clone->GetMaterial()->name, "NoSuchMaterial") << "alive while a mesh holds it";
}

TEST_F(MeshPackTest, TransparencyFollowsTheMaterialsAlphaMaps)
{
    MeshRef mesh = Load("Blended");
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->IsTransparent());
    // Each SetMaterial recomputes transparency from the new material's alpha maps. Setting null
    // keeps the last value, here Glass's true.
    mesh->SetMaterial(m_pScene->FindMaterial("Plain"));
    EXPECT_FALSE(mesh->IsTransparent());
    mesh->SetMaterial(m_pScene->FindMaterial("Glass"));
    EXPECT_TRUE(mesh->IsTransparent());
    mesh->SetMaterial(nullptr);
    EXPECT_EQ(mesh->GetMaterial(), nullptr);
    EXPECT_TRUE(mesh->IsTransparent()) << "no material leaves the flag";
}

TEST_F(MeshPackTest, LightMapReadsTheFirstSetOnlyForMeshesWithOneTextureSet)
{
    const struct
    {
        const char* object;
        const char* material;
        DWORD channel;
    } cases[] = {{"OneChannel", "LitSingle", 0}, {"TwoChannels", "LitDouble", 1}};
    for (const auto& c : cases) {
        Material* material = m_pScene->FindMaterial(c.material);
        ASSERT_NE(material, nullptr);
        ASSERT_TRUE(material->HasMap(MapLight));
        Map* lightMap = material->GetEffect().GetMap(MapLight);
        // Both materials store index 1, but only the one-set mesh has no second set.
        ASSERT_EQ(lightMap->GetTexCoordIndex(), 1u) << "as stored";
        // Clears the changed flag so IsChanged below reflects only what loading did.
        lightMap->TakeChanged();
        MeshRef mesh = Load(c.object);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(lightMap->GetTexCoordIndex(), c.channel) << c.object;
        // A one-set mesh moves the light map to set 0 and marks it changed. A two-set mesh leaves
        // index 1 and the flag alone.
        EXPECT_EQ(lightMap->IsChanged(), c.channel == 0) << c.object;
    }
}

TEST_F(MeshPackTest, RefusedMeshesAreLoggedWithTheirReasonAndTheOthersLoad)
{
    const struct
    {
        int mesh;
        const char* reason; // null: the mesh loads
    } cases[] = {{0, nullptr},         {1, "has no position"},
                 {2, "fewer than 28"}, {3, "vertex bytes"},
                 {4, "index bytes"},   {5, "not below the vertex count 3"},
                 {6, "16-bit"},        {7, nullptr}};
    for (const auto& c : cases) {
        LogWatch log;
        MeshRef mesh = Load("Malformed", c.mesh);
        const std::vector<std::string> lines = log.Messages();
        if (!c.reason) {
            EXPECT_TRUE(mesh) << c.mesh;
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        EXPECT_FALSE(mesh) << c.reason;
        ASSERT_FALSE(lines.empty()) << c.reason;
        const std::string prefix = "Object Malformed[" + std::to_string(c.mesh) + "]: mesh refused: ";
        // rfind at position 0 tests that the last line starts with the prefix.
        EXPECT_EQ(lines.back().rfind(prefix, 0), 0u) << lines.back();
        EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
        // The 16-bit case logs a separate error line before the refusal line.
        if (c.mesh == 6) {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], "ERROR: Object Malformed contain more than 65535 vertices");
        }
    }

    LogWatch log;
    // Keyframe 1 is refused with its own reason, while keyframe 0 of the same object loads with 4
    // frame vertices. The raw pointer is deleted here.
    RefCounter* keyframe = SoftwareMesh::Load(MeshMessage("BadKeyframe", 1), "BadKeyframe", 0);
    EXPECT_EQ(keyframe, nullptr);
    EXPECT_TRUE(log.Contains("Object BadKeyframe[0]: mesh refused: ")) << log.Text();
    EXPECT_TRUE(log.Contains("fewer than 24")) << log.Text();
    SoftwareMesh* first = SoftwareMesh::Load(MeshMessage("BadKeyframe", 0), "BadKeyframe", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetFrameVertices().size(), 4u);
    delete first;
}

TEST_F(MeshPackTest, EveryOtherMeshAndKeyframeOfThePackLoads)
{
    unsigned meshes = 0, keyframes = 0;
    for (const ScenePack::GeomObject& object : Pack().geomobject()) {
        const std::string& name = object.object().name();
        for (int frame = 0; frame < object.meshframe_size(); ++frame)
            for (int i = 0; i < object.meshframe(frame).mesh_size(); ++i) {
                const ScenePack::Mesh& message = object.meshframe(frame).mesh(i);
                // The same meshes RefusedMeshesAreLoggedWithTheirReasonAndTheOthersLoad expects to
                // be refused.
                const bool malformed = name == "Malformed" && i > 0 && i < 7;
                // Frame 0 is loaded as a mesh, and the single-frame flag goes to Mesh::Load. Later
                // frames load as keyframes and are deleted at once.
                if (frame == 0) {
                    MeshRef mesh = Hold(Mesh::Load(message, m_pScene.get(), Owner(name), static_cast<unsigned>(i),
                                                   object.meshframe_size() == 1));
                    EXPECT_EQ(mesh != nullptr, !malformed) << name << "[" << i << "]";
                    meshes += mesh != nullptr;
                } else {
                    SoftwareMesh* keyframe = SoftwareMesh::Load(message, name, static_cast<unsigned>(i));
                    EXPECT_EQ(keyframe != nullptr, name != "BadKeyframe") << name << " frame " << frame;
                    keyframes += keyframe != nullptr;
                    delete keyframe;
                }
            }
    }
    // Totals over the whole pack after the refused ones are left out.
    EXPECT_EQ(meshes, 19u);
    EXPECT_EQ(keyframes, 6u);
}

TEST_F(MeshPackTest, VertexColoursAreReportedAndTheMeshLoads)
{
    LogWatch log;
    MeshRef mesh = Load("VertexColour");
    ASSERT_TRUE(mesh);
    // The mesh loads with its format reported; the vertex colour only adds a log notice.
    EXPECT_EQ(mesh->GetVertexFormat(), 0x152u);
    EXPECT_TRUE(log.Contains("Object VertexColour[0] have vertex color.\n")) << log.Text();
}

// Mesh B follows mesh A in the shared buffers, so a draw from offset 0 or index 0 would draw A.
TEST_F(MeshPackTest, OneDrawFromThePooledRangesWithoutAMaterial)
{
    // Loaded first so that SharedB's ranges start past it, making both offsets nonzero.
    MeshRef first = Load("SharedA");
    MeshRef mesh = Load("SharedB");
    ASSERT_TRUE(first && mesh);
    // true draws with a null material. false sets Checker but tells the mesh not to use it. Both
    // must bind and draw the same way.
    for (bool useMaterial : {true, false}) {
        SCOPED_TRACE(useMaterial ? "no material" : "material not used");
        mesh->SetMaterial(useMaterial ? nullptr : m_pScene->FindMaterial("Checker"));
        mesh->SetUseMaterial(useMaterial);
        m_pDevice->ClearRecords();
        mesh->Render(m_pDevice);

        IDirect3DVertexBuffer9* vertices = mesh->GetVertexBuffer()->CurrentBuffer();
        IDirect3DIndexBuffer9* indices = mesh->GetIndexBuffer()->CurrentBuffer();
        ASSERT_NE(vertices, nullptr);
        EXPECT_EQ(vertices, first->GetVertexBuffer()->CurrentBuffer()) << "one pooled buffer";
        const UINT offset = mesh->GetVertexBuffer()->GetOffset();
        // A byte offset divided by 2 gives the first 16-bit index.
        const UINT startIndex = mesh->GetIndexBuffer()->GetOffset() / 2;
        EXPECT_GT(offset, 0u);
        EXPECT_GT(startIndex, 0u);
        // Streams 1 are cleared twice, then the format and a null vertex shader are set. The
        // indices and stream 0 are bound at the mesh's offset with stride 32, and one draw starts
        // at startIndex.
        const std::vector<RecordingDevice::Record> expected = {
            Stream(1, nullptr, 0, 0),
            Stream(1, nullptr, 0, 0),
            {Call::SetFVF, 0, 0, 0x112},
            WithObject(Call::SetVertexShader, nullptr),
            WithObject(Call::SetIndices, indices),
            Stream(0, vertices, offset, 32),
            {Call::DrawIndexedPrimitive, 0, startIndex, 12},
        };
        EXPECT_EQ(DrawRecords(*m_pDevice), expected);
        // Every state push made during Render was matched by a pop.
        EXPECT_EQ(DeviceStateManager::Instance().GetSaveLevel(), 0);
    }
}

// Seen from above through an orthographic view 16 units wide on 64 pixels: the 4 x 4 box of
// SharedB covers pixels 24 to 40, the 10 x 10 quad placed before it in the pooled buffers 12 to 52.
TEST_F(MeshPackTest, PooledMeshDrawsItsOwnTrianglesIntoARenderTarget)
{
    MeshRef before = Load("Quad");
    MeshRef mesh = Load("SharedB");
    ASSERT_TRUE(before && mesh);
    // Both meshes must sit in one pooled buffer, or the test could not tell a wrong offset from a
    // right one.
    ASSERT_EQ(before->GetVertexBuffer()->CurrentBuffer(), mesh->GetVertexBuffer()->CurrentBuffer());
    mesh->SetUseMaterial(false);

    RealDevice& real = SceneTestRealDevice();
    IDirect3DSurface9* target = real.CreateRenderTarget(64, 64);
    ASSERT_NE(target, nullptr);
    // GetRenderTarget adds a reference, released once the old target is set back.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_TRUE(SUCCEEDED(m_pDevice->GetRenderTarget(0, &backBuffer)));
    m_pDevice->SetRenderTarget(0, target);

    DeviceStateManager& states = DeviceStateManager::Instance();
    states.PushStates();
    // Lighting, depth and culling are off and colour comes from the diffuse value, so coverage
    // alone decides which pixels change.
    states.SetRenderState(D3DRS_LIGHTING, FALSE);
    states.SetRenderState(D3DRS_ZENABLE, FALSE);
    states.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const D3DXVECTOR3 eye(0, 0, 20), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // 16 units on 64 pixels gives 4 pixels per unit. The box's -2 to 2 becomes pixels 24 to 40;
    // the quad's -5 to 5 becomes 12 to 52.
    D3DXMatrixOrthoLH(&projection, 16, 16, 1, 100);
    const D3DXMATRIX world = Identity();
    states.SetTransform(D3DTS_WORLD, &world);
    states.SetTransform(D3DTS_VIEW, &view);
    states.SetTransform(D3DTS_PROJECTION, &projection);

    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    m_pDevice->BeginScene();
    mesh->Render(m_pDevice);
    m_pDevice->EndScene();
    states.PopStates();
    m_pDevice->SetRenderTarget(0, backBuffer);
    backBuffer->Release();

    const std::vector<std::uint32_t> pixels = real.ReadPixels(target);
    target->Release();
    ASSERT_EQ(pixels.size(), 64u * 64u);
    // The mask drops alpha, comparing colour only.
    auto at64 = [&pixels](int x, int y) { return pixels[static_cast<size_t>(y) * 64 + x] & 0xFFFFFF; };
    EXPECT_EQ(at64(32, 32), 0xFFFFFFu) << "the box";
    EXPECT_EQ(at64(26, 38), 0xFFFFFFu) << "the box";
    // Pixel 18 lies inside the quad but left of the box, so black proves the quad's vertices were
    // not drawn.
    EXPECT_EQ(at64(18, 32), 0u) << "inside the quad, outside the box";
    EXPECT_EQ(at64(32, 46), 0u) << "inside the quad, outside the box";
    EXPECT_EQ(at64(2, 2), 0u);
}

TEST_F(MeshPackTest, MaterialWithoutReadyTechniqueDrawsNothing)
{
    MeshRef mesh = Load("UnknownMaterial");
    ASSERT_TRUE(mesh);
    // With no passes the render sends no draw.
    ASSERT_EQ(mesh->GetMaterial()->GetPassCount(), 0) << "no effects are loaded in these tests";
    m_pDevice->ClearRecords();
    mesh->Render(m_pDevice);
    EXPECT_EQ(m_pDevice->Count(Call::DrawIndexedPrimitive), 0u);
}

TEST_F(MeshPackTest, MeshCullModeHoldsForTheDrawAndIsRestoredAfterwards)
{
    MeshRef mesh = Load("Quad");
    ASSERT_TRUE(mesh);
    mesh->SetUseMaterial(false);
    DeviceStateManager& states = DeviceStateManager::Instance();
    states.SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    mesh->SetCullMode(D3DCULL_CW);
    DWORD cullAtDraw = 0;
    // Reads the state manager's cull mode at the moment the draw is recorded.
    m_pDevice->SetListener([&cullAtDraw, &states](const RecordingDevice::Record& record) {
        if (record.call == Call::DrawIndexedPrimitive)
            cullAtDraw = states.GetRenderState(D3DRS_CULLMODE);
    });
    mesh->Render(m_pDevice);
    m_pDevice->SetListener(nullptr);
    // The mesh's CW holds during the draw, and the CCW set before is back afterwards.
    EXPECT_EQ(cullAtDraw, static_cast<DWORD>(D3DCULL_CW));
    EXPECT_EQ(states.GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
}
} // namespace
