// The generator's skin and bump packs: the strip's meshes with one, two and three texture sets
// keep their bones and are skinned (the two-set one widened), following the tip bone's matrix
// frames; the bump pack's quad and box need no split, its mirrored quad splits along the seam.
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Engine/ScenePackReader.h"
#include "Engine/SkeletalAnimationModifierSSE.h"
#include "ManualClock.h"
#include "SkinTestScene.h"

#include <cstring>

namespace {
class SkinPackTest : public SkinTest
{
protected:
    // Reads the pack, builds its materials into the scene and returns its objects' first meshes
    // by object name, each loaded under the pack's object, registered with the scene.
    std::map<std::string, std::vector<HeldMesh>> LoadPack(const char* file)
    {
        EXPECT_TRUE(ParseScenePack(file, m_Pack));
        TextureImages images;
        for (const ScenePack::TextureImage& image : m_Pack.textureimage())
            images[image.name()] = {reinterpret_cast<const unsigned char*>(image.data().data()), image.data().size()};
        for (const ScenePack::Material& message : m_Pack.material())
            m_pScene->SetMaterial(message.name(),
                                  new Material(MaterialDescriptionFromMessage(message), images, *m_pScene));
        std::map<std::string, std::vector<HeldMesh>> meshes;
        for (const ScenePack::GeomObject& object : m_Pack.geomobject()) {
            auto* owner = new Object(object.object());
            EXPECT_TRUE(m_pScene->AddObject(owner)) << owner->GetName();
            const ScenePack::MeshFrame& frame = object.meshframe(0);
            for (int m = 0; m < frame.mesh_size(); ++m)
                meshes[owner->GetName()].push_back(Load(frame.mesh(m), owner, static_cast<unsigned>(m)));
        }
        return meshes;
    }

    ScenePack::Scene m_Pack;
};
} // namespace

TEST_F(SkinPackTest, StripMeshesOfOneTwoAndThreeSetsFollowTheTurnedTip)
{
    std::map<std::string, std::vector<HeldMesh>> meshes = LoadPack("Skin.sss");
    ASSERT_EQ(meshes["Strip"].size(), 3u);
    std::vector<Mesh*> strip;
    const DWORD formats[3] = {0x112, 0x212, 0x312};
    for (int i = 0; i < 3; ++i) {
        Mesh* mesh = meshes["Strip"][i].get();
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->GetVertexFormat(), formats[i]);
        EXPECT_EQ(mesh->GetBoneCount(), 2u);
        EXPECT_EQ(mesh->GetBoneData().size(), mesh->GetVertexCount());
        strip.push_back(mesh);
    }
    ManualClock clock;
    clock.Set(1.0);
    std::vector<Object*> hidden;
    SkeletalAnimationModifierSSE modifier(
        m_pScene.get(), &clock,
        SkeletalAnimationModifierSSE::GeometryAccess{[&strip](Object*) { return strip; },
                                                     [&hidden](Object* bone) { hidden.push_back(bone); }});
    Object* body = m_pScene->FindObject("Strip", Object::TypeObject);
    modifier.Setup(body);
    EXPECT_EQ(modifier.GetSkinCount(), 3u);
    EXPECT_EQ(strip[1]->GetVertexFormat(), 0x312u) << "two sets widened to three";
    EXPECT_EQ(strip[2]->GetVertexFormat(), 0x312u);

    // The tip's last matrix frame turns it about its own origin; every vertex (weights 0.5 root,
    // 0.3 tip, 0.2 root) moves by 0.3 of that turn.
    Object* tip = m_pScene->FindObject("Tip", Object::TypeObject);
    ASSERT_NE(tip, nullptr);
    ASSERT_EQ(tip->GetMatrixFrameCount(), 2);
    const D3DXMATRIX bind = tip->GetWorldMatrix();
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &bind);
    D3DXMATRIX turned;
    D3DXMatrixRotationZ(&turned, D3DX_PI / 2);
    turned *= bind;
    tip->SetWorldMatrix(turned);
    clock.Advance(0.04);
    modifier.Apply(body);
    const D3DXMATRIX move = inverse * turned;
    for (Mesh* mesh : strip) {
        const auto* drawn = static_cast<const BYTE*>(mesh->GetVertexBuffer()->Lock(false));
        const std::vector<BYTE>& source = mesh->GetVertices();
        for (UINT v = 0; v < mesh->GetVertexCount(); v += 7) {
            D3DXVECTOR3 at, expected, moved;
            std::memcpy(&at, source.data() + v * mesh->GetStride(), 12);
            D3DXVec3TransformCoord(&moved, &at, &move);
            expected = 0.7f * at + 0.3f * moved;
            D3DXVECTOR3 result;
            std::memcpy(&result, drawn + v * mesh->GetStride(), 12);
            EXPECT_NEAR(result.x, expected.x, 1e-4f) << v;
            EXPECT_NEAR(result.y, expected.y, 1e-4f) << v;
        }
    }
}

TEST_F(SkinPackTest, BumpPackSplitsOnlyTheMirroredQuad)
{
    std::map<std::string, std::vector<HeldMesh>> meshes = LoadPack("Bump.sss");
    struct Case
    {
        const char* object;
        UINT added;
    };
    for (const Case& c : {Case{"Quad", 0}, Case{"Cube", 0}, Case{"Mirrored", 3}}) {
        SCOPED_TRACE(c.object);
        ASSERT_EQ(meshes[c.object].size(), 1u);
        Mesh* mesh = meshes[c.object][0].get();
        ASSERT_TRUE(mesh);
        const UINT before = mesh->GetVertexCount();
        mesh->Rebuild();
        EXPECT_EQ(mesh->GetVertexCount(), before + c.added);
        ASSERT_TRUE(mesh->GetTangentBuffer());
        EXPECT_EQ(mesh->GetTangentBuffer()->GetSize(), 32 * mesh->GetVertexCount());
    }
}

// Without an access of its own the modifier takes a scene geometry object's meshes and hides the
// bones that are geometry objects; the object's hardware-skinning switch reaches every mesh.
TEST_F(SkinPackTest, TheScenesGeometryObjectsGiveTheirMeshesAndTheirBonesAreHidden)
{
    Scene scene(m_pDevice);
    ASSERT_TRUE(scene.LoadScene("Skin.sss", nullptr));
    GeomObject* strip = scene.FindGeomObject("Strip");
    GeomObject* tip = scene.FindGeomObject("Tip");
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(tip->IsVisible());
    ManualClock clock;
    SkeletalAnimationModifierSSE modifier(&scene, &clock);
    modifier.Setup(strip);
    EXPECT_EQ(modifier.GetSkinCount(), strip->GetNumMeshes());
    EXPECT_TRUE(modifier.GetPaletteBone(0) == tip || modifier.GetPaletteBone(1) == tip) << "the tip is a bone";
    EXPECT_FALSE(tip->IsVisible()) << "a geometry bone is not drawn";
    EXPECT_TRUE(strip->IsVisible());

    strip->SetEnableHardwareSkinning(true);
    for (unsigned i = 0; i < strip->GetNumMeshes(); ++i)
        EXPECT_FALSE(strip->GetMesh(i)->IsCullingEnabled()) << "mesh " << i << " switched to hardware skinning";
}
