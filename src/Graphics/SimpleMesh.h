// One batch of the debug overlay's geometry: vertices of one fixed-function format and 32-bit
// indices collected in system memory, copied into pooled buffer ranges and drawn as lines or
// triangles. It sets no render states (its caller does) and owns only its buffer ranges.
#pragma once

#include "Engine/BufferManager.h"

#include <d3d9.h>

#include <memory>
#include <vector>

class SimpleMesh
{
public:
    // fvf and stride describe one vertex; type is D3DPT_LINELIST or D3DPT_TRIANGLELIST.
    SimpleMesh(DWORD fvf, UINT stride, D3DPRIMITIVETYPE type);
    SimpleMesh(const SimpleMesh&) = delete;
    SimpleMesh& operator=(const SimpleMesh&) = delete;

    // Copies stride bytes; returns the new vertex's index.
    DWORD AddVertex(const void* vertex);
    void AddIndex(DWORD index);
    // Empties both arrays; the buffers stay.
    void Clear();
    // Grows the ranges to 1.2 times what is asked when they are smaller.
    void Reserve(UINT vertices, UINT indices);
    // Reserves and copies both arrays into their ranges.
    void Upload();
    // Nothing while either array is empty; otherwise uploads and draws every primitive.
    void Draw();

    UINT GetVertexCount() const { return static_cast<UINT>(m_Vertices.size() / m_nStride); }
    UINT GetIndexCount() const { return static_cast<UINT>(m_Indices.size()); }
    const void* GetVertex(UINT index) const { return m_Vertices.data() + std::size_t(index) * m_nStride; }
    const std::vector<DWORD>& GetIndices() const { return m_Indices; }
    UINT GetVertexCapacity() const { return m_nVertexCapacity; }
    UINT GetIndexCapacity() const { return m_nIndexCapacity; }

private:
    DWORD m_dwFvf;
    UINT m_nStride;
    D3DPRIMITIVETYPE m_Type;
    std::vector<unsigned char> m_Vertices;
    std::vector<DWORD> m_Indices;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::shared_ptr<CVertexBufferManager::CManagedBuffer> m_pVertexRange;
    std::shared_ptr<CIndexBufferManager::CManagedBuffer> m_pIndexRange;
    UINT m_nVertexCapacity = 0;
    UINT m_nIndexCapacity = 0;
};
