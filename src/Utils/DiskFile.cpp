/*
 * A storage file over a C stdio stream that it owns and closes when destroyed. Sizes and positions
 * are 32-bit, and negative stream positions become 0. Reads succeed only when all requested bytes
 * arrive. GetData copies a span into a buffer without moving the position and keeps it until the
 * next GetData or ReleaseData.
 */
#include "Engine/DiskFile.h"

#include "Log.h"

namespace Storage
{

CDiskFile::CDiskFile(std::FILE* stream) : m_pStream(stream)
{
}

CDiskFile::~CDiskFile()
{
    std::fclose(m_pStream);
}

uint32_t CDiskFile::GetSize()
{
    const long position = std::ftell(m_pStream);
    std::fseek(m_pStream, 0, SEEK_END);
    const long size = std::ftell(m_pStream);
    std::fseek(m_pStream, position, SEEK_SET);
    return size < 0 ? 0 : static_cast<uint32_t>(size);
}

int CDiskFile::Read(void* buffer, uint32_t count)
{
    if (count == 0)
        return 1;
    // Returns 1 only when every byte was read; a zero count succeeds at once.
    return std::fread(buffer, count, 1, m_pStream) == 1 ? 1 : 0;
}

uint32_t CDiskFile::Tell()
{
    const long position = std::ftell(m_pStream);
    return position < 0 ? 0 : static_cast<uint32_t>(position);
}

void CDiskFile::Seek(uint32_t position)
{
    std::fseek(m_pStream, static_cast<long>(position), SEEK_SET);
}

const void* CDiskFile::GetData(uint32_t count)
{
    // At least one byte is allocated, so a zero-count request still gets a pointer.
    m_pData.reset(new unsigned char[count ? count : 1]);
    const long position = std::ftell(m_pStream);
    const size_t read = count ? std::fread(m_pData.get(), count, 1, m_pStream) : 1;
    // The position is restored, so GetData never advances the stream.
    std::fseek(m_pStream, position, SEEK_SET);
    if (read != 1) {
        LogPrintf(&g_Log, "CDiskFile::GetData: %u bytes requested at %ld, fewer in the file\n", count, position);
        m_pData.reset();
    }
    // Null after a short read, because the buffer was released above.
    return m_pData.get();
}

void CDiskFile::ReleaseData()
{
    m_pData.reset();
}

} // namespace Storage
