// skinning: the per-frame software skinning of a character-sized mesh and the tangent build
// done at load. Skins a grid of 60,000 vertices with four influences each over eight bones and
// prints vertices per millisecond; then generates tangents for a 50,000-triangle grid with a
// mirrored texture seam and prints the time.
// Run: skinning.exe [FRAMES]   (FRAMES defaults to 200)
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/SceneContext.h"
#include "Engine/SceneTextureCache.h"
#include "Engine/SkeletalAnimationModifierSSE.h"
#include "Engine/TangentGenerator.h"
#include "Engine/Timer.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
// Used for the bone indices, the bone names "Bone0" to "Bone7" in both the scene and the mesh
// message, and the per-frame rotation loop, so these names line up across all three.
constexpr int kBones = 8;

// A frame clock the benchmark moves by hand.
class StepClock : public CTimer
{
public:
    double GetTime() override { return m_fTime; }
    void SetTime(float time) override { m_fTime = time; }
    double GetFrameTime() override { return 0.04; }
    void SetFrameTime(float) override {}
    // Moves by the same 0.04 that GetFrameTime reports, so after n steps the time is 1.0 + 0.04n;
    // frame 0 already reads 1.04.
    void Step() { m_fTime += 0.04; }

private:
    double m_fTime = 1.0;
};

// Finds the bones by name; nothing else.
class BoneScene : public ISceneContext
{
public:
    IDirect3DDevice9* GetDevice() override { return nullptr; }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }
    Material* FindMaterial(const std::string&) override { return nullptr; }
    void SetMaterial(const std::string&, Material*) override {}
    // The int argument is ignored; an unknown name gives null.
    Object* FindObject(const std::string& name, int) override
    {
        const auto found = m_Objects.find(name);
        return found == m_Objects.end() ? nullptr : found->second.get();
    }
    bool AddObject(Object* object) override
    {
        // The scene takes ownership; a second object with the same name replaces the first, which
        // the reset deletes. It never refuses.
        m_Objects[object->GetName()].reset(object);
        return true;
    }

private:
    SceneTextureCache m_Cache;
    std::map<std::string, std::unique_ptr<Object>> m_Objects;
};

// Copies the raw in-memory bytes, so the streams hold floats, bytes and WORDs in this machine's
// layout.
void Append(std::string* bytes, const void* data, size_t size)
{
    bytes->append(static_cast<const char*>(data), size);
}

// 300 × 200 vertices in the stored skinned format (position, three weights, four bone indices,
// normal, one texture set), each on four of the eight bones.
ScenePack::Mesh SkinnedGrid()
{
    const UINT columns = 300, rows = 200;
    ScenePack::Mesh message;
    message.set_vertexformat(0x111C);
    message.set_numvertices(static_cast<int>(columns * rows));
    std::string vertices;
    for (UINT r = 0; r < rows; ++r)
        for (UINT c = 0; c < columns; ++c) {
            const float position[3] = {static_cast<float>(c), static_cast<float>(r), 0.0f};
            const float weights[3] = {0.4f, 0.3f, 0.2f};
            // Bone slots come from column c, c + 1 and row r + 2, r + 3 modulo 8, so one vertex
            // may list a bone twice: c = 7, r = 6 gives 7, 0, 0, 1.
            const BYTE bones[4] = {static_cast<BYTE>(c % kBones), static_cast<BYTE>((c + 1) % kBones),
                                   static_cast<BYTE>((r + 2) % kBones), static_cast<BYTE>((r + 3) % kBones)};
            // Normal (0, 0, -1) and texture coordinates c / 300, r / 200; each vertex is 12 + 12 +
            // 4 + 20 = 48 bytes.
            const float rest[5] = {0.0f, 0.0f, -1.0f, c / 300.0f, r / 200.0f};
            Append(&vertices, position, sizeof(position));
            Append(&vertices, weights, sizeof(weights));
            Append(&vertices, bones, sizeof(bones));
            Append(&vertices, rest, sizeof(rest));
        }
    message.set_vertices(vertices);
    std::string indices;
    for (UINT r = 0; r + 1 < rows; ++r)
        for (UINT c = 0; c + 1 < columns; ++c) {
            // The largest index is a + columns + 1 = 59,999 for the last quad, which fits the
            // 16-bit WORD.
            const auto a = static_cast<WORD>(r * columns + c);
            // Two triangles per quad: a, the vertex below, the one right; then right, below, and
            // the diagonal one. 199 × 299 quads give 356,994 indices.
            const WORD quad[6] = {a,
                                  static_cast<WORD>(a + columns),
                                  static_cast<WORD>(a + 1),
                                  static_cast<WORD>(a + 1),
                                  static_cast<WORD>(a + columns),
                                  static_cast<WORD>(a + columns + 1)};
            Append(&indices, quad, sizeof(quad));
        }
    // Each index is a 2-byte WORD, so bytes / 2 is the count.
    message.set_numindices(static_cast<int>(indices.size() / 2));
    message.set_indices(indices);
    for (int b = 0; b < kBones; ++b) {
        ScenePack::Bone* bone = message.add_bone();
        bone->set_name("Bone" + std::to_string(b));
        bone->set_index(b);
    }
    return message;
}

double Milliseconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end, const LARGE_INTEGER& frequency)
{
    return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}
} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and max lifts that to one frame.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);

    BoneScene scene;
    // The scene owns these bones; they exist before Mesh::Load and Setup receive the scene.
    for (int b = 0; b < kBones; ++b)
        scene.AddObject(new Object("Bone" + std::to_string(b)));
    Object owner("Body");
    Mesh* mesh = Mesh::Load(SkinnedGrid(), &scene, &owner, 0, false);
    if (!mesh) {
        std::printf("the skinned grid was refused\n");
        return 1;
    }
    // Paired with the Release after the timing loop.
    mesh->AddRef();
    StepClock clock;
    // The first function hands the one mesh for any object; the second does nothing.
    SkeletalAnimationModifierSSE modifier(&scene, &clock,
                                          SkeletalAnimationModifierSSE::GeometryAccess{
                                              [mesh](Object*) { return std::vector<Mesh*>{mesh}; }, [](Object*) {}});
    modifier.Setup(&owner);
    // Starts high so the first frame replaces it; the minimum over frames is kept.
    double best = 1e30;
    for (int frame = 0; frame < frames; ++frame) {
        for (int b = 0; b < kBones; ++b) {
            D3DXMATRIX turn;
            // Each bone turns 0.01 × (frame + b) radians about Z, so every frame changes every
            // bone; frame 3, bone 5 gives 0.08.
            D3DXMatrixRotationZ(&turn, 0.01f * static_cast<float>(frame + b));
            // Dereferenced without a check; each name was added at start-up.
            scene.FindObject("Bone" + std::to_string(b), 0)->SetWorldMatrix(turn);
        }
        // Stepped before Apply so each frame sees a new time.
        clock.Step();
        // Only Apply is timed; the bone updates stay outside.
        QueryPerformanceCounter(&start);
        modifier.Apply(&owner);
        QueryPerformanceCounter(&end);
        best = std::min(best, Milliseconds(start, end, frequency));
    }
    std::printf("software skinning: %u vertices, 4 influences, best of %d frames %.3f ms, %.0f vertices/ms\n",
                mesh->GetVertexCount(), frames, best, mesh->GetVertexCount() / best);
    mesh->Release();

    // 160 × 160 quads: 51,200 triangles, the texture mirrored at the middle column of vertices.
    const UINT cells = 160;
    // 161 × 161 = 25,921 vertices before Generate.
    std::vector<TangentGenerator::Vertex> vertices;
    for (UINT r = 0; r <= cells; ++r)
        for (UINT c = 0; c <= cells; ++c) {
            TangentGenerator::Vertex v = {};
            v.position = D3DXVECTOR3(static_cast<float>(c), static_cast<float>(r), 0.0f);
            v.normal = D3DXVECTOR3(0.0f, 0.0f, -1.0f);
            // s rises to 0.5 at c = 80, then falls back: c = 81 gives 79 / 160 and c = 160 gives
            // 0, mirroring the texture at the middle column.
            v.s = static_cast<float>(c <= cells / 2 ? c : cells - c) / cells;
            v.t = static_cast<float>(r) / cells;
            vertices.push_back(v);
        }
    std::vector<uint32_t> indices;
    for (UINT r = 0; r < cells; ++r)
        for (UINT c = 0; c < cells; ++c) {
            // Rows hold cells + 1 vertices, so the vertex below a is a + 161; 160 × 160 quads give
            // 51,200 triangles.
            const uint32_t a = r * (cells + 1) + c;
            for (uint32_t index : {a, a + cells + 1, a + 1, a + 1, a + cells + 1, a + cells + 2})
                indices.push_back(index);
        }
    // Filled by Generate and not read here.
    std::vector<uint32_t> map;
    const size_t triangles = indices.size() / 3;
    QueryPerformanceCounter(&start);
    TangentGenerator::Generate(vertices, indices, map);
    QueryPerformanceCounter(&end);
    // The vertex count is read after Generate, so it includes any vertices it added.
    std::printf("tangent generation: %zu triangles, %zu vertices after splitting, %.3f ms\n", triangles,
                vertices.size(), Milliseconds(start, end, frequency));
    return 0;
}
