// The hardware-skinning side of Mesh: the bone-info stream, the bones found by name, and the
// bone rows uploaded into the effect before each pass.
#include "Engine/EffectVariable.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/SceneContext.h"
#include "Engine/Technique.h"
#include "Log.h"

#include <algorithm>
#include <cstring>

namespace {
// Bone-info records are keyed as a position and a colour: 12 + 4 bytes.
constexpr DWORD kBoneInfoKey = D3DFVF_XYZ | D3DFVF_DIFFUSE;
// Bytes per bone-info record; CreateBoneInfoBuffer copies this many bytes of each BoneWeights
// entry into one record.
constexpr UINT kBoneInfoStride = 16;
// Palette index that marks an unused bone reference; it is never given a table slot, and it
// carries no weight in the uploaded records.
constexpr BYTE kNoBone = 255;

// The first matrix frames of the object and all its ancestors, child first.
D3DXMATRIX BindPose(const Object* object)
{
    D3DXMATRIX pose;
    D3DXMatrixIdentity(&pose);
    // Starting from identity, each ancestor's first frame is multiplied on the right, giving child
    // × parent × grandparent; an object with no parent yields just its own first frame.
    for (const Object* o = object; o; o = o->GetParent())
        pose *= o->GetFirstMatrixFrame().matrix;
    return pose;
}
} // namespace

void Mesh::SetEnableHardwareSkinning(bool on)
{
    m_bHardwareSkinning = on;
    if (!on)
        return;
    // The bone-info buffer is built once, and only when bone data exists; clearing the flag makes
    // the next SetBoneMatrices resolve the bone tables again.
    if (!m_BoneData.empty() && !m_pBoneInfoBuffer) {
        CreateBoneInfoBuffer();
        m_bBonesResolved = false;
    }
    // Culling is switched off whenever skinning is turned on, and turning skinning off later does
    // not switch it back on.
    m_bCullingEnabled = false;
}

void Mesh::CreateBoneInfoBuffer()
{
    // One record per vertex; when the lock fails the buffer is kept but nothing is written into
    // it.
    m_pBoneInfoBuffer = CVertexBufferManager::Instance()->CreateBuffer(kBoneInfoStride * m_nVertexCount, kBoneInfoKey,
                                                                       0, D3DPOOL_DEFAULT, false, "BoneInfo");
    auto* records = static_cast<BYTE*>(m_pBoneInfoBuffer->Lock(true));
    if (!records)
        return;
    // Vertices past the end of m_BoneData get no record written.
    const UINT count = std::min(m_nVertexCount, static_cast<UINT>(m_BoneData.size()));
    for (UINT i = 0; i < count; ++i) {
        BoneWeights record = m_BoneData[i];
        // A reserved index in one of the first three slots loses its weight, then every reserved
        // index becomes 0 so the shader reads a real palette slot; e.g. bones {4,255} with weights
        // {0.7,0.3} become bones {4,0} with weights {0.7,0}.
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
    // References with indices 2 and 7 give 8 slots; slots 0, 1 and 3 to 6 keep a null object and
    // an identity offset.
    for (const BoneRef& bone : m_BoneRefs)
        if (bone.index != kNoBone)
            slots = std::max<size_t>(slots, bone.index + 1u);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_BoneObjects.assign(slots, nullptr);
    m_BoneOffsets.assign(slots, identity);
    // Owner bind pose times the inverse bone bind pose takes a vertex into the bone's bind-local
    // frame, so SetBoneMatrices only has to multiply by the bone's current world matrix.
    const D3DXMATRIX ownerPose = BindPose(m_pOwner);
    for (const BoneRef& bone : m_BoneRefs) {
        if (bone.index == kNoBone) {
            LogPrintf(&g_Log, "Error: bone %s has the reserved palette index 255\n", bone.name.c_str());
            continue;
        }
        // Without a scene every reference is logged as missing; when two references share an
        // index, the later one overwrites the earlier.
        Object* object = m_pScene ? m_pScene->FindObject(bone.name, Object::TypeObject) : nullptr;
        if (!object) {
            LogPrintf(&g_Log, "Error: can't find bone object %s\n", bone.name.c_str());
            continue;
        }
        D3DXMATRIX inverse;
        const D3DXMATRIX bonePose = BindPose(object);
        D3DXMatrixInverse(&inverse, nullptr, &bonePose);
        m_BoneObjects[bone.index] = object;
        m_BoneOffsets[bone.index] = ownerPose * inverse;
    }
    // Set even when some references failed, so those failures are not retried until the flag is
    // cleared again.
    m_bBonesResolved = true;
}

UINT Mesh::SetBoneMatrices(IDirect3DDevice9* device, UINT stream)
{
    if (!m_bBonesResolved)
        ResolveBones();
    // The variable is looked up again only when the material changed or the held weak pointer
    // expired; a material without a technique caches an empty pointer.
    if (m_pMaterial != m_pBoneMatricesMaterial || m_BoneMatricesVariable.expired()) {
        Technique* technique = m_pMaterial ? m_pMaterial->GetTechnique() : nullptr;
        m_BoneMatricesVariable.reset();
        if (technique)
            m_BoneMatricesVariable = technique->GetVariable("BoneMatrices");
        m_pBoneMatricesMaterial = m_pMaterial;
    }
    const std::shared_ptr<EffectVariable> variable = m_BoneMatricesVariable.lock();
    // Without a BoneMatrices variable nothing is uploaded or bound, and the caller gets its own
    // stream index back unchanged.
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
        // Each bone becomes three float4 rows holding the first three columns of its matrix, so
        // the translation lands in w; bone i uses rows 3i to 3i+2.
        for (int c = 0; c < 3; ++c)
            m_BoneMatrixRows[3 * i + c] = D3DXVECTOR4(m(0, c), m(1, c), m(2, c), m(3, c));
    }
    variable->SetVectorArray(m_BoneMatrixRows.data(), static_cast<uint32_t>(m_BoneMatrixRows.size()));
    // Binds the bone-info records as the next stream, so the bone-info buffer must already exist
    // here; the returned index is the caller's next free stream.
    device->SetStreamSource(stream, m_pBoneInfoBuffer->GetBuffer(), m_pBoneInfoBuffer->GetOffset(), kBoneInfoStride);
    return stream + 1;
}

void Mesh::ReplaceVertexBuffer(const std::shared_ptr<VertexBuffer>& buffer, DWORD vertexFormat, UINT stride)
{
    m_pVertexBuffer = buffer;
    m_dwVertexFormat = vertexFormat;
    m_nStride = stride;
    // The system copy is rebuilt from the new buffer's contents; when the lock fails it becomes a
    // zero-filled vector of the same size, and the vertex count is not changed.
    const auto* contents = static_cast<const BYTE*>(buffer->Lock(false));
    if (contents)
        m_pVertices = std::make_shared<std::vector<BYTE>>(contents, contents + buffer->GetSize());
    else
        m_pVertices = std::make_shared<std::vector<BYTE>>(buffer->GetSize());
}
