/*
 * Sets up the mesh tests. SetUp binds the scene test device, builds a MeshPackScene on it and
 * stores each pack material, made from its description and the pack's texture images by name. Load
 * takes the pack's frame-0 mesh message, loads it under the owner object of that name, made on
 * first use, and returns it holding one added reference.
 */
#include "MeshPackTest.h"

#include "Engine/ScenePackReader.h"
#include "SceneTestDevice.h"

#include <utility>

Material* MeshPackScene::FindMaterial(const std::string& name)
{
    const auto found = m_Materials.find(name);
    return found == m_Materials.end() ? nullptr : found->second;
}

void MeshPackScene::SetMaterial(const std::string& name, Material* material)
{
    // A name always points at the latest material. Ownership is taken once, so storing the same
    // pointer again does not delete it twice.
    m_Materials[name] = material;
    for (const std::unique_ptr<Material>& owned : m_Owned)
        if (owned.get() == material)
            return;
    m_Owned.emplace_back(material);
}

MeshRef Hold(Mesh* mesh)
{
    // Adds the reference that MeshRef's deleter releases; a null mesh gives an empty holder.
    if (mesh)
        mesh->AddRef();
    return MeshRef(mesh);
}

const ScenePack::Scene& MeshPackTest::Pack()
{
    // Parsed once, on the first call, and shared by every test.
    static const ScenePack::Scene pack = [] {
        ScenePack::Scene message;
        EXPECT_TRUE(ParseScenePack("Meshes.sss", message));
        return message;
    }();
    return pack;
}

const ScenePack::Mesh& MeshPackTest::MeshMessage(const std::string& object, int frame, int mesh)
{
    for (const ScenePack::GeomObject& message : Pack().geomobject())
        if (message.object().name() == object && frame < message.meshframe_size() &&
            mesh < message.meshframe(frame).mesh_size())
            return message.meshframe(frame).mesh(mesh);
    ADD_FAILURE() << "the meshes pack has no mesh " << object << "[" << frame << "][" << mesh << "]";
    static const ScenePack::Mesh none;
    return none;
}

void MeshPackTest::SetUp()
{
    m_pDevice = &BindSceneTestDevice();
    m_pScene = std::make_unique<MeshPackScene>(m_pDevice);
    TextureImages images;
    for (const ScenePack::TextureImage& image : Pack().textureimage())
        images[image.name()] = {reinterpret_cast<const unsigned char*>(image.data().data()), image.data().size()};
    for (const ScenePack::Material& message : Pack().material())
        m_pScene->SetMaterial(message.name(), new Material(MaterialDescriptionFromMessage(message), images, *m_pScene));
}

Object* MeshPackTest::Owner(const std::string& name)
{
    std::unique_ptr<Object>& owner = m_Owners[name];
    if (!owner)
        owner.reset(new Object(name));
    return owner.get();
}

MeshRef MeshPackTest::Load(const std::string& object, int mesh, bool optimise)
{
    return Hold(
        Mesh::Load(MeshMessage(object, 0, mesh), m_pScene.get(), Owner(object), static_cast<unsigned>(mesh), optimise));
}
