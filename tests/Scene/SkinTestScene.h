// The fixture of the tangent and skinning tests: a scene context of their own on the scene test
// device that owns the materials and objects the tests give it and finds them by name, and a
// writer for mesh messages built in the test (positions, bone weights, normals, texture sets).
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

class SkinTestScene : public ISceneContext
{
public:
    explicit SkinTestScene(IDirect3DDevice9* device) : m_pDevice(device) {}

    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }
    Material* FindMaterial(const std::string& name) override;
    void SetMaterial(const std::string& name, Material* material) override;
    Object* FindObject(const std::string& name, int type) override;
    // Owns the object from then on.
    bool AddObject(Object* object) override;

private:
    IDirect3DDevice9* m_pDevice;
    SceneTextureCache m_Cache;
    std::map<std::string, std::unique_ptr<Material>> m_Materials;
    std::map<std::string, std::unique_ptr<Object>> m_Objects;
};

// Little-endian bytes of a mesh message's vertices.
class VertexBytes
{
public:
    VertexBytes& Floats(std::initializer_list<float> values);
    VertexBytes& Bytes(std::initializer_list<int> values);
    const std::string& Text() const { return m_Bytes; }

private:
    std::string m_Bytes;
};

// A mesh message of that format with the indices and bones (name, palette index).
ScenePack::Mesh MakeMeshMessage(DWORD fvf, UINT vertexCount, const VertexBytes& vertices,
                                const std::vector<WORD>& indices, const std::string& material = "",
                                const std::vector<std::pair<std::string, int>>& bones = {});

struct ReleaseMesh
{
    void operator()(Mesh* mesh) const { mesh->Release(); }
};
using HeldMesh = std::unique_ptr<Mesh, ReleaseMesh>;

class SkinTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The scene's object of that name, registered first when new (identity world).
    Object* AddObject(const std::string& name);
    // Loads the message as mesh `index` of the owner, without reordering; null when refused.
    HeldMesh Load(const ScenePack::Mesh& message, Object* owner, unsigned index = 0);
    // Our embedded effects through a fresh effect manager, until the test ends.
    void UseShippedEffects();
    // A material with a one-colour diffuse map (and a flat bump map when asked) and that effect
    // template, owned by the scene.
    Material* AddTexturedMaterial(const std::string& name, bool bump, const std::string& effectTemplate);

    RecordingDevice* m_pDevice = nullptr;
    std::unique_ptr<SkinTestScene> m_pScene;

private:
    std::vector<IDirect3DTexture9*> m_Textures;
    bool m_bEffects = false;
};
