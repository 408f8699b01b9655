// Geometry objects: the mesh track's keyframe pairs and loops, mesh frames read from pack
// objects (with the refusals), keyframe blending, parts, visibility through the tree, and
// clones with their names, materials and places.
#include "Engine/AnimationTrack.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/RenderQueueObjectPart.h"
#include "GeomTestScene.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "SceneTestDevice.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

namespace {
// Checks how AnimationTrack picks the frame pair and fraction for a time and how its loops end,
// using a ManualClock. It then checks GeomObject built from ScenePack messages inside a
// GeomTestScene: mesh frames and keyframe blending, refused meshes, render parts, bounds and rays,
// recursive visibility, and Clone's names, materials and parents. Each fixture owns one scene.
// Make gives every object to that scene, and the scene deletes the objects it accepted, so tests
// delete only the clones it never took. Table-driven cases print their rule text on failure.
TEST(AnimationTrack, GetFramesFindsThePairAroundTheTime)
{
    // Each row gives frame times, the Play start and length, and the clock position, then the
    // expected first frame index, fraction between it and the next, and track time. In the
    // forward-walk row, times {0, 0.1, 2} at 1.5 fall between frames 1 and 2 with fraction (1.5 -
    // 0.1) / (2 - 0.1) = 1.4 / 1.9. In the start row, start 1 plus clock 0.5 gives time 1.5,
    // halfway between 1 and 2.
    const struct
    {
        const char* rule;
        std::vector<float> times;
        float start, length, clock;
        unsigned index;
        float fraction, time;
    } cases[] = {
        {"halfway between frames 1 and 2", {0, 1, 2}, 0, 3, 1.5f, 1, 0.5f, 1.5f},
        {"exactly the last frame: the guess is N - 1, frames 1 and 2 at 1.0", {0, 1, 2}, 0, 3, 2.0f, 1, 1.0f, 2.0f},
        {"exactly the first frame", {0, 1, 2}, 0, 3, 0.0f, 0, 0.0f, 0.0f},
        {"uneven times: the walk goes forward from the guess", {0, 0.1f, 2}, 0, 3, 1.5f, 1, 1.4f / 1.9f, 1.5f},
        {"uneven times: the walk goes backward from the guess", {0, 1.9f, 2}, 0, 3, 1.0f, 0, 1.0f / 1.9f, 1.0f},
        {"the track's start is added to the clock", {1, 2, 3}, 1, 3, 0.5f, 0, 0.5f, 1.5f},
        {"after the last frame: frame 0 at 0", {0, 1, 2}, 0, 4, 3.5f, 0, 0.0f, 3.5f},
        {"before the first frame: frame 0 at 0", {1, 2, 3}, 0, 4, 0.5f, 0, 0.0f, 0.5f},
    };
    ManualClock clock;
    for (const auto& c : cases) {
        AnimationTrack track(&clock);
        track.FrameTimes() = c.times;
        // Speed 1, loops -1 (endless), no rewind; the last argument is the position the clock
        // starts from.
        track.Play(c.start, c.length, 1.0f, -1, false, c.clock);
        // Sentinel values show which outputs GetFrames writes.
        unsigned index = 99;
        float fraction = -1, time = -1;
        track.GetFrames(&index, &fraction, &time);
        EXPECT_EQ(index, c.index) << c.rule;
        EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.rule;
        EXPECT_NEAR(time, c.time, 1e-5f) << c.rule;
        EXPECT_TRUE(track.IsPlaying()) << c.rule;
    }

    AnimationTrack stopped(&clock);
    stopped.FrameTimes() = {0, 1, 2};
    unsigned index = 99;
    float fraction = -1, time = -1;
    stopped.GetFrames(&index, &fraction, &time);
    EXPECT_EQ(index, 0u);
    // The index is still set to 0 when the track is stopped.
    EXPECT_EQ(fraction, -1) << "a stopped track leaves the fraction unwritten";
    EXPECT_EQ(time, -1) << "and the time";
    // Once playing at 1.5, the index is 1 even with null fraction and time pointers.
    stopped.Play(0, 3, 1, -1, false, 1.5f);
    stopped.GetFrames(&index, nullptr, nullptr);
    EXPECT_EQ(index, 1u) << "fraction and time may be null";
}

TEST(AnimationTrack, LoopsEndAtTheLastFrameOrRewindToTheFirst)
{
    // Frames at 0.5, 1.0 and 1.5, played from start 0.5 for length 1. At clock 1.25 with two
    // loops, 0.25 s into the second loop gives time 0.5 + 0.25 = 0.75. An endless track at 7.25 is
    // also 0.25 s into a loop, so time 0.75. With two loops at 2.0, play has ended at time 1.5, or
    // at 0.5 with rewind.
    const struct
    {
        const char* rule;
        int loops;
        bool rewind;
        double clock;
        bool playing;
        float time;
    } cases[] = {
        {"inside the second of two loops", 2, false, 1.25, true, 0.75f},
        {"two loops of 1 s end at T = 2 at start + length", 2, false, 2.0, false, 1.5f},
        {"with rewind at the start", 2, true, 2.0, false, 0.5f},
        {"long after the end, still at the end", 2, false, 9.0, false, 1.5f},
        {"an endless track keeps looping", -1, false, 7.25, true, 0.75f},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        AnimationTrack track(&clock);
        track.FrameTimes() = {0.5f, 1.0f, 1.5f};
        track.Play(0.5f, 1.0f, 1.0f, c.loops, c.rewind, 0.0f);
        clock.Set(c.clock);
        unsigned index = 0;
        float time = -1;
        track.GetFrames(&index, nullptr, &time);
        EXPECT_EQ(track.IsPlaying(), c.playing) << c.rule;
        EXPECT_NEAR(time, c.time, 1e-5f) << c.rule;
    }

    ManualClock clock;
    AnimationTrack fast(&clock);
    fast.FrameTimes() = {0.0f, 1.0f};
    // Speed 2 from position 0.25: at clock 0.125 the time is 0.25 + 0.125 * 2 = 0.5.
    fast.Play(0.0f, 1.0f, 2.0f, -1, false, 0.25f);
    clock.Set(0.125);
    float time = 0;
    unsigned index = 0;
    fast.GetFrames(&index, nullptr, &time);
    EXPECT_NEAR(time, 0.5f, 1e-5f) << "the clock starts at the position and runs at the speed";
}

class GeomObjectTest : public ::testing::Test
{
protected:
    // Each fixture binds the scene test device and builds its scene on it.
    GeomObjectTest() : m_Scene(&BindSceneTestDevice()) {}

    // An object of the scene from a message, or null when the scene refused it.
    GeomObject* Make(const ScenePack::GeomObject& message)
    {
        // The object is returned whether or not AddObject takes it. The scene deletes only the
        // objects it took.
        GeomObject* object = new GeomObject(message, m_Scene);
        m_Scene.AddObject(object);
        return object;
    }

    // An object with three mesh frames at 0, 100 and 200 ms: squares of 10, 12 and 14.
    GeomObject* MakeMorph(const std::string& name)
    {
        // The first vertex of a square of size s is at x = -s / 2, so the three frames start at
        // -5, -6 and -7.
        ScenePack::GeomObject message = GeomMessage(name, D3DXVECTOR3(0, 0, 0), {SquareMesh(10, 0, "")});
        AddMeshFrame(message, 100, {SquareMesh(12, 0, "")});
        AddMeshFrame(message, 200, {SquareMesh(14, 0, "")});
        return Make(message);
    }

    GeomTestScene m_Scene;
};

// Vertex 0's first float is its x, since every test mesh starts its vertex format with XYZ.
float FirstVertexX(Mesh* mesh)
{
    return static_cast<const float*>(mesh->GetVertexBuffer()->Lock(false))[0];
}

TEST_F(GeomObjectTest, MeshFramesBecomeMeshesAndKeyframesThatBlend)
{
    // Squares of 4 at z 0 and of 2 at z 1 give local bounds (-2, -2, 0) to (2, 2, 1).
    GeomObject* single =
        Make(GeomMessage("Single", D3DXVECTOR3(0, 0, 0), {SquareMesh(4, 0, ""), SquareMesh(2, 1, "")}));
    ASSERT_EQ(single->GetNumMeshes(), 2u);
    EXPECT_TRUE(single->GetMeshKeyFrames().empty()) << "one mesh frame gives no keyframes";
    D3DXVECTOR3 low, high;
    single->GetLocalBoundingBoxMin(&low);
    single->GetLocalBoundingBoxMax(&high);
    EXPECT_EQ(low, D3DXVECTOR3(-2, -2, 0));
    EXPECT_EQ(high, D3DXVECTOR3(2, 2, 1)) << "local bounds over both meshes";
    single->PlayMeshAnimation(0, 100, 0, 1, -1, false);
    EXPECT_FALSE(single->GetMeshTrack().IsPlaying()) << "one mesh frame never plays";

    GeomObject* morph = MakeMorph("Morph");
    ASSERT_EQ(morph->GetNumMeshes(), 1u);
    ASSERT_EQ(morph->GetMeshKeyFrames().size(), 3u);
    EXPECT_EQ(morph->GetMeshTrack().FrameTimes(), (std::vector<float>{0.0f, 0.1f, 0.2f}));
    ManualClock clock;
    morph->SetMeshAnimationClock(&clock);

    // Arguments are in milliseconds: start, end, then the position the clock starts from.
    morph->PlayMeshAnimation(100, 100, 0, 1, -1, false);
    EXPECT_FALSE(morph->GetMeshTrack().IsPlaying()) << "start >= end does nothing";
    // The flag is set by hand beforehand, so the assertion below shows that starting play clears
    // it.
    morph->SetTransformValid(true);
    morph->PlayMeshAnimation(0, 200, 50, 1, -1, false);
    ASSERT_TRUE(morph->GetMeshTrack().IsPlaying());
    EXPECT_FALSE(morph->IsTransformValid()) << "an animated object is no longer static";
    EXPECT_TRUE(morph->GetMesh(0)->GetVertexBuffer()->GetUsage() & D3DUSAGE_DYNAMIC);

    // Clock 0 plus position 50 ms gives 0.05 s, halfway from frame 0 to 1: x = (-5 + -6) / 2 =
    // -5.5. At clock 0.1 it is 0.15 s, halfway from -6 to -7, so -6.5.
    morph->UpdateAnimation();
    EXPECT_NEAR(FirstVertexX(morph->GetMesh(0)), -5.5f, 1e-5f) << "halfway between the squares of 10 and 12";
    clock.Set(0.1);
    morph->UpdateAnimation();
    EXPECT_NEAR(FirstVertexX(morph->GetMesh(0)), -6.5f, 1e-5f) << "halfway between 12 and 14";

    // Clock 0.05 would give 0.1 s, exactly frame 1 (x = -6), but with the flag set the meshes keep
    // -6.5.
    morph->SetTransformValid(true);
    clock.Set(0.05);
    morph->UpdateAnimation();
    EXPECT_NEAR(FirstVertexX(morph->GetMesh(0)), -6.5f, 1e-5f) << "a static object's meshes stay";
}

TEST_F(GeomObjectTest, BadMeshFramesKeepWhatCanBeRead)
{
    // 100 bytes do not match four vertices of the mesh's format, so this mesh is refused.
    ScenePack::Mesh broken = SquareMesh(2, 0, "");
    broken.mutable_vertices()->resize(100);

    const struct
    {
        const char* rule;
        std::vector<std::vector<ScenePack::Mesh>> frames;
        std::vector<int> times;
        unsigned meshes;
        std::size_t keyframes;
        const char* logged;
    } cases[] = {
        {"a refused mesh of frame 0 leaves the others", {{broken, SquareMesh(3, 0, "")}}, {0}, 1, 0, "mesh refused"},
        {"a refused keyframe mesh leaves no keyframes",
         {{SquareMesh(3, 0, "")}, {SquareMesh(3, 0, "")}, {broken}},
         {0, 100, 200},
         1,
         0,
         "mesh refused"},
        {"equal frame times keep frame 0 only",
         {{SquareMesh(3, 0, "")}, {SquareMesh(4, 0, "")}},
         {100, 100},
         1,
         0,
         "mesh frame 1 does not come after the one before"},
        {"falling frame times keep frame 0 only",
         {{SquareMesh(3, 0, "")}, {SquareMesh(4, 0, "")}, {SquareMesh(5, 0, "")}},
         {0, 100, 50},
         1,
         0,
         "mesh frame 2 does not come after the one before"},
        {"no mesh frame: no meshes", {}, {}, 0, 0, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row gets its own name because the scene refuses duplicate names.
        ScenePack::GeomObject message = GeomMessage("Bad" + std::to_string(n++), D3DXVECTOR3(0, 0, 0), {});
        for (std::size_t f = 0; f < c.frames.size(); ++f)
            AddMeshFrame(message, c.times[f], c.frames[f]);
        LogWatch log;
        GeomObject* object = Make(message);
        EXPECT_EQ(object->GetNumMeshes(), c.meshes) << c.rule;
        EXPECT_EQ(object->GetMeshKeyFrames().size(), c.keyframes) << c.rule;
        // No row keeps keyframes, so no frame times reach the track.
        EXPECT_TRUE(object->GetMeshTrack().FrameTimes().empty()) << c.rule;
        EXPECT_TRUE(log.Contains(c.logged)) << c.rule << "\n" << log.Text();
        if (c.meshes) {
            EXPECT_EQ(object->GetMesh(0)->GetIndexInOwner(), 0u) << c.rule << ": mesh i is part i";
            EXPECT_EQ(object->GetMesh(0)->GetOwner(), object) << c.rule;
        }
        // Playing must stay off and UpdateAnimation must cope with objects that have no keyframes.
        object->PlayMeshAnimation(0, 100, 0, 1, -1, false);
        EXPECT_FALSE(object->GetMeshTrack().IsPlaying()) << c.rule;
        object->UpdateAnimation();
    }
}

TEST_F(GeomObjectTest, PartsAreMadeInAscendingOrderOnePerMesh)
{
    GeomObject* object = Make(GeomMessage("Parts", D3DXVECTOR3(0, 0, 0), {SquareMesh(1, 0, ""), SquareMesh(2, 0, "")}));
    EXPECT_EQ(object->GetPartCount(), 2u);
    // Parts are made in ascending order: before part 0 exists, part 1 is out of reach.
    EXPECT_EQ(object->GetPart(1), nullptr) << "more than one past the parts made";
    RenderQueueObjectPart* first = object->GetPart(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(object->GetPart(0), first) << "asked again, the same part";
    ASSERT_NE(object->GetPart(1), nullptr);
    EXPECT_EQ(object->GetPart(2), nullptr) << "beyond the meshes";
    // The opaque group number the first part is given.
    EXPECT_EQ(first->GetGroup(), 100000) << "opaque parts start in the first opaque group";

    GeomObject root("Root");
    EXPECT_EQ(root.GetPartCount(), 0u);
    EXPECT_EQ(root.GetPart(0), nullptr) << "an object without meshes has no parts";
}

TEST_F(GeomObjectTest, BoundsRaysAndOverlayDetailsCoverEveryMesh)
{
    // Gives mesh 0 a material for the details check below.
    m_Scene.AddBlankMaterial("Plain");
    GeomObject* parent =
        Make(GeomMessage("Parent", D3DXVECTOR3(10, 0, 0), {SquareMesh(2, 0, "Plain"), SquareMesh(4, 3, "")}));
    GeomObject* child = Make(GeomMessage("Child", D3DXVECTOR3(0, 20, 0), {SquareMesh(2, 0, "")}));
    GeomObject* empty = Make(GeomMessage("Empty", D3DXVECTOR3(0, 0, 0), {}));
    parent->AddChild(child);
    parent->AddChild(empty);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The parent's world is updated first, because the child's world is built from it.
    parent->UpdateTransform(identity);
    child->UpdateTransform(parent->GetWorldMatrix());

    D3DXVECTOR3 low, high;
    parent->GetBoundingBoxMin(&low, false);
    parent->GetBoundingBoxMax(&high, false);
    // The parent sits at x = 10. Squares of 2 and 4 at z 0 and 3 span x 8 to 12, y -2 to 2 and z 0
    // to 3. The child, 20 up in the parent's frame, stretches y to 21.
    EXPECT_EQ(low, D3DXVECTOR3(8, -2, 0)) << "both meshes, placed by the world matrix";
    EXPECT_EQ(high, D3DXVECTOR3(12, 2, 3));
    EXPECT_EQ(*parent->GetBoundingBoxMax(&high, true), D3DXVECTOR3(12, 21, 3)) << "with the geometry children";
    empty->GetBoundingBoxMin(&low, true);
    empty->GetBoundingBoxMax(&high, true);
    EXPECT_EQ(low, D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX)) << "no meshes: the start values";
    EXPECT_EQ(high, D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX));

    D3DXVECTOR3 hit(-1, -1, -1);
    EXPECT_TRUE(parent->IntersectRay(&hit, D3DXVECTOR3(10.5f, 0.5f, 10), D3DXVECTOR3(0, 0, -1)));
    EXPECT_EQ(hit, D3DXVECTOR3(10.5f, 0.5f, 3)) << "the nearer of the two meshes";
    // The ray points away from both meshes yet still hits z = 0, the hit nearest its origin.
    EXPECT_TRUE(parent->IntersectRay(&hit, D3DXVECTOR3(10.5f, 0.5f, -10), D3DXVECTOR3(0, 0, -1)));
    EXPECT_EQ(hit, D3DXVECTOR3(10.5f, 0.5f, 0)) << "the whole line counts, nearest to the origin";
    EXPECT_FALSE(parent->IntersectRay(&hit, D3DXVECTOR3(50, 0, 10), D3DXVECTOR3(0, 0, -1)));

    // Each square has 4 vertices and 2 triangles; two squares give 8 and 4.
    EXPECT_EQ(parent->GetVertexCount(), 8u);
    EXPECT_EQ(parent->GetFaceCount(), 4u);
    EXPECT_EQ(parent->GetInfoPosition()[0], 10.0f);
    ASSERT_EQ(parent->GetMeshCount(), 2u);
    const ISelectableObject::MeshDetails details = parent->GetMeshDetails(0);
    EXPECT_EQ(details.faces, 2u);
    EXPECT_EQ(details.vertices, 4u);
    EXPECT_EQ(details.fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_FALSE(details.skinned);
    ASSERT_TRUE(details.hasMaterial);
    EXPECT_EQ(details.material.name, "Plain");
    EXPECT_EQ(parent->GetParentName(), nullptr) << "no parent, no name";
    EXPECT_EQ(*child->GetParentName(), "Parent");
    // Child item 0 is the first child, so the toggle set on the parent reaches the child.
    child->SetToggleFlag(false);
    parent->SetChildItemToggle(0, true);
    EXPECT_TRUE(child->GetToggleFlag()) << "the child items are the children";
    parent->SetDisplayFlags(0x3F);
    EXPECT_EQ(parent->GetDisplayFlags(), 0x3Fu);
    parent->HideAllDebugShapes();
    EXPECT_EQ(parent->GetDisplayFlags(), 0u);
}

TEST_F(GeomObjectTest, SetVisibleReachesGeometryBelowButNotLightsOrCameras)
{
    GeomObject root("Root");
    GeomObject* child = Make(GeomMessage("Child", D3DXVECTOR3(0, 0, 0), {}));
    GeomObject* grandchild = Make(GeomMessage("Grandchild", D3DXVECTOR3(0, 0, 0), {}));
    GeomObject* underLight = Make(GeomMessage("UnderLight", D3DXVECTOR3(0, 0, 0), {}));
    Light light(PointLightMessage("Lamp", D3DXVECTOR3(0, 0, 0), 10));
    Camera camera("Eye");
    root.AddChild(child);
    child->AddChild(grandchild);
    root.AddChild(&light);
    light.AddChild(underLight);
    child->AddChild(&camera);

    // The second argument chooses whether the change walks down the tree.
    root.SetVisible(false, false);
    EXPECT_FALSE(root.IsVisible());
    EXPECT_TRUE(child->IsVisible()) << "not recursive: the children stay";

    root.SetVisible(false, true);
    EXPECT_FALSE(child->IsVisible());
    EXPECT_FALSE(grandchild->IsVisible()) << "geometry below geometry";
    EXPECT_TRUE(underLight->IsVisible()) << "the walk does not pass through a light";
    EXPECT_TRUE(light.IsVisible());
    EXPECT_TRUE(camera.IsVisible());

    root.SetVisible(true, true);
    EXPECT_TRUE(grandchild->IsVisible());
    // The stack light and camera are detached before they are destroyed, since root outlives them.
    root.RemoveChild(&light);
    child->RemoveChild(&camera);
}

class GeomCloneTest : public GeomObjectTest
{
protected:
    // The tree is Root, then Box at (1, 2, 3) with a Red and a Ground mesh, then Lid and the Lamp
    // under Box.
    GeomCloneTest()
    {
        m_Scene.AddBlankMaterial("Red");
        m_Scene.AddBlankMaterial("Ground");
        m_pBox = Make(GeomMessage("Box", D3DXVECTOR3(1, 2, 3), {SquareMesh(2, 0, "Red"), SquareMesh(4, 0, "Ground")}));
        m_pLid = Make(GeomMessage("Lid", D3DXVECTOR3(0, 0, 1), {SquareMesh(1, 0, "Red")}));
        m_Root.AddChild(m_pBox);
        m_pBox->AddChild(m_pLid);
        m_pBox->AddChild(&m_Lamp);
    }
    // The lamp is a member destroyed with the fixture, so it is taken off the box first.
    ~GeomCloneTest() override { m_pBox->RemoveChild(&m_Lamp); }

    GeomObject m_Root{"Root"};
    Light m_Lamp{PointLightMessage("Lamp", D3DXVECTOR3(0, 0, 0), 10)};
    GeomObject* m_pBox;
    GeomObject* m_pLid;
};

TEST_F(GeomCloneTest, AttachedRecursiveClonesJoinTheSceneWithSuffixMaterials)
{
    // The second call below differs only in the fifth argument, and its meshes get their own
    // vertex buffer.
    GeomObject* clone = m_pBox->Clone("_a", &m_Scene, nullptr, false, false, true, true);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), "Box_a");
    EXPECT_EQ(clone->GetParent(), &m_Root) << "a null new parent: the source's parent";
    EXPECT_EQ(m_Scene.FindObject("Box_a", Object::TypeGeometry), clone);
    EXPECT_EQ(clone->GetLocalMatrix()._41, 1.0f) << "the node is copied";

    ASSERT_EQ(clone->GetChildCount(), 1) << "the light below is not a geometry object and is not cloned";
    GeomObject* lid = static_cast<GeomObject*>(m_Scene.FindObject("Lid_a", Object::TypeGeometry));
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(clone->GetChild(0), lid) << "children are cloned under the clone";

    ASSERT_EQ(clone->GetNumMeshes(), 2u);
    Material* redA = m_Scene.FindMaterial("Red_a");
    ASSERT_NE(redA, nullptr);
    EXPECT_EQ(clone->GetMesh(0)->GetMaterial(), redA);
    EXPECT_EQ(clone->GetMesh(1)->GetMaterial(), m_Scene.FindMaterial("Ground_a"));
    EXPECT_EQ(lid->GetMesh(0)->GetMaterial(), redA) << "clones with one suffix share their materials";
    // Only the suffix materials are stored, in the order they were first needed. The lid's clone
    // reuses Red_a and adds none.
    EXPECT_EQ(m_Scene.MaterialNamesStored(), (std::vector<std::string>{"Red_a", "Ground_a"}));
    EXPECT_EQ(m_pBox->GetMesh(0)->GetMaterial(), m_Scene.FindMaterial("Red")) << "the source keeps its own";

    EXPECT_EQ(clone->GetMesh(0)->GetOwner(), clone);
    EXPECT_EQ(clone->GetMesh(1)->GetIndexInOwner(), 1u);
    EXPECT_EQ(clone->GetMesh(0)->GetVertexBuffer(), m_pBox->GetMesh(0)->GetVertexBuffer())
        << "without deep meshes the vertex buffer is shared";

    LogWatch log;
    // Box_a already exists, so the scene refuses this clone while it stays under Root beside Box
    // and the first clone, three children in all.
    GeomObject* second = m_pBox->Clone("_a", &m_Scene, nullptr, false, true, true, true);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(log.Contains("Test scene: object \"Box_a\" already exists")) << log.Text();
    EXPECT_EQ(second->GetParent(), &m_Root) << "refused by the scene, still attached";
    EXPECT_EQ(m_Root.GetChildCount(), 3);
    EXPECT_EQ(second->GetMesh(0)->GetMaterial(), redA) << "the suffix material is found again";
    EXPECT_EQ(m_Scene.MaterialNamesStored().size(), 2u);
    EXPECT_NE(second->GetMesh(0)->GetVertexBuffer(), m_pBox->GetMesh(0)->GetVertexBuffer())
        << "deep meshes have their own vertex buffer";
    // Neither the second clone nor its child is the scene's.
    GeomObject* secondLid = static_cast<GeomObject*>(second->GetChild(0));
    // The scene does not own this clone or its lid, so the clone is detached and both are deleted
    // here.
    m_Root.RemoveChild(second);
    delete secondLid;
    delete second;
}

TEST_F(GeomCloneTest, ClonesWithoutAttachStayBesideTheSource)
{
    // Without attach, the new parent argument is ignored and the copy sits under the source's
    // parent.
    GeomObject* loose = m_pLid->Clone("_b", &m_Scene, &m_Root, false, false, false, false);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->GetParent(), m_pBox) << "the copy joins the source's parent, whatever the new parent";
    EXPECT_EQ(m_Scene.FindObject("Lid_b", Object::TypeObject), nullptr) << "only attached clones join the scene";
    EXPECT_EQ(loose->GetMesh(0)->GetMaterial(), m_Scene.FindMaterial("Red_b"));
    m_pBox->RemoveChild(loose);
    delete loose;

    GeomObject* moved = m_pLid->Clone("_c", nullptr, &m_Root, false, false, true, false);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetParent(), &m_Root) << "attach moves it under the new parent";
    EXPECT_EQ(moved->GetMesh(0)->GetMaterial(), m_pLid->GetMesh(0)->GetMaterial())
        << "without a scene the meshes keep their materials";
    m_Root.RemoveChild(moved);
    delete moved;

    LogWatch log;
    // Root has no parent, so Clone returns null and logs why.
    EXPECT_EQ(m_Root.Clone("_d", &m_Scene, nullptr, false, false, true, true), nullptr);
    EXPECT_TRUE(log.Contains("GeomObject::Clone: \"Root\" has no parent; not cloned")) << log.Text();
}
} // namespace
