// Our stand-in night scene as the player loads it: "Ostrevane.SSS" and "Space.SSS" into one
// scene and "Planets.SSS" into another, with the real Scene. Every object the scene's feature
// set-ups look for by name is there with what its set-up needs, and the materials that set-ups
// turn to skinning effects (the skeletons' bodies', the posed dog's) are not worn by the heads
// or the boats; drawn from "MainCamera01" through the render queue on the Wine device, the
// picture (saved as "standin_scene.png" beside the test program) shows the night sky, the
// ground, the house, the pond and the firs where the scene's description puts them. With the
// characters' pack "Units.sss" loaded over it, the shadow camera frames the characters' poses
// and paths, and the swing hangs in the open from a bar over its riders' grip.
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/MainStorage.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SceneMaterialLink.h"
#include "Engine/ScenePackReader.h"
#include "GeomObjectSurface.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "RegularNet.h"
#include "SceneTarget.h"
#include "SceneTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
constexpr UINT kWidth = 320;
constexpr UINT kHeight = 180;
// Magenta: any pixel left in the clear colour means nothing was drawn there.
constexpr D3DCOLOR kClear = 0xFFFF00FF;

int Channel(std::uint32_t pixel, int index)
{
    return static_cast<int>((pixel >> (8 * index)) & 0xFF);
}
int Red(std::uint32_t pixel)
{
    return Channel(pixel, 2);
}
int Green(std::uint32_t pixel)
{
    return Channel(pixel, 1);
}
int Blue(std::uint32_t pixel)
{
    return Channel(pixel, 0);
}
int Brightness(std::uint32_t pixel)
{
    return Red(pixel) + Green(pixel) + Blue(pixel);
}

Material* FirstMaterial(GeomObject* object)
{
    return object && object->GetNumMeshes() > 0 ? object->GetMesh(0)->GetMaterial() : nullptr;
}

std::size_t MapFrames(Material* material, int slot)
{
    Map* map = material ? material->GetEffect().GetMap(slot) : nullptr;
    return map ? map->GetFrames().size() : 0;
}

std::vector<std::string> Matching(Scene& scene, const std::string& expression)
{
    std::vector<std::string> names;
    scene.ForEachObjectMatching(expression, [&](Object* object) { names.push_back(object->GetName()); });
    return names;
}

struct Box
{
    D3DXVECTOR3 low, high;
};

// The object's bounds in the world, with its children's or without.
Box Bounds(GeomObject* object, bool children)
{
    Box box;
    object->GetBoundingBoxMin(&box.low, children);
    object->GetBoundingBoxMax(&box.high, children);
    return box;
}

// The largest distance from the mesh's vertical middle line of its vertices up to a height
// (from its lowest vertex up) and above it.
std::pair<float, float> HalfWidthsBelowAndAbove(const Mesh& mesh, float height)
{
    const std::vector<BYTE>& bytes = mesh.GetVertices();
    float bottom = 1e30f;
    for (std::size_t at = 0; at + 12 <= bytes.size(); at += mesh.GetStride()) {
        float position[3];
        std::memcpy(position, &bytes[at], sizeof position);
        bottom = std::min(bottom, position[2]);
    }
    std::pair<float, float> widths{0.0f, 0.0f};
    for (std::size_t at = 0; at + 12 <= bytes.size(); at += mesh.GetStride()) {
        float position[3];
        std::memcpy(position, &bytes[at], sizeof position);
        const float across = std::sqrt(position[0] * position[0] + position[1] * position[1]);
        float& width = position[2] - bottom <= height ? widths.first : widths.second;
        width = std::max(width, across);
    }
    return widths;
}

// The three packs loaded as the scene build loads them; the moon stays in its own scene here.
class StandInScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMaterialScene(&m_Link);
        const LogWatch log;
        m_pMain.reset(new Scene(&m_Device));
        m_pPlanets.reset(new Scene(&m_Device));
        ASSERT_TRUE(m_pMain->LoadScene("Ostrevane.SSS", nullptr));
        ASSERT_TRUE(m_pMain->LoadScene("Space.SSS", nullptr));
        ASSERT_TRUE(m_pPlanets->LoadScene("Planets.SSS", nullptr));
        m_LoadMessages = log.Messages();
    }
    void TearDown() override
    {
        m_pMain.reset();
        m_pPlanets.reset();
        SetMaterialScene(nullptr);
        DeviceStateManager::Instance().SetLightManager(nullptr);
    }

    RecordingDevice& m_Device = BindSceneTestDevice();
    SceneMaterialLink m_Link;
    std::unique_ptr<Scene> m_pMain;
    std::unique_ptr<Scene> m_pPlanets;
    std::vector<std::string> m_LoadMessages;
};

TEST_F(StandInScene, HoldsEveryNamedObjectWithWhatItsSetUpNeeds)
{
    for (const std::string& message : m_LoadMessages)
        ADD_FAILURE() << "loading logged: " << message;
    Scene& scene = *m_pMain;
    ASSERT_NE(scene.GetCamera(), nullptr);
    EXPECT_EQ(scene.GetCamera()->GetName(), "MainCamera01") << "the scene renders from the main camera first";

    using Check = std::function<bool(GeomObject*)>;
    const Check any = [](GeomObject*) { return true; };
    const Check withMesh = [](GeomObject* object) { return object->GetNumMeshes() > 0; };
    const auto hasMap = [](int slot) {
        return [slot](GeomObject* object) {
            Material* material = FirstMaterial(object);
            return material && material->HasMap(slot);
        };
    };
    const Check flat = [](GeomObject* object) {
        D3DXVECTOR3 low, high;
        object->GetBoundingBoxMin(&low, false);
        object->GetBoundingBoxMax(&high, false);
        return object->GetNumMeshes() == 1 && high.z - low.z < 1e-4f;
    };
    const Check waterFormat = [](GeomObject* object) {
        return object->GetMesh(0)->GetVertexFormat() == (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    };
    const Check leavesLayout = [](GeomObject* object) {
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
            if (object->GetMesh(i)->GetStride() != 40)
                return false;
        return object->GetNumMeshes() > 0;
    };
    // Skinned to its armature (the first bone) and its head: blend weights on every vertex, both
    // bones named.
    const auto skinnedTo = [](GeomObject* object, const std::string& rig, const std::string& head) {
        if (!object || object->GetNumMeshes() != 1)
            return false;
        const Mesh* mesh = object->GetMesh(0);
        bool withHead = false;
        for (UINT b = 0; b < mesh->GetBoneCount(); ++b)
            withHead = withHead || mesh->GetBoneRef(b).name == head;
        return mesh->GetBoneData().size() == mesh->GetVertexCount() && mesh->GetBoneCount() >= 2 &&
               mesh->GetBoneRef(0).name == rig && withHead;
    };
    const Check riseAnimation = [](GeomObject* object) {
        // Idle in frames 0 to 80, the rise up to frame 200 (30 frames a second).
        return object->GetFrameTimes().size() >= 3 && object->GetFrameTimes().back() >= 200.0f / 30.0f - 0.01f;
    };
    const Check wingBeat = [](GeomObject* object) { return object->GetMeshKeyFrames().size() >= 30; };
    const Check oneMesh = [](GeomObject* object) { return object->GetNumMeshes() == 1; };
    const Check barkingJaw = [](GeomObject* object) {
        // The barks fall on frames 420, 436 and 452 (30 frames a second).
        return object->GetFrameTimes().size() >= 3 && object->GetFrameTimes().back() >= 452.0f / 30.0f - 0.01f;
    };

    const struct
    {
        const char* name;
        const char* need;
        Check check;
    } objects[] = {
        {"Camera_dummy01_01", "a look-at dummy of the director's first camera", any},
        {"Camera_dummy01_06", "a look-at dummy of the director's sixth camera", any},
        {"Dummy_FallingStar_center01", "the falling star's centre", any},
        {"Space01", "a milky-way backdrop", withMesh},
        {"Space02", "a milky-way backdrop", withMesh},
        {"Space03", "a milky-way backdrop", withMesh},
        {"Skygradient01", "the sky dome", withMesh},
        {"Landscape02", "the landscape backdrop", withMesh},
        {"SnowBack01", "a snow backdrop with an Alpha map on its first mesh", hasMap(MapAlpha)},
        {"SnowBack02", "a snow backdrop with an Alpha map on its first mesh", hasMap(MapAlpha)},
        {"Water01", "the pond: one flat mesh", flat},
        {"Water01", "the pond: position, normal and one texture set", waterFormat},
        {"Water01", "the pond: a Diffuse map", hasMap(MapDiffuse)},
        {"Pond_stones01", "an under-water object with a Bump map", hasMap(MapBump)},
        {"Pond_reeds01", "an above-water object with an Environment map", hasMap(MapEnvironment)},
        {"Boat01", "the boat", withMesh},
        {"Boat02", "the second boat", withMesh},
        {"Grass_Surface01", "the grass surface: one mesh with a Light map", hasMap(MapLight)},
        {"Grass_Surface01", "the grass surface: one mesh with a Light map", oneMesh},
        {"Grass_Sample01", "the grass sample: one mesh with a DiffuseAlpha map", hasMap(MapDiffuseAlpha)},
        {"Grass_Sample01", "the grass sample: one mesh with a DiffuseAlpha map", oneMesh},
        {"bb_Smoke1_1", "a smoke plume", withMesh},
        {"bb_Smoke1_2", "a smoke plume", withMesh},
        {"bb_Smoke 3", "a smoke plume", withMesh},
        {"bb_Candle_flame01", "a flame with a DiffuseAlpha map", hasMap(MapDiffuseAlpha)},
        {"bb_Torch_flame01", "a flame with a DiffuseAlpha map", hasMap(MapDiffuseAlpha)},
        {"Bonfire_fire01", "a flame with a DiffuseAlpha map", hasMap(MapDiffuseAlpha)},
        {"Lamp03_glass", "a lamp with two glass materials", withMesh},
        {"Web01_Elements01", "a cobweb of the additive pass", withMesh},
        {"Landscape_shadow01", "the ground's shadow receiver, light-mapped", hasMap(MapLight)},
        {"House01_shadow01", "the house's shadow receiver, light-mapped", hasMap(MapLight)},
        {"Shadow_Box01", "a shadow volume", withMesh},
        {"Shadow_box02", "a shadow volume", withMesh},
        {"Bird01", "the template bat: a wing beat of 30 mesh frames or more", wingBeat},
        {"Bird01", "the template bat: body and wings in an alpha material", hasMap(MapDiffuseAlpha)},
        {"Rope01", "the rope the characters swing", withMesh},
        {"Rope02", "the hanging rope", withMesh},
        {"Tombstone004", "the third skeleton's stone", withMesh},
        {"Bush01", "the bush of the leaves list: leaves meshes of 40-byte vertices", leavesLayout},
        {"Dummy_Dog_stand", "the dummy the dog's sound follows", any},
        {"Dog_stand", "the dog, seen when it barks", withMesh},
        {"Dog_standJaw", "the dog's jaw: an animation of 452 frames or more", barkingJaw},
    };
    for (const auto& entry : objects) {
        GeomObject* object = scene.FindGeomObject(entry.name);
        EXPECT_TRUE(object && entry.check(object)) << entry.name << ": " << entry.need;
    }
    for (int n = 1; n <= 7; ++n) {
        GeomObject* fir = scene.FindGeomObject("Fir0" + std::to_string(n));
        EXPECT_TRUE(fir && leavesLayout(fir)) << "Fir0" << n << ": leaves meshes of 40-byte vertices";
    }
    for (int n = 1; n <= 5; ++n) {
        const std::string name = "Skeleton0" + std::to_string(n);
        GeomObject* skin = scene.FindGeomObject(name);
        GeomObject* rig = scene.FindGeomObject(name + "_metarig");
        const std::string head = "Unit_skeleton0" + std::to_string(n) + (n == 2 ? "_ Head" : "_Head");
        EXPECT_TRUE(skinnedTo(skin, name + "_metarig", head)) << name << ": a mesh skinned to its armature and head";
        EXPECT_TRUE(rig && riseAnimation(rig)) << name << "_metarig: idle and rise frames";
        if (skin && rig) {
            EXPECT_EQ(*skin->GetPosition(), *rig->GetPosition()) << name << ": modelled on its buried armature";
            EXPECT_EQ(skin->GetParent(), rig) << name << ": carried by its armature";
        }
        EXPECT_EQ(Matching(scene, "Unit_skeleton0" + std::to_string(n) + "_ ?Head").size(), 1u) << name << "'s head";
    }

    // The one moon is the placed "PLANET_Moon" of the planets' pack: no fixed disc stands in the sky.
    EXPECT_EQ(scene.FindGeomObject("Moon01"), nullptr);

    // Cameras of the director, the animated camera and the shadow camera.
    for (int n = 1; n <= 6; ++n)
        EXPECT_NE(scene.FindCamera("Camera_d01_0" + std::to_string(n)), nullptr) << n;
    Camera* tour = scene.FindCamera("Camera_t02_10_01");
    ASSERT_NE(tour, nullptr);
    EXPECT_GT(tour->GetFrameTimes().size(), 1u) << "the animated camera moves";
    EXPECT_NE(scene.FindCamera("Cam_shadow01"), nullptr);

    // The falling star hangs below its dummy, which hangs below the centre.
    GeomObject* star = scene.FindGeomObject("FallingStar01");
    ASSERT_NE(star, nullptr);
    ASSERT_NE(star->GetParent(), nullptr);
    EXPECT_EQ(star->GetParent()->GetName(), "Dummy_FallingStar01");
    ASSERT_NE(star->GetParent()->GetParent(), nullptr);
    EXPECT_EQ(star->GetParent()->GetParent()->GetName(), "Dummy_FallingStar_center01");

    // The metre of the positional sound.
    Object* first = scene.FindObject("Dummy_meter01", Object::TypeObject);
    Object* second = scene.FindObject("Dummy_meter02", Object::TypeObject);
    ASSERT_TRUE(first && second);
    const D3DXVECTOR3 apart = *second->GetPosition() - *first->GetPosition();
    EXPECT_NEAR(D3DXVec3Length(&apart), 1.0f, 1e-4f);

    // A directional moon light and nine or more point lights.
    int directional = 0, point = 0;
    for (Light* light : scene.GetLights()) {
        directional += light->GetLight().Type == D3DLIGHT_DIRECTIONAL;
        point += light->GetLight().Type == D3DLIGHT_POINT;
    }
    EXPECT_GE(directional, 1);
    EXPECT_GE(point, 9);

    // Halos, each with a material of its own; flames with a DiffuseAlpha frame animation.
    const std::vector<std::string> halos = Matching(scene, "bb2?_Halo.*");
    std::set<Material*> haloMaterials;
    for (const std::string& name : halos)
        haloMaterials.insert(FirstMaterial(scene.FindGeomObject(name)));
    EXPECT_GE(halos.size(), 2u);
    EXPECT_EQ(haloMaterials.size(), halos.size()) << "one material a halo";
    EXPECT_EQ(haloMaterials.count(nullptr), 0u);
    const std::vector<std::string> flames = Matching(scene, "(bb_(Candle|Brazier|Torch)_flame|Bonfire_fire).*");
    EXPECT_GE(flames.size(), 1u);
    for (const std::string& name : flames)
        EXPECT_GE(MapFrames(FirstMaterial(scene.FindGeomObject(name)), MapDiffuseAlpha), 2u) << name;

    // One of each: the mirror and the water-clip object of the water set-up.
    EXPECT_GE(Matching(scene, ".*mirror").size(), 1u);
    EXPECT_GE(Matching(scene, ".*_waterclip.*").size(), 1u);

    // Materials the material set-ups look for by name.
    EXPECT_GE(MapFrames(scene.FindMaterial("Redstar 01"), MapDiffuse), 2u) << "the red star's framed Diffuse map";
    for (const char* kind : {".*Metal_lm_.*", ".*Plastic_.*", ".*Metalenv_.*", ".*glow.*"}) {
        int withBump = 0;
        scene.ForEachMaterialMatching(kind, [&](Material* material) { withBump += material->HasMap(MapBump); });
        EXPECT_GE(withBump, 1) << kind << " with a Bump map";
    }
    for (const char* kind : {"Silver.*", "Gold.*", "Paint.*"}) {
        int count = 0;
        scene.ForEachMaterialMatching(kind, [&](Material*) { ++count; });
        EXPECT_GE(count, 1) << kind;
    }
    for (const char* glass : {"Lamp_glass 01", "Lamp_glass 02", "Lamp_glass 03"})
        EXPECT_NE(scene.FindMaterial(glass), nullptr) << glass;

    // The sky body of the planet scene, drawn with a Diffuse map.
    GeomObject* moon = m_pPlanets->FindGeomObject("PLANET_Moon");
    ASSERT_NE(moon, nullptr);
    EXPECT_TRUE(hasMap(MapDiffuse)(moon));
}

// The skeletons' set-up gives the material of each body a skinning effect and the characters'
// scripts give the posed dog's materials one; a mesh drawn unskinned in such a material would go
// through the skinning effect without bones. So the bodies' material is worn by the bodies alone
// (not by the heads above them), and the boats wear none of the dog's.
TEST_F(StandInScene, MaterialsTurnedToSkinningEffectsAreNotWornByUnskinnedMeshes)
{
    Scene& scene = *m_pMain;
    const auto materialsOf = [&scene](const std::string& name) {
        std::set<Material*> materials;
        if (GeomObject* object = scene.FindGeomObject(name))
            for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
                materials.insert(object->GetMesh(i)->GetMaterial());
        return materials;
    };
    std::set<Material*> bodies;
    for (const std::string& name : Matching(scene, "Skeleton0\\d"))
        for (Material* material : materialsOf(name))
            bodies.insert(material);
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies.count(nullptr), 0u);
    for (const std::string& name : Matching(scene, ".*"))
        for (Material* material : materialsOf(name))
            EXPECT_TRUE(bodies.count(material) == 0 || std::regex_match(name, std::regex("Skeleton0\\d")))
                << name << " wears " << material->name << ", a skeleton body's material";

    const std::set<Material*> dog = materialsOf("Dog_stand");
    ASSERT_FALSE(dog.empty());
    for (const char* boat : {"Boat01", "Boat02"}) {
        const std::set<Material*> worn = materialsOf(boat);
        ASSERT_FALSE(worn.empty()) << boat;
        for (Material* material : worn)
            EXPECT_EQ(dog.count(material), 0u) << boat << " wears the dog's " << material->name;
    }
}

// Each skeleton lies in its grave through the idle frames (0 to 80), its armature still and its
// whole body under the ground; it climbs out during its rise to stand on the ground, and by the
// frame the skeletons' set-up ends its rise on it lies again as in the idle frames, so that the
// idle loop that follows goes on without a jump. Its body hangs bones of a skeleton: arms and
// legs in two bones each, besides the armature, spine, chest and head.
TEST_F(StandInScene, SkeletonsLieBuriedClimbOutAndLieDownAgainByTheEndOfTheirRise)
{
    m_pMain->GetRoot()->Update();
    ScenePack::Scene pack;
    ASSERT_TRUE(ParseScenePack("Ostrevane.SSS", pack));
    const int riseEnds[5] = {160, 180, 200, 200, 200};
    for (int n = 1; n <= 5; ++n) {
        const std::string name = "Skeleton0" + std::to_string(n);
        GeomObject* skin = m_pMain->FindGeomObject(name);
        ASSERT_NE(skin, nullptr) << name;
        ASSERT_EQ(skin->GetNumMeshes(), 1u) << name;
        Object* rig = skin->GetParent();
        ASSERT_NE(rig, nullptr) << name;
        std::set<std::string> bones;
        for (UINT b = 0; b < skin->GetMesh(0)->GetBoneCount(); ++b)
            bones.insert(skin->GetMesh(0)->GetBoneRef(b).name);
        for (const char* part : {"_metarig", "_spine", "_chest", "_upperarm_l", "_forearm_l", "_upperarm_r",
                                 "_forearm_r", "_thigh_l", "_shin_l", "_thigh_r", "_shin_r"})
            EXPECT_EQ(bones.count(name + part), 1u) << name << part;
        EXPECT_LT(Bounds(skin, false).high.z, 0.0f) << name << ": buried whole in its first frame";

        // The face (the dark of the eye sockets, the texture's second column) looks where the
        // head bone's +Y looks, which the heads' turning turns to the camera: to the body's front.
        Object* head =
            m_pMain->FindObject("Unit_skeleton0" + std::to_string(n) + (n == 2 ? "_ Head" : "_Head"), Object::TypeObject);
        ASSERT_NE(head, nullptr) << name;
        const Mesh& mesh = *skin->GetMesh(0);
        D3DXVECTOR3 sockets(0, 0, 0);
        int dark = 0;
        for (std::size_t at = 0; at + mesh.GetStride() <= mesh.GetVertices().size(); at += mesh.GetStride()) {
            float position[3], u = 0;
            std::memcpy(position, &mesh.GetVertices()[at], sizeof position);
            std::memcpy(&u, &mesh.GetVertices()[at + mesh.GetStride() - 8], sizeof u);
            if (u > 0.125f && u < 0.25f) {
                sockets += D3DXVECTOR3(position[0], position[1], position[2]);
                ++dark;
            }
        }
        ASSERT_GT(dark, 0) << name;
        sockets /= static_cast<float>(dark);
        D3DXVec3TransformCoord(&sockets, &sockets, &skin->GetWorldMatrix());
        const D3DXMATRIX& headWorld = head->GetWorldMatrix();
        const D3DXVECTOR3 headY(headWorld._21, headWorld._22, headWorld._23);
        const D3DXVECTOR3 toFace = sockets - *head->GetPosition();
        EXPECT_GT(D3DXVec3Dot(&toFace, &headY), 0.05f) << name << ": the face looks along the head's +Y";
        const D3DXMATRIX& rigWorld = rig->GetWorldMatrix();
        EXPECT_LT(headY.x * rigWorld._21 + headY.y * rigWorld._22 + headY.z * rigWorld._23, -0.9f)
            << name << ": the face looks to the body's front, the armature's -Y";

        const ScenePack::ObjectProperties* properties = nullptr;
        for (const ScenePack::GeomObject& object : pack.geomobject())
            if (object.object().name() == name + "_metarig")
                properties = &object.object();
        ASSERT_NE(properties, nullptr) << name;
        ManualClock clock;
        Object armature(*properties);
        armature.SetAnimationClock(&clock);
        armature.PlayAnimation(0, static_cast<int>(200 * 1000.0f / 30.0f), 0.0f, 1.0f, 1, false, false);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        const auto heightAt = [&](int frame) {
            clock.Set(frame / 30.0 + 1e-4);
            armature.UpdateTransform(identity);
            return armature.GetLocalMatrix()._43;
        };
        const float buried = heightAt(0);
        EXPECT_LT(buried, -1.9f) << name;
        for (int frame = 10; frame <= 80; frame += 10)
            EXPECT_FLOAT_EQ(heightAt(frame), buried) << name << " at idle frame " << frame;
        float highest = buried;
        for (int frame = 80; frame <= riseEnds[n - 1]; frame += 2)
            highest = std::max(highest, heightAt(frame));
        EXPECT_NEAR(highest, 0.0f, 1e-3f) << name << " stands on the ground during its rise";
        EXPECT_NEAR(heightAt(riseEnds[n - 1]), buried, 1e-3f) << name << " lies again by frame " << riseEnds[n - 1];
    }
}

// Smoke rises from the top of a chimney that stands clear of the roof's ridge, every plume
// widening as it rises; the bonfire's smoke rises over the fire.
TEST_F(StandInScene, SmokeRisesWideningFromChimneysStandingClearOfTheRoof)
{
    m_pMain->GetRoot()->Update();
    GeomObject* roof = m_pMain->FindGeomObject("House01_roof");
    ASSERT_NE(roof, nullptr);
    const float ridge = Bounds(roof, false).high.z;
    const std::vector<std::string> chimneys = Matching(*m_pMain, "House01_chimney0\\d");
    EXPECT_GE(chimneys.size(), 1u);
    for (const std::string& chimney : chimneys) {
        const Box box = Bounds(m_pMain->FindGeomObject(chimney), true);
        EXPECT_GT(box.high.z, ridge + 1.0f) << chimney << " stands clear of the ridge";
        int plumes = 0;
        for (const std::string& plume : Matching(*m_pMain, "bb_Smoke.*")) {
            const D3DXVECTOR3 foot = *m_pMain->FindGeomObject(plume)->GetPosition();
            plumes += foot.x > box.low.x && foot.x < box.high.x && foot.y > box.low.y && foot.y < box.high.y &&
                      foot.z >= box.high.z - 0.01f && foot.z < box.high.z + 0.3f;
        }
        EXPECT_EQ(plumes, 1) << "one plume rising from the top of " << chimney;
    }
    for (const std::string& plume : Matching(*m_pMain, "bb_Smoke.*")) {
        GeomObject* object = m_pMain->FindGeomObject(plume);
        ASSERT_EQ(object->GetNumMeshes(), 1u) << plume;
        const std::pair<float, float> widths = HalfWidthsBelowAndAbove(*object->GetMesh(0), 0.01f);
        EXPECT_GT(widths.second, 2.0f * widths.first) << plume << " widens as it rises";
    }
    GeomObject* fire = m_pMain->FindGeomObject("Bonfire_fire01");
    GeomObject* smoke = m_pMain->FindGeomObject("bb_Smoke 3");
    ASSERT_TRUE(fire && smoke);
    const D3DXVECTOR3 apart = *smoke->GetPosition() - *fire->GetPosition();
    EXPECT_LT(std::hypot(apart.x, apart.y), 0.3f);
    EXPECT_GT(apart.z, 1.5f) << "over the flames";
}

// The torch's flame burns on a torch: a pole standing on the ground whose head ends under the
// flame's foot. The bonfire burns on a bed of embers among logs, its flames tips up from every
// side.
TEST_F(StandInScene, TheTorchFlameBurnsOnAPoleAndTheBonfireOnEmbersAmongLogs)
{
    m_pMain->GetRoot()->Update();
    GeomObject* flame = m_pMain->FindGeomObject("bb_Torch_flame01");
    ASSERT_NE(flame, nullptr);
    const D3DXVECTOR3 foot = *flame->GetPosition();
    std::vector<std::string> holders;
    for (const std::string& name : Matching(*m_pMain, ".*")) {
        GeomObject* object = m_pMain->FindGeomObject(name);
        if (!object || object == flame || object->GetNumMeshes() == 0)
            continue;
        const Box box = Bounds(object, true);
        if (foot.x > box.low.x && foot.x < box.high.x && foot.y > box.low.y && foot.y < box.high.y &&
            box.high.z > foot.z - 0.1f && box.high.z < foot.z + 0.05f && box.low.z < 0.05f)
            holders.push_back(name);
    }
    EXPECT_EQ(holders.size(), 1u) << "a torch under the flame";

    GeomObject* fire = m_pMain->FindGeomObject("Bonfire_fire01");
    ASSERT_NE(fire, nullptr);
    const D3DXVECTOR3 middle = *fire->GetPosition();
    const auto byTheFire = [&](const std::string& name) {
        const Box box = Bounds(m_pMain->FindGeomObject(name), false);
        const D3DXVECTOR3 centre = (box.low + box.high) * 0.5f;
        return std::hypot(centre.x - middle.x, centre.y - middle.y) < 1.0f && box.low.z < 0.1f;
    };
    // Its flames' tips are up on every face of its panels: the top of the frames (v = 0) at the
    // panels' top.
    const Mesh& flames = *fire->GetMesh(0);
    int upsideDown = 0;
    for (std::size_t at = 0; at + flames.GetStride() <= flames.GetVertices().size(); at += flames.GetStride()) {
        float z = 0, v = 0;
        std::memcpy(&z, &flames.GetVertices()[at + 8], sizeof z);
        std::memcpy(&v, &flames.GetVertices()[at + flames.GetStride() - 4], sizeof v);
        upsideDown += (z > 1.0f) != (v < 0.5f);
    }
    EXPECT_EQ(upsideDown, 0) << "corners of the bonfire's panels with the flames' tips down";
    const std::vector<std::string> logs = Matching(*m_pMain, "Bonfire_log\\d+");
    EXPECT_GE(logs.size(), 4u);
    for (const std::string& log : logs)
        EXPECT_TRUE(byTheFire(log)) << log;
    ASSERT_NE(m_pMain->FindGeomObject("Bonfire_embers01"), nullptr);
    EXPECT_TRUE(byTheFire("Bonfire_embers01"));
}

// The swing stands in the open. Its ropes, the swinging one and the idle one, hang from a bar
// that two posts hold up from the ground, down to the end its riders hold (the characters' pack's
// "Dummy_Rope01"). Swung through every frame of its animation, with a rider's reach round
// the swinging rope down to the ground, the swing keeps clear of every fir's cone and trunk, the
// house and every other object standing in the yard.
TEST_F(StandInScene, TheSwingHangsFromABarOnTwoPostsInTheOpen)
{
    ASSERT_TRUE(m_pMain->LoadScene("Units.sss", nullptr));
    m_pMain->GetRoot()->Update();
    Object* grip = m_pMain->FindObject("Dummy_Rope01", Object::TypeObject);
    ASSERT_NE(grip, nullptr);
    const D3DXVECTOR3 gripAt = *grip->GetPosition();
    const std::set<std::string> ropes = {"Rope01", "Rope02"};
    for (const std::string& rope : ropes)
        ASSERT_NE(m_pMain->FindGeomObject(rope), nullptr) << rope;

    const auto contains = [](const Box& box, const D3DXVECTOR3& point, float margin) {
        return point.x > box.low.x - margin && point.x < box.high.x + margin && point.y > box.low.y - margin &&
               point.y < box.high.y + margin && point.z > box.low.z - margin && point.z < box.high.z + margin;
    };
    const auto overlap = [](const Box& a, const Box& b) {
        return a.low.x < b.high.x && b.low.x < a.high.x && a.low.y < b.high.y && b.low.y < a.high.y &&
               a.low.z < b.high.z && b.low.z < a.high.z;
    };
    // Everything drawn that stands in the yard: not the ground, the meadow or the sky, which
    // stretch far beyond it, nor what lies under the ground.
    std::vector<std::pair<std::string, Box>> yard;
    for (const std::string& name : Matching(*m_pMain, ".*")) {
        GeomObject* object = m_pMain->FindGeomObject(name);
        if (!object || object->GetNumMeshes() == 0 || ropes.count(name))
            continue;
        const Box box = Bounds(object, false);
        if (box.high.x - box.low.x < 30 && box.high.y - box.low.y < 30 && box.high.z > 0.05f)
            yard.emplace_back(name, box);
    }

    // The rope's top in its resting frame and the one thing it is in: the bar.
    const Box rest = Bounds(m_pMain->FindGeomObject("Rope01"), false);
    const D3DXVECTOR3 top((rest.low.x + rest.high.x) / 2, (rest.low.y + rest.high.y) / 2, rest.high.z);
    std::vector<std::pair<std::string, Box>> swing;
    for (const auto& object : yard)
        if (contains(object.second, top, 0.01f))
            swing.push_back(object);
    ASSERT_EQ(swing.size(), 1u) << "one bar the rope hangs from";
    const Box bar = swing[0].second;
    for (const auto& object : yard) {
        const Box& box = object.second;
        if (object.first != swing[0].first && box.low.z < 0.05f && box.high.z > bar.low.z - 0.01f &&
            box.low.x < bar.high.x && bar.low.x < box.high.x && box.low.y < bar.high.y && bar.low.y < box.high.y)
            swing.push_back(object);
    }
    EXPECT_EQ(swing.size(), 3u) << "two posts from the ground up to the bar";

    for (const std::string& rope : ropes) {
        const Box box = Bounds(m_pMain->FindGeomObject(rope), false);
        const D3DXVECTOR3 ropeTop((box.low.x + box.high.x) / 2, (box.low.y + box.high.y) / 2, box.high.z);
        EXPECT_TRUE(contains(bar, ropeTop, 0.01f)) << rope << " hangs from the bar";
        EXPECT_NEAR(box.low.z, gripAt.z, 0.05f) << rope << " reaches down to its riders' grip";
        EXPECT_TRUE(gripAt.x > box.low.x - 0.05f && gripAt.x < box.high.x + 0.05f && gripAt.y > box.low.y - 0.05f &&
                    gripAt.y < box.high.y + 0.05f)
            << rope << " hangs over its riders' grip";
    }

    // The swinging rope through its frames, as the characters' scripts play them (0 to 60).
    ScenePack::Scene pack;
    ASSERT_TRUE(ParseScenePack("Ostrevane.SSS", pack));
    const ScenePack::ObjectProperties* properties = nullptr;
    for (const ScenePack::GeomObject& object : pack.geomobject())
        if (object.object().name() == "Rope01")
            properties = &object.object();
    ASSERT_NE(properties, nullptr);
    ManualClock clock;
    Object animated(*properties);
    animated.SetAnimationClock(&clock);
    animated.PlayAnimation(0, 2000, 0.0f, 1.0f, 1, false, false);
    D3DXVECTOR3 local[2];
    m_pMain->FindGeomObject("Rope01")->GetLocalBoundingBoxMin(&local[0]);
    m_pMain->FindGeomObject("Rope01")->GetLocalBoundingBoxMax(&local[1]);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    Box swept = rest;
    for (int frame = 0; frame <= 60; ++frame) {
        clock.Set(frame / 30.0 + 1e-4);
        animated.UpdateTransform(identity);
        for (int corner = 0; corner < 8; ++corner) {
            D3DXVECTOR3 point(local[corner & 1].x, local[(corner >> 1) & 1].y, local[corner >> 2].z);
            D3DXVec3TransformCoord(&point, &point, &animated.GetLocalMatrix());
            D3DXVec3Minimize(&swept.low, &swept.low, &point);
            D3DXVec3Maximize(&swept.high, &swept.high, &point);
        }
    }
    EXPECT_GT(swept.high.y - swept.low.y, 2.0f) << "the rope swings along Y";
    EXPECT_LT(swept.high.z, bar.high.z + 0.05f) << "the rope swings under the bar";
    // A rider reaches about 0.75 m round the rope, down to the ground.
    const float reach = 0.75f;
    const Box ridden{D3DXVECTOR3(swept.low.x - reach, swept.low.y - reach, 0.0f),
                     D3DXVECTOR3(swept.high.x + reach, swept.high.y + reach, swept.high.z)};
    swing.emplace_back("the ridden rope", ridden);

    int trees = 0;
    const std::regex tree("Fir\\d+(_trunk)?");
    for (const auto& object : yard) {
        // A tree is never a part of the swing, even where the rope hangs in one.
        const bool isTree = std::regex_match(object.first, tree);
        trees += isTree;
        if (!isTree &&
            std::any_of(swing.begin(), swing.end(), [&](const auto& part) { return part.first == object.first; }))
            continue;
        for (const auto& part : swing) {
            if (part.first != object.first) {
                EXPECT_FALSE(overlap(part.second, object.second)) << part.first << " runs into " << object.first;
            }
        }
    }
    EXPECT_EQ(trees, 14) << "every fir's cone and trunk is checked";
}

// Every place a character stands on, sits on or walks through has room: round every dummy the
// family and the dog pose standing at, every node of the walking and running paths and every end
// of those paths (the runners' marks and the parents' doors, on their outer side), a character's
// reach (0.75 m, as the swing's riders have) from its feet up to the tallest character's height
// keeps clear of every fir's cone and trunk (round, so by their widest circle), the house, the
// pond and every other object in the yard, so that from the director's views nobody stands inside
// a crown or a wall or in the water. A sitting character has the same reach round its seat, from
// the seat up to the tallest one's sitting height, and a seat under it. Nothing lies under a
// character's feet in the ground (a pond's water or its floor there would stand it in the water),
// and what spreads 30 m and more (the ground, the meadow, the backdrops) does not rise into the
// room anywhere within its reach. The shadow volumes are not in the yard: a shadow box lies across
// a path on purpose.
TEST_F(StandInScene, EveryPlaceACharacterStandsOnOrWalksThroughHasRoom)
{
    m_pMain->GetRoot()->Update();
    // The yard before the characters' pack comes in, whose bodies and doors are the characters'
    // own: what stands in it, what lies in the ground below it and what spreads far across it.
    std::vector<std::pair<std::string, Box>> yard, buried;
    std::vector<GeomObject*> wide;
    for (const std::string& name : Matching(*m_pMain, ".*")) {
        GeomObject* object = m_pMain->FindGeomObject(name);
        if (!object || object->GetNumMeshes() == 0 || std::regex_match(name, std::regex("Shadow_[Bb]ox\\d+")))
            continue;
        const Box box = Bounds(object, false);
        if (box.high.x - box.low.x >= 30 || box.high.y - box.low.y >= 30)
            wide.push_back(object);
        else if (box.high.z > 0.0f)
            yard.emplace_back(name, box);
        else
            buried.emplace_back(name, box);
    }
    for (const char* name : {"Landscape01", "Landscape_shadow01", "Grass_Surface01", "Landscape02"})
        EXPECT_TRUE(
            std::any_of(wide.begin(), wide.end(), [&](GeomObject* object) { return object->GetName() == name; }))
            << name << " spreads far";
    for (const char* name : {"Water01_mirror", "Pond_waterclip01"})
        EXPECT_TRUE(std::any_of(buried.begin(), buried.end(), [&](const auto& object) { return object.first == name; }))
            << name << " lies in the ground";
    ASSERT_TRUE(m_pMain->LoadScene("Units.sss", nullptr));
    m_pMain->GetRoot()->Update();

    struct Place
    {
        std::string name;
        bool sits;
        // A door's room lies on its outer side, in front of the wall it is in.
        bool door;
    };
    std::vector<Place> places;
    const auto add = [&](const std::string& expression, bool sits, bool door, std::size_t least) {
        const std::vector<std::string> names = Matching(*m_pMain, expression);
        EXPECT_GE(names.size(), least) << expression;
        for (const std::string& name : names)
            places.push_back({name, sits, door});
    };
    add("Dummy_(Son|Daughter|Father|Mother|Dog)_(stand|fear|photo)\\d+", false, false, 20);
    add("Dummy_(Son|Daughter|Father|Mother)_sit\\d+", true, false, 4);
    for (const char* path : {"Dummy_walk01_\\d+", "Dummy_walk02_\\d+", "Dummy_run\\d+"})
        add(path, false, false, 3);
    add("Run01_(start|end)", false, false, 2);
    add("Door0\\d|Walk0\\d_end", false, true, 4);

    const float reach = 0.75f, height = 1.8f, sittingHeight = 1.0f, clearance = 0.05f;
    int trees = 0;
    const std::regex tree("Fir\\d+(_trunk)?");
    for (const auto& object : yard)
        trees += std::regex_match(object.first, tree);
    EXPECT_EQ(trees, 14) << "every fir's cone and trunk is checked";
    const Box house = Bounds(m_pMain->FindGeomObject("House01"), false);
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        Object* object = m_pMain->FindObject(place.name, Object::TypeObject);
        ASSERT_NE(object, nullptr);
        D3DXVECTOR3 at = *object->GetPosition();
        if (place.door) {
            // Out of the nearest wall, a reach and a little more.
            const float toWall[4] = {at.x - house.low.x, house.high.x - at.x, at.y - house.low.y, house.high.y - at.y};
            const int wall = static_cast<int>(
                std::min_element(toWall, toWall + 4, [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                toWall);
            ASSERT_LT(std::fabs(toWall[wall]), 0.3f) << "a door stands in a wall of the house";
            const float out = reach + 0.1f - std::fabs(toWall[wall]);
            (wall < 2 ? at.x : at.y) += (wall % 2 == 0 ? -out : out);
        }
        // A sitting character's feet are on the ground in front of its seat.
        const float foot = place.sits ? 0.0f : at.z;
        const Box room{D3DXVECTOR3(at.x - reach, at.y - reach, at.z + (place.sits ? clearance : 0.0f)),
                       D3DXVECTOR3(at.x + reach, at.y + reach, at.z + (place.sits ? sittingHeight : height))};
        for (const auto& object : yard) {
            const Box& box = object.second;
            bool apart = room.high.z <= box.low.z || box.high.z <= room.low.z;
            if (std::regex_match(object.first, tree)) {
                // A fir's cone and trunk are round: the reach is kept from their widest circle.
                const float across =
                    std::hypot(at.x - (box.low.x + box.high.x) / 2, at.y - (box.low.y + box.high.y) / 2);
                apart = apart || across >= (box.high.x - box.low.x) / 2 + reach;
            } else {
                apart = apart || room.high.x <= box.low.x || box.high.x <= room.low.x || room.high.y <= box.low.y ||
                        box.high.y <= room.low.y;
            }
            EXPECT_TRUE(apart) << place.name << " at (" << at.x << ", " << at.y << ") runs into " << object.first;
        }
        if (place.sits) {
            const bool seated = std::any_of(yard.begin(), yard.end(), [&](const auto& object) {
                const Box& box = object.second;
                return at.x > box.low.x && at.x < box.high.x && at.y > box.low.y && at.y < box.high.y &&
                       std::fabs(box.high.z - at.z) < clearance;
            });
            EXPECT_TRUE(seated) << place.name << " sits on something";
        }
        // Under the feet, a metre into the ground.
        for (const auto& object : buried) {
            const Box& box = object.second;
            const bool apart = room.high.x <= box.low.x || box.high.x <= room.low.x || room.high.y <= box.low.y ||
                               box.high.y <= room.low.y || box.high.z <= foot - 1.0f;
            EXPECT_TRUE(apart) << place.name << " at (" << at.x << ", " << at.y << ") stands over " << object.first;
        }
        // What spreads far: along upright lines a quarter metre apart over the room, the nearest
        // surface to the middle of the room's height is farther than half that height.
        const float bottom = room.low.z + (place.sits ? 0.0f : clearance), middle = (bottom + room.high.z) / 2;
        for (float dx = -reach; dx <= reach + 1e-3f; dx += 0.25f)
            for (float dy = -reach; dy <= reach + 1e-3f; dy += 0.25f)
                for (GeomObject* spread : wide) {
                    const D3DXVECTOR3 origin(at.x + dx, at.y + dy, middle);
                    D3DXVECTOR3 hit;
                    if (spread->IntersectRay(&hit, origin, D3DXVECTOR3(0, 0, -1))) {
                        EXPECT_GE(std::fabs(hit.z - middle), (room.high.z - bottom) / 2)
                            << place.name << " at (" << origin.x << ", " << origin.y << "): " << spread->GetName()
                            << " at " << hit.z << " rises into the room";
                    }
                }
    }
}

// The meadow's net file ships with the scene, so the player's grass loads it instead of casting
// 41 x 41 rays at start-up: it must match the surface's fingerprint and the values' 40 x 40
// cells, and hold the net a generation over the loaded object makes.
TEST_F(StandInScene, ShipsTheMeadowsSurfaceNetAsAGenerationMakesIt)
{
    GeomObject* meadow = m_pMain->FindGeomObject("Grass_Surface01");
    ASSERT_NE(meadow, nullptr);
    GeomObjectSurface surface(meadow);
    const LogWatch log;
    RegularNet loaded;
    ASSERT_TRUE(loaded.Load("Grass_Surface01.bin", &surface, 40, 40));
    EXPECT_EQ(log.Text(), "") << "no fingerprint warning";
    RegularNet generated;
    ASSERT_TRUE(generated.Generate(&surface, 40, 40));

    const NetBounds& file = loaded.GetGrid();
    const NetBounds& cast = generated.GetGrid();
    ASSERT_EQ(file.GetWidthCells(), cast.GetWidthCells());
    ASSERT_EQ(file.GetHeightCells(), cast.GetHeightCells());
    EXPECT_EQ(file.GetOriginX(), cast.GetOriginX());
    EXPECT_EQ(file.GetOriginY(), cast.GetOriginY());
    EXPECT_EQ(file.GetExtentX(), cast.GetExtentX());
    EXPECT_EQ(file.GetExtentY(), cast.GetExtentY());
    EXPECT_EQ(file.GetNodeList().size(), cast.GetNodeList().size());
    EXPECT_EQ(file.GetNodeList().size(), 41u * 41u) << "the flat meadow has a node at every grid position";
    for (int r = 0; r <= cast.GetHeightCells(); ++r)
        for (int c = 0; c <= cast.GetWidthCells(); ++c) {
            const NetNode* fromFile = file.GetNode(r, c);
            const NetNode* fromCast = cast.GetNode(r, c);
            ASSERT_EQ(fromFile != nullptr, fromCast != nullptr) << "row " << r << " column " << c;
            if (!fromCast)
                continue;
            EXPECT_EQ(fromFile->x, fromCast->x) << "row " << r << " column " << c;
            EXPECT_EQ(fromFile->y, fromCast->y) << "row " << r << " column " << c;
            EXPECT_NEAR(fromFile->z, fromCast->z, 1e-5f) << "row " << r << " column " << c;
            EXPECT_EQ(fromFile->links.size(), fromCast->links.size()) << "row " << r << " column " << c;
        }
}

// The meadow's grass density image as the grass reads it (row 0 along the net's far y edge, the
// north, column 0 along its west edge; below level 10 nothing grows): bare under the house, in
// the pond and at the bonfire, grass everywhere well away from them.
TEST_F(StandInScene, TheMeadowsDensityMapIsBareUnderTheHouseInThePondAndAtTheFireOnly)
{
    m_pMain->GetRoot()->Update();
    GeomObject* meadow = m_pMain->FindGeomObject("Grass_Surface01");
    ASSERT_NE(meadow, nullptr);
    GeomObjectSurface surface(meadow);
    RegularNet net;
    ASSERT_TRUE(net.Load("Grass_Surface01.bin", &surface, 40, 40));
    const NetBounds& grid = net.GetGrid();

    Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile("Grass_Surface01_01.jpg");
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> bytes(file->GetSize());
    const bool read = !bytes.empty() && file->Read(bytes.data(), static_cast<uint32_t>(bytes.size())) == 1;
    Storage::GetMainStorage()->CloseFile(file);
    ASSERT_TRUE(read);
    const UINT size = static_cast<UINT>(bytes.size());
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), size, &info), D3D_OK);
    IDirect3DSurface9* image = nullptr;
    ASSERT_EQ(SceneTestRealDevice().Device()->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8,
                                                                          D3DPOOL_SCRATCH, &image, nullptr),
              D3D_OK);
    std::vector<int> levels;
    if (D3DXLoadSurfaceFromFileInMemory(image, nullptr, nullptr, bytes.data(), size, nullptr, D3DX_FILTER_NONE, 0,
                                        nullptr) == D3D_OK) {
        D3DLOCKED_RECT locked = {};
        if (image->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (UINT y = 0; y < info.Height; ++y) {
                const auto* pixels =
                    reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
                for (UINT x = 0; x < info.Width; ++x)
                    levels.push_back(Red(pixels[x]));
            }
            image->UnlockRect();
        }
    }
    image->Release();
    ASSERT_EQ(levels.size(), static_cast<std::size_t>(info.Width) * info.Height) << "the image decoded";

    const int width = static_cast<int>(info.Width);
    const int height = static_cast<int>(info.Height);
    const float west = grid.GetOriginX();
    const float north = grid.GetOriginY() + grid.GetExtentY();
    const auto level = [&](float x, float y) {
        const int column = std::min(width - 1, std::max(0, static_cast<int>((x - west) / grid.GetExtentX() * width)));
        const int row = std::min(height - 1, std::max(0, static_cast<int>((north - y) / grid.GetExtentY() * height)));
        return levels[static_cast<std::size_t>(row * width + column)];
    };

    struct Footprint
    {
        const char* name;
        D3DXVECTOR3 low, high;
    };
    std::vector<Footprint> bare;
    for (const char* name : {"House01", "Water01", "Bonfire_fire01"}) {
        GeomObject* object = m_pMain->FindGeomObject(name);
        ASSERT_NE(object, nullptr) << name;
        Footprint footprint = {name, {}, {}};
        object->GetBoundingBoxMin(&footprint.low, false);
        object->GetBoundingBoxMax(&footprint.high, false);
        bare.push_back(footprint);
    }
    // The middle half of each footprint, five by five points.
    for (const Footprint& footprint : bare)
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                const float x = footprint.low.x + (footprint.high.x - footprint.low.x) * (0.25f + 0.125f * i);
                const float y = footprint.low.y + (footprint.high.y - footprint.low.y) * (0.25f + 0.125f * j);
                EXPECT_LT(level(x, y), 10) << footprint.name << " at (" << x << ", " << y << ")";
            }
    // Every pixel 5 units or more outside all three footprints (past the image's 8-pixel blocks
    // at an edge) grows grass.
    const float margin = 5.0f;
    int grassy = 0;
    int away = 0;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const float x = west + (column + 0.5f) * grid.GetExtentX() / width;
            const float y = north - (row + 0.5f) * grid.GetExtentY() / height;
            const bool close = std::any_of(bare.begin(), bare.end(), [&](const Footprint& footprint) {
                return x > footprint.low.x - margin && x < footprint.high.x + margin && y > footprint.low.y - margin &&
                       y < footprint.high.y + margin;
            });
            if (close)
                continue;
            ++away;
            grassy += level(x, y) >= 120 ? 1 : 0;
        }
    EXPECT_GT(away, width * height / 2);
    EXPECT_EQ(grassy, away) << "pixels away from the house, the pond and the fire with a grass level";
}

// The frame as the player's first frame sees it before the director and the sky pass are
// wired: everything in the render queue, single-sided materials culled as loaded, every light
// reaching the whole scene. Screen regions at 320 x 180 (16:9, the main camera's aspect): the
// sky above the hills in rows 0 to about 60, the moon near (98, 25); the house's front wall in
// columns 139 to 201 and rows 90 to 121 under the roof (ridge near row 70), its lit windows
// near (152, 108) and (188, 108); the pond from column 0 to 114 in rows 128 to 146, the bridge
// on its west end; Fir01 in columns 222 to 257 from row 67 to 119; the ground below the
// horizon elsewhere. The checks take points of the scene's description and find them on the
// screen through the camera's own matrices.
TEST_F(StandInScene, FromTheMainCameraShowsSkyGroundHousePondAndFirs)
{
    // The scene build widens every light's range; the lamps' own attenuation keeps the night dark.
    for (Light* light : m_pMain->GetLights())
        light->GetLight().Range = 10000.0f;
    SceneTarget target(m_Device.Real(), kWidth, kHeight, kClear);
    ASSERT_TRUE(target.IsValid());
    target.Begin();
    m_pMain->Render();
    target.End();
    const std::vector<std::uint32_t> pixels = target.Pixels();
    ASSERT_EQ(pixels.size(), kWidth * kHeight);
    EXPECT_EQ(target.Save("standin_scene.png"), S_OK);

    Camera* camera = m_pMain->GetCamera();
    ASSERT_NE(camera, nullptr);
    const D3DVIEWPORT9 viewport = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    auto pixel = [&](UINT column, UINT row) { return pixels[row * kWidth + column]; };
    auto at = [&](float x, float y, float z) {
        const D3DXVECTOR3 world(x, y, z);
        D3DXVECTOR3 screen;
        D3DXVec3Project(&screen, &world, &viewport, &camera->GetProjectionMatrix(), &camera->GetViewMatrix(),
                        &identity);
        const UINT column = static_cast<UINT>(screen.x), row = static_cast<UINT>(screen.y);
        EXPECT_LT(column, kWidth) << x << " " << y << " " << z;
        EXPECT_LT(row, kHeight) << x << " " << y << " " << z;
        return column < kWidth && row < kHeight ? pixel(column, row) : kClear;
    };

    // The horizon's haze thins out below the top of the frame, which keeps the clear colour (the
    // player's background and its stars) around the moon; from its edge down nothing is undrawn.
    const auto undrawn = [&](UINT column, UINT row) { return (pixel(column, row) & 0xFFFFFF) == (kClear & 0xFFFFFF); };
    std::vector<UINT> edge(kWidth, 0);
    for (UINT column = 0; column < kWidth; ++column)
        for (UINT row = 0; row < kHeight; ++row)
            if (undrawn(column, row))
                edge[column] = row + 1;
    EXPECT_LT(*std::max_element(edge.begin(), edge.end()), kHeight / 3)
        << "below the open sky the haze and the ground leave no pixel undrawn";

    // The night sky low over the hills, five degrees up, where the haze hides the clear colour:
    // dark and blue, across the view.
    const D3DXVECTOR3 eye(*camera->GetPosition());
    std::vector<std::uint32_t> skies;
    const float fiveDegreesUp = 600 * 0.0875f;
    for (float x : {-250.0f, 0.0f, 250.0f})
        skies.push_back(at(eye.x + x, eye.y + 600, eye.z + fiveDegreesUp));
    for (std::uint32_t sky : skies) {
        EXPECT_GT(Blue(sky), Red(sky) + 10) << std::hex << sky;
        EXPECT_GT(Blue(sky), Green(sky)) << std::hex << sky;
        EXPECT_LT(Brightness(sky), 240) << std::hex << sky;
    }
    const std::uint32_t sky = skies[1];

    // The ground in front of the house, left and right of the meadow: green grass.
    for (const D3DXVECTOR3& point : {D3DXVECTOR3(-3, -13, 0), D3DXVECTOR3(11, -6, 0)}) {
        const std::uint32_t ground = at(point.x, point.y, point.z);
        EXPECT_GT(Green(ground), Red(ground) + 10) << std::hex << ground;
        EXPECT_GT(Green(ground), Blue(ground)) << std::hex << ground;
    }
    const std::uint32_t ground = at(-3, -13, 0);

    // The house: its moonlit front wall is the brightest surface of the night, its windows glow
    // warm yellow.
    const std::uint32_t wall = at(-1.5f, 8, 4.5f);
    EXPECT_GT(Brightness(wall), Brightness(ground) + 60) << std::hex << wall << " " << ground;
    EXPECT_GT(Brightness(wall), Brightness(sky) + 60) << std::hex << wall << " " << sky;
    EXPECT_GE(Red(wall), Blue(wall) - 20) << std::hex << wall;
    const std::uint32_t window = at(3.1f, 7.85f, 2.9f);
    EXPECT_GT(Red(window), 200) << std::hex << window;
    EXPECT_GT(Green(window), 140) << std::hex << window;
    EXPECT_LT(Blue(window), Green(window) - 40) << std::hex << window;

    // The pond: blue water, brighter than the sky.
    const std::uint32_t pond = at(-16, -5, 0.05f);
    EXPECT_GT(Blue(pond), Red(pond) + 40) << std::hex << pond;
    EXPECT_GT(Blue(pond), Green(pond) + 10) << std::hex << pond;
    EXPECT_GT(Brightness(pond), Brightness(sky)) << std::hex << pond << " " << sky;

    // Fir01 right of the house: dark green needles, unlike the sky and the wall beside it.
    const std::uint32_t fir = at(12, 4, 5);
    EXPECT_GT(Green(fir), Red(fir) + 10) << std::hex << fir;
    EXPECT_GT(Green(fir), Blue(fir)) << std::hex << fir;
    EXPECT_LT(Brightness(fir), Brightness(wall)) << std::hex << fir << " " << wall;
}

// The runners' path ends on the meadow and by the pond are doors to the scripts, which open and
// close them, but nothing is drawn there; the parents' doors are the house's and have panels.
TEST_F(StandInScene, TheRunnersPathEndsOpenAndCloseButShowNothing)
{
    ASSERT_TRUE(m_pMain->LoadScene("Units.sss", nullptr));
    for (const char* name : {"Run01_start", "Run01_end", "Door01", "Door02", "Walk01_end", "Walk02_end"}) {
        GeomObject* door = m_pMain->FindGeomObject(name);
        ASSERT_NE(door, nullptr) << name;
        EXPECT_GE(door->GetFrameTimes().size(), 3u) << name << " opens and closes";
        EXPECT_GE(door->GetFrameTimes().back(), 20.0f / 30.0f - 0.01f) << name << " closes by frame 20";
        const bool pathEnd = std::string(name).rfind("Run01", 0) == 0;
        EXPECT_EQ(door->GetNumMeshes() == 0, pathEnd) << name;
    }
}

// The characters' pack loaded over the main pack, as the character set-up loads it: the shadow
// camera, at the values' field of view and aspect, sees every pose and path dummy with a
// character's height above it well inside its frame, and a shadow box lies across a walking path.
TEST_F(StandInScene, TheShadowCameraSeesTheCharactersAndAShadowBoxLiesOnTheirPath)
{
    ASSERT_TRUE(m_pMain->LoadScene("Units.sss", nullptr));
    m_pMain->GetRoot()->Update();
    Camera* camera = m_pMain->FindCamera("Cam_shadow01");
    ASSERT_NE(camera, nullptr);
    camera->SetFov(0.22f);
    camera->SetAspect(1.0f);
    camera->UpdateViewMatrix();
    const D3DXMATRIX viewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();

    std::vector<std::string> dummies = Matching(*m_pMain, "Dummy_(Son|Daughter|Father|Mother|Dog)_[a-z]+\\d+");
    const std::vector<std::string> paths[] = {Matching(*m_pMain, "Dummy_walk01_\\d+"),
                                              Matching(*m_pMain, "Dummy_walk02_\\d+"),
                                              Matching(*m_pMain, "Dummy_run\\d+")};
    for (const std::vector<std::string>& path : paths) {
        EXPECT_GE(path.size(), 2u);
        dummies.insert(dummies.end(), path.begin(), path.end());
    }
    dummies.push_back("Dummy_Rope01");
    EXPECT_GE(dummies.size(), 40u);
    for (const std::string& name : dummies) {
        Object* dummy = m_pMain->FindObject(name, Object::TypeObject);
        ASSERT_NE(dummy, nullptr) << name;
        for (float height : {0.0f, 1.8f}) {
            const D3DXVECTOR3 point = *dummy->GetPosition() + D3DXVECTOR3(0, 0, height);
            D3DXVECTOR3 clip;
            D3DXVec3TransformCoord(&clip, &point, &viewProjection);
            EXPECT_LT(std::fabs(clip.x), 0.9f) << name << " at " << height;
            EXPECT_LT(std::fabs(clip.y), 0.9f) << name << " at " << height;
            EXPECT_TRUE(clip.z > 0 && clip.z < 1) << name << " at " << height;
        }
    }

    // Walking from dummy to dummy, a character steps into one of the boxes.
    int stepsInBoxes = 0;
    for (const char* name : {"Shadow_Box01", "Shadow_box02"}) {
        GeomObject* box = m_pMain->FindGeomObject(name);
        ASSERT_NE(box, nullptr) << name;
        D3DXVECTOR3 low, high;
        box->GetBoundingBoxMin(&low, false);
        box->GetBoundingBoxMax(&high, false);
        for (const std::vector<std::string>& path : paths)
            for (std::size_t i = 1; i < path.size(); ++i) {
                const D3DXVECTOR3 from = *m_pMain->FindObject(path[i - 1], Object::TypeObject)->GetPosition();
                const D3DXVECTOR3 to = *m_pMain->FindObject(path[i], Object::TypeObject)->GetPosition();
                for (int step = 0; step <= 20; ++step) {
                    const D3DXVECTOR3 at = from + (to - from) * (step / 20.0f);
                    stepsInBoxes += at.x > low.x && at.x < high.x && at.y > low.y && at.y < high.y;
                }
            }
    }
    EXPECT_GT(stepsInBoxes, 0);
}
} // namespace
