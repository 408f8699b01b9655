// What the geometry-object tests give their objects as a scene: the device, a texture cache,
// materials by name and objects by name, both owned by it, and pack meshes made in code.
#pragma once

#include "Engine/Object.h"
#include "Engine/SceneContext.h"
#include "Engine/SceneTextureCache.h"
#include "Scene.pb.h"

#include <d3d9.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class Material;

class GeomTestScene : public ISceneContext
{
public:
    explicit GeomTestScene(IDirect3DDevice9* device);
    ~GeomTestScene() override;
    GeomTestScene(const GeomTestScene&) = delete;
    GeomTestScene& operator=(const GeomTestScene&) = delete;

    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }
    Material* FindMaterial(const std::string& name) override;
    // Takes the material; one stored before under the name is kept until the scene dies.
    void SetMaterial(const std::string& name, Material* material) override;
    Object* FindObject(const std::string& name, int type) override;
    // Takes the object; a name already taken is refused with
    // "Test scene: object \"%s\" already exists\n".
    bool AddObject(Object* object) override;

    // Every material of the pack, its maps from the pack's images.
    void LoadMaterials(const ScenePack::Scene& pack);
    // An empty material under the name (white, no maps).
    Material* AddBlankMaterial(const std::string& name);
    const std::vector<std::string>& MaterialNamesStored() const { return m_StoredNames; }

private:
    IDirect3DDevice9* m_pDevice;
    SceneTextureCache m_Cache;
    std::map<std::string, Material*> m_Materials;
    std::vector<std::unique_ptr<Material>> m_OwnedMaterials;
    std::vector<std::string> m_StoredNames;
    std::vector<Object*> m_Objects;
};

// A square of size × size in the XY plane at height z, facing +Z, two triangles, in vertex
// format D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 (32 bytes a vertex), or without the texture
// coordinates (24 bytes) when not textured.
ScenePack::Mesh SquareMesh(float size, float z, const std::string& material, bool textured = true);
// The same as a width (x) × height (y) rectangle.
ScenePack::Mesh RectangleMesh(float width, float height, float z, const std::string& material, bool textured = true);
// A pack object with one matrix frame (the translation) and the meshes as mesh frame 0.
ScenePack::GeomObject GeomMessage(const std::string& name, const D3DXVECTOR3& position,
                                  const std::vector<ScenePack::Mesh>& meshes);
// Adds a mesh frame at the time (ms) with the meshes.
void AddMeshFrame(ScenePack::GeomObject& message, int time, const std::vector<ScenePack::Mesh>& meshes);
// A point light message at the position with the range.
ScenePack::Light PointLightMessage(const std::string& name, const D3DXVECTOR3& position, float range);
