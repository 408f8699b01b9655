// Occluders and the static-object octree: the occlusion volumes of the occluders pack's quad for
// cameras on either side of it and behind it, and the octree's per-frame test and removal.
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/OccluderManager.h"
#include "Engine/OctreeManager.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "SceneTestDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
// A camera node at eye whose negative Z axis looks at target, as the exporter writes cameras.
D3DXMATRIX CameraNode(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up)
{
    // Builds the frame by cross products: z points from the target to the eye, x = up × z, and y =
    // z × x. Rows are x, y, z, then the eye as translation. For eye (0, 0, 150) looking at the
    // origin, z = (0, 0, 1), x = (1, 0, 0) and y = (0, 1, 0). The up vector must not be parallel
    // to the view direction, or x is zero; every test here uses up = +y with views along z.
    D3DXVECTOR3 forward = target - eye;
    D3DXVec3Normalize(&forward, &forward);
    const D3DXVECTOR3 z = -forward;
    D3DXVECTOR3 x;
    D3DXVec3Cross(&x, &up, &z);
    D3DXVec3Normalize(&x, &x);
    D3DXVECTOR3 y;
    D3DXVec3Cross(&y, &z, &x);
    return D3DXMATRIX(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, eye.x, eye.y, eye.z, 1);
}

// The set-up reads the box extremes with a false flag on both getters.
std::vector<D3DXVECTOR3> WorldBoxCorners(GeomObject* object)
{
    D3DXVECTOR3 low, high;
    object->GetBoundingBoxMin(&low, false);
    object->GetBoundingBoxMax(&high, false);
    std::vector<D3DXVECTOR3> corners;
    // Bit 0 of i picks the x extreme, bit 1 the y extreme and bit 2 the z extreme. For example, i
    // = 5 gives (high.x, low.y, high.z), so all eight corners appear once.
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z);
    return corners;
}

// The occluders pack: a 40 x 40 quad at height 50 named as an occluder, "Hidden" below it,
// "Straddling" below its edge as seen from above, "Overhead" between the quad and the camera.
class OccluderScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Scene = std::make_unique<Scene>(&BindSceneTestDevice());
        // An assertion failing in SetUp ends the test before its body runs. That matters because
        // PlaceCamera and every test body dereference the camera.
        ASSERT_TRUE(m_Scene->LoadScene("Occluders.sss", nullptr));
        ASSERT_NE(m_Scene->GetCamera(), nullptr);
    }

    void PlaceCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        m_Scene->GetCamera()->SetLocalMatrix(CameraNode(eye, target, D3DXVECTOR3(0, 1, 0)));
        // Update runs after the camera moves so the occluder manager rebuilds its active volumes
        // for the new view before any query.
        m_Scene->Update();
    }

    bool IsHidden(const char* name)
    {
        GeomObject* object = m_Scene->FindGeomObject(name);
        // EXPECT records the failure but lets the test go on; returning false makes a missing
        // object read as not hidden instead of crashing.
        EXPECT_NE(object, nullptr) << name;
        if (!object)
            return false;
        const std::vector<D3DXVECTOR3> corners = WorldBoxCorners(object);
        // All eight corners are passed. The Straddling case expects no occlusion when even one
        // corner lies outside the volume.
        return m_Scene->GetOccluderManager()->Occludes(corners.data(), static_cast<int>(corners.size()));
    }

    std::unique_ptr<Scene> m_Scene;
};

TEST(Occluders, ASceneWithoutOccludersBuildsNoVolume)
{
    Scene scene(&BindSceneTestDevice());
    ASSERT_TRUE(scene.LoadScene("Basic.sss", nullptr));
    scene.Update();
    // With no occluder in the pack, the manager stays off with no active volume, and any box is
    // reported as visible.
    EXPECT_FALSE(scene.GetOccluderManager()->IsEnabled());
    EXPECT_TRUE(scene.GetOccluderManager()->GetActive().empty());
    const std::vector<D3DXVECTOR3> corners = WorldBoxCorners(scene.FindGeomObject("Box"));
    EXPECT_FALSE(scene.GetOccluderManager()->Occludes(corners.data(), 8));
}

TEST_F(OccluderScene, TheOccluderIsTakenAndNeverDrawn)
{
    OccluderManager& occluders = *m_Scene->GetOccluderManager();
    ASSERT_EQ(occluders.GetOccluders().size(), 1u);
    GeomObject* wall = m_Scene->FindGeomObject("WallOccluder01");
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(occluders.GetOccluders()[0].object, wall);
    EXPECT_TRUE(occluders.IsEnabled());
    // The occluder object is expected to be hidden from drawing and excluded from occlusion tests
    // itself.
    EXPECT_FALSE(wall->IsVisible());
    EXPECT_FALSE(wall->IsOccludable());
    const OccluderRecord& record = occluders.GetOccluders()[0];
    // Record corners are in the quad's own space, a 40 x 40 square from -20 to 20 at z 0. The
    // active copies are expected in world space at height 50.
    EXPECT_EQ(record.corners[0], D3DXVECTOR3(-20, -20, 0));
    EXPECT_EQ(record.corners[2], D3DXVECTOR3(20, 20, 0));
}

TEST_F(OccluderScene, BoxBehindTheQuadIsHiddenAndBoxesOnItsEdgeOrInFrontAreNot)
{
    // Looking straight down from z 150, the quad at z 50 lies between the camera and Hidden below
    // it.
    PlaceCamera(D3DXVECTOR3(0, 0, 150), D3DXVECTOR3(0, 0, 0));
    ASSERT_EQ(m_Scene->GetOccluderManager()->GetActive().size(), 1u);
    const OccluderRecord& active = m_Scene->GetOccluderManager()->GetActive()[0];
    EXPECT_FLOAT_EQ(active.corners[0].z, 50.0f) << "active corners are in world space";
    EXPECT_TRUE(IsHidden("Hidden"));
    EXPECT_FALSE(IsHidden("Straddling")) << "some corner lies outside the volume";
    EXPECT_FALSE(IsHidden("Overhead")) << "between the camera and the quad";
}

TEST_F(OccluderScene, MovingTheCameraAcrossKeepsTheVolumeBehindTheQuad)
{
    // From z -100 looking up, the sides swap: Overhead, above the quad, is now behind it, while
    // Hidden is between the camera and the quad.
    PlaceCamera(D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 100));
    ASSERT_EQ(m_Scene->GetOccluderManager()->GetActive().size(), 1u);
    EXPECT_TRUE(IsHidden("Overhead"));
    EXPECT_FALSE(IsHidden("Hidden"));
    PlaceCamera(D3DXVECTOR3(0, 0, 150), D3DXVECTOR3(0, 0, 0));
    EXPECT_TRUE(IsHidden("Hidden"));
    EXPECT_FALSE(IsHidden("Overhead"));
}

TEST_F(OccluderScene, AQuadBehindTheCameraOrOutOfViewBuildsNoVolume)
{
    const struct
    {
        const char* rule;
        D3DXVECTOR3 eye;
        D3DXVECTOR3 target;
    } cases[] = {{"quad behind the camera", D3DXVECTOR3(0, 0, 30), D3DXVECTOR3(0, 0, 0)},
                 {"quad beside the view", D3DXVECTOR3(200, 0, 150), D3DXVECTOR3(200, 0, 0)}};
    for (const auto& row : cases) {
        PlaceCamera(row.eye, row.target);
        EXPECT_TRUE(m_Scene->GetOccluderManager()->GetActive().empty()) << row.rule;
        EXPECT_FALSE(IsHidden("Hidden")) << row.rule;
    }
}

TEST_F(OccluderScene, SwitchedOffTheManagerKeepsItsLastVolumes)
{
    PlaceCamera(D3DXVECTOR3(0, 0, 150), D3DXVECTOR3(0, 0, 0));
    m_Scene->SetOccludersEnabled(false);
    // This placement alone would build no volume, as the previous test shows. Seeing one active
    // volume proves Update left the old ones in place.
    PlaceCamera(D3DXVECTOR3(0, 0, 30), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(m_Scene->GetOccluderManager()->GetActive().size(), 1u) << "Update does nothing while off";
}

TEST_F(OccluderScene, MeshesTestTheirBoxesUnderTheDevicesWorldTransform)
{
    PlaceCamera(D3DXVECTOR3(0, 0, 150), D3DXVECTOR3(0, 0, 0));
    RecordingDevice& device = BindSceneTestDevice();
    const struct
    {
        const char* object;
        bool occluded;
    } cases[] = {{"Hidden", true}, {"Straddling", false}, {"Overhead", false}, {"WallOccluder01", false}};
    for (const auto& row : cases) {
        GeomObject* object = m_Scene->FindGeomObject(row.object);
        ASSERT_NE(object, nullptr) << row.object;
        // IsOccluded takes the placement from the device's world transform, so each box is tested
        // where its object's world matrix puts it. The occluder's own mesh is expected not to be
        // occluded.
        device.SetTransform(D3DTS_WORLD, &object->GetWorldMatrix());
        EXPECT_EQ(object->GetMesh(0)->IsOccluded(&device), row.occluded) << row.object;
    }
    // Placed elsewhere by the world transform, the hidden box comes out from behind the quad.
    D3DXMATRIX aside;
    // Moving 100 along x puts the box well past the quad's edge at x 20, so the same mesh is no
    // longer occluded.
    D3DXMatrixTranslation(&aside, 100.0f, 0.0f, 0.0f);
    device.SetTransform(D3DTS_WORLD, &aside);
    EXPECT_FALSE(m_Scene->FindGeomObject("Hidden")->GetMesh(0)->IsOccluded(&device));
}

// Six planes bounding the cube -10..10 on every axis, inside positive.
std::vector<D3DXPLANE> CubeFrustum()
{
    // Each plane keeps points with a·x + b·y + c·z + d ≥ 0 inside. For example, (1, 0, 0, 10)
    // keeps x ≥ -10.
    return {D3DXPLANE(1, 0, 0, 10),  D3DXPLANE(-1, 0, 0, 10), D3DXPLANE(0, 1, 0, 10),
            D3DXPLANE(0, -1, 0, 10), D3DXPLANE(0, 0, 1, 10),  D3DXPLANE(0, 0, -1, 10)};
}

TEST(OctreeNode, MarksItsObjectsByWhereItsBoxLies)
{
    const struct
    {
        const char* rule;
        D3DXVECTOR3 low, high;
        bool visible, inside;
        bool nodeObjectCulled;  // the node's own object after the test
        // Starts culled so the rows can tell a child left alone, still culled, from a child
        // visited and found inside.
        bool childObjectCulled; // the child's object (starts culled; the child box lies inside)
    } cases[] = {
        {"wholly inside: not culled, children not visited", {-5, -5, -5}, {5, 5, 5}, true, true, false, true},
        {"outside one plane: culled, children not visited", {20, -5, -5}, {30, 5, 5}, false, false, true, true},
        {"partly inside: the children decide", {5, -5, -5}, {15, 5, 5}, true, false, false, false},
    };
    const std::vector<D3DXPLANE> planes = CubeFrustum();
    for (const auto& row : cases) {
        // Fresh objects each row, because the records hold pointers to them and the culled flags
        // must not carry over between rows.
        GeomObject nodeObject("NodeObject");
        GeomObject childObject("ChildObject");
        StaticObjectRecord nodeRecord{&nodeObject, row.low, row.high};
        StaticObjectRecord childRecord{&childObject, D3DXVECTOR3(6, -1, -1), D3DXVECTOR3(8, 1, 1)};
        OctreeNode node;
        node.SetBox(row.low, row.high);
        node.objects = {&nodeRecord};
        OctreeNode* child = new OctreeNode;
        child->SetBox(D3DXVECTOR3(6, -1, -1), D3DXVECTOR3(8, 1, 1));
        child->objects = {&childRecord};
        node.children.push_back(child);
        childObject.SetOctreeCulled(true);

        node.Cull(planes.data());
        EXPECT_EQ(node.visible, row.visible) << row.rule;
        EXPECT_EQ(node.inside, row.inside) << row.rule;
        EXPECT_EQ(nodeObject.IsOctreeCulled(), row.nodeObjectCulled) << row.rule;
        EXPECT_EQ(childObject.IsOctreeCulled(), row.childObjectCulled) << row.rule;
    }
}

TEST(OctreeNode, ANodeWithoutObjectsIsNotTested)
{
    OctreeNode node;
    node.SetBox(D3DXVECTOR3(20, 20, 20), D3DXVECTOR3(30, 30, 30));
    node.inside = true;
    // The box lies wholly outside the cube, yet with no objects the flags are expected to stay as
    // they were set.
    node.Cull(CubeFrustum().data());
    EXPECT_TRUE(node.visible);
    EXPECT_TRUE(node.inside);
}

TEST(StaticObjects, RemovingAnObjectTakesItOutOfEveryNodeAndClearsItsFlag)
{
    Scene scene(&BindSceneTestDevice());
    ASSERT_TRUE(scene.LoadScene("Basic.sss", nullptr));
    // The box and its lid moved into one corner of the ground: the lid fits a child box.
    GeomObject* box = scene.FindGeomObject("Box");
    GeomObject* lid = scene.FindGeomObject("BoxLid");
    D3DXMATRIX corner;
    D3DXMatrixTranslation(&corner, 20.0f, 20.0f, 0.0f);
    box->SetLocalMatrix(corner);
    // Update is run after the move so world matrices, and thus the boxes the octree is built from,
    // reflect the corner placement.
    scene.Update();
    for (const char* name : {"Ground", "Box", "BoxLid", "Camera01"})
        scene.AddStaticObject(scene.FindObject(name, Object::TypeObject));
    COctreeManager& octree = *scene.GetStaticObjectManager();
    ASSERT_EQ(octree.GetStaticObjects().size(), 3u) << "only geometry objects are taken";
    EXPECT_EQ(lid->GetOctree(), &octree);
    scene.BuildStaticObjectOctree(3, 0);
    // Walks the whole tree with an explicit stack and counts how many nodes' lists point at the
    // object.
    auto nodesHolding = [&](const GeomObject* object) {
        int count = 0;
        std::vector<OctreeNode*> pending = {&octree.GetRoot()};
        while (!pending.empty()) {
            OctreeNode* node = pending.back();
            pending.pop_back();
            for (const StaticObjectRecord* record : node->objects)
                count += record->object == object ? 1 : 0;
            pending.insert(pending.end(), node->children.begin(), node->children.end());
        }
        return count;
    };
    ASSERT_GT(nodesHolding(lid), 1) << "the lid lies in the root and in nodes below it";
    EXPECT_EQ(nodesHolding(box), 1) << "the box crosses the root's middle";

    // Everything lies outside one plane: every object culled.
    std::vector<D3DXPLANE> planes = CubeFrustum();
    for (D3DXPLANE& plane : planes)
        plane.d += 1000.0f;
    // Every d is raised by 1000, but the first plane is replaced so that x ≥ 500 is required.
    // Every object lies outside that plane, so all three are culled.
    planes[0] = D3DXPLANE(1, 0, 0, -500);
    octree.GetRoot().Cull(planes.data());
    EXPECT_EQ(scene.CountCulledStaticObjects(), 3);

    // Removal is expected to clear the culled flag and the octree link and to drop the lid from
    // every node, not only the root.
    octree.RemoveStaticObject(lid);
    EXPECT_FALSE(lid->IsOctreeCulled());
    EXPECT_EQ(lid->GetOctree(), nullptr);
    EXPECT_EQ(nodesHolding(lid), 0);
    ASSERT_EQ(octree.GetStaticObjects().size(), 2u);
    EXPECT_EQ(scene.CountCulledStaticObjects(), 2);
    octree.RemoveStaticObject(lid);
    EXPECT_EQ(octree.GetStaticObjects().size(), 2u) << "a second removal finds nothing";

    LogWatch dump;
    scene.DumpStaticObjects();
    // The dump is framed by a line of 50 '=' characters, with entries numbered in a width of four.
    const std::string rule(50, '=');
    const std::vector<std::string> expected = {rule, "= Scene static objects (2)", "(   1) Static object: \"Ground\"",
                                               "(   2) Static object: \"Box\"", rule};
    EXPECT_EQ(dump.Messages(), expected);
    scene.SetStaticObjectTestEnabled(false);
    // Turning the test off is expected to reset every culled flag, not merely stop further tests.
    EXPECT_EQ(scene.CountCulledStaticObjects(), 0) << "switching the test off clears the flags";
    LogWatch log;
    scene.AddExcludedStaticObject("Nowhere");
    EXPECT_TRUE(
        log.Contains("Error at function COctreeManager::AddExcludedStaticObject no object with name Nowhere\n"));
}

TEST(StaticObjects, AnEmptyOctreeLeavesEveryObjectAlone)
{
    Scene scene(&BindSceneTestDevice());
    ASSERT_TRUE(scene.LoadScene("Basic.sss", nullptr));
    // The flag is set by hand; with no static objects added, Render must not touch it.
    scene.FindGeomObject("Box")->SetOctreeCulled(true);
    scene.Render();
    EXPECT_TRUE(scene.FindGeomObject("Box")->IsOctreeCulled()) << "an empty octree tests nothing";
    EXPECT_EQ(scene.FindGeomObject("Box")->GetOctree(), nullptr);
}
} // namespace
