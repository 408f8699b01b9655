// The scene library's readers: scene packs (parse alone, and the whole load into a scene), the
// surface-net file over the stand-in meadow, and the tangent-cache pair of a mesh.
#include "CampaignContext.h"
#include "CampaignReader.h"

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Engine/ScenePackReader.h"
#include "Engine/TangentCache.h"
#include "GeomObjectSurface.h"
#include "RegularNet.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

const char kPackName[] = "Campaign.sss";
const char kNetName[] = "Campaign.bin";
const char kMeshBase[] = "CampaignMesh0";
constexpr uint32_t kMeshVertices = 16;

std::vector<Mutator::Seed> PackSeeds()
{
    // The smaller packs of the stand-in scene; the main and characters' packs take tens of
    // milliseconds a load and bring no other kind of item.
    return SeedsFromData({"Planets.SSS", "Space.SSS"});
}

CampaignVerdict ParsePack(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    CampaignContext::Get().Files().SetFile(kPackName, input.bytes);
    ScenePack::Scene message;
    if (!ParseScenePack(kPackName, message))
        return CampaignVerdict::Refuse();
    // Every item takes at least a tag and a length byte.
    if (ScenePackItemCount(message) > input.bytes.size() / 2)
        return CampaignVerdict::Broken("more items than the bytes can hold");
    return CampaignVerdict::Load();
}

CampaignVerdict LoadPack(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    CampaignContext& context = CampaignContext::Get();
    IDirect3DDevice9* device = context.Device();
    if (!device)
        return CampaignVerdict::Broken("no device");
    context.Files().SetFile(kPackName, input.bytes);
    Scene scene(device);
    return scene.LoadScene(kPackName, nullptr) ? CampaignVerdict::Load() : CampaignVerdict::Refuse();
}

// The meadow object of the main pack, loaded once: the surface its net file was made for.
INetSurface* Meadow()
{
    static std::unique_ptr<Scene> scene;
    static std::unique_ptr<GeomObjectSurface> surface;
    if (!surface) {
        IDirect3DDevice9* device = CampaignContext::Get().Device();
        if (!device)
            return nullptr;
        scene = std::make_unique<Scene>(device);
        scene->LoadScene("Ostrevane.SSS", nullptr);
        GeomObject* object = scene->FindGeomObject("Grass_Surface01");
        if (!object)
            return nullptr;
        surface = std::make_unique<GeomObjectSurface>(object);
    }
    return surface.get();
}

CampaignVerdict LoadNet(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    INetSurface* surface = Meadow();
    if (!surface)
        return CampaignVerdict::Broken("no meadow object in the main pack");
    CampaignContext::Get().Files().SetFile(kNetName, input.bytes);
    RegularNet net;
    if (!net.Load(kNetName, surface, 0, 0))
        return CampaignVerdict::Refuse();
    const NetBounds& grid = net.GetGrid();
    const std::size_t records = input.bytes.size() < RegularNet::kHeaderSize
                                    ? 0
                                    : (input.bytes.size() - RegularNet::kHeaderSize) / RegularNet::kRecordSize;
    if (static_cast<std::size_t>(grid.GetNodeCount()) > records)
        return CampaignVerdict::Broken("more nodes than records");
    // What the characters ask of a loaded net.
    D3DXVECTOR3 box[2];
    surface->GetBoundingBox(&box[0], &box[1]);
    for (int i = 0; i < 3; ++i) {
        const float t = 0.25f * static_cast<float>(i + 1);
        const D3DXVECTOR3 point = box[0] + (box[1] - box[0]) * t;
        net.FindNearestNode(point);
        D3DXVECTOR3 height;
        net.GetHeightAt(point.x, point.z, &height);
    }
    return CampaignVerdict::Load();
}

void PutWords(std::vector<unsigned char>& bytes, std::initializer_list<uint32_t> words)
{
    for (uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<unsigned char>(word >> shift));
}

// A cache pair as the tangent build leaves it for a 16-vertex mesh: 20 vertices after the seams
// were split, six triangles over them, and one tangent frame per vertex.
std::vector<Mutator::Seed> TangentSeeds()
{
    constexpr uint32_t kSplit = 20;
    Mutator::Seed mend{std::string(kMeshBase) + ".mend", {}};
    PutWords(mend.bytes, {kSplit});
    for (uint32_t i = 0; i < kSplit; ++i)
        PutWords(mend.bytes, {i % kMeshVertices});
    const uint32_t indices[] = {0, 1, 4, 4, 1, 5, 16, 17, 18, 18, 17, 19, 2, 3, 6, 6, 3, 7};
    PutWords(mend.bytes, {static_cast<uint32_t>(sizeof indices / sizeof indices[0])});
    for (uint32_t index : indices)
        PutWords(mend.bytes, {index});
    Mutator::Seed tbn{std::string(kMeshBase) + ".tbn", {}};
    for (uint32_t i = 0; i < kSplit; ++i) {
        const float frame[8] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
        const auto* bytes = reinterpret_cast<const unsigned char*>(frame);
        tbn.bytes.insert(tbn.bytes.end(), bytes, bytes + sizeof frame);
    }
    return {mend, tbn};
}

CampaignVerdict LoadTangents(const Mutator::Input& input, const std::vector<Mutator::Seed>& seeds)
{
    MemoryStorage& files = CampaignContext::Get().Files();
    for (std::size_t i = 0; i < seeds.size(); ++i)
        files.SetFile(seeds[i].name, i == input.seed ? input.bytes : seeds[i].bytes);
    TangentCache::Contents contents;
    if (!TangentCache::Load(kMeshBase, kMeshVertices, &contents))
        return CampaignVerdict::Refuse();
    const std::size_t count = contents.vertexMap.size();
    if (count < kMeshVertices)
        return CampaignVerdict::Broken("fewer vertices than the mesh");
    if (contents.frames.size() != count * TangentCache::kFrameBytes)
        return CampaignVerdict::Broken("frames do not match the vertex count");
    for (uint32_t vertex : contents.vertexMap)
        if (vertex >= kMeshVertices)
            return CampaignVerdict::Broken("vertex map names a vertex past the mesh");
    if (contents.indices.size() % 3 != 0)
        return CampaignVerdict::Broken("index count not a multiple of 3");
    for (uint32_t index : contents.indices)
        if (index >= count)
            return CampaignVerdict::Broken("index past the vertices");
    return CampaignVerdict::Load();
}

} // namespace

void AddSceneReaders(std::vector<CampaignReader>& readers)
{
    readers.push_back({"scene_parse", "ParseScenePack", &PackSeeds, &ParsePack});
    readers.push_back({"scene_load", "Scene::LoadScene", &PackSeeds, &LoadPack});
    readers.push_back({"surface_net", "RegularNet::Load over Grass_Surface01",
                       [] { return SeedsFromData({"Grass_Surface01.bin"}); }, &LoadNet});
    readers.push_back({"tangent_cache", "TangentCache::Load", &TangentSeeds, &LoadTangents});
}
