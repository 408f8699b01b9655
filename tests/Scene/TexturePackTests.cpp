/*
 * Loads the generated textures pack, turns each material's texture-map messages into maps of the
 * named kind, and loads each one through a bare scene that supplies only a device and a texture
 * cache. The pack's images are gathered by name first, so every map loads from the pack itself.
 * Two free-standing settings are changed around the checks: the diffuse mip-level setting is set
 * before loading and set back to 1 afterwards, and the environment camera is set only while the
 * sky map updates and is cleared straight after.
 */
#include "BareSceneContext.h"
#include "Engine/AlphaMap.h"
#include "Engine/Camera.h"
#include "Engine/DiffuseMap.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/LightMap.h"
#include "Engine/ProjectionMap.h"
#include "Engine/ScenePackReader.h"
#include "Engine/SceneTextureCache.h"
#include "SceneTestDevice.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

// Scene context for the loaders; the device is public so the test can bind it after construction,
// and the cache belongs to the scene, so every map loaded in one test shares it.
class PackScene : public BareSceneContext
{
public:
    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }
    IDirect3DDevice9* m_pDevice = nullptr;

private:
    SceneTextureCache m_Cache;
};

// Unknown type names give nullptr, which the test asserts against before loading.
std::unique_ptr<Map> MapOfKind(const std::string& typeName)
{
    if (typeName == "Diffuse")
        return std::make_unique<DiffuseMap>();
    if (typeName == "Alpha")
        return std::make_unique<AlphaMap>();
    if (typeName == "Light")
        return std::make_unique<LightMap>();
    if (typeName == "Environment")
        return std::make_unique<EnvironmentMap>();
    if (typeName == "Projection")
        return std::make_unique<ProjectionMap>();
    return nullptr;
}

TextureMapEntry EntryOf(const ScenePack::TextureMap& message)
{
    TextureMapEntry entry;
    entry.addressModes = message.addressmodes();
    entry.texCoordChannel = message.texcoordchannel();
    entry.width = message.width();
    entry.height = message.height();
    // Texture names are copied in the message's order.
    entry.textures.assign(message.texture().begin(), message.texture().end());
    return entry;
}

// The generator's textures pack, every map loaded into its kind from the pack's own images.
TEST(TexturePack, EveryMapOfTheGeneratedPackLoads)
{
    ScenePack::Scene pack;
    ASSERT_TRUE(ParseScenePack("Textures.sss", pack));
    TextureImages images;
    for (const ScenePack::TextureImage& image : pack.textureimage())
        images[image.name()] = {reinterpret_cast<const unsigned char*>(image.data().data()), image.data().size()};

    PackScene scene;
    scene.m_pDevice = &BindSceneTestDevice();
    // With this at 0 the big diffuse texture is expected to carry all 11 levels, 1024 down to 1.
    SetTextureMipLevels(TextureKind::Diffuse, 0);
    std::map<std::string, std::unique_ptr<Map>> maps;
    for (const ScenePack::Material& material : pack.material())
        for (const ScenePack::TextureMap& message : material.texturemap()) {
            std::unique_ptr<Map> map = MapOfKind(message.typename_());
            ASSERT_NE(map, nullptr) << message.typename_();
            map->Load(EntryOf(message), images, scene, "");
            EXPECT_NE(map->GetCurrentTexture(), nullptr) << material.name() << " " << message.typename_();
            // Keys read "Material.Kind", such as "Big.Diffuse".
            maps[material.name() + "." + message.typename_()] = std::move(map);
        }
    SetTextureMipLevels(TextureKind::Diffuse, 1);

    IDirect3DTexture9* big = maps.at("Big.Diffuse")->GetFrames().at(0);
    D3DSURFACE_DESC desc;
    big->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(big->GetLevelCount(), 11u);
    EXPECT_EQ(desc.Format, D3DFMT_DXT5);
    EXPECT_EQ(maps.at("Wall.Light")->GetTexCoordIndex(), 1u);
    auto* mirrors = static_cast<EnvironmentMap*>(maps.at("Mirrors.Environment").get());
    auto* seven = static_cast<EnvironmentMap*>(maps.at("Seven.Environment").get());
    auto* sky = static_cast<EnvironmentMap*>(maps.at("Sky.Environment").get());
    EXPECT_TRUE(mirrors->IsCubeComplete());
    EXPECT_TRUE(seven->IsCubeComplete());
    EXPECT_NE(mirrors->GetCube(), seven->GetCube()) << "six and seven images make two cubes";
    EXPECT_NE(sky->GetCube(), nullptr);
    EXPECT_TRUE(sky->GetFrames().empty());

    Camera camera("Viewer");
    camera.SetPosition(0, -10, 5);
    camera.UpdateViewMatrix();
    EnvironmentMap::SetEnvironmentCamera(&camera);
    // Clears any pending change first, so the check below sees only what UpdateTransform reports.
    sky->TakeChanged();
    sky->UpdateTransform();
    EnvironmentMap::SetEnvironmentCamera(nullptr);
    EXPECT_TRUE(sky->TakeChanged()) << "the scene camera serves as the environment camera";
    // In Direct3D's row-vector matrices _41 is the x part of the translation.
    EXPECT_EQ(sky->GetTransform()._41, 0.0f) << "the camera's translation is dropped";
}

} // namespace
