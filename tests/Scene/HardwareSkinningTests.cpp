// Hardware skinning: the bone-info stream, culling switched off, the bones resolved with their
// bind pose from the first matrix frames, three rows per palette slot (identity for a slot
// without a bone, tables reaching the largest palette index), and a draw that uploads the rows
// into "BoneMatrices" and binds the stream after the tangent stream's place.
#include "LogWatch.h"
#include "SkinTestScene.h"

#include <algorithm>
#include <cstring>

namespace {
using Call = RecordingDevice::Call;

// Each of the three vertices is written byte by byte: its position, (0,0,0), (1,0,0) or (0,1,0) by
// i; three weight floats; four bone index bytes; then the floats 0, 0, -1, 0, 0. That makes 44
// bytes a vertex.
VertexBytes SkinnedTriangle(const BYTE bones[3][4], const float weights[3][3])
{
    VertexBytes bytes;
    for (int i = 0; i < 3; ++i)
        bytes
            .Floats({static_cast<float>(i == 1), static_cast<float>(i == 2), 0, weights[i][0], weights[i][1],
                     weights[i][2]})
            .Bytes({bones[i][0], bones[i][1], bones[i][2], bones[i][3]})
            .Floats({0, 0, -1, 0, 0});
    return bytes;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// The first three columns of m as rows, as the vertex shader reads a 4x3 bone matrix.
std::vector<D3DXVECTOR4> Rows(const D3DXMATRIX& m)
{
    return {D3DXVECTOR4(m._11, m._21, m._31, m._41), D3DXVECTOR4(m._12, m._22, m._32, m._42),
            D3DXVECTOR4(m._13, m._23, m._33, m._43)};
}

// Slot s of the uploaded table is rows 3s to 3s+2, and each row is compared to the matching row of
// m within 1e-5.
void ExpectRows(const std::vector<D3DXVECTOR4>& rows, size_t slot, const D3DXMATRIX& m)
{
    const std::vector<D3DXVECTOR4> expected = Rows(m);
    for (size_t r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(rows[3 * slot + r][c], expected[r][c], 1e-5f)
                << "slot " << slot << " row " << r << " column " << c;
}
} // namespace

TEST_F(SkinTest, SwitchingHardwareSkinningOnMakesTheBoneStreamAndTurnsCullingOff)
{
    // Index 255 marks an unused bone. The expected records show such an entry written as bone 0
    // with weight 0: vertex 0, {3, 7, 255, 255} with weights {0.6, 0.4, 0.2}, becomes {3, 7, 0, 0}
    // with {0.6, 0.4, 0}. Vertex 2 keeps all four of its 1s and its three weights.
    const BYTE bones[3][4] = {{3, 7, 255, 255}, {255, 2, 255, 255}, {1, 1, 1, 1}};
    const float weights[3][3] = {{0.6f, 0.4f, 0.2f}, {0.3f, 0.7f, 0.1f}, {0.25f, 0.25f, 0.25f}};
    HeldMesh mesh =
        Load(MakeMeshMessage(0x111C, 3, SkinnedTriangle(bones, weights), {0, 1, 2}, "", {{"B", 1}}), AddObject("Body"));
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->IsCullingEnabled());
    EXPECT_FALSE(mesh->GetBoneInfoBuffer());
    mesh->SetEnableHardwareSkinning(true);

    EXPECT_FALSE(mesh->IsCullingEnabled());
    const auto& stream = mesh->GetBoneInfoBuffer();
    ASSERT_TRUE(stream);
    // Each record holds 12 bytes of weights and 4 index bytes, so three records make 48 bytes, the
    // Record layout used to read them back.
    EXPECT_EQ(stream->GetSize(), 48u);
    EXPECT_EQ(stream->GetKey(), 0x42u);
    EXPECT_EQ(stream->GetUsage(), 0u);
    struct Record
    {
        float weights[3];
        BYTE bones[4];
    };
    Record records[3];
    std::memcpy(records, stream->Lock(false), sizeof(records));
    const Record expected[3] = {
        {{0.6f, 0.4f, 0.0f}, {3, 7, 0, 0}}, {{0.0f, 0.7f, 0.0f}, {0, 2, 0, 0}}, {{0.25f, 0.25f, 0.25f}, {1, 1, 1, 1}}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::memcmp(records[i].weights, expected[i].weights, 12), 0) << i;
        EXPECT_EQ(std::memcmp(records[i].bones, expected[i].bones, 4), 0) << i;
    }
}

TEST_F(SkinTest, BoneRowsTakeTheBindPoseFromFirstFramesAndReachTheLargestPaletteIndex)
{
    UseShippedEffects();
    AddTexturedMaterial("Skin", false, "Skin.*");
    Object* owner = AddObject("Body");
    // The first matrix frames of the owner and the bone set the bind pose that the bone rows are
    // measured from.
    D3DXMATRIX ownerFirst = Translation(1, 2, 3);
    owner->AddMatrixFrame(0, ownerFirst);
    Object* bone = AddObject("Bone");
    D3DXMATRIX boneFirst;
    D3DXMatrixRotationY(&boneFirst, 0.5f);
    boneFirst *= Translation(0, 4, 0);
    bone->AddMatrixFrame(0, boneFirst);
    // Every vertex uses palette index 5 or 0 with full weight. The message maps Bone to 5, and
    // maps Missing, an object never added, to 2.
    const BYTE bones[3][4] = {{5, 255, 255, 255}, {5, 255, 255, 255}, {0, 255, 255, 255}};
    const float weights[3][3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    HeldMesh mesh = Load(
        MakeMeshMessage(0x111C, 3, SkinnedTriangle(bones, weights), {0, 1, 2}, "Skin", {{"Bone", 5}, {"Missing", 2}}),
        owner);
    ASSERT_TRUE(mesh);
    mesh->SetEnableHardwareSkinning(true);
    ASSERT_GT(mesh->GetMaterial()->GetPassCount(), 0);
    ASSERT_EQ(mesh->GetMaterial()->GetEffectName(), "SkinDiffuse");

    D3DXMATRIX world;
    D3DXMatrixRotationZ(&world, 0.25f);
    world *= Translation(-2, 0, 7);
    bone->SetWorldMatrix(world);
    const LogWatch watch;
    m_pDevice->ClearRecords();
    // The call returns 2 for the two bone references of the message, even though one of them is
    // unresolved.
    EXPECT_EQ(mesh->SetBoneMatrices(m_pDevice, 1), 2u);

    EXPECT_TRUE(watch.Contains("Error: can't find bone object Missing\n")) << watch.Text();
    const std::vector<D3DXVECTOR4>& rows = mesh->GetBoneMatrixRows();
    ASSERT_EQ(rows.size(), 18u) << "six slots for palette index 5 with two bone references";
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &boneFirst);
    // Slot 5 applies the owner's first frame, undoes the bone's first frame, then applies the
    // bone's current world, in row-vector order.
    ExpectRows(rows, 5, ownerFirst * inverse * world);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Slots 0 to 4 hold identity rows, and that includes slot 2 of the missing bone.
    for (size_t slot = 0; slot < 5; ++slot)
        ExpectRows(rows, slot, identity);

    // In the first frame's pose the mesh sits where its own first frame puts it.
    bone->SetWorldMatrix(boneFirst);
    mesh->SetBoneMatrices(m_pDevice, 1);
    ExpectRows(mesh->GetBoneMatrixRows(), 5, ownerFirst);

    const auto& records = m_pDevice->Records();
    // SetBoneMatrices binds the bone stream itself, on stream 1 with a stride of 16, the size of
    // one record.
    const auto bound = std::find_if(records.begin(), records.end(), [](const RecordingDevice::Record& r) {
        return r.call == Call::SetStreamSource && r.index == 1;
    });
    ASSERT_NE(bound, records.end());
    EXPECT_EQ(bound->value, 16u);
    EXPECT_NE(bound->object, nullptr);
}

TEST_F(SkinTest, HardwareSkinnedDrawUploadsTheRowsAndBindsTheBoneStream)
{
    UseShippedEffects();
    AddTexturedMaterial("Skin", false, "Skin.*");
    Object* owner = AddObject("Body");
    Object* bone = AddObject("Bone");
    // Here neither the owner nor the bone has a matrix frame, and the expected upload is the
    // bone's world alone. Translation (3, 5, 7) becomes the rows (1,0,0,3), (0,1,0,5) and
    // (0,0,1,7).
    const BYTE bones[3][4] = {{0, 255, 255, 255}, {0, 255, 255, 255}, {0, 255, 255, 255}};
    const float weights[3][3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    HeldMesh mesh =
        Load(MakeMeshMessage(0x111C, 3, SkinnedTriangle(bones, weights), {0, 1, 2}, "Skin", {{"Bone", 0}}), owner);
    ASSERT_TRUE(mesh);
    mesh->SetEnableHardwareSkinning(true);
    bone->SetWorldMatrix(Translation(3, 5, 7));
    m_pDevice->ClearRecords();
    mesh->Render(m_pDevice);

    const auto& records = m_pDevice->Records();
    const auto stream1 = std::find_if(records.begin(), records.end(), [](const RecordingDevice::Record& r) {
        // Only a binding that carries a buffer matches, so a call that clears stream 1 is not
        // taken for it.
        return r.call == Call::SetStreamSource && r.index == 1 && r.object;
    });
    ASSERT_NE(stream1, records.end()) << "the bone stream takes stream 1 when there are no tangents";
    EXPECT_EQ(stream1->value, 16u);
    const std::vector<float> expected = {1, 0, 0, 3, 0, 1, 0, 5, 0, 0, 1, 7};
    // Any constant upload whose first twelve floats are the three rows passes; the register it
    // goes to is not checked.
    const bool uploaded = std::any_of(records.begin(), records.end(), [&](const RecordingDevice::Record& r) {
        return r.call == Call::SetVertexShaderConstantF && r.floats.size() >= 12 &&
               std::equal(expected.begin(), expected.end(), r.floats.begin());
    });
    EXPECT_TRUE(uploaded) << "three rows of the bone's matrix in the shader constants";
    EXPECT_EQ(m_pDevice->Count(Call::DrawIndexedPrimitive), 1u);
}
