// A file of a disk folder opened for reading through a C stream. It owns the stream and the
// buffer GetData fills; it knows nothing of the folder it came from.
#pragma once

#include "Engine/IStorageFile.h"

#include <cstdio>
#include <memory>

namespace Storage
{

class CDiskFile : public IStorageFile
{
public:
    // Takes ownership of a stream opened "rb".
    explicit CDiskFile(std::FILE* stream);
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    uint32_t GetSize() override;
    int Read(void* buffer, uint32_t count) override;
    uint32_t Tell() override;
    void Seek(uint32_t position) override;
    // Reads count bytes into an owned buffer and restores the position.
    const void* GetData(uint32_t count) override;
    void ReleaseData() override;

private:
    std::FILE* m_pStream;
    std::unique_ptr<unsigned char[]> m_pData;
};

} // namespace Storage
