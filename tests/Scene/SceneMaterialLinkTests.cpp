// The scene's side of materials: pack materials in the plain form a material is built from, and
// the lights and eye the material code reads through the scene's link.
#include "BareSceneContext.h"
#include "Engine/Camera.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Engine/SceneMaterialLink.h"
#include "Engine/ScenePackReader.h"
#include "Engine/SceneTextureCache.h"
#include "SceneTestDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(SceneMaterialLink, PackMaterialsBecomePlainDescriptions)
{
    // Every field is set so each one can be traced into the description. typename_ carries
    // protobuf's underscore for a field named after a C++ keyword.
    ScenePack::Material message;
    message.set_name("Brick");
    auto colour = [](ScenePack::Color* target, float r, float g, float b, float a) {
        target->set_r(r);
        target->set_g(g);
        target->set_b(b);
        target->set_a(a);
    };
    colour(message.mutable_diffuse(), 0.1f, 0.2f, 0.3f, 0.4f);
    colour(message.mutable_ambient(), 0.5f, 0.6f, 0.7f, 0.8f);
    colour(message.mutable_specular(), 1.0f, 0.0f, 0.0f, 1.0f);
    colour(message.mutable_emissive(), 0.0f, 0.0f, 1.0f, 0.5f);
    message.set_power(12.0f);
    message.set_twosided(true);
    ScenePack::TextureMap* map = message.add_texturemap();
    map->set_typename_("Diffuse");
    map->set_addressmodes(2);
    map->set_texcoordchannel(1);
    map->set_width(64);
    map->add_texture("a.png");
    map->add_texture("b.png");
    message.add_texturemap()->set_typename_("EnvAlpha");
    message.set_metadata("{\"diffuseMixMode\": \"ADD\"}");

    const MaterialDescription description = MaterialDescriptionFromMessage(message);
    EXPECT_EQ(description.name, "Brick");
    EXPECT_FLOAT_EQ(description.colours.Diffuse.b, 0.3f);
    EXPECT_FLOAT_EQ(description.colours.Ambient.a, 0.8f);
    EXPECT_FLOAT_EQ(description.colours.Specular.r, 1.0f);
    EXPECT_FLOAT_EQ(description.colours.Emissive.a, 0.5f);
    EXPECT_FLOAT_EQ(description.colours.Power, 12.0f);
    // The boolean two-sided flag is expected as the integer 1, and an unset alpha reference as 0.
    EXPECT_EQ(description.twoSided, 1);
    EXPECT_EQ(description.alphaRef, 0) << "absent";
    ASSERT_EQ(description.maps.size(), 2u);
    EXPECT_EQ(description.maps[0].typeName, "Diffuse");
    EXPECT_EQ(description.maps[0].entry.addressModes, 2);
    EXPECT_EQ(description.maps[0].entry.texCoordChannel, 1);
    EXPECT_EQ(description.maps[0].entry.width, 64);
    EXPECT_EQ(description.maps[0].entry.textures, (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(description.maps[1].typeName, "EnvAlpha");
    EXPECT_TRUE(description.hasMetadata);
    EXPECT_EQ(description.metadata, "{\"diffuseMixMode\": \"ADD\"}");

    // The same message is reused, so its maps and colours carry over; only the flag, alpha
    // reference and metadata presence change.
    message.set_twosided(false);
    message.set_alpharef(128);
    message.clear_metadata();
    const MaterialDescription second = MaterialDescriptionFromMessage(message);
    EXPECT_EQ(second.twoSided, 0);
    EXPECT_EQ(second.alphaRef, 128);
    EXPECT_FALSE(second.hasMetadata);
}

// The material code reads the lights the manager set on the device, in slot order: a disabled
// light and the lights past the eighth slot are not among them.
TEST(SceneMaterialLink, TheDevicesLightsComeInSlotOrderWithWorldPositionsAndShaderValues)
{
    BindSceneTestDevice();
    ScenePack::Scene pack;
    ASSERT_TRUE(ParseScenePack("Lights.sss", pack));
    std::vector<std::unique_ptr<Light>> owned;
    LightManager manager;
    D3DXMATRIX parent;
    // Every light is parented under a translation of (5, 6, 7), so its world matrix differs from
    // its local one and the position check below means something.
    D3DXMatrixTranslation(&parent, 5.0f, 6.0f, 7.0f);
    for (const ScenePack::Light& message : pack.light()) {
        ASSERT_EQ(Light::MessageError(message), "");
        owned.emplace_back(new Light(message));
        owned.back()->Enable();
        owned.back()->UpdateTransform(parent);
        manager.AddLight(owned.back().get(), true);
    }
    // More than nine lights guarantees some fall past the eighth slot as well as past the disabled
    // one.
    ASSERT_GT(owned.size(), 9u) << "more lights than device slots";
    owned[1]->Disable();
    owned[2]->SetShaderRange(9.0f);
    owned[2]->SetShaderAttenuationSmooth(0.5f);

    SceneMaterialLink link;
    std::vector<MaterialLight> lights;
    link.GetLights(&manager, &lights);
    // The link reads the lights from the manager's active list, which stays empty until
    // SetupLights runs.
    EXPECT_TRUE(lights.empty()) << "no light is on the device before the first set-up";

    manager.SetupLights(nullptr);
    link.GetLights(&manager, &lights);
    const std::vector<Light*>& active = manager.GetActiveLights();
    ASSERT_EQ(active.size(), 8u);
    ASSERT_EQ(lights.size(), active.size());
    // With the light at index 1 disabled, slot 1 holds the light at index 2, so lights[1] carries
    // the range of 9 and smoothing of 0.5 set on it.
    EXPECT_EQ(active[1], owned[2].get()) << "the disabled light takes no slot";
    for (size_t i = 0; i < lights.size(); ++i) {
        const D3DXMATRIX& world = active[i]->GetWorldMatrix();
        // The position is the world matrix's translation row, with _44 as w.
        EXPECT_EQ(lights[i].position, D3DXVECTOR4(world._41, world._42, world._43, world._44)) << i;
        EXPECT_EQ(lights[i].light.Range, active[i]->GetLight().Range) << i;
        EXPECT_EQ(lights[i].light.Diffuse.r, active[i]->GetLight().Diffuse.r) << i;
    }
    EXPECT_FLOAT_EQ(lights[1].range, 9.0f);
    EXPECT_FLOAT_EQ(lights[1].smooth, 0.5f);
    // A null manager is expected to leave the output empty, clearing the list filled just before.
    link.GetLights(nullptr, &lights);
    EXPECT_TRUE(lights.empty());

    D3DXVECTOR3 eye(1.0f, 1.0f, 1.0f);
    const bool hasCamera = Camera::GetCurrent() != nullptr;
    // Returns whether a current camera exists; only then is the eye expected to be overwritten
    // with that camera's position.
    EXPECT_EQ(link.GetEyePosition(&eye), hasCamera);
    if (hasCamera) {
        EXPECT_EQ(eye, *Camera::GetCurrent()->GetPosition());
    }
}

class MaterialPackScene : public BareSceneContext
{
public:
    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }

private:
    // Initialised from the shared test device, so materials built with this context use the same
    // device as the rest of the scene tests.
    IDirect3DDevice9* m_pDevice = &BindSceneTestDevice();
    SceneTextureCache m_Cache;
};

// The generator's textures pack: every material built from its description fills the slots of
// its maps from the pack's images; the ids a pack may not name stay off.
TEST(SceneMaterialLink, PackMaterialsLoadTheirMapsIntoTheirSlots)
{
    ScenePack::Scene pack;
    ASSERT_TRUE(ParseScenePack("Textures.sss", pack));
    ASSERT_GT(pack.material_size(), 0);
    TextureImages images;
    for (const ScenePack::TextureImage& image : pack.textureimage())
        images[image.name()] = {reinterpret_cast<const unsigned char*>(image.data().data()), image.data().size()};
    MaterialPackScene scene;
    unsigned loaded = 0;
    for (const ScenePack::Material& message : pack.material()) {
        SCOPED_TRACE(message.name());
        const Material material(MaterialDescriptionFromMessage(message), images, scene);
        EXPECT_EQ(material.name, message.name());
        for (const ScenePack::TextureMap& map : message.texturemap()) {
            const std::string& type = map.typename_();
            const int id = MapIdFromName(type);
            // Projection and Specular maps, and names MapIdFromName does not know (those that map
            // to MapSlotCount), are expected to leave their slot empty.
            if (type == "Projection" || type == "Specular" || id == MapSlotCount) {
                EXPECT_FALSE(material.HasMap(id)) << type;
            } else if (type == "Alpha" || type == "Diffuse") {
                // Alpha and Diffuse maps may land in their own slot or together in the combined
                // diffuse-alpha slot.
                EXPECT_TRUE(material.HasMap(id) || material.HasMap(MapDiffuseAlpha)) << type;
                ++loaded;
            } else {
                EXPECT_TRUE(material.HasMap(id)) << type;
                ++loaded;
            }
        }
    }
    // Requires at least one map to have been checked as loaded, so the loop cannot pass by finding
    // nothing to check.
    EXPECT_GT(loaded, 0u);
}

} // namespace
