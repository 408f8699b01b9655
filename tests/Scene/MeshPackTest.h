// The fixture of the mesh tests: the generator's meshes pack, read once, with its materials
// built into a scene context of the tests' own on the scene test device, and the pack's meshes
// loaded under plain owner objects named after their pack objects.
#pragma once

#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/SceneContext.h"
#include "Engine/SceneTextureCache.h"
#include "RecordingDevice.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The pack's materials by name; objects are neither found nor registered.
class MeshPackScene : public ISceneContext
{
public:
    explicit MeshPackScene(IDirect3DDevice9* device) : m_pDevice(device) {}

    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }
    Material* FindMaterial(const std::string& name) override;
    void SetMaterial(const std::string& name, Material* material) override;
    Object* FindObject(const std::string&, int) override { return nullptr; }
    bool AddObject(Object*) override { return false; }

private:
    IDirect3DDevice9* m_pDevice;
    // Before the materials, so that they release their textures first.
    SceneTextureCache m_Cache;
    // Every material ever stored is owned until the scene goes; a name holds the latest.
    std::vector<std::unique_ptr<Material>> m_Owned;
    std::map<std::string, Material*> m_Materials;
};

// A reference held as a geometry object holds one; released when the holder goes.
struct ReleaseReference
{
    void operator()(RefCounter* object) const { object->Release(); }
};
using MeshRef = std::unique_ptr<Mesh, ReleaseReference>;
MeshRef Hold(Mesh* mesh);

class MeshPackTest : public ::testing::Test
{
protected:
    void SetUp() override;

    static const ScenePack::Scene& Pack();
    // The pack object's mesh message; the test fails when there is none.
    static const ScenePack::Mesh& MeshMessage(const std::string& object, int frame = 0, int mesh = 0);
    // The plain object standing in for the geometry object of that name (identity world).
    Object* Owner(const std::string& name);
    // Mesh `mesh` of frame 0 of the object, loaded as its geometry object would load it; null
    // when refused.
    MeshRef Load(const std::string& object, int mesh = 0, bool optimise = false);

    RecordingDevice* m_pDevice = nullptr;
    std::unique_ptr<MeshPackScene> m_pScene;

private:
    std::map<std::string, std::unique_ptr<Object>> m_Owners;
};
