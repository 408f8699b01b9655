// The raw-data (RCDATA) resources of a module as a storage, found by name without regard
// to case. Read only; it caches the module's resource names for listing and nothing else.
#pragma once

#include "Engine/IStorage.h"

#include <windows.h>

namespace Storage
{

class CResourceStorage : public IStorage
{
public:
    // Null: the program's own module.
    explicit CResourceStorage(HMODULE module = nullptr) : m_hModule(module) {}

    IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(IStorageFile* file) override;
    // Lists the names of the module's resources of every type (identifiers as decimal
    // text). With a list, appends the matches and returns whether any matched; without
    // one, returns true at the first match.
    bool FindMatching(CNamePattern& pattern, std::vector<std::string>* names) override;

private:
    static BOOL CALLBACK AddTypeNames(HMODULE module, LPSTR type, LONG_PTR self);
    static BOOL CALLBACK AddName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR self);

    HMODULE m_hModule;
    std::vector<std::string> m_ResourceNames;
};

} // namespace Storage
