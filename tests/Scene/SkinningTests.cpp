// Software skinning: the bind-pose records (influences of unusual vertices, the fourth weight,
// the two-set widening), the palette from the first mesh's bones (duplicates, missing bones,
// palette index 255, geometry bones hidden), refused meshes, vertices and tangents moved by
// turned bones, the identity world matrix, and skinning only while the clock moves.
#include "Engine/SkeletalAnimationModifierSSE.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "SkinTestScene.h"

#include <cstring>
#include <memory>
#include <string>

namespace {
// Equals SkinnedFormat(1): 0x100C | 0x10 | (1 << 8) gives 0x111C.
constexpr DWORD kSkinnedOneSet = 0x111C;

// Only three weights are stored; the tests expect the fourth to be one minus their sum, and a bone
// byte of 255 to mark an empty slot.
struct SkinVertex
{
    D3DXVECTOR3 position;
    float weights[3];
    int bones[4];
    D3DXVECTOR3 normal;
};

// Vertices of a skinned format with `sets` texture sets; set k of vertex i holds (10k + i, k).
VertexBytes SkinBytes(const std::vector<SkinVertex>& vertices, int sets)
{
    // Per vertex: 12 bytes of position, 12 of weights, 4 bone bytes, 12 of normal, then 8 per
    // texture set, so one set makes a 48-byte vertex.
    VertexBytes bytes;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const SkinVertex& v = vertices[i];
        bytes.Floats({v.position.x, v.position.y, v.position.z, v.weights[0], v.weights[1], v.weights[2]})
            .Bytes({v.bones[0], v.bones[1], v.bones[2], v.bones[3]})
            .Floats({v.normal.x, v.normal.y, v.normal.z});
        for (int k = 0; k < sets; ++k)
            bytes.Floats({10.0f * k + i, static_cast<float>(k)});
    }
    return bytes;
}

DWORD SkinnedFormat(int sets)
{
    return 0x100C | D3DFVF_NORMAL | (static_cast<DWORD>(sets) << D3DFVF_TEXCOUNT_SHIFT);
}

// Position and normal of vertex i as the vertex buffer's system copy holds them.
D3DXVECTOR3 DrawnPosition(Mesh& mesh, UINT i, UINT offset = 0)
{
    D3DXVECTOR3 v;
    // Offset 0 reads the position; offset 12 reads the normal, which follows the position in the
    // drawn layout.
    std::memcpy(&v, static_cast<const BYTE*>(mesh.GetVertexBuffer()->Lock(false)) + i * mesh.GetStride() + offset,
                sizeof(v));
    return v;
}

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

D3DXMATRIX TurnAboutZ()
{
    D3DXMATRIX m;
    // A quarter turn about z maps (x, y, z) to (-y, x, z).
    D3DXMatrixRotationZ(&m, D3DX_PI / 2);
    return m;
}

class GeometryStandIn : public Object
{
public:
    explicit GeometryStandIn(const std::string& name) : Object(name) {}
    // Reporting TypeGeometry is what makes the palette hide this bone through the geometry access.
    int GetType() const override { return TypeGeometry; }
};

class SoftwareSkinningTest : public SkinTest
{
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        m_Clock.Set(1.0);
    }
    // Each call replaces the previous modifier; the lambdas capture this, so they hand back
    // m_Meshes for any object and append hidden bones to m_Hidden.
    SkeletalAnimationModifierSSE& Modifier(const std::vector<Mesh*>& meshes)
    {
        m_Meshes = meshes;
        m_pModifier = std::make_unique<SkeletalAnimationModifierSSE>(
            m_pScene.get(), &m_Clock,
            SkeletalAnimationModifierSSE::GeometryAccess{[this](Object*) { return m_Meshes; },
                                                         [this](Object* bone) { m_Hidden.push_back(bone); }});
        return *m_pModifier;
    }
    // The next frame: the clock moves on, then the modifier runs.
    void Frame(Object* object)
    {
        // The clock must move before Apply, because the modifier does not skin while the clock
        // stands still.
        m_Clock.Advance(0.04);
        m_pModifier->Apply(object);
    }

    ManualClock m_Clock;
    std::vector<Mesh*> m_Meshes;
    std::vector<Object*> m_Hidden;
    std::unique_ptr<SkeletalAnimationModifierSSE> m_pModifier;
};
} // namespace

TEST_F(SoftwareSkinningTest, UnusualVerticesBlendOnlyTheBonesTheyName)
{
    const D3DXVECTOR3 up(0, 0, 1);
    const std::vector<SkinVertex> vertices = {
        {{1, 0, 0}, {0.6f, 0.4f, 0.0f}, {3, 7, 255, 255}, up},
        {{2, 0, 0}, {0.1f, 0.2f, 0.3f}, {0, 3, 7, 1}, up},
        {{3, 0, 0}, {0.2f, 0.5f, 0.1f}, {255, 3, 255, 7}, up},
        {{4, 0, 0}, {0.5f, 0.5f, 0.0f}, {255, 255, 255, 255}, up},
    };
    Object* owner = AddObject("Body");
    const std::vector<std::pair<std::string, int>> bones = {{"B0", 0}, {"B1", 1}, {"B3", 3}, {"B7", 7}};
    for (const auto& bone : bones)
        AddObject(bone.first);
    HeldMesh mesh =
        Load(MakeMeshMessage(kSkinnedOneSet, 4, SkinBytes(vertices, 1), {0, 1, 2, 1, 2, 3}, "", bones), owner);
    ASSERT_TRUE(mesh);
    SkeletalAnimationModifierSSE& modifier = Modifier({mesh.get()});
    modifier.Setup(owner);
    ASSERT_EQ(modifier.GetSkinCount(), 1u);
    // Tests expect the highest palette index plus one: bone 7 gives 8.
    EXPECT_EQ(modifier.GetUsedCount(), 8);

    struct Expected
    {
        float weights[4];
        UINT count;
        BYTE bones[4];
    };
    // Vertex 1's fourth weight is 1 - 0.6 = 0.4; vertex 2 drops its 255 slots, keeping 0.5 for
    // bone 3 and 0.2 for bone 7; vertex 3 keeps no influence at all.
    const Expected expected[] = {{{0.6f, 0.4f, 0, 0}, 2, {3, 7, 0, 0}},
                                 {{0.1f, 0.2f, 0.3f, 0.4f}, 4, {0, 3, 7, 1}},
                                 {{0.5f, 0.2f, 0, 0}, 2, {3, 7, 0, 0}},
                                 {{0, 0, 0, 0}, 0, {0, 0, 0, 0}}};
    for (UINT i = 0; i < 4; ++i) {
        float weights[4];
        UINT count;
        BYTE indices[4];
        modifier.GetInfluences(0, i, weights, &count, indices);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(weights[k], expected[i].weights[k], 1e-4f) << i << " weight " << k;
            EXPECT_EQ(indices[k], expected[i].bones[k]) << i << " bone " << k;
        }
        EXPECT_EQ(count, expected[i].count) << i;
    }

    // Each bone moves along its own axis and distance, so each blend is told apart.
    const D3DXVECTOR3 moves[8] = {{100, 0, 0}, {0, 1000, 0}, {}, {0, 0, 1}, {}, {}, {}, {0, 0, 10}};
    for (const auto& bone : bones)
        m_pScene->FindObject(bone.first, Object::TypeObject)
            ->SetWorldMatrix(Translation(moves[bone.second].x, moves[bone.second].y, moves[bone.second].z));
    Frame(owner);
    // 0.6 * 1 + 0.4 * 10 = 4.6 along z.
    ExpectNear(DrawnPosition(*mesh, 0), D3DXVECTOR3(1, 0, 0.6f + 4.0f), "palette 3 and 7 only");
    // 0.1 * 100 = 10 in x, 0.4 * 1000 = 400 in y, and 0.2 * 1 + 0.3 * 10 = 3.2 in z.
    ExpectNear(DrawnPosition(*mesh, 1), D3DXVECTOR3(2 + 10, 400, 0.2f + 3.0f), "four influences");
    // (0.5 * 1 + 0.2 * 10) / 0.7 = 2.5 / 0.7, the weights renormalised by their sum.
    ExpectNear(DrawnPosition(*mesh, 2), D3DXVECTOR3(3, 0, (0.5f + 2.0f) / 0.7f), "gaps skipped, divided by the sum");
    ExpectNear(DrawnPosition(*mesh, 3), D3DXVECTOR3(4, 0, 0), "no bone: the bind pose");
}

TEST_F(SoftwareSkinningTest, TurnedBoneMovesWorldSpaceVerticesNormalsAndTangents)
{
    // A mirrored strip on one bone, its object placed 2 along x at set-up; the bump material
    // makes the set-up build tangents first.
    UseShippedEffects();
    AddTexturedMaterial("Bumpy", true, "");
    Object* owner = AddObject("Arm");
    owner->SetWorldMatrix(Translation(2, 0, 0));
    Object* bone = AddObject("Bone");
    // s along x, t along y: tangents +x.
    std::vector<D3DXVECTOR3> positions;
    VertexBytes bytes;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column) {
            const float x = static_cast<float>(column), y = static_cast<float>(row);
            positions.emplace_back(x, y, 0.0f);
            // Full weight on palette 0, normal along -z, texture coordinates equal to the
            // position's x and y.
            bytes.Floats({x, y, 0, 1, 0, 0}).Bytes({0, 255, 255, 255}).Floats({0, 0, -1, x, y});
        }
    HeldMesh mesh = Load(
        MakeMeshMessage(kSkinnedOneSet, 6, bytes, {0, 4, 1, 0, 3, 4, 1, 5, 2, 1, 4, 5}, "Bumpy", {{"Bone", 0}}), owner);
    ASSERT_TRUE(mesh);
    SkeletalAnimationModifierSSE& modifier = Modifier({mesh.get()});
    // No Setup call: the test expects the first Apply to take the bind pose.
    Frame(owner);
    ASSERT_TRUE(mesh->GetTangentBuffer()) << "built before the bind pose was taken";
    // Vertex 1, (1, 0, 0), plus the owner's translation of 2 along x.
    ExpectNear(DrawnPosition(*mesh, 1), D3DXVECTOR3(3, 0, 0), "bind pose in world space");

    bone->SetWorldMatrix(TurnAboutZ());
    Frame(owner);
    for (UINT i = 0; i < mesh->GetVertexCount(); ++i) {
        // The vertex map gives each drawn vertex's source vertex, since drawn vertices need not
        // keep the source order.
        const D3DXVECTOR3 bind = positions[mesh->GetVertexMap()[i]] + D3DXVECTOR3(2, 0, 0);
        ExpectNear(DrawnPosition(*mesh, i), D3DXVECTOR3(-bind.y, bind.x, 0), "turned a quarter about z");
        ExpectNear(DrawnPosition(*mesh, i, 12), D3DXVECTOR3(0, 0, -1), "the normal along the axis");
    }
    const auto* frames = static_cast<const float*>(mesh->GetTangentBuffer()->Lock(false));
    // The tangent buffer starts with vertex 0's x and y, so a quarter turn moves +x to +y.
    EXPECT_NEAR(frames[1], 1.0f, 1e-4f) << "the +x tangent of vertex 0 turned to +y";
    EXPECT_NEAR(frames[0], 0.0f, 1e-4f);
    EXPECT_EQ(modifier.GetSkinCount(), 1u);
}

TEST_F(SoftwareSkinningTest, WorldMatrixIsTheIdentityEveryFrameAndAStillClockSkinsNothing)
{
    Object* owner = AddObject("Body");
    Object* bone = AddObject("Bone");
    HeldMesh mesh = Load(MakeMeshMessage(kSkinnedOneSet, 3,
                                         SkinBytes({{{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}, {0, 0, 1}},
                                                    {{0, 1, 0}, {1, 0, 0}, {0, 255, 255, 255}, {0, 0, 1}},
                                                    {{0, 0, 1}, {1, 0, 0}, {0, 255, 255, 255}, {0, 0, 1}}},
                                                   1),
                                         {0, 1, 2}, "", {{"Bone", 0}}),
                         owner);
    ASSERT_TRUE(mesh);
    Modifier({mesh.get()});
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    owner->SetWorldMatrix(Translation(5, 0, 0));
    Frame(owner);
    // The owner's translation is folded into the vertices, leaving the object itself at identity:
    // (1, 0, 0) plus 5 along x gives (6, 0, 0).
    EXPECT_EQ(owner->GetWorldMatrix(), identity);
    ExpectNear(DrawnPosition(*mesh, 0), D3DXVECTOR3(6, 0, 0), "skinned in the first frame");

    owner->SetWorldMatrix(Translation(5, 0, 0));
    bone->SetWorldMatrix(Translation(0, 3, 0));
    // Applied without advancing the clock, so only the world matrix is reset and the bone's move
    // is not yet skinned.
    m_pModifier->Apply(owner);
    EXPECT_EQ(owner->GetWorldMatrix(), identity) << "also while the clock stands";
    ExpectNear(DrawnPosition(*mesh, 0), D3DXVECTOR3(6, 0, 0), "not skinned while the clock stands");
    Frame(owner);
    // The bone's 3 along y is now added to the bind pose (6, 0, 0).
    ExpectNear(DrawnPosition(*mesh, 0), D3DXVECTOR3(6, 3, 0), "skinned once it moves");
}

TEST_F(SoftwareSkinningTest, TwoTextureSetsAreWidenedToThreeOthersKeepTheirBuffers)
{
    for (int sets = 1; sets <= 3; ++sets) {
        SCOPED_TRACE(sets);
        // A new owner per pass; the bone is created once and found again by AddObject afterwards.
        Object* owner = AddObject("Body" + std::to_string(sets));
        AddObject("Bone");
        HeldMesh mesh = Load(MakeMeshMessage(SkinnedFormat(sets), 2,
                                             SkinBytes({{{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}, {0, 0, 1}},
                                                        {{0, 1, 0}, {1, 0, 0}, {0, 255, 255, 255}, {0, 0, 1}}},
                                                       sets),
                                             {0, 1, 0}, "", {{"Bone", 0}}),
                             owner);
        ASSERT_TRUE(mesh);
        // Captured before the first frame to tell whether skinning replaced the buffer.
        const auto buffer = mesh->GetVertexBuffer();
        const DWORD format = mesh->GetVertexFormat();
        Modifier({mesh.get()});
        Frame(owner);
        if (sets == 2) {
            EXPECT_EQ(mesh->GetVertexFormat(), 0x312u);
            EXPECT_EQ(mesh->GetStride(), 48u);
            EXPECT_NE(mesh->GetVertexBuffer(), buffer);
            // Two vertices of 48 bytes each.
            EXPECT_EQ(mesh->GetVertices().size(), 96u);
        } else {
            EXPECT_EQ(mesh->GetVertexFormat(), format);
            EXPECT_EQ(mesh->GetVertexBuffer(), buffer);
        }
        // Texture sets survive skinning: set k of vertex 1 is (10k + 1, k); a third set added
        // by the widening reads zero.
        for (int k = 0; k < 3; ++k) {
            float set[2];
            std::memcpy(set,
                        static_cast<const BYTE*>(mesh->GetVertexBuffer()->Lock(false)) + mesh->GetStride() + 24 + 8 * k,
                        8);
            if (k < sets) {
                EXPECT_EQ(set[0], 10.0f * k + 1) << k;
                EXPECT_EQ(set[1], static_cast<float>(k)) << k;
            } else if (sets == 2) {
                EXPECT_EQ(set[0], 0.0f);
            }
        }
    }
}

TEST_F(SoftwareSkinningTest, PaletteRefusesDuplicatesMissingBonesAndIndex255AndHidesGeometryBones)
{
    Object* owner = AddObject("Body");
    Object* a = AddObject("A");
    AddObject("B");
    AddObject("Bad");
    auto* geometry = new GeometryStandIn("Geo");
    // Registered directly so the scene owns an object of TypeGeometry.
    ASSERT_TRUE(m_pScene->AddObject(geometry));
    HeldMesh mesh =
        Load(MakeMeshMessage(kSkinnedOneSet, 1, SkinBytes({{{1, 0, 0}, {1, 0, 0}, {3, 255, 255, 255}, {0, 0, 1}}}, 1),
                             {0, 0, 0}, "", {{"A", 3}, {"B", 3}, {"Missing", 4}, {"Bad", 255}, {"Geo", 5}}),
             owner);
    ASSERT_TRUE(mesh);
    SkeletalAnimationModifierSSE& modifier = Modifier({mesh.get()});
    // Created before Setup so it catches the messages Setup logs.
    const LogWatch watch;
    modifier.Setup(owner);

    EXPECT_TRUE(watch.Contains("Error: bone B with index 3 is already present!\n")) << watch.Text();
    EXPECT_TRUE(watch.Contains("Error: can't find bone object Missing\n")) << watch.Text();
    EXPECT_TRUE(watch.Contains("Error: bone Bad has the reserved palette index 255\n")) << watch.Text();
    EXPECT_EQ(modifier.GetPaletteBone(3), a);
    EXPECT_EQ(modifier.GetPaletteBone(4), nullptr);
    EXPECT_EQ(modifier.GetPaletteBone(5), geometry);
    // The highest palette index kept is 5, giving 6.
    EXPECT_EQ(modifier.GetUsedCount(), 6);
    EXPECT_EQ(m_Hidden, std::vector<Object*>{geometry});
}

TEST_F(SoftwareSkinningTest, MeshesWithoutBonesOrWithAnUnwritableLayoutGetNoRecord)
{
    Object* owner = AddObject("Body");
    AddObject("Bone");
    VertexBytes plain;
    // Position, normal and one texture set: 8 floats for XYZ | NORMAL | TEX1.
    plain.Floats({0, 0, 0, 0, 0, 1, 0, 0});
    HeldMesh boneless = Load(MakeMeshMessage(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 1, plain, {0, 0, 0}), owner, 0);
    VertexBytes noSets;
    // Skinned layout with no texture set at all.
    noSets.Floats({0, 0, 0, 1, 0, 0}).Bytes({0, 255, 255, 255}).Floats({0, 0, 1});
    HeldMesh unwritable =
        Load(MakeMeshMessage(0x100C | D3DFVF_NORMAL, 1, noSets, {0, 0, 0}, "", {{"Bone", 0}}), owner, 1);
    ASSERT_TRUE(boneless);
    ASSERT_TRUE(unwritable);
    // Copied so the check can show skinning left these vertices untouched.
    const std::vector<BYTE> before = unwritable->GetVertices();
    SkeletalAnimationModifierSSE& modifier = Modifier({boneless.get(), unwritable.get()});
    const LogWatch watch;
    Frame(owner);

    EXPECT_TRUE(watch.Contains("Error: mesh 0 of object Body doesn't contain bones!\n")) << watch.Text();
    EXPECT_TRUE(watch.Contains("Error: mesh 1 of object Body has vertex format 0x12, which skinning cannot write\n"))
        << watch.Text();
    EXPECT_EQ(modifier.GetSkinCount(), 0u);
    EXPECT_EQ(modifier.GetPaletteBone(0), nullptr) << "the palette comes from the first mesh's bones";
    EXPECT_EQ(std::memcmp(unwritable->GetVertexBuffer()->Lock(false), before.data(), before.size()), 0);
}
