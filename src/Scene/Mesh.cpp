/*
 * Loads one scene-pack mesh into system copies of its vertices and 16-bit indices and into device
 * buffers. On the way it splits bone weights out of the vertex format and can reorder both for the
 * vertex cache. Rendering draws once per material pass, with streams for vertices, tangent frames
 * and bone info, and visibility tests use the eight corners of the load-time box. The system
 * copies m_pVertices and m_pIndices are kept in step with the buffers by Optimize,
 * ComputeTangents, Clone and ReplaceVertexBuffer. Tangents are built on the first render that
 * needs them, which renumbers vertices and replaces the buffers, and bones are looked up by name
 * on first use.
 */
#include "Engine/Mesh.h"

#include "DXErrorName.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/EffectVariable.h"
#include "Engine/GeomObject.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/MeshValidation.h"
#include "Engine/Object.h"
#include "Engine/OccluderManager.h"
#include "Engine/SceneContext.h"
#include "Engine/SoftwareMesh.h"
#include "Engine/TangentCache.h"
#include "Engine/TangentGenerator.h"
#include "Engine/Technique.h"
#include "Engine/VertexCacheOptimizer.h"
#include "Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {
// Any of these bits means blend weights and bone indices follow the position of each vertex.
constexpr DWORD kBoneSplitBits = 0x100C;
// Position (12 bytes), three weights (12) and four bone-index bytes (4).
constexpr UINT kPositionBytes = 12;
constexpr UINT kBoneSplitBytes = 28;
// Position and normal, six floats: the part of each vertex that InterpolateFrames writes.
constexpr UINT kKeyframeBytes = 24;
// Eight floats per vertex in the tangent stream, as ComputeTangents fills it.
constexpr UINT kTangentStride = 32;
// Boxes start inverted so that the first vertex sets both ends; with no vertices they stay
// inverted.
constexpr float kFloatMax = 3.4028235e38f;
// A determinant below this treats the ray as parallel to the triangle.
constexpr float kParallelEpsilon = 1.1920929e-7f;

// An ownerless mesh uses an empty owner name in log lines and buffer names.
const char* OwnerName(const Object* owner)
{
    return owner ? owner->GetName().c_str() : "";
}

D3DXVECTOR3 PositionOf(const BYTE* vertex)
{
    D3DXVECTOR3 position;
    std::memcpy(&position, vertex, sizeof(position));
    return position;
}

D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& point, const D3DXMATRIX& matrix)
{
    D3DXVECTOR3 result;
    D3DXVec3TransformCoord(&result, &point, &matrix);
    return result;
}

// Where the copy between formats finds each element: the position at 0, a normal at 12, then,
// only in formats with texture sets, the diffuse and specular colours and the sets of two
// floats each. -1 for an element the format lacks.
struct SimpleLayout
{
    int normal = -1;
    int diffuse = -1;
    int texture = -1;
    UINT textureSets = 0;
    UINT stride = 0;
};

// Example: XYZ, a normal and one texture set give normal 12, no diffuse, texture 24 and stride 32.
// Specular is stepped over but not recorded, so it is never copied.
SimpleLayout DecodeLayout(DWORD fvf)
{
    SimpleLayout layout;
    int offset = static_cast<int>(kPositionBytes);
    if (fvf & D3DFVF_NORMAL) {
        layout.normal = offset;
        offset += 12;
    }
    layout.textureSets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (layout.textureSets) {
        if (fvf & D3DFVF_DIFFUSE) {
            layout.diffuse = offset;
            offset += 4;
        }
        if (fvf & D3DFVF_SPECULAR)
            offset += 4;
        layout.texture = offset;
    }
    layout.stride = D3DXGetFVFVertexSize(fvf);
    return layout;
}

// Copies size bytes between two records when both hold the element wholly.
void CopyElement(BYTE* to, const SimpleLayout& toLayout, int toOffset, const BYTE* from, const SimpleLayout& fromLayout,
                 int fromOffset, UINT size)
{
    // An element absent on either side stays as the zeroes the caller wrote.
    if (toOffset < 0 || fromOffset < 0)
        return;
    // An element that would run past either record's stride is skipped.
    if (toOffset + size > toLayout.stride || fromOffset + size > fromLayout.stride)
        return;
    std::memcpy(to + toOffset, from + fromOffset, size);
}

// Shared by every mesh; it is only stored and returned here.
float g_fDebugVectorLength = 0.01f;
} // namespace

void Mesh::SetDebugVectorLength(float length)
{
    g_fDebugVectorLength = length;
}

float Mesh::GetDebugVectorLength()
{
    return g_fDebugVectorLength;
}

Mesh* Mesh::Load(const ScenePack::Mesh& message, ISceneContext* scene, Object* owner, unsigned index, bool optimise)
{
    // More than 65535 vertices is logged but not refused here; only MeshRefusalReason refuses a
    // mesh.
    if (message.numvertices() > 0xFFFF)
        LogPrintf(&g_Log, "ERROR: Object %s contain more than 65535 vertices\n", OwnerName(owner));
    const std::string reason = MeshRefusalReason(message.vertexformat(), message.numvertices(), message.vertices(),
                                                 message.numindices(), message.indices(), MeshUse::Geometry);
    if (!reason.empty()) {
        LogPrintf(&g_Log, "Object %s[%u]: mesh refused: %s\n", OwnerName(owner), index, reason.c_str());
        return nullptr;
    }
    // The caller takes the new mesh; a refused mesh gives nullptr.
    return new Mesh(message, scene, owner, index, optimise);
}

Mesh::Mesh(const ScenePack::Mesh& message, ISceneContext* scene, Object* owner, unsigned index, bool optimise)
    : m_pOwner(owner), m_nIndex(index), m_pScene(scene)
{
    // Geometry loads first so that TakeMaterial reads the final vertex format and bone references
    // are kept only when bone data was split out.
    LoadGeometry(message, optimise);
    TakeMaterial(scene, message.materialname());
    // Palette indices keep only their low byte; 255 later marks a reference that ResolveBones
    // rejects.
    if (!m_BoneData.empty())
        for (const ScenePack::Bone& bone : message.bone())
            m_BoneRefs.push_back(BoneRef{bone.name(), static_cast<BYTE>(bone.index() & 0xFF)});

    m_BoundsMin = D3DXVECTOR3(kFloatMax, kFloatMax, kFloatMax);
    m_BoundsMax = D3DXVECTOR3(-kFloatMax, -kFloatMax, -kFloatMax);
    // The box is taken once here from the loaded positions, and the corners below are derived from
    // it.
    for (UINT i = 0; i < m_nVertexCount; ++i) {
        const D3DXVECTOR3 position = PositionOf(m_pVertices->data() + static_cast<size_t>(i) * m_nStride);
        D3DXVec3Minimize(&m_BoundsMin, &m_BoundsMin, &position);
        D3DXVec3Maximize(&m_BoundsMax, &m_BoundsMax, &position);
    }
    const D3DXVECTOR3& a = m_BoundsMin;
    const D3DXVECTOR3& b = m_BoundsMax;
    // The corners are the minimum, the maximum, then the six mixed corners; the frustum and
    // occlusion tests transform all eight.
    const D3DXVECTOR3 corners[8] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {a.x, a.y, b.z}, {a.x, b.y, b.z},
                                    {b.x, a.y, b.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z}};
    std::copy(corners, corners + 8, m_Corners);
}

void Mesh::LoadGeometry(const ScenePack::Mesh& message, bool optimise)
{
    m_dwVertexFormat = static_cast<DWORD>(message.vertexformat());
    // Vertex colour is only logged; the colour data is kept.
    if (m_dwVertexFormat & D3DFVF_DIFFUSE)
        LogPrintf(&g_Log, "Object %s[%u] have vertex color.\n", OwnerName(m_pOwner), m_nIndex);
    m_nStride = D3DXGetFVFVertexSize(m_dwVertexFormat);
    m_nVertexCount = static_cast<UINT>(message.numvertices());
    const std::string& stored = message.vertices();
    m_pVertices = std::make_shared<std::vector<BYTE>>(stored.begin(), stored.end());

    // Bone formats hold weights and indices in the bytes from 12 to 27. Example: stride 44 gives
    // rest 16 and split stride 28. The position stays, the bytes from 12 go to m_BoneData, and
    // bytes 28 to 43 move up behind the position.
    if (m_dwVertexFormat & kBoneSplitBits) {
        const UINT rest = m_nStride - kBoneSplitBytes;
        const UINT splitStride = kPositionBytes + rest;
        std::vector<BYTE> split(static_cast<size_t>(m_nVertexCount) * splitStride);
        m_BoneData.resize(m_nVertexCount);
        for (UINT i = 0; i < m_nVertexCount; ++i) {
            const BYTE* from = m_pVertices->data() + static_cast<size_t>(i) * m_nStride;
            BYTE* to = split.data() + static_cast<size_t>(i) * splitStride;
            std::memcpy(to, from, kPositionBytes);
            std::memcpy(&m_BoneData[i], from + kPositionBytes, sizeof(BoneWeights));
            std::memcpy(to + kPositionBytes, from + kBoneSplitBytes, rest);
        }
        *m_pVertices = std::move(split);
        // The bone bits are cleared and plain XYZ is set, so the format describes the split
        // records.
        m_dwVertexFormat = (m_dwVertexFormat & ~kBoneSplitBits) | D3DFVF_XYZ;
        m_nStride = D3DXGetFVFVertexSize(m_dwVertexFormat);
    }

    // Faces round down: 10 indices give 3 faces, and the tenth index is kept but never drawn.
    m_nFaceCount = static_cast<UINT>(message.numindices()) / 3;
    const std::string& indexBytes = message.indices();
    m_pIndices = std::make_shared<std::vector<WORD>>(static_cast<size_t>(message.numindices()));
    // Indices are stored as little-endian byte pairs.
    for (size_t i = 0; i < m_pIndices->size(); ++i)
        (*m_pIndices)[i] =
            static_cast<WORD>(static_cast<BYTE>(indexBytes[2 * i]) | (static_cast<BYTE>(indexBytes[2 * i + 1]) << 8));

    // Skinned meshes are never reordered, so m_BoneData keeps matching the vertex order.
    Optimize(optimise && m_BoneData.empty());
}

// Always creates the index and vertex buffers; reordering is tried only when asked. A face reorder
// that succeeds is written to both the buffer and the system indices. A vertex reorder then
// renumbers the vertices and rewrites those same indices.
void Mesh::Optimize(bool reorder)
{
    std::vector<WORD>& indices = *m_pIndices;
    std::vector<BYTE>& vertices = *m_pVertices;
    const auto indexBytes = static_cast<UINT>(indices.size() * sizeof(WORD));
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(indexBytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                   D3DPOOL_DEFAULT, false, BufferName("").c_str());
    auto* indexCopy = static_cast<WORD*>(m_pIndexBuffer->Lock(true));

    bool reordered = false;
    if (reorder) {
        std::vector<DWORD> faceRemap;
        const HRESULT result =
            VertexCacheOptimizer::OptimizeFaces(indices.data(), m_nFaceCount, m_nVertexCount, &faceRemap);
        if (FAILED(result)) {
            LogPrintf(&g_Log, "FAILED to optimize mesh (parent object %s) index buffer: %s\n", OwnerName(m_pOwner),
                      GetDXErrorName(result));
        } else {
            // Indices past the last whole face keep their place.
            std::copy(indices.begin(), indices.end(), indexCopy);
            // New face f takes the three indices of old face faceRemap[f].
            for (UINT face = 0; face < m_nFaceCount; ++face)
                std::copy_n(&indices[3 * faceRemap[face]], 3, indexCopy + 3 * face);
            std::copy(indexCopy, indexCopy + indices.size(), indices.begin());
            reordered = true;
        }
    }
    if (!reordered && !indices.empty())
        std::memcpy(indexCopy, indices.data(), indexBytes);

    m_pVertexBuffer = CreateVertexBuffer("");
    auto* vertexCopy = static_cast<BYTE*>(m_pVertexBuffer->Lock(true));
    if (reordered) {
        std::vector<DWORD> vertexRemap;
        const HRESULT result =
            VertexCacheOptimizer::OptimizeVertices(indices.data(), m_nFaceCount, m_nVertexCount, &vertexRemap);
        if (FAILED(result)) {
            LogPrintf(&g_Log, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", OwnerName(m_pOwner),
                      GetDXErrorName(result));
            // After a failed vertex pass, the faces stay reordered and the vertices go in
            // unchanged.
            reordered = false;
        } else {
            // Vertex i moves to slot vertexRemap[i], and every index is mapped the same way, so
            // each face still names the same positions.
            for (UINT i = 0; i < m_nVertexCount; ++i)
                std::memcpy(vertexCopy + static_cast<size_t>(vertexRemap[i]) * m_nStride,
                            vertices.data() + static_cast<size_t>(i) * m_nStride, m_nStride);
            for (size_t k = 0; k < indices.size(); ++k)
                indexCopy[k] = static_cast<WORD>(vertexRemap[indexCopy[k]]);
            std::copy(vertexCopy, vertexCopy + vertices.size(), vertices.begin());
            std::copy(indexCopy, indexCopy + indices.size(), indices.begin());
        }
    }
    // Without any vertex reorder, the system vertices go into the buffer as they are.
    if (!reordered && !vertices.empty())
        std::memcpy(vertexCopy, vertices.data(), vertices.size());
}

void Mesh::TakeMaterial(ISceneContext* scene, const std::string& name)
{
    // A scene material is borrowed. Without a scene or a match, the mesh makes its own material
    // with the requested name, kept alive by m_pOwnMaterial.
    Material* material = scene ? scene->FindMaterial(name) : nullptr;
    if (material) {
        m_pMaterial = material;
        const UINT textureSets = (m_dwVertexFormat & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
        Map* lightMap = material->GetEffect().GetMap(MapLight);
        // A light map on a format with one texture set is pointed at set 0, the only set.
        if (material->HasMap(MapLight) && textureSets == 1 && lightMap)
            lightMap->SetTexCoordIndex(0);
    } else {
        m_pOwnMaterial = std::make_shared<Material>();
        m_pOwnMaterial->name = name;
        m_pMaterial = m_pOwnMaterial.get();
    }
    // Transparency follows the material's alpha map.
    m_bTransparent = m_pMaterial->HasAlphaMap();
}

std::string Mesh::BufferName(const char* suffix) const
{
    char text[32];
    // Owner "Box", index 3 and suffix "_clone" give "Box_mesh03_clone"; a suffix too long for the
    // 32-byte text is cut.
    std::snprintf(text, sizeof(text), "_mesh%02u%s", m_nIndex, suffix);
    return OwnerName(m_pOwner) + std::string(text);
}

DWORD Mesh::VertexBufferUsage() const
{
    // A usage set through SetVertexBufferUsage wins; otherwise skinned meshes get dynamic buffers.
    // Write-only is always added.
    const DWORD usage = m_bUsageOverridden ? m_dwUsage : (m_BoneData.empty() ? 0 : D3DUSAGE_DYNAMIC);
    return usage | D3DUSAGE_WRITEONLY;
}

std::shared_ptr<Mesh::VertexBuffer> Mesh::CreateVertexBuffer(const char* suffix) const
{
    return CVertexBufferManager::Instance()->CreateBuffer(m_nStride * m_nVertexCount, m_dwVertexFormat,
                                                          VertexBufferUsage(), D3DPOOL_DEFAULT, false,
                                                          BufferName(suffix).c_str());
}

Mesh* Mesh::Clone() const
{
    // The system vertex copy and the vertex buffer are made anew, so changing the clone's vertices
    // leaves this mesh alone. Everything else comes through the copy constructor.
    auto* clone = new Mesh(*this);
    clone->m_pVertices = std::make_shared<std::vector<BYTE>>(*m_pVertices);
    clone->m_pVertexBuffer = clone->CreateVertexBuffer("_clone");
    // Copies the smaller of the two buffer sizes.
    const UINT size = std::min(clone->m_pVertexBuffer->GetSize(), m_pVertexBuffer->GetSize());
    std::memcpy(clone->m_pVertexBuffer->Lock(true), m_pVertexBuffer->Lock(false), size);
    return clone;
}

void Mesh::SetMaterial(Material* material)
{
    m_pMaterial = material;
    // Setting any material other than the mesh's own releases the own one. A null material keeps
    // the previous transparency flag.
    if (material != m_pOwnMaterial.get())
        m_pOwnMaterial.reset();
    if (material)
        m_bTransparent = material->HasAlphaMap();
}

void Mesh::Render(IDirect3DDevice9* device)
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    const bool withMaterial = m_pMaterial && m_bUseMaterial;
    // Without a material, or with material use off, a single pass is drawn with no material setup.
    const int passes = withMaterial ? m_pMaterial->GetPassCount() : 1;
    for (int pass = 0; pass < passes; ++pass) {
        // Each pass runs between a state push and pop, so material and cull changes do not carry
        // into the next pass.
        states.PushStates();

        UINT nextStream = 1;
        const bool needsTangents = withMaterial && m_pMaterial->NeedsTangents();
        // The first render that needs tangents builds them, and that replaces the vertex and index
        // buffers; this is why the buffers are fetched only further down.
        if (needsTangents && !m_pTangentBuffer)
            Rebuild();
        if (needsTangents && m_pTangentBuffer) {
            device->SetStreamSource(1, m_pTangentBuffer->GetBuffer(), m_pTangentBuffer->GetOffset(), kTangentStride);
            nextStream = 2;
        } else {
            device->SetStreamSource(1, nullptr, 0, 0);
        }
        // Stream 1 holds tangent frames when present, and the bone-info stream takes the next free
        // slot. Unused streams are cleared so that no earlier buffer stays bound there.
        if (m_bHardwareSkinning && m_pBoneInfoBuffer)
            nextStream = SetBoneMatrices(device, nextStream);
        else
            device->SetStreamSource(nextStream, nullptr, 0, 0);

        // With m_bSetsVertexFormat, the fixed format is set and any vertex shader is cleared
        // before the material pass, which may set its own.
        if (m_bSetsVertexFormat) {
            device->SetFVF(m_dwVertexFormat);
            device->SetVertexShader(nullptr);
        }
        if (withMaterial)
            m_pMaterial->SetPass(device, pass);
        // A cull mode of zero leaves culling to the material.
        if (m_dwCullMode)
            states.SetRenderState(D3DRS_CULLMODE, m_dwCullMode);

        IDirect3DIndexBuffer9* indexBuffer = m_pIndexBuffer->GetBuffer();
        // The buffer offset is in bytes: 600 bytes gives start index 300.
        const UINT startIndex = m_pIndexBuffer->GetOffset() / sizeof(WORD);
        IDirect3DVertexBuffer9* vertexBuffer = m_pVertexBuffer->GetBuffer();
        const UINT vertexOffset = m_pVertexBuffer->GetOffset();
        device->SetIndices(indexBuffer);
        device->SetStreamSource(0, vertexBuffer, vertexOffset, m_nStride);

        if (indexBuffer && vertexBuffer && m_nFaceCount) {
            // When UpdateClipPlaneSpace reports true, a single face is drawn and the call is
            // repeated before the full draw.
            if (states.UpdateClipPlaneSpace()) {
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertexCount, startIndex, 1);
                states.UpdateClipPlaneSpace();
            }
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertexCount, startIndex, m_nFaceCount);
        }

        states.PopStates();
    }
}

bool Mesh::IsInFrustum(bool recompute)
{
    // Without recompute, the last result is returned untouched.
    if (!recompute)
        return m_bVisible;
    // Before any camera was applied there is no frustum to test against.
    if (!Camera::GetCurrent()) {
        m_bVisible = true;
        return m_bVisible;
    }
    const D3DXPLANE* planes = Camera::GetCurrentFrustumPlanes();
    const D3DMATRIX* world = DeviceStateManager::Instance().CachedTransform(D3DTS_WORLD);
    // The result is cached against the frustum planes and the device's cached world transform.
    // When both match, the box is not tested again, although the test itself places the corners
    // with the owner's world matrix.
    if (std::memcmp(planes, m_FrustumPlanes, sizeof(m_FrustumPlanes)) == 0 &&
        std::memcmp(world, &m_FrustumWorld, sizeof(m_FrustumWorld)) == 0)
        return m_bVisible;
    std::memcpy(m_FrustumPlanes, planes, sizeof(m_FrustumPlanes));
    m_FrustumWorld = *world;

    D3DXMATRIX placement;
    if (m_pOwner)
        placement = m_pOwner->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&placement);
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = TransformPoint(m_Corners[i], placement);

    // The box counts as outside only when all eight corners lie on the non-positive side of a
    // single plane. A box that straddles two planes near a frustum corner is still kept.
    m_bVisible = true;
    for (int p = 0; p < 6 && m_bVisible; ++p) {
        const float* plane = m_FrustumPlanes[p];
        bool anyInside = false;
        for (const D3DXVECTOR3& corner : corners)
            if (plane[0] * corner.x + plane[1] * corner.y + plane[2] * corner.z + plane[3] > 0.0f) {
                anyInside = true;
                break;
            }
        m_bVisible = anyInside;
    }
    return m_bVisible;
}

bool Mesh::IsOccluded(IDirect3DDevice9* device)
{
    m_bOccluded = false;
    const GeomObject* owner = dynamic_cast<const GeomObject*>(m_pOwner);
    // No manager, an owner marked not occludable, or no active occluders leaves the mesh
    // unoccluded. An owner that is not a GeomObject counts as occludable.
    if (!m_pOccluderManager || (owner && !owner->IsOccludable()) || m_pOccluderManager->GetActive().empty())
        return m_bOccluded;
    D3DXMATRIX world;
    // Unlike IsInFrustum, the corners are placed with the device's current world transform.
    device->GetTransform(D3DTS_WORLD, &world);
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_Corners[i], &world);
    m_bOccluded = m_pOccluderManager->Occludes(corners, 8);
    return m_bOccluded;
}

void Mesh::SetVertexBufferUsage(DWORD usage)
{
    // Vertex and tangent buffers whose usage differs are replaced by copies with the same size,
    // key and pool, and their contents are carried over.
    for (std::shared_ptr<VertexBuffer>* buffer : {&m_pVertexBuffer, &m_pTangentBuffer}) {
        const std::shared_ptr<VertexBuffer>& old = *buffer;
        if (!old || old->GetUsage() == usage)
            continue;
        std::shared_ptr<VertexBuffer> replacement = CVertexBufferManager::Instance()->CreateBuffer(
            old->GetSize(), old->GetKey(), usage, old->GetPool(), false, BufferName("").c_str());
        std::memcpy(replacement->Lock(true), old->Lock(false), old->GetSize());
        *buffer = std::move(replacement);
    }
    // The usage is recorded so that buffers created later, by a tangent rebuild or Clone, use it
    // too, with write-only added.
    m_bUsageOverridden = true;
    m_dwUsage = usage;
}

void Mesh::AppendBoneNameSuffix(const std::string& suffix)
{
    for (BoneRef& bone : m_BoneRefs)
        bone.name += suffix;
    // Changed names force a new lookup on the next SetBoneMatrices.
    m_bBonesResolved = false;
}

const std::shared_ptr<Mesh::VertexBuffer>& Mesh::GetVertexBuffer()
{
    // The buffer is updated before it is handed out.
    m_pVertexBuffer->Update();
    return m_pVertexBuffer;
}

D3DXVECTOR3 Mesh::GetBoundingBoxMin(const D3DXMATRIX& matrix) const
{
    // Every vertex of the system copy is transformed, so the box stays tight under rotation; a
    // mesh with no vertices gives an inverted box.
    D3DXVECTOR3 result(kFloatMax, kFloatMax, kFloatMax);
    for (UINT i = 0; i < m_nVertexCount; ++i) {
        const D3DXVECTOR3 point =
            TransformPoint(PositionOf(m_pVertices->data() + static_cast<size_t>(i) * m_nStride), matrix);
        D3DXVec3Minimize(&result, &result, &point);
    }
    return result;
}

D3DXVECTOR3 Mesh::GetBoundingBoxMax(const D3DXMATRIX& matrix) const
{
    D3DXVECTOR3 result(-kFloatMax, -kFloatMax, -kFloatMax);
    for (UINT i = 0; i < m_nVertexCount; ++i) {
        const D3DXVECTOR3 point =
            TransformPoint(PositionOf(m_pVertices->data() + static_cast<size_t>(i) * m_nStride), matrix);
        D3DXVec3Maximize(&result, &result, &point);
    }
    return result;
}

void Mesh::CopyVertices(void* destination, UINT length, DWORD vertexFormat) const
{
    const std::vector<BYTE>& vertices = *m_pVertices;
    // Format 0 or the same format is a raw copy of at most length bytes, and the rest of the
    // destination is not touched.
    if (vertexFormat == 0 || vertexFormat == m_dwVertexFormat) {
        std::memcpy(destination, vertices.data(), std::min<size_t>(length, vertices.size()));
        return;
    }
    auto* to = static_cast<BYTE*>(destination);
    // For a different format the whole destination is zeroed first, so elements the source lacks
    // read as zero.
    std::memset(to, 0, length);
    const SimpleLayout from = DecodeLayout(m_dwVertexFormat);
    const SimpleLayout into = DecodeLayout(vertexFormat);
    if (into.stride == 0)
        return;
    // Example: a source of XYZ, normal and one set (stride 32) into XYZ and one set (stride 20)
    // with length 100 gives five records. Each takes the position, plus set 0 read from offset 24.
    const UINT records = std::min(m_nVertexCount, length / into.stride);
    // At most three sets of two floats are carried, and only as many as both formats have.
    const UINT sets = std::min({from.textureSets, into.textureSets, 3u});
    for (UINT i = 0; i < records; ++i) {
        BYTE* record = to + static_cast<size_t>(i) * into.stride;
        const BYTE* source = vertices.data() + static_cast<size_t>(i) * m_nStride;
        CopyElement(record, into, 0, source, from, 0, kPositionBytes);
        CopyElement(record, into, into.normal, source, from, from.normal, 12);
        CopyElement(record, into, into.diffuse, source, from, from.diffuse, 4);
        for (UINT set = 0; set < sets; ++set)
            CopyElement(record, into, into.texture + static_cast<int>(8 * set), source, from,
                        from.texture + static_cast<int>(8 * set), 8);
    }
}

bool Mesh::IntersectRay(D3DXVECTOR3* hit, DWORD* face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        const D3DXMATRIX& matrix) const
{
    // The test reads the device buffers rather than the system copy, so it sees positions written
    // there by InterpolateFrames.
    const auto* vertices = static_cast<const BYTE*>(m_pVertexBuffer->Lock(false));
    const auto* indices = static_cast<const WORD*>(m_pIndexBuffer->Lock(false));
    const UINT vertexRoom = m_nStride ? m_pVertexBuffer->GetSize() / m_nStride : 0;
    const UINT faces = std::min(m_nFaceCount, m_pIndexBuffer->GetSize() / (3 * static_cast<UINT>(sizeof(WORD))));

    bool found = false;
    float nearest = 0.0f;
    for (UINT f = 0; f < faces; ++f) {
        D3DXVECTOR3 corner[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            const WORD index = indices[3 * f + k];
            // A face that names a vertex past the buffer is skipped.
            inside = inside && index < vertexRoom;
            if (inside)
                corner[k] = TransformPoint(PositionOf(vertices + static_cast<size_t>(index) * m_nStride), matrix);
        }
        if (!inside)
            continue;
        const D3DXVECTOR3 edge1 = corner[1] - corner[0];
        const D3DXVECTOR3 edge2 = corner[2] - corner[0];
        D3DXVECTOR3 p;
        // u and v are the barycentric coordinates of the crossing point in the triangle. Either
        // winding is accepted, since det may have either sign.
        D3DXVec3Cross(&p, &direction, &edge2);
        const float det = D3DXVec3Dot(&edge1, &p);
        if (std::fabs(det) < kParallelEpsilon)
            continue;
        const D3DXVECTOR3 s = origin - corner[0];
        const float u = D3DXVec3Dot(&s, &p) / det;
        if (u < 0.0f || u > 1.0f)
            continue;
        D3DXVECTOR3 q;
        D3DXVec3Cross(&q, &s, &edge1);
        const float v = D3DXVec3Dot(&direction, &q) / det;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        // d is the ray parameter, so the hit is origin + d * direction; hits are compared by their
        // length from the origin.
        const float d = D3DXVec3Dot(&edge2, &q) / det;
        const D3DXVECTOR3 point = origin + d * direction;
        const D3DXVECTOR3 offset = point - origin;
        const float distance = D3DXVec3Length(&offset);
        // hit and face are written only for a nearer hit, so both stay untouched when nothing is
        // found.
        if (!found || distance < nearest) {
            found = true;
            nearest = distance;
            *hit = point;
            *face = f;
        }
    }
    return found;
}

void Mesh::InterpolateFrames(float t, const SoftwareMesh& a, const SoftwareMesh& b)
{
    // A mesh without a vertex buffer is left as it is.
    if (!m_pVertexBuffer)
        return;
    auto* data = static_cast<BYTE*>(m_pVertexBuffer->Lock(true));
    const std::vector<SoftwareMesh::FrameVertex>& from = a.GetFrameVertices();
    const std::vector<SoftwareMesh::FrameVertex>& to = b.GetFrameVertices();
    const size_t room = m_nStride ? m_pVertexBuffer->GetSize() / m_nStride : 0;
    // Vertices past the smallest of the mesh count, either frame's count and the buffer room are
    // not written.
    const size_t count = std::min({static_cast<size_t>(m_nVertexCount), from.size(), to.size(), room});
    const UINT bytes = std::min(m_nStride, kKeyframeBytes);
    for (size_t i = 0; i < count; ++i) {
        float blended[6];
        for (int c = 0; c < 3; ++c) {
            // Linear blend: t 0 gives frame a and t 1 gives frame b, and t 0.25 between 0 and 4
            // gives 1. Normals are blended without being renormalised.
            blended[c] = (1.0f - t) * from[i].position[c] + t * to[i].position[c];
            blended[3 + c] = (1.0f - t) * from[i].normal[c] + t * to[i].normal[c];
        }
        // Only position and normal are written, or fewer bytes when the stride is shorter; the
        // rest of each vertex keeps its bytes.
        std::memcpy(data + i * m_nStride, blended, bytes);
    }
}

void SortFacesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& matrix, bool farFirst, const void* vertices,
                         UINT vertexCount, UINT stride, WORD* triangles, UINT triangleCount)
{
    const auto* bytes = static_cast<const BYTE*>(vertices);
    std::vector<float> distances(vertexCount);
    // Each vertex's distance to the eye is computed once and shared by every face that uses it.
    for (UINT i = 0; i < vertexCount; ++i) {
        const D3DXVECTOR3 offset = TransformPoint(PositionOf(bytes + static_cast<size_t>(i) * stride), matrix) - eye;
        distances[i] = D3DXVec3Length(&offset);
    }
    // An index past the vertices counts as distance 0.
    auto distanceOf = [&distances](WORD index) { return index < distances.size() ? distances[index] : 0.0f; };
    std::vector<std::pair<float, UINT>> keyed(triangleCount);
    for (UINT f = 0; f < triangleCount; ++f) {
        const WORD* t = triangles + 3 * static_cast<size_t>(f);
        // A face's key is the mean distance of its corners: 3, 6 and 9 give 6.
        keyed[f] = {(distanceOf(t[0]) + distanceOf(t[1]) + distanceOf(t[2])) * 0.33333334f, f};
    }
    // farFirst puts the farthest faces first. std::sort is not stable, so faces with equal keys
    // may change places.
    if (farFirst)
        std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    else
        std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<WORD> sorted(3 * static_cast<size_t>(triangleCount));
    for (UINT f = 0; f < triangleCount; ++f)
        std::copy_n(triangles + 3 * static_cast<size_t>(keyed[f].second), 3, sorted.begin() + 3 * f);
    std::copy(sorted.begin(), sorted.end(), triangles);
}

// The tangent build of Mesh: cache pair or generated frames, then the new vertex set in fresh
// vertex, index and tangent buffers.
namespace {
// Two four-float texture sets: how the tangent stream is keyed in the vertex pool.
constexpr DWORD kTangentStreamKey = D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1);
// Normals shorter than this, or NaN, are replaced by +z before tangents are generated.
constexpr float kZeroNormal = 1.1920929e-7f;

// Byte offset of texture set `set` in a vertex of format fvf, or -1 when the format lacks it.
int TextureSetOffset(DWORD fvf, UINT set)
{
    // Unlike DecodeLayout, this also steps over the point size and sizes the earlier sets from the
    // format's size bits. Example: XYZ, a normal and two sets of two floats put set 1 at 24 + 8 =
    // 32.
    const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (set >= sets)
        return -1;
    int offset = 12;
    if (fvf & D3DFVF_NORMAL)
        offset += 12;
    if (fvf & D3DFVF_PSIZE)
        offset += 4;
    if (fvf & D3DFVF_DIFFUSE)
        offset += 4;
    if (fvf & D3DFVF_SPECULAR)
        offset += 4;
    // Maps each 2-bit texture-set size code to its float count.
    static const int kFloats[4] = {2, 3, 4, 1};
    for (UINT i = 0; i < set; ++i)
        offset += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
    return offset;
}
} // namespace

void Mesh::Rebuild()
{
    // Tangents are built once per mesh.
    if (m_bTangentsBuilt)
        return;
    // The cache is tried first; generation runs only when the cache is off or has no entry.
    const bool fromCache = TangentCache::IsEnabled() && LoadTangentCache();
    ComputeTangents(fromCache);
    m_bTangentsBuilt = true;
}

bool Mesh::LoadTangentCache()
{
    char number[16];
    std::snprintf(number, sizeof(number), "%u", m_nIndex);
    // The cache key is the owner name with the index appended: "Box" and 3 give "Box3".
    const std::string base = (m_pOwner ? m_pOwner->GetName() : std::string()) + number;
    TangentCache::Contents contents;
    if (!TangentCache::Load(base, m_nVertexCount, &contents))
        return false;
    m_VertexMap = std::move(contents.vertexMap);
    m_Indices32 = std::move(contents.indices);
    // The vertex count becomes the cached map's size here, before ComputeTangents remaps the
    // vertices by that map.
    m_nVertexCount = static_cast<UINT>(m_VertexMap.size());
    m_pTangentBuffer = CVertexBufferManager::Instance()->CreateBuffer(TangentCache::kFrameBytes * m_nVertexCount,
                                                                      kTangentStreamKey, VertexBufferUsage(),
                                                                      D3DPOOL_DEFAULT, false, BufferName("").c_str());
    // The cached frames go straight into the tangent stream, and ComputeTangents then skips
    // generation.
    if (void* frames = m_pTangentBuffer->Lock(true))
        std::memcpy(frames, contents.frames.data(), contents.frames.size());
    return true;
}

void Mesh::ComputeTangents(bool fromCache)
{
    const std::vector<BYTE>& vertices = *m_pVertices;
    std::vector<TangentGenerator::Vertex> kit;
    if (!fromCache) {
        // The bump map's texture set gives s and t; a set the format lacks reads as zero.
        const Map* bump = m_pMaterial ? m_pMaterial->GetEffect().GetMap(MapBump) : nullptr;
        // A bump map on any nonzero set reads set 1; otherwise set 0 is read.
        const UINT set = bump && bump->GetTexCoordIndex() != 0 ? 1 : 0;
        const int textureOffset = TextureSetOffset(m_dwVertexFormat, set);
        const bool hasNormal = (m_dwVertexFormat & D3DFVF_NORMAL) != 0;
        kit.resize(m_nVertexCount);
        for (UINT j = 0; j < m_nVertexCount; ++j) {
            const BYTE* vertex = vertices.data() + static_cast<size_t>(j) * m_nStride;
            TangentGenerator::Vertex& record = kit[j];
            std::memcpy(&record.position, vertex, 12);
            record.normal = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
            if (hasNormal)
                std::memcpy(&record.normal, vertex + 12, 12);
            record.s = record.t = 0.0f;
            if (!(D3DXVec3Length(&record.normal) > kZeroNormal))
                record.normal = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
            if (textureOffset >= 0) {
                std::memcpy(&record.s, vertex + textureOffset, 4);
                std::memcpy(&record.t, vertex + textureOffset + 4, 4);
            }
        }
        m_Indices32.assign(m_pIndices->begin(), m_pIndices->end());
        m_VertexMap.clear();
        // Generate fills m_VertexMap with one entry per output vertex naming its source vertex,
        // and may split vertices. The frames below read kit by output index, so kit must hold a
        // record for each entry.
        TangentGenerator::Generate(kit, m_Indices32, m_VertexMap);
    }

    const auto count = static_cast<UINT>(m_VertexMap.size());
    auto remapped = std::make_shared<std::vector<BYTE>>(static_cast<size_t>(count) * m_nStride);
    // Output vertex i copies source vertex m_VertexMap[i], so a vertex used with two different
    // frames appears twice.
    for (UINT i = 0; i < count; ++i)
        std::memcpy(remapped->data() + static_cast<size_t>(i) * m_nStride,
                    vertices.data() + static_cast<size_t>(m_VertexMap[i]) * m_nStride, m_nStride);
    // Bone weights follow the same map so that they stay beside their vertices.
    if (!m_BoneData.empty()) {
        std::vector<BoneWeights> bones(count);
        for (UINT i = 0; i < count; ++i)
            bones[i] = m_BoneData[m_VertexMap[i]];
        m_BoneData = std::move(bones);
    }
    m_pVertices = std::move(remapped);
    m_nVertexCount = count;
    m_nFaceCount = static_cast<UINT>(m_Indices32.size() / 3);

    m_pVertexBuffer = CreateVertexBuffer("");
    if (void* copy = m_pVertexBuffer->Lock(true))
        std::memcpy(copy, m_pVertices->data(), m_pVertices->size());
    if (!m_BoneData.empty()) {
        // An existing bone-info stream is rebuilt for the new numbering, and bones are looked up
        // again either way.
        if (m_pBoneInfoBuffer)
            CreateBoneInfoBuffer();
        m_bBonesResolved = false;
    }

    // The index list follows the new set too, so that readers of the system copy see what is drawn.
    auto indices = std::make_shared<std::vector<WORD>>(m_Indices32.size());
    // Only the low 16 bits of each index are kept for the 16-bit index buffer.
    for (size_t k = 0; k < m_Indices32.size(); ++k)
        (*indices)[k] = static_cast<WORD>(m_Indices32[k] & 0xFFFF);
    m_pIndices = std::move(indices);
    const auto indexBytes = static_cast<UINT>(m_pIndices->size() * sizeof(WORD));
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(indexBytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                   D3DPOOL_DEFAULT, false, BufferName("").c_str());
    if (void* copy = m_pIndexBuffer->Lock(true))
        if (indexBytes)
            std::memcpy(copy, m_pIndices->data(), indexBytes);

    // The cache path has already filled the tangent stream.
    if (fromCache)
        return;
    m_pTangentBuffer = CVertexBufferManager::Instance()->CreateBuffer(TangentCache::kFrameBytes * count,
                                                                      kTangentStreamKey, VertexBufferUsage(),
                                                                      D3DPOOL_DEFAULT, false, BufferName("").c_str());
    auto* frames = static_cast<float*>(m_pTangentBuffer->Lock(true));
    if (!frames)
        return;
    for (UINT i = 0; i < count; ++i) {
        const TangentGenerator::Vertex& record = kit[i];
        // Each frame is eight floats: the tangent, 1, then the four binormal values.
        float* frame = frames + 8 * static_cast<size_t>(i);
        frame[0] = record.tangent.x;
        frame[1] = record.tangent.y;
        frame[2] = record.tangent.z;
        frame[3] = 1.0f;
        frame[4] = record.binormal.x;
        frame[5] = record.binormal.y;
        frame[6] = record.binormal.z;
        frame[7] = record.binormal.w;
    }
}

// The hardware-skinning side of Mesh: the bone-info stream, the bones found by name, and the
// bone rows uploaded into the effect before each pass.
namespace {
// Bone-info records are keyed as a position and a colour: 12 + 4 bytes.
constexpr DWORD kBoneInfoKey = D3DFVF_XYZ | D3DFVF_DIFFUSE;
// Three weights and four index bytes per vertex.
constexpr UINT kBoneInfoStride = 16;
// Palette index marking an unused bone slot.
constexpr BYTE kNoBone = 255;
} // namespace

void Mesh::SetEnableHardwareSkinning(bool on)
{
    // Turning skinning off keeps the bone-info buffer for later use.
    m_bHardwareSkinning = on;
    if (!on)
        return;
    if (!m_BoneData.empty() && !m_pBoneInfoBuffer) {
        CreateBoneInfoBuffer();
        m_bBonesResolved = false;
    }
    // Culling is switched off once skinning is on, because the load-time box does not follow the
    // bones.
    m_bCullingEnabled = false;
}

void Mesh::CreateBoneInfoBuffer()
{
    // Bone info is created with usage 0 rather than VertexBufferUsage.
    m_pBoneInfoBuffer = CVertexBufferManager::Instance()->CreateBuffer(kBoneInfoStride * m_nVertexCount, kBoneInfoKey,
                                                                       0, D3DPOOL_DEFAULT, false, "BoneInfo");
    auto* records = static_cast<BYTE*>(m_pBoneInfoBuffer->Lock(true));
    if (!records)
        return;
    const UINT count = std::min(m_nVertexCount, static_cast<UINT>(m_BoneData.size()));
    for (UINT i = 0; i < count; ++i) {
        BoneWeights record = m_BoneData[i];
        // An index of 255 gets weight 0 and index 0, so the record names a real slot but adds
        // nothing: bones {2, 255, 255, 255} become {2, 0, 0, 0}.
        for (int k = 0; k < 3; ++k)
            if (record.bones[k] == kNoBone)
                record.weights[k] = 0.0f;
        for (BYTE& bone : record.bones)
            if (bone == kNoBone)
                bone = 0;
        std::memcpy(records + static_cast<size_t>(i) * kBoneInfoStride, &record, kBoneInfoStride);
    }
}

void Mesh::ResolveBones()
{
    // The tables reach the largest palette index, whatever the number of references.
    size_t slots = 0;
    for (const BoneRef& bone : m_BoneRefs)
        if (bone.index != kNoBone)
            slots = std::max<size_t>(slots, bone.index + 1u);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_BoneObjects.assign(slots, nullptr);
    m_BoneOffsets.assign(slots, identity);
    // The owner is dereferenced here, so skinning needs an owning object.
    const D3DXMATRIX ownerPose = m_pOwner->GetBindPose();
    for (const BoneRef& bone : m_BoneRefs) {
        if (bone.index == kNoBone) {
            LogPrintf(&g_Log, "Error: bone %s has the reserved palette index 255\n", bone.name.c_str());
            continue;
        }
        Object* object = m_pScene ? m_pScene->FindObject(bone.name, Object::TypeObject) : nullptr;
        if (!object) {
            LogPrintf(&g_Log, "Error: can't find bone object %s\n", bone.name.c_str());
            continue;
        }
        D3DXMATRIX inverse;
        const D3DXMATRIX bonePose = object->GetBindPose();
        D3DXMatrixInverse(&inverse, nullptr, &bonePose);
        m_BoneObjects[bone.index] = object;
        // The offset is the owner's bind pose times the inverse of the bone's bind pose.
        // Multiplied later by the bone's world matrix, it moves vertices with the bone from its
        // bind position.
        m_BoneOffsets[bone.index] = ownerPose * inverse;
    }
    m_bBonesResolved = true;
}

UINT Mesh::SetBoneMatrices(IDirect3DDevice9* device, UINT stream)
{
    if (!m_bBonesResolved)
        ResolveBones();
    // The variable is looked up again when the material changes or the held effect variable has
    // expired.
    if (m_pMaterial != m_pBoneMatricesMaterial || m_BoneMatricesVariable.expired()) {
        Technique* technique = m_pMaterial ? m_pMaterial->GetTechnique() : nullptr;
        m_BoneMatricesVariable.reset();
        if (technique)
            m_BoneMatricesVariable = technique->GetVariable("BoneMatrices");
        m_pBoneMatricesMaterial = m_pMaterial;
    }
    const std::shared_ptr<EffectVariable> variable = m_BoneMatricesVariable.lock();
    // Without a BoneMatrices variable, no bone stream is bound and the stream number is returned
    // unchanged.
    if (!variable)
        return stream;

    // A slot without a bone keeps its vertices in the bind pose: identity rows.
    m_BoneMatrixRows.resize(3 * m_BoneObjects.size());
    for (size_t i = 0; i < m_BoneObjects.size(); ++i) {
        D3DXMATRIX m;
        if (m_BoneObjects[i])
            m = m_BoneOffsets[i] * m_BoneObjects[i]->GetWorldMatrix();
        else
            D3DXMatrixIdentity(&m);
        // Each bone sends three rows holding columns 0 to 2 of its matrix, so six slots give
        // eighteen vectors.
        for (int c = 0; c < 3; ++c)
            m_BoneMatrixRows[3 * i + c] = D3DXVECTOR4(m(0, c), m(1, c), m(2, c), m(3, c));
    }
    variable->SetVectorArray(m_BoneMatrixRows.data(), static_cast<uint32_t>(m_BoneMatrixRows.size()));
    device->SetStreamSource(stream, m_pBoneInfoBuffer->GetBuffer(), m_pBoneInfoBuffer->GetOffset(), kBoneInfoStride);
    // The next free stream number is returned.
    return stream + 1;
}

void Mesh::ReplaceVertexBuffer(const std::shared_ptr<VertexBuffer>& buffer, DWORD vertexFormat, UINT stride)
{
    m_pVertexBuffer = buffer;
    m_dwVertexFormat = vertexFormat;
    m_nStride = stride;
    // The system copy is read back from the new buffer; if the lock gives nothing, it becomes
    // zeroes of the buffer's size. The vertex count is not changed.
    const auto* contents = static_cast<const BYTE*>(buffer->Lock(false));
    if (contents)
        m_pVertices = std::make_shared<std::vector<BYTE>>(contents, contents + buffer->GetSize());
    else
        m_pVertices = std::make_shared<std::vector<BYTE>>(buffer->GetSize());
}
