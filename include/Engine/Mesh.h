// One drawable piece of a geometry object: a triangle list in a flexible vertex format with its
// material, system copies of vertices and indices placed in the pooled device buffers, drawn once
// per material pass; plus its box, ray, vertex-copy and keyframe operations. It owns no scene
// material and not its owner; render thread only.
#pragma once

#include "Engine/BufferManager.h"
#include "Engine/RefCounter.h"
#include "Scene.pb.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <memory>
#include <string>
#include <vector>

class EffectVariable;
class ISceneContext;
class Material;
class Object;
class OccluderManager;
class SoftwareMesh;

class Mesh : public RefCounter
{
public:
    using VertexBuffer = CVertexBufferManager::CManagedBuffer;
    using IndexBuffer = CIndexBufferManager::CManagedBuffer;

    // Blend weights and bone indices cut out of one stored vertex.
    struct BoneWeights
    {
        float weights[3];
        BYTE bones[4];
    };
    // A bone object's name and its palette index.
    struct BoneRef
    {
        std::string name;
        BYTE index;
    };

    // A checked mesh of a pack: null, after "Object %s[%u]: mesh refused: %s\n", when the message
    // cannot be read safely (and after the vertex-count line when it holds more than 65,535
    // vertices). owner names the mesh in buffer names and messages and places its box; the scene
    // gives the material. optimise: reorder for the vertex cache (meshes without bones only).
    static Mesh* Load(const ScenePack::Mesh& message, ISceneContext* scene, Object* owner, unsigned index,
                      bool optimise);

    // The length of the debug vectors (normals, tangents) meshes draw, for every mesh of the
    // process; 0.01 until the application sets it.
    static void SetDebugVectorLength(float length);
    static float GetDebugVectorLength();

    // Shares vertices, indices, every device buffer and the material; copies the rest.
    Mesh(const Mesh& other) = default;
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh() override = default;

    // A copy with vertices and a vertex buffer of its own, filled from this mesh's current
    // vertex-buffer contents; indices, index buffer, tangent buffer and material stay shared.
    Mesh* Clone() const;

    // Null is stored too; a material recomputes the transparent flag.
    void SetMaterial(Material* material);
    Material* GetMaterial() const { return m_pMaterial; }

    // Draws once per pass of the material (once without one, or while useMaterial is off).
    void Render(IDirect3DDevice9* device);
    // The box against the current camera's frustum under the owner's world matrix; the answer is
    // kept until the camera planes or the device's world transform change. Without recompute, the
    // last answer.
    bool IsInFrustum(bool recompute);
    // The box under the device's world transform against the occluder manager's volumes of this
    // frame; false without a manager or when the owner is not occludable.
    bool IsOccluded(IDirect3DDevice9* device);
    // The scene's occluders, set when the owner joins the scene (null: no occlusion test).
    void SetOccluderManager(OccluderManager* manager) { m_pOccluderManager = manager; }
    // Recreates the vertex buffer (and a tangent buffer) when its usage differs; later buffers
    // take this usage too.
    void SetVertexBufferUsage(DWORD usage);
    void AppendBoneNameSuffix(const std::string& suffix);

    // Tangents (MeshTangents.cpp). Once per mesh: the tangent frames from the cache files when
    // the cache is on and holds a fitting pair, else generated; the vertex set may grow by split
    // copies, and the vertex, index and tangent buffers are replaced.
    void Rebuild();
    // Hardware skinning (MeshSkinning.cpp). On: the bone-info stream is made when missing and
    // culling is switched off, since the box no longer follows the drawn vertices.
    void SetEnableHardwareSkinning(bool on);
    bool IsHardwareSkinningEnabled() const { return m_bHardwareSkinning; }
    // One 16-byte record per vertex: weights, then indices, with 255 read as weight 0, index 0.
    void CreateBoneInfoBuffer();
    // Uploads the bone rows into the material's "BoneMatrices" and binds the bone-info stream at
    // stream; the next free stream, or stream itself when the variable is gone.
    UINT SetBoneMatrices(IDirect3DDevice9* device, UINT stream);
    // The skinning set-up's widened copy: replaces the vertex buffer, format and stride and
    // takes the buffer's contents as the system copy.
    void ReplaceVertexBuffer(const std::shared_ptr<VertexBuffer>& buffer, DWORD vertexFormat, UINT stride);
    // Drops the resolved bones; the next skinned draw finds them again by name.
    void ForgetBones() { m_bBonesResolved = false; }

    // Queries.
    D3DXVECTOR3 GetBoundingBoxMin(const D3DXMATRIX& matrix) const;
    D3DXVECTOR3 GetBoundingBoxMax(const D3DXMATRIX& matrix) const;
    // The vertices in another format (0 or the mesh's own: the bytes as they are), at most
    // length bytes; position, normal, colour and three texture sets are carried over.
    void CopyVertices(void* destination, UINT length, DWORD vertexFormat) const;
    // The nearest hit of the whole line (behind the origin too) with the current vertices placed
    // by matrix; the outputs are untouched without a hit.
    bool IntersectRay(D3DXVECTOR3* hit, DWORD* face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX& matrix) const;
    // Writes (1 - t) a + t b into position and normal of the vertex buffer's copy, over the vertices
    // the mesh and both keyframes hold.
    void InterpolateFrames(float t, const SoftwareMesh& a, const SoftwareMesh& b);

    // Accessors.
    UINT GetVertexCount() const { return m_nVertexCount; }
    UINT GetFaceCount() const { return m_nFaceCount; }
    UINT GetIndexCount() const { return m_nFaceCount * 3; }
    WORD GetIndex(UINT position) const { return (*m_pIndices)[position]; }
    DWORD GetVertexFormat() const { return m_dwVertexFormat; }
    UINT GetStride() const { return m_nStride; }
    // Made current first, so its Direct3D buffer and offset are those of the next draw.
    const std::shared_ptr<VertexBuffer>& GetVertexBuffer();
    const std::shared_ptr<IndexBuffer>& GetIndexBuffer() const { return m_pIndexBuffer; }
    const std::shared_ptr<VertexBuffer>& GetTangentBuffer() const { return m_pTangentBuffer; }
    const std::shared_ptr<VertexBuffer>& GetBoneInfoBuffer() const { return m_pBoneInfoBuffer; }
    // After a tangent build: the source vertex of every vertex, and the triangle list.
    const std::vector<uint32_t>& GetVertexMap() const { return m_VertexMap; }
    const std::vector<uint32_t>& GetIndices32() const { return m_Indices32; }
    bool AreTangentsBuilt() const { return m_bTangentsBuilt; }
    // The rows last uploaded by SetBoneMatrices, three per palette slot.
    const std::vector<D3DXVECTOR4>& GetBoneMatrixRows() const { return m_BoneMatrixRows; }
    // The system copies the buffers were filled from.
    const std::vector<BYTE>& GetVertices() const { return *m_pVertices; }
    const std::vector<WORD>& GetIndices() const { return *m_pIndices; }
    const std::vector<BoneWeights>& GetBoneData() const { return m_BoneData; }
    UINT GetBoneCount() const { return static_cast<UINT>(m_BoneRefs.size()); }
    const BoneRef& GetBoneRef(UINT position) const { return m_BoneRefs[position]; }
    BYTE GetPaletteIndex(UINT position) const { return m_BoneRefs[position].index; }
    const D3DXVECTOR3& GetBoundsMin() const { return m_BoundsMin; }
    const D3DXVECTOR3& GetBoundsMax() const { return m_BoundsMax; }
    const D3DXVECTOR3* GetCorners() const { return m_Corners; }
    Object* GetOwner() const { return m_pOwner; }
    unsigned GetIndexInOwner() const { return m_nIndex; }
    void SetOwner(Object* owner, unsigned index)
    {
        m_pOwner = owner;
        m_nIndex = index;
    }
    bool IsTransparent() const { return m_bTransparent; }
    void SetTransparent(bool transparent) { m_bTransparent = transparent; }
    DWORD GetCullMode() const { return m_dwCullMode; }
    void SetCullMode(DWORD cullMode) { m_dwCullMode = cullMode; }
    bool IsCullingEnabled() const { return m_bCullingEnabled; }
    void SetCullingEnabled(bool enabled) { m_bCullingEnabled = enabled; }
    bool SetsVertexFormat() const { return m_bSetsVertexFormat; }
    void SetSetsVertexFormat(bool sets) { m_bSetsVertexFormat = sets; }
    bool UsesMaterial() const { return m_bUseMaterial; }
    void SetUseMaterial(bool use) { m_bUseMaterial = use; }

private:
    Mesh(const ScenePack::Mesh& message, ISceneContext* scene, Object* owner, unsigned index, bool optimise);

    void LoadGeometry(const ScenePack::Mesh& message, bool optimise);
    void Optimize(bool reorder);
    void TakeMaterial(ISceneContext* scene, const std::string& name);
    std::string BufferName(const char* suffix) const;
    DWORD VertexBufferUsage() const;
    std::shared_ptr<VertexBuffer> CreateVertexBuffer(const char* suffix) const;
    bool LoadTangentCache();
    void ComputeTangents(bool fromCache);
    void ResolveBones();

    std::shared_ptr<std::vector<BYTE>> m_pVertices;
    UINT m_nVertexCount = 0;
    std::shared_ptr<std::vector<WORD>> m_pIndices;
    UINT m_nFaceCount = 0;
    Material* m_pMaterial = nullptr;
    // The empty material made for a name the scene does not know: copies and clones share it,
    // and it dies with the last mesh holding it.
    std::shared_ptr<Material> m_pOwnMaterial;
    DWORD m_dwVertexFormat = 0;
    std::vector<BoneWeights> m_BoneData;
    bool m_bTransparent = false;
    std::shared_ptr<VertexBuffer> m_pVertexBuffer;
    UINT m_nStride = 0;
    std::shared_ptr<IndexBuffer> m_pIndexBuffer;
    DWORD m_dwCullMode = 0;
    D3DXVECTOR3 m_BoundsMin;
    D3DXVECTOR3 m_BoundsMax;
    D3DXVECTOR3 m_Corners[8];
    // The camera planes and world transform of the last frustum test, compared bit for bit.
    float m_FrustumPlanes[6][4] = {};
    D3DMATRIX m_FrustumWorld = {};
    bool m_bVisible = true;
    bool m_bCullingEnabled = true;
    bool m_bSetsVertexFormat = true;
    bool m_bUseMaterial = true;
    std::vector<BoneRef> m_BoneRefs;
    Object* m_pOwner = nullptr;
    unsigned m_nIndex = 0;
    std::shared_ptr<VertexBuffer> m_pTangentBuffer;
    OccluderManager* m_pOccluderManager = nullptr;
    bool m_bOccluded = false;
    bool m_bUsageOverridden = false;
    DWORD m_dwUsage = 0;
    ISceneContext* m_pScene = nullptr;
    // Tangent build.
    std::vector<uint32_t> m_VertexMap;
    std::vector<uint32_t> m_Indices32;
    bool m_bTangentsBuilt = false;
    // Hardware skinning, by palette index.
    std::shared_ptr<VertexBuffer> m_pBoneInfoBuffer;
    std::vector<D3DXMATRIX> m_BoneOffsets;
    std::vector<Object*> m_BoneObjects;
    std::vector<D3DXVECTOR4> m_BoneMatrixRows;
    bool m_bHardwareSkinning = false;
    Material* m_pBoneMatricesMaterial = nullptr;
    std::weak_ptr<EffectVariable> m_BoneMatricesVariable;
    bool m_bBonesResolved = false;
};

// Sorts triangles (triples of 16-bit indices) in place by the mean distance of their vertices,
// placed by matrix, from the eye: farthest first when farFirst, else nearest first. Not stable.
// Vertex positions are the first three floats of each stride-byte record.
void SortFacesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& matrix, bool farFirst, const void* vertices,
                         UINT vertexCount, UINT stride, WORD* triangles, UINT triangleCount);
