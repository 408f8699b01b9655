// The scene node that carries drawable geometry: its meshes (one render part each), vertex
// keyframes on their own track, visibility, render-state overrides, lights kept off it, bounds,
// ray, pick and screen queries, clones and the overlay's debug shapes. The scene owns geometry
// objects; an object holds one reference on each mesh and keyframe mesh. Render thread only.
#pragma once

#include "Engine/AnimationTrack.h"
#include "Engine/MeshVertexAccess.h"
#include "Engine/Object.h"
#include "Engine/RenderQueueObject.h"
#include "SelectableObject.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <memory>
#include <string>
#include <vector>

class Camera;
class COctreeManager;
class GeomObjectPart;
class ISceneContext;
class Light;
class LightManager;
class Mesh;
class SoftwareMesh;

// One mesh frame of a vertex animation: its time and one keyframe mesh per mesh of the object.
struct MeshKeyFrame
{
    float time; // seconds
    std::vector<SoftwareMesh*> meshes;
};

class GeomObject : public Object, public ISelectableObject, public RenderQueueObject, public IMeshVertexAccess
{
public:
    // The debug shapes, as bits of the display flags.
    enum DebugShape : DWORD
    {
        DebugAxes = 0x01,
        DebugBox = 0x02,
        DebugNameInside = 0x08,
        DebugNameOutside = 0x10,
        DebugAllShapes = 0x3F
    };
    static constexpr float kDebugAxisLength = 30.0f;

    // Why a pack object cannot become a geometry object (its node); empty when it can.
    static std::string MessageError(const ScenePack::GeomObject& message);
    // From a pack: the node, the meshes of the first mesh frame (a mesh that cannot be read is
    // refused and the rest kept) and, with two or more frames, the keyframes of every frame.
    GeomObject(const ScenePack::GeomObject& message, ISceneContext& scene);
    // Empty, for the scene's root.
    explicit GeomObject(const std::string& name);
    // A copy under a new name, joined to the source's parent: deep meshes have vertices and a
    // vertex buffer of their own, others share the source's.
    GeomObject(const GeomObject& source, const std::string& name, bool deepMeshes);
    ~GeomObject() override;
    GeomObject(const GeomObject&) = delete;
    GeomObject& operator=(const GeomObject&) = delete;

    // A copy named name + suffix whose materials are the scene's materials named material name +
    // suffix (made as copies when missing); attach moves it under newParent (null: this object's
    // parent) and adds it to the scene; recursive clones the geometry children below it the
    // same way. An object without a parent is not cloned: null, with a log line.
    GeomObject* Clone(const std::string& suffix, ISceneContext* scene, GeomObject* newParent, bool unused,
                      bool deepMeshes, bool attach, bool recursive);

    // Object
    int GetType() const override { return TypeGeometry; }
    bool HasGeometry() const override { return true; }
    bool HasTransparency() const override;
    // Blends the keyframes of the mesh track's time into the meshes.
    void UpdateAnimation() override;
    bool IsVisible() const override { return m_bVisible; }
    using Object::GetAnimationTime;

    // Meshes.
    unsigned GetNumMeshes() const { return static_cast<unsigned>(m_Meshes.size()); }
    Mesh* GetMesh(unsigned index) const { return m_Meshes[index]; }
    const std::vector<MeshKeyFrame>& GetMeshKeyFrames() const { return m_MeshKeyFrames; }

    // Visibility and ambient; recursive reaches the geometry objects below.
    void SetVisible(bool visible, bool recursive);
    void EnableAmbient(bool enable, bool recursive);
    void SetAmbientColour(D3DCOLOR colour);
    D3DCOLOR GetAmbientColour() const { return m_dwAmbientColour; }
    bool IsAmbientEnabled() const { return m_bAmbientEnabled; }

    // Render-state overrides applied while the object's meshes draw.
    void SetZWrite(int zWrite) { m_nZWrite = zWrite; }
    int GetZWrite() const { return m_nZWrite; }
    // The fog colour override, when one is set.
    bool GetFogColour(D3DCOLOR* colour) const
    {
        *colour = m_dwFogColour;
        return m_bFogColourSet;
    }
    void SetSrcBlend(int blend);
    void SetDestBlend(int blend);
    void SetFogColour(D3DCOLOR colour);
    void SetAlphaBlend(bool enable);
    void SetFogEnable(bool enable);
    // Drops the fog-enable override: the object draws in the fog state it finds.
    void ClearFogEnable() { m_bFogEnableSet = false; }
    bool IsFogEnableSet() const { return m_bFogEnableSet; }
    bool GetFogEnable() const { return m_bFogEnable; }
    void SetFogDensity(float density);
    void SetOccludable(bool occludable) { m_bOccludable = occludable; }
    bool IsOccludable() const { return m_bOccludable; }
    void AddExcludedLight(Light* light);
    const std::vector<Light*>& GetExcludedLights() const { return m_ExcludedLights; }

    // The static-object octree holding the object (null: none) and its per-frame verdict.
    void SetOctree(COctreeManager* octree) { m_pOctree = octree; }
    COctreeManager* GetOctree() const { return m_pOctree; }
    void SetOctreeCulled(bool culled) { m_bOctreeCulled = culled; }
    bool IsOctreeCulled() const { return m_bOctreeCulled; }

    // Mesh animation: times in ms; nothing with fewer than two mesh frames or start >= end.
    void PlayMeshAnimation(unsigned start, unsigned end, unsigned position, float speed, int loops, bool rewind);
    // The hardware-skinning switch of every mesh, in order.
    void SetEnableHardwareSkinning(bool on);
    AnimationTrack& GetMeshTrack() { return m_MeshTrack; }

    // Bounds: world corners over the meshes (and the geometry children); an object without
    // meshes gives the start values, +FLT_MAX for the minimum and -FLT_MAX for the maximum.
    D3DXVECTOR3* GetBoundingBoxMin(D3DXVECTOR3* out, bool includeChildren) const;
    D3DXVECTOR3* GetBoundingBoxMax(D3DXVECTOR3* out, bool includeChildren) const;
    D3DXVECTOR3* GetLocalBoundingBoxMin(D3DXVECTOR3* out) const;
    D3DXVECTOR3* GetLocalBoundingBoxMax(D3DXVECTOR3* out) const;
    // The hit of the whole line nearest to the origin over all meshes.
    bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) const;
    // Sets the world transform and tests every mesh against the current camera's frustum.
    bool IsInViewFrustum();
    // The screen rectangle of the world box as the camera sees it on the device's viewport.
    void GetScreenExtents(Camera* camera, float* minX, float* minY, float* maxX, float* maxY) const;
    // Whether a mesh lies under the screen point, with the device's cached view and projection;
    // distance: from the eye, negative for a hit behind it.
    bool PickAtScreenPoint(unsigned x, unsigned y, float* distance);

    // RenderQueueObject: one part per mesh, made when first asked for in ascending order; an
    // index beyond the meshes or more than one past the parts made gives null.
    unsigned GetPartCount() override { return GetNumMeshes(); }
    RenderQueueObjectPart* GetPart(unsigned index) override;
    // Draws mesh index with the object's states, its lights switched and its debug shapes.
    void RenderPart(IDirect3DDevice9* device, unsigned index);
    // The object whose part is being drawn (null before the first).
    static GeomObject* GetObjectBeingRendered();

    void ShowAllDebugShapes() { m_dwDebugShapes |= DebugAllShapes; }
    void HideAllDebugShapes() { m_dwDebugShapes &= ~static_cast<DWORD>(DebugAllShapes); }

    // ISelectableObject
    const std::string& GetInfoName() const override { return GetName(); }
    unsigned GetVertexCount() const override;
    unsigned GetFaceCount() const override;
    const float* GetInfoPosition() const override { return &m_WorldMatrix._41; }
    bool HitTest(int x, int y, float* distance) override;
    bool IsInfoVisible() const override { return m_bVisible; }
    DWORD GetDisplayFlags() const override { return m_dwDebugShapes; }
    void SetDisplayFlags(DWORD flags) override { m_dwDebugShapes = flags; }
    // The toggle is the node's debug drawing; the child items are its children.
    bool GetToggleFlag() const override { return GetDebugDraw(); }
    void SetToggleFlag(bool on) override { SetDebugDraw(on); }
    std::size_t GetChildItemCount() const override { return m_Children.size(); }
    int GetChildItemType(std::size_t index) const override { return m_Children[index]->GetType(); }
    void SetChildItemToggle(std::size_t index, bool on) override { m_Children[index]->SetDebugDraw(on); }
    float GetAnimationTime() const override;
    // Null without a parent.
    const std::string* GetParentName() const override;
    std::size_t GetMeshCount() const override { return m_Meshes.size(); }
    MeshDetails GetMeshDetails(std::size_t index) const override;

    // The meshes' vertex ranges for modifiers that move vertices.
    int GetVertexMeshCount() override { return static_cast<int>(m_Meshes.size()); }
    CVertexBufferManager::CManagedBuffer* MakeVerticesDynamic(int mesh) override;
    CVertexBufferManager::CManagedBuffer* GetVertices(int mesh) override;

    // Tests drive the mesh track with a clock of their own.
    void SetMeshAnimationClock(CTimer* clock) { m_MeshTrack.SetClock(clock); }

private:
    void LoadMeshFrames(const ScenePack::GeomObject& message, ISceneContext& scene);
    void ReleaseKeyFrames();
    void ComputeLocalBounds();
    void ApplyRenderStates() const;
    // Switches off the lights that must not reach the object, remembering them.
    void SwitchOffLights();
    void SwitchRememberedLightsOn();
    void SwitchOffLight(Light* light);
    // The manager's enabled lights whose range misses the object's box; decided again only
    // when the object's world matrix or bounds, or a light's state, position or range changed.
    const std::vector<Light*>& LightsOutOfRange(const LightManager& manager);
    void DrawDebugShapes(IDirect3DDevice9* device, unsigned index) const;
    void WorldBoxCorners(D3DXVECTOR3 corners[8]) const;

    std::vector<Mesh*> m_Meshes;
    std::vector<Light*> m_ExcludedLights;
    bool m_bHasExcludedLights = false;
    AnimationTrack m_MeshTrack;
    std::vector<MeshKeyFrame> m_MeshKeyFrames;
    bool m_bVisible = true;
    D3DCOLOR m_dwAmbientColour = 0;
    bool m_bAmbientEnabled = false;
    int m_nZWrite = 1;
    int m_nSrcBlend = 0;
    bool m_bSrcBlendSet = false;
    int m_nDestBlend = 0;
    bool m_bDestBlendSet = false;
    D3DCOLOR m_dwFogColour = 0;
    bool m_bFogColourSet = false;
    bool m_bAlphaBlendSet = false;
    bool m_bAlphaBlend = false;
    bool m_bFogEnableSet = false;
    bool m_bFogEnable = true;
    DWORD m_dwDebugShapes = 0;
    bool m_bOccludable = true;
    COctreeManager* m_pOctree = nullptr;
    bool m_bOctreeCullApplies = true;
    bool m_bOctreeCulled = false;
    D3DXVECTOR3 m_LocalBoundsMin;
    D3DXVECTOR3 m_LocalBoundsMax;
    std::vector<std::shared_ptr<GeomObjectPart>> m_Parts;
    bool m_bLightRangeCulling = true;
    float m_fFogDensity = 0.0f;
    bool m_bFogDensitySet = false;
    // The lights switched off for the part being drawn; kept to avoid allocating per draw.
    std::vector<Light*> m_SwitchedOffLights;
    // What the lights' range culling was last decided from, light by light, and its outcome.
    struct RangeCullInput
    {
        const Light* light;
        bool enabled;
        float range;
        D3DXVECTOR3 position;
        bool operator==(const RangeCullInput& other) const
        {
            return light == other.light && enabled == other.enabled && range == other.range &&
                   position == other.position;
        }
    };
    struct RangeCullCache
    {
        bool valid = false;
        const LightManager* manager = nullptr;
        D3DXMATRIX world;
        D3DXVECTOR3 boundsMin;
        D3DXVECTOR3 boundsMax;
        std::vector<RangeCullInput> inputs;
        std::vector<Light*> outOfRange;
    };
    RangeCullCache m_RangeCull;
};
