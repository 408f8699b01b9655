/*
 * Render queue entry for one mesh of a GeomObject: it sets blend states for its group and asks the
 * owner to draw that mesh. UpdateSortKey orders parts by camera distance and groups opaque parts
 * by their Direct3D vertex buffer. Buffers are numbered in the order first seen, in a table shared
 * by all parts that ForgetVertexBufferOrdinals clears.
 */
#include "Engine/GeomObjectPart.h"

#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"

#include <cmath>
#include <map>

namespace {
// Direct3D vertex buffers in order of first sight.
std::map<IDirect3DVertexBuffer9*, int>& VertexBufferOrdinals()
{
    // Shared by every part; entries only accumulate until ForgetVertexBufferOrdinals.
    static std::map<IDirect3DVertexBuffer9*, int> ordinals;
    return ordinals;
}
} // namespace

GeomObjectPart::GeomObjectPart(GeomObject* owner, unsigned index, bool blended)
    : m_pOwner(owner), m_nIndex(index), m_bBlended(blended)
{
    m_nGroup = blended ? kBlendedGroup : kOpaqueGroup;
}

void GeomObjectPart::Render()
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    // These are set before RenderPart, whose explicitly set blend states are applied afterwards
    // and take over.
    if (m_bBlended) {
        states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        states.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    } else {
        states.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        states.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    m_pOwner->RenderPart(states.GetDevice(), m_nIndex);
}

void GeomObjectPart::UpdateSortKey()
{
    float distance = 0.0f;
    // Before any camera has been applied there is nothing to measure from.
    if (const Camera* camera = Camera::GetCurrent()) {
        const D3DXVECTOR3 offset = *m_pOwner->GetPosition() - *camera->GetPosition();
        distance = D3DXVec3Length(&offset);
        if (std::isnan(distance))
            distance = 0.0f;
    }
    // The index adds a tiny offset so parts of one object at the same distance stay ordered: parts
    // 0 and 3 at 10 units get 10 and 10.0003. Blended keys are negated, reversing their order
    // relative to opaque ones.
    const float key = distance + static_cast<float>(m_nIndex) * 0.0001f;
    m_fSortKey = m_bBlended ? -key : key;
    // Blended parts keep the blended group. An opaque part is numbered once and keeps that group
    // even after the ordinals are forgotten.
    if (m_bBlended || m_bNumbered)
        return;

    const std::shared_ptr<Mesh::VertexBuffer>& range = m_pOwner->GetMesh(m_nIndex)->GetVertexBuffer();
    IDirect3DVertexBuffer9* buffer = range ? range->CurrentBuffer() : nullptr;
    // A range without a Direct3D buffer yet is numbered once it has one.
    if (!buffer)
        return;
    std::map<IDirect3DVertexBuffer9*, int>& ordinals = VertexBufferOrdinals();
    // emplace keeps an existing entry, so buffers seen as A, B, A get 0, 1, 0, and parts sharing A
    // share a group.
    const auto found = ordinals.emplace(buffer, static_cast<int>(ordinals.size())).first;
    m_nGroup = kOpaqueGroup + found->second;
    m_bNumbered = true;
}

void GeomObjectPart::ForgetVertexBufferOrdinals()
{
    VertexBufferOrdinals().clear();
}
