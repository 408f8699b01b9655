/*
 * Skins meshes on the CPU with SSE. Setup bakes each mesh's vertices into world space as 16-byte
 * blocks holding position, normal, weights, influence list and texture sets, and binds palette
 * slots to the bone objects named by the first mesh. Apply reruns setup when needed and sets the
 * object's world matrix to identity, since the data is already in world space. It then refreshes
 * each slot's matrix from its bone's current world matrix, and Skin blends those matrices per
 * vertex into the mesh's vertex and tangent buffers.
 */
#include "Engine/SkeletalAnimationModifierSSE.h"

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/SceneContext.h"
#include "Log.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Marks an influence slot that has no bone, which is also why palette index 255 is refused.
constexpr BYTE kNoBone = 255;
// The format a two-set mesh is widened to: position, normal and three two-float texture sets, 48
// bytes.
constexpr DWORD kWidenedFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3;
constexpr UINT kWidenedStride = 48;
// Apply skips a frame until the timer reads at least this value.
constexpr double kStillClock = 1.1920928955078125e-7;

// Blocks of a bind-pose record: position, normal, weights, then texture set 0 with the influence
// count and bone indices, then texture sets 1 and 2.
constexpr size_t kPosition = 0;
constexpr size_t kNormal = 1;
constexpr size_t kWeights = 2;
constexpr size_t kSet0 = 3;
constexpr size_t kSets12 = 4;

UINT TextureSets(DWORD fvf)
{
    return (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
}

// The layouts the loop writes: position, normal, then texture sets of two floats. The loop
// writes 32 bytes per vertex, or 48 with more than one set.
bool IsSkinnableFormat(DWORD fvf)
{
    const UINT sets = TextureSets(fvf);
    // With the texture count and the upper 16 coordinate-size bits masked off, the rest must be
    // exactly position plus normal, and at least one texture set must be present.
    if ((fvf & ~(D3DFVF_TEXCOUNT_MASK | 0xFFFF0000u)) != (D3DFVF_XYZ | D3DFVF_NORMAL) || sets == 0)
        return false;
    // A size code of zero in each of the first three sets means two floats per set.
    for (UINT i = 0; i < std::min(sets, 3u); ++i)
        if ((fvf >> (16 + 2 * i)) & 3)
            return false;
    return true;
}

D3DXVECTOR3 Read3(const BYTE* at)
{
    D3DXVECTOR3 v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}

__m128 Direction(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    // TransformNormal ignores translation, and w is zeroed so the block blends as a direction.
    D3DXVec3TransformNormal(&out, &v, &m);
    return _mm_setr_ps(out.x, out.y, out.z, 0.0f);
}

using Block = SkeletalAnimationModifierSSE::Block;

__m128 Load(const Block& block)
{
    // Blocks must be 16-byte aligned for these aligned loads and stores.
    return _mm_load_ps(block.v);
}

void Store(Block& block, __m128 value)
{
    _mm_store_ps(block.v, value);
}

// Reciprocal estimate refined by one Newton step.
float Reciprocal(float value)
{
    const __m128 x = _mm_set_ss(value);
    __m128 r = _mm_rcp_ss(x);
    // One Newton step, r' = 2r - x r², refines the hardware's roughly 12-bit estimate.
    r = _mm_sub_ss(_mm_add_ss(r, r), _mm_mul_ss(x, _mm_mul_ss(r, r)));
    return _mm_cvtss_f32(r);
}
} // namespace

SkeletalAnimationModifierSSE::GeometryAccess SkeletalAnimationModifierSSE::GeomObjectAccess()
{
    GeometryAccess access;
    // Only geometry objects yield meshes; any other object gives an empty list, so Setup binds no
    // palette.
    access.meshes = [](Object* object) {
        std::vector<Mesh*> meshes;
        if (object->GetType() != Object::TypeGeometry)
            return meshes;
        auto* geometry = static_cast<GeomObject*>(object);
        for (unsigned i = 0; i < geometry->GetNumMeshes(); ++i)
            meshes.push_back(geometry->GetMesh(i));
        return meshes;
    };
    access.hide = [](Object* object) {
        if (object->GetType() == Object::TypeGeometry)
            static_cast<GeomObject*>(object)->SetVisible(false, false);
    };
    return access;
}

SkeletalAnimationModifierSSE::SkeletalAnimationModifierSSE(ISceneContext* scene, CTimer* frameClock,
                                                           GeometryAccess geometry)
    : m_pScene(scene), m_Geometry(std::move(geometry)), m_Palette(kPaletteSize), m_Matrices(4 * kPaletteSize, Block{}),
      m_Timer(1.0f, static_cast<float>(frameClock->GetTime()), frameClock)
{
}

D3DXMATRIX SkeletalAnimationModifierSSE::GetPaletteMatrix(int index) const
{
    D3DXMATRIX m;
    // Row r of slot index is block 4*index + r.
    for (int r = 0; r < 4; ++r)
        std::memcpy(m.m[r], m_Matrices[4 * static_cast<size_t>(index) + r].v, sizeof(m.m[r]));
    return m;
}

void SkeletalAnimationModifierSSE::GetInfluences(size_t skin, UINT vertex, float weights[4], UINT* count,
                                                 BYTE bones[4]) const
{
    const SkinRecord& record = m_Skins[skin];
    // Byte offsets inside a record: the weights at 32 (block kWeights), the influence count at 56
    // and the bone indices at 60, both inside the kSet0 block.
    const auto* block = reinterpret_cast<const BYTE*>(&record.source[vertex * (record.sourceStride / 16)]);
    std::memcpy(weights, block + 32, 16);
    std::memcpy(count, block + 56, 4);
    std::memcpy(bones, block + 60, 4);
}

void SkeletalAnimationModifierSSE::Setup(Object* object)
{
    // The palette and skin list are rebuilt from scratch, and only the first mesh's bone
    // references fill the palette.
    m_Palette.assign(kPaletteSize, PaletteEntry());
    m_Skins.clear();
    m_bSetUp = true;
    const std::vector<Mesh*> meshes = m_Geometry.meshes ? m_Geometry.meshes(object) : std::vector<Mesh*>();
    for (size_t i = 0; i < meshes.size(); ++i)
        SetupMesh(object, meshes[i], static_cast<unsigned>(i));
    if (!meshes.empty())
        BindPalette(object, meshes.front());
}

void SkeletalAnimationModifierSSE::SetupMesh(Object* object, Mesh* mesh, unsigned index)
{
    Material* material = mesh->GetMaterial();
    // A dirty material is updated and any rebuild it asks for happens here, before the tangent
    // buffer is read below.
    if (!mesh->GetTangentBuffer() && material) {
        if (material->IsDirty())
            material->UpdateEffect();
        if (material->NeedsTangents())
            mesh->Rebuild();
    }
    const char* name = object->GetName().c_str();
    // A mesh that fails any check is logged and left out of m_Skins, so it is never skinned.
    if (mesh->GetBoneCount() == 0) {
        LogPrintf(&g_Log, "Error: mesh %u of object %s doesn't contain bones!\n", index, name);
        return;
    }
    if (mesh->GetBoneData().empty()) {
        LogPrintf(&g_Log, "Error: mesh %u of object %s doesn't contain bone weights!\n", index, name);
        return;
    }
    const DWORD fvf = mesh->GetVertexFormat();
    if (!IsSkinnableFormat(fvf)) {
        LogPrintf(&g_Log, "Error: mesh %u of object %s has vertex format 0x%X, which skinning cannot write\n", index,
                  name, static_cast<unsigned>(fvf));
        return;
    }

    const D3DXMATRIX& world = object->GetWorldMatrix();
    // Normals and tangents go through the transposed inverse.
    D3DXMATRIX directions;
    // With a world scale of (2,1,1), the inverse transpose scales normal x by 0.5, keeping normals
    // perpendicular to the stretched surface.
    D3DXMatrixInverse(&directions, nullptr, &world);
    D3DXMatrixTranspose(&directions, &directions);

    const UINT sets = TextureSets(fvf);
    const UINT count = mesh->GetVertexCount();
    const UINT stride = mesh->GetStride();
    SkinRecord record;
    record.mesh = mesh;
    // One texture set fits in four blocks (64 bytes); sets 1 and 2 need a fifth block.
    record.sourceStride = sets <= 1 ? 64 : 80;
    const size_t blocks = record.sourceStride / 16;
    record.source.assign(count * blocks, Block{});
    const std::shared_ptr<Mesh::VertexBuffer>& tangents = mesh->GetTangentBuffer();
    const BYTE* tangentData = nullptr;
    if (tangents) {
        // Two blocks per vertex, one for each 16-byte vector of a 32-byte tangent frame.
        record.tangentSource.assign(2 * static_cast<size_t>(count), Block{});
        tangentData = static_cast<const BYTE*>(tangents->Lock(false));
    }

    std::shared_ptr<Mesh::VertexBuffer> widened;
    BYTE* widenedData = nullptr;
    // A two-set mesh gets a new 48-byte, three-set buffer, so its layout matches the 16 bytes Skin
    // copies from the fifth block; the third set stays zero.
    if (sets == 2) {
        char bufferName[64];
        std::snprintf(bufferName, sizeof(bufferName), "mesh%02u_skeletal", mesh->GetIndexInOwner());
        widened = CVertexBufferManager::Instance()->CreateBuffer(kWidenedStride * count, kWidenedFormat,
                                                                 D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                                 false, (name + std::string(bufferName)).c_str());
        widenedData = static_cast<BYTE*>(widened->Lock(true));
    }

    const std::vector<BYTE>& vertices = mesh->GetVertices();
    const std::vector<Mesh::BoneWeights>& bones = mesh->GetBoneData();
    // Vertices past the end of the bone data keep zeroed records, which hold no influences.
    for (UINT j = 0; j < count && j < bones.size(); ++j) {
        const BYTE* vertex = vertices.data() + static_cast<size_t>(j) * stride;
        Block* out = &record.source[j * blocks];
        D3DXVECTOR3 position;
        const D3DXVECTOR3 bindPosition = Read3(vertex);
        // Positions are stored in world space; a palette matrix, inverse bind world times current
        // bone world, then carries them to the bone's current pose.
        D3DXVec3TransformCoord(&position, &bindPosition, &world);
        Store(out[kPosition], _mm_setr_ps(position.x, position.y, position.z, 1.0f));
        Store(out[kNormal], Direction(Read3(vertex + 12), directions));

        // Four weights, the fourth what the three stored ones leave, scaled to sum 1; then the
        // influences that name a bone, in order, first.
        const Mesh::BoneWeights& stored = bones[j];
        float weights[4] = {stored.weights[0], stored.weights[1], stored.weights[2],
                            1.0f - (stored.weights[0] + stored.weights[1] + stored.weights[2])};
        // The four weights add to 1 up to rounding, e.g. 0.5, 0.3, 0.1 and 0.1, so scale stays
        // close to 1.
        const float scale = Reciprocal(weights[0] + weights[1] + weights[2] + weights[3]);
        float used[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        BYTE usedBones[4] = {0, 0, 0, 0};
        UINT influences = 0;
        // Bones {3, 255, 7, 255} give used weights {w0, w2}, bones {3, 7} and two influences; the
        // dropped weights are not redistributed.
        for (int k = 0; k < 4; ++k)
            if (stored.bones[k] != kNoBone) {
                used[influences] = weights[k] * scale;
                usedBones[influences] = stored.bones[k];
                ++influences;
            }
        Store(out[kWeights], _mm_loadu_ps(used));
        // The fourth block holds set 0's two floats, then the influence count and the four bone
        // bytes.
        auto* tail = reinterpret_cast<BYTE*>(&out[kSet0]);
        std::memcpy(tail, vertex + 24, 8);
        std::memcpy(tail + 8, &influences, 4);
        std::memcpy(tail + 12, usedBones, 4);
        if (sets > 1) {
            auto* more = reinterpret_cast<BYTE*>(&out[kSets12]);
            std::memcpy(more, vertex + 32, 8);
            if (sets > 2)
                std::memcpy(more + 8, vertex + 40, 8);
        }
        if (tangentData) {
            const BYTE* frame = tangentData + 32 * static_cast<size_t>(j);
            // Each 32-byte tangent entry is read as two vectors, at offsets 0 and 16.
            Store(record.tangentSource[2 * j], Direction(Read3(frame), directions));
            Store(record.tangentSource[2 * j + 1], Direction(Read3(frame + 16), directions));
        }
        if (widenedData) {
            BYTE* to = widenedData + static_cast<size_t>(j) * kWidenedStride;
            std::memset(to, 0, kWidenedStride);
            // Position and normal are the world-space values, followed by sets 0 and 1 from the
            // source vertex.
            std::memcpy(to, &out[kPosition], 12);
            std::memcpy(to + 12, &out[kNormal], 12);
            std::memcpy(to + 24, vertex + 24, 16);
        }
    }
    if (widened)
        mesh->ReplaceVertexBuffer(widened, kWidenedFormat, kWidenedStride);
    m_Skins.push_back(std::move(record));
}

void SkeletalAnimationModifierSSE::BindPalette(Object*, Mesh* first)
{
    // Each valid reference claims slot ref.index. References with index 255, an unknown bone name
    // or an already-claimed slot are logged and skipped, and the first claim wins.
    for (UINT b = 0; b < first->GetBoneCount(); ++b) {
        const Mesh::BoneRef& ref = first->GetBoneRef(b);
        if (ref.index == kNoBone) {
            LogPrintf(&g_Log, "Error: bone %s has the reserved palette index 255\n", ref.name.c_str());
            continue;
        }
        Object* bone = m_pScene ? m_pScene->FindObject(ref.name, Object::TypeObject) : nullptr;
        if (!bone) {
            LogPrintf(&g_Log, "Error: can't find bone object %s\n", ref.name.c_str());
            continue;
        }
        if (bone->GetType() == Object::TypeGeometry && m_Geometry.hide)
            m_Geometry.hide(bone);
        PaletteEntry& entry = m_Palette[ref.index];
        if (entry.bone) {
            LogPrintf(&g_Log, "Error: bone %s with index %i is already present!\n", bone->GetName().c_str(),
                      static_cast<int>(ref.index));
            continue;
        }
        // The offset is the inverse of the bone's world matrix at bind time.
        D3DXMatrixInverse(&entry.offset, nullptr, &bone->GetWorldMatrix());
        entry.bone = bone;
        // Indices 0, 2 and 5 give a used count of 6; Apply walks the slots below it and skips the
        // empty ones.
        m_nUsedCount = std::max(m_nUsedCount, ref.index + 1);
    }
}

void SkeletalAnimationModifierSSE::Apply(Object* object)
{
    if (!m_bActive)
        return;
    // Setup reruns before the first apply, or when a mesh's vertex count no longer matches its
    // record count.
    bool setUp = !m_bSetUp;
    for (const SkinRecord& skin : m_Skins)
        if (skin.source.size() * 16 / skin.sourceStride != static_cast<WORD>(skin.mesh->GetVertexCount()))
            setUp = true;
    if (setUp)
        Setup(object);

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Skinned vertices are already in world space, so the object's own transform must not apply a
    // second time.
    object->SetWorldMatrix(identity);

    if (m_Timer.GetTime() < kStillClock)
        return;
    // Resetting the timer makes the next apply wait for the clock again.
    m_Timer.SetTime(0.0f);

    for (int i = 0; i < m_nUsedCount; ++i) {
        const PaletteEntry& entry = m_Palette[i];
        if (!entry.bone)
            continue;
        // Under the row-vector convention, a vertex first undoes the bone's bind transform, then
        // follows the bone's current world matrix.
        const D3DXMATRIX m = entry.offset * entry.bone->GetWorldMatrix();
        for (int r = 0; r < 4; ++r)
            Store(m_Matrices[4 * i + r], _mm_loadu_ps(&m.m[r][0]));
    }
    for (const SkinRecord& skin : m_Skins)
        Skin(skin);
}

void SkeletalAnimationModifierSSE::Skin(const SkinRecord& skin)
{
    Mesh* mesh = skin.mesh;
    const std::shared_ptr<Mesh::VertexBuffer>& buffer = mesh->GetVertexBuffer();
    auto* destination = buffer ? static_cast<BYTE*>(buffer->Lock(true)) : nullptr;
    if (!destination)
        return;
    const UINT stride = mesh->GetStride();
    const size_t blocks = skin.sourceStride / 16;
    // The count is limited both by the records and by the vertices the locked buffer can hold.
    const size_t count = std::min<size_t>(skin.source.size() / blocks, buffer->GetSize() / stride);
    float* tangents = nullptr;
    if (!skin.tangentSource.empty() && mesh->GetTangentBuffer())
        tangents = static_cast<float*>(mesh->GetTangentBuffer()->Lock(true));
    // Each tangent entry is 32 bytes, so a shorter tangent buffer skins fewer frames.
    const size_t tangentCount =
        tangents ? std::min(count, static_cast<size_t>(mesh->GetTangentBuffer()->GetSize() / 32)) : 0;

    for (size_t j = 0; j < count; ++j) {
        const Block* in = &skin.source[j * blocks];
        const auto* tail = reinterpret_cast<const BYTE*>(&in[kSet0]);
        UINT influences;
        std::memcpy(&influences, tail + 8, 4);
        BYTE* out = destination + j * stride;
        if (influences == 0) {
            // No bone moves this vertex: it keeps its bind pose.
            std::memcpy(out, &in[kPosition], 12);
            std::memcpy(out + 12, &in[kNormal], 12);
            std::memcpy(out + 24, tail, 8);
            // Five blocks mean sets 1 and 2 are present, copied as 16 bytes at offset 32.
            if (blocks > 4)
                std::memcpy(out + 32, &in[kSets12], 16);
            continue;
        }
        alignas(16) float weights[4];
        _mm_store_ps(weights, Load(in[kWeights]));
        __m128 r0 = _mm_setzero_ps(), r1 = r0, r2 = r0, r3 = r0;
        // The matrices are blended first, so r0 to r3 are the weighted row sums and each vertex
        // needs one product instead of one per bone.
        for (UINT k = 0; k < influences && k < 4; ++k) {
            const Block* m = &m_Matrices[4 * static_cast<size_t>(tail[12 + k])];
            const __m128 w = _mm_set1_ps(weights[k]);
            r0 = _mm_add_ps(r0, _mm_mul_ps(w, Load(m[0])));
            r1 = _mm_add_ps(r1, _mm_mul_ps(w, Load(m[1])));
            r2 = _mm_add_ps(r2, _mm_mul_ps(w, Load(m[2])));
            r3 = _mm_add_ps(r3, _mm_mul_ps(w, Load(m[3])));
        }
        const __m128 p = Load(in[kPosition]);
        // With row vectors, p times the blended matrix is x*r0 + y*r1 + z*r2 + r3.
        __m128 position = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0)), r0),
                                                _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)), r1)),
                                     _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)), r2), r3));
        // This divides by the blended w. With affine palette matrices that is the sum of the used
        // weights, so weights summing to 0.8 are scaled back to a weighted average.
        position = _mm_div_ps(position, _mm_shuffle_ps(r3, r3, _MM_SHUFFLE(3, 3, 3, 3)));
        const __m128 n = Load(in[kNormal]);
        // Normals skip the translation row and are not renormalised.
        const __m128 normal = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(n, n, _MM_SHUFFLE(0, 0, 0, 0)), r0),
                                                    _mm_mul_ps(_mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 1, 1, 1)), r1)),
                                         _mm_mul_ps(_mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 2, 2, 2)), r2));
        alignas(16) float written[8];
        _mm_store_ps(written, position);
        _mm_store_ps(written + 4, normal);
        std::memcpy(out, written, 12);
        std::memcpy(out + 12, written + 4, 12);
        std::memcpy(out + 24, tail, 8);
        if (blocks > 4)
            std::memcpy(out + 32, &in[kSets12], 16);
        if (j < tangentCount) {
            for (int f = 0; f < 2; ++f) {
                const __m128 t = Load(skin.tangentSource[2 * j + f]);
                const __m128 skinned =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 0, 0, 0)), r0),
                                          _mm_mul_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 1, 1)), r1)),
                               _mm_mul_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 2, 2, 2)), r2));
                // Each vector is stored as four floats into its 16-byte slot of the 32-byte frame.
                _mm_storeu_ps(tangents + 8 * j + 4 * f, skinned);
            }
        }
    }
}
