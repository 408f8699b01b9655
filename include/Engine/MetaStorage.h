// A storage made of an ordered list of child storages, asked first to last, that remembers
// which child opened which file so the file goes back to it. The children are not owned.
#pragma once

#include "Engine/IStorage.h"

#include <map>

namespace Storage
{

class CMetaStorage : public IStorage
{
public:
    CMetaStorage() = default;
    CMetaStorage(const CMetaStorage&) = delete;
    CMetaStorage& operator=(const CMetaStorage&) = delete;

    // At the front the child is asked before all others, else after all others.
    void AddStorage(IStorage* storage, bool atFront);
    // Closes every file still open from that child, then drops the child.
    void RemoveStorage(IStorage* storage);

    IStorageFile* OpenFile(const std::string& name) override;
    // Files this storage did not open are left untouched.
    void CloseFile(IStorageFile* file) override;
    // Every child appends its matches in turn; true when any child returned true.
    bool FindMatching(CNamePattern& pattern, std::vector<std::string>* names) override;
    // The first non-zero answer of the children.
    int64_t GetFileTime(const std::string& name) override;

private:
    std::vector<IStorage*> m_Children;
    std::map<IStorageFile*, IStorage*> m_OpenFiles;
};

} // namespace Storage
