// The tangent build of Mesh: cache pair or generated frames, then the new vertex set in fresh
// vertex, index and tangent buffers.
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/TangentCache.h"
#include "Engine/TangentGenerator.h"

#include <cstdio>
#include <cstring>

namespace {
// Two four-float texture sets: how the tangent stream is keyed in the vertex pool.
constexpr DWORD kTangentStreamKey = D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1);
// Normals whose length is not above this, NaN lengths included through the negated test, are
// replaced by +Z in ComputeTangents.
constexpr float kZeroNormal = 1.1920929e-7f;

// Byte offset of texture set `set` in a vertex of format fvf, or -1 when the format lacks it.
int TextureSetOffset(DWORD fvf, UINT set)
{
    // Number of texture sets the format declares; the requested set must be below it.
    const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (set >= sets)
        return -1;
    // Position is counted as 12 bytes, followed by the optional normal, point size, diffuse and
    // specular in that order.
    int offset = 12;
    if (fvf & D3DFVF_NORMAL)
        offset += 12;
    if (fvf & D3DFVF_PSIZE)
        offset += 4;
    if (fvf & D3DFVF_DIFFUSE)
        offset += 4;
    if (fvf & D3DFVF_SPECULAR)
        offset += 4;
    // Floats per set for each two-bit size code in the format, in D3DFVF_TEXCOORDSIZE order; e.g.
    // XYZ and NORMAL with two 2D sets put set 1 at 12 + 12 + 8 = 32 bytes.
    static const int kFloats[4] = {2, 3, 4, 1};
    for (UINT i = 0; i < set; ++i)
        offset += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
    return offset;
}
} // namespace

void Mesh::Rebuild()
{
    // Runs once per mesh; a cache hit skips the generator, but ComputeTangents still remaps the
    // vertices and rebuilds every buffer.
    if (m_bTangentsBuilt)
        return;
    const bool fromCache = TangentCache::IsEnabled() && LoadTangentCache();
    ComputeTangents(fromCache);
    m_bTangentsBuilt = true;
}

bool Mesh::LoadTangentCache()
{
    char number[16];
    std::snprintf(number, sizeof(number), "%u", m_nIndex);
    // The cache key is the owner's name followed by the mesh index, e.g. owner Hull with index 3
    // gives Hull3; a mesh without an owner uses just the number.
    const std::string base = (m_pOwner ? m_pOwner->GetName() : std::string()) + number;
    TangentCache::Contents contents;
    // The current vertex count goes in with the key; a refused load leaves every member untouched.
    if (!TangentCache::Load(base, m_nVertexCount, &contents))
        return false;
    m_VertexMap = std::move(contents.vertexMap);
    m_Indices32 = std::move(contents.indices);
    // From here m_nVertexCount counts the cached vertex set, while m_pVertices still holds the
    // original vertices that ComputeTangents remaps.
    m_nVertexCount = static_cast<UINT>(m_VertexMap.size());
    m_pTangentBuffer = CVertexBufferManager::Instance()->CreateBuffer(TangentCache::kFrameBytes * m_nVertexCount,
                                                                      kTangentStreamKey, VertexBufferUsage(),
                                                                      D3DPOOL_DEFAULT, false, BufferName("").c_str());
    // Cached frames are copied into the tangent buffer unchanged; a failed lock leaves it
    // unwritten but still reports a hit.
    if (void* frames = m_pTangentBuffer->Lock(true))
        std::memcpy(frames, contents.frames.data(), contents.frames.size());
    return true;
}

void Mesh::ComputeTangents(bool fromCache)
{
    // This reference points into the original vertex bytes and is used only before m_pVertices is
    // replaced further down.
    const std::vector<BYTE>& vertices = *m_pVertices;
    std::vector<TangentGenerator::Vertex> kit;
    if (!fromCache) {
        // The bump map's texture set gives s and t; a set the format lacks reads as zero.
        const Map* bump = m_pMaterial ? m_pMaterial->GetEffect().GetMap(MapBump) : nullptr;
        // A bump map with any texture coordinate index other than 0 reads set 1; no material or no
        // bump map reads set 0.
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
            // Missing or near-zero normals become +Z so the generator always gets a usable
            // direction.
            if (!(D3DXVec3Length(&record.normal) > kZeroNormal))
                record.normal = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
            if (textureOffset >= 0) {
                std::memcpy(&record.s, vertex + textureOffset, 4);
                std::memcpy(&record.t, vertex + textureOffset + 4, 4);
            }
        }
        // The generator works on 32-bit indices and rewrites them, filling m_VertexMap with the
        // original vertex behind each new vertex.
        m_Indices32.assign(m_pIndices->begin(), m_pIndices->end());
        m_VertexMap.clear();
        TangentGenerator::Generate(kit, m_Indices32, m_VertexMap);
    }

    const auto count = static_cast<UINT>(m_VertexMap.size());
    auto remapped = std::make_shared<std::vector<BYTE>>(static_cast<size_t>(count) * m_nStride);
    // Each new vertex copies the full stride of its source; e.g. a map of {0,1,1,2} duplicates
    // original vertex 1 into slots 1 and 2.
    for (UINT i = 0; i < count; ++i)
        std::memcpy(remapped->data() + static_cast<size_t>(i) * m_nStride,
                    vertices.data() + static_cast<size_t>(m_VertexMap[i]) * m_nStride, m_nStride);
    // Bone records are remapped the same way so they stay aligned with the new vertices.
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
    // The bone-info buffer is rebuilt only if skinning already created one; the bone tables are
    // resolved again either way.
    if (!m_BoneData.empty()) {
        if (m_pBoneInfoBuffer)
            CreateBoneInfoBuffer();
        m_bBonesResolved = false;
    }

    // The index list follows the new set too, so that readers of the system copy see what is drawn.
    auto indices = std::make_shared<std::vector<WORD>>(m_Indices32.size());
    // Each 32-bit index keeps only its low 16 bits in the WORD copy.
    for (size_t k = 0; k < m_Indices32.size(); ++k)
        (*indices)[k] = static_cast<WORD>(m_Indices32[k] & 0xFFFF);
    m_pIndices = std::move(indices);
    const auto indexBytes = static_cast<UINT>(m_pIndices->size() * sizeof(WORD));
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(indexBytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                   D3DPOOL_DEFAULT, false, BufferName("").c_str());
    // An empty index list still gets a buffer, but nothing is copied into it.
    if (void* copy = m_pIndexBuffer->Lock(true))
        if (indexBytes)
            std::memcpy(copy, m_pIndices->data(), indexBytes);

    // On a cache hit LoadTangentCache has already filled the tangent buffer.
    if (fromCache)
        return;
    m_pTangentBuffer = CVertexBufferManager::Instance()->CreateBuffer(TangentCache::kFrameBytes * count,
                                                                      kTangentStreamKey, VertexBufferUsage(),
                                                                      D3DPOOL_DEFAULT, false, BufferName("").c_str());
    auto* frames = static_cast<float*>(m_pTangentBuffer->Lock(true));
    if (!frames)
        return;
    // Eight floats per vertex: the tangent with w fixed at 1, then the binormal with its own w;
    // kit is read at the same new-vertex index as m_VertexMap.
    for (UINT i = 0; i < count; ++i) {
        const TangentGenerator::Vertex& record = kit[i];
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
