// A raw-data resource opened as a file: it reads the locked resource bytes in place and
// never copies them. It does not own the bytes; they belong to the module.
#pragma once

#include "Engine/IStorageFile.h"

#include <windows.h>

namespace Storage
{

class CResourceFile : public IStorageFile
{
public:
    CResourceFile(const unsigned char* data, uint32_t size, HGLOBAL resource);
    ~CResourceFile() override;
    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;

    uint32_t GetSize() override;
    // Past the end: copies what remains, moves to the end and returns 0.
    int Read(void* buffer, uint32_t count) override;
    uint32_t Tell() override;
    // Positions past the end are clamped to the end.
    void Seek(uint32_t position) override;
    // A pointer into the resource itself; null when fewer than count bytes remain.
    const void* GetData(uint32_t count) override;
    void ReleaseData() override;

private:
    const unsigned char* m_pData;
    uint32_t m_nPosition = 0;
    uint32_t m_nSize;
    HGLOBAL m_hResource;
};

} // namespace Storage
