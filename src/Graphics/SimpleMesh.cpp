/*
 * Collects a batch's vertices as raw bytes of one stride, plus 32-bit indices. Each Draw copies
 * them into dynamic pooled buffer ranges, binds those with the fixed-function format and draws
 * them indexed. Capacity only grows, so Clear and refill reuse the ranges.
 */
#include "SimpleMesh.h"

#include "Engine/DeviceStateManager.h"

#include <cstring>

SimpleMesh::SimpleMesh(DWORD fvf, UINT stride, D3DPRIMITIVETYPE type) : m_dwFvf(fvf), m_nStride(stride), m_Type(type) {}

DWORD SimpleMesh::AddVertex(const void* vertex)
{
    const auto* bytes = static_cast<const unsigned char*>(vertex);
    m_Vertices.insert(m_Vertices.end(), bytes, bytes + m_nStride);
    return GetVertexCount() - 1;
}

void SimpleMesh::AddIndex(DWORD index)
{
    m_Indices.push_back(index);
}

void SimpleMesh::Clear()
{
    m_Vertices.clear();
    m_Indices.clear();
}

void SimpleMesh::Reserve(UINT vertices, UINT indices)
{
    if (m_nVertexCapacity < vertices) {
        // Growth is truncated: a request for 10 vertices sets capacity 12 and replaces the old
        // range with a new one of 12 strides.
        m_nVertexCapacity = static_cast<UINT>(vertices * 1.2);
        m_pVertexRange = CVertexBufferManager::Instance()->CreateBuffer(m_nVertexCapacity * m_nStride, m_dwFvf,
                                                                        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                                        D3DPOOL_DEFAULT, true, "SimpleMesh");
    }
    if (m_nIndexCapacity < indices) {
        m_nIndexCapacity = static_cast<UINT>(indices * 1.2);
        m_pIndexRange = CIndexBufferManager::Instance()->CreateBuffer(m_nIndexCapacity * sizeof(DWORD), D3DFMT_INDEX32,
                                                                      D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                                      D3DPOOL_DEFAULT, false, "SimpleMesh");
    }
}

void SimpleMesh::Upload()
{
    Reserve(GetVertexCount(), GetIndexCount());
    // Ranges exist only after a nonzero request, and empty arrays copy nothing.
    if (m_pVertexRange && !m_Vertices.empty())
        std::memcpy(m_pVertexRange->Lock(true), m_Vertices.data(), m_Vertices.size());
    if (m_pIndexRange && !m_Indices.empty())
        std::memcpy(m_pIndexRange->Lock(true), m_Indices.data(), m_Indices.size() * sizeof(DWORD));
}

void SimpleMesh::Draw()
{
    if (m_Vertices.empty() || m_Indices.empty())
        return;
    if (!m_pDevice)
        m_pDevice = DeviceStateManager::Instance().GetDevice();
    if (!m_pDevice)
        return;
    Upload();
    IDirect3DVertexBuffer9* vertexBuffer = m_pVertexRange->GetBuffer();
    IDirect3DIndexBuffer9* indexBuffer = m_pIndexRange->GetBuffer();
    if (!vertexBuffer || !indexBuffer)
        return;
    m_pDevice->SetStreamSource(0, vertexBuffer, m_pVertexRange->GetOffset(), m_nStride);
    m_pDevice->SetIndices(indexBuffer);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetFVF(m_dwFvf);
    // Leftover indices are dropped: 7 indices in a triangle list give 2 triangles; any type other
    // than a line list counts three indices per primitive.
    const UINT primitives = GetIndexCount() / (m_Type == D3DPT_LINELIST ? 2 : 3);
    if (primitives > 0)
        m_pDevice->DrawIndexedPrimitive(m_Type, 0, 0, GetVertexCount(), m_pIndexRange->GetOffset() / sizeof(DWORD),
                                        primitives);
}
