// An open data file with a read position, as handed out by a storage. Readers never delete
// one themselves: they close it through the storage that opened it (normally the main
// storage), which hands it back to the back end that made it.
#pragma once

#include <cstdint>

namespace Storage
{

class IStorageFile
{
public:
    virtual uint32_t GetSize() = 0;
    // Copies count bytes from the position and advances it; 1 when all were read, else 0.
    virtual int Read(void* buffer, uint32_t count) = 0;
    virtual uint32_t Tell() = 0;
    // Sets the position, counted from the start.
    virtual void Seek(uint32_t position) = 0;
    // count bytes from the position without moving it; valid until ReleaseData, the next
    // GetData or closing. Null when the file holds fewer bytes.
    virtual const void* GetData(uint32_t count) = 0;
    virtual void ReleaseData() = 0;
    virtual ~IStorageFile() = default;
};

} // namespace Storage
