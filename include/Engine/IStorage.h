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

class IStorage
{
public:
    // Null when this storage has no file of that name.
    virtual IStorageFile* OpenFile(const std::string& name) = 0;
    // Closes (deletes) a file this storage opened; null is ignored.
    virtual void CloseFile(IStorageFile* file) = 0;
    // pattern: an ECMAScript regular expression matched case-insensitively against whole
    // names. With a list, appends every matching name; see each storage for the result.
    virtual bool FindFiles(const std::string& pattern, std::vector<std::string>* names) = 0;
    // Modification time in seconds since 1970; 0 when unknown.
    virtual int64_t GetFileTime(const std::string&) { return 0; }
    virtual ~IStorage() = default;
};

} // namespace Storage
