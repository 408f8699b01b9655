// Mesh queries on meshes of the generated meshes pack: boxes, the cached frustum test, vertex
// copies between formats, ray hits, the face sort, vertex keyframes, clones and usage changes.
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/SoftwareMesh.h"
#include "MeshPackTest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {
D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Keyframes come from SoftwareMesh::Load as raw pointers and are deleted plainly.
struct SoftwareMeshRelease
{
    void operator()(SoftwareMesh* mesh) const { delete mesh; }
};
using Keyframe = std::unique_ptr<SoftwareMesh, SoftwareMeshRelease>;

// Copies count floats out of raw bytes with memcpy, so a read at any byte offset needs no
// alignment.
std::vector<float> Floats(const void* data, size_t count)
{
    std::vector<float> values(count);
    std::memcpy(values.data(), data, count * sizeof(float));
    return values;
}

TEST_F(MeshPackTest, BoxUnderIdentityIsTheStoredBoundsAndFollowsTheMatrix)
{
    MeshRef mesh = Load("NoTexture");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetBoundsMin(), D3DXVECTOR3(-2, -2, 0));
    EXPECT_EQ(mesh->GetBoundsMax(), D3DXVECTOR3(2, 2, 4));
    EXPECT_EQ(mesh->GetBoundingBoxMin(Identity()), mesh->GetBoundsMin());
    EXPECT_EQ(mesh->GetBoundingBoxMax(Identity()), mesh->GetBoundsMax());
    // The box is rebuilt from the transformed corners. A move by (10, 0, -1) shifts the minimum to
    // (8, -2, -1). A 45-degree turn about Z sends corner (2, -2) to x = 2·cos45 + 2·sin45 = 2√2.
    EXPECT_EQ(mesh->GetBoundingBoxMin(Translation(10, 0, -1)), D3DXVECTOR3(8, -2, -1));
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, D3DX_PI / 4);
    EXPECT_NEAR(mesh->GetBoundingBoxMax(turn).x, 2.0f * std::sqrt(2.0f), 1e-5f);
    // GetCorners keeps this order: the minimum, the maximum, the other three corners at z = 4,
    // then the other three at z = 0.
    const D3DXVECTOR3 corners[8] = {{-2, -2, 0}, {2, 2, 4},  {-2, -2, 4}, {-2, 2, 4},
                                    {2, -2, 4},  {2, -2, 0}, {2, 2, 0},   {-2, 2, 0}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mesh->GetCorners()[i], corners[i]) << "corner " << i;
}

TEST_F(MeshPackTest, FrustumAnswerIsKeptUntilCameraOrWorldTransformChanges)
{
    // Lives as long as the program: it stays the current camera.
    static Camera camera("MeshTestCamera");
    // The camera sits at y = -50 and looks at the origin, so the quad there is in front of it.
    camera.SetWorldMatrix(Translation(0, -50, 0));
    camera.SetTargetPoint(0, 0, 0);
    camera.SetFarPlane(1000.0f);
    camera.Apply();
    DeviceStateManager& states = DeviceStateManager::Instance();
    const D3DXMATRIX identity = Identity();
    // The kept frustum answer is tied to the camera planes and the device world transform. The
    // steps below expect it to be recomputed from the owner's world matrix.
    states.SetTransform(D3DTS_WORLD, &identity);

    MeshRef mesh = Load("Quad");
    ASSERT_TRUE(mesh);
    Object* owner = mesh->GetOwner();
    EXPECT_TRUE(mesh->IsInFrustum(true)) << "in front of the camera";

    // Moving only the owner changes neither of the two, so the first answer comes back even though
    // the quad now lies behind the camera.
    owner->SetWorldMatrix(Translation(0, -200, 0));
    EXPECT_TRUE(mesh->IsInFrustum(true)) << "same planes and world transform: the kept answer";
    const D3DXMATRIX behind = Translation(0, -200, 0);
    // A new device world drops the kept answer. Recomputed with the owner at y = -200, it is
    // false, and asking without the cache agrees.
    states.SetTransform(D3DTS_WORLD, &behind);
    EXPECT_FALSE(mesh->IsInFrustum(true)) << "behind the camera";
    EXPECT_FALSE(mesh->IsInFrustum(false));

    // The owner is back at the origin and the moved camera gives new planes, so the answer is
    // recomputed even though the device world still says -200.
    owner->SetWorldMatrix(Translation(0, 0, 0));
    camera.SetWorldMatrix(Translation(0, -60, 0));
    camera.Apply();
    EXPECT_TRUE(mesh->IsInFrustum(true)) << "new planes";
    EXPECT_FALSE(mesh->IsOccluded(m_pDevice)) << "no occluder manager";
}

TEST_F(MeshPackTest, CopyVerticesIntoOtherFormats)
{
    MeshRef quad = Load("Quad");             // 0x112: position, normal, one set
    MeshRef plain = Load("NoTexture");       // 0x12: position, normal
    MeshRef coloured = Load("VertexColour"); // 0x152: position, normal, colour, one set
    MeshRef twoSets = Load("TwoChannels");   // 0x212: position, normal, two sets
    ASSERT_TRUE(quad && plain && coloured && twoSets);
    // Vertex 1 starts 8, 6 and 9 floats in, for strides of 32, 24 and 36 bytes.
    const float* q = reinterpret_cast<const float*>(quad->GetVertices().data()) + 8; // vertex 1
    const float* p = reinterpret_cast<const float*>(plain->GetVertices().data()) + 6;
    const float* c = reinterpret_cast<const float*>(coloured->GetVertices().data()) + 9;

    // Vertex 1 of the copy, as floats.
    const struct
    {
        const char* rule;
        Mesh* mesh;
        DWORD fvf;
        std::vector<float> vertex1;
    } cases[] = {
        {"own format: the bytes unchanged", quad.get(), 0x112, Floats(q, 8)},
        {"format 0: the bytes unchanged", quad.get(), 0, Floats(q, 8)},
        {"position only: 12 bytes a vertex", quad.get(), D3DFVF_XYZ, Floats(q, 3)},
        {"a normal the source lacks stays zero", plain.get(), 0x112, {p[0], p[1], p[2], p[3], p[4], p[5], 0, 0}},
        {"a colour the source lacks stays zero",
         quad.get(),
         0x152,
         {q[0], q[1], q[2], q[3], q[4], q[5], 0, q[6], q[7]}},
        {"a second set the source lacks stays zero",
         quad.get(),
         0x212,
         {q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], 0, 0}},
        {"a colour both have is carried, the normal dropped",
         coloured.get(),
         0x142,
         {c[0], c[1], c[2], c[6], c[7], c[8]}},
    };
    // A field the source lacks is written as zero at its place in the target layout, and a field
    // the target lacks is dropped. For 0x142, the colour float c[6] follows the position, and the
    // texture pair follows the colour.
    for (const auto& k : cases) {
        const UINT stride = k.fvf ? D3DXGetFVFVertexSize(k.fvf) : k.mesh->GetStride();
        const UINT length = stride * k.mesh->GetVertexCount();
        // Four spare bytes of 0xAB past the length catch any write beyond it.
        std::vector<BYTE> out(length + 4, 0xAB);
        k.mesh->CopyVertices(out.data(), length, k.fvf);
        // The stride is checked against the expected vector first, so the memcmp covers exactly
        // one record.
        ASSERT_EQ(stride, 4 * k.vertex1.size()) << k.rule;
        const std::vector<float> vertex1 = Floats(out.data() + stride, stride / 4);
        EXPECT_EQ(std::memcmp(vertex1.data(), k.vertex1.data(), stride), 0) << k.rule;
        EXPECT_EQ(out[length], 0xAB) << k.rule << ": nothing past the length";
    }

    // A length that ends inside a record: whole records only, the rest of the length cleared.
    std::vector<BYTE> shortCopy(40, 0xAB);
    // With a 12-byte target stride, 30 bytes hold two whole records (24 bytes). Bytes 24 to 29 are
    // zeroed and byte 30 is left as it was. Source vertex 1 starts 40 bytes in, at the 0x212
    // stride.
    twoSets->CopyVertices(shortCopy.data(), 30, D3DFVF_XYZ);
    EXPECT_EQ(Floats(shortCopy.data() + 12, 3), Floats(twoSets->GetVertices().data() + 40, 3));
    EXPECT_EQ(shortCopy[29], 0);
    EXPECT_EQ(shortCopy[30], 0xAB);
}

// The quad: corners (-5, -5), (5, -5), (5, 5), (-5, 5) at z = 0, faces (0, 1, 2) and (0, 2, 3).
TEST_F(MeshPackTest, RayHitsTheWholeLineAndReportsTheNearestFace)
{
    MeshRef quad = Load("Quad");
    MeshRef box = Load("NoTexture"); // z from 0 to 4
    ASSERT_TRUE(quad && box);
    const D3DXVECTOR3 down(0, 0, -1);
    const D3DXVECTOR3 up(0, 0, 1);
    const struct
    {
        // Face (0,1,2) covers the half where y ≤ x and face (0,2,3) the half where y ≥ x. So
        // (1,-2) hits face 0, (-1,2) hits face 1, and a point on the diagonal goes to face 0.
        const char* rule;
        Mesh* mesh;
        D3DXVECTOR3 origin;
        D3DXVECTOR3 direction;
        D3DXMATRIX matrix;
        bool hit;
        D3DXVECTOR3 point;
        DWORD face;
    } cases[] = {
        {"a plain hit", quad.get(), {1, -2, 5}, down, Identity(), true, {1, -2, 0}, 0},
        {"a hit behind the origin", quad.get(), {-1, 2, 5}, up, Identity(), true, {-1, 2, 0}, 1},
        {"along the shared edge: the first face", quad.get(), {2, 2, 5}, down, Identity(), true, {2, 2, 0}, 0},
        {"on the outer edge (v = 0)", quad.get(), {5, 0, 5}, down, Identity(), true, {5, 0, 0}, 0},
        {"at a corner (u = 0)", quad.get(), {-5, -5, 5}, down, Identity(), true, {-5, -5, 0}, 0},
        {"a miss beside the quad", quad.get(), {6, 0, 5}, down, Identity(), false, {}, 0},
        {"parallel to the quad", quad.get(), {0, 0, 0}, D3DXVECTOR3(1, 0, 0), Identity(), false, {}, 0},
        {"placed by the matrix", quad.get(), {101, 0, 5}, down, Translation(100, 0, 0), true, {101, 0, 0}, 0},
        {"the nearer of top and bottom from above",
         box.get(),
         {0.5f, 0.5f, 10},
         down,
         Identity(),
         true,
         {0.5f, 0.5f, 4},
         0},
        {"the nearer of top and bottom from below",
         box.get(),
         {0.5f, 0.5f, -10},
         down,
         Identity(),
         true,
         {0.5f, 0.5f, 0},
         2},
    };
    for (const auto& c : cases) {
        // The sentinels -7 and 99 show that a miss leaves both outputs untouched.
        D3DXVECTOR3 point(-7, -7, -7);
        DWORD face = 99;
        // A hit counts anywhere on the line, even behind the origin; of several, the one nearest
        // the origin is reported. From z = -10 pointing down, the bottom at z = 0 therefore wins
        // over the top at 4.
        EXPECT_EQ(c.mesh->IntersectRay(&point, &face, c.origin, c.direction, c.matrix), c.hit) << c.rule;
        if (!c.hit) {
            EXPECT_EQ(point, D3DXVECTOR3(-7, -7, -7)) << c.rule << ": outputs untouched";
            EXPECT_EQ(face, 99u) << c.rule;
            continue;
        }
        EXPECT_NEAR(point.x, c.point.x, 1e-5f) << c.rule;
        EXPECT_NEAR(point.y, c.point.y, 1e-5f) << c.rule;
        EXPECT_NEAR(point.z, c.point.z, 1e-5f) << c.rule;
        // The box's faces are compared by side only, faces 0-1 on top and 2-3 at the bottom,
        // because which triangle of a side is hit is not pinned.
        if (c.mesh == quad.get())
            EXPECT_EQ(face, c.face) << c.rule;
        else
            EXPECT_EQ(face / 2, c.face / 2) << c.rule << ": a face of the top (0) or bottom (1) side";
    }
}

TEST_F(MeshPackTest, FaceSortOrdersTrianglesByMeanVertexDistanceBothWays)
{
    MeshRef grid = Load("Shuffled");
    ASSERT_TRUE(grid);
    const std::vector<BYTE>& vertices = grid->GetVertices();
    const UINT stride = grid->GetStride();
    const D3DXMATRIX placement = Translation(3, 0, 0);
    const D3DXVECTOR3 eye(-20, -30, 5);
    // Mean distance of a triangle's three vertices from the eye, after the same move by (3,0,0)
    // that placement applies.
    auto meanDistance = [&](const WORD* t) {
        float sum = 0;
        for (int k = 0; k < 3; ++k) {
            D3DXVECTOR3 position;
            std::memcpy(&position, vertices.data() + static_cast<size_t>(t[k]) * stride, 12);
            position += D3DXVECTOR3(3, 0, 0);
            const D3DXVECTOR3 offset = position - eye;
            sum += D3DXVec3Length(&offset);
        }
        return sum / 3;
    };
    for (bool farFirst : {true, false}) {
        std::vector<WORD> triangles = grid->GetIndices();
        SortFacesByDistance(eye, placement, farFirst, vertices.data(), grid->GetVertexCount(), stride, triangles.data(),
                            grid->GetFaceCount());
        for (UINT f = 1; f < grid->GetFaceCount(); ++f) {
            const float before = meanDistance(&triangles[3 * (f - 1)]);
            const float after = meanDistance(&triangles[3 * f]);
            // Neighbouring faces may be out of order by at most 1e-4, in whichever direction was
            // asked for.
            ASSERT_TRUE(farFirst ? before >= after - 1e-4f : before <= after + 1e-4f)
                << (farFirst ? "far first" : "near first") << " at face " << f;
        }
        std::vector<std::array<WORD, 3>> sorted, stored;
        for (UINT f = 0; f < grid->GetFaceCount(); ++f) {
            sorted.push_back({triangles[3 * f], triangles[3 * f + 1], triangles[3 * f + 2]});
            stored.push_back({grid->GetIndex(3 * f), grid->GetIndex(3 * f + 1), grid->GetIndex(3 * f + 2)});
        }
        // Sorting both lists of index triples compares them as multisets. Each triple is compared
        // as stored, so a rotated winding would fail.
        std::sort(sorted.begin(), sorted.end());
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(sorted, stored) << "the same triangles, each with its own winding";
    }
}

TEST_F(MeshPackTest, KeyframeBlendWritesPositionAndNormalOnly)
{
    MeshRef mesh = Load("TwoFrames");
    ASSERT_TRUE(mesh);
    Keyframe small(SoftwareMesh::Load(MeshMessage("TwoFrames", 0), "TwoFrames", 0));
    Keyframe large(SoftwareMesh::Load(MeshMessage("TwoFrames", 1), "TwoFrames", 0));
    ASSERT_TRUE(small && large);
    // copy is the locked data of the mesh's vertex buffer, 32 bytes (8 floats) a vertex, with the
    // texture coordinates at floats 6 and 7.
    Mesh::VertexBuffer* range = mesh->GetVertexBuffer().get();
    auto* copy = static_cast<float*>(range->Lock(false));
    const std::vector<float> texture = Floats(copy + 6, 2);

    const struct
    {
        float t;
        float x0; // x of vertex 0: -5 in the small quad, -10 in the large one
    } cases[] = {{0.0f, -5.0f}, {1.0f, -10.0f}, {0.5f, -7.5f}};
    for (const auto& c : cases) {
        mesh->InterpolateFrames(c.t, *small, *large);
        // Interpolation marks the buffer as not uploaded, and the test calls Update before reading
        // the values back.
        EXPECT_FALSE(range->IsUploaded()) << "marked for upload";
        range->Update();
        EXPECT_EQ(copy[0], c.x0) << "t = " << c.t;
        EXPECT_EQ(copy[5], 1.0f) << "normal";
        EXPECT_EQ(Floats(copy + 6, 2), texture) << "texture coordinates kept";
    }
    mesh->InterpolateFrames(1.0f, *small, *large);
    for (UINT i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(copy + 8 * i, &large->GetFrameVertices()[i], 24), 0) << "t = 1 is keyframe b";

    // A keyframe of more vertices than the mesh writes only the mesh's; one of fewer only its own.
    MeshRef box = Load("NoTexture"); // 24 vertices of 24 bytes
    Keyframe boxFrame(SoftwareMesh::Load(MeshMessage("NoTexture"), "NoTexture", 0));
    ASSERT_TRUE(box && boxFrame);
    // Writing the 24-vertex box frame into the 4-vertex mesh changes only vertices 0 to 3; vertex
    // 3 is the one checked.
    mesh->InterpolateFrames(1.0f, *boxFrame, *boxFrame);
    EXPECT_EQ(std::memcmp(copy + 8 * 3, &boxFrame->GetFrameVertices()[3], 24), 0);
    const std::vector<BYTE> before = box->GetVertices();
    // Writing the 4-vertex small frame into the 24-vertex box gives its first 4 × 24 bytes the
    // frame's values. The rest keep the box's stored vertices.
    box->InterpolateFrames(0.0f, *small, *large);
    const auto* boxCopy = static_cast<const BYTE*>(box->GetVertexBuffer()->Lock(false));
    EXPECT_EQ(std::memcmp(boxCopy, &small->GetFrameVertices()[0], 4 * 24), 0);
    EXPECT_EQ(std::memcmp(boxCopy + 4 * 24, before.data() + 4 * 24, before.size() - 4 * 24), 0);
}

TEST_F(MeshPackTest, CloneOwnsItsVerticesAndCopySharesEverything)
{
    MeshRef mesh = Load("TwoFrames");
    ASSERT_TRUE(mesh);
    // An extra reference, given back at the end of the test.
    mesh->AddRef();
    Keyframe large(SoftwareMesh::Load(MeshMessage("TwoFrames", 1), "TwoFrames", 0));
    mesh->InterpolateFrames(1.0f, *large, *large); // the device copy now differs from the vertices

    // The copy constructor shares the vertex buffer, the vertex vector and the index data. Clone
    // makes its own buffer, named with _clone, and its own vertex vector, and shares only the
    // indices.
    MeshRef copy = Hold(new Mesh(*mesh));
    MeshRef clone = Hold(mesh->Clone());
    EXPECT_EQ(copy->GetReferenceCount(), 1) << "a copy starts at 0 whatever its source's count";
    EXPECT_EQ(copy->GetVertexBuffer(), mesh->GetVertexBuffer());
    EXPECT_EQ(&copy->GetVertices(), &mesh->GetVertices());
    EXPECT_NE(clone->GetVertexBuffer(), mesh->GetVertexBuffer());
    EXPECT_EQ(clone->GetVertexBuffer()->GetName(), "TwoFrames_mesh00_clone");
    EXPECT_EQ(mesh->GetVertexBuffer()->GetName(), "TwoFrames_mesh00");
    EXPECT_NE(&clone->GetVertices(), &mesh->GetVertices());
    EXPECT_EQ(clone->GetVertices(), mesh->GetVertices());
    EXPECT_EQ(&clone->GetIndices(), &mesh->GetIndices()) << "indices stay shared";
    EXPECT_EQ(clone->GetIndexBuffer(), mesh->GetIndexBuffer());
    const UINT size = mesh->GetVertexBuffer()->GetSize();
    // The clone's vertex vector equals the source's stored vertices, yet its buffer bytes equal
    // the source's device copy, which after the interpolation holds large's positions.
    EXPECT_EQ(std::memcmp(clone->GetVertexBuffer()->Lock(false), mesh->GetVertexBuffer()->Lock(false), size), 0)
        << "filled from the current device copy";
    mesh->Release();
}

TEST_F(MeshPackTest, UsageChangeReplacesTheVertexBufferWithItsContents)
{
    MeshRef mesh = Load("Quad");
    ASSERT_TRUE(mesh);
    // Holding the old buffer keeps it alive after the mesh replaces it, so its bytes can still be
    // compared.
    const std::shared_ptr<Mesh::VertexBuffer> before = mesh->GetVertexBuffer();
    const DWORD dynamic = before->GetUsage() | D3DUSAGE_DYNAMIC;
    // Asking for the current usage changes nothing. A new usage makes a buffer with the same name
    // and the same bytes.
    mesh->SetVertexBufferUsage(before->GetUsage());
    EXPECT_EQ(mesh->GetVertexBuffer(), before) << "same usage: kept";
    mesh->SetVertexBufferUsage(dynamic);
    const std::shared_ptr<Mesh::VertexBuffer>& after = mesh->GetVertexBuffer();
    ASSERT_NE(after, before);
    EXPECT_EQ(after->GetUsage(), dynamic);
    EXPECT_EQ(after->GetName(), before->GetName());
    EXPECT_EQ(std::memcmp(after->Lock(false), before->Lock(false), before->GetSize()), 0);
    MeshRef clone = Hold(mesh->Clone());
    EXPECT_EQ(clone->GetVertexBuffer()->GetUsage(), dynamic | D3DUSAGE_WRITEONLY) << "later buffers take it too";
}
} // namespace
