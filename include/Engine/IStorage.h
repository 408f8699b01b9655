// A source of named, read-only data files: the program's resources, a folder, or the main
// storage that asks several of them. It opens and closes files and lists names; it never
// writes, and it owns only the files it opened.
#pragma once

#include "Engine/IStorageFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Storage
{

class CNamePattern;

class IStorage
{
public:
    // Null when this storage has no file of that name.
    virtual IStorageFile* OpenFile(const std::string& name) = 0;
    // Closes (deletes) a file this storage opened; null is ignored.
    virtual void CloseFile(IStorageFile* file) = 0;
    // pattern: a regular expression (RE2's syntax, names as Latin-1 bytes) matched
    // case-insensitively against whole names, compiled and matched within one call's work
    // allowance (CNamePattern). With a list, appends every matching name; see each storage for
    // the result.
    bool FindFiles(const std::string& pattern, std::vector<std::string>* names);
    // The same with a compiled pattern, whose allowance a caller may share between searches
    // (a storage of storages asks each with the one pattern). Stops once that is spent.
    virtual bool FindMatching(CNamePattern& pattern, std::vector<std::string>* names) = 0;
    // Modification time in seconds since 1970; 0 when unknown.
    virtual int64_t GetFileTime(const std::string&) { return 0; }
    virtual ~IStorage() = default;
};

} // namespace Storage
