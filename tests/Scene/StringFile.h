// A storage file over a string, for the scene tests that feed packs from memory and watch the
// stream's moves. It reads what it is asked for and never maps its data.
#pragma once

#include "Engine/IStorageFile.h"

#include <cstdint>
#include <string>
#include <utility>

class StringFile : public Storage::IStorageFile
{
public:
    explicit StringFile(std::string bytes) : m_Bytes(std::move(bytes)) {}
    uint32_t GetSize() override { return static_cast<uint32_t>(m_Bytes.size()); }
    int Read(void* buffer, uint32_t count) override
    {
        m_Bytes.copy(static_cast<char*>(buffer), count, m_nPosition);
        m_nPosition += count;
        return 1;
    }
    uint32_t Tell() override { return m_nPosition; }
    void Seek(uint32_t position) override { m_nPosition = position; }
    const void* GetData(uint32_t) override { return nullptr; }
    void ReleaseData() override {}

private:
    std::string m_Bytes;
    uint32_t m_nPosition = 0;
};
