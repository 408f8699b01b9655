/*
 * Create copies the first mesh's raw vertex and index bytes into pooled write-only buffers. It
 * bakes the object's world matrix into the position at the start of each vertex, and records the
 * counts, stride and format that Draw needs. Draw binds those buffers at their pool offsets and
 * issues one indexed triangle list. Only positions are transformed; other vertex fields are copied
 * unchanged.
 */
#include "WaterSurfaceObject.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Log.h"

#include <d3dx9.h>

#include <algorithm>
#include <cstring>

HRESULT WaterSurfaceObject::Create(GeomObject* object)
{
    if (!object)
        return E_FAIL;
    const D3DXMATRIX& world = object->GetWorldMatrix();
    // Keeps the translation row of the D3DX world matrix as the surface's position.
    m_Position[0] = world._41;
    m_Position[1] = world._42;
    m_Position[2] = world._43;
    m_pStates = &DeviceStateManager::Instance();
    m_pDevice = m_pStates->GetDevice();
    if (!m_pDevice)
        return E_FAIL;
    if (object->GetNumMeshes() == 0) {
        LogPrintf(&g_Log, "WaterSurfaceObject::Create: object %s has no mesh\n", object->GetName().c_str());
        return E_FAIL;
    }
    Mesh* mesh = object->GetMesh(0);
    const DWORD position = mesh->GetVertexFormat() & D3DFVF_POSITION_MASK;
    // Rejects a format with no position bits, a pre-transformed XYZRHW position, or a stride too
    // short for the three floats read at the start of each vertex.
    if (position == 0 || position == D3DFVF_XYZRHW || mesh->GetStride() < sizeof(D3DXVECTOR3)) {
        LogPrintf(&g_Log, "WaterSurfaceObject::Create: object %s has no vertex position (FVF 0x%lX)\n",
                  object->GetName().c_str(), static_cast<unsigned long>(mesh->GetVertexFormat()));
        return E_FAIL;
    }
    m_nVertexCount = mesh->GetVertexCount();
    m_nVertexSize = mesh->GetStride();
    m_nTriangleCount = mesh->GetFaceCount();
    m_dwVertexFormat = mesh->GetVertexFormat();

    m_pVertices = CVertexBufferManager::Instance()->CreateBuffer(m_nVertexCount * m_nVertexSize, m_dwVertexFormat,
                                                                 D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                                                                 "WaterSurfaceObject_Vertices");
    m_pIndices = CIndexBufferManager::Instance()->CreateBuffer(m_nTriangleCount * 3 * sizeof(WORD), D3DFMT_INDEX16,
                                                               D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                                                               "WaterSurfaceObject_Indices");

    const std::vector<BYTE>& sourceVertices = mesh->GetVertices();
    auto* vertices = static_cast<BYTE*>(m_pVertices->Lock(true));
    // Copies at most the smaller of the buffer size and the source size, so neither side is
    // overrun when they differ.
    const UINT vertexBytes = std::min<UINT>(m_pVertices->GetSize(), static_cast<UINT>(sourceVertices.size()));
    std::memcpy(vertices, sourceVertices.data(), vertexBytes);
    // Steps one stride at a time while a whole position still fits. For example, stride 24 over 48
    // bytes transforms offsets 0 and 24; TransformCoord divides by the resulting w.
    for (UINT offset = 0; offset + sizeof(D3DXVECTOR3) <= vertexBytes; offset += m_nVertexSize) {
        auto* position = reinterpret_cast<D3DXVECTOR3*>(vertices + offset);
        D3DXVec3TransformCoord(position, position, &world);
    }

    const std::vector<WORD>& sourceIndices = mesh->GetIndices();
    const UINT indexBytes =
        std::min<UINT>(m_pIndices->GetSize(), static_cast<UINT>(sourceIndices.size() * sizeof(WORD)));
    std::memcpy(m_pIndices->Lock(true), sourceIndices.data(), indexBytes);
    return 0;
}

void WaterSurfaceObject::Draw()
{
    // A Draw before a successful Create fetches the device itself.
    if (!m_pDevice) {
        if (!m_pStates)
            m_pStates = &DeviceStateManager::Instance();
        m_pDevice = m_pStates->GetDevice();
    }
    if (!m_pDevice || !m_pVertices || !m_pIndices)
        return;
    IDirect3DVertexBuffer9* vertexBuffer = m_pVertices->GetBuffer();
    IDirect3DIndexBuffer9* indexBuffer = m_pIndices->GetBuffer();
    if (!vertexBuffer || !indexBuffer)
        return;
    m_pDevice->SetStreamSource(0, vertexBuffer, m_pVertices->GetOffset(), m_nVertexSize);
    m_pDevice->SetIndices(indexBuffer);
    // The pool offset is used as a byte offset, as in SetStreamSource above, so dividing it by
    // sizeof(WORD) gives the first 16-bit index.
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertexCount, m_pIndices->GetOffset() / sizeof(WORD),
                                    m_nTriangleCount);
}
