// A storage holding one file in memory, whose content the test replaces at will: the scene tests
// put it in the main storage to feed packs that are built or corrupted in the test.
#pragma once

#include "Engine/IStorage.h"
#include "StringFile.h"

#include <string>
#include <utility>
#include <vector>

class OneFileStorage : public Storage::IStorage
{
public:
    explicit OneFileStorage(std::string name) : m_Name(std::move(name)) {}
    void SetContent(std::string bytes) { m_Bytes = std::move(bytes); }
    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        return name == m_Name ? new StringFile(m_Bytes) : nullptr;
    }
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    bool FindMatching(Storage::CNamePattern&, std::vector<std::string>*) override { return false; }

private:
    std::string m_Name;
    std::string m_Bytes;
};
