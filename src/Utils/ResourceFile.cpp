/*
 * Presents a block of resource data as a storage file: a read position, clamped reads and seeks,
 * direct pointers into the block, and the resource handle freed on destruction.
 */
#include "Engine/ResourceFile.h"

#include <cstring>

namespace Storage
{

CResourceFile::CResourceFile(const unsigned char* data, uint32_t size, HGLOBAL resource)
    : m_pData(data), m_nSize(size), m_hResource(resource)
{
}

CResourceFile::~CResourceFile()
{
    FreeResource(m_hResource);
}

uint32_t CResourceFile::GetSize()
{
    return m_nSize;
}

// A short read still copies what is left and advances the position; the result is 1 only when all
// count bytes were copied.
int CResourceFile::Read(void* buffer, uint32_t count)
{
    const uint32_t available = m_nSize - m_nPosition;
    const uint32_t copied = count < available ? count : available;
    std::memcpy(buffer, m_pData + m_nPosition, copied);
    m_nPosition += copied;
    return copied == count ? 1 : 0;
}

uint32_t CResourceFile::Tell()
{
    return m_nPosition;
}

void CResourceFile::Seek(uint32_t position)
{
    m_nPosition = position < m_nSize ? position : m_nSize;
}

const void* CResourceFile::GetData(uint32_t count)
{
    return count <= m_nSize - m_nPosition ? m_pData + m_nPosition : nullptr;
}

void CResourceFile::ReleaseData()
{
}

} // namespace Storage
