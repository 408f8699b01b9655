/*
 * Provides a small scene for the geometry tests. It keeps objects in a list and deletes them when
 * the scene is destroyed. Materials are kept in a name map, with ownership held in a separate
 * list. Names added through SetMaterial are also recorded in order for tests to compare. AddObject
 * refuses a name that is already present, whatever its type, and logs it. The free functions build
 * ScenePack messages: four-vertex, two-triangle rectangles, geometry objects with one translation
 * frame at time 0 and optional mesh frames, and white point lights.
 */
#include "GeomTestScene.h"

#include "Engine/Material.h"
#include "Engine/ScenePackReader.h"
#include "Engine/TextureLoading.h"
#include "Log.h"

#include <cstring>

GeomTestScene::GeomTestScene(IDirect3DDevice9* device) : m_pDevice(device) {}

GeomTestScene::~GeomTestScene()
{
    for (Object* object : m_Objects)
        delete object;
}

Material* GeomTestScene::FindMaterial(const std::string& name)
{
    const auto found = m_Materials.find(name);
    return found == m_Materials.end() ? nullptr : found->second;
}

void GeomTestScene::SetMaterial(const std::string& name, Material* material)
{
    m_Materials[name] = material;
    m_OwnedMaterials.emplace_back(material);
    // Only materials stored through SetMaterial are recorded here, so MaterialNamesStored excludes
    // loaded and blank materials.
    m_StoredNames.push_back(name);
}

Object* GeomTestScene::FindObject(const std::string& name, int type)
{
    for (Object* object : m_Objects)
        if (object->GetName() == name && (type == Object::TypeObject || object->GetType() == type))
            return object;
    return nullptr;
}

bool GeomTestScene::AddObject(Object* object)
{
    // Names must be unique across every type; a refused object is not kept and stays the caller's.
    if (FindObject(object->GetName(), Object::TypeObject)) {
        LogPrintf(&g_Log, "Test scene: object \"%s\" already exists\n", object->GetName().c_str());
        return false;
    }
    m_Objects.push_back(object);
    return true;
}

void GeomTestScene::LoadMaterials(const ScenePack::Scene& pack)
{
    TextureImages images;
    for (const ScenePack::TextureImage& image : pack.textureimage())
        images[image.name()] = {reinterpret_cast<const unsigned char*>(image.data().data()), image.data().size()};
    for (const ScenePack::Material& message : pack.material()) {
        Material* material = new Material(MaterialDescriptionFromMessage(message), images, *this);
        m_Materials[material->name] = material;
        m_OwnedMaterials.emplace_back(material);
    }
}

Material* GeomTestScene::AddBlankMaterial(const std::string& name)
{
    Material* material = new Material();
    material->name = name;
    m_Materials[name] = material;
    m_OwnedMaterials.emplace_back(material);
    return material;
}

ScenePack::Mesh SquareMesh(float size, float z, const std::string& material, bool textured)
{
    return RectangleMesh(size, size, z, material, textured);
}

ScenePack::Mesh RectangleMesh(float width, float height, float z, const std::string& material, bool textured)
{
    // Each vertex holds position, a +z normal and texture coordinates. Without texturing, only the
    // first 6 floats are written.
    const float w = width / 2;
    const float h = height / 2;
    const float vertices[4][8] = {
        {-w, -h, z, 0, 0, 1, 0, 1}, {w, -h, z, 0, 0, 1, 1, 1}, {w, h, z, 0, 0, 1, 1, 0}, {-w, h, z, 0, 0, 1, 0, 0}};
    const std::size_t floats = textured ? 8 : 6;
    std::string bytes;
    for (const auto& vertex : vertices)
        bytes.append(reinterpret_cast<const char*>(vertex), floats * sizeof(float));
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | (textured ? D3DFVF_TEX1 : 0));
    mesh.set_numvertices(4);
    mesh.set_vertices(bytes);
    mesh.set_numindices(6);
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof indices));
    return mesh;
}

ScenePack::GeomObject GeomMessage(const std::string& name, const D3DXVECTOR3& position,
                                  const std::vector<ScenePack::Mesh>& meshes)
{
    ScenePack::GeomObject message;
    ScenePack::ObjectProperties& object = *message.mutable_object();
    object.set_name(name);
    ScenePack::MatrixFrame& frame = *object.add_matrixframe();
    frame.set_time(0);
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, position.x, position.y, position.z);
    // The 16 floats are written in the D3DX matrix's memory order, which keeps the translation in
    // _41 to _43.
    for (int i = 0; i < 16; ++i)
        frame.mutable_matrix()->add_values(static_cast<const float*>(matrix)[i]);
    if (!meshes.empty())
        AddMeshFrame(message, 0, meshes);
    return message;
}

void AddMeshFrame(ScenePack::GeomObject& message, int time, const std::vector<ScenePack::Mesh>& meshes)
{
    ScenePack::MeshFrame& frame = *message.add_meshframe();
    frame.set_time(time);
    for (const ScenePack::Mesh& mesh : meshes)
        *frame.add_mesh() = mesh;
}

ScenePack::Light PointLightMessage(const std::string& name, const D3DXVECTOR3& position, float range)
{
    ScenePack::Light light;
    *light.mutable_object() = GeomMessage(name, position, {}).object();
    light.set_type(ScenePack::Light::POINT);
    for (ScenePack::Color* colour : {light.mutable_diffuse(), light.mutable_specular(), light.mutable_ambient()}) {
        colour->set_r(1);
        colour->set_g(1);
        colour->set_b(1);
        colour->set_a(1);
    }
    light.set_range(range);
    light.set_attenconst(1.0f);
    return light;
}
