/*
 * Adapts a storage file to a chunked input stream. Next reads up to kBufferSize bytes into one
 * 32-byte-aligned buffer and hands that buffer out; BackUp seeks the file back over bytes the
 * caller did not use, and Skip seeks forward. m_nRemaining starts at the whole file size and
 * m_nHandedOut counts the bytes given out, and every call moves both by the same amount. Each Next
 * overwrites the data the previous call returned.
 */
#include "Engine/StorageFileInputStream.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file)
    : m_pFile(file)
    , m_pBuffer(static_cast<unsigned char*>(_aligned_malloc(kBufferSize, 32)))
    , m_nRemaining(file->GetSize())
{
    // The allocation happens in the initialiser list, so its failure is turned into bad_alloc here
    // before the buffer is cleared.
    if (!m_pBuffer)
        throw std::bad_alloc();
    std::memset(m_pBuffer, 0, kBufferSize);
}

StorageFileInputStream::~StorageFileInputStream()
{
    _aligned_free(m_pBuffer);
}

bool StorageFileInputStream::Next(const void** data, int* size)
{
    if (m_nRemaining == 0)
        return false;
    const uint32_t count = m_nRemaining < kBufferSize ? m_nRemaining : kBufferSize;
    m_pFile->Read(m_pBuffer, count);
    *data = m_pBuffer;
    *size = static_cast<int>(count);
    m_nHandedOut += count;
    m_nRemaining -= count;
    return true;
}

void StorageFileInputStream::BackUp(int count)
{
    const uint32_t back = static_cast<uint32_t>(count);
    m_pFile->Seek(m_pFile->Tell() - back);
    m_nHandedOut -= back;
    m_nRemaining += back;
}

bool StorageFileInputStream::Skip(int count)
{
    if (count < 0 || static_cast<uint32_t>(count) >= m_nRemaining)
        return false;
    const uint32_t forward = static_cast<uint32_t>(count);
    m_pFile->Seek(m_pFile->Tell() + forward);
    m_nHandedOut += forward;
    m_nRemaining -= forward;
    return true;
}

int64_t StorageFileInputStream::ByteCount() const
{
    return m_nHandedOut;
}
