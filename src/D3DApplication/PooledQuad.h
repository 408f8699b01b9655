// Four vertices and the two triangles over them (indices 0, 1, 2, 1, 3, 2) in ranges of the
// shared buffer pools, for screen quads drawn from buffers. The ranges are made on first use
// and again only once the pools that held them are gone; a failing buffer creation is left to
// the pools, which log it and try again at the next update. It never draws or sets states.
#pragma once

#include "Engine/BufferManager.h"

#include <d3d9.h>

#include <memory>

class CPooledQuad
{
public:
    // vertexSize: bytes of one vertex of the format fvf; name: the ranges' name in the pools.
    CPooledQuad(UINT vertexSize, DWORD fvf, const char* name);

    // The four vertices to write, marked for upload.
    void* LockVertices();
    // Both ranges made current; false while either has no buffer.
    bool Update();

    // After a successful Update: the buffers, the vertices' byte offset and the first index
    // of the two triangles.
    IDirect3DVertexBuffer9* VertexBuffer() { return m_pVertices->GetBuffer(); }
    UINT VertexOffset() { return m_pVertices->GetOffset(); }
    IDirect3DIndexBuffer9* IndexBuffer() { return m_pIndices->GetBuffer(); }
    UINT FirstIndex() { return m_pIndices->GetOffset() / sizeof(WORD); }

private:
    void CreateWhenUnpooled();

    UINT m_nVertexSize;
    DWORD m_dwFvf;
    const char* m_pName;
    std::shared_ptr<CVertexBufferManager::CManagedBuffer> m_pVertices;
    std::shared_ptr<CIndexBufferManager::CManagedBuffer> m_pIndices;
};
