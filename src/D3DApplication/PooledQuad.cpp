/*
 * Creates the quad's vertex and index ranges in the shared pools when needed, and fills the index
 * range with the two triangles right after it is made. LockVertices and Update both call
 * CreateWhenUnpooled first, so callers need no separate creation step.
 */
#include "PooledQuad.h"

#include <cstring>

CPooledQuad::CPooledQuad(UINT vertexSize, DWORD fvf, const char* name)
    : m_nVertexSize(vertexSize), m_dwFvf(fvf), m_pName(name)
{
}

void CPooledQuad::CreateWhenUnpooled()
{
    // While both ranges report IsPooled they are reused; if either one was lost, both are made
    // again.
    if (m_pVertices && m_pVertices->IsPooled() && m_pIndices && m_pIndices->IsPooled())
        return;
    m_pVertices = CVertexBufferManager::Instance()->CreateBuffer(
        4 * m_nVertexSize, m_dwFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, m_pName);
    m_pIndices = CIndexBufferManager::Instance()->CreateBuffer(6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                               D3DPOOL_DEFAULT, false, m_pName);
    static const WORD kIndices[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(m_pIndices->Lock(true), kIndices, sizeof(kIndices));
}

void* CPooledQuad::LockVertices()
{
    CreateWhenUnpooled();
    return m_pVertices->Lock(true);
}

bool CPooledQuad::Update()
{
    CreateWhenUnpooled();
    return m_pVertices->GetBuffer() && m_pIndices->GetBuffer();
}
