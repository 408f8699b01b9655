// Software skinning: a modifier that blends up to four bone matrices per vertex with SSE and
// writes world-space positions, normals and tangents into a skinned object's mesh buffers every
// frame the clock moves. It owns its bind-pose copies only: not the meshes, not the bones (which
// must outlive it), not the clock.
#pragma once

#include "Engine/LocalTimer.h"
#include "Engine/ObjectModifier.h"

#include <d3dx9.h>

#include <functional>
#include <string>
#include <vector>

class ISceneContext;
class Mesh;
class Object;

class SkeletalAnimationModifierSSE final : public ObjectModifier
{
public:
    // What the modifier needs of a geometry object: its meshes in order, and hiding it when it
    // serves as a bone.
    struct GeometryAccess
    {
        std::function<std::vector<Mesh*>(Object*)> meshes;
        std::function<void(Object*)> hide;
    };

    static constexpr int kPaletteSize = 255;
    // Four floats on a 16-byte boundary, as SSE loads them.
    struct alignas(16) Block
    {
        float v[4];
    };

    // The scene's geometry objects: their meshes, and their own visible flag cleared.
    static GeometryAccess GeomObjectAccess();

    // frameClock: the global frame clock (not owned; it must outlive the modifier).
    SkeletalAnimationModifierSSE(ISceneContext* scene, CTimer* frameClock,
                                 GeometryAccess geometry = GeomObjectAccess());
    ~SkeletalAnimationModifierSSE() = default;

    // Sets up on first use and whenever a mesh's vertex count changed; leaves the object's world
    // matrix the identity; skins only when the clock moved since the last skinning. An inactive
    // modifier does nothing.
    void Apply(Object* object) override;
    std::string GetName() override { return "SkeletalAnimationModifierSSE"; }
    // Bind-pose copies of every skinnable mesh and the palette from the first mesh's bones.
    void Setup(Object* object);

    // Switched by the owner, e.g. off while its character is outside the view; on at creation.
    void SetActive(bool active) { m_bActive = active; }
    bool IsActive() const { return m_bActive; }

    // For tests and diagnostics.
    int GetUsedCount() const { return m_nUsedCount; }
    bool IsSetUp() const { return m_bSetUp; }
    size_t GetSkinCount() const { return m_Skins.size(); }
    Object* GetPaletteBone(int index) const { return m_Palette[index].bone; }
    D3DXMATRIX GetPaletteMatrix(int index) const;
    // Weights, influence count and bone indices of a vertex's bind-pose record.
    void GetInfluences(size_t skin, UINT vertex, float weights[4], UINT* count, BYTE bones[4]) const;

private:
    struct PaletteEntry
    {
        D3DXMATRIX offset;
        Object* bone = nullptr;
    };
    // Bind-pose records in 16-byte blocks: 4 blocks per vertex, or 5 with more texture sets.
    struct SkinRecord
    {
        Mesh* mesh = nullptr;
        std::vector<Block> source;
        std::vector<Block> tangentSource;
        UINT sourceStride = 0;
    };

    void SetupMesh(Object* object, Mesh* mesh, unsigned index);
    void BindPalette(Object* object, Mesh* first);
    void Skin(const SkinRecord& skin);

    ISceneContext* m_pScene;
    GeometryAccess m_Geometry;
    std::vector<SkinRecord> m_Skins;
    std::vector<PaletteEntry> m_Palette;
    // Four rows per palette entry.
    std::vector<Block> m_Matrices;
    int m_nUsedCount = 0;
    bool m_bSetUp = false;
    bool m_bActive = true;
    CLocalTimer m_Timer;
};
