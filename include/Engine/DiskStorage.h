// A folder on disk as a storage: names are taken relative to its base path. It never opens
// anything outside that folder: names that climb out of it ("..") or carry a root, a drive
// or a stream are refused.
#pragma once

#include "Engine/IStorage.h"

namespace Storage
{

class CDiskStorage : public IStorage
{
public:
    // Stores the folder, with a "\" appended when it does not end in one.
    void SetPath(const std::string& path);
    const std::string& GetPath() const { return m_strBasePath; }

    IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(IStorageFile* file) override;
    // False when the folder cannot be listed. With a list, every entry whose name matches
    // is appended as found on disk ("." and ".." included); without one, true at once.
    bool FindMatching(CNamePattern& pattern, std::vector<std::string>* names) override;
    int64_t GetFileTime(const std::string& name) override;

private:
    // True when name, joined to the base path, stays inside the folder.
    static bool IsNameInsideFolder(const std::string& name);

    std::string m_strBasePath;
};

} // namespace Storage
