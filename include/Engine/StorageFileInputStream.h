// A Protocol Buffers zero-copy input stream over one open storage file, read in 10 MiB
// blocks into a buffer the stream owns. It never opens, closes or deletes the file: the
// caller keeps it open for the stream's life and closes it through its storage.
#pragma once

#include "Engine/IStorageFile.h"

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream
{
public:
    static constexpr uint32_t kBufferSize = 10485760;

    explicit StorageFileInputStream(Storage::IStorageFile* file);
    ~StorageFileInputStream() override;
    StorageFileInputStream(const StorageFileInputStream&) = delete;
    StorageFileInputStream& operator=(const StorageFileInputStream&) = delete;

    bool Next(const void** data, int* size) override;
    void BackUp(int count) override;
    // False, with nothing moved, unless count is less than the bytes not yet read.
    bool Skip(int count) override;
    int64_t ByteCount() const override;

private:
    Storage::IStorageFile* m_pFile;
    unsigned char* m_pBuffer;
    uint32_t m_nHandedOut = 0;
    uint32_t m_nRemaining;
};
