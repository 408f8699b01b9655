/*
 * Serves named in-memory byte buffers as storage files. SetFile keeps each file's name as given
 * and a shared copy of its bytes under a lowercased key. OpenFile wraps those shared bytes in a
 * new MemoryFile that has its own read position, and CloseFile deletes it. Each MemoryFile holds
 * its own reference to the bytes, so removing or replacing an entry while a file is open does not
 * free what that file reads.
 */
#include "MemoryStorage.h"

#include "Engine/IStorageFile.h"
#include "NamePattern.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

class MemoryFile : public Storage::IStorageFile
{
public:
    explicit MemoryFile(std::shared_ptr<const std::vector<unsigned char>> bytes) : m_Bytes(std::move(bytes)) {}
    uint32_t GetSize() override { return static_cast<uint32_t>(m_Bytes->size()); }
    int Read(void* buffer, uint32_t count) override
    {
        // Seek clamps the position and Read advances by at most what is left, so the position
        // never passes the size and this subtraction cannot wrap.
        const std::size_t left = m_Bytes->size() - m_Position;
        const std::size_t copied = std::min<std::size_t>(left, count);
        if (copied)
            std::memcpy(buffer, m_Bytes->data() + m_Position, copied);
        m_Position += copied;
        // A short read still copies what was left and moves to the end, but returns 0. For
        // example, 10 bytes at position 6 and a Read of 8 copies 4 bytes and fails.
        return copied == count ? 1 : 0;
    }
    uint32_t Tell() override { return static_cast<uint32_t>(m_Position); }
    void Seek(uint32_t position) override { m_Position = std::min<std::size_t>(position, m_Bytes->size()); }
    const void* GetData(uint32_t count) override
    {
        // Points into the shared bytes without copying or moving the position, which is why
        // ReleaseData has nothing to free.
        if (m_Bytes->size() - m_Position < count)
            return nullptr;
        return m_Bytes->data() + m_Position;
    }
    void ReleaseData() override {}

private:
    std::shared_ptr<const std::vector<unsigned char>> m_Bytes;
    std::size_t m_Position = 0;
};

} // namespace

std::string MemoryStorage::Key(const std::string& name)
{
    // Folds case byte by byte, so "A.TXT" and "a.txt" name one entry. The unsigned char parameter
    // keeps bytes above 127 in tolower's valid range.
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

void MemoryStorage::SetFile(const std::string& name, const std::vector<unsigned char>& bytes)
{
    // A later SetFile under a name differing only in case replaces the bytes and the stored name.
    m_Files[Key(name)] = {name, std::make_shared<const std::vector<unsigned char>>(bytes)};
}

void MemoryStorage::RemoveFile(const std::string& name)
{
    m_Files.erase(Key(name));
}

Storage::IStorageFile* MemoryStorage::OpenFile(const std::string& name)
{
    const auto found = m_Files.find(Key(name));
    // The caller owns the returned file and must give it back to CloseFile.
    return found == m_Files.end() ? nullptr : new MemoryFile(found->second.second);
}

void MemoryStorage::CloseFile(Storage::IStorageFile* file)
{
    delete file;
}

bool MemoryStorage::FindMatching(Storage::CNamePattern& pattern, std::vector<std::string>* names)
{
    // As the program's storages: a pattern that does not compile matches nothing, and the
    // search stops once its allowance is spent.
    bool found = false;
    for (const auto& entry : m_Files) {
        // Patterns are tested against the names as given, in key order. Spent is only checked
        // after a miss.
        if (!pattern.Matches(entry.second.first)) {
            if (pattern.Spent())
                break;
            continue;
        }
        found = true;
        if (names)
            names->push_back(entry.second.first);
    }
    return found;
}
