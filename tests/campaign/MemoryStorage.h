// MemoryStorage: a storage whose files are byte strings the campaign sets by name, put in front
// of the main storage so that a reader opening that name gets the mutated bytes. It owns the
// bytes and the files it hands out; it never reads the disk.
#pragma once

#include "Engine/IStorage.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class MemoryStorage : public Storage::IStorage
{
public:
    // Replaces (or adds) the file; the bytes are copied. Files handed out earlier keep the old bytes.
    void SetFile(const std::string& name, const std::vector<unsigned char>& bytes);
    void RemoveFile(const std::string& name);

    Storage::IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(Storage::IStorageFile* file) override;
    bool FindMatching(Storage::CNamePattern& pattern, std::vector<std::string>* names) override;

private:
    static std::string Key(const std::string& name);
    std::map<std::string, std::pair<std::string, std::shared_ptr<const std::vector<unsigned char>>>> m_Files;
};
