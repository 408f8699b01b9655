/*
 * Provides a test scene context that owns the materials and objects a test hands it, keyed by name
 * in maps of owning pointers, plus helpers that pack vertices and indices into mesh messages. The
 * SkinTest fixture binds the shared scene test device in SetUp and builds a fresh scene on it.
 * Helpers then register objects, load meshes with an extra reference held by HeldMesh, and add
 * materials whose textures the fixture also tracks. TearDown undoes this in order: scene first,
 * then the fixture's texture references, then the effect manager only if a test switched to the
 * shipped effects.
 */
#include "SkinTestScene.h"

#include "Engine/EffectManager.h"
#include "Engine/Map.h"
#include "Engine/MaterialEffect.h"
#include "Engine/ResourceStorage.h"
#include "Engine/TangentCache.h"
#include "SceneTestDevice.h"

#include <cstring>

// Returns null for an unknown name; a found material stays owned by the scene.
Material* SkinTestScene::FindMaterial(const std::string& name)
{
    const auto found = m_Materials.find(name);
    return found == m_Materials.end() ? nullptr : found->second.get();
}

void SkinTestScene::SetMaterial(const std::string& name, Material* material)
{
    // Operator[] makes an empty slot for a new name, and reset deletes any material already stored
    // under that name.
    m_Materials[name].reset(material);
}

// Object::TypeObject acts as a wildcard; any other type must equal the object's GetType, so a name
// that exists under another type still yields null.
Object* SkinTestScene::FindObject(const std::string& name, int type)
{
    const auto found = m_Objects.find(name);
    if (found == m_Objects.end())
        return nullptr;
    Object* object = found->second.get();
    return type == Object::TypeObject || object->GetType() == type ? object : nullptr;
}

bool SkinTestScene::AddObject(Object* object)
{
    // Keyed by the object's own name; on a duplicate this returns false without taking ownership,
    // so the caller still owns the object.
    std::unique_ptr<Object>& slot = m_Objects[object->GetName()];
    if (slot)
        return false;
    slot.reset(object);
    return true;
}

// Copies each float's bytes in host order, four per value, so Floats({1, 2}) appends 8 bytes.
VertexBytes& VertexBytes::Floats(std::initializer_list<float> values)
{
    for (float value : values) {
        char bytes[4];
        std::memcpy(bytes, &value, 4);
        m_Bytes.append(bytes, 4);
    }
    return *this;
}

// Each int is truncated to one char, so 255 is stored as the byte 0xFF.
VertexBytes& VertexBytes::Bytes(std::initializer_list<int> values)
{
    for (int value : values)
        m_Bytes.push_back(static_cast<char>(value));
    return *this;
}

ScenePack::Mesh MakeMeshMessage(DWORD fvf, UINT vertexCount, const VertexBytes& vertices,
                                const std::vector<WORD>& indices, const std::string& material,
                                const std::vector<std::pair<std::string, int>>& bones)
{
    ScenePack::Mesh message;
    message.set_materialname(material);
    message.set_vertexformat(static_cast<int>(fvf));
    message.set_numvertices(static_cast<int>(vertexCount));
    message.set_vertices(vertices.Text());
    message.set_numindices(static_cast<int>(indices.size()));
    // Indices go in as raw 16-bit words while numindices counts words, so six indices give 12
    // bytes and a count of 6; the vertex count is taken as given, not checked against the byte
    // length.
    message.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * sizeof(WORD)));
    for (const auto& bone : bones) {
        ScenePack::Bone* added = message.add_bone();
        added->set_name(bone.first);
        added->set_index(bone.second);
    }
    return message;
}

void SkinTest::SetUp()
{
    m_pDevice = &BindSceneTestDevice();
    m_pScene = std::make_unique<SkinTestScene>(m_pDevice);
    // Cleared here and again in TearDown so each test starts with an empty tangent cache.
    TangentCache::Reset();
}

void SkinTest::TearDown()
{
    // The scene, with its materials that hold these textures as frames, is destroyed before the
    // fixture releases its texture references.
    m_pScene.reset();
    for (IDirect3DTexture9* texture : m_Textures)
        texture->Release();
    if (m_bEffects)
        EffectManager::DestroyInstance();
    TangentCache::Reset();
}

Object* SkinTest::AddObject(const std::string& name)
{
    // Any object already registered under the name is returned whatever its type, so repeated
    // calls are harmless.
    if (Object* known = m_pScene->FindObject(name, Object::TypeObject))
        return known;
    auto* object = new Object(name);
    EXPECT_TRUE(m_pScene->AddObject(object)) << name;
    return object;
}

HeldMesh SkinTest::Load(const ScenePack::Mesh& message, Object* owner, unsigned index)
{
    Mesh* mesh = Mesh::Load(message, m_pScene.get(), owner, index, false);
    // The extra reference is the one HeldMesh's ReleaseMesh gives back; a refused load leaves an
    // empty HeldMesh.
    if (mesh)
        mesh->AddRef();
    return HeldMesh(mesh);
}

void SkinTest::UseShippedEffects()
{
    // Static so the storage outlives every effect manager instance built on it across tests.
    static Storage::CResourceStorage resources;
    // Any existing instance is destroyed first so the new one is created with this storage.
    EffectManager::DestroyInstance();
    EffectManager::GetInstance(&resources);
    m_bEffects = true;
}

Material* SkinTest::AddTexturedMaterial(const std::string& name, bool bump, const std::string& effectTemplate)
{
    auto* material = new Material();
    material->name = name;
    std::vector<int> slots = {MapDiffuse};
    if (bump)
        slots.push_back(MapBump);
    for (int slot : slots) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
        if (!texture)
            continue;
        // White diffuse; a bump map of normals straight out of the surface.
        const D3DCOLOR colour = slot == MapBump ? 0xFF8080FF : 0xFFFFFFFF;
        D3DLOCKED_RECT rect;
        if (SUCCEEDED(texture->LockRect(0, &rect, nullptr, 0))) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    static_cast<D3DCOLOR*>(rect.pBits)[y * rect.Pitch / 4 + x] = colour;
            texture->UnlockRect(0);
        }
        // Kept so TearDown can release it after the scene is gone.
        m_Textures.push_back(texture);
        material->GetEffect().GetMap(slot)->AddFrame(texture);
        material->SetMapEnabled(slot, true);
    }
    // An empty template leaves the material's own effect name template untouched.
    if (!effectTemplate.empty())
        material->SetEffectNameTemplate(effectTemplate);
    m_pScene->SetMaterial(name, material);
    return material;
}
